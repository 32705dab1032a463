/*
 * Turns the text that describes a study (ranges, a design in CSV, a slice K/N) into runs with
 * exact values. A range is parsed once into a rule, by ThresholdSteps or WholeSteps; TAxis keeps
 * such rules as segments with running totals of their counts and makes a value's text when it is
 * asked for, and ProductRun picks one value from each of three axes to make a run. A design takes
 * the other path: TCsvReader yields rows one by one, ReadCsv gathers them, and ReadDesign lays
 * each row over the default parameters. Threshold arithmetic is done on scaled integers, so a
 * value's text does not depend on binary rounding. Text that breaks a rule is refused with
 * std::invalid_argument and a message for the user.
 */
#include "study/Plan.h"

#include "study/Sha256.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

// Never returns, which is why callers go on to dereference their optionals right after a check
// that ends in Refuse.
[[noreturn]] void Refuse(const std::string& Reason)
{
    throw std::invalid_argument(Reason);
}

using TWide = __int128;

// A decimal read exactly: Value / 10^Scale.
struct TDecimal {
    TWide Value = 0;
    int Scale = 0;
};

// A decimal of at most 9 whole digits and 12 decimals, with an optional sign, the decimals after
// Separator, a full stop or a comma; none for anything else (an exponent, spaces, a second separator).
std::optional<TDecimal> ReadDecimal(std::string_view Text, std::string_view Separator)
{
    // "-0,25" ends as Value -25 and Scale 2. Digits on one side of the separator are enough: ".5"
    // and "5." are read, a lone "." is not, since Whole + Scale is then 0.
    TDecimal Result;
    std::size_t p = 0;
    bool Negative = false;
    if (p < Text.size() && (Text[p] == '-' || Text[p] == '+'))
        Negative = Text[p++] == '-';
    int Whole = 0;
    for (; p < Text.size() && Text[p] >= '0' && Text[p] <= '9'; ++p, ++Whole)
        Result.Value = Result.Value * 10 + (Text[p] - '0');
    if (p < Text.size()) {
        // Separator is tried first, then a full stop or a comma whatever Separator is, so "0.5"
        // and "0,5" both read as 5 / 10^1.
        if (!Separator.empty() && Text.substr(p).starts_with(Separator))
            p += Separator.size();
        else if (Text[p] == '.' || Text[p] == ',')
            ++p;
        else
            return std::nullopt;
        for (; p < Text.size() && Text[p] >= '0' && Text[p] <= '9'; ++p, ++Result.Scale)
            Result.Value = Result.Value * 10 + (Text[p] - '0');
    }
    if (p != Text.size() || Whole + Result.Scale == 0 || Whole > 9 || Result.Scale > 12)
        return std::nullopt;
    // The sign is applied last, so that the digits accumulate as a plain magnitude in both loops.
    if (Negative)
        Result.Value = -Result.Value;
    return Result;
}

// 10^n for n of 0 or more, used to bring decimals of different scales onto one. The result is a
// 128-bit integer, which holds powers up to 10^38.
TWide Power10(int n)
{
    TWide Result = 1;
    while (n-- > 0)
        Result *= 10;
    return Result;
}

// Value / 10^Scale in decimal with Separator, without trailing zeros.
std::string DecimalText(TWide Value, int Scale, std::string_view Separator)
{
    // Zeros are dropped before the digits are made, so equal numbers give equal text: 50 at scale
    // 2 becomes 5 at scale 1, "0.5". Zero loses its whole scale and prints as "0".
    while (Scale > 0 && Value % 10 == 0) {
        Value /= 10;
        --Scale;
    }
    const bool Negative = Value < 0;
    TWide Magnitude = Negative ? -Value : Value;
    std::string Digits;
    // A do loop, so that a magnitude of 0 still gives one digit.
    do {
        Digits.insert(Digits.begin(), char('0' + int(Magnitude % 10)));
        Magnitude /= 10;
    } while (Magnitude > 0);
    // Pads until at least one digit stands before the separator: 5 at scale 2 has the digits "5",
    // becomes "005" and prints as "0.05".
    if (int(Digits.size()) <= Scale)
        Digits.insert(0, std::size_t(Scale + 1 - int(Digits.size())), '0');
    std::string Text = Negative ? "-" : "";
    Text += Digits.substr(0, Digits.size() - std::size_t(Scale));
    if (Scale > 0)
        Text += std::string(Separator) + Digits.substr(Digits.size() - std::size_t(Scale));
    return Text;
}

// The parts between colons, empty ones included: "1::3" gives three parts, the middle one empty,
// which the number readers then refuse. Text without a colon gives itself as the one part.
std::vector<std::string_view> SplitColons(std::string_view Text)
{
    std::vector<std::string_view> Parts;
    for (std::size_t Start = 0;;) {
        const std::size_t Colon = Text.find(':', Start);
        // After the last colon the length comes from npos and is far too large; substr cuts it to
        // what is left.
        Parts.push_back(Text.substr(Start, Colon - Start));
        if (Colon == std::string_view::npos)
            return Parts;
        Start = Colon + 1;
    }
}

