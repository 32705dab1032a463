#include "simulation/Run.h"

#include "simulation/Convert.h"

#include <exception>

std::string MessageWithFullStop(std::string_view Message)
{
    std::string Text(Message);
    if (!Text.empty() && static_cast<unsigned char>(Text.back()) > '.')
        Text += '.';
    return Text;
}

TModelRun::TModelRun(const TRunSettings& Settings)
    : Sim(4 * Settings.ColCount, 4 * Settings.RowCount), Canvas(4 * Settings.ColCount, 4 * Settings.RowCount),
      FSettings(Settings)
{
    Sim.FixSeed(Settings.Seed);
    Sim.CreateCells(Settings.Random, Canvas);
}

void TModelRun::Begin()
{
    const std::size_t Cells = Sim.Cells.Data().size();
    if (FSettings.CountSteps || FSettings.CountChanges)
        FWasDeveloped.assign(Cells, 0);
    Count();
    if (FSettings.TrackFilled) {
        FNeverDeveloped.resize(Cells);
        for (std::size_t n = 0; n < Cells; ++n)
            FNeverDeveloped[n] = std::int32_t(n);
        Track();
    }
    if (FSettings.StepLimit && *FSettings.StepLimit <= 0)
        FEnd = TRunEnd::StepLimit;
}

bool TModelRun::Step()
{
    if (FEnd != TRunEnd::Running)
        return false;
    TStepResult Result;
    try {
        Result = Sim.Step(FSettings.Input, Canvas);
    } catch (const std::exception& Refused) {
        FEnd = TRunEnd::Error;
        FError = MessageWithFullStop(Refused.what());
        // The refused step changed nothing; counts kept step by step are current already.
        if (!FSettings.CountSteps && !FSettings.CountChanges)
            Count();
        return false;
    }
    ++FStepsRun;
    if (FSettings.StepLimit) {
        if (FStepsRun >= *FSettings.StepLimit)
            FEnd = TRunEnd::StepLimit;
    } else if (Result.StopTimer) {
        FEnd = TRunEnd::AutomaticStop;
    }
    if (FSettings.CountSteps || FSettings.CountChanges || FEnd != TRunEnd::Running)
        Count();
    if (Tracking())
        Track();
    return true;
}

void TModelRun::Count()
{
    Sim.SyncCells();
    const std::vector<TCell>& Cells = Sim.Cells.Data();
    // A cell that developed in this step has BirthStep equal to the step's StepCount before the
    // increment; one that was developed before and has it now fell back and developed anew.
    const bool AfterStep = FStepsRun > 0;
    const std::int32_t ThisStep = std::int32_t(std::uint32_t(Sim.StepCount) - 1u);
    TStepCounts Counts;
    Counts.Step = Sim.StepCount;
    if (!FSettings.CountSteps && !FSettings.CountChanges) {
        for (const TCell& c : Cells)
            Counts.Developed += c.State();
    } else {
        TRoundingGuard Nearest(TRounding::ToNearest);
        long double Sum = 0;
        for (std::size_t n = 0; n < Cells.size(); ++n) {
            const TCell& c = Cells[n];
            const bool Developed = c.State() != 0;
            const bool BornNow = AfterStep && Developed && c.BirthStep == ThisStep;
            Counts.Developed += c.State();
            Counts.Born += BornNow ? 1 : 0;
            Counts.Died += AfterStep && FWasDeveloped[n] && (!Developed || BornNow) ? 1 : 0;
            FWasDeveloped[n] = Developed ? 1 : 0;
            if (FSettings.CountSteps)
                Sum += c.Potential;
        }
        Counts.MeanPotential = Cells.empty() ? 0 : Sum / static_cast<long double>(Cells.size());
    }
    FCounts = Counts;
}

void TModelRun::Track()
{
    Sim.SyncCells();
    const std::vector<TCell>& Cells = Sim.Cells.Data();
    // Only the cells still never developed are looked at, fewer with every step the pattern grows;
    // they are kept in order without a branch, since whether a cell develops in a step is as good
    // as random to the processor.
    std::size_t Kept = 0;
    for (const std::int32_t n : FNeverDeveloped) {
        FNeverDeveloped[Kept] = n;
        Kept += Cells[std::size_t(n)].State() == 0 ? 1 : 0;
    }
    FNeverDeveloped.resize(Kept);
    if (Kept == 0)
        FFilledStep = Sim.StepCount;
}

std::vector<std::uint8_t> TModelRun::GreyPicture() const
{
    std::vector<std::uint8_t> Grey(Canvas.Pixels.size());
    for (std::size_t n = 0; n < Grey.size(); ++n)
        Grey[n] = std::uint8_t(Canvas.Pixels[n] & 0xFFu);
    return Grey;
}
