#include "tests/reference/ReferenceStep.h"

#include "simulation/Convert.h"
#include "simulation/PlainStep.h"
#include "simulation/Wrapping.h"

#include <stdexcept>

namespace {

// The position Offset (-1, 0 or 1) away from Index on an axis of Count cells, around the torus.
// Written with a remainder rather than the model's comparisons, so that the two can disagree.
std::int32_t Around(std::int32_t Index, std::int32_t Offset, std::int32_t Count)
{
    return ((Index + Offset) % Count + Count) % Count;
}

} // namespace

// The count and the spread are written out here anew from the rule, not taken from the model's
// plain passes, so that the model's per-cell operations are checked against a second account.
std::int32_t ReferenceCountNeighbours(const TSimulation& Sim, std::int32_t x, std::int32_t y)
{
    std::uint32_t Sum = 0;
    for (const std::int32_t dy : {-1, 0, 1})
        for (const std::int32_t dx : {-1, 0, 1})
            Sum += std::uint32_t(Sim.Cells.At(Around(x, dx, Sim.ColCount), Around(y, dy, Sim.RowCount)).State());
    return std::int32_t(Sum - std::uint32_t(Sim.Cells.At(x, y).State()));
}

void ReferenceSpreadPotential(TSimulation& Sim, std::int32_t x, std::int32_t y)
{
    long double Sum = Sim.Cells.At(x, y).Potential;
    for (const std::int32_t dy : {-1, 0, 1})
        for (const std::int32_t dx : {-1, 0, 1}) {
            const std::int32_t nx = Around(x, dx, Sim.ColCount), ny = Around(y, dy, Sim.RowCount);
            if (nx != x || ny != y)
                Sum += Sim.Cells.At(nx, ny).Potential / 9;
        }
    Sim.NextPotential.At(x, y) = Sum;
}

// The parameters are read here on their own, in the order and with the errors of the model, so
// that the model's reading of them is checked too.
TReferenceParameters ReadReferenceParameters(TSimulation& Sim, const TStepInput& Input, TRoundingGuard& Guard)
{
    TReferenceParameters Read;
    Read.Threshold = StrToFloat(Input.ThreshText, Input.DecimalSeparator);

    Sim.Rounding = TRounding::TowardZero;
    Guard.Apply(Sim.Rounding);

    const std::int32_t DeathAge = StrToInt(Input.DeathText);
    if (DeathAge == 0)
        throw std::runtime_error("Floating point division by zero");
    Read.ShadeStep = RoundCurrent(255.0L / DeathAge);
    Read.AgingDeathAge = StrToInt(Input.DeathText);
    return Read;
}

TStepResult ReferenceStep(TSimulation& Sim, const TStepInput& Input, TCanvas& Canvas)
{
    TRoundingGuard Guard(Sim.Rounding);
    const TReferenceParameters Read = ReadReferenceParameters(Sim, Input, Guard);

    PlainStep::AgeCells(Sim.Cells, Sim.StepCount, Read.AgingDeathAge, Input.Aging);
    PlainStep::DevelopAndDraw(Sim.Cells, Sim.StepCount, Read.Threshold, Read.ShadeStep, &Canvas);
    PlainStep::SpreadAll(Sim.Cells, Sim.NextPotential);
    PlainStep::CommitPotentials(Sim.Cells, Sim.NextPotential);

    Sim.StepCount = WrapAdd(Sim.StepCount, 1);
    return {Sim.StepCount, StrToInt(Input.DeathText) == Sim.StepCount};
}
