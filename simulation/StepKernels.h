// Building blocks of the tuned step: tests and copies of 80-bit reals on their bits, the direct
// painting of a cell's square and the spread's per-cell sums. Inline, for the step's inner loops;
// shared with the benchmark's copy of the earlier fast step.
#pragma once

#include "cell/Canvas.h"
#include "cell/cell_P.h"
#include "simulation/Wrapping.h"

#include <cstdint>
#include <cstring>

namespace StepKernels {

// The two parts of an 80-bit real: the 64-bit mantissa, then the sign with the 15-bit exponent.
// Potentials of exactly 0 and 1 are common, and testing them on these bits spares loading the value
// onto the floating-point stack.
struct TRealBits {
    std::uint64_t Mantissa;
    std::uint16_t SignAndExponent;
};

inline TRealBits BitsOf(const long double& Value)
{
    TRealBits Bits;
    std::memcpy(&Bits.Mantissa, &Value, sizeof Bits.Mantissa);
    std::memcpy(&Bits.SignAndExponent, reinterpret_cast<const char*>(&Value) + sizeof Bits.Mantissa,
                sizeof Bits.SignAndExponent);
    return Bits;
}

// Exactly 1, the cap where most potentials of a grown pattern sit.
inline bool IsOne(const long double& Value)
{
    const TRealBits Bits = BitsOf(Value);
    return Bits.Mantissa == 0x8000000000000000u && Bits.SignAndExponent == 0x3FFF;
}

// +0, the potential of every cell a pattern has not reached.
inline bool IsPlusZero(const long double& Value)
{
    const TRealBits Bits = BitsOf(Value);
    return Bits.Mantissa == 0 && Bits.SignAndExponent == 0;
}

// The kinds of potential a 3 x 3 block sums to recognise blocks of nine alike: nine ones sum to
// 9 * KindOne, nine zeros to 9 * KindZero, and no other mix gives either sum.
constexpr std::uint8_t KindOne = 1;
constexpr std::uint8_t KindZero = 16;

// Target := Value as a plain copy of its bytes, without a round trip through the floating-point stack.
inline void CopyReal(long double& Target, const long double& Value)
{
    std::memcpy(&Target, &Value, sizeof(long double));
}

// Paints cells exactly as TCell::Draw does, without the canvas' pen and brush: a grid cell whose
// square lies wholly inside the picture is four stores of four pixels, any other goes through Draw.
// The caller leaves the pen and brush as the last Draw would.
class TCanvasView {
public:
    explicit TCanvasView(TCanvas& Canvas)
        : FCanvas(Canvas), FPixels(Canvas.Pixels.data()), FWidth(Canvas.Width()), FHeight(Canvas.Height())
    {
    }

    void Draw(const TCell& c)
    {
        const std::int64_t Left = std::int64_t(c.PositionX()) - 2, Top = std::int64_t(c.PositionY()) - 2;
        if (c.Size() != 2 || Left < 0 || Top < 0 || Left + 4 > FWidth || Top + 4 > FHeight) {
            c.Draw(FCanvas);
            return;
        }
        const std::uint32_t Colour = Grey(std::uint8_t(std::uint32_t(c.Shade) & 0xFFu));
        std::uint32_t* Pixel = FPixels + std::size_t(Top) * std::size_t(FWidth) + std::size_t(Left);
        for (int y = 0; y < 4; ++y, Pixel += FWidth)
            for (int x = 0; x < 4; ++x)
                Pixel[x] = Colour;
    }

private:
    TCanvas& FCanvas;
    std::uint32_t* const FPixels;
    const std::int64_t FWidth, FHeight;
};

// The commit of one cell: NextPotential := Next; a positive Next becomes the potential; the
// potential is capped at 1.
inline void Commit(TCell& c, long double& NextPotential, long double Next)
{
    static const long double One = 1.0L;
    NextPotential = Next;
    if (Next > 1.0L)
        CopyReal(c.Potential, One);
    else if (Next > 0)
        c.Potential = Next;
    else if (c.Potential > 1.0L)
        CopyReal(c.Potential, One);
}

// A cell's potential as the start of its sum; +0 and 1 need no load from memory.
inline long double OwnPotential(const TCell& c)
{
    return IsOne(c.Potential) ? 1.0L : IsPlusZero(c.Potential) ? 0.0L : c.Potential;
}

// Adds the shares of one scratch row to the sums of Block cells side by side: sum k takes
// Shares[k], Shares[k + 1] and Shares[k + 2] in this order, or, for the cells' own row, only the
// first and the last of them. Each share is loaded once and added to every sum that takes it, as
// loading an 80-bit real costs more than adding it; each sum still takes its shares in order.
template <int Block, bool OwnRow>
inline void AddShares(long double (&Sum)[Block], const long double* Shares)
{
#pragma GCC unroll 16
    for (int v = 0; v < Block + 2; ++v) {
        const long double Share = Shares[v];
#pragma GCC unroll 16
        for (int k = 0; k < Block; ++k)
            if (v >= k && v <= k + 2 && !(OwnRow && v == k + 1))
                Sum[k] = Share + Sum[k];
    }
}

} // namespace StepKernels
