// Runs without a window: the step split into bands on threads against the plain reference step,
// the counts the step keeps against a scan of every cell, the picture made from the cells' shades
// against the canvas every cell was drawn on, and state files of the earlier program run on.
#include "cli/GreyPng.h"
#include "cli/Sweep.h"
#include "simulation/Run.h"
#include "simulation/Scenario.h"
#include "simulation/StateFile.h"
#include "tests/reference/ReferenceStep.h"

#include <cfenv>
#include <cstring>
#include <random>

#include <QFile>
#include <QtTest>

namespace {

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// The first field in which two grids differ, or an empty text; both are synced first.
QString FirstDifference(TSimulation& a, TSimulation& b)
{
    a.SyncCells();
    b.SyncCells();
    if (a.StepCount != b.StepCount || a.Rounding != b.Rounding)
        return "StepCount or rounding mode";
    for (std::int32_t i = 0; i < a.RowCount; ++i)
        for (std::int32_t j = 0; j < a.ColCount; ++j) {
            const TCell& x = a.Cells.At(j, i);
            const TCell& y = b.Cells.At(j, i);
            const QString Where = QString("cell [%1][%2]: ").arg(j).arg(i);
            if (!SameBits(x.Potential, y.Potential))
                return Where + "Potential";
            if (!SameBits(a.NextPotential.At(j, i), b.NextPotential.At(j, i)))
                return Where + "NextPotential";
            if (x.State() != y.State() || x.BirthStep != y.BirthStep || x.Age != y.Age || x.Shade != y.Shade)
                return Where + QString("State/BirthStep/Age/Shade %1 %2 %3 %4 vs %5 %6 %7 %8")
                                   .arg(x.State()).arg(x.BirthStep).arg(x.Age).arg(x.Shade)
                                   .arg(y.State()).arg(y.BirthStep).arg(y.Age).arg(y.Shade);
        }
    return {};
}

// How a grid starts.
enum class TStart {
    SetUp,  // a set-up with the 21 random seeds
    Fields, // every field drawn at random (states 0 or 1, potentials 0 to 1.2)
    Seams,  // a set-up, and seeds on the rows at both sides of every band's edge and of the torus' seam
};

void Start(TSimulation& Sim, TStart How, std::uint32_t Seed, std::int32_t Bands)
{
    Sim.FixSeed(Seed);
    Sim.CreateCells(true);
    std::mt19937 Random(Seed);
    if (How == TStart::Seams) {
        // Bands are cut at whole block rows, as even as they come.
        const std::int32_t BlockRows = (Sim.RowCount + TSimulation::BlockHeight - 1) / TSimulation::BlockHeight;
        for (std::int32_t k = 0; k < Bands; ++k) {
            const std::int32_t Edge = std::int32_t(std::int64_t(k) * BlockRows / Bands) * TSimulation::BlockHeight;
            for (const std::int32_t i : {Edge, Edge == 0 ? Sim.RowCount - 1 : Edge - 1}) {
                Sim.Cells[std::int32_t(Random() % std::uint32_t(Sim.ColCount))][i].Potential = 1.0L;
                Sim.Cells[0][i].Potential = 1.0L;
                Sim.Cells[Sim.ColCount - 1][i].Potential = 1.0L;
            }
        }
        Sim.CellsWritten();
    } else if (How == TStart::Fields) {
        std::uniform_real_distribution<double> Unit(0.0, 1.2);
        Sim.StepCount = std::int32_t(Random() % 50);
        for (TCell& c : Sim.Cells.Data()) {
            c.Potential = Random() % 3 == 0 ? 0.0L : Random() % 3 == 0 ? 1.0L : Unit(Random);
            c.SetState(std::int32_t(Random() % 2));
            c.BirthStep = Sim.StepCount - 1 - std::int32_t(Random() % 20); // none born in the coming step
            c.Age = std::int32_t(Random() % 20);
            c.Shade = std::int32_t(Random());
        }
        for (long double& Next : Sim.NextPotential.Data())
            Next = Random() % 2 ? 0.0L : Unit(Random);
        Sim.CellsWritten();
    }
}

// Every cell's potential added in the grid's order under rounding to nearest.
long double FullSum(const TSimulation& Sim)
{
    TRoundingGuard Nearest(TRounding::ToNearest);
    long double Sum = 0;
    for (const TCell& c : Sim.Cells.Data())
        Sum += c.Potential;
    return Sum;
}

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

Q_DECLARE_METATYPE(TStart)

class TestHeadless : public QObject {
    Q_OBJECT

private slots:
    // The step split into bands, without a canvas, against the reference step on the same grid
    // drawn on a canvas: every field after every step, and the counts of both against each other.
    void bandsMatchTheReference_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("threads");
        QTest::addColumn<TStart>("start");
        QTest::addColumn<QStringList>("inputs"); // "threshold|death age|aging", taken in turn

