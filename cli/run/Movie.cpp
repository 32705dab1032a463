/*
 * Turns a run's cells into the grey bytes of a movie frame, and splits its picture texts between
 * an opening comment and the closing lines added at the run's end.
 */
#include "cli/run/Movie.h"

void CellGreys(const TSimulation& Sim, std::vector<std::uint8_t>& Greys)
{
    // RunOne passes one vector for all frames, so later calls reuse its memory.
    Greys.resize(std::size_t(Sim.ColCount) * std::size_t(Sim.RowCount));
    std::uint8_t* Out = Greys.data();
    for (std::int32_t i = 0; i < Sim.RowCount; ++i) {
        const TCell* Row = Sim.Cells.Row(i);
        // A shade past 255 wraps instead of clamping: 256 gives 0.
        for (std::int32_t j = 0; j < Sim.ColCount; ++j)
            *Out++ = std::uint8_t(std::uint32_t(Row[j].Shade) & 0xFFu);
    }
}

namespace {

// The texts that a run's end adds to its picture's.
bool KnownAtTheEnd(const std::string& Keyword) { return Keyword == "Settled step" || Keyword == "Period"; }

} // namespace

std::string MovieComment(const TPngText& Text, std::int32_t Every)
{
    std::string Comment;
    // End-only texts are left to MovieClosing, so none appears twice.
    for (const auto& [Keyword, Value] : Text)
        if (Keyword != "Step" && !KnownAtTheEnd(Keyword))
            Comment += Keyword + ": " + Value + '\n';
    Comment += "Every: " + std::to_string(Every) + " steps\n";
    return Comment;
}

std::string MovieClosing(const TPngText& Text)
{
    std::string Closing;
    for (const auto& [Keyword, Value] : Text)
        if (KnownAtTheEnd(Keyword))
            Closing += Keyword + ": " + Value + '\n';
    return Closing;
}
