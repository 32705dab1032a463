// The sweep's fingerprint in process: built from a command line, written and read back whole, and
// compared as a resume and a merge compare it (what tells two sweeps apart, what does not).
#include "cli/options/Options.h"
#include "cli/outputs/Fingerprint.h"
#include "cli/plan/SweepPlan.h"
#include "tests/TestTables.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

class TestFingerprint : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FDir;

    // The fingerprint of the sweep the command line (after the program's name) asks for, planned
    // as the program plans it; the summary goes to the test's folder.
    QJsonObject Of(const QStringList& Arguments)
    {
        TCliCommand Command = ParseCommandLine(QStringList{QStringLiteral("orvendale-cli"), QStringLiteral("--summary"),
                                                           FDir.filePath(QStringLiteral("sweep-{shard}.csv"))} +
                                               Arguments);
        if (Command.Action != TCliCommand::Run)
            throw std::invalid_argument(Command.Output.toStdString());
        PlanSweep(Command.Options);
        return FingerprintOf(Command.Options, QString());
    }

private slots:
    void initTestCase() { QVERIFY(FDir.isValid()); }

    // What is written is what is read back, and the plan's identity does not change on the way.
    void writtenThenRead()
    {
        const QJsonObject Written =
            Of({QStringLiteral("--threshold"), QStringLiteral("0.4:0.6:3"), QStringLiteral("--seed"), QStringLiteral("7"),
                QStringLiteral("--steps"), QStringLiteral("30"), QStringLiteral("--png"), FDir.filePath(QStringLiteral("run-{run}.png")),
                QStringLiteral("--separator"), QStringLiteral(".")});
        const QString Path = FingerprintPath(FDir.filePath(QStringLiteral("written.csv")));
        QCOMPARE(Path, FDir.filePath(QStringLiteral("written.csv.json")));
        QFile File(Path);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(FingerprintBytes(Written));
        File.close();
        const QJsonObject Read = ReadFingerprint(Path);
        QCOMPARE(Read, Written);
        QCOMPARE(PlanIdentity(Read), PlanIdentity(Written));
        QCOMPARE(QString::fromStdString(SweepDifference(Read, Written)), QString());
    }

    // Each field of the fingerprint against the base sweep's: the first key that differs, as a
    // resume and a merge report it (empty where the two are one sweep for them).
    void compared_data()
    {
        // SamePlan: whether the plan's identity is the same; it leaves out what defines no run (the
        // command line, the shard, the outputs' names).
        Columns<QStringList, QString, QString, bool>("Other", "Resume", "Merge", "SamePlan");
        const QString Shard2 = QStringLiteral("shard: \"1/2\" there, \"2/2\" here");
        QTest::newRow("same") << QStringList() << QString() << QString() << true;
        QTest::newRow("command line only") << QStringList{QStringLiteral("--quiet"), QStringLiteral("--jobs"), QStringLiteral("1")}
                                           << QString() << QString() << true;
        QTest::newRow("grid") << QStringList{QStringLiteral("--grid"), QStringLiteral("20x30")}
                              << QStringLiteral("grid: \"101x101\" there, \"20x30\" here")
                              << QStringLiteral("grid: \"101x101\" there, \"20x30\" here") << false;
        QTest::newRow("steps") << QStringList{QStringLiteral("--steps"), QStringLiteral("31")}
                               << QStringLiteral("steps: 30 there, 31 here") << QStringLiteral("steps: 30 there, 31 here") << false;
        // A value that also changes the number of runs is named, not the count that follows from it.
        QTest::newRow("thresholds") << QStringList{QStringLiteral("--threshold"), QStringLiteral("0.4"), QStringLiteral("--threshold"),
                                                   QStringLiteral("0.5"), QStringLiteral("--threshold"), QStringLiteral("0.7")}
                                    << QStringLiteral("thresholds: [\"0.4\",\"0.5\"] there, [\"0.4\",\"0.5\",\"0.7\"] here")
                                    << QStringLiteral("thresholds: [\"0.4\",\"0.5\"] there, [\"0.4\",\"0.5\",\"0.7\"] here") << false;
        QTest::newRow("death ages") << QStringList{QStringLiteral("--death-age"), QStringLiteral("60")}
                                    << QStringLiteral("death_ages: [\"80\"] there, [\"60\"] here")
                                    << QStringLiteral("death_ages: [\"80\"] there, [\"60\"] here") << false;
        QTest::newRow("seeds") << QStringList{QStringLiteral("--seed"), QStringLiteral("8")} << QStringLiteral("seeds: [7] there, [8] here")
                               << QStringLiteral("seeds: [7] there, [8] here") << false;
        QTest::newRow("aging") << QStringList{QStringLiteral("--aging"), QStringLiteral("off")}
                               << QStringLiteral("aging: \"on\" there, \"off\" here") << QStringLiteral("aging: \"on\" there, \"off\" here") << false;
        QTest::newRow("settling") << QStringList{QStringLiteral("--settling")}
                                  << QStringLiteral("settling: nothing there, true here")
                                  << QStringLiteral("settling: nothing there, true here") << false;
        // An output's name is looked for inside the outputs.
        QTest::newRow("output") << QStringList{QStringLiteral("--png"), FDir.filePath(QStringLiteral("other-{run}.png"))}
                                << QStringLiteral("outputs.png: \"run-{run}.png\" there, \"other-{run}.png\" here")
                                << QStringLiteral("outputs.png: \"run-{run}.png\" there, \"other-{run}.png\" here") << true;
        // Another shard of the sweep: another sweep to resume, the same one to merge.
        QTest::newRow("shard") << QStringList{QStringLiteral("--shard"), QStringLiteral("2/2")} << Shard2 << QString() << true;
    }

    void compared()
    {
        QFETCH(QStringList, Other);
        QFETCH(QString, Resume);
        QFETCH(QString, Merge);
        QFETCH(bool, SamePlan);
        // Every option with its value, so that the other sweep's can take their place.
        const QStringList Base{QStringLiteral("--threshold"), QStringLiteral("0.4"), QStringLiteral("--threshold"), QStringLiteral("0.5"),
                               QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--random"), QStringLiteral("on"),
                               QStringLiteral("--steps"), QStringLiteral("30"), QStringLiteral("--separator"), QStringLiteral("."),
                               QStringLiteral("--png"), FDir.filePath(QStringLiteral("run-{run}.png")), QStringLiteral("--shard"),
                               QStringLiteral("1/2")};
        // The other sweep's options take the place of the base's of the same names.
        QStringList Changed;
        for (qsizetype n = 0; n < Base.size(); n += 2)
            if (!Other.contains(Base[n]))
                Changed << Base[n] << Base[n + 1];
        Changed << Other;
        const QJsonObject Recorded = Of(Base), Now = Of(Changed);
        QCOMPARE(QString::fromStdString(SweepDifference(Recorded, Now)), Resume);
        QCOMPARE(QString::fromStdString(ShardsDifference(Recorded, Now)), Merge);
        QCOMPARE(PlanIdentity(Recorded) == PlanIdentity(Now), SamePlan);
    }

    // A sweep of an earlier version kept its fingerprint under the summary's name less its
    // extension: read where only that exists, else beside the summary's whole name.
    void recordedPath()
    {
        const QString Summary = FDir.filePath(QStringLiteral("old.csv"));
        QCOMPARE(RecordedFingerprintPath(Summary), Summary + QStringLiteral(".json"));
        QFile Old(FDir.filePath(QStringLiteral("old.json")));
        QVERIFY(Old.open(QIODevice::WriteOnly));
        Old.close();
        QCOMPARE(RecordedFingerprintPath(Summary), FDir.filePath(QStringLiteral("old.json")));
        QFile New(Summary + QStringLiteral(".json"));
        QVERIFY(New.open(QIODevice::WriteOnly));
        New.close();
        QCOMPARE(RecordedFingerprintPath(Summary), Summary + QStringLiteral(".json"));
    }

    // A file that holds no JSON object is no fingerprint, and the refusal names it.
    void unreadable()
    {
        const QString Path = FDir.filePath(QStringLiteral("array.json"));
        QFile File(Path);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write("[1, 2]");
        File.close();
        try {
            ReadFingerprint(Path);
            QFAIL("an array was read as a fingerprint");
        } catch (const std::runtime_error& Refused) {
            QCOMPARE(QString::fromUtf8(Refused.what()), Path + QStringLiteral(" is not a sweep's fingerprint: no JSON object"));
        }
        try {
            ReadFingerprint(FDir.filePath(QStringLiteral("none.json")));
            QFAIL("a missing file was read");
        } catch (const std::runtime_error& Refused) {
            QVERIFY(QString::fromUtf8(Refused.what()).startsWith(QStringLiteral("cannot read ") + FDir.filePath(QStringLiteral("none.json"))));
        }
    }
};

QTEST_GUILESS_MAIN(TestFingerprint)
#include "tst_fingerprint.moc"
