#include "simulation/Simulation.h"

#include <chrono>
#include <stdexcept>

namespace {

// Signed 32-bit arithmetic that wraps like two's complement instead of overflowing.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); }
std::int32_t WrapSub(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) - std::uint32_t(b)); }
std::int32_t WrapMul(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) * std::uint32_t(b)); }

} // namespace

TSimulation::TSimulation(std::int32_t PanelWidth, std::int32_t PanelHeight)
{
    TRoundingGuard Guard(Rounding);
    ColCount = RoundCurrent(PanelWidth / 4.0L);
    RowCount = RoundCurrent(PanelHeight / 4.0L);
    if (ColCount < 0 || RowCount < 0)
        ColCount = RowCount = 0;
    Cells = TGrid<TCell>(ColCount, RowCount);
    NextPotential = TGrid<long double>(ColCount, RowCount);
}

void TSimulation::CreateCells(bool Random, TCanvas& Canvas)
{
    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j)
            Cells[j][i] = TCell(4 * j + 2, 4 * i + 2, 2, 0);
    ResetCells(Random, Canvas);
}

void TSimulation::ResetCells(bool Random, TCanvas& Canvas)
{
    TRoundingGuard Guard(Rounding);
    FRandom.seed(FFixedSeed ? *FFixedSeed
                            : std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));

    for (std::int32_t i = 0; i < RowCount; ++i)
        for (std::int32_t j = 0; j < ColCount; ++j) {
            TCell& c = Cells[j][i];
            c.SetState(0);
            c.Potential = 0;
            NextPotential[j][i] = 0;
            c.Shade = c.State() * 255;
            c.BirthStep = 0;
            c.Draw(Canvas);
        }
    if (ColCount == 0 || RowCount == 0)
        return;

    if (Random) {
        std::uniform_int_distribution<std::int32_t> Column(0, ColCount - 1), Row(0, RowCount - 1);
        for (int n = 0; n < 21; ++n) {
            const std::int32_t j = Column(FRandom);
            const std::int32_t i = Row(FRandom);
            Cells[j][i].Potential = 1.0L;
            Cells[j][i].Draw(Canvas);
        }
    }

    // The centre rounds under the model's mode: to nearest before the first step, toward zero after.
    const std::int32_t j = RoundCurrent(ColCount / 2.0L);
    const std::int32_t i = RoundCurrent(RowCount / 2.0L);
    TCell& Centre = Cells[j][i];
    Centre.Potential = 1.0L;
    Centre.Shade = Centre.State() * 255;
    Centre.Draw(Canvas);
}

TStepResult TSimulation::Step(const TStepInput& Input, TCanvas& Canvas)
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

    AgeCells(StrToInt(Input.DeathText), Input.Aging);
    DevelopAndDraw(Threshold, ShadeStep, Canvas);
    SpreadAll();
    CommitPotentials();

    StepCount = WrapAdd(StepCount, 1);
    return {StepCount, StrToInt(Input.DeathText) == StepCount};
}

void TSimulation::AgeCells(std::int32_t DeathAge, bool Aging)
{
    if (!Aging)
        return;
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

void TSimulation::DevelopAndDraw(double Threshold, std::int32_t ShadeStep, TCanvas& Canvas)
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
            c.Draw(Canvas);
        }
}

std::int32_t TSimulation::CountNeighbours(std::int32_t x, std::int32_t y) const
{
    std::int32_t Count = 0;
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            std::int32_t nx = x + dx, ny = y + dy;
            if (nx < 0) nx = ColCount - 1;
            if (nx > ColCount - 1) nx = 0;
            if (ny < 0) ny = RowCount - 1;
            if (ny > RowCount - 1) ny = 0;
            Count += Cells.At(nx, ny).State();
        }
    return Count - Cells.At(x, y).State();
}

void TSimulation::SpreadPotential(std::int32_t x, std::int32_t y)
{
    long double& Next = NextPotential[x][y];
    Next = Cells[x][y].Potential;
    // Each neighbour's share is divided on its own and added in this fixed order: in extended
    // precision the sum depends on the order of the additions.
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            std::int32_t nx = x + dx, ny = y + dy;
            if (nx < 0) nx = ColCount - 1;
            if (nx > ColCount - 1) nx = 0;
            if (ny < 0) ny = RowCount - 1;
            if (ny > RowCount - 1) ny = 0;
            if (nx == x && ny == y)
                continue;
            Next = Cells[nx][ny].Potential / 9 + Next;
        }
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
