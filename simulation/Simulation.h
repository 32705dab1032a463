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
#pragma once

#include "cell/cell_P.h"
#include "cell/Canvas.h"
#include "simulation/Convert.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <optional>
#include <random>
#include <string>
#include <vector>

// The shape of the blocks the step skips when quiet, 8 x 4 cells as measured best with bench_step
// (README, Performance); defined on the compiler's command line only to measure other shapes.
#ifndef ORVENDALE_BLOCK_WIDTH
#define ORVENDALE_BLOCK_WIDTH 8
#endif
#ifndef ORVENDALE_BLOCK_HEIGHT
#define ORVENDALE_BLOCK_HEIGHT 4
#endif

static_assert(std::numeric_limits<long double>::digits == 64, "potentials need the 80-bit x87 extended type");

/// Asks the system to back the pages of Data (Bytes long) with large pages where it can: a big
/// grid is then faulted in a few hundred times instead of hundreds of thousands.
void AdviseLargePages(const void* Data, std::size_t Bytes);

/// Memory for a grid of plain values that start as zero: calloc's memory is zero already (fresh
/// pages from the system, not written at all), so value-initialising an element writes nothing and
/// a big grid takes memory only where it is written. For grids only, which never shrink and grow
/// again (an element made anew in memory that held another value would not be zero).
template <typename T>
struct TZeroedAllocator {
    using value_type = T;
    TZeroedAllocator() = default;
    template <typename U>
    TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t Count)
    {
        void* Memory = std::calloc(Count, sizeof(T));
        if (!Memory && Count != 0)
            throw std::bad_alloc();
        return static_cast<T*>(Memory);
    }
    void deallocate(T* Memory, std::size_t) noexcept { std::free(Memory); }
    /// Value-initialisation: the memory holds the zero bytes it would write.
    template <typename U>
    void construct(U*) noexcept
    {
        static_assert(std::is_trivially_default_constructible_v<U>, "only plain values start as zero bytes");
    }
    template <typename U, typename... TArgs>
    void construct(U* Where, TArgs&&... Args)
    {
        ::new (static_cast<void*>(Where)) U(std::forward<TArgs>(Args)...);
    }
    template <typename U>
    bool operator==(const TZeroedAllocator<U>&) const noexcept { return true; }
};

/// A ColCount x RowCount array indexed [j][i] (column, then row), stored row-major.
template <typename T, typename TAllocator = std::allocator<T>>
class TGrid {
public:
    class TColumn {
    public:
        TColumn(T* Base, std::int32_t Stride) : FBase(Base), FStride(Stride) {}
        T& operator[](std::int32_t i) const { return FBase[std::size_t(i) * std::size_t(FStride)]; }

    private:
        T* FBase;
        std::int32_t FStride;
    };

    TGrid() = default;
    /// Every element value-initialised.
    TGrid(std::int32_t Cols, std::int32_t Rows)
        : FCols(Cols), FRows(Rows), FData(std::size_t(Cols) * std::size_t(Rows)) {}
    /// Each element made once, in storage order (rows outer), as Make(j, i) gives it.
    template <typename TMake>
    TGrid(std::int32_t Cols, std::int32_t Rows, TMake&& Make) : FCols(Cols), FRows(Rows)
    {
        FData.reserve(std::size_t(Cols) * std::size_t(Rows));
        AdviseLargePages(FData.data(), FData.capacity() * sizeof(T));
        for (std::int32_t i = 0; i < Rows; ++i)
            for (std::int32_t j = 0; j < Cols; ++j)
                FData.push_back(Make(j, i));
    }

