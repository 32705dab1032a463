// What the tests of runs and of state files share: a run's settings in a line, and a run to its end.
#pragma once

#include "simulation/Run.h"

#include <optional>
#include <string>
#include <vector>

namespace {

inline TRunSettings Settings(std::string Thresh, std::string Death, bool Aging, bool Random, std::optional<std::int32_t> Limit)
{
    TRunSettings S;
    S.Input = TStepInput{std::move(Thresh), std::move(Death), Aging, ","};
    S.Random = Random;
    S.Seed = 2024;
    S.StepLimit = Limit;
    S.CountSteps = true;
    return S;
}

// Runs Run to its end; the counts after every step, the set-up's first.
inline std::vector<TStepCounts> RunToEnd(TModelRun& Run)
{
    Run.Begin();
    std::vector<TStepCounts> Series{Run.Counts()};
    while (Run.Step())
        Series.push_back(Run.Counts());
    return Series;
}

} // namespace
