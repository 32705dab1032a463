// The grid, its set-up and the step: the parameters in the model's order, then the plain passes
// (PlainStep.cpp) on grids one cell wide or high, or the tuned step (TunedStep.cpp), which gives
// the same bits while it computes only what can change, on every other grid; and the counts a
// front end reads after a step.
#include "simulation/Simulation.h"
#include "simulation/PlainStep.h"
#include "simulation/StepKernels.h"
#include "simulation/Wrapping.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

using StepKernels::IsPlusZero;

TSimulation::TSimulation(std::int32_t PanelWidth, std::int32_t PanelHeight)
{
    TRoundingGuard Guard(Rounding);
    ColCount = RoundCurrent(PanelWidth / 4.0L);
    RowCount = RoundCurrent(PanelHeight / 4.0L);
    if (ColCount < 0 || RowCount < 0)
        ColCount = RowCount = 0;
    NextPotential = TPotentialGrid(ColCount, RowCount);
    Cells = TCellGrid(ColCount, RowCount, [](std::int32_t j, std::int32_t i) { return TCell(4 * j + 2, 4 * i + 2, 2, 0); });
    FFresh = true;
    FTuned = TTunedStep(ColCount, RowCount);
}

void TSimulation::CreateCells(bool Random, TCanvas& Canvas)
{
    MakeCells();
    Reset(Random, &Canvas);
}

void TSimulation::CreateCells(bool Random)
{
    MakeCells();
    Reset(Random, nullptr);
}

void TSimulation::MakeCells()
{
    // The constructor made every cell at its place; a grid that anything else wrote since is made anew.
    if (FFresh)
        return;
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j)
            Cells[j][i] = TCell(4 * j + 2, 4 * i + 2, 2, 0);
    FTuned.CellsMade();
    FStepHashed = false;
}

void TSimulation::ResetCells(bool Random, TCanvas& Canvas) { Reset(Random, &Canvas); }
void TSimulation::ResetCells(bool Random) { Reset(Random, nullptr); }

void TSimulation::Reset(bool Random, TCanvas* Canvas)
{
    StopWatchingFirstDevelopments();
    FStepHashed = false;
    TRoundingGuard Guard(Rounding);
    // The set-up leaves Age alone: first give every cell the Age it owes.
    SyncCells();
    FRandom.seed(FFixedSeed ? *FFixedSeed
                            : std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));

    // A grid as the constructor made it is clear already; with nothing to draw it is left alone.
    if (!FFresh || Canvas) {
        bool Regular = true;
        for (std::int32_t i = 0; i < RowCount; ++i)
            for (std::int32_t j = 0; j < ColCount; ++j) {
                TCell& c = Cells[j][i];
                c.SetState(0);
                c.Potential = 0;
                // Written only where it is not +0 already, so that untouched memory stays untouched.
                long double& Next = NextPotential[j][i];
                if (!IsPlusZero(Next))
                    Next = 0;
                c.Shade = c.State() * 255;
                c.BirthStep = 0;
                if (Canvas)
                    c.Draw(*Canvas);
                Regular &= c.PositionX() == 4 * j + 2 && c.PositionY() == 4 * i + 2 && c.Size() == 2;
            }
        FTuned.SetUp(Regular);
    } else {
        FTuned.SetUp();
    }
    FFresh = false;
    FDeveloped = FBorn = FDied = 0;
    FDevelopedKnown = true;

    if (ColCount != 0 && RowCount != 0) {
        if (Random) {
            std::uniform_int_distribution<std::int32_t> Column(0, ColCount - 1), Row(0, RowCount - 1);
            for (int n = 0; n < 21; ++n) {
                const std::int32_t j = Column(FRandom);
                const std::int32_t i = Row(FRandom);
                Cells[j][i].Potential = 1.0L;
                FTuned.MarkLive(j, i);
                if (Canvas)
                    Cells[j][i].Draw(*Canvas);
            }
        }

        // The centre rounds under the model's mode: to nearest before the first step, toward zero after.
        const std::int32_t j = RoundCurrent(ColCount / 2.0L);
        const std::int32_t i = RoundCurrent(RowCount / 2.0L);
        TCell& Centre = Cells[j][i];
        Centre.Potential = 1.0L;
        Centre.Shade = Centre.State() * 255;
        FTuned.MarkLive(j, i);
        if (Canvas)
            Centre.Draw(*Canvas);
    }

    // Every cell is drawn on Canvas in its grey (or no picture is kept).
    FTuned.Drawn(Canvas);
}

