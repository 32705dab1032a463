// Tests of the rule that sizes a cell's replicates to a precision target: when a cell takes another
// seed, and that the runs a sweep makes under it do not depend on the order runs end in, on an
// interruption replayed from the runs made, or on a split of the cells into slices.
#include "study/Replicates.h"
#include "tests/TestTables.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <QTest>

Q_DECLARE_METATYPE(std::vector<std::int64_t>)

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

} // namespace

class TReplicatesTest : public QObject {
    Q_OBJECT
private slots:
    void AnotherSeed_data()
    {
        Columns<qulonglong, std::vector<std::int64_t>, double, qulonglong, bool>("Ran", "Values", "Target", "MaxSeeds", "Needs");
        using V = std::vector<std::int64_t>;
        // 100, 101, 102: sd 1, t(0.975, 2) = 4.302652729749464, half-width 2.4841377...
        QTest::newRow("two seeds, even alike") << 2ull << V{5, 5} << 1.0 << 100ull << true;
        QTest::newRow("three alike") << 3ull << V{5, 5, 5} << 1.0 << 100ull << false;
        QTest::newRow("half-width just under the target") << 3ull << V{100, 101, 102} << 2.4842 << 100ull << false;
        QTest::newRow("half-width just over the target") << 3ull << V{100, 101, 102} << 2.4841 << 100ull << true;
        QTest::newRow("wide, room left") << 3ull << V{0, 10, 20} << 1.0 << 100ull << true;
        QTest::newRow("wide, most seeds ran") << 20ull << V(20, 7) << 1e-9 << 20ull << false;
        QTest::newRow("wide, most seeds three") << 3ull << V{0, 10, 20} << 1.0 << 3ull << false;
        QTest::newRow("first three failed") << 3ull << V{} << 1.0 << 100ull << false;
        QTest::newRow("one value of three") << 3ull << V{7} << 1.0 << 100ull << true;
        QTest::newRow("two values of four") << 4ull << V{7, 7} << 1.0 << 100ull << true;
        QTest::newRow("three values of five, alike") << 5ull << V{7, 7, 7} << 1.0 << 100ull << false;
    }
    void AnotherSeed()
    {
        QFETCH(qulonglong, Ran);
        QFETCH(std::vector<std::int64_t>, Values);
        QFETCH(double, Target);
        QFETCH(qulonglong, MaxSeeds);
        QFETCH(bool, Needs);
        QCOMPARE(NeedsAnotherSeed(TCiTarget{Target, MaxSeeds}, Ran, Values), Needs);
    }

    // The first round takes the first three seeds of every cell, in the plan's order; later rounds
    // one seed of each cell still short.
    void Rounds()
    {
        TReplicates Replicates(TCiTarget{1.0, 10}, 0, 4);
        const std::vector<std::size_t> First = Replicates.Next();
        QCOMPARE(First, (std::vector<std::size_t>{1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33}));
        for (const std::size_t Number : First)
            Replicates.Add(Number, Outcome((Number - 1) / 10, (Number - 1) % 10));
        // Cell 0 agrees, cell 2 failed three times; cell 1 is wide, and cell 3 has two values.
        QCOMPARE(Replicates.Next(), (std::vector<std::size_t>{14, 34}));
        QVERIFY(Replicates.Unasked().empty());
        // A run past where cell 0 stopped is none the rule asks for.
        Replicates.Add(4, 500);
        QCOMPARE(Replicates.Unasked(), (std::vector<std::size_t>{4}));
        // Runs of other cells are none of these.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, Replicates.Add(41, 1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, Replicates.Add(0, 1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, TReplicates(TCiTarget{1.0, 10}, 2, 1).Add(20, 1));
    }

    // The runs made are the same whatever order runs end in, after interruptions replayed from
    // the runs made, and for a slice of the cells as for the whole.
    void SameRuns_data()
    {
        Columns<double, qulonglong>("Target", "MaxSeeds");
        QTest::newRow("narrow target, few seeds") << 0.5 << 12ull;
        QTest::newRow("wide target") << 8.0 << 100ull;
        QTest::newRow("three seeds at most") << 1.0 << 3ull;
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
            QVERIFY(Taken.size() >= std::min<std::size_t>(MinTargetSeeds, MaxSeeds));
            QCOMPARE(Taken.back(), Taken.size() - 1);
        }
        // The agreeing cell and the failing one stop after three seeds.
        QCOMPARE(Seeds(Whole, 0, MaxSeeds).size(), std::size_t(3));
        QCOMPARE(Seeds(Whole, 2, MaxSeeds).size(), std::size_t(3));
    }
};

QTEST_APPLESS_MAIN(TReplicatesTest)
#include "tst_replicates.moc"
