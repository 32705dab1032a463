// The model's picture as a PNG file: 8-bit grey, packed small or written fast enough for a frame
// every step.
#pragma once

#include "cell/Canvas.h"

#include <QByteArray>

/// How the picture's bytes are packed.
enum class TPngPacking {
    /// Compressed: a few kilobytes for the designed grid, in about two to four steps' time
    /// depending on the pattern.
    Small,
    /// Stored without compression: about 160 kB for the designed grid, in about one step's time
    /// whatever the pattern (for frames, written one per step).
    Fast,
};

/// Canvas as the bytes of an 8-bit greyscale PNG file (the blue channel of each pixel, which is
/// its grey for every pixel the model draws).
QByteArray GreyPng(const TCanvas& Canvas, TPngPacking Packing);