// Reads the whole text as a signed 64-bit number; none for empty text, trailing characters or a
// value that does not fit. A leading plus is skipped by hand because std::from_chars does not take
// one. Callers that want bare digits check for signs themselves.
std::optional<std::int64_t> WholeNumber(std::string_view Text)
{
    std::int64_t Value = 0;
    const char* Begin = Text.data() + (Text.starts_with('+') ? 1 : 0);
    const auto [End, Error] = std::from_chars(Begin, Text.data() + Text.size(), Value);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

// The most values a range may give: more runs than any sweep of this program can hold.
constexpr std::int64_t MaxRangeValues = 10'000'000;

// Text as a message can show it: control characters as \xNN, so none cuts the line, and the
// characters that print as nothing or as a plain space by their code (\u00a0, \ufeff).
std::string Visible(std::string_view Text)
{
    constexpr std::pair<std::string_view, std::string_view> Unseen[] = {
        {"\xC2\xA0", "\\u00a0"}, {"\xE2\x80\x8B", "\\u200b"}, {"\xE2\x80\x8C", "\\u200c"},
        {"\xE2\x80\x8D", "\\u200d"}, {"\xE2\x81\xA0", "\\u2060"}, {"\xEF\xBB\xBF", "\\ufeff"}};
    std::string Shown;
    for (std::size_t p = 0; p < Text.size(); ++p) {
        // Unsigned, so that the bytes of UTF-8 characters from 0x80 up do not compare as negative
        // and pass for control characters. They are copied as they are, unless they begin one of
        // the sequences above.
        const auto Byte = static_cast<unsigned char>(Text[p]);
        const auto Named = std::find_if(std::begin(Unseen), std::end(Unseen),
                                        [&](const auto& Each) { return Text.substr(p).starts_with(Each.first); });
        if (Named != std::end(Unseen)) {
            Shown += Named->second;
            // One less than the sequence's length, as the loop's own step adds the last byte.
            p += Named->first.size() - 1;
        } else if (Byte < 0x20 || Byte == 0x7F) {
            const char Digits[] = "0123456789abcdef";
            Shown += {'\\', 'x', Digits[Byte >> 4], Digits[Byte & 15]};
        } else {
            Shown += Text[p];
        }
    }
    return Shown;
}

} // namespace

// A colon anywhere makes text a range, even a malformed one, so "1:" is refused as a bad range
// instead of being taken as a single value.
bool IsRange(std::string_view Text) { return Text.find(':') != std::string_view::npos; }

