#include "simulation/Run.h"

#include "simulation/Convert.h"

#include <cstring>
#include <exception>

TModelRun::TModelRun(const TRunSettings& Settings)
    : Sim(4 * Settings.ColCount, 4 * Settings.RowCount), FSettings(Settings)
{
    Sim.FixSeed(Settings.Seed);
    Sim.SetThreads(Settings.Threads);
    Sim.CreateCells(Settings.Random);
}

void TModelRun::Begin()
{
    Count();
    if (FSettings.TrackFilled) {
        Sim.WatchFirstDevelopments();
        Track();
    }
    Sim.TrackThresholdClass(FSettings.TrackThresholdClass);
    if (FSettings.TrackSettling)
        FSettle.Begin(Sim, FSettings.Input);
    WatchSettling();
    if (FSettings.StepLimit && *FSettings.StepLimit <= 0)
        FEnd = TRunEnd::StepLimit;
}

bool TModelRun::Step()
{
    if (FEnd != TRunEnd::Running)
        return false;
    TStepResult Result;
    try {
        Result = FPicture ? Sim.Step(FSettings.Input, *FPicture) : Sim.Step(FSettings.Input);
    } catch (const std::exception& Refused) {
        FEnd = TRunEnd::Error;
        FError = MessageWithFullStop(Refused.what());
        // The refused step changed nothing; counts kept step by step are current already.
        if (!FSettings.CountSteps)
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
    if (FSettings.CountSteps || FEnd != TRunEnd::Running)
        Count();
    if (Tracking())
        Track();
    if (FSettings.TrackSettling && FSettle.Watching()) {
        FSettle.Observe(Sim);
        WatchSettling();
    }
    return true;
}

void TModelRun::SetInput(const TStepInput& Input)
{
    const TStepInput& Was = FSettings.Input;
    const bool Changed = Input.ThreshText != Was.ThreshText || Input.DeathText != Was.DeathText ||
                         Input.Aging != Was.Aging || Input.DecimalSeparator != Was.DecimalSeparator;
    FSettings.Input = Input;
    if (FSettings.TrackSettling && Changed) {
        FSettle.Begin(Sim, Input);
        WatchSettling();
    }
}

// The steps hash what they leave while the tracker looks at them: from Begin until a repeat is found.
void TModelRun::WatchSettling() { Sim.HashSteps(FSettings.TrackSettling && FSettle.Watching()); }

std::optional<std::int32_t> TModelRun::SettledStep() const
{
    if (const auto Settled = FSettle.Result())
        return Settled->Step;
    return std::nullopt;
}

std::string TModelRun::SavedSettling() const { return FSettings.TrackSettling ? FSettle.Saved() : std::string(); }

void TModelRun::RestoreSettling(std::string_view Saved)
{
    if (!FSettings.TrackSettling)
        return;
    FSettle.Restore(Saved, Sim);
    WatchSettling();
}

std::optional<std::int32_t> TModelRun::Period() const
{
    if (const auto Settled = FSettle.Result())
        return Settled->Period;
    return std::nullopt;
}

// The model counts the developed cells, and those born and died in its last step, as it goes;
// the mean potential reads only the cells that are not quiet ground (TSimulation::PotentialSum).
void TModelRun::Count()
{
    TStepCounts Counts;
    Counts.Step = Sim.StepCount;
    Counts.Developed = std::int32_t(Sim.DevelopedCells());
    if (FSettings.CountSteps) {
        if (FStepsRun > 0) {
            Counts.Born = std::int32_t(Sim.BornCells());
            Counts.Died = std::int32_t(Sim.DiedCells());
        }
        if (FSettings.MeanPotential) {
            const std::size_t Cells = Sim.Cells.Data().size();
            TRoundingGuard Nearest(TRounding::ToNearest);
            Counts.MeanPotential = Cells == 0 ? 0 : Sim.PotentialSum() / static_cast<long double>(Cells);
        }
    }
    FCounts = Counts;
}

void TModelRun::Track()
{
    // The step marks the cells it develops for the first time (TSimulation::WatchFirstDevelopments):
    // no pass over the cells here.
    if (Sim.NeverDevelopedCells() == 0) {
        FFilledStep = Sim.StepCount;
        // Nothing more to watch: the marks are freed.
        Sim.StopWatchingFirstDevelopments();
    }
}

std::vector<std::uint8_t> TModelRun::GreyPicture() const
{
    // Each cell of the grid covers its own 4 x 4 pixels; the grid covers the picture exactly.
    const std::size_t Width = std::size_t(PictureWidth());
    std::vector<std::uint8_t> Grey(Width * std::size_t(PictureHeight()));
    for (std::int32_t i = 0; i < Sim.RowCount; ++i) {
        const TCell* Row = Sim.Cells.Row(i);
        std::uint8_t* Top = Grey.data() + std::size_t(4 * i) * Width;
        for (std::int32_t j = 0; j < Sim.ColCount; ++j)
            std::memset(Top + 4 * std::size_t(j), int(std::uint32_t(Row[j].Shade) & 0xFFu), 4);
        for (int y = 1; y < 4; ++y)
            std::memcpy(Top + std::size_t(y) * Width, Top, Width);
    }
    return Grey;
}

TCanvas& TModelRun::Picture()
{
    if (!FPicture) {
        FPicture = std::make_unique<TCanvas>(PictureWidth(), PictureHeight());
        for (const TCell& c : Sim.Cells.Data())
            c.Draw(*FPicture);
    }
    return *FPicture;
}
