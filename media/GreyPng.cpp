#include "media/GreyPng.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <zlib.h>

#include <QFile>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The picture is made of 4 x 4 squares: runs of equal pixels along a row, and rows repeated four
// times. The compressor here writes exactly that, in one block of deflate's fixed codes: each run as
// its first pixel and a copy of the byte before it, each row equal to the row above as one copy of
// the row before it. A frame of the designed grid takes a few kilobytes and, file included, less
// than two steps' time, where zlib's fastest level alone takes several times as long and Qt's
// encoder more. Any picture comes out right; other pictures just pack worse.
//
// What it costs is per run and per row rather than per pixel: a row is compared with the one above
// (memcmp, as fast as memory goes); the runs of a new row come from a bit mask of where the grey
// changes (sixteen pixels per step where the processor has SSE2); each run goes out as one
// precomputed code written whole into a 64-bit word, a repeated row as one precomputed copy; and
// zlib's check sum of the raw rows is summed run by run in closed form.
namespace {

// Deflate's bits go out least significant first, gathered in a 64-bit word of which all whole bytes
// are stored after each code. The store is 8 bytes wide whatever the code's length, so the buffer
// must have 8 bytes to spare past the last code; the caller keeps that room.
class TBitWriter {
public:
    explicit TBitWriter(std::uint8_t* Out) : FOut(Out) {}

