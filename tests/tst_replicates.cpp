// Tests of the rule that sizes a cell's replicates to a precision target: when a cell takes another
// seed, that the runs a sweep makes under it do not depend on the order runs end in, on an
// interruption replayed from the runs made, or on a split of the cells into slices, and that the
// intervals it gives hold the true mean as often as they say, replayed over a cell's real runs.
#include "study/PhaseDiagram.h"
#include "study/Replicates.h"
#include "tests/TestTables.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include <QTest>

Q_DECLARE_METATYPE(std::vector<std::int64_t>)
Q_DECLARE_METATYPE(TSweepMeasure)

namespace {

// What seed k of cell c gives, for a sweep of four cells: one whose seeds all agree, one of a wide
// spread that narrows slowly, one whose every run fails, and one of a modest spread with a failed
// run among its first seeds.
std::optional<std::int64_t> Outcome(std::size_t Cell, std::size_t k)
{
    switch (Cell % 4) {
    case 0: return 500;
    case 1: return std::int64_t((k * 7919) % 41);
    case 2: return std::nullopt;
    default: return k == 1 ? std::nullopt : std::optional<std::int64_t>(100 + std::int64_t(k % 3));
    }
}

enum class TOrder { AsTaken, Reversed, Interrupted };

// The runs made for cells First .. First + Count - 1 when every round's runs end in Order; an
// interrupted sweep loses the decisions it made and replays them from the runs it kept, taking
// only the first half of each round before each interruption.
std::set<std::size_t> Sweep(const TCiTarget& Target, std::size_t First, std::size_t Count, TOrder Order)
{
    std::set<std::size_t> Made;
    auto Replicates = std::make_unique<TReplicates>(Target, First, Count);
    for (int Round = 0; Round < 100000; ++Round) {
        std::vector<std::size_t> Numbers = Replicates->Next();
        if (Numbers.empty())
            return Made;
        if (Order == TOrder::Reversed)
            std::reverse(Numbers.begin(), Numbers.end());
        if (Order == TOrder::Interrupted && Numbers.size() > 1)
            Numbers.resize(Numbers.size() / 2);
        for (const std::size_t Number : Numbers) {
            const std::size_t Index = Number - 1;
            Made.insert(Number);
            Replicates->Add(Number, Outcome(Index / Target.MaxSeeds, Index % Target.MaxSeeds));
        }
        if (Order == TOrder::Interrupted) {
            // Resumed: a new rule fed the runs made, in the order of their numbers.
            Replicates = std::make_unique<TReplicates>(Target, First, Count);
            for (const std::size_t Number : Made)
                Replicates->Add(Number, Outcome((Number - 1) / Target.MaxSeeds, (Number - 1) % Target.MaxSeeds));
        }
    }
    qFatal("the rule never stopped");
}

std::vector<std::size_t> Seeds(const std::set<std::size_t>& Made, std::size_t Cell, std::size_t MaxSeeds)
{
    std::vector<std::size_t> Taken;
    for (const std::size_t Number : Made)
        if ((Number - 1) / MaxSeeds == Cell)
            Taken.push_back((Number - 1) % MaxSeeds);
    return Taken;
}

// The values 0, 1, ..., 19 then Tail copies of Later: a first stage of sd 5.9161, t s0 = 12.3825.
std::vector<std::int64_t> FirstTwenty(std::size_t Tail = 0, std::int64_t Later = 0)
{
    std::vector<std::int64_t> Values;
    for (std::int64_t v = 0; v < 20; ++v)
        Values.push_back(v);
    Values.insert(Values.end(), Tail, Later);
    return Values;
}

// A cell whose runs the coverage is replayed over: its parameters, and the records of its first
// PopulationSeeds seeds, whose mean is the true mean of the replays that draw from them.
struct TCellRuns {
    const char* Name;
    TRunParameters Run;
    TRunOptions Options;
};

constexpr std::size_t PopulationSeeds = 1000;

const std::vector<TRunRecord>& Population(const TCellRuns& Cell)
{
    static std::map<std::string, std::vector<TRunRecord>> Known;
    std::vector<TRunRecord>& Records = Known[Cell.Name];
    if (Records.empty())
        for (std::uint32_t Seed = 1; Seed <= PopulationSeeds; ++Seed) {
            TRunParameters Run = Cell.Run;
            Run.Seed = Seed;
            Records.push_back(RunModel(Run, Cell.Options));
        }
    return Records;
}

// Threshold 0,5 and death age 10 on 24 x 24: the runs stop at step 10, still growing, so the cells
// developed spread (mean 378, sd 25).
TCellRuns Growing()
{
    TCellRuns Cell{"growing", {}, {}};
    Cell.Run = {1, "0.5", "10", std::nullopt, true, true, ".", 24, 24, std::nullopt};
    return Cell;
}

// Threshold 0,5 and death age 4 on 16 x 16, until settled: the grid fills and the run settles at a
// step that spreads over a few values (a discrete measure, the hard case for an interval), and every
// run settles into a cycle of death age + 1, a measure with no spread at all.
TCellRuns Settling()
{
    TCellRuns Cell{"settling", {}, {}};
    Cell.Run = {1, "0.5", "4", std::nullopt, true, true, ".", 16, 16, 400};
    Cell.Options.UntilSettled = true;
    return Cell;
}

} // namespace

