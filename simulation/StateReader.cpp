// The state file's reader: lines read a piece at a time and never longer than the format allows,
// so that memory stays bounded whatever the file holds; each line checked as it comes, and refused
// with its number.
#include "simulation/StateFile.h"
#include "simulation/HexReal.h"
#include "simulation/StateFormat.h"
#include "simulation/StateInvariants.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace StateFormat;

namespace {

// The lines of a state file, from a text in memory or read from a file a piece at a time, so that
// memory stays bounded whatever the file holds. A line is handed out without its line feed (and
// without a carriage return before it); it stays valid until the next call.
class TLines {
public:
    enum class TGot { Line, EndOfFile, NoLineFeed, TooLong };

    explicit TLines(std::string_view Text) : FAvail(Text) {}
    explicit TLines(int Fd, std::size_t BufferSize = std::size_t(1) << 20) : FFd(Fd), FBuffer(BufferSize) {}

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

// Reads a whole state, or with HeaderOnly its lines up to "cells" and no cell. With WantCols and
// WantRows above 0 a state of another grid is refused at its grid line, and so is one that Check
// (when given) finds a reason against.
TSavedState Parse(TLines& Lines, std::int64_t MaxCells, std::int32_t WantCols = 0, std::int32_t WantRows = 0,
                  const TGridCheck* Check = nullptr, bool HeaderOnly = false)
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
    if (State.Version >= 3) {
        State.RunLine = Reader.Line() + 1;
        State.Run = ReadRun(Reader);
    }
    Reader.Expect("cells", "\"cells\"", "expected \"cells\"");
    if (HeaderOnly)
        return State;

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

TSavedState ReadStateHeader(const std::string& Path)
{
    const TFd File{::open(Path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (File.Fd < 0)
        throw std::runtime_error(std::string("cannot read: ") + std::strerror(errno));
    // Room for the longest line before the cells (a text of StateFileMaxText bytes, each escaped),
    // and little more: a kept file is checked by its header, however many cells follow.
    TLines Lines(File.Fd, std::size_t(8) << 10);
    return Parse(Lines, StateFileMaxCells, 0, 0, nullptr, true);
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
