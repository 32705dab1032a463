#include "simulation/StateFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <vector>

namespace {

// The "C" locale for this thread while it lives, so a real's point never depends on the process
// locale that Qt sets.
class TCLocale {
public:
    TCLocale() : FLocale(newlocale(LC_ALL_MASK, "C", locale_t(nullptr))), FSaved(uselocale(FLocale)) {}
    ~TCLocale()
    {
        uselocale(FSaved);
        freelocale(FLocale);
    }
    TCLocale(const TCLocale&) = delete;
    TCLocale& operator=(const TCLocale&) = delete;
    locale_t Locale() const { return FLocale; }

private:
    locale_t FLocale;
    locale_t FSaved;
};

// Hexadecimal text of an 80-bit real; needs the "C" locale in force.
std::string HexText(long double Value)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, "%La", Value);
    return Text;
}

const char* RoundingName(TRounding Mode)
{
    return Mode == TRounding::ToNearest ? "to-nearest" : "toward-zero";
}

struct TCellLine {
    std::int32_t State, BirthStep, Age, Shade;
    long double Potential, Next;
};

// Reads one state file line by line and refuses with the number of the line at fault.
class TStateReader {
public:
    TStateReader(std::string_view Text, const TCLocale& Locale) : FText(Text), FLocale(Locale.Locale()) {}

    [[noreturn]] void Refuse(const std::string& Reason) const
    {
        throw std::runtime_error("line " + std::to_string(FLine) + ": " + Reason);
    }

    // The next line without its line feed; split into words at single spaces.
    std::vector<std::string_view> NextLine(const char* What)
    {
        ++FLine;
        if (FText.empty())
            Refuse(std::string("the file ends where ") + What + " should be");
        const std::size_t End = FText.find('\n');
        if (End == std::string_view::npos)
            Refuse("the line does not end with a line feed (the file is cut short)");
        const std::string_view Line = FText.substr(0, End);
        FText.remove_prefix(End + 1);
        std::vector<std::string_view> Words;
        std::size_t Start = 0;
        for (;;) {
            const std::size_t Space = Line.find(' ', Start);
            Words.push_back(Line.substr(Start, Space == std::string_view::npos ? Space : Space - Start));
            if (Space == std::string_view::npos)
                break;
            Start = Space + 1;
        }
        return Words;
    }

    // A line that is exactly Expected, else a refusal for Reason.
    void Expect(std::string_view Expected, const std::string& Reason)
    {
        ++FLine;
        const std::size_t End = FText.find('\n');
        if (End == std::string_view::npos || FText.substr(0, End) != Expected)
            Refuse(FText.empty() ? "the file ends too early" : Reason);
        FText.remove_prefix(End + 1);
    }

    // A line "<Key> <integer>..." with Count integers.
    std::vector<std::int32_t> KeyedIntegers(std::string_view Key, std::size_t Count)
    {
        const std::vector<std::string_view> Words = NextLine(std::string(Key).c_str());
        if (Words.size() != Count + 1 || Words[0] != Key)
            Refuse("expected \"" + std::string(Key) + "\" and " + std::to_string(Count) + " number(s)");
        std::vector<std::int32_t> Values;
        for (std::size_t n = 1; n < Words.size(); ++n)
            Values.push_back(Integer(Words[n], std::string(Key)));
        return Values;
    }

    // A decimal integer as this program writes it: no sign but a minus, no leading zeros.
    std::int32_t Integer(std::string_view Word, const std::string& What) const
    {
        std::string_view Digits = Word;
        const bool Negative = !Digits.empty() && Digits.front() == '-';
        if (Negative)
            Digits.remove_prefix(1);
        bool Canonical = !Digits.empty() && Digits.size() <= 10 &&
                         Digits.find_first_not_of("0123456789") == std::string_view::npos &&
                         (Digits.size() == 1 || Digits.front() != '0') && !(Negative && Digits == "0");
        long long Value = 0;
        if (Canonical) {
            for (const char Digit : Digits)
                Value = Value * 10 + (Digit - '0');
            Value = Negative ? -Value : Value;
            Canonical = Value >= INT32_MIN && Value <= INT32_MAX;
        }
        if (!Canonical)
            Refuse("the " + What + " '" + std::string(Word) + "' is not a 32-bit decimal integer");
        return std::int32_t(Value);
    }

    // A hexadecimal real exactly as "%La" writes it, so that it reads back to the same bits.
    long double Real(std::string_view Word, const std::string& What) const
    {
        const std::string Text(Word);
        char* End = nullptr;
        const long double Value = strtold_l(Text.c_str(), &End, FLocale);
        if (Text.empty() || End != Text.c_str() + Text.size() || HexText(Value) != Text)
            Refuse("the " + What + " '" + Text + "' is not a hexadecimal real as this program writes it");
        return Value;
    }

    bool AtEnd() const { return FText.empty(); }
    void Skip() { ++FLine; }

private:
    std::string_view FText;
    locale_t FLocale;
    int FLine = 0;
};

} // namespace

