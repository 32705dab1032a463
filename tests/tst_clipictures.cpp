// The sweep's pictures through the built console program: the heat map's data against the summary
// of the same sweep, the contact sheet against the runs' own pictures, the same files whatever
// --jobs is, and the refusals.
#include "cli/outputs/pictures/SweepPictures.h"
#include "tests/CliProcess.h"
#include "tests/TestTables.h"

#include <map>
#include <string>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct TCliResult {
    int Exit = -1;
    QString Errors;
};

TCliResult RunCli(const QStringList& Arguments)
{
    // Qt warns on stderr when there is no runtime folder for its offscreen platform.
    static const QTemporaryDir RuntimeDir;
    const TResult Run = Cli(Arguments, QDir::currentPath(), WithEnvironment({QStringLiteral("XDG_RUNTIME_DIR=") + RuntimeDir.path()}));
    return {Run.Exit, QString::fromLocal8Bit(Run.Err)};
}

QByteArray ReadAll(const QString& Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

/// The fields of a CSV line, quotes removed and doubled quotes undone.
QStringList CsvFields(const QString& Line)
{
    QStringList Fields{QString()};
    bool Quoted = false;
    for (int n = 0; n < Line.size(); ++n) {
        const QChar c = Line[n];
        if (Quoted && c == u'"' && n + 1 < Line.size() && Line[n + 1] == u'"')
            Fields.back() += c, ++n;
        else if (c == u'"')
            Quoted = !Quoted;
        else if (c == u',' && !Quoted)
            Fields << QString();
        else
            Fields.back() += c;
    }
    return Fields;
}

/// A CSV file's rows after its header, each as the header's names to the fields.
std::vector<std::map<QString, QString>> CsvRows(const QByteArray& Csv)
{
    QStringList Lines = QString::fromUtf8(Csv).split(u'\n', Qt::SkipEmptyParts);
    std::vector<std::map<QString, QString>> Rows;
    if (Lines.isEmpty())
        return Rows;
    const QStringList Names = CsvFields(Lines.takeFirst());
    for (const QString& Line : Lines) {
        const QStringList Fields = CsvFields(Line);
        std::map<QString, QString>& Row = Rows.emplace_back();
        for (int n = 0; n < Names.size() && n < Fields.size(); ++n)
            Row[Names[n]] = Fields[n];
    }
    return Rows;
}

/// A sweep of small random set-ups: three thresholds (the last refused by the model) by two death
/// ages by two seeds.
const TSweepAxes Axes{{"0,15", "0,3", "x"}, {"9", "25"}, 2};

QStringList SweepArguments()
{
    QStringList Arguments{"--quiet", "--grid", "30x24", "--random", "on", "--separator", ","};
    for (const std::string& Threshold : Axes.Thresholds)
        Arguments << "--threshold" << QString::fromStdString(Threshold);
    for (const std::string& DeathAge : Axes.DeathAges)
        Arguments << "--death-age" << QString::fromStdString(DeathAge);
    return Arguments << "--seed" << "11" << "--seed" << "4000000000";
}

} // namespace

class TCliPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void HeatmapDataIsTheSummarys_data();
    void HeatmapDataIsTheSummarys();
    void SameFilesWhateverJobs();
    void ContactSheetIsTheRunsPictures();
    void Refusals_data();
    void Refusals();
    void WithoutThePicturesModule();
    void SeedsAlikeCountedOnce();
};

void TCliPicturesTest::HeatmapDataIsTheSummarys_data()
{
    Columns<QString, QString, QStringList>("measure", "column", "extra");
    QTest::newRow("developed") << "developed" << "developed" << QStringList();
    QTest::newRow("steps") << "steps" << "steps" << QStringList();
    // Within 42 steps every run of death age 9 settles, and of death age 25 only seed 11's (its
    // repeat is seen at step 41, seed 4000000000's at 43): cells of both kinds, and of each half.
    QTest::newRow("settled") << "settled" << "settled_step" << QStringList{"--steps", "42"};
    QTest::newRow("period") << "period" << "period" << QStringList{"--steps", "42"};
}

