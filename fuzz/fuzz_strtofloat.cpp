// Fuzzes StrToFloat against a reading of its own: the grammar is checked here by a separate scan,
// the digits are rewritten as a C-locale text and read by strtold rounding to nearest, and the
// result is narrowed to double under each rounding mode a caller may have in force.
#include "fuzz/FuzzCommon.h"
#include "simulation/Convert.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// The separators a user's regional settings give: comma, full stop and a multi-byte one.
constexpr std::string_view Separators[] = {",", ".", "\xD9\xAB"};

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of decimal digits at the start of s.
std::size_t DigitRun(std::string_view s)
{
    std::size_t k = 0;
    while (k < s.size() && Digit(s[k]))
        ++k;
    return k;
}

// The C-locale text the digits of Text stand for, or false when Text is not a real.
bool CText(std::string_view Text, std::string_view Separator, std::string& Out)
{
    const std::size_t First = Text.find_first_not_of(' ');
    if (First == std::string_view::npos)
        return false;
    std::string_view s = Text.substr(First, Text.find_last_not_of(' ') + 1 - First);

    Out.clear();
    if (s.front() == '+' || s.front() == '-') {
        Out += s.front();
        s.remove_prefix(1);
    }
    const std::size_t Whole = DigitRun(s);
    Out += "0";
    Out += s.substr(0, Whole);
    s.remove_prefix(Whole);

    bool HasSeparator = false;
    if (s.substr(0, Separator.size()) == Separator) {
        HasSeparator = true;
        s.remove_prefix(Separator.size());
        const std::size_t Fraction = DigitRun(s);
        Out += ".";
        Out += s.substr(0, Fraction);
        s.remove_prefix(Fraction);
    }
    if (Whole == 0 && !HasSeparator)
        return false;

    if (!s.empty() && (s.front() == 'e' || s.front() == 'E')) {
        s.remove_prefix(1);
        std::string Sign;
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
            Sign = s.front();
            s.remove_prefix(1);
        }
        const std::size_t Exponent = DigitRun(s);
        if (Exponent > 0) // an exponent without digits counts as none
            Out += "e" + Sign + std::string(s.substr(0, Exponent));
        s.remove_prefix(Exponent);
    }
    return s.empty();
}

long double ReadToNearest(const std::string& C)
{
    const int Saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double Value = std::strtold(C.c_str(), nullptr);
    std::fesetround(Saved);
    return Value;
}

// Whether narrowing Value to double overflows under Mode: whether its rounding, with the
// exponent range unbounded, passes the largest double.
bool NarrowingOverflows(long double Value, int Mode)
{
    const long double Magnitude = std::fabs(Value);
    if (Magnitude <= DBL_MAX)
        return false;
    if (Magnitude >= 0x1p1024L)
        return true;
    switch (Mode) {
    case FE_TONEAREST: return Magnitude >= 0x1p1024L - 0x1p970L; // half an ulp above the largest
    case FE_UPWARD: return Value > 0;
    case FE_DOWNWARD: return Value < 0;
    default: return false; // toward zero stays at the largest
    }
}

double NarrowUnder(long double Value, int Mode)
{
    const int Saved = std::fegetround();
    std::fesetround(Mode);
    volatile long double Source = Value;
    volatile double Narrowed = double(Source);
    std::fesetround(Saved);
    return Narrowed;
}

std::string Hex(double d)
{
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%a", d);
    return Buffer;
}

void Check(std::string_view Text, std::string_view Separator)
{
    std::string C;
    const bool Valid = CText(Text, Separator, C);
    const long double Extended = Valid ? ReadToNearest(C) : 0.0L;
    const std::string NotValid = "'" + std::string(Text) + "' is not a valid floating point value";

    for (const int Mode : EntryModes) {
        std::string Expected; // empty: accepted
        if (!Valid || std::isinf(Extended))
            Expected = NotValid;
        else if (NarrowingOverflows(Extended, Mode))
            Expected = "Floating point overflow";

        std::fesetround(Mode);
        try {
            const double Got = StrToFloat(Text, Separator);
            if (std::fegetround() != Mode)
                Finding("rounding mode changed", C);
            if (!Expected.empty())
                Finding("accepted", "expected " + Expected);
            const double Want = NarrowUnder(Extended, Mode);
            if (std::memcmp(&Got, &Want, sizeof Got) != 0)
                Finding("value", C + " read as " + Hex(Got) + ", expected " + Hex(Want));
        } catch (const std::runtime_error& e) {
            if (std::fegetround() != Mode)
                Finding("rounding mode changed", C);
            if (Expected.empty())
                Finding("refused", std::string(e.what()) + " for " + C);
            if (!SameMessage(e.what(), Expected))
                Finding("message", std::string(e.what()) + ", expected " + Expected);
        }
    }
    std::fesetround(FE_TONEAREST);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    for (const std::string_view Separator : Separators)
        Check(Text, Separator);
    return 0;
}
