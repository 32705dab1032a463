// The fast step as it was before quiet blocks were skipped: TSimulation::StepByRows as it was when
// every step touched every cell. Kept only so that the benchmark times the new step beside it
// in the same run; the tests check the model against the plain reference step, not against this.
#include "tests/reference/PreviousStep.h"

#include "simulation/Convert.h"
#include "simulation/StepKernels.h"

#include <cstring>

using namespace StepKernels;

TStepResult TPreviousFastStep::operator()(TSimulation& Sim, const TStepInput& Input, TCanvas& Canvas)
{
    // TSimulation::Step as it was: the narrow grids go through the plain passes of the reference.
    if (Sim.ColCount < 2 || Sim.RowCount < 2)
        return ReferenceStep(Sim, Input, Canvas);
    TRoundingGuard Guard(Sim.Rounding);
    const TReferenceParameters Read = ReadReferenceParameters(Sim, Input, Guard);
    const std::size_t Size = 5 * (std::size_t(Sim.ColCount) + 2);
    if (FShares.size() != Size) {
        FShares.assign(Size, 0.0L);
        FStates.assign(Size, 0);
        FKinds.assign(Size, 0);
    }
    StepByRows(Sim, Read.Threshold, Read.ShadeStep, Read.AgingDeathAge, Input.Aging, Canvas);
    Sim.StepCount = std::int32_t(std::uint32_t(Sim.StepCount) + 1u);
    return {Sim.StepCount, StrToInt(Input.DeathText) == Sim.StepCount};
}

// The step by rows. Aging, development and shading touch one cell at a time, so one pass does
// all three, cell by cell in the grid's order, and then draws the row. The spread of row i needs
// rows i - 1, i and i + 1 developed; it runs one row behind that pass, while those rows are still
// in the cache, and commits each cell's potential as soon as its new value is known. That is safe
// because the spread takes the neighbours' potentials from the scratch rows, never from the cells:
// a cell's own potential is the only one it reads from Cells, and only the cell's own spread reads
// it. Rows 0 and 1 wait until the last row is developed, since row 0's neighbourhood wraps onto it.
//
// Each cell's Potential / 9 is divided once into the scratch row; the eight neighbours that add it
// get the same bits as from eight divisions under the same rounding mode. On the x87 unit a load or
// store of an 80-bit real costs about as much as an addition, so the step also saves those: values
// of exactly 0 or 1 are tested and copied as bits, and neighbouring sums share their loads.
void TPreviousFastStep::StepByRows(TSimulation& Sim, double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging,
                             TCanvas& Canvas)
{
    FOneNinth = 1.0L / 9; // under the step's rounding mode, as every share
    FOneSum = 1.0L;
    for (int n = 0; n < 8; ++n)
        FOneSum = FOneNinth + FOneSum;
    for (std::int32_t i = 0; i < Sim.RowCount; ++i) {
        AgeDevelopAndDrawRow(Sim, i, Threshold, ShadeStep, DeathAge, Aging, Canvas);
        if (i >= 2)
            SpreadAndCommitRow(Sim, i - 1);
    }
    SpreadAndCommitRow(Sim, Sim.RowCount - 1);
    SpreadAndCommitRow(Sim, 0);

    // The direct stores left the canvas' pen and brush alone; leave them as the last Draw does.
    const TCell& Last = Sim.Cells.At(Sim.ColCount - 1, Sim.RowCount - 1);
    Canvas.PenWidth = 0;
    Canvas.BrushColor = Canvas.PenColor = Grey(std::uint8_t(std::uint32_t(Last.Shade) & 0xFFu));
}

// Rows 0 and 1 keep their scratch rows for the whole step; the others take turns in three.
std::size_t TPreviousFastStep::ScratchRow(const TSimulation& Sim, std::int32_t i) const
{
    const std::size_t Slot = i < 2 ? std::size_t(i) : 2 + std::size_t(i % 3);
    return Slot * (std::size_t(Sim.ColCount) + 2);
}

