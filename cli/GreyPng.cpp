#include "cli/GreyPng.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include <zlib.h>

// The picture is made of 4 x 4 squares. Packed small, every row but the first is filtered against
// the row above ("Up"), which turns three rows in four into zeros, and zlib's run-length strategy
// packs the runs; the general-purpose encoder with its adaptive filters takes several times as long
// for a larger file. Packed fast, the rows are stored as they are: the time is then that of copying
// and checksumming the bytes, well under two steps of the model, where compressing a grown pattern
// takes three or four.
namespace {

void Put32(char* Out, std::uint32_t Value)
{
    Out[0] = char(Value >> 24);
    Out[1] = char(Value >> 16);
    Out[2] = char(Value >> 8);
    Out[3] = char(Value);
}

// Closes the chunk whose type starts at Out[Start] and whose data runs to the end of Out: its
// check sum covers the type and the data.
void EndChunk(QByteArray& Out, qsizetype Start)
{
    char Crc[4];
    Put32(Crc, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Out.constData() + Start), uInt(Out.size() - Start))));
    Out.append(Crc, 4);
}

} // namespace

QByteArray GreyPng(const TCanvas& Canvas, TPngPacking Packing)
{
    const bool Filtered = Packing == TPngPacking::Small;
    const std::size_t Width = std::size_t(Canvas.Width()), Height = std::size_t(Canvas.Height());
    // Each row: its filter type, then its bytes. Every byte is written below.
    const std::size_t RawSize = Height * (Width + 1);
    const std::unique_ptr<Bytef[]> Raw(new Bytef[RawSize]);
    for (std::size_t y = 0; y < Height; ++y) {
        Bytef* Row = Raw.get() + y * (Width + 1);
        const std::uint32_t* Pixels = Canvas.Pixels.data() + y * Width;
        if (Filtered && y > 0) {
            Row[0] = 2;
            for (std::size_t x = 0; x < Width; ++x)
                Row[1 + x] = Bytef(Bytef(Pixels[x] & 0xFFu) - Bytef(Pixels[x - Width] & 0xFFu));
        } else {
            Row[0] = 0;
            for (std::size_t x = 0; x < Width; ++x)
                Row[1 + x] = Bytef(Pixels[x] & 0xFFu);
        }
    }

    z_stream Stream{};
    // Run-length matches need no hash table: the smallest memory level spares setting up a large one.
    if (deflateInit2(&Stream, Filtered ? 1 : 0, Z_DEFLATED, 15, 1, Z_RLE) != Z_OK)
        throw std::runtime_error("the PNG compressor cannot start");
    const qsizetype Bound = qsizetype(deflateBound(&Stream, uLong(RawSize)));

    // The signature, the header chunk, then the data chunk compressed in place.
    QByteArray Png;
    Png.reserve(8 + 25 + 12 + Bound + 12);
    Png.append("\x89PNG\r\n\x1a\n", 8);
    char Header[4 + 4 + 4 + 4 + 5];
    Put32(Header, 13);
    std::memcpy(Header + 4, "IHDR", 4);
    Put32(Header + 8, std::uint32_t(Width));
    Put32(Header + 12, std::uint32_t(Height));
    std::memcpy(Header + 16, "\x08\x00\x00\x00\x00", 5); // 8 bits, grey, deflate, standard filters, not interlaced
    Png.append(Header, sizeof Header);
    EndChunk(Png, 12);

    const qsizetype Data = Png.size();
    Png.resize(Data + 8 + Bound);
    std::memcpy(Png.data() + Data + 4, "IDAT", 4);
    Stream.next_in = Raw.get();
    Stream.avail_in = uInt(RawSize);
    Stream.next_out = reinterpret_cast<Bytef*>(Png.data() + Data + 8);
    Stream.avail_out = uInt(Bound);
    const int Result = deflate(&Stream, Z_FINISH);
    const std::size_t Compressed = Stream.total_out;
    deflateEnd(&Stream);
    if (Result != Z_STREAM_END)
        throw std::runtime_error("the PNG compressor failed");
    Png.resize(Data + 8 + qsizetype(Compressed));
    Put32(Png.data() + Data, std::uint32_t(Compressed));
    EndChunk(Png, Data + 4);

    Png.append("\x00\x00\x00\x00IEND", 8);
    EndChunk(Png, Png.size() - 4);
    return Png;
}
