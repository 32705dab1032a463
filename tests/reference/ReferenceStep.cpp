#include "tests/reference/ReferenceStep.h"

#include "simulation/Convert.h"
#include "simulation/PlainStep.h"
#include "simulation/Wrapping.h"

#include <stdexcept>

std::int32_t ReferenceCountNeighbours(const TSimulation& Sim, std::int32_t x, std::int32_t y)
{
    return PlainStep::CountNeighbours(Sim.Cells, x, y);
}

void ReferenceSpreadPotential(TSimulation& Sim, std::int32_t x, std::int32_t y)
{
    PlainStep::SpreadPotential(Sim.Cells, Sim.NextPotential, x, y);
}

// The parameters are read here on their own, in the order and with the errors of the model, so
// that the model's reading of them is checked too.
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

    PlainStep::AgeCells(Sim.Cells, Sim.StepCount, StrToInt(Input.DeathText), Input.Aging);
    PlainStep::DevelopAndDraw(Sim.Cells, Sim.StepCount, Threshold, ShadeStep, &Canvas);
    PlainStep::SpreadAll(Sim.Cells, Sim.NextPotential);
    PlainStep::CommitPotentials(Sim.Cells, Sim.NextPotential);

    Sim.StepCount = WrapAdd(Sim.StepCount, 1);
    return {Sim.StepCount, StrToInt(Input.DeathText) == Sim.StepCount};
}
