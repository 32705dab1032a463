// The console program's command line read in process: the forms each option accepts, every
// refusal of the options and of the plan that needs no file, the help and the version, and the
// option table that the help and the manual page are made from.
#include "cli/options/OptionTable.h"
#include "cli/options/Options.h"
#include "cli/plan/SweepPlan.h"
#include "tests/TestTables.h"

#include "Version.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace {

QString Joined(const std::vector<std::string>& Texts)
{
    QStringList List;
    for (const std::string& Text : Texts)
        List << QString::fromStdString(Text);
    return List.join(QLatin1Char('|'));
}

QString OnOff(bool Value) { return Value ? QStringLiteral("on") : QStringLiteral("off"); }

// The options as "key=value" words, one per value the command line sets.
QStringList Described(const TCliOptions& Options)
{
    QStringList Seeds;
    for (const std::uint32_t Seed : Options.SeedList())
        Seeds << QString::number(Seed);
    return {QStringLiteral("separator=") + QString::fromStdString(Options.Separator),
            QStringLiteral("thresholds=") + Joined(Options.Thresholds.Values()),
            QStringLiteral("death-ages=") + Joined(Options.DeathAges.Values()),
            QStringLiteral("seeds=") + (Options.SeedsGiven ? Seeds.join(QLatin1Char('|')) : QStringLiteral("none")),
            QStringLiteral("grid=%1x%2").arg(Options.ColCount).arg(Options.RowCount),
            QStringLiteral("steps=") + (Options.Steps ? QString::number(*Options.Steps) : QStringLiteral("none")),
            QStringLiteral("until-settled=") + OnOff(Options.UntilSettled),
            QStringLiteral("aging=") + OnOff(Options.Aging),
            QStringLiteral("random=") + OnOff(Options.Random),
            QStringLiteral("summary=") + Options.Summary,
            QStringLiteral("png=") + Options.Png,
            QStringLiteral("movie=") + Options.Movie,
            QStringLiteral("movie-scale=%1").arg(Options.MovieScale),
            QStringLiteral("fps=%1").arg(Options.MovieFps),
            QStringLiteral("every=%1").arg(Options.Every),
            QStringLiteral("jobs=%1").arg(Options.Jobs),
            QStringLiteral("threads=%1").arg(Options.Threads),
            QStringLiteral("measure=") + QLatin1String(SweepMeasureName(Options.Measure)),
            QStringLiteral("heatmap-value=") + QLatin1String(SweepValueName(Options.Shown)),
            QStringLiteral("shard=%1/%2").arg(qulonglong(Options.Shard.K)).arg(qulonglong(Options.Shard.N)),
            QStringLiteral("keep-pictures=") + OnOff(Options.KeepPictures),
            QStringLiteral("quiet=") + OnOff(Options.Quiet),
            QStringLiteral("check=") + OnOff(Options.Check),
            QStringLiteral("overwrite=") + OnOff(Options.Overwrite),
            QStringLiteral("resume=") + OnOff(Options.Resume),
            QStringLiteral("design=") + Options.DesignFile};
}

TCliCommand Parsed(const QStringList& Arguments) { return ParseCommandLine(QStringList{QStringLiteral("orvendale-cli")} + Arguments); }

// Why the command line is refused, by its options or by the plan built from them; empty when it
// is not.
QString Refusal(const QStringList& Arguments)
{
    TCliCommand Command = Parsed(Arguments);
    if (Command.Action == TCliCommand::UsageError)
        return Command.Output;
    try {
        PlanSweep(Command.Options);
    } catch (const std::invalid_argument& Refused) {
        return QString::fromStdString(Refused.what());
    }
    return {};
}

} // namespace

class TestCliOptions : public QObject {
    Q_OBJECT

private slots:
    // Qt warns when the program asks the parser for an option the table lacks.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("."))); }

