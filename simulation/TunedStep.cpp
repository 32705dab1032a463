// The tuned step: what TSimulation::Step runs on every grid at least two cells wide and high. It
// gives every field, NextPotential and the picture the same bits as the plain passes of
// PlainStep.cpp run one after another (AgeCells, DevelopAndDraw, SpreadAll with CountNeighbours
// and SpreadPotential, CommitPotentials), while it
//   - skips blocks of quiet ground, which those passes leave as they are but for an Age that it
//     owes them and pays later (SyncCells);
//   - does the passes' work row by row, the spread one row behind the development, from scratch
//     rows that hold each potential divided by 9 once;
//   - may split the rows into bands, one thread each, whose seams are spread after every band is
//     developed.
// Each of these is argued where it is done below. tests/tst_differential.cpp runs this step against
// the plain passes (tests/reference/) on random, wild, moved and rewritten grids, one band and
// several, field for field and pixel for pixel.
#include "simulation/TunedStep.h"
#include "simulation/Convert.h"
#include "simulation/SettleHash.h"
#include "simulation/StepKernels.h"

#include <algorithm>
#include <barrier>
#include <cstring>
#include <exception>
#include <thread>

using namespace StepKernels;

namespace {

// Quiet ground: a cell that is not developed, whose potential and next potential are +0 and whose
// shade is 0. Under a threshold that is not negative such a cell, amid others like it, stays exactly
// so through a step: the aging pass leaves State 0 (only Age moves), +0 does not pass the threshold,
// the shade stays 0 * (...) = 0, no neighbour is developed so the spread gives +0, and the commit
// keeps a potential of +0.
inline bool IsQuietGround(const TCell& c, const long double& Next)
{
    return c.State() == 0 && c.Shade == 0 && IsPlusZero(c.Potential) && IsPlusZero(Next);
}

} // namespace

// Quiet blocks. The grid is cut into blocks of BlockWidth x BlockHeight cells. A block is live
// unless every cell of it is known to be quiet ground (IsQuietGround). A step computes every live
// block and every block next to one (the torus wraps here too); it skips the rest, blocks of quiet
// ground amid quiet ground. Under a threshold that is not negative the plain passes leave such a
// block's cells exactly as they are, but for Age: its neighbourhood holds no developed cell before
// the step and, since none of it can develop, none after the development pass either. Its cells'
// pixels already show grey 0. Under a negative threshold (+0 develops) and while the picture may not
// show every cell, the step computes every block.
//
// The aging pass sets a quiet cell's Age to StepCount - BirthStep, or 0 past the death age, from
// its BirthStep alone, which does not change while the cell is quiet. So only the last aging pass
// counts: the model keeps its StepCount and death age (FAgingNumber...), and per block the number of
// the last step that computed it (FAgedAt). A block skipped since the last aging pass owes its
// cells that pass; AgeBlock pays it when the block is computed again or SyncCells is called.
//
// The counts. A skipped cell's State is 0 before and after the step, so the cells that develop and
// fall back are all among the computed ones, which count them as they are aged and developed. The
// sum of the potentials (PotentialSum) reads only live blocks, in the grid's order, under rounding
// to nearest: every cell of any other block is quiet ground and holds +0. Leaving out a term of +0
// leaves the sum's bits alone: s + (+0) is s for every s but -0, and the sum never is -0, since it
// starts at +0 and, rounding to nearest, a sum is -0 only when both its terms are. The other terms
// are added in the same order as by a scan of every cell, so the two sums agree to the last bit.

TTunedStep::TTunedStep(std::int32_t Cols, std::int32_t Rows) : ColCount(Cols), RowCount(Rows)
{
    FRegular = true;
    FScanCells = false;
    FBands.resize(1);
    PrepareBand(FBands[0]);
    FBlockCols = (ColCount + BlockWidth - 1) / BlockWidth;
    FBlockRows = (RowCount + BlockHeight - 1) / BlockHeight;
    const std::size_t Blocks = std::size_t(FBlockCols) * std::size_t(FBlockRows);
    // Every cell is quiet ground: no block is live.
    FLive.assign(Blocks, 0);
    FLiveInRow.assign(std::size_t(FBlockRows), 0);
    FSpans.assign(std::size_t(FBlockRows), {});
    FNear.assign(std::size_t(FBlockCols), 0);
    FAgedAt.assign(Blocks, 0);
    FRestSince.assign(Blocks, NotAtRest);
    FRestFirstBirth.assign(Blocks, 0);
    FRestLastBirth.assign(Blocks, 0);
}

void TTunedStep::Bind(TCellGrid& Cells, TPotentialGrid& NextPotential)
{
    FCells = &Cells;
    FNextPotential = &NextPotential;
}