namespace {

// A range of thresholds as its values' rule: value n (from 0) is Base + Span * n / Intervals,
// rounded to nearest (halves away from zero), in units of 10^-Scale.
struct TThresholdSteps {
    TWide Base = 0, Span = 0;
    std::int64_t Intervals = 1, Count = 1;
    int Scale = 0;
};

// Parses START:STOP:COUNT into the rule that ThresholdUnits evaluates. The checks run from shape
// to meaning, so that the later ones can rely on three parsed parts and a COUNT of at least 1.
TThresholdSteps ThresholdSteps(std::string_view Text, std::string_view Separator)
{
    const std::string Shape = "--threshold takes a range as START:STOP:COUNT (as 0" + std::string(Separator) +
                              "1:0" + std::string(Separator) + "9:9), not '" + std::string(Text) + "'";
    const std::vector<std::string_view> Parts = SplitColons(Text);
    if (Parts.size() != 3)
        Refuse(Shape);
    const std::optional<TDecimal> Start = ReadDecimal(Parts[0], Separator);
    const std::optional<TDecimal> Stop = ReadDecimal(Parts[1], Separator);
    const std::optional<std::int64_t> Count = WholeNumber(Parts[2]);
    if (!Start || !Stop || !Count)
        Refuse(Shape);
    if (*Count < 1 || *Count > 1'000'000)
        Refuse("--threshold: the COUNT of '" + std::string(Text) + "' is not from 1 to 1000000");
    // Each end is multiplied by the other's power of ten, so that ends written with different
    // numbers of decimals compare exactly: 0.5 and 0.50 give 5 * 100 and 50 * 10, and count as
    // alike.
    if (*Count == 1 && Start->Value * Power10(Stop->Scale) != Stop->Value * Power10(Start->Scale))
        Refuse("--threshold: a COUNT of 1 in '" + std::string(Text) + "' needs START and STOP alike");
    // As a range of whole numbers: a range runs upward, so that a sweep's values and its heat map's
    // axis go one way.
    if (Stop->Value * Power10(Start->Scale) < Start->Value * Power10(Stop->Scale))
        Refuse("--threshold: the range '" + std::string(Text) + "' runs down; give START before STOP");

    // Both ends on one scale, then as many more decimals as the step needs to be exact (at most 12).
    const int Scale = std::max(Start->Scale, Stop->Scale);
    const TWide A = Start->Value * Power10(Scale - Start->Scale);
    const TWide B = Stop->Value * Power10(Scale - Stop->Scale);
    TThresholdSteps Steps;
    // COUNT values have COUNT - 1 gaps. At least 1, because a range of one value would otherwise
    // divide by zero below and in ThresholdUnits.
    Steps.Intervals = std::max<std::int64_t>(*Count - 1, 1);
    Steps.Count = *Count;
    int More = 0;
    // 0:1:5 has 4 intervals: 1 and 10 do not divide by 4, 100 does, so More is 2 and the values
    // are exact at 0.25 apart. 0:1:4 has 3 intervals and never divides; it stops at 12 and gives
    // 0.333333333333 and 0.666666666667.
    while (More < 12 && ((B - A) * Power10(More)) % Steps.Intervals != 0)
        ++More;
    Steps.Base = A * Power10(More);
    Steps.Span = (B - A) * Power10(More);
    // At most 12 + 12 = 24 decimals. With up to 9 whole digits the units stay near 10^33, well
    // inside TWide, and this is the room that the scaling here and in ValuesApart depends on.
    Steps.Scale = Scale + More;
    return Steps;
}

// The offset of value n from the range's Base. At n = Intervals it is exactly Span, so a range's
// last value is STOP itself even where the values between had to be rounded.
TWide ThresholdUnits(TWide Span, std::int64_t Intervals, std::int64_t n)
{
    // Span * n / Intervals rounded to nearest (halves away from zero), without overflow.
    const TWide Magnitude = Span < 0 ? -Span : Span;
    // Dividing before multiplying keeps the products small: Quotient * n stays within Span for n
    // up to Intervals, and the remainder is below Intervals.
    const TWide Quotient = Magnitude / Intervals, Remainder = Magnitude % Intervals;
    const TWide Part = Remainder * n;
    // For Span 10, Intervals 4 and n 1, the quotient is 2 and the remainder 2; twice 2 reaches 4,
    // so 2.5 becomes 3.
    const TWide Offset = Quotient * n + Part / Intervals + (2 * (Part % Intervals) >= Intervals ? 1 : 0);
    return Span < 0 ? -Offset : Offset;
}

// A range of whole numbers: Count values from Start, Step apart.
struct TWholeSteps {
    std::int64_t Start = 0, Step = 1, Count = 1;
};

// Parses START:STOP or START:STOP:STEP for the option named, with both ends from Min to Max. STOP
// is an upper limit and need not be reached: 1:10:4 gives a Count of 3, the values 1, 5 and 9.
TWholeSteps WholeSteps(std::string_view Option, std::string_view Text, std::int64_t Min, std::int64_t Max)
{
    const std::string Shape = std::string(Option) + " takes a range as START:STOP or START:STOP:STEP of whole numbers "
                              "from " + std::to_string(Min) + " to " + std::to_string(Max) + ", not '" +
                              std::string(Text) + "'";
    const std::vector<std::string_view> Parts = SplitColons(Text);
    if (Parts.size() != 2 && Parts.size() != 3)
        Refuse(Shape);
    const std::optional<std::int64_t> Start = WholeNumber(Parts[0]);
    const std::optional<std::int64_t> Stop = WholeNumber(Parts[1]);
    const std::optional<std::int64_t> Step = Parts.size() == 3 ? WholeNumber(Parts[2]) : std::optional<std::int64_t>(1);
    if (!Start || !Stop || !Step || *Start < Min || *Start > Max || *Stop < Min || *Stop > Max)
        Refuse(Shape);
    // Must come before the count is worked out, which divides by the step.
    if (*Step < 1)
        Refuse(std::string(Option) + ": the STEP of '" + std::string(Text) + "' is not a positive whole number");
    if (*Stop < *Start)
        Refuse(std::string(Option) + ": the range '" + std::string(Text) + "' runs down; give START before STOP");
    // The quotient is one less than the count, hence >=: a range of exactly MaxRangeValues values
    // passes. Checking here refuses a huge range before anything is listed.
    if ((*Stop - *Start) / *Step >= MaxRangeValues)
        Refuse(std::string(Option) + ": the range '" + std::string(Text) + "' gives more than " +
               std::to_string(MaxRangeValues) + " values");
    return {*Start, *Step, (*Stop - *Start) / *Step + 1};
}

} // namespace

std::vector<std::string> ThresholdRange(std::string_view Text, std::string_view Separator)
{
    const TThresholdSteps Steps = ThresholdSteps(Text, Separator);
    std::vector<std::string> Values;
    for (std::int64_t n = 0; n < Steps.Count; ++n)
        Values.push_back(DecimalText(Steps.Base + ThresholdUnits(Steps.Span, Steps.Intervals, n), Steps.Scale, Separator));
    return Values;
}

// Lists all the values in memory, up to MaxRangeValues of them; an axis built with TAxis::Of keeps
// just the rule.
std::vector<std::int64_t> IntegerRange(std::string_view Option, std::string_view Text, std::int64_t Min,
                                       std::int64_t Max)
{
    const TWholeSteps Steps = WholeSteps(Option, Text, Min, Max);
    std::vector<std::int64_t> Values;
    for (std::int64_t n = 0; n < Steps.Count; ++n)
        Values.push_back(Steps.Start + n * Steps.Step);
    return Values;
}