    void accepted_data()
    {
        Columns<QStringList, QStringList>("Arguments", "Expected");
        const auto Row = [](const char* Name, const QStringList& Arguments, const QStringList& Expected) {
            QTest::newRow(Name) << Arguments << Expected;
        };
        Row("the defaults", {},
            {"death-ages=80", "seeds=none", "grid=101x101", "steps=none", "until-settled=off", "aging=on", "random=off",
             "summary=-", "movie-scale=4", "fps=10", "every=1", "threads=1", "measure=developed", "heatmap-value=mean",
             "shard=1/1", "keep-pictures=off", "quiet=off", "check=off", "design="});
        Row("one half with a comma", {"--separator", ","}, {"separator=,", "thresholds=0,5"});
        Row("one half with a full stop", {"--separator", "."}, {"separator=.", "thresholds=0.5"});
        Row("values after =", {"--grid=20x15", "--steps=0"}, {"grid=20x15", "steps=0"});
        Row("long options with one dash", {"-grid", "20x15", "-steps", "7"}, {"grid=20x15", "steps=7"});
        Row("a range of thresholds", {"--separator", ",", "--threshold", "0,1:0,3:3", "--png", "p{run}.png"},
            {"thresholds=0,1|0,2|0,3", "png=p{run}.png", "summary="});
        Row("death ages and seeds", {"--death-age", "10:30:10", "--seed", "5", "--seed", "1", "--png", "p{run}.png"},
            {"death-ages=10|20|30", "seeds=5|1"});
        Row("hexadecimal death ages", {"--death-age", "$14", "--death-age", "0x15"}, {"death-ages=$14|0x15"});
        Row("the set-up's boxes", {"--aging", "off", "--random", "on", "--seed", "7"}, {"aging=off", "random=on", "seeds=7"});
        Row("a movie", {"--movie", "m.gif", "--movie-scale", "2", "--fps", "25", "--every", "5"},
            {"movie=m.gif", "movie-scale=2", "fps=25", "every=5", "summary="});
        Row("jobs and threads", {"--jobs", "3", "--threads", "2"}, {"jobs=3", "threads=2"});
        Row("switches", {"--quiet", "--check", "--until-settled", "--steps", "9", "--overwrite"},
            {"quiet=on", "check=on", "until-settled=on", "overwrite=on", "steps=9"});
        Row("a resumed shard", {"--shard", "2/3", "--summary", "s{shard}.csv", "--resume"},
            {"shard=2/3", "summary=s{shard}.csv", "resume=on"});
        Row("a contact sheet",
            {"--separator", ",", "--threshold", "0,4", "--threshold", "0,5", "--death-age", "5", "--death-age", "6",
             "--contact-sheet", "c.png", "--png", "p{run}.png", "--heatmap-data", "-", "--measure", "filled"},
            {"keep-pictures=on", "measure=filled", "summary="});
        Row("a design, read by the plan", {"--design", "no/such/table.csv", "--death-age", "9"},
            {"design=no/such/table.csv", "death-ages=9"});
    }

