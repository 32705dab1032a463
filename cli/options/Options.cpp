#include "cli/options/Options.h"

#include "media/GifMovie.h"
#include "media/VideoMovie.h"
#include "simulation/Convert.h"

#include "Version.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include <QCommandLineParser>
#include <QLocale>

const char* const CliDescription =
    "Runs the Orvendale cell development model without its window.\n"
    "Runs the model from a set-up (or a saved state) with the window's parameters and writes its "
    "pictures, a time series, a chart and its state; several values of --threshold, --death-age and "
    "--seed make a sweep of runs on every core, one summary row per run.";

namespace {

[[noreturn]] void Usage(const QString& Reason)
{
    throw std::invalid_argument(Reason.toStdString());
}

// A decimal number of digits only, from Min to Max.
std::int64_t Number(const QString& Option, const QString& Text, std::int64_t Min, std::int64_t Max)
{
    const std::string Digits = Text.toStdString();
    std::int64_t Value = 0;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    const bool DigitsOnly = !Digits.empty() && Digits.find_first_not_of("0123456789") == std::string::npos;
    if (!DigitsOnly || Error != std::errc() || End != Digits.data() + Digits.size() || Value < Min || Value > Max)
        Usage(QStringLiteral("--%1 takes a whole number from %2 to %3, not '%4'").arg(Option).arg(Min).arg(Max).arg(Text));
    return Value;
}

bool OnOff(const QString& Option, const QString& Text)
{
    if (Text == QLatin1String("on"))
        return true;
    if (Text == QLatin1String("off"))
        return false;
    Usage(QStringLiteral("--%1 takes on or off, not '%2'").arg(Option, Text));
}

} // namespace

TRunParameters TCliOptions::RunAt(std::size_t Number) const
{
    TRunParameters Run;
    if (Design) {
        Run = Design->Runs[Number - 1];
    } else {
        Run = ProductRun(Thresholds, DeathAges, Seeds, Number, SeedsGiven || Random, Aging, Random);
    }
    // What every run of the sweep shares (a loaded state's grid is known only after the options).
    Run.Separator = Separator;
    Run.ColCount = ColCount;
    Run.RowCount = RowCount;
    Run.Steps = Steps;
    return Run;
}

std::vector<std::string> TCliOptions::AllDeathAges() const
{
    if (!Design)
        return DeathAges.Values();
    std::set<std::string> Texts;
    for (const TRunParameters& Run : Design->Runs)
        Texts.insert(Run.DeathText);
    return {Texts.begin(), Texts.end()};
}

std::vector<std::uint32_t> TCliOptions::SeedList() const
{
    std::vector<std::uint32_t> List;
    for (std::size_t s = 0; s < Seeds.size(); ++s)
        List.push_back(Seeds.Seed(s));
    return List;
}

namespace {

constexpr TOutputSpec Outputs[] = {
    {"png", &TCliOptions::Png, &TCliOptions::PngPattern, "png"},
    {"frames", &TCliOptions::Frames, &TCliOptions::FramesPattern, "frames"},
    {"series", &TCliOptions::Series, &TCliOptions::SeriesPattern, "series"},
    {"plot", &TCliOptions::Plot, &TCliOptions::PlotPattern, "plot"},
    {"save-state", &TCliOptions::SaveState, &TCliOptions::SaveStatePattern, "save_state"},
    // Recorded with its scale and rate, and only when given (see FingerprintOf).
    {"movie", &TCliOptions::Movie, &TCliOptions::MoviePattern, nullptr},
    {"summary", &TCliOptions::Summary, nullptr, nullptr},
    {"heatmap", &TCliOptions::Heatmap, nullptr, nullptr},
    {"heatmap-data", &TCliOptions::HeatmapData, nullptr, nullptr},
    {"contact-sheet", &TCliOptions::ContactSheet, nullptr, nullptr},
};

// --list-outputs: each output's option and where its file is written. What merge takes of them is
// what it writes from the shards' summaries; a run's frames are a folder the run makes.
QString OutputList()
{
    QString List;
    for (const TOutputSpec& Output : Outputs) {
        const std::string_view Name(Output.Option);
        const bool Merged = std::any_of(MergeOptionTable().begin(), MergeOptionTable().end(),
                                        [&](const TOptionSpec& Spec) { return Spec.Name == Name; });
        const char* Where = Output.PerRun() ? (Name == "frames" ? "run-folder" : "run") : Name == "summary" ? "summary" : Merged ? "merged" : nullptr;
        if (!Where)
            throw std::logic_error("--list-outputs: output --" + std::string(Name) + " has no place");
        List += QStringLiteral("%1 %2\n").arg(QLatin1String(Output.Option), QLatin1String(Where));
    }
    return List;
}

} // namespace

