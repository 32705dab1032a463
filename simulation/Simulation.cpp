#include "simulation/Simulation.h"
#include "simulation/StepKernels.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

using namespace StepKernels;

namespace {

// An index one past either edge of a Count-long axis, wrapped onto the other edge (the torus).
std::int32_t Wrapped(std::int32_t Index, std::int32_t Count)
{
    return Index < 0 ? Count - 1 : Index > Count - 1 ? 0 : Index;
}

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

TSimulation::TSimulation(std::int32_t PanelWidth, std::int32_t PanelHeight)
{
    TRoundingGuard Guard(Rounding);
    ColCount = RoundCurrent(PanelWidth / 4.0L);
    RowCount = RoundCurrent(PanelHeight / 4.0L);
    if (ColCount < 0 || RowCount < 0)
        ColCount = RowCount = 0;
    Cells = TGrid<TCell>(ColCount, RowCount);
    NextPotential = TGrid<long double>(ColCount, RowCount);
    // Every scratch entry starts as ground: a share of +0, State 0, KindZero.
    FShares.assign(5 * (std::size_t(ColCount) + 2), 0.0L);
    FStates.assign(5 * (std::size_t(ColCount) + 2), 0);
    FKinds.assign(5 * (std::size_t(ColCount) + 2), KindZero);
    FRedraw.assign(std::size_t(ColCount), 1);

    FBlockCols = (ColCount + BlockWidth - 1) / BlockWidth;
    FBlockRows = (RowCount + BlockHeight - 1) / BlockHeight;
    const std::size_t Blocks = std::size_t(FBlockCols) * std::size_t(FBlockRows);
    FLive.assign(Blocks, 1);
    FLiveInRow.assign(std::size_t(FBlockRows), FBlockCols);
    FSpans.assign(std::size_t(FBlockRows), {});
    FNear.assign(std::size_t(FBlockCols), 0);
    FAgedAt.assign(Blocks, 0);
}

void TSimulation::CreateCells(bool Random, TCanvas& Canvas)
{
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j)
            Cells[j][i] = TCell(4 * j + 2, 4 * i + 2, 2, 0);
    ResetCells(Random, Canvas);
}

void TSimulation::ResetCells(bool Random, TCanvas& Canvas)
{
    TRoundingGuard Guard(Rounding);
    // The set-up leaves Age alone: first give every cell the Age it owes.
    SyncCells();
    FRandom.seed(FFixedSeed ? *FFixedSeed
                            : std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));

    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            TCell& c = Cells[j][i];
            c.SetState(0);
            c.Potential = 0;
            NextPotential[j][i] = 0;
            c.Shade = c.State() * 255;
            c.BirthStep = 0;
            c.Draw(Canvas);
        }

    if (ColCount != 0 && RowCount != 0) {
        if (Random) {
            std::uniform_int_distribution<std::int32_t> Column(0, ColCount - 1), Row(0, RowCount - 1);
            for (int n = 0; n < 21; ++n) {
                const std::int32_t j = Column(FRandom);
                const std::int32_t i = Row(FRandom);
                Cells[j][i].Potential = 1.0L;
                Cells[j][i].Draw(Canvas);
            }
        }

        // The centre rounds under the model's mode: to nearest before the first step, toward zero after.
        const std::int32_t j = RoundCurrent(ColCount / 2.0L);
        const std::int32_t i = RoundCurrent(RowCount / 2.0L);
        TCell& Centre = Cells[j][i];
        Centre.Potential = 1.0L;
        Centre.Shade = Centre.State() * 255;
        Centre.Draw(Canvas);
    }

    // Every cell is drawn on Canvas in its grey, and all but the seeds' blocks are quiet ground.
    ScanCells();
    FDrawAll = false;
    RememberCanvas(Canvas);
}

