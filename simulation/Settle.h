// TSettleTracker: finds the step from which a run's configuration repeats, and the length of the cycle.
//
// The configuration. Under fixed parameters (the threshold and death-age texts, the aging box and
// the separator) a step reads, of the grid as it stands:
//   - each cell's State and the bits of its Potential (all 80 of them: -0 and +0 differ, and the
//     spread adds the bits it finds);
//   - for a developed cell with aging on, StepCount - BirthStep: the aging pass sets Age from it
//     (whether the cell falls back, and the shade) before anything reads Age;
//   - for a developed cell with aging off, its Age, which then only the shade reads and nothing
//     changes;
//   - the threshold as the step converts it, under the model's rounding mode: the mode is to
//     nearest before the first step and toward zero after, and everything else in a step runs
//     toward zero whatever the mode was, so the mode counts only through that conversion.
// Nothing else: an undeveloped cell's BirthStep and Age are overwritten before they are read (and
// a quiet block's owed Ages are of undeveloped cells only), NextPotential is written before it is
// read, Shade is computed anew by every step, and the positions only place the squares. StepCount
// itself reads only through the differences above. So two steps with equal configurations are
// followed by equal steps for ever, cells, pictures and counts alike.
//
// The tracker keeps, per step, a 64-bit hash of the configuration: a term per cell (SettleHash.h),
// 0 for quiet ground, summed. The step computes it itself when asked (TSimulation::HashSteps), each
// band of rows from the cells it commits, so that a step costs it only a few operations per cell it
// computed, on the step's threads; after anything else (a set-up, cells written from outside, a
// grid the plain passes step) the tracker sums the blocks that are not quiet ground. A hash seen
// before is only a candidate: the tracker rebuilds the configuration of the earlier step by
// running the model again from the one it kept at the start (the cells of the blocks that were not
// quiet ground) and compares the two in full, so a hash collision never reports a repeat. The first
// confirmed repeat of step m at step n gives the settled step m and the period n - m: every earlier
// configuration was different, so the cycle can start no sooner and be no shorter.
#pragma once

#include "simulation/Simulation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

/// Where a run settled: the first StepCount from which its configuration repeats, and the number
/// of steps after which it repeats (1 for a grid that no longer changes).
struct TSettled {
    std::int32_t Step = 0;
    std::int32_t Period = 0;
};

class TSettleTracker {
public:
    /// Starts watching Sim as it is now, to be stepped with Input from here on; forgets what was
    /// seen before (so call it again when the parameters change).
    void Begin(const TSimulation& Sim, const TStepInput& Input);
    /// Looks at Sim after a step; returns the result once the first repeat is confirmed (and from
    /// then on, without looking further).
    std::optional<TSettled> Observe(const TSimulation& Sim);
    /// The confirmed repeat, if any was found.
    std::optional<TSettled> Result() const { return FResult; }
    /// What the tracker knows (its start and the hashes seen, or the repeat found), as bytes of this
    /// machine's byte order, for a copy of the run made elsewhere (Python's pickle): Restore takes
    /// them into the tracker of a run with the same cells and parameters, which then goes on as this
    /// one would. Empty when the tracker was never started.
    std::string Saved() const;
    /// After Begin(Sim, Input) on the copy: takes what Saved gave. Throws std::invalid_argument for
    /// bytes Saved did not write for a grid of Sim's size, leaving the tracker as Begin left it.
    void Restore(std::string_view Bytes, const TSimulation& Sim);

    /// The hash of Sim's configuration stepped with Aging; equal configurations hash alike. Reads
    /// the cells: the reference for the hash a step computes.
    static std::uint64_t Hash(const TSimulation& Sim, bool Aging, std::uint64_t ThresholdBits);
    /// The cells' part of Hash: what TSimulation::StepHash gives after a step that hashed.
    static std::uint64_t CellsHash(const TSimulation& Sim, bool Aging);
    /// Hash from the cells' part and the threshold's bits.
    static std::uint64_t Combined(std::uint64_t CellsHash, std::uint64_t ThresholdBits);

    /// Whether it still looks at every step: started and no repeat found yet.
    bool Watching() const { return FStarted && !FResult; }
    /// The steps observed whose hash the tracker had to compute from the cells, the step having
    /// left none (see TSimulation::StepHash); since Begin.
    std::int64_t CellsRead() const { return FCellsRead; }

private:
    /// One cell's part of the configuration, as compared in full.
    struct TCellKey {
        std::uint64_t Mantissa;
        std::uint32_t Relative;
        std::uint32_t State;
        std::uint16_t SignAndExponent;
        bool operator==(const TCellKey&) const = default;
    };
    static std::vector<TCellKey> Keys(const TSimulation& Sim, bool Aging);
    std::uint64_t ThresholdBits(const TSimulation& Sim) const;
    bool SameAsEarlier(std::int32_t EarlierStep, const TSimulation& Sim) const;

    TStepInput FInput;
    bool FStarted = false;
    /// The threshold's bits as the step converts it under each rounding mode (0 when refused).
    std::uint64_t FNearestBits = 0, FTowardZeroBits = 0;
    /// The start: its StepCount and rounding mode, and every cell that was not ground, by index.
    std::int32_t FStartStep = 0;
    TRounding FStartRounding = TRounding::ToNearest;
    std::int32_t FColCount = 0, FRowCount = 0;
    std::vector<std::pair<std::size_t, TCell>> FStartCells;
    /// Each hash seen, with the StepCount of every step that gave it.
    std::unordered_multimap<std::uint64_t, std::int32_t> FSeen;
    std::optional<TSettled> FResult;
    std::int64_t FCellsRead = 0;
};
