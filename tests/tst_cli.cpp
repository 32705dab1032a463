// The console program as a user runs it: the built executable with its options, files, exit codes
// and messages, against the window's own picture.
#include "cli/outputs/AtomicFile.h"
#include "cli/run/Sweep.h"
#include "media/GreyPng.h"
#include "window/CellForm.h"
#include "tests/TestTables.h"

#include "Version.h"
#include "tests/CliProcess.h"
#include "tests/TestFiles.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

#include "window/Timer.h"

namespace {

QStringList Files(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The column Index of every CSV line but the header (no quoted commas before it).
QList<QByteArray> Column(const QByteArray& Csv, int Index)
{
    QList<QByteArray> Values;
    const QList<QByteArray> Lines = Csv.trimmed().split('\n');
    for (qsizetype n = 1; n < Lines.size(); ++n)
        Values.push_back(Lines[n].split(',').value(Index));
    return Values;
}

// A state file's grid, step, rounding and cells: what two runs that reach one state write alike,
// whatever runs made them (the lines of the run and the checksum left out).
QByteArray StateCells(const QByteArray& State)
{
    const qsizetype Grid = State.indexOf("\ngrid "), Rounding = State.indexOf("\n", State.indexOf("\nrounding ") + 1);
    const qsizetype Cells = State.indexOf("\ncells\n"), Crc = State.indexOf("\ncrc32 ");
    return State.mid(Grid, Rounding - Grid) + State.mid(Cells, Crc - Cells);
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir FShared;
    QString FGoodState;

private slots:
    void initTestCase()
    {
        QVERIFY(FShared.isValid());
        FGoodState = FShared.filePath(QStringLiteral("good.state"));
        QCOMPARE(Cli({"--separator", ",", "--steps", "3", "--save-state", FGoodState}, FShared.path()).Exit, 0);
    }

    void helpAndVersion()
    {
        const TResult Version = Cli({"--version"}, FShared.path());
        QCOMPARE(Version.Exit, 0);
        QCOMPARE(Version.Out, QByteArray("orvendale-cli " ORVENDALE_VERSION "\n"));

        const TResult Help = Cli({"--help"}, FShared.path());
        QCOMPARE(Help.Exit, 0);
        QVERIFY2(Help.Out.startsWith("Usage: orvendale-cli [options]\n"), Help.Out.constData());
        for (const char* Option : {"--threshold", "--death-age", "--separator", "--aging", "--random", "--seed", "--grid",
                                   "--steps", "--png", "--frames", "--every", "--series", "--plot", "--save-state",
                                   "--load-state", "--jobs", "--summary", "--quiet", "--version"})
            QVERIFY2(Help.Out.contains(Option), Option);
        // Every default, the units, which death ages run and which fail, and the exit statuses.
        const QByteArray Flat = Help.Out.simplified();
        for (const char* Said : {"Default: one half, written with the separator in force", "a potential from 0 to 1",
                                 "The death age in steps", "Default: 80.", "Default: on.", "Default: off.",
                                 "Default: 101x101", "Default: 1.", "Default: developed.",
                                 "0 fails every run at its first step with the window's message \"Floating point division "
                                 "by zero.\"",
                                 "a negative one runs", "Exit status: 0 when every run succeeded; 1 when a run failed",
                                 "2 for a usage error"})
            QVERIFY2(Flat.contains(Said), Said);
        // Every option the help lists works. There are no Qt options to list: --help-all, unlisted,
        // prints the same help.
        QVERIFY2(!Help.Out.contains("help-all") && !Help.Out.contains("Qt"), Help.Out.constData());
        const TResult HelpAll = Cli({"--help-all"}, FShared.path());
        QCOMPARE(HelpAll.Exit, 0);
        QCOMPARE(HelpAll.Out, Help.Out);
        // Names a user types stay whole where the help wraps its lines.
        for (const char* Name : {"never_filled", "death_age", "mean_potential", "frame_000000.png", "{seed}"})
            QVERIFY2(Help.Out.contains(Name), Name);
    }

    // The defaults run whatever the locale: the default threshold is one half with the separator
    // in force. A threshold written with the other separator is the model's to refuse, as the
    // window refuses it; the separator itself is one character, . or ,.
    void localesAndSeparators_data()
    {
        Columns<QString, QStringList, int, QString, QString>("Locale", "Arguments", "Exit", "Out", "Err");
        const QString Summary = QStringLiteral("1,%1,0.5,80,on,off,,101,101,80,automatic stop,4365,,4365,0,,,,\n");
        QTest::newRow("bare, C") << "C" << QStringList() << 0 << Summary.arg("0.5") << "";
        QTest::newRow("bare, C.UTF-8") << "C.UTF-8" << QStringList() << 0 << Summary.arg("0.5") << "";
        QTest::newRow("bare, en_US") << "en_US.UTF-8" << QStringList() << 0 << Summary.arg("0.5") << "";
        QTest::newRow("bare, de_DE") << "de_DE.UTF-8" << QStringList() << 0 << Summary.arg("\"0,5\"") << "";
        QTest::newRow("comma under C") << "C" << QStringList{"--threshold", "0,5"} << 1
                                       << "1,\"0,5\",,80,on,off,,101,101,0,\"'0,5' is not a valid floating point value.\",0,,0,0,,,,\n"
                                       << "orvendale-cli: run 1: '0,5' is not a valid floating point value.\n";
        QTest::newRow("separator given") << "C" << QStringList{"--separator", ","} << 0 << Summary.arg("\"0,5\"") << "";
        QTest::newRow("separator of two") << "C" << QStringList{"--separator", ",,"} << 2 << ""
                                          << "orvendale-cli: --separator takes one character, . or , not ',,'\n";
        QTest::newRow("separator empty") << "C" << QStringList{"--separator", ""} << 2 << "" << "--separator takes one";
        QTest::newRow("separator other") << "C" << QStringList{"--separator", ";"} << 2 << "" << "--separator takes one";
        // A state saved under a comma brings its separator with its threshold only: a threshold
        // typed on the command line is read as it is without a state.
        const QString Loaded = QStringLiteral("1,%1,80,on,off,,101,101,2,step limit,9,,8,0,3,"
                                              "1b23a1578ac59e0cde6ee4765e1485516562196db2fbee68e63077bad97174cd,,\n");
        QTest::newRow("a state's comma, its threshold") << "C" << QStringList{"--load-state", "good.state", "--steps", "2"} << 0
                                                        << Loaded.arg("\"0,5\",0.5") << "";
        QTest::newRow("a state's comma, a threshold typed") << "C" << QStringList{"--load-state", "good.state", "--threshold", "0.35", "--steps", "2"}
                                                            << 0 << Loaded.arg("0.35,0.35") << "";
    }

    void localesAndSeparators()
    {
        QFETCH(QString, Locale);
        QFETCH(QStringList, Arguments);
        QFETCH(int, Exit);
        QFETCH(QString, Out);
        QFETCH(QString, Err);
        const TResult Run = Cli(Arguments, FShared.path(), WithEnvironment({"LC_ALL=" + Locale}));
        QCOMPARE(Run.Exit, Exit);
        if (!Out.isEmpty())
            QCOMPARE(QString::fromUtf8(Run.Out.mid(Run.Out.indexOf('\n') + 1)), Out);
        QVERIFY2(Err.isEmpty() ? Run.Err.isEmpty() : Run.Err.contains(Err.toUtf8()), Run.Err.constData());
    }

    // A seed is drawn, printed and recorded only where something random happens.
    void seedOnlyWhenRandom()
    {
        const TResult Plain = Cli({"--separator", ".", "--steps", "2"}, FShared.path());
        QCOMPARE(Plain.Err, QByteArray());
        QCOMPARE(Column(Plain.Out, 6), QList<QByteArray>{""});
        const TResult Random = Cli({"--separator", ".", "--steps", "2", "--random", "on"}, FShared.path());
        QVERIFY2(Random.Err.startsWith("orvendale-cli: seed "), Random.Err.constData());
        QCOMPARE(Column(Random.Out, 6), QList<QByteArray>{Random.Err.mid(20).trimmed()});
        const TResult Loaded = Cli({"--separator", ".", "--steps", "2", "--load-state", FGoodState}, FShared.path());
        QCOMPARE(Loaded.Err, QByteArray());
        QCOMPARE(Column(Loaded.Out, 6), QList<QByteArray>{""});
    }

    // A state file of the first version, and one that went through a Windows editor, load from
    // the file and run on to where the run that was never stopped ends.
    void olderAndWindowsStateFiles()
    {
        QTemporaryDir Folder;
        const QString Version1 = QFINDTESTDATA("states/version1_random.state");
        QVERIFY(!Version1.isEmpty());
        const QStringList Run{"--separator", ",", "--threshold", "0,3", "--quiet"};
        QCOMPARE(Cli(Run + QStringList{"--grid", "20x15", "--random", "on", "--seed", "77", "--steps", "40", "--save-state",
                                       "whole.state"},
                     Folder.path())
                     .Exit,
                 0);
        QCOMPARE(Cli(Run + QStringList{"--load-state", Version1, "--steps", "10", "--save-state", "rest.state"}, Folder.path()).Exit, 0);
        QCOMPARE(StateCells(Read(Folder.filePath("rest.state"))), StateCells(Read(Folder.filePath("whole.state"))));

        QByteArray Windows = Read(Folder.filePath("whole.state"));
        Write(Folder.filePath("windows.state"), Windows.replace("\n", "\r\n"));
        QCOMPARE(Cli(Run + QStringList{"--load-state", "windows.state", "--steps", "0", "--save-state", "again.state"},
                     Folder.path())
                     .Exit,
                 0);
        QCOMPARE(StateCells(Read(Folder.filePath("again.state"))), StateCells(Read(Folder.filePath("whole.state"))));
    }

    // A state records the run that made it, and a run from it goes on with that run's parameters
    // unless the command line gives others: a checkpoint continued without options ends where the
    // run that was never stopped ends. A file of version 1 keeps the defaults.
    void loadedStateGivesTheDefaults_data()
    {
        // Given: the continuing run's options
        // State: the checkpoint, or a file of tests/states
        // Expected: the summary row from its threshold to its developed cells
        Columns<QStringList, QString, QByteArray>("Given", "State", "Expected");

        const QString Checkpoint = QStringLiteral("checkpoint.state");
        QTest::newRow("the state's parameters") << QStringList{} << Checkpoint
                                                << QByteArray("\"0,6\",0.6,12,on,off,,60,40,7,automatic stop,905");
        QTest::newRow("death age given") << QStringList{"--death-age", "8", "--steps", "7"} << Checkpoint
                                         << QByteArray("\"0,6\",0.6,8,on,off,,60,40,7,step limit,905,,737,22,5,");
        QTest::newRow("separator given: the threshold follows it") << QStringList{"--separator", "."} << Checkpoint
                                                                     << QByteArray("0.6,0.6,12,on,off,,60,40,7,automatic stop,905");
        QTest::newRow("threshold and aging given") << QStringList{"--separator", ",", "--threshold", "0,5", "--aging", "off"} << Checkpoint
                                                   << QByteArray("\"0,5\",0.5,12,off,off,,60,40,7,automatic stop,1077");
        QTest::newRow("a design's missing threshold") << QStringList{"--design", "design.csv", "--steps", "7"} << Checkpoint
                                                      << QByteArray("\"0,6\",0.6,8,on,off,,60,40,7,step limit,905,,737,22,5,");
        QTest::newRow("version 1: the defaults") << QStringList{"--separator", ",", "--steps", "2"}
                                                 << QFINDTESTDATA("states/version1_aging_off.state")
                                                 << QByteArray("\"0,5\",0.5,80,on,off,,");
    }

    void loadedStateGivesTheDefaults()
    {
        QFETCH(QStringList, Given);
        QFETCH(QString, State);
        QFETCH(QByteArray, Expected);
        QTemporaryDir Folder;
        const QStringList Run{"--separator", ",", "--grid", "60x40", "--random", "on", "--seed", "11", "--threshold", "0,6",
                              "--death-age", "12", "--quiet"};
        const TResult Whole = Cli(Run + QStringList{"--summary", "-"}, Folder.path());
        QCOMPARE(Whole.Exit, 0);
        QVERIFY2(Whole.Out.contains(",12,automatic stop,905,"), Whole.Out.constData());
        QCOMPARE(Cli(Run + QStringList{"--steps", "5", "--save-state", "checkpoint.state"}, Folder.path()).Exit, 0);
        Write(Folder.filePath("design.csv"), "death_age\n8\n");
        const TResult Rest = Cli(Given + QStringList{"--load-state", State, "--quiet", "--summary", "-"}, Folder.path());
        QCOMPARE(Rest.Err, QByteArray());
        QCOMPARE(Rest.Exit, 0);
        const QByteArray Row = Rest.Out.split('\n').value(1);
        QVERIFY2(Row.startsWith("1," + Expected), Row.constData());
    }

    // A loaded state brings its grid: without --grid the run takes it, and the picture is its size.
    void gridOfTheLoadedState()
    {
        QTemporaryDir Folder;
        QCOMPARE(Cli({"--separator", ",", "--grid", "20x10", "--steps", "4", "--save-state", "s.state"}, Folder.path()).Exit, 0);
        QCOMPARE(Cli({"--separator", ",", "--load-state", "s.state", "--steps", "3", "--png", "a.png"}, Folder.path()).Exit, 0);
        QCOMPARE(QImage(Folder.filePath("a.png")).size(), QSize(80, 40));
        QCOMPARE(Cli({"--separator", ",", "--load-state", "s.state", "--grid", "20x10", "--steps", "3", "--png", "b.png"},
                     Folder.path()).Exit, 0);
        QCOMPARE(Read(Folder.filePath("b.png")), Read(Folder.filePath("a.png")));
    }

    // A sweep whose runs fail reports each distinct failure once, with the number of runs and the
    // first of them.
    void failuresOnceEach()
    {
        QStringList Arguments{"--separator", ",", "--quiet", "--summary", "s.csv", "--death-age", "x", "--death-age", "0"};
        for (int n = 1; n <= 10; ++n)
            Arguments << "--threshold" << QStringLiteral("0,%1").arg(n, 2, 10, QLatin1Char('0')) << "--seed" << QString::number(n);
        QTemporaryDir Folder;
        const TResult Run = Cli(Arguments, Folder.path());
        QCOMPARE(Run.Exit, 1);
        QCOMPARE(Run.Err, QByteArray("orvendale-cli: 100 runs (the first run 1): 'x' is not a valid integer value.\n"
                                     "orvendale-cli: 100 runs (the first run 11): Floating point division by zero.\n"));
        QCOMPARE(Read(Folder.filePath("s.csv")).count('\n'), 201);
    }

    // The picture after N steps is the window's canvas after N steps, pixel for pixel: the
    // window stepped by its timer's handler, the console program as a separate process.
    void pngIsTheWindowsPicture_data()
    {
        Columns<QString, QString, bool, int>("Thresh", "Death", "Aging", "Steps");
        QTest::newRow("defaults, 37 steps") << "0,5" << "80" << true << 37;
        QTest::newRow("past the death age, 40 steps") << "0,3" << "9" << true << 40;
        QTest::newRow("aging off, 25 steps") << "0,25" << "4" << false << 25;
    }

    void pngIsTheWindowsPicture()
    {
        QFETCH(QString, Thresh);
        QFETCH(QString, Death);
        QFETCH(bool, Aging);
        QFETCH(int, Steps);

        TForm1 Form;
        Form.Timer1->stop();
        Form.DecimalSeparator = QStringLiteral(",");
        Form.E_thresh->setText(Thresh);
        Form.E_death->setText(Death);
        Form.Cb_aging->setChecked(Aging);
        for (int n = 0; n < Steps; ++n)
            Form.Timer1Timer(Form.Timer1);
        const TCanvas& Canvas = Form.DrawImage->Canvas();

        QTemporaryDir Folder;
        const TResult Run = Cli({"--separator", ",", "--threshold", Thresh, "--death-age", Death, "--aging",
                                 Aging ? "on" : "off", "--steps", QString::number(Steps), "--png", "p.png"},
                                Folder.path());
        QCOMPARE(Run.Exit, 0);
        const QImage Picture(Folder.filePath(QStringLiteral("p.png")));
        QCOMPARE(Picture.format(), QImage::Format_Grayscale8);
        QCOMPARE(Picture.size(), QSize(Canvas.Width(), Canvas.Height()));
        for (int y = 0; y < Picture.height(); ++y)
            for (int x = 0; x < Picture.width(); ++x)
                if (Picture.pixel(x, y) != Canvas.Pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3, the window has %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(Picture.pixel(x, y), 8, 16)
                                         .arg(Canvas.Pixel(x, y), 8, 16)));
    }

    // The PNG encoder packs runs of a pixel and rows that repeat the row above; every kind of
    // picture must still decode to its pixels.
    void greyPng_data()
    {
        Columns<int, int, QString>("Width", "Height", "Pattern");
        QTest::newRow("one cell") << 4 << 4 << "squares";
        QTest::newRow("the designed grid") << 404 << 404 << "squares";
        QTest::newRow("one long run per row") << 1000 << 3 << "rows";
        QTest::newRow("every pixel its own grey") << 300 << 40 << "noise";
        QTest::newRow("runs of 1 to 300") << 2000 << 2 << "growing runs";
        QTest::newRow("one pixel") << 1 << 1 << "noise";
        QTest::newRow("rows of 2, the shortest a copy can repeat") << 2 << 9 << "squares";
        QTest::newRow("a row of 64") << 64 << 3 << "noise";
        QTest::newRow("a row of 65") << 65 << 3 << "noise";
        QTest::newRow("a run over three words") << 200 << 5 << "rows";
        QTest::newRow("rows longer than deflate's window") << 33000 << 2 << "squares";
        QTest::newRow("white, as a new canvas") << 16 << 600 << "none";
    }

    void greyPng()
    {
        QFETCH(int, Width);
        QFETCH(int, Height);
        QFETCH(QString, Pattern);
        TCanvas Canvas(Width, Height);
        QRandomGenerator Random(42);
        for (int y = 0; y < Height; ++y)
            for (int x = 0, Run = 0, Left = 0; x < Width; ++x) {
                std::uint8_t g = 255;
                if (Pattern == "squares")
                    g = std::uint8_t((x / 4 * 37 + y / 4 * 11) % 7 * 40);
                else if (Pattern == "rows")
                    g = std::uint8_t(y * 90);
                else if (Pattern == "noise")
                    g = std::uint8_t(Random.bounded(256));
                else if (Pattern == "growing runs") {
                    if (Left == 0)
                        Left = ++Run % 300 + 1;
                    --Left;
                    g = std::uint8_t(Run * 17);
                }
                Canvas.Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)] = Grey(g);
            }
        const QImage Picture = QImage::fromData(GreyPng(Canvas), "PNG");
        QCOMPARE(Picture.format(), QImage::Format_Grayscale8);
        QCOMPARE(Picture.size(), QSize(Width, Height));
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                if (Picture.pixel(x, y) != Canvas.Pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
    }

