// Sweeps sized to a precision target (--ci-target) through the built console program: the same
// runs and files for any --jobs, for shards merged and after an interrupted sweep resumed, and the
// refusals of what the target cannot go with.
#include "tests/CliProcess.h"
#include "tests/TestTables.h"

#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

// A sweep of four cells whose seeds spread enough that cells take different numbers of seeds.
const QStringList Target{"--separator", ".", "--grid", "40x40", "--quiet", "--random", "on", "--seed", "7", "--threshold", "0.3",
                         "--threshold", "0.5", "--death-age", "10", "--death-age", "15", "--ci-target", "20", "--max-seeds", "40"};

// The summary's rows as the summary keeps them, and the number of runs it holds.
int Rows(const QByteArray& Summary) { return int(Summary.count('\n')) - 1; }

} // namespace

class TCiTargetTest : public QObject {
    Q_OBJECT
private slots:
    // One process with one job or two: the same summary and heat map data, byte for byte, and the
    // cells took different numbers of seeds.
    void sameForAnyJobs()
    {
        QTemporaryDir One, Two;
        const QStringList Outputs{"--summary", "s.csv", "--heatmap-data", "h.csv"};
        const TResult A = Cli(Target + Outputs + QStringList{"--jobs", "1"}, One.path());
        const TResult B = Cli(Target + Outputs + QStringList{"--jobs", "2"}, Two.path());
        QVERIFY2(A.Exit == 0, A.Err.constData());
        QVERIFY2(B.Exit == 0, B.Err.constData());
        QCOMPARE(Read(Two.filePath("s.csv")), Read(One.filePath("s.csv")));
        QCOMPARE(Read(Two.filePath("h.csv")), Read(One.filePath("h.csv")));
        // Each cell ran its first stage of 20 seeds at least, at most 40, and not all alike; each
        // stopped because its half-width reached the target or it ran 40.
        const QList<QByteArray> Lines = Read(One.filePath("h.csv")).split('\n');
        QCOMPARE(Lines.size(), 6);
        QSet<int> Counts;
        for (int n = 1; n <= 4; ++n) {
            const QList<QByteArray> Field = Lines[n].split(',');
            const int Runs = Field[2].toInt();
            QVERIFY2(Runs >= 20 && Runs <= 40, Lines[n].constData());
            const double HalfWidth = Field[11].toDouble() - Field[7].toDouble();
            QVERIFY2(Runs == 40 || HalfWidth <= 20.0 + 1e-9, Lines[n].constData());
            Counts.insert(Runs);
        }
        QVERIFY2(Counts.size() > 1, Read(One.filePath("h.csv")).constData());
        QCOMPARE(Rows(Read(One.filePath("s.csv"))), Lines[1].split(',')[2].toInt() + Lines[2].split(',')[2].toInt() +
                                                       Lines[3].split(',')[2].toInt() + Lines[4].split(',')[2].toInt());
    }

    // Two shards (split by cell) merged give the summary and heat map data of the whole sweep, and
    // the merge takes the target's measure for its data.
    void shardsMerged()
    {
        QTemporaryDir Whole, Parts;
        const QStringList Measured{"--measure", "steps"};
        QCOMPARE(Cli(Target + Measured + QStringList{"--summary", "s.csv", "--heatmap-data", "h.csv", "--jobs", "2"}, Whole.path()).Exit, 0);
        for (const char* Shard : {"1/2", "2/2"}) {
            const TResult Part = Cli(Target + Measured + QStringList{"--summary", "s{shard}.csv", "--shard", Shard, "--jobs", "2"}, Parts.path());
            QVERIFY2(Part.Exit == 0, Part.Err.constData());
        }
        const TResult Merged = Cli({"merge", "s2.csv", "s1.csv", "--summary", "s.csv", "--heatmap-data", "h.csv"}, Parts.path());
        QVERIFY2(Merged.Exit == 0, Merged.Err.constData());
        QCOMPARE(Read(Parts.filePath("s.csv")), Read(Whole.filePath("s.csv")));
        QCOMPARE(Read(Parts.filePath("h.csv")), Read(Whole.filePath("h.csv")));
        // A shard's rows that the other shard's cells would need are missing: named, nothing written.
        const TResult Half = Cli({"merge", "s1.csv", "--summary", "half.csv"}, Parts.path());
        QCOMPARE(Half.Exit, 1);
        QVERIFY2(Half.Err.contains(": missing runs 81-100, 121-140\n"), Half.Err.constData());
        QVERIFY(!QFile::exists(Parts.filePath("half.csv")));
        // Shards that an earlier rule sized (their target records no first stage) made other runs:
        // refused, not merged as this rule's.
        for (const char* Name : {"s1.csv.json", "s2.csv.json"}) {
            QFile Fingerprint(Parts.filePath(Name));
            QVERIFY(Fingerprint.open(QIODevice::ReadOnly));
            QByteArray Text = Fingerprint.readAll();
            Fingerprint.close();
            QVERIFY(Text.contains("        \"first_stage\": 20,\n"));
            Text.replace("        \"first_stage\": 20,\n", "");
            QVERIFY(Fingerprint.open(QIODevice::WriteOnly | QIODevice::Truncate));
            Fingerprint.write(Text);
        }
        const TResult Earlier = Cli({"merge", "s1.csv", "s2.csv", "--summary", "earlier.csv"}, Parts.path());
        QCOMPARE(Earlier.Exit, 2);
        QVERIFY2(Earlier.Err.contains("\"ci_target\" is not a half-width above 0, the sweep's seeds per cell, a measure and a first "
                                      "stage of 20 seeds"),
                 Earlier.Err.constData());
    }