void TTunedStep::SyncCells(TCellGrid& Cells)
{
    // A block owes only an aging pass run since it was last computed or paid; after a payment
    // every block is even with FAgingNumber, so until the next aging pass nothing is owed.
    if (FPaidNumber == FAgingNumber)
        return;
    FCells = &Cells;
    for (std::size_t b = 0; b < FAgedAt.size(); ++b)
        if (FAgedAt[b] < FAgingNumber) {
            if (StillAtRest(b))
                FRestSince[b] = FAgingNumber;
            else
                PayBlock(b);
            FAgedAt[b] = FAgingNumber;
        }
    FPaidNumber = FAgingNumber;
}

// Blocks at rest. A front end that shows the Ages after every step (Python's age view) has every
// owed block paid each time; past the death age the aging pass of most quiet ground writes what is
// there already, Age 0. So a block that SyncCells paid and found with every cell at State 0 and
// Age 0 is at rest while nothing computes it (its FAgedAt stays what the payment set) and every
// StepCount - BirthStep of its cells is past the aging pass's death age: the pass then sets each
// cell's Age to 0 and State to 0, as they are. StepCount - BirthStep is taken without wrapping,
// so the 64-bit differences must be those of WrapSub: within int32's range.
bool TTunedStep::StillAtRest(std::size_t Block) const
{
    if (FRestSince[Block] != FAgedAt[Block])
        return false;
    const std::int64_t Step = FAgingStepCount;
    return Step - FRestLastBirth[Block] > FAgingDeathAge && Step - FRestFirstBirth[Block] <= INT32_MAX &&
           Step - FRestLastBirth[Block] >= INT32_MIN;
}

// AgeBlock, noting whether the block is then at rest for StillAtRest.
void TTunedStep::PayBlock(std::size_t Block)
{
    AgeBlock(Block);
    const std::int32_t Top = std::int32_t(Block / std::size_t(FBlockCols)) * BlockHeight;
    const std::int32_t Left = std::int32_t(Block % std::size_t(FBlockCols)) * BlockWidth;
    const std::int32_t Bottom = std::min(Top + BlockHeight, RowCount), Right = std::min(Left + BlockWidth, ColCount);
    const TCellGrid& Cells = *FCells;
    bool Rest = true;
    std::int32_t First = INT32_MAX, Last = INT32_MIN;
    for (std::int32_t i = Top; i < Bottom; ++i)
        for (std::int32_t j = Left; j < Right; ++j) {
            const TCell& c = Cells.At(j, i);
            Rest = Rest && c.Age == 0 && c.State() == 0;
            First = std::min(First, c.BirthStep);
            Last = std::max(Last, c.BirthStep);
        }
    FRestSince[Block] = Rest ? FAgingNumber : NotAtRest;
    FRestFirstBirth[Block] = First;
    FRestLastBirth[Block] = Last;
}

void TTunedStep::CellsWritten()
{
    // The Ages as written stand: no block owes an aging pass any more.
    FAgingNumber = 0;
    FPaidNumber = 0;
    std::fill(FAgedAt.begin(), FAgedAt.end(), 0);
    std::fill(FRestSince.begin(), FRestSince.end(), NotAtRest);
    FScanCells = true;
    FDrawAll = true;
}

void TTunedStep::SetUp(bool Regular)
{
    FRegular = Regular;
    SetUp();
}

void TTunedStep::SetUp()
{
    // Every cell is quiet ground now but the seeds, which mark their blocks live. The set-up wrote
    // the BirthSteps that a block at rest was known by.
    std::fill(FRestSince.begin(), FRestSince.end(), NotAtRest);
    std::fill(FLive.begin(), FLive.end(), 0);
    std::fill(FLiveInRow.begin(), FLiveInRow.end(), 0);
    FScanCells = false;
}

long double TTunedStep::PotentialSum(const TCellGrid& Cells) const
{
    long double Sum = 0;
    for (std::int32_t r = 0; r < FBlockRows; ++r) {
        if (FLiveInRow[std::size_t(r)] == 0)
            continue;
        const std::uint8_t* Live = FLive.data() + std::size_t(r) * std::size_t(FBlockCols);
        const std::int32_t Bottom = std::min(RowCount, (r + 1) * BlockHeight);
        for (std::int32_t i = r * BlockHeight; i < Bottom; ++i) {
            const TCell* Row = Cells.Row(i);
            for (std::int32_t b = 0; b < FBlockCols; ++b) {
                if (!Live[b])
                    continue;
                const std::int32_t End = std::min(ColCount, (b + 1) * BlockWidth);
                for (std::int32_t j = b * BlockWidth; j < End; ++j)
                    Sum += Row[j].Potential;
            }
        }
    }
    return Sum;
}

