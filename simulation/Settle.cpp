#include "simulation/Settle.h"
#include "simulation/SettleHash.h"
#include "simulation/StepKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <type_traits>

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

// The saved form: "settled" with the step and period, or "watching" with the start's step,
// rounding mode and grid, the steps whose hashes the tracker computed, the start's cells (index
// and TCell) and the hashes seen (hash and step), each count before its items, every number in
// this machine's bytes.
namespace {

constexpr std::string_view SavedSettled = "settled", SavedWatching = "watching";

template <typename T>
void Put(std::string& Out, const T& Value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    Out.append(reinterpret_cast<const char*>(&Value), sizeof Value);
}

template <typename T>
T Take(std::string_view& In)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (In.size() < sizeof(T))
        throw std::invalid_argument("the settling record ends early");
    T Value;
    std::memcpy(&Value, In.data(), sizeof Value);
    In.remove_prefix(sizeof Value);
    return Value;
}

} // namespace

std::string TSettleTracker::Saved() const
{
    std::string Out;
    if (!FStarted)
        return Out;
    if (FResult) {
        Out += SavedSettled;
        Put(Out, FResult->Step);
        Put(Out, FResult->Period);
        return Out;
    }
    Out += SavedWatching;
    Put(Out, FStartStep);
    Put(Out, FStartRounding);
    Put(Out, FColCount);
    Put(Out, FRowCount);
    Put(Out, FCellsRead);
    Put(Out, std::uint64_t(FStartCells.size()));
    for (const auto& [Index, Cell] : FStartCells) {
        Put(Out, std::uint64_t(Index));
        Put(Out, Cell);
    }
    Put(Out, std::uint64_t(FSeen.size()));
    for (const auto& [Key, Step] : FSeen) {
        Put(Out, Key);
        Put(Out, Step);
    }
    return Out;
}

void TSettleTracker::Restore(std::string_view Bytes, const TSimulation& Sim)
{
    if (Bytes.starts_with(SavedSettled)) {
        Bytes.remove_prefix(SavedSettled.size());
        TSettled Settled;
        Settled.Step = Take<std::int32_t>(Bytes);
        Settled.Period = Take<std::int32_t>(Bytes);
        if (!Bytes.empty() || Settled.Period < 1)
            throw std::invalid_argument("the settling record is not one this program writes");
        FResult = Settled;
        FSeen.clear();
        FStartCells.clear();
        return;
    }
    if (!Bytes.starts_with(SavedWatching))
        throw std::invalid_argument("the settling record is not one this program writes");
    Bytes.remove_prefix(SavedWatching.size());
    const auto StartStep = Take<std::int32_t>(Bytes);
    const auto StartRounding = Take<TRounding>(Bytes);
    const auto Cols = Take<std::int32_t>(Bytes), Rows = Take<std::int32_t>(Bytes);
    const auto CellsRead = Take<std::int64_t>(Bytes);
    if (Cols != Sim.ColCount || Rows != Sim.RowCount ||
        (StartRounding != TRounding::ToNearest && StartRounding != TRounding::TowardZero))
        throw std::invalid_argument("the settling record is not of this model's grid");
    const std::uint64_t CellCount = std::uint64_t(Cols) * std::uint64_t(Rows);
    // Every count is checked against the bytes left before anything is reserved.
    const auto Count = [&](std::size_t ItemSize) {
        const auto Items = Take<std::uint64_t>(Bytes);
        if (Items > Bytes.size() / ItemSize)
            throw std::invalid_argument("the settling record ends early");
        return std::size_t(Items);
    };
    std::vector<std::pair<std::size_t, TCell>> StartCells(Count(sizeof(std::uint64_t) + sizeof(TCell)));
    for (auto& [Index, Cell] : StartCells) {
        const auto At = Take<std::uint64_t>(Bytes);
        if (At >= CellCount)
            throw std::invalid_argument("the settling record names a cell outside the grid");
        Index = std::size_t(At);
        Cell = Take<TCell>(Bytes);
    }
    std::unordered_multimap<std::uint64_t, std::int32_t> Seen;
    const std::size_t SeenCount = Count(sizeof(std::uint64_t) + sizeof(std::int32_t));
    Seen.reserve(SeenCount);
    for (std::size_t n = 0; n < SeenCount; ++n) {
        const auto Key = Take<std::uint64_t>(Bytes);
        Seen.emplace(Key, Take<std::int32_t>(Bytes));
    }
    if (!Bytes.empty())
        throw std::invalid_argument("the settling record is not one this program writes");
    FStartStep = StartStep;
    FStartRounding = StartRounding;
    FCellsRead = CellsRead;
    FStartCells = std::move(StartCells);
    FSeen = std::move(Seen);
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