std::span<const TOutputSpec> CliOutputs() { return Outputs; }

QString RunPath(const QString& Path, std::size_t Number, std::size_t Count, std::uint32_t Seed)
{
    const int Width = int(QString::number(qulonglong(Count)).size());
    QString Result = Path;
    return Result.replace(RunPlaceholder, QStringLiteral("%1").arg(qulonglong(Number), Width, 10, QLatin1Char('0')))
        .replace(SeedPlaceholder, QString::number(Seed));
}

void AddTableOptions(QCommandLineParser& Parser, std::span<const TOptionSpec> Table)
{
    for (const TOptionSpec& Spec : Table) {
        QStringList Names{QString::fromLatin1(Spec.Name)};
        if (Spec.ShortName)
            Names.prepend(QString::fromLatin1(Spec.ShortName));
        QCommandLineOption Option(Names, QString::fromUtf8(Spec.Help));
        if (Spec.ValueName)
            Option.setValueName(QString::fromLatin1(Spec.ValueName));
        if (Spec.Default)
            Option.setDefaultValue(QString::fromUtf8(Spec.Default));
        Parser.addOption(Option);
        // Qt's own help option offers --help-all for Qt's options, and this program has none: the
        // help lists -h and --help, and --help-all, for the habit, prints the same help unlisted.
        if (std::string_view(Spec.Name) == "help") {
            QCommandLineOption HelpAll(QStringLiteral("help-all"), Option.description());
            HelpAll.setFlags(QCommandLineOption::HiddenFromHelp);
            Parser.addOption(HelpAll);
        }
    }
}

QString HelpText(const QCommandLineParser& Parser, const QString& Usage, const char* After)
{
    // Qt's usage line names the program by the path it was started with; the manual wants its name.
    QString Text = Parser.helpText();
    Text.replace(0, Text.indexOf(QLatin1Char('\n')), Usage);
    return Text + QLatin1Char('\n') + QString::fromUtf8(After);
}