    /// Column j; index it with the row: Grid[j][i].
    TColumn operator[](std::int32_t j) { return TColumn(FData.data() + j, FCols); }
    const T& At(std::int32_t j, std::int32_t i) const { return FData[std::size_t(i) * std::size_t(FCols) + std::size_t(j)]; }
    T& At(std::int32_t j, std::int32_t i) { return FData[std::size_t(i) * std::size_t(FCols) + std::size_t(j)]; }
    /// Row i as a contiguous run of ColCount elements.
    T* Row(std::int32_t i) { return FData.data() + std::size_t(i) * std::size_t(FCols); }
    const T* Row(std::int32_t i) const { return FData.data() + std::size_t(i) * std::size_t(FCols); }
    std::vector<T, TAllocator>& Data() { return FData; }
    const std::vector<T, TAllocator>& Data() const { return FData; }

private:
    std::int32_t FCols = 0;
    std::int32_t FRows = 0;
    std::vector<T, TAllocator> FData;
};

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
    /// ground (see FastStep.cpp) and leaves their cells' Age as the last step that computed them set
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
    /// only the blocks that are not quiet ground are read (see FastStep.cpp).
    long double PotentialSum();

    /// The threads a step may split its rows over (1, the default, splits nothing). A step that
    /// draws on no canvas and computes at least MinCells cells (MinThreadedCells: only big grids do)
    /// gives each thread a band of rows; the result is bit for bit that of one thread. Tests pass a
    /// small MinCells to take bands on small grids.
    void SetThreads(std::int32_t Threads, std::int64_t MinCells = MinThreadedCells);
    std::int32_t Threads() const { return FThreads; }
    static constexpr std::int64_t MinThreadedCells = 512 * 512;

    /// The blocks the step skips when quiet: BlockWidth columns by BlockHeight rows, the last ones
    /// in each direction cut short by the grid's edge.
    static constexpr std::int32_t BlockWidth = ORVENDALE_BLOCK_WIDTH;
    static constexpr std::int32_t BlockHeight = ORVENDALE_BLOCK_HEIGHT;

    /// Fixes the generator's seed for every later set-up (instead of the clock); for tests and runs
    /// that must repeat.
    void FixSeed(std::optional<std::uint32_t> Seed) { FFixedSeed = Seed; }

    std::int32_t ColCount = 0;
    std::int32_t RowCount = 0;
    std::int32_t StepCount = 0;
    TGrid<TCell> Cells;
    /// Zero bytes from the start, taking memory only where a step writes (around the pattern).
    TGrid<long double, TZeroedAllocator<long double>> NextPotential;
    /// The mode the model's arithmetic runs under: to nearest until the first step gets past its
    /// threshold, toward zero from then on.
    TRounding Rounding = TRounding::ToNearest;

