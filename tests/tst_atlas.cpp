// The threshold class and the atlas through the built console program: the summary's class
// columns read back by --resume, the atlas the same for any --jobs, its bound on runs, and the
// options that belong to it alone.
#include "tests/CliProcess.h"
#include "tests/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QStringList Small{"--separator", ",", "--grid", "15x13", "--death-age", "25", "--quiet"};

// The rows of a CSV file without its header.
QList<QByteArray> Rows(const QByteArray& Csv)
{
    QList<QByteArray> Lines = Csv.trimmed().split('\n');
    Lines.removeFirst();
    return Lines;
}

} // namespace

class TestAtlas : public QObject {
    Q_OBJECT

private slots:
    // A sweep's rows end with each run's class; a resume reads them back and has nothing to run.
    void classColumnsResume()
    {
        QTemporaryDir Folder;
        const QStringList Sweep = Small + QStringList{"--threshold", "0,3", "--threshold", "1", "--threshold-class", "--summary", "s.csv"};
        const TResult First = Cli(Sweep, Folder.path());
        QVERIFY2(First.Exit == 0, First.Err.constData());
        const QByteArray Written = Read(Folder.filePath("s.csv"));
        QVERIFY(Written.startsWith("run,") && Written.contains(",period,threshold_low,threshold_high\n"));
        const QList<QByteArray> Lines = Rows(Written);
        QCOMPARE(Lines.size(), 2);
        // No cell develops at 1: the class runs from 1 up without end.
        QVERIFY2(Lines[1].endsWith(",1,inf"), Lines[1].constData());
        const TResult Again = Cli(Sweep + QStringList{"--resume"}, Folder.path());
        QVERIFY2(Again.Exit == 0, Again.Err.constData());
        QCOMPARE(Read(Folder.filePath("s.csv")), Written);
    }

    // Two shards of a sweep with the classes merge into the one process' summary.
    void classColumnsMerge()
    {
        QTemporaryDir Folder;
        const QStringList Sweep = Small + QStringList{"--threshold", "0,2:0,8:7", "--threshold-class"};
        QVERIFY(Cli(Sweep + QStringList{"--summary", "all.csv"}, Folder.path()).Exit == 0);
        for (const QString Shard : {"1/2", "2/2"})
            QVERIFY(Cli(Sweep + QStringList{"--shard", Shard, "--summary", "s{shard}.csv"}, Folder.path()).Exit == 0);
        const TResult Merged = Cli({"merge", "s1.csv", "s2.csv"}, Folder.path());
        QVERIFY2(Merged.Exit == 0, Merged.Err.constData());
        QCOMPARE(Merged.Out, Read(Folder.filePath("all.csv")));
    }

    // One job or two: the same classes, byte for byte, and the transitions between them.
    void atlasJobs()
    {
        QTemporaryDir Folder;
        QByteArray Atlas, Transitions;
        for (const char* Jobs : {"1", "2"}) {
            const TResult Run = Cli(QStringList{"atlas"} + Small +
                                        QStringList{"--threshold", "0,2:0,8", "--jobs", Jobs, "--measure", "filled",
                                                    "--summary", "atlas.csv", "--transitions", "t.csv"},
                                    Folder.path());
            QVERIFY2(Run.Exit == 0, Run.Err.constData());
            if (Atlas.isEmpty()) {
                Atlas = Read(Folder.filePath("atlas.csv"));
                Transitions = Read(Folder.filePath("t.csv"));
                continue;
            }
            QCOMPARE(Read(Folder.filePath("atlas.csv")), Atlas);
            QCOMPARE(Read(Folder.filePath("t.csv")), Transitions);
        }
        QVERIFY(Rows(Atlas).size() > 10);
        QVERIFY(Rows(Atlas).first().startsWith("1,\"0,2\","));
        QVERIFY(Transitions.startsWith("measure,death_age,seed,below_run,above_run,"));
        QVERIFY(!Rows(Transitions).isEmpty());
    }

    // Past --max-runs the atlas stops with the classes found and says so.
    void atlasBound()
    {
        QTemporaryDir Folder;
        const TResult Run = Cli(QStringList{"atlas"} + Small + QStringList{"--threshold", "0,2:0,8", "--max-runs", "5", "--summary", "a.csv"},
                                Folder.path());
        QCOMPARE(Run.Exit, 1);
        QVERIFY2(Run.Err.contains("stopped at --max-runs 5 with 5 classes found"), Run.Err.constData());
        QCOMPARE(Rows(Read(Folder.filePath("a.csv"))).size(), 5);
        // What a bounded atlas keeps is the range's first classes, however fast its parts went.
        for (const char* Jobs : {"1", "3"}) {
            const QString Name = QStringLiteral("jobs%1.csv").arg(QLatin1String(Jobs));
            const TResult Again = Cli(QStringList{"atlas"} + Small +
                                          QStringList{"--threshold", "0,2:0,8", "--max-runs", "5", "--jobs", Jobs, "--summary", Name},
                                      Folder.path());
            QCOMPARE(Again.Exit, 1);
            QCOMPARE(Read(Folder.filePath(Name)), Read(Folder.filePath("a.csv")));
        }
        // --check says what would run, and runs nothing.
        const TResult Check = Cli(QStringList{"atlas"} + Small + QStringList{"--threshold", "0,2:0,8", "--death-age", "30", "--check",
                                                                             "--summary", "b.csv", "--jobs", "2"},
                                  Folder.path());
        QCOMPARE(Check.Out, QByteArray("atlas combinations=2 from=0,2 to=0,8 max_runs=100000 jobs=2\n"));
        QVERIFY(!QFile::exists(Folder.filePath("b.csv")));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("Arguments");
        QTest::addColumn<QByteArray>("Message");
        QTest::newRow("no range") << (QStringList{"atlas", "--threshold", "0,5", "--summary", "a.csv"} + Small) << QByteArray("--threshold A:B");
        QTest::newRow("downwards") << (QStringList{"atlas", "--threshold", "0,8:0,2", "--summary", "a.csv"} + Small) << QByteArray("runs downwards");
        QTest::newRow("per-run output") << (QStringList{"atlas", "--threshold", "0:1", "--summary", "a.csv", "--png", "r.png"} + Small)
                                        << QByteArray("--png is not an option of the atlas");
        QTest::newRow("sweep with --max-runs") << (QStringList{"--max-runs", "3", "--summary", "a.csv"} + Small)
                                               << QByteArray("options of orvendale-cli atlas");
    }

    void usageErrors()
    {
        QFETCH(QStringList, Arguments);
        QFETCH(QByteArray, Message);
        QTemporaryDir Folder;
        const TResult Run = Cli(Arguments, Folder.path());
        QCOMPARE(Run.Exit, 2);
        QVERIFY2(Run.Err.contains(Message), Run.Err.constData());
        QVERIFY(!QFile::exists(Folder.filePath("a.csv")));
    }
};

QTEST_GUILESS_MAIN(TestAtlas)
#include "tst_atlas.moc"
