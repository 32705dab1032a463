// The step of the model: development, shading, spreading over the torus, the counter and its errors.
#include "simulation/Scenario.h"
#include "simulation/Simulation.h"
#include "tests/TestTables.h"

#include <cfenv>
#include <cstring>
#include <stdexcept>

#include <QtTest>

namespace {

QString Bits(long double v) { return QString::asprintf("%La (%.21Lg)", v, v); }

// Everything a step may change: the cells' fields, NextPotential, StepCount and the picture.
struct TSnapshot {
    std::vector<long double> Potential, Next;
    std::vector<std::int32_t> Ints;
    std::int32_t StepCount;
    std::vector<std::uint32_t> Pixels;

    TSnapshot(TSimulation& Sim, const TCanvas& Canvas)
    {
        Sim.SyncCells(); // every field exact before it is read
        Next.assign(Sim.NextPotential.Data().begin(), Sim.NextPotential.Data().end());
        StepCount = Sim.StepCount;
        Pixels = Canvas.Pixels;
        for (const TCell& c : Sim.Cells.Data()) {
            Potential.push_back(c.Potential);
            Ints.insert(Ints.end(), {c.BirthStep, c.Age, c.Shade, c.State(), c.PositionX(), c.PositionY(), c.Size()});
        }
    }
    bool operator==(const TSnapshot&) const = default;
};

struct TRun {
    TSimulation Sim;
    TCanvas Canvas;
    TRun(int Width = DesignPanelSize, int Height = DesignPanelSize) : Sim(Width, Height), Canvas(Width, Height)
    {
        Sim.CreateCells(false, Canvas);
    }
    // The tests read the cells after every step: each step is followed by a sync.
    TStepResult Step(const TStepInput& Input = DefaultInput())
    {
        const TStepResult Result = Sim.Step(Input, Canvas);
        Sim.SyncCells();
        return Result;
    }
    // The centre pixel of cell (j, i).
    std::uint32_t Shown(int j, int i) const { return Canvas.Pixel(4 * j + 1, 4 * i + 1); }
};

} // namespace

class TestStep : public QObject {
    Q_OBJECT

private slots:
    void defaultsDevelopAsDesigned()
    {
        TRun Run;
        const int Expected[] = {1, 1, 1, 1, 9, 9, 13, 21, 25, 37, 45, 61};
        for (int n = 0; n < 12; ++n) {
            const TStepResult Result = Run.Step();
            QCOMPARE(Result.StepCount, n + 1);
            QVERIFY(!Result.StopTimer);
            QCOMPARE(DevelopedCount(Run.Sim), Expected[n]);
        }
    }

    // After step 1 the centre is white and its neighbours hold 1/9; after step 2 the edge
    // neighbours hold 22/81 and the diagonal ones 20/81, to the last bit of truncating arithmetic
    // in the order of the additions (the top-left diagonal adds its shares in another order).
    void potentialsAfterTwoSteps()
    {
        TRun Run;
        Run.Step();
        QCOMPARE(Run.Sim.Cells[50][50].State(), 1);
        QCOMPARE(Run.Sim.Cells[50][50].Shade, 255);
        QCOMPARE(Run.Shown(50, 50), Grey(255));
        QCOMPARE(Run.Shown(49, 50), Grey(0));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy)
                    QCOMPARE(Bits(Run.Sim.Cells[50 + dx][50 + dy].Potential), Bits(0xe.38e38e38e38e38ep-7L));

        Run.Step();
        const long double Edge = 0x8.b0fcd6e9e06522bp-5L;     // 22/81
        const long double Diagonal = 0xf.cd6e9e06522c3f2p-6L; // 20/81
        const long double TopLeft = 0xf.cd6e9e06522c3f3p-6L;
        const struct { int dx, dy; long double v; } Expected[] = {
            {-1, -1, TopLeft}, {0, -1, Edge}, {1, -1, Diagonal},
            {-1, 0, Edge},     {0, 0, 1.0L},  {1, 0, Edge},
            {-1, 1, Diagonal}, {0, 1, Edge},  {1, 1, Diagonal},
        };
        for (const auto& e : Expected)
            QCOMPARE(Bits(Run.Sim.Cells[50 + e.dx][50 + e.dy].Potential), Bits(e.v));
        for (int i = 0; i < Run.Sim.RowCount; ++i)
            for (int j = 0; j < Run.Sim.ColCount; ++j)
                if (std::abs(i - 50) > 1 || std::abs(j - 50) > 1)
                    QCOMPARE(Run.Sim.Cells[j][i].Potential, 0.0L);

