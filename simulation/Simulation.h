// TSimulation: the grid of cells, its set-up and the step of the development model.
//
// Grid arrays are indexed column first, Cells[j][i] for column j (x) and row i (y); the storage
// behind them is row-major, so every pass over the grid, rows 0 upwards in the outer loop and
// columns 0 upwards in the inner loop, walks memory in order. The neighbourhood wraps at the edges
// like a torus: column -1 is ColCount - 1 and column ColCount is 0, rows likewise.
//
// Rounding: the model's real arithmetic and its conversions of reals to integers round to nearest
// (ties to even) until the first step that gets past its threshold conversion; from then on they
// round toward zero for the rest of the run. The model keeps that mode in Rounding and applies it
// only while its own code runs, restoring the caller's mode on every exit.
//
// The step's code: the passes as the model states them in PlainStep, the tuned step every grid of
// at least 2 x 2 cells takes in TunedStep (its kernels in StepKernels.h), the grids' storage in Grid.h.
#pragma once

#include "cell/cell_P.h"
#include "cell/Canvas.h"
#include "simulation/Convert.h"
#include "simulation/Grid.h"
#include "simulation/ThresholdClass.h"
#include "simulation/TunedStep.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

static_assert(std::numeric_limits<long double>::digits == 64, "potentials need the 80-bit x87 extended type");

/// What a step reads of the window: the two parameter texts, the aging check box and the
/// regional decimal separator.
struct TStepInput {
    std::string ThreshText = "0,5";
    std::string DeathText = "80";
    bool Aging = true;
    std::string DecimalSeparator = ",";
};

/// What a step gives back: the new step count and whether the timer must stop.
struct TStepResult {
    std::int32_t StepCount = 0;
    bool StopTimer = false;
};

class TSimulation {
public:
    /// Sizes the grid from the drawing panel: Width / 4.0 columns and Height / 4.0 rows, each rounded
    /// to nearest; allocates Cells and NextPotential (all 0). Each cell is made once, already at its
    /// place (as CreateCells makes it), so that a big grid's memory is written once. StepCount is 0.
    TSimulation(std::int32_t PanelWidth, std::int32_t PanelHeight);

    /// Creates the cell at column j, row i centred at (4j + 2, 4i + 2) with Size 2, rows outer and
    /// columns inner, then runs a set-up (ResetCells) that draws every cell on Canvas. Without a
    /// canvas nothing is drawn: a run that shows no picture keeps none (see GreyPicture).
    void CreateCells(bool Random, TCanvas& Canvas);
    void CreateCells(bool Random);

    /// The set-up: reseeds the generator, clears and draws every cell, plants 21 random seeds when
    /// Random is set, and plants the centre seed. Leaves StepCount and every cell's Age alone (the
    /// Ages owed by skipped blocks paid first). Canvas then shows every cell: the next step draws
    /// only what changes. Without a canvas nothing is drawn.
    void ResetCells(bool Random, TCanvas& Canvas);
    void ResetCells(bool Random);

    /// One step of the model, leaving Canvas as drawing every cell would: a cell's pixels are stored
    /// only when its grey changed, as long as Canvas is the canvas the last set-up or step drew on
    /// and nothing else wrote it (else call CellsWritten: the next step draws every cell). Skips
    /// blocks of quiet ground, whose cells' Age it leaves owed (see SyncCells). Throws
    /// std::runtime_error with the parameter's error message before anything in the grid changes.
    /// Without a canvas nothing is drawn.
    TStepResult Step(const TStepInput& Input, TCanvas& Canvas);
    TStepResult Step(const TStepInput& Input);

    /// The aging pass: while Aging, every cell's Age := StepCount - BirthStep, and a cell whose Age
    /// exceeds DeathAge falls back (Age 0, State 0).
    void AgeCells(std::int32_t DeathAge, bool Aging);

    /// The number of developed cells among the eight wrapped neighbours of column x, row y: the
    /// State sum of the wrapped 3 x 3 block minus the cell's own State, in wrapping 32-bit arithmetic.
    std::int32_t CountNeighbours(std::int32_t x, std::int32_t y) const;

