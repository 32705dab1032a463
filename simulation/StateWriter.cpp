// The state file's writer: the run's lines checked, then every cell in the grid's order with its
// reals in exact hexadecimal, and the checksum of it all.
#include "simulation/StateFile.h"
#include "simulation/HexReal.h"
#include "simulation/StateFormat.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

using namespace StateFormat;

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
