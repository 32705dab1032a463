/*
 * Supplies fixed parameter texts for steps and sums the cell states of a grid.
 */
#include "simulation/Scenario.h"

TStepInput DefaultInput()
{
    return TStepInput{"0,5", "80", true, ","};
}

TStepInput FullInput()
{
    // A potential of 0 already exceeds -1.
    return TStepInput{"-1", "100000", true, ","};
}

std::int32_t DevelopedCount(const TSimulation& Sim)
{
    std::int32_t Count = 0;
    for (const TCell& c : Sim.Cells.Data())
        Count += c.State();
    return Count;
}