    // Count <= 56, so that the bits left over (< 8) and the new ones fit the word.
    void Put(std::uint64_t Bits, unsigned Count)
    {
        FBits |= Bits << FCount;
        FCount += Count;
        for (int i = 0; i < 8; ++i) // one unaligned store on little-endian machines
            FOut[i] = std::uint8_t(FBits >> (8 * i));
        FOut += FCount / 8;
        FBits >>= FCount & ~7u;
        FCount &= 7;
    }
    // Pads the last byte with zeros; returns the end of the output.
    std::uint8_t* Flush()
    {
        if (FCount > 0)
            *FOut++ = std::uint8_t(FBits);
        FBits = 0;
        FCount = 0;
        return FOut;
    }
    std::uint8_t* Position() const { return FOut; }
    // Moves to a new buffer holding everything written so far (the bits not yet stored stay).
    void Rebase(std::uint8_t* Out) { FOut = Out; }

private:
    std::uint8_t* FOut;
    std::uint64_t FBits = 0;
    unsigned FCount = 0;
};

// A code ready for TBitWriter: bits already in the order they go out.
struct TCode {
    std::uint64_t Bits = 0;
    std::uint32_t Length = 0;
};

// First's bits, then Then's.
TCode operator+(TCode First, TCode Then)
{
    return {First.Bits | (Then.Bits << First.Length), First.Length + Then.Length};
}

std::uint64_t Reversed(std::uint32_t Code, unsigned Length)
{
    std::uint64_t Result = 0;
    for (unsigned n = 0; n < Length; ++n)
        Result |= std::uint64_t((Code >> n) & 1u) << (Length - 1 - n);
    return Result;
}

// The fixed literal/length codes: 0-143 eight bits from 0x30, 144-255 nine bits from 0x190, 256-279
// seven bits from 0, 280-287 eight bits from 0xC0. Huffman codes are given most significant bit
// first, hence reversed.
const std::array<TCode, 288> FixedCodes = [] {
    std::array<TCode, 288> Codes{};
    for (std::uint32_t s = 0; s < 288; ++s) {
        const auto [Code, Length] = s < 144   ? std::pair<std::uint32_t, unsigned>{0x30 + s, 8}
                                    : s < 256 ? std::pair<std::uint32_t, unsigned>{0x190 + s - 144, 9}
                                    : s < 280 ? std::pair<std::uint32_t, unsigned>{s - 256, 7}
                                              : std::pair<std::uint32_t, unsigned>{0xC0 + s - 280, 8};
        Codes[s] = {Reversed(Code, Length), Length};
    }
    return Codes;
}();

constexpr std::uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::uint32_t MaxMatch = 258;

// The whole code of one copy: length symbol, its extra bits, distance symbol, its extra bits; at
// most 8 + 5 + 5 + 13 = 31 bits. Length 3..258, Distance 1..32768.
TCode MatchCode(std::uint32_t Length, std::uint32_t Distance)
{
    unsigned l = 28;
    while (LengthBase[l] > Length)
        --l;
    unsigned d = 29;
    while (DistanceBase[d] > Distance)
        --d;
    return FixedCodes[257 + l] + TCode{Length - LengthBase[l], LengthExtra[l]} + TCode{Reversed(d, 5), 5}
           + TCode{Distance - DistanceBase[d], DistanceExtra[d]};
}

// A copy of Length bytes (>= 3) from Distance back as copies of at most 258 bytes that never leave
// fewer than 3, their codes packed into as few writes of at most 56 bits as they go.
std::vector<TCode> CopyCodes(std::size_t Length, std::uint32_t Distance)
{
    std::vector<TCode> Codes;
    while (Length > 0) {
        std::size_t Piece = std::min<std::size_t>(Length, MaxMatch);
        if (Length - Piece > 0 && Length - Piece < 3)
            Piece -= 3;
        const TCode Code = MatchCode(std::uint32_t(Piece), Distance);
        if (!Codes.empty() && Codes.back().Length + Code.Length <= 56)
            Codes.back() = Codes.back() + Code;
        else
            Codes.push_back(Code);
        Length -= Piece;
    }
    return Codes;
}

// What follows the first byte of a run of n equal bytes, for n <= 259: nothing for 1, for 4 and
// more a copy of n - 1 bytes from one byte back (at most 8 + 5 + 5 = 18 bits, distance 1 having no
// extra bits). Runs of 2 and 3 repeat their literal instead, which depends on the grey.
const std::array<TCode, MaxMatch + 2> RunTails = [] {
    std::array<TCode, MaxMatch + 2> Tails{};
    for (std::uint32_t n = 4; n <= MaxMatch + 1; ++n)
        Tails[n] = MatchCode(n - 1, 1);
    return Tails;
}();

// A run of Count bytes of Grey: its literal, then a copy of the byte before it.
TCode RunCode(std::uint8_t Grey, std::size_t Count)
{
    const TCode Literal = FixedCodes[Grey];
    if (Count >= 4)
        return Literal + RunTails[Count];
    return Count == 3 ? Literal + Literal + Literal : Count == 2 ? Literal + Literal : Literal;
}

// The whole codes of the runs the model's squares make, up to 16 bytes, by grey and length: at most
// 9 + 18 bits, with the number of bits in the top 5.
constexpr std::size_t ShortRun = 16;
const std::vector<std::uint32_t> ShortRunCodes = [] {
    std::vector<std::uint32_t> Codes(256 * (ShortRun + 1));
    for (unsigned Grey = 0; Grey < 256; ++Grey)
        for (std::size_t Count = 1; Count <= ShortRun; ++Count) {
            const TCode Code = RunCode(std::uint8_t(Grey), Count);
            Codes[Grey * (ShortRun + 1) + Count] = std::uint32_t(Code.Bits) | Code.Length << 27;
        }
    return Codes;
}();

// Writes a run of Count bytes of Grey. The usual runs are one look-up and one write; longer ones up
// to 259 bytes one write of at most 9 + 18 bits.
void PutRun(TBitWriter& Writer, std::uint8_t Grey, std::size_t Count)
{
    if (Count <= ShortRun) {
        const std::uint32_t Code = ShortRunCodes[Grey * (ShortRun + 1) + Count];
        Writer.Put(Code & ((1u << 27) - 1), Code >> 27);
    } else if (Count <= MaxMatch + 1) {
        const TCode Code = RunCode(Grey, Count);
        Writer.Put(Code.Bits, Code.Length);
    } else {
        const TCode Literal = FixedCodes[Grey];
        Writer.Put(Literal.Bits, Literal.Length);
        for (const TCode& Code : CopyCodes(Count - 1, 1))
            Writer.Put(Code.Bits, Code.Length);
    }
}

// Sets bit x of Ends where the grey of pixel x differs from pixel x + 1's, for x < Width - 1:
// where runs end. The words must be zero on entry.
void MarkRunEnds(const std::uint32_t* Pixels, std::size_t Width, std::uint64_t* Ends)
{
    std::size_t x = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time against their right neighbours: the differences of their greys
    // packed down to bytes, compared with zero, one bit each. x stays a multiple of 16, so the bits
    // never straddle two words; the word is built in a register and stored when full.
    const __m128i GreyMask = _mm_set1_epi32(0xFF);
    const auto Difference = [&](std::size_t At) {
        const __m128i Here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixels + At));
        const __m128i Next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixels + At + 1));
        return _mm_and_si128(_mm_xor_si128(Here, Next), GreyMask);
    };
    std::uint64_t Word = 0;
    for (; x + 16 < Width; x += 16) {
        const __m128i Low = _mm_packs_epi32(Difference(x), Difference(x + 4));
        const __m128i High = _mm_packs_epi32(Difference(x + 8), Difference(x + 12));
        const __m128i Same = _mm_cmpeq_epi8(_mm_packus_epi16(Low, High), _mm_setzero_si128());
        Word |= std::uint64_t(~_mm_movemask_epi8(Same) & 0xFFFF) << (x % 64);
        if (x % 64 == 48) {
            Ends[x / 64] = Word;
            Word = 0;
        }
    }
    if (x % 64 != 0)
        Ends[x / 64] = Word;