namespace {

// What --help says after the options.
constexpr const char* HelpEnd =
    "Per-run outputs of a sweep need {run} or {seed} in their names: {run} stands for the run's\n"
    "number, {seed} for its seed (refused where a run has none: no --seed and nothing random,\n"
    "--load-state, a design row without one); runs are numbered from 1, thresholds outermost,\n"
    "then death ages, then seeds. Two outputs that are one file are refused. An output may be\n"
    "- (standard output), a device or a FIFO, which are written through; a file is replaced whole\n"
    "(through a symlink, the file it points to), and no temporary file of it stays behind.\n"
    "Ranges: --threshold START:STOP:COUNT (values computed in decimal, as 0,1:0,9:9),\n"
    "--death-age and --seed START:STOP or START:STOP:STEP (whole numbers); each runs upward,\n"
    "both ends included.\n"
    "The summary gets a row per run as runs finish and is put in run order at the end;\n"
    "SIGINT, SIGTERM or SIGHUP let the runs under way finish, then stop (a second signal\n"
    "stops at once); --resume goes on from there. Shards' summaries are joined by\n"
    "'orvendale-cli merge', and a sweep's folder is checked by 'orvendale-cli verify' (see\n"
    "their --help).\n"
    "Exit status: 0 when every run succeeded; 1 when a run failed (the model refused a parameter,\n"
    "or an output could not be written); 2 for a usage error, before any run; 128 + the\n"
    "signal's number when a signal stopped the sweep.\n";

// The command line as parsed, asked by option name.
class TGiven {
public:
    explicit TGiven(const QCommandLineParser& Parser) : FParser(Parser) {}
    bool Is(const char* Name) const { return FParser.isSet(QLatin1String(Name)); }
    QString Value(const char* Name) const { return FParser.value(QLatin1String(Name)); }
    QStringList Values(const char* Name) const { return FParser.values(QLatin1String(Name)); }

private:
    const QCommandLineParser& FParser;
};

// The model's settings that a set-up or a loaded state takes: the separator (the threshold's
// default follows it), aging, random cells, and the state to start from, which makes no set-up.
void ReadModelSettings(const TGiven& Given, TCliOptions& Options)
{
    Options.ThresholdGiven = Given.Is("threshold");
    Options.DeathAgeGiven = Given.Is("death-age");
    Options.SeparatorGiven = Given.Is("separator");
    Options.AgingGiven = Given.Is("aging");
    Options.RandomGiven = Given.Is("random");
    if (Given.Is("separator")) {
        const QString Separator = Given.Value("separator");
        if (Separator != QLatin1String(".") && Separator != QLatin1String(","))
            Usage(QStringLiteral("--separator takes one character, . or , not '%1'").arg(Separator));
        Options.Separator = Separator.toStdString();
    } else {
        const QString Regional = QLocale::system().decimalPoint();
        Options.Separator = Regional.isEmpty() ? "." : Regional.toStdString();
    }
    // The window's default "0,5" is one half where the separator is a comma; the default here is
    // one half whatever the separator, so that a bare run works in every locale.
    Options.Thresholds = TAxis::Of(TAxisKind::Threshold, {"0" + Options.Separator + "5"}, Options.Separator);
    Options.Aging = OnOff(QStringLiteral("aging"), Given.Value("aging"));
    Options.Random = OnOff(QStringLiteral("random"), Given.Value("random"));
    Options.LoadState = Given.Value("load-state");
    // A loaded state has its cells already: nothing of a set-up applies to it.
    for (const char* Name : {"random", "seed"})
        if (Given.Is(Name) && !Options.LoadState.isEmpty())
            Usage(QStringLiteral("--%1 does not apply to --load-state: the loaded state's cells are the run's, no "
                                 "set-up is made")
                      .arg(QLatin1String(Name)));
}

// The sweep's axes (thresholds, death ages, seeds), each value once, and the seed drawn where
// none is given and something is random.
void ReadAxes(const TGiven& Given, TCliOptions& Options)
{
    // Values and ranges, as given: a range's values are computed by the runs that take them.
    const auto Texts = [&Given](const char* Name) {
        std::vector<std::string> Result;
        for (const QString& Text : Given.Values(Name))
            Result.push_back(Text.toStdString());
        return Result;
    };
    try {
        if (Given.Is("threshold"))
            Options.Thresholds = TAxis::Of(TAxisKind::Threshold, Texts("threshold"), Options.Separator);
        if (Given.Is("death-age"))
            Options.DeathAges = TAxis::Of(TAxisKind::DeathAge, Texts("death-age"), Options.Separator);
        if (Given.Is("seed")) {
            Options.SeedsGiven = true;
            Options.Seeds = TAxis::Of(TAxisKind::Seed, Texts("seed"), Options.Separator);
        }
    } catch (const std::invalid_argument& Refused) {
        Usage(QString::fromStdString(Refused.what()));
    }
    // A sweep value given twice (or by two ranges) would run the same runs twice.
    for (const auto& [Option, Axis] : {std::pair{"threshold", &Options.Thresholds}, std::pair{"death-age", &Options.DeathAges}})
        if (const std::optional<std::string> Twice = Axis->Repeated())
            Usage(QStringLiteral("--%1 '%2' is given twice").arg(QLatin1String(Option), QString::fromStdString(*Twice)));
    // One value written two ways (0,5 and 0,50; 20 and 0x14) would run the same runs twice too.
    // Ranges apart from each other and from the single values need no listing; a huge axis is of
    // ranges, whose values are distinct numbers written one way.
    for (const auto& [Option, Axis] : {std::pair{"threshold", &Options.Thresholds}, std::pair{"death-age", &Options.DeathAges}})
        if (Axis->size() <= 1'000'000 && !Axis->ValuesApart())
            if (const auto Twice = OneValueTwice(Axis->Values(), Axis == &Options.Thresholds, Options.Separator))
                Usage(QStringLiteral("--%1 '%2' is '%3' written otherwise: a sweep runs each run once")
                          .arg(QLatin1String(Option), QString::fromStdString(Twice->second), QString::fromStdString(Twice->first)));
    if (const std::optional<std::string> Twice = Options.Seeds.Repeated())
        Usage(QStringLiteral("--seed %1 is given twice").arg(QString::fromStdString(*Twice)));
    // A seed is drawn only where something random happens; else the one run needs none.
    if (!Options.SeedsGiven)
        Options.Seeds = TAxis::Of(TAxisKind::Seed, {std::to_string(Options.Random ? std::random_device{}() : 0)}, "");
}

// Where the runs come from other than the axes' product: a design's rows, or a precision target
// (--ci-target) that gives each cell the seeds it needs.
void ReadDesignAndTarget(const TGiven& Given, TCliOptions& Options)
{
    Options.DesignFile = Given.Value("design");
    // A design's row gives its run's values; an option may stand only for a column it lacks (the
    // plan checks the columns), and as one value.
    if (!Options.DesignFile.isEmpty())
        for (const char* Name : {"threshold", "death-age", "seed", "aging", "random"})
            if (Given.Is(Name) && (Given.Values(Name).size() > 1 || IsRange(Given.Value(Name).toStdString())))
                Usage(QStringLiteral("--%1 goes with --design only as one value for a column the design lacks").arg(QLatin1String(Name)));
    if (Given.Is("max-seeds") && !Given.Is("ci-target"))
        Usage(QStringLiteral("--max-seeds needs --ci-target"));
    if (!Given.Is("ci-target"))
        return;
    const std::string Text = Given.Value("ci-target").toStdString();
    TCiTarget Target;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Target.HalfWidth);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || !std::isfinite(Target.HalfWidth) ||
        !(Target.HalfWidth > 0))
        Usage(QStringLiteral("--ci-target takes a half-width above 0 (as 2.5), not '%1'").arg(Given.Value("ci-target")));
    Target.MaxSeeds = std::size_t(
        Number(QStringLiteral("max-seeds"), Given.Value("max-seeds"), std::int64_t(FirstStageSeeds), std::int64_t(MaxTargetSeeds)));
    if (!Options.Random)
        Usage(QStringLiteral("--ci-target needs --random on: without random cells every seed gives the same run"));
    if (!Options.DesignFile.isEmpty())
        Usage(QStringLiteral("--ci-target needs values for thresholds and death ages, not --design"));
    if (!Given.Is("seed") || Given.Values("seed").size() > 1 || IsRange(Given.Value("seed").toStdString()))
        Usage(QStringLiteral("--ci-target needs one --seed B, the first of the seeds B, B+1, ... it runs"));
    if (!Given.Is("measure") && !Given.Is("heatmap") && !Given.Is("heatmap-data"))
        Usage(QStringLiteral("--ci-target needs --measure, or --heatmap or --heatmap-data: the measure whose intervals it narrows"));
    const std::uint64_t Base = Options.Seeds.Seed(0);
    if (Base + Target.MaxSeeds - 1 > UINT32_MAX)
        Usage(QStringLiteral("--ci-target: the seeds from %1 pass 4294967295 before %2 seeds").arg(Base).arg(Target.MaxSeeds));
    // The seeds a cell may take, as a range: the runs are numbered as that range's would be.
    Options.Seeds = TAxis::Of(TAxisKind::Seed, {std::to_string(Base) + ":" + std::to_string(Base + Target.MaxSeeds - 1)}, "");
    Options.CiTarget = Target;
}

