// The runs of the console program: each run of a sweep with its files, on several threads, and the
// summary of them all.
#pragma once

#include "cli/Options.h"
#include "cli/RunRecord.h"
#include "simulation/Run.h"
#include "simulation/StateFile.h"

#include <string>
#include <vector>

#include <QByteArray>

class TProgress;

/// One finished run: its record, and its counts step by step when a chart needs them.
struct TRunOutput {
    TRunRecord Record;
    std::vector<TStepCounts> Series;
};

/// Runs every run of the sweep, Options.Jobs at a time, in the fixed order of their numbers; writes
/// each run's files when it ends without error. State is the state to start every run
/// from (checked already), null for a set-up. Progress (may be null) hears of every step.
std::vector<TRunOutput> RunSweep(const TCliOptions& Options, const TSavedState* State, TProgress* Progress);

/// The steps a run is expected to take, for the progress bar: the step limit, else the death age
/// less the loaded step count; 1 when the death age is no number.
std::int64_t ExpectedSteps(const TCliOptions& Options, const std::string& DeathText, std::int32_t LoadedStep);

/// The summary: a header and one CSV row per run, in the order of Records.
QByteArray SummaryCsv(const std::vector<TRunRecord>& Records, const TCliOptions& Options);

/// The time series: a header and one CSV row per step.
QByteArray SeriesCsv(const std::vector<TStepCounts>& Series);

/// The contact sheet's file for the seed with index SeedIndex: {seed} replaced by that seed.
QString SheetPath(const TCliOptions& Options, std::size_t SeedIndex);

/// Writes the sweep's pictures that Options ask for, once every run has ended: the heat map, its
/// data and the contact sheets. Throws std::runtime_error for a file that cannot be written. The
/// heat map and the sheets need a QApplication.
void WriteSweepPictures(const TCliOptions& Options, const std::vector<TRunRecord>& Records);
