#include "simulation/Settle.h"
#include "simulation/StepKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

using namespace StepKernels;

namespace {

// A 64-bit finaliser: every input bit reaches every output bit.
inline std::uint64_t Mix(std::uint64_t x)
{
    x ^= x >> 31;
    x *= 0x7FB5D329728EA185u;
    x ^= x >> 27;
    x *= 0x81DADEF4BC2DD44Du;
    x ^= x >> 33;
    return x;
}

// The relative part of a cell's configuration (see Settle.h).
inline std::uint32_t Relative(const TCell& c, std::int32_t StepCount, bool Aging)
{
    const std::uint32_t Developed = c.State() != 0 ? ~0u : 0u;
    return (Aging ? std::uint32_t(WrapSub(StepCount, c.BirthStep)) : std::uint32_t(c.Age)) & Developed;
}

// One cell's part of the hash, weighted by its place's odd Weight; ground (State 0, Potential +0)
// gives 0, so the blocks of quiet ground the hash skips add what they would. Two multiplications
// and no branch: the hash reads every cell the step keeps live, and must cost little beside it.
inline std::uint64_t CellHash(const TCell& c, std::uint64_t Weight, std::int32_t StepCount, bool Aging)
{
    const TRealBits Bits = BitsOf(c.Potential);
    const std::uint64_t Rest = std::uint64_t(Bits.SignAndExponent) | std::uint64_t(std::uint32_t(c.State())) << 16 |
                               std::uint64_t(Relative(c, StepCount, Aging)) << 32;
    std::uint64_t x = Bits.Mantissa ^ Rest * 0xC2B2AE3D27D4EB4Fu;
    x ^= x >> 29;
    return x * Weight;
}

// The weight of the cell at Index is odd, and different for every place: (Index * WeightStep) | 1,
// stepped along a row by adding WeightStep.
constexpr std::uint64_t WeightStep = 0xD6E8FEB86659FD92u;
inline std::uint64_t Weight(std::size_t Index) { return std::uint64_t(Index) * WeightStep; }

} // namespace

std::uint64_t TSettleTracker::Hash(const TSimulation& Sim, bool Aging, std::uint64_t ThresholdBits)
{
    std::uint64_t Sum = Mix(ThresholdBits ^ 0xA0761D6478BD642Fu);
    const std::size_t Cols = std::size_t(Sim.ColCount);
    // Grids the passes step, and cells written from outside, keep no account of quiet blocks.
    const TTunedStep& Tuned = Sim.Tuned();
    if (Sim.ColCount < 2 || Sim.RowCount < 2 || Tuned.NeedsScan()) {
        const std::vector<TCell>& All = Sim.Cells.Data();
        for (std::size_t n = 0; n < All.size(); ++n)
            Sum += CellHash(All[n], Weight(n) | 1u, Sim.StepCount, Aging);
        return Sum;
    }
    for (std::int32_t r = 0; r < Tuned.BlockRows(); ++r) {
        if (Tuned.LiveInRow(r) == 0)
            continue;
        const std::uint8_t* Live = Tuned.LiveRow(r);
        const std::int32_t Bottom = std::min(Sim.RowCount, (r + 1) * TSimulation::BlockHeight);
        for (std::int32_t i = r * TSimulation::BlockHeight; i < Bottom; ++i) {
            const TCell* Row = Sim.Cells.Row(i);
            for (std::int32_t b = 0; b < Tuned.BlockCols(); ++b) {
                if (!Live[b])
                    continue;
                const std::int32_t Begin = b * TSimulation::BlockWidth;
                const std::int32_t End = std::min(Sim.ColCount, Begin + TSimulation::BlockWidth);
                std::uint64_t W = Weight(std::size_t(i) * Cols + std::size_t(Begin));
                for (std::int32_t j = Begin; j < End; ++j, W += WeightStep)
                    Sum += CellHash(Row[j], W | 1u, Sim.StepCount, Aging);
            }
        }
    }
    return Sum;
}