// Which runs this process takes: the sweep's size bounded, a resume, and the shard.
void ReadSlice(const TGiven& Given, TCliOptions& Options)
{
    if (Options.DesignFile.isEmpty()) {
        const double Product = double(Options.Thresholds.size()) * double(Options.DeathAges.size()) * double(Options.Seeds.size());
        if (Product > double(MaxRuns))
            Usage(QStringLiteral("the sweep has more than %1 runs").arg(MaxRuns));
    }
    Options.Resume = Given.Is("resume");
    if (Given.Is("shard")) {
        try {
            Options.Shard = ShardOf(Given.Value("shard").toStdString());
        } catch (const std::invalid_argument& Refused) {
            Usage(QString::fromStdString(Refused.what()));
        }
        Options.Sharded = true;
    }
}

// Each run's grid and how long it runs: a step limit, and stopping once settled within it.
void ReadGridAndSteps(const TGiven& Given, TCliOptions& Options)
{
    Options.GridGiven = Given.Is("grid");
    const QStringList Sides = Given.Value("grid").split(QLatin1Char('x'));
    if (Sides.size() != 2)
        Usage(QStringLiteral("--grid takes columns x rows, as 101x101, not '%1'").arg(Given.Value("grid")));
    Options.ColCount = std::int32_t(Number(QStringLiteral("grid"), Sides[0], 1, MaxGridSide));
    Options.RowCount = std::int32_t(Number(QStringLiteral("grid"), Sides[1], 1, MaxGridSide));
    if (Given.Is("steps"))
        Options.Steps = std::int32_t(Number(QStringLiteral("steps"), Given.Value("steps"), 0, INT32_MAX));
    Options.UntilSettled = Given.Is("until-settled");
    if (Options.UntilSettled && !Options.Steps)
        Usage(QStringLiteral("--until-settled needs --steps N, the most steps a run may take to settle"));
}

