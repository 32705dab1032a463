// A run without the window: the counts of its time series against a scan of every cell, the filled
// step, the picture made from the cells' shades against the canvas every cell was drawn on, and
// state files of the earlier program run on.
#include "cli/outputs/RunFiles.h"
#include "media/GreyPng.h"
#include "simulation/Run.h"
#include "simulation/Scenario.h"
#include "simulation/StateFile.h"
#include "tests/RunHelpers.h"
#include "tests/reference/ReferenceStep.h"
#include "tests/TestTables.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include <QFile>
#include <QtTest>

Q_DECLARE_METATYPE(std::string)

namespace {

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

std::vector<std::uint8_t> CanvasGreys(const TCanvas& Canvas)
{
    std::vector<std::uint8_t> Greys(Canvas.Pixels.size());
    for (std::size_t n = 0; n < Greys.size(); ++n)
        Greys[n] = std::uint8_t(Canvas.Pixels[n]);
    return Greys;
}

QByteArray FileBytes(const QString& Name)
{
    QFile File(QStringLiteral(ORVENDALE_STATES "/") + Name);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

} // namespace

class TestRun : public QObject {
    Q_OBJECT

private slots:
    // The designed defaults develop 1, 1, 1, 1, 9, 9, 13, 21, 25, 37, 45, 61 cells in steps 1 to 12,
    // and every new cell is counted as born in its step.
    void defaultSeries()
    {
        TModelRun Run(Settings("0,5", "80", true, false, 12));
        const std::vector<TStepCounts> Series = RunToEnd(Run);
        const std::vector<std::int32_t> Developed{0, 1, 1, 1, 1, 9, 9, 13, 21, 25, 37, 45, 61};
        QCOMPARE(Series.size(), Developed.size());
        for (std::size_t n = 0; n < Series.size(); ++n) {
            QCOMPARE(Series[n].Step, std::int32_t(n));
            QCOMPARE(Series[n].Developed, Developed[n]);
            QCOMPARE(Series[n].Born, n == 0 ? 0 : Developed[n] - Developed[n - 1]);
            QCOMPARE(Series[n].Died, 0);
        }
        // Step 0: the seed's potential 1 spread over the 101 x 101 cells.
        QCOMPARE(Series[0].MeanPotential, 1.0L / 10201);
        QCOMPARE(Run.End(), TRunEnd::StepLimit);
    }

    // Past a short death age cells fall back and develop anew in the same step: each of them is
    // counted as died and as born, and the developed count always follows from the two.
    void bornAndDied()
    {
        TModelRun Run(Settings("0,2", "6", true, true, 40));
        const std::vector<TStepCounts> Series = RunToEnd(Run);
        std::int32_t Died = 0;
        for (std::size_t n = 1; n < Series.size(); ++n) {
            QCOMPARE(Series[n].Developed, Series[n - 1].Developed + Series[n].Born - Series[n].Died);
            Died += Series[n].Died;
        }
        QVERIFY(Died > 0);
        QCOMPARE(Series.back().Developed, DevelopedCount(Run.Sim));
    }

    // Without a step limit the run ends where the window's timer stops; a refused parameter ends
    // it with the error box's text and no step.
    void endings()
    {
        TModelRun Stopped(Settings("0,5", "7", true, false, std::nullopt));
        RunToEnd(Stopped);
        QCOMPARE(Stopped.End(), TRunEnd::AutomaticStop);
        QCOMPARE(Stopped.StepsRun(), 7);

        TModelRun Refused(Settings("0.5", "80", true, false, 5));
        RunToEnd(Refused);
        QCOMPARE(Refused.End(), TRunEnd::Error);
        QCOMPARE(Refused.StepsRun(), 0);
        QCOMPARE(Refused.Error(), std::string("'0.5' is not a valid floating point value."));
    }

    // The first step after which every cell had developed once.
    void filledStep()
    {
        TRunSettings S = Settings("-1", "80", true, false, 3);
        S.TrackFilled = true;
        TModelRun Everything(S);
        RunToEnd(Everything);
        QCOMPARE(Everything.FilledStep(), std::optional<std::int32_t>(1));

        S.Input.ThreshText = "0,5";
        TModelRun Growing(S);
        RunToEnd(Growing);
        QCOMPARE(Growing.FilledStep(), std::nullopt);
    }

    // The filled step the run tracks against every cell watched after every step of an untracked
    // run: random seeds growing into the whole grid within the death age; cells that develop and
    // fall back within a few steps; a grid one cell high (the plain passes); bands of rows on
    // threads.
    void filledStepAgainstEveryCellWatched_data()
    {
        Columns<int, int, std::string, std::string, int, int>("cols", "rows", "thresh", "death", "limit", "threads");
        QTest::newRow("random seeds") << 101 << 101 << std::string("0,5") << std::string("80") << 0 << 1;
        QTest::newRow("short lives") << 40 << 30 << std::string("0,2") << std::string("2") << 300 << 1;
        QTest::newRow("one row") << 57 << 1 << std::string("0,3") << std::string("3") << 300 << 1;
        QTest::newRow("bands on threads") << 101 << 101 << std::string("0,5") << std::string("80") << 0 << 3;
    }