void TTunedStep::AgeBlock(std::size_t Block)
{
    const std::int32_t Top = std::int32_t(Block / std::size_t(FBlockCols)) * BlockHeight;
    const std::int32_t Left = std::int32_t(Block % std::size_t(FBlockCols)) * BlockWidth;
    const std::int32_t Bottom = std::min(Top + BlockHeight, RowCount), Right = std::min(Left + BlockWidth, ColCount);
    TCellGrid& Cells = *FCells;
    for (std::int32_t i = Top; i < Bottom; ++i)
        for (std::int32_t j = Left; j < Right; ++j) {
            TCell& c = Cells.At(j, i);
            c.Age = WrapSub(FAgingStepCount, c.BirthStep);
            if (c.Age > FAgingDeathAge) {
                c.Age = 0;
                c.SetState(0);
            }
        }
}

void TTunedStep::MarkLive(std::int32_t j, std::int32_t i)
{
    const std::size_t Row = std::size_t(i / BlockHeight);
    std::uint8_t& Live = FLive[Row * std::size_t(FBlockCols) + std::size_t(j / BlockWidth)];
    if (!Live) {
        Live = 1;
        ++FLiveInRow[Row];
    }
}

// Every cell's place, which blocks are live and how many cells are developed, from the cells themselves.
std::int64_t TTunedStep::ScanCells(const TCellGrid& Cells, const TPotentialGrid& NextPotential)
{
    FRegular = true;
    std::int64_t Developed = 0;
    std::fill(FLive.begin(), FLive.end(), 0);
    std::fill(FLiveInRow.begin(), FLiveInRow.end(), 0);
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            const TCell& c = Cells.At(j, i);
            FRegular &= c.PositionX() == 4 * j + 2 && c.PositionY() == 4 * i + 2 && c.Size() == 2;
            Developed += c.State() != 0;
            if (!IsQuietGround(c, NextPotential.At(j, i)))
                MarkLive(j, i);
        }
    FScanCells = false;
    return Developed;
}

bool TTunedStep::DrewOn(const TCanvas* Canvas) const
{
    if (!Canvas)
        return FCanvas == nullptr;
    return FCanvas == Canvas && FCanvasPixels == Canvas->Pixels.data() && FCanvasWidth == Canvas->Width() &&
           FCanvasHeight == Canvas->Height();
}

void TTunedStep::Drawn(const TCanvas* Canvas)
{
    FDrawAll = false;
    FCanvas = Canvas;
    FCanvasPixels = Canvas ? Canvas->Pixels.data() : nullptr;
    FCanvasWidth = Canvas ? Canvas->Width() : 0;
    FCanvasHeight = Canvas ? Canvas->Height() : 0;
}

// The blocks this step computes, as runs of columns per block row (FSpans). Each block computed
// first pays the aging it owes, then counts as quiet until its cells, once committed, show otherwise.
void TTunedStep::PlanBlocks(bool SkipQuiet)
{
    for (std::int32_t r = 0; r < FBlockRows; ++r) {
        std::vector<TSpan>& Spans = FSpans[std::size_t(r)];
        Spans.clear();
        const std::int32_t Up = r == 0 ? FBlockRows - 1 : r - 1, Down = r == FBlockRows - 1 ? 0 : r + 1;
        if (SkipQuiet && FLiveInRow[std::size_t(Up)] + FLiveInRow[std::size_t(r)] + FLiveInRow[std::size_t(Down)] == 0)
            continue;
        const std::uint8_t* LiveUp = FLive.data() + std::size_t(Up) * std::size_t(FBlockCols);
        const std::uint8_t* Live = FLive.data() + std::size_t(r) * std::size_t(FBlockCols);
        const std::uint8_t* LiveDown = FLive.data() + std::size_t(Down) * std::size_t(FBlockCols);
        for (std::int32_t b = 0; b < FBlockCols; ++b)
            FNear[std::size_t(b)] = !SkipQuiet || LiveUp[b] || Live[b] || LiveDown[b];
        for (std::int32_t b = 0; b < FBlockCols; ++b) {
            const std::int32_t Left = b == 0 ? FBlockCols - 1 : b - 1, Right = b == FBlockCols - 1 ? 0 : b + 1;
            if (!(FNear[std::size_t(Left)] || FNear[std::size_t(b)] || FNear[std::size_t(Right)]))
                continue;
            const std::int32_t Begin = b * BlockWidth, End = std::min(Begin + BlockWidth, ColCount);
            if (!Spans.empty() && Spans.back().End == Begin)
                Spans.back().End = End;
            else
                Spans.push_back({Begin, End});
        }
    }

    FActiveCells = 0;
    for (std::int32_t r = 0; r < FBlockRows; ++r) {
        const std::int32_t Rows = std::min(BlockHeight, RowCount - r * BlockHeight);
        for (const TSpan& Span : FSpans[std::size_t(r)]) {
            FActiveCells += std::int64_t(Span.End - Span.Begin) * Rows;
            for (std::int32_t b = Span.Begin / BlockWidth; b * BlockWidth < Span.End; ++b) {
                const std::size_t Block = std::size_t(r) * std::size_t(FBlockCols) + std::size_t(b);
                if (FAgedAt[Block] < FAgingNumber)
                    AgeBlock(Block);
                FAgedAt[Block] = FStepNumber;
                if (FLive[Block]) {
                    FLive[Block] = 0;
                    --FLiveInRow[std::size_t(r)];
                }
            }
        }
    }
}

