// A run's threshold class, certified by running again: every threshold inside the class gives the
// same run bit for bit (state file, picture, series, settling), the thresholds just beyond either
// end give another series, and tracking the class changes nothing of the run. The atlas of a range
// against a brute-force scan of thousands of thresholds.
#include "simulation/Run.h"
#include "simulation/StateFile.h"
#include "simulation/ThresholdClass.h"
#include "study/Atlas.h"
#include "tests/TestTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QtTest>

Q_DECLARE_METATYPE(std::string)

namespace {

struct TScenario {
    std::int32_t Cols = 21, Rows = 21;
    std::string DeathText = "80";
    bool Aging = true;
    bool Random = false;
    std::uint32_t Seed = 0;
    std::string Separator = ",";
    std::optional<std::int32_t> Steps;
    std::int32_t Threads = 1;
};

// Everything a run gives: its state file, its picture, the counts of every step and where it settled.
struct TOutcome {
    std::string State;
    std::vector<std::uint8_t> Picture;
    std::vector<std::int64_t> Series;
    std::optional<std::int32_t> SettledStep, Period;
    std::string Error;
    TThresholdClass Class;
    std::int64_t Born = 0;

    bool operator==(const TOutcome& Other) const
    {
        return State == Other.State && Picture == Other.Picture && Series == Other.Series &&
               SettledStep == Other.SettledStep && Period == Other.Period && Error == Other.Error;
    }
};

TOutcome RunAt(const TScenario& Scenario, const std::string& ThreshText, bool Track)
{
    TRunSettings Settings;
    Settings.Input = TStepInput{ThreshText, Scenario.DeathText, Scenario.Aging, Scenario.Separator};
    Settings.Random = Scenario.Random;
    Settings.Seed = Scenario.Seed;
    Settings.ColCount = Scenario.Cols;
    Settings.RowCount = Scenario.Rows;
    Settings.StepLimit = Scenario.Steps;
    Settings.CountSteps = true;
    Settings.MeanPotential = true;
    Settings.TrackSettling = true;
    Settings.TrackThresholdClass = Track;
    TModelRun Run(Settings);
    // Bands of rows on threads even on small grids, when asked.
    Run.Sim.SetThreads(Scenario.Threads, 1);
    Run.Begin();
    TOutcome Outcome;
    while (Run.Step()) {
        const TStepCounts& Counts = Run.Counts();
        Outcome.Series.insert(Outcome.Series.end(), {Counts.Developed, Counts.Born, Counts.Died});
        long double Mean = Counts.MeanPotential;
        std::int64_t Bits = 0;
        std::memcpy(&Bits, &Mean, sizeof Bits);
        Outcome.Series.push_back(Bits);
        Outcome.Born += Counts.Born;
    }
    Outcome.Error = Run.Error();
    Outcome.State = WriteState(Run.Sim);
    Outcome.Picture = Run.GreyPicture();
    Outcome.SettledStep = Run.SettledStep();
    Outcome.Period = Run.Period();
    Outcome.Class = Run.Sim.ThresholdClass();
    return Outcome;
}

QByteArray Described(long double X) { return QByteArray::fromStdString(ThresholdEndText(X, ",")); }

} // namespace

class TestThresholdClass : public QObject {
    Q_OBJECT

private slots:
    void certified_data();
    void certified();
    void endTexts_data();
    void endTexts();
    void atlasAgainstScan_data();
    void atlasAgainstScan();
};

void TestThresholdClass::certified_data()
{
    Columns<int, int, std::string, bool, bool, int, std::string, int, int, std::string>(
        "Cols", "Rows", "Death", "Aging", "Random", "Seed", "Separator", "Steps", "Threads", "Threshold");
    // Steps 0 runs to the automatic stop.
    QTest::newRow("1x1") << 1 << 1 << std::string("5") << true << false << 0 << std::string(",") << 0 << 1 << std::string("0,5");
    QTest::newRow("one row, plain passes") << 17 << 1 << std::string("30") << true << false << 0 << std::string(",") << 0 << 1 << std::string("0,2");
    QTest::newRow("defaults 21x21") << 21 << 21 << std::string("80") << true << false << 0 << std::string(",") << 0 << 1 << std::string("0,5");
    QTest::newRow("death age 1") << 9 << 9 << std::string("1") << true << false << 0 << std::string(",") << 0 << 1 << std::string("0,5");
    QTest::newRow("aging off") << 30 << 20 << std::string("25") << false << false << 0 << std::string(",") << 0 << 1 << std::string("0,4");
    QTest::newRow("random seed 7, 61x41") << 61 << 41 << std::string("40") << true << true << 7 << std::string(",") << 0 << 1 << std::string("0,35");
    QTest::newRow("random seed 3, aging off") << 33 << 27 << std::string("20") << false << true << 3 << std::string(",") << 0 << 1 << std::string("0,6");
    QTest::newRow("falls back and develops again") << 25 << 25 << std::string("12") << true << false << 0 << std::string(",") << 70 << 1 << std::string("0,45");
    QTest::newRow("full stop separator") << 24 << 18 << std::string("30") << true << false << 0 << std::string(".") << 0 << 1 << std::string("0.3");
    QTest::newRow("negative threshold") << 12 << 12 << std::string("10") << true << false << 0 << std::string(",") << 0 << 1 << std::string("-0,25");
    QTest::newRow("threshold 1") << 15 << 15 << std::string("10") << true << false << 0 << std::string(",") << 0 << 1 << std::string("1");
    QTest::newRow("threshold above 1") << 15 << 15 << std::string("10") << true << true << 5 << std::string(",") << 0 << 1 << std::string("1,5");
    QTest::newRow("no exact double") << 29 << 29 << std::string("40") << true << false << 0 << std::string(",") << 0 << 1 << std::string("0,1");
    QTest::newRow("one text, two doubles") << 29 << 29 << std::string("40") << true << false << 0 << std::string(",") << 0 << 1 << std::string("0,33333333333333333333");
    QTest::newRow("tiny threshold") << 20 << 20 << std::string("40") << true << false << 0 << std::string(",") << 0 << 1 << std::string("1E-30");
    QTest::newRow("bands on threads") << 40 << 40 << std::string("60") << true << true << 11 << std::string(",") << 0 << 3 << std::string("0,55");
}