// Builds an axis from the texts given, single values and ranges mixed, in their order. Ranges are
// checked here but not expanded, so a range of millions costs one segment. A single threshold or
// death age is kept as written, without being checked as a number; a single seed is checked and
// rewritten.
TAxis TAxis::Of(TAxisKind Kind, const std::vector<std::string>& Given, std::string_view Separator)
{
    TAxis Axis;
    Axis.FKind = Kind;
    Axis.FSeparator = Separator;
    Axis.FGiven = Given;
    const char* Option = Kind == TAxisKind::Threshold ? "--threshold" : Kind == TAxisKind::DeathAge ? "--death-age" : "--seed";
    for (const std::string& Text : Given) {
        TSegment Segment;
        std::int64_t Count = 1;
        if (!IsRange(Text)) {
            Segment.Single = true;
            Segment.Text = Text;
            if (Kind == TAxisKind::Seed) {
                // A seed is digits only; it is kept as the number it is ("007" is 7).
                const std::optional<std::int64_t> Value = WholeNumber(Text);
                // WholeNumber accepts signs, so the digit test is what refuses "+7" and "-0".
                if (!Value || Text.find_first_not_of("0123456789") != std::string::npos || *Value > std::int64_t(UINT32_MAX))
                    Refuse("--seed takes a whole number from 0 to 4294967295, not '" + Text + "'");
                Segment.Text = std::to_string(*Value);
            }
        } else if (Kind == TAxisKind::Threshold) {
            const TThresholdSteps Steps = ThresholdSteps(Text, Separator);
            Segment.Threshold = true;
            Segment.Base = Steps.Base;
            Segment.Span = Steps.Span;
            Segment.Intervals = Steps.Intervals;
            Segment.Scale = Steps.Scale;
            Count = Steps.Count;
        } else {
            const TWholeSteps Steps = Kind == TAxisKind::Seed ? WholeSteps(Option, Text, 0, UINT32_MAX)
                                                              : WholeSteps(Option, Text, INT32_MIN, INT32_MAX);
            Segment.Start = Steps.Start;
            Segment.Step = Steps.Step;
            Count = Steps.Count;
        }
        Axis.FSegments.push_back(std::move(Segment));
        // FEnds holds running totals, one per segment: a single value followed by a range of three
        // gives 1 and 4. The lookup by index needs them to rise strictly, which holds because each
        // segment has at least one value.
        Axis.FEnds.push_back(Axis.size() + std::size_t(Count));
    }
    return Axis;
}

// An axis of values already spelled out. Each text becomes a single segment unparsed, so nothing
// is refused and a colon in a text does not make it a range.
TAxis TAxis::OfValues(TAxisKind Kind, const std::vector<std::string>& Values)
{
    TAxis Axis;
    Axis.FKind = Kind;
    Axis.FGiven = Values;
    for (const std::string& Text : Values) {
        TSegment Segment;
        Segment.Single = true;
        Segment.Text = Text;
        Axis.FSegments.push_back(std::move(Segment));
        Axis.FEnds.push_back(Axis.size() + 1);
    }
    return Axis;
}

// Works out one run of the full product directly from its number, without making the others, so
// that any slice of a sweep can be produced alone. Number counts from 1, and no axis may be empty,
// since their sizes are divisors.
TRunParameters ProductRun(const TAxis& Thresholds, const TAxis& DeathAges, const TAxis& Seeds, std::size_t Number,
                          bool SeedsRecorded, bool Aging, bool Random)
{
    // With 2 death ages and 3 seeds, run 8 has k = 7: threshold 7 / 6 = 1, death age (7 / 3) % 2 =
    // 0 and seed 7 % 3 = 1, all counted from 0.
    const std::size_t k = Number - 1, S = Seeds.size(), D = DeathAges.size();
    TRunParameters Run;
    Run.Number = Number;
    Run.ThreshText = Thresholds[k / (D * S)];
    Run.DeathText = DeathAges[(k / S) % D];
    if (SeedsRecorded)
        Run.Seed = Seeds.Seed(k % S);
    Run.Aging = Aging;
    Run.Random = Random;
    return Run;
}

// The text of value n of one segment, n counted from the segment's own start. A segment that is
// neither Threshold nor Single is a range of whole numbers.
std::string TAxis::At(const TSegment& Segment, std::size_t n) const
{
    if (Segment.Threshold)
        return DecimalText(Segment.Base + ThresholdUnits(Segment.Span, Segment.Intervals, std::int64_t(n)), Segment.Scale,
                           FSeparator);
    if (Segment.Single)
        return Segment.Text;
    return std::to_string(Segment.Start + std::int64_t(n) * Segment.Step);
}

// Value n of the whole axis, found by binary search over the segments. n must be below the axis's
// size; there is no check.
std::string TAxis::operator[](std::size_t n) const
{
    // The first end above n belongs to the segment that holds n. With ends 1 and 4, n = 1 passes
    // the end 1 and lands in the second segment at offset 0; lower_bound would stop at the first,
    // one too early.
    const std::size_t s = std::size_t(std::upper_bound(FEnds.begin(), FEnds.end(), n) - FEnds.begin());
    return At(FSegments[s], n - (s == 0 ? 0 : FEnds[s - 1]));
}

