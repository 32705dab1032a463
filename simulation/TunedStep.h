// TTunedStep: the step every grid at least two cells wide and high takes, bit for bit the plain
// passes (PlainStep.h) while it computes only what can change: quiet blocks skipped and their Ages
// owed, the passes interleaved row by row over scratch rows, rows split into bands on threads.
// TSimulation owns one and lends it its grid for each call; it knows nothing of TSimulation.
//
// A change of the step's rule touches, besides the plain passes in PlainStep.cpp (which the tests'
// reference and the benchmark's baseline run too):
//   - AgeDevelopAndDrawRow and SpreadAndCommitRow in TunedStep.cpp, and the kernels of
//     StepKernels.h (Commit, OwnPotential, AddShares);
//   - IsQuietGround and AgeBlock in TunedStep.cpp, which say what a skipped block stays;
//   - TSimulation::Step and StepByPasses in Simulation.cpp (the parameters, their order, the counts);
//   - what a configuration holds (Settle.h, and each cell's term of its hash in SettleHash.h,
//     which SpreadAndCommitRow sums as it commits) and what a state may hold (StateInvariants.cpp);
//   - the threshold class (ThresholdClass.h): the comparisons with the threshold that
//     AgeDevelopAndDrawRow<true> and TSimulation::StepByPasses bound, and the quiet ground skipped;
//   - tests/reference/ReferenceStep.cpp when the parameters' reading changes, and the benchmark's
//     frozen earlier step (tests/reference/PreviousStep.cpp), which must still give the reference's bits.
#pragma once

#include "cell/Canvas.h"
#include "cell/cell_P.h"
#include "simulation/Grid.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

// The shape of the blocks the step skips when quiet, 8 x 4 cells as measured best with bench_step;
// defined on the compiler's command line only to measure other shapes.
#ifndef ORVENDALE_BLOCK_WIDTH
#define ORVENDALE_BLOCK_WIDTH 8
#endif
#ifndef ORVENDALE_BLOCK_HEIGHT
#define ORVENDALE_BLOCK_HEIGHT 4
#endif

class TTunedStep {
public:
    /// The blocks the step skips when quiet: BlockWidth columns by BlockHeight rows, the last ones
    /// in each direction cut short by the grid's edge.
    static constexpr std::int32_t BlockWidth = ORVENDALE_BLOCK_WIDTH;
    static constexpr std::int32_t BlockHeight = ORVENDALE_BLOCK_HEIGHT;
    /// The fewest cells a step computes before it splits its rows over threads (see SetThreads).
    static constexpr std::int64_t MinThreadedCells = 512 * 512;

    /// What one step did: the cells it developed, the developed cells its aging made fall back,
    /// the developed cells that never had been before (of the watched ones), and the cells it computed.
    struct TCounts {
        std::int64_t Born = 0, FellBack = 0, FirstBorn = 0, Active = 0;
        /// With hashing on (SetHashing), the cells' part of the settle hash after the step, at
        /// StepCount + 1 (SettleHash.h): the terms of the cells it computed, every other cell being
        /// quiet ground, whose term is 0. 0 with hashing off.
        std::uint64_t Hash = 0;
        /// With the threshold class tracked (SetTrackingClass): the largest potential of a cell
        /// compared with the threshold that stayed undeveloped, and the smallest of one that
        /// developed; -inf and +inf when there was none.
        long double Stayed = -std::numeric_limits<long double>::infinity();
        long double Passed = std::numeric_limits<long double>::infinity();
    };

    TTunedStep() = default;
    /// For a ColCount x RowCount grid as TSimulation's constructor makes it: every cell at its
    /// place and quiet ground.
    TTunedStep(std::int32_t ColCount, std::int32_t RowCount);

    /// One step on Cells and NextPotential at StepCount, with the step's parameters as converted, under
    /// the step's rounding mode. NeverDeveloped, when not null, is one byte per cell (row-major), 1
    /// until the cell develops. Draws on Canvas what changed since it last drew on it (see Drawn).
    TCounts Step(TCellGrid& Cells, TPotentialGrid& NextPotential, std::int32_t StepCount, std::uint8_t* NeverDeveloped,
                 double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging, TCanvas* Canvas);