        const QStringList Mixed{"0,5|80|1", "0,3|2|1", "0,3|2|0", "-1|-1|1", ",|300|1", "0,2|3|1"};
        const QStringList Full{"-1|100000|1"};
        const QStringList Defaults{"0,5|80|1"};
        QTest::newRow("random fields, 2 bands") << 37 << 45 << 2 << TStart::Fields << Mixed;
        QTest::newRow("random fields, 3 bands, rows not whole blocks") << 29 << 43 << 3 << TStart::Fields << Mixed;
        QTest::newRow("random fields, as many bands as fit") << 12 << 16 << 8 << TStart::Fields << Mixed;
        QTest::newRow("full, 5 bands") << 40 << 60 << 5 << TStart::SetUp << Full;
        QTest::newRow("seams, 2 bands, full") << 33 << 40 << 2 << TStart::Seams << Full;
        QTest::newRow("seams, 3 bands, mixed") << 33 << 50 << 3 << TStart::Seams << Mixed;
        QTest::newRow("seams, 4 bands, defaults") << 30 << 64 << 4 << TStart::Seams << Defaults;
        QTest::newRow("random seeds, 2 bands, defaults") << 45 << 45 << 2 << TStart::SetUp << Defaults;
    }

    void bandsMatchTheReference()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, threads);
        QFETCH(TStart, start);
        QFETCH(QStringList, inputs);

        TSimulation Banded(4 * cols, 4 * rows), Reference(4 * cols, 4 * rows);
        TCanvas Canvas(4 * cols, 4 * rows);
        Banded.SetThreads(threads, 0); // bands on any grid, whatever it computes
        Start(Banded, start, 404, threads);
        Start(Reference, start, 404, threads);
        const int CallerModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
        for (int n = 0; n < 24; ++n) {
            const QStringList Parts = inputs[n % inputs.size()].split('|');
            const TStepInput Input{Parts[0].toStdString(), Parts[1].toStdString(), Parts[2] == "1", ","};
            Reference.SyncCells();
            std::vector<std::uint8_t> Was;
            for (const TCell& c : Reference.Cells.Data())
                Was.push_back(c.State() != 0);
            std::fesetround(CallerModes[n % 4]);
            const TStepResult A = Banded.Step(Input);
            const TStepResult B = ReferenceStep(Reference, Input, Canvas);
            QCOMPARE(std::fegetround(), CallerModes[n % 4]);
            std::fesetround(FE_TONEAREST);
            QCOMPARE(A.StepCount, B.StepCount);
            QCOMPARE(A.StopTimer, B.StopTimer);
            const QString Difference = FirstDifference(Banded, Reference);
            QVERIFY2(Difference.isEmpty(), qPrintable(QString("after step %1: %2").arg(n + 1).arg(Difference)));

            // Born: developed in this step, BirthStep the step's count; died: developed before and
            // now not, or developed anew.
            std::int64_t Developed = 0, Born = 0, Died = 0;
            for (std::size_t k = 0; k < Was.size(); ++k) {
                const TCell& c = Reference.Cells.Data()[k];
                const bool BornNow = c.State() != 0 && c.BirthStep == B.StepCount - 1 && c.Age == 0;
                Developed += c.State() != 0;
                Born += BornNow;
                Died += Was[k] && (c.State() == 0 || BornNow);
            }
            QCOMPARE(Banded.DevelopedCells(), Developed);
            QCOMPARE(Banded.BornCells(), Born);
            QCOMPARE(Banded.DiedCells(), Died);
            QVERIFY(SameBits(Banded.PotentialSum(), FullSum(Reference)));
        }
    }

    // A run's counts step by step against a scan of every cell: developed, born and died, and the
    // mean potential to the last bit, on runs of random set-ups, with one band and with several.
    void countsMatchAFullScan_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("thresh");
        QTest::addColumn<QString>("death");
        QTest::addColumn<bool>("aging");
        QTest::addColumn<int>("threads");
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
                const long double Mean = FullSum(Run.Sim) / static_cast<long double>(Cells.size());
                QVERIFY2(SameBits(Counts.MeanPotential, Mean), qPrintable(Step));
            } while (Run.Step());
        }
    }

    // The picture made from the shades against the canvas that every cell was drawn on: after a
    // set-up and along runs (where the window draws only what changed), and of shades of any value
    // (only their low byte counts).
    void pictureFromShades_data()
    {
        QTest::addColumn<QString>("thresh");
        QTest::addColumn<QString>("death");
        QTest::addColumn<bool>("aging");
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
        QTest::addColumn<int>("threads");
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
        QCOMPARE(QByteArray::fromStdString(WriteState(Run.Sim)), FileBytes(QStringLiteral("defaults_40x24_step32.state")));
        QCOMPARE(SeriesCsv(Series), FileBytes(QStringLiteral("defaults_40x24_steps13to32.csv")));
        QCOMPARE(GreyPng(Run.GreyPicture(), Run.PictureWidth(), Run.PictureHeight()),
                 FileBytes(QStringLiteral("defaults_40x24_step32.png")));
    }
};

QTEST_APPLESS_MAIN(TestHeadless)
#include "tst_headless.moc"