// Goes through the value's text, so it is for axes whose values are digits; std::stoull throws on
// text that does not start with a number.
std::uint32_t TAxis::Seed(std::size_t n) const
{
    return std::uint32_t(std::stoull((*this)[n]));
}

// Expands the whole axis in index order, one string per value. Walking the segments spares the
// search that operator[] makes for each index.
std::vector<std::string> TAxis::Values() const
{
    std::vector<std::string> All;
    All.reserve(size());
    for (std::size_t s = 0; s < FSegments.size(); ++s)
        for (std::size_t n = 0; n < FEnds[s] - (s == 0 ? 0 : FEnds[s - 1]); ++n)
            All.push_back(At(FSegments[s], n));
    return All;
}

// Whether the values are shown to be distinct from the segments alone, without listing them. False
// means not shown, not that two are equal: 0.1:0.3:2 with 0.2 inside it is false although its
// three values differ. Repeated then falls back to the listing.
bool TAxis::ValuesApart() const
{
    // Each segment as the span of exact values it covers, on one scale (10^-Scale), with the least
    // step between two of its values; none where a value is not a plain number.
    struct TSpan {
        TWide Low = 0, High = 0, Step = 0;
        int Scale = 0;
        bool Many = false;
    };
    std::vector<TSpan> Spans;
    Spans.reserve(FSegments.size());
    int Scale = 0;
    for (std::size_t s = 0; s < FSegments.size(); ++s) {
        const TSegment& Segment = FSegments[s];
        const std::size_t Count = FEnds[s] - (s == 0 ? 0 : FEnds[s - 1]);
        TSpan Span;
        if (Segment.Threshold) {
            // Values n and n + 1 differ by Span / Intervals, rounded: by its whole part at least.
            Span = {Segment.Base, Segment.Base + Segment.Span, Segment.Span / Segment.Intervals, Segment.Scale, Count > 1};
        } else if (!Segment.Single) {
            const std::int64_t Last = Segment.Start + std::int64_t(Count - 1) * Segment.Step;
            Span = {Segment.Start, Last, Segment.Step, 0, Count > 1};
        } else if (FKind == TAxisKind::Threshold) {
            // A plain decimal: another spelling of the same number ("0,50", " 0,5", "-0") is left to
            // the listing, which reads them as the model does.
            const std::optional<TDecimal> Value = ReadDecimal(Segment.Text, FSeparator);
            if (!Value || Segment.Text != DecimalText(Value->Value, Value->Scale, FSeparator) || Segment.Text == "-0")
                return false;
            Span = {Value->Value, Value->Value, 0, Value->Scale};
        } else {
            // Text that is not the number's usual spelling, such as "07" or "+7", ends the quick
            // answer too, as comparing it as a number would hide that it was written differently.
            const std::optional<std::int64_t> Value = WholeNumber(Segment.Text);
            if (!Value || Segment.Text != std::to_string(*Value))
                return false;
            Span = {*Value, *Value, 0, 0};
        }
        // The finest scale of all the segments has to be known before any can be brought to it,
        // hence the second loop below.
        Scale = std::max(Scale, Span.Scale);
        Spans.push_back(Span);
    }
    TWide Largest = 0;
    for (TSpan& Span : Spans) {
        const TWide Factor = Power10(Scale - Span.Scale);
        Span.Low *= Factor;
        Span.High *= Factor;
        Span.Step *= Factor;
        Largest = std::max({Largest, Span.Low < 0 ? -Span.Low : Span.Low, Span.High < 0 ? -Span.High : Span.High});
    }
    // The model reads a threshold as a double, to within one unit in its last place, and a unit in
    // the last place of any value here is at most Largest * 2^-52: values more than four of those
    // apart stay apart under either rounding. Whole numbers are read exactly.
    const TWide Apart = FKind == TAxisKind::Threshold ? Largest >> 50 : 0;
    // Once ordered by Low, comparing neighbours is enough: if each span starts above the end of
    // the one before, no two spans further apart can meet.
    std::sort(Spans.begin(), Spans.end(), [](const TSpan& A, const TSpan& B) { return A.Low < B.Low; });
    for (std::size_t s = 0; s < Spans.size(); ++s) {
        // Single values have a Step of 0 and must not fail this test, which is what Many is for. A
        // range from a value to itself with a COUNT above 1 does fail here.
        if (Spans[s].Many && Spans[s].Step <= Apart)
            return false;
        if (s > 0 && Spans[s].Low - Spans[s - 1].High <= Apart)
            return false;
    }
    return true;
}

