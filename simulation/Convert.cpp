#include "simulation/Convert.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <vector>

namespace {

int FenvMode(TRounding Mode)
{
    return Mode == TRounding::TowardZero ? FE_TOWARDZERO : FE_TONEAREST;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void NotAFloat(std::string_view Text)
{
    throw std::runtime_error("'" + std::string(Text) + "' is not a valid floating point value");
}

[[noreturn]] void NotAnInteger(std::string_view Text)
{
    throw std::runtime_error("'" + std::string(Text) + "' is not a valid integer value");
}

// The "C" locale, so that reading digits never depends on the process locale that Qt sets.
locale_t CLocale()
{
    static const locale_t Locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return Locale;
}

// Reads a normalised "[-]digits[.digits][e[-]digits]" text into an extended real, rounded to nearest.
long double ReadExtended(const std::string& Normalised)
{
    TRoundingGuard Nearest(TRounding::ToNearest);
    return strtold_l(Normalised.c_str(), nullptr, CLocale());
}

// Narrows to double under the rounding mode in force; true when the result overflows the double
// range (the hardware then gives infinity or, rounding toward zero, the largest double).
bool NarrowOverflows(long double Value, double& Result)
{
    fexcept_t Saved;
    fegetexceptflag(&Saved, FE_OVERFLOW);
    feclearexcept(FE_OVERFLOW);
    volatile long double Source = Value;
    volatile double Narrowed = double(Source);
    const bool Overflow = fetestexcept(FE_OVERFLOW) != 0;
    fesetexceptflag(&Saved, FE_OVERFLOW);
    Result = Narrowed;
    return Overflow;
}

} // namespace

TRoundingGuard::TRoundingGuard(TRounding Mode) : FSaved(fegetround())
{
    Apply(Mode);
}

TRoundingGuard::~TRoundingGuard()
{
    fesetround(FSaved);
}

void TRoundingGuard::Apply(TRounding Mode)
{
    fesetround(FenvMode(Mode));
}

namespace {

// The threshold text read into an extended real rounded to nearest, or NotAFloat.
long double ReadReal(std::string_view Text, std::string_view DecimalSeparator)
{
    const std::size_t n = Text.size();
    std::size_t p = 0;
    while (p < n && Text[p] == ' ')
        ++p;

    std::string Normalised;
    if (p < n && (Text[p] == '+' || Text[p] == '-')) {
        if (Text[p] == '-')
            Normalised += '-';
        ++p;
    }
    Normalised += '0'; // a leading zero keeps ",5" and "," readable
    bool Mantissa = false;
    while (p < n && IsDigit(Text[p])) {
        Normalised += Text[p++];
        Mantissa = true;
    }
    if (!DecimalSeparator.empty() && Text.substr(p).starts_with(DecimalSeparator)) {
        p += DecimalSeparator.size();
        Mantissa = true;
        Normalised += '.';
        while (p < n && IsDigit(Text[p]))
            Normalised += Text[p++];
    }
    if (!Mantissa)
        NotAFloat(Text);

    if (p < n && (Text[p] == 'E' || Text[p] == 'e')) {
        ++p;
        bool Negative = false;
        if (p < n && (Text[p] == '+' || Text[p] == '-'))
            Negative = Text[p++] == '-';
        // An exponent without digits counts as none. Huge exponents saturate: beyond a billion the
        // value is out of range (or zero) whatever the digits before it.
        long long Exponent = 0;
        while (p < n && IsDigit(Text[p])) {
            if (Exponent < 1000000000LL)
                Exponent = Exponent * 10 + (Text[p] - '0');
            ++p;
        }
        Normalised += 'e';
        if (Negative)
            Normalised += '-';
        Normalised += std::to_string(Exponent);
    }
    while (p < n && Text[p] == ' ')
        ++p;
    if (p != n)
        NotAFloat(Text);

    const long double Value = ReadExtended(Normalised);
    if (std::isinf(Value))
        NotAFloat(Text);
    return Value;
}

} // namespace

double StrToFloat(std::string_view Text, std::string_view DecimalSeparator)
{
    const long double Value = ReadReal(Text, DecimalSeparator);
    double Result;
    if (NarrowOverflows(Value, Result))
        throw std::runtime_error("Floating point overflow");
    return Result;
}

std::optional<double> ThresholdValue(std::string_view Text, std::string_view DecimalSeparator)
{
    TRoundingGuard Nearest(TRounding::ToNearest);
    try {
        return StrToFloat(Text, DecimalSeparator);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::optional<long double> ThresholdReal(std::string_view Text, std::string_view DecimalSeparator)
{
    try {
        return ReadReal(Text, DecimalSeparator);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::int32_t StrToInt(std::string_view Text)
{
    const std::size_t n = Text.size();
    std::size_t p = 0;
    while (p < n && Text[p] == ' ')
        ++p;
    bool Negative = false;
    if (p < n && (Text[p] == '+' || Text[p] == '-'))
        Negative = Text[p++] == '-';

    bool Hex = false;
    if (p < n && (Text[p] == '$' || Text[p] == 'x' || Text[p] == 'X')) {
        Hex = true;
        ++p;
    } else if (p + 1 < n && Text[p] == '0' && (Text[p + 1] == 'x' || Text[p + 1] == 'X')) {
        Hex = true;
        p += 2;
    }
    if (p == n)
        NotAnInteger(Text);

    // Magnitudes are gathered in 64 bits and refused as soon as they pass the limit, so no text,
    // however long, can overflow them.
    const std::uint64_t Limit = Hex ? 0xFFFFFFFFull : (Negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t Magnitude = 0;
    for (; p < n; ++p) {
        const int Digit = Hex ? HexDigit(Text[p]) : (IsDigit(Text[p]) ? Text[p] - '0' : -1);
        if (Digit < 0)
            NotAnInteger(Text);
        Magnitude = Magnitude * (Hex ? 16 : 10) + std::uint64_t(Digit);
        if (Magnitude > Limit)
            NotAnInteger(Text);
    }
    // Hexadecimal takes the 32 bits as signed; a sign in front negates that, wrapping.
    const std::uint32_t Bits = std::uint32_t(Magnitude);
    return std::int32_t(Negative ? 0u - Bits : Bits);
}

std::string IntToStr(std::int32_t Value)
{
    return std::to_string(Value);
}

std::int32_t RoundCurrent(long double Value)
{
    return std::int32_t(std::uint32_t(std::uint64_t(llrintl(Value))));
}

std::string MessageWithFullStop(std::string_view Message)
{
    std::string Text(Message);
    if (!Text.empty() && static_cast<unsigned char>(Text.back()) > '.')
        Text += '.';
    return Text;
}

std::string ShortenedQuote(std::string_view Message)
{
    const std::size_t Close = Message.rfind('\'');
    if (Message.empty() || Message.front() != '\'' || Close == std::string_view::npos || Close - 1 <= MaxQuoted)
        return std::string(Message);
    const std::string_view Quoted = Message.substr(1, Close - 1);
    // Where each character starts: every byte but a UTF-8 continuation byte begins one.
    std::vector<std::size_t> Starts;
    for (std::size_t n = 0; n < Quoted.size(); ++n)
        if ((static_cast<unsigned char>(Quoted[n]) & 0xC0) != 0x80)
            Starts.push_back(n);
    if (Starts.size() <= MaxQuoted)
        return std::string(Message);
    std::string Text = "'";
    Text.append(Quoted.substr(0, Starts[QuotedEnds]));
    Text.append("\u2026");
    Text.append(Quoted.substr(Starts[Starts.size() - QuotedEnds]));
    Text.append("' (" + std::to_string(Starts.size()) + " characters)");
    Text.append(Message.substr(Close + 1));
    return Text;
}
