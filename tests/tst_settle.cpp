// Settling and cycles: the run's tracker against a brute-force detector that keeps every
// configuration of a run, and a tracked run against an untracked one, cell for cell.
#include "simulation/Run.h"
#include "simulation/Scenario.h"
#include "tests/TestTables.h"

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QtTest>

Q_DECLARE_METATYPE(std::string)

namespace {

// What the brute force keeps of one step: the configuration as bytes, the picture and the count.
struct TSnapshot {
    std::string Configuration;
    std::vector<std::uint8_t> Picture;
    std::int32_t Developed = 0;
};

template <typename T>
void Append(std::string& Bytes, const T& Value)
{
    Bytes.append(reinterpret_cast<const char*>(&Value), sizeof Value);
}

// Written here, apart from the tracker: the threshold as the next step reads it (the rounding mode
// counts only there), then per cell its State, the ten bytes of its Potential and, when developed,
// StepCount - BirthStep with aging or Age without.
std::string Configuration(const TSimulation& Sim, const TStepInput& Input)
{
    std::string Bytes;
    double Threshold = 0;
    try {
        TRoundingGuard Guard(Sim.Rounding);
        Threshold = StrToFloat(Input.ThreshText, Input.DecimalSeparator);
    } catch (const std::exception&) {
    }
    Append(Bytes, Threshold);
    for (const TCell& c : Sim.Cells.Data()) {
        Append(Bytes, c.State());
        std::uint8_t Potential[10];
        std::memcpy(Potential, &c.Potential, sizeof Potential);
        Append(Bytes, Potential);
        const std::uint32_t Relative = std::uint32_t(Sim.StepCount) - std::uint32_t(c.BirthStep);
        Append(Bytes, c.State() == 0 ? 0u : Input.Aging ? Relative : std::uint32_t(c.Age));
    }
    return Bytes;
}

struct TFound {
    std::optional<std::int32_t> SettledStep, Period;
};

// Every configuration of the run kept; the first one seen again gives the settled step and the
// period. Checks on the way that the repeat is real: the same picture and count come back with it.
TFound BruteForce(TModelRun& Run, const TStepInput& Input)
{
    std::map<std::string, std::int32_t> Seen;
    std::map<std::int32_t, TSnapshot> ByStep;
    Run.Begin();
    for (;;) {
        TSnapshot Now{Configuration(Run.Sim, Input), Run.GreyPicture(), std::int32_t(DevelopedCount(Run.Sim))};
        const auto [It, New] = Seen.emplace(Now.Configuration, Run.Sim.StepCount);
        if (!New) {
            const TSnapshot& Then = ByStep.at(It->second);
            // A picture is made by the step that led to it; the start's may hold what no step drew.
            if (It->second != ByStep.begin()->first)
                QTest::qCompare(Now.Picture == Then.Picture, true, "picture repeats", "", __FILE__, __LINE__);
            QTest::qCompare(Now.Developed, Then.Developed, "count repeats", "", __FILE__, __LINE__);
            return {It->second, Run.Sim.StepCount - It->second};
        }
        ByStep.emplace(Run.Sim.StepCount, std::move(Now));
        if (!Run.Step())
            return {};
    }
}

// Writes every cell of Sim from Random: a grid as a loaded state might hold it.
void WriteCells(TSimulation& Sim, std::mt19937& Random, std::int32_t DeathAge)
{
    std::uniform_int_distribution<int> Kind(0, 5), Age(0, DeathAge + 2);
    std::uniform_real_distribution<double> Potential(0, 1);
    Sim.StepCount = 40;
    for (TCell& c : Sim.Cells.Data()) {
        switch (Kind(Random)) {
        case 0: c.Potential = 1; break;
        case 1: c.Potential = Potential(Random); break;
        case 2: c.Potential = 1, c.SetState(1), c.BirthStep = Sim.StepCount - Age(Random), c.Age = Age(Random); break;
        default: break;
        }
    }
    Sim.CellsWritten();
}

const char* const Thresholds[] = {"-1", "0", "0,01", "0,05", "0,11", "0,2", "0,3", "0,5", "0,7", "0,9", "1", "1,5"};

} // namespace

