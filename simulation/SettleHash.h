// The terms of the settle hash (Settle.h): each cell's part of the configuration, mixed and
// weighted by its place, summed over the grid. Shared by the tracker, which sums a grid as it
// stands, and the tuned step, which sums each row as it commits it (TTunedStep::SetHashing). A sum
// of 64-bit terms wraps and is the same in any order, so bands summed apart and added up give the
// sum of the grid in its order.
#pragma once

#include "cell/cell_P.h"
#include "simulation/StepKernels.h"
#include "simulation/Wrapping.h"

#include <cstddef>
#include <cstdint>

namespace SettleHash {

// The relative part of a cell's configuration: for a developed cell, StepCount - BirthStep with
// aging on, Age with aging off; 0 for a cell that is not developed.
inline std::uint32_t Relative(const TCell& c, std::int32_t StepCount, bool Aging)
{
    const std::uint32_t Developed = c.State() != 0 ? ~0u : 0u;
    return (Aging ? std::uint32_t(WrapSub(StepCount, c.BirthStep)) : std::uint32_t(c.Age)) & Developed;
}

// One cell's part of the hash, weighted by its place's odd Weight; ground (State 0, Potential +0)
// gives 0, so the blocks of quiet ground that nobody reads add what they would. Two multiplications
// and no branch: the hash reads every cell the step keeps live, and must cost little beside it.
inline std::uint64_t CellTerm(const TCell& c, std::uint64_t Weight, std::int32_t StepCount, bool Aging)
{
    const StepKernels::TRealBits Bits = StepKernels::BitsOf(c.Potential);
    const std::uint64_t Rest = std::uint64_t(Bits.SignAndExponent) | std::uint64_t(std::uint32_t(c.State())) << 16 |
                               std::uint64_t(Relative(c, StepCount, Aging)) << 32;
    std::uint64_t x = Bits.Mantissa ^ Rest * 0xC2B2AE3D27D4EB4Fu;
    x ^= x >> 29;
    return x * Weight;
}

// The weight of the cell at Index (row-major) is (Index * WeightStep) | 1: odd, and different for
// every place. WeightStep is even, so that is Index * WeightStep + 1, and along a row the weight
// steps by adding WeightStep, staying odd.
constexpr std::uint64_t WeightStep = 0xD6E8FEB86659FD92u;
static_assert(WeightStep % 2 == 0);

// The terms of Row's cells Begin <= j < End, the row starting at index RowIndex of the grid.
inline std::uint64_t SpanSum(const TCell* Row, std::int32_t Begin, std::int32_t End, std::size_t RowIndex,
                             std::int32_t StepCount, bool Aging)
{
    std::uint64_t Sum = 0;
    std::uint64_t W = std::uint64_t(RowIndex + std::size_t(Begin)) * WeightStep + 1;
    for (std::int32_t j = Begin; j < End; ++j, W += WeightStep)
        Sum += CellTerm(Row[j], W, StepCount, Aging);
    return Sum;
}

} // namespace SettleHash