std::string WriteState(TSimulation& Sim)
{
    Sim.SyncCells();
    const TCLocale Locale;
    std::string Text;
    Text.reserve(64 + Sim.Cells.Data().size() * 64);
    Text += StateFileHeader;
    Text += "\ngrid " + std::to_string(Sim.ColCount) + " " + std::to_string(Sim.RowCount);
    Text += "\nstep " + std::to_string(Sim.StepCount);
    Text += std::string("\nrounding ") + RoundingName(Sim.Rounding);
    Text += "\ncells\n";
    const std::vector<TCell>& Cells = Sim.Cells.Data();
    const auto& Next = Sim.NextPotential.Data();
    for (std::size_t n = 0; n < Cells.size(); ++n) {
        const TCell& c = Cells[n];
        Text += std::to_string(c.State()) + ' ' + std::to_string(c.BirthStep) + ' ' + std::to_string(c.Age) + ' ' +
                std::to_string(c.Shade) + ' ' + HexText(c.Potential) + ' ' + HexText(Next[n]) + '\n';
    }
    Text += "end\n";
    return Text;
}

void ReadState(std::string_view Text, TSimulation& Sim)
{
    const TCLocale Locale;
    TStateReader Reader(Text, Locale);
    // The first line tells a state file of this version from anything else.
    Reader.Expect(StateFileHeader, "not an Orvendale state file (expected \"" + std::string(StateFileHeader) + "\")");
    const std::vector<std::int32_t> Grid = Reader.KeyedIntegers("grid", 2);
    if (Grid[0] != Sim.ColCount || Grid[1] != Sim.RowCount)
        Reader.Refuse("the state is of a " + std::to_string(Grid[0]) + "x" + std::to_string(Grid[1]) +
                      " grid, this run's grid is " + std::to_string(Sim.ColCount) + "x" + std::to_string(Sim.RowCount));
    const std::int32_t StepCount = Reader.KeyedIntegers("step", 1)[0];
    const std::vector<std::string_view> RoundingLine = Reader.NextLine("the rounding mode");
    TRounding Rounding = TRounding::ToNearest;
    if (RoundingLine.size() == 2 && RoundingLine[0] == "rounding" && RoundingLine[1] == "to-nearest")
        Rounding = TRounding::ToNearest;
    else if (RoundingLine.size() == 2 && RoundingLine[0] == "rounding" && RoundingLine[1] == "toward-zero")
        Rounding = TRounding::TowardZero;
    else
        Reader.Refuse("expected \"rounding to-nearest\" or \"rounding toward-zero\"");
    Reader.Expect("cells", "expected \"cells\"");

    std::vector<TCellLine> Lines(Sim.Cells.Data().size());
    for (TCellLine& Cell : Lines) {
        const std::vector<std::string_view> Words = Reader.NextLine("a cell");
        if (Words.size() != 6)
            Reader.Refuse("expected a cell: State BirthStep Age Shade Potential NextPotential");
        Cell.State = Reader.Integer(Words[0], "State");
        Cell.BirthStep = Reader.Integer(Words[1], "BirthStep");
        Cell.Age = Reader.Integer(Words[2], "Age");
        Cell.Shade = Reader.Integer(Words[3], "Shade");
        Cell.Potential = Reader.Real(Words[4], "Potential");
        Cell.Next = Reader.Real(Words[5], "NextPotential");
        // What the model can produce: a state of 0 or 1, a potential from +0 to 1, and a sum of
        // at most the cell's potential and eight ninths.
        if (Cell.State != 0 && Cell.State != 1)
            Reader.Refuse("State must be 0 or 1");
        if (!(Cell.Potential >= 0 && Cell.Potential <= 1) || std::signbit(Cell.Potential))
            Reader.Refuse("Potential must lie from 0 to 1");
        if (!(Cell.Next >= 0 && Cell.Next < 2) || std::signbit(Cell.Next))
            Reader.Refuse("NextPotential must lie from 0 to below 2");
    }
    Reader.Expect("end", "expected \"end\" after the last cell");
    if (!Reader.AtEnd()) {
        Reader.Skip();
        Reader.Refuse("nothing may follow \"end\"");
    }

    Sim.StepCount = StepCount;
    Sim.Rounding = Rounding;
    std::vector<TCell>& Cells = Sim.Cells.Data();
    auto& Next = Sim.NextPotential.Data();
    for (std::size_t n = 0; n < Cells.size(); ++n) {
        TCell& c = Cells[n];
        c.SetState(Lines[n].State);
        c.BirthStep = Lines[n].BirthStep;
        c.Age = Lines[n].Age;
        c.Shade = Lines[n].Shade;
        c.Potential = Lines[n].Potential;
        Next[n] = Lines[n].Next;
    }
    Sim.CellsWritten();
}

void ReadState(std::string_view Text, TSimulation& Sim, TCanvas& Canvas)
{
    ReadState(Text, Sim);
    // The picture a step would have left: every cell in its shade, in the grid's order.
    for (const TCell& c : Sim.Cells.Data())
        c.Draw(Canvas);
}