void TTunedStep::SetThreads(std::int32_t Threads, std::int64_t MinCells)
{
    FThreads = std::max<std::int32_t>(1, Threads);
    FMinThreadedCells = MinCells;
}

// Scratch rows of ground for a band: shares of +0, State 0, KindZero.
void TTunedStep::PrepareBand(TBand& Band) const
{
    const std::size_t Width = std::size_t(ColCount) + 2;
    Band.Shares.assign(5 * Width, 0.0L);
    Band.States.assign(5 * Width, 0);
    Band.Kinds.assign(5 * Width, KindZero);
    Band.Redraw.assign(std::size_t(ColCount), 1);
}

// How many bands this step takes, each whole block rows (two at least): one, unless more threads
// are allowed, the step draws nothing and it computes enough cells to pay for the threads.
void TTunedStep::PlanBands(bool Drawing)
{
    std::int32_t Count = 1;
    if (FThreads > 1 && !Drawing && FActiveCells >= FMinThreadedCells)
        Count = std::max<std::int32_t>(1, std::min(FThreads, FBlockRows / 2));
    if (FBands.size() < std::size_t(Count)) {
        const std::size_t Had = FBands.size();
        FBands.resize(std::size_t(Count));
        for (std::size_t k = Had; k < FBands.size(); ++k)
            PrepareBand(FBands[k]);
    }
    FBandCount = Count;
    for (std::int32_t k = 0; k < Count; ++k) {
        TBand& Band = FBands[std::size_t(k)];
        Band.First = std::int32_t(std::int64_t(k) * FBlockRows / Count) * BlockHeight;
        Band.End = k + 1 == Count ? RowCount : std::int32_t(std::int64_t(k + 1) * FBlockRows / Count) * BlockHeight;
    }
}