Q_DECLARE_METATYPE(TCellRuns)

class TReplicatesTest : public QObject {
    Q_OBJECT
private slots:
    void AnotherSeed_data()
    {
        Columns<qulonglong, std::vector<std::int64_t>, double, qulonglong, bool, double>("Ran", "Values", "Target", "MaxSeeds",
                                                                                        "Needs", "Needed");
        using V = std::vector<std::int64_t>;
        // The first twenty values 0 .. 19: t(0.975, 19) s0 = 2.0930240544 * 5.9160797831 =
        // 12.3824972938, so a target of 1 needs ceil(153.326) = 154 values, and a target of
        // 12.3824972938 / sqrt(154) = 0.99781007 just 154, of 0.99781 155.
        QTest::newRow("first stage, alike so far") << 2ull << V{5, 5} << 1.0 << 100ull << true << 20.0;
        QTest::newRow("twenty alike: no spread, no more") << 20ull << V(20, 5) << 1.0 << 200ull << false << 20.0;
        QTest::newRow("twenty spread, room left") << 20ull << FirstTwenty() << 1.0 << 200ull << true << 154.0;
        QTest::newRow("one short of what the stage fixed") << 153ull << FirstTwenty(133) << 1.0 << 200ull << true << 154.0;
        QTest::newRow("what the stage fixed") << 154ull << FirstTwenty(134) << 1.0 << 200ull << false << 154.0;
        QTest::newRow("target on the edge") << 154ull << FirstTwenty(134) << 0.997811 << 200ull << false << 154.0;
        QTest::newRow("target just under the edge") << 154ull << FirstTwenty(134) << 0.99781 << 200ull << true << 155.0;
        // Only the first stage decides: values after it, however wide, fix nothing.
        QTest::newRow("wide values after the stage") << 153ull << FirstTwenty(133, 100000) << 1.0 << 200ull << true << 154.0;
        QTest::newRow("wide target: the stage is enough") << 20ull << FirstTwenty() << 13.0 << 100ull << false << 20.0;
        QTest::newRow("most seeds ran") << 30ull << FirstTwenty(10) << 1.0 << 30ull << false << 154.0;
        QTest::newRow("first twenty failed") << 20ull << V{} << 1.0 << 100ull << false << 20.0;
        QTest::newRow("one value of twenty") << 20ull << V{7} << 1.0 << 100ull << true << 20.0;
        QTest::newRow("nineteen values of twenty-five") << 25ull << V(19, 7) << 1.0 << 100ull << true << 20.0;
        QTest::newRow("twenty values of twenty-three, alike") << 23ull << V(20, 7) << 1.0 << 100ull << false << 20.0;
    }
    void AnotherSeed()
    {
        QFETCH(qulonglong, Ran);
        QFETCH(std::vector<std::int64_t>, Values);
        QFETCH(double, Target);
        QFETCH(qulonglong, MaxSeeds);
        QFETCH(bool, Needs);
        QFETCH(double, Needed);
        QCOMPARE(NeedsAnotherSeed(TCiTarget{Target, MaxSeeds}, Ran, Values), Needs);
        QCOMPARE(NeededValues(TCiTarget{Target, MaxSeeds}, Values), Needed);
    }

