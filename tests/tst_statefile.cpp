// The state file: a run stopped and started again bit for bit where it left off, the reals written
// exactly, the run's lines, the checksum, the invariants that refuse what the model cannot reach,
// and the reader's bounds.
#include "simulation/Run.h"
#include "simulation/Scenario.h"
#include "simulation/StateFile.h"
#include "tests/RunHelpers.h"
#include "tests/TestTables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

Q_DECLARE_METATYPE(std::string)

namespace {

// A run of the defaults on a 2 x 2 grid, set up, that stops after Limit steps.
TModelRun SmallRun(std::int32_t Limit)
{
    TRunSettings S = Settings("0,5", "80", true, false, Limit);
    S.ColCount = S.RowCount = 2;
    return TModelRun(S);
}

// A small state: a 2 x 2 grid after one step of the defaults, as text.
std::string SmallState()
{
    TModelRun Run = SmallRun(1);
    RunToEnd(Run);
    return WriteState(Run.Sim);
}

// SmallState as version 3 writes it, with a run of the defaults.
std::string SmallStateWithRun()
{
    TModelRun Run = SmallRun(1);
    RunToEnd(Run);
    return WriteState(Run.Sim, {"0,5", ",", "80", true, false, std::nullopt, ""});
}

// A 2 x 2 grid right after its set-up, as text: the centre seed at line 9.
std::string SetUpState()
{
    TModelRun Run = SmallRun(0);
    return WriteState(Run.Sim);
}

std::string Read(const QString& Path)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(Path));
    return File.readAll().toStdString();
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

class TestStateFile : public QObject {
    Q_OBJECT

private slots:
    // Saved after Split steps, loaded into a new run and run on: the state and the picture are
    // those of the run that was never stopped, to the last bit. "0,1" narrows to another double
    // toward zero than to nearest, so a wrongly restored rounding mode would show.
    void saveAndLoad_data()
    {
        Columns<std::string, bool, bool, int>("Thresh", "Aging", "Random", "Split");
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
        TModelRun Small = SmallRun(0);
        ReadState(Text, Small.Sim);
        QCOMPARE(WriteState(Small.Sim), Text);
    }

