// The grid, its set-up and the step as the model states them: the aging pass, the development
// and drawing pass, the spread with its neighbour count, and the commit, each over every cell.
// Grids one cell wide or high step through these passes as they stand; every other grid takes the
// tuned step of FastStep.cpp, which gives the same bits while it computes only what can change.
#include "simulation/Simulation.h"
#include "simulation/StepKernels.h"

#include <chrono>
#include <utility>
#include <stdexcept>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace StepKernels;

#ifdef __linux__
namespace {

// The pages wholly inside Data, Bytes long: Begin <= address < End; empty when too few to matter.
std::pair<std::uintptr_t, std::uintptr_t> WholePages(const void* Data, std::size_t Bytes)
{
    const long PageSize = sysconf(_SC_PAGESIZE);
    if (PageSize <= 0)
        return {0, 0};
    const std::uintptr_t Page = std::uintptr_t(PageSize);
    const std::uintptr_t Begin = (reinterpret_cast<std::uintptr_t>(Data) + Page - 1) / Page * Page;
    const std::uintptr_t End = (reinterpret_cast<std::uintptr_t>(Data) + Bytes) / Page * Page;
    return End > Begin + 64 * Page ? std::pair{Begin, End} : std::pair<std::uintptr_t, std::uintptr_t>{0, 0};
}

} // namespace

void AdviseLargePages(const void* Data, std::size_t Bytes)
{
    const auto [Begin, End] = WholePages(Data, Bytes);
    if (End > Begin)
        madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
}

#else
void AdviseLargePages(const void*, std::size_t) {}
#endif

namespace {

// An index one past either edge of a Count-long axis, wrapped onto the other edge (the torus).
std::int32_t Wrapped(std::int32_t Index, std::int32_t Count)
{
    return Index < 0 ? Count - 1 : Index > Count - 1 ? 0 : Index;
}

} // namespace

TSimulation::TSimulation(std::int32_t PanelWidth, std::int32_t PanelHeight)
{
    TRoundingGuard Guard(Rounding);
    ColCount = RoundCurrent(PanelWidth / 4.0L);
    RowCount = RoundCurrent(PanelHeight / 4.0L);
    if (ColCount < 0 || RowCount < 0)
        ColCount = RowCount = 0;
    NextPotential = decltype(NextPotential)(ColCount, RowCount);
    Cells = TGrid<TCell>(ColCount, RowCount, [](std::int32_t j, std::int32_t i) { return TCell(4 * j + 2, 4 * i + 2, 2, 0); });
    FFresh = true;
    FRegular = true;
    FScanCells = false;

    FBands.resize(1);
    PrepareBand(FBands[0]);
    FBlockCols = (ColCount + BlockWidth - 1) / BlockWidth;
    FBlockRows = (RowCount + BlockHeight - 1) / BlockHeight;
    const std::size_t Blocks = std::size_t(FBlockCols) * std::size_t(FBlockRows);
    // Every cell is quiet ground: no block is live.
    FLive.assign(Blocks, 0);
    FLiveInRow.assign(std::size_t(FBlockRows), 0);
    FSpans.assign(std::size_t(FBlockRows), {});
    FNear.assign(std::size_t(FBlockCols), 0);
    FAgedAt.assign(Blocks, 0);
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
    FScanCells = true;
}

void TSimulation::ResetCells(bool Random, TCanvas& Canvas) { Reset(Random, &Canvas); }
void TSimulation::ResetCells(bool Random) { Reset(Random, nullptr); }

