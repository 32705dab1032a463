// Long runs of the model with the parameters changed at random every few steps, valid and not, and
// the invariants checked after every step: potentials within [0, 1] and never falling between
// set-ups, shades within 0..255 while aging is on, a refused step changing nothing, and the step
// counter wrapping as a signed 32-bit value. Every run is seeded, so a failure repeats.
#include "simulation/Scenario.h"
#include "simulation/Simulation.h"
#include "tests/TestTables.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtTest>

namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

/// Parameters of one stretch of steps, and what a step with them must do.
struct TParameters {
    TStepInput Input;
    /// The message of the step's error; empty when the step goes through.
    std::string Error;
    /// The death age the texts stand for, when the step goes through.
    std::int32_t DeathAge = 0;
};

/// Draws parameter texts the way a person might type them: mostly sensible, sometimes at the
/// limits, sometimes wrong.
class TParameterSource {
public:
    explicit TParameterSource(std::uint32_t Seed) : FRandom(Seed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

    TParameters Next()
    {
        TParameters P;
        P.Input.DecimalSeparator = Below(2) ? "," : ".";
        P.Input.Aging = Below(4) != 0;
        std::string ThreshError = Threshold(P.Input.DecimalSeparator, P.Input.ThreshText);
        std::string DeathError = Death(P.Input.DeathText, P.DeathAge);
        // The threshold is read first, so its error wins.
        P.Error = !ThreshError.empty() ? ThreshError : DeathError;
        return P;
    }

private:
    std::string Digits(int Count)
    {
        std::string s;
        for (int n = 0; n < Count; ++n)
            s += char('0' + Below(10));
        return s;
    }

    // A threshold text in Sep's format, or a wrong one; returns the error it must raise.
    std::string Threshold(const std::string& Sep, std::string& Text)
    {
        const std::string Other = Sep == "," ? "." : ",";
        switch (Below(20)) {
        case 0: Text = Sep; return {};                                  // reads as 0
        case 1: Text = Sep + Digits(2); return {};                      // ",35"
        case 2: Text = "  0" + Sep + Digits(1) + " "; return {};
        case 3: Text = Digits(1) + "5E-" + std::to_string(1 + Below(2)); return {};
        case 4: Text = std::to_string(Below(3) - 1) + (Below(2) ? Sep : ""); return {}; // -1, 0, 1, "1,"
        case 5: Text = "0" + Other + "5"; break;
        case 6: {
            const char* Wrong[] = {"", "   ", "-", "abc", "\t0,5", "0x1", "1E5000", "- 1", "1,2,3", "0,5%"};
            Text = Wrong[Below(10)];
            break;
        }
        case 7: Text = Below(2) ? "1E400" : "-2" + Sep + "5e308"; return "Floating point overflow";
        default: Text = "0" + Sep + Digits(1 + Below(3)); return {};
        }
        return "'" + Text + "' is not a valid floating point value";
    }

    // A death-age text and its value, or a wrong one; returns the error it must raise.
    std::string Death(std::string& Text, std::int32_t& Value)
    {
        char Hex[16];
        switch (Below(24)) {
        case 0: {
            const std::int32_t Limits[] = {Int32Max, Int32Min, -1, -100};
            Value = Limits[Below(4)];
            Text = std::to_string(Value);
            return {};
        }
        case 1: {
            const char* Texts[] = {"$7FFFFFFF", "$80000000", "$FFFFFFFF", "-$80000000", "0x7fffffff"};
            const std::int32_t Values[] = {Int32Max, Int32Min, -1, Int32Min, Int32Max};
            const int k = Below(5);
            Text = Texts[k];
            Value = Values[k];
            return {};
        }
        case 2:
        case 3:
            Value = 1 + Below(300);
            std::snprintf(Hex, sizeof Hex, Below(2) ? "$%X" : "0x%x", unsigned(Value));
            Text = Hex;
            return {};
        case 4: Value = -Below(50); Text = std::to_string(Value); break;
        case 5: Value = 1 + Below(9); Text = "  +00" + std::to_string(Value); return {};
        case 6: {
            const char* Zero[] = {"0", "$0", "-0", "0x000"};
            Text = Zero[Below(4)];
            return "Floating point division by zero";
        }
        case 7: {
            const char* Wrong[] = {"80 ", "", "-", "$", "0x", "8.0", "2147483648", "-2147483649", "$100000000", "1e3"};
            Text = Wrong[Below(10)];
            return "'" + Text + "' is not a valid integer value";
        }
        default: Value = 1 + Below(Below(4) ? 60 : 400); Text = std::to_string(Value); break;
        }
        return Value == 0 ? "Floating point division by zero" : std::string();
    }

    std::mt19937 FRandom;
};

/// Everything a refused step must leave as it was. Captured into the same buffers every time: on
/// the designed grid a fresh copy per refused step would cost more than the step.
struct TState {
    std::vector<TCell> Cells;
    std::vector<long double> Next;
    std::int32_t StepCount = 0;
    std::vector<std::uint32_t> Pixels;

