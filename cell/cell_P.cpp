#include "cell/cell_P.h"
#include "cell/Canvas.h"

TCell::TCell(std::int32_t PositionX, std::int32_t PositionY, std::int32_t Size, std::int32_t FillColor)
    : FPositionX(PositionX), FPositionY(PositionY), FSize(Size), FFillColor(FillColor)
{
}

void TCell::Draw(TCanvas& Canvas) const
{
    // Pen and brush in the same grey make a solid square; only the shade's low byte is a colour.
    const std::uint32_t Colour = Grey(std::uint8_t(std::uint32_t(Shade) & 0xFFu));
    Canvas.PenWidth = 0;
    Canvas.BrushColor = Colour;
    Canvas.PenColor = Colour;
    // Corners in wrapping 32-bit arithmetic, as the cell's integer fields behave everywhere else.
    const auto Sub = [](std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) - std::uint32_t(b)); };
    const auto Add = [](std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); };
    Canvas.Rectangle(Sub(FPositionX, FSize), Sub(FPositionY, FSize), Add(FPositionX, FSize), Add(FPositionY, FSize));
}