    // Anything this program would not have written, or values the model cannot produce, is refused
    // with the line at fault, and the grid is left as it was.
    void refusedStates_data()
    {
        Columns<std::string, QString>("Text", "Message");
        const std::string Good = SmallState();
        const std::string Cell = "1 0 0 255 0x8p-3 0x0p+0\n"; // the developed seed, line 9
        QVERIFY(Good.find("\nstep 1\n") != std::string::npos);
        QVERIFY(Good.find(Cell) != std::string::npos);

        QTest::newRow("empty") << std::string() << "line 1: the file ends where the first line should be";
        QTest::newRow("another file") << std::string("P5\n4 4\n") << "line 1: not an Orvendale state file";
        QTest::newRow("a picture") << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "line 1: not an Orvendale state file";
        QTest::newRow("zeros") << std::string(1 << 20, '\0') << "line 1: not an Orvendale state file";
        QTest::newRow("another version") << Replaced(Good, "state 2", "state 4")
                                         << "line 1: a state file of version 4, which this program cannot read (it reads versions 1 to 3)";
        QTest::newRow("version 2 called version 1") << Replaced(Good, "state 2", "state 1")
                                                    << "line 10: a checksum line in a file whose first line says version 1";
        QTest::newRow("another grid") << Replaced(Good, "grid 2 2", "grid 3 2")
                                      << "line 2: the state is of a 3x2 grid, this run's grid is 2x2";
        QTest::newRow("step not a number") << Replaced(Good, "step 1", "step one") << "line 3: the step 'one' is not";
        QTest::newRow("step beyond 32 bits") << Replaced(Good, "step 1", "step 2147483648") << "line 3: the step";
        QTest::newRow("step with a plus") << Replaced(Good, "step 1", "step +1") << "line 3: the step '+1'";
        QTest::newRow("negative step") << Replaced(Good, "step 1", "step -1") << "line 3: the step count must not be negative";
        QTest::newRow("unknown rounding") << Replaced(Good, "toward-zero", "upward") << "line 4: expected \"rounding";
        QTest::newRow("to nearest after a step") << Replaced(Good, "toward-zero", "to-nearest")
                                                 << "line 4: a state at step 1 rounds toward zero";
        QTest::newRow("cut before a cell") << Good.substr(0, Good.find(Cell)) << "line 9: the file ends where a cell";
        QTest::newRow("cut inside a cell") << Good.substr(0, Good.find(Cell) + 8) << "line 9: the line does not end";
        QTest::newRow("a line far too long") << Replaced(Good, Cell, std::string(100000, '1') + "\n")
                                             << "line 9: the line is longer than any line of a state file";
        QTest::newRow("no checksum") << Replaced(Good, Good.substr(Good.find("crc32"), 15), "")
                                     << "line 10: expected \"crc32\" and 8 hexadecimal digits";
        QTest::newRow("checksum in capitals") << Replaced(Good, Good.substr(Good.find("crc32"), 14), "crc32 ABCDEF01")
                                              << "line 10: expected \"crc32\"";
        QTest::newRow("a digit changed") << Replaced(Good, "step 1", "step 2") << "line 10: the checksum does not match";
        QTest::newRow("no end") << Good.substr(0, Good.size() - 4) << "line 11: the file ends where \"end\" should be";
        QTest::newRow("after the end") << Good + "0\n" << "line 12: nothing may follow \"end\"";
        QTest::newRow("five fields") << Replaced(Good, Cell, "1 0 0 255 0x0p+0\n") << "line 9: expected a cell";
        QTest::newRow("seven fields") << Replaced(Good, Cell, "1 0 0 255 0x8p-3 0x0p+0 0\n") << "line 9: expected a cell";
        QTest::newRow("two spaces") << Replaced(Good, Cell, "1  0 0 255 0x8p-3 0x0p+0\n") << "line 9: expected a cell";
        QTest::newRow("state 2") << Replaced(Good, Cell, "2 0 0 255 0x8p-3 0x0p+0\n") << "line 9: State must be 0 or 1";
        QTest::newRow("leading zero") << Replaced(Good, Cell, "1 00 0 255 0x8p-3 0x0p+0\n") << "line 9: the BirthStep '00'";
        QTest::newRow("minus zero") << Replaced(Good, Cell, "1 -0 0 255 0x8p-3 0x0p+0\n") << "line 9: the BirthStep '-0'";
        QTest::newRow("decimal potential") << Replaced(Good, Cell, "1 0 0 255 1.0 0x0p+0\n") << "line 9: the Potential '1.0'";
        QTest::newRow("one written otherwise") << Replaced(Good, Cell, "1 0 0 255 0x1p+0 0x0p+0\n")
                                               << "line 9: the Potential '0x1p+0' is not a hexadecimal real";
        QTest::newRow("trailing zero digit") << Replaced(Good, Cell, "1 0 0 255 0x8.0p-3 0x0p+0\n")
                                             << "line 9: the Potential '0x8.0p-3' is not a hexadecimal real";
        QTest::newRow("exponent with a leading zero") << Replaced(Good, Cell, "1 0 0 255 0x8p-03 0x0p+0\n")
                                                      << "line 9: the Potential '0x8p-03' is not a hexadecimal real";
        QTest::newRow("potential above 1") << Replaced(Good, Cell, "1 0 0 255 0x8.000000000000001p-3 0x0p+0\n")
                                           << "line 9: Potential must lie from 0 to 1";
        QTest::newRow("negative potential") << Replaced(Good, Cell, "1 0 0 255 -0x8p-4 0x0p+0\n")
                                            << "line 9: Potential must lie from 0 to 1";
        QTest::newRow("minus zero potential") << Replaced(Good, Cell, "1 0 0 255 -0x0p+0 0x0p+0\n")
                                              << "line 9: Potential must lie from 0 to 1";
        QTest::newRow("not a number") << Replaced(Good, Cell, "1 0 0 255 nan 0x0p+0\n")
                                      << "line 9: the Potential 'nan' is not a hexadecimal real";
        QTest::newRow("next of 2") << Replaced(Good, Cell, "1 0 0 255 0x8p-3 0x8p-2\n")
                                   << "line 9: NextPotential must lie from 0 to below 2";
        QTest::newRow("infinite next") << Replaced(Good, Cell, "1 0 0 255 0x8p-3 inf\n")
                                       << "line 9: the NextPotential 'inf' is not a hexadecimal real";
        // What the model cannot reach, each field right on its own.
        const std::string Ninths = "0xe.38e38e38e38e38dp-5";
        const std::string Undeveloped = "0 0 0 0 " + Ninths + " " + Ninths + "\n"; // line 6
        const std::string AtStep5 = Replaced(Good, "step 1", "step 5");
        QTest::newRow("next not committed") << Replaced(Good, Undeveloped, "0 0 0 0 0x0p+0 " + Ninths + "\n")
                                            << "line 6: NextPotential is not 0 and the Potential is not what a step commits";
        QTest::newRow("next below a capped potential") << Replaced(Good, Cell, "1 0 0 255 0x8p-3 " + Ninths + "\n")
                                                       << "line 9: NextPotential is not 0";
        QTest::newRow("born in the future") << Replaced(Good, Cell, "1 1 0 255 0x8p-3 0x0p+0\n")
                                            << "line 9: BirthStep must lie from 0 to 0 in a state at step 1";
        QTest::newRow("born in the future, shade 0") << Replaced(AtStep5, Cell, "1 9 0 0 0x8p-3 0x0p+0\n")
                                                     << "line 9: BirthStep must lie from 0 to 4 in a state at step 5";
        QTest::newRow("negative birth step") << Replaced(Good, Undeveloped, "0 -3 0 0 " + Ninths + " " + Ninths + "\n")
                                             << "line 6: BirthStep must lie from 0 to 0";
        QTest::newRow("negative age") << Replaced(Good, Undeveloped, "0 0 -1 0 " + Ninths + " " + Ninths + "\n")
                                      << "line 6: Age must not be negative";
        QTest::newRow("older than its birth step") << Replaced(AtStep5, Cell, "1 2 3 246 0x8p-3 0x0p+0\n")
                                                   << "line 9: a developed cell's Age must lie from 0 to 2";
        QTest::newRow("developed, age 0, not white") << Replaced(Good, Cell, "1 0 0 254 0x8p-3 0x0p+0\n")
                                                     << "line 9: a developed cell of Age 0 cannot have Shade 254";
        QTest::newRow("developed, shade 0 at age 0") << Replaced(Good, Cell, "1 0 0 0 0x8p-3 0x0p+0\n")
                                                     << "line 9: a developed cell of Age 0 cannot have Shade 0";
        QTest::newRow("shade between two steps") << Replaced(AtStep5, Cell, "1 0 2 250 0x8p-3 0x0p+0\n")
                                                 << "line 9: a developed cell of Age 2 cannot have Shade 250";
        QTest::newRow("shade step no death age gives") << Replaced(AtStep5, Cell, "1 0 4 -257 0x8p-3 0x0p+0\n")
                                                       << "line 9: a developed cell of Age 4 cannot have Shade -257";
        QTest::newRow("undeveloped with a shade") << Replaced(Good, Undeveloped, "0 0 0 3 " + Ninths + " " + Ninths + "\n")
                                                  << "line 6: an undeveloped cell has Shade 0";
        const std::string SetUp = SetUpState();
        const std::string Seed = "0 0 0 0 0x8p-3 0x0p+0\n";
        QVERIFY(SetUp.find(Seed) != std::string::npos);
        QTest::newRow("developed at step 0") << Replaced(SetUp, Seed, "1 0 0 255 0x8p-3 0x0p+0\n")
                                             << "line 9: a cell is developed at step 0";
        QTest::newRow("potential at step 0") << Replaced(SetUp, Seed, "0 0 0 0 0x8p-4 0x0p+0\n")
                                             << "line 9: Potential must be 0 or 1 at step 0";
        QTest::newRow("next at step 0") << Replaced(SetUp, Seed, "0 0 0 0 0x8p-3 0x8p-3\n")
                                        << "line 9: NextPotential must be 0 at step 0";
        QTest::newRow("age before the first step") << Replaced(SetUp, Seed, "0 0 5 0 0x8p-3 0x0p+0\n")
                                                   << "line 9: Age must be 0 before the first step";
    }

