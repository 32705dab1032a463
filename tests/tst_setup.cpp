// Grid geometry, cell creation and the set-up.
#include "simulation/Scenario.h"
#include "simulation/Simulation.h"
#include "tests/TestTables.h"

#include <QtTest>

// Checks how a simulation derives its grid from a panel size and what a set-up leaves in the
// cells, in the next-potential buffer and on the canvas. Most tests build a simulation and a
// canvas of the same size, run CreateCells, in some cases ResetCells after it, and then walk the
// whole grid comparing fields. Slots ending in _data fill a table, and Qt Test runs the slot of
// the same name once for each row. No state passes from one test to another, since each builds its
// own simulation.
Q_DECLARE_METATYPE(TRounding)

namespace {

// The designed grid as the set-up without random cells leaves it, and the picture it drew.
struct TDesignedGrid {
    // The order of the two members matters: the tests unpack this struct with a structured
    // binding, which assigns names by declaration order.
    TSimulation Sim{DesignPanelSize, DesignPanelSize};
    TCanvas Canvas{DesignPanelSize, DesignPanelSize};
    TDesignedGrid() { Sim.CreateCells(false, Canvas); }
};

} // namespace

class TestSetup : public QObject {
    Q_OBJECT

private slots:
    void gridFollowsThePanel_data()
    {
        // The expected counts are the panel size divided by 4 and rounded, ties going to the even
        // number: 402 / 4 = 100.5 gives 100, 406 / 4 = 101.5 gives 102, and 405 / 4 = 101.25 gives
        // 101.
        Columns<int, int, int, int>("width", "height", "cols", "rows");
        QTest::newRow("designed panel") << 404 << 404 << 101 << 101;
        QTest::newRow("ties round to even") << 402 << 406 << 100 << 102;
        QTest::newRow("quarters round to nearest") << 405 << 407 << 101 << 102;
        QTest::newRow("scaled, not square") << 808 << 606 << 202 << 152;
    }

