/*
 * Turns the command line of the console program into one checked TCliOptions, and answers
 * questions about it later: the parameters of run number n, the death ages, the seeds, and the
 * file name of a run. ParseCommandLine does the work in a fixed order: it declares the options,
 * lets Qt split the arguments, serves help and version, fills the fields, then tests them against
 * each other. The separator has to be known before any threshold is read, and the sweep's axes
 * must be final before runs are counted or names tested. A refusal travels as
 * std::invalid_argument, raised through Usage. When a saved state is loaded, TakeStateDefaults
 * then fills in what neither the options nor a design table gave, and RunAt reads the fields as
 * they stand at the time of the call.
 */
#include "cli/Options.h"

#include "cli/GifMovie.h"
#include "simulation/Convert.h"

#include "Version.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include <QCommandLineParser>
#include <QFile>
#include <QLocale>

const char* const CliDescription =
    "Runs the Orvendale cell development model without its window.\n"
    "Runs the model from a set-up (or a saved state) with the window's parameters and writes its "
    "pictures, a time series, a chart and its state; several values of --threshold, --death-age and "
    "--seed make a sweep of runs on every core, one summary row per run.";

namespace {

/// The largest design file: a hundred million rows of short texts.
constexpr qint64 MaxDesignBytes = qint64(1) << 32;

// Never returns, which is what lets a function such as OnOff end on a call to it without a return
// value, and lets the checks below go on without an else. The text reaches the catcher as UTF-8;
// nothing is printed here.
[[noreturn]] void Usage(const QString& Reason)
{
    throw std::invalid_argument(Reason.toStdString());
}

// A decimal number of digits only, from Min to Max.
std::int64_t Number(const QString& Option, const QString& Text, std::int64_t Min, std::int64_t Max)
{
    // Three separate things can go wrong, and each has its test. from_chars itself accepts a minus
    // sign, so only the digits test refuses "-5". A number too big for 64 bits, as
    // 99999999999999999999, consists of digits but leaves Value at 0, which would pass for an
    // option whose least value is 0; Error catches that. An empty text fails the digits test.
    const std::string Digits = Text.toStdString();
    std::int64_t Value = 0;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    const bool DigitsOnly = !Digits.empty() && Digits.find_first_not_of("0123456789") == std::string::npos;
    // Text is filled in last on purpose: each arg() call replaces the lowest place marker left in
    // the string, so a user's text holding "%2" would swallow a later argument if it went in
    // earlier.
    if (!DigitsOnly || Error != std::errc() || End != Digits.data() + Digits.size() || Value < Min || Value > Max)
        Usage(QStringLiteral("--%1 takes a whole number from %2 to %3, not '%4'").arg(Option).arg(Min).arg(Max).arg(Text));
    // Value lies within Min and Max here, which is what the callers rely on when they cast the
    // result to a narrower integer.
    return Value;
}

// The comparison is exact, so "On", "1" or an empty text are refused rather than taken as off.
bool OnOff(const QString& Option, const QString& Text)
{
    if (Text == QLatin1String("on"))
        return true;
    if (Text == QLatin1String("off"))
        return false;
    Usage(QStringLiteral("--%1 takes on or off, not '%2'").arg(Option, Text));
}

} // namespace

// Registers both help options and hands back copies, which the caller passes to isSet(). The
// parser finds an option by its names, so a copy serves as well as the registered one. Neither
// option does anything by itself: the caller has to test them and print the help.
std::pair<QCommandLineOption, QCommandLineOption> AddHelpOptions(QCommandLineParser& Parser)
{
    // Qt's own help option offers --help-all for Qt's options, and this program has none: the
    // help lists -h and --help, and --help-all, for the habit, prints the same help unlisted.
    QCommandLineOption Help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Prints this help and exits."));
    QCommandLineOption HelpAll(QStringLiteral("help-all"), QStringLiteral("Prints this help and exits."));
    // The flag has to be set before addOption(), because the parser keeps its own copy; a change
    // made to HelpAll afterwards would not reach the help text.
    HelpAll.setFlags(QCommandLineOption::HiddenFromHelp);
    Parser.addOption(Help);
    Parser.addOption(HelpAll);
    return {Help, HelpAll};
}

// Number counts from 1 and must not pass the number of runs: a design row is found at index Number
// - 1, so 0 would wrap round to a huge index. No check is made here.
TRunParameters TCliOptions::RunAt(std::size_t Number) const
{
    TRunParameters Run;
    if (Design) {
        // A row of the design brings its own threshold, death age, seed, aging and random choice.
        // The separator, grid and steps it may hold are overwritten below with those of the whole
        // sweep.
        Run = Design->Runs[Number - 1];
    } else {
        Run = ProductRun(Thresholds, DeathAges, Seeds, Number, SeedsGiven || Random, Aging, Random);
    }
    // What every run of the sweep shares (a loaded state's grid is known only after the options).
    Run.Separator = Separator;
    // Copied at each call instead of once while parsing, so a grid put into the options later, as
    // that of a loaded state, still reaches every run asked for after that.
    Run.ColCount = ColCount;
    Run.RowCount = RowCount;
    Run.Steps = Steps;
    return Run;
}

// The death ages as texts, not numbers, since a text the model would refuse has to survive to the
// run. Without a design the axis is written out in full, ranges included, so the caller should
// have bounded the size of the sweep first, as ParseCommandLine does.
std::vector<std::string> TCliOptions::AllDeathAges() const
{
    if (!Design)
        return DeathAges.Values();
    // The set drops repeats, so a table of a thousand rows with two death ages gives two texts. It
    // also sorts them as text, not by value or by row: "100" comes before "80".
    std::set<std::string> Texts;
    for (const TRunParameters& Run : Design->Runs)
        Texts.insert(Run.DeathText);
    return {Texts.begin(), Texts.end()};
}

// Writes the seed axis out in full, one entry per seed, in the axis's order. Under --ci-target
// that is every seed a cell may take, not those it ends up running, because parsing replaces the
// one given seed by the whole range. The axis may also hold a stand-by value where no seed was
// given; SeedsGiven tells the two apart.
std::vector<std::uint32_t> TCliOptions::SeedList() const
{
    std::vector<std::uint32_t> List;
    for (std::size_t s = 0; s < Seeds.size(); ++s)
        List.push_back(Seeds.Seed(s));
    return List;
}

