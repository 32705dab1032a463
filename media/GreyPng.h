// The model's picture as a PNG file: 8-bit grey, small, and fast enough to write a frame every step.
#pragma once

#include "cell/Canvas.h"

#include <string>
#include <utility>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

/// Texts a PNG file carries: keyword (Latin-1, 1 to 79 characters) and text.
using TPngText = std::vector<std::pair<std::string, std::string>>;

/// Png (the bytes of a PNG file) with a text chunk for each of Text right after its header: tEXt
/// for a text of ASCII, iTXt (UTF-8, uncompressed) for any other. No time is added, so the same
/// picture and texts give the same bytes.
QByteArray WithPngText(const QByteArray& Png, const TPngText& Text);

/// The text chunks (tEXt, and iTXt that is not compressed) of the PNG file Path, in their order,
/// read from the chunks before its picture data without reading that. Throws std::runtime_error
/// "cannot read <Path>: <reason>" when the file cannot be read or is no PNG file.
TPngText ReadPngText(const QString& Path);

/// Canvas as the bytes of an 8-bit greyscale PNG file (the blue channel of each pixel, which is
/// its grey for every pixel the model draws).
QByteArray GreyPng(const TCanvas& Canvas);
/// The same of a picture of grey bytes, Width x Height, row-major.
QByteArray GreyPng(const std::vector<std::uint8_t>& Grey, std::int32_t Width, std::int32_t Height);