    // Files written whole: new or over an old one, with the permissions any new file gets, and no
    // temporary left behind, also when the write fails.
    void atomicFile()
    {
        QTemporaryDir Folder;
        const QString Path = Folder.filePath("a.png");
        const mode_t Mask = umask(0002);
        WriteOutput(Path, QByteArray("first"));
        WriteOutput(Path, QByteArray("second"));
        struct stat Info;
        const int Stat = stat(QFile::encodeName(Path).constData(), &Info);
        umask(Mask);
        QCOMPARE(Stat, 0);
        QCOMPARE(Info.st_mode & 0777, mode_t(0664));
        QCOMPARE(Read(Path), QByteArray("second"));

        QImage Picture(3, 2, QImage::Format_Grayscale8);
        Picture.fill(77);
        QByteArray Png;
        QBuffer Buffer(&Png);
        Buffer.open(QIODevice::WriteOnly);
        QVERIFY(Picture.save(&Buffer, "PNG"));
        WriteOutput(Folder.filePath("b.png"), Png);
        QCOMPARE(QImage(Folder.filePath("b.png")), Picture);
        QCOMPARE(CheckOutput(Folder.filePath("c.png")).Problem, QString());
        QCOMPARE(Files(Folder.path()), QStringList({"a.png", "b.png"}));

        QVERIFY(QDir(Folder.path()).mkdir("folder"));
        const QString Failing[] = {Folder.filePath("none/a.png"), Folder.filePath("folder")};
        const QString Reasons[] = {QStringLiteral("the folder %1 does not exist").arg(Folder.filePath("none")),
                                   QStringLiteral("it is a folder")};
        for (int n = 0; n < 2; ++n)
            try {
                WriteOutput(Failing[n], QByteArray("x"));
                QFAIL(qPrintable(Failing[n]));
            } catch (const std::runtime_error& Error) {
                QCOMPARE(QString::fromLocal8Bit(Error.what()), QStringLiteral("cannot write %1: %2").arg(Failing[n], Reasons[n]));
            }
        QCOMPARE(Files(Folder.path()), QStringList({"a.png", "b.png", "folder"}));
        QCOMPARE(Files(Folder.filePath("folder")), QStringList());
    }