void TCliPicturesTest::HeatmapDataIsTheSummarys()
{
    QFETCH(QString, measure);
    QFETCH(QString, column);
    QFETCH(QStringList, extra);
    const bool Settling = measure == "settled" || measure == "period";
    QTemporaryDir Dir;
    const QString Summary = Dir.filePath("summary.csv"), Data = Dir.filePath("heat.csv"), Map = Dir.filePath("heat.png");
    const TCliResult Result = RunCli(SweepArguments() << extra << "--jobs" << "2" << "--summary" << Summary << "--measure"
                                                      << measure << "--heatmap-data" << Data << "--heatmap" << Map);
    // The refused threshold fails its runs; the pictures are written all the same.
    QCOMPARE(Result.Exit, 1);
    QVERIFY(!QImage(Map).isNull());

    // The mean of the column over the seeds of each threshold and death age, failed runs left out,
    // and for the measures of settling the runs that never settled counted apart: a cell with one
    // has no value, and its statistics are of the others.
    const auto Runs = CsvRows(ReadAll(Summary));
    QCOMPARE(Runs.size(), std::size_t(12));
    const auto Cells = CsvRows(ReadAll(Data));
    QCOMPARE(Cells.size(), std::size_t(6));
    int HalfSettled = 0;
    for (std::size_t c = 0; c < Cells.size(); ++c) {
        auto Row = Cells[c];
        double Sum = 0;
        int Counted = 0, Failed = 0, Never = 0;
        for (std::size_t s = 0; s < 2; ++s) {
            auto Run = Runs[c * 2 + s];
            QCOMPARE(Run["threshold"], Row["threshold"]);
            QCOMPARE(Run["death_age"], Row["death_age"]);
            if (Run["ending"] != "automatic stop" && Run["ending"] != "step limit") {
                ++Failed;
                continue;
            }
            if (Run[column].isEmpty()) {
                ++Never;
                continue;
            }
            Sum += Run[column].toDouble();
            ++Counted;
        }
        const QString Where = Row["threshold"] + " / " + Row["death_age"];
        QCOMPARE(Row["failed"].toInt(), Failed);
        QCOMPARE(Row["never_settled"], Settling ? QString::number(Never) : QString());
        QCOMPARE(Row[measure + "_n"], QString::number(Counted));
        if (Counted == 0 || Never > 0)
            QVERIFY2(Row[measure].isEmpty(), qPrintable(Where));
        else
            QVERIFY2(Row[measure].toDouble() == Sum / Counted, qPrintable(Where + ": " + Row[measure]));
        if (Counted > 0)
            QVERIFY2(Row[measure + "_mean"].toDouble() == Sum / Counted, qPrintable(Where + ": " + Row[measure + "_mean"]));
        HalfSettled += Never == 1 && Counted == 1;
        // Settling untracked, nothing is known of it: its columns are empty, not counts of none.
        if (!Settling)
            QVERIFY2(Row["settled_n"].isEmpty() && Row["period_mean"].isEmpty(), qPrintable(Where));
    }
    QCOMPARE(HalfSettled, Settling ? 2 : 0);
    QCOMPARE(Cells.back().at("failed"), "2");
}

void TCliPicturesTest::SameFilesWhateverJobs()
{
    // One contact sheet per seed, named by the seed.
    QTemporaryDir Dir;
    const QStringList Files{"summary.csv", "heat.png", "heat.csv", "sheet-11.png", "sheet-4000000000.png"};
    for (const QString Jobs : {"1", "2"}) {
        const QString Out = Dir.filePath("jobs" + Jobs + "-");
        const TCliResult Result =
            RunCli(SweepArguments() << "--jobs" << Jobs << "--summary" << Out + Files[0] << "--heatmap" << Out + Files[1]
                                    << "--heatmap-data" << Out + Files[2] << "--measure" << "filled"
                                    << "--contact-sheet" << Out + "sheet-{seed}.png");
        QCOMPARE(Result.Exit, 1);
    }
    // And each summary's fingerprint.
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files).size(), 2 * Files.size() + 2);
    // Each sheet names its seed.
    for (const QString Seed : {"11", "4000000000"})
        QCOMPARE(QImage(Dir.filePath("jobs1-sheet-" + Seed + ".png")).text("Seed"), Seed);
    for (const QString& File : Files) {
        const QByteArray One = ReadAll(Dir.filePath("jobs1-" + File));
        QVERIFY2(!One.isEmpty(), qPrintable(File));
        QVERIFY2(One == ReadAll(Dir.filePath("jobs2-" + File)), qPrintable(File));
    }
}