// The first value, in axis order, whose text has already occurred; none when all differ. Two cheap
// proofs on the segments are tried before the values are listed and compared.
std::optional<std::string> TAxis::Repeated() const
{
    // Each range gives distinct values (a range of thresholds from a value to itself aside), so only
    // segments that overlap can repeat one: a huge range alone is not listed.
    const auto Bounds = [&](std::size_t s) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        const TSegment& Segment = FSegments[s];
        // No bounds for thresholds, whose closeness as doubles has to be judged by ValuesApart.
        if (Segment.Threshold || FKind == TAxisKind::Threshold)
            return std::nullopt;
        if (!Segment.Single)
            return std::pair{Segment.Start, Segment.Start + std::int64_t(FEnds[s] - (s == 0 ? 0 : FEnds[s - 1]) - 1) * Segment.Step};
        if (FKind == TAxisKind::Seed)
            return std::pair{std::int64_t(std::stoll(Segment.Text)), std::int64_t(std::stoll(Segment.Text))};
        // A single death age is kept as it was written and need not be a number, so it has no
        // bounds here; ValuesApart reads it more carefully.
        return std::nullopt;
    };
    bool Apart = true;
    for (std::size_t a = 0; a < FSegments.size() && Apart; ++a)
        for (std::size_t b = a + 1; b < FSegments.size() && Apart; ++b) {
            const auto A = Bounds(a), B = Bounds(b);
            // 1:3 and 5:9 are apart because 3 < 5. 1:9:4 and 2 overlap as bounds although 2 is not
            // among 1, 5 and 9; such a pair is settled by the listing. A segment without bounds
            // counts as not apart.
            Apart = A && B && (A->second < B->first || B->second < A->first);
        }
    // Threshold ranges are excluded from the first proof because a lone segment has no pair to
    // compare, yet 0.5:0.5:3 repeats its own value.
    if ((Apart && FSegments.size() > 0 && std::all_of(FSegments.begin(), FSegments.end(), [](const TSegment& Each) { return !Each.Threshold; })) ||
        ValuesApart())
        return std::nullopt;
    std::set<std::string> Seen;
    for (std::string& Value : Values())
        if (!Seen.insert(Value).second)
            return Value;
    return std::nullopt;
}

// Quotes a field just when a comma, a quote or a line break would otherwise be misread, and
// doubles the quotes inside: a"b is written as "a""b". TCsvReader reads the result back as the
// same text.
std::string CsvField(std::string_view Text)
{
    if (Text.find_first_of(",\"\n\r") == std::string_view::npos)
        return std::string(Text);
    std::string Field = "\"";
    for (const char c : Text) {
        Field += c;
        if (c == '"')
            Field += '"';
    }
    return Field + '"';
}

// Reads one row and the number of the line it starts on; false at the end of the text. The
// reader's position and line are stored at the very end, so a last row dropped for want of its
// line break leaves them just after the last complete row. Row may have been overwritten even when
// the result is false.
bool TCsvReader::Next(std::vector<std::string>& Row, std::size_t& Line)
{
    std::size_t Fields = 0;
    const auto Field = [&]() -> std::string& {
        // Strings from the previous row are cleared and used again, which saves allocations over a
        // long file; the resize at the end cuts those this row did not need.
        if (Row.size() <= Fields)
            Row.emplace_back();
        std::string& Next = Row[Fields++];
        Next.clear();
        return Next;
    };
    const std::size_t Size = FText.size();
    std::size_t p = FPosition;
    std::size_t Lines = FLine;
    if (p >= Size)
        return false;
    // Taken afresh at each comma, because growing Row can move its strings and leave an older
    // pointer dangling.
    std::string* Current = &Field();
    while (true) {
        if (p >= Size) {
            // The last line without its line break.
            if (FDropUnended)
                return false;
            break;
        }
        const char c = FText[p];
        // A quote opens a quoted field just at the field's start; in 5" it is plain text. Text
        // after the closing quote is added to the same field.
        if (c == '"' && Current->empty()) {
            // A quoted field: up to the quote that is not doubled.
            for (++p; p < Size; ++p) {
                if (FText[p] == '"') {
                    if (p + 1 < Size && FText[p + 1] == '"')
                        ++p;
                    else
                        break;
                }
                // Line breaks inside quotes count as lines, so the numbers given for later rows
                // still match the file.
                Lines += FText[p] == '\n' ? 1 : 0;
                *Current += FText[p];
            }
            // When the closing quote is missing, p is already at Size and must not pass it; the
            // row then ends as one without its line break.
            p = std::min(p + 1, Size);
            continue;
        }
        if (c == ',') {
            Current = &Field();
            ++p;
        } else if (c == '\n' || (c == '\r' && p + 1 < Size && FText[p + 1] == '\n')) {
            p += c == '\r' ? 2 : 1;
            ++Lines;
            break;
        } else {
            // Plain text up to the next comma, quote or line end.
            std::size_t Stop = p + 1;
            // The search starts one past p, so at least one character is taken each time. That is
            // how a quote in mid-field, or a carriage return without a line feed, becomes text
            // instead of stalling the loop.
            while (Stop < Size && FText[Stop] != ',' && FText[Stop] != '\n' && FText[Stop] != '\r' && FText[Stop] != '"')
                ++Stop;
            Current->append(FText.data() + p, Stop - p);
            p = Stop;
        }
    }
    Row.resize(Fields);
    // The line the row began on: FLine is moved on to the next row just after this.
    Line = FLine;
    FLine = Lines;
    FPosition = FEnd = p;
    return true;
}