std::vector<TSettleTracker::TCellKey> TSettleTracker::Keys(const TSimulation& Sim, bool Aging)
{
    const std::vector<TCell>& All = Sim.Cells.Data();
    std::vector<TCellKey> Keys(All.size());
    for (std::size_t n = 0; n < All.size(); ++n) {
        const TRealBits Bits = BitsOf(All[n].Potential);
        Keys[n] = {Bits.Mantissa, Relative(All[n], Sim.StepCount, Aging), std::uint32_t(All[n].State()),
                   Bits.SignAndExponent};
    }
    return Keys;
}

void TSettleTracker::Begin(const TSimulation& Sim, const TStepInput& Input)
{
    FInput = Input;
    FStarted = true;
    FResult.reset();
    FSeen.clear();
    // The threshold as a step converts it under either mode; a refused text ends the run at its step.
    const auto Convert = [&](TRounding Mode) -> std::uint64_t {
        try {
            TRoundingGuard Guard(Mode);
            return std::bit_cast<std::uint64_t>(StrToFloat(Input.ThreshText, Input.DecimalSeparator));
        } catch (const std::exception&) {
            return 0;
        }
    };
    FNearestBits = Convert(TRounding::ToNearest);
    FTowardZeroBits = Convert(TRounding::TowardZero);

    FStartStep = Sim.StepCount;
    FStartRounding = Sim.Rounding;
    FColCount = Sim.ColCount;
    FRowCount = Sim.RowCount;
    FStartCells.clear();
    const std::vector<TCell>& All = Sim.Cells.Data();
    for (std::size_t n = 0; n < All.size(); ++n) {
        const TCell& c = All[n];
        if (c.State() != 0 || !IsPlusZero(c.Potential) || c.Shade != 0 || c.Age != 0 || c.BirthStep != 0)
            FStartCells.emplace_back(n, c);
    }
    FSeen.emplace(Hash(Sim, Input.Aging, ThresholdBits(Sim)), Sim.StepCount);
}

std::uint64_t TSettleTracker::ThresholdBits(const TSimulation& Sim) const
{
    return Sim.Rounding == TRounding::ToNearest ? FNearestBits : FTowardZeroBits;
}

std::optional<TSettled> TSettleTracker::Observe(const TSimulation& Sim)
{
    if (FResult || !FStarted)
        return FResult;
    const std::uint64_t Key = Hash(Sim, FInput.Aging, ThresholdBits(Sim));
    // Earlier steps with the same hash, oldest first: the first that is truly the same is the start.
    std::vector<std::int32_t> Earlier;
    const auto [First, Last] = FSeen.equal_range(Key);
    for (auto It = First; It != Last; ++It)
        Earlier.push_back(It->second);
    std::sort(Earlier.begin(), Earlier.end());
    for (const std::int32_t Step : Earlier)
        if (SameAsEarlier(Step, Sim)) {
            FResult = TSettled{Step, std::int32_t(std::uint32_t(Sim.StepCount) - std::uint32_t(Step))};
            FSeen.clear();
            FStartCells.clear();
            return FResult;
        }
    FSeen.emplace(Key, Sim.StepCount);
    return FResult;
}

// Runs the model again from the start the tracker kept, without a picture, to EarlierStep, and
// compares that configuration with Sim's in full.
bool TSettleTracker::SameAsEarlier(std::int32_t EarlierStep, const TSimulation& Sim) const
{
    TSimulation Again(4 * FColCount, 4 * FRowCount);
    if (Again.ColCount != FColCount || Again.RowCount != FRowCount)
        return false;
    std::vector<TCell>& Cells = Again.Cells.Data();
    for (const auto& [Index, Cell] : FStartCells)
        Cells[Index] = Cell;
    Again.StepCount = FStartStep;
    Again.Rounding = FStartRounding;
    Again.CellsWritten();
    try {
        while (Again.StepCount != EarlierStep)
            Again.Step(FInput);
    } catch (const std::exception&) {
        return false;
    }
    if ((Again.Rounding == TRounding::ToNearest ? FNearestBits : FTowardZeroBits) != ThresholdBits(Sim))
        return false;
    return Keys(Again, FInput.Aging) == Keys(Sim, FInput.Aging);
}