void TestThresholdClass::certified()
{
    QFETCH(int, Cols);
    QFETCH(int, Rows);
    QFETCH(std::string, Death);
    QFETCH(bool, Aging);
    QFETCH(bool, Random);
    QFETCH(int, Seed);
    QFETCH(std::string, Separator);
    QFETCH(int, Steps);
    QFETCH(int, Threads);
    QFETCH(std::string, Threshold);
    TScenario Scenario{Cols, Rows, Death, Aging, Random, std::uint32_t(Seed), Separator, Steps ? std::optional(Steps) : std::nullopt, Threads};

    const TOutcome Tracked = RunAt(Scenario, Threshold, true);
    QVERIFY(Tracked.Error.empty());
    // Tracking the class changes nothing of the run.
    QVERIFY(Tracked == RunAt(Scenario, Threshold, false));

    const TThresholdClass Class = Tracked.Class;
    const long double X = *ThresholdReal(Threshold, Separator);
    QVERIFY2(Class.Contains(X), Described(Class.Low) + " .. " + Described(Class.High));
    // An infinite end is the domain's edge: nothing developed, or every compared cell did.
    if (std::isinf(Class.High))
        QCOMPARE(Tracked.Born, 0);

    // Inside: both ends, as their texts read back, and values drawn between them.
    std::vector<long double> Inside;
    for (const long double End : {Class.Low, Class.High})
        if (!std::isinf(End))
            Inside.push_back(End);
    std::mt19937 Draw(std::uint32_t(Cols * 131 + Rows));
    const long double From = std::isinf(Class.Low) ? X - 1 : Class.Low, To = std::isinf(Class.High) ? X + 1 : Class.High;
    for (int n = 0; n < 3; ++n)
        Inside.push_back(From + (To - From) * std::uniform_real_distribution<double>(0, 1)(Draw));
    for (const long double Value : Inside) {
        const std::string Text = ThresholdEndText(Value, Separator);
        QVERIFY2(Class.Contains(*ThresholdReal(Text, Separator)), Text.c_str());
        TOutcome Again = RunAt(Scenario, Text, false);
        // Settling compares the set-up with later steps through the threshold's double too: in a run
        // where nothing ever develops it settles at step 0 when both roundings of the text give one
        // double, else at step 1 (see ThresholdClass.h). Its cells, pictures and counts are the same.
        if (Tracked.Born == 0)
            Again.SettledStep = Tracked.SettledStep;
        QVERIFY2(Again == Tracked, ("inside: " + Text).c_str());
    }
    // Just beyond either end: the next extended value, and the shortest text reading to it.
    for (const auto& [End, Toward] : {std::pair{Class.Low, -INFINITY}, std::pair{Class.High, +INFINITY}}) {
        if (std::isinf(End))
            continue;
        const std::string Text = ThresholdEndText(std::nextafter(End, static_cast<long double>(Toward)), Separator);
        QVERIFY2(!Class.Contains(*ThresholdReal(Text, Separator)), Text.c_str());
        QVERIFY2(RunAt(Scenario, Text, false).Series != Tracked.Series, ("beyond: " + Text).c_str());
    }
}

void TestThresholdClass::endTexts_data()
{
    Columns<std::string, std::string>("Value", "Text");
    QTest::newRow("half") << std::string("0.5") << std::string("0,5");
    QTest::newRow("whole") << std::string("120") << std::string("120");
    QTest::newRow("small") << std::string("0.00125") << std::string("0,00125");
    QTest::newRow("exponent") << std::string("1.25e-30") << std::string("1,25E-30");
    QTest::newRow("negative") << std::string("-0.75") << std::string("-0,75");
    QTest::newRow("negative zero") << std::string("-0") << std::string("-0");
}

