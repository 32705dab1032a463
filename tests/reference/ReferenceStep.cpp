#include "tests/reference/ReferenceStep.h"

#include "simulation/Convert.h"

#include <stdexcept>

namespace {

std::int32_t WrapAdd(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); }
std::int32_t WrapSub(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) - std::uint32_t(b)); }
std::int32_t WrapMul(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) * std::uint32_t(b)); }

// The torus: one step past an edge comes back in at the other.
void Wrap(const TSimulation& Sim, std::int32_t& nx, std::int32_t& ny)
{
    if (nx < 0) nx = Sim.ColCount - 1;
    if (nx > Sim.ColCount - 1) nx = 0;
    if (ny < 0) ny = Sim.RowCount - 1;
    if (ny > Sim.RowCount - 1) ny = 0;
}

void AgeCells(TSimulation& Sim, std::int32_t DeathAge, bool Aging)
{
    for (std::int32_t i = 0; i < Sim.RowCount; ++i)
        for (std::int32_t j = 0; j < Sim.ColCount; ++j) {
            if (!Aging)
                continue;
            TCell& c = Sim.Cells[j][i];
            c.Age = WrapSub(Sim.StepCount, c.BirthStep);
            if (c.Age > DeathAge) {
                c.Age = 0;
                c.SetState(0);
            }
        }
}

void DevelopAndDraw(TSimulation& Sim, double Threshold, std::int32_t ShadeStep, TCanvas& Canvas)
{
    for (std::int32_t i = 0; i < Sim.RowCount; ++i)
        for (std::int32_t j = 0; j < Sim.ColCount; ++j) {
            TCell& c = Sim.Cells[j][i];
            if (c.Potential > Threshold && c.State() == 0) {
                c.BirthStep = Sim.StepCount;
                c.Age = 0;
                c.SetState(1);
            }
            c.Shade = WrapMul(c.State(), WrapSub(255, WrapMul(ShadeStep, c.Age)));
            c.Draw(Canvas);
        }
}

void SpreadAll(TSimulation& Sim)
{
    for (std::int32_t i = 0; i < Sim.RowCount; ++i)
        for (std::int32_t j = 0; j < Sim.ColCount; ++j) {
            Sim.NextPotential[j][i] = 0;
            std::int32_t n = ReferenceCountNeighbours(Sim, j, i);
            if (n >= 1)
                ReferenceSpreadPotential(Sim, j, i);
        }
}

void CommitPotentials(TSimulation& Sim)
{
    for (std::int32_t i = 0; i < Sim.RowCount; ++i)
        for (std::int32_t j = 0; j < Sim.ColCount; ++j) {
            TCell& c = Sim.Cells[j][i];
            if (Sim.NextPotential[j][i] > 0)
                c.Potential = Sim.NextPotential[j][i];
            if (c.Potential > 1.0L)
                c.Potential = 1.0L;
        }
}

} // namespace

std::int32_t ReferenceCountNeighbours(const TSimulation& Sim, std::int32_t x, std::int32_t y)
{
    std::int32_t Count = 0;
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            std::int32_t nx = x + dx, ny = y + dy;
            Wrap(Sim, nx, ny);
            Count = WrapAdd(Count, Sim.Cells.At(nx, ny).State());
        }
    return WrapSub(Count, Sim.Cells.At(x, y).State());
}

void ReferenceSpreadPotential(TSimulation& Sim, std::int32_t x, std::int32_t y)
{
    Sim.NextPotential[x][y] = Sim.Cells[x][y].Potential;
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            std::int32_t nx = x + dx, ny = y + dy;
            Wrap(Sim, nx, ny);
            if (nx == x && ny == y)
                continue;
            Sim.NextPotential[x][y] = Sim.Cells[nx][ny].Potential / 9 + Sim.NextPotential[x][y];
        }
}

TStepResult ReferenceStep(TSimulation& Sim, const TStepInput& Input, TCanvas& Canvas)
{
    TRoundingGuard Guard(Sim.Rounding);
    const double Threshold = StrToFloat(Input.ThreshText, Input.DecimalSeparator);

    Sim.Rounding = TRounding::TowardZero;
    Guard.Apply(Sim.Rounding);

    const std::int32_t DeathAge = StrToInt(Input.DeathText);
    if (DeathAge == 0)
        throw std::runtime_error("Floating point division by zero");
    const std::int32_t ShadeStep = RoundCurrent(255.0L / DeathAge);

    AgeCells(Sim, StrToInt(Input.DeathText), Input.Aging);
    DevelopAndDraw(Sim, Threshold, ShadeStep, Canvas);
    SpreadAll(Sim);
    CommitPotentials(Sim);

    Sim.StepCount = WrapAdd(Sim.StepCount, 1);
    return {Sim.StepCount, StrToInt(Input.DeathText) == Sim.StepCount};
}