void TSimulation::Reset(bool Random, TCanvas* Canvas)
{
    StopWatchingFirstDevelopments();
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
        FRegular = Regular;
    }
    FFresh = false;
    // Every cell is quiet ground now but the seeds, which mark their blocks live.
    std::fill(FLive.begin(), FLive.end(), 0);
    std::fill(FLiveInRow.begin(), FLiveInRow.end(), 0);
    FScanCells = false;
    FDeveloped = FBorn = FDied = 0;
    FDevelopedKnown = true;

    if (ColCount != 0 && RowCount != 0) {
        if (Random) {
            std::uniform_int_distribution<std::int32_t> Column(0, ColCount - 1), Row(0, RowCount - 1);
            for (int n = 0; n < 21; ++n) {
                const std::int32_t j = Column(FRandom);
                const std::int32_t i = Row(FRandom);
                Cells[j][i].Potential = 1.0L;
                MarkLive(j, i);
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
        MarkLive(j, i);
        if (Canvas)
            Centre.Draw(*Canvas);
    }

    // Every cell is drawn on Canvas in its grey (or no picture is kept).
    FDrawAll = false;
    RememberCanvas(Canvas);
}

TStepResult TSimulation::Step(const TStepInput& Input, TCanvas& Canvas) { return Step(Input, &Canvas); }
TStepResult TSimulation::Step(const TStepInput& Input) { return Step(Input, nullptr); }

TStepResult TSimulation::Step(const TStepInput& Input, TCanvas* Canvas)
{
    TRoundingGuard Guard(Rounding);
    const double Threshold = StrToFloat(Input.ThreshText, Input.DecimalSeparator);

    // From here on the model truncates, for good.
    Rounding = TRounding::TowardZero;
    Guard.Apply(Rounding);

    const std::int32_t DeathAge = StrToInt(Input.DeathText);
    if (DeathAge == 0)
        throw std::runtime_error("Floating point division by zero");
    // 255 / D as a real, converted under truncation.
    const std::int32_t ShadeStep = RoundCurrent(255.0L / DeathAge);

    const std::int32_t AgingDeathAge = StrToInt(Input.DeathText); // the aging pass reads the text again
    // The passes, one after another, give the step its meaning; StepByRows does the same work
    // interleaved row by row, skipping quiet ground. A grid one cell wide or high, where a wrapped
    // neighbour is the cell itself, takes the passes as they stand.
    FFresh = false;
    if (ColCount >= 2 && RowCount >= 2)
        StepByRows(Threshold, ShadeStep, AgingDeathAge, Input.Aging, Canvas);
    else
        StepByPasses(Threshold, ShadeStep, AgingDeathAge, Input.Aging, Canvas);

    StepCount = WrapAdd(StepCount, 1);
    return {StepCount, StrToInt(Input.DeathText) == StepCount};
}

void TSimulation::StepByPasses(double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging,
                               TCanvas* Canvas)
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
    DevelopAndDraw(Threshold, ShadeStep, Canvas);
    for (std::size_t n = 0; n < All.size(); ++n) {
        const bool NewBorn = !Developed[n] && All[n].State() != 0;
        Born += NewBorn;
        Now += All[n].State() != 0;
        if (NewBorn && !FNeverDeveloped.empty()) {
            FNeverDevelopedCells -= FNeverDeveloped[n];
            FNeverDeveloped[n] = 0;
        }
    }
    SpreadAll();
    CommitPotentials();
    FActiveCells = std::int64_t(ColCount) * RowCount;
    FBorn = Born;
    FDied = FellBack;
    FDeveloped = Now;
    FDevelopedKnown = true;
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
    FDevelopedKnown = false; // cells may fall back
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            TCell& c = Cells[j][i];
            c.Age = WrapSub(StepCount, c.BirthStep);
            if (c.Age > DeathAge) {
                c.Age = 0;
                c.SetState(0);
            }
        }
}

void TSimulation::DevelopAndDraw(double Threshold, std::int32_t ShadeStep, TCanvas* Canvas)
{
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            TCell& c = Cells[j][i];
            if (c.Potential > Threshold && c.State() == 0) {
                c.BirthStep = StepCount;
                c.Age = 0;
                c.SetState(1);
            }
            c.Shade = WrapMul(c.State(), WrapSub(255, WrapMul(ShadeStep, c.Age)));
            if (Canvas)
                c.Draw(*Canvas);
        }
    RememberCanvas(Canvas);
}

std::int32_t TSimulation::CountNeighbours(std::int32_t x, std::int32_t y) const
{
    std::int32_t Count = 0;
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = Wrapped(x + dx, ColCount), ny = Wrapped(y + dy, RowCount);
            Count = WrapAdd(Count, Cells.At(nx, ny).State());
        }
    return WrapSub(Count, Cells.At(x, y).State());
}

void TSimulation::SpreadPotential(std::int32_t x, std::int32_t y)
{
    long double& Next = NextPotential[x][y];
    Next = Cells[x][y].Potential;
    // Each neighbour's share is divided on its own and added in this fixed order: in extended
    // precision the sum depends on the order of the additions.
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = Wrapped(x + dx, ColCount), ny = Wrapped(y + dy, RowCount);
            if (nx == x && ny == y)
                continue;
            Next = Cells[nx][ny].Potential / 9 + Next;
        }
    MarkLive(x, y); // its next potential may no longer be +0
}

void TSimulation::SpreadAll()
{
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            NextPotential[j][i] = 0;
            if (CountNeighbours(j, i) >= 1)
                SpreadPotential(j, i);
        }
}

void TSimulation::CommitPotentials()
{
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            TCell& c = Cells[j][i];
            if (NextPotential[j][i] > 0)
                c.Potential = NextPotential[j][i];
            if (c.Potential > 1.0L)
                c.Potential = 1.0L;
        }
}
