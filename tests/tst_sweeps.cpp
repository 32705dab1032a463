// Sweeps at scale through the built console program: ranges, designs, the summary as runs finish,
// interruption and resume, shards and their merge, and the texts every picture carries.
#include "study/Plan.h"
#include "tests/TestTables.h"

#include "Version.h"
#include "tests/CliProcess.h"
#include "tests/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>

#include <signal.h>
#include <sys/stat.h>

namespace {

// The column Index of every row of a summary (fields without quoted commas before it), quotes kept.
QByteArrayList Column(const QByteArray& Csv, int Index)
{
    QByteArrayList Values;
    const QList<QByteArray> Lines = Csv.trimmed().split('\n');
    for (qsizetype n = 1; n < Lines.size(); ++n) {
        // A threshold with a comma comes quoted: join its two halves back.
        QByteArrayList Fields = Lines[n].split(',');
        for (qsizetype f = 0; f + 1 < Fields.size(); ++f)
            if (Fields[f].startsWith('"') && !Fields[f].endsWith('"') ) {
                Fields[f] += ',' + Fields[f + 1];
                Fields.removeAt(f + 1);
            }
        Values.push_back(Fields.value(Index));
    }
    return Values;
}

// The files of a folder and its subfolders with their bytes, by relative name.
QMap<QString, QByteArray> Tree(const QString& Folder, const QStringList& Leave = {})
{
    QMap<QString, QByteArray> Files;
    QDirIterator It(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        const QString Name = QDir(Folder).relativeFilePath(Path);
        if (!Leave.contains(Name))
            Files.insert(Name, Read(Path));
    }
    return Files;
}

const QStringList Grid{"--separator", ",", "--grid", "24x24", "--quiet"};

// Runs Script with bash in Folder, the console program as $CLI: for what only a shell makes (a
// pipe given by <(...), a writer to a FIFO).
TResult Shell(const QString& Script, const QString& Folder)
{
    return RunProgram(QStringLiteral("bash"), {QStringLiteral("-c"), Script}, Folder,
                      WithEnvironment({QStringLiteral("CLI=" ORVENDALE_CLI)}));
}

// The summary without the rows of the runs Dropped (their numbers), as a sweep stopped before them
// leaves it.
QByteArray WithoutRuns(const QByteArray& Summary, const QList<int>& Dropped)
{
    QByteArrayList Kept;
    for (const QByteArray& Line : Summary.split('\n'))
        if (!Dropped.contains(Line.left(Line.indexOf(',')).toInt()))
            Kept << Line;
    return Kept.join('\n');
}

} // namespace

class TestSweeps : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FWhole;
    /// A small sweep's summary and fingerprint, made once for the fingerprints damaged from it.
    std::unique_ptr<QTemporaryDir> FSmall;