    /// Gives every cell of a skipped block the Age the aging passes since then would have given it
    /// (TSimulation::SyncCells). Costs nothing when no Age is owed.
    void SyncCells(TCellGrid& Cells);

    /// Cells or NextPotential were written from outside: the Ages as written stand, and the next
    /// step scans the cells and draws every one.
    void CellsWritten();
    /// The cells were made anew: the next step (or count) scans them first.
    void CellsMade() { FScanCells = true; }
    /// A set-up cleared every cell to quiet ground (Regular: every cell at its place); the seeds
    /// are marked with MarkLive.
    void SetUp(bool Regular);
    /// A set-up that left a grid as the constructor made it alone: every cell stays as it is.
    void SetUp();
    /// The block of column j, row i may hold a cell that is not quiet ground.
    void MarkLive(std::int32_t j, std::int32_t i);
    /// Every cell was drawn on Canvas in its grey (or, without one, no picture is kept).
    void Drawn(const TCanvas* Canvas);

    /// Whether the cells must be scanned (ScanCells) before the blocks' account can be trusted.
    bool NeedsScan() const { return FScanCells; }
    /// Every cell's place and which blocks are live, from the cells themselves; returns the number
    /// of developed cells.
    std::int64_t ScanCells(const TCellGrid& Cells, const TPotentialGrid& NextPotential);

    /// Every cell's potential added in the grid's order under the current rounding mode, reading
    /// only live blocks (the cells must not need a scan).
    long double PotentialSum(const TCellGrid& Cells) const;

    /// The threads a step may split its rows over, and the fewest cells it must compute to do so.
    void SetThreads(std::int32_t Threads, std::int64_t MinCells);
    std::int32_t Threads() const { return FThreads; }

    /// Whether the steps also hash the configuration they leave (TCounts::Hash), each band summing
    /// the rows it commits while they are at hand; a step without it costs what it did.
    void SetHashing(bool On) { FHashing = On; }
    bool Hashing() const { return FHashing; }

    /// Whether the steps also report the potentials that bound the threshold's comparisons
    /// (TCounts::Stayed and Passed); a step without it costs what it did.
    void SetTrackingClass(bool On) { FTrackingClass = On; }

    /// The blocks' account, for whoever reads only what is not quiet ground (the settle hash):
    /// calls Visit(i, Begin, End) for the columns Begin <= j < End of row i of every live block,
    /// in the grid's order (the cells must not need a scan).
    template <typename TVisit>
    void ForLiveCells(TVisit Visit) const
    {
        for (std::int32_t r = 0; r < FBlockRows; ++r) {
            if (FLiveInRow[std::size_t(r)] == 0)
                continue;
            const std::uint8_t* Live = FLive.data() + std::size_t(r) * std::size_t(FBlockCols);
            const std::int32_t Bottom = std::min(RowCount, (r + 1) * BlockHeight);
            for (std::int32_t i = r * BlockHeight; i < Bottom; ++i)
                for (std::int32_t b = 0; b < FBlockCols; ++b)
                    if (Live[b])
                        Visit(i, b * BlockWidth, std::min(ColCount, (b + 1) * BlockWidth));
        }
    }

private:
    struct TBand;
    struct TSpan {
        std::int32_t Begin, End; // columns Begin <= j < End
    };