    void gridFollowsThePanel()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, cols);
        QFETCH(int, rows);
        TSimulation Sim(width, height);
        QCOMPARE(Sim.ColCount, cols);
        QCOMPARE(Sim.RowCount, rows);
        QCOMPARE(Sim.StepCount, 0);
        QCOMPARE(Sim.Cells.Data().size(), std::size_t(cols) * std::size_t(rows));
        QCOMPARE(Sim.NextPotential.Data().size(), std::size_t(cols) * std::size_t(rows));
    }

    void cellsSitAtTheirPlaces()
    {
        auto [Sim, Canvas] = TDesignedGrid();
        for (int i = 0; i < Sim.RowCount; ++i)
            for (int j = 0; j < Sim.ColCount; ++j) {
                // The column index comes first, then the row, so j drives the x position: column
                // 50 sits at 4 * 50 + 2 = 202.
                const TCell& c = Sim.Cells[j][i];
                QCOMPARE(c.PositionX(), 4 * j + 2);
                QCOMPARE(c.PositionY(), 4 * i + 2);
                QCOMPARE(c.Size(), 2);
                QCOMPARE(c.FillColor(), 0);
            }
    }

    // The whole picture black, one seed in the centre, everything else cleared.
    void setUpPlantsTheCentreOnly()
    {
        auto [Sim, Canvas] = TDesignedGrid();
        for (int i = 0; i < Sim.RowCount; ++i)
            for (int j = 0; j < Sim.ColCount; ++j) {
                const TCell& c = Sim.Cells[j][i];
                QCOMPARE(c.Potential, (i == 50 && j == 50) ? 1.0L : 0.0L);
                QCOMPARE(c.State(), 0);
                QCOMPARE(c.Shade, 0);
                QCOMPARE(c.BirthStep, 0);
                // The seed goes into Cells alone; this buffer must be zero even at the centre.
                QCOMPARE(Sim.NextPotential[j][i], 0.0L);
            }
        for (std::uint32_t p : Canvas.Pixels)
            QCOMPARE(p, Grey(0));
    }

    // The centre rounds under the model's mode: to nearest at creation, toward zero after the first step.
    void centreFollowsTheRoundingMode_data()
    {
        // The expected centre is half the count, rounded: 103 columns give 51.5, so 52 to nearest
        // but 51 toward zero. Both modes agree on 101, where 50.5 ties to the even 50. A column of
        // type TRounding needs the metatype declaration at the top.
        Columns<int, int, TRounding, int, int>("width", "height", "mode", "col", "row");
        QTest::newRow("101 to nearest") << 404 << 404 << TRounding::ToNearest << 50 << 50;
        QTest::newRow("101 toward zero") << 404 << 404 << TRounding::TowardZero << 50 << 50;
        QTest::newRow("103 x 102 to nearest") << 412 << 408 << TRounding::ToNearest << 52 << 51;
        QTest::newRow("103 x 102 toward zero") << 412 << 408 << TRounding::TowardZero << 51 << 51;
        QTest::newRow("1 x 3 to nearest") << 4 << 12 << TRounding::ToNearest << 0 << 2;
        QTest::newRow("1 x 3 toward zero") << 4 << 12 << TRounding::TowardZero << 0 << 1;
    }

    void centreFollowsTheRoundingMode()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(TRounding, mode);
        QFETCH(int, col);
        QFETCH(int, row);
        TSimulation Sim(width, height);
        TCanvas Canvas(width, height);
        Sim.CreateCells(false, Canvas);
        // Set between creation and reset, so that the reset plants its seed under this mode. Where
        // the two centres differ, the loop below also proves that the seed from creation was
        // cleared.
        Sim.Rounding = mode;
        Sim.ResetCells(false, Canvas);
        for (int i = 0; i < Sim.RowCount; ++i)
            for (int j = 0; j < Sim.ColCount; ++j)
                QCOMPARE(Sim.Cells[j][i].Potential, (j == col && i == row) ? 1.0L : 0.0L);
    }

    // 21 random picks plus the centre; the seeds are not developed and still show black.
    void randomSeeds()
    {
        auto [Sim, Canvas] = TDesignedGrid();
        QSet<int> Seen;
        for (std::uint32_t Seed = 1; Seed <= 20; ++Seed) {
            Sim.FixSeed(Seed);
            Sim.ResetCells(true, Canvas);
            int Seeds = 0;
            for (int i = 0; i < Sim.RowCount; ++i)
                for (int j = 0; j < Sim.ColCount; ++j) {
                    const TCell& c = Sim.Cells[j][i];
                    QVERIFY(c.Potential == 0.0L || c.Potential == 1.0L);
                    QCOMPARE(c.State(), 0);
                    QCOMPARE(c.Shade, 0);
                    if (c.Potential == 1.0L) {
                        ++Seeds;
                        // Row times column count plus column gives each cell its own number, so
                        // the centre is 50 * 101 + 50 = 5100.
                        Seen.insert(i * Sim.ColCount + j);
                    }
                }
            QVERIFY(Sim.Cells[50][50].Potential == 1.0L);
            // Picks may coincide with each other or with the centre, so the count can fall below
            // 22. More than 22 would mean that seeds of an earlier round survived the reset.
            QVERIFY2(Seeds >= 2 && Seeds <= 22, qPrintable(QString::number(Seeds)));
            for (std::uint32_t p : Canvas.Pixels)
                QCOMPARE(p, Grey(0));
        }
        // Twenty rounds of 21 picks plus the shared centre allow at most 421 different cells,
        // while a repeated pattern would give no more than 22.
        QVERIFY(Seen.size() > 300); // the picks spread over the grid, not one fixed pattern
    }

    void sameSeedSamePicks()
    {
        TSimulation A(DesignPanelSize, DesignPanelSize), B(DesignPanelSize, DesignPanelSize);
        TCanvas Canvas(DesignPanelSize, DesignPanelSize);
        // The seed must be fixed before CreateCells, which already draws the random picks.
        A.FixSeed(7);
        B.FixSeed(7);
        A.CreateCells(true, Canvas);
        B.CreateCells(true, Canvas);
        for (std::size_t n = 0; n < A.Cells.Data().size(); ++n)
            QCOMPARE(A.Cells.Data()[n].Potential, B.Cells.Data()[n].Potential);
    }

    // A set-up leaves Age and StepCount alone and clears the rest of a grid in full development.
    void setUpKeepsAgeAndStepCount()
    {
        TSimulation Sim(40, 40);
        TCanvas Canvas(40, 40);
        Sim.CreateCells(false, Canvas);
        TStepInput Input = DefaultInput();
        // Potentials start at 0 or 1, so even the empty cells lie above this threshold.
        Input.ThreshText = "-1";
        for (int n = 0; n < 5; ++n)
            Sim.Step(Input, Canvas);
        Sim.SyncCells(); // a partial write: the other cells hold their exact fields
        Sim.Cells[3][4].Age = 42;
        // Direct writes to Cells are bracketed: SyncCells before, this call after, and only then
        // the reset.
        Sim.CellsWritten();
        Sim.ResetCells(false, Canvas);
        QCOMPARE(Sim.StepCount, 5);
        QCOMPARE(Sim.Cells[3][4].Age, 42);
        for (int i = 0; i < Sim.RowCount; ++i)
            for (int j = 0; j < Sim.ColCount; ++j) {
                QCOMPARE(Sim.Cells[j][i].State(), 0);
                QCOMPARE(Sim.Cells[j][i].BirthStep, 0);
                QCOMPARE(Sim.NextPotential[j][i], 0.0L);
            }
        for (std::uint32_t p : Canvas.Pixels)
            QCOMPARE(p, Grey(0));
    }
};

// Runs the tests without creating an application object. The moc output is included below because
// the Q_OBJECT class is defined in a source file, not a header.
QTEST_APPLESS_MAIN(TestSetup)
#include "tst_setup.moc"