// Gathers all the rows; Lines[r] is the line on which row r starts. An empty line is kept as a row
// of one empty field, and a line break at the end of the text adds no row.
TCsvTable ReadCsv(std::string_view Text, bool DropUnended)
{
    TCsvTable Table;
    TCsvReader Reader(Text, DropUnended);
    std::vector<std::string> Row;
    std::size_t Line = 0;
    while (Reader.Next(Row, Line)) {
        Table.Rows.push_back(Row);
        Table.Lines.push_back(Line);
    }
    Table.End = Reader.End();
    return Table;
}

// Reads a design into numbered runs: the header fixes which parameter each column sets, and
// Defaults supplies those without a column. Columns may come in any order. The first fault found
// ends the reading, except that unknown columns are gathered into one message.
TDesign ReadDesign(const std::string& Bytes, const std::string& Name, const TRunParameters& Defaults)
{
    TDesign Design;
    // Taken over the bytes as given, before the byte-order mark is removed, so it identifies the
    // file and not its meaning: a changed line ending changes the hash.
    Design.Hash = Sha256Hex(Bytes);
    // A spreadsheet's "CSV UTF-8" starts with a byte-order mark; it is no part of the first name.
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    const std::string_view Text =
        std::string_view(Bytes).substr(std::string_view(Bytes).starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0);
    const TCsvTable Table = ReadCsv(Text, false);
    if (Table.Rows.empty())
        Refuse("--design " + Name + ": the file is empty; its first row names the columns (threshold, death_age, seed, aging, random)");
    std::vector<std::string> Unknown;
    std::vector<int> Column;
    for (const std::string& Named : Table.Rows.front()) {
        // "threshold, death_age" names two columns, as a person writing it means.
        const std::size_t First = Named.find_first_not_of(" \t"), Last = Named.find_last_not_of(" \t");
        const std::string Field = First == std::string::npos ? std::string() : Named.substr(First, Last + 1 - First);
        const auto Known = std::find(std::begin(DesignColumns), std::end(DesignColumns), Field);
        if (Known == std::end(DesignColumns))
            Unknown.push_back("'" + Visible(Field) + "'");
        else if (std::find(Design.Columns.begin(), Design.Columns.end(), Field) != Design.Columns.end())
            Refuse("--design " + Name + ": the column '" + Field + "' is named twice");
        Design.Columns.push_back(Field);
        // The column's place in DesignColumns, by which the switch below tells the fields apart.
        // An unknown name gets the index past the end, which is never used because the header is
        // refused before any row is read.
        Column.push_back(int(Known - std::begin(DesignColumns)));
    }
    if (!Unknown.empty()) {
        std::string List;
        for (const std::string& Each : Unknown)
            List += (List.empty() ? "" : ", ") + Each;
        Refuse("--design " + Name + ": unknown column" + (Unknown.size() > 1 ? "s " : " ") + List +
               " (the columns are threshold, death_age, seed, aging, random; the first row names them)");
    }
    std::map<std::string, std::size_t> Keys;
    for (std::size_t r = 1; r < Table.Rows.size(); ++r) {
        const std::vector<std::string>& Row = Table.Rows[r];
        const std::string Where = "--design " + Name + ", line " + std::to_string(Table.Lines[r]) + ": ";
        if (Row.size() == 1 && Row.front().empty())
            continue; // an empty line
        // Compared with the header's width before the fields are read, since the loop below looks
        // up a column for each field of the row.
        if (Row.size() != Column.size())
            Refuse(Where + std::to_string(Row.size()) + " fields where the header names " + std::to_string(Column.size()));
        TRunParameters Run = Defaults;
        // Counted from the runs kept so far, so empty lines leave no gaps in the numbers.
        Run.Number = Design.Runs.size() + 1;
        for (std::size_t c = 0; c < Row.size(); ++c) {
            const std::string& Field = Row[c];
            // A control character (a NUL, a line break in quotes) would cut or split the messages
            // and the summary's line that carry the field; a tab does neither.
            if (const auto Control = std::find_if(Field.begin(), Field.end(),
                                                  [](unsigned char b) { return (b < 0x20 && b != '\t') || b == 0x7F; });
                Control != Field.end())
                Refuse(Where + "the " + DesignColumns[Column[c]].data() + " '" + Visible(Field) +
                       "' holds a control character; a field is text of one line");
            // The case numbers are positions in DesignColumns, and the default case covers both
            // aging and random: reordering that array means changing this switch.
            switch (Column[c]) {
            case 0:
                Run.ThreshText = Field;
                break;
            case 1:
                Run.DeathText = Field;
                break;
            case 2: {
                const std::optional<std::int64_t> Seed = WholeNumber(Field);
                // An empty field clears even a seed that came with the defaults. It is tested
                // first because the checks after it look at the field's first character.
                if (Field.empty())
                    Run.Seed.reset();
                else if (!Seed || *Seed < 0 || *Seed > std::int64_t(UINT32_MAX) || Field[0] == '+' || Field[0] == '-')
                    Refuse(Where + "the seed '" + Field + "' is not a whole number from 0 to 4294967295");
                else
                    Run.Seed = std::uint32_t(*Seed);
                break;
            }
            default:
                if (Field != "on" && Field != "off")
                    Refuse(Where + DesignColumns[Column[c]].data() + " takes on or off, not '" + Field + "'");
                (Column[c] == 3 ? Run.Aging : Run.Random) = Field == "on";
            }
        }
        // Waits until the whole row is read, because the seed may stand after the random column or
        // either may come from the defaults.
        if (Run.Random && !Run.Seed)
            Refuse(Where + "random cells need a seed");
        // A row that is an earlier row's run again (one value written two ways, a seed without
        // random cells) would run it twice.
        if (const auto [Earlier, New] = Keys.emplace(RunKey(Run), Table.Lines[r]); !New)
            Refuse(Where + "the run of line " + std::to_string(Earlier->second) + " again; a design runs each run once");
        Design.Runs.push_back(std::move(Run));
    }
    if (Design.Runs.empty())
        Refuse("--design " + Name + ": no runs below the header");
    return Design;
}

