#include "simulation/StateFile.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const char* RoundingName(TRounding Mode)
{
    return Mode == TRounding::ToNearest ? "to-nearest" : "toward-zero";
}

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
        for (std::uint32_t n = 0; n < 256; ++n)
            for (std::size_t k = 1; k < 8; ++k)
                T[k][n] = T[0][T[k - 1][n] & 0xFF] ^ (T[k - 1][n] >> 8);
    }
};
const TCrcTables CrcTables;

// The longest line of each kind this program writes, with room to spare: a cell line of the widest
// integers and reals is under 100 characters. A longer line is refused before more is read.
constexpr std::size_t MaxHeaderLine = 64;
constexpr std::size_t MaxCellLine = 128;

// The lines of a state file, from a text in memory or read from a file a piece at a time, so that
// memory stays bounded whatever the file holds. A line is handed out without its line feed (and
// without a carriage return before it); it stays valid until the next call.
class TLines {
public:
    enum class TGot { Line, EndOfFile, NoLineFeed, TooLong };

    explicit TLines(std::string_view Text) : FAvail(Text) {}
    explicit TLines(int Fd) : FFd(Fd), FBuffer(std::size_t(1) << 20) {}

    TGot Next(std::string_view& Line, std::size_t MaxLength)
    {
        for (;;) {
            const std::size_t Window = std::min(FAvail.size(), MaxLength + 2);
            if (const void* Feed = Window ? std::memchr(FAvail.data(), '\n', Window) : nullptr) {
                const std::size_t Length = std::size_t(static_cast<const char*>(Feed) - FAvail.data());
                Line = FAvail.substr(0, Length);
                FAvail.remove_prefix(Length + 1);
                if (!Line.empty() && Line.back() == '\r')
                    Line.remove_suffix(1);
                return Line.size() > MaxLength ? TGot::TooLong : TGot::Line;
            }
            if (FAvail.size() >= MaxLength + 2)
                return TGot::TooLong;
            if (!Fill())
                return FAvail.empty() ? TGot::EndOfFile : TGot::NoLineFeed;
        }
    }

    // Whether nothing follows what was read.
    bool AtEnd() { return FAvail.empty() && !Fill(); }

private:
    // Reads more after what is left; false when the file has no more.
    bool Fill()
    {
        if (FFd < 0)
            return false;
        const std::size_t Left = FAvail.size();
        if (Left)
            std::memmove(FBuffer.data(), FAvail.data(), Left);
        for (;;) {
            const ssize_t Got = ::read(FFd, FBuffer.data() + Left, FBuffer.size() - Left);
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got < 0)
                throw std::runtime_error(std::string("cannot read: ") + std::strerror(errno));
            FAvail = std::string_view(FBuffer.data(), Left + std::size_t(Got));
            return Got > 0;
        }
    }

    std::string_view FAvail;
    int FFd = -1;
    std::vector<char> FBuffer;
};

