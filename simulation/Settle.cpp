#include "simulation/Settle.h"
#include "simulation/SettleHash.h"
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

} // namespace

std::uint64_t TSettleTracker::Hash(const TSimulation& Sim, bool Aging, std::uint64_t ThresholdBits)
{
    return Combined(CellsHash(Sim, Aging), ThresholdBits);
}

std::uint64_t TSettleTracker::Combined(std::uint64_t CellsHash, std::uint64_t ThresholdBits)
{
    return Mix(ThresholdBits ^ 0xA0761D6478BD642Fu) + CellsHash;
}

std::uint64_t TSettleTracker::CellsHash(const TSimulation& Sim, bool Aging)
{
    const std::size_t Cols = std::size_t(Sim.ColCount);
    // Grids the passes step, and cells written from outside, keep no account of quiet blocks.
    const TTunedStep& Tuned = Sim.Tuned();
    if (Sim.ColCount < 2 || Sim.RowCount < 2 || Tuned.NeedsScan()) {
        std::uint64_t Sum = 0;
        for (std::int32_t i = 0; i < Sim.RowCount; ++i)
            Sum += SettleHash::SpanSum(Sim.Cells.Row(i), 0, Sim.ColCount, std::size_t(i) * Cols, Sim.StepCount, Aging);
        return Sum;
    }
    std::uint64_t Sum = 0;
    Tuned.ForLiveCells([&](std::int32_t i, std::int32_t Begin, std::int32_t End) {
        Sum += SettleHash::SpanSum(Sim.Cells.Row(i), Begin, End, std::size_t(i) * Cols, Sim.StepCount, Aging);
    });
    return Sum;
}

std::vector<TSettleTracker::TCellKey> TSettleTracker::Keys(const TSimulation& Sim, bool Aging)
{
    const std::vector<TCell>& All = Sim.Cells.Data();
    std::vector<TCellKey> Keys(All.size());
    for (std::size_t n = 0; n < All.size(); ++n) {
        const TRealBits Bits = BitsOf(All[n].Potential);
        Keys[n] = {Bits.Mantissa, SettleHash::Relative(All[n], Sim.StepCount, Aging), std::uint32_t(All[n].State()),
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
    // A step's entry costs no rehash of the table for the first few hundred steps.
    FSeen.reserve(1024);
    FCellsRead = 0;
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
    const auto Keep = [&](std::size_t First, std::size_t End) {
        for (std::size_t n = First; n < End; ++n) {
            const TCell& c = All[n];
            if (c.State() != 0 || !IsPlusZero(c.Potential) || c.Shade != 0 || c.Age != 0 || c.BirthStep != 0)
                FStartCells.emplace_back(n, c);
        }
    };
    // Where the step keeps an account of quiet blocks, only the live ones are kept: every other
    // cell is quiet ground, and its BirthStep and Age, which may not be 0, are not of the
    // configuration (an undeveloped cell's are overwritten before they are read), so the run
    // again from cells of 0 there passes through the same configurations. A big grid's start
    // then costs what its pattern holds, not a pass over every cell.
    const TTunedStep& Tuned = Sim.Tuned();
    if (Sim.ColCount < 2 || Sim.RowCount < 2 || Tuned.NeedsScan()) {
        Keep(0, All.size());
    } else {
        const std::size_t Cols = std::size_t(Sim.ColCount);
        Tuned.ForLiveCells([&](std::int32_t i, std::int32_t Begin, std::int32_t End) {
            Keep(std::size_t(i) * Cols + std::size_t(Begin), std::size_t(i) * Cols + std::size_t(End));
        });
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
    const std::optional<std::uint64_t> Stepped = Sim.StepHash(FInput.Aging);
    FCellsRead += !Stepped;
    const std::uint64_t Key = Stepped ? Combined(*Stepped, ThresholdBits(Sim)) : Hash(Sim, FInput.Aging, ThresholdBits(Sim));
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
