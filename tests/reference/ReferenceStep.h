// The step of the model pass by pass and cell by cell, as the yardstick the tuned TSimulation::Step
// is checked and timed against: the model's plain passes (PlainStep.h) on every grid, behind the
// reading of the parameters written out again. The per-cell count and spread are written out here
// once more on their own, so that the plain passes themselves are checked. Uses nothing of the
// tuned step. Used by the tests and the benchmark only.
#pragma once

#include "cell/Canvas.h"
#include "simulation/Simulation.h"

#include <cstdint>

/// One whole step on Sim, drawing every cell on Canvas: the threshold, the switch to truncation,
/// the death age and shade step, then the aging, development-and-drawing, spread and commit passes
/// one after the other, each over rows (outer) and columns (inner), then the counter. Throws
/// std::runtime_error with the parameter's message before anything in the grid changes.
TStepResult ReferenceStep(TSimulation& Sim, const TStepInput& Input, TCanvas& Canvas);

/// The step's parameters as the model reads them.
struct TReferenceParameters {
    double Threshold = 0;
    std::int32_t ShadeStep = 0;
    /// The death age read again for the aging pass, as the model does.
    std::int32_t AgingDeathAge = 0;
};

/// Reads Input's threshold, switches Sim's rounding (and Guard) to truncation, then reads the death
/// age, its shade step and the aging pass' death age, in the model's order. Throws
/// std::runtime_error with the parameter's message before anything in the grid changes.
TReferenceParameters ReadReferenceParameters(TSimulation& Sim, const TStepInput& Input, TRoundingGuard& Guard);

/// The State sum of the nine wrapped positions around column x, row y, minus the cell's own State,
/// in wrapping 32-bit arithmetic.
std::int32_t ReferenceCountNeighbours(const TSimulation& Sim, std::int32_t x, std::int32_t y);

/// NextPotential[x][y] := the cell's potential, then each wrapped neighbour's potential / 9 added
/// on its own, row offsets outer and column offsets inner, the cell's own position skipped.
void ReferenceSpreadPotential(TSimulation& Sim, std::int32_t x, std::int32_t y);

/// Every cell's potential added in the grid's order under rounding to nearest, reading every cell:
/// what TSimulation::PotentialSum must give.
inline long double ReferencePotentialSum(const TSimulation& Sim)
{
    TRoundingGuard Nearest(TRounding::ToNearest);
    long double Sum = 0;
    for (const TCell& c : Sim.Cells.Data())
        Sum += c.Potential;
    return Sum;
}