    // The defaults' series: developed 1, 1, 1, 1, 9, 9, 13, 21, 25, 37, 45, 61 in steps 1 to 12, the
    // same on standard output and in a file.
    void series()
    {
        QTemporaryDir Folder;
        const TResult Out = Cli({"--separator", ",", "--steps", "12", "--series", "-"}, Folder.path());
        QCOMPARE(Out.Exit, 0);
        QVERIFY2(Out.Out.startsWith("step,developed,born,died,mean_potential\n"
                                    "0,0,0,0,9.80296049406920890078e-05\n"),
                 Out.Out.constData());
        QCOMPARE(Column(Out.Out, 0).size(), 13);
        QCOMPARE(Column(Out.Out, 1), QByteArrayList({"0", "1", "1", "1", "1", "9", "9", "13", "21", "25", "37", "45", "61"}));
        QCOMPARE(Column(Out.Out, 2), QByteArrayList({"0", "1", "0", "0", "0", "8", "0", "4", "8", "4", "12", "8", "16"}));

        QCOMPARE(Cli({"--separator", ",", "--steps", "12", "--series", "s.csv"}, Folder.path()).Exit, 0);
        QCOMPARE(Read(Folder.filePath(QStringLiteral("s.csv"))), Out.Out);
    }

    // Frames every K steps from the set-up on, a chart and a summary row; nothing else in the folder.
    void framesPlotAndSummary()
    {
        QTemporaryDir Folder;
        const TResult Run = Cli({"--separator", ",", "--steps", "10", "--seed", "17", "--frames", "frames", "--every",
                                 "5", "--plot", "chart.png", "--png", "last.png", "--summary", "runs.csv"},
                                Folder.path());
        QCOMPARE(Run.Exit, 0);
        QCOMPARE(Files(Folder.path()), QStringList({"chart.png", "frames", "last.png", "runs.csv", "runs.csv.json"}));
        QCOMPARE(Files(Folder.filePath("frames")),
                 QStringList({"frame_000000.png", "frame_000005.png", "frame_000010.png"}));
        QCOMPARE(QImage(Folder.filePath("frames/frame_000010.png")), QImage(Folder.filePath("last.png")));
        QCOMPARE(QImage(Folder.filePath("frames/frame_000000.png")).pixel(0, 0), qRgb(0, 0, 0));
        const QImage Chart(Folder.filePath("chart.png"));
        QCOMPARE(Chart.size(), QSize(900, 520));
        QCOMPARE(Read(Folder.filePath("runs.csv")),
                 QByteArray("run,threshold,threshold_value,death_age,aging,random,seed,columns,rows,steps,ending,"
                            "developed,filled_step,born,died,start_step,start_state_sha256,settled_step,period\n"
                            "1,\"0,5\",0.5,80,on,off,17,101,101,10,step limit,37,,37,0,,,,\n"));
        QVERIFY(Run.Out.isEmpty());
    }