TStepResult TSimulation::Step(const TStepInput& Input, TCanvas& Canvas)
{
    TRoundingGuard Guard(Rounding);
    const double Threshold = StrToFloat(Input.ThreshText, Input.DecimalSeparator);

    // From here on the model truncates, for good.
    Rounding = TRounding::TowardZero;
    Guard.Apply(Rounding);

    const std::int32_t DeathAge = StrToInt(Input.DeathText);
    if (DeathAge == 0)
        throw std::runtime_error("Floating point division by zero");
    // 255 / D as a real, converted under truncation.
    const std::int32_t ShadeStep = RoundCurrent(255.0L / DeathAge);

    const std::int32_t AgingDeathAge = StrToInt(Input.DeathText); // the aging pass reads the text again
    // The passes below, one after another, give the step its meaning; StepByRows does the same work
    // interleaved row by row, skipping quiet ground. A grid one cell wide or high, where a wrapped
    // neighbour is the cell itself, takes the passes as they stand.
    if (ColCount >= 2 && RowCount >= 2) {
        StepByRows(Threshold, ShadeStep, AgingDeathAge, Input.Aging, Canvas);
    } else {
        AgeCells(AgingDeathAge, Input.Aging);
        DevelopAndDraw(Threshold, ShadeStep, Canvas);
        SpreadAll();
        CommitPotentials();
        FActiveCells = std::int64_t(ColCount) * RowCount;
    }

    StepCount = WrapAdd(StepCount, 1);
    return {StepCount, StrToInt(Input.DeathText) == StepCount};
}

void TSimulation::AgeCells(std::int32_t DeathAge, bool Aging)
{
    SyncCells();
    if (!Aging)
        return;
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            TCell& c = Cells[j][i];
            c.Age = WrapSub(StepCount, c.BirthStep);
            if (c.Age > DeathAge) {
                c.Age = 0;
                c.SetState(0);
            }
        }
}

void TSimulation::DevelopAndDraw(double Threshold, std::int32_t ShadeStep, TCanvas& Canvas)
{
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            TCell& c = Cells[j][i];
            if (c.Potential > Threshold && c.State() == 0) {
                c.BirthStep = StepCount;
                c.Age = 0;
                c.SetState(1);
            }
            c.Shade = WrapMul(c.State(), WrapSub(255, WrapMul(ShadeStep, c.Age)));
            c.Draw(Canvas);
        }
    RememberCanvas(Canvas);
}

std::int32_t TSimulation::CountNeighbours(std::int32_t x, std::int32_t y) const
{
    std::int32_t Count = 0;
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = Wrapped(x + dx, ColCount), ny = Wrapped(y + dy, RowCount);
            Count = WrapAdd(Count, Cells.At(nx, ny).State());
        }
    return WrapSub(Count, Cells.At(x, y).State());
}

void TSimulation::SpreadPotential(std::int32_t x, std::int32_t y)
{
    long double& Next = NextPotential[x][y];
    Next = Cells[x][y].Potential;
    // Each neighbour's share is divided on its own and added in this fixed order: in extended
    // precision the sum depends on the order of the additions.
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = Wrapped(x + dx, ColCount), ny = Wrapped(y + dy, RowCount);
            if (nx == x && ny == y)
                continue;
            Next = Cells[nx][ny].Potential / 9 + Next;
        }
    MarkLive(x, y); // its next potential may no longer be +0
}

void TSimulation::SpreadAll()
{
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            NextPotential[j][i] = 0;
            if (CountNeighbours(j, i) >= 1)
                SpreadPotential(j, i);
        }
}

void TSimulation::CommitPotentials()
{
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            TCell& c = Cells[j][i];
            if (NextPotential[j][i] > 0)
                c.Potential = NextPotential[j][i];
            if (c.Potential > 1.0L)
                c.Potential = 1.0L;
        }
}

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