TStepResult TSimulation::Step(const TStepInput& Input, TCanvas& Canvas) { return Step(Input, &Canvas); }
TStepResult TSimulation::Step(const TStepInput& Input) { return Step(Input, nullptr); }

TStepResult TSimulation::Step(const TStepInput& Input, TCanvas* Canvas)
{
    TRoundingGuard Guard(Rounding);
    const double Threshold = StrToFloat(Input.ThreshText, Input.DecimalSeparator);
    // The mode the threshold was narrowed under: its comparisons count towards that mode's bounds.
    TThresholdBounds* Bounds = FTrackingClass ? &FThresholdBounds[Rounding == TRounding::ToNearest ? 0 : 1] : nullptr;

    // From here on the model truncates, for good.
    Rounding = TRounding::TowardZero;
    Guard.Apply(Rounding);

    const std::int32_t DeathAge = StrToInt(Input.DeathText);
    if (DeathAge == 0)
        throw std::runtime_error("Floating point division by zero");
    // 255 / D as a real, converted under truncation.
    const std::int32_t ShadeStep = RoundCurrent(255.0L / DeathAge);

    const std::int32_t AgingDeathAge = StrToInt(Input.DeathText); // the aging pass reads the text again
    // The passes, one after another, give the step its meaning; the tuned step does the same work
    // interleaved row by row, skipping quiet ground. A grid one cell wide or high, where a wrapped
    // neighbour is the cell itself, takes the passes as they stand.
    FFresh = false;
    FStepHashed = false;
    if (ColCount >= 2 && RowCount >= 2) {
        ScanIfWritten();
        if (!FDevelopedKnown)
            CountDeveloped();
        const TTunedStep::TCounts Counts =
            FTuned.Step(Cells, NextPotential, StepCount, FNeverDeveloped.empty() ? nullptr : FNeverDeveloped.data(),
                        Threshold, ShadeStep, AgingDeathAge, Input.Aging, Canvas);
        FBorn = Counts.Born;
        FDied = Counts.FellBack;
        FNeverDevelopedCells -= Counts.FirstBorn;
        FDeveloped += FBorn - FDied;
        FActiveCells = Counts.Active;
        FStepHashed = FTuned.Hashing();
        FStepHashAging = Input.Aging;
        FStepHash = Counts.Hash;
        FStepHashCount = WrapAdd(StepCount, 1);
        if (Bounds)
            Bounds->Add(Counts.Stayed, Counts.Passed);
    } else {
        StepByPasses(Threshold, ShadeStep, AgingDeathAge, Input.Aging, Canvas, Bounds);
    }

    StepCount = WrapAdd(StepCount, 1);
    return {StepCount, StrToInt(Input.DeathText) == StepCount};
}