    // Past a short death age as many cells die as are born in every step: the two lines of the
    // chart coincide, and both must still show (born wide and pale, died thin and orange on it).
    void chartShowsBornAndDied()
    {
        QTemporaryDir Folder;
        QCOMPARE(Cli({"--separator", ",", "--threshold", "0,3", "--death-age", "6", "--random", "on", "--seed", "3",
                      "--steps", "60", "--plot", "chart.png"},
                     Folder.path())
                     .Exit,
                 0);
        const QImage Chart(Folder.filePath("chart.png"));
        const auto Near = [&Chart](QColor Colour) {
            int Count = 0;
            for (int y = 0; y < Chart.height(); ++y)
                for (int x = 0; x < Chart.width(); ++x) {
                    const QColor Pixel = Chart.pixelColor(x, y);
                    Count += std::abs(Pixel.red() - Colour.red()) + std::abs(Pixel.green() - Colour.green()) +
                                 std::abs(Pixel.blue() - Colour.blue()) <
                             24;
                }
            return Count;
        };
        QVERIFY2(Near(QColor(213, 94, 0)) > 400, "died");
        QVERIFY2(Near(QColor(145, 194, 222)) > 400, "born");
    }

    // Saved after 40 steps, loaded and run 40 more: the state file and the picture are those of 80
    // steps in one go; the run without --steps stops at the death age, 40 steps on.
    void saveAndLoad_data()
    {
        Columns<QStringList>("Parameters");
        QTest::newRow("defaults") << QStringList{"--separator", ","};
        QTest::newRow("random, aging off, 0,1")
            << QStringList{"--separator", ",", "--random", "on", "--seed", "99", "--aging", "off", "--threshold", "0,1"};
    }

