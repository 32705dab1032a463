// A sweep's answer as data: the phase diagram of thresholds against death ages, and the runs'
// pictures shrunk to thumbnails for the contact sheet: the standard library only. The console
// program's pictures module draws them, so a sweep that draws none needs no more of Qt than its core.
//
// A sweep's records come in its fixed order: thresholds outermost, then death ages, then seeds;
// record k (from 0) is threshold t = k / (D * S), death age d = (k / S) % D, seed s = k % S for D
// death ages and S seeds. Both pictures put the thresholds across (columns, left to right in the
// order given) and the death ages down (rows, top to bottom in the order given).
#pragma once

#include "study/Run.h"
#include "study/Stats.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What a cell of the phase diagram shows, averaged over the sweep's seeds.
enum class TSweepMeasure {
    /// Developed cells after the last step.
    Developed,
    /// The first step after which every cell had developed at least once.
    Filled,
    /// Steps run before the automatic stop, the step limit or the error.
    Steps,
    /// The step from which the configuration repeats (runs that tracked settling and found it).
    Settled,
    /// The steps of the cycle the run settled in (1: nothing changes any more).
    Period
};

/// What a cell of the heat map shows of its measure over the seeds.
enum class TSweepValue {
    /// The mean.
    Mean,
    /// The half-width of the mean's 95 % confidence interval.
    HalfWidth
};

/// The value named by "mean" or "halfwidth"; nothing for any other text.
std::optional<TSweepValue> SweepValueOf(std::string_view Text);

/// The value's name as the command line writes it.
const char* SweepValueName(TSweepValue Value);

/// Every measure, in the order of the heat map data's statistics columns.
constexpr TSweepMeasure AllSweepMeasures[] = {TSweepMeasure::Developed, TSweepMeasure::Filled, TSweepMeasure::Steps,
                                              TSweepMeasure::Settled, TSweepMeasure::Period};

/// Whether the measure needs the runs to track settling.
constexpr bool NeedsSettling(TSweepMeasure Measure)
{
    return Measure == TSweepMeasure::Settled || Measure == TSweepMeasure::Period;
}

/// The measure named by "developed", "filled", "steps", "settled" or "period"; nothing for any
/// other text.
std::optional<TSweepMeasure> SweepMeasureOf(std::string_view Text);

/// The measure's name as the command line writes it.
const char* SweepMeasureName(TSweepMeasure Measure);

/// The values of a sweep's axes, as given on the command line.
struct TSweepAxes {
    std::vector<std::string> Thresholds;
    std::vector<std::string> DeathAges;
    std::size_t SeedCount = 1;
    /// Whether the runs' seed means anything (given, or drawn for random cells); else no picture
    /// names it.
    bool SeedsRecorded = true;
    /// Whether each cell ran only the first of its SeedCount seeds, as many as it took (--ci-target):
    /// the records are then those runs, in the order of their numbers.
    bool SeedsVary = false;
    /// With SeedsVary: the measure whose first-stage values sized each cell's seeds. Its interval
    /// is the two-stage one (TwoStageStatsOf), the other measures' the usual one.
    std::optional<TSweepMeasure> SizedBy = std::nullopt;
    /// Whether every seed of a cell gives the same run (no random cells, or every run starts from
    /// one loaded state): its runs are then one run made SeedCount times, and the statistics count
    /// it once.
    bool SeedsAlike = false;
};

/// The one-line reason why a sweep picture asked for by Option (e.g. "--heatmap") cannot be drawn
/// for these axes (one value on an axis), or an empty text when it can.
std::string SweepPictureRefusal(const TSweepAxes& Axes, std::string_view Option);

/// The value of the measure that a cell's interval counts: none for a run that failed, or that has
/// none (filled: it never filled the grid).
std::optional<std::int64_t> MeasuredValue(const TRunRecord& Record, TSweepMeasure Measure);

