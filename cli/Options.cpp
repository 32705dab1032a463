#include "cli/Options.h"

#include "simulation/Convert.h"

#include "Version.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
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

std::vector<std::string> Texts(const QStringList& Values)
{
    std::vector<std::string> Result;
    for (const QString& Value : Values)
        Result.push_back(Value.toStdString());
    return Result;
}

} // namespace

std::optional<std::int32_t> DeathAgeValue(const std::string& Text)
{
    try {
        return StrToInt(Text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString RunPath(const QString& Path, std::size_t Number, std::size_t Count, std::uint32_t Seed)
{
    const int Width = int(QString::number(qulonglong(Count)).size());
    QString Result = Path;
    return Result.replace(RunPlaceholder, QStringLiteral("%1").arg(qulonglong(Number), Width, 10, QLatin1Char('0')))
        .replace(SeedPlaceholder, QString::number(Seed));
}

TCliOptions ParseCommandLine(const QStringList& Arguments)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QString::fromUtf8(CliDescription));
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption Help = Parser.addHelpOption();
    const QCommandLineOption Version = Parser.addVersionOption();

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
    const auto Threshold = Option("threshold",
        "The development threshold: a potential from 0 to 1 (a cell develops when its potential is "
        "above it), read as the window reads its box (the decimal separator in force, spaces, an "
        "exponent); a text the window refuses fails the run with the window's message. Give it "
        "several times for a sweep. Default: one half, written with the separator in force (0,5 or "
        "0.5).", "text");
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
    const auto Seed = Option("seed",
        "Seeds the set-up's generator (0 to 4294967295) so that random cells repeat; not with "
        "--load-state. Give it several times for a sweep. Default: with --random on, drawn at random "
        "and printed; else none (nothing random happens).", "n");
    const auto Grid = Option("grid",
        "A grid of C columns and R rows (1 to 4096 each), drawn on a 4C x 4R picture. Default: "
        "101x101, or the grid of the --load-state file.", "CxR", "101x101");
    const auto Steps = Option("steps",
        "Runs N steps, going on past the automatic stop. Default: until the automatic stop at the "
        "death age; required when the death age is negative or not after a loaded state's step.", "n");
    const auto Png = Option("png", "Writes the picture after the last step (8-bit grey PNG).", "file");
    const auto Frames = Option("frames",
        "Writes a picture every --every steps, and after the last step, into this folder, named by "
        "step (frame_000000.png is the set-up; six digits at least). A folder that already holds "
        "frame_*.png files is refused unless --overwrite is given.", "dir");
    const auto Overwrite = Option("overwrite", "Removes the frame_*.png files a --frames folder already holds.");
    const auto Every = Option("every", "The steps between two --frames pictures. Default: 1.", "k", "1");
    const auto Series = Option("series",
        "Writes a CSV row per step (step,developed,born,died,mean_potential) after a row for step 0; "
        "- is standard output.", "file");
    const auto Plot = Option("plot",
        "Writes a PNG chart over the steps of the developed cells and of the cells born (developed) "
        "and died (fell back by aging) in each step, as the series' columns.", "file");
    const auto SaveState = Option("save-state", "Writes the whole model state after the last step, exact to the bit.", "file");
    const auto LoadState = Option("load-state",
        "Starts from a state saved by --save-state instead of a set-up; the run takes its grid.", "file");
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
        "which every cell had developed at least once; pale where a seed never filled the grid) or "
        "steps (steps run). Default: developed.", "developed|filled|steps", "developed");
    const auto HeatmapData = Option("heatmap-data",
        "Writes the heat map's values as CSV, one row per threshold and death age "
        "(threshold,death_age,runs,failed,never_filled,<measure>); - is standard output.", "file");
    const auto ContactSheet = Option("contact-sheet",
        "Writes the final picture of every run, small, in a grid as the heat map's, for the first "
        "seed; {seed} in the name writes one sheet per seed. Needs two thresholds and two death ages "
        "at least.", "file");
    const auto Quiet = Option("quiet", "Shows no progress bar.");

    if (!Parser.parse(Arguments))
        Usage(Parser.errorText());
    // An option that takes one value takes it once: of two, neither is silently dropped.
    for (const QCommandLineOption* Single :
         {&Separator, &Aging, &Random, &Grid, &Steps, &Png, &Frames, &Every, &Series, &Plot, &SaveState, &LoadState,
          &Jobs, &Summary, &Heatmap, &Measure, &HeatmapData, &ContactSheet})
        if (Parser.values(*Single).size() > 1)
            Usage(QStringLiteral("--%1 is given more than once").arg(Single->names().constFirst()));
    // A sweep value given twice would run the same runs twice.
    // (Seeds are compared as numbers once read.)
    for (const QCommandLineOption* Swept : {&Threshold, &DeathAge}) {
        const QStringList Values = Parser.values(*Swept);
        for (qsizetype a = 0; a < Values.size(); ++a)
            if (Values.indexOf(Values[a]) < a)
                Usage(QStringLiteral("--%1 '%2' is given twice").arg(Swept->names().constFirst(), Values[a]));
    }
    if (Parser.isSet(Help) || Parser.isSet(QStringLiteral("help-all"))) {
        // Qt's usage line names the program by the path it was started with; the manual wants its name.
        QString Text = Parser.helpText();
        const qsizetype LineEnd = Text.indexOf(QLatin1Char('\n'));
        Text.replace(0, LineEnd, QStringLiteral("Usage: %1 [options]").arg(Arguments.first()));
        std::fputs(Text.toUtf8().constData(), stdout);
        std::fputs("\nPer-run outputs of a sweep need {run} or {seed} in their names: {run} stands for the run's\n"
                   "number, {seed} for its seed; runs are numbered from 1, thresholds outermost, then death ages,\n"
                   "then seeds. Two outputs that are one file are refused. An output may be - (standard output),\n"
                   "a device or a FIFO, which are written through; a file is replaced whole (through a symlink,\n"
                   "the file it points to). With SIGINT, SIGTERM or SIGHUP no temporary file stays behind.\n"
                   "Exit status: 0 when every run succeeded; 1 when a run failed (the model refused a parameter,\n"
                   "or an output could not be written); 2 for a usage error, before any run.\n",
                   stdout);
        std::exit(0);
    }
    if (Parser.isSet(Version)) {
        std::printf("orvendale-cli %s\n", ORVENDALE_VERSION);
        std::exit(0);
    }
    if (!Parser.positionalArguments().isEmpty())
        Usage(QStringLiteral("unexpected argument '%1'").arg(Parser.positionalArguments().first()));

    TCliOptions Options;
    if (Parser.isSet(Separator)) {
        const QString Given = Parser.value(Separator);
        if (Given != QLatin1String(".") && Given != QLatin1String(","))
            Usage(QStringLiteral("--separator takes one character, . or , not '%1'").arg(Given));
        Options.Separator = Given.toStdString();
    } else {
        const QString Regional = QLocale::system().decimalPoint();
        Options.Separator = Regional.isEmpty() ? "." : Regional.toStdString();
    }
    // The window's default "0,5" is one half where the separator is a comma; the default here is
    // one half whatever the separator, so that a bare run works in every locale.
    Options.Thresholds = {"0" + Options.Separator + "5"};
    if (Parser.isSet(Threshold))
        Options.Thresholds = Texts(Parser.values(Threshold));
    if (Parser.isSet(DeathAge))
        Options.DeathAges = Texts(Parser.values(DeathAge));
    Options.Aging = OnOff(QStringLiteral("aging"), Parser.value(Aging));
    Options.Random = OnOff(QStringLiteral("random"), Parser.value(Random));
    Options.LoadState = Parser.value(LoadState);
    // A loaded state has its cells already: nothing of a set-up applies to it.
    for (const auto& [Name, Given] : {std::pair{"random", Parser.isSet(Random)}, std::pair{"seed", Parser.isSet(Seed)}})
        if (Given && !Options.LoadState.isEmpty())
            Usage(QStringLiteral("--%1 does not apply to --load-state: the loaded state's cells are the run's, no "
                                 "set-up is made")
                      .arg(QLatin1String(Name)));
    if (Parser.isSet(Seed)) {
        Options.SeedsGiven = true;
        for (const QString& Value : Parser.values(Seed)) {
            const auto Read = std::uint32_t(Number(QStringLiteral("seed"), Value, 0, UINT32_MAX));
            if (std::find(Options.Seeds.begin(), Options.Seeds.end(), Read) != Options.Seeds.end())
                Usage(QStringLiteral("--seed %1 is given twice").arg(Read));
            Options.Seeds.push_back(Read);
        }
    } else {
        // A seed is drawn only where something random happens; else the one run needs none.
        Options.Seeds.push_back(Options.Random ? std::random_device{}() : 0);
    }

    Options.GridGiven = Parser.isSet(Grid);
    const QStringList Sides = Parser.value(Grid).split(QLatin1Char('x'));
    if (Sides.size() != 2)
        Usage(QStringLiteral("--grid takes columns x rows, as 101x101, not '%1'").arg(Parser.value(Grid)));
    Options.ColCount = std::int32_t(Number(QStringLiteral("grid"), Sides[0], 1, MaxGridSide));
    Options.RowCount = std::int32_t(Number(QStringLiteral("grid"), Sides[1], 1, MaxGridSide));
    if (Parser.isSet(Steps))
        Options.Steps = std::int32_t(Number(QStringLiteral("steps"), Parser.value(Steps), 0, INT32_MAX));

    Options.Png = Parser.value(Png);
    Options.Frames = Parser.value(Frames);
    Options.Overwrite = Parser.isSet(Overwrite);
    if (Options.Overwrite && Options.Frames.isEmpty())
        Usage(QStringLiteral("--overwrite needs --frames"));
    Options.Every = std::int32_t(Number(QStringLiteral("every"), Parser.value(Every), 1, INT32_MAX));
    if (Parser.isSet(Every) && !Parser.isSet(Frames))
        Usage(QStringLiteral("--every needs --frames"));
    Options.Series = Parser.value(Series);
    Options.Plot = Parser.value(Plot);
    Options.SaveState = Parser.value(SaveState);
    Options.Summary = Parser.value(Summary);
    const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
    Options.Jobs = Parser.isSet(Jobs) ? int(Number(QStringLiteral("jobs"), Parser.value(Jobs), 1, 1024)) : int(Cores);
    Options.Threads = int(Number(QStringLiteral("threads"), Parser.value(Threads), 1, 256));
    Options.Quiet = Parser.isSet(Quiet);
    Options.Heatmap = Parser.value(Heatmap);
    Options.HeatmapData = Parser.value(HeatmapData);
    Options.ContactSheet = Parser.value(ContactSheet);
    const std::optional<TSweepMeasure> Measured = SweepMeasureOf(Parser.value(Measure).toStdString());
    if (!Measured)
        Usage(QStringLiteral("--measure takes developed, filled or steps, not '%1'").arg(Parser.value(Measure)));
    Options.Measure = *Measured;
    if (Parser.isSet(Measure) && Options.Heatmap.isEmpty() && Options.HeatmapData.isEmpty())
        Usage(QStringLiteral("--measure needs --heatmap or --heatmap-data"));
    for (const auto& [Name, Path] : {std::pair{"--heatmap", &Options.Heatmap}, std::pair{"--contact-sheet", &Options.ContactSheet}})
        if (!Path->isEmpty())
            if (const std::string Refusal = SweepPictureRefusal(Options.Axes(), Name); !Refusal.empty())
                Usage(QString::fromStdString(Refusal));
    Options.KeepPictures = Options.ShrinkPictures = !Options.ContactSheet.isEmpty();
    // The heat map's data counts the runs that never filled the grid, whatever its measure.
    Options.TrackFilled = !Options.Heatmap.isEmpty() || !Options.HeatmapData.isEmpty();

    // Without a step limit a run ends at the automatic stop, which a negative death age never
    // reaches. (A text that is no number at all, and 0, are the model's to refuse, in the run.)
    if (!Options.Steps)
        for (const std::string& Text : Options.DeathAges)
            if (DeathAgeValue(Text).value_or(1) < 0)
                Usage(QStringLiteral("--steps is required: the death age '%1' never stops the run by itself")
                          .arg(QString::fromStdString(Text)));
    // Each run's series goes to a file of its own; one stream would interleave them.
    if (Options.Series == QLatin1String("-") && Options.RunCount() > 1)
        Usage(QStringLiteral("--series - cannot serve a sweep of %1 runs: several series cannot share one stream "
                             "(give a file name with {run})")
                  .arg(qulonglong(Options.RunCount())));

    const std::pair<const char*, const QString*> PerRun[] = {{"png", &Options.Png},
                                                             {"frames", &Options.Frames},
                                                             {"series", &Options.Series},
                                                             {"plot", &Options.Plot},
                                                             {"save-state", &Options.SaveState}};
    for (const auto& [Name, Path] : PerRun)
        if (Options.RunCount() > 1 && !Path->isEmpty() && !Path->contains(RunPlaceholder) &&
            !Path->contains(SeedPlaceholder))
            Usage(QStringLiteral("--%1 needs {run} in its name: the sweep has %2 runs")
                      .arg(QLatin1String(Name))
                      .arg(qulonglong(Options.RunCount())));
    // The sweep's own outputs are written once: no run or seed to stand for (bar the sheets' seed).
    const std::pair<const char*, const QString*> Once[] = {{"summary", &Options.Summary},
                                                           {"heatmap", &Options.Heatmap},
                                                           {"heatmap-data", &Options.HeatmapData},
                                                           {"contact-sheet", &Options.ContactSheet}};
    for (const auto& [Name, Path] : Once)
        for (const QString& Placeholder : {RunPlaceholder, SeedPlaceholder})
            if (Path->contains(Placeholder) && !(Placeholder == SeedPlaceholder && Path == &Options.ContactSheet))
                Usage(QStringLiteral("--%1 is written once for the sweep: %2 has no value in its name")
                          .arg(QLatin1String(Name), Placeholder));
    const bool OtherOutput = !Options.Png.isEmpty() || !Options.Frames.isEmpty() || !Options.Series.isEmpty() ||
                             !Options.Plot.isEmpty() || !Options.SaveState.isEmpty() || !Options.Heatmap.isEmpty() ||
                             !Options.HeatmapData.isEmpty() || !Options.ContactSheet.isEmpty();
    if (Options.Summary.isEmpty() && !OtherOutput)
        Options.Summary = QStringLiteral("-");
    return Options;
}