    // The first round takes the first stage of every cell, in the plan's order; the next every seed
    // the stage fixed, in one round.
    void Rounds()
    {
        TReplicates Replicates(TCiTarget{5.0, 60}, 0, 4);
        std::vector<std::size_t> Expected;
        for (const std::size_t First : {1, 61, 121, 181})
            for (std::size_t k = 0; k < 20; ++k)
                Expected.push_back(First + k);
        const std::vector<std::size_t> First = Replicates.Next();
        QCOMPARE(First, Expected);
        QCOMPARE(Replicates.MostToRun(), std::size_t(240));
        for (const std::size_t Number : First)
            Replicates.Add(Number, Outcome((Number - 1) / 60, (Number - 1) % 60));
        // Cell 0 agrees and cell 2 failed twenty times: both stop. Cell 1's stage (sd 11.830) fixes
        // ceil((2.0930 * 11.830 / 5)^2) = 25 values; cell 3 has nineteen and takes one more.
        Expected = {81, 82, 83, 84, 85, 201};
        QCOMPARE(Replicates.Next(), Expected);
        QCOMPARE(Replicates.MostToRun(), std::size_t(80));
        QVERIFY(Replicates.Unasked().empty());
        for (const std::size_t Number : Expected)
            Replicates.Add(Number, Outcome((Number - 1) / 60, (Number - 1) % 60));
        // Cell 3's twenty values (sd 0.858) need no more.
        QVERIFY(Replicates.Next().empty());
        QCOMPARE(Replicates.MostToRun(), std::size_t(0));
        // A run past where cell 0 stopped is none the rule asks for.
        Replicates.Add(21, 500);
        QCOMPARE(Replicates.Unasked(), (std::vector<std::size_t>{21}));
        // Runs of other cells are none of these.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, Replicates.Add(241, 1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, Replicates.Add(0, 1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, TReplicates(TCiTarget{1.0, 10}, 2, 1).Add(20, 1));
    }

    // The runs made are the same whatever order runs end in, after interruptions replayed from
    // the runs made, and for a slice of the cells as for the whole.
    void SameRuns_data()
    {
        Columns<double, qulonglong>("Target", "MaxSeeds");
        QTest::newRow("narrow target, few seeds") << 0.5 << 30ull;
        QTest::newRow("wide target") << 8.0 << 100ull;
        QTest::newRow("the first stage at most") << 1.0 << 20ull;
    }
    void SameRuns()
    {
        QFETCH(double, Target);
        QFETCH(qulonglong, MaxSeeds);
        const TCiTarget Rule{Target, MaxSeeds};
        const std::set<std::size_t> Whole = Sweep(Rule, 0, 8, TOrder::AsTaken);
        QCOMPARE(Sweep(Rule, 0, 8, TOrder::Reversed), Whole);
        QCOMPARE(Sweep(Rule, 0, 8, TOrder::Interrupted), Whole);
        std::set<std::size_t> Sliced = Sweep(Rule, 0, 3, TOrder::AsTaken);
        Sliced.merge(Sweep(Rule, 3, 5, TOrder::Reversed));
        QCOMPARE(Sliced, Whole);
        // Every cell ran a first run of its seeds: no seed skipped.
        for (std::size_t Cell = 0; Cell < 8; ++Cell) {
            const std::vector<std::size_t> Taken = Seeds(Whole, Cell, MaxSeeds);
            QVERIFY(Taken.size() >= std::min<std::size_t>(FirstStageSeeds, MaxSeeds));
            QCOMPARE(Taken.back(), Taken.size() - 1);
        }
        // The agreeing cell and the failing one stop after their first stage.
        QCOMPARE(Seeds(Whole, 0, MaxSeeds).size(), FirstStageSeeds);
        QCOMPARE(Seeds(Whole, 2, MaxSeeds).size(), FirstStageSeeds);
    }

