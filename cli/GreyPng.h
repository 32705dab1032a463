// The model's picture as a PNG file: 8-bit grey, small, and fast enough to write a frame every step.
#pragma once

#include "cell/Canvas.h"

#include <cstdint>
#include <vector>

#include <QByteArray>

/// Canvas as the bytes of an 8-bit greyscale PNG file (the blue channel of each pixel, which is
/// its grey for every pixel the model draws).
QByteArray GreyPng(const TCanvas& Canvas);
/// The same of a picture of grey bytes, Width x Height, row-major.
QByteArray GreyPng(const std::vector<std::uint8_t>& Grey, std::int32_t Width, std::int32_t Height);