private:
    // Reads the blocks' account of quiet ground to hash only what is not (Settle.h).
    friend class TSettleTracker;

    void MakeCells();
    void Reset(bool Random, TCanvas* Canvas);
    TStepResult Step(const TStepInput& Input, TCanvas* Canvas);

    // The passes one after another, cell by cell: the step of grids one cell wide or high, where a
    // wrapped neighbour can be the cell itself.
    void DevelopAndDraw(double Threshold, std::int32_t ShadeStep, TCanvas* Canvas);
    void SpreadAll();
    void CommitPotentials();
    void StepByPasses(double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging, TCanvas* Canvas);

    // The tuned step of every other grid (FastStep.cpp): row by row over the blocks it computes,
    // in one band of rows or in several bands on threads of their own.
    struct TBand;
    void StepByRows(double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging, TCanvas* Canvas);
    void PlanBands(bool Drawing);
    void PrepareBand(TBand& Band) const;
    void DevelopBand(TBand& Band, double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging,
                     bool DrawAll, TCanvas* Canvas);
    void AgeDevelopAndDrawRow(TBand& Band, std::int32_t i, double Threshold, std::int32_t ShadeStep,
                              std::int32_t DeathAge, bool Aging, bool DrawAll, TCanvas* Canvas);
    void SpreadAndCommitRow(TBand& Band, std::int32_t i);
    const TBand& BandOf(const TBand& Band, std::int32_t i) const;
    static std::size_t ScratchSlot(const TBand& Band, std::int32_t i);
    void ClearScratchSlot(TBand& Band, std::size_t Slot);

    // The blocks: which are quiet, which the step computes, and the Ages they owe.
    void PlanBlocks(bool SkipQuiet);
    void ScanCells();
    void AgeBlock(std::size_t Block);
    void MarkLive(std::int32_t j, std::int32_t i);
    void CountDeveloped();
    bool DrewOn(const TCanvas* Canvas) const;
    void RememberCanvas(const TCanvas* Canvas);

    /// A band of rows First <= i < End (whole block rows) and its scratch: each cell's Potential / 9
    /// and its State for five rows, each row with a wrapped copy at both ends (column ColCount - 1
    /// before column 0, column 0 after column ColCount - 1). Between uses every entry holds what a
    /// cell of quiet ground gives: a share of +0, State 0, KindZero.
    struct TBand {
        std::int32_t First = 0, End = 0;
        std::vector<long double> Shares;
        std::vector<std::uint32_t> States;
        /// For the same rows: KindOne where the potential is exactly 1, KindZero where it is +0, else 0.
        std::vector<std::uint8_t> Kinds;
        /// The block row whose columns each scratch row holds, or -1 when it holds only ground.
        std::int32_t SlotBlockRow[5] = {-1, -1, -1, -1, -1};
        /// For the row being aged: whether each column's grey changed, so that its pixels must be stored.
        std::vector<std::uint8_t> Redraw;
        /// This step's cells that developed, and that fell back in the aging pass; of those that
        /// developed, the ones that never had before (when watched).
        std::int64_t Born = 0, FellBack = 0, FirstBorn = 0;
    };
    std::vector<TBand> FBands;
    std::int32_t FBandCount = 1;
    std::int32_t FThreads = 1;
    std::int64_t FMinThreadedCells = MinThreadedCells;
    /// 1 / 9 under the step's rounding mode: the share of every cell whose potential is 1.
    long double FOneNinth = 0;
    /// 1 plus eight shares of 1 / 9, added one by one: the sum of a cell amid potentials of 1.
    long double FOneSum = 0;

    struct TSpan {
        std::int32_t Begin, End; // columns Begin <= j < End
    };
    std::int32_t FBlockCols = 0, FBlockRows = 0;
    /// Per block: 1 unless every cell is known to be quiet ground (State 0, Potential and
    /// NextPotential +0, Shade 0 and drawn so).
    std::vector<std::uint8_t> FLive;
    /// Per block row: how many of its blocks are live.
    std::vector<std::int32_t> FLiveInRow;
    /// Per block row: the runs of columns the step computes.
    std::vector<std::vector<TSpan>> FSpans;
    /// Per block column, scratch of PlanBlocks: some block in this column of three block rows is live.
    std::vector<std::uint8_t> FNear;
    /// Per block: the number of the last step that computed it (or whose aging SyncCells gave it).
    std::vector<std::uint64_t> FAgedAt;
    /// Steps of StepByRows so far, numbered from 1.
    std::uint64_t FStepNumber = 0;
    /// FAgingNumber when SyncCells last paid every block: while it is unchanged, no block owes.
    std::uint64_t FPaidNumber = 0;
    /// The last step that ran the aging pass: its number, StepCount and death age. A block skipped
    /// since then owes its cells that pass: Age := StepCount - BirthStep, 0 past the death age.
    std::uint64_t FAgingNumber = 0;
    std::int32_t FAgingStepCount = 0, FAgingDeathAge = 0;
    /// Every cell at its place in the grid, (4j + 2, 4i + 2) with Size 2: the cells' squares do not
    /// overlap, so a cell's pixels show its own grey whatever order the cells are drawn in.
    bool FRegular = false;
    /// The cells may have been written from outside: check FRegular and FLive before the next step.
    bool FScanCells = true;
    /// The picture may not show every cell's grey: the next step draws every cell.
    bool FDrawAll = true;
    /// Every cell as the constructor made it: at its place, every other field and NextPotential 0.
    bool FFresh = false;
    /// The canvas every cell's grey was last drawn on; none after a set-up or step without one.
    const TCanvas* FCanvas = nullptr;
    const std::uint32_t* FCanvasPixels = nullptr;
    std::int32_t FCanvasWidth = 0, FCanvasHeight = 0;
    std::int64_t FActiveCells = 0;
    /// The cells whose State is not 0 (when FDevelopedKnown and not FScanCells), and the last
    /// step's counts.
    std::int64_t FDeveloped = 0, FBorn = 0, FDied = 0;
    bool FDevelopedKnown = true;
    /// Row-major, one per cell while watched (WatchFirstDevelopments): 1 until the cell develops;
    /// empty when not watched. FNeverDevelopedCells counts the 1s.
    std::vector<std::uint8_t> FNeverDeveloped;
    std::int64_t FNeverDevelopedCells = 0;

    std::mt19937 FRandom;
    std::optional<std::uint32_t> FFixedSeed;
};
