#include "simulation/ThresholdClass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long double Infinity = std::numeric_limits<long double>::infinity();

// X narrowed to a double as a step narrows the threshold under Mode.
double Narrowed(long double X, TRounding Mode)
{
    TRoundingGuard Guard(Mode);
    volatile long double Source = X;
    volatile double Result = double(Source);
    return Result;
}

// The extended values X whose narrowing under Mode is a double t with Stayed <= t < Passed: the
// doubles that do are those from the smallest not below Stayed to the largest below Passed, and X
// narrows into them from a little beyond either (to nearest: from the midpoint to the next double,
// the midpoint itself where its tie goes to the even double; toward zero: from the next double on
// the side away from zero).
TThresholdClass ModeClass(const TThresholdBounds& Bounds, TRounding Mode)
{
    TThresholdClass Class;
    if (Bounds.Stayed > -Infinity) {
        double Least = Narrowed(Bounds.Stayed, TRounding::ToNearest);
        if (static_cast<long double>(Least) < Bounds.Stayed)
            Least = std::nextafter(Least, HUGE_VAL);
        const double Below = std::nextafter(Least, -HUGE_VAL);
        if (!std::isinf(Below)) {
            // Between Below and Least: the first extended value that narrows to Least or above.
            const long double Mid = (static_cast<long double>(Below) + Least) / 2;
            const long double Candidates[] = {std::nextafter(static_cast<long double>(Below), Infinity), Mid,
                                              std::nextafter(Mid, Infinity), static_cast<long double>(Least)};
            for (const long double X : Candidates)
                if (X > Below && Narrowed(X, Mode) >= Least) {
                    Class.Low = X;
                    break;
                }
        }
    }
    if (Bounds.Passed < Infinity) {
        double Most = Narrowed(Bounds.Passed, TRounding::ToNearest);
        if (static_cast<long double>(Most) >= Bounds.Passed)
            Most = std::nextafter(Most, -HUGE_VAL);
        const double Above = std::nextafter(Most, HUGE_VAL);
        if (!std::isinf(Above)) {
            const long double Mid = (static_cast<long double>(Above) + Most) / 2;
            const long double Candidates[] = {std::nextafter(static_cast<long double>(Above), -Infinity), Mid,
                                              std::nextafter(Mid, -Infinity), static_cast<long double>(Most)};
            for (const long double X : Candidates)
                if (X < Above && Narrowed(X, Mode) <= Most) {
                    Class.High = X;
                    break;
                }
        }
    }
    return Class;
}

// Sign, significant digits and decimal exponent (Value = 0.d1d2... x 10^Exponent) of Value with
// Digits significant digits, as printf rounds them (exactly, to nearest).
struct TDecimal {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
};

TDecimal Decimal(long double Value, int Digits)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, "%.*Le", Digits - 1, Value);
    TDecimal Result;
    const char* p = Text;
    if (*p == '-') {
        Result.Negative = true;
        ++p;
    }
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            Result.Digits += *p;
    Result.Exponent = std::atoi(p + 1) + 1;
    while (Result.Digits.size() > 1 && Result.Digits.back() == '0')
        Result.Digits.pop_back();
    return Result;
}

// The text of a decimal: plain ("0,00125", "120") or with an exponent ("1,25E-7"), the shorter.
std::string DecimalText(const TDecimal& Number, std::string_view Separator)
{
    const std::string Sign = Number.Negative ? "-" : "";
    const std::string& D = Number.Digits;
    if (D == "0")
        return Sign + "0";
    const int Size = int(D.size()), E = Number.Exponent;
    std::string Plain = Sign;
    if (E <= 0)
        Plain.append("0").append(Separator).append(std::size_t(-E), '0').append(D);
    else if (E >= Size)
        Plain.append(D).append(std::size_t(E - Size), '0');
    else
        Plain.append(D, 0, std::size_t(E)).append(Separator).append(D, std::size_t(E));
    std::string Scientific = Sign;
    Scientific.append(D, 0, 1);
    if (Size > 1)
        Scientific.append(Separator).append(D, 1);
    Scientific.append("E").append(std::to_string(E - 1));
    return Plain.size() <= Scientific.size() ? Plain : Scientific;
}

} // namespace

TThresholdClass ThresholdClassOf(const TThresholdBounds& Nearest, const TThresholdBounds& TowardZero)
{
    TThresholdClass Class;
    for (const auto& [Bounds, Mode] : {std::pair{&Nearest, TRounding::ToNearest}, std::pair{&TowardZero, TRounding::TowardZero}}) {
        if (!Bounds->Used)
            continue;
        const TThresholdClass Part = ModeClass(*Bounds, Mode);
        Class.Low = std::max(Class.Low, Part.Low);
        Class.High = std::min(Class.High, Part.High);
    }
    return Class;
}

std::string ThresholdEndText(long double Value, std::string_view Separator)
{
    if (std::isinf(Value))
        return Value < 0 ? "-inf" : "inf";
    TRoundingGuard Nearest(TRounding::ToNearest); // printf rounds its digits under the mode in force
    // 21 significant digits tell every extended value apart; fewer often do.
    for (int Digits = 1; Digits <= 21; ++Digits) {
        const std::string Text = DecimalText(Decimal(Value, Digits), Separator);
        const std::optional<long double> Back = ThresholdReal(Text, Separator);
        if (Back && *Back == Value && std::signbit(*Back) == std::signbit(Value))
            return Text;
    }
    // Not reached for a finite extended value; a longer expansion reads back in any case.
    return DecimalText(Decimal(Value, 40), Separator);
}