// The ends' texts are the shortest that read back to their values.
void TestThresholdClass::endTexts()
{
    QFETCH(std::string, Value);
    QFETCH(std::string, Text);
    const long double X = *ThresholdReal(Value, ".");
    QCOMPARE(ThresholdEndText(X, ","), Text);
    // The extended value next to it reads back too, with as many digits as it needs.
    const long double Next = std::nextafter(X, 2.0L);
    QCOMPARE(*ThresholdReal(ThresholdEndText(Next, ","), ","), Next);
}

void TestThresholdClass::atlasAgainstScan_data()
{
    Columns<int, std::string, bool, bool, std::string, std::string>("Side", "Death", "Aging", "Random", "From", "To");
    QTest::newRow("9x9 death 20") << 9 << std::string("20") << true << false << std::string("0,2") << std::string("0,8");
    QTest::newRow("11x11 random, aging off") << 11 << std::string("15") << false << true << std::string("0") << std::string("1");
    QTest::newRow("7x7 negative to above 1") << 7 << std::string("12") << true << false << std::string("-0,5") << std::string("1,5");
}

// Every threshold of an even scan runs as the class that holds it, every class wider than the
// scan's spacing is met by it, and the atlas is the same walked in one part or in several.
void TestThresholdClass::atlasAgainstScan()
{
    QFETCH(int, Side);
    QFETCH(std::string, Death);
    QFETCH(bool, Aging);
    QFETCH(bool, Random);
    QFETCH(std::string, From);
    QFETCH(std::string, To);
    TAtlasSpec Spec;
    Spec.Run.DeathText = Death;
    Spec.Run.Aging = Aging;
    Spec.Run.Random = Random;
    Spec.Run.Seed = 9;
    Spec.Run.ColCount = Spec.Run.RowCount = Side;
    Spec.From = From;
    Spec.To = To;
    TRunOptions Options;
    Options.KeepPicture = true;
    Options.TrackSettling = true;
    const TAtlas Atlas = RunAtlas(Spec, Options);
    QVERIFY(!Atlas.Stopped);
    QCOMPARE(Atlas.Runs, Atlas.Classes.size());
    const auto Same = [](const TRunRecord& a, const TRunRecord& b) {
        return a.Picture == b.Picture && a.Developed == b.Developed && a.Born == b.Born && a.Died == b.Died &&
               a.StepsRun == b.StepsRun && a.FilledStep == b.FilledStep && a.Ending == b.Ending && a.Period == b.Period &&
               (a.SettledStep == b.SettledStep || a.Born == 0);
    };

    Spec.Jobs = 3;
    const TAtlas Parts = RunAtlas(Spec, Options);
    QCOMPARE(Parts.Classes.size(), Atlas.Classes.size());
    QVERIFY(Parts.Runs <= Atlas.Runs + 2);
    for (std::size_t n = 0; n < Atlas.Classes.size(); ++n) {
        QCOMPARE(Parts.Classes[n].Class->Low, Atlas.Classes[n].Class->Low);
        QCOMPARE(Parts.Classes[n].Run.Number, n + 1);
        QVERIFY(Same(Parts.Classes[n], Atlas.Classes[n]));
    }

    const auto [Low, High] = AtlasRange(Spec);
    constexpr int Scan = 2000;
    const long double Spacing = (High - Low) / (Scan - 1);
    std::vector<bool> Met(Atlas.Classes.size());
    for (int k = 0; k < Scan; ++k) {
        const long double X = k == Scan - 1 ? High : Low + Spacing * k;
        TRunParameters Run = Spec.Run;
        Run.ThreshText = ThresholdEndText(X, Run.Separator);
        const TRunRecord Record = RunModel(Run, Options);
        const auto Holds = std::find_if(Atlas.Classes.begin(), Atlas.Classes.end(), [&](const TRunRecord& c) { return c.Class->Contains(X); });
        QVERIFY2(Holds != Atlas.Classes.end(), Run.ThreshText.c_str());
        QVERIFY2(Same(Record, *Holds), Run.ThreshText.c_str());
        Met[std::size_t(Holds - Atlas.Classes.begin())] = true;
    }
    for (std::size_t n = 0; n < Atlas.Classes.size(); ++n) {
        const TThresholdClass& c = *Atlas.Classes[n].Class;
        if (std::max(c.Low, Low) + Spacing <= std::min(c.High, High))
            QVERIFY2(Met[n], Atlas.Classes[n].Run.ThreshText.c_str());
    }
}

QTEST_APPLESS_MAIN(TestThresholdClass)
#include "tst_thresholdclass.moc"