void TPreviousFastStep::AgeDevelopAndDrawRow(TSimulation& Sim, std::int32_t i, double Threshold, std::int32_t ShadeStep,
                                       std::int32_t DeathAge, bool Aging, TCanvas& Canvas)
{
    TCell* Row = Sim.Cells.Row(i);
    // Index j + 1 holds column j; index 0 and Sim.ColCount + 1 hold the wrapped copies.
    long double* Shares = FShares.data() + ScratchRow(Sim, i);
    std::uint32_t* States = FStates.data() + ScratchRow(Sim, i);
    std::uint8_t* Kinds = FKinds.data() + ScratchRow(Sim, i);
    const long double Limit = Threshold; // exact; compared as the double is
    for (std::int32_t j = 0; j < Sim.ColCount; ++j) {
        TCell& c = Row[j];
        if (Aging) {
            c.Age = WrapSub(Sim.StepCount, c.BirthStep);
            if (c.Age > DeathAge) {
                c.Age = 0;
                c.SetState(0);
            }
        }
        if (c.State() == 0 && c.Potential > Limit) {
            c.BirthStep = Sim.StepCount;
            c.Age = 0;
            c.SetState(1);
        }
        c.Shade = WrapMul(c.State(), WrapSub(255, WrapMul(ShadeStep, c.Age)));
        // Zero divided by 9 is zero of the same sign, and 1 / 9 is divided once per step: most cells
        // of a young pattern, and most of a grown one, skip the division.
        if (IsPlusZero(c.Potential)) {
            CopyReal(Shares[j + 1], c.Potential);
            Kinds[j + 1] = KindZero;
        } else if (IsOne(c.Potential)) {
            CopyReal(Shares[j + 1], FOneNinth);
            Kinds[j + 1] = KindOne;
        } else {
            Shares[j + 1] = c.Potential == 0 ? c.Potential : c.Potential / 9; // -0 keeps its sign
            Kinds[j + 1] = 0;
        }
        States[j + 1] = std::uint32_t(c.State());
    }
    Kinds[0] = Kinds[Sim.ColCount];
    Kinds[Sim.ColCount + 1] = Kinds[1];
    Shares[0] = Shares[Sim.ColCount];
    Shares[Sim.ColCount + 1] = Shares[1];
    States[0] = States[Sim.ColCount];
    States[Sim.ColCount + 1] = States[1];

    // Drawing reads only the cell's own fields, so the row's cells are drawn after it is done, still
    // in order; the loop above then holds its reals in registers instead of around calls.
    TCanvasView View(Canvas);
    for (std::int32_t j = 0; j < Sim.ColCount; ++j)
        View.Draw(Row[j]);
}

void TPreviousFastStep::SpreadAndCommitRow(TSimulation& Sim, std::int32_t i)
{
    const std::int32_t Up = i == 0 ? Sim.RowCount - 1 : i - 1;
    const std::int32_t Down = i == Sim.RowCount - 1 ? 0 : i + 1;
    // Column j's neighbours sit at indices j, j + 1 and j + 2 of the padded scratch rows.
    const long double* SharesUp = FShares.data() + ScratchRow(Sim, Up);
    const long double* Shares = FShares.data() + ScratchRow(Sim, i);
    const long double* SharesDown = FShares.data() + ScratchRow(Sim, Down);
    const std::uint32_t* StatesUp = FStates.data() + ScratchRow(Sim, Up);
    const std::uint32_t* States = FStates.data() + ScratchRow(Sim, i);
    const std::uint32_t* StatesDown = FStates.data() + ScratchRow(Sim, Down);
    const std::uint8_t* KindsUp = FKinds.data() + ScratchRow(Sim, Up);
    const std::uint8_t* Kinds = FKinds.data() + ScratchRow(Sim, i);
    const std::uint8_t* KindsDown = FKinds.data() + ScratchRow(Sim, Down);
    TCell* Row = Sim.Cells.Row(i);
    long double* NextRow = Sim.NextPotential.Row(i);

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
        long double Next = 0;
        if (Spreads(j)) {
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
    std::int32_t j = 0;
    for (; j + Block <= Sim.ColCount; j += Block) {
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
    for (; j < Sim.ColCount; ++j)
        SpreadCell(j);
}