// Puts a run's number and seed into an output name. A name with neither placeholder comes back
// unchanged, and a placeholder used twice is filled in twice. {shard} is not handled here:
// ParseCommandLine has replaced it already.
QString RunPath(const QString& Path, std::size_t Number, std::size_t Count, std::uint32_t Seed)
{
    // The number is padded with zeros to the width of the largest one, so that names sort in run
    // order. With Count 120 the width is 3, and run 7 with seed 42 turns "r{run}_s{seed}.png" into
    // "r007_s42.png".
    const int Width = int(QString::number(qulonglong(Count)).size());
    QString Result = Path;
    return Result.replace(RunPlaceholder, QStringLiteral("%1").arg(qulonglong(Number), Width, 10, QLatin1Char('0')))
        .replace(SeedPlaceholder, QString::number(Seed));
}

// Arguments must start with the program's name, as argv does: Qt skips the first entry, and the
// help prints it. Returns only options that passed every test below; a bad command line throws
// std::invalid_argument, while help and version print and end the process from here.
TCliOptions ParseCommandLine(const QStringList& Arguments)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QString::fromUtf8(CliDescription));
    // Makes "-seed 5" mean the same as "--seed 5". In Qt's default mode a single dash starts a
    // group of one-letter options, and "-seed" would be read as s, e, e and d.
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const auto [Help, HelpAll] = AddHelpOptions(Parser);
    const QCommandLineOption Version = Parser.addVersionOption();

    // Declares an option with the parser and returns a copy to look it up by. Without Value the
    // option is a plain flag. With Default, Parser.value() gives that text when the option is
    // absent, so the code below can read it without a test; isSet() stays false then, and is the
    // way to tell a default from a value the user typed.
    const auto Option = [&Parser](const char* Name, const char* Text, const char* Value = nullptr,
                                  const char* Default = nullptr) {
        QCommandLineOption Result(QString::fromLatin1(Name), QString::fromUtf8(Text));
        if (Value)
            Result.setValueName(QString::fromLatin1(Value));
        if (Default)
            Result.setDefaultValue(QString::fromUtf8(Default));
        Parser.addOption(Result);
        return Result;
    };
    // No default goes to Qt here, since the text of one half depends on the separator, which is
    // known only after parsing. The default axis is built further down, once the separator is
    // settled.
    const auto Threshold = Option("threshold",
        "The development threshold: a potential from 0 to 1 (a cell develops when its potential is "
        "above it), read as the window reads its box (the decimal separator in force, spaces, an "
        "exponent); a text the window refuses fails the run with the window's message. Give it "
        "several times for a sweep. Default: one half, written with the separator in force (0,5 or "
        "0.5).", "text");
    // The default is not handed to Qt: when the option is absent, Options.DeathAges simply keeps
    // the value TCliOptions starts with. A change of that value has to be made in this text too.
    const auto DeathAge = Option("death-age",
        "The death age in steps, read as the window reads its box (decimal, or hexadecimal after $ "
        "or 0x): with aging on, a developed cell older than this falls back; the run stops by itself "
        "at this step. A positive death age runs to that step; a negative one runs (every cell stays young, "
        "and the run never stops by itself, so it needs --steps); 0 fails every run at its first "
        "step with the window's message \"Floating point division by zero.\". Give it several times "
        "for a sweep. Default: 80.", "steps");
    const auto Separator = Option("separator",
        "The decimal separator of the threshold: . or , (one character). Default: that of the "
        "regional settings (LC_ALL, LC_NUMERIC, LANG), as the window.", ".|,");
    const auto Aging = Option("aging", "The \"activate aging\" box: on or off. Default: on.", "on|off", "on");
    const auto Random = Option("random",
        "The \"random distributed cells\" box: on or off; not with --load-state. Default: off.", "on|off", "off");
    // Without a default for Qt, as there is no fixed one: an absent seed is either drawn or set to
    // 0 below, depending on --random.
    const auto Seed = Option("seed",
        "Seeds the set-up's generator (0 to 4294967295) so that random cells repeat; not with "
        "--load-state. Give it several times for a sweep. Default: with --random on, drawn at random "
        "and printed; else none (nothing random happens).", "n");
    // The default makes Parser.value() yield a grid even beside --load-state, so the value alone
    // can't show whether the user chose it; GridGiven records that.
    const auto Grid = Option("grid",
        "A grid of C columns and R rows (1 to 4096 each), drawn on a 4C x 4R picture. Default: "
        "101x101, or the grid of the --load-state file.", "CxR", "101x101");
    const auto Steps = Option("steps",
        "Runs N steps, going on past the automatic stop. Default: until the automatic stop at the "
        "death age; required when the death age is negative or not after a loaded state's step.", "n");
    // A flag, so giving it twice changes nothing, and it needs no place in the loop below that
    // refuses a repeated option. An option that takes a single value does belong in that loop.
    const auto UntilSettled = Option("until-settled",
        "Stops a run once its configuration (every cell's state and potential, and a developed cell's "
        "age) repeats that of an earlier step, exactly, with the ending \"settled (period P)\": P steps "
        "make one cycle, 1 when nothing changes any more. Needs --steps N, the bound: a run that has "
        "not settled by then ends at the step limit. Implies --settling.");
    const auto Settling = Option("settling",
        "Tracks settling without stopping the run: the step from which the configuration repeats and the "
        "period of its cycle fill the summary's columns settled_step and period, two more columns of "
        "the series of the same names (filled from the step at which the repeat is seen), and the texts \"Settled step\" "
        "and \"Period\" of the pictures written once it is seen; all empty where a run has not settled. "
        "Costs a little on every step; the cells, pictures and counts are the same either way. Implied by "
        "--until-settled and by --measure settled or period.");
    const auto Png = Option("png", "Writes the picture after the last step (8-bit grey PNG).", "file");
    const auto Frames = Option("frames",
        "Writes a picture every --every steps, and after the last step, into this folder, named by "
        "step (frame_000000.png is the set-up; six digits at least). A folder that already holds "
        "frame_*.png files is refused unless --overwrite is given.", "dir");
    const auto Overwrite = Option("overwrite", "Removes the frame_*.png files a --frames folder already holds, and starts "
        "anew a sweep whose summary records it unfinished.");
    const auto Every = Option("every", "The steps between two --frames pictures (and --movie frames). Default: 1.", "k", "1");
    const auto Movie = Option("movie",
        "Writes the run as an animated GIF: the picture of the set-up, every --every steps and after the "
        "last step, each frame the --frames picture of that step exactly (lossless, 8-bit grey), the "
        "parameters in its comment. A name ending in .mp4 or .webm makes a video instead (H.264 or VP9, lossy, "
        "smaller for long runs; an odd side gets one more row or column). A file takes its name only when "
        "the run ends well; a device or a FIFO takes a GIF's frames as they come.", "file.gif");
    const auto MovieScale = Option("movie-scale",
        "The --movie's pixels per cell edge, 1 to 4; 4 is the picture's size. Default: 4.", "n", "4");
    const auto Fps = Option("fps",
        "The --movie's frames per second, 1 to 50 (a frame shows 100/n hundredths of a second, rounded). "
        "Default: 10.", "n", "10");
    const auto Series = Option("series",
        "Writes a CSV row per step, of the columns step, developed, born, died and mean_potential, "
        "after a row for step 0; - is standard output.", "file");
    const auto Plot = Option("plot",
        "Writes a PNG chart over the steps of the developed cells and of the cells born (developed) "
        "and died (fell back by aging) in each step, as the series' columns.", "file");
    const auto SaveState = Option("save-state", "Writes the whole model state after the last step, exact to the bit.", "file");
    const auto LoadState = Option("load-state",
        "Starts from a state saved by --save-state instead of a set-up; the run takes its grid, and the "
        "threshold, separator, death age and aging of the run that saved it (a file of version 3) where "
        "those options are not given. A file "
        "of version 1 has no checksum: it is checked for its form and for values the model can reach, "
        "not for a changed digit (load it and save it again to get one).", "file");
    // The default is worked out from the machine further down, so absence is tested with isSet()
    // and not by an empty or default text.
    const auto Jobs = Option("jobs", "Runs of a sweep in parallel. Default: the number of cores.", "n");
    const auto Threads = Option("threads",
        "Splits the rows of a big grid (512x512 cells or more) over N threads in each step; the "
        "result is the same bit for bit. The runs of a sweep take one thread each. Default: 1.", "n", "1");
    const auto Summary = Option("summary",
        "Writes one CSV row per run: parameters, seed, steps, how it ended, developed cells; - is "
        "standard output (the default when no other output is asked).", "file");
    const auto Heatmap = Option("heatmap",
        "Writes the sweep's phase diagram as a PNG heat map: thresholds across, death ages down, each "
        "cell coloured by --measure averaged over the seeds; runs that failed hatched. Needs two "
        "thresholds and two death ages at least.", "file");
    const auto Measure = Option("measure",
        "What the heat map shows: developed (developed cells at the end), filled (the first step at "
        "which every cell had developed at least once), "
        "steps (steps run), settled (the step from which the configuration repeats) or period (the steps "
        "of its cycle); pale where a seed never filled the grid, or never settled within its steps. "
        "Default: developed.", "developed|filled|steps|settled|period", "developed");
    const auto HeatmapValue = Option("heatmap-value",
        "What the heat map shows of --measure over the seeds: mean, or halfwidth (the half-width of the "
        "mean's 95% Student's t interval; needs two seeds). Default: mean.", "mean|halfwidth", "mean");
    const auto HeatmapData = Option("heatmap-data",
        "Writes the heat map's values as CSV, one row per threshold and death age, of the columns "
        "threshold, death_age, runs, failed, never_filled and the measure's, then every measure's n, mean, sd, se, "
        "ci_low and ci_high (95% Student's t interval) over the runs that did not fail (and, for settled and "
        "period, settled), then never_settled; the columns of settling are empty without --settling. - is "
        "standard output.", "file");
    const auto CiTarget = Option("ci-target",
        "Sizes the replicates to a precision: with --random on and --seed B, each heat-map cell runs "
        "the seeds B, B+1, B+2, ... one more at a time until the 95% interval of its --measure's mean "
        "has a half-width of at most w (after 3 seeds at least), or --max-seeds ran. Runs that fail, "
        "or give no value (filled: never filled the grid), count as seeds but give no value; a cell "
        "whose first 3 seeds all give none stops there. Runs are numbered as for --seed B:B+M-1 "
        "(M the --max-seeds); the runs made are the same for any --jobs, --shard (split by cells) "
        "and --resume.", "w");
    // With "100" as its default the value can be read without a test as soon as --ci-target is
    // given. On its own the option would do nothing, so it is refused without --ci-target.
    const auto MaxSeeds = Option("max-seeds",
        "The most seeds a cell of --ci-target runs, from 3 to 10000. Default: 100.", "m", "100");
    const auto ContactSheet = Option("contact-sheet",
        "Writes the final picture of every run, small, in a grid as the heat map's, for the first "
        "seed; {seed} in the name writes one sheet per seed. Needs two thresholds and two death ages "
        "at least.", "file");
    const auto Design = Option("design",
        "Runs one run per row of a CSV table instead of the product of the values: a header row "
        "naming its columns, of threshold, death_age, seed, aging and random; a column left out "
        "takes the option's value. Runs are numbered by row.", "file");
    const auto Resume = Option("resume",
        "Goes on with an interrupted sweep: reads --summary and its fingerprint (the summary's whole name "
        "and .json), refuses when they record another sweep or a row is not its run's, and runs only the "
        "runs not recorded and those whose files could not be written.");
    const auto Shard = Option("shard",
        "Runs the K-th of N contiguous slices of the run numbers (K from 1); slurm takes K and N from "
        "the task of a Slurm job array. {shard} in an output's name stands for K. The shards' "
        "summaries are joined by orvendale-cli merge.", "K/N|slurm");
    const auto Quiet = Option("quiet", "Shows no progress bar.");
    const auto Check = Option("check",
        "Runs nothing and writes nothing: checks the options, plans the runs (with --resume, those not "
        "recorded yet) and checks every output as a run would, then prints one line: runs=TOTAL "
        "shard=K/N first=F last=L to_run=R. Exit status 0, or 2 with the reason.");

    // parse() only splits and records, where process() would print its own message and end the
    // program on an error. This way an unknown option is reported through the same exception as
    // every other refusal.
    if (!Parser.parse(Arguments))
        Usage(Parser.errorText());
    // An option that takes one value takes it once: of two, neither is silently dropped.
    for (const QCommandLineOption* Single :
         {&Separator, &Aging, &Random, &Grid, &Steps, &Png, &Frames, &Every, &Movie, &MovieScale, &Fps, &Series, &Plot,
          &SaveState, &LoadState, &Jobs, &Summary, &Heatmap, &Measure, &HeatmapValue, &HeatmapData, &ContactSheet, &Design,
          &Shard, &CiTarget, &MaxSeeds})
        if (Parser.values(*Single).size() > 1)
            Usage(QStringLiteral("--%1 is given more than once").arg(Single->names().constFirst()));
    // Comes before any value is interpreted, so the help appears even beside a value that would be
    // refused, as in "--grid big --help". Unknown options and repeated single ones have been
    // refused by then.
    if (Parser.isSet(Help) || Parser.isSet(HelpAll)) {
        // Qt's usage line names the program by the path it was started with; the manual wants its name.
        QString Text = Parser.helpText();
        // helpText() starts with its usage line, so everything before the first newline is
        // exchanged and the newline itself stays.
        const qsizetype LineEnd = Text.indexOf(QLatin1Char('\n'));
        Text.replace(0, LineEnd, QStringLiteral("Usage: %1 [options]").arg(Arguments.first()));
        std::fputs(Text.toUtf8().constData(), stdout);
        std::fputs("\nPer-run outputs of a sweep need {run} or {seed} in their names: {run} stands for the run's\n"
                   "number, {seed} for its seed (refused where a run has none: no --seed and nothing random,\n"
                   "--load-state, a design row without one); runs are numbered from 1, thresholds outermost,\n"
                   "then death ages, then seeds. Two outputs that are one file are refused. An output may be\n"
                   "- (standard output), a device or a FIFO, which are written through; a file is replaced whole\n"
                   "(through a symlink, the file it points to), and no temporary file of it stays behind.\n"
                   "Ranges: --threshold START:STOP:COUNT (values computed in decimal, as 0,1:0,9:9),\n"
                   "--death-age and --seed START:STOP or START:STOP:STEP (whole numbers, both ends included).\n"
                   "The summary gets a row per run as runs finish and is put in run order at the end;\n"
                   "SIGINT, SIGTERM or SIGHUP let the runs under way finish, then stop (a second signal\n"
                   "stops at once); --resume goes on from there. Shards' summaries are joined by\n"
                   "'orvendale-cli merge' (see its --help).\n"
                   "Exit status: 0 when every run succeeded; 1 when a run failed (the model refused a parameter,\n"
                   "or an output could not be written); 2 for a usage error, before any run; 128 + the\n"
                   "signal's number when a signal stopped the sweep.\n",
                   stdout);
        // exit() flushes stdout, but does not run the destructors of this function's local
        // objects; nothing that must be closed or removed may be opened before this point.
        std::exit(0);
    }
    if (Parser.isSet(Version)) {
        std::printf("orvendale-cli %s\n", ORVENDALE_VERSION);
        std::exit(0);
    }
    if (!Parser.positionalArguments().isEmpty())
        Usage(QStringLiteral("unexpected argument '%1'").arg(Parser.positionalArguments().first()));

    TCliOptions Options;
    Options.Arguments = Arguments;
    // These flags outlive the parser. Once the fields are filled, a default and the same value
    // typed by the user look alike, and TakeStateDefaults must let a saved state replace only the
    // first kind.
    Options.ThresholdGiven = Parser.isSet(Threshold);
    Options.DeathAgeGiven = Parser.isSet(DeathAge);
    Options.SeparatorGiven = Parser.isSet(Separator);
    Options.AgingGiven = Parser.isSet(Aging);
    // Must stay ahead of the threshold axis, which is built and read with this separator.
    if (Parser.isSet(Separator)) {
        const QString Given = Parser.value(Separator);
        if (Given != QLatin1String(".") && Given != QLatin1String(","))
            Usage(QStringLiteral("--separator takes one character, . or , not '%1'").arg(Given));
        Options.Separator = Given.toStdString();
    } else {
        // The regional separator is taken as the system gives it, without the test made on a typed
        // one; "." steps in only for an empty text.
        const QString Regional = QLocale::system().decimalPoint();
        Options.Separator = Regional.isEmpty() ? "." : Regional.toStdString();
    }
    // The window's default "0,5" is one half where the separator is a comma; the default here is
    // one half whatever the separator, so that a bare run works in every locale.
    Options.Thresholds = TAxis::Of(TAxisKind::Threshold, {"0" + Options.Separator + "5"}, Options.Separator);
    Options.Aging = OnOff(QStringLiteral("aging"), Parser.value(Aging));
    Options.Random = OnOff(QStringLiteral("random"), Parser.value(Random));
    // Empty when the option is absent, and that is how the code below tells a run from a set-up
    // from one that starts with a saved state.
    Options.LoadState = Parser.value(LoadState);
    // A loaded state has its cells already: nothing of a set-up applies to it.
    for (const auto& [Name, Given] : {std::pair{"random", Parser.isSet(Random)}, std::pair{"seed", Parser.isSet(Seed)}})
        if (Given && !Options.LoadState.isEmpty())
            Usage(QStringLiteral("--%1 does not apply to --load-state: the loaded state's cells are the run's, no "
                                 "set-up is made")
                      .arg(QLatin1String(Name)));
    // Values and ranges, as given: a range's values are computed by the runs that take them.
    const auto Given = [](const QStringList& Values) {
        std::vector<std::string> Texts;
        for (const QString& Value : Values)
            Texts.push_back(Value.toStdString());
        return Texts;
    };
    // An option that is absent leaves its axis alone: the thresholds keep the one half set above,
    // and the death ages keep their starting value. The texts go in as typed, in the order typed,
    // and a text the axis refuses ends as a usage error.
    try {
        if (Parser.isSet(Threshold))
            Options.Thresholds = TAxis::Of(TAxisKind::Threshold, Given(Parser.values(Threshold)), Options.Separator);
        if (Parser.isSet(DeathAge))
            Options.DeathAges = TAxis::Of(TAxisKind::DeathAge, Given(Parser.values(DeathAge)), Options.Separator);
        if (Parser.isSet(Seed)) {
            // Kept apart from the axis, because Seeds gets a value below even when the user gave
            // none; only this flag says that the seed was the user's choice.
            Options.SeedsGiven = true;
            Options.Seeds = TAxis::Of(TAxisKind::Seed, Given(Parser.values(Seed)), Options.Separator);
        }
    } catch (const std::invalid_argument& Refused) {
        Usage(QString::fromStdString(Refused.what()));
    }
    // A sweep value given twice (or by two ranges) would run the same runs twice.
    for (const auto& [Option, Values] : {std::pair{"threshold", &Options.Thresholds}, std::pair{"death-age", &Options.DeathAges}})
        if (const std::optional<std::string> Twice = Values->Repeated())
            Usage(QStringLiteral("--%1 '%2' is given twice").arg(QLatin1String(Option), QString::fromStdString(*Twice)));
    // One value written two ways (0,5 and 0,50; 20 and 0x14) would run the same runs twice too. A
    // huge axis is of ranges, whose values are distinct numbers written one way.
    for (const auto& [Option, Values] : {std::pair{"threshold", &Options.Thresholds}, std::pair{"death-age", &Options.DeathAges}})
        if (Values->size() <= 1'000'000)
            if (const auto Twice = OneValueTwice(Values->Values(), Values == &Options.Thresholds, Options.Separator))
                Usage(QStringLiteral("--%1 '%2' is '%3' written otherwise: a sweep runs each run once")
                          .arg(QLatin1String(Option), QString::fromStdString(Twice->second), QString::fromStdString(Twice->first)));
    if (const std::optional<std::string> Twice = Options.Seeds.Repeated())
        Usage(QStringLiteral("--seed %1 is given twice").arg(QString::fromStdString(*Twice)));
    // A seed is drawn only where something random happens; else the one run needs none.
    if (!Options.SeedsGiven)
        Options.Seeds = TAxis::Of(TAxisKind::Seed, {std::to_string(Options.Random ? std::random_device{}() : 0)}, "");
    if (Parser.isSet(Design)) {
        Options.DesignFile = Parser.value(Design);
        QFile File(Options.DesignFile);
        if (!File.open(QIODevice::ReadOnly))
            Usage(QStringLiteral("cannot read %1: %2").arg(Options.DesignFile, File.errorString()));
        // A design of more rows than a sweep can hold is refused before it is read whole.
        if (File.size() > MaxDesignBytes)
            Usage(QStringLiteral("--design %1: more than %2 bytes").arg(Options.DesignFile).arg(MaxDesignBytes));
        // The values for columns the table leaves out. front() is enough, as more than one value,
        // or a range, is refused below for these options. This has to come after the axes and the
        // drawn seed are settled.
        TRunParameters Defaults;
        Defaults.ThreshText = Options.Thresholds.front();
        Defaults.DeathText = Options.DeathAges.front();
        // Without a seed given and with nothing random, the field stays empty, so a row that names
        // no seed has none. The {seed} placeholder is refused further down on that account.
        if (Options.SeedsGiven || Options.Random)
            Defaults.Seed = Options.Seeds.Seed(0);
        Defaults.Aging = Options.Aging;
        Defaults.Separator = Options.Separator;
        Defaults.Random = Options.Random;
        try {
            // The read is capped at the same limit as the size test above, which matters for a
            // source such as a pipe, whose length size() can't tell beforehand.
            Options.Design = ReadDesign(File.read(MaxDesignBytes).toStdString(), Options.DesignFile.toStdString(), Defaults);
        } catch (const std::invalid_argument& Refused) {
            Usage(QString::fromStdString(Refused.what()));
        }
        // Pairs each column of the table with the option that can stand in for it. The two
        // spellings differ for death_age and --death-age, so the columns are searched by the first
        // and the message names the option by its own.
        const std::pair<const char*, const QCommandLineOption*> Given[] = {
            {"threshold", &Threshold}, {"death_age", &DeathAge}, {"seed", &Seed}, {"aging", &Aging}, {"random", &Random}};
        for (const auto& [Column, Option] : Given) {
            const bool InTable = std::find(Options.Design->Columns.begin(), Options.Design->Columns.end(), Column) !=
                                 Options.Design->Columns.end();
            // Runs after the table is read, as its columns decide. "--threshold 0.5" is refused
            // when the table has a threshold column, because one of the two would be ignored.
            // "--seed 1:3" is refused even without a seed column: a row is one run and can take
            // one value only.
            if (Parser.isSet(*Option) && (InTable || Parser.values(*Option).size() > 1 || IsRange(Parser.value(*Option).toStdString())))
                Usage(QStringLiteral("--%1 goes with --design only as one value for a column the design lacks")
                          .arg(Option->names().first()));
        }
        if (!Parser.isSet(Seed))
            Options.SeedsGiven = false;
        // Each row has its own seed, or none: the seed drawn above serves no run, and is dropped so
        // that every process of the sweep (a shard, a resume) records the same sweep.
        if (Options.DesignSeeds())
            Options.Seeds = TAxis::Of(TAxisKind::Seed, {"0"}, "");
    }
    if (Parser.isSet(MaxSeeds) && !Parser.isSet(CiTarget))
        Usage(QStringLiteral("--max-seeds needs --ci-target"));
    if (Parser.isSet(CiTarget)) {
        const std::string Text = Parser.value(CiTarget).toStdString();
        TCiTarget Target;
        // from_chars always reads "." as the decimal point, whatever --separator or the locale
        // says. It also accepts "inf", "nan" and negative numbers, hence the tests that follow;
        // !(x > 0) is true for a NaN, too. Comparing End with the end of the text refuses trailing
        // characters, as in "2.5x".
        const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Target.HalfWidth);
        if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || !std::isfinite(Target.HalfWidth) ||
            !(Target.HalfWidth > 0))
            Usage(QStringLiteral("--ci-target takes a half-width above 0 (as 2.5), not '%1'").arg(Parser.value(CiTarget)));
        Target.MaxSeeds = std::size_t(Number(QStringLiteral("max-seeds"), Parser.value(MaxSeeds), std::int64_t(MinTargetSeeds),
                                             std::int64_t(MaxTargetSeeds)));
        if (!Options.Random)
            Usage(QStringLiteral("--ci-target needs --random on: without random cells every seed gives the same run"));
        if (Parser.isSet(Design))
            Usage(QStringLiteral("--ci-target needs values for thresholds and death ages, not --design"));
        // B is the start of the range built below, so a second seed or a range would have no
        // meaning here.
        if (!Parser.isSet(Seed) || Parser.values(Seed).size() > 1 || IsRange(Parser.value(Seed).toStdString()))
            Usage(QStringLiteral("--ci-target needs one --seed B, the first of the seeds B, B+1, ... it runs"));
        if (!Parser.isSet(Measure) && !Parser.isSet(Heatmap) && !Parser.isSet(HeatmapData))
            Usage(QStringLiteral("--ci-target needs --measure, or --heatmap or --heatmap-data: the measure whose intervals it narrows"));
        // Held in 64 bits so that the sum in the next test can't wrap. With 100 seeds the last
        // base that fits is 4294967196, whose final seed is 4294967295; one more is refused.
        const std::uint64_t Base = Options.Seeds.Seed(0);
        if (Base + Target.MaxSeeds - 1 > UINT32_MAX)
            Usage(QStringLiteral("--ci-target: the seeds from %1 pass 4294967295 before %2 seeds").arg(Base).arg(Target.MaxSeeds));
        // The seeds a cell may take, as a range: the runs are numbered as that range's would be.
        Options.Seeds = TAxis::Of(TAxisKind::Seed, {std::to_string(Base) + ":" + std::to_string(Base + Target.MaxSeeds - 1)}, "");
        Options.CiTarget = Target;
    }
    // Multiplied as doubles because the sizes can overflow any 64-bit count: three axes of 2^32
    // values would make about 7.9e28 runs. The test has to come before the calls below that list
    // death ages or count runs. Under --ci-target the seeds are the full range by now, so the
    // limit applies to the most runs possible, not to those finally made.
    const double Product = double(Options.Thresholds.size()) * double(Options.DeathAges.size()) * double(Options.Seeds.size());
    if ((Options.Design ? double(Options.Design->Runs.size()) : Product) > double(MaxRuns))
        Usage(QStringLiteral("the sweep has more than %1 runs").arg(MaxRuns));
    Options.Resume = Parser.isSet(Resume);
    if (Parser.isSet(Shard)) {
        try {
            Options.Shard = ShardOf(Parser.value(Shard).toStdString());
        } catch (const std::invalid_argument& Refused) {
            Usage(QString::fromStdString(Refused.what()));
        }
        // Not the same as Shard.N > 1: "--shard 1/1" sets this flag, yet is the whole sweep and
        // passes the tests below that refuse a part of one.
        Options.Sharded = true;
    }

    Options.GridGiven = Parser.isSet(Grid);
    // Exactly two parts are wanted: "101" gives one and "10x10x3" three. "x101" does give two, but
    // Number then refuses the empty first one. Columns come first.
    const QStringList Sides = Parser.value(Grid).split(QLatin1Char('x'));
    if (Sides.size() != 2)
        Usage(QStringLiteral("--grid takes columns x rows, as 101x101, not '%1'").arg(Parser.value(Grid)));
    Options.ColCount = std::int32_t(Number(QStringLiteral("grid"), Sides[0], 1, MaxGridSide));
    Options.RowCount = std::int32_t(Number(QStringLiteral("grid"), Sides[1], 1, MaxGridSide));
    if (Parser.isSet(Steps))
        Options.Steps = std::int32_t(Number(QStringLiteral("steps"), Parser.value(Steps), 0, INT32_MAX));
    Options.UntilSettled = Parser.isSet(UntilSettled);
    if (Options.UntilSettled && !Options.Steps)
        Usage(QStringLiteral("--until-settled needs --steps N, the most steps a run may take to settle"));

    Options.Png = Parser.value(Png);
    Options.Frames = Parser.value(Frames);
    Options.Overwrite = Parser.isSet(Overwrite);
    if (Options.Overwrite && Options.Resume)
        Usage(QStringLiteral("--overwrite starts the sweep anew and --resume goes on with it: give one"));
    Options.Every = std::int32_t(Number(QStringLiteral("every"), Parser.value(Every), 1, INT32_MAX));
    // Every has a value in any case, so isSet() is what shows an --every that would have no
    // effect. The --movie-scale and --fps options below are tested in the same way.
    if (Parser.isSet(Every) && !Parser.isSet(Frames) && !Parser.isSet(Movie))
        Usage(QStringLiteral("--every needs --frames or --movie"));
    Options.Movie = Parser.value(Movie);
    Options.MovieScale = int(Number(QStringLiteral("movie-scale"), Parser.value(MovieScale), MinMovieScale, MaxMovieScale));
    Options.MovieFps = int(Number(QStringLiteral("fps"), Parser.value(Fps), MinMovieFps, MaxMovieFps));
    for (const QCommandLineOption* MovieOnly : {&MovieScale, &Fps})
        if (Parser.isSet(*MovieOnly) && Options.Movie.isEmpty())
            Usage(QStringLiteral("--%1 needs --movie").arg(MovieOnly->names().constFirst()));
    Options.Series = Parser.value(Series);
    Options.Plot = Parser.value(Plot);
    Options.SaveState = Parser.value(SaveState);
    Options.Summary = Parser.value(Summary);
    // hardware_concurrency() may return 0 when the number of cores is unknown; at least one job
    // has to remain. The limit of 1024 applies to a typed --jobs only.
    const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
    Options.Jobs = Parser.isSet(Jobs) ? int(Number(QStringLiteral("jobs"), Parser.value(Jobs), 1, 1024)) : int(Cores);
    Options.Threads = int(Number(QStringLiteral("threads"), Parser.value(Threads), 1, 256));
    Options.Quiet = Parser.isSet(Quiet);
    Options.Check = Parser.isSet(Check);
    Options.Heatmap = Parser.value(Heatmap);
    Options.HeatmapData = Parser.value(HeatmapData);
    Options.ContactSheet = Parser.value(ContactSheet);
    const std::optional<TSweepMeasure> Measured = SweepMeasureOf(Parser.value(Measure).toStdString());
    if (!Measured)
        Usage(QStringLiteral("--measure takes developed, filled, steps, settled or period, not '%1'").arg(Parser.value(Measure)));
    Options.Measure = *Measured;
    // Needs Measure, set just above. "--measure period" alone turns the tracking on, as does
    // --until-settled, so later code can look at this one field instead of three options.
    Options.Settling = Parser.isSet(Settling) || Options.UntilSettled || NeedsSettling(Options.Measure);
    // --ci-target counts as a use of the measure even with no heat map, since it is that measure's
    // interval the target narrows. CiTarget must therefore be filled in before this test.
    if (Parser.isSet(Measure) && Options.Heatmap.isEmpty() && Options.HeatmapData.isEmpty() && !Options.CiTarget)
        Usage(QStringLiteral("--measure needs --heatmap or --heatmap-data"));
    const std::optional<TSweepValue> Shown = SweepValueOf(Parser.value(HeatmapValue).toStdString());
    if (!Shown)
        Usage(QStringLiteral("--heatmap-value takes mean or halfwidth, not '%1'").arg(Parser.value(HeatmapValue)));
    Options.Shown = *Shown;
    if (Parser.isSet(HeatmapValue) && Options.Heatmap.isEmpty() && Options.HeatmapData.isEmpty())
        Usage(QStringLiteral("--heatmap-value needs --heatmap or --heatmap-data"));
    // One seed leaves no spread to build an interval from. With --ci-target the axis already holds
    // its full range, so the test looks at the most seeds a cell can have.
    if (Options.Shown == TSweepValue::HalfWidth && Options.Axes().SeedCount < 2)
        Usage(QStringLiteral("--heatmap-value halfwidth needs at least two seeds: one run per cell has no interval"));
    for (const auto& [Name, Path] : {std::pair{"--heatmap", &Options.Heatmap}, std::pair{"--contact-sheet", &Options.ContactSheet},
                                     std::pair{"--heatmap-data", &Options.HeatmapData}}) {
        if (Path->isEmpty())
            continue;
        if (Options.Design)
            Usage(QStringLiteral("%1 needs values for thresholds and death ages, not --design").arg(QLatin1String(Name)));
        // A slice of 1/1 passes, being the whole sweep.
        if (Options.Shard.N > 1)
            Usage(QStringLiteral("%1 draws the whole sweep, not one shard: give it to orvendale-cli merge").arg(QLatin1String(Name)));
        // The name is compared as a string_view because Name is a plain char pointer, and == on it
        // would compare addresses. Only the two pictures must pass the test on the axes; the CSV
        // is exempt, so it can be written for a single threshold.
        if (std::string_view(Name) != "--heatmap-data")
            if (const std::string Refusal = SweepPictureRefusal(Options.Axes(), Name); !Refusal.empty())
                Usage(QString::fromStdString(Refusal));
    }
    if (Options.CiTarget && !Options.ContactSheet.isEmpty())
        Usage(QStringLiteral("--contact-sheet shows every cell's seeds alike, and --ci-target gives each cell its own"));
    Options.KeepPictures = Options.ShrinkPictures = !Options.ContactSheet.isEmpty();
    // The heat map's data counts the runs that never filled the grid, whatever its measure.
    Options.TrackFilled = !Options.Heatmap.isEmpty() || !Options.HeatmapData.isEmpty();

    // Without a step limit a run ends at the automatic stop, which a negative death age never
    // reaches. (A text that is no number at all, and 0, are the model's to refuse, in the run.)
    if (!Options.Steps)
        for (const std::string& Text : Options.AllDeathAges())
            if (const std::string Reason = StepsRequiredReason(Text, false, 0); !Reason.empty())
                Usage(QString::fromStdString("--steps is required: " + Reason));
    // Each run's series goes to a file of its own; one stream would interleave them.
    if (Options.Series == QLatin1String("-") && Options.RunCount() > 1)
        Usage(QStringLiteral("--series - cannot serve a sweep of %1 runs: several series cannot share one stream "
                             "(give a file name with {run})")
                  .arg(qulonglong(Options.RunCount())));

    // Holds pointers into Options, not copies, and serves two loops: the one that asks for {run}
    // or {seed} in a sweep, and the one that refuses {seed} where a run has no seed. A new output
    // written per run should be added here to get both tests.
    const std::pair<const char*, const QString*> PerRun[] = {{"png", &Options.Png},
                                                             {"frames", &Options.Frames},
                                                             {"series", &Options.Series},
                                                             {"plot", &Options.Plot},
                                                             {"save-state", &Options.SaveState},
                                                             {"movie", &Options.Movie}};
    for (const auto& [Name, Path] : PerRun)
        if (Options.RunCount() > 1 && !Path->isEmpty() && !Path->contains(RunPlaceholder) &&
            !Path->contains(SeedPlaceholder))
            Usage(QStringLiteral("--%1 needs {run} in its name: the sweep has %2 runs")
                      .arg(QLatin1String(Name))
                      .arg(qulonglong(Options.RunCount())));
    // {seed} stands for a seed only where every run has one; 0 or nothing would pass for a seed.
    const auto Seedless = [&]() -> QString {
        // The result is empty when each run has a seed, and otherwise the reason to show. Values
        // given on the command line are judged as a whole, while a design is searched row by row.
        if (!Options.Design)
            return Options.SeedRecorded() ? QString()
                   : Options.LoadState.isEmpty() ? QStringLiteral("the runs have no seed (nothing is random and no --seed is given)")
                                                 : QStringLiteral("a run from --load-state has no seed");
        // Stops at the first row without a seed, so the message names that run only.
        for (const TRunParameters& Run : Options.Design->Runs)
            if (!Run.Seed)
                return QStringLiteral("run %1 of the design has no seed").arg(qulonglong(Run.Number));
        return {};
    }();
    // The arguments go into the message in a single arg() call, which replaces all markers in one
    // pass; a path that contains "%3" is thus shown as typed.
    if (!Seedless.isEmpty())
        for (const auto& [Name, Path] : PerRun)
            if (Path->contains(SeedPlaceholder))
                Usage(QStringLiteral("--%1 '%2': %3 has no value, %4").arg(QLatin1String(Name), *Path, SeedPlaceholder, Seedless));
    if (!Seedless.isEmpty() && Options.ContactSheet.contains(SeedPlaceholder))
        Usage(QStringLiteral("--contact-sheet '%1': %2 has no value, %3").arg(Options.ContactSheet, SeedPlaceholder, Seedless));
    // The sweep's own outputs are written once: no run or seed to stand for (bar the sheets' seed).
    const std::pair<const char*, const QString*> Once[] = {{"summary", &Options.Summary},
                                                           {"heatmap", &Options.Heatmap},
                                                           {"heatmap-data", &Options.HeatmapData},
                                                           {"contact-sheet", &Options.ContactSheet}};
    // Comparing Path with the address of the ContactSheet field picks out the one exception: a
    // sheet may carry {seed}, since it is then written once per seed. {shard} is not looked for,
    // as it has a value in every one of these names.
    for (const auto& [Name, Path] : Once)
        for (const QString& Placeholder : {RunPlaceholder, SeedPlaceholder})
            if (Path->contains(Placeholder) && !(Placeholder == SeedPlaceholder && Path == &Options.ContactSheet))
                Usage(QStringLiteral("--%1 is written once for the sweep: %2 has no value in its name")
                          .arg(QLatin1String(Name), Placeholder));
    const bool OtherOutput = !Options.Png.isEmpty() || !Options.Frames.isEmpty() || !Options.Movie.isEmpty() || !Options.Series.isEmpty() ||
                             !Options.Plot.isEmpty() || !Options.SaveState.isEmpty() || !Options.Heatmap.isEmpty() ||
                             !Options.HeatmapData.isEmpty() || !Options.ContactSheet.isEmpty();
    // A run without any output would do its work for nothing, so the summary goes to standard
    // output. It happens before the tests on --resume and on shards, which therefore see the final
    // value "-".
    if (Options.Summary.isEmpty() && !OtherOutput)
        Options.Summary = QStringLiteral("-");
    if (Options.Resume && (Options.Summary.isEmpty() || Options.Summary == QLatin1String("-")))
        Usage(QStringLiteral("--resume needs --summary FILE: the runs done are read from it"));

    // Shards run as processes of their own: a name without {shard} would be one file for all of
    // them, and a seed drawn by each would make each a sweep of its own.
    if (Options.Shard.N > 1) {
        // Standard output is exempt, as each shard's process has a stream of its own. The test
        // looks for the literal {shard}, so it has to run before the placeholder is replaced
        // below.
        if (!Options.Summary.isEmpty() && Options.Summary != QLatin1String("-") && !Options.Summary.contains(ShardPlaceholder))
            Usage(QStringLiteral("--summary needs {shard} in its name: the %1 shards would write one file")
                      .arg(qulonglong(Options.Shard.N)));
        // Fires only for a seed the program drew itself. A seed given by the user is the same in
        // every shard, and runs without a seed have nothing that could differ.
        if (!Options.SeedsGiven && Options.SeedRecorded())
            Usage(QStringLiteral("--random on with --shard needs --seed: each of the %1 shards would draw a seed of its own")
                      .arg(qulonglong(Options.Shard.N)));
    }

    // The fingerprint keeps the per-run names as given; the files are named with the shard.
    Options.PngPattern = Options.Png;
    // The copies must be made before the loop below changes the names in place. Taken later they
    // would hold this shard's label, and the shards of one sweep would no longer record the same
    // names.
    Options.FramesPattern = Options.Frames;
    Options.SeriesPattern = Options.Series;
    Options.PlotPattern = Options.Plot;
    Options.SaveStatePattern = Options.SaveState;
    Options.MoviePattern = Options.Movie;
    const QString Label = QString::fromStdString(Options.Shard.Label());
    // The last step, after every test on the names. It runs without --shard as well, so {shard}
    // never stays in a file name; {run} and {seed} do stay, for RunPath to fill in run by run.
    for (QString* Path : {&Options.Png, &Options.Frames, &Options.Movie, &Options.Series, &Options.Plot, &Options.SaveState, &Options.Summary,
                          &Options.Heatmap, &Options.HeatmapData, &Options.ContactSheet})
        Path->replace(ShardPlaceholder, Label);
    return Options;
}

