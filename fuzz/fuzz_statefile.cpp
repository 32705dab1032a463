// Fuzzes the state file reader: whatever the bytes, it either refuses them with a line number and
// leaves the grid as it was, or accepts exactly what the writer writes for the state it read.
#include "fuzz/FuzzCommon.h"
#include "simulation/StateFile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    // A grid of 3 x 2 cells keeps a whole file within reach of the fuzzer.
    static TSimulation Sim(12, 8);
    static TCanvas Canvas(12, 8);
    static const bool Created = (Sim.CreateCells(false, Canvas), true);
    (void)Created;

    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    const std::string Before = WriteState(Sim);
    try {
        ReadState(Text, Sim, Canvas);
    } catch (const std::runtime_error& Refused) {
        if (std::string_view(Refused.what()).substr(0, 5) != "line ")
            Finding("message without a line", Refused.what());
        if (WriteState(Sim) != Before)
            Finding("refused, but the grid changed", Refused.what());
        return 0;
    }
    // Accepted: the text is the one canonical form of the state it holds.
    const std::string After = WriteState(Sim);
    if (After != Text)
        Finding("accepted a text the writer does not write", After);
    for (const TCell& c : Sim.Cells.Data())
        if (!(c.Potential >= 0 && c.Potential <= 1) || (c.State() != 0 && c.State() != 1))
            Finding("accepted a value the model cannot produce", After);
    return 0;
}