    void accepted()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(QStringList, Expected);
        const TCliCommand Command = Parsed(Arguments);
        QVERIFY2(Command.Action == TCliCommand::Run, qPrintable(Command.Output));
        const QStringList Got = Described(Command.Options);
        for (const QString& Word : Expected)
            QVERIFY2(Got.contains(Word), qPrintable(Word + QStringLiteral(" not in ") + Got.join(QLatin1Char(' '))));
    }

    // Every refusal that needs no file, each the one line the program prints after its name, and
    // the usage error's exit status. The runs and files refused are the process tests'.
    void refused_data()
    {
        Columns<QStringList, QString>("Arguments", "Message");
        const auto Add = [](const QStringList& Base, const char* Name, const QStringList& Arguments, const char* Message) {
            QTest::newRow(Name) << Base + Arguments << QString::fromUtf8(Message);
        };
        const auto Run = [&](const char* Name, const QStringList& Arguments, const char* Message) {
            Add({"--separator", ",", "--png", "out.png", "--summary", "out.csv"}, Name, Arguments, Message);
        };
        const auto Once = [&](const char* Name, const QStringList& Arguments, const char* Message) {
            Add({"--separator", ",", "--grid", "10x10", "--quiet"}, Name, Arguments, Message);
        };
        const auto Range = [&](const char* Name, const QStringList& Arguments, const char* Message) {
            Add({"--separator", ",", "--grid", "24x24", "--quiet"}, Name, Arguments, Message);
        };
        Run("unknown option", {"--colour", "red"},
            "Unknown option 'colour'.");
        Run("an argument", {"extra"},
            "unexpected argument 'extra'");
        Run("steps not a number", {"--steps", "ten"},
            "--steps takes a whole number from 0 to 2147483647, not 'ten'");
        Run("negative steps", {"--steps", "-1"},
            "--steps takes a whole number from 0 to 2147483647, not '-1'");
        Run("steps with a sign", {"--steps", "+5"},
            "--steps takes a whole number from 0 to 2147483647, not '+5'");
        Run("grid of no columns", {"--grid", "0x5"},
            "--grid takes a whole number from 1 to 4096, not '0'");
        Run("grid of one number", {"--grid", "101"},
            "--grid takes columns x rows, as 101x101, not '101'");
        Run("seed beyond 32 bits", {"--seed", "4294967296"},
            "--seed takes a whole number from 0 to 4294967295, not '4294967296'");
        Run("no jobs", {"--jobs", "0"},
            "--jobs takes a whole number from 1 to 1024, not '0'");
        Run("aging maybe", {"--aging", "maybe"},
            "--aging takes on or off, not 'maybe'");
        Run("every without frames", {"--every", "3"},
            "--every needs --frames or --movie");
        Run("until settled without a bound", {"--until-settled"},
            "--until-settled needs --steps N, the most steps a run may take to settle");
        Run("never stops", {"--death-age", "-5"},
            "--steps is required: the death age '-5' never stops the run by itself");
        Run("missing {run}", {"--threshold", "0,3", "--threshold", "0,5"},
            "--png needs {run} in its name: the sweep has 2 runs");
        Run("summary given twice", {"--series", "-", "--summary", "-"},
            "--summary is given more than once");
        Run("random and a loaded state", {"--load-state", "good.state", "--random", "on"},
            "--random does not apply to --load-state: the loaded state's cells are the run's, no set-up is made");
        Run("seed and a loaded state", {"--load-state", "good.state", "--seed", "4"},
            "--seed does not apply to --load-state: the loaded state's cells are the run's, no set-up is made");
        Run("one stream for several series", {"--series", "-", "--threshold", "0,3", "--threshold", "0,5"},
            "--series - cannot serve a sweep of 2 runs: several series cannot share one stream (give a file name with {run})");
        Once("two pictures", {"--png", "a.png", "--png", "b.png"},
            "--png is given more than once");
        Once("two grids", {"--grid", "10x10", "--grid", "20x20"},
            "--grid is given more than once");
        Once("two step counts", {"--steps", "5", "--steps", "9"},
            "--steps is given more than once");
        Once("one step count twice", {"--steps", "5", "--steps", "5"},
            "--steps is given more than once");
        Once("two separators", {"--separator", ".", "--steps", "5"},
            "--separator is given more than once");
        Once("a seed twice", {"--steps", "5", "--seed", "9", "--seed", "9"},
            "--seed 9 is given twice");
        Once("a seed twice, written two ways", {"--steps", "5", "--seed", "9", "--seed", "009"},
            "--seed 9 is given twice");
        Once("a threshold twice", {"--steps", "5", "--threshold", "0,5", "--threshold", "0,4", "--threshold", "0,5"},
            "--threshold '0,5' is given twice");
        Once("a death age twice", {"--steps", "5", "--death-age", "7", "--death-age", "7"},
            "--death-age '7' is given twice");
        Once("a threshold written two ways", {"--steps", "5", "--threshold", "0,5", "--threshold", "0,4", "--threshold", "0,50"},
            "--threshold '0,50' is '0,5' written otherwise: a sweep runs each run once");
        Once("a threshold in a range and alone", {"--steps", "5", "--threshold", "0,1:0,3:3", "--threshold", " 0,2"},
            "--threshold ' 0,2' is '0,2' written otherwise: a sweep runs each run once");
        Once("a death age in hexadecimal", {"--steps", "5", "--death-age", "20", "--death-age", "0x14"},
            "--death-age '0x14' is '20' written otherwise: a sweep runs each run once");
        Once("a seed in the summary's name", {"--steps", "5", "--summary", "s{seed}.csv"},
            "--summary is written once for the sweep: {seed} has no value in its name");
        Once("a run in the heat map data's name", {"--steps", "5", "--heatmap-data", "h{run}.csv"},
            "--heatmap-data is written once for the sweep: {run} has no value in its name");
        Once("a seed in a picture's name, no seed", {"--steps", "5", "--png", "p{seed}.png"},
            "--png 'p{seed}.png': {seed} has no value, the runs have no seed (nothing is random and no --seed is given)");
        Once("a seed in the contact sheet's name, no seed", {"--steps", "5", "--threshold", "0,5", "--threshold", "0,6", "--death-age", "5", "--death-age", "6", "--contact-sheet", "c{seed}.png"},
            "--contact-sheet 'c{seed}.png': {seed} has no value, the runs have no seed (nothing is random and no --seed is given)");
        Once("a run in the contact sheet's name", {"--steps", "5", "--threshold", "0,5", "--threshold", "0,6", "--death-age", "5", "--death-age", "6", "--contact-sheet", "c{run}.png"},
            "--contact-sheet is written once for the sweep: {run} has no value in its name");
        Range("threshold without count", {"--threshold", "0,1:0,9", "--summary", "s.csv"},
            "--threshold takes a range as START:STOP:COUNT (as 0,1:0,9:9), not '0,1:0,9'");
        Range("threshold with exponent", {"--threshold", "1e-1:0,9:9", "--summary", "s.csv"},
            "--threshold takes a range as START:STOP:COUNT (as 0,1:0,9:9), not '1e-1:0,9:9'");
        Range("count of 0", {"--threshold", "0,1:0,9:0", "--summary", "s.csv"},
            "--threshold: the COUNT of '0,1:0,9:0' is not from 1 to 1000000");
        Range("count 1, ends apart", {"--threshold", "0,1:0,9:1", "--summary", "s.csv"},
            "--threshold: a COUNT of 1 in '0,1:0,9:1' needs START and STOP alike");
        Range("thresholds downwards", {"--threshold", "0,9:0,1:9", "--summary", "s.csv"},
            "--threshold: the range '0,9:0,1:9' runs down; give START before STOP");
        Range("thresholds downwards, below zero", {"--threshold", "-0,1:-0,2:2", "--summary", "s.csv"},
            "--threshold: the range '-0,1:-0,2:2' runs down; give START before STOP");
        Range("death ages downwards", {"--death-age", "20:10", "--summary", "s.csv"},
            "--death-age: the range '20:10' runs down; give START before STOP");
        Range("death age step 0", {"--death-age", "10:20:0", "--summary", "s.csv"},
            "--death-age: the STEP of '10:20:0' is not a positive whole number");
        Range("death age beyond 32 bits", {"--death-age", "1:2147483648", "--summary", "s.csv"},
            "--death-age takes a range as START:STOP or START:STOP:STEP of whole numbers from -2147483648 to 2147483647, not '1:2147483648'");
        Range("seed below 0", {"--seed", "-1:3", "--summary", "s.csv"},
            "--seed takes a range as START:STOP or START:STOP:STEP of whole numbers from 0 to 4294967295, not '-1:3'");
        Range("seed beyond 32 bits (a range)", {"--seed", "0:4294967296", "--summary", "s.csv"},
            "--seed takes a range as START:STOP or START:STOP:STEP of whole numbers from 0 to 4294967295, not '0:4294967296'");
        Range("too many runs", {"--seed", "0:99999", "--death-age", "1:100", "--threshold", "0:1:100", "--summary", "s.csv"},
            "the sweep has more than 100000000 runs");
        // A movie's options, on a small run of a few steps.
        const auto Movie = [&](const char* Name, const QStringList& Arguments, const char* Message) {
            Add({"--separator", ",", "--grid", "10x10", "--steps", "3", "--seed", "5", "--quiet"}, Name, Arguments, Message);
        };
        Movie("scale 0", {"--movie", "m.gif", "--movie-scale", "0"}, "--movie-scale takes a whole number from 1 to 4, not '0'");
        Movie("scale 5", {"--movie", "m.gif", "--movie-scale", "5"}, "--movie-scale takes a whole number from 1 to 4, not '5'");
        Movie("scale not a number", {"--movie", "m.gif", "--movie-scale", "x"}, "--movie-scale takes a whole number from 1 to 4, not 'x'");
        Movie("fps 0", {"--movie", "m.gif", "--fps", "0"}, "--fps takes a whole number from 1 to 50, not '0'");
        Movie("fps 51", {"--movie", "m.gif", "--fps", "51"}, "--fps takes a whole number from 1 to 50, not '51'");
        Movie("scale given twice", {"--movie", "m.gif", "--movie-scale", "1", "--movie-scale", "2"}, "--movie-scale is given more than once");
        Movie("scale without a movie", {"--png", "p.png", "--movie-scale", "2"}, "--movie-scale needs --movie");
        Movie("fps without a movie", {"--png", "p.png", "--fps", "2"}, "--fps needs --movie");
        Movie("every without frames or movie", {"--png", "p.png", "--every", "2"}, "--every needs --frames or --movie");
        Movie("a movie of a kind not written", {"--movie", "m.avi"},
              "--movie 'm.avi': the name ends in .gif (an animated GIF), .mp4 (H.264) or .webm (VP9)");
        Movie("a movie named as a picture", {"--movie", "out/m.PNG"},
              "--movie 'out/m.PNG': the name ends in .gif (an animated GIF), .mp4 (H.264) or .webm (VP9)");
        // A video larger than the codecs' highest level (8192 x 4352 pixels) is refused before any
        // run, naming the scale that fits; a GIF of it is not.
        Run("a video larger than players take", {"--grid", "2000x2000", "--movie", "m.mp4"},
            "--movie 'm.mp4': a video of 8000x8000 pixels is larger than H.264 and VP9 players take (35651584 pixels, as "
            "8192x4352); give --movie-scale 2 or less, or make a GIF");
        Run("a video just over the most", {"--grid", "2048x1090", "--movie", "m.webm"},
            "--movie 'm.webm': a video of 8192x4360 pixels is larger than H.264 and VP9 players take (35651584 pixels, as "
            "8192x4352); give --movie-scale 3 or less, or make a GIF");
        Run("the largest video", {"--grid", "2048x1088", "--movie", "m.webm"}, "");
        Run("a grid whose video the encoder could not open", {"--grid", "4096x4096", "--movie", "m.mp4"},
            "--movie 'm.mp4': a video of 16384x16384 pixels is larger than H.264 and VP9 players take (35651584 pixels, as "
            "8192x4352); give --movie-scale 1, or make a GIF");
        Run("a GIF of that grid", {"--grid", "4096x4096", "--movie", "m.gif"}, "");
        Movie("a sweep's movie without {run}", {"--movie", "m.gif", "--threshold", "0,5", "--threshold", "0,6"},
              "--movie needs {run} in its name: the sweep has 2 runs");
        Once("two thread counts", {"--threads", "2", "--threads", "4"}, "--threads is given more than once");
        Once("a help with a bad option", {"--help", "--colour"}, "Unknown option 'colour'.");
        Once("frames from a movie option alone", {"--fps", "5"}, "--fps needs --movie");
        Once("a design's axis as a range", {"--design", "d.csv", "--death-age", "5:9"},
             "--death-age goes with --design only as one value for a column the design lacks");
        Once("a heat map of a design", {"--design", "d.csv", "--heatmap", "h.png"},
             "--heatmap needs values for thresholds and death ages, not --design");
        Once("a heat map of one shard",
             {"--threshold", "0,4", "--threshold", "0,5", "--death-age", "5", "--death-age", "6", "--shard", "1/2",
              "--heatmap", "h.png", "--summary", "s{shard}.csv"},
             "--heatmap draws the whole sweep, not one shard: give it to orvendale-cli merge");
        Once("shards of one summary", {"--shard", "1/2", "--summary", "s.csv"},
             "--summary needs {shard} in its name: the 2 shards would write one file");
        Once("shards drawing seeds", {"--shard", "1/2", "--summary", "s{shard}.csv", "--random", "on"},
             "--random on with --shard needs --seed: each of the 2 shards would draw a seed of its own");
        Once("a resume without a summary file", {"--resume", "--summary", "-"},
             "--resume needs --summary FILE: the runs done are read from it");
        Once("a resume and a new start", {"--resume", "--overwrite", "--summary", "s.csv"},
             "--overwrite starts the sweep anew and --resume goes on with it: give one");
    }

    // The refusals of --ci-target and --max-seeds.
    void refusedTargets_data()
    {
        Columns<QStringList, QString>("Arguments", "Message");
        const QStringList Base{"--threshold", "0.3", "--threshold", "0.5", "--death-age", "10", "--death-age", "15", "--separator", "."};
        const QStringList Random{"--random", "on", "--seed", "7"};
        QTest::newRow("no random cells") << Base + QStringList{"--seed", "7", "--ci-target", "2", "--measure", "steps"}
                                         << "--ci-target needs --random on: without random cells every seed gives the same run";
        QTest::newRow("no measure") << Base + Random + QStringList{"--ci-target", "2", "--summary", "s.csv"}
                                    << "--ci-target needs --measure, or --heatmap or --heatmap-data: the measure whose intervals it narrows";
        for (const char* W : {"0", "-1", "nan", "inf", "2,5", "", "1e999"})
            QTest::addRow("half-width '%s'", W) << Base + Random + QStringList{"--ci-target", W, "--measure", "steps"}
                                                << QStringLiteral("--ci-target takes a half-width above 0 (as 2.5), not '%1'").arg(W);
        for (const char* M : {"19", "0", "10001", "x"})
            QTest::addRow("max seeds '%s'", M) << Base + Random + QStringList{"--ci-target", "2", "--measure", "steps", "--max-seeds", M}
                                               << QStringLiteral("--max-seeds takes a whole number from 20 to 10000, not '%1'").arg(M);
        QTest::newRow("max seeds alone") << Base + Random + QStringList{"--max-seeds", "5"} << "--max-seeds needs --ci-target";
        QTest::newRow("no seed") << Base + QStringList{"--random", "on", "--ci-target", "2", "--measure", "steps"}
                                 << "--ci-target needs one --seed B, the first of the seeds B, B+1, ... it runs";
        QTest::newRow("a range of seeds") << Base + QStringList{"--random", "on", "--seed", "1:5", "--ci-target", "2", "--measure", "steps"}
                                          << "--ci-target needs one --seed B, the first of the seeds B, B+1, ... it runs";
        QTest::newRow("seeds past the last") << Base + QStringList{"--random", "on", "--seed", "4294967290", "--ci-target", "2", "--measure", "steps"}
                                             << "--ci-target: the seeds from 4294967290 pass 4294967295 before 100 seeds";
        QTest::newRow("contact sheet") << Base + Random + QStringList{"--ci-target", "2", "--heatmap-data", "h.csv", "--contact-sheet", "c.png"}
                                       << "--contact-sheet shows every cell's seeds alike, and --ci-target gives each cell its own";
    }

    void refusedTargets() { refused(); }

    void refused()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(QString, Message);
        QCOMPARE(Refusal(Arguments), Message);
        const TCliCommand Command = Parsed(Arguments);
        if (Command.Action == TCliCommand::UsageError)
            QCOMPARE(Command.ExitStatus(), 2);
    }

    // The plan names the files of a shard with its number; the fingerprint keeps the names given.
    void planNamesTheShard()
    {
        TCliCommand Command = Parsed({"--separator", ",", "--seed", "1:4", "--shard", "2/2", "--summary", "s{shard}.csv",
                                      "--png", "p{shard}-{run}.png", "--steps", "3"});
        QVERIFY2(Command.Action == TCliCommand::Run, qPrintable(Command.Output));
        QCOMPARE(PlanSweep(Command.Options), std::nullopt);
        QCOMPARE(Command.Options.Summary, QStringLiteral("s2.csv"));
        QCOMPARE(Command.Options.Png, QStringLiteral("p2-{run}.png"));
        QCOMPARE(Command.Options.PngPattern, QStringLiteral("p{shard}-{run}.png"));
        QCOMPARE(Command.Options.FirstRun(), std::size_t(3));
        QCOMPARE(Command.Options.LastRun(), std::size_t(4));
    }

    // The help and the version are returned, not printed: the program prints them and ends with 0.
    void helpAndVersion()
    {
        const TCliCommand Help = Parsed({"--help"});
        QCOMPARE(Help.Action, TCliCommand::Help);
        QCOMPARE(Help.ExitStatus(), 0);
        QVERIFY2(Help.Output.startsWith(QStringLiteral("Usage: orvendale-cli [options]\n")), qPrintable(Help.Output));
        QVERIFY(Help.Output.endsWith(QStringLiteral("signal's number when a signal stopped the sweep.\n")));
        for (const TOptionSpec& Option : CliOptionTable()) {
            const QString Listed = QStringLiteral("  ") + (Option.ShortName ? QStringLiteral("-%1, ").arg(QLatin1String(Option.ShortName)) : QString()) +
                                   QStringLiteral("--") + QLatin1String(Option.Name) +
                                   (Option.ValueName ? QStringLiteral(" <%1>").arg(QLatin1String(Option.ValueName)) : QString());
            QVERIFY2(Help.Output.contains(Listed + QLatin1Char(' ')), qPrintable(Listed));
        }
        QVERIFY(!Help.Output.contains(QStringLiteral("help-all")));
        QCOMPARE(Parsed({"--help-all"}).Output, Help.Output);
        QCOMPARE(Parsed({"-h", "--steps", "nonsense"}).Output, Help.Output);

        const TCliCommand Version = Parsed({"-v"});
        QCOMPARE(Version.Action, TCliCommand::Version);
        QCOMPARE(Version.Output, QStringLiteral("orvendale-cli " ORVENDALE_VERSION "\n"));
    }

    // --list-outputs names every output once with where it is written, as scripts that run a
    // sweep as shards read it: each file of a run, the summary, and what merge writes from the
    // shards' summaries.
    void listOutputs()
    {
        const TCliCommand Listed = Parsed({"--list-outputs"});
        QCOMPARE(Listed.Action, TCliCommand::ListOutputs);
        QCOMPARE(Listed.ExitStatus(), 0);
        QStringList Lines = Listed.Output.split(QLatin1Char('\n'));
        QCOMPARE(Lines.takeLast(), QString());
        QCOMPARE(Lines.size(), qsizetype(CliOutputs().size()));
        const std::map<QString, QString> Expected{
            {QStringLiteral("png"), QStringLiteral("run")},           {QStringLiteral("frames"), QStringLiteral("run-folder")},
            {QStringLiteral("movie"), QStringLiteral("run")},         {QStringLiteral("series"), QStringLiteral("run")},
            {QStringLiteral("plot"), QStringLiteral("run")},          {QStringLiteral("save-state"), QStringLiteral("run")},
            {QStringLiteral("summary"), QStringLiteral("summary")},   {QStringLiteral("heatmap"), QStringLiteral("merged")},
            {QStringLiteral("heatmap-data"), QStringLiteral("merged")}, {QStringLiteral("contact-sheet"), QStringLiteral("merged")},
        };
        std::map<QString, QString> Got;
        for (const QString& Line : Lines) {
            const QStringList Words = Line.split(QLatin1Char(' '));
            QCOMPARE(Words.size(), qsizetype(2));
            QVERIFY2(Got.emplace(Words[0], Words[1]).second, qPrintable(Line));
            // Whatever merge writes, it takes as an option of the same name.
            if (Words[1] == QStringLiteral("merged"))
                QVERIFY(OptionNamed(MergeOptionTable(), Words[0].toStdString()).ValueName);
        }
        QCOMPARE(Got, Expected);
        QCOMPARE(Parsed({"--steps", "nonsense", "--list-outputs"}).Output, Listed.Output);
    }

    // Each output of the outputs' table is the option of its name, and its name lands in its field.
    void outputsAreOptions()
    {
        for (const TOutputSpec& Output : CliOutputs()) {
            QVERIFY2(OptionNamed(CliOptionTable(), Output.Option).ValueName, Output.Option);
            const QString Name = QStringLiteral("out-%1").arg(QLatin1String(Output.Option));
            const TCliCommand Command = Parsed({"--separator", ",", "--threshold", "0,4", "--threshold", "0,5", "--death-age", "5",
                                                "--death-age", "6", "--" + QLatin1String(Output.Option), Name});
            QVERIFY2(Command.Action == TCliCommand::Run, qPrintable(Command.Output));
            QCOMPARE(Command.Options.*Output.Name, Name);
            if (Output.PerRun())
                QCOMPARE(Command.Options.*Output.Given, Name);
            for (const TOutputSpec& Other : CliOutputs())
                if (Other.Name != Output.Name && Other.Name != &TCliOptions::Summary)
                    QVERIFY2((Command.Options.*Other.Name).isEmpty(), Other.Option);
        }
    }

    // One row per option, and the manual page's section made of them: every option a heading of
    // its own, in its group.
    void optionTable()
    {
        for (const std::span<const TOptionSpec> Table : {CliOptionTable(), MergeOptionTable()}) {
            std::set<std::string> Names;
            for (const TOptionSpec& Option : Table) {
                QVERIFY2(Names.insert(Option.Name).second, Option.Name);
                QVERIFY2(*Option.Help, Option.Name);
            }
        }
        const QString Section = QString::fromStdString(ManualOptionsSection(CliOptionTable()));
        QVERIFY(Section.startsWith(QStringLiteral(".SH OPTIONS\n.SS The model's parameters\n.TP\n")));
        for (const TOptionSpec& Option : CliOptionTable()) {
            QVERIFY2(Option.Manual && QByteArray(Option.Manual).endsWith('\n'), Option.Name);
            const QString Name = QStringLiteral("\\-\\-") + QString::fromLatin1(Option.Name).replace(QLatin1Char('-'), QStringLiteral("\\-"));
            const QRegularExpression Heading(QStringLiteral("\n\\.TP\n\\.B[IR]? (\\\\-[a-z] \", \" )?") + QRegularExpression::escape(Name) +
                                             QStringLiteral("( |\n)"));
            QCOMPARE(Section.count(Heading), 1);
        }
        QCOMPARE(Section.count(QStringLiteral(".SS ")), 4);
        QCOMPARE(OptionNamed(CliOptionTable(), "save-state").ValueName, "file");
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, OptionNamed(CliOptionTable(), "no-such-option"));
    }
};

QTEST_APPLESS_MAIN(TestCliOptions)
#include "tst_cli_options.moc"