    void saveAndLoad()
    {
        QFETCH(QStringList, Parameters);
        QTemporaryDir Folder;
        QCOMPARE(Cli(Parameters + QStringList{"--steps", "80", "--save-state", "80.state", "--png", "80.png"}, Folder.path()).Exit, 0);
        QCOMPARE(Cli(Parameters + QStringList{"--steps", "40", "--save-state", "40.state"}, Folder.path()).Exit, 0);
        // The set-up's options do not apply to a loaded state: its cells are in the file.
        QStringList Loaded = Parameters;
        for (const char* SetUp : {"--random", "--seed"})
            if (const qsizetype At = Loaded.indexOf(QLatin1String(SetUp)); At >= 0)
                Loaded.remove(At, 2);
        const TResult Rest = Cli(Loaded + QStringList{"--load-state", "40.state", "--save-state", "40+40.state",
                                                          "--png", "40+40.png", "--summary", "-"},
                                 Folder.path());
        QCOMPARE(Rest.Exit, 0);
        QVERIFY2(Rest.Out.contains(",40,automatic stop,"), Rest.Out.constData());
        QVERIFY(Read(Folder.filePath("80.state")).startsWith("Orvendale state 3\ngrid 101 101\nstep 80\n"));
        QCOMPARE(StateCells(Read(Folder.filePath("40+40.state"))), StateCells(Read(Folder.filePath("80.state"))));
        // The same picture; the texts in the files say how each run began (set-up or loaded state).
        const QImage Continued(Folder.filePath("40+40.png")), Whole(Folder.filePath("80.png"));
        QVERIFY(!Whole.isNull());
        QVERIFY(Continued == Whole);
    }

    // A seed repeats the random set-up; without one every run draws its own, and says which.
    void seeds()
    {
        QTemporaryDir Folder;
        const QStringList Random{"--separator", ",", "--random", "on", "--steps", "6"};
        QCOMPARE(Cli(Random + QStringList{"--seed", "5", "--png", "a.png"}, Folder.path()).Exit, 0);
        QCOMPARE(Cli(Random + QStringList{"--seed", "5", "--png", "b.png"}, Folder.path()).Exit, 0);
        QCOMPARE(Read(Folder.filePath("a.png")), Read(Folder.filePath("b.png")));

        const TResult C = Cli(Random + QStringList{"--png", "c.png"}, Folder.path());
        const TResult D = Cli(Random + QStringList{"--png", "d.png"}, Folder.path());
        QCOMPARE(C.Exit, 0);
        QVERIFY2(C.Err.startsWith("orvendale-cli: seed "), C.Err.constData());
        QVERIFY(C.Err != D.Err);
        QVERIFY(Read(Folder.filePath("c.png")) != Read(Folder.filePath("d.png")));
        // The seed it printed repeats the run.
        const QByteArray Seed = C.Err.mid(int(sizeof "orvendale-cli: seed ") - 1).trimmed();
        QCOMPARE(Cli(Random + QStringList{"--seed", QString::fromLatin1(Seed), "--png", "e.png"}, Folder.path()).Exit, 0);
        QCOMPARE(Read(Folder.filePath("e.png")), Read(Folder.filePath("c.png")));
    }