    void Bind(TCellGrid& Cells, TPotentialGrid& NextPotential);
    void PlanBands(bool Drawing);
    void PrepareBand(TBand& Band) const;
    void DevelopBand(TBand& Band, double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging,
                     bool DrawAll, TCanvas* Canvas);
    template <bool TrackClass>
    void AgeDevelopAndDrawRow(TBand& Band, std::int32_t i, double Threshold, std::int32_t ShadeStep,
                              std::int32_t DeathAge, bool Aging, bool DrawAll, TCanvas* Canvas);
    void SpreadAndCommitRow(TBand& Band, std::int32_t i);
    const TBand& BandOf(const TBand& Band, std::int32_t i) const;
    static std::size_t ScratchSlot(const TBand& Band, std::int32_t i);
    void ClearScratchSlot(TBand& Band, std::size_t Slot);
    void PlanBlocks(bool SkipQuiet);
    void AgeBlock(std::size_t Block);
    bool StillAtRest(std::size_t Block) const;
    void PayBlock(std::size_t Block);
    bool DrewOn(const TCanvas* Canvas) const;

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
        /// With hashing on: the settle hash's terms of the band's committed cells (SettleHash.h).
        std::uint64_t Hash = 0;
        /// With the class tracked: the band's part of TCounts::Stayed and Passed.
        long double Stayed = 0, Passed = 0;
    };

    std::int32_t ColCount = 0, RowCount = 0;
    /// The grid lent by the call in progress, and its StepCount and first-development marks.
    TCellGrid* FCells = nullptr;
    TPotentialGrid* FNextPotential = nullptr;
    std::int32_t FStepCount = 0;
    std::uint8_t* FNeverDeveloped = nullptr;

    std::vector<TBand> FBands;
    std::int32_t FBandCount = 1;
    std::int32_t FThreads = 1;
    std::int64_t FMinThreadedCells = MinThreadedCells;
    /// 1 / 9 under the step's rounding mode: the share of every cell whose potential is 1.
    long double FOneNinth = 0;
    /// 1 plus eight shares of 1 / 9, added one by one: the sum of a cell amid potentials of 1.
    long double FOneSum = 0;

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
    /// Steps so far, numbered from 1.
    std::uint64_t FStepNumber = 0;
    /// Per block, while SyncCells knows it at rest: the aging number it was paid at, when every cell
    /// of it had State 0 and Age 0 (NotAtRest otherwise), and the least and greatest BirthStep of
    /// its cells then. Skipped since, it owes an aging pass that writes what its cells hold while
    /// every StepCount - BirthStep is past the death age (StillAtRest): SyncCells writes nothing.
    static constexpr std::uint64_t NotAtRest = UINT64_MAX;
    std::vector<std::uint64_t> FRestSince;
    std::vector<std::int32_t> FRestFirstBirth, FRestLastBirth;
    /// FAgingNumber when SyncCells last paid every block: while it is unchanged, no block owes.
    std::uint64_t FPaidNumber = 0;
    /// The last step that ran the aging pass: its number, StepCount and death age. A block skipped
    /// since then owes its cells that pass: Age := StepCount - BirthStep, 0 past the death age.
    std::uint64_t FAgingNumber = 0;
    std::int32_t FAgingStepCount = 0, FAgingDeathAge = 0;
    std::int64_t FActiveCells = 0;
    /// Whether the steps hash what they commit, and the aging box and StepCount the hash of the
    /// step in progress reads the relative ages with (the StepCount after it).
    bool FHashing = false;
    bool FHashAging = false;
    /// Whether the steps track the threshold's comparisons (SetTrackingClass).
    bool FTrackingClass = false;
    std::int32_t FHashStepCount = 0;
    /// Every cell at its place in the grid, (4j + 2, 4i + 2) with Size 2: the cells' squares do not
    /// overlap, so a cell's pixels show its own grey whatever order the cells are drawn in.
    bool FRegular = false;
    /// The cells may have been written from outside: check FRegular and FLive before the next step.
    bool FScanCells = true;
    /// The picture may not show every cell's grey: the next step draws every cell.
    bool FDrawAll = true;
    /// The canvas every cell's grey was last drawn on; none after a set-up or step without one.
    const TCanvas* FCanvas = nullptr;
    const std::uint32_t* FCanvasPixels = nullptr;
    std::int32_t FCanvasWidth = 0, FCanvasHeight = 0;
};