private slots:
    // Ranges of thresholds are computed in decimal and written with the separator in force; those
    // of death ages and seeds are whole numbers, both ends included.
    void ranges_data()
    {
        Columns<QString, QString, QStringList>("Text", "Separator", "Values");
        QTest::newRow("nine tenths") << "0,1:0,9:9" << "," << QStringList{"0,1", "0,2", "0,3", "0,4", "0,5", "0,6", "0,7", "0,8", "0,9"};
        QTest::newRow("last value kept") << "0,2:0,3:5" << "," << QStringList{"0,2", "0,225", "0,25", "0,275", "0,3"};
        QTest::newRow("full stop in, separator out") << "0.5:1.5:3" << "," << QStringList{"0,5", "1", "1,5"};
        QTest::newRow("written with a full stop") << "0,1:0,3:3" << "." << QStringList{"0.1", "0.2", "0.3"};
        QTest::newRow("through zero") << "-0,2:0,2:3" << "," << QStringList{"-0,2", "0", "0,2"};
        QTest::newRow("thirds rounded") << "0:1:4" << "," << QStringList{"0", "0,333333333333", "0,666666666667", "1"};
        QTest::newRow("one value") << "0,5:0,50:1" << "," << QStringList{"0,5"};
        QTest::newRow("many decimals") << "0,000000000001:0,000000000003:3" << ","
                                       << QStringList{"0,000000000001", "0,000000000002", "0,000000000003"};
    }
    void ranges()
    {
        QFETCH(QString, Text);
        QFETCH(QString, Separator);
        QFETCH(QStringList, Values);
        QStringList Got;
        for (const std::string& Value : ThresholdRange(Text.toStdString(), Separator.toStdString()))
            Got << QString::fromStdString(Value);
        QCOMPARE(Got, Values);
    }

    // Whether an axis's values are distinct numbers is told from its ranges' bounds and steps, so
    // that a million thresholds are not listed and read to tell it; where it says so, a listing
    // read as the runs read it finds no value twice, and where a value repeats it never says so.
    void valuesApart_data()
    {
        Columns<QStringList, bool, bool, bool>("Given", "Threshold", "Apart", "Repeats");
        const auto Row = [](const char* Name, const QStringList& Given, bool Threshold, bool Apart, bool Repeats) {
            QTest::newRow(Name) << Given << Threshold << Apart << Repeats;
        };
        Row("tenths", {"0,1:0,9:9"}, true, true, false);
        Row("a hundred thousand thresholds", {"0:1:100000"}, true, true, false);
        Row("ranges and values apart", {"0,6:0,9:4", "0,5", "-0,3:0,3:3"}, true, true, false);
        Row("steps just wider than a double's", {"0,1:0,100000000001:10000"}, true, true, false);
        Row("steps finer than a double's", {"100:100,000000000001:1000"}, true, false, true);
        Row("a range from a value to itself", {"0,5:0,5:3"}, true, false, true);
        Row("a value inside a range", {"0,1:0,3:3", "0,25"}, true, false, false);
        Row("ranges overlapping", {"0,1:0,3:3", "0,3:0,5:3"}, true, false, true);
        Row("a value written otherwise", {"0,1:0,3:3", "0,10"}, true, false, true);
        Row("a value with the other separator", {"0.5"}, true, false, false);
        Row("death ages apart", {"1:100", "200", "-5"}, false, true, false);
        Row("a death age in hexadecimal", {"20", "0x14"}, false, false, true);
        Row("death ages with a sign", {"+5"}, false, false, false);
        Row("death age ranges overlapping", {"1:10", "5:20:5"}, false, false, true);
    }
    void valuesApart()
    {
        QFETCH(QStringList, Given);
        QFETCH(bool, Threshold);
        QFETCH(bool, Apart);
        QFETCH(bool, Repeats);
        std::vector<std::string> Texts;
        for (const QString& Text : Given)
            Texts.push_back(Text.toStdString());
        const TAxis Axis = TAxis::Of(Threshold ? TAxisKind::Threshold : TAxisKind::DeathAge, Texts, ",");
        QCOMPARE(Axis.ValuesApart(), Apart);
        const bool Listed = Axis.Repeated() || OneValueTwice(Axis.Values(), Threshold, ",");
        QCOMPARE(Listed, Repeats);
    }

    // The ranges through the program: the runs of the product, in order, with their texts.
    void rangesInTheSummary()
    {
        QTemporaryDir Folder;
        const TResult Run = Cli(Grid + QStringList{"--threshold", "0,2:0,3:5", "--death-age", "10:20:10", "--seed",
                                                   "4294967294:4294967295", "--steps", "0", "--summary", "-"},
                                Folder.path());
        QCOMPARE(Run.Exit, 0);
        const QByteArrayList Thresholds = Column(Run.Out, 1);
        QCOMPARE(Thresholds.size(), 20);
        QCOMPARE(Thresholds.last(), QByteArray("\"0,3\""));
        QCOMPARE(Column(Run.Out, 2).last(), QByteArray("0.3"));
        QCOMPARE(Column(Run.Out, 3).mid(0, 4), QByteArrayList({"10", "10", "20", "20"}));
        QCOMPARE(Column(Run.Out, 6).mid(0, 2), QByteArrayList({"4294967294", "4294967295"}));
    }

    // A design: one run per row, numbered by row, its columns in any order; columns it lacks take
    // the command line's values.
    void design()
    {
        QTemporaryDir Folder;
        Write(Folder.filePath("design.csv"), "seed,death_age,threshold,random\r\n"
                                             "7,12,\"0,25\",on\r\n"
                                             "8,$10,0.5,off\r\n"
                                             ",5,\"0,75\",off\r\n");
        const TResult Run = Cli(Grid + QStringList{"--design", "design.csv", "--aging", "off", "--summary", "-"}, Folder.path());
        QCOMPARE(Run.Exit, 1); // the model refuses 0.5 with a comma for its separator
        QCOMPARE(Column(Run.Out, 0), QByteArrayList({"1", "2", "3"}));
        QCOMPARE(Column(Run.Out, 1), QByteArrayList({"\"0,25\"", "0.5", "\"0,75\""}));
        QCOMPARE(Column(Run.Out, 2), QByteArrayList({"0.25", "", "0.75"}));
        QCOMPARE(Column(Run.Out, 3), QByteArrayList({"12", "$10", "5"}));
        QCOMPARE(Column(Run.Out, 4), QByteArrayList({"off", "off", "off"}));
        QCOMPARE(Column(Run.Out, 5), QByteArrayList({"on", "off", "off"}));
        QCOMPARE(Column(Run.Out, 6), QByteArrayList({"7", "8", ""}));
        QCOMPARE(Column(Run.Out, 9), QByteArrayList({"12", "0", "5"}));
        // The same runs as from the command line.
        const TResult First = Cli(Grid + QStringList{"--threshold", "0,25", "--death-age", "12", "--seed", "7", "--random", "on",
                                                     "--aging", "off", "--summary", "-"},
                                  Folder.path());
        QCOMPARE(Run.Out.split('\n')[1], First.Out.split('\n')[1]);
    }

    // A header as spreadsheets and people write it: a UTF-8 byte-order mark before the first name,
    // spaces around names. The runs are those of the plain header.
    void designHeaders_data()
    {
        Columns<QByteArray>("Header");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFthreshold,death_age");
        QTest::newRow("spaces around names") << QByteArray(" threshold , death_age\t");
        QTest::newRow("both, Windows line end") << QByteArray("\xEF\xBB\xBFthreshold, death_age\r");
    }
    void designHeaders()
    {
        QFETCH(QByteArray, Header);
        QTemporaryDir Folder;
        const QByteArray Rows = "\"0,25\",12\n\"0,5\",6\n";
        Write(Folder.filePath("plain.csv"), "threshold,death_age\n" + Rows);
        Write(Folder.filePath("d.csv"), Header + "\n" + Rows);
        const TResult Plain = Cli(Grid + QStringList{"--design", "plain.csv"}, Folder.path());
        QCOMPARE(Plain.Exit, 0);
        const TResult Run = Cli(Grid + QStringList{"--design", "d.csv"}, Folder.path());
        QVERIFY2(Run.Exit == 0, Run.Err.constData());
        QCOMPARE(Run.Out, Plain.Out);
    }

    void badDesign_data()
    {
        Columns<QByteArray, QStringList, QString>("Table", "Arguments", "Message");
        QTest::newRow("unknown columns") << QByteArray("threshold,speed,colour\n0.5,1,2\n") << QStringList()
                                         << "unknown columns 'speed', 'colour'";
        QTest::newRow("no header") << QByteArray("0.5,80,1\n") << QStringList() << "unknown columns '0.5', '80', '1'";
        QTest::newRow("column twice") << QByteArray("seed,seed\n1,2\n") << QStringList() << "'seed' is named twice";
        QTest::newRow("short row") << QByteArray("threshold,seed\n0.5,1\n0.6\n") << QStringList()
                                   << "line 3: 1 fields where the header names 2";
        QTest::newRow("bad seed") << QByteArray("seed\n1\n-2\n") << QStringList() << "line 3: the seed '-2'";
        QTest::newRow("bad aging") << QByteArray("aging\nyes\n") << QStringList() << "aging takes on or off, not 'yes'";
        QTest::newRow("random without seed") << QByteArray("random,seed\non,\n") << QStringList() << "random cells need a seed";
        QTest::newRow("header only") << QByteArray("threshold\n") << QStringList() << "no runs below the header";
        QTest::newRow("empty") << QByteArray() << QStringList() << "the file is empty";
        QTest::newRow("option and column") << QByteArray("threshold\n0.5\n") << QStringList{"--threshold", "0,4"}
                                           << "--threshold goes with --design only";
        // What cannot be seen in a message is shown by its code; a NUL or a line break would cut the
        // run's message and split the summary's line.
        QTest::newRow("an invisible character in a name") << QByteArray("threshold,\xC2\xA0" "death_age\n0.5,5\n") << QStringList()
                                                          << "unknown column '\\u00a0death_age'";
        QTest::newRow("a NUL in a field") << QByteArray("threshold\n\"0,5\0x\"\n", 18) << QStringList()
                                          << "line 2: the threshold '0,5\\x00x' holds a control character";
        QTest::newRow("a line break in a field") << QByteArray("seed,death_age\n1,\"5\n6\"\n") << QStringList()
                                                 << "line 2: the death_age '5\\x0a6' holds a control character";
        QTest::newRow("{seed} of a row without one") << QByteArray("threshold,seed\n0.5,1\n0.6,\n")
                                                     << QStringList{"--png", "p{seed}.png"}
                                                     << "--png 'p{seed}.png': {seed} has no value, run 2 of the design has no seed";
        // A row that is an earlier row's run again: repeated, written otherwise, a seed that random
        // cells do not use.
        QTest::newRow("a row twice") << QByteArray("threshold,death_age\n0.5,5\n0.6,5\n0.5,5\n") << QStringList()
                                     << "d.csv, line 4: the run of line 2 again; a design runs each run once";
        QTest::newRow("a row written otherwise") << QByteArray("threshold,death_age\n\"0,5\",20\n\"0,50\",0x14\n")
                                                 << QStringList()
                                                 << "d.csv, line 3: the run of line 2 again; a design runs each run once";
        QTest::newRow("seeds without random cells") << QByteArray("seed,random\n1,off\n2,off\n2,on\n") << QStringList()
                                                    << "d.csv, line 3: the run of line 2 again; a design runs each run once";
        QTest::newRow("heat map of a design") << QByteArray("threshold\n0.5\n") << QStringList{"--heatmap", "h.png"}
                                              << "--heatmap needs values for thresholds and death ages";
    }
    void badDesign()
    {
        QFETCH(QByteArray, Table);
        QFETCH(QStringList, Arguments);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        Write(Folder.filePath("d.csv"), Table);
        const TResult Run = Cli(Grid + Arguments + QStringList{"--design", "d.csv", "--summary", "s.csv"}, Folder.path());
        QCOMPARE(Run.Exit, 2);
        QVERIFY2(Run.Err.contains(Message.toUtf8()), Run.Err.constData());
        QVERIFY(!QFile::exists(Folder.filePath("s.csv")));
    }

    // Stopped at a random moment by a signal, then resumed: the final files are those of a sweep
    // that ran without a break, whatever the jobs. SIGINT, SIGTERM and SIGHUP let the runs under way
    // finish and say so; two signals, or SIGKILL, end the process at once.
    void resume_data()
    {
        Columns<int, bool, QString>("Signal", "Twice", "Jobs");
        QTest::newRow("SIGINT") << SIGINT << false << "2";
        QTest::newRow("SIGTERM") << SIGTERM << false << "1";
        QTest::newRow("SIGHUP") << SIGHUP << false << "3";
        QTest::newRow("SIGINT twice") << SIGINT << true << "2";
        QTest::newRow("SIGKILL") << SIGKILL << false << "2";
        QTest::newRow("SIGKILL, one job") << SIGKILL << false << "1";
    }
    void resume()
    {
        QFETCH(int, Signal);
        QFETCH(bool, Twice);
        QFETCH(QString, Jobs);
        const QStringList Sweep = QStringList{"--separator", ",", "--grid", "60x60", "--quiet", "--threshold", "0,1:0,4:4",
                                              "--death-age", "10:40:10", "--seed", "1:12",
                                                     "--random", "on", "--png", "png/{run}.png", "--series", "series/{run}.csv",
                                                     "--summary", "runs.csv", "--heatmap", "heat.png", "--heatmap-data", "heat.csv",
                                                     "--contact-sheet", "sheet.png", "--jobs", Jobs};
        // The sweep without a break, the same for any jobs: run once for every row.
        const QStringList Whole = Sweep.mid(0, Sweep.size() - 2);
        if (!FWhole) {
            FWhole = std::make_unique<QTemporaryDir>();
            QVERIFY(QDir(FWhole->path()).mkpath("png") && QDir(FWhole->path()).mkpath("series"));
            QCOMPARE(Cli(Whole, FWhole->path()).Exit, 0);
        }
        QTemporaryDir Broken;
        QVERIFY(QDir(Broken.path()).mkpath("png") && QDir(Broken.path()).mkpath("series"));

        QProcess Process;
        Process.setWorkingDirectory(Broken.path());
        Process.start(QStringLiteral(ORVENDALE_CLI), Sweep);
        QVERIFY(Process.waitForStarted());
        // Some time after the first rows, at a moment that differs from run to run.
        for (int Wait = 0; Wait < 6000 && Read(Broken.filePath("runs.csv")).count('\n') < 2; ++Wait)
            QThread::msleep(5);
        QThread::msleep(QRandomGenerator::global()->bounded(400));
        kill(pid_t(Process.processId()), Signal);
        if (Twice) {
            // Apart, so that the system does not merge them into one.
            QThread::msleep(20);
            kill(pid_t(Process.processId()), Signal);
        }
        const TResult Stopped = Finish(Process);
        if (Process.exitStatus() == QProcess::NormalExit && Stopped.Exit == 0) {
            QSKIP("the sweep ended before the signal came");
        } else if (Process.exitStatus() == QProcess::CrashExit) {
            QVERIFY(Signal == SIGKILL || Twice);
        } else {
            QCOMPARE(Stopped.Exit, 128 + Signal);
            const QRegularExpression Line(QStringLiteral("orvendale-cli: interrupted after (\\d+) of 192 runs; resume with --resume\n$"));
            const QRegularExpressionMatch Match = Line.match(QString::fromUtf8(Stopped.Err));
            QVERIFY2(Match.hasMatch(), Stopped.Err.constData());
            // The summary holds every run that finished, in order.
            QCOMPARE(Column(Read(Broken.filePath("runs.csv")), 0).size(), Match.captured(1).toInt());
            QVERIFY(!QFile::exists(Broken.filePath("heat.png")));
        }
        const TResult Resumed = Cli(Sweep + QStringList{"--resume"}, Broken.path());
        QCOMPARE(Resumed.Exit, 0);
        const QStringList Leave{"runs.csv.json"};
        const QMap<QString, QByteArray> Expected = Tree(FWhole->path(), Leave), Got = Tree(Broken.path(), Leave);
        QCOMPARE(Got.keys(), Expected.keys());
        for (auto File = Expected.begin(); File != Expected.end(); ++File)
            QVERIFY2(Got[File.key()] == File.value(), qPrintable(File.key()));
    }

    // A sweep that differs from the one recorded is not resumed; the difference is named.
    void resumeRefused_data()
    {
        Columns<QStringList, QString>("Changed", "Message");
        QTest::newRow("steps") << QStringList{"--steps", "4"} << "steps: 3 there, 4 here";
        // Ranges are recorded as given.
        QTest::newRow("threshold") << QStringList{"--threshold", "0,5:0,7:3"}
                                   << "thresholds: [\"0,5:0,6:2\"] there, [\"0,5:0,7:3\"] here";
        QTest::newRow("seeds") << QStringList{"--seed", "1:3"} << "seeds: [\"1:2\"] there, [\"1:3\"] here";
        QTest::newRow("grid") << QStringList{"--grid", "25x24"} << "grid: \"24x24\" there, \"25x24\" here";
        QTest::newRow("random") << QStringList{"--random", "on"} << "random: \"off\" there, \"on\" here";
        // Shards of one summary would write over each other's rows.
        QTest::newRow("shard") << QStringList{"--shard", "1/2"} << "--summary needs {shard} in its name: the 2 shards would write one file";
    }
    void resumeRefused()
    {
        QFETCH(QStringList, Changed);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,5:0,6:2", "--seed", "1:2", "--steps", "3", "--summary", "s.csv"};
        QCOMPARE(Cli(Sweep, Folder.path()).Exit, 0);
        const QByteArray Summary = Read(Folder.filePath("s.csv"));
        // The sweep with the changed option's value in place of its own.
        QStringList Other = Sweep;
        const qsizetype Given = Other.indexOf(Changed[0]);
        if (Given >= 0)
            Other[Given + 1] = Changed[1];
        else
            Other << Changed;
        const TResult Run = Cli(Other + QStringList{"--resume"}, Folder.path());
        QCOMPARE(Run.Exit, 2);
        const QString Expected = Message.startsWith("--") ? Message : "cannot resume: s.csv.json records another sweep: " + Message;
        QVERIFY2(Run.Err.contains(Expected.toUtf8()), Run.Err.constData());
        QCOMPARE(Read(Folder.filePath("s.csv")), Summary);
        // A sweep recorded whole runs nothing more, and a summary changed by hand is refused.
        QCOMPARE(Cli(Sweep + QStringList{"--resume"}, Folder.path()).Exit, 0);
        QCOMPARE(Read(Folder.filePath("s.csv")), Summary);
        Write(Folder.filePath("s.csv"), QByteArray(Summary).replace(",0.5,", ",0.50,"));
        const TResult Edited = Cli(Sweep + QStringList{"--resume"}, Folder.path());
        QCOMPARE(Edited.Exit, 2);
        QVERIFY2(Edited.Err.contains("s.csv, line 2: not a row this sweep writes"), Edited.Err.constData());
    }

    // A summary that is a device holds no runs: --resume refuses it rather than run them all again.
    void resumeFromADevice()
    {
        QTemporaryDir Folder;
        const TResult Run = Cli(Grid + QStringList{"--seed", "1:2", "--steps", "3", "--summary", "/dev/null", "--resume"}, Folder.path());
        QCOMPARE(Run.Exit, 2);
        QCOMPARE(Run.Err, QByteArray("orvendale-cli: cannot resume: /dev/null is not a regular file, so it holds no runs to go on from\n"));
        QCOMPARE(QDir(Folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // Shards: the slices cover every run once, an empty one too; bad slices and Slurm's variables
    // outside an array job are refused.
    void shards_data()
    {
        Columns<QString, QStringList, int, QString>("Shard", "Environment", "Exit", "Output");
        QTest::newRow("first of 3") << "1/3" << QStringList() << 0 << "1,2";
        QTest::newRow("last of 3") << "3/3" << QStringList() << 0 << "5,6,7";
        QTest::newRow("empty slice") << "1/8" << QStringList() << 0 << "";
        QTest::newRow("slurm task") << "slurm"
                                    << QStringList{"SLURM_ARRAY_TASK_ID=12", "SLURM_ARRAY_TASK_MIN=10", "SLURM_ARRAY_TASK_COUNT=3"}
                                    << 0 << "5,6,7";
        QTest::newRow("K of 0") << "0/3" << QStringList() << 2 << "--shard 0/3: K is from 1 to 3";
        QTest::newRow("K beyond N") << "4/3" << QStringList() << 2 << "--shard 4/3: K is from 1 to 3";
        QTest::newRow("N of 0") << "1/0" << QStringList() << 2 << "--shard takes K/N";
        QTest::newRow("no slash") << "2" << QStringList() << 2 << "--shard takes K/N";
        QTest::newRow("signed") << "+1/3" << QStringList() << 2 << "--shard takes K/N";
        QTest::newRow("slurm outside an array") << "slurm" << QStringList() << 2 << "not a task of a Slurm job array";
        QTest::newRow("slurm task out of the array") << "slurm"
                                                     << QStringList{"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=4", "SLURM_ARRAY_TASK_COUNT=3"}
                                                     << 2 << "the array task 3 is not one of 3 from 4";
    }
    void shards()
    {
        QFETCH(QString, Shard);
        QFETCH(QStringList, Environment);
        QFETCH(int, Exit);
        QFETCH(QString, Output);
        QTemporaryDir Folder;
        QProcess Process;
        Process.setWorkingDirectory(Folder.path());
        QProcessEnvironment Variables = QProcessEnvironment::systemEnvironment();
        for (const char* Name : {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_COUNT"})
            Variables.remove(QLatin1String(Name));
        for (const QString& Each : Environment)
            Variables.insert(Each.section('=', 0, 0), Each.section('=', 1));
        Process.setProcessEnvironment(Variables);
        Process.start(QStringLiteral(ORVENDALE_CLI), Grid + QStringList{"--seed", "1:7", "--steps", "0", "--shard", Shard,
                                                                       "--summary", "s{shard}.csv"});
        const TResult Run = Finish(Process);
        QCOMPARE(Run.Exit, Exit);
        if (Exit != 0) {
            QVERIFY2(Run.Err.contains(Output.toUtf8()), Run.Err.constData());
            return;
        }
        const QStringList Written = QDir(Folder.path()).entryList({"s*.csv"});
        QCOMPARE(Written.size(), 1);
        QCOMPARE(Column(Read(Folder.filePath(Written.first())), 0).join(','), Output.toUtf8());
        // A slice of no runs says so, in one line; the others say nothing.
        QCOMPARE(Run.Err, Output.isEmpty() ? QByteArray("orvendale-cli: shard 1/8 holds no runs: the sweep has 7 runs for 8 shards\n")
                                           : QByteArray());
    }

    // --check plans the sweep and checks its outputs as a run would, prints the plan in one line,
    // and writes nothing: no summary, fingerprint, picture or frames' folder, refused or not.
    void check_data()
    {
        Columns<QStringList, QStringList, int, QString>("Before", "Arguments", "Exit", "Output");
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,5:0,6:2", "--seed", "1:2", "--steps", "3"};
        QTest::newRow("sweep") << QStringList() << Sweep + QStringList{"--png", "runs/r{run}.png", "--summary", "s.csv"} << 0
                               << "runs=4 shard=1/1 first=1 last=4 to_run=4\n";
        QTest::newRow("shard") << QStringList() << Sweep + QStringList{"--shard", "2/3", "--summary", "s{shard}.csv"} << 0
                               << "runs=4 shard=2/3 first=2 last=2 to_run=1\n";
        QTest::newRow("frames' folder to make") << QStringList() << Sweep + QStringList{"--frames", "new/f{run}"} << 0
                                                << "runs=4 shard=1/1 first=1 last=4 to_run=4\n";
        QTest::newRow("resume of another shard") << Sweep + QStringList{"--shard", "1/2", "--summary", "s{shard}.csv"}
                                           << Sweep + QStringList{"--summary", "s1.csv", "--resume"} << 2
                                           << "cannot resume: s1.csv.json records another sweep: shard";
        QTest::newRow("resume, all done") << Sweep + QStringList{"--summary", "s.csv"}
                                          << Sweep + QStringList{"--summary", "s.csv", "--resume"} << 0
                                          << "runs=4 shard=1/1 first=1 last=4 to_run=0\n";
        QTest::newRow("resume, another sweep") << Sweep + QStringList{"--summary", "s.csv"}
                                               << Grid + QStringList{"--threshold", "0,5:0,6:2", "--seed", "1:2", "--steps", "4",
                                                                     "--summary", "s.csv", "--resume"}
                                               << 2 << "cannot resume: s.csv.json records another sweep: steps: 3 there, 4 here";
        QTest::newRow("missing folder") << QStringList() << Sweep + QStringList{"--png", "none/r{run}.png"} << 2
                                        << "cannot write none/r1.png: the folder none does not exist";
        QTest::newRow("frames under a file") << QStringList() << Sweep + QStringList{"--frames", "file.txt/f{run}"} << 2
                                             << "cannot make the folder file.txt/f1: ";
        QTest::newRow("one file twice") << QStringList() << Sweep + QStringList{"--png", "p{run}.png", "--plot", "p{run}.png"} << 2
                                        << "are one file";
        QTest::newRow("heat map of a design") << QStringList()
                                              << Grid + QStringList{"--design", "design.csv", "--heatmap", "h.png"} << 2
                                              << "--heatmap needs values for thresholds and death ages, not --design";
        QTest::newRow("unknown option") << QStringList() << Sweep + QStringList{"--bogus"} << 2 << "Unknown option 'bogus'";
    }
    void check()
    {
        QFETCH(QStringList, Before);
        QFETCH(QStringList, Arguments);
        QFETCH(int, Exit);
        QFETCH(QString, Output);
        QTemporaryDir Folder;
        QVERIFY(QDir(Folder.path()).mkdir("runs"));
        Write(Folder.filePath("file.txt"), "a file\n");
        Write(Folder.filePath("design.csv"), "threshold,death_age\n0.3,20\n0.5,30\n");
        if (!Before.isEmpty())
            QCOMPARE(Cli(Before, Folder.path()).Exit, 0);
        const QMap<QString, QByteArray> Files = Tree(Folder.path());
        const QStringList Folders = QDir(Folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const TResult Run = Cli(Arguments + QStringList{"--check"}, Folder.path());
        QCOMPARE(Run.Exit, Exit);
        if (Exit == 0)
            QCOMPARE(QString::fromUtf8(Run.Out), Output);
        else
            QVERIFY2(Run.Err.contains(Output.toUtf8()) && Run.Err.count('\n') == 1 && Run.Out.isEmpty(), Run.Err.constData());
        QCOMPARE(Tree(Folder.path()), Files);
        QCOMPARE(QDir(Folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), Folders);
    }

    // The shards merged give the files of the sweep in one process, byte for byte; missing and
    // doubled runs are named as ranges and nothing is written, unless only missing runs are allowed.
    void merge()
    {
        QTemporaryDir One, Shards;
        for (int k = 1; k <= 4; ++k)
            QVERIFY(QDir(Shards.path()).mkdir(QStringLiteral("shard%1").arg(k)));
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,1:0,3:3", "--death-age", "10:30:10", "--seed", "5:6",
                                                     "--random", "on"};
        QCOMPARE(Cli(Sweep + QStringList{"--png", "p{run}.png", "--summary", "all.csv", "--heatmap", "heat.png", "--heatmap-data",
                                         "heat.csv", "--contact-sheet", "sheet-{seed}.png"},
                     One.path()).Exit, 0);
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(Cli(Sweep + QStringList{"--png", "shard{shard}/p{run}.png", "--shard", QStringLiteral("%1/4").arg(k),
                                             "--summary", "s{shard}.csv"},
                         Shards.path()).Exit, 0);
        // The runs' pictures, in the shards' folders, are those of the one process.
        QCOMPARE(Read(Shards.filePath("shard4/p18.png")), Read(One.filePath("p18.png")));

        const QStringList Outputs{"--summary", "all.csv", "--heatmap", "heat.png", "--heatmap-data", "heat.csv",
                                  "--contact-sheet", "sheet-{seed}.png"};
        const TResult Merged = Cli(QStringList{"merge", "s3.csv", "s1.csv", "s4.csv", "s2.csv"} + Outputs, Shards.path());
        QCOMPARE(Merged.Exit, 0);
        for (const QString File : {"all.csv", "heat.png", "heat.csv", "sheet-5.png", "sheet-6.png"})
            QVERIFY2(Read(Shards.filePath(File)) == Read(One.filePath(File)) && !Read(One.filePath(File)).isEmpty(), qPrintable(File));
        QCOMPARE(Cli({"merge", "s1.csv", "s2.csv", "s3.csv", "s4.csv"}, Shards.path()).Out, Read(One.filePath("all.csv")));

        // Runs missing, and doubled.
        for (const QString File : {"all.csv", "heat.png", "heat.csv", "sheet-5.png", "sheet-6.png"})
            QVERIFY(QFile::remove(Shards.filePath(File)));
        const TResult Missing = Cli(QStringList{"merge", "s1.csv", "s4.csv"} + Outputs, Shards.path());
        QCOMPARE(Missing.Exit, 1);
        QVERIFY2(Missing.Err.contains("9 of 18 runs: missing runs 5-13\n"), Missing.Err.constData());
        const TResult Doubled = Cli(QStringList{"merge", "s1.csv", "s2.csv", "s2.csv", "s3.csv", "s4.csv"} + Outputs, Shards.path());
        QCOMPARE(Doubled.Exit, 1);
        QVERIFY2(Doubled.Err.contains("doubled runs 5-9\n"), Doubled.Err.constData());
        for (const QString File : {"all.csv", "heat.png", "heat.csv", "sheet-5.png"})
            QVERIFY2(!QFile::exists(Shards.filePath(File)), qPrintable(File));
        // An output that cannot be written is found before the first is written.
        const TResult Unwritable =
            Cli(QStringList{"merge", "s1.csv", "s2.csv", "s3.csv", "s4.csv", "--summary", "all.csv", "--heatmap-data", "heat.csv",
                            "--contact-sheet", "sheet-{seed}.png", "--heatmap", "nodir/heat.png"},
                Shards.path());
        QCOMPARE(Unwritable.Exit, 1);
        QCOMPARE(Unwritable.Err, QByteArray("orvendale-cli merge: cannot write nodir/heat.png: the folder nodir does not exist\n"));
        for (const QString File : {"all.csv", "heat.csv", "sheet-5.png", "sheet-6.png"})
            QVERIFY2(!QFile::exists(Shards.filePath(File)), qPrintable(File));
        const TResult Allowed = Cli({"merge", "s1.csv", "s4.csv", "--allow-missing", "--summary", "part.csv"}, Shards.path());
        QCOMPARE(Allowed.Exit, 0);
        QCOMPARE(Column(Read(Shards.filePath("part.csv")), 0),
                 QByteArrayList({"1", "2", "3", "4", "14", "15", "16", "17", "18"}));
        // Shards of another sweep.
        QCOMPARE(Cli(Sweep + QStringList{"--png", "shard{shard}/p{run}.png", "--steps", "2", "--shard", "2/4", "--summary", "other{shard}.csv"},
                     Shards.path()).Exit, 0);
        const TResult Other = Cli({"merge", "s1.csv", "other2.csv"}, Shards.path());
        QCOMPARE(Other.Exit, 2);
        QVERIFY2(Other.Err.contains("record different sweeps: steps: null there, 2 here"), Other.Err.constData());
        const TResult Help = Cli({"merge", "--help"}, Shards.path());
        QVERIFY(Help.Out.startsWith("Usage: orvendale-cli merge [options] SUMMARY..."));
        // There are no Qt options to list: --help-all is --help, and not offered.
        QVERIFY2(!Help.Out.contains("help-all") && !Help.Out.contains("Qt"), Help.Out.constData());
        const TResult HelpAll = Cli({"merge", "--help-all"}, Shards.path());
        QCOMPARE(HelpAll.Exit, 0);
        QCOMPARE(HelpAll.Out, Help.Out);
    }

    // The fingerprint holds every value that defines a run, so shards and resumes that differ in
    // one are refused, the difference named by its key and both values whole.
    // Outputs are recorded relative to the summary's folder: the folder moved (or mounted elsewhere
    // on another node) resumes, takes its next shard and merges, its pictures found where they went.
    void movedFolder()
    {
        QTemporaryDir Top;
        for (const char* Folder : {"reference", "here"})
            QVERIFY(QDir(Top.path()).mkpath(Folder));
        const QString Here = Top.filePath("here"), There = Top.filePath("there");
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,2:0,5:4", "--death-age", "8", "--death-age", "9",
                                                     "--steps", "3", "--png", "p{run}.png"};
        const QStringList Whole = Sweep + QStringList{"--summary", "whole.csv"};
        const QStringList Shard = Sweep + QStringList{"--summary", "s{shard}.csv", "--shard"};
        QCOMPARE(Cli(Whole, Top.filePath("reference")).Exit, 0);
        const QByteArray Reference = Read(Top.filePath("reference/whole.csv"));
        QCOMPARE(Cli(Shard + QStringList{"1/2"}, Here).Exit, 0);
        // A sweep stopped after three rows, as a crash leaves it.
        QCOMPARE(Cli(Whole, Here).Exit, 0);
        const QList<QByteArray> Lines = Reference.split('\n');
        Write(Here + "/whole.csv", Lines.mid(0, 4).join('\n') + '\n');
        QVERIFY(QDir().rename(Here, There));

        const TResult Resumed = Cli(Whole + QStringList{"--resume"}, There);
        QVERIFY2(Resumed.Exit == 0, Resumed.Err.constData());
        QCOMPARE(Read(There + "/whole.csv"), Reference);
        QCOMPARE(Cli(Shard + QStringList{"2/2"}, There).Exit, 0);
        const TResult Merged = Cli({"merge", "s1.csv", "s2.csv", "--summary", "all.csv", "--contact-sheet", "sheet.png"}, There);
        QVERIFY2(Merged.Exit == 0, Merged.Err.constData());
        QCOMPARE(Read(There + "/all.csv"), Reference);
        QVERIFY(!QImage(There + "/sheet.png").isNull());
    }

    void fingerprintDifferences_data()
    {
        Columns<QStringList, QStringList, QString>("First", "Second", "Message");
        const QStringList Design = Grid + QStringList{"--design", "design.csv", "--steps", "2"};
        QTest::newRow("design's death age, resumed") << Design + QStringList{"--death-age", "20", "--summary", "s.csv"}
                                                     << Design + QStringList{"--death-age", "90", "--summary", "s.csv", "--resume"}
                                                     << "cannot resume: s.csv.json records another sweep: design.death_age: \"20\" there, \"90\" here";
        QTest::newRow("design's death age, shards")
            << Design + QStringList{"--death-age", "20", "--shard", "1/2", "--summary", "s{shard}.csv"}
            << Design + QStringList{"--death-age", "90", "--shard", "2/2", "--summary", "s{shard}.csv"}
            << "s1.csv.json and s2.csv.json record different sweeps: design.death_age: \"20\" there, \"90\" here";
        QTest::newRow("threshold of a design without one") << Design + QStringList{"--threshold", "0,3", "--summary", "s.csv"}
                                                           << Design + QStringList{"--threshold", "0,4", "--summary", "s.csv", "--resume"}
                                                           << "design.threshold: \"0,3\" there, \"0,4\" here";
        // Values given one by one are recorded one by one: long lists, shown whole.
        const auto Thresholds = [](int Count) {
            QStringList Values;
            for (int n = 1; n <= Count; ++n)
                Values << "--threshold" << QString::number(n / 100.0).replace('.', ',');
            return Values;
        };
        QTest::newRow("long lists whole")
            << Grid + Thresholds(30) + QStringList{"--steps", "1", "--summary", "s.csv"}
            << Grid + Thresholds(30) + QStringList{"--steps", "1", "--death-age", "80", "--death-age", "81", "--summary", "s.csv", "--resume"}
            << "death_ages: [\"80\"] there, [\"80\",\"81\"] here";
        QTest::newRow("long lists whole, the longer side")
            << Grid + Thresholds(30) + QStringList{"--steps", "1", "--summary", "s.csv"}
            << Grid + Thresholds(31) + QStringList{"--steps", "1", "--summary", "s.csv", "--resume"}
            << "0,28\",\"0,29\",\"0,3\"] there, [\"0,01\",";
    }
    void fingerprintDifferences()
    {
        QFETCH(QStringList, First);
        QFETCH(QStringList, Second);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        Write(Folder.filePath("design.csv"), "seed,random\n1,on\n2,on\n3,off\n4,on\n");
        QCOMPARE(Cli(First, Folder.path()).Exit, 0);
        const QMap<QString, QByteArray> Before = Tree(Folder.path());
        TResult Run = Cli(Second, Folder.path());
        if (Second.contains("--shard")) {
            QCOMPARE(Run.Exit, 0);
            Run = Cli({"merge", "s1.csv", "s2.csv", "--summary", "all.csv"}, Folder.path());
            QVERIFY(!QFile::exists(Folder.filePath("all.csv")));
        } else {
            QCOMPARE(Tree(Folder.path()), Before);
        }
        QCOMPARE(Run.Exit, 2);
        QVERIFY2(Run.Err.contains(Message.toUtf8()) && Run.Err.count('\n') == 1 && !Run.Err.contains("..."), Run.Err.constData());
        // The last list must be seen whole to see where it differs.
        if (QByteArray(QTest::currentDataTag()).contains("longer side"))
            QVERIFY2(Run.Err.endsWith("\"0,3\",\"0,31\"] here\n"), Run.Err.constData());
    }

    // A state is read once, and its content is what the fingerprint records: through a pipe or a
    // FIFO as from its file, and two states differ through pipes too.
    void stateThroughPipe_data()
    {
        Columns<QString>("Given");
        QTest::newRow("pipe") << "<(cat a.state)";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("pipe of a state with CRLF lines") << "<(sed 's/$/\\r/' a.state)";
    }
    void stateThroughPipe()
    {
        QFETCH(QString, Given);
        QTemporaryDir Folder;
        for (const char* Seed : {"1", "2"})
            QCOMPARE(Cli(Grid + QStringList{"--random", "on", "--seed", Seed, "--steps", "2", "--save-state",
                                            QStringLiteral("%1.state").arg(QLatin1Char(Seed[0] == '1' ? 'a' : 'b'))},
                         Folder.path()).Exit, 0);
        const QString Sweep = Grid.join(' ') + " --steps 2 --threshold 0,4:0,5:2 --quiet";
        QCOMPARE(Cli(Grid + QStringList{"--steps", "2", "--threshold", "0,4:0,5:2", "--load-state", "a.state", "--summary", "file.csv"},
                     Folder.path()).Exit, 0);
        QVERIFY(mkfifo(QFile::encodeName(Folder.filePath("fifo")).constData(), 0600) == 0);
        // The FIFO's writer; killed with the shell if the program never opens it.
        const QString Writer = Given == "fifo" ? QStringLiteral("(cat a.state > fifo &); ") : QString();
        const TResult Piped = Shell(Writer + QStringLiteral("timeout 60 \"$CLI\" %1 --load-state %2 --summary piped.csv").arg(Sweep, Given),
                                    Folder.path());
        QVERIFY2(Piped.Exit == 0, Piped.Err.constData());
        const auto StateHash = [&](const char* Summary) {
            return QJsonDocument::fromJson(Read(Folder.filePath(Summary))).object().value("load_state_content_sha256").toString();
        };
        QCOMPARE(StateHash("piped.csv.json").size(), 64);
        QCOMPARE(StateHash("piped.csv.json"), StateHash("file.csv.json"));
        QCOMPARE(Read(Folder.filePath("piped.csv")), Read(Folder.filePath("file.csv")));
        // Shards from two states through pipes are two sweeps.
        const TResult Shards = Shell(QStringLiteral("\"$CLI\" %1 --load-state <(cat a.state) --shard 1/2 --summary 's{shard}.csv' && "
                                                    "\"$CLI\" %1 --load-state <(cat b.state) --shard 2/2 --summary 's{shard}.csv' && "
                                                    "\"$CLI\" merge s1.csv s2.csv")
                                         .arg(Sweep),
                                     Folder.path());
        QCOMPARE(Shards.Exit, 2);
        QVERIFY2(Shards.Err.contains("record different sweeps: load_state_content_sha256: "), Shards.Err.constData());
    }

    // No file a sweep or a merge reads is among what it writes, by identity: refused in one line
    // before anything is written, under --check too.
    void inputsAndOutputs_data()
    {
        Columns<QStringList, QString>("Arguments", "Message");
        const QStringList Design = Grid + QStringList{"--design", "design.csv", "--steps", "2"};
        QTest::newRow("design as the summary") << Design + QStringList{"--summary", "design.csv"}
                                               << "--summary 'design.csv' would write over the input --design 'design.csv'";
        QTest::newRow("design as the summary, checked") << Design + QStringList{"--summary", "design.csv", "--check"}
                                                        << "--summary 'design.csv' would write over the input --design 'design.csv'";
        QTest::newRow("design through a link") << Design + QStringList{"--summary", "link.csv"}
                                               << "--summary 'link.csv' would write over the input --design 'design.csv'";
        QTest::newRow("design as a run's series") << Grid + QStringList{"--design", "d1.csv", "--steps", "2", "--series", "d{run}.csv"}
                                                  << "--series 'd1.csv' (run 1) would write over the input --design 'd1.csv'";
        QTest::newRow("loaded state as a run's state")
            << Grid + QStringList{"--load-state", "st1.state", "--steps", "2", "--threshold", "0,4:0,5:2", "--save-state", "st{run}.state"}
            << "--save-state 'st1.state' (run 1) would write over the input --load-state 'st1.state'";
        QTest::newRow("merge over a shard's rows") << QStringList{"merge", "s1.csv", "s2.csv", "--heatmap-data", "s2.csv"}
                                                   << "--heatmap-data 's2.csv' would write over the input summary 's2.csv'";
        QTest::newRow("merge over a shard's fingerprint") << QStringList{"merge", "s1.csv", "s2.csv", "--summary", "s1.csv.json"}
                                                          << "--summary 's1.csv.json' would write over the input fingerprint 's1.csv.json'";
        QTest::newRow("merge's sheet over a run's picture")
            << QStringList{"merge", "s1.csv", "s2.csv", "--contact-sheet", "p3.png"}
            << "--contact-sheet 'p3.png' would write over the input run's picture '";
        QTest::newRow("merge's pictures in one file")
            << QStringList{"merge", "s1.csv", "s2.csv", "--heatmap", "x.png", "--contact-sheet", "x.png"}
            << "--heatmap 'x.png' and --contact-sheet 'x.png' are one file";
    }
    void inputsAndOutputs()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        Write(Folder.filePath("design.csv"), "threshold\n\"0,4\"\n\"0,5\"\n");
        Write(Folder.filePath("d1.csv"), Read(Folder.filePath("design.csv")));
        QVERIFY(QFile::link("design.csv", Folder.filePath("link.csv")));
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,4:0,5:2", "--death-age", "5:6", "--steps", "2", "--png", "p{run}.png"};
        for (const char* Shard : {"1/2", "2/2"})
            QCOMPARE(Cli(Sweep + QStringList{"--shard", Shard, "--summary", "s{shard}.csv"}, Folder.path()).Exit, 0);
        QCOMPARE(Cli(Grid + QStringList{"--steps", "1", "--save-state", "st1.state"}, Folder.path()).Exit, 0);
        const QMap<QString, QByteArray> Before = Tree(Folder.path());
        const TResult Run = Cli(Arguments, Folder.path());
        QCOMPARE(Run.Exit, 2);
        QVERIFY2(Run.Err.contains(Message.toUtf8()) && Run.Err.count('\n') == 1, Run.Err.constData());
        QCOMPARE(Tree(Folder.path()), Before);
    }

    // The record of a sweep is hard to lose: each summary has its own fingerprint, an unfinished
    // sweep is not started over without --overwrite, and --resume keeps what finished runs wrote.
    void record_data()
    {
        Columns<QString>("Case");
        QTest::newRow("unfinished, started over") << "unfinished";
        QTest::newRow("unfinished, --overwrite") << "overwrite";
        QTest::newRow("a.csv and a.txt") << "two summaries";
        QTest::newRow("fingerprint of an earlier version") << "old name";
        QTest::newRow("resume keeps finished runs' frames") << "frames";
    }
    void record()
    {
        QFETCH(QString, Case);
        QTemporaryDir Folder;
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,4:0,5:2", "--death-age", "5:6", "--steps", "2",
                                                     "--frames", "f{run}", "--summary", "s.csv"};
        QCOMPARE(Cli(Sweep, Folder.path()).Exit, 0);
        const QByteArray Whole = Read(Folder.filePath("s.csv"));
        QCOMPARE(Whole.count('\n'), 5);
        // As a sweep stopped after runs 1 and 2 leaves it.
        Write(Folder.filePath("s.csv"), WithoutRuns(Whole, {3, 4}));
        if (Case == "unfinished") {
            const TResult Run = Cli(Sweep, Folder.path());
            QCOMPARE(Run.Exit, 2);
            QVERIFY2(Run.Err.contains("s.csv records this sweep unfinished (2 of 4 runs): give --resume to go on with it, "
                                      "or --overwrite to start it anew\n"),
                     Run.Err.constData());
            QCOMPARE(Read(Folder.filePath("s.csv")), WithoutRuns(Whole, {3, 4}));
            QCOMPARE(Cli(Sweep + QStringList{"--check"}, Folder.path()).Exit, 2);
        } else if (Case == "overwrite") {
            QCOMPARE(Cli(Sweep + QStringList{"--overwrite"}, Folder.path()).Exit, 0);
            QCOMPARE(Read(Folder.filePath("s.csv")), Whole);
        } else if (Case == "two summaries") {
            // Another sweep's summary beside it, of another extension, leaves this one's record.
            QCOMPARE(Cli(Grid + QStringList{"--steps", "3", "--summary", "s.txt"}, Folder.path()).Exit, 0);
            const TResult Run = Cli(Sweep + QStringList{"--resume"}, Folder.path());
            QVERIFY2(Run.Exit == 0, Run.Err.constData());
            QCOMPARE(Read(Folder.filePath("s.csv")), Whole);
            QVERIFY(QFile::exists(Folder.filePath("s.txt.json")));
        } else if (Case == "old name") {
            QVERIFY(QFile::rename(Folder.filePath("s.csv.json"), Folder.filePath("s.json")));
            const TResult Run = Cli(Sweep + QStringList{"--resume"}, Folder.path());
            QVERIFY2(Run.Exit == 0, Run.Err.constData());
            QCOMPARE(Read(Folder.filePath("s.csv")), Whole);
        } else {
            // The finished runs' frames stay; the runs that run again have their own frames
            // removed and drawn again: the folder ends as the uninterrupted sweep's.
            const QMap<QString, QByteArray> Before = Tree(Folder.path(), {"s.csv", "s.csv.json"});
            const TResult Run = Cli(Sweep + QStringList{"--resume"}, Folder.path());
            QVERIFY2(Run.Exit == 0, Run.Err.constData());
            QCOMPARE(Tree(Folder.path(), {"s.csv", "s.csv.json"}), Before);
            QCOMPARE(Read(Folder.filePath("s.csv")), Whole);
        }
    }

    // --resume removes no file the sweep did not write: with nothing recorded it refuses frames
    // already there as a fresh sweep does, and a run that runs again has only its own frames
    // removed (by their texts); anything else there is refused, naming it, and left as it was.
    void resumeFrames_data()
    {
        Columns<QString, int, QString>("Case", "Exit", "Message");
        const QString Hint = QStringLiteral(" (--resume removes only frames this sweep wrote: move it away, or give --overwrite to "
                                            "start the sweep anew)\n");
        QTest::newRow("nothing recorded, another run's frames")
            << "unrecorded" << 2 << "orvendale-cli: --frames f1 already holds 11 frame_*.png files: give --overwrite to remove them first\n";
        QTest::newRow("recorded, the run's own frames") << "own" << 0 << "";
        QTest::newRow("recorded, another run's frame")
            << "other run" << 2
            << "orvendale-cli: cannot resume: f3/frame_000001.png is not a frame of run 3 of this sweep: its Run is '1', the run's '3'" + Hint;
        QTest::newRow("recorded, a file that is no frame")
            << "no picture" << 2
            << "orvendale-cli: cannot resume: f3/frame_999999.png is not a frame of run 3 of this sweep: cannot read f3/frame_999999.png: "
               "not a PNG file" + Hint;
    }
    void resumeFrames()
    {
        QFETCH(QString, Case);
        QFETCH(int, Exit);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,4:0,5:2", "--death-age", "5:6", "--steps", "2",
                                                     "--frames", "f{run}", "--summary", "s.csv", "--resume"};
        QMap<QString, QByteArray> Whole;
        if (Case == "unrecorded") {
            // A single run of more steps wrote its frames where the sweep's first run writes its own.
            QCOMPARE(Cli(Grid + QStringList{"--steps", "10", "--frames", "f1"}, Folder.path()).Exit, 0);
        } else {
            QCOMPARE(Cli(Sweep, Folder.path()).Exit, 0);
            Whole = Tree(Folder.path(), {"s.csv.json"});
            // As a sweep stopped after runs 1 and 2 leaves it, runs 3 and 4 drawn.
            Write(Folder.filePath("s.csv"), WithoutRuns(Read(Folder.filePath("s.csv")), {3, 4}));
            if (Case == "other run")
                Write(Folder.filePath("f3/frame_000001.png"), Read(Folder.filePath("f1/frame_000001.png")));
            else if (Case == "no picture")
                Write(Folder.filePath("f3/frame_999999.png"), "stale\n");
        }
        const QMap<QString, QByteArray> Before = Tree(Folder.path());
        const TResult Run = Cli(Sweep, Folder.path());
        QCOMPARE(Run.Exit, Exit);
        QCOMPARE(QString::fromUtf8(Run.Err), Message);
        if (Exit == 0)
            QCOMPARE(Tree(Folder.path(), {"s.csv.json"}), Whole);
        else
            QCOMPARE(Tree(Folder.path()), Before);
    }

    // Every file a kept row stands for is checked by what it says of itself: one that another sweep
    // wrote at the run's name (seed 99, 60 steps) is refused by --resume and merge and named by
    // verify, and stays; a run whose file is gone runs again on --resume, merge leaves it to verify.
    void keptFiles_data()
    {
        // File: run 1's file that another sweep's takes the place of, or that is removed (Foreign false).
        Columns<QString, QString, QString, bool, int, QString>("Command", "Movie", "File", "Foreign", "Exit", "Message");
        const QString Seed = QStringLiteral("its Seed is '99', the run's '1'");
        const struct {
            const char* Name;
            const char* File;
            QString Message;
        } Foreign[] = {
            {"picture", "p1.png", "p1.png is not the picture of run 1 of this sweep: " + Seed},
            {"state", "s1.state", "s1.state is not the state of run 1 of this sweep: its step is 60, the run's 8"},
            {"movie", "m1.gif", "m1.gif is not the movie of run 1 of this sweep: " + Seed},
            {"series", "t1.csv", "t1.csv is not the series of run 1 of this sweep: its last step is '60', the run's '8'"},
            {"frames", "f1", "f1/frame_000000.png is not a frame of run 1 of this sweep: " + Seed},
        };
        // Every kind of file on --resume; merge and verify check them with the same reader.
        for (const auto& Each : Foreign)
            for (const char* Command : {"resume", "merge", "verify"})
                if (QByteArrayView(Command) == "resume" || QByteArrayView(Each.Name) == "state" || QByteArrayView(Each.Name) == "frames")
                    QTest::addRow("%s, another sweep's %s", Command, Each.Name)
                        << Command << "m{run}.gif" << Each.File << true << (QByteArrayView(Command) == "verify" ? 1 : 2) << Each.Message;
        QTest::newRow("resume, another sweep's video")
            << "resume" << "m{run}.mp4" << "m1.mp4" << true << 2 << "m1.mp4 is not the movie of run 1 of this sweep: " + Seed;
        for (const char* Gone : {"s1.state", "f1"})
            for (const char* Command : {"resume", "merge", "verify"})
                QTest::addRow("%s, %s gone", Command, Gone)
                    << Command << "m{run}.gif" << Gone << false << (QByteArrayView(Command) == "verify" ? 1 : 0)
                    << (QByteArrayView(Command) == "verify" ? QString(Gone) + " is missing" : QString());
        QTest::newRow("verify, the sweep as written") << "verify" << "m{run}.gif" << "" << false << 0 << "";
        QTest::newRow("verify, one shard's summary") << "verify one" << "m{run}.gif" << "" << false << 1
                                                     << "s1.csv: no row of runs 3-4";
    }
    void keptFiles()
    {
        QFETCH(QString, Command);
        QFETCH(QString, Movie);
        QFETCH(QString, File);
        QFETCH(bool, Foreign);
        QFETCH(int, Exit);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        const QStringList Outputs{"--steps", "8", "--random", "on", "--png", "p{run}.png", "--save-state", "s{run}.state",
                                  "--movie", Movie, "--series", "t{run}.csv", "--frames", "f{run}"};
        const QStringList Sweep = Grid + Outputs + QStringList{"--seed", "1:4", "--summary", "s{shard}.csv"};
        for (const char* Shard : {"1/2", "2/2"})
            QCOMPARE(Cli(Sweep + QStringList{"--shard", Shard}, Folder.path()).Exit, 0);
        const QStringList Fingerprints{"s1.csv.json", "s2.csv.json"};
        const QMap<QString, QByteArray> Whole = Tree(Folder.path(), Fingerprints);
        const QString Path = Folder.filePath(File);
        if (!File.isEmpty()) {
            QVERIFY(QFileInfo(Path).isDir() ? QDir(Path).removeRecursively() : QFile::remove(Path));
            if (Foreign) {
                // The same names written by another sweep, as a second study in the same folder would.
                const QString Other = Folder.filePath("other");
                QVERIFY(QDir().mkpath(Other));
                QStringList Longer = Outputs;
                Longer.replace(1, "60");
                QCOMPARE(Cli(Grid + Longer + QStringList{"--seed", "99"}, Other).Exit, 0);
                const QMap<QString, QByteArray> Theirs = Tree(Other);
                for (auto It = Theirs.begin(); It != Theirs.end(); ++It)
                    if (It.key() == File || It.key().startsWith(File + "/")) {
                        QVERIFY(QDir().mkpath(QFileInfo(Folder.filePath(It.key())).path()));
                        Write(Folder.filePath(It.key()), It.value());
                    }
                QVERIFY(QDir(Other).removeRecursively());
            }
        }
        // Shard 1 stopped after its run 1: run 2 runs on --resume, run 1's files are kept.
        if (Command == "resume")
            Write(Folder.filePath("s1.csv"), WithoutRuns(Read(Folder.filePath("s1.csv")), {2}));
        const QMap<QString, QByteArray> Before = Tree(Folder.path());
        TResult Run;
        if (Command == "resume") {
            Run = Cli(Sweep + QStringList{"--shard", "1/2", "--resume"}, Folder.path());
        } else if (Command == "merge") {
            Run = Cli({"merge", "s1.csv", "s2.csv", "--summary", "all.csv"}, Folder.path());
        } else {
            Run = Cli(Command == "verify one" ? QStringList{"verify", "s1.csv"} : QStringList{"verify", "s1.csv", "s2.csv"}, Folder.path());
        }
        QCOMPARE(Run.Exit, Exit);
        if (Command.startsWith("verify")) {
            // One line per file: the first is compared (a folder of another run's frames has a line for each).
            QCOMPARE(QString::fromUtf8(Run.Out.left(Run.Out.indexOf('\n') + 1)), Message.isEmpty() ? Message : Message + "\n");
            QCOMPARE(Run.Err, QByteArray());
        } else if (Exit != 0) {
            QCOMPARE(QString::fromUtf8(Run.Err), Command == "resume" ? "orvendale-cli: cannot resume: " + Message + "\n"
                                                                     : "orvendale-cli merge: " + Folder.path() + "/" + Message + "\n");
        } else {
            QVERIFY2(Run.Err.isEmpty(), Run.Err.constData());
        }
        if (Exit != 0 || Command == "merge")
            QCOMPARE(Tree(Folder.path(), {"all.csv"}), Before);
        else if (Command == "resume")
            // The gone file's run ran again: the folder is the uninterrupted sweep's.
            QCOMPARE(Tree(Folder.path(), Fingerprints), Whole);
    }

    // Resume and merge check every row they reuse against its run's parameters; rows of runs
    // whose files could not be written run again on --resume.
    void reusedRows_data()
    {
        Columns<QString, QByteArray, QByteArray, int, QString>("Command", "From", "To", "Exit", "Message");
        QTest::newRow("resume, row renumbered") << "resume" << QByteArray("\n2,") << QByteArray("\n4,") << 2
                                                << "cannot resume: s.csv holds run 4 with threshold '0,4', where this sweep's run 4 has '0,5'\n";
        QTest::newRow("merge, row renumbered") << "merge" << QByteArray("\n2,") << QByteArray("\n4,") << 2
                                               << "s1.csv holds run 4 with threshold '0,4', where this sweep's run 4 has '0,5'\n";
        QTest::newRow("resume, write failure run again")
            << "resume" << QByteArray(",step limit,") << QByteArray(",cannot write p2.png: No space left on device,") << 0 << "";
    }
    void reusedRows()
    {
        QFETCH(QString, Command);
        QFETCH(QByteArray, From);
        QFETCH(QByteArray, To);
        QFETCH(int, Exit);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,4:0,5:2", "--death-age", "5:6", "--steps", "2", "--png", "p{run}.png"};
        QCOMPARE(Cli(Sweep + QStringList{"--summary", "s.csv"}, Folder.path()).Exit, 0);
        const QByteArray Whole = Read(Folder.filePath("s.csv"));
        TResult Run;
        if (Command == "resume") {
            // Runs 1 and 2 recorded, run 2 changed.
            QByteArray Part = WithoutRuns(Whole, {3, 4});
            const qsizetype Row = Part.indexOf("\n2,");
            Part = Part.left(Row) + Part.mid(Row).replace(Part.indexOf(From, Row) - Row, From.size(), To);
            Write(Folder.filePath("s.csv"), Part);
            Run = Cli(Sweep + QStringList{"--summary", "s.csv", "--resume"}, Folder.path());
            if (Exit == 0)
                QCOMPARE(Read(Folder.filePath("s.csv")), Whole);
        } else {
            for (const char* Shard : {"1/2", "2/2"})
                QCOMPARE(Cli(Sweep + QStringList{"--shard", Shard, "--summary", "s{shard}.csv"}, Folder.path()).Exit, 0);
            Write(Folder.filePath("s1.csv"), Read(Folder.filePath("s1.csv")).replace(From, To));
            Run = Cli({"merge", "s1.csv", "s2.csv", "--summary", "all.csv"}, Folder.path());
        }
        QCOMPARE(Run.Exit, Exit);
        QVERIFY2(Run.Err.contains(Message.toUtf8()) && Run.Err.count('\n') == (Exit ? 1 : 0), Run.Err.constData());
    }

    // Files that cannot be written fail their runs, reported once per reason as the model's failures
    // are, not once per file. (A limit on the file size: every run's series is too long.)
    void writeFailuresGrouped()
    {
        QTemporaryDir Folder;
        QProcess Process;
        Process.setWorkingDirectory(Folder.path());
        QStringList Arguments{"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", QStringLiteral(ORVENDALE_CLI)};
        Arguments << Grid << QStringList{"--seed", "1:4", "--steps", "200", "--series", "s{run}.csv", "--summary", "runs.csv"};
        Process.start("/bin/bash", Arguments);
        const TResult Run = Finish(Process);
        QCOMPARE(Run.Exit, 1);
        QCOMPARE(Run.Err, QByteArray("orvendale-cli: 4 runs (the first run 1): cannot write s1.csv: File too large\n"));
        QCOMPARE(Column(Read(Folder.filePath("runs.csv")), 10),
                 QByteArrayList({"cannot write s1.csv: File too large", "cannot write s2.csv: File too large",
                                 "cannot write s3.csv: File too large", "cannot write s4.csv: File too large"}));
    }

    // Merge checks a design sweep's rows against the design's runs as it checks a sweep of values.
    void mergedDesignRows_data()
    {
        Columns<QByteArray, QByteArray, QByteArray, int, QString>("From", "To", "DesignAfter", "Exit", "Message");
        const QByteArray Design = "death_age\n5\n6\n7\n8\n";
        QTest::newRow("rows as run") << QByteArray() << QByteArray() << Design << 0 << "";
        QTest::newRow("a row renumbered") << QByteArray("\n2,") << QByteArray("\n4,") << Design << 2
                                          << "s1.csv holds run 4 with death age '6', where this sweep's run 4 has '8'\n";
        QTest::newRow("the design changed since") << QByteArray() << QByteArray() << QByteArray("death_age\n5\n6\n7\n9\n")
                                                  << 2 << "is not the table the sweep ran (its SHA-256 differs)\n";
    }
    void mergedDesignRows()
    {
        QFETCH(QByteArray, From);
        QFETCH(QByteArray, To);
        QFETCH(QByteArray, DesignAfter);
        QFETCH(int, Exit);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        Write(Folder.filePath("design.csv"), "death_age\n5\n6\n7\n8\n");
        for (const char* Shard : {"1/2", "2/2"})
            QCOMPARE(Cli(Grid + QStringList{"--design", "design.csv", "--shard", Shard, "--summary", "s{shard}.csv"}, Folder.path()).Exit, 0);
        if (!From.isEmpty())
            Write(Folder.filePath("s1.csv"), Read(Folder.filePath("s1.csv")).replace(From, To));
        Write(Folder.filePath("design.csv"), DesignAfter);
        const TResult Run = Cli({"merge", "s1.csv", "s2.csv", "--summary", "all.csv"}, Folder.path());
        QCOMPARE(Run.Exit, Exit);
        QVERIFY2(Run.Err.endsWith(Message.toUtf8()) && Run.Err.count('\n') == (Exit ? 1 : 0), Run.Err.constData());
        QCOMPARE(QFile::exists(Folder.filePath("all.csv")), Exit == 0);
    }

    // Resume and merge build the contact sheet from the picture at each run's name, and check by
    // its texts that it is that run's: one of another run or of another sweep is refused, naming
    // the file and the key that differs, before anything is written.
    void foreignPictures_data()
    {
        // Foreign: what takes run 2's picture's place
        Columns<QString, QString, int, QString>("Command", "Foreign", "Exit", "Message");
        const QString OtherSweep = QStringLiteral("is not the picture of run 2 of this sweep: its Grid is '60x60', the run's '24x24'\n");
        const QString OtherRun = QStringLiteral("is not the picture of run 2 of this sweep: its Run is '1', the run's '2'\n");
        QTest::newRow("resume, its own pictures") << "resume" << "" << 0 << "";
        QTest::newRow("resume, a later sweep's picture") << "resume" << "sweep" << 2 << "cannot resume: p2.png " + OtherSweep;
        QTest::newRow("resume, another run's picture") << "resume" << "run" << 2 << "cannot resume: p2.png " + OtherRun;
        QTest::newRow("merge, its own pictures") << "merge" << "" << 0 << "";
        QTest::newRow("merge, a later sweep's picture") << "merge" << "sweep" << 2 << "/p2.png " + OtherSweep;
        QTest::newRow("merge, another run's picture") << "merge" << "run" << 2 << "/p2.png " + OtherRun;
        QTest::newRow("merge, a picture without texts")
            << "merge" << "plain" << 2 << "/p2.png is not the picture of run 2 of this sweep: its Run is none, the run's '2'\n";
    }

    void foreignPictures()
    {
        QFETCH(QString, Command);
        QFETCH(QString, Foreign);
        QFETCH(int, Exit);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,2:0,3:2", "--death-age", "8:9", "--png", "p{run}.png"};
        const QStringList Sheet{"--contact-sheet", "sheet.png"};
        if (Command == "resume") {
            QCOMPARE(Cli(Sweep + QStringList{"--summary", "s.csv"}, Folder.path()).Exit, 0);
            Write(Folder.filePath("s.csv"), WithoutRuns(Read(Folder.filePath("s.csv")), {3, 4}));
        } else {
            for (const char* Shard : {"1/2", "2/2"})
                QCOMPARE(Cli(Sweep + QStringList{"--shard", Shard, "--summary", "s{shard}.csv"}, Folder.path()).Exit, 0);
        }
        const auto Replace = [&](const QString& By) {
            return QFile::remove(Folder.filePath("p2.png")) && QFile::copy(Folder.filePath(By), Folder.filePath("p2.png"));
        };
        if (Foreign == "sweep") {
            // The same sweep on a larger grid, as a later study might run it.
            QVERIFY(QDir(Folder.path()).mkdir("later"));
            QCOMPARE(Cli(QStringList(Sweep).replaceInStrings("24x24", "60x60").replaceInStrings("p{run}", "later/p{run}"),
                         Folder.path()).Exit, 0);
            QVERIFY(Replace("later/p2.png"));
        } else if (Foreign == "run") {
            QVERIFY(Replace("p1.png"));
        } else if (Foreign == "plain") {
            // The same pixels, saved without the texts.
            const QImage Picture(Folder.filePath("p2.png"));
            QVERIFY(QImage(Picture.constBits(), Picture.width(), Picture.height(), Picture.bytesPerLine(), Picture.format())
                        .copy()
                        .save(Folder.filePath("p2.png"), "PNG"));
        }
        const TResult Run = Command == "resume"
                                ? Cli(Sweep + Sheet + QStringList{"--summary", "s.csv", "--resume"}, Folder.path())
                                : Cli(QStringList{"merge", "s1.csv", "s2.csv", "--summary", "all.csv"} + Sheet, Folder.path());
        QCOMPARE(Run.Exit, Exit);
        QVERIFY2(Run.Err.endsWith(Message.toUtf8()) && Run.Err.count('\n') == (Exit ? 1 : 0), Run.Err.constData());
        QCOMPARE(QFile::exists(Folder.filePath("sheet.png")), Exit == 0);
        if (Command == "merge")
            QCOMPARE(QFile::exists(Folder.filePath("all.csv")), Exit == 0);
    }

    // A design that gives each row its seed draws none, so its shards are one sweep; a seed drawn
    // for --random on is recorded and used again by --resume, and the line of an interrupted sweep
    // gives the command that resumes it.
    void drawnSeed_data()
    {
        Columns<QString>("Case");
        QTest::newRow("design with seeds, shards") << "design";
        QTest::newRow("drawn seed, resumed") << "resume";
        QTest::newRow("drawn seed, shards refused") << "shards";
    }
    void drawnSeed()
    {
        QFETCH(QString, Case);
        QTemporaryDir Folder;
        if (Case == "design") {
            Write(Folder.filePath("design.csv"), "threshold,seed\n\"0,4\",1\n\"0,5\",2\n\"0,6\",3\n");
            const QStringList Sweep = Grid + QStringList{"--design", "design.csv", "--random", "on", "--steps", "2"};
            for (const char* Shard : {"1/2", "2/2"})
                QCOMPARE(Cli(Sweep + QStringList{"--shard", Shard, "--summary", "s{shard}.csv"}, Folder.path()).Exit, 0);
            const TResult Merged = Cli({"merge", "s1.csv", "s2.csv", "--summary", "all.csv"}, Folder.path());
            QVERIFY2(Merged.Exit == 0, Merged.Err.constData());
            QCOMPARE(Cli(Sweep + QStringList{"--summary", "one.csv"}, Folder.path()).Exit, 0);
            QCOMPARE(Read(Folder.filePath("all.csv")), Read(Folder.filePath("one.csv")));
            QVERIFY(Read(Folder.filePath("one.csv.json")).contains("\"seeds\": null"));
        } else if (Case == "resume") {
            const QStringList Sweep = Grid + QStringList{"--random", "on", "--threshold", "0,4:0,5:2", "--steps", "2", "--summary", "s.csv"};
            const TResult First = Cli(Sweep, Folder.path());
            QCOMPARE(First.Exit, 0);
            const QByteArray Whole = Read(Folder.filePath("s.csv"));
            Write(Folder.filePath("s.csv"), WithoutRuns(Whole, {2}));
            const TResult Resumed = Cli(Sweep + QStringList{"--resume"}, Folder.path());
            QVERIFY2(Resumed.Exit == 0, Resumed.Err.constData());
            QCOMPARE(Read(Folder.filePath("s.csv")), Whole);
        } else {
            const TResult Run = Cli(Grid + QStringList{"--random", "on", "--steps", "2", "--threshold", "0,4:0,5:2", "--shard", "1/2",
                                                       "--summary", "s{shard}.csv"},
                                    Folder.path());
            QCOMPARE(Run.Exit, 2);
            QVERIFY2(Run.Err.contains("--random on with --shard needs --seed"), Run.Err.constData());
        }
    }

    // An interrupted sweep of a drawn seed names the command that resumes it, seed and all, and
    // that command finishes the sweep as if it had never stopped.
    void drawnSeedResumeCommand()
    {
        QTemporaryDir Folder;
        const QStringList Sweep{"--separator", ",", "--grid", "60x60", "--quiet", "--random", "on", "--threshold", "0,1:0,8:8",
                                "--death-age", "10:40:10", "--png", "p{run}.png", "--summary", "runs.csv", "--jobs", "1"};
        QProcess Process;
        Process.setWorkingDirectory(Folder.path());
        Process.start(QStringLiteral(ORVENDALE_CLI), Sweep);
        QVERIFY(Process.waitForStarted());
        for (int Wait = 0; Wait < 6000 && Read(Folder.filePath("runs.csv")).count('\n') < 2; ++Wait)
            QThread::msleep(5);
        kill(pid_t(Process.processId()), SIGINT);
        const TResult Stopped = Finish(Process);
        if (Stopped.Exit == 0)
            QSKIP("the sweep ended before the signal came");
        QCOMPARE(Stopped.Exit, 128 + SIGINT);
        const QRegularExpression Line(QStringLiteral("resume with: orvendale-cli (.*) --seed (\\d+) --resume\n$"));
        const QRegularExpressionMatch Match = Line.match(QString::fromUtf8(Stopped.Err));
        QVERIFY2(Match.hasMatch(), Stopped.Err.constData());
        const QByteArray Seed = Match.captured(2).toUtf8();
        QVERIFY(Read(Folder.filePath("runs.csv.json")).contains("\"seeds\": [\n        " + Seed + "\n    ]"));
        const TResult Resumed = Shell(QStringLiteral("\"$CLI\" %1 --seed %2 --resume").arg(Match.captured(1), Match.captured(2)),
                                      Folder.path());
        QVERIFY2(Resumed.Exit == 0, Resumed.Err.constData());
        // The same sweep with that seed given from the start.
        QTemporaryDir Whole;
        QCOMPARE(Cli(Sweep + QStringList{"--seed", QString::fromUtf8(Seed)}, Whole.path()).Exit, 0);
        QCOMPARE(Read(Folder.filePath("runs.csv")), Read(Whole.filePath("runs.csv")));
        QCOMPARE(Read(Folder.filePath("p16.png")), Read(Whole.filePath("p16.png")));
    }

    // A fingerprint damaged by hand or by the disk is refused in one line (exit 2) before the
    // merge sizes anything from it: no number or list in it makes the merge allocate more than the
    // rows it reads.
    void damagedFingerprint_data()
    {
        // Value: JSON
        Columns<QString, QString, QString>("Key", "Value", "Reason");
        const QString Runs = QStringLiteral("\"runs\" is not a whole number from 1 to 100000000");
        QTest::newRow("runs negative") << "runs" << "-1" << Runs;
        QTest::newRow("runs beyond memory") << "runs" << "3000000000" << Runs;
        QTest::newRow("runs beyond 64 bits") << "runs" << "1e300" << Runs;
        QTest::newRow("runs a fraction") << "runs" << "5.5" << Runs;
        QTest::newRow("runs a text") << "runs" << "\"6\"" << Runs;
        QTest::newRow("runs missing") << "runs" << "" << Runs;
        QTest::newRow("runs not those of the lists") << "runs" << "7"
                                                     << "\"runs\" is 7, and its thresholds, death ages and seeds make 6 runs";
        QTest::newRow("a huge list of thresholds") << "thresholds" << QStringLiteral("[%1\"0,5\"]").arg(QStringLiteral("\"0,1\",").repeated(200000))
                                                   << "\"runs\" is 6, and its thresholds, death ages and seeds make 400002 runs";
        QTest::newRow("thresholds not texts") << "thresholds" << "[1, 2, 3]" << "\"thresholds\" is not a list of texts";
        QTest::newRow("death ages an object") << "death_ages" << "{}" << "\"death_ages\" is not a list of texts";
        QTest::newRow("seed negative") << "seeds" << "[-1]" << "\"seeds\" holds a value that is no seed";
        QTest::newRow("grid beyond the largest") << "grid" << "\"99999x8\"" << "\"grid\" is not CxR with sides from 1 to 4096";
        QTest::newRow("grid a number") << "grid" << "8" << "\"grid\" is not CxR";
        QTest::newRow("shard of no slices") << "shard" << "\"1/0\"" << "\"shard\" is not K/N";
        QTest::newRow("steps negative") << "steps" << "-3" << "\"steps\" is neither null nor a whole number of steps";
        QTest::newRow("separator a list") << "separator" << "[]" << "\"separator\" is not a text";
        QTest::newRow("design a number") << "design" << "5" << "\"design\" is not an object";
        const QString StartStep = QStringLiteral("\"load_state_step\" is neither null nor the step of a state with its hash");
        QTest::newRow("start step without a state") << "load_state_step" << "4" << StartStep;
        QTest::newRow("start step beyond 32 bits") << "load_state_step" << "3000000000" << StartStep;
    }
    void damagedFingerprint()
    {
        QFETCH(QString, Key);
        QFETCH(QString, Value);
        QFETCH(QString, Reason);
        // One sweep serves every row; each damages a copy of its fingerprint.
        if (!FSmall) {
            FSmall = std::make_unique<QTemporaryDir>();
            QCOMPARE(Cli({"--grid", "8x8", "--threshold", "0,1:0,3:3", "--death-age", "10:20:10", "--steps", "3",
                          "--summary", "all.csv", "--quiet"},
                         FSmall->path())
                         .Exit,
                     0);
        }
        QTemporaryDir Folder;
        Write(Folder.filePath("all.csv"), Read(FSmall->filePath("all.csv")));
        const QString Fingerprint = Folder.filePath("all.csv.json");
        QJsonObject Object = QJsonDocument::fromJson(Read(FSmall->filePath("all.csv.json"))).object();
        QCOMPARE(Object.value("runs").toInteger(), 6);
        if (Value.isEmpty())
            Object.remove(Key);
        else
            Object[Key] = QJsonDocument::fromJson("[" + Value.toUtf8() + "]").array().first();
        Write(Fingerprint, QJsonDocument(Object).toJson());

        const TResult Merged = Cli({"merge", "all.csv", "--summary", "merged.csv"}, Folder.path());
        QCOMPARE(Merged.Exit, 2);
        const QByteArray Expected = "orvendale-cli merge: all.csv.json is not a sweep's fingerprint: " + Reason.toUtf8();
        QVERIFY2(Merged.Err.startsWith(Expected) && Merged.Err.count('\n') == 1 && Merged.Err.endsWith('\n'),
                 Merged.Err.constData());
        QVERIFY(!QFile::exists(Folder.filePath("merged.csv")));
    }

    // A worker thread the system refuses (under a limit of address space its stack cannot be
    // mapped) leaves the runs to the threads there are, down to the calling thread: every run
    // ends and is in the summary, as without the limit, and one line says why.
    void refusedThreads_data()
    {
        Columns<int, int, QString>("StackKb", "AddressSpaceKb", "Said");
        QTest::newRow("some threads") << 8192 << 1000000
                                      << "orvendale-cli: the system refused a thread after %1 of --jobs 200 "
                                         "(Resource temporarily unavailable): the runs go on %1 at a time\n";
        QTest::newRow("no thread at all") << 2000000 << 1500000
                                          << "orvendale-cli: the system refused the first thread of --jobs 200 "
                                             "(Resource temporarily unavailable): the runs go on one at a time\n";
    }
    void refusedThreads()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the address sanitizer reserves terabytes of address space: it cannot start under a limit of it");
#endif
        QFETCH(int, StackKb);
        QFETCH(int, AddressSpaceKb);
        QFETCH(QString, Said);
        QTemporaryDir Folder;
        const QStringList Sweep{"--grid", "30x30", "--threshold", "0,1:0,9:300", "--death-age", "20", "--quiet"};
        QCOMPARE(Cli(Sweep + QStringList{"--summary", "free.csv", "--jobs", "2"}, Folder.path()).Exit, 0);

        QProcess Limited;
        Limited.setWorkingDirectory(Folder.path());
        Limited.start(QStringLiteral("/bin/bash"),
                      QStringList{"-c", QStringLiteral("ulimit -s %1 && ulimit -v %2 && exec \"$0\" \"$@\"").arg(StackKb).arg(AddressSpaceKb),
                                  QStringLiteral(ORVENDALE_CLI)} +
                          Sweep + QStringList{"--summary", "limited.csv", "--jobs", "200"});
        const TResult Run = Finish(Limited);
        QCOMPARE(Run.Signal, 0);
        QCOMPARE(Run.Exit, 0);
        const QRegularExpression Started(QStringLiteral("after (\\d+) of"));
        const QString Err = QString::fromUtf8(Run.Err);
        QVERIFY2(Err == Said.arg(Started.match(Err).captured(1)), Run.Err.constData());
        QCOMPARE(Read(Folder.filePath("limited.csv")), Read(Folder.filePath("free.csv")));
    }

    // Every picture names the program and the run's parameters in text chunks, and no time: the
    // same run gives the same bytes.
    void provenance()
    {
        QTemporaryDir Folder;
        const QStringList Sweep = Grid + QStringList{"--threshold", "0,2", "--threshold", "0,3", "--death-age", "8", "--death-age", "9",
                                                     "--seed", "77", "--random", "on", "--png", "p{run}.png", "--frames",
                                                     "f{run}", "--every", "4", "--plot", "c{run}.png", "--heatmap", "h.png",
                                                     "--contact-sheet", "s.png", "--summary", "runs.csv"};
        QCOMPARE(Cli(Sweep, Folder.path()).Exit, 0);
        const QByteArray First = Read(Folder.filePath("p3.png"));
        QCOMPARE(Cli(Sweep + QStringList{"--overwrite"}, Folder.path()).Exit, 0);
        QCOMPARE(Read(Folder.filePath("p3.png")), First);
        QVERIFY(!First.contains("tIME"));

        const QString Software = QStringLiteral("orvendale-cli " ORVENDALE_VERSION);
        const QMap<QString, QString> Run3{{"Software", Software}, {"Run", "3"}, {"Threshold", "0,3"}, {"Death age", "8"},
                                          {"Separator", ","}, {"Aging", "on"}, {"Random", "on"}, {"Seed", "77"},
                                          {"Grid", "24x24"}};
        const QMap<QString, QString> Sweeps{{"Software", Software}, {"Thresholds", "[\"0,2\",\"0,3\"]"},
                                            {"Death ages", "[\"8\",\"9\"]"}, {"Separator", ","}, {"Aging", "on"},
                                            {"Random", "on"}, {"Seeds", "[77]"}, {"Grid", "24x24"},
                                            {"Steps", "until the automatic stop"}};
        const std::pair<const char*, QString> Pictures[] = {{"p3.png", "8"}, {"f3/frame_000004.png", "4"}, {"c3.png", "8"},
                                                            {"h.png", ""}, {"s.png", ""}};
        for (const auto& [Name, Step] : Pictures) {
            const QImage Picture(Folder.filePath(QLatin1String(Name)));
            QVERIFY2(!Picture.isNull(), Name);
            QMap<QString, QString> Expected = Step.isEmpty() ? Sweeps : Run3;
            if (!Step.isEmpty())
                Expected.insert("Step", Step);
            // The contact sheet shows the runs of one seed, and names it.
            if (QLatin1String(Name) == QLatin1String("s.png"))
                Expected.insert("Seed", "77");
            QMap<QString, QString> Got;
            for (const QString& Key : Picture.textKeys())
                Got.insert(Key, Picture.text(Key));
            QCOMPARE(Got, Expected);
        }
    }

    // A sweep from a loaded state says so: every summary row ends in the state's step and content
    // hash, every picture names them in place of a set-up's random cells and seed, merged shards
    // keep them, and each state saved records the plan, the same for every shard and process of
    // the sweep, with the set-up the loaded cells came from.
    void provenanceFromAState()
    {
        QTemporaryDir Folder;
        QCOMPARE(Cli(Grid + QStringList{"--threshold", "0,3", "--death-age", "8", "--random", "on", "--seed", "77", "--steps",
                                        "3", "--save-state", "start.state"},
                     Folder.path()).Exit, 0);
        const QStringList Sweep = Grid + QStringList{"--load-state", "start.state", "--threshold", "0,2", "--threshold", "0,3",
                                                     "--death-age", "8", "--death-age", "9", "--png", "p{run}.png",
                                                     "--save-state", "st{run}.state"};
        QCOMPARE(Cli(Sweep + QStringList{"--summary", "runs.csv"}, Folder.path()).Exit, 0);
        const QJsonObject Fingerprint = QJsonDocument::fromJson(Read(Folder.filePath("runs.csv.json"))).object();
        const QString Hash = Fingerprint.value("load_state_content_sha256").toString();
        QCOMPARE(Hash.size(), 64);
        QCOMPARE(Fingerprint.value("load_state_step").toInt(), 3);
        const QByteArray Summary = Read(Folder.filePath("runs.csv"));
        QVERIFY(Summary.startsWith("run,threshold,threshold_value,death_age,aging,random,seed,columns,rows,steps,ending,"
                                   "developed,filled_step,born,died,start_step,start_state_sha256,settled_step,period\n"));
        QCOMPARE(Column(Summary, 15), QByteArrayList(4, "3"));
        QCOMPARE(Column(Summary, 16), QByteArrayList(4, Hash.toLatin1()));

        const QImage Picture(Folder.filePath("p3.png"));
        QMap<QString, QString> Got;
        for (const QString& Key : Picture.textKeys())
            Got.insert(Key, Picture.text(Key));
        const QMap<QString, QString> Expected{{"Software", QStringLiteral("orvendale-cli " ORVENDALE_VERSION)},
                                              {"Run", "3"}, {"Threshold", "0,3"}, {"Death age", "8"}, {"Separator", ","},
                                              {"Aging", "on"}, {"Start state", Hash}, {"Start step", "3"}, {"Grid", "24x24"},
                                              {"Step", "8"}};
        QCOMPARE(Got, Expected);

        const auto RunLines = [&](const QString& Name) {
            const QByteArray State = Read(Folder.filePath(Name));
            return State.mid(State.indexOf("\nthreshold "), State.indexOf("\ncells\n") - State.indexOf("\nthreshold "));
        };
        const QByteArray Saved = RunLines("st3.state");
        QVERIFY2(Saved.startsWith("\nthreshold 0,3\nseparator ,\ndeath-age 8\naging on\nrandom on\nseed 77\nplan "),
                 Saved.constData());
        for (const char* Shard : {"1/2", "2/2"})
            QCOMPARE(Cli(QStringList(Sweep).replaceInStrings("{run}", "-{shard}-{run}") +
                             QStringList{"--shard", Shard, "--summary", "s{shard}.csv"},
                         Folder.path()).Exit, 0);
        QCOMPARE(RunLines("st-2-3.state"), Saved);
        QCOMPARE(RunLines("st-1-1.state").mid(RunLines("st-1-1.state").indexOf("\nplan ")), Saved.mid(Saved.indexOf("\nplan ")));
        const TResult Merged = Cli({"merge", "s1.csv", "s2.csv", "--summary", "all.csv"}, Folder.path());
        QCOMPARE(Merged.Err, QByteArray());
        QCOMPARE(Read(Folder.filePath("all.csv")), Summary);
    }
};

QTEST_MAIN(TestSweeps)
#include "tst_sweeps.moc"
