#include "cli/GreyPng.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

// The picture is made of 4 x 4 squares: runs of equal pixels along a row, and rows repeated four
// times. The compressor here writes exactly that, in one block of deflate's fixed codes: each run as
// its first pixel and a copy of the byte before it, each row equal to the row above as one copy of
// the row before it. It reads every pixel once and does nothing else, so a frame of the designed
// grid takes a few kilobytes and well under a step's time, where zlib's fastest level takes two to
// four steps and Qt's encoder more. Any picture comes out right; other pictures just pack worse.
namespace {

// Deflate's bits go out least significant first; Huffman codes are given most significant first.
class TBitWriter {
public:
    explicit TBitWriter(std::string& Out) : FOut(Out) {}

    void Put(std::uint32_t Bits, int Count)
    {
        FBits |= std::uint64_t(Bits) << FCount;
        FCount += Count;
        while (FCount >= 8) {
            FOut.push_back(char(FBits & 0xFFu));
            FBits >>= 8;
            FCount -= 8;
        }
    }
    void Flush()
    {
        if (FCount > 0)
            FOut.push_back(char(FBits & 0xFFu));
        FBits = 0;
        FCount = 0;
    }

private:
    std::string& FOut;
    std::uint64_t FBits = 0;
    int FCount = 0;
};

struct TCode {
    std::uint16_t Bits; // already reversed, ready for TBitWriter
    std::uint8_t Length;
};

std::uint16_t Reversed(std::uint32_t Code, int Length)
{
    std::uint32_t Result = 0;
    for (int n = 0; n < Length; ++n)
        Result |= ((Code >> n) & 1u) << (Length - 1 - n);
    return std::uint16_t(Result);
}

// The fixed literal/length codes: 0-143 eight bits from 0x30, 144-255 nine bits from 0x190, 256-279
// seven bits from 0, 280-287 eight bits from 0xC0.
const std::array<TCode, 288> FixedCodes = [] {
    std::array<TCode, 288> Codes{};
    for (std::uint32_t s = 0; s < 288; ++s) {
        const auto [Code, Length] = s < 144   ? std::pair<std::uint32_t, int>{0x30 + s, 8}
                                    : s < 256 ? std::pair<std::uint32_t, int>{0x190 + s - 144, 9}
                                    : s < 280 ? std::pair<std::uint32_t, int>{s - 256, 7}
                                              : std::pair<std::uint32_t, int>{0xC0 + s - 280, 8};
        Codes[s] = {Reversed(Code, Length), std::uint8_t(Length)};
    }
    return Codes;
}();

constexpr std::uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The symbol of every copy length from 3 to 258: its index into LengthBase.
const std::array<std::uint8_t, 259> LengthSymbol = [] {
    std::array<std::uint8_t, 259> Symbols{};
    for (std::size_t Length = 3, l = 0; Length <= 258; ++Length) {
        while (l < 28 && LengthBase[l + 1] <= Length)
            ++l;
        Symbols[Length] = std::uint8_t(l);
    }
    return Symbols;
}();

class TDeflater {
public:
    explicit TDeflater(std::string& Out) : FWriter(Out) {}

    void Begin() { FWriter.Put(0b011, 3); } // the last block, fixed codes
    void End()
    {
        Symbol(256);
        FWriter.Flush();
    }
    void Literal(std::uint8_t Byte) { Symbol(Byte); }

    // Copies Length bytes from Distance back (Length >= 3, Distance <= 32768), in pieces of at most
    // 258 that never leave fewer than 3.
    void Copy(std::size_t Length, std::uint32_t Distance)
    {
        while (Length > 0) {
            std::size_t Piece = std::min<std::size_t>(Length, 258);
            if (Length - Piece > 0 && Length - Piece < 3)
                Piece -= 3;
            Match(std::uint32_t(Piece), Distance);
            Length -= Piece;
        }
    }

    // A run of Count bytes of Byte: the byte, then a copy of the byte before it.
    void Run(std::uint8_t Byte, std::size_t Count)
    {
        Literal(Byte);
        std::size_t Rest = Count - 1;
        if (Rest >= 3) {
            Copy(Rest, 1);
            Rest = 0;
        }
        for (; Rest > 0; --Rest)
            Literal(Byte);
    }

private:
    void Symbol(std::uint32_t s) { FWriter.Put(FixedCodes[s].Bits, FixedCodes[s].Length); }