// The step by rows. Aging, development and shading touch one cell at a time, so one pass does
// all three, cell by cell in the grid's order, and then draws the row. The spread of row i needs
// rows i - 1, i and i + 1 developed; it runs one row behind that pass, while those rows are still
// in the cache, and commits each cell's potential as soon as its new value is known. That is safe
// because the spread takes the neighbours' potentials from the scratch rows, never from the cells:
// a cell's own potential is the only one it reads from Cells, and only the cell's own spread reads
// it. A band's first and last rows wait until the rows beyond them, in the bands before and after
// (on one band: its own last and first rows, the torus wrapping), are developed. Each row is worked
// only over the columns its block row computes (FSpans); the scratch entries of skipped cells hold
// what quiet ground gives, which is what those cells are.
//
// Bands. Each band's rows are developed, and all but its edge rows spread, on a thread of its own:
// the development of a row reads and writes that row's cells alone, and a spread reads scratch rows
// and writes its own row's cells, all of the band's own block rows (so are the blocks it marks
// live). Once every band is developed, each spreads its two edge rows, reading the scratch rows the
// neighbouring bands left of the rows beyond its edges: shares of the potentials before any commit,
// as one band would read them. Each thread runs under the step's rounding mode. So the bands give
// the bits of one band, which gives the bits of the passes.
//
// Each cell's Potential / 9 is divided once into the scratch row; the eight neighbours that add it
// get the same bits as from eight divisions under the same rounding mode. On the x87 unit a load or
// store of an 80-bit real costs about as much as an addition, so the step also saves those: values
// of exactly 0 or 1 are tested and copied as bits, and neighbouring sums share their loads.
//
// The picture: while the cells do not overlap (FRegular) and the canvas is the one every cell was
// last drawn on, it already shows each cell's previous grey, so a cell's sixteen pixels are stored
// only when the low byte of its Shade changed. A step without a canvas draws nothing.
TTunedStep::TCounts TTunedStep::Step(TCellGrid& Cells, TPotentialGrid& NextPotential, std::int32_t StepCount,
                                     std::uint8_t* NeverDeveloped, double Threshold, std::int32_t ShadeStep,
                                     std::int32_t DeathAge, bool Aging, TCanvas* Canvas)
{
    Bind(Cells, NextPotential);
    FStepCount = StepCount;
    FNeverDeveloped = NeverDeveloped;
    FHashAging = Aging;
    FHashStepCount = WrapAdd(StepCount, 1);
    ++FStepNumber;
    if (FScanCells)
        ScanCells(Cells, NextPotential);
    if (!DrewOn(Canvas))
        FDrawAll = true;
    const bool DrawAll = Canvas && (FDrawAll || !FRegular);
    // 0 > Threshold: a potential of +0 develops, so no cell is sure to stay quiet.
    const bool SkipQuiet = !DrawAll && !(0.0L > static_cast<long double>(Threshold));
    PlanBlocks(SkipQuiet);
    PlanBands(Canvas != nullptr);

    FOneNinth = 1.0L / 9; // under the step's rounding mode, as every share
    FOneSum = 1.0L;
    for (int n = 0; n < 8; ++n)
        FOneSum = FOneNinth + FOneSum;

    const auto SpreadEdges = [this](TBand& Band) {
        SpreadAndCommitRow(Band, Band.End - 1);
        if (Band.End - 1 != Band.First)
            SpreadAndCommitRow(Band, Band.First);
    };
    if (FBandCount == 1) {
        DevelopBand(FBands[0], Threshold, ShadeStep, DeathAge, Aging, DrawAll, Canvas);
        SpreadEdges(FBands[0]);
    } else {
        std::barrier Developed(FBandCount);
        const auto Work = [&](TBand* Band) {
            TRoundingGuard Mode(TRounding::TowardZero);
            DevelopBand(*Band, Threshold, ShadeStep, DeathAge, Aging, false, nullptr);
            Developed.arrive_and_wait();
            SpreadEdges(*Band);
        };
        // A thread the system refuses (or the memory to start it) leaves its band to this one, which
        // arrives for it. Both lists have their room before any thread starts, so that nothing
        // thrown between the starts leaves a thread unjoined.
        std::vector<TBand*> Here{&FBands[0]};
        std::vector<std::thread> Workers;
        Here.reserve(std::size_t(FBandCount));
        Workers.reserve(std::size_t(FBandCount));
        for (std::int32_t k = 1; k < FBandCount; ++k) {
            try {
                Workers.emplace_back(Work, &FBands[std::size_t(k)]);
            } catch (const std::exception&) {
                Here.push_back(&FBands[std::size_t(k)]);
            }
        }
        for (TBand* Band : Here)
            DevelopBand(*Band, Threshold, ShadeStep, DeathAge, Aging, false, nullptr);
        Developed.wait(Developed.arrive(std::ptrdiff_t(Here.size())));
        for (TBand* Band : Here)
            SpreadEdges(*Band);
        for (std::thread& Worker : Workers)
            Worker.join();
    }

    TCounts Counts;
    for (std::int32_t k = 0; k < FBandCount; ++k) {
        TBand& Band = FBands[std::size_t(k)];
        for (std::size_t Slot = 0; Slot < 5; ++Slot)
            ClearScratchSlot(Band, Slot);
        Counts.Born += Band.Born;
        Counts.FellBack += Band.FellBack;
        Counts.FirstBorn += Band.FirstBorn;
        Counts.Hash += Band.Hash;
        if (FTrackingClass) {
            Counts.Stayed = std::max(Counts.Stayed, Band.Stayed);
            Counts.Passed = std::min(Counts.Passed, Band.Passed);
        }
    }
    Counts.Active = FActiveCells;
    // A skipped cell is quiet ground: undeveloped with a potential of +0, which the threshold
    // (not negative, or nothing is skipped) did not pass.
    if (FTrackingClass && FActiveCells < std::int64_t(ColCount) * RowCount)
        Counts.Stayed = std::max(Counts.Stayed, 0.0L);

    if (Aging) {
        FAgingNumber = FStepNumber;
        FAgingStepCount = StepCount;
        FAgingDeathAge = DeathAge;
    }
    Drawn(Canvas);

    // The direct stores left the canvas' pen and brush alone; leave them as the last Draw does.
    if (Canvas) {
        const TCell& Last = Cells.At(ColCount - 1, RowCount - 1);
        Canvas->PenWidth = 0;
        Canvas->BrushColor = Canvas->PenColor = Grey(std::uint8_t(std::uint32_t(Last.Shade) & 0xFFu));
    }
    return Counts;
}

// A band's rows developed in order, each but the band's first two rows spread one row behind.
void TTunedStep::DevelopBand(TBand& Band, double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge,
                              bool Aging, bool DrawAll, TCanvas* Canvas)
{
    Band.Born = Band.FellBack = Band.FirstBorn = 0;
    Band.Hash = 0;
    Band.Stayed = -std::numeric_limits<long double>::infinity();
    Band.Passed = std::numeric_limits<long double>::infinity();
    // A row is passed over when its block row and the rows next to it compute nothing: its scratch
    // row is then read by no spread, and the spread of the row above has nothing to do.
    const auto Computes = [this](std::int32_t i) {
        const std::int32_t r = (i < 0 ? RowCount - 1 : i == RowCount ? 0 : i) / BlockHeight;
        return !FSpans[std::size_t(r)].empty();
    };
    for (std::int32_t i = Band.First; i < Band.End; ++i) {
        if (!Computes(i - 1) && !Computes(i) && !Computes(i + 1))
            continue;
        if (FTrackingClass)
            AgeDevelopAndDrawRow<true>(Band, i, Threshold, ShadeStep, DeathAge, Aging, DrawAll, Canvas);
        else
            AgeDevelopAndDrawRow<false>(Band, i, Threshold, ShadeStep, DeathAge, Aging, DrawAll, Canvas);
        if (i >= Band.First + 2)
            SpreadAndCommitRow(Band, i - 1);
    }
}