    // A sweep: runs numbered thresholds outermost, then death ages, then seeds; a refused death age
    // fails its runs only; the summary is the same byte for byte with one job or several.
    void sweep()
    {
        QTemporaryDir Folder;
        const QStringList Sweep{"--separator", ",", "--threshold", "0,3", "--threshold", "0,5", "--death-age", "6",
                                "--death-age", "0", "--seed", "1", "--seed", "2", "--random", "on", "--steps", "20",
                                "--png", "run{run}.png", "--summary", "-"};
        const TResult One = Cli(Sweep + QStringList{"--jobs", "1"}, Folder.path());
        const TResult Two = Cli(Sweep + QStringList{"--jobs", "2"}, Folder.path());
        const TResult Three = Cli(Sweep + QStringList{"--jobs", "3"}, Folder.path());
        QCOMPARE(One.Exit, 1);
        QCOMPARE(Two.Out, One.Out);
        QCOMPARE(Three.Out, One.Out);
        const QList<QByteArray> Rows = One.Out.split('\n');
        QCOMPARE(Rows.size(), 10); // header, 8 runs, the last line feed
        QCOMPARE(Rows[2], QByteArray("2,\"0,3\",0.3,6,on,on,2,101,101,20,step limit,4437,,6787,2350,,,,"));
        QCOMPARE(Rows[3], QByteArray("3,\"0,3\",0.3,0,on,on,1,101,101,0,Floating point division by zero.,0,,0,0,,,,"));
        QCOMPARE(Rows[5].left(13), QByteArray("5,\"0,5\",0.5,6"));
        QVERIFY2(One.Err.contains("orvendale-cli: 4 runs (the first run 3): Floating point division by zero.\n"),
                 One.Err.constData());
        QCOMPARE(Files(Folder.path()), QStringList({"run1.png", "run2.png", "run5.png", "run6.png"}));
    }

    // The records a sweep hands to its pictures: in the fixed order whatever the jobs, each with its
    // picture and the step that filled the grid when asked.
    // --until-settled stops each run at the step its configuration repeats an earlier one (the
    // model's tests check the step against every configuration kept); the summary's ending gives
    // the period, and a --resume reads it back as the run's record. A run that does not settle
    // within --steps ends at the step limit.
    void untilSettled()
    {
        QTemporaryDir Folder;
        const QStringList Arguments{"--separator", ".", "--grid", "20x20", "--steps", "120", "--until-settled", "--threshold",
                                    "0.3", "--threshold", "1.5", "--death-age", "5", "--death-age", "100",
                                    "--summary", "s.csv", "--quiet"};
        const TResult Run = Cli(Arguments, Folder.path());
        QVERIFY2(Run.Exit == 0, Run.Err.constData());
        const QByteArray Summary = Read(Folder.filePath("s.csv"));
        QCOMPARE(Column(Summary, 10), (QList<QByteArray>{"settled (period 6)", "step limit", "settled (period 1)",
                                                         "settled (period 1)"}));
        QCOMPARE(Column(Summary, 9), (QList<QByteArray>{"34", "120", "1", "1"}));
        const TResult Again = Cli(Arguments + QStringList{"--resume"}, Folder.path());
        QVERIFY2(Again.Exit == 0, Again.Err.constData());
        QCOMPARE(Read(Folder.filePath("s.csv")), Summary);
    }

    // Where a run settled, in every output: the summary's last two columns, the series' columns
    // from the step at which the repeat is seen (step 26 here: step 20's configuration again, a
    // cycle of 6), the pictures' texts once it is seen; empty, and no texts, where settling is not
    // tracked or not seen within the steps. Tracking changes nothing else: the same rows, series,
    // pictures and frames as the untracked run of as many steps.
    void settlingInOutputs_data()
    {
        Columns<QStringList, QByteArray, QByteArray, QByteArray>("Arguments", "SettledStep", "Period", "Steps");
        QTest::newRow("untracked") << QStringList{"--steps", "60"} << QByteArray() << QByteArray() << QByteArray("60");
        QTest::newRow("tracked") << QStringList{"--steps", "60", "--settling"} << QByteArray("20") << QByteArray("6")
                                 << QByteArray("60");
        QTest::newRow("tracked, the bound one step short") << QStringList{"--steps", "25", "--settling"} << QByteArray()
                                                           << QByteArray() << QByteArray("25");
        QTest::newRow("tracked, the bound at the repeat") << QStringList{"--steps", "26", "--settling"} << QByteArray("20")
                                                          << QByteArray("6") << QByteArray("26");
        QTest::newRow("until settled") << QStringList{"--steps", "60", "--until-settled"} << QByteArray("20")
                                       << QByteArray("6") << QByteArray("26");
    }

    void settlingInOutputs()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(QByteArray, SettledStep);
        QFETCH(QByteArray, Period);
        QFETCH(QByteArray, Steps);

        QTemporaryDir Folder;
        const QStringList Common{"--separator", ".", "--grid", "12x12", "--threshold", "0.5", "--death-age", "5",
                                 "--quiet", "--every", "7"};
        const auto Outputs = [](const QString& Name) {
            return QStringList{"--summary", Name + ".csv", "--series", Name + "-series.csv", "--png", Name + ".png",
                               "--frames", Name + "-frames"};
        };
        const TResult Tracked = Cli(Common + Arguments + Outputs("tracked"), Folder.path());
        QVERIFY2(Tracked.Exit == 0, Tracked.Err.constData());
        const TResult Plain = Cli(Common + QStringList{"--steps", QString::fromLatin1(Steps)} + Outputs("plain"), Folder.path());
        QVERIFY2(Plain.Exit == 0, Plain.Err.constData());

