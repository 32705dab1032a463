// A run without the window: the counts of its time series, and the state file that stops a run and
// starts it again bit for bit where it left off.
#include "simulation/Run.h"
#include "simulation/Scenario.h"
#include "simulation/StateFile.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <QtTest>

Q_DECLARE_METATYPE(std::string)

namespace {

TRunSettings Settings(std::string Thresh, std::string Death, bool Aging, bool Random, std::optional<std::int32_t> Limit)
{
    TRunSettings S;
    S.Input = TStepInput{std::move(Thresh), std::move(Death), Aging, ","};
    S.Random = Random;
    S.Seed = 2024;
    S.StepLimit = Limit;
    S.CountSteps = true;
    return S;
}

// Runs Run to its end; the counts after every step, the set-up's first.
std::vector<TStepCounts> RunToEnd(TModelRun& Run)
{
    Run.Begin();
    std::vector<TStepCounts> Series{Run.Counts()};
    while (Run.Step())
        Series.push_back(Run.Counts());
    return Series;
}

// A small state: a 2 x 2 grid after one step of the defaults, as text.
std::string SmallState()
{
    TRunSettings S = Settings("0,5", "80", true, false, 1);
    S.ColCount = S.RowCount = 2;
    TModelRun Run(S);
    RunToEnd(Run);
    return WriteState(Run.Sim);
}

// Text with the first occurrence of From replaced by To.
std::string Replaced(std::string Text, const std::string& From, const std::string& To)
{
    const std::size_t At = Text.find(From);
    if (At == std::string::npos)
        qFatal("no '%s' in the state", From.c_str());
    return Text.replace(At, From.size(), To);
}

} // namespace

class TestRun : public QObject {
    Q_OBJECT

private slots:
    // The designed defaults develop 1, 1, 1, 1, 9, 9, 13, 21, 25, 37, 45, 61 cells in steps 1 to 12,
    // and every new cell is counted as born in its step.
    void defaultSeries()
    {
        TModelRun Run(Settings("0,5", "80", true, false, 12));
        const std::vector<TStepCounts> Series = RunToEnd(Run);
        const std::vector<std::int32_t> Developed{0, 1, 1, 1, 1, 9, 9, 13, 21, 25, 37, 45, 61};
        QCOMPARE(Series.size(), Developed.size());
        for (std::size_t n = 0; n < Series.size(); ++n) {
            QCOMPARE(Series[n].Step, std::int32_t(n));
            QCOMPARE(Series[n].Developed, Developed[n]);
            QCOMPARE(Series[n].Born, n == 0 ? 0 : Developed[n] - Developed[n - 1]);
            QCOMPARE(Series[n].Died, 0);
        }
        // Step 0: the seed's potential 1 spread over the 101 x 101 cells.
        QCOMPARE(Series[0].MeanPotential, 1.0L / 10201);
        QCOMPARE(Run.End(), TRunEnd::StepLimit);
    }

    // Past a short death age cells fall back and develop anew in the same step: each of them is
    // counted as died and as born, and the developed count always follows from the two.
    void bornAndDied()
    {
        TModelRun Run(Settings("0,2", "6", true, true, 40));
        const std::vector<TStepCounts> Series = RunToEnd(Run);
        std::int32_t Died = 0;
        for (std::size_t n = 1; n < Series.size(); ++n) {
            QCOMPARE(Series[n].Developed, Series[n - 1].Developed + Series[n].Born - Series[n].Died);
            Died += Series[n].Died;
        }
        QVERIFY(Died > 0);
        QCOMPARE(Series.back().Developed, DevelopedCount(Run.Sim));
    }

    // Without a step limit the run ends where the window's timer stops; a refused parameter ends
    // it with the error box's text and no step.
    void endings()
    {
        TModelRun Stopped(Settings("0,5", "7", true, false, std::nullopt));
        RunToEnd(Stopped);
        QCOMPARE(Stopped.End(), TRunEnd::AutomaticStop);
        QCOMPARE(Stopped.StepsRun(), 7);

        TModelRun Refused(Settings("0.5", "80", true, false, 5));
        RunToEnd(Refused);
        QCOMPARE(Refused.End(), TRunEnd::Error);
        QCOMPARE(Refused.StepsRun(), 0);
        QCOMPARE(Refused.Error(), std::string("'0.5' is not a valid floating point value."));
    }