    void refusedStates()
    {
        QFETCH(std::string, Text);
        QFETCH(QString, Message);
        TModelRun Run = SmallRun(0);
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

    // Version 3 records the run that made the state: every text comes back as it was given, bytes
    // a line cannot hold included, and the cells are those of version 2.
    void runLinesRoundTrip_data()
    {
        // Seed: -1 for none
        Columns<std::string, std::string, std::string, bool, qint64, std::string>(
            "Threshold", "Separator", "DeathAge", "Random", "Seed", "Plan");
        const std::string Plan(64, 'a');
        QTest::newRow("plain, no seed, no plan") << std::string("0,6") << std::string(",") << std::string("12") << false
                                                 << qint64(-1) << std::string();
        QTest::newRow("full stop, largest seed, a plan") << std::string("0.25") << std::string(".") << std::string("0x14")
                                                         << true << qint64(4294967295) << Plan;
        QTest::newRow("spaces, empty death age, seed 0") << std::string("  0,5 ") << std::string(",") << std::string()
                                                         << true << qint64(0) << std::string();
        QTest::newRow("backslashes and line breaks") << std::string("0\\,5\n\r\t\\x41") << std::string(",")
                                                     << std::string("$1\x7f\x01") << false << qint64(-1) << std::string();
        QTest::newRow("UTF-8 separator") << std::string("0\u066b5") << std::string("\u066b") << std::string("80") << false
                                         << qint64(7) << std::string();
        QTest::newRow("longest text") << std::string(StateFileMaxText, '\n') << std::string(",") << std::string("80")
                                      << false << qint64(-1) << std::string();
    }

    void runLinesRoundTrip()
    {
        QFETCH(std::string, Threshold);
        QFETCH(std::string, Separator);
        QFETCH(std::string, DeathAge);
        QFETCH(bool, Random);
        QFETCH(qint64, Seed);
        QFETCH(std::string, Plan);
        TRunSettings S = Settings("0,5", "80", true, false, 1);
        S.ColCount = 3;
        S.RowCount = 2;
        TModelRun Run(S);
        RunToEnd(Run);
        TStateRun Made{Threshold, Separator, DeathAge, false, Random, std::nullopt, Plan};
        if (Seed >= 0)
            Made.Seed = std::uint32_t(Seed);
        const std::string Text = WriteState(Run.Sim, Made);
        QVERIFY(Text.starts_with("Orvendale state 3\ngrid 3 2\nstep 1\nrounding toward-zero\nthreshold "));
        const TSavedState Read = ParseState(Text);
        QCOMPARE(Read.Version, 3);
        QVERIFY(Read.Run.has_value());
        QVERIFY(*Read.Run == Made);
        // The cells are version 2's, and a version 2 file of them has no run.
        const std::string Cells = WriteState(Run.Sim);
        QCOMPARE(Text.substr(Text.find("\ncells\n"), Text.find("crc32") - Text.find("\ncells\n")),
                 Cells.substr(Cells.find("\ncells\n"), Cells.find("crc32") - Cells.find("\ncells\n")));
        QVERIFY(!ParseState(Cells).Run.has_value());
        TModelRun Again(S);
        ReadState(Text, Again.Sim);
        QCOMPARE(WriteState(Again.Sim, Made), Text);
    }

    // A text too long to record, or no separator, is refused by the writer, which writes nothing.
    void runLinesRefusedByTheWriter()
    {
        TModelRun Run = SmallRun(0);
        const auto Refusal = [&](const TStateRun& Made) {
            try {
                WriteState(Run.Sim, Made);
            } catch (const std::invalid_argument& Refused) {
                return std::string(Refused.what());
            }
            return std::string();
        };
        QCOMPARE(Refusal({std::string(StateFileMaxText + 1, '1'), ",", "80", true, false, std::nullopt, ""}),
                 std::string("the threshold is longer than a state file holds (1000 bytes)"));
        QCOMPARE(Refusal({"0,5", "", "80", true, false, std::nullopt, ""}), std::string("a state file needs the decimal separator of the threshold"));
        QCOMPARE(Refusal({"0,5", ",", "80", true, false, std::nullopt, "ABC"}),
                 std::string("a plan's identity is 64 lowercase hexadecimal digits, not 'ABC'"));
    }

    // A damaged line of the run is refused naming its field, before any cell is read; the checksum
    // would find a changed byte anyway, so each of these has its checksum made anew.
    void runLinesRefused_data()
    {
        Columns<std::string, QString>("Text", "Message");
        TModelRun Run = SmallRun(1);
        RunToEnd(Run);
        const std::string Good = WriteState(Run.Sim, {"0,6", ",", "12", true, true, 42u, std::string()});
        // Replaced, with the checksum of the lines above it again.
        const auto Damaged = [&](const std::string& From, const std::string& To) {
            std::string Text = Replaced(Good, From, To);
            const std::size_t At = Text.find("crc32 ");
            char Sum[9];
            std::snprintf(Sum, sizeof Sum, "%08x", Crc32(0, Text.data(), At));
            return Text.replace(At + 6, 8, Sum);
        };
        QTest::newRow("threshold missing") << Damaged("threshold 0,6\n", "") << "line 5: expected \"threshold\" and threshold";
        QTest::newRow("threshold without its space") << Damaged("threshold 0,6", "threshold") << "line 5: expected \"threshold\"";
        QTest::newRow("raw tab in the threshold") << Damaged("threshold 0,6", "threshold 0,\t6")
                                                  << "line 5: the threshold '0,\t6' holds a character or an escape";
        QTest::newRow("unknown escape") << Damaged("threshold 0,6", "threshold 0,\\q6")
                                        << "line 5: the threshold '0,\\q6' holds a character or an escape";
        QTest::newRow("escape of a printable byte") << Damaged("threshold 0,6", "threshold 0,\\x41")
                                                    << "line 5: the threshold '0,\\x41' holds";
        QTest::newRow("escape cut short") << Damaged("threshold 0,6", "threshold 0,\\x4") << "line 5: the threshold '0,\\x4'";
        QTest::newRow("escape in capitals") << Damaged("threshold 0,6", "threshold 0,\\x0A") << "line 5: the threshold";
        QTest::newRow("empty separator") << Damaged("separator ,", "separator ") << "line 6: the separator is empty";
        QTest::newRow("death age key misspelt") << Damaged("death-age 12", "death_age 12")
                                                << "line 7: expected \"death-age\" and death age";
        QTest::newRow("aging neither on nor off") << Damaged("aging on", "aging yes")
                                                  << "line 8: expected \"aging on\" or \"aging off\"";
        QTest::newRow("random neither on nor off") << Damaged("random on", "random On")
                                                   << "line 9: expected \"random on\" or \"random off\"";
        QTest::newRow("seed beyond 32 bits") << Damaged("seed 42", "seed 4294967296")
                                             << "line 10: the seed '4294967296' is neither \"none\" nor a whole number";
        QTest::newRow("seed with a leading zero") << Damaged("seed 42", "seed 042") << "line 10: the seed '042'";
        QTest::newRow("seed negative") << Damaged("seed 42", "seed -1") << "line 10: the seed '-1'";
        QTest::newRow("plan too short") << Damaged("plan none", "plan abc")
                                        << "line 11: the plan 'abc' is neither \"none\" nor 64 lowercase hexadecimal digits";
        QTest::newRow("plan in capitals") << Damaged("plan none", "plan " + std::string(64, 'A')) << "line 11: the plan 'AAAA";
        QTest::newRow("lines swapped") << Damaged("aging on\nrandom on", "random on\naging on")
                                       << "line 8: expected \"aging on\" or \"aging off\"";
        QTest::newRow("a line far too long") << Damaged("threshold 0,6", "threshold " + std::string(5000, '1'))
                                             << "line 5: the line is longer than any line of a state file";
        QTest::newRow("a byte changed, checksum kept") << Replaced(Good, "death-age 12", "death-age 13")
                                                       << "line 17: the checksum does not match";
        QTest::newRow("version 3 called version 2") << Replaced(Good, "state 3", "state 2") << "line 5: expected \"cells\"";
    }

    void runLinesRefused()
    {
        QFETCH(std::string, Text);
        QFETCH(QString, Message);
        try {
            ParseState(Text);
            QFAIL("the state was read");
        } catch (const std::runtime_error& Refused) {
            QVERIFY2(QString::fromStdString(Refused.what()).startsWith(Message), Refused.what());
        }
    }

    // The threshold goes to a front end of another separator with that separator.
    void thresholdWithSeparator_data()
    {
        Columns<std::string, std::string, std::string, std::string>("Threshold", "From", "To", "Expected");
        QTest::newRow("comma to full stop") << std::string("0,6") << std::string(",") << std::string(".") << std::string("0.6");
        QTest::newRow("same separator") << std::string("0,6") << std::string(",") << std::string(",") << std::string("0,6");
        QTest::newRow("no separator in it") << std::string("1e-1") << std::string(",") << std::string(".") << std::string("1e-1");
        QTest::newRow("several-byte separator") << std::string("0\u066b6\u066b") << std::string("\u066b") << std::string(",")
                                                << std::string("0,6,");
    }

    void thresholdWithSeparator()
    {
        QFETCH(std::string, Threshold);
        QFETCH(std::string, From);
        QFETCH(std::string, To);
        QFETCH(std::string, Expected);
        QCOMPARE(ThresholdWithSeparator({Threshold, From, "80", true, false, std::nullopt, ""}, To), Expected);
    }

    // A file that went through a Windows editor is read as it was written.
    void windowsLineEnds()
    {
        const std::string Good = SmallState();
        std::string Crlf;
        for (const char c : Good)
            Crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        TModelRun Run = SmallRun(0);
        ReadState(Crlf, Run.Sim);
        QCOMPARE(WriteState(Run.Sim), Good);
    }

    // Files of the first version (no checksum), written by the program before it had one: they load
    // and run on to exactly the state of a run that was never stopped.
    void versionOneRunsOn_data()
    {
        Columns<QString, std::string, std::string, bool, bool, int, int, int, int>(
            "File", "Thresh", "Death", "Aging", "Random", "Seed", "Cols", "Rows", "Saved");
        QTest::newRow("random") << "version1_random.state" << std::string("0,3") << std::string("80") << true << true << 77
                                << 20 << 15 << 30;
        QTest::newRow("aging off") << "version1_aging_off.state" << std::string("0,4") << std::string("7") << false << false
                                   << 0 << 13 << 9 << 25;
        QTest::newRow("fell back") << "version1_fell_back.state" << std::string("0,5") << std::string("6") << true << true
                                   << 5 << 30 << 24 << 14;
    }

    void versionOneRunsOn()
    {
        QFETCH(QString, File);
        QFETCH(std::string, Thresh);
        QFETCH(std::string, Death);
        QFETCH(bool, Aging);
        QFETCH(bool, Random);
        QFETCH(int, Seed);
        QFETCH(int, Cols);
        QFETCH(int, Rows);
        QFETCH(int, Saved);
        const QString Path = QFINDTESTDATA("states/" + File);
        QVERIFY(!Path.isEmpty());
        const std::string Text = Read(Path);
        QVERIFY(Text.rfind("Orvendale state 1\n", 0) == 0);
        const auto Make = [&](int Steps) {
            TRunSettings S = Settings(Thresh, Death, Aging, Random, Steps);
            S.Seed = std::uint32_t(Seed);
            S.ColCount = Cols;
            S.RowCount = Rows;
            return S;
        };
        TModelRun Whole(Make(Saved + 10));
        RunToEnd(Whole);
        TModelRun Rest(Make(10));
        ReadState(Text, Rest.Sim);
        QCOMPARE(Rest.Sim.StepCount, Saved);
        // The cells as read are written back as they were, under the new header and a checksum.
        const std::string Again = WriteState(Rest.Sim);
        QCOMPARE(Again.substr(Again.find("\ngrid"), Again.find("crc32") - Again.find("\ngrid")),
                 Text.substr(Text.find("\ngrid"), Text.size() - 4 - Text.find("\ngrid")));
        RunToEnd(Rest);
        QCOMPARE(WriteState(Rest.Sim), WriteState(Whole.Sim));
        QVERIFY(Rest.GreyPicture() == Whole.GreyPicture());
    }

    // The reader refuses only what the model cannot reach: the states after every step of many
    // random runs, with their parameters changed between steps (as the window allows), set-ups
    // in between and failing steps, are all read back to themselves.
    void statesOfRandomRunsLoad()
    {
        std::mt19937 Random(20261216);
        const auto Pick = [&Random](const std::vector<std::string>& From) {
            return From[std::uniform_int_distribution<std::size_t>(0, From.size() - 1)(Random)];
        };
        const std::vector<std::string> Thresholds{"0,5", "0,3", "0,1", ",", "-1", "0,9", "1", "0,49", "1e-3", "0,7"};
        const std::vector<std::string> DeathAges{"80", "1", "2", "3", "5", "7", "-1", "-100", "300", "0", "$ff", "x"};
        int States = 0;
        for (int Run = 0; Run < 120; ++Run) {
            const bool Big = Run % 10 == 0;
            const std::int32_t Cols = std::uniform_int_distribution<std::int32_t>(1, Big ? 40 : 9)(Random);
            const std::int32_t Rows = std::uniform_int_distribution<std::int32_t>(1, Big ? 36 : 9)(Random);
            TSimulation Sim(4 * Cols, 4 * Rows);
            TCanvas Canvas(4 * Cols, 4 * Rows);
            Sim.FixSeed(std::uint32_t(Run));
            Sim.CreateCells(Random() % 2 == 0, Canvas);
            TStepInput Input{Pick(Thresholds), Pick(DeathAges), Random() % 2 == 0, ","};
            for (int Step = 0; Step < 30; ++Step) {
                const std::uint32_t Change = Random() % 16;
                if (Change == 0)
                    Input.ThreshText = Pick(Thresholds);
                else if (Change == 1)
                    Input.DeathText = Pick(DeathAges);
                else if (Change == 2)
                    Input.Aging = !Input.Aging;
                else if (Change == 3) {
                    // The window's "new Setup".
                    Sim.StepCount = 0;
                    Sim.ResetCells(Random() % 2 == 0, Canvas);
                }
                try {
                    Sim.Step(Input, Canvas);
                } catch (const std::runtime_error&) {
                    // A refused parameter: the step changed nothing (but perhaps the rounding).
                }
                const std::string Text = WriteState(Sim);
                TSimulation Again(4 * Cols, 4 * Rows);
                TCanvas Picture(4 * Cols, 4 * Rows);
                Again.CreateCells(false, Picture);
                try {
                    ReadState(Text, Again, Picture);
                } catch (const std::runtime_error& Refused) {
                    QFAIL(qPrintable(QStringLiteral("run %1 after step %2 (%3, %4, aging %5): %6\n%7")
                                         .arg(Run)
                                         .arg(Sim.StepCount)
                                         .arg(QString::fromStdString(Input.ThreshText), QString::fromStdString(Input.DeathText))
                                         .arg(Input.Aging)
                                         .arg(QString::fromUtf8(Refused.what()), QString::fromStdString(Text.substr(0, 2000)))));
                }
                QCOMPARE(WriteState(Again), Text);
                ++States;
            }
        }
        QCOMPARE(States, 120 * 30);
    }

    // Reals are written exactly as "%La" writes them in the C locale, for every kind of value.
    void hexRealsAsPrintf()
    {
        std::mt19937_64 Random(80);
        std::vector<long double> Values{0.0L, -0.0L, 1.0L, 1.0L / 9, 4.0L / 9, 17.0L / 9, 0.5L, 2.0L,
                                        std::numeric_limits<long double>::min(),
                                        std::numeric_limits<long double>::denorm_min(),
                                        std::numeric_limits<long double>::max(),
                                        std::numeric_limits<long double>::infinity()};
        for (int n = 0; n < 20000; ++n) {
            const std::uint64_t Mantissa = Random();
            // Normal numbers of every exponent, and denormals.
            const std::uint16_t Exponent = n % 10 == 0 ? 0 : std::uint16_t(Random() % 0x7FFF);
            const std::uint64_t Bits = Exponent == 0 ? Mantissa >> 1 : Mantissa | (std::uint64_t(1) << 63);
            const std::uint16_t SignExponent = std::uint16_t(Exponent | (n % 3 == 0 ? 0x8000 : 0));
            long double Value = 0;
            std::memcpy(&Value, &Bits, 8);
            std::memcpy(reinterpret_cast<char*>(&Value) + 8, &SignExponent, 2);
            Values.push_back(Value);
        }
        const locale_t C = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const locale_t Saved = uselocale(C);
        for (const long double Value : Values) {
            char Expected[64], Actual[64];
            std::snprintf(Expected, sizeof Expected, "%La", Value);
            *HexReal(Actual, Value) = 0;
            if (std::strcmp(Expected, Actual) != 0) {
                uselocale(Saved);
                freelocale(C);
                QFAIL(qPrintable(QStringLiteral("%1 written as %2").arg(QLatin1String(Expected), QLatin1String(Actual))));
            }
        }
        uselocale(Saved);
        freelocale(C);
    }

    // The checksum is zlib's CRC-32, the same whether the text comes whole or in pieces.
    void crc32()
    {
        const std::string Text = "123456789";
        QCOMPARE(Crc32(0, Text.data(), Text.size()), 0xCBF43926u);
        QCOMPARE(Crc32(0, "", 0), 0u);
        const std::string Long = SmallState() + SmallState();
        const std::uint32_t Whole = Crc32(0, Long.data(), Long.size());
        for (std::size_t Split : {std::size_t(1), std::size_t(7), std::size_t(64), Long.size() - 3})
            QCOMPARE(Crc32(Crc32(0, Long.data(), Split), Long.data() + Split, Long.size() - Split), Whole);
    }

    // A reader of an endless stream of zeros (a pipe here, as /dev/zero would be) stops after its
    // first bytes; one that starts as a state stops where its grid's cells end. The writer counts
    // what it got rid of before the reader closed the pipe.
    void boundedReading_data()
    {
        Columns<std::string, QString>("Start", "Message");
        const std::string Good = SmallState();
        QTest::newRow("zeros") << std::string() << "line 1: not an Orvendale state file";
        QTest::newRow("zeros after the cells") << Good.substr(0, Good.find("crc32"))
                                               << "line 10: the line is longer than any line of a state file";
        QTest::newRow("zeros after the end") << Good << "line 12: nothing may follow \"end\"";
        const std::string WithRun = SmallStateWithRun();
        QTest::newRow("zeros in the threshold") << WithRun.substr(0, WithRun.find("threshold ") + 10)
                                                << "line 5: the line is longer than any line of a state file";
    }

    void boundedReading()
    {
        QFETCH(std::string, Start);
        QFETCH(QString, Message);
        QTemporaryDir Folder;
        QVERIFY(Folder.isValid());
        const std::string Fifo = Folder.filePath(QStringLiteral("zeros")).toStdString();
        QCOMPARE(::mkfifo(Fifo.c_str(), 0600), 0);
        const auto OldPipe = std::signal(SIGPIPE, SIG_IGN);
        constexpr std::int64_t Limit = std::int64_t(1) << 30;
        std::atomic<std::int64_t> Written{0};
        std::thread Writer([&] {
            const int Fd = ::open(Fifo.c_str(), O_WRONLY);
            if (Fd < 0)
                return;
            std::string Chunk = Start;
            Chunk.resize(std::max<std::size_t>(Chunk.size(), 1 << 16), '\0');
            // Until the reader closes the pipe, or at most a gigabyte (a reader that did not stop).
            while (Written < Limit) {
                const ssize_t Got = ::write(Fd, Chunk.data(), Chunk.size());
                if (Got <= 0)
                    break;
                Written += Got;
                Chunk.assign(1 << 16, '\0');
            }
            ::close(Fd);
        });
        QString Refusal;
        try {
            ReadStateFile(Fifo);
        } catch (const std::runtime_error& Refused) {
            Refusal = QString::fromUtf8(Refused.what());
        }
        Writer.join();
        std::signal(SIGPIPE, OldPipe);
        QVERIFY2(Refusal.startsWith(Message), qPrintable(Refusal));
        // The reader reads a megabyte at a time; the pipe holds a little more.
        QVERIFY2(Written < 8 << 20, qPrintable(QString::number(Written)));
    }
};

QTEST_APPLESS_MAIN(TestStateFile)
#include "tst_statefile.moc"
