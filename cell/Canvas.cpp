/*
 * Paints pen-outlined, brush-filled rectangles into a pixel buffer sized once at construction;
 * Rectangle reads the pen and brush fields when called, so callers set them first.
 */
#include "cell/Canvas.h"

#include <algorithm>

TCanvas::TCanvas(std::int32_t Width, std::int32_t Height)
    : FWidth(std::max<std::int32_t>(Width, 0)), FHeight(std::max<std::int32_t>(Height, 0))
{
    // Sized here, not in the initialiser list, because Pixels is declared before FWidth and
    // FHeight and so is initialised before them.
    Pixels.assign(std::size_t(FWidth) * std::size_t(FHeight), Grey(255));
}

void TCanvas::Rectangle(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2)
{
    // 64-bit corners: a rectangle may reach past the 32-bit range without wrapping.
    std::int64_t Left = std::min(X1, X2), Right = std::max(X1, X2);
    std::int64_t Top = std::min(Y1, Y2), Bottom = std::max(Y1, Y2);
    const std::int64_t Pen = std::max<std::int32_t>(PenWidth, 1);

    const std::int64_t ClipLeft = std::max<std::int64_t>(Left, 0), ClipRight = std::min<std::int64_t>(Right, FWidth);
    const std::int64_t ClipTop = std::max<std::int64_t>(Top, 0), ClipBottom = std::min<std::int64_t>(Bottom, FHeight);
    if (ClipLeft >= ClipRight || ClipTop >= ClipBottom)
        return;

    for (std::int64_t y = ClipTop; y < ClipBottom; ++y) {
        std::uint32_t* Row = Pixels.data() + std::size_t(y) * std::size_t(FWidth);
        // Edges are measured from the unclipped corners, so a cut-off border is not redrawn at the
        // picture's rim: with Top = -5 and Pen = 1, row 0 fails 0 < -4.
        const bool EdgeRow = y < Top + Pen || y >= Bottom - Pen;
        if (EdgeRow || PenColor == BrushColor) {
            std::fill(Row + ClipLeft, Row + ClipRight, EdgeRow ? PenColor : BrushColor);
            continue;
        }
        for (std::int64_t x = ClipLeft; x < ClipRight; ++x)
            Row[x] = (x < Left + Pen || x >= Right - Pen) ? PenColor : BrushColor;
    }
}
