#include "cli/GreyPng.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

// The picture is made of 4 x 4 squares of few greys. Every row but the first is filtered against
// the row above ("Up"), which turns three rows in four into zeros, and zlib's run-length strategy
// packs the runs: a frame of the designed grid takes a few kilobytes and less time than two steps
// of the model, where the general-purpose encoder with its adaptive filters takes several steps.
namespace {

void Put32(QByteArray& Out, std::uint32_t Value)
{
    const char Bytes[4] = {char(Value >> 24), char(Value >> 16), char(Value >> 8), char(Value)};
    Out.append(Bytes, 4);
}

void Chunk(QByteArray& Out, const char* Type, const QByteArray& Data)
{
    Put32(Out, std::uint32_t(Data.size()));
    const qsizetype Start = Out.size();
    Out.append(Type, 4);
    Out.append(Data);
    Put32(Out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Out.constData() + Start), uInt(Out.size() - Start))));
}

} // namespace

QByteArray GreyPng(const TCanvas& Canvas)
{
    const std::size_t Width = std::size_t(Canvas.Width()), Height = std::size_t(Canvas.Height());
    // Each row: its filter type, then its bytes.
    std::vector<Bytef> Raw(Height * (Width + 1));
    for (std::size_t y = 0; y < Height; ++y) {
        Bytef* Row = Raw.data() + y * (Width + 1);
        const std::uint32_t* Pixels = Canvas.Pixels.data() + y * Width;
        Row[0] = y == 0 ? 0 : 2;
        for (std::size_t x = 0; x < Width; ++x) {
            const Bytef Grey = Bytef(Pixels[x] & 0xFFu);
            Row[1 + x] = y == 0 ? Grey : Bytef(Grey - Bytef(Pixels[x - Width] & 0xFFu));
        }
    }

    z_stream Stream{};
    // Run-length matches need no hash table: the smallest memory level spares setting up a large one.
    if (deflateInit2(&Stream, 1, Z_DEFLATED, 15, 1, Z_RLE) != Z_OK)
        throw std::runtime_error("the PNG compressor cannot start");
    QByteArray Compressed(qsizetype(deflateBound(&Stream, uLong(Raw.size()))), Qt::Uninitialized);
    Stream.next_in = Raw.data();
    Stream.avail_in = uInt(Raw.size());
    Stream.next_out = reinterpret_cast<Bytef*>(Compressed.data());
    Stream.avail_out = uInt(Compressed.size());
    const int Result = deflate(&Stream, Z_FINISH);
    Compressed.resize(qsizetype(Stream.total_out));
    deflateEnd(&Stream);
    if (Result != Z_STREAM_END)
        throw std::runtime_error("the PNG compressor failed");

    QByteArray Header;
    Put32(Header, std::uint32_t(Width));
    Put32(Header, std::uint32_t(Height));
    Header.append("\x08\x00\x00\x00\x00", 5); // 8 bits, grey, deflate, no filter extensions, not interlaced
    QByteArray Png("\x89PNG\r\n\x1a\n", 8);
    Chunk(Png, "IHDR", Header);
    Chunk(Png, "IDAT", Compressed);
    Chunk(Png, "IEND", QByteArray());
    return Png;
}