    void filledStepAgainstEveryCellWatched()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(std::string, thresh);
        QFETCH(std::string, death);
        QFETCH(int, limit);
        QFETCH(int, threads);
        TRunSettings Random = Settings(thresh, death, true, true, limit ? std::optional<std::int32_t>(limit) : std::nullopt);
        Random.ColCount = cols;
        Random.RowCount = rows;
        Random.Seed = 7;
        Random.CountSteps = false;
        Random.TrackFilled = true;
        TModelRun Tracked(Random);
        Tracked.Sim.SetThreads(threads, 1);
        RunToEnd(Tracked);
        Random.TrackFilled = false;
        TModelRun Watched(Random);
        Watched.Begin();
        std::vector<bool> Ever(Watched.Sim.Cells.Data().size(), false);
        std::optional<std::int32_t> Filled;
        std::int64_t FellBackBefore = 0;
        do {
            for (std::size_t n = 0; n < Ever.size(); ++n)
                if (Watched.Sim.Cells.Data()[n].State() != 0)
                    Ever[n] = true;
            if (!Filled && std::count(Ever.begin(), Ever.end(), true) == std::ptrdiff_t(Ever.size()))
                Filled = Watched.Sim.StepCount;
            if (!Filled)
                FellBackBefore += Watched.Sim.DiedCells();
        } while (Watched.Step());
        QVERIFY(Filled && *Filled > 1);
        QCOMPARE(Tracked.FilledStep(), Filled);
        QCOMPARE(Tracked.Counts().Developed, Watched.Counts().Developed);
        if (death.size() == 1)
            QVERIFY2(FellBackBefore > 0, "cells fell back before the grid filled");
    }

    // A run's counts step by step against a scan of every cell: developed, born and died, and the
    // mean potential to the last bit, on runs of random set-ups, with one band and with several.
    void countsMatchAFullScan_data()
    {
        Columns<int, int, QString, QString, bool, int>("cols", "rows", "thresh", "death", "aging", "threads");
        QTest::newRow("defaults 101x101") << 101 << 101 << "0,5" << "80" << true << 1;
        QTest::newRow("death age 4, falling back, 3 bands") << 60 << 50 << "0,4" << "4" << true << 3;
        QTest::newRow("aging off, low threshold") << 45 << 30 << "0,1" << "80" << false << 1;
        QTest::newRow("negative death age, every cell white") << 30 << 30 << "0,3" << "-1" << true << 2;
        QTest::newRow("threshold 0, cells of potential 0 wait") << 33 << 21 << "," << "9" << true << 1;
        QTest::newRow("one row, the passes as they stand") << 40 << 1 << "0,2" << "3" << true << 1;
        QTest::newRow("one column") << 1 << 30 << "0,2" << "3" << true << 1;
    }