// To be called after ParseCommandLine, which sets the Given flags it relies on. What the user
// typed wins, then a column of the design, then the state. The separator is settled first because
// the threshold's text is made with it, and the design's rows come last because they copy the axes
// set here.
void TakeStateDefaults(TCliOptions& Options, const TSavedState& State)
{
    // A state that carries no parameters of its run changes nothing, and the defaults from parsing
    // stand.
    if (!State.Run)
        return;
    const TStateRun& Run = *State.Run;
    // True when the design has no such column, and also when there is no design at all, so one
    // condition serves both cases below.
    const auto Lacks = [&](const char* Column) {
        return !Options.Design || std::find(Options.Design->Columns.begin(), Options.Design->Columns.end(), Column) ==
                                      Options.Design->Columns.end();
    };
    // A design's thresholds are read with the separator in force: the state's comes in only where
    // no threshold is given, and only one the console program takes.
    if (!Options.SeparatorGiven && (Run.Separator == "." || Run.Separator == ",") &&
        (!Options.Design || Lacks("threshold")))
        Options.Separator = Run.Separator;
    // The separator passed is the one in force, which is the user's when --separator was given and
    // may differ from the one the state was saved with.
    if (!Options.ThresholdGiven && Lacks("threshold"))
        Options.Thresholds = TAxis::OfValues(TAxisKind::Threshold, {ThresholdWithSeparator(Run, Options.Separator)});
    if (!Options.DeathAgeGiven && Lacks("death_age"))
        Options.DeathAges = TAxis::OfValues(TAxisKind::DeathAge, {Run.DeathText});
    if (!Options.AgingGiven && Lacks("aging"))
        Options.Aging = Run.Aging;
    if (!Options.Design)
        return;
    // The rows were filled with the defaults in force when the table was read, and RunAt takes
    // these fields from the row, so changing Options alone would not reach them. The separator
    // needs no copy here: RunAt sets it for each run.
    for (TRunParameters& Each : Options.Design->Runs) {
        // Under this condition the axis was replaced above by the state's single value, so front()
        // is that value. The same holds for the death age.
        if (!Options.ThresholdGiven && Lacks("threshold"))
            Each.ThreshText = Options.Thresholds.front();
        if (!Options.DeathAgeGiven && Lacks("death_age"))
            Each.DeathText = Options.DeathAges.front();
        if (!Options.AgingGiven && Lacks("aging"))
            Each.Aging = Options.Aging;
    }
}