        Run.Step();
        QVERIFY(Run.Sim.Cells[51][50].Potential > 0.4979L && Run.Sim.Cells[51][50].Potential < 0.498L);
    }

    void stopsByEqualityAtTheDeathAge()
    {
        TRun Run;
        for (int n = 1; n <= 80; ++n)
            QCOMPARE(Run.Step().StopTimer, n == 80);
        for (int n = 81; n <= 90; ++n) // run on past it: the comparison is for equality
            QVERIFY(!Run.Step().StopTimer);
        TStepInput Later = DefaultInput();
        Later.DeathText = "$5C"; // 92
        QVERIFY(!Run.Step(Later).StopTimer);
        QVERIFY(Run.Step(Later).StopTimer);
    }

    void deathAgeOfOneStopsAfterOneStep()
    {
        TRun Run;
        TStepInput Input = DefaultInput();
        Input.DeathText = "1";
        const TStepResult Result = Run.Step(Input);
        QCOMPARE(Result.StepCount, 1);
        QVERIFY(Result.StopTimer);
        QCOMPARE(Run.Shown(50, 50), Grey(255));
    }

    // With a death age of 2 the shade step is 127: white, 128, 1, then the cell falls back and
    // develops again at once, white.
    void agingPulsesBackToWhite()
    {
        TRun Run;
        TStepInput Input = DefaultInput();
        Input.DeathText = "2";
        const int Shades[] = {255, 128, 1, 255, 128, 1, 255};
        for (int Shade : Shades) {
            Run.Step(Input);
            QCOMPARE(Run.Sim.Cells[50][50].Shade, Shade);
            QCOMPARE(Run.Shown(50, 50), Grey(std::uint8_t(Shade)));
            QCOMPARE(Run.Sim.Cells[50][50].State(), 1);
        }
        QCOMPARE(Run.Sim.Cells[50][50].BirthStep, 6);
    }

    void agingOffFreezesAges()
    {
        TRun Run;
        for (int n = 0; n < 10; ++n)
            Run.Step();
        const std::int32_t Age = Run.Sim.Cells[50][50].Age;
        const std::int32_t Shade = Run.Sim.Cells[50][50].Shade;
        QCOMPARE(Age, 9);
        QCOMPARE(Shade, 255 - 3 * 9);
        TStepInput Off = DefaultInput();
        Off.Aging = false;
        for (int n = 0; n < 5; ++n)
            Run.Step(Off);
        QCOMPARE(Run.Sim.Cells[50][50].Age, Age);
        QCOMPARE(Run.Sim.Cells[50][50].Shade, Shade);
        // A frozen age under a changed death age: the shade leaves 0..255 and shows its low byte.
        Off.DeathText = "1"; // K = 255
        Run.Step(Off);
        QCOMPARE(Run.Sim.Cells[50][50].Shade, 255 - 255 * 9);
        QCOMPARE(Run.Shown(50, 50), Grey(std::uint8_t(255 - 255 * 9)));
        // Aging back on recomputes every age from the birth step.
        Run.Step(DefaultInput());
        QCOMPARE(Run.Sim.Cells[50][50].Age, Run.Sim.StepCount - 1);
    }

    // Parameters at their edges; each row runs 6 steps from a fresh set-up.
    void parameterEdges_data()
    {
        Columns<QString, QString, int, int, bool>("thresh", "death", "developedAfterOne", "centreShadeAfterSix", "stops");
        QTest::newRow("threshold 1 develops nothing") << "1" << "6" << 0 << 0 << true;
        QTest::newRow("threshold above 1") << "2,5" << "6" << 0 << 0 << true;
        QTest::newRow("threshold below 0 develops all") << "-0,1" << "80" << 101 * 101 << 255 - 3 * 5 << false;
        QTest::newRow("separator alone is 0") << "," << "80" << 1 << 255 - 3 * 5 << false;
        QTest::newRow("negative death age keeps white") << "0,5" << "-1" << 1 << 255 << false;
        QTest::newRow("death age above 255 keeps white") << "0,5" << "300" << 1 << 255 << false;
        QTest::newRow("hexadecimal death age") << "0,5" << "$50" << 1 << 255 - 3 * 5 << false;
        QTest::newRow("spaces around the threshold") << " 0,5 " << "80" << 1 << 255 - 3 * 5 << false;
    }

    void parameterEdges()
    {
        QFETCH(QString, thresh);
        QFETCH(QString, death);
        QFETCH(int, developedAfterOne);
        QFETCH(int, centreShadeAfterSix);
        QFETCH(bool, stops);
        TRun Run;
        const TStepInput Input{thresh.toStdString(), death.toStdString(), true, ","};
        bool Stopped = Run.Step(Input).StopTimer;
        QCOMPARE(DevelopedCount(Run.Sim), developedAfterOne);
        for (int n = 2; n <= 6; ++n)
            Stopped = Run.Step(Input).StopTimer;
        QCOMPARE(Stopped, stops);
        QCOMPARE(Run.Sim.Cells[50][50].Shade, centreShadeAfterSix);
        QCOMPARE(Run.Shown(50, 50), Grey(std::uint8_t(centreShadeAfterSix)));
    }

    void potentialEqualToThresholdDoesNotDevelop()
    {
        TRun Run;
        TStepInput Input = DefaultInput();
        Input.ThreshText = "1";
        Run.Sim.Cells[10][10].Potential = 1.0L;
        Run.Sim.CellsWritten();
        Run.Step(Input);
        QCOMPARE(DevelopedCount(Run.Sim), 0);
        Input.ThreshText = "0,99";
        Run.Step(Input);
        QCOMPARE(DevelopedCount(Run.Sim), 2);
    }

    // A developed cell next to an edge is counted by the cells across it, and its potential
    // reaches them; a 5 x 4 grid so that rows and columns differ.
    void neighbourhoodWrapsAround_data()
    {
        // neighbours: (col,row) pairs that must count 1
        Columns<int, int, QList<int>>("devCol", "devRow", "neighbours");
        QTest::newRow("column 0 reaches the last column") << 0 << 2 << QList<int>{4, 1, 4, 2, 4, 3, 1, 2};
        QTest::newRow("last column reaches column 0") << 4 << 1 << QList<int>{0, 0, 0, 1, 0, 2, 3, 1};
        QTest::newRow("row 0 reaches the last row") << 2 << 0 << QList<int>{1, 3, 2, 3, 3, 3, 2, 1};
        QTest::newRow("last row reaches row 0") << 2 << 3 << QList<int>{1, 0, 2, 0, 3, 0, 2, 2};
        QTest::newRow("corner reaches three corners") << 0 << 0 << QList<int>{4, 3, 4, 0, 0, 3, 1, 1};
    }

    void neighbourhoodWrapsAround()
    {
        QFETCH(int, devCol);
        QFETCH(int, devRow);
        QFETCH(QList<int>, neighbours);
        TSimulation Sim(20, 16);
        TCanvas Canvas(20, 16);
        Sim.CreateCells(false, Canvas);
        QCOMPARE(Sim.ColCount, 5);
        QCOMPARE(Sim.RowCount, 4);
        Sim.Cells[2][2].Potential = 0; // no centre seed in the way
        Sim.Cells[devCol][devRow].SetState(1);
        Sim.Cells[devCol][devRow].Potential = 0.9L;
        Sim.CellsWritten();
        int Counted = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j)
                Counted += Sim.CountNeighbours(j, i);
        QCOMPARE(Counted, 8);
        for (int n = 0; n < neighbours.size(); n += 2) {
            const int j = neighbours[n], i = neighbours[n + 1];
            QCOMPARE(Sim.CountNeighbours(j, i), 1);
            Sim.SpreadPotential(j, i);
            TRoundingGuard Guard(TRounding::ToNearest);
            QCOMPARE(Bits(Sim.NextPotential[j][i]), Bits(Sim.Cells[j][i].Potential + 0.9L / 9));
        }
        QCOMPARE(Sim.CountNeighbours(devCol, devRow), 0);
    }

    // On grids one or two cells wide the wrapped block meets the cell itself or the same
    // neighbour twice: the count takes every visit, the spread skips only the cell's own position.
    void narrowGridsWrapOntoThemselves_data()
    {
        // Shares: how many neighbours' shares the spread at column 0, row 0 adds, one by one.
        Columns<int, int, int, int, int, int>("Width", "Height", "DevelopedCol", "Tenths", "Count", "Shares");
        QTest::newRow("one cell: every visit is the cell itself") << 4 << 4 << 0 << 5 << 8 << 0;
        // Rows wrap onto row 0: column 1 is met six times, column 0 only as itself.
        QTest::newRow("two columns, one row") << 8 << 4 << 1 << 9 << 6 << 6;
    }

    void narrowGridsWrapOntoThemselves()
    {
        QFETCH(int, Width);
        QFETCH(int, Height);
        QFETCH(int, DevelopedCol);
        QFETCH(int, Tenths);
        QFETCH(int, Count);
        QFETCH(int, Shares);
        TRun Run(Width, Height);
        TSimulation& Sim = Run.Sim;
        const long double Potential = Tenths / 10.0L;
        Sim.Cells[DevelopedCol][0].SetState(1);
        Sim.Cells[DevelopedCol][0].Potential = Potential;
        Sim.CellsWritten();
        QCOMPARE(Sim.CountNeighbours(0, 0), Count);
        Sim.SpreadPotential(0, 0);
        long double Expected = Sim.Cells[0][0].Potential;
        for (int n = 0; n < Shares; ++n)
            Expected = Potential / 9 + Expected;
        QCOMPARE(Bits(Sim.NextPotential[0][0]), Bits(Expected));
    }

    // Every refused step leaves the grid, the counter and the picture as they were.
    void errorsLeaveTheGridUntouched_data()
    {
        Columns<QString, QString, QString, QString, bool>("thresh", "death", "separator", "message", "switched");
        QTest::newRow("full stop under a comma") << "0.5" << "80" << "," << "'0.5' is not a valid floating point value" << false;
        QTest::newRow("comma under a full stop") << "0,5" << "80" << "." << "'0,5' is not a valid floating point value" << false;
        QTest::newRow("empty threshold") << "" << "80" << "," << "'' is not a valid floating point value" << false;
        QTest::newRow("threshold overflows a double") << "1E400" << "80" << "," << "Floating point overflow" << false;
        QTest::newRow("death age with a trailing space") << "0,5" << "80 " << "," << "'80 ' is not a valid integer value" << true;
        QTest::newRow("death age not a number") << "0,5" << "abc" << "," << "'abc' is not a valid integer value" << true;
        QTest::newRow("death age 0") << "0,5" << "0" << "," << "Floating point division by zero" << true;
        QTest::newRow("death age 0 in hexadecimal") << "0,5" << "-$0" << "," << "Floating point division by zero" << true;
    }

    void errorsLeaveTheGridUntouched()
    {
        QFETCH(QString, thresh);
        QFETCH(QString, death);
        QFETCH(QString, separator);
        QFETCH(QString, message);
        QFETCH(bool, switched);

        // Before the first step: the rounding switch happens only past the threshold.
        {
            TRun Fresh;
            const TSnapshot Before(Fresh.Sim, Fresh.Canvas);
            try {
                Fresh.Step({thresh.toStdString(), death.toStdString(), true, separator.toStdString()});
                QFAIL("the step was not refused");
            } catch (const std::runtime_error& e) {
                QCOMPARE(QString::fromStdString(e.what()), message);
            }
            QVERIFY(TSnapshot(Fresh.Sim, Fresh.Canvas) == Before);
            QCOMPARE(Fresh.Sim.Rounding, switched ? TRounding::TowardZero : TRounding::ToNearest);
        }

        // In the middle of a run, then the run goes on as if nothing had happened.
        TRun Run, Twin;
        for (int n = 0; n < 9; ++n) {
            Run.Step();
            Twin.Step();
        }
        const TSnapshot Before(Run.Sim, Run.Canvas);
        const int Caller = std::fegetround();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 Run.Step({thresh.toStdString(), death.toStdString(), true, separator.toStdString()}));
        QCOMPARE(std::fegetround(), Caller);
        QVERIFY(TSnapshot(Run.Sim, Run.Canvas) == Before);
        Run.Step();
        Twin.Step();
        QVERIFY(TSnapshot(Run.Sim, Run.Canvas) == TSnapshot(Twin.Sim, Twin.Canvas));
    }

    void stepCountWrapsAtThe32BitLimit()
    {
        TRun Run;
        Run.Sim.StepCount = std::numeric_limits<std::int32_t>::max();
        TStepInput Input = DefaultInput();
        Input.DeathText = "-2147483648";
        const TStepResult Result = Run.Step(Input);
        QCOMPARE(Result.StepCount, std::numeric_limits<std::int32_t>::min());
        QVERIFY(Result.StopTimer);
        // Ages wrap too: StepCount - BirthStep across the limit.
        Run.Step(Input);
        QCOMPARE(Run.Sim.Cells[50][50].State(), 1);
    }

    void stepRestoresTheCallersRoundingMode()
    {
        TRun Run;
        for (int Mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
            std::fesetround(Mode);
            Run.Step();
            QCOMPARE(std::fegetround(), Mode);
        }
        std::fesetround(FE_TONEAREST);
        QCOMPARE(Run.Sim.Rounding, TRounding::TowardZero);
    }
};

QTEST_APPLESS_MAIN(TestStep)
#include "tst_step.moc"
