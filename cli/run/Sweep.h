// The runs of the console program: each run of a sweep with its files, on several threads.
#pragma once

#include "cli/options/Options.h"
#include "simulation/Run.h"
#include "simulation/StateFile.h"
#include "study/Run.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TProgress;

/// One finished run: its record, and its counts step by step when a chart needs them.
struct TRunOutput {
    TRunRecord Record;
    std::vector<TStepCounts> Series;
    /// The model's step count at the run's end.
    std::int32_t LastStep = 0;
};

/// How a sweep is steered while it runs.
struct TSweepControl {
    /// The numbers of the runs to run, taken in this order.
    std::vector<std::size_t> Numbers;
    /// Hears of each run as it ends (in the order they end), on the thread that called RunSweep.
    std::function<void(TRunOutput&)> Finished;
    /// Asked before each run is taken; true takes no more runs (those under way finish).
    std::function<bool()> Stop;
    /// Hears what the sweep has to say on its way, as one line (a thread the system refused), on
    /// the thread that called RunSweep.
    std::function<void(const std::string&)> Note;
};

/// Runs the runs of the sweep, Options.Jobs at a time, taken in the order of their numbers;
/// writes each run's files when it ends without error. State is the state to start every run
/// from (checked already), null for a set-up. Progress (may be null) hears of every
/// step. Without Control every run of this process' slice runs and the outputs come back in the
/// order of their numbers; with it, they go to Control->Finished and none come back.
std::vector<TRunOutput> RunSweep(const TCliOptions& Options, const TSavedState* State, TProgress* Progress,
                                 const TSweepControl* Control = nullptr);

/// The steps a run is expected to take, for the progress bar: the step limit, else the death age
/// less the loaded step count; 1 when the death age is no number.
std::int64_t ExpectedSteps(const TCliOptions& Options, const std::string& DeathText, std::int32_t LoadedStep);

