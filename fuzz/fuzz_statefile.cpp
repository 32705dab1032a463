// Fuzzes the state file reader: whatever the bytes, it either refuses them with a line number and
// leaves the grid as it was, or accepts a state the model can reach, which the writer writes back
// as the same text (for a file of the current version with plain line feeds).
//
// A changed byte of a current file is mostly caught by its checksum; so that the checks behind the
// checksum are reached too, every input whose checksum line can be found is tried a second time
// with the checksum that fits it.
#include "fuzz/FuzzCommon.h"
#include "simulation/StateFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

TSimulation& Grid(TCanvas*& CanvasOut)
{
    // A grid of 3 x 2 cells keeps a whole file within reach of the fuzzer.
    static TSimulation Sim(12, 8);
    static TCanvas Canvas(12, 8);
    static const bool Created = (Sim.CreateCells(false, Canvas), true);
    (void)Created;
    CanvasOut = &Canvas;
    return Sim;
}

// What every state the model reaches holds, checked on the grid that accepted the text.
void CheckReachable(const TSimulation& Sim, const std::string& Text)
{
    if (Sim.StepCount < 0 || (Sim.StepCount > 0 && Sim.Rounding != TRounding::TowardZero))
        Finding("accepted a step count or rounding the model cannot produce", Text);
    const std::vector<TCell>& Cells = Sim.Cells.Data();
    const auto& Next = Sim.NextPotential.Data();
    for (std::size_t n = 0; n < Cells.size(); ++n) {
        const TCell& c = Cells[n];
        const bool Potential = c.Potential >= 0 && c.Potential <= 1 && !std::signbit(c.Potential);
        const bool Committed = !(Next[n] > 0) || (Next[n] > 1 ? 1.0L : Next[n]) == c.Potential;
        const bool Developed = c.State() == 1 && c.BirthStep >= 0 && c.BirthStep < Sim.StepCount && c.Age >= 0 &&
                               c.Age <= Sim.StepCount - 1 - c.BirthStep;
        const bool Undeveloped = c.State() == 0 && c.Shade == 0 && c.Age >= 0;
        if (!Potential || !Committed || !(Developed || Undeveloped))
            Finding("accepted a cell the model cannot produce", Text);
    }
}

void Try(const std::string& Text)
{
    TCanvas* Canvas = nullptr;
    TSimulation& Sim = Grid(Canvas);
    const std::string Before = WriteState(Sim);
    try {
        ReadState(Text, Sim, *Canvas);
    } catch (const std::runtime_error& Refused) {
        if (std::string_view(Refused.what()).substr(0, 5) != "line ")
            Finding("message without a line", Refused.what());
        if (WriteState(Sim) != Before)
            Finding("refused, but the grid changed", Refused.what());
        return;
    }
    CheckReachable(Sim, Text);
    // A file of version 2 or 3 with plain line feeds is the one canonical form of the state (and
    // the run) it holds.
    if (Text.find('\r') != std::string::npos)
        return;
    if (Text.rfind(StateFileVersion2Header, 0) == 0 && WriteState(Sim) != Text)
        Finding("accepted a text the writer does not write", WriteState(Sim));
    if (Text.rfind(StateFileHeader, 0) == 0) {
        const std::optional<TStateRun> Run = ParseState(Text).Run;
        if (!Run)
            Finding("a file of version 3 read without its run", Text);
        else if (WriteState(Sim, *Run) != Text)
            Finding("accepted a text the writer does not write", WriteState(Sim, *Run));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    Try(Text);
    const std::size_t Checksum = Text.rfind("\ncrc32 ");
    if (Checksum != std::string::npos && Text.size() >= Checksum + 15 && Text.find('\r') == std::string::npos) {
        char Digits[16];
        std::snprintf(Digits, sizeof Digits, "%08x", Crc32(0, Text.data(), Checksum + 1));
        std::string Fitted = Text;
        Fitted.replace(Checksum + 7, 8, Digits);
        if (Fitted != Text)
            Try(Fitted);
    }
    return 0;
}
