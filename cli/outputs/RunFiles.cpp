/*
 * Builds the key and value texts embedded in a run's pictures, compares such texts with those read
 * back from a file, and formats a run's step counts as CSV. RunPngText is the one source of the
 * texts: RunPictureProblem calls it for the expected set and hands that, with the set found in the
 * file, to RunTextsDifference. The functions keep no state between calls.
 */
#include "cli/outputs/RunFiles.h"

#include "Version.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>

namespace {

// A real with 21 significant digits, whatever the process locale.
QByteArray Real21(long double Value)
{
    // 64 characters hold a sign, 21 digits, a point and the longest exponent, so the error code is
    // not looked at. 21 digits bring an 80-bit long double back unchanged.
    char Text[64];
    const auto Result = std::to_chars(Text, Text + sizeof Text, Value, std::chars_format::general, 21);
    return QByteArray(Text, Result.ptr - Text);
}

} // namespace

TPngText RunPngText(const TRunParameters& Run, const TSummaryContext& Context, std::int32_t Step,
                    std::optional<std::int32_t> SettledStep, std::int32_t Period,
                    const std::optional<TThresholdClass>& Class)
{
    TPngText Text{{"Software", "orvendale-cli " ORVENDALE_VERSION},
                  {"Run", std::to_string(Run.Number)},
                  {"Threshold", Run.ThreshText},
                  {"Death age", Run.DeathText},
                  {"Separator", Context.Separator},
                  {"Aging", Run.Aging ? "on" : "off"}};
    // A run from a loaded state made no set-up: it says which state it started from, and when.
    if (Context.StartStep) {
        Text.emplace_back("Start state", Context.StartState);
        Text.emplace_back("Start step", std::to_string(*Context.StartStep));
    } else {
        Text.emplace_back("Random", Run.Random ? "on" : "off");
        if (Run.Seed)
            Text.emplace_back("Seed", std::to_string(*Run.Seed));
    }
    Text.emplace_back("Grid", std::to_string(Context.ColCount) + "x" + std::to_string(Context.RowCount));
    Text.emplace_back("Step", std::to_string(Step));
    // A period means something only beside a settled step, so both texts are written or neither.
    if (SettledStep) {
        Text.emplace_back("Settled step", std::to_string(*SettledStep));
        Text.emplace_back("Period", std::to_string(Period));
    }
    if (Class) {
        Text.emplace_back("Threshold low", ThresholdEndText(Class->Low, Context.Separator));
        Text.emplace_back("Threshold high", ThresholdEndText(Class->High, Context.Separator));
    }
    return Text;
}

std::string RunTextsDifference(const TPngText& Found, const TPngText& Expected, bool WithStep)
{
    // An absent key gives no value, which differs from a key with an empty text; of duplicate keys
    // the first counts.
    const auto Value = [](const TPngText& Texts, const std::string& Key) -> std::optional<std::string> {
        const auto At = std::find_if(Texts.begin(), Texts.end(), [&](const auto& Text) { return Text.first == Key; });
        return At == Texts.end() ? std::nullopt : std::optional<std::string>(At->second);
    };
    const auto Shown = [](const std::optional<std::string>& Text) { return Text ? "'" + *Text + "'" : std::string("none"); };
    // The settled step, period and threshold ends are not compared: RunPictureProblem builds its
    // expected texts without them, so they would differ for a picture that has them.
    for (const char* Key : {"Run", "Threshold", "Death age", "Separator", "Aging", "Random", "Seed", "Start state",
                            "Start step", "Grid", "Step"}) {
        if (!WithStep && std::string_view(Key) == "Step")
            continue;
        // Two absent values are equal: a run without a seed matches a picture without one.
        const std::optional<std::string> There = Value(Found, Key), Here = Value(Expected, Key);
        if (There != Here)
            return "its " + std::string(Key) + " is " + Shown(There) + ", the run's " + Shown(Here);
    }
    return {};
}

std::string RunPictureProblem(const QString& Path, const TRunRecord& Record, const TSummaryContext& Context, const char* What)
{
    TPngText Found;
    try {
        Found = ReadPngText(Path);
    } catch (const std::runtime_error&) {
        // Reading the picture itself says why it cannot be read.
        return {};
    }
    // The picture written after the run's last step, at the model's step count.
    const std::int64_t Step = std::int64_t(Context.StartStep.value_or(0)) + Record.StepsRun;
    // The step is summed in 64 bits and capped before narrowing: a start at 2147483000 plus 1000
    // steps gives 2147483647 instead of a wrapped negative number.
    const TPngText Expected = RunPngText(Record.Run, Context, std::int32_t(std::min<std::int64_t>(Step, INT32_MAX)));
    if (const std::string Difference = RunTextsDifference(Found, Expected); !Difference.empty())
        return Path.toStdString() + " is not the " + What + " of run " + std::to_string(Record.Run.Number) + " of this sweep: " +
               Difference;
    return {};
}

QByteArray SeriesCsv(const std::vector<TStepCounts>& Series, bool Settling, std::optional<std::int32_t> SettledStep,
                     std::int32_t Period)
{
    QByteArray Csv = Settling ? "step,developed,born,died,mean_potential,settled_step,period\n"
                              : "step,developed,born,died,mean_potential\n";
    // The step after which the repeat was seen: the cycle's start and one period.
    const std::int64_t Seen = SettledStep ? std::int64_t(*SettledStep) + Period : INT64_MAX;
    // Settled at step 40 with period 6, Seen is 46: the row of step 45 ends in two empty fields,
    // the row of step 46 in 40 and 6.
    const QByteArray Settled = SettledStep ? ',' + QByteArray::number(*SettledStep) + ',' + QByteArray::number(Period) : ",";
    for (const TStepCounts& Counts : Series)
        Csv += QByteArray::number(Counts.Step) + ',' + QByteArray::number(Counts.Developed) + ',' +
               QByteArray::number(Counts.Born) + ',' + QByteArray::number(Counts.Died) + ',' +
               Real21(Counts.MeanPotential) + (!Settling ? QByteArray() : Counts.Step >= Seen ? Settled : QByteArrayLiteral(",,")) +
               '\n';
    return Csv;
}