// A decimal integer as this program writes it: no sign but a minus, no leading zeros, 32 bits.
bool ParseInteger(std::string_view Word, std::int32_t& Value)
{
    const bool Negative = !Word.empty() && Word.front() == '-';
    std::string_view Digits = Word.substr(Negative ? 1 : 0);
    if (Digits.empty() || Digits.size() > 10 || (Digits.size() > 1 && Digits.front() == '0') ||
        (Negative && Digits == "0"))
        return false;
    std::int64_t Sum = 0;
    for (const char Digit : Digits) {
        if (Digit < '0' || Digit > '9')
            return false;
        Sum = Sum * 10 + (Digit - '0');
    }
    Sum = Negative ? -Sum : Sum;
    if (Sum < std::numeric_limits<std::int32_t>::min() || Sum > std::numeric_limits<std::int32_t>::max())
        return false;
    Value = std::int32_t(Sum);
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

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

namespace {

char* WriteInteger(char* Out, std::int32_t Value)
{
    return std::to_chars(Out, Out + 12, Value).ptr;
}

// The shade steps K = 255 / D (truncated toward zero) that some death age D gives: 0 and, with
// either sign, every 255 / m for a whole m from 1 up.
bool IsShadeStep(std::int64_t K)
{
    const std::int64_t k = K < 0 ? -K : K;
    return k == 0 || (k <= 255 && 255 / (255 / k) == k);
}

// Whether a developed cell's Shade is 255 - K x Age (in wrapping 32-bit arithmetic) for some shade
// step K, as the step that last drew it computed it.
bool ShadeFits(std::int32_t Shade, std::int32_t Age)
{
    const std::int64_t Difference = 255 - std::int64_t(Shade);
    // Below this Age no product K x Age wraps, so K is the quotient itself.
    if (Age < 8000000)
        return Difference % Age == 0 && IsShadeStep(Difference / Age);
    for (std::int64_t K = -255; K <= 255; ++K)
        if (IsShadeStep(K) && std::uint32_t(K * Age) == std::uint32_t(Difference))
            return true;
    return false;
}

// What makes a cell impossible in a state at StepCount, or nothing when the model can reach it.
//
// What every set-up and step leaves, whatever the parameters and their changes between steps:
// - State is 0 or 1; Potential is +0 or a positive value up to 1 (it only grows and is capped).
// - NextPotential is +0 (a set-up or a cell without a developed neighbour) or a sum from the cell's
//   potential up to below 2, and the commit then made Potential that sum capped at 1.
// - BirthStep is 0 (a set-up) or the StepCount of a step that ran, so at most StepCount - 1.
// - Shade is 0 for an undeveloped cell (State x ...); a developed cell has Age from 0 (it developed
//   in the last aging pass or since) up to the steps since its BirthStep, and Shade 255 - K x Age
//   with the K of the step that drew it. Age is never negative: the aging pass gives StepCount -
//   BirthStep, or 0; a set-up leaves an undeveloped cell's old Age standing.
// - At step 0 nothing has run since a set-up: no cell is developed, NextPotential is +0, every
//   potential 0 or a seed's 1. While the rounding is still to nearest no step has ever run: every
//   Age is still 0 as well.
std::string CellProblem(const TSavedCell& c, std::int32_t StepCount, TRounding Rounding)
{
    if (c.State != 0 && c.State != 1)
        return "State must be 0 or 1";
    if (!(c.Potential >= 0 && c.Potential <= 1) || std::signbit(c.Potential))
        return "Potential must lie from 0 to 1";
    if (!(c.Next >= 0 && c.Next < 2) || std::signbit(c.Next))
        return "NextPotential must lie from 0 to below 2";
    if (c.Next > 0 && (c.Next > 1 ? 1.0L : c.Next) != c.Potential)
        return "NextPotential is not 0 and the Potential is not what a step commits from it (NextPotential, "
               "at most 1)";
    const std::int32_t LastStep = StepCount > 0 ? StepCount - 1 : 0;
    if (c.BirthStep < 0 || c.BirthStep > LastStep)
        return "BirthStep must lie from 0 to " + std::to_string(LastStep) + " in a state at step " +
               std::to_string(StepCount);
    if (c.Age < 0)
        return "Age must not be negative";
    if (c.State == 1) {
        if (StepCount == 0)
            return "a cell is developed at step 0, before any step";
        if (c.Age > StepCount - 1 - c.BirthStep)
            return "a developed cell's Age must lie from 0 to " + std::to_string(StepCount - 1 - c.BirthStep) +
                   ", the steps since its BirthStep";
        if (c.Age == 0 ? c.Shade != 255 : !ShadeFits(c.Shade, c.Age))
            return "a developed cell of Age " + std::to_string(c.Age) + " cannot have Shade " + std::to_string(c.Shade) +
                   " (255 - K x Age for a shade step K = 255 / death age)";
    } else if (c.Shade != 0) {
        return "an undeveloped cell has Shade 0";
    }
    if (StepCount == 0) {
        if (c.Next != 0)
            return "NextPotential must be 0 at step 0, after a set-up";
        if (c.Potential != 0 && c.Potential != 1)
            return "Potential must be 0 or 1 at step 0, after a set-up";
    }
    if (Rounding == TRounding::ToNearest && c.Age != 0)
        return "Age must be 0 before the first step (the rounding is still to nearest)";
    return {};
}

// A parameter's text as a state file holds it: a backslash doubled, a control character (and
// DEL) as \xHH; every other byte as it is.
std::string EscapedText(std::string_view Text)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Escaped;
    for (const char c : Text) {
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
        if (Escaped[n + 1] != 'x' || High < 0 || Low < 0 || (Value >= 0x20 && Value != 0x7F))
            return std::nullopt;
        Text += char(Value);
        n += 3;
    }
    return Text;
}

// Reads one state file line by line and refuses with the number of the line at fault.
class TStateReader {
public:
    explicit TStateReader(TLines& Lines) : FLines(Lines) {}

    [[noreturn]] void Refuse(const std::string& Reason) const
    {
        throw std::runtime_error("line " + std::to_string(FLine) + ": " + Reason);
    }

    // The next line; What names what it should hold, for a file that ends early. The line goes
    // into the checksum unless it is the checksum's own.
    std::string_view Next(const char* What, std::size_t MaxLength, bool Summed = true)
    {
        ++FLine;
        std::string_view Line;
        switch (FLines.Next(Line, MaxLength)) {
        case TLines::TGot::Line:
            break;
        case TLines::TGot::EndOfFile:
            Refuse(std::string("the file ends where ") + What + " should be");
        case TLines::TGot::NoLineFeed:
            Refuse("the line does not end with a line feed (the file is cut short)");
        case TLines::TGot::TooLong:
            Refuse(FLine == 1 ? NotAStateFile()
                              : "the line is longer than any line of a state file (expected " + std::string(What) + ")");
        }
        // The line and its line feed, which follows it in the buffer unless a carriage return
        // came first.
        if (Summed && Line.data()[Line.size()] == '\n') {
            FCrc = Crc32(FCrc, Line.data(), Line.size() + 1);
        } else if (Summed) {
            FCrc = Crc32(FCrc, Line.data(), Line.size());
            FCrc = Crc32(FCrc, "\n", 1);
        }
        return Line;
    }

    static std::string NotAStateFile()
    {
        return "not an Orvendale state file (expected \"" + std::string(StateFileHeader) + "\")";
    }

    // Splits Line at single spaces into at most Words.size() words; the number of words, or
    // Words.size() + 1 when there are more.
    template <std::size_t N>
    static std::size_t Split(std::string_view Line, std::array<std::string_view, N>& Words)
    {
        std::size_t Count = 0;
        const char* Start = Line.data();
        const char* const End = Start + Line.size();
        for (const char* p = Start;; ++p) {
            if (p != End && *p != ' ')
                continue;
            if (Count == N)
                return N + 1;
            Words[Count++] = std::string_view(Start, std::size_t(p - Start));
            if (p == End)
                return Count;
            Start = p + 1;
        }
    }

    // A line "<Key> <integer>..." with N integers.
    template <std::size_t N>
    std::array<std::int32_t, N> Keyed(const char* Key)
    {
        const std::string_view Line = Next(Key, MaxHeaderLine);
        std::array<std::string_view, N + 1> Words;
        if (Split(Line, Words) != N + 1 || Words[0] != Key)
            Refuse("expected \"" + std::string(Key) + "\" and " + std::to_string(N) + " number(s)");
        std::array<std::int32_t, N> Values{};
        for (std::size_t n = 0; n < N; ++n)
            if (!ParseInteger(Words[n + 1], Values[n]))
                Refuse("the " + std::string(Key) + " '" + std::string(Words[n + 1]) + "' is not a 32-bit decimal integer");
        return Values;
    }

    void Expect(std::string_view Expected, const char* What, const std::string& Reason)
    {
        if (Next(What, MaxHeaderLine) != Expected)
            Refuse(Reason);
    }

    int Line() const { return FLine; }
    std::uint32_t Crc() const { return FCrc; }
    TLines& Lines() { return FLines; }

private:
    TLines& FLines;
    int FLine = 0;
    std::uint32_t FCrc = 0;
};

// The lines of the run that made a state (version 3), each refused with the field it holds.
TStateRun ReadRun(TStateReader& Reader)
{
    // A text of StateFileMaxText bytes, each escaped, after its key.
    constexpr std::size_t MaxTextLine = 16 + 4 * StateFileMaxText;
    const auto Keyed = [&](const char* Key, const char* What, std::size_t MaxLength) {
        const std::string_view Line = Reader.Next(What, MaxLength);
        const std::size_t KeyLength = std::strlen(Key);
        if (Line.size() <= KeyLength || Line.substr(0, KeyLength) != Key || Line[KeyLength] != ' ')
            Reader.Refuse("expected \"" + std::string(Key) + "\" and " + What);
        return Line.substr(KeyLength + 1);
    };
    const auto Text = [&](const char* Key, const char* What) {
        const std::string_view Escaped = Keyed(Key, What, MaxTextLine);
        std::optional<std::string> Value = UnescapedText(Escaped);
        if (!Value)
            Reader.Refuse("the " + std::string(What) + " '" + std::string(Escaped) + "' holds a character or an escape this "
                          "program does not write");
        if (Value->size() > StateFileMaxText)
            Reader.Refuse("the " + std::string(What) + " is longer than " + std::to_string(StateFileMaxText) + " bytes");
        return *Value;
    };
    const auto Switch = [&](const char* Key) {
        const std::string_view Value = Reader.Next(Key, MaxHeaderLine);
        if (Value == std::string(Key) + " on")
            return true;
        if (Value != std::string(Key) + " off")
            Reader.Refuse("expected \"" + std::string(Key) + " on\" or \"" + std::string(Key) + " off\"");
        return false;
    };
    TStateRun Run;
    Run.ThreshText = Text("threshold", "threshold");
    Run.Separator = Text("separator", "separator");
    if (Run.Separator.empty())
        Reader.Refuse("the separator is empty");
    Run.DeathText = Text("death-age", "death age");
    Run.Aging = Switch("aging");
    Run.Random = Switch("random");
    const std::string_view Seed = Keyed("seed", "seed", MaxHeaderLine);
    if (Seed != "none") {
        std::uint32_t Value = 0;
        const auto [End, Error] = std::from_chars(Seed.data(), Seed.data() + Seed.size(), Value);
        if (Error != std::errc() || End != Seed.data() + Seed.size() || (Seed.size() > 1 && Seed.front() == '0'))
            Reader.Refuse("the seed '" + std::string(Seed) + "' is neither \"none\" nor a whole number from 0 to 4294967295");
        Run.Seed = Value;
    }
    const std::string_view Plan = Keyed("plan", "plan", 128);
    if (Plan != "none") {
        if (Plan.size() != 64 || Plan.find_first_not_of("0123456789abcdef") != std::string_view::npos)
            Reader.Refuse("the plan '" + std::string(Plan) + "' is neither \"none\" nor 64 lowercase hexadecimal digits");
        Run.Plan = std::string(Plan);
    }
    return Run;
}

// Reads a whole state. With WantCols and WantRows above 0 a state of another grid is refused at
// its grid line, and so is one that Check (when given) finds a reason against.
TSavedState Parse(TLines& Lines, std::int64_t MaxCells, std::int32_t WantCols = 0, std::int32_t WantRows = 0,
                  const TGridCheck* Check = nullptr)
{
    TStateReader Reader(Lines);
    TSavedState State;

    // The first line tells a state file from anything else, from its first bytes.
    const std::string_view Header = Reader.Next("the first line", MaxHeaderLine);
    constexpr std::string_view Name = "Orvendale state ";
    if (Header == "Orvendale state 1")
        State.Version = 1;
    else if (Header == StateFileVersion2Header)
        State.Version = 2;
    else if (Header == StateFileHeader)
        State.Version = 3;
    else if (Header.substr(0, Name.size()) == Name && Header.size() > Name.size() &&
             Header.find_first_not_of("0123456789", Name.size()) == std::string_view::npos)
        Reader.Refuse("a state file of version " + std::string(Header.substr(Name.size())) +
                      ", which this program cannot read (it reads versions 1 to 3)");
    else
        Reader.Refuse(TStateReader::NotAStateFile());

    const auto [Cols, Rows] = Reader.Keyed<2>("grid");
    if (Check && *Check)
        if (const std::string Problem = (*Check)(Cols, Rows); !Problem.empty())
            Reader.Refuse(Problem);
    if (Cols < 1 || Rows < 1)
        Reader.Refuse("the grid must have at least one column and one row");
    if (WantCols > 0 && (Cols != WantCols || Rows != WantRows))
        Reader.Refuse("the state is of a " + std::to_string(Cols) + "x" + std::to_string(Rows) +
                      " grid, this run's grid is " + std::to_string(WantCols) + "x" + std::to_string(WantRows));
    const std::int64_t CellCount = std::int64_t(Cols) * Rows;
    if (CellCount > MaxCells)
        Reader.Refuse("a grid of " + std::to_string(Cols) + "x" + std::to_string(Rows) +
                      " is larger than this program runs (at most " + std::to_string(MaxCells) + " cells)");
    State.ColCount = Cols;
    State.RowCount = Rows;

    State.StepCount = Reader.Keyed<1>("step")[0];
    if (State.StepCount < 0)
        Reader.Refuse("the step count must not be negative");
    const std::string_view Rounding = Reader.Next("the rounding mode", MaxHeaderLine);
    if (Rounding == "rounding to-nearest")
        State.Rounding = TRounding::ToNearest;
    else if (Rounding == "rounding toward-zero")
        State.Rounding = TRounding::TowardZero;
    else
        Reader.Refuse("expected \"rounding to-nearest\" or \"rounding toward-zero\"");
    if (State.StepCount > 0 && State.Rounding == TRounding::ToNearest)
        Reader.Refuse("a state at step " + std::to_string(State.StepCount) +
                      " rounds toward zero: the first step switches the rounding mode for good");
    if (State.Version >= 3)
        State.Run = ReadRun(Reader);
    Reader.Expect("cells", "\"cells\"", "expected \"cells\"");

    State.Cells.reserve(std::size_t(CellCount));
    std::array<std::string_view, 6> Words;
    for (std::int64_t n = 0; n < CellCount; ++n) {
        const std::string_view Line = Reader.Next("a cell", MaxCellLine);
        if (TStateReader::Split(Line, Words) != 6)
            Reader.Refuse("expected a cell: State BirthStep Age Shade Potential NextPotential");
        TSavedCell Cell;
        const char* Names[] = {"State", "BirthStep", "Age", "Shade"};
        std::int32_t* Fields[] = {&Cell.State, &Cell.BirthStep, &Cell.Age, &Cell.Shade};
        for (std::size_t f = 0; f < 4; ++f)
            if (!ParseInteger(Words[f], *Fields[f]))
                Reader.Refuse("the " + std::string(Names[f]) + " '" + std::string(Words[f]) +
                              "' is not a 32-bit decimal integer");
        if (!ReadHexReal(Words[4], Cell.Potential))
            Reader.Refuse("the Potential '" + std::string(Words[4]) + "' is not a hexadecimal real as this program writes it");
        if (!ReadHexReal(Words[5], Cell.Next))
            Reader.Refuse("the NextPotential '" + std::string(Words[5]) +
                          "' is not a hexadecimal real as this program writes it");
        if (const std::string Problem = CellProblem(Cell, State.StepCount, State.Rounding); !Problem.empty())
            Reader.Refuse(Problem);
        State.Cells.push_back(Cell);
    }

    if (State.Version >= 2) {
        const std::uint32_t Expected = Reader.Crc();
        const std::string_view Line = Reader.Next("the checksum", MaxHeaderLine, false);
        std::uint32_t Crc = 0;
        const auto [End, Error] = std::from_chars(Line.data() + std::min<std::size_t>(6, Line.size()),
                                                  Line.data() + Line.size(), Crc, 16);
        if (Line.size() != 14 || Line.substr(0, 6) != "crc32 " || Error != std::errc() ||
            End != Line.data() + Line.size() ||
            Line.find_first_not_of("0123456789abcdef", 6) != std::string_view::npos)
            Reader.Refuse("expected \"crc32\" and 8 hexadecimal digits after the last cell");
        if (Crc != Expected)
            Reader.Refuse("the checksum does not match the lines above it: the file was changed or damaged");
    }
    if (const std::string_view Last = Reader.Next("\"end\"", MaxHeaderLine); Last != "end") {
        // Version 1 has no checksum to check; a checksum line under a first line that says
        // version 1 is a later file whose first line was changed, and its cells go unchecked.
        if (State.Version == 1 && Last.starts_with("crc32 "))
            Reader.Refuse("a checksum line in a file whose first line says version 1, which has none "
                          "(a file of version 2 with its first line changed?)");
        Reader.Refuse("expected \"end\"");
    }
    if (!Lines.AtEnd())
        throw std::runtime_error("line " + std::to_string(Reader.Line() + 1) + ": nothing may follow \"end\" (a state of a " +
                                 std::to_string(Cols) + "x" + std::to_string(Rows) + " grid ends at line " +
                                 std::to_string(Reader.Line()) + ")");
    return State;
}

// Closes a file descriptor when it goes.
struct TFd {
    int Fd;
    ~TFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

void* AllocateHuge(std::size_t Bytes)
{
    constexpr std::size_t Huge = std::size_t(2) << 20;
    if (Bytes < Huge / 2) {
        if (void* Block = std::malloc(Bytes ? Bytes : 1))
            return Block;
        throw std::bad_alloc();
    }
    const std::size_t Rounded = (Bytes + Huge - 1) / Huge * Huge;
    void* Block = std::aligned_alloc(Huge, Rounded);
    if (!Block)
        throw std::bad_alloc();
    // Only a hint: where huge pages are not to be had, the block is still good.
    ::madvise(Block, Rounded, MADV_HUGEPAGE);
    return Block;
}

std::uint32_t Crc32(std::uint32_t Crc, const void* Data, std::size_t Size)
{
    const auto& T = CrcTables.T;
    const unsigned char* p = static_cast<const unsigned char*>(Data);
    std::uint32_t c = ~Crc;
    for (; Size >= 8; Size -= 8, p += 8) {
        std::uint32_t Low, High;
        std::memcpy(&Low, p, 4);
        std::memcpy(&High, p + 4, 4);
        Low ^= c;
        c = T[7][Low & 0xFF] ^ T[6][(Low >> 8) & 0xFF] ^ T[5][(Low >> 16) & 0xFF] ^ T[4][Low >> 24] ^
            T[3][High & 0xFF] ^ T[2][(High >> 8) & 0xFF] ^ T[1][(High >> 16) & 0xFF] ^ T[0][High >> 24];
    }
    for (; Size > 0; --Size, ++p)
        c = T[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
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

namespace {

// The lines of the run that made a state, each with its line feed.
std::string RunLines(const TStateRun& Run)
{
    for (const auto& [Name, Text] : {std::pair{"threshold", &Run.ThreshText}, std::pair{"separator", &Run.Separator},
                                     std::pair{"death age", &Run.DeathText}})
        if (Text->size() > StateFileMaxText)
            throw std::invalid_argument(std::string("the ") + Name + " is longer than a state file holds (" +
                                        std::to_string(StateFileMaxText) + " bytes)");
    if (Run.Separator.empty())
        throw std::invalid_argument("a state file needs the decimal separator of the threshold");
    if (!Run.Plan.empty() && (Run.Plan.size() != 64 || Run.Plan.find_first_not_of("0123456789abcdef") != std::string::npos))
        throw std::invalid_argument("a plan's identity is 64 lowercase hexadecimal digits, not '" + Run.Plan + "'");
    std::string Lines = "threshold " + EscapedText(Run.ThreshText);
    Lines += "\nseparator " + EscapedText(Run.Separator);
    Lines += "\ndeath-age " + EscapedText(Run.DeathText);
    Lines += Run.Aging ? "\naging on" : "\naging off";
    Lines += Run.Random ? "\nrandom on" : "\nrandom off";
    Lines += "\nseed " + (Run.Seed ? std::to_string(*Run.Seed) : std::string("none"));
    Lines += "\nplan " + (Run.Plan.empty() ? std::string("none") : Run.Plan);
    return Lines + "\n";
}

std::string StateText(TSimulation& Sim, const TStateRun* Run)
{
    Sim.SyncCells();
    const std::vector<TCell>& Cells = Sim.Cells.Data();
    const auto& Next = Sim.NextPotential.Data();
    std::string Text;
    // Most cells' lines are short (an undeveloped cell of potential 0 takes 20 characters), the
    // longest under 100: room for about 60 a cell, and the string grows where that is too little.
    Text.reserve(128 + Cells.size() * 60);
    Text += Run ? StateFileHeader : StateFileVersion2Header;
    Text += "\ngrid " + std::to_string(Sim.ColCount) + " " + std::to_string(Sim.RowCount);
    Text += "\nstep " + std::to_string(Sim.StepCount);
    Text += std::string("\nrounding ") + RoundingName(Sim.Rounding) + "\n";
    if (Run)
        Text += RunLines(*Run);
    Text += "cells\n";
    char Line[MaxCellLine];
    for (std::size_t n = 0; n < Cells.size(); ++n) {
        const TCell& c = Cells[n];
        char* Out = Line;
        Out = WriteInteger(Out, c.State());
        *Out++ = ' ';
        Out = WriteInteger(Out, c.BirthStep);
        *Out++ = ' ';
        Out = WriteInteger(Out, c.Age);
        *Out++ = ' ';
        Out = WriteInteger(Out, c.Shade);
        *Out++ = ' ';
        Out = HexReal(Out, c.Potential);
        *Out++ = ' ';
        Out = HexReal(Out, Next[n]);
        *Out++ = '\n';
        Text.append(Line, std::size_t(Out - Line));
    }
    char Checksum[32];
    const int Length = std::snprintf(Checksum, sizeof Checksum, "crc32 %08x\nend\n", Crc32(0, Text.data(), Text.size()));
    Text.append(Checksum, std::size_t(Length));
    return Text;
}

} // namespace

std::string WriteState(TSimulation& Sim, const TStateRun& Run)
{
    // The run's lines are checked before the cells are written out.
    RunLines(Run);
    return StateText(Sim, &Run);
}

std::string WriteState(TSimulation& Sim)
{
    return StateText(Sim, nullptr);
}

std::string ThresholdWithSeparator(const TStateRun& Run, std::string_view Separator)
{
    if (Run.Separator.empty() || Run.Separator == Separator)
        return Run.ThreshText;
    std::string Text;
    for (std::size_t At = 0;;) {
        const std::size_t Found = Run.ThreshText.find(Run.Separator, At);
        Text += Run.ThreshText.substr(At, Found - At);
        if (Found == std::string::npos)
            return Text;
        Text += Separator;
        At = Found + Run.Separator.size();
    }
}

TSavedState ParseState(std::string_view Text, std::int64_t MaxCells)
{
    TLines Lines(Text);
    return Parse(Lines, MaxCells);
}

TSavedState ReadStateFile(const std::string& Path, std::int64_t MaxCells, const TGridCheck& Check)
{
    const TFd File{::open(Path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (File.Fd < 0)
        throw std::runtime_error(std::string("cannot read: ") + std::strerror(errno));
    return ReadStateFile(File.Fd, MaxCells, Check);
}

TSavedState ReadStateFile(int Fd, std::int64_t MaxCells, const TGridCheck& Check)
{
    TLines Lines(Fd);
    return Parse(Lines, MaxCells, 0, 0, &Check);
}

std::string NamedRefusal(std::string_view Name, std::string_view Refusal)
{
    constexpr std::string_view CannotRead = "cannot read:";
    if (Refusal.substr(0, CannotRead.size()) == CannotRead)
        return "cannot read " + std::string(Name) + std::string(Refusal.substr(CannotRead.size() - 1));
    return std::string(Name) + ", " + std::string(Refusal);
}

void ApplyState(const TSavedState& State, TSimulation& Sim)
{
    if (State.ColCount != Sim.ColCount || State.RowCount != Sim.RowCount)
        throw std::runtime_error("line 2: the state is of a " + std::to_string(State.ColCount) + "x" +
                                 std::to_string(State.RowCount) + " grid, this run's grid is " +
                                 std::to_string(Sim.ColCount) + "x" + std::to_string(Sim.RowCount));
    Sim.StepCount = State.StepCount;
    Sim.Rounding = State.Rounding;
    std::vector<TCell>& Cells = Sim.Cells.Data();
    auto& Next = Sim.NextPotential.Data();
    for (std::size_t n = 0; n < Cells.size(); ++n) {
        TCell& c = Cells[n];
        const TSavedCell& Saved = State.Cells[n];
        c.SetState(Saved.State);
        c.BirthStep = Saved.BirthStep;
        c.Age = Saved.Age;
        c.Shade = Saved.Shade;
        c.Potential = Saved.Potential;
        Next[n] = Saved.Next;
    }
    Sim.CellsWritten();
}

void ApplyState(const TSavedState& State, TSimulation& Sim, TCanvas& Canvas)
{
    ApplyState(State, Sim);
    // The picture a step would have left: every cell in its shade, in the grid's order.
    for (const TCell& c : Sim.Cells.Data())
        c.Draw(Canvas);
}

void ReadState(std::string_view Text, TSimulation& Sim)
{
    TLines Lines(Text);
    ApplyState(Parse(Lines, std::int64_t(Sim.ColCount) * Sim.RowCount, Sim.ColCount, Sim.RowCount), Sim);
}

void ReadState(std::string_view Text, TSimulation& Sim, TCanvas& Canvas)
{
    TLines Lines(Text);
    ApplyState(Parse(Lines, std::int64_t(Sim.ColCount) * Sim.RowCount, Sim.ColCount, Sim.RowCount), Sim, Canvas);
}
