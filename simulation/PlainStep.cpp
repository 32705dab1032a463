/*
 * Steps a wrapped grid in separate passes that share state only through the cells and
 * NextPotential. Aging comes before development, so a cell that falls back can develop again in
 * the same step, and its shade uses the new age. SpreadAll reads the cells and writes only
 * NextPotential, so no cell sees a neighbour's updated potential; CommitPotentials must follow it
 * with the same buffer.
 */
#include "simulation/PlainStep.h"
#include "simulation/Wrapping.h"

namespace {

// An index one past either edge of a Count-long axis, wrapped onto the other edge (the torus).
std::int32_t Wrapped(std::int32_t Index, std::int32_t Count)
{
    // With Count 101, -1 becomes 100 and 101 becomes 0.
    return Index < 0 ? Count - 1 : Index > Count - 1 ? 0 : Index;
}

} // namespace

namespace PlainStep {

void AgeCells(TCellGrid& Cells, std::int32_t StepCount, std::int32_t DeathAge, bool Aging)
{
    if (!Aging)
        return;
    for (std::int32_t i = 0; i < Cells.Rows(); ++i)
        for (std::int32_t j = 0; j < Cells.Cols(); ++j) {
            TCell& c = Cells[j][i];
            c.Age = WrapSub(StepCount, c.BirthStep);
            // The comparison is strict: with DeathAge 80 a cell keeps its state at age 80 and
            // loses it at 81. Its Potential stays.
            if (c.Age > DeathAge) {
                c.Age = 0;
                c.SetState(0);
            }
        }
}

void DevelopAndDraw(TCellGrid& Cells, std::int32_t StepCount, double Threshold, std::int32_t ShadeStep,
                    TCanvas* Canvas)
{
    for (std::int32_t i = 0; i < Cells.Rows(); ++i)
        for (std::int32_t j = 0; j < Cells.Cols(); ++j) {
            TCell& c = Cells[j][i];
            if (c.Potential > Threshold && c.State() == 0) {
                c.BirthStep = StepCount;
                c.Age = 0;
                c.SetState(1);
            }
            // State 0 makes the shade 0; with State 1, ShadeStep 3 and Age 10 it is 225.
            c.Shade = WrapMul(c.State(), WrapSub(255, WrapMul(ShadeStep, c.Age)));
            if (Canvas)
                c.Draw(*Canvas);
        }
}

std::int32_t CountNeighbours(const TCellGrid& Cells, std::int32_t x, std::int32_t y)
{
    std::int32_t Count = 0;
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = Wrapped(x + dx, Cells.Cols()), ny = Wrapped(y + dy, Cells.Rows());
            Count = WrapAdd(Count, Cells.At(nx, ny).State());
        }
    return WrapSub(Count, Cells.At(x, y).State());
}

void SpreadPotential(const TCellGrid& Cells, TPotentialGrid& NextPotential, std::int32_t x, std::int32_t y)
{
    long double& Next = NextPotential[x][y];
    Next = Cells.At(x, y).Potential;
    // Each neighbour's share is divided on its own and added in this fixed order: in extended
    // precision the sum depends on the order of the additions.
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = Wrapped(x + dx, Cells.Cols()), ny = Wrapped(y + dy, Cells.Rows());
            // On an axis one cell long a wrapped offset can land on the cell itself, which must
            // not add to itself; on an axis two cells long the same neighbour is added twice.
            if (nx == x && ny == y)
                continue;
            Next = Cells.At(nx, ny).Potential / 9 + Next;
        }
}

void SpreadAll(const TCellGrid& Cells, TPotentialGrid& NextPotential)
{
    for (std::int32_t i = 0; i < Cells.Rows(); ++i)
        for (std::int32_t j = 0; j < Cells.Cols(); ++j) {
            NextPotential[j][i] = 0;
            if (CountNeighbours(Cells, j, i) >= 1)
                SpreadPotential(Cells, NextPotential, j, i);
        }
}

void CommitPotentials(TCellGrid& Cells, const TPotentialGrid& NextPotential)
{
    for (std::int32_t i = 0; i < Cells.Rows(); ++i)
        for (std::int32_t j = 0; j < Cells.Cols(); ++j) {
            TCell& c = Cells[j][i];
            // Zero is what SpreadAll leaves for a cell with no developed neighbour, which then
            // keeps its old potential.
            const long double Next = NextPotential.At(j, i);
            if (Next > 0)
                c.Potential = Next;
            if (c.Potential > 1.0L)
                c.Potential = 1.0L;
        }
}

} // namespace PlainStep