/// Checks that the records are the sweep of these axes in its order; throws std::invalid_argument
/// when they are not.
void CheckSweep(const std::vector<TRunRecord>& Records, const TSweepAxes& Axes);

/// One cell of the phase diagram: one threshold and one death age over all seeds.
struct TPhaseCell {
    /// Runs of this cell (one per seed), of which Failed ended with an error and NeverFilled ran
    /// to their end without every cell having developed once.
    int Runs = 0;
    int Failed = 0;
    int NeverFilled = 0;
    /// The index in the diagram's Errors of the first failed run's message; -1 when none failed.
    int FirstError = -1;
    /// The measure's mean over the runs that did not fail. None when every run failed, and for the
    /// measure Filled also when any run that did not fail never filled the grid: a number then
    /// always means "every seed filled it, at this step on average" (and so for Settled and
    /// Period with the runs that never settled).
    std::optional<double> Value;
    /// Every measure's statistics over the runs that did not fail and have a value for it (for
    /// Filled, those that filled the grid; for Settled and Period, those that settled), in the
    /// order of AllSweepMeasures; the interval of the measure that sized the cell (Axes.SizedBy)
    /// is the two-stage one. Runs alike (Axes.SeedsAlike) count once: a count of 1 and no spread.
    std::vector<TSampleStats> Stats;
    /// Runs that did not fail and, tracking settling, ran to their end without their configuration
    /// repeating.
    int NeverSettled = 0;
};

/// The phase diagram's data.
struct TPhaseDiagram {
    TSweepMeasure Measure = TSweepMeasure::Developed;
    /// What the cells' Value is of the measure: the mean, or its interval's half-width.
    TSweepValue Shown = TSweepValue::Mean;
    /// Whether the runs tracked settling: without it nothing is known of the settled step and the
    /// period, and their columns of the data are empty.
    bool Settling = false;
    TSweepAxes Axes;
    /// Cells[t * DeathAges.size() + d], in the sweep's order.
    std::vector<TPhaseCell> Cells;
    /// The distinct messages of the failed runs, in the order of the runs.
    std::vector<std::string> Errors;

    const TPhaseCell& Cell(std::size_t t, std::size_t d) const { return Cells[t * Axes.DeathAges.size() + d]; }
};

/// The phase diagram of a sweep's records for the measure, its cells' Value the mean or (Shown
/// HalfWidth) the half-width of the mean's interval, none where a cell has fewer than two values
/// or no mean. Throws std::invalid_argument when the records are not the sweep of these axes in
/// its order.
TPhaseDiagram PhaseDiagramOf(const std::vector<TRunRecord>& Records, const TSweepAxes& Axes, TSweepMeasure Measure,
                             TSweepValue Shown = TSweepValue::Mean, bool Settling = false);

/// The phase diagram's data as CSV: a header line, then one line per cell in the sweep's order,
/// "threshold,death_age,runs,failed,never_filled,<measure>" (<measure>_halfwidth when the diagram
/// shows half-widths), the value empty where the
/// cell has none and written as the shortest text that reads back as the same double; then for
/// every measure M of AllSweepMeasures the columns M_n, M_mean, M_sd, M_se, M_ci_low and
/// M_ci_high of its statistics, each empty where the cell has too few values; last never_settled,
/// the runs that tracked settling and never settled. Without settling tracked, never_settled and
/// the settled and period statistics are empty.
std::string PhaseDiagramCsv(const TPhaseDiagram& Diagram);

/// The largest side of a thumbnail in pixels.
constexpr int ThumbnailMaxSide = 128;

/// Replaces the record's picture by its thumbnail, so a large sweep keeps only small pictures: the
/// picture scaled down by the smallest whole factor k that brings both sides to at most
/// ThumbnailMaxSide, each thumbnail pixel the rounded mean of a k x k block (a smaller block at the
/// right and bottom edges). A picture that already fits is left as it is, so shrinking twice gives
/// what shrinking once gives.
void ShrinkPicture(TRunRecord& Record);
