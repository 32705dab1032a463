// Start-up: the command line, the application object, the main window Form1 and the event loop
// until it closes.
#include "window/CellForm.h"
#include "window/CommandLine.h"

#include <cstdio>

#include <QApplication>

int main(int argc, char** argv)
{
    QStringList Arguments;
    for (int n = 0; n < argc; ++n)
        Arguments << QString::fromLocal8Bit(argv[n]);
    const TCommandLine Command = ParseWindowCommandLine(Arguments);
    if (Command.Action != TCommandLine::Run) {
        std::fputs(Command.Output.toLocal8Bit().constData(), Command.Action == TCommandLine::Refuse ? stderr : stdout);
        return Command.Action == TCommandLine::Refuse ? 2 : 0;
    }
    // Without a display Qt would abort with advice to reinstall the program; say what is missing.
    if (!DisplayExpected()) {
        std::fputs(NoDisplayText(Arguments.value(0)).toLocal8Bit().constData(), stderr);
        return 1;
    }

    QApplication Application(argc, argv);
    TForm1 Form1(nullptr, Command.Interval);
    Form1.show();
    return Application.exec();
}