        const QByteArray Summary = Read(Folder.filePath("tracked.csv")), PlainSummary = Read(Folder.filePath("plain.csv"));
        QCOMPARE(Column(Summary, 9), QList<QByteArray>{Steps});
        QCOMPARE(Column(Summary, 17), QList<QByteArray>{SettledStep});
        QCOMPARE(Column(Summary, 18), QList<QByteArray>{Period});
        for (const int Same : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16})
            QCOMPARE(Column(Summary, Same), Column(PlainSummary, Same));
        QCOMPARE(Column(Summary, 10).front().startsWith("settled"), Arguments.contains("--until-settled"));

        const QByteArray Series = Read(Folder.filePath("tracked-series.csv"));
        const QByteArray PlainSeries = Read(Folder.filePath("plain-series.csv"));
        for (const int Same : {0, 1, 2, 3, 4})
            QCOMPARE(Column(Series, Same), Column(PlainSeries, Same));
        const QList<QByteArray> SeriesSettled = Column(Series, 5), SeriesPeriod = Column(Series, 6);
        QCOMPARE(SeriesSettled.size(), Steps.toInt() + 1);
        for (int Step = 0; Step <= Steps.toInt(); ++Step) {
            const bool Seen = !SettledStep.isEmpty() && Step >= SettledStep.toInt() + Period.toInt();
            QCOMPARE(SeriesSettled[Step], Seen ? SettledStep : QByteArray());
            QCOMPARE(SeriesPeriod[Step], Seen ? Period : QByteArray());
        }

        const auto Text = [](const QString& Path, const char* Key) {
            for (const auto& [Name, Value] : ReadPngText(Path))
                if (Name == Key)
                    return QByteArray::fromStdString(Value);
            return QByteArray();
        };
        QCOMPARE(Text(Folder.filePath("tracked.png"), "Settled step"), SettledStep);
        QCOMPARE(Text(Folder.filePath("tracked.png"), "Period"), Period);
        QCOMPARE(QImage(Folder.filePath("tracked.png")), QImage(Folder.filePath("plain.png")));
        const QStringList Frames = Files(Folder.filePath("tracked-frames"));
        QCOMPARE(Frames, Files(Folder.filePath("plain-frames")));
        for (const QString& Frame : Frames) {
            const QString Path = Folder.filePath("tracked-frames/" + Frame);
            QCOMPARE(QImage(Path), QImage(Folder.filePath("plain-frames/" + Frame)));
            const bool Seen = !SettledStep.isEmpty() && Frame.mid(6, 6).toInt() >= SettledStep.toInt() + Period.toInt();
            QCOMPARE(Text(Path, "Settled step"), Seen ? SettledStep : QByteArray());
        }
    }

    // A summary written before it had the columns of settling is refused, on resume and on merge,
    // with the reason; and a heat map of settling is refused for a sweep that did not track it.
    void olderSummary_data()
    {
        Columns<bool, QStringList, int, QByteArray>("Older", "Arguments", "Exit", "Message");
        const QByteArray Older = "s.csv, line 1: a summary of an earlier version, without the columns "
                                 "settled_step and period: this version does not go on with it (run the sweep anew, "
                                 "with --overwrite)\n";
        QTest::newRow("resumed") << true << QStringList{"--resume"} << 2 << "orvendale-cli: cannot resume: " + Older;
        QTest::newRow("merged") << true << QStringList{"merge", "s.csv", "--summary", "m.csv"} << 1
                                << "orvendale-cli merge: " + Older;
        QTest::newRow("settled heat map of an untracked sweep")
            << false << QStringList{"merge", "s.csv", "--heatmap-data", "h.csv", "--measure", "settled"} << 2
            << QByteArray("orvendale-cli merge: --measure settled needs a sweep that tracked settling (--settling), and this "
                          "one did not\n");
    }

    void olderSummary()
    {
        QFETCH(bool, Older);
        QFETCH(QStringList, Arguments);
        QFETCH(int, Exit);
        QFETCH(QByteArray, Message);

        QTemporaryDir Folder;
        const QStringList Sweep{"--separator", ".", "--grid", "10x10", "--threshold", "0.3", "--threshold", "0.5",
                                "--death-age", "4", "--death-age", "6", "--quiet", "--summary", "s.csv"};
        QCOMPARE(Cli(Sweep, Folder.path()).Exit, 0);
        QByteArray Summary = Read(Folder.filePath("s.csv"));
        if (Older) {
            // The rows as the earlier version wrote them: the last two columns left out.
            Summary.replace(",settled_step,period\n", "\n").replace(",,\n", "\n");
            QFile File(Folder.filePath("s.csv"));
            QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Summary) == Summary.size());
        }
        const QStringList Before = Files(Folder.path());
        const TResult Run = Cli(Arguments.first() == "merge" ? Arguments : Sweep + Arguments, Folder.path());
        QCOMPARE(Run.Exit, Exit);
        QCOMPARE(Run.Err, Message);
        QCOMPARE(Read(Folder.filePath("s.csv")), Summary);
        QCOMPARE(Files(Folder.path()), Before);
    }

    void sweepRecords()
    {
        TCliOptions Options;
        Options.Separator = ",";
        Options.Thresholds = TAxis::Of(TAxisKind::Threshold, {"-1", "0,5"}, ",");
        Options.DeathAges = TAxis::Of(TAxisKind::DeathAge, {"80", "0"}, ",");
        Options.Seeds = TAxis::Of(TAxisKind::Seed, {"3", "4"}, ",");
        Options.SeedsGiven = true;
        Options.Steps = 2;
        Options.Jobs = 3;
        Options.KeepPictures = true;
        const std::vector<TRunOutput> Outputs = RunSweep(Options, nullptr, nullptr);
        QCOMPARE(Outputs.size(), std::size_t(8));
        for (std::size_t n = 0; n < Outputs.size(); ++n) {
            const TRunRecord& Record = Outputs[n].Record;
            QCOMPARE(Record.Run.Number, n + 1);
            QCOMPARE(Record.Run.ThreshText, Options.Thresholds[n / 4]);
            QCOMPARE(Record.Run.DeathText, Options.DeathAges[n / 2 % 2]);
            QCOMPARE(Record.Run.Seed, Options.Seeds.Seed(n % 2));
            QCOMPARE(Record.Ending, Record.Run.DeathText == "0" ? TRunEnd::Error : TRunEnd::StepLimit);
            // Kept as the contact sheet takes it: the 404 x 404 picture shrunk by 4 to its thumbnail.
            QCOMPARE(Record.PictureWidth, 101);
            QCOMPARE(Record.Picture.size(), std::size_t(101 * 101));
        }
        // Threshold -1 develops every cell in the first step, drawn one step of age (3) darker than
        // white after the second; the defaults have one cell by then.
        QCOMPARE(Outputs[0].Record.FilledStep, std::optional<std::int32_t>(1));
        QCOMPARE(Outputs[0].Record.Picture.front(), std::uint8_t(252));
        QCOMPARE(Outputs[4].Record.FilledStep, std::nullopt);
        QCOMPARE(Outputs[4].Record.Developed, 1);
        QCOMPARE(Outputs[6].Record.Error, std::string("Floating point division by zero."));
    }

    // Refused state files, outputs and parameters: the exit code, the one-line reason, and no
    // output file written, not even in part. (The refused options are tst_cli_options'.)
    void badInput_data()
    {
        Columns<QStringList, int, QString>("Arguments", "Exit", "Message");

        const auto Row = [](const char* Name, QStringList Arguments, int Exit, const char* Message) {
            QTest::newRow(Name) << (QStringList{"--separator", ",", "--png", "out.png", "--summary", "out.csv"} + Arguments)
                                << Exit << QString::fromUtf8(Message);
        };
        Row("two outputs in one file", {"--plot", "out.png"}, 2, "--png 'out.png' and --plot 'out.png' are one file");
        Row("folder missing", {"--plot", "no/such/folder/chart.png"}, 2, "cannot write no/such/folder/chart.png: the folder");
        Row("folder is a file", {"--save-state", "file/s.state"}, 2, "cannot write file/s.state: the folder");
        Row("state missing", {"--load-state", "none.state"}, 2, "orvendale-cli: cannot read none.state:");
        Row("state of another program", {"--load-state", "file"}, 2,
            "orvendale-cli: file, line 1: not an Orvendale state file (expected \"Orvendale state 3\")\n");
        Row("zeros as a state", {"--load-state", "zeros"}, 2, "orvendale-cli: zeros, line 1: not an Orvendale state file");
        Row("a digit changed", {"--load-state", "changed.state"}, 2,
            "changed.state, line 10214: the checksum does not match the lines above it");
        Row("state cut short", {"--load-state", "cut.state"}, 2, "cut.state, line 2731: the line does not end with a line feed (the file is cut short)\n");
        Row("state of another grid", {"--load-state", "good.state", "--grid", "50x50"}, 2,
            "orvendale-cli: --grid 50x50 is not the grid of good.state, 101x101\n");
        Row("steps past the last step count", {"--load-state", "good.state", "--steps", "2147483645"}, 2,
            "--steps 2147483645 from the loaded state's step 3 would pass step 2147483647");
        Row("state with an impossible value", {"--load-state", "bad.state"}, 2, "bad.state, line 13: State must be 0 or 1\n");
        Row("state past the death age", {"--load-state", "good.state", "--death-age", "3"}, 2,
            "--steps is required: the loaded state is at step 3, not before the death age '3'");
        Row("threshold refused by the model", {"--threshold", "0.5"}, 1,
            "orvendale-cli: run 1: '0.5' is not a valid floating point value.\n");
        Row("death age refused by the model", {"--death-age", "8O"}, 1, "run 1: '8O' is not a valid integer value.\n");
    }

    void badInput()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(int, Exit);
        QFETCH(QString, Message);

        QTemporaryDir Folder;
        Write(Folder.filePath("file"), "not a folder\n");
        const QByteArray Good = Read(FGoodState);
        Write(Folder.filePath("good.state"), Good);
        Write(Folder.filePath("cut.state"), Good.left(Good.indexOf('\n', 60000)));
        QByteArray Bad = Good;
        Write(Folder.filePath("bad.state"), Bad.replace("cells\n0 ", "cells\n7 "));
        QByteArray Changed = Good;
        Write(Folder.filePath("changed.state"), Changed.replace("step 3", "step 4"));
        // Eight gigabytes of zeros that take no room: the reader must stop after the first bytes.
        QFile Zeros(Folder.filePath("zeros"));
        QVERIFY(Zeros.open(QIODevice::WriteOnly) && Zeros.resize(qint64(8) << 30));
        Zeros.close();
        // A picture from before: a failed run must leave it as it was.
        Write(Folder.filePath("out.png"), "old\n");
        const QStringList Before = Files(Folder.path());

        const TResult Run = Cli(Arguments, Folder.path());
        QCOMPARE(Run.Exit, Exit);
        QVERIFY2(Run.Err.contains(Message.toUtf8()), Run.Err.constData());
        QCOMPARE(Read(Folder.filePath("out.png")), QByteArray("old\n"));
        QStringList After = Files(Folder.path());
        // A run the model refused still reports itself in the summary.
        if (Exit == 1) {
            QVERIFY(After.removeOne("out.csv"));
            QVERIFY(After.removeOne("out.csv.json"));
            QVERIFY(Read(Folder.filePath("out.csv")).contains(Message.section(QStringLiteral("run 1: "), 1).trimmed().toUtf8()));
        } else {
            QCOMPARE(Run.Err.count('\n'), 1);
        }
        QCOMPARE(After, Before);
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