void TSimulation::StepByPasses(double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging,
                               TCanvas* Canvas, TThresholdBounds* Bounds)
{
    // The counts compare each cell's State before and after the aging pass and the development pass.
    const std::vector<TCell>& All = Cells.Data();
    std::vector<std::uint8_t> Developed(All.size());
    for (std::size_t n = 0; n < All.size(); ++n)
        Developed[n] = All[n].State() != 0;
    AgeCells(DeathAge, Aging);
    std::int64_t FellBack = 0, Born = 0, Now = 0;
    for (std::size_t n = 0; n < All.size(); ++n) {
        FellBack += Developed[n] && All[n].State() == 0;
        Developed[n] = All[n].State() != 0;
    }
    // The potentials the development pass compares: those of the cells undeveloped now.
    std::vector<long double> Compared;
    if (Bounds)
        for (std::size_t n = 0; n < All.size(); ++n)
            Compared.push_back(Developed[n] ? 0.0L : All[n].Potential);
    PlainStep::DevelopAndDraw(Cells, StepCount, Threshold, ShadeStep, Canvas);
    FTuned.Drawn(Canvas);
    long double Stayed = -std::numeric_limits<long double>::infinity(), Passed = -Stayed;
    for (std::size_t n = 0; n < All.size(); ++n) {
        const bool NewBorn = !Developed[n] && All[n].State() != 0;
        if (Bounds && !Developed[n]) {
            if (NewBorn)
                Passed = std::min(Passed, Compared[n]);
            else if (Compared[n] > Stayed)
                Stayed = Compared[n];
        }
        Born += NewBorn;
        Now += All[n].State() != 0;
        if (NewBorn && !FNeverDeveloped.empty()) {
            FNeverDevelopedCells -= FNeverDeveloped[n];
            FNeverDeveloped[n] = 0;
        }
    }
    PlainStep::SpreadAll(Cells, NextPotential);
    PlainStep::CommitPotentials(Cells, NextPotential);
    if (Bounds)
        Bounds->Add(Stayed, Passed);
    FActiveCells = std::int64_t(ColCount) * RowCount;
    FBorn = Born;
    FDied = FellBack;
    FDeveloped = Now;
    FDevelopedKnown = true;
}

void TSimulation::TrackThresholdClass(bool On)
{
    FTrackingClass = On;
    FThresholdBounds[0] = FThresholdBounds[1] = TThresholdBounds();
    FTuned.SetTrackingClass(On);
}

void TSimulation::WatchFirstDevelopments()
{
    const std::vector<TCell>& All = Cells.Data();
    FNeverDeveloped.resize(All.size());
    FNeverDevelopedCells = 0;
    for (std::size_t n = 0; n < All.size(); ++n) {
        FNeverDeveloped[n] = All[n].State() == 0;
        FNeverDevelopedCells += FNeverDeveloped[n];
    }
}

void TSimulation::StopWatchingFirstDevelopments()
{
    FNeverDeveloped = {};
    FNeverDevelopedCells = 0;
}

void TSimulation::AgeCells(std::int32_t DeathAge, bool Aging)
{
    SyncCells();
    if (!Aging)
        return;
    FStepHashed = false;
    FDevelopedKnown = false; // cells may fall back
    PlainStep::AgeCells(Cells, StepCount, DeathAge, Aging);
}

std::int32_t TSimulation::CountNeighbours(std::int32_t x, std::int32_t y) const
{
    return PlainStep::CountNeighbours(Cells, x, y);
}

void TSimulation::SpreadPotential(std::int32_t x, std::int32_t y)
{
    PlainStep::SpreadPotential(Cells, NextPotential, x, y);
    FTuned.MarkLive(x, y); // its next potential may no longer be +0
}

void TSimulation::SyncCells() { FTuned.SyncCells(Cells); }

void TSimulation::CellsWritten()
{
    StopWatchingFirstDevelopments();
    FTuned.CellsWritten();
    FStepHashed = false;
    FFresh = false;
}

void TSimulation::ScanIfWritten()
{
    if (FTuned.NeedsScan()) {
        FDeveloped = FTuned.ScanCells(Cells, NextPotential);
        FDevelopedKnown = true;
    }
}

std::int64_t TSimulation::DevelopedCells()
{
    if (FTuned.NeedsScan())
        ScanIfWritten();
    else if (!FDevelopedKnown)
        CountDeveloped();
    return FDeveloped;
}

void TSimulation::CountDeveloped()
{
    FDeveloped = 0;
    for (const TCell& c : Cells.Data())
        FDeveloped += c.State() != 0;
    FDevelopedKnown = true;
}

long double TSimulation::PotentialSum()
{
    TRoundingGuard Nearest(TRounding::ToNearest);
    // The passes of a grid one cell wide or high keep no account of live blocks: every cell is read.
    if (ColCount < 2 || RowCount < 2) {
        long double Sum = 0;
        for (const TCell& c : Cells.Data())
            Sum += c.Potential;
        return Sum;
    }
    ScanIfWritten();
    return FTuned.PotentialSum(Cells);
}

void TSimulation::SetThreads(std::int32_t Threads, std::int64_t MinCells) { FTuned.SetThreads(Threads, MinCells); }