// The outputs' names and how each run's are written (frames, movie), then how the runs are
// carried out: jobs, threads, the progress line, a check without running.
void ReadOutputsAndJobs(const TGiven& Given, TCliOptions& Options)
{
    for (const TOutputSpec& Output : CliOutputs())
        Options.*Output.Name = Given.Value(Output.Option);
    Options.Overwrite = Given.Is("overwrite");
    if (Options.Overwrite && Options.Resume)
        Usage(QStringLiteral("--overwrite starts the sweep anew and --resume goes on with it: give one"));
    Options.Every = std::int32_t(Number(QStringLiteral("every"), Given.Value("every"), 1, INT32_MAX));
    if (Given.Is("every") && !Given.Is("frames") && !Given.Is("movie"))
        Usage(QStringLiteral("--every needs --frames or --movie"));
    Options.MovieScale = int(Number(QStringLiteral("movie-scale"), Given.Value("movie-scale"), MinMovieScale, MaxMovieScale));
    Options.MovieFps = int(Number(QStringLiteral("fps"), Given.Value("fps"), MinMovieFps, MaxMovieFps));
    for (const char* MovieOnly : {"movie-scale", "fps"})
        if (Given.Is(MovieOnly) && Options.Movie.isEmpty())
            Usage(QStringLiteral("--%1 needs --movie").arg(QLatin1String(MovieOnly)));
    // The ending says the kind; one the program does not write would get a GIF under its name.
    if (!Options.Movie.isEmpty() && !MovieNameKnown(Options.Movie.toStdString()))
        Usage(QStringLiteral("--movie '%1': the name ends in .gif (an animated GIF), .mp4 (H.264) or .webm (VP9)").arg(Options.Movie));
    const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
    Options.Jobs = Given.Is("jobs") ? int(Number(QStringLiteral("jobs"), Given.Value("jobs"), 1, 1024)) : int(Cores);
    Options.Threads = int(Number(QStringLiteral("threads"), Given.Value("threads"), 1, 256));
    Options.Quiet = Given.Is("quiet");
    Options.Transitions = Given.Value("transitions");
    Options.MaxRuns = std::size_t(Number(QStringLiteral("max-runs"), Given.Value("max-runs"), 1, std::int64_t(MaxRuns)));
    Options.AtlasOnlyGiven = Given.Is("transitions") || Given.Is("max-runs");
    Options.Check = Given.Is("check");
}