void TCliPicturesTest::ContactSheetIsTheRunsPictures()
{
    // The sheet drawn here from the runs' --png pictures and the summary is the program's, pixel
    // for pixel: its thumbnails are those pictures scaled down.
    QTemporaryDir Dir;
    const QString Summary = Dir.filePath("summary.csv"), Sheet = Dir.filePath("sheet.png");
    const TCliResult Result = RunCli(SweepArguments() << "--summary" << Summary << "--png" << Dir.filePath("run{run}.png")
                                                      << "--contact-sheet" << Sheet);
    QCOMPARE(Result.Exit, 1);
    std::vector<TRunRecord> Records;
    for (auto Run : CsvRows(ReadAll(Summary))) {
        TRunRecord& Record = Records.emplace_back();
        Record.Run.Number = Run["run"].toULongLong();
        Record.Run.ThreshText = Run["threshold"].toStdString();
        Record.Run.DeathText = Run["death_age"].toStdString();
        Record.Run.Seed = Run["seed"].toUInt();
        Record.Ending = Run["ending"] == "automatic stop" ? TRunEnd::AutomaticStop
                        : Run["ending"] == "step limit"   ? TRunEnd::StepLimit
                                                          : TRunEnd::Error;
        const QImage Picture(Dir.filePath(QStringLiteral("run%1.png").arg(Run["run"].rightJustified(2, u'0'))));
        QCOMPARE(Picture.isNull(), Record.Ending == TRunEnd::Error);
        if (Picture.isNull())
            continue;
        QCOMPARE(Picture.size(), QSize(120, 96));
        const QImage Grey = Picture.convertToFormat(QImage::Format_Grayscale8);
        Record.PictureWidth = Grey.width();
        Record.PictureHeight = Grey.height();
        for (int y = 0; y < Grey.height(); ++y)
            Record.Picture.insert(Record.Picture.end(), Grey.constScanLine(y), Grey.constScanLine(y) + Grey.width());
    }
    const QImage Expected = ContactSheetOf(Records, Axes).Image;
    QCOMPARE(QImage(Sheet), Expected);
}

void TCliPicturesTest::Refusals_data()
{
    Columns<QStringList, QString>("arguments", "message");
    const QStringList OneThreshold{"--quiet", "--grid", "10x10", "--death-age", "5", "--death-age", "6"};
    const QStringList Sweep{"--quiet", "--grid", "10x10", "--threshold", "0,5", "--threshold", "0,6", "--death-age", "5",
                            "--death-age", "6", "--separator", ","};
    QTest::newRow("heat map of one threshold")
        << (OneThreshold + QStringList{"--heatmap", "OUT/heat.png"})
        << "orvendale-cli: --heatmap needs at least two thresholds and two death ages; this sweep has 1 threshold and 2 death ages\n";
    QTest::newRow("contact sheet of one death age")
        << QStringList{"--quiet", "--threshold", "0,5", "--threshold", "0,6", "--contact-sheet", "OUT/sheet.png"}
        << "orvendale-cli: --contact-sheet needs at least two thresholds and two death ages; this sweep has 2 thresholds and 1 death age\n";
    QTest::newRow("unknown measure") << (Sweep + QStringList{"--heatmap", "OUT/heat.png", "--measure", "alive"})
                                     << "orvendale-cli: --measure takes developed, filled, steps, settled or period, not 'alive'\n";
    QTest::newRow("measure without a heat map") << (Sweep + QStringList{"--measure", "steps", "--summary", "OUT/s.csv"})
                                                << "orvendale-cli: --measure needs --heatmap or --heatmap-data\n";
    QTest::newRow("unknown heat map value") << (Sweep + QStringList{"--heatmap", "OUT/heat.png", "--heatmap-value", "median"})
                                            << "orvendale-cli: --heatmap-value takes mean or halfwidth, not 'median'\n";
    QTest::newRow("heat map value without a heat map") << (Sweep + QStringList{"--heatmap-value", "mean", "--summary", "OUT/s.csv"})
                                                       << "orvendale-cli: --heatmap-value needs --heatmap or --heatmap-data\n";
    QTest::newRow("half-widths of one seed")
        << (Sweep + QStringList{"--heatmap-data", "OUT/h.csv", "--heatmap-value", "halfwidth"})
        << "orvendale-cli: --heatmap-value halfwidth needs at least two seeds: one run per cell has no interval\n";
    QTest::newRow("half-widths of seeds alike")
        << (Sweep + QStringList{"--seed", "1:3", "--heatmap-data", "OUT/h.csv", "--heatmap-value", "halfwidth"})
        << "orvendale-cli: --heatmap-value halfwidth needs seeds that differ: without --random on every seed gives the same run\n";
    QTest::newRow("heat map and sheet in one file")
        << (Sweep + QStringList{"--heatmap", "OUT/p.png", "--contact-sheet", "OUT/p.png"})
        << "orvendale-cli: --heatmap 'OUT/p.png' and --contact-sheet 'OUT/p.png' are one file\n";
    QTest::newRow("data and summary both on stdout")
        << (Sweep + QStringList{"--heatmap-data", "-", "--summary", "-"})
        << "orvendale-cli: --summary '-' and --heatmap-data '-' are one file\n";
    QTest::newRow("unwritable folder") << (Sweep + QStringList{"--contact-sheet", "OUT/none/sheet.png"})
                                       << "orvendale-cli: cannot write OUT/none/sheet.png: ";
}

