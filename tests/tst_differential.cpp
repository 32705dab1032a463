// The tuned step against the plain reference step: side by side from the same states, they must
// leave every cell, NextPotential, the counter, the rounding mode and the picture bit for bit alike;
// split into bands of rows on threads, the cells and the counts the step keeps as well.
#include "simulation/Scenario.h"
#include "simulation/Simulation.h"
#include "tests/reference/ReferenceStep.h"
#include "tests/TestTables.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QtTest>

namespace {

QString Bits(long double v)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, "%La (%.21Lg)", v, v);
    return Text;
}

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// The first difference between two grids with their pictures, or an empty text. The grids are read
// through synced copies, so that the fast grid keeps whatever it owes its skipped blocks and the
// step that later wakes them is tested as well.
QString FirstDifference(const TSimulation& Lazy, const TCanvas& ca, const TSimulation& LazyB, const TCanvas& cb)
{
    TSimulation a = Lazy, b = LazyB;
    a.SyncCells();
    b.SyncCells();
    if (a.StepCount != b.StepCount)
        return QString("StepCount %1 vs %2").arg(a.StepCount).arg(b.StepCount);
    for (std::int32_t i = 0; i < a.RowCount; ++i)
        for (std::int32_t j = 0; j < a.ColCount; ++j) {
            const TCell& x = a.Cells.At(j, i);
            const TCell& y = b.Cells.At(j, i);
            const QString Where = QString("cell [%1][%2]: ").arg(j).arg(i);
            if (!SameBits(x.Potential, y.Potential))
                return Where + "Potential " + Bits(x.Potential) + " vs " + Bits(y.Potential);
            if (!SameBits(a.NextPotential.At(j, i), b.NextPotential.At(j, i)))
                return Where + "NextPotential " + Bits(a.NextPotential.At(j, i)) + " vs " + Bits(b.NextPotential.At(j, i));
            const std::int32_t Fx[] = {x.State(), x.BirthStep, x.Age, x.Shade, x.PositionX(), x.PositionY(), x.Size()};
            const std::int32_t Fy[] = {y.State(), y.BirthStep, y.Age, y.Shade, y.PositionX(), y.PositionY(), y.Size()};
            const char* Names[] = {"State", "BirthStep", "Age", "Shade", "PositionX", "PositionY", "Size"};
            for (int f = 0; f < 7; ++f)
                if (Fx[f] != Fy[f])
                    return Where + Names[f] + QString(" %1 vs %2").arg(Fx[f]).arg(Fy[f]);
        }
    for (std::size_t n = 0; n < ca.Pixels.size(); ++n)
        if (ca.Pixels[n] != cb.Pixels[n])
            return QString("pixel (%1, %2): %3 vs %4")
                .arg(n % std::size_t(ca.Width()))
                .arg(n / std::size_t(ca.Width()))
                .arg(ca.Pixels[n], 8, 16)
                .arg(cb.Pixels[n], 8, 16);
    if (ca.PenWidth != cb.PenWidth || ca.PenColor != cb.PenColor || ca.BrushColor != cb.BrushColor)
        return "canvas pen or brush";
    if (a.Rounding != b.Rounding)
        return "rounding mode";
    return {};
}

// How a grid's fields are filled before the run.
enum class TFill {
    SetUp,       // a fresh set-up, centre seed only
    RandomSetUp, // a fresh set-up with the 21 random seeds
    Random,      // every field drawn at random, states 0 or 1, potentials 0 to 1.2
    Wild,        // also states beyond 0 and 1, negative, infinite and NaN potentials, extreme counters
    Border,      // only the cells on the four edges developed, with random potentials
    Moved,       // Random, and some cells moved, resized or pushed off the picture so squares overlap
    Seams,       // a fresh set-up plus seeds on block edges and corners and across the torus' seams
    Stale,       // Seams, and undeveloped cells of +0 here and there with a shade or next potential left
    // For bands of rows on threads, set up without a picture (with the 21 random seeds):
    BandSetUp,   // the set-up alone
    Fields,      // every field drawn at random (states 0 or 1, potentials 0 to 1.2), none born in the coming step
    BandSeams,   // seeds on the rows at both sides of every band's edge and of the torus' seam
};