// K padded with zeros to the width of N, so 3 of 12 gives "03" and the labels of one split sort as
// text in the order of their numbers.
std::string TShard::Label() const
{
    std::string Text = std::to_string(K);
    const std::size_t Width = std::to_string(N).size();
    return std::string(Width > Text.size() ? Width - Text.size() : 0, '0') + Text;
}

// Reads which slice of how many this process is to do, K counted from 1: "3/8" is the third of
// eight. The word slurm takes both numbers from the environment of a Slurm array task instead.
TShard ShardOf(std::string_view Text)
{
    TShard Shard;
    if (Text == "slurm") {
        // A variable that is not a whole number is treated like one that is not set.
        const auto Variable = [](const char* Name) -> std::optional<std::int64_t> {
            const char* Value = std::getenv(Name);
            return Value ? WholeNumber(Value) : std::nullopt;
        };
        const std::optional<std::int64_t> Id = Variable("SLURM_ARRAY_TASK_ID");
        const std::optional<std::int64_t> Min = Variable("SLURM_ARRAY_TASK_MIN");
        const std::optional<std::int64_t> Count = Variable("SLURM_ARRAY_TASK_COUNT");
        if (!Id || !Min || !Count)
            Refuse("--shard slurm: this is not a task of a Slurm job array (SLURM_ARRAY_TASK_ID, "
                   "SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT are not all set)");
        if (*Count < 1 || *Id < *Min || *Id - *Min >= *Count)
            Refuse("--shard slurm: the array task " + std::to_string(*Id) + " is not one of " + std::to_string(*Count) +
                   " from " + std::to_string(*Min) + " (the array's indices must be contiguous)");
        // The array may start at any index: with a minimum of 5 and a count of 4, task 7 is slice
        // 3 of 4.
        Shard.K = std::size_t(*Id - *Min + 1);
        Shard.N = std::size_t(*Count);
        return Shard;
    }
    const std::size_t Slash = Text.find('/');
    const std::optional<std::int64_t> K = Slash == std::string_view::npos ? std::nullopt : WholeNumber(Text.substr(0, Slash));
    const std::optional<std::int64_t> N = Slash == std::string_view::npos ? std::nullopt : WholeNumber(Text.substr(Slash + 1));
    // The missing numbers are tested first, which keeps the look at the characters after them
    // inside the text: "3/" has no N and goes no further.
    if (!K || !N || Text[0] == '+' || Text[Slash + 1] == '+' || *N < 1 || *N > 1'000'000)
        Refuse("--shard takes K/N (the K-th of N slices, N from 1 to 1000000) or slurm, not '" + std::string(Text) + "'");
    if (*K < 1 || *K > *N)
        Refuse("--shard " + std::string(Text) + ": K is from 1 to " + std::to_string(*N));
    Shard.K = std::size_t(*K);
    Shard.N = std::size_t(*N);
    return Shard;
}

// Joins runs of consecutive numbers for a message: 1, 2, 3, 7, 9, 10 becomes "1-3, 7, 9-10". The
// numbers are expected in rising order; others are still listed, but in more pieces. An empty list
// gives empty text.
std::string NumberRanges(const std::vector<std::size_t>& Numbers)
{
    std::string Text;
    for (std::size_t n = 0; n < Numbers.size();) {
        std::size_t m = n;
        // m moves to the last number of the run that starts at n; where it stays at n, the number
        // stands alone without a dash.
        while (m + 1 < Numbers.size() && Numbers[m + 1] == Numbers[m] + 1)
            ++m;
        Text += (Text.empty() ? "" : ", ") + std::to_string(Numbers[n]);
        if (m > n)
            Text += "-" + std::to_string(Numbers[m]);
        n = m + 1;
    }
    return Text;
}