    // --check under a target prints the plan's bounds as bounds, in words of their own: the most
    // runs there may be, the cells in all and in the shard, and the runs the next round makes for
    // certain beside the most that may still come (none for a finished sweep resumed).
    void check_data()
    {
        Columns<bool, QStringList, QByteArray>("Finished", "Arguments", "Line");
        const QByteArray Whole = "max_runs=160 cells=4 shard=1/1 shard_cells=4 first_cell=1 last_cell=4 first=1 last=160 ";
        QTest::newRow("fresh") << false << QStringList{"--summary", "s.csv"} << Whole + "min_to_run=80 max_to_run=160\n";
        QTest::newRow("finished, resumed") << true << QStringList{"--summary", "s.csv", "--resume"} << Whole + "min_to_run=0 max_to_run=0\n";
        QTest::newRow("second shard")
            << false << QStringList{"--summary", "s{shard}.csv", "--shard", "2/2"}
            << QByteArray("max_runs=160 cells=4 shard=2/2 shard_cells=2 first_cell=3 last_cell=4 first=81 last=160 min_to_run=40 "
                          "max_to_run=80\n");
        QTest::newRow("shard of no cells")
            << false << QStringList{"--summary", "s{shard}.csv", "--shard", "1/5"}
            << QByteArray("max_runs=160 cells=4 shard=1/5 shard_cells=0 first_cell=1 last_cell=0 first=1 last=0 min_to_run=0 "
                          "max_to_run=0\n");
    }
    void check()
    {
        QFETCH(bool, Finished);
        QFETCH(QStringList, Arguments);
        QFETCH(QByteArray, Line);
        QTemporaryDir Folder;
        if (Finished)
            QCOMPARE(Cli(Target + QStringList{"--summary", "s.csv", "--measure", "developed", "--jobs", "2"}, Folder.path()).Exit, 0);
        const TResult Checked = Cli(Target + Arguments + QStringList{"--measure", "developed", "--check"}, Folder.path());
        QVERIFY2(Checked.Exit == 0, Checked.Err.constData());
        QCOMPARE(Checked.Out, Line);
    }

    // A sweep interrupted by SIGINT and resumed ends with the files of one that ran without a break.
    void interruptedAndResumed()
    {
        QTemporaryDir Whole, Broken;
        QStringList Slow = Target + QStringList{"--summary", "s.csv", "--heatmap-data", "h.csv", "--jobs", "2"};
        Slow[Slow.indexOf("--grid") + 1] = "300x300";
        QCOMPARE(Cli(Slow, Whole.path()).Exit, 0);
        bool Sent = false;
        const TResult Stopped = Cli(Slow, Broken.path(), [&](QProcess& Process) {
            if (!Sent && Rows(Read(Broken.filePath("s.csv"))) >= 5) {
                kill(pid_t(Process.processId()), SIGINT);
                Sent = true;
            }
        });
        if (Stopped.Exit == 0)
            QSKIP("the sweep ended before the signal came");
        QCOMPARE(Stopped.Exit, 128 + SIGINT);
        QVERIFY2(Stopped.Err.contains("runs; resume with --resume\n"), Stopped.Err.constData());
        QVERIFY(!QFile::exists(Broken.filePath("h.csv")));
        const TResult Resumed = Cli(Slow + QStringList{"--resume"}, Broken.path());
        QVERIFY2(Resumed.Exit == 0, Resumed.Err.constData());
        QCOMPARE(Read(Broken.filePath("s.csv")), Read(Whole.filePath("s.csv")));
        QCOMPARE(Read(Broken.filePath("h.csv")), Read(Whole.filePath("h.csv")));
        // Another target is another sweep: its resume is refused.
        QStringList Other = Slow + QStringList{"--resume"};
        Other[Other.indexOf("--ci-target") + 1] = "21";
        const TResult Refused = Cli(Other, Broken.path());
        QCOMPARE(Refused.Exit, 2);
        QVERIFY2(Refused.Err.contains("records another sweep"), Refused.Err.constData());
    }
};

QTEST_GUILESS_MAIN(TCiTargetTest)
#include "tst_citarget.moc"