    /// NextPotential[x][y] := the cell's potential plus each wrapped neighbour's potential / 9,
    /// added one by one, row offsets outer and column offsets inner (the cell itself skipped).
    void SpreadPotential(std::int32_t x, std::int32_t y);

    /// Brings every field of every cell and NextPotential up to date. The step skips quiet blocks of
    /// ground (see TunedStep.cpp) and leaves their cells' Age as the last step that computed them set
    /// it; this gives each the Age the aging passes since then would have given it. Every other
    /// field (State, Potential, Shade, BirthStep, NextPotential) and the picture are always exact.
    ///
    /// Owed Ages are paid here and nowhere else but in the step itself, so that running step after
    /// step (one at a time or many) costs only the cells the steps compute. Whoever reads Age from
    /// outside the model calls this first: the state file's writer (WriteState), a front end that
    /// hands out the Ages (the Python module's age view and snapshots, and after every run while
    /// an age view is alive), tests comparing whole cells. So does whoever writes part of the
    /// cells (those not written must hold their exact fields), and the set-up and AgeCells call it
    /// themselves. The window, the console program's pictures, counts and series read no Age and
    /// need not call it. Costs nothing when no Age is owed.
    void SyncCells();

    /// Tells the model that Cells or NextPotential were written from outside it (a loaded state, a
    /// test's fixture): whatever the model keeps about them between steps is dropped, the Ages as
    /// written stand, and the next step computes and draws every cell.
    void CellsWritten();

    /// The number of cells the last step computed; the others lay in quiet blocks it skipped.
    std::int64_t ActiveCells() const { return FActiveCells; }

    /// The cells whose State is not 0, counted by the set-up and the step as they change them (one
    /// pass over the cells after CellsWritten).
    std::int64_t DevelopedCells();
    /// The cells the last step developed, and the developed cells whose aging in the last step made
    /// them fall back (whether or not they developed again); 0 before the first step.
    std::int64_t BornCells() const { return FBorn; }
    std::int64_t DiedCells() const { return FDied; }
    /// Watches, from now on, for the first time each cell develops: the cells developed now count
    /// as developed once, and every step marks the cells it develops. NeverDevelopedCells() then
    /// tells how many never have; a step costs nothing more, as it looks only at the cells it
    /// develops. Called again, starts again from the grid as it is then; a set-up and CellsWritten
    /// end the watch.
    void WatchFirstDevelopments();
    void StopWatchingFirstDevelopments();
    /// While watched, the cells not developed once since WatchFirstDevelopments; else 0.
    std::int64_t NeverDevelopedCells() const { return FNeverDevelopedCells; }
    /// Every cell's potential added in the grid's order under rounding to nearest, bit for bit;
    /// only the blocks that are not quiet ground are read (see TunedStep.cpp).
    long double PotentialSum();

    /// The threads a step may split its rows over (1, the default, splits nothing). A step that
    /// draws on no canvas and computes at least MinCells cells (MinThreadedCells: only big grids do)
    /// gives each thread a band of rows; the result is bit for bit that of one thread. Tests pass a
    /// small MinCells to take bands on small grids.
    static constexpr std::int64_t MinThreadedCells = TTunedStep::MinThreadedCells;
    void SetThreads(std::int32_t Threads, std::int64_t MinCells = MinThreadedCells);
    std::int32_t Threads() const { return FTuned.Threads(); }

    /// The blocks the step skips when quiet: BlockWidth columns by BlockHeight rows, the last ones
    /// in each direction cut short by the grid's edge.
    static constexpr std::int32_t BlockWidth = TTunedStep::BlockWidth;
    static constexpr std::int32_t BlockHeight = TTunedStep::BlockHeight;

