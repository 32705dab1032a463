// The fast step as it was before quiet blocks were skipped, when every step touched every cell:
// kept for the benchmark, which times the model's step beside it in the same run. Not part of the
// model.
#pragma once

#include "cell/Canvas.h"
#include "simulation/Simulation.h"
#include "tests/reference/ReferenceStep.h"

#include <cstdint>
#include <vector>

/// One step on Sim as TSimulation::Step did it before quiet blocks were skipped: the same bits as
/// ReferenceStep, every cell aged, developed, drawn, spread and committed in every step.
class TPreviousFastStep {
public:
    TStepResult operator()(TSimulation& Sim, const TStepInput& Input, TCanvas& Canvas);

private:
    void StepByRows(TSimulation& Sim, double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging,
                    TCanvas& Canvas);
    void AgeDevelopAndDrawRow(TSimulation& Sim, std::int32_t i, double Threshold, std::int32_t ShadeStep,
                              std::int32_t DeathAge, bool Aging, TCanvas& Canvas);
    void SpreadAndCommitRow(TSimulation& Sim, std::int32_t i);
    std::size_t ScratchRow(const TSimulation& Sim, std::int32_t i) const;

    std::vector<long double> FShares;
    std::vector<std::uint32_t> FStates;
    std::vector<std::uint8_t> FKinds;
    long double FOneNinth = 0;
    long double FOneSum = 0;
};