long double RandomPotential(std::mt19937& Random, bool Wild)
{
    std::uniform_real_distribution<double> Unit(0.0, 1.0);
    switch (Random() % (Wild ? 10 : 6)) {
    case 0: return 0.0L;
    case 1: return 1.0L;
    case 2: return Unit(Random) * 1.2L;
    case 3: return (long double)Unit(Random) / 3.0L;
    case 4: return 0.5L; // on the default threshold
    case 5: return Unit(Random);
    case 6: return -0.0L;
    case 7: return -Unit(Random);
    case 8: return Random() % 2 ? std::numeric_limits<long double>::infinity() : -std::numeric_limits<long double>::infinity();
    default: return std::numeric_limits<long double>::quiet_NaN();
    }
}

// A grid for Bands bands of rows, set up without a picture: the run draws nothing.
void FillForBands(TSimulation& Sim, TFill How, std::uint32_t Seed, std::int32_t Bands)
{
    Sim.FixSeed(Seed);
    Sim.CreateCells(true);
    std::mt19937 Random(Seed);
    if (How == TFill::BandSeams) {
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
    } else if (How == TFill::Fields) {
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

void Fill(TSimulation& Sim, TCanvas& Canvas, TFill How, std::uint32_t Seed)
{
    Sim.FixSeed(Seed);
    Sim.CreateCells(How == TFill::RandomSetUp, Canvas);
    if (How == TFill::SetUp || How == TFill::RandomSetUp)
        return;
    if (How == TFill::Seams) {
        const std::int32_t W = TSimulation::BlockWidth, H = TSimulation::BlockHeight;
        const std::int32_t C = Sim.ColCount, R = Sim.RowCount;
        const std::int32_t Seeds[][2] = {{0, 0},         {C - 1, R / 2}, {C / 2, R - 1}, {W - 1, H - 1}, {W, H},
                                         {2 * W - 1, 0}, {0, 2 * H},     {C - 1, R - 1}, {W, R - 1}};
        for (const auto& Seed : Seeds)
            Sim.Cells[Seed[0] % C][Seed[1] % R].Potential = 1.0L;
    }
    if (How == TFill::Stale) {
        // Cells that look like ground but are not quite: the step must still shade them 0 and
        // spread +0 into their next potential, and draw them.
        std::mt19937 Random(Seed);
        for (std::int32_t n = 0; n < Sim.ColCount * Sim.RowCount / 40 + 2; ++n) {
            const std::int32_t j = std::int32_t(Random() % std::uint32_t(Sim.ColCount));
            const std::int32_t i = std::int32_t(Random() % std::uint32_t(Sim.RowCount));
            if (Sim.Cells[j][i].Potential != 0)
                continue;
            if (n % 2)
                Sim.Cells[j][i].Shade = std::int32_t(Random() % 256);
            else
                Sim.NextPotential[j][i] = n % 4 ? 0.25L : -0.0L;
        }
    }
    if (How == TFill::Seams || How == TFill::Stale) {
        Sim.CellsWritten();
        return;
    }
    std::mt19937 Random(Seed);
    const bool Wild = How == TFill::Wild;
    const std::int32_t Extremes[] = {std::numeric_limits<std::int32_t>::min(), -1, 2,
                                     std::numeric_limits<std::int32_t>::max()};
    Sim.StepCount = Wild ? std::int32_t(Random()) : std::int32_t(Random() % 200);
    for (std::int32_t i = 0; i < Sim.RowCount; ++i)
        for (std::int32_t j = 0; j < Sim.ColCount; ++j) {
            TCell& c = Sim.Cells[j][i];
            const bool Edge = i == 0 || j == 0 || i == Sim.RowCount - 1 || j == Sim.ColCount - 1;
            c.Potential = How == TFill::Border && !Edge ? 0.0L : RandomPotential(Random, Wild);
            c.SetState(How == TFill::Border ? Edge : std::int32_t(Random() % 2));
            if (Wild && Random() % 8 == 0)
                c.SetState(Extremes[Random() % 4]);
            c.BirthStep = Wild ? std::int32_t(Random()) : Sim.StepCount - std::int32_t(Random() % 120);
            c.Age = Wild ? std::int32_t(Random()) : std::int32_t(Random() % 120);
            c.Shade = std::int32_t(Random());
            Sim.NextPotential[j][i] = RandomPotential(Random, Wild);
            if (How == TFill::Moved && Random() % 5 == 0) {
                c.SetPositionX(c.PositionX() + std::int32_t(Random() % 9) - 4);
                c.SetPositionY(c.PositionY() + std::int32_t(Random() % 9) - 4);
                c.SetSize(std::int32_t(Random() % 4));
            }
        }
    Sim.CellsWritten();
}

// Written from outside in the middle of a run: every cell of the left half of the grid back to quiet
// ground (its blocks fall quiet), a new seed far to the right (a block wakes), a fresh white picture.
void Rewrite(TSimulation& Sim, TCanvas& Canvas)
{
    Sim.SyncCells(); // a partial write: the cells not written must hold their exact fields
    for (std::int32_t i = 0; i < Sim.RowCount; ++i)
        for (std::int32_t j = 0; j < Sim.ColCount / 2; ++j) {
            TCell& c = Sim.Cells[j][i];
            c.SetState(0);
            c.Potential = 0;
            c.Shade = 0;
            Sim.NextPotential[j][i] = 0;
        }
    Sim.Cells[Sim.ColCount - 1][Sim.RowCount / 3].Potential = 1.0L;
    std::fill(Canvas.Pixels.begin(), Canvas.Pixels.end(), Grey(255));
    Sim.CellsWritten();
}

// Every cell's Age written from outside, as a loaded state writes it, without a sync first: the
// Ages as written stand, whatever aging passes skipped blocks owed before.
void LoadAges(TSimulation& Sim, std::int32_t Age)
{
    for (TCell& c : Sim.Cells.Data())
        c.Age = Age;
    Sim.CellsWritten();
}

// The same grid twice, one for each step. With Bands above 1 the fast step splits its rows into
// that many bands on threads and draws nothing (a run without a picture): its canvas stays as the
// reference's was before the step, and only the cells are compared.
struct TTwins {
    TSimulation Fast, Reference;
    TCanvas FastCanvas, ReferenceCanvas;
    std::int32_t Bands = 1;

    TTwins(std::int32_t Cols, std::int32_t Rows, TFill How, std::uint32_t Seed, std::int32_t CanvasWidth,
           std::int32_t CanvasHeight, std::int32_t BandCount = 1)
        : Fast(4 * Cols, 4 * Rows), Reference(4 * Cols, 4 * Rows), FastCanvas(CanvasWidth, CanvasHeight),
          ReferenceCanvas(CanvasWidth, CanvasHeight), Bands(BandCount)
    {
        if (How == TFill::BandSetUp || How == TFill::Fields || How == TFill::BandSeams) {
            FillForBands(Fast, How, Seed, Bands);
            FillForBands(Reference, How, Seed, Bands);
        } else {
            Fill(Fast, FastCanvas, How, Seed);
            Fill(Reference, ReferenceCanvas, How, Seed);
        }
        if (Bands > 1)
            Fast.SetThreads(Bands, 0); // bands on any grid, whatever it computes
    }

    QString Difference() const
    {
        return FirstDifference(Fast, Bands > 1 ? ReferenceCanvas : FastCanvas, Reference, ReferenceCanvas);
    }

    TStepResult StepFast(const TStepInput& Input)
    {
        return Bands > 1 ? Fast.Step(Input) : Fast.Step(Input, FastCanvas);
    }

    // The inputs "threshold|death age|aging", each optionally followed by "|n" for n steps in a row.
    static QStringList Expanded(const QStringList& Inputs)
    {
        QStringList Steps;
        for (const QString& Entry : Inputs) {
            const QStringList Parts = Entry.split('|');
            const int Repeat = Parts.size() > 3 ? Parts[3].toInt() : 1;
            for (int n = 0; n < Repeat; ++n)
                Steps << QStringList(Parts.mid(0, 3)).join('|');
        }
        return Steps;
    }
};

} // namespace

Q_DECLARE_METATYPE(TFill)

class TestDifferential : public QObject {
    Q_OBJECT

private slots:
    // Each row runs its steps with the inputs in turn, the caller's rounding mode changing from
    // step to step, and compares everything after every step.
    void stepsMatchTheReference_data()
    {
        // inputs: "threshold|death age|aging", taken in turn
        // canvasShrink: pixels the picture lacks at the right and bottom
        // bands: bands of rows on threads above 1, and no picture
        Columns<int, int, TFill, int, QStringList, int, int>("cols", "rows", "fill", "steps", "inputs", "canvasShrink", "bands");

        const QStringList Defaults{"0,5|80|1"};
        const QStringList Full{"-1|100000|1"};
        const QStringList Mixed{"0,5|80|1", "0,3|2|1", "0,3|2|0", "-1|-1|1", ",|300|1", "0,999|1|0", "2|7|1"};
        QTest::newRow("defaults 101x101 past the death age") << 101 << 101 << TFill::SetUp << 100 << Defaults << 0 << 1;
        QTest::newRow("defaults, random seeds 60x45") << 60 << 45 << TFill::RandomSetUp << 90 << Defaults << 0 << 1;
        QTest::newRow("full 101x101") << 101 << 101 << TFill::SetUp << 60 << Full << 0 << 1;
        QTest::newRow("random 37x23, mixed inputs") << 37 << 23 << TFill::Random << 40 << Mixed << 0 << 1;
        QTest::newRow("random 23x37, aging off") << 23 << 37 << TFill::Random << 20 << QStringList{"0,4|80|0"} << 0 << 1;
        QTest::newRow("random 40x40, death age 2") << 40 << 40 << TFill::Random << 20 << QStringList{"0,2|2|1"} << 0 << 1;
        QTest::newRow("wild values 31x17") << 31 << 17 << TFill::Wild << 20 << Mixed << 0 << 1;
        QTest::newRow("border only 16x9") << 16 << 9 << TFill::Border << 20 << Mixed << 0 << 1;
        QTest::newRow("moved and overlapping cells") << 19 << 11 << TFill::Moved << 40 << Mixed << 0 << 1;
        QTest::newRow("moved cells, defaults") << 19 << 11 << TFill::Moved << 40 << Defaults << 0 << 1;
        QTest::newRow("picture a pixel short of the grid") << 13 << 7 << TFill::Random << 10 << Mixed << 1 << 1;
        QTest::newRow("picture smaller than the grid") << 13 << 7 << TFill::Random << 10 << Mixed << 6 << 1;
        QTest::newRow("1x1") << 1 << 1 << TFill::Wild << 12 << Mixed << 0 << 1;
        QTest::newRow("1x6") << 1 << 6 << TFill::Random << 12 << Mixed << 0 << 1;
        QTest::newRow("6x1") << 6 << 1 << TFill::Random << 12 << Mixed << 0 << 1;
        QTest::newRow("2x2") << 2 << 2 << TFill::Wild << 12 << Mixed << 0 << 1;
        QTest::newRow("2x5") << 2 << 5 << TFill::Random << 12 << Mixed << 0 << 1;
        QTest::newRow("5x2") << 5 << 2 << TFill::Random << 12 << Mixed << 0 << 1;
        QTest::newRow("3x3") << 3 << 3 << TFill::Random << 12 << Mixed << 0 << 1;
        QTest::newRow("odd blocks 7x4") << 7 << 4 << TFill::Random << 12 << Mixed << 0 << 1;

        // Quiet blocks: grids that are not whole blocks, patterns that cross block edges and the
        // torus' seams, blocks that wake while they owe aging passes, under aging switched off and
        // on and death ages that change.
        const std::int32_t W = TSimulation::BlockWidth, H = TSimulation::BlockHeight;
        const QStringList AgingToggled{"0,5|80|1|12", "0,5|80|0|9", "0,5|80|1|3", "0,5|80|0|14", "0,5|80|1|20"};
        const QStringList DeathChanged{"0,5|80|1|15", "0,5|3|1|6", "0,5|200|1|8", "0,5|2|0|5", "0,5|5|1|10",
                                       "0,3|80|1|10"};
        const QStringList ThresholdsCross{"0,5|80|1|10", "-0,1|80|1|2", "0,5|80|1|6", ",|9|1|4", "0|9|0|4",
                                          "0,5|1|1|8"};
        QTest::newRow("seams, defaults, not whole blocks") << 6 * W + 5 << 9 * H + 3 << TFill::Seams << 60 << Defaults << 0 << 1;
        QTest::newRow("seams, aging toggled") << 3 * W + 5 << 5 * H + 3 << TFill::Seams << 58 << AgingToggled << 0 << 1;
        QTest::newRow("seams, death age changed") << 2 * W + 1 << 7 * H + 1 << TFill::Seams << 54 << DeathChanged << 0 << 1;
        QTest::newRow("seams, thresholds at and below 0") << 2 * W + 3 << 3 * H + 2 << TFill::Seams << 34 << ThresholdsCross << 0 << 1;
        QTest::newRow("seams, picture short of the grid") << 2 * W + 3 << 3 * H + 2 << TFill::Seams << 40 << DeathChanged << 5 << 1;
        QTest::newRow("centre seed, aging toggled 70x70") << 70 << 70 << TFill::SetUp << 58 << AgingToggled << 0 << 1;
        QTest::newRow("centre seed, death age changed 61x47") << 61 << 47 << TFill::SetUp << 54 << DeathChanged << 0 << 1;
        QTest::newRow("random seeds, death age changed 3 blocks") << 3 * W << 3 * H << TFill::RandomSetUp << 54 << DeathChanged << 0 << 1;
        QTest::newRow("random seeds, one block") << W << H << TFill::RandomSetUp << 30 << AgingToggled << 0 << 1;
        QTest::newRow("random seeds, a block and a column") << W + 1 << H + 1 << TFill::RandomSetUp << 30 << DeathChanged << 0 << 1;
        QTest::newRow("stale ground, aging toggled") << 3 * W + 5 << 5 * H + 3 << TFill::Stale << 58 << AgingToggled << 0 << 1;
        QTest::newRow("stale ground, death age changed") << 2 * W + 3 << 4 * H + 1 << TFill::Stale << 40 << DeathChanged << 0 << 1;
        QTest::newRow("random seeds, two blocks wrapping onto each other") << 2 * W - 1 << 2 * H - 1 << TFill::RandomSetUp << 40 << AgingToggled << 0 << 1;
    
        // Bands of rows on threads, against the reference drawing its picture; the counts the step
        // keeps are checked too.
        const QStringList BandMixed{"0,5|80|1", "0,3|2|1", "0,3|2|0", "-1|-1|1", ",|300|1", "0,2|3|1"};
        QTest::newRow("random fields, 2 bands") << 37 << 45 << TFill::Fields << 24 << BandMixed << 0 << 2;
        QTest::newRow("random fields, 3 bands, rows not whole blocks") << 29 << 43 << TFill::Fields << 24 << BandMixed << 0 << 3;
        QTest::newRow("random fields, as many bands as fit") << 12 << 16 << TFill::Fields << 24 << BandMixed << 0 << 8;
        QTest::newRow("full, 5 bands") << 40 << 60 << TFill::BandSetUp << 24 << Full << 0 << 5;
        QTest::newRow("band seams, 2 bands, full") << 33 << 40 << TFill::BandSeams << 24 << Full << 0 << 2;
        QTest::newRow("band seams, 3 bands, mixed") << 33 << 50 << TFill::BandSeams << 24 << BandMixed << 0 << 3;
        QTest::newRow("band seams, 4 bands, defaults") << 30 << 64 << TFill::BandSeams << 24 << Defaults << 0 << 4;
        QTest::newRow("random seeds, 2 bands, defaults") << 45 << 45 << TFill::BandSetUp << 24 << Defaults << 0 << 2;
    }

    void stepsMatchTheReference()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(TFill, fill);
        QFETCH(int, steps);
        QFETCH(QStringList, inputs);
        QFETCH(int, canvasShrink);
        QFETCH(int, bands);

        TTwins Twins(cols, rows, fill, 20240 + std::uint32_t(cols * 131 + rows), 4 * cols - canvasShrink,
                     4 * rows - canvasShrink, bands);
        QCOMPARE(Twins.Fast.ColCount, cols);
        QCOMPARE(Twins.Fast.RowCount, rows);
        QVERIFY2(Twins.Difference().isEmpty(), qPrintable(Twins.Difference()));

        const QStringList Steps = TTwins::Expanded(inputs);
        bool Skipped = false;
        const int CallerModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
        for (int n = 0; n < steps; ++n) {
            // Long runs also meet a set-up in the middle and cells and picture written from outside;
            // and now and then the fast grid is synced for real, as a reader outside would.
            if (steps >= 30 && n == steps / 3) {
                Twins.Fast.ResetCells(n % 2 == 0, Twins.FastCanvas);
                Twins.Reference.ResetCells(n % 2 == 0, Twins.ReferenceCanvas);
            }
            if (steps >= 30 && n == steps / 2) {
                LoadAges(Twins.Fast, n);
                LoadAges(Twins.Reference, n);
            }
            if (steps >= 30 && n == 2 * steps / 3) {
                Rewrite(Twins.Fast, Twins.FastCanvas);
                Rewrite(Twins.Reference, Twins.ReferenceCanvas);
            }
            if (n % 11 == 10)
                Twins.Fast.SyncCells();
            const QStringList Parts = Steps[n % Steps.size()].split('|');
            const TStepInput Input{Parts[0].toStdString(), Parts[1].toStdString(), Parts[2] == "1", ","};
            Twins.Reference.SyncCells();
            std::vector<std::uint8_t> Was;
            for (const TCell& c : Twins.Reference.Cells.Data())
                Was.push_back(c.State() != 0);
            std::fesetround(CallerModes[n % 4]);
            const TStepResult Fast = Twins.StepFast(Input);
            const TStepResult Reference = ReferenceStep(Twins.Reference, Input, Twins.ReferenceCanvas);
            QCOMPARE(std::fegetround(), CallerModes[n % 4]);
            std::fesetround(FE_TONEAREST);
            QCOMPARE(Fast.StepCount, Reference.StepCount);
            QCOMPARE(Fast.StopTimer, Reference.StopTimer);
            const QString Difference = Twins.Difference();
            QVERIFY2(Difference.isEmpty(), qPrintable(QString("after step %1: %2").arg(n + 1).arg(Difference)));
            if (bands > 1) {
                // Born: developed in this step, BirthStep the step's count; died: developed before
                // and now not, or developed anew.
                std::int64_t Developed = 0, Born = 0, Died = 0;
                for (std::size_t k = 0; k < Was.size(); ++k) {
                    const TCell& c = Twins.Reference.Cells.Data()[k];
                    const bool BornNow = c.State() != 0 && c.BirthStep == Reference.StepCount - 1 && c.Age == 0;
                    Developed += c.State() != 0;
                    Born += BornNow;
                    Died += Was[k] && (c.State() == 0 || BornNow);
                }
                QCOMPARE(Twins.Fast.DevelopedCells(), Developed);
                QCOMPARE(Twins.Fast.BornCells(), Born);
                QCOMPARE(Twins.Fast.DiedCells(), Died);
                QVERIFY(SameBits(Twins.Fast.PotentialSum(), ReferencePotentialSum(Twins.Reference)));
            }
            Skipped |= Twins.Fast.ActiveCells() < std::int64_t(cols) * rows;
        }
        // Where a pattern starts small on a grid of several blocks, the fast step skipped some.
        const bool Lazy = (fill == TFill::SetUp || fill == TFill::Seams || fill == TFill::Stale) &&
                          !Steps.join(' ').contains('-');
        if (Lazy && cols >= 6 * TSimulation::BlockWidth && rows >= 6 * TSimulation::BlockHeight)
            QVERIFY(Skipped);
    }

    // A step on another canvas, or on the same one written from outside and announced, draws
    // every cell; the reference draws every cell anyway.
    void aNewCanvasIsDrawnInFull()
    {
        TTwins Twins(3 * TSimulation::BlockWidth + 1, 4 * TSimulation::BlockHeight + 1, TFill::SetUp, 9,
                     4 * (3 * TSimulation::BlockWidth + 1), 4 * (4 * TSimulation::BlockHeight + 1));
        for (int n = 0; n < 12; ++n) {
            Twins.Fast.Step(DefaultInput(), Twins.FastCanvas);
            ReferenceStep(Twins.Reference, DefaultInput(), Twins.ReferenceCanvas);
        }
        TCanvas Fresh(Twins.FastCanvas.Width(), Twins.FastCanvas.Height());
        TCanvas FreshReference = Fresh;
        Twins.Fast.Step(DefaultInput(), Fresh);
        ReferenceStep(Twins.Reference, DefaultInput(), FreshReference);
        QVERIFY2(Fresh.Pixels == FreshReference.Pixels, "a fresh canvas differs");
        // Back to the first canvas, which missed a step: drawn in full again.
        Twins.Fast.Step(DefaultInput(), Twins.FastCanvas);
        ReferenceStep(Twins.Reference, DefaultInput(), Twins.ReferenceCanvas);
        QVERIFY2(Twins.Difference().isEmpty(), qPrintable(Twins.Difference()));
        // The same canvas painted white from outside, then announced.
        std::fill(Twins.FastCanvas.Pixels.begin(), Twins.FastCanvas.Pixels.end(), Grey(255));
        std::fill(Twins.ReferenceCanvas.Pixels.begin(), Twins.ReferenceCanvas.Pixels.end(), Grey(255));
        Twins.Fast.CellsWritten();
        Twins.Fast.Step(DefaultInput(), Twins.FastCanvas);
        ReferenceStep(Twins.Reference, DefaultInput(), Twins.ReferenceCanvas);
        QVERIFY2(Twins.Difference().isEmpty(), qPrintable(Twins.Difference()));
    }

    // The public per-cell operations keep their own meaning, the wrapping sum of all nine visits
    // and the spread that skips only the cell's own position, on every cell of grids where wrapped
    // positions coincide and of an ordinary one. The reference's count and spread are its own,
    // written apart from the model's plain passes, so a fault in those shows here.
    void perCellOperationsMatchTheReference_data()
    {
        // Wild fields test the wrapping arithmetic; a NaN or infinite neighbour makes any spread
        // of its cell NaN or infinite, so each grid is filled with ordinary values too.
        Columns<int, int, TFill>("cols", "rows", "fill");
        for (const auto& [Cols, Rows] : {std::pair{1, 1}, {1, 4}, {4, 1}, {2, 2}, {9, 5}}) {
            QTest::addRow("%dx%d", Cols, Rows) << Cols << Rows << TFill::Wild;
            QTest::addRow("%dx%d, ordinary values", Cols, Rows) << Cols << Rows << TFill::Random;
        }
    }

    void perCellOperationsMatchTheReference()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(TFill, fill);
        TTwins Twins(cols, rows, fill, 77, 4 * cols, 4 * rows);
        TRoundingGuard Guard(TRounding::TowardZero);
        for (std::int32_t i = 0; i < rows; ++i)
            for (std::int32_t j = 0; j < cols; ++j) {
                QCOMPARE(Twins.Fast.CountNeighbours(j, i), ReferenceCountNeighbours(Twins.Reference, j, i));
                Twins.Fast.SpreadPotential(j, i);
                ReferenceSpreadPotential(Twins.Reference, j, i);
            }
        QVERIFY2(Twins.Difference().isEmpty(), qPrintable(Twins.Difference()));
    }

    // A refused step: the same message from both, and neither grid nor picture touched.
    void errorsMatchTheReference_data()
    {
        Columns<QString, QString>("thresh", "death");
        QTest::newRow("threshold not a number") << "0.5" << "80";
        QTest::newRow("threshold overflows a double") << "1E400" << "80";
        QTest::newRow("death age not a number") << "0,5" << "80 ";
        QTest::newRow("death age 0") << "0,5" << "0";
    }

    void errorsMatchTheReference()
    {
        QFETCH(QString, thresh);
        QFETCH(QString, death);
        for (const TFill How : {TFill::SetUp, TFill::Random}) {
            TTwins Twins(17, 12, How, 5, 68, 48);
            const TTwins Before = Twins;
            const TStepInput Input{thresh.toStdString(), death.toStdString(), true, ","};
            QString FastMessage, ReferenceMessage;
            try {
                Twins.Fast.Step(Input, Twins.FastCanvas);
            } catch (const std::runtime_error& e) {
                FastMessage = e.what();
            }
            try {
                ReferenceStep(Twins.Reference, Input, Twins.ReferenceCanvas);
            } catch (const std::runtime_error& e) {
                ReferenceMessage = e.what();
            }
            QVERIFY(!FastMessage.isEmpty());
            QCOMPARE(FastMessage, ReferenceMessage);
            QVERIFY2(Twins.Difference().isEmpty(), qPrintable(Twins.Difference()));
            const QString Untouched = FirstDifference(Twins.Fast, Twins.FastCanvas, Before.Fast, Before.FastCanvas);
            // Only the rounding mode may have moved on: a death-age error comes after the switch.
            QVERIFY2(Untouched.isEmpty() || Untouched == "rounding mode", qPrintable(Untouched));
        }
    }
};

QTEST_APPLESS_MAIN(TestDifferential)
#include "tst_differential.moc"