#endif
    for (; x + 1 < Width; ++x)
        Ends[x / 64] |= std::uint64_t(std::uint8_t(Pixels[x]) != std::uint8_t(Pixels[x + 1])) << (x % 64);
}

// The same for a row of grey bytes.
void MarkRunEnds(const std::uint8_t* Pixels, std::size_t Width, std::uint64_t* Ends)
{
    std::size_t x = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time against their right neighbours, one bit each; x stays a multiple of
    // 16, so the bits never straddle two words.
    for (; x + 16 < Width; x += 16) {
        const __m128i Here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixels + x));
        const __m128i Next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixels + x + 1));
        const std::uint64_t Differ = ~std::uint64_t(_mm_movemask_epi8(_mm_cmpeq_epi8(Here, Next))) & 0xFFFFu;
        Ends[x / 64] |= Differ << (x % 64);
    }
#endif
    for (; x + 1 < Width; ++x)
        Ends[x / 64] |= std::uint64_t(Pixels[x] != Pixels[x + 1]) << (x % 64);
}

// zlib's check sum (Adler-32) of bytes is two sums modulo 65521: A, 1 plus the bytes, and B, the sum
// of A after each byte. A row adds its sum S to A and, to B, its length times A before it plus W,
// the row's own B counted from A = 0. S and W of a run of n bytes g follow in closed form (W grows
// by n times S so far plus g n (n + 1) / 2), so the row's bytes are never summed one by one.
constexpr std::uint64_t AdlerBase = 65521;

struct TRowSums {
    std::uint64_t S = 0, W = 0;
    void AddRun(std::uint64_t Grey, std::uint64_t Count)
    {
        // Count (Count + 1) / 2 overflows nothing below 2^32 bytes; times the grey, below 2^20.
        const std::uint64_t Triangle = Count * (Count + 1) / 2;
        W += Count * S + Grey * (Count < (1u << 20) ? Triangle : Triangle % AdlerBase);
        S += Count * Grey;
    }
    // Needed after every few thousand bytes (and runs) for the sums to stay far from overflowing.
    void Reduce()
    {
        S %= AdlerBase;
        W %= AdlerBase;
    }
};

void Put32(std::uint8_t* Out, std::uint32_t Value)
{
    Out[0] = std::uint8_t(Value >> 24);
    Out[1] = std::uint8_t(Value >> 16);
    Out[2] = std::uint8_t(Value >> 8);
    Out[3] = std::uint8_t(Value);
}

// Puts the check sum of the chunk whose type starts at Chunk and whose data ends at End after it.
std::uint8_t* EndChunk(const std::uint8_t* Chunk, std::uint8_t* End)
{
    Put32(End, std::uint32_t(crc32(0, Chunk, uInt(End - Chunk))));
    return End + 4;
}

} // namespace

