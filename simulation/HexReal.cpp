#include "simulation/HexReal.h"
#include "simulation/StateFormat.h"

#include <charconv>
#include <cstdint>
#include <cstring>

using StateFormat::HexDigit;

namespace {

// The 80 bits of a long double: the 64-bit mantissa with its explicit leading bit, and the sign
// with the biased exponent.
struct TBits {
    std::uint64_t Mantissa;
    std::uint16_t SignExponent;
};

TBits BitsOf(long double Value)
{
    TBits Bits;
    std::memcpy(&Bits.Mantissa, &Value, 8);
    std::memcpy(&Bits.SignExponent, reinterpret_cast<const char*>(&Value) + 8, 2);
    return Bits;
}

long double ValueOf(TBits Bits)
{
    long double Value = 0;
    std::memcpy(&Value, &Bits.Mantissa, 8);
    std::memcpy(reinterpret_cast<char*>(&Value) + 8, &Bits.SignExponent, 2);
    return Value;
}

constexpr int ExponentBias = 16383;

} // namespace

bool ReadHexReal(std::string_view Word, long double& Value)
{
    const char* p = Word.data();
    const char* const End = p + Word.size();
    const bool Negative = p != End && *p == '-';
    p += Negative;
    // The shortest text is "0x0p+0".
    if (End - p < 6 || p[0] != '0' || p[1] != 'x')
        return false;
    p += 2;
    const int Leading = HexDigit(*p++);
    if (Leading < 0)
        return false;
    // The leading digit is the mantissa's top four bits, up to fifteen more follow the point,
    // never ending in 0.
    std::uint64_t Mantissa = std::uint64_t(Leading) << 60;
    if (*p == '.') {
        const char* const First = ++p;
        for (int Shift = 56; p != End && *p != 'p'; ++p, Shift -= 4) {
            const int Digit = HexDigit(*p);
            if (Digit < 0 || Shift < 0)
                return false;
            Mantissa |= std::uint64_t(Digit) << Shift;
        }
        if (p == First || p[-1] == '0')
            return false;
    }
    if (End - p < 3 || *p != 'p' || (p[1] != '+' && p[1] != '-'))
        return false;
    const bool NegativeExponent = p[1] == '-';
    p += 2;
    // A decimal exponent of at most five digits without leading zeros; 0 is "+0".
    if (End - p > 5 || (*p == '0' && End - p > 1))
        return false;
    int Exponent = 0;
    for (; p != End; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        Exponent = Exponent * 10 + (*p - '0');
    }
    if (NegativeExponent && Exponent == 0)
        return false;
    // The exponent shown is the true one less 3, for the four bits of the leading digit. Only zeros,
    // denormals (shown with the exponent of the smallest normal) and normal numbers (the leading
    // bit set) are written; the model makes nothing else.
    int Biased = 0;
    if (Mantissa == 0) {
        if (Exponent != 0)
            return false;
    } else if (Leading < 8) {
        if (!NegativeExponent || Exponent != ExponentBias + 2)
            return false;
    } else {
        Biased = NegativeExponent ? ExponentBias + 3 - Exponent : ExponentBias + 3 + Exponent;
        if (Biased < 1 || Biased > 0x7FFE)
            return false;
    }
    Value = ValueOf({Mantissa, std::uint16_t((Negative ? 0x8000 : 0) | Biased)});
    return true;
}

char* HexReal(char* Out, long double Value)
{
    const TBits Bits = BitsOf(Value);
    const int Biased = Bits.SignExponent & 0x7FFF;
    if (Bits.SignExponent & 0x8000)
        *Out++ = '-';
    if (Biased == 0x7FFF) {
        const char* Word = Bits.Mantissa << 1 ? "nan" : "inf";
        return std::strcpy(Out, Word) + 3;
    }
    static constexpr char Digits[] = "0123456789abcdef";
    *Out++ = '0';
    *Out++ = 'x';
    // The leading digit is the mantissa's top four bits, the explicit leading bit among them; the
    // other sixty follow after the point without their trailing zeros.
    *Out++ = Digits[Bits.Mantissa >> 60];
    if (std::uint64_t Rest = Bits.Mantissa << 4) {
        *Out++ = '.';
        for (; Rest; Rest <<= 4)
            *Out++ = Digits[Rest >> 60];
    }
    *Out++ = 'p';
    int Exponent = 0;
    bool Negative = false;
    if (Biased == 0)
        Negative = Bits.Mantissa != 0, Exponent = Bits.Mantissa != 0 ? ExponentBias + 2 : 0;
    else
        Exponent = Biased - (ExponentBias + 3), Negative = Exponent < 0, Exponent = Negative ? -Exponent : Exponent;
    *Out++ = Negative ? '-' : '+';
    return std::to_chars(Out, Out + 8, Exponent).ptr;
}
