// The console program's options, each described once: its names, its value, its group, its line
// in --help and its paragraph in the manual page. The parser, --help and the manual page's OPTIONS
// section are all made from these tables.
#pragma once

#include <span>
#include <string>
#include <string_view>

/// The manual page's groups of options, in the page's order.
enum class TOptionGroup { Parameters, RunOutputs, Sweeps, Other };

/// One option of a command.
struct TOptionSpec {
    /// The long name, without its dashes ("save-state").
    const char* Name = "";
    /// A one-letter other name ("h"), or none.
    const char* ShortName = nullptr;
    /// The value's name in --help and the manual page; none for a switch.
    const char* ValueName = nullptr;
    /// The value taken when the option is not given; none where the program decides.
    const char* Default = nullptr;
    TOptionGroup Group = TOptionGroup::Other;
    /// Whether the option may be given several times (a sweep's values); any other option that
    /// takes a value takes it once.
    bool Repeatable = false;
    /// The option's text in --help.
    const char* Help = "";
    /// The option's paragraph in the manual page (roff), below the heading made of its names; none
    /// for an option the page describes elsewhere.
    const char* Manual = nullptr;
};

/// Every option of orvendale-cli, in the order of --help and of the manual page.
std::span<const TOptionSpec> CliOptionTable();

/// Every option of orvendale-cli merge, in the order of its --help.
std::span<const TOptionSpec> MergeOptionTable();

/// Every option of orvendale-cli verify, in the order of its --help.
std::span<const TOptionSpec> VerifyOptionTable();

/// The option of Table named Name (its long name); throws std::out_of_range for a name that is not
/// there, which is a mistake of the program.
const TOptionSpec& OptionNamed(std::span<const TOptionSpec> Table, std::string_view Name);

/// The manual page's title of a group.
const char* OptionGroupTitle(TOptionGroup Group);

/// The manual page's OPTIONS section of Table (roff, from ".SH OPTIONS" on, ending with a line
/// break): a subsection per group, a tagged paragraph per option with its names and value as the
/// heading.
std::string ManualOptionsSection(std::span<const TOptionSpec> Table);
