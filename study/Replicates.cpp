#include "study/Replicates.h"

#include "study/Stats.h"

#include <algorithm>
#include <stdexcept>
#include <string>

bool NeedsAnotherSeed(const TCiTarget& Target, std::size_t Ran, const std::vector<std::int64_t>& Values)
{
    if (Ran >= Target.MaxSeeds)
        return false;
    if (Ran < MinTargetSeeds)
        return true;
    if (Values.empty())
        return false;
    if (Values.size() < MinTargetSeeds)
        return true;
    const std::optional<double> HalfWidth = SampleStatsOf(Values).HalfWidth;
    return !(HalfWidth && *HalfWidth <= Target.HalfWidth);
}

TReplicates::TReplicates(const TCiTarget& Target, std::size_t FirstCell, std::size_t CellCount)
    : FTarget(Target), FFirstCell(FirstCell), FCells(CellCount)
{
}

void TReplicates::Add(std::size_t Number, std::optional<std::int64_t> Value)
{
    if (Number < FirstRun() || Number > LastRun())
        throw std::out_of_range("run " + std::to_string(Number) + " is not one of the runs " + std::to_string(FirstRun()) +
                                "-" + std::to_string(LastRun()));
    const std::size_t Index = Number - 1 - FFirstCell * FTarget.MaxSeeds;
    TCell& Cell = FCells[Index / FTarget.MaxSeeds];
    const std::size_t k = Index % FTarget.MaxSeeds;
    if (Cell.Runs.size() <= k)
        Cell.Runs.resize(k + 1);
    if (!Cell.Runs[k])
        Cell.Runs[k] = Value;
}

void TReplicates::Walk(TCell& Cell)
{
    while (!Cell.Stopped) {
        const std::size_t k = Cell.Walked;
        if (!NeedsAnotherSeed(FTarget, k, Cell.Values)) {
            Cell.Stopped = true;
            break;
        }
        if (k >= Cell.Runs.size() || !Cell.Runs[k])
            break;
        if (*Cell.Runs[k])
            Cell.Values.push_back(**Cell.Runs[k]);
        ++Cell.Walked;
    }
}

std::vector<std::size_t> TReplicates::Next()
{
    std::vector<std::size_t> Numbers;
    for (std::size_t c = 0; c < FCells.size(); ++c) {
        TCell& Cell = FCells[c];
        Walk(Cell);
        if (Cell.Stopped)
            continue;
        const std::size_t First = (FFirstCell + c) * FTarget.MaxSeeds + 1;
        // The first seeds are taken whatever the others gave: all of them at once keep the threads
        // busy while the cells are young.
        for (std::size_t k = Cell.Walked; k < std::max(Cell.Walked + 1, std::min(MinTargetSeeds, FTarget.MaxSeeds)); ++k)
            if (k >= Cell.Runs.size() || !Cell.Runs[k])
                Numbers.push_back(First + k);
    }
    return Numbers;
}

std::vector<std::size_t> TReplicates::Unasked()
{
    std::vector<std::size_t> Numbers;
    for (std::size_t c = 0; c < FCells.size(); ++c) {
        TCell& Cell = FCells[c];
        Walk(Cell);
        if (!Cell.Stopped)
            continue;
        for (std::size_t k = Cell.Walked; k < Cell.Runs.size(); ++k)
            if (Cell.Runs[k])
                Numbers.push_back((FFirstCell + c) * FTarget.MaxSeeds + k + 1);
    }
    return Numbers;
}