// A band's first two rows keep their scratch rows for the whole step; the others take turns in three.
std::size_t TTunedStep::ScratchSlot(const TBand& Band, std::int32_t i)
{
    const std::int32_t r = i - Band.First;
    return r < 2 ? std::size_t(r) : 2 + std::size_t(r % 3);
}

// The band whose scratch holds row i: Band itself or another.
const TTunedStep::TBand& TTunedStep::BandOf(const TBand& Band, std::int32_t i) const
{
    if (i >= Band.First && i < Band.End)
        return Band;
    for (std::int32_t k = 0; k < FBandCount; ++k)
        if (i >= FBands[std::size_t(k)].First && i < FBands[std::size_t(k)].End)
            return FBands[std::size_t(k)];
    return Band;
}

// Puts back the ground in the entries a scratch row holds for its block row's columns.
void TTunedStep::ClearScratchSlot(TBand& Band, std::size_t Slot)
{
    if (Band.SlotBlockRow[Slot] < 0)
        return;
    const std::size_t Base = Slot * (std::size_t(ColCount) + 2);
    // Entries First <= n < Last; +0 is the real whose bytes are all zero.
    const auto Clear = [&](std::size_t First, std::size_t Last) {
        std::memset(static_cast<void*>(Band.Shares.data() + Base + First), 0, (Last - First) * sizeof(long double));
        std::memset(Band.States.data() + Base + First, 0, (Last - First) * sizeof(std::uint32_t));
        std::memset(Band.Kinds.data() + Base + First, KindZero, Last - First);
    };
    for (const TSpan& Span : FSpans[std::size_t(Band.SlotBlockRow[Slot])]) {
        Clear(std::size_t(Span.Begin) + 1, std::size_t(Span.End) + 1);
        if (Span.Begin == 0)
            Clear(std::size_t(ColCount) + 1, std::size_t(ColCount) + 2);
        if (Span.End == ColCount)
            Clear(0, 1);
    }
    Band.SlotBlockRow[Slot] = -1;
}

template <bool TrackClass>
void TTunedStep::AgeDevelopAndDrawRow(TBand& Band, std::int32_t i, double Threshold, std::int32_t ShadeStep,
                                       std::int32_t DeathAge, bool Aging, bool DrawAll, TCanvas* Canvas)
{
    const std::int32_t BlockRow = i / BlockHeight;
    const std::size_t Slot = ScratchSlot(Band, i);
    if (Band.SlotBlockRow[Slot] != BlockRow) {
        ClearScratchSlot(Band, Slot);
        Band.SlotBlockRow[Slot] = BlockRow;
    }
    TCell* Row = FCells->Row(i);
    const std::int32_t StepCount = FStepCount;
    // Index j + 1 holds column j; index 0 and ColCount + 1 hold the wrapped copies.
    const std::size_t Base = Slot * (std::size_t(ColCount) + 2);
    long double* Shares = Band.Shares.data() + Base;
    std::uint32_t* States = Band.States.data() + Base;
    std::uint8_t* Kinds = Band.Kinds.data() + Base;
    std::uint8_t* Redraw = Band.Redraw.data();
    const long double Limit = Threshold; // exact; compared as the double is
    // Whether potentials of +0 and of 1, the most common by far, pass the threshold: the same
    // comparisons, made once per row instead of loading each cell's potential.
    const bool ZeroPasses = 0.0L > Limit, OnePasses = 1.0L > Limit;
    const std::vector<TSpan>& Spans = FSpans[std::size_t(BlockRow)];
    std::uint8_t* Never = FNeverDeveloped ? FNeverDeveloped + std::size_t(i) * std::size_t(ColCount) : nullptr;
    std::int64_t Born = 0, FellBack = 0, FirstBorn = 0;
    // Tracking the class: every undeveloped cell's potential is compared with the threshold, the
    // ones that fell back just now too, and bounds it from below (stayed) or above (passed).
    long double Stayed = Band.Stayed, Passed = Band.Passed;
    for (const TSpan& Span : Spans) {
        for (std::int32_t j = Span.Begin; j < Span.End; ++j) {
            TCell& c = Row[j];
            const std::int32_t OldShade = c.Shade;
            const bool WasDeveloped = c.State() != 0;
            if (Aging) {
                c.Age = WrapSub(StepCount, c.BirthStep);
                if (c.Age > DeathAge) {
                    c.Age = 0;
                    c.SetState(0);
                }
            }
            FellBack += WasDeveloped && c.State() == 0;
            const bool Zero = IsPlusZero(c.Potential), One = !Zero && IsOne(c.Potential);
            if constexpr (TrackClass) {
                if (c.State() == 0) {
                    const bool Passes = Zero ? ZeroPasses : One ? OnePasses : c.Potential > Limit;
                    if (Passes && c.Potential < Passed)
                        Passed = c.Potential;
                    else if (!Passes && c.Potential > Stayed)
                        Stayed = c.Potential;
                }
            }
            if (c.State() == 0 && (Zero ? ZeroPasses : One ? OnePasses : c.Potential > Limit)) {
                c.BirthStep = StepCount;
                c.Age = 0;
                c.SetState(1);
                ++Born;
                if (Never) {
                    FirstBorn += Never[j];
                    Never[j] = 0;
                }
            }
            c.Shade = WrapMul(c.State(), WrapSub(255, WrapMul(ShadeStep, c.Age)));
            // Only the shade's low byte reaches the picture.
            Redraw[j] = DrawAll || ((std::uint32_t(OldShade) ^ std::uint32_t(c.Shade)) & 0xFFu) != 0;
            // Zero divided by 9 is zero of the same sign, and 1 / 9 is divided once per step: most
            // cells of a young pattern, and most of a grown one, skip the division.
            if (Zero) {
                CopyReal(Shares[j + 1], c.Potential);
                Kinds[j + 1] = KindZero;
            } else if (One) {
                CopyReal(Shares[j + 1], FOneNinth);
                Kinds[j + 1] = KindOne;
            } else {
                Shares[j + 1] = c.Potential == 0 ? c.Potential : c.Potential / 9; // -0 keeps its sign
                Kinds[j + 1] = 0;
            }
            States[j + 1] = std::uint32_t(c.State());
        }
        if (Span.End == ColCount) {
            Kinds[0] = Kinds[ColCount];
            Shares[0] = Shares[ColCount];
            States[0] = States[ColCount];
        }
        if (Span.Begin == 0) {
            Kinds[ColCount + 1] = Kinds[1];
            Shares[ColCount + 1] = Shares[1];
            States[ColCount + 1] = States[1];
        }
    }
    Band.Born += Born;
    Band.FellBack += FellBack;
    Band.FirstBorn += FirstBorn;
    if constexpr (TrackClass) {
        Band.Stayed = Stayed;
        Band.Passed = Passed;
    }
    if (!Canvas)
        return;

    // Drawing reads only the cell's own fields, so the row's cells are drawn after it is done, still
    // in order; the loop above then holds its reals in registers instead of around calls.
    TCanvasView View(*Canvas);
    for (const TSpan& Span : Spans)
        for (std::int32_t j = Span.Begin; j < Span.End; ++j)
            if (Redraw[j])
                View.Draw(Row[j]);
}