    void countsMatchAFullScan()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(QString, thresh);
        QFETCH(QString, death);
        QFETCH(bool, aging);
        QFETCH(int, threads);
        for (const std::uint32_t Seed : {1u, 2u, 3u}) {
            TRunSettings S;
            S.Input = TStepInput{thresh.toStdString(), death.toStdString(), aging, ","};
            S.Random = true;
            S.Seed = Seed;
            S.ColCount = cols;
            S.RowCount = rows;
            S.StepLimit = 40;
            S.CountSteps = true;
            TModelRun Run(S);
            Run.Sim.SetThreads(threads, 0);
            Run.Begin();
            std::vector<std::uint8_t> Was(Run.Sim.Cells.Data().size(), 0);
            do {
                Run.Sim.SyncCells();
                const TStepCounts& Counts = Run.Counts();
                std::int32_t Developed = 0, Born = 0, Died = 0;
                const std::vector<TCell>& Cells = Run.Sim.Cells.Data();
                for (std::size_t n = 0; n < Cells.size(); ++n) {
                    const bool Now = Cells[n].State() != 0;
                    const bool BornNow = Run.StepsRun() > 0 && Now && Cells[n].BirthStep == Counts.Step - 1;
                    Developed += Now;
                    Born += BornNow;
                    Died += Run.StepsRun() > 0 && Was[n] && (!Now || BornNow);
                    Was[n] = Now;
                }
                const QString Step = QString("seed %1 step %2").arg(Seed).arg(Counts.Step);
                QVERIFY2(Counts.Developed == Developed, qPrintable(Step));
                QVERIFY2(Counts.Born == Born, qPrintable(Step));
                QVERIFY2(Counts.Died == Died, qPrintable(Step));
                TRoundingGuard Nearest(TRounding::ToNearest);
                const long double Mean = ReferencePotentialSum(Run.Sim) / static_cast<long double>(Cells.size());
                QVERIFY2(SameBits(Counts.MeanPotential, Mean), qPrintable(Step));
            } while (Run.Step());
        }
    }

    // The picture made from the shades against the canvas that every cell was drawn on: after a
    // set-up and along runs (where the window draws only what changed), and of shades of any value
    // (only their low byte counts).
    void pictureFromShades_data()
    {
        Columns<QString, QString, bool>("thresh", "death", "aging");
        QTest::newRow("defaults") << "0,5" << "80" << true;
        QTest::newRow("death age 300: white") << "0,3" << "300" << true;
        QTest::newRow("death age 3: pulsing") << "0,3" << "3" << true;
        QTest::newRow("negative death age") << "0,3" << "-7" << true;
        QTest::newRow("aging off") << "0,2" << "80" << false;
    }

    void pictureFromShades()
    {
        QFETCH(QString, thresh);
        QFETCH(QString, death);
        QFETCH(bool, aging);
        TRunSettings S;
        S.Input = TStepInput{thresh.toStdString(), death.toStdString(), aging, ","};
        S.Random = true;
        S.Seed = 11;
        S.ColCount = 37;
        S.RowCount = 29;
        S.StepLimit = 30;
        TModelRun Run(S);
        TSimulation Drawn(4 * S.ColCount, 4 * S.RowCount);
        TCanvas Canvas(4 * S.ColCount, 4 * S.RowCount);
        Drawn.FixSeed(S.Seed);
        Drawn.CreateCells(S.Random, Canvas);
        QCOMPARE(Run.PictureWidth(), Canvas.Width());
        QCOMPARE(Run.PictureHeight(), Canvas.Height());
        Run.Begin();
        QVERIFY(Run.GreyPicture() == CanvasGreys(Canvas));
        while (Run.Step()) {
            Drawn.Step(S.Input, Canvas);
            QVERIFY2(Run.GreyPicture() == CanvasGreys(Canvas), qPrintable(QString("step %1").arg(Run.StepsRun())));
        }
        // Shades of every kind, drawn whole on a fresh canvas.
        std::mt19937 Random(3);
        TCanvas Fresh(Canvas.Width(), Canvas.Height());
        for (TCell& c : Run.Sim.Cells.Data()) {
            c.Shade = std::int32_t(Random());
            c.Draw(Fresh);
        }
        QVERIFY(Run.GreyPicture() == CanvasGreys(Fresh));
        QCOMPARE(GreyPng(Run.GreyPicture(), Run.PictureWidth(), Run.PictureHeight()), GreyPng(Fresh));
    }

    // A state file of the earlier program, run on: the state, the time series and the picture it
    // then wrote, byte for byte (tests/states/README.md), with one thread and with bands.
    void earlierStateFilesRunOn_data()
    {
        Columns<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("three bands") << 3;
    }

    void earlierStateFilesRunOn()
    {
        QFETCH(int, threads);
        const QByteArray Before = FileBytes(QStringLiteral("defaults_40x24_step12.state"));
        QVERIFY(!Before.isEmpty());
        TRunSettings S;
        S.Input = TStepInput{"0,5", "5", true, ","};
        S.ColCount = 40;
        S.RowCount = 24;
        S.StepLimit = 20;
        S.CountSteps = true;
        TModelRun Run(S);
        Run.Sim.SetThreads(threads, 0);
        ReadState(Before.toStdString(), Run.Sim);
        Run.Begin();
        std::vector<TStepCounts> Series{Run.Counts()};
        while (Run.Step())
            Series.push_back(Run.Counts());
        // The cells as that program wrote them (today's file has a newer header and a checksum).
        const auto Cells = [](const QByteArray& State) {
            const qsizetype From = State.indexOf("\ngrid"), To = State.indexOf("\nend");
            const qsizetype Crc = State.indexOf("\ncrc32");
            return State.mid(From, (Crc >= 0 ? Crc : To) - From);
        };
        QCOMPARE(Cells(QByteArray::fromStdString(WriteState(Run.Sim))),
                 Cells(FileBytes(QStringLiteral("defaults_40x24_step32.state"))));
        QCOMPARE(SeriesCsv(Series), FileBytes(QStringLiteral("defaults_40x24_steps13to32.csv")));
        QCOMPARE(GreyPng(Run.GreyPicture(), Run.PictureWidth(), Run.PictureHeight()),
                 FileBytes(QStringLiteral("defaults_40x24_step32.png")));
    }
};

QTEST_APPLESS_MAIN(TestRun)
#include "tst_run.moc"