    // The first step after which every cell had developed once.
    void filledStep()
    {
        TRunSettings S = Settings("-1", "80", true, false, 3);
        S.TrackFilled = true;
        TModelRun Everything(S);
        RunToEnd(Everything);
        QCOMPARE(Everything.FilledStep(), std::optional<std::int32_t>(1));

        S.Input.ThreshText = "0,5";
        TModelRun Growing(S);
        RunToEnd(Growing);
        QCOMPARE(Growing.FilledStep(), std::nullopt);

        // Random seeds growing into the whole grid within the death age, against every cell watched
        // after every step of an untracked run.
        TRunSettings Random = Settings("0,5", "80", true, true, std::nullopt);
        Random.Seed = 7;
        Random.CountSteps = false;
        Random.TrackFilled = true;
        TModelRun Tracked(Random);
        RunToEnd(Tracked);
        Random.TrackFilled = false;
        TModelRun Watched(Random);
        Watched.Begin();
        std::vector<bool> Ever(Watched.Sim.Cells.Data().size(), false);
        std::optional<std::int32_t> Filled;
        do {
            for (std::size_t n = 0; n < Ever.size(); ++n)
                if (Watched.Sim.Cells.Data()[n].State() != 0)
                    Ever[n] = true;
            if (!Filled && std::count(Ever.begin(), Ever.end(), true) == std::ptrdiff_t(Ever.size()))
                Filled = Watched.Sim.StepCount;
        } while (Watched.Step());
        QVERIFY(Filled && *Filled > 1 && *Filled < 80);
        QCOMPARE(Tracked.FilledStep(), Filled);
        QCOMPARE(Tracked.Counts().Developed, Watched.Counts().Developed);
    }

    // Saved after Split steps, loaded into a new run and run on: the state and the picture are
    // those of the run that was never stopped, to the last bit. "0,1" narrows to another double
    // toward zero than to nearest, so a wrongly restored rounding mode would show.
    void saveAndLoad_data()
    {
        QTest::addColumn<std::string>("Thresh");
        QTest::addColumn<bool>("Aging");
        QTest::addColumn<bool>("Random");
        QTest::addColumn<int>("Split");
        QTest::newRow("defaults, 40 + 40") << std::string("0,5") << true << false << 40;
        QTest::newRow("random, aging off, 0,1, 40 + 40") << std::string("0,1") << false << true << 40;
        QTest::newRow("random, aging off, 0,1, saved before the first step") << std::string("0,1") << false << true << 0;
    }

    void saveAndLoad()
    {
        QFETCH(std::string, Thresh);
        QFETCH(bool, Aging);
        QFETCH(bool, Random);
        QFETCH(int, Split);

        TModelRun Whole(Settings(Thresh, "80", Aging, Random, 80));
        RunToEnd(Whole);

        TModelRun First(Settings(Thresh, "80", Aging, Random, Split));
        RunToEnd(First);
        const std::string Saved = WriteState(First.Sim);

        // A different seed: everything the second half needs comes from the file.
        TRunSettings Rest = Settings(Thresh, "80", Aging, !Random, 80 - Split);
        Rest.Seed = 7;
        TModelRun Second(Rest);
        ReadState(Saved, Second.Sim);
        if (Split == 0)
            QVERIFY(Second.GreyPicture() == First.GreyPicture());
        RunToEnd(Second);

        QCOMPARE(Second.Sim.StepCount, 80);
        QCOMPARE(WriteState(Second.Sim), WriteState(Whole.Sim));
        QVERIFY(Second.GreyPicture() == Whole.GreyPicture());
    }

    // A potential is written as the hexadecimal text of its 80 bits and read back to them.
    void potentialBits()
    {
        const std::string Text = SmallState();
        // Four ninths, rounded toward zero: the last hexadecimal digit is d, not e.
        QVERIFY2(Text.find("\n0 0 0 0 0xe.38e38e38e38e38dp-5 0xe.38e38e38e38e38dp-5\n") != std::string::npos, Text.c_str());
        TRunSettings S = Settings("0,5", "80", true, false, 0);
        S.ColCount = S.RowCount = 2;
        TModelRun Small(S);
        ReadState(Text, Small.Sim);
        QCOMPARE(WriteState(Small.Sim), Text);
    }