// The sweep's pictures: the measure and what the heat map shows of it, whether the runs track
// settling, and which axes and slices each picture can be drawn for.
void ReadSweepPictures(const TGiven& Given, TCliOptions& Options)
{
    const std::optional<TSweepMeasure> Measured = SweepMeasureOf(Given.Value("measure").toStdString());
    if (!Measured)
        Usage(QStringLiteral("--measure takes developed, filled, steps, settled or period, not '%1'").arg(Given.Value("measure")));
    Options.Measure = *Measured;
    Options.Settling = Given.Is("settling") || Options.UntilSettled || NeedsSettling(Options.Measure);
    Options.ThresholdClass = Given.Is("threshold-class");
    if (Given.Is("measure") && Options.Heatmap.isEmpty() && Options.HeatmapData.isEmpty() && !Options.CiTarget &&
        Options.Transitions.isEmpty())
        Usage(QStringLiteral("--measure needs --heatmap or --heatmap-data"));
    const std::optional<TSweepValue> Shown = SweepValueOf(Given.Value("heatmap-value").toStdString());
    if (!Shown)
        Usage(QStringLiteral("--heatmap-value takes mean or halfwidth, not '%1'").arg(Given.Value("heatmap-value")));
    Options.Shown = *Shown;
    if (Given.Is("heatmap-value") && Options.Heatmap.isEmpty() && Options.HeatmapData.isEmpty())
        Usage(QStringLiteral("--heatmap-value needs --heatmap or --heatmap-data"));
    if (Options.Shown == TSweepValue::HalfWidth && Options.Axes().SeedCount < 2)
        Usage(QStringLiteral("--heatmap-value halfwidth needs at least two seeds: one run per cell has no interval"));
    if (Options.Shown == TSweepValue::HalfWidth && Options.SeedsAlike())
        Usage(QStringLiteral("--heatmap-value halfwidth needs seeds that differ: %1 every seed gives the same run")
                  .arg(Options.Random ? QStringLiteral("from a loaded state") : QStringLiteral("without --random on")));
    for (const auto& [Name, Path] : {std::pair{"--heatmap", &Options.Heatmap}, std::pair{"--contact-sheet", &Options.ContactSheet},
                                     std::pair{"--heatmap-data", &Options.HeatmapData}}) {
        if (Path->isEmpty())
            continue;
        if (!Options.DesignFile.isEmpty())
            Usage(QStringLiteral("%1 needs values for thresholds and death ages, not --design").arg(QLatin1String(Name)));
        if (Options.Shard.N > 1)
            Usage(QStringLiteral("%1 draws the whole sweep, not one shard: give it to orvendale-cli merge").arg(QLatin1String(Name)));
        if (std::string_view(Name) != "--heatmap-data")
            if (const std::string Refusal = SweepPictureRefusal(Options.Axes(), Name); !Refusal.empty())
                Usage(QString::fromStdString(Refusal));
    }
    if (Options.CiTarget && !Options.ContactSheet.isEmpty())
        Usage(QStringLiteral("--contact-sheet shows every cell's seeds alike, and --ci-target gives each cell its own"));
    // The contact sheet is made of the runs' pictures, kept small.
    Options.KeepPictures = !Options.ContactSheet.isEmpty();
}