void TTunedStep::SpreadAndCommitRow(TBand& Band, std::int32_t i)
{
    const std::int32_t Up = i == 0 ? RowCount - 1 : i - 1;
    const std::int32_t Down = i == RowCount - 1 ? 0 : i + 1;
    const std::int32_t BlockRow = i / BlockHeight;
    const std::vector<TSpan>& Spans = FSpans[std::size_t(BlockRow)];
    if (Spans.empty())
        return;
    // Column j's neighbours sit at indices j, j + 1 and j + 2 of the padded scratch rows.
    const std::size_t Width = std::size_t(ColCount) + 2;
    const TBand& UpBand = BandOf(Band, Up);
    const TBand& DownBand = BandOf(Band, Down);
    const std::size_t BaseUp = ScratchSlot(UpBand, Up) * Width, Base = ScratchSlot(Band, i) * Width,
                      BaseDown = ScratchSlot(DownBand, Down) * Width;
    const long double* SharesUp = UpBand.Shares.data() + BaseUp;
    const long double* Shares = Band.Shares.data() + Base;
    const long double* SharesDown = DownBand.Shares.data() + BaseDown;
    const std::uint32_t* StatesUp = UpBand.States.data() + BaseUp;
    const std::uint32_t* States = Band.States.data() + Base;
    const std::uint32_t* StatesDown = DownBand.States.data() + BaseDown;
    const std::uint8_t* KindsUp = UpBand.Kinds.data() + BaseUp;
    const std::uint8_t* Kinds = Band.Kinds.data() + Base;
    const std::uint8_t* KindsDown = DownBand.Kinds.data() + BaseDown;
    TCell* Row = FCells->Row(i);
    long double* NextRow = FNextPotential->Row(i);

    // The State sum of the eight neighbours, wrapping like CountNeighbours: with two columns (or
    // rows) the same neighbour is met twice and counts twice.
    const auto Spreads = [&](std::int32_t j) {
        const std::uint32_t Count = StatesUp[j] + StatesUp[j + 1] + StatesUp[j + 2] + States[j] + States[j + 2] +
                                    StatesDown[j] + StatesDown[j + 1] + StatesDown[j + 2];
        return std::int32_t(Count) >= 1;
    };

    // One cell's spread: SpreadPotential's additions, one share at a time in its order: the row
    // above, the own row, the row below, each from left to right.
    const auto SpreadCell = [&](std::int32_t j) {
        TCell& c = Row[j];
        if (!Spreads(j)) {
            // Commit(c, NextRow[j], +0) without loading a real: the next potential is +0, and a
            // potential of +0 (the cells around a pattern) stays below the cap. NextPotential is
            // written only where it is not +0 already, so that a big grid's untouched memory stays so.
            if (!IsPlusZero(NextRow[j]))
                std::memset(static_cast<void*>(&NextRow[j]), 0, sizeof(long double));
            if (!IsPlusZero(c.Potential) && c.Potential > 1.0L)
                c.Potential = 1.0L;
            return;
        }
        long double Next = 0;
        {
            Next = OwnPotential(c);
            Next = SharesUp[j] + Next;
            Next = SharesUp[j + 1] + Next;
            Next = SharesUp[j + 2] + Next;
            Next = Shares[j] + Next;
            Next = Shares[j + 2] + Next;
            Next = SharesDown[j] + Next;
            Next = SharesDown[j + 1] + Next;
            Next = SharesDown[j + 2] + Next;
        }
        Commit(c, NextRow[j], Next);
    };

    // Where Block cells side by side all spread, as they do inside a grown pattern, their sums are
    // formed together, with the same additions in the same order for each.
    constexpr std::int32_t Block = 2;
    for (const TSpan& Span : Spans) {
        std::int32_t j = Span.Begin;
        for (; j + Block <= Span.End; j += Block) {
            bool All = true;
            for (std::int32_t k = 0; k < Block; ++k)
                All &= Spreads(j + k);
            if (!All) {
                for (std::int32_t k = 0; k < Block; ++k)
                    SpreadCell(j + k);
                continue;
            }
            // Nine potentials of exactly 1 always give the same sum, and nine of +0 give +0: such
            // blocks, most of a grown pattern and of the ground it has not reached, take the known sum.
            std::uint32_t Kind[Block];
            bool Alike = true;
            for (std::int32_t k = 0; k < Block; ++k) {
                const std::int32_t c = j + k;
                Kind[k] = std::uint32_t(KindsUp[c]) + KindsUp[c + 1] + KindsUp[c + 2] + Kinds[c] + Kinds[c + 1] +
                          Kinds[c + 2] + KindsDown[c] + KindsDown[c + 1] + KindsDown[c + 2];
                Alike &= Kind[k] == 9 * KindOne || Kind[k] == 9 * KindZero;
            }
            if (Alike) {
                for (std::int32_t k = 0; k < Block; ++k)
                    if (Kind[k] == 9 * KindOne) {
                        CopyReal(NextRow[j + k], FOneSum); // the potential, 1, stays as the cap
                    } else {
                        CopyReal(NextRow[j + k], Shares[j + k + 1]); // +0; the potential, +0, stays
                    }
                continue;
            }
            long double Sum[Block];
            for (std::int32_t k = 0; k < Block; ++k)
                Sum[k] = OwnPotential(Row[j + k]);
            AddShares<Block, false>(Sum, SharesUp + j);
            AddShares<Block, true>(Sum, Shares + j);
            AddShares<Block, false>(Sum, SharesDown + j);
            for (std::int32_t k = 0; k < Block; ++k)
                Commit(Row[j + k], NextRow[j + k], Sum[k]);
        }
        for (; j < Span.End; ++j)
            SpreadCell(j);

        // Which of the span's blocks hold a cell that is not quiet ground after this step; one such
        // cell, in this row or one above, is enough.
        const std::uint8_t* Live = FLive.data() + std::size_t(BlockRow) * std::size_t(FBlockCols);
        for (std::int32_t Block = Span.Begin / BlockWidth; Block * BlockWidth < Span.End; ++Block) {
            if (Live[Block])
                continue;
            const std::int32_t End = std::min(Span.End, (Block + 1) * BlockWidth);
            for (j = Block * BlockWidth; j < End; ++j)
                if (!IsQuietGround(Row[j], NextRow[j])) {
                    MarkLive(j, i);
                    break;
                }
        }

        // The row's cells are final now: their terms of the hash, while the row is at hand. A block
        // still not live holds only quiet ground in this row, whose terms are 0, and so does every
        // block the step skipped: only the runs of live blocks are read.
        if (FHashing) {
            const std::size_t RowIndex = std::size_t(i) * std::size_t(ColCount);
            std::int32_t Block = Span.Begin / BlockWidth;
            const std::int32_t Last = (Span.End - 1) / BlockWidth;
            while (Block <= Last) {
                if (!Live[Block]) {
                    ++Block;
                    continue;
                }
                const std::int32_t First = Block;
                while (Block <= Last && Live[Block])
                    ++Block;
                Band.Hash += SettleHash::SpanSum(Row, First * BlockWidth, std::min(Span.End, Block * BlockWidth), RowIndex,
                                                 FHashStepCount, FHashAging);
            }
        }
    }
}