    /// Whether each step also hashes the configuration it leaves (for the settle tracker: see
    /// Settle.h and TTunedStep::SetHashing); off at first, and a step without it costs nothing more.
    void HashSteps(bool On) { FTuned.SetHashing(On); }
    /// The cells' part of the settle hash of the grid as the last step left it, read with Aging
    /// (TSettleTracker::CellsHash's value), when that step hashed it and nothing changed the cells
    /// or StepCount since; none otherwise (hashing off, a grid the plain passes step, another
    /// aging box, cells written or set up anew).
    std::optional<std::uint64_t> StepHash(bool Aging) const
    {
        if (!FStepHashed || FStepHashAging != Aging || FStepHashCount != StepCount)
            return std::nullopt;
        return FStepHash;
    }

    /// Whether each step also bounds the threshold's comparisons it makes (see ThresholdClass.h);
    /// turned on, the bounds start anew. Off at first; a step without it costs nothing more, and
    /// the cells, pictures and counts are the same either way.
    void TrackThresholdClass(bool On);
    /// The bounds of the steps since tracking began whose threshold was narrowed under Mode.
    const TThresholdBounds& ThresholdBounds(TRounding Mode) const
    {
        return FThresholdBounds[Mode == TRounding::ToNearest ? 0 : 1];
    }
    /// The class of those steps: every threshold text whose extended value lies in it gives them alike.
    TThresholdClass ThresholdClass() const { return ThresholdClassOf(FThresholdBounds[0], FThresholdBounds[1]); }

    /// The tuned step with its account of quiet blocks, for whoever reads only what is not quiet
    /// ground (the settle hash); its account holds only when NeedsScan() is false.
    const TTunedStep& Tuned() const { return FTuned; }

    /// Fixes the generator's seed for every later set-up (instead of the clock); for tests and runs
    /// that must repeat.
    void FixSeed(std::optional<std::uint32_t> Seed) { FFixedSeed = Seed; }

    std::int32_t ColCount = 0;
    std::int32_t RowCount = 0;
    std::int32_t StepCount = 0;
    TCellGrid Cells;
    /// Zero bytes from the start, taking memory only where a step writes (around the pattern).
    TPotentialGrid NextPotential;
    /// The mode the model's arithmetic runs under: to nearest until the first step gets past its
    /// threshold, toward zero from then on.
    TRounding Rounding = TRounding::ToNearest;

private:
    void MakeCells();
    void Reset(bool Random, TCanvas* Canvas);
    TStepResult Step(const TStepInput& Input, TCanvas* Canvas);
    // The plain passes one after another, with the step's counts: the step of grids one cell wide
    // or high, where a wrapped neighbour can be the cell itself.
    void StepByPasses(double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging, TCanvas* Canvas,
                      TThresholdBounds* Bounds);
    // The blocks' account and the developed count from the cells, when they were written from outside.
    void ScanIfWritten();
    void CountDeveloped();

    /// The tuned step of every other grid, with its account of quiet blocks and owed Ages.
    TTunedStep FTuned;
    /// Every cell as the constructor made it: at its place, every other field and NextPotential 0.
    bool FFresh = false;
    std::int64_t FActiveCells = 0;
    /// The cells whose State is not 0 (when FDevelopedKnown and the cells need no scan), and the
    /// last step's counts.
    std::int64_t FDeveloped = 0, FBorn = 0, FDied = 0;
    bool FDevelopedKnown = true;
    /// Row-major, one per cell while watched (WatchFirstDevelopments): 1 until the cell develops;
    /// empty when not watched. FNeverDevelopedCells counts the 1s.
    std::vector<std::uint8_t> FNeverDeveloped;
    std::int64_t FNeverDevelopedCells = 0;
    /// The last step's hash of the cells (StepHash), with the aging box and StepCount it holds for;
    /// FStepHashed is cleared by whatever changes the cells from outside a step.
    bool FStepHashed = false, FStepHashAging = false;
    std::int32_t FStepHashCount = 0;
    std::uint64_t FStepHash = 0;
    /// While the class is tracked, the bounds under rounding to nearest and toward zero.
    bool FTrackingClass = false;
    TThresholdBounds FThresholdBounds[2];

    std::mt19937 FRandom;
    std::optional<std::uint32_t> FFixedSeed;
};