    void Capture(TSimulation& Sim, const TCanvas& Canvas)
    {
        Sim.SyncCells(); // every field exact before it is read
        Cells.assign(Sim.Cells.Data().begin(), Sim.Cells.Data().end());
        Next.assign(Sim.NextPotential.Data().begin(), Sim.NextPotential.Data().end());
        StepCount = Sim.StepCount;
        Pixels.assign(Canvas.Pixels.begin(), Canvas.Pixels.end());
    }

    bool Same(TSimulation& Sim, const TCanvas& Canvas) const
    {
        Sim.SyncCells();
        if (StepCount != Sim.StepCount || !std::equal(Next.begin(), Next.end(), Sim.NextPotential.Data().begin(), Sim.NextPotential.Data().end()) ||
            Pixels != Canvas.Pixels)
            return false;
        const std::vector<TCell>& Now = Sim.Cells.Data();
        for (std::size_t k = 0; k < Now.size(); ++k)
            if (Now[k].Potential != Cells[k].Potential || Now[k].State() != Cells[k].State() ||
                Now[k].Shade != Cells[k].Shade || Now[k].Age != Cells[k].Age || Now[k].BirthStep != Cells[k].BirthStep)
                return false;
        return true;
    }
};

/// One grid run for Steps steps: parameters change every 1 to 8 steps, a new set-up comes every
/// 20 to 400 steps and puts the counter at Start (0 as the window does, or near the 32-bit limit).
/// Returns an empty string, or what went wrong and where.
std::string Soak(std::int32_t Cols, std::int32_t Rows, std::int32_t Steps, std::int32_t Start, std::uint32_t Seed)
{
    TParameterSource Source(Seed);
    TSimulation Sim(4 * Cols, 4 * Rows);
    TCanvas Canvas(4 * Cols, 4 * Rows);
    if (Sim.ColCount != Cols || Sim.RowCount != Rows)
        return "grid size";
    Sim.FixSeed(Seed);
    Sim.CreateCells(false, Canvas);

    std::vector<long double> Floor(std::size_t(Cols) * std::size_t(Rows), 0.0L);
    std::int32_t Count = 0;
    std::int32_t NextSetup = 0, NextChange = 0;
    TParameters P;
    TState Before;
    bool Wrapped = false;

    for (std::int32_t n = 0; n < Steps; ++n) {
        const auto Where = [&](const std::string& What) {
            return What + " at step " + std::to_string(n) + " of the " + std::to_string(Cols) + " x " +
                   std::to_string(Rows) + " run with seed " + std::to_string(Seed) + " (threshold '" +
                   P.Input.ThreshText + "', death age '" + P.Input.DeathText + "')";
        };
        if (n == NextSetup) {
            Sim.FixSeed(std::uint32_t(Source.Below(1 << 30)));
            Sim.StepCount = Count = Start;
            Sim.ResetCells(Source.Below(2) != 0, Canvas);
            for (std::size_t k = 0; k < Floor.size(); ++k)
                Floor[k] = Sim.Cells.Data()[k].Potential;
            NextSetup = n + 20 + Source.Below(381);
        }
        if (n == NextChange) {
            P = Source.Next();
            NextChange = n + 1 + Source.Below(8);
        }

        if (!P.Error.empty()) {
            Before.Capture(Sim, Canvas);
            try {
                Sim.Step(P.Input, Canvas);
                return Where("accepted");
            } catch (const std::runtime_error& e) {
                if (e.what() != P.Error)
                    return Where(std::string("message '") + e.what() + "'");
            }
            if (!Before.Same(Sim, Canvas))
                return Where("refused step changed the model");
            continue;
        }

        TStepResult Result;
        try {
            Result = Sim.Step(P.Input, Canvas);
        } catch (const std::runtime_error& e) {
            return Where(std::string("refused: ") + e.what());
        }
        Count = std::int32_t(std::uint32_t(Count) + 1u);
        Wrapped = Wrapped || Count == Int32Min;
        if (Result.StepCount != Count || Sim.StepCount != Count)
            return Where("step count " + std::to_string(Result.StepCount) + ", expected " + std::to_string(Count));
        if (Result.StopTimer != (P.DeathAge == Count))
            return Where("stop at " + std::to_string(Count));

        Sim.SyncCells();
        const std::vector<TCell>& Cells = Sim.Cells.Data();
        for (std::size_t k = 0; k < Cells.size(); ++k) {
            const TCell& c = Cells[k];
            if (!(c.Potential >= Floor[k] && c.Potential <= 1.0L))
                return Where("potential of cell " + std::to_string(k) + " left [previous, 1]");
            Floor[k] = c.Potential;
            if (P.Input.Aging && (c.Shade < 0 || c.Shade > 255))
                return Where("shade " + std::to_string(c.Shade) + " of cell " + std::to_string(k));
        }
    }
    if (Start != 0 && !Wrapped)
        return "the step counter never passed the 32-bit limit from " + std::to_string(Start);
    return {};
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void soak_data()
    {
        Columns<int, int, int, int>("Cols", "Rows", "Steps", "Start");

        // Small grids, odd and even, so that every neighbourhood wraps; the step counts add up to
        // over a million. Then the designed grid, once from 0 and once across the 32-bit limit.
        const struct {
            int Cols, Rows, Steps;
        } FromZero[] = {{1, 1, 120000}, {1, 3, 120000}, {4, 1, 120000}, {2, 2, 120000}, {3, 3, 120000},
                        {2, 5, 120000}, {5, 6, 70000},   {7, 7, 50000},   {8, 8, 40000},   {13, 11, 15000},
                        {16, 16, 10000}, {31, 31, 5000},  {101, 101, 10000}};
        for (const auto& Grid : FromZero)
            QTest::addRow("%d x %d", Grid.Cols, Grid.Rows) << Grid.Cols << Grid.Rows << Grid.Steps << 0;
        QTest::newRow("4 x 4 across the limit") << 4 << 4 << 100000 << Int32Max - 150;
        QTest::newRow("32 x 32 across the limit") << 32 << 32 << 5000 << Int32Max - 200;
        QTest::newRow("101 x 101 across the limit") << 101 << 101 << 10000 << Int32Max - 300;
    }

    void soak()
    {
        QFETCH(int, Cols);
        QFETCH(int, Rows);
        QFETCH(int, Steps);
        QFETCH(int, Start);
        const std::string Failure = Soak(Cols, Rows, Steps, Start, std::uint32_t(Cols * 1000 + Rows));
        QVERIFY2(Failure.empty(), Failure.c_str());
    }
};

QTEST_APPLESS_MAIN(TestSoak)
#include "tst_soak.moc"