class TestSettle : public QObject {
    Q_OBJECT

private slots:
    // Regimes of runs, each many runs from one generator: grid sizes, thresholds from every
    // regime, death ages 1 to 20, random seeds on and off, written grids. Each run is stepped
    // untracked beside the brute force and tracked on its own; the tracker must find what the brute
    // force finds (or nothing when it finds nothing within the bound), and the tracked run must give
    // the same counts every step and the same cells and pictures at the end.
    void againstBruteForce_data()
    {
        Columns<bool, int, int, bool, int, int>("aging", "minSide", "maxSide", "written", "runs", "bound");
        QTest::newRow("aging, small grids") << true << 5 << 12 << false << 350 << 300;
        QTest::newRow("no aging, small grids") << false << 5 << 12 << false << 250 << 300;
        QTest::newRow("aging, written grids") << true << 5 << 12 << true << 200 << 300;
        QTest::newRow("no aging, written grids") << false << 5 << 12 << true << 100 << 300;
        QTest::newRow("aging, thin grids") << true << 1 << 4 << false << 100 << 200;
        QTest::newRow("aging, short bound") << true << 5 << 12 << false << 100 << 12;
    }
    void againstBruteForce()
    {
        QFETCH(bool, aging);
        QFETCH(int, minSide);
        QFETCH(int, maxSide);
        QFETCH(bool, written);
        QFETCH(int, runs);
        QFETCH(int, bound);
        std::mt19937 Random(std::uint32_t(runs * 7919 + bound + minSide * 31 + aging + 2 * written));
        std::uniform_int_distribution<int> Side(minSide, maxSide), Death(1, 20), Threshold(0, std::size(Thresholds) - 1),
            Coin(0, 1);
        int Found = 0;
        for (int n = 0; n < runs; ++n) {
            TRunSettings Settings;
            Settings.ColCount = Side(Random);
            Settings.RowCount = Side(Random);
            const int DeathAge = Death(Random);
            Settings.Input = TStepInput{Thresholds[Threshold(Random)], std::to_string(DeathAge), aging, ","};
            Settings.Random = Coin(Random);
            Settings.Seed = Random();
            Settings.StepLimit = bound;
            Settings.CountSteps = true;
            const std::uint32_t WriteSeed = Random();
            const QByteArray Name = QByteArray::fromStdString(
                "run " + std::to_string(n) + ": " + std::to_string(Settings.ColCount) + "x" +
                std::to_string(Settings.RowCount) + " threshold " + Settings.Input.ThreshText + " death " +
                Settings.Input.DeathText + (Settings.Random ? " random" : ""));

            TModelRun Plain(Settings);
            TRunSettings Tracked = Settings;
            Tracked.TrackSettling = true;
            TModelRun Watched(Tracked);
            if (written) {
                std::mt19937 A(WriteSeed), B(WriteSeed);
                WriteCells(Plain.Sim, A, DeathAge);
                WriteCells(Watched.Sim, B, DeathAge);
            }
            Watched.Picture();
            Plain.Picture();
            const TFound Truth = BruteForce(Plain, Settings.Input);
            if (QTest::currentTestFailed())
                QFAIL(Name.constData());
            // The plain run stopped at the repeat (or the bound); the tracked one goes to the bound,
            // compared count for count with a second plain run.
            TModelRun Beside(Settings);
            if (written) {
                std::mt19937 C(WriteSeed);
                WriteCells(Beside.Sim, C, DeathAge);
            }
            Beside.Picture();
            Watched.Begin();
            Beside.Begin();
            for (;;) {
                const bool A = Watched.Step(), B = Beside.Step();
                QVERIFY2(A == B, Name.constData());
                if (!A)
                    break;
                const TStepCounts &Ca = Watched.Counts(), &Cb = Beside.Counts();
                QVERIFY2(Ca.Step == Cb.Step && Ca.Developed == Cb.Developed && Ca.Born == Cb.Born && Ca.Died == Cb.Died &&
                             std::memcmp(&Ca.MeanPotential, &Cb.MeanPotential, 10) == 0,
                         Name.constData());
            }
            QVERIFY2(Watched.SettledStep() == Truth.SettledStep, Name.constData());
            QVERIFY2(Watched.Period() == Truth.Period, Name.constData());
            Found += Truth.Period.has_value();

            QVERIFY2(Watched.GreyPicture() == Beside.GreyPicture(), Name.constData());
            QVERIFY2(Watched.Picture().Pixels == Beside.Picture().Pixels, Name.constData());
            Watched.Sim.SyncCells();
            Beside.Sim.SyncCells();
            const std::vector<TCell>&Ta = Watched.Sim.Cells.Data(), &Tb = Beside.Sim.Cells.Data();
            for (std::size_t k = 0; k < Ta.size(); ++k)
                QVERIFY2(Ta[k].State() == Tb[k].State() && std::memcmp(&Ta[k].Potential, &Tb[k].Potential, 10) == 0 &&
                             Ta[k].BirthStep == Tb[k].BirthStep && Ta[k].Age == Tb[k].Age && Ta[k].Shade == Tb[k].Shade,
                         Name.constData());
        }
        // The regime must show both outcomes often enough to mean something.
        qInfo("%d of %d runs repeated within %d steps", Found, runs, bound);
        QVERIFY(Found > 0);
    }

