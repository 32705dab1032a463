// Replicates sized to a precision target by Stein's two-stage procedure: each heat-map cell (one
// threshold and one death age) runs its seeds B, B + 1, B + 2, ... in that order. The values of its
// first FirstStageSeeds seeds that give one (the first stage) fix, from their standard deviation
// s0, how many values the cell takes in all, n = max(n0, ceil((t s0 / W)^2)) with t the 95 %
// quantile of Student's t for n0 - 1 degrees of freedom; the cell's interval is then its n values'
// mean -/+ t s0 / sqrt(n), which is at most W wide on either side. As n depends on the first
// stage's spread only, never on the values after it, that interval holds the true mean 95 % of the
// time for normal values whatever n comes out; a rule that stops as soon as an interval looks
// narrow enough stops most often where the spread was underestimated, and covers far less.
//
// Whether a cell takes seed k depends only on what its seeds 0 .. k - 1 gave, never on how many
// threads run or in which order runs end, so a sweep makes the same runs with any number of jobs,
// split into shards of whole cells, and resumed from the rows it recorded: the decisions are
// replayed from those rows.
//
// The runs are numbered as the full product would be, seeds innermost: run k (from 0) of cell c
// (from 0, thresholds outermost, then death ages) is number c * MaxSeeds + k + 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/// The values of a cell's first stage: enough that their spread is a fair estimate for the counts a
/// run gives, which take a few values each and lean to one side (with three, equal values by chance
/// stopped cells with an interval of no width; with ten, the intervals of such a measure held its
/// mean 94.2 % of the time, with twenty 94.9 %).
inline constexpr std::size_t FirstStageSeeds = 20;

/// The most seeds --max-seeds allows a cell (the rule looks at a cell's values once per seed).
inline constexpr std::size_t MaxTargetSeeds = 10000;

/// A precision target.
struct TCiTarget {
    /// The widest half-width of a cell's 95 % interval, in the measure's units; above 0.
    double HalfWidth = 1;
    /// The most seeds a cell runs, from FirstStageSeeds to MaxTargetSeeds.
    std::size_t MaxSeeds = 100;
};

/// The values a cell takes in all once its first stage gave Values (their first FirstStageSeeds
/// count): max(FirstStageSeeds, ceil((t s0 / Target.HalfWidth)^2)), as a real number (it may pass
/// any count). With fewer values than FirstStageSeeds, FirstStageSeeds.
double NeededValues(const TCiTarget& Target, const std::vector<std::int64_t>& Values);

/// Whether a cell takes another seed after its seeds 0 .. Ran - 1 ran and gave Values (in the order
/// of their seeds; a run that failed, or gave no value for the measure, gives none). It does not
/// once it ran Target.MaxSeeds, or when its first FirstStageSeeds runs or more gave no value at all
/// (the model refused the cell's parameters, or no seed reaches the measure: more seeds are not
/// expected to); else it does while it has fewer values than NeededValues.
bool NeedsAnotherSeed(const TCiTarget& Target, std::size_t Ran, const std::vector<std::int64_t>& Values);

/// How many seeds after Ran the cell takes whatever they give (each at best gives a value, and only
/// the first stage's values decide): the seeds of a round. 0 when it takes none.
std::size_t CertainSeeds(const TCiTarget& Target, std::size_t Ran, const std::vector<std::int64_t>& Values);

/// The runs of consecutive cells under a target: which have ended, and which the rule asks for next.
class TReplicates {
public:
    /// The cells FirstCell .. FirstCell + CellCount - 1 (indices from 0 in the plan's order).
    TReplicates(const TCiTarget& Target, std::size_t FirstCell, std::size_t CellCount);

    /// The first and last run number of the cells (Last < First when there are none).
    std::size_t FirstRun() const { return FFirstCell * FTarget.MaxSeeds + 1; }
    std::size_t LastRun() const { return (FFirstCell + FCells.size()) * FTarget.MaxSeeds; }

    /// Run Number (one of these cells') ended and gave Value (none: it failed, or gave no value for
    /// the measure). A run added twice keeps its first value. Throws std::out_of_range for a number
    /// outside FirstRun() .. LastRun().
    void Add(std::size_t Number, std::optional<std::int64_t> Value);

    /// The runs to run next, by number, in the plan's order: for each cell the seeds it takes
    /// whatever they give (its CertainSeeds) that have not run. Empty when every cell has stopped.
    std::vector<std::size_t> Next();

    /// The most runs the cells may still ask for: every seed not run yet of each cell that has not
    /// stopped, up to its MaxSeeds.
    std::size_t MostToRun();

    /// The runs added that no cell takes (beyond the seed where their cell stopped), by number; only
    /// complete once Next() is empty.
    std::vector<std::size_t> Unasked();

private:
    struct TCell {
        /// Runs[k]: what seed k gave, once it ran (an inner none: no value).
        std::vector<std::optional<std::optional<std::int64_t>>> Runs;
        /// The seeds walked: each ran, and the cell took it. Values holds what they gave.
        std::size_t Walked = 0;
        std::vector<std::int64_t> Values;
        bool Stopped = false;
    };
    /// Walks the cell on through the seeds that ran, as far as the rule decides.
    void Walk(TCell& Cell);

    TCiTarget FTarget;
    std::size_t FFirstCell;
    std::vector<TCell> FCells;
};