    // Anything this program would not have written, or values the model cannot produce, is refused
    // with the line at fault, and the grid is left as it was.
    void refusedStates_data()
    {
        QTest::addColumn<std::string>("Text");
        QTest::addColumn<QString>("Message");
        const std::string Good = SmallState();
        const std::string Cell = "1 0 0 255 0x8p-3 0x0p+0\n"; // the developed seed, line 9
        QVERIFY(Good.find(Cell) != std::string::npos);

        QTest::newRow("empty") << std::string() << "line 1: the file ends too early";
        QTest::newRow("another file") << std::string("P5\n4 4\n") << "line 1: not an Orvendale state file";
        QTest::newRow("another version") << Replaced(Good, "state 1", "state 2") << "line 1: not an Orvendale state file";
        QTest::newRow("another grid") << Replaced(Good, "grid 2 2", "grid 3 2")
                                      << "line 2: the state is of a 3x2 grid, this run's grid is 2x2";
        QTest::newRow("step not a number") << Replaced(Good, "step 1", "step one") << "line 3: the step 'one' is not";
        QTest::newRow("step beyond 32 bits") << Replaced(Good, "step 1", "step 2147483648") << "line 3: the step";
        QTest::newRow("step with a plus") << Replaced(Good, "step 1", "step +1") << "line 3: the step '+1'";
        QTest::newRow("unknown rounding") << Replaced(Good, "toward-zero", "upward") << "line 4: expected \"rounding";
        QTest::newRow("cut before a cell") << Good.substr(0, Good.find(Cell)) << "line 9: the file ends where a cell";
        QTest::newRow("cut inside a cell") << Good.substr(0, Good.find(Cell) + 8) << "line 9: the line does not end";
        QTest::newRow("no end") << Good.substr(0, Good.size() - 4) << "line 10: the file ends too early";
        QTest::newRow("after the end") << Good + "0\n" << "line 11: nothing may follow \"end\"";
        QTest::newRow("carriage return") << Replaced(Good, "cells\n", "cells\r\n") << "line 5: expected \"cells\"";
        QTest::newRow("five fields") << Replaced(Good, Cell, "1 0 0 255 0x0p+0\n") << "line 9: expected a cell";
        QTest::newRow("two spaces") << Replaced(Good, Cell, "1  0 0 255 0x8p-3 0x0p+0\n") << "line 9: expected a cell";
        QTest::newRow("state 2") << Replaced(Good, Cell, "2 0 0 255 0x8p-3 0x0p+0\n") << "line 9: State must be 0 or 1";
        QTest::newRow("leading zero") << Replaced(Good, Cell, "1 00 0 255 0x8p-3 0x0p+0\n") << "line 9: the BirthStep '00'";
        QTest::newRow("minus zero") << Replaced(Good, Cell, "1 -0 0 255 0x8p-3 0x0p+0\n") << "line 9: the BirthStep '-0'";
        QTest::newRow("decimal potential") << Replaced(Good, Cell, "1 0 0 255 1.0 0x0p+0\n") << "line 9: the Potential '1.0'";
        QTest::newRow("one written otherwise") << Replaced(Good, Cell, "1 0 0 255 0x1p+0 0x0p+0\n")
                                               << "line 9: the Potential '0x1p+0' is not a hexadecimal real";
        QTest::newRow("potential above 1") << Replaced(Good, Cell, "1 0 0 255 0x8.000000000000001p-3 0x0p+0\n")
                                           << "line 9: Potential must lie from 0 to 1";
        QTest::newRow("negative potential") << Replaced(Good, Cell, "1 0 0 255 -0x8p-4 0x0p+0\n")
                                            << "line 9: Potential must lie from 0 to 1";
        QTest::newRow("minus zero potential") << Replaced(Good, Cell, "1 0 0 255 -0x0p+0 0x0p+0\n")
                                              << "line 9: Potential must lie from 0 to 1";
        QTest::newRow("not a number") << Replaced(Good, Cell, "1 0 0 255 nan 0x0p+0\n") << "line 9: Potential must lie";
        QTest::newRow("next of 2") << Replaced(Good, Cell, "1 0 0 255 0x8p-3 0x8p-2\n")
                                   << "line 9: NextPotential must lie from 0 to below 2";
        QTest::newRow("infinite next") << Replaced(Good, Cell, "1 0 0 255 0x8p-3 inf\n") << "line 9: NextPotential";
    }

    void refusedStates()
    {
        QFETCH(std::string, Text);
        QFETCH(QString, Message);
        TRunSettings S = Settings("0,5", "80", true, false, 0);
        S.ColCount = S.RowCount = 2;
        TModelRun Run(S);
        const std::string Before = WriteState(Run.Sim);
        TCanvas Picture(Run.PictureWidth(), Run.PictureHeight());
        const std::vector<std::uint32_t> Pixels = Picture.Pixels;
        try {
            ReadState(Text, Run.Sim, Picture);
            QFAIL("the state was read");
        } catch (const std::runtime_error& Refused) {
            QVERIFY2(QString::fromStdString(Refused.what()).startsWith(Message), Refused.what());
        }
        QCOMPARE(WriteState(Run.Sim), Before);
        QVERIFY(Picture.Pixels == Pixels);
    }
};

QTEST_APPLESS_MAIN(TestRun)
#include "tst_run.moc"