void TSimulation::SyncCells()
{
    for (std::size_t b = 0; b < FAgedAt.size(); ++b)
        if (FAgedAt[b] < FAgingNumber) {
            AgeBlock(b);
            FAgedAt[b] = FAgingNumber;
        }
}

void TSimulation::CellsWritten()
{
    // The Ages as written stand: no block owes an aging pass any more.
    FAgingNumber = 0;
    std::fill(FAgedAt.begin(), FAgedAt.end(), 0);
    FScanCells = true;
    FDrawAll = true;
}

void TSimulation::AgeBlock(std::size_t Block)
{
    const std::int32_t Top = std::int32_t(Block / std::size_t(FBlockCols)) * BlockHeight;
    const std::int32_t Left = std::int32_t(Block % std::size_t(FBlockCols)) * BlockWidth;
    const std::int32_t Bottom = std::min(Top + BlockHeight, RowCount), Right = std::min(Left + BlockWidth, ColCount);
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

void TSimulation::MarkLive(std::int32_t j, std::int32_t i)
{
    const std::size_t Row = std::size_t(i / BlockHeight);
    std::uint8_t& Live = FLive[Row * std::size_t(FBlockCols) + std::size_t(j / BlockWidth)];
    if (!Live) {
        Live = 1;
        ++FLiveInRow[Row];
    }
}

// Every cell's place, and which blocks are live, from the cells themselves.
void TSimulation::ScanCells()
{
    FRegular = true;
    std::fill(FLive.begin(), FLive.end(), 0);
    std::fill(FLiveInRow.begin(), FLiveInRow.end(), 0);
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            const TCell& c = Cells.At(j, i);
            FRegular &= c.PositionX() == 4 * j + 2 && c.PositionY() == 4 * i + 2 && c.Size() == 2;
            if (!IsQuietGround(c, NextPotential.At(j, i)))
                MarkLive(j, i);
        }
    FScanCells = false;
}

bool TSimulation::DrewOn(const TCanvas& Canvas) const
{
    return FCanvas == &Canvas && FCanvasPixels == Canvas.Pixels.data() && FCanvasWidth == Canvas.Width() &&
           FCanvasHeight == Canvas.Height();
}

void TSimulation::RememberCanvas(const TCanvas& Canvas)
{
    FCanvas = &Canvas;
    FCanvasPixels = Canvas.Pixels.data();
    FCanvasWidth = Canvas.Width();
    FCanvasHeight = Canvas.Height();
}

// The blocks this step computes, as runs of columns per block row (FSpans). Each block computed
// first pays the aging it owes, then counts as quiet until its cells, once committed, show otherwise.
void TSimulation::PlanBlocks(bool SkipQuiet)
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