    // Outcomes known from the model itself.
    void knownOutcomes_data()
    {
        // settled: -1 for none within the bound, -2 for some step after the set-up
        Columns<std::string, std::string, bool, int, int, int, int>("thresh", "death", "aging", "side", "bound", "settled", "period");
        // Nothing passes the threshold: the set-up's grid is the grid of every step.
        QTest::newRow("threshold above 1") << std::string("1,5") << std::string("80") << true << 9 << 50 << 0 << 1;
        // Every cell develops and ages up to a death age never reached: no two steps alike.
        QTest::newRow("full, never dying") << std::string("-1") << std::string("100000") << true << 9 << 60 << -1 << 0;
        // Without aging every cell develops once and every potential reaches the cap.
        QTest::newRow("full, no aging") << std::string("-1") << std::string("5") << false << 9 << 60 << -2 << 1;
    }
    void knownOutcomes()
    {
        QFETCH(std::string, thresh);
        QFETCH(std::string, death);
        QFETCH(bool, aging);
        QFETCH(int, side);
        QFETCH(int, bound);
        QFETCH(int, settled);
        QFETCH(int, period);
        TRunSettings Settings;
        Settings.Input = TStepInput{thresh, death, aging, ","};
        Settings.ColCount = Settings.RowCount = side;
        Settings.StepLimit = bound;
        Settings.TrackSettling = true;
        TModelRun Run(Settings);
        Run.Begin();
        while (Run.Step()) {
        }
        if (settled == -1) {
            QVERIFY(!Run.SettledStep());
            QVERIFY(!Run.Period());
        } else {
            QVERIFY(Run.SettledStep().has_value());
            if (settled == -2)
                QVERIFY(*Run.SettledStep() > 0);
            else
                QCOMPARE(*Run.SettledStep(), settled);
            QCOMPARE(Run.Period().value_or(-1), period);
        }
    }

    // Parameters changed between steps: what was found under the old ones is forgotten and sought
    // again from the grid as it stands.
    void changedParametersStartAgain()
    {
        TRunSettings Settings;
        Settings.Input = TStepInput{"1,5", "80", true, ","};
        Settings.ColCount = Settings.RowCount = 9;
        Settings.StepLimit = 100;
        Settings.TrackSettling = true;
        TModelRun Run(Settings);
        Run.Begin();
        for (int n = 0; n < 5; ++n)
            QVERIFY(Run.Step());
        QCOMPARE(Run.SettledStep().value_or(-1), 0);
        Run.SetInput(TStepInput{"-1", "5", false, ","});
        QVERIFY(!Run.SettledStep());
        while (Run.Step()) {
        }
        // Every cell develops in the next step and stays; the potentials then grow to the cap.
        QVERIFY(Run.SettledStep().has_value());
        QVERIFY(*Run.SettledStep() > 5);
        QCOMPARE(Run.Period().value_or(-1), 1);
    }
};

QTEST_APPLESS_MAIN(TestSettle)
#include "tst_settle.moc"
