// Fuzzes StrToInt against a reading of its own: the grammar is checked here by a separate scan and
// the digits are read by strtoull into 64 bits, where the 32-bit limits are checked.
#include "fuzz/FuzzCommon.h"
#include "simulation/Convert.h"

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// The value Text stands for in 64 bits, or false when Text is not an integer of 32 bits.
bool Read64(std::string_view Text, std::int64_t& Value)
{
    const std::size_t First = Text.find_first_not_of(' ');
    if (First == std::string_view::npos)
        return false;
    std::string_view s = Text.substr(First);

    bool Negative = false;
    if (s.front() == '+' || s.front() == '-') {
        Negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int Base = 10;
    if (s.starts_with("0x") || s.starts_with("0X")) {
        Base = 16;
        s.remove_prefix(2);
    } else if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
        Base = 16;
        s.remove_prefix(1);
    }
    const std::string_view Allowed = Base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (s.empty() || s.find_first_not_of(Allowed) != std::string_view::npos)
        return false;

    // Leading zeros aside, more than 8 hexadecimal or 10 decimal digits are beyond 32 bits.
    const std::size_t Significant = s.find_first_not_of('0');
    s = Significant == std::string_view::npos ? std::string_view("0") : s.substr(Significant);
    if (s.size() > (Base == 16 ? 8u : 10u))
        return false;
    const std::uint64_t Magnitude = std::strtoull(std::string(s).c_str(), nullptr, Base);

    if (Base == 16) {
        if (Magnitude > 0xFFFFFFFFu)
            return false;
        // The 32 bits are a signed value; a sign in front negates that.
        const std::int64_t Signed = std::int32_t(std::uint32_t(Magnitude));
        Value = Negative ? -Signed : Signed;
        return true;
    }
    Value = Negative ? -std::int64_t(Magnitude) : std::int64_t(Magnitude);
    return Value >= INT32_MIN && Value <= INT32_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    std::int64_t Value = 0;
    const bool Valid = Read64(Text, Value);
    const std::string NotValid = "'" + std::string(Text) + "' is not a valid integer value";

    for (const int Mode : EntryModes) {
        std::fesetround(Mode);
        try {
            const std::int32_t Got = StrToInt(Text);
            if (std::fegetround() != Mode)
                Finding("rounding mode changed", "accepted");
            if (!Valid)
                Finding("accepted", std::to_string(Got));
            // Only the negated hexadecimal $80000000 lies outside 32 bits; it wraps to itself.
            const std::int32_t Want = std::int32_t(std::uint32_t(std::uint64_t(Value)));
            if (Got != Want || (Value != Got && Value != 0x80000000LL))
                Finding("value", std::to_string(Got) + ", expected " + std::to_string(Value));
        } catch (const std::runtime_error& e) {
            if (std::fegetround() != Mode)
                Finding("rounding mode changed", "refused");
            if (Valid)
                Finding("refused", std::to_string(Value));
            if (!SameMessage(e.what(), NotValid))
                Finding("message", e.what());
        }
    }
    std::fesetround(FE_TONEAREST);
    return 0;
}