namespace {

// The file of a Width x Height picture whose row y starts at Pixels + y * Width; a pixel's grey is
// its low byte.
template <typename TPixel>
QByteArray GreyPngOf(const TPixel* const Picture, const std::size_t Width, const std::size_t Height)
{
    // Each row is its filter byte (0: none) and its pixels.
    const std::size_t RowBytes = Width + 1;
    // The most a row can take: 9 bits a byte as literals; a copy of a row packs at least 3 bytes in
    // at most 31 bits. With the bit writer's 8 bytes of overhang and the chunks after the data.
    const std::size_t RowRoom = RowBytes * 11 / 8 + 16;
    const std::size_t TailRoom = 8 + 4 + 4 + 12;

    QByteArray Png;
    // Enough for a picture of squares like the model's; other pictures grow the buffer as they go.
    Png.resize(qsizetype(64 + Height * (Width / 8 + 8) + RowRoom + TailRoom));
    auto* const Start = reinterpret_cast<std::uint8_t*>(Png.data());
    std::memcpy(Start, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    Put32(Start + 16, std::uint32_t(Width));
    Put32(Start + 20, std::uint32_t(Height));
    std::memcpy(Start + 24, "\x08\x00\x00\x00\x00", 5); // 8 bits, grey, deflate, standard filters, not interlaced
    EndChunk(Start + 12, Start + 29);

    const std::size_t Data = 33; // the IDAT chunk: length, type, then the zlib stream
    std::memcpy(Start + Data, "\0\0\0\0IDAT\x78\x01", 10); // zlib: deflate with a 32 kB window
    TBitWriter Writer(Start + Data + 10);
    Writer.Put(0b011, 3); // the last block, fixed codes

    // A copy reaches back at most deflate's window of 32 kB: longer rows are always written out.
    const std::vector<TCode> RowCopy = RowBytes >= 3 && RowBytes <= 32768
                                           ? CopyCodes(RowBytes, std::uint32_t(RowBytes))
                                           : std::vector<TCode>();
    const TCode RowFilter = FixedCodes[0];
    std::vector<std::uint64_t> Ends((Width + 63) / 64);
    std::uint64_t AdlerA = 1, AdlerB = 0;
    TRowSums Row;
    for (std::size_t y = 0; y < Height; ++y) {
        const std::size_t Written = std::size_t(Writer.Position() - reinterpret_cast<std::uint8_t*>(Png.data()));
        if (qsizetype(Written + RowRoom + TailRoom) > Png.size()) {
            Png.resize(Png.size() * 2 + qsizetype(RowRoom));
            Writer.Rebase(reinterpret_cast<std::uint8_t*>(Png.data()) + Written);
        }
        const TPixel* Pixels = Picture + y * Width;
        // Equal pixels have equal greys (the other way round just packs worse). A row of fewer
        // than 3 bytes cannot be a copy, nor one beyond the window; their bytes go out as runs.
        if (y > 0 && !RowCopy.empty() && std::memcmp(Pixels, Pixels - Width, Width * sizeof *Pixels) == 0) {
            for (const TCode& Code : RowCopy)
                Writer.Put(Code.Bits, Code.Length);
        } else {
            Writer.Put(RowFilter.Bits, RowFilter.Length);
            Row = {};
            // A row without pixels (a picture 0 wide) is its filter byte alone.
            if (Width > 0) {
                std::fill(Ends.begin(), Ends.end(), 0);
                MarkRunEnds(Pixels, Width, Ends.data());
                Ends[(Width - 1) / 64] |= std::uint64_t(1) << ((Width - 1) % 64); // the end of the last run
                // Each set bit closes the run that began after the one before.
                for (std::size_t Word = 0, x = 0; Word < Ends.size(); ++Word) {
                    for (std::uint64_t Bits = Ends[Word]; Bits != 0; Bits &= Bits - 1) {
                        const std::size_t End = Word * 64 + std::size_t(std::countr_zero(Bits)) + 1;
                        const std::uint8_t Grey = std::uint8_t(Pixels[x]);
                        PutRun(Writer, Grey, End - x);
                        Row.AddRun(Grey, End - x);
                        x = End;
                    }
                    Row.Reduce();
                }
            }
        }
        AdlerB = (AdlerB + RowBytes % AdlerBase * AdlerA + Row.W) % AdlerBase;
        AdlerA = (AdlerA + Row.S) % AdlerBase;
    }
    Writer.Put(FixedCodes[256].Bits, FixedCodes[256].Length); // the end of the block
    std::uint8_t* End = Writer.Flush();
    Put32(End, std::uint32_t(AdlerB << 16 | AdlerA));
    End += 4;
    std::uint8_t* const Begin = reinterpret_cast<std::uint8_t*>(Png.data());
    Put32(Begin + Data, std::uint32_t(End - Begin - qsizetype(Data) - 8));
    End = EndChunk(Begin + Data + 4, End);
    std::memcpy(End, "\0\0\0\0IEND", 8);
    End = EndChunk(End + 4, End + 8);
    Png.truncate(End - Begin);
    return Png;
}

} // namespace

QByteArray GreyPng(const TCanvas& Canvas)
{
    return GreyPngOf(Canvas.Pixels.data(), std::size_t(Canvas.Width()), std::size_t(Canvas.Height()));
}

QByteArray GreyPng(const std::vector<std::uint8_t>& Grey, std::int32_t Width, std::int32_t Height)
{
    return GreyPngOf(Grey.data(), std::size_t(std::max(Width, 0)), std::size_t(std::max(Height, 0)));
}

QByteArray WithPngText(const QByteArray& Png, const TPngText& Text)
{
    // The signature (8 bytes) and the header chunk (25 bytes) come first in every PNG file.
    constexpr qsizetype HeaderEnd = 33;
    QByteArray Chunks;
    for (const auto& [Keyword, Value] : Text) {
        const bool Ascii = std::all_of(Value.begin(), Value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        QByteArray Chunk = Ascii ? QByteArray("tEXt") : QByteArray("iTXt");
        Chunk += QByteArray::fromStdString(Keyword) + '\0';
        if (!Ascii)
            Chunk += QByteArray("\0\0\0\0", 4); // not compressed, no language, no translated keyword
        Chunk += QByteArray::fromStdString(Value);
        std::uint8_t Length[4], Sum[4];
        Put32(Length, std::uint32_t(Chunk.size() - 4));
        Put32(Sum, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Chunk.constData()), uInt(Chunk.size()))));
        Chunks += QByteArray(reinterpret_cast<const char*>(Length), 4) + Chunk + QByteArray(reinterpret_cast<const char*>(Sum), 4);
    }
    QByteArray Result = Png;
    return Result.insert(HeaderEnd, Chunks);

}