// The outputs' names against what they are written for: no run or seed in the sweep's own files,
// a summary (standard output when nothing else is asked for) where a resume or shards need one.
void CheckOutputNames(TCliOptions& Options)
{
    // The sweep's own outputs are written once: no run or seed to stand for (bar the sheets' seed).
    for (const TOutputSpec& Output : CliOutputs())
        for (const QString& Placeholder : {RunPlaceholder, SeedPlaceholder})
            if (!Output.PerRun() && (Options.*Output.Name).contains(Placeholder) &&
                !(Placeholder == SeedPlaceholder && Output.Name == &TCliOptions::ContactSheet))
                Usage(QStringLiteral("--%1 is written once for the sweep: %2 has no value in its name")
                          .arg(QLatin1String(Output.Option), Placeholder));
    const bool OtherOutput = std::any_of(CliOutputs().begin(), CliOutputs().end(), [&](const TOutputSpec& Output) {
        return Output.Name != &TCliOptions::Summary && !(Options.*Output.Name).isEmpty();
    });
    if (Options.Summary.isEmpty() && !OtherOutput)
        Options.Summary = QStringLiteral("-");
    if (Options.Resume && (Options.Summary.isEmpty() || Options.Summary == QLatin1String("-")))
        Usage(QStringLiteral("--resume needs --summary FILE: the runs done are read from it"));
    // Shards run as processes of their own: a name without {shard} would be one file for all of
    // them.
    if (Options.Shard.N > 1 && !Options.Summary.isEmpty() && Options.Summary != QLatin1String("-") &&
        !Options.Summary.contains(ShardPlaceholder))
        Usage(QStringLiteral("--summary needs {shard} in its name: the %1 shards would write one file").arg(qulonglong(Options.Shard.N)));

    // The fingerprint keeps the per-run names as given; the plan names the files with the shard.
    for (const TOutputSpec& Output : CliOutputs())
        if (Output.PerRun())
            Options.*Output.Given = Options.*Output.Name;
}

// The options of a run or sweep, each value checked alone and against the others it goes with,
// group by group in this order (the first refusal is the one reported); a usage error throws
// std::invalid_argument. Nothing is read from disk: the design and the loaded state are the
// plan's to read.
TCliOptions ReadOptions(const QCommandLineParser& Parser, const QStringList& Arguments)
{
    const TGiven Given(Parser);
    TCliOptions Options;
    Options.Arguments = Arguments;
    ReadModelSettings(Given, Options);
    ReadAxes(Given, Options);
    ReadDesignAndTarget(Given, Options);
    ReadSlice(Given, Options);
    ReadGridAndSteps(Given, Options);
    ReadOutputsAndJobs(Given, Options);
    ReadSweepPictures(Given, Options);
    CheckOutputNames(Options);
    return Options;
}

} // namespace

TCliCommand ParseCommandLine(const QStringList& Arguments)
{
    TCliCommand Command;
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QString::fromUtf8(CliDescription));
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddTableOptions(Parser, CliOptionTable());
    try {
        if (!Parser.parse(Arguments))
            Usage(Parser.errorText());
        // An option that takes one value takes it once: of two, neither is silently dropped.
        for (const TOptionSpec& Spec : CliOptionTable())
            if (Spec.ValueName && !Spec.Repeatable && Parser.values(QLatin1String(Spec.Name)).size() > 1)
                Usage(QStringLiteral("--%1 is given more than once").arg(QLatin1String(Spec.Name)));
        if (Parser.isSet(QStringLiteral("help")) || Parser.isSet(QStringLiteral("help-all"))) {
            Command.Action = TCliCommand::Help;
            Command.Output = HelpText(Parser, QStringLiteral("Usage: %1 [options]").arg(Arguments.first()), HelpEnd);
            return Command;
        }
        if (Parser.isSet(QStringLiteral("version"))) {
            Command.Action = TCliCommand::Version;
            Command.Output = QStringLiteral("orvendale-cli %1\n").arg(QLatin1String(ORVENDALE_VERSION));
            return Command;
        }
        if (Parser.isSet(QStringLiteral("list-outputs"))) {
            Command.Action = TCliCommand::ListOutputs;
            Command.Output = OutputList();
            return Command;
        }
        if (!Parser.positionalArguments().isEmpty())
            Usage(QStringLiteral("unexpected argument '%1'").arg(Parser.positionalArguments().first()));
        Command.Options = ReadOptions(Parser, Arguments);
    } catch (const std::invalid_argument& Refused) {
        Command.Action = TCliCommand::UsageError;
        Command.Output = QString::fromStdString(Refused.what());
    }
    return Command;
}