    // The intervals a target gives hold the true mean 95 % of the time. A cell's runs for its first
    // 1000 seeds are made once; each replay draws its seeds' outcomes from them at random, as the
    // sweep would meet them, runs the rule that the console program runs (TReplicates, round by
    // round) and takes the cell's interval from the heat map's data as the program writes it. The
    // true mean is the 1000 runs' own. Each measure the target takes, from targets the first stage
    // already meets to ones that need several times its seeds.
    void Coverage_data()
    {
        Columns<TCellRuns, TSweepMeasure, double>("Cell", "Measure", "Target");
        QTest::newRow("developed, the first stage meets it") << Growing() << TSweepMeasure::Developed << 30.0;
        QTest::newRow("developed, about twice the stage") << Growing() << TSweepMeasure::Developed << 12.0;
        QTest::newRow("developed, several times the stage") << Growing() << TSweepMeasure::Developed << 6.0;
        QTest::newRow("filled") << Settling() << TSweepMeasure::Filled << 0.6;
        QTest::newRow("filled, several times the stage") << Settling() << TSweepMeasure::Filled << 0.35;
        QTest::newRow("steps") << Settling() << TSweepMeasure::Steps << 0.6;
        QTest::newRow("settled") << Settling() << TSweepMeasure::Settled << 0.45;
        QTest::newRow("period") << Settling() << TSweepMeasure::Period << 0.1;
    }
    void Coverage()
    {
        QFETCH(TCellRuns, Cell);
        QFETCH(TSweepMeasure, Measure);
        QFETCH(double, Target);
        const std::vector<TRunRecord>& Runs = Population(Cell);
        std::int64_t Sum = 0;
        std::size_t Counted = 0;
        for (const TRunRecord& Run : Runs)
            if (const auto Value = MeasuredValue(Run, Measure)) {
                Sum += *Value;
                ++Counted;
            }
        QCOMPARE(Counted, PopulationSeeds);
        const double Truth = double(Sum) / double(Counted);

        const TCiTarget Rule{Target, MaxTargetSeeds};
        const TSweepAxes Axes{{Cell.Run.ThreshText}, {Cell.Run.DeathText}, Rule.MaxSeeds, true, true, Measure};
        const std::size_t m = std::size_t(std::find(std::begin(AllSweepMeasures), std::end(AllSweepMeasures), Measure) -
                                          std::begin(AllSweepMeasures));
        std::mt19937_64 Draw(20261218);
        std::uniform_int_distribution<std::size_t> Pick(0, Runs.size() - 1);
        const int Replays = 10000;
        int Covered = 0;
        std::size_t Seeds = 0;
        for (int r = 0; r < Replays; ++r) {
            TReplicates Replicates(Rule, 0, 1);
            std::vector<TRunRecord> Records;
            for (std::vector<std::size_t> Round = Replicates.Next(); !Round.empty(); Round = Replicates.Next())
                for (const std::size_t Number : Round) {
                    Records.push_back(Runs[Pick(Draw)]);
                    Records.back().Run.Number = Number;
                    Replicates.Add(Number, MeasuredValue(Records.back(), Measure));
                }
            Seeds += Records.size();
            const TPhaseDiagram Diagram = PhaseDiagramOf(Records, Axes, Measure);
            const TSampleStats& Stats = Diagram.Cells.front().Stats[m];
            QVERIFY(Stats.HalfWidth && *Stats.HalfWidth <= Target);
            Covered += *Stats.CiLow <= Truth && Truth <= *Stats.CiHigh;
        }
        const double Coverage = double(Covered) / Replays;
        qInfo("%s within %g: %.1f %% of %d intervals held the true mean %g, %.1f seeds per cell on average", SweepMeasureName(Measure),
              Target, 100 * Coverage, Replays, Truth, double(Seeds) / Replays);
        QVERIFY2(Coverage >= 0.94, qPrintable(QString::number(100 * Coverage) + " %"));
    }
};

QTEST_APPLESS_MAIN(TReplicatesTest)
#include "tst_replicates.moc"
