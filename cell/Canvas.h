// TCanvas: the drawing surface the cells paint on, a plain 32-bit pixel buffer.
#pragma once

#include <cstdint>
#include <vector>

/// A grey level g (0..255) as an opaque 0xFFRRGGBB colour with red = green = blue = g.
constexpr std::uint32_t Grey(std::uint8_t g)
{
    return 0xFF000000u | (std::uint32_t(g) << 16) | (std::uint32_t(g) << 8) | g;
}

/// An off-screen picture of Width x Height pixels, row-major, 0xFFRRGGBB, white when new.
/// The buffer never reallocates, so a view onto Pixels.data() stays valid for the canvas' life.
class TCanvas {
public:
    /// A white picture of Width x Height pixels (negative sizes count as 0).
    TCanvas(std::int32_t Width, std::int32_t Height);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    /// The colour of pixel (x, y); x and y must lie inside the picture.
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const { return Pixels[std::size_t(y) * std::size_t(FWidth) + std::size_t(x)]; }

    /// Pen width in pixels; 0 and 1 both give the one-pixel pen.
    std::int32_t PenWidth = 1;
    std::uint32_t PenColor = Grey(0);
    std::uint32_t BrushColor = Grey(255);

    /// Fills the pixels X1 <= x < X2, Y1 <= y < Y2 with the brush and outlines them with the
    /// pen (right and bottom edges excluded), clipped to the picture. Swapped corners are ordered.
    void Rectangle(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);

    std::vector<std::uint32_t> Pixels;

private:
    std::int32_t FWidth;
    std::int32_t FHeight;
};
