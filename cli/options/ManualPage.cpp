// Writes the console program's manual page: the page as written by hand, with the line that marks
// its OPTIONS section replaced by the section made from the option table. Run by the build.
// Usage: orvendale-cli-manual PAGE.IN PAGE
#include "cli/options/OptionTable.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PAGE.IN PAGE\n", argc > 0 ? argv[0] : "orvendale-cli-manual");
        return 2;
    }
    // The line in the hand-written page where the section goes.
    const std::string Marker = ".\\\" OPTIONS: made from the option table";
    std::ifstream In(argv[1]);
    if (!In) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream Page;
    std::string Line;
    int Found = 0;
    while (std::getline(In, Line)) {
        if (Line == Marker) {
            Page << ManualOptionsSection(CliOptionTable());
            ++Found;
        } else {
            Page << Line << '\n';
        }
    }
    if (Found != 1) {
        std::fprintf(stderr, "%s: the line '%s' is there %d times, not once\n", argv[1], Marker.c_str(), Found);
        return 1;
    }
    std::ofstream Out(argv[2], std::ios::binary | std::ios::trunc);
    Out << Page.str();
    Out.close();
    if (!Out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
