/*
 * Turns the values of a state file's lines into text and back, and computes the checksum over
 * those lines. Integers and escaped texts have one accepted spelling each: the parsing side
 * refuses what the writing side would not produce, so reading and writing again gives the same
 * bytes. The checksum stands apart from them, working from tables filled once at start-up and
 * carrying its value from call to call.
 */
#include "simulation/StateFormat.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

// The CRC-32 tables for eight bytes at a time (the reflected polynomial 0xEDB88320).
struct TCrcTables {
    std::array<std::array<std::uint32_t, 256>, 8> T{};
    TCrcTables()
    {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            T[0][n] = c;
        }
        // T[k][n] is the effect of byte n followed by k zero bytes, each table extending the one
        // before it, so T[0] must be complete first.
        for (std::uint32_t n = 0; n < 256; ++n)
            for (std::size_t k = 1; k < 8; ++k)
                T[k][n] = T[0][T[k - 1][n] & 0xFF] ^ (T[k - 1][n] >> 8);
    }
};
const TCrcTables CrcTables;

} // namespace

namespace StateFormat {

const char* RoundingName(TRounding Mode)
{
    return Mode == TRounding::ToNearest ? "to-nearest" : "toward-zero";
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool ParseInteger(std::string_view Word, std::int32_t& Value)
{
    const bool Negative = !Word.empty() && Word.front() == '-';
    std::string_view Digits = Word.substr(Negative ? 1 : 0);
    // Ten digits at most keep Sum far inside 64 bits; "-0" and "007" are refused.
    if (Digits.empty() || Digits.size() > 10 || (Digits.size() > 1 && Digits.front() == '0') ||
        (Negative && Digits == "0"))
        return false;
    std::int64_t Sum = 0;
    for (const char Digit : Digits) {
        if (Digit < '0' || Digit > '9')
            return false;
        Sum = Sum * 10 + (Digit - '0');
    }
    // The sign goes on before the range check, so -2147483648 passes and 2147483648 does not.
    Sum = Negative ? -Sum : Sum;
    if (Sum < std::numeric_limits<std::int32_t>::min() || Sum > std::numeric_limits<std::int32_t>::max())
        return false;
    Value = std::int32_t(Sum);
    return true;
}

char* WriteInteger(char* Out, std::int32_t Value)
{
    return std::to_chars(Out, Out + 12, Value).ptr;
}

std::string EscapedText(std::string_view Text)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Escaped;
    for (const char c : Text) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and get escaped.
        const auto Byte = static_cast<unsigned char>(c);
        if (c == '\\')
            Escaped += "\\\\";
        else if (Byte < 0x20 || Byte == 0x7F)
            Escaped += {'\\', 'x', Digits[Byte >> 4], Digits[Byte & 15]};
        else
            Escaped += c;
    }
    return Escaped;
}

// The text EscapedText wrote, or none for one it would not have written.
std::optional<std::string> UnescapedText(std::string_view Escaped)
{
    std::string Text;
    for (std::size_t n = 0; n < Escaped.size(); ++n) {
        const auto Byte = static_cast<unsigned char>(Escaped[n]);
        if (Byte < 0x20 || Byte == 0x7F)
            return std::nullopt;
        if (Escaped[n] != '\\') {
            Text += Escaped[n];
            continue;
        }
        if (n + 1 < Escaped.size() && Escaped[n + 1] == '\\') {
            Text += '\\';
            ++n;
            continue;
        }
        if (n + 3 >= Escaped.size())
            return std::nullopt;
        const int High = HexDigit(Escaped[n + 2]), Low = HexDigit(Escaped[n + 3]);
        const int Value = High * 16 + Low;
        // An escape for a printable character is refused: "\x41" fails because EscapedText writes
        // a plain A, while "\x0a" gives a line feed.
        if (Escaped[n + 1] != 'x' || High < 0 || Low < 0 || (Value >= 0x20 && Value != 0x7F))
            return std::nullopt;
        Text += char(Value);
        n += 3;
    }
    return Text;
}

} // namespace StateFormat

std::uint32_t Crc32(std::uint32_t Crc, const void* Data, std::size_t Size)
{
    const auto& T = CrcTables.T;
    const unsigned char* p = static_cast<const unsigned char*>(Data);
    // Undoes the inversion of the previous call's return, so a text summed in pieces gives the
    // same result as in one call.
    std::uint32_t c = ~Crc;
    for (; Size >= 8; Size -= 8, p += 8) {
        std::uint32_t Low, High;
        std::memcpy(&Low, p, 4);
        std::memcpy(&High, p + 4, 4);
        Low ^= c;
        // The block's first byte has seven more after it and so takes T[7], its last T[0]; this
        // needs p[0] in Low's lowest byte, as on a little-endian machine.
        c = T[7][Low & 0xFF] ^ T[6][(Low >> 8) & 0xFF] ^ T[5][(Low >> 16) & 0xFF] ^ T[4][Low >> 24] ^
            T[3][High & 0xFF] ^ T[2][(High >> 8) & 0xFF] ^ T[1][(High >> 16) & 0xFF] ^ T[0][High >> 24];
    }
    for (; Size > 0; --Size, ++p)
        c = T[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}