void TCliPicturesTest::Refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir Dir;
    arguments.replaceInStrings("OUT", Dir.path());
    const TCliResult Result = RunCli(arguments);
    QCOMPARE(Result.Exit, 2);
    QVERIFY2(Result.Errors.startsWith(message.replace("OUT", Dir.path())), qPrintable(Result.Errors));
    QVERIFY2(!Result.Errors.trimmed().contains(u'\n'), "one line");
    QCOMPARE(QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// The pictures come from a module beside the program: a copy of the program without it still runs
// and sweeps, and a picture asked of it fails in one line, before any run, instead of crashing.
void TCliPicturesTest::WithoutThePicturesModule()
{
    QTemporaryDir Dir;
    const QString Alone = Dir.filePath(QStringLiteral("orvendale-cli"));
    QVERIFY(QFile::copy(QStringLiteral(ORVENDALE_CLI), Alone));
    const QStringList Sweep{"--quiet", "--grid", "10x10", "--threshold", "0,5", "--threshold", "0,6", "--death-age", "5",
                            "--death-age", "6", "--separator", ",", "--summary"};
    QCOMPARE(RunProgram(Alone, Sweep + QStringList{"s.csv"}, Dir.path()).Exit, 0);
    QVERIFY(QFile::exists(Dir.filePath(QStringLiteral("s.csv"))));
    const QStringList Before = QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

    const TResult Run = RunProgram(Alone, Sweep + QStringList{"t.csv", "--heatmap", "heat.png"}, Dir.path());
    QCOMPARE(Run.Exit, 1);
    const QString Errors = QString::fromLocal8Bit(Run.Err);
    QVERIFY2(Errors.startsWith(QStringLiteral("orvendale-cli: the pictures module orvendale-cli-pictures.so is installed neither in ")),
             qPrintable(Errors));
    QCOMPARE(Errors.count(u'\n'), 1);
    QCOMPARE(QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), Before);
}

// Seeds without random cells are one run made again: the heat map data counts each cell's runs
// once (n = 1, no spread and no interval), the program says so in one line, and merge alike; with
// random cells the same seeds are replicates.
void TCliPicturesTest::SeedsAlikeCountedOnce()
{
    QTemporaryDir Dir;
    const QStringList Sweep{"--quiet", "--grid", "12x12", "--threshold", "0.5", "--threshold", "0.6", "--death-age", "5",
                            "--death-age", "6", "--separator", ".", "--seed", "1:3", "--heatmap-data"};
    const QString Note = "the 3 seeds of each cell give the same run without --random on: the heat map and its data count "
                         "each cell's runs once\n";
    const auto Counts = [](const QByteArray& Csv) {
        QStringList Column;
        for (const QByteArray& Line : Csv.trimmed().split('\n').mid(1))
            Column << QString::fromUtf8(Line.split(',')[6] + "/" + Line.split(',')[8]);
        return Column.join(' ');
    };
    TCliResult Run = RunCli(Sweep + QStringList{Dir.filePath("h.csv")});
    QCOMPARE(Run.Exit, 0);
    QCOMPARE(Run.Errors, "orvendale-cli: " + Note);
    QCOMPARE(Counts(ReadAll(Dir.filePath("h.csv"))), QStringLiteral("1/ 1/ 1/ 1/"));
    for (const char* Shard : {"1/2", "2/2"})
        QCOMPARE(RunCli(Sweep.mid(0, Sweep.size() - 1) + QStringList{"--summary", Dir.filePath("s{shard}.csv"), "--shard", Shard}).Exit, 0);
    Run = RunCli({"merge", Dir.filePath("s1.csv"), Dir.filePath("s2.csv"), "--heatmap-data", Dir.filePath("m.csv")});
    QCOMPARE(Run.Exit, 0);
    QCOMPARE(Run.Errors, "orvendale-cli merge: " + Note);
    QCOMPARE(ReadAll(Dir.filePath("m.csv")), ReadAll(Dir.filePath("h.csv")));
    Run = RunCli(Sweep + QStringList{Dir.filePath("r.csv"), "--random", "on"});
    QCOMPARE(Run.Exit, 0);
    QCOMPARE(Run.Errors, QString());
    QCOMPARE(Counts(ReadAll(Dir.filePath("r.csv"))).count(QStringLiteral("3/")), 4);
}

QTEST_MAIN(TCliPicturesTest)
#include "tst_clipictures.moc"
