// Settling and cycles: the run's tracker against a brute-force detector that keeps every
// configuration of a run, and a tracked run against an untracked one, cell for cell.
#include "simulation/Run.h"
#include "simulation/Scenario.h"
#include "simulation/SettleHash.h"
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

// Every configuration of the run from here kept; the first one seen again gives the settled step
// and the period. Checks on the way that the repeat is real: the same picture and count come back with it.
TFound BruteForceFromHere(TModelRun& Run, const TStepInput& Input)
{
    std::map<std::string, std::int32_t> Seen;
    std::map<std::int32_t, TSnapshot> ByStep;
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

TFound BruteForce(TModelRun& Run, const TStepInput& Input)
{
    Run.Begin();
    return BruteForceFromHere(Run, Input);
}

// The cells' part of the settle hash summed over every cell of the grid, apart from the tracker's
// account of quiet blocks.
std::uint64_t EveryCellHash(const TSimulation& Sim, bool Aging)
{
    std::uint64_t Sum = 0;
    for (std::int32_t i = 0; i < Sim.RowCount; ++i)
        Sum += SettleHash::SpanSum(Sim.Cells.Row(i), 0, Sim.ColCount, std::size_t(i) * std::size_t(Sim.ColCount),
                                   Sim.StepCount, Aging);
    return Sum;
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

    // Tracking that starts in the middle of a run (the parameters changed), where cells of quiet
    // ground hold the BirthStep and Age earlier steps left them: the tracker keeps only the blocks
    // that are not quiet, and must still find what the brute force finds from the same step.
    void againstBruteForceAfterChange()
    {
        std::mt19937 Random(20261218);
        std::uniform_int_distribution<int> Side(4, 14), Death(1, 20), Threshold(0, std::size(Thresholds) - 1),
            Coin(0, 1), Before(0, 40);
        const int Runs = 200, Bound = 200;
        int Found = 0;
        for (int n = 0; n < Runs; ++n) {
            TRunSettings Settings;
            Settings.ColCount = Side(Random);
            Settings.RowCount = Side(Random);
            Settings.Input = TStepInput{Thresholds[Threshold(Random)], std::to_string(Death(Random)), Coin(Random) == 1, ","};
            TStepInput Then{Thresholds[Threshold(Random)], std::to_string(Death(Random)), Coin(Random) == 1, ","};
            // The same parameters again are no change: the tracker goes on as it was.
            if (Then.ThreshText == Settings.Input.ThreshText && Then.DeathText == Settings.Input.DeathText &&
                Then.Aging == Settings.Input.Aging)
                Then.Aging = !Then.Aging;
            Settings.Random = Coin(Random);
            Settings.Seed = Random();
            const int Steps = Before(Random);
            Settings.StepLimit = Steps + Bound;
            const QByteArray Name = QByteArray::fromStdString(
                "run " + std::to_string(n) + ": " + std::to_string(Settings.ColCount) + "x" +
                std::to_string(Settings.RowCount) + ", " + std::to_string(Steps) + " steps of threshold " +
                Settings.Input.ThreshText + " death " + Settings.Input.DeathText + ", then threshold " + Then.ThreshText +
                " death " + Then.DeathText + (Then.Aging ? " aging" : " no aging"));

            TModelRun Plain(Settings);
            TRunSettings Tracked = Settings;
            Tracked.TrackSettling = true;
            TModelRun Watched(Tracked);
            Plain.Begin();
            Watched.Begin();
            for (int k = 0; k < Steps; ++k)
                QVERIFY2(Plain.Step() && Watched.Step(), Name.constData());
            Plain.SetInput(Then);
            Watched.SetInput(Then);
            const TFound Truth = BruteForceFromHere(Plain, Then);
            if (QTest::currentTestFailed())
                QFAIL(Name.constData());
            while (Watched.Step()) {
            }
            QVERIFY2(Watched.SettledStep() == Truth.SettledStep, Name.constData());
            QVERIFY2(Watched.Period() == Truth.Period, Name.constData());
            Found += Truth.Period.has_value();
        }
        qInfo("%d of %d runs repeated within %d steps of the change", Found, Runs, Bound);
        QVERIFY(Found > 0);
    }

    // The hash a step computes as it commits each band's rows against the hash of the grid it
    // left (the tracker's reference, and a sum over every cell apart from the account of quiet
    // blocks), after every step of runs on grids of several shapes, parameters and thread counts:
    // the bands' sums add up to the grid's whatever the number of bands. A step with hashing off
    // (every seventh here) leaves no hash.
    void stepHashIsTheGridsHash_data()
    {
        Columns<int, int, std::string, std::string, bool, bool, bool, bool, int, int>(
            "cols", "rows", "thresh", "death", "aging", "random", "written", "canvas", "threads", "steps");
        const std::string Half = "0,5", Eighty = "80";
        QTest::newRow("defaults 101 x 101, 1 thread") << 101 << 101 << Half << Eighty << true << false << false << false << 1 << 130;
        QTest::newRow("defaults 101 x 101, 2 threads") << 101 << 101 << Half << Eighty << true << false << false << false << 2 << 130;
        QTest::newRow("defaults 101 x 101, 3 threads") << 101 << 101 << Half << Eighty << true << false << false << false << 3 << 130;
        QTest::newRow("defaults 101 x 101, drawn") << 101 << 101 << Half << Eighty << true << false << false << true << 1 << 90;
        QTest::newRow("full 40 x 33, 4 threads") << 40 << 33 << std::string("-1") << std::string("100000") << true << false
                                                 << false << false << 4 << 60;
        QTest::newRow("full without aging 17 x 9, 2 threads") << 17 << 9 << std::string("-1") << std::string("5") << false
                                                              << false << false << false << 2 << 40;
        QTest::newRow("death age 3, random, 64 x 64, 3 threads") << 64 << 64 << std::string("0,05") << std::string("3")
                                                                 << true << true << false << false << 3 << 120;
        QTest::newRow("no aging, random, 50 x 31, 2 threads") << 50 << 31 << std::string("0,3") << std::string("7") << false
                                                              << true << false << false << 2 << 80;
        QTest::newRow("written 37 x 29, 2 threads") << 37 << 29 << std::string("0,2") << std::string("6") << true << false
                                                    << true << false << 2 << 60;
        QTest::newRow("written without aging 23 x 41, 3 threads") << 23 << 41 << std::string("0,11") << std::string("9")
                                                                  << false << false << true << false << 3 << 60;
        QTest::newRow("written and drawn 19 x 19") << 19 << 19 << std::string("0,7") << std::string("4") << true << false
                                                   << true << true << 1 << 40;
        QTest::newRow("2 x 2") << 2 << 2 << std::string("0,11") << std::string("4") << true << false << false << false << 1 << 40;
        QTest::newRow("2 x 15, 2 threads") << 2 << 15 << std::string("0,01") << std::string("12") << true << true << false
                                           << false << 2 << 50;
    }
    void stepHashIsTheGridsHash()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(std::string, thresh);
        QFETCH(std::string, death);
        QFETCH(bool, aging);
        QFETCH(bool, random);
        QFETCH(bool, written);
        QFETCH(bool, canvas);
        QFETCH(int, threads);
        QFETCH(int, steps);
        const TStepInput Input{thresh, death, aging, ","};
        TSimulation Sim(4 * cols, 4 * rows);
        TCanvas Canvas(4 * cols, 4 * rows);
        Sim.FixSeed(std::uint32_t(cols * 1000 + rows));
        if (canvas)
            Sim.CreateCells(random, Canvas);
        else
            Sim.CreateCells(random);
        if (written) {
            std::mt19937 Random(std::uint32_t(cols + rows));
            WriteCells(Sim, Random, std::stoi(death));
        }
        Sim.SetThreads(threads, 0); // bands on any grid, whatever it computes
        for (int n = 0; n < steps; ++n) {
            const bool Hashing = n % 7 != 3;
            Sim.HashSteps(Hashing);
            if (canvas)
                Sim.Step(Input, Canvas);
            else
                Sim.Step(Input);
            const std::optional<std::uint64_t> Stepped = Sim.StepHash(aging);
            QVERIFY2(Stepped.has_value() == Hashing, qPrintable(QString("step %1").arg(Sim.StepCount)));
            if (!Stepped)
                continue;
            const std::uint64_t Cells = TSettleTracker::CellsHash(Sim, aging), Every = EveryCellHash(Sim, aging);
            if (*Stepped != Cells || Cells != Every)
                QFAIL(qPrintable(QString("step %1: the step's hash %2, the grid's %3, every cell's %4")
                                     .arg(Sim.StepCount)
                                     .arg(*Stepped, 16, 16, QChar('0'))
                                     .arg(Cells, 16, 16, QChar('0'))
                                     .arg(Every, 16, 16, QChar('0'))));
        }
    }

    // The step's hash holds only for the grid it left, read with the aging box it stepped with:
    // whatever else changes the cells or StepCount, a grid the passes step and a step that was not
    // asked leave none, and the tracker then reads the cells. A step the model refuses changed nothing.
    void stepHashOnlyWhileCurrent_data()
    {
        Columns<QString, int, bool>("then", "cols", "kept");
        QTest::newRow("nothing") << QString("nothing") << 20 << true;
        QTest::newRow("a step refused, the grid unchanged") << QString("refused") << 20 << true;
        QTest::newRow("read with the other aging box") << QString("other aging") << 20 << false;
        QTest::newRow("a set-up") << QString("set-up") << 20 << false;
        QTest::newRow("cells written") << QString("written") << 20 << false;
        QTest::newRow("an aging pass") << QString("aging pass") << 20 << false;
        QTest::newRow("StepCount moved") << QString("step count") << 20 << false;
        QTest::newRow("a step not asked to hash") << QString("not hashing") << 20 << false;
        QTest::newRow("one column, stepped by the passes") << QString("nothing") << 1 << false;
    }
    void stepHashOnlyWhileCurrent()
    {
        QFETCH(QString, then);
        QFETCH(int, cols);
        QFETCH(bool, kept);
        TSimulation Sim(4 * cols, 4 * 20);
        Sim.CreateCells(false);
        Sim.HashSteps(true);
        const TStepInput Input = DefaultInput();
        for (int n = 0; n < 6; ++n)
            Sim.Step(Input);
        if (then == "refused") {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, Sim.Step(TStepInput{"0,5", "0", true, ","}));
        } else if (then == "set-up") {
            Sim.ResetCells(false);
        } else if (then == "written") {
            Sim.CellsWritten();
        } else if (then == "aging pass") {
            Sim.AgeCells(80, true);
        } else if (then == "step count") {
            ++Sim.StepCount;
        } else if (then == "not hashing") {
            Sim.HashSteps(false);
            Sim.Step(Input);
        }
        QCOMPARE(Sim.StepHash(then != "other aging").has_value(), kept);
    }

    // The tracker takes every step's hash from the step while the step computed it, on one thread
    // or several, after cells written from outside too; a grid the plain passes step has its cells
    // read by the tracker. Either way it finds the same repeat (the tests above).
    void trackerTakesTheStepsHash_data()
    {
        Columns<int, int, int, bool, bool>("cols", "rows", "threads", "written", "readsCells");
        QTest::newRow("defaults 101 x 101") << 101 << 101 << 1 << false << false;
        QTest::newRow("defaults 60 x 60, 2 threads") << 60 << 60 << 2 << false << false;
        QTest::newRow("written 30 x 30") << 30 << 30 << 1 << true << false;
        QTest::newRow("one column") << 1 << 50 << 1 << false << true;
    }
    void trackerTakesTheStepsHash()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, threads);
        QFETCH(bool, written);
        QFETCH(bool, readsCells);
        const TStepInput Input = DefaultInput();
        TSimulation Sim(4 * cols, 4 * rows);
        Sim.CreateCells(false);
        Sim.SetThreads(threads, 0);
        if (written) {
            std::mt19937 Random(7);
            WriteCells(Sim, Random, 80);
        }
        TSettleTracker Tracker;
        Tracker.Begin(Sim, Input);
        Sim.HashSteps(true);
        int Observed = 0;
        for (int n = 0; n < 60 && Tracker.Watching(); ++n, ++Observed) {
            Sim.Step(Input);
            Tracker.Observe(Sim);
        }
        QVERIFY(Observed > 1);
        QCOMPARE(Tracker.CellsRead(), readsCells ? Observed : 0);
    }

    // A run that tracks settling has its steps hash what they leave until the repeat is found, and
    // again from a change of parameters; a run that does not never has them hash.
    void runHashesWhileWatching()
    {
        TRunSettings Settings;
        Settings.Input = TStepInput{"1,5", "80", true, ","}; // nothing develops: settled at step 0
        Settings.ColCount = Settings.RowCount = 9;
        Settings.StepLimit = 20;
        TModelRun Untracked(Settings);
        Untracked.Begin();
        QVERIFY(Untracked.Step());
        QVERIFY(!Untracked.Sim.Tuned().Hashing());

        Settings.TrackSettling = true;
        TModelRun Run(Settings);
        Run.Begin();
        QVERIFY(Run.Sim.Tuned().Hashing());
        QVERIFY(Run.Step());
        QCOMPARE(Run.SettledStep().value_or(-1), 0);
        QVERIFY(!Run.Sim.Tuned().Hashing());
        Run.SetInput(DefaultInput());
        QVERIFY(Run.Sim.Tuned().Hashing());
        QVERIFY(Run.Step());
        QVERIFY(Run.Sim.StepHash(true).has_value());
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
