// The text-to-number conversions the parameters go through, and the control of the rounding mode.
#pragma once

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The rounding modes the model switches between.
enum class TRounding { ToNearest, TowardZero };

/// Applies a rounding mode to this thread's floating-point environment for its own lifetime and
/// restores the mode it found on every exit, exceptions included.
class TRoundingGuard {
public:
    explicit TRoundingGuard(TRounding Mode);
    ~TRoundingGuard();
    /// Switches to Mode for the rest of the guard's lifetime.
    void Apply(TRounding Mode);
    TRoundingGuard(const TRoundingGuard&) = delete;
    TRoundingGuard& operator=(const TRoundingGuard&) = delete;

private:
    int FSaved;
};

/// Reads Text as a real: optional spaces, optional sign, digits with an optional DecimalSeparator
/// and digits, an optional exponent (E or e, optional sign, digits), optional spaces. The digits are
/// read into an 80-bit extended rounded to nearest, then narrowed to double under the rounding mode
/// in force on entry. Throws std::runtime_error with "'<Text>' is not a valid floating point value"
/// or "Floating point overflow" (the value does not fit a double).
double StrToFloat(std::string_view Text, std::string_view DecimalSeparator);

/// The double the first step reads from a threshold Text with DecimalSeparator (StrToFloat under
/// rounding to nearest, whatever the mode in force), none when the model refuses the text.
std::optional<double> ThresholdValue(std::string_view Text, std::string_view DecimalSeparator);

/// The extended real a threshold Text reads to before it is narrowed to a double (rounded to
/// nearest whatever the mode in force), none when the text is no number or beyond the extended
/// range. A value beyond the double range is given: the step's narrowing refuses it.
std::optional<long double> ThresholdReal(std::string_view Text, std::string_view DecimalSeparator);

/// Reads Text as a signed 32-bit integer: optional spaces, optional sign, then decimal digits within
/// the 32-bit range, or a hexadecimal number after $, x, X, 0x or 0X of at most 32 bits taken as
/// signed. Nothing may follow. Throws std::runtime_error with "'<Text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view Text);

/// Decimal text of Value, as the step counter shows it.
std::string IntToStr(std::int32_t Value);

/// Value rounded to an integer under the rounding mode in force (not a cast, which truncates).
std::int32_t RoundCurrent(long double Value);

/// A message as the window's error box shows it: a full stop appended when the last character
/// sorts after the full stop (every non-ASCII character does).
std::string MessageWithFullStop(std::string_view Message);

/// The longest quoted text, in characters, that an error message shows whole; a longer one keeps
/// its first and last QuotedEnds characters around an ellipsis, followed by its length.
constexpr std::size_t MaxQuoted = 300;
constexpr std::size_t QuotedEnds = 120;

/// Message (UTF-8) with a text quoted at its start (from its first character to the last ')
/// longer than MaxQuoted characters shortened in the middle: "'<first>…<last>' (N characters)"
/// and the rest of the message. Characters are counted, not bytes, and none is cut in two.
std::string ShortenedQuote(std::string_view Message);