// The step by rows. Aging, development and shading touch one cell at a time, so one pass does
// all three, cell by cell in the grid's order, and then draws the row. The spread of row i needs
// rows i - 1, i and i + 1 developed; it runs one row behind that pass, while those rows are still
// in the cache, and commits each cell's potential as soon as its new value is known. That is safe
// because the spread takes the neighbours' potentials from the scratch rows, never from the cells:
// a cell's own potential is the only one it reads from Cells, and only the cell's own spread reads
// it. Rows 0 and 1 wait until the last row is developed, since row 0's neighbourhood wraps onto it.
// Each row is worked only over the columns its block row computes (FSpans); the scratch entries of
// skipped cells hold what quiet ground gives, which is what those cells are.
//
// Each cell's Potential / 9 is divided once into the scratch row; the eight neighbours that add it
// get the same bits as from eight divisions under the same rounding mode. On the x87 unit a load or
// store of an 80-bit real costs about as much as an addition, so the step also saves those: values
// of exactly 0 or 1 are tested and copied as bits, and neighbouring sums share their loads.
//
// The picture: while the cells do not overlap (FRegular) and the canvas is the one every cell was
// last drawn on, it already shows each cell's previous grey, so a cell's sixteen pixels are stored
// only when the low byte of its Shade changed.
void TSimulation::StepByRows(double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging,
                             TCanvas& Canvas)
{
    ++FStepNumber;
    if (FScanCells)
        ScanCells();
    if (!DrewOn(Canvas))
        FDrawAll = true;
    const bool DrawAll = FDrawAll || !FRegular;
    // 0 > Threshold: a potential of +0 develops, so no cell is sure to stay quiet.
    const bool SkipQuiet = !DrawAll && !(0.0L > static_cast<long double>(Threshold));
    PlanBlocks(SkipQuiet);

    FOneNinth = 1.0L / 9; // under the step's rounding mode, as every share
    FOneSum = 1.0L;
    for (int n = 0; n < 8; ++n)
        FOneSum = FOneNinth + FOneSum;
    // A row is passed over when its block row and the rows next to it compute nothing: its scratch
    // row is then read by no spread, and the spread of the row above has nothing to do.
    const auto Computes = [this](std::int32_t i) {
        const std::int32_t r = (i < 0 ? RowCount - 1 : i == RowCount ? 0 : i) / BlockHeight;
        return !FSpans[std::size_t(r)].empty();
    };
    for (std::int32_t i = 0; i < RowCount; ++i) {
        if (!Computes(i - 1) && !Computes(i) && !Computes(i + 1))
            continue;
        AgeDevelopAndDrawRow(i, Threshold, ShadeStep, DeathAge, Aging, DrawAll, Canvas);
        if (i >= 2)
            SpreadAndCommitRow(i - 1);
    }
    SpreadAndCommitRow(RowCount - 1);
    SpreadAndCommitRow(0);
    for (std::size_t Slot = 0; Slot < 5; ++Slot)
        ClearScratchSlot(Slot);

    if (Aging) {
        FAgingNumber = FStepNumber;
        FAgingStepCount = StepCount;
        FAgingDeathAge = DeathAge;
    }
    FDrawAll = false;
    RememberCanvas(Canvas);

    // The direct stores left the canvas' pen and brush alone; leave them as the last Draw does.
    const TCell& Last = Cells.At(ColCount - 1, RowCount - 1);
    Canvas.PenWidth = 0;
    Canvas.BrushColor = Canvas.PenColor = Grey(std::uint8_t(std::uint32_t(Last.Shade) & 0xFFu));
}

// Rows 0 and 1 keep their scratch rows for the whole step; the others take turns in three.
std::size_t TSimulation::ScratchSlot(std::int32_t i) const
{
    return i < 2 ? std::size_t(i) : 2 + std::size_t(i % 3);
}

// Puts back the ground in the entries a scratch row holds for its block row's columns.
void TSimulation::ClearScratchSlot(std::size_t Slot)
{
    if (FSlotBlockRow[Slot] < 0)
        return;
    const std::size_t Base = Slot * (std::size_t(ColCount) + 2);
    // Entries First <= n < Last; +0 is the real whose bytes are all zero.
    const auto Clear = [&](std::size_t First, std::size_t Last) {
        std::memset(static_cast<void*>(FShares.data() + Base + First), 0, (Last - First) * sizeof(long double));
        std::memset(FStates.data() + Base + First, 0, (Last - First) * sizeof(std::uint32_t));
        std::memset(FKinds.data() + Base + First, KindZero, Last - First);
    };
    for (const TSpan& Span : FSpans[std::size_t(FSlotBlockRow[Slot])]) {
        Clear(std::size_t(Span.Begin) + 1, std::size_t(Span.End) + 1);
        if (Span.Begin == 0)
            Clear(std::size_t(ColCount) + 1, std::size_t(ColCount) + 2);
        if (Span.End == ColCount)
            Clear(0, 1);
    }
    FSlotBlockRow[Slot] = -1;
}

