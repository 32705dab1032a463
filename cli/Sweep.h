// The runs of the console program: each run of a sweep with its files, on several threads, and the
// summary of them all.
#pragma once

#include "cli/GreyPng.h"
#include "cli/Options.h"
#include "study/Run.h"
#include "cli/Summary.h"
#include "simulation/Run.h"
#include "simulation/StateFile.h"

#include <functional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonObject>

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

/// What the summary's rows share in this sweep.
TSummaryContext SummaryContextOf(const TCliOptions& Options);

/// The sweep's fingerprint: the program and version, the grid, steps, separator, every
/// parameter list (or the design's hash and the values of the columns it lacks), the loaded
/// state's hash (StateHash, StateContentSha256 of it), the per-run outputs, the shard and the
/// command line.
QJsonObject FingerprintOf(const TCliOptions& Options, const QString& StateHash);

/// The identity of the sweep's plan: the SHA-256 (hexadecimal) of its fingerprint without what
/// does not define a run (the command line, the shard and its runs, the outputs' names), so that
/// every shard and every resume of one sweep has the same.
QString PlanIdentity(const QJsonObject& Fingerprint);

/// The texts of a run's picture at the model's step Step: for a run from a loaded state its
/// content hash and step in place of the set-up's random cells and seed; "Settled step" and
/// "Period" when the run has been seen to settle by then.
TPngText RunPngText(const TRunParameters& Run, const TSummaryContext& Context, std::int32_t Step,
                    std::optional<std::int32_t> SettledStep = std::nullopt, std::int32_t Period = 0);

/// Why the picture at Path is not the final picture of Record's run (as RunPngText gives its
/// texts: run, parameters, grid, start and step; the program's version is not compared): a line
/// naming the file and the first key that differs, with both values. Empty when it is the run's,
/// and when it cannot be read as a PNG file (reading its picture then says why).
std::string RunPictureProblem(const QString& Path, const TRunRecord& Record, const TSummaryContext& Context);

/// The texts of the sweep's pictures (heat map, contact sheets), from its fingerprint.
TPngText SweepPngText(const QJsonObject& Fingerprint);

/// The steps a run is expected to take, for the progress bar: the step limit, else the death age
/// less the loaded step count; 1 when the death age is no number.
std::int64_t ExpectedSteps(const TCliOptions& Options, const std::string& DeathText, std::int32_t LoadedStep);

/// The summary: a header and one CSV row per run, in the order of Records.
QByteArray SummaryCsv(const std::vector<TRunRecord>& Records, const TSummaryContext& Context);

/// The time series: a header and one CSV row per step. A run that tracked settling has two more
/// columns, settled_step and period, saying where the run settled on the rows from the step at which
/// the repeat is seen (SettledStep + Period) on, and empty before it and in a run that did not
/// settle; a run that did not track has none, so its series reads as it always did.
QByteArray SeriesCsv(const std::vector<TStepCounts>& Series, bool Settling = false,
                     std::optional<std::int32_t> SettledStep = std::nullopt, std::int32_t Period = 0);

/// The sweep's pictures and where they go.
struct TSweepPictures {
    QString Heatmap;
    QString HeatmapData;
    TSweepMeasure Measure = TSweepMeasure::Developed;
    /// A {seed} in the name makes one sheet per seed.
    QString ContactSheet;
    /// What the heat map shows of the measure: its mean or its interval's half-width.
    TSweepValue Shown = TSweepValue::Mean;
    /// Whether the runs tracked settling (their settled steps and periods are known).
    bool Settling = false;
};

/// The contact sheet's file for the seed Seed: {seed} replaced by it.
QString SheetPath(const QString& ContactSheet, std::uint32_t Seed);

/// Writes the sweep's pictures that Pictures ask for, once every run has ended: the heat map, its
/// data and the contact sheets, the pictures with the texts of the fingerprint. Seeds are the
/// sweep's seeds (for the sheets' names). Throws std::runtime_error for a file that cannot be
/// written. The heat map and the sheets need a QApplication.
void WriteSweepPictures(const TSweepPictures& Pictures, const TSweepAxes& Axes, const std::vector<std::uint32_t>& Seeds,
                        const QJsonObject& Fingerprint, const std::vector<TRunRecord>& Records);