    void Match(std::uint32_t Length, std::uint32_t Distance)
    {
        const int l = LengthSymbol[Length];
        Symbol(257 + std::uint32_t(l));
        FWriter.Put(Length - LengthBase[l], LengthExtra[l]);
        // Only two distances occur (the byte before, the row above): the last one's code is kept.
        if (Distance != FDistance) {
            int d = 29;
            while (DistanceBase[d] > Distance)
                --d;
            FDistance = Distance;
            FDistanceCode = Reversed(std::uint32_t(d), 5);
            FDistanceExtra = DistanceExtra[d];
            FDistanceRest = Distance - DistanceBase[d];
        }
        FWriter.Put(FDistanceCode, 5);
        FWriter.Put(FDistanceRest, FDistanceExtra);
    }

    TBitWriter FWriter;
    std::uint32_t FDistance = 0;
    std::uint16_t FDistanceCode = 0;
    std::uint8_t FDistanceExtra = 0;
    std::uint32_t FDistanceRest = 0;
};

void Put32(char* Out, std::uint32_t Value)
{
    Out[0] = char(Value >> 24);
    Out[1] = char(Value >> 16);
    Out[2] = char(Value >> 8);
    Out[3] = char(Value);
}

void Append32(QByteArray& Out, std::uint32_t Value)
{
    char Bytes[4];
    Put32(Bytes, Value);
    Out.append(Bytes, 4);
}

// Closes the chunk whose type starts at Out[Start] and whose data runs to the end of Out: its
// check sum covers the type and the data.
void EndChunk(QByteArray& Out, qsizetype Start)
{
    Append32(Out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Out.constData() + Start), uInt(Out.size() - Start))));
}

} // namespace

QByteArray GreyPng(const TCanvas& Canvas)
{
    const std::size_t Width = std::size_t(Canvas.Width()), Height = std::size_t(Canvas.Height());
    QByteArray Png("\x89PNG\r\n\x1a\n", 8);
    Append32(Png, 13);
    Png.append("IHDR", 4);
    Append32(Png, std::uint32_t(Width));
    Append32(Png, std::uint32_t(Height));
    Png.append("\x08\x00\x00\x00\x00", 5); // 8 bits, grey, deflate, standard filters, not interlaced
    EndChunk(Png, 12);

    const qsizetype Data = Png.size();
    Png.append("\0\0\0\0IDAT", 8);
    Png.append("\x78\x01", 2); // zlib: deflate with a 32 kB window
    // Each row is its filter byte (0: none) and its pixels; the check sum covers them all.
    const std::size_t RowBytes = Width + 1;
    std::vector<std::uint8_t> Row(RowBytes, 0);
    uLong RowAdler = adler32(1, Row.data(), uInt(RowBytes));
    uLong Adler = adler32(0, nullptr, 0);
    std::string Compressed;
    Compressed.reserve(Height * 64 + 64);
    {
        TDeflater Deflater(Compressed);
        Deflater.Begin();
        for (std::size_t y = 0; y < Height; ++y) {
            const std::uint32_t* Pixels = Canvas.Pixels.data() + y * Width;
            // Equal pixels have equal greys (the other way round just packs worse).
            const bool SameGreys = y > 0 && std::memcmp(Pixels, Pixels - Width, Width * sizeof *Pixels) == 0;
            if (SameGreys) {
                Deflater.Copy(RowBytes, std::uint32_t(RowBytes));
            } else {
                Deflater.Literal(0);
                for (std::size_t x = 0; x < Width;) {
                    const std::uint8_t Grey = std::uint8_t(Pixels[x]);
                    std::size_t End = x + 1;
                    while (End < Width && std::uint8_t(Pixels[End]) == Grey)
                        ++End;
                    std::memset(Row.data() + 1 + x, Grey, End - x);
                    Deflater.Run(Grey, End - x);
                    x = End;
                }
                RowAdler = adler32(1, Row.data(), uInt(RowBytes));
            }
            Adler = adler32_combine(Adler, RowAdler, z_off_t(RowBytes));
        }
        Deflater.End();
    }
    Png.append(Compressed.data(), qsizetype(Compressed.size()));
    Append32(Png, std::uint32_t(Adler));
    Put32(Png.data() + Data, std::uint32_t(Png.size() - Data - 8));
    EndChunk(Png, Data + 4);

    Png.append("\0\0\0\0IEND", 8);
    EndChunk(Png, Png.size() - 4);
    return Png;
}