TPngText ReadPngText(const QString& Path)
{
    const auto CannotRead = [&](const QString& Reason) {
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(Path, Reason).toStdString());
    };
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        CannotRead(File.errorString());
    static constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
    if (File.read(8) != QByteArray(Signature, 8))
        CannotRead(QStringLiteral("not a PNG file"));
    // A text this program writes is short; a longer chunk is no text of a run and is not read.
    constexpr std::uint32_t MaxText = 1 << 16;
    TPngText Text;
    for (;;) {
        const QByteArray Head = File.read(8);
        if (Head.size() != 8)
            CannotRead(QStringLiteral("the file ends before its picture data"));
        const auto* Bytes = reinterpret_cast<const unsigned char*>(Head.constData());
        const std::uint32_t Length = std::uint32_t(Bytes[0]) << 24 | std::uint32_t(Bytes[1]) << 16 |
                                     std::uint32_t(Bytes[2]) << 8 | Bytes[3];
        const QByteArray Type = Head.mid(4);
        if (Type == "IDAT" || Type == "IEND")
            return Text;
        if ((Type == "tEXt" || Type == "iTXt") && Length <= MaxText) {
            const QByteArray Data = File.read(Length);
            if (Data.size() != qsizetype(Length))
                CannotRead(QStringLiteral("the file ends inside its %1 chunk").arg(QString::fromLatin1(Type)));
            const qsizetype Nul = Data.indexOf('\0');
            if (Nul > 0) {
                QByteArray Value = Data.mid(Nul + 1);
                bool Plain = true;
                if (Type == "iTXt") {
                    // A compression flag and method, then a language tag and a translated keyword,
                    // each ended by a NUL, before the text.
                    Plain = Value.size() >= 2 && Value[0] == '\0';
                    const qsizetype Language = Value.indexOf('\0', 2);
                    const qsizetype Translated = Language < 0 ? -1 : Value.indexOf('\0', Language + 1);
                    Plain = Plain && Translated >= 0;
                    Value = Plain ? Value.mid(Translated + 1) : QByteArray();
                }
                if (Plain)
                    Text.emplace_back(Data.left(Nul).toStdString(), Value.toStdString());
            }
            if (!File.seek(File.pos() + 4))
                CannotRead(File.errorString());
        } else if (!File.seek(File.pos() + qint64(Length) + 4)) {
            CannotRead(File.errorString());
        }
    }
}