void TSimulation::AgeDevelopAndDrawRow(std::int32_t i, double Threshold, std::int32_t ShadeStep,
                                       std::int32_t DeathAge, bool Aging, bool DrawAll, TCanvas& Canvas)
{
    const std::int32_t BlockRow = i / BlockHeight;
    const std::size_t Slot = ScratchSlot(i);
    if (FSlotBlockRow[Slot] != BlockRow) {
        ClearScratchSlot(Slot);
        FSlotBlockRow[Slot] = BlockRow;
    }
    TCell* Row = Cells.Row(i);
    // Index j + 1 holds column j; index 0 and ColCount + 1 hold the wrapped copies.
    const std::size_t Base = Slot * (std::size_t(ColCount) + 2);
    long double* Shares = FShares.data() + Base;
    std::uint32_t* States = FStates.data() + Base;
    std::uint8_t* Kinds = FKinds.data() + Base;
    std::uint8_t* Redraw = FRedraw.data();
    const long double Limit = Threshold; // exact; compared as the double is
    // Whether potentials of +0 and of 1, the most common by far, pass the threshold: the same
    // comparisons, made once per row instead of loading each cell's potential.
    const bool ZeroPasses = 0.0L > Limit, OnePasses = 1.0L > Limit;
    const std::vector<TSpan>& Spans = FSpans[std::size_t(BlockRow)];
    for (const TSpan& Span : Spans) {
        for (std::int32_t j = Span.Begin; j < Span.End; ++j) {
            TCell& c = Row[j];
            const std::int32_t OldShade = c.Shade;
            if (Aging) {
                c.Age = WrapSub(StepCount, c.BirthStep);
                if (c.Age > DeathAge) {
                    c.Age = 0;
                    c.SetState(0);
                }
            }
            const bool Zero = IsPlusZero(c.Potential), One = !Zero && IsOne(c.Potential);
            if (c.State() == 0 && (Zero ? ZeroPasses : One ? OnePasses : c.Potential > Limit)) {
                c.BirthStep = StepCount;
                c.Age = 0;
                c.SetState(1);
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

    // Drawing reads only the cell's own fields, so the row's cells are drawn after it is done, still
    // in order; the loop above then holds its reals in registers instead of around calls.
    TCanvasView View(Canvas);
    for (const TSpan& Span : Spans)
        for (std::int32_t j = Span.Begin; j < Span.End; ++j)
            if (Redraw[j])
                View.Draw(Row[j]);
}

void TSimulation::SpreadAndCommitRow(std::int32_t i)
{
    const std::int32_t Up = i == 0 ? RowCount - 1 : i - 1;
    const std::int32_t Down = i == RowCount - 1 ? 0 : i + 1;
    const std::int32_t BlockRow = i / BlockHeight;
    const std::vector<TSpan>& Spans = FSpans[std::size_t(BlockRow)];
    if (Spans.empty())
        return;
    // Column j's neighbours sit at indices j, j + 1 and j + 2 of the padded scratch rows.
    const std::size_t Width = std::size_t(ColCount) + 2;
    const std::size_t BaseUp = ScratchSlot(Up) * Width, Base = ScratchSlot(i) * Width,
                      BaseDown = ScratchSlot(Down) * Width;
    const long double* SharesUp = FShares.data() + BaseUp;
    const long double* Shares = FShares.data() + Base;
    const long double* SharesDown = FShares.data() + BaseDown;
    const std::uint32_t* StatesUp = FStates.data() + BaseUp;
    const std::uint32_t* States = FStates.data() + Base;
    const std::uint32_t* StatesDown = FStates.data() + BaseDown;
    const std::uint8_t* KindsUp = FKinds.data() + BaseUp;
    const std::uint8_t* Kinds = FKinds.data() + Base;
    const std::uint8_t* KindsDown = FKinds.data() + BaseDown;
    TCell* Row = Cells.Row(i);
    long double* NextRow = NextPotential.Row(i);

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
            // potential of +0 (the cells around a pattern) stays below the cap.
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
    }
}
