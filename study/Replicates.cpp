/*
 * Works out, cell by cell, which seeds still have to run by replaying the recorded results in seed
 * order. Add only files a result under its cell and seed; Next, MostToRun and Unasked first call
 * Walk, which advances each cell over its unbroken run of recorded seeds and settles whether it
 * has stopped. The free functions hold the rule and keep no state, so the order in which distinct
 * runs are added does not change a decision. A caller alternates Next and Add until Next returns
 * nothing.
 */
#include "study/Replicates.h"

#include "study/Stats.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

double NeededValues(const TCiTarget& Target, const std::vector<std::int64_t>& Values)
{
    if (Values.size() < FirstStageSeeds)
        return double(FirstStageSeeds);
    // The least n for which the interval's half-width t s0 / sqrt(n) is at most the target.
    const long double Ratio = FirstStageSpread(Values, FirstStageSeeds) / static_cast<long double>(Target.HalfWidth);
    // A ratio of 5.5 gives 30.25, so 31 values; a ratio of 2 gives 4, raised to the first stage's
    // 20.
    return std::max(double(FirstStageSeeds), static_cast<double>(std::ceil(Ratio * Ratio)));
}

bool NeedsAnotherSeed(const TCiTarget& Target, std::size_t Ran, const std::vector<std::int64_t>& Values)
{
    if (Ran >= Target.MaxSeeds)
        return false;
    if (Ran >= FirstStageSeeds && Values.empty())
        return false;
    return double(Values.size()) < NeededValues(Target, Values);
}

std::size_t CertainSeeds(const TCiTarget& Target, std::size_t Ran, const std::vector<std::int64_t>& Values)
{
    // Past this check Ran is below MaxSeeds, and below FirstStageSeeds while Values is empty, so
    // the unsigned subtractions below cannot wrap.
    if (!NeedsAnotherSeed(Target, Ran, Values))
        return 0;
    const std::size_t Left = Target.MaxSeeds - Ran;
    // In the first stage the seeds below FirstStageSeeds run whatever they give, and once one value
    // came, the cell goes on until it has the stage's values.
    if (Values.size() < FirstStageSeeds)
        return std::min(Left, Values.empty() ? FirstStageSeeds - Ran : FirstStageSeeds - Values.size());
    // The minimum is taken in double because the needed count may exceed std::size_t; Left bounds
    // it before the conversion.
    return std::size_t(std::min(double(Left), NeededValues(Target, Values) - double(Values.size())));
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
    // With MaxSeeds 100 and FFirstCell 2, run 305 has Index 104: the second cell held here, seed
    // 4.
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
        // Asked before looking at seed k, so a cell stops even when later seeds are already
        // recorded.
        if (!NeedsAnotherSeed(FTarget, k, Cell.Values)) {
            Cell.Stopped = true;
            break;
        }
        // A gap halts the walk, whatever later seeds gave.
        if (k >= Cell.Runs.size() || !Cell.Runs[k])
            break;
        // A run without a value still counts as walked.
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
        // Every seed the cell takes whatever the others give runs in this round: the whole first
        // stage, then all the seeds it fixed, so the threads stay busy.
        const std::size_t Certain = CertainSeeds(FTarget, Cell.Walked, Cell.Values);
        for (std::size_t k = Cell.Walked; k < Cell.Walked + Certain; ++k)
            if (k >= Cell.Runs.size() || !Cell.Runs[k])
                Numbers.push_back(First + k);
    }
    return Numbers;
}

std::size_t TReplicates::MostToRun()
{
    std::size_t Most = 0;
    for (TCell& Cell : FCells) {
        Walk(Cell);
        if (Cell.Stopped)
            continue;
        for (std::size_t k = Cell.Walked; k < FTarget.MaxSeeds; ++k)
            Most += k >= Cell.Runs.size() || !Cell.Runs[k];
    }
    return Most;
}

std::vector<std::size_t> TReplicates::Unasked()
{
    std::vector<std::size_t> Numbers;
    for (std::size_t c = 0; c < FCells.size(); ++c) {
        TCell& Cell = FCells[c];
        Walk(Cell);
        if (!Cell.Stopped)
            continue;
        // Walk leaves Walked at the first seed not taken, so recorded runs from there on are
        // surplus.
        for (std::size_t k = Cell.Walked; k < Cell.Runs.size(); ++k)
            if (Cell.Runs[k])
                Numbers.push_back((FFirstCell + c) * FTarget.MaxSeeds + k + 1);
    }
    return Numbers;
}
