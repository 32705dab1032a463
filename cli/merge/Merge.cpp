#include "cli/merge/Merge.h"

#include "cli/options/Options.h"
#include "cli/outputs/AtomicFile.h"
#include "cli/outputs/Fingerprint.h"
#include "cli/outputs/KeptFiles.h"
#include "cli/outputs/OutputCheck.h"
#include "cli/outputs/PictureKit.h"
#include "cli/outputs/RunFiles.h"
#include "cli/outputs/Summary.h"
#include "cli/outputs/SweepFiles.h"
#include "study/PhaseDiagram.h"
#include "study/Plan.h"
#include "study/Replicates.h"
#include "study/Sha256.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include <malloc.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace {

constexpr int MergeFailed = 1;
constexpr int MergeUsage = 2;

// A line on stderr from the subcommand Command.
void Report(const QString& Command, const QString& Message)
{
    std::fprintf(stderr, "orvendale-cli %s: %s\n", Command.toLocal8Bit().constData(), Message.toLocal8Bit().constData());
}

// A refusal of the merge with its exit status.
struct TRefusal {
    int Status;
    QString Reason;
};

[[noreturn]] void Fail(int Status, const QString& Reason) { throw TRefusal{Status, Reason}; }

// A whole number from Low to High in a JSON value, or none.
std::optional<std::int64_t> WholeIn(const QJsonValue& Value, double Low, double High)
{
    if (!Value.isDouble())
        return std::nullopt;
    const double Number = Value.toDouble();
    if (!(Number >= Low && Number <= High) || Number != std::floor(Number))
        return std::nullopt;
    return std::int64_t(Number);
}

// Whether Value is an array of texts, none of them empty.
bool IsTexts(const QJsonValue& Value)
{
    if (!Value.isArray() || Value.toArray().isEmpty())
        return false;
    for (const QJsonValue& Each : Value.toArray())
        if (!Each.isString() || Each.toString().isEmpty())
            return false;
    return true;
}

// The values of a sweep a fingerprint records, as the sweep took them: the texts as given, each
// range computed as the sweep computes it; a single seed is its number, a range of them its text.
struct TSweepValues {
    TAxis Thresholds, DeathAges, Seeds;
    bool SeedsRecorded = false;
    /// The sweep's boxes, and whether it ran a design: read once, not for every row.
    bool Aging = true, Random = false, Design = false;
    /// A design's runs, read again from its table; none when the fingerprint names no table.
    std::optional<std::vector<TRunParameters>> DesignRuns;
};

// The runs of the design a fingerprint records, read from its table (named relative to the folder
// of the summary Summary, or absolute) and checked against the recorded hash; none for a
// fingerprint of an earlier version, which names no table. Throws TRefusal when the table cannot
// be read or is not the one the sweep ran.
std::optional<std::vector<TRunParameters>> DesignRunsOf(const QJsonObject& Fingerprint, const QString& Summary)
{
    const QString Given = Fingerprint.value(QStringLiteral("design_file")).toString();
    if (Given.isEmpty())
        return std::nullopt;
    const QString Path = QFileInfo(Summary).absoluteDir().filePath(Given);
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        Fail(MergeFailed, QStringLiteral("cannot check the rows against the design: cannot read %1: %2").arg(Path, File.errorString()));
    const std::string Bytes = File.read(qint64(1) << 32).toStdString();
    const QJsonObject Design = Fingerprint.value(QStringLiteral("design")).toObject();
    if (Sha256Hex(Bytes) != Design.value(QStringLiteral("sha256")).toString().toStdString())
        Fail(MergeUsage, QStringLiteral("cannot check the rows against the design: %1 is not the table the sweep ran "
                                          "(its SHA-256 differs)").arg(Path));
    // The columns the table lacks take the values the sweep recorded.
    TRunParameters Defaults;
    Defaults.ThreshText = Design.value(QStringLiteral("threshold")).toString().toStdString();
    Defaults.DeathText = Design.value(QStringLiteral("death_age")).toString().toStdString();
    const QJsonArray Seeds = Fingerprint.value(QStringLiteral("seeds")).toArray();
    if (!Seeds.isEmpty() && Seeds.first().isDouble())
        Defaults.Seed = std::uint32_t(Seeds.first().toInteger());
    Defaults.Aging = Fingerprint.value(QStringLiteral("aging")).toString() == QLatin1String("on");
    Defaults.Separator = Fingerprint.value(QStringLiteral("separator")).toString().toStdString();
    Defaults.Random = Fingerprint.value(QStringLiteral("random")).toString() == QLatin1String("on");
    try {
        return ReadDesign(Bytes, Path.toStdString(), Defaults).Runs;
    } catch (const std::invalid_argument& Refused) {
        Fail(MergeUsage, QStringLiteral("cannot check the rows against the design: %1").arg(QString::fromStdString(Refused.what())));
    }
}

TSweepValues SweepValuesOf(const QJsonObject& Fingerprint)
{
    const std::string Separator = Fingerprint.value(QStringLiteral("separator")).toString().toStdString();
    const auto Given = [&](const char* Key) {
        std::vector<std::string> Texts;
        for (const QJsonValue& Value : Fingerprint.value(QLatin1String(Key)).toArray())
            Texts.push_back(Value.isString() ? Value.toString().toStdString()
                            : Value.isDouble() && Value.toDouble() >= 0 && Value.toDouble() == double(Value.toInteger())
                                ? std::to_string(Value.toInteger())
                                : std::string("?"));
        return Texts;
    };
    TSweepValues Values;
    Values.Thresholds = TAxis::Of(TAxisKind::Threshold, Given("thresholds"), Separator);
    Values.DeathAges = TAxis::Of(TAxisKind::DeathAge, Given("death_ages"), Separator);
    Values.SeedsRecorded = Fingerprint.value(QStringLiteral("seeds")).isArray();
    Values.Seeds = TAxis::Of(TAxisKind::Seed, Values.SeedsRecorded ? Given("seeds") : std::vector<std::string>{"0"}, Separator);
    Values.Aging = Fingerprint.value(QStringLiteral("aging")).toString() == QLatin1String("on");
    Values.Random = Fingerprint.value(QStringLiteral("random")).toString() == QLatin1String("on");
    return Values;
}

// What makes Fingerprint no record of a sweep this program runs, or an empty text. The merge sizes
// its work from these values, so each is checked against what a sweep can have before it is used:
// a damaged file is refused in one line, whatever number or list it holds.
QString FingerprintProblem(const QJsonObject& Fingerprint)
{
    const std::optional<std::int64_t> Runs = WholeIn(Fingerprint.value(QStringLiteral("runs")), 1, double(MaxRuns));
    if (!Runs)
        return QStringLiteral("\"runs\" is not a whole number from 1 to %1").arg(qulonglong(MaxRuns));
    const QStringList Grid = Fingerprint.value(QStringLiteral("grid")).toString().split(QLatin1Char('x'));
    const auto Side = [](const QString& Text) {
        bool Ok = false;
        const int Value = Text.toInt(&Ok);
        return Ok && Text == QString::number(Value) && Value >= 1 && Value <= MaxGridSide;
    };
    if (Grid.size() != 2 || !Side(Grid[0]) || !Side(Grid[1]))
        return QStringLiteral("\"grid\" is not CxR with sides from 1 to %1").arg(MaxGridSide);
    if (!Fingerprint.value(QStringLiteral("separator")).isString() ||
        Fingerprint.value(QStringLiteral("separator")).toString().isEmpty())
        return QStringLiteral("\"separator\" is not a text");
    const QJsonValue Steps = Fingerprint.value(QStringLiteral("steps"));
    if (!Steps.isNull() && !WholeIn(Steps, 0, INT32_MAX))
        return QStringLiteral("\"steps\" is neither null nor a whole number of steps");
    // A sweep from a loaded state records its step and content hash, one from a set-up neither.
    const QJsonValue StartStep = Fingerprint.value(QStringLiteral("load_state_step"));
    const QJsonValue StartState = Fingerprint.value(QStringLiteral("load_state_content_sha256"));
    if (!StartStep.isNull() && !StartStep.isUndefined() &&
        (!WholeIn(StartStep, 0, INT32_MAX) || !StartState.isString() || StartState.toString().size() != 64))
        return QStringLiteral("\"load_state_step\" is neither null nor the step of a state with its hash");
    // A sweep records its slice as K/N, also when Slurm chose it.
    const QString Shard = Fingerprint.value(QStringLiteral("shard")).toString();
    try {
        if (Shard == QLatin1String("slurm"))
            throw std::invalid_argument(Shard.toStdString());
        ShardOf(Shard.toStdString());
    } catch (const std::invalid_argument&) {
        return QStringLiteral("\"shard\" is not K/N");
    }
    const QJsonValue Outputs = Fingerprint.value(QStringLiteral("outputs"));
    if (!Outputs.isObject() || !Outputs.toObject().value(QStringLiteral("png")).isString())
        return QStringLiteral("\"outputs\" does not name the runs' pictures");
    // A target sizes the seeds of a sweep of values, never a design's rows.
    if (Fingerprint.contains(QStringLiteral("design")) && Fingerprint.contains(QStringLiteral("ci_target")))
        return QStringLiteral("\"ci_target\" goes with no design");
    if (Fingerprint.contains(QStringLiteral("design")))
        return Fingerprint.value(QStringLiteral("design")).isObject() ? QString() : QStringLiteral("\"design\" is not an object");

    // A sweep of values: its runs are the product of its lists.
    const QJsonValue Seeds = Fingerprint.value(QStringLiteral("seeds"));
    if (!Seeds.isNull()) {
        if (!Seeds.isArray() || Seeds.toArray().isEmpty())
            return QStringLiteral("\"seeds\" is neither null nor a list of seeds");
        // A seed is its number; a range of them, its text.
        for (const QJsonValue& Seed : Seeds.toArray())
            if (!Seed.isString() && !WholeIn(Seed, 0, UINT32_MAX))
                return QStringLiteral("\"seeds\" holds a value that is no seed (a whole number from 0 to %1)").arg(UINT32_MAX);
    }
    for (const char* Key : {"thresholds", "death_ages"})
        if (!IsTexts(Fingerprint.value(QLatin1String(Key))))
            return QStringLiteral("\"%1\" is not a list of texts").arg(QLatin1String(Key));
    TSweepValues Values;
    try {
        Values = SweepValuesOf(Fingerprint);
    } catch (const std::invalid_argument& Refused) {
        return QStringLiteral("its values are no sweep's: %1").arg(QString::fromStdString(Refused.what()));
    }
    if (Fingerprint.contains(QStringLiteral("ci_target"))) {
        const QJsonObject Target = Fingerprint.value(QStringLiteral("ci_target")).toObject();
        const QJsonValue HalfWidth = Target.value(QStringLiteral("halfwidth"));
        if (!HalfWidth.isDouble() || !(HalfWidth.toDouble() > 0) || !std::isfinite(HalfWidth.toDouble()) ||
            WholeIn(Target.value(QStringLiteral("max_seeds")), double(FirstStageSeeds), double(MaxTargetSeeds)) !=
                std::optional<std::int64_t>(std::int64_t(Values.Seeds.size())) ||
            Target.value(QStringLiteral("first_stage")) != QJsonValue(qint64(FirstStageSeeds)) ||
            !SweepMeasureOf(Target.value(QStringLiteral("measure")).toString().toStdString()))
            return QStringLiteral("\"ci_target\" is not a half-width above 0, the sweep's seeds per cell, a measure and a "
                                  "first stage of %1 seeds")
                .arg(FirstStageSeeds);
    }
    const double Product = double(Values.Thresholds.size()) * double(Values.DeathAges.size()) * double(Values.Seeds.size());
    if (Product != double(*Runs))
        return QStringLiteral("\"runs\" is %1, and its thresholds, death ages and seeds make %2 runs")
            .arg(*Runs)
            .arg(Product, 0, 'f', 0);
    return {};
}

// The shard (K of N) that holds run Number of Total runs.
TShard ShardHolding(std::size_t Number, std::size_t Total, std::size_t N)
{
    TShard Shard;
    Shard.N = N;
    Shard.K = std::max<std::size_t>(1, std::min<std::size_t>(N, (Number * N + Total - 1) / Total));
    while (Shard.K > 1 && Shard.First(Total) > Number)
        --Shard.K;
    while (Shard.K < N && Shard.Last(Total) < Number)
        ++Shard.K;
    return Shard;
}

// The parameters of run Number of the sweep a fingerprint records, as the sweep itself orders
// them (thresholds outermost, then death ages, then seeds); none for a design, whose rows the
// fingerprint does not hold, or a fingerprint that lacks the lists.
std::optional<TRunParameters> RunOfFingerprint(const TSweepValues& Values, std::size_t Number)
{
    if (Values.DesignRuns)
        return Number >= 1 && Number <= Values.DesignRuns->size() ? std::optional((*Values.DesignRuns)[Number - 1])
                                                                  : std::nullopt;
    if (Values.Design)
        return std::nullopt;
    const std::size_t S = Values.Seeds.size(), D = Values.DeathAges.size();
    if (Number == 0 || D == 0 || S == 0 || (Number - 1) / (D * S) >= Values.Thresholds.size())
        return std::nullopt;
    return ProductRun(Values.Thresholds, Values.DeathAges, Values.Seeds, Number, Values.SeedsRecorded, Values.Aging,
                      Values.Random);
}

// What the fingerprints of a sweep's summaries record, read and checked: the same sweep in every
// one (but for the slice), a sweep this program runs.
struct TShards {
    QJsonObject Fingerprint;
    bool Design = false;
    TSweepValues Values;
    TSummaryContext Context;
    /// The sweep's number of runs.
    std::size_t Total = 0;
};

// Reads the fingerprints of Summaries; throws TRefusal for one that cannot be read, records
// another sweep than the first, or no sweep this program runs.
TShards ReadShards(const QStringList& Summaries)
{
    TShards Shards;
    QJsonObject& Fingerprint = Shards.Fingerprint;
    // Every fingerprint records the same sweep, apart from the slice.
    for (const QString& Path : Summaries) {
        QJsonObject Each;
        try {
            Each = ReadFingerprint(RecordedFingerprintPath(Path));
        } catch (const std::runtime_error& Failure) {
            Fail(MergeFailed, QString::fromStdString(Failure.what()));
        }
        if (Fingerprint.isEmpty()) {
            Fingerprint = Each;
            continue;
        }
        const std::string Difference = ShardsDifference(Fingerprint, Each);
        if (!Difference.empty())
            Fail(MergeUsage, QStringLiteral("%1 and %2 record different sweeps: %3")
                                   .arg(RecordedFingerprintPath(Summaries.first()), RecordedFingerprintPath(Path),
                                        QString::fromStdString(Difference)));
    }
    if (const QString Problem = FingerprintProblem(Fingerprint); !Problem.isEmpty())
        Fail(MergeUsage, QStringLiteral("%1 is not a sweep's fingerprint: %2").arg(RecordedFingerprintPath(Summaries.first()), Problem));
    const bool Design = Shards.Design = Fingerprint.contains(QStringLiteral("design"));
    // Checked by FingerprintProblem already.
    TSweepValues& Values = Shards.Values;
    Values = Design ? TSweepValues() : SweepValuesOf(Fingerprint);
    Values.Design = Design;
    if (Design)
        Values.DesignRuns = DesignRunsOf(Fingerprint, Summaries.first());
    TSummaryContext& Context = Shards.Context;
    Context.Separator = Fingerprint.value(QStringLiteral("separator")).toString().toStdString();
    const QStringList Grid = Fingerprint.value(QStringLiteral("grid")).toString().split(QLatin1Char('x'));
    Context.ColCount = Grid[0].toInt();
    Context.RowCount = Grid[1].toInt();
    Context.ThresholdClass = Fingerprint.value(QStringLiteral("threshold_class")).toBool();
    // Runs from a loaded state say so in every row.
    if (const QJsonValue Step = Fingerprint.value(QStringLiteral("load_state_step")); Step.isDouble()) {
        Context.StartStep = std::int32_t(Step.toInteger());
        Context.StartState = Fingerprint.value(QStringLiteral("load_state_content_sha256")).toString().toStdString();
    }
    Shards.Total = std::size_t(Fingerprint.value(QStringLiteral("runs")).toInteger());
    return Shards;
}

// Reads the rows of the summary Path after those in Records (and each row's text as this program
// writes it into Texts, when given), each checked against its run where the fingerprint gives it;
// returns the index in Records of the summary's first row. With Each, every row is handed to Each
// once checked, and not kept. Rows of numbers beyond the sweep's Total are read too, and their
// numbers go to Beyond. Throws TRefusal for a summary that cannot be read and a row that is not
// its run's.
std::size_t ReadShardRows(const TShards& Shards, const QString& Path, std::vector<TRunRecord>& Records,
                          std::vector<std::size_t>& Beyond, TRowTexts* Texts = nullptr,
                          const std::function<void(const TRunRecord&)>& Each = nullptr)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        Fail(MergeFailed, QStringLiteral("cannot read %1: %2").arg(Path, File.errorString()));
    const QByteArray Bytes = File.readAll();
    if (Texts)
        Texts->Text.reserve(std::size_t(Bytes.size()));
    const auto Check = [&](const TRunRecord& Record) {
        if (Record.Run.Number > Shards.Total) {
            Beyond.push_back(Record.Run.Number);
            return;
        }
        // A row is the run of its number, or the summary was changed since its shard wrote it.
        if (const std::optional<TRunParameters> Run = RunOfFingerprint(Shards.Values, Record.Run.Number))
            if (const std::string Contradiction = RowContradiction(Record, *Run); !Contradiction.empty())
                Fail(MergeUsage, QStringLiteral("%1 holds run %2 %3")
                                       .arg(Path)
                                       .arg(qulonglong(Record.Run.Number))
                                       .arg(QString::fromStdString(Contradiction)));
    };
    const std::string_view Rows(Bytes.constData(), std::size_t(Bytes.size()));
    const std::size_t First = Records.size();
    try {
        if (Each) {
            ReadSummaryInto(Rows, Path, Shards.Context, Records, Texts, [&](const TRunRecord& Record) {
                Check(Record);
                Each(Record);
            });
            return First;
        }
        // Room for the rows at once: a list that doubles as it grows moves every record it holds.
        const std::size_t Lines = std::size_t(std::count(Rows.begin(), Rows.end(), '\n'));
        if (Records.capacity() < Records.size() + Lines)
            Records.reserve(std::max(Records.size() + Lines, 2 * Records.capacity()));
        ReadSummaryInto(Rows, Path, Shards.Context, Records, Texts);
    } catch (const std::runtime_error& Failure) {
        Fail(MergeFailed, QString::fromStdString(Failure.what()));
    }
    for (std::size_t r = First; r < Records.size(); ++r)
        Check(Records[r]);
    return First;
}

// Where the runs of the sweep Shards records wrote their files, as its fingerprint names them:
// relative to the folder of the summary Summary, or absolute; {shard} is the shard that holds the
// run (under a target, its cell). The names are absolute, or with AsGiven relative where the
// summary's name is.
TRunFileNames RunFileNamesOf(const TShards& Shards, const QString& Summary, bool AsGiven = false)
{
    const QJsonObject& Fingerprint = Shards.Fingerprint;
    const QJsonObject Outputs = Fingerprint.value(QStringLiteral("outputs")).toObject();
    const QDir Folder = AsGiven ? QFileInfo(Summary).dir() : QFileInfo(Summary).absoluteDir();
    const auto Named = [&](const char* Key) {
        const QString Given = Outputs.value(QLatin1String(Key)).toString();
        return Given.isEmpty() || Given == QLatin1String("-") ? Given : QDir::cleanPath(Folder.filePath(Given));
    };
    TRunFileNames Names;
    for (const auto& [Name, Key] : {std::pair{&Names.Png, "png"}, std::pair{&Names.Frames, "frames"}, std::pair{&Names.Series, "series"},
                                    std::pair{&Names.Plot, "plot"}, std::pair{&Names.SaveState, "save_state"}, std::pair{&Names.Movie, "movie"}})
        *Name = Named(Key);
    Names.Every = std::int32_t(WholeIn(Outputs.value(QStringLiteral("every")), 1, INT32_MAX).value_or(1));
    Names.Settling = Fingerprint.value(QStringLiteral("settling")).toBool();
    Names.RunCount = Shards.Total;
    Names.Plan = PlanIdentity(Fingerprint).toStdString();
    Names.Context = Shards.Context;
    const std::size_t N = std::max<std::size_t>(1, Fingerprint.value(QStringLiteral("shard")).toString().section(QLatin1Char('/'), 1).toULongLong());
    const std::size_t CellSeeds =
        std::size_t(std::max<qint64>(1, Fingerprint.value(QStringLiteral("ci_target")).toObject().value(QStringLiteral("max_seeds")).toInteger(1)));
    const std::size_t Total = Shards.Total;
    Names.ShardLabel = [N, CellSeeds, Total](std::size_t Number) {
        return ShardHolding((Number - 1) / CellSeeds + 1, std::max<std::size_t>(1, Total / CellSeeds), N).Label();
    };
    return Names;
}

// The command line of a subcommand over summaries (merge, verify; Arguments with its name first):
// its options from Table into Parser, the summaries as its arguments. Prints the help
// (Description above the options, After below them) and gives none when it is asked for; refuses
// an option it does not take and a command line without summaries.
std::optional<QStringList> ReadSubcommand(QCommandLineParser& Parser, const QStringList& Arguments, std::span<const TOptionSpec> Table,
                                          const char* Description, const char* SummaryHelp, const char* After)
{
    Parser.setApplicationDescription(QString::fromUtf8(Description));
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddTableOptions(Parser, Table);
    Parser.addPositionalArgument(QStringLiteral("SUMMARY"), QString::fromUtf8(SummaryHelp), QStringLiteral("SUMMARY..."));
    if (!Parser.parse(Arguments))
        Fail(MergeUsage, Parser.errorText());
    if (Parser.isSet(QStringLiteral("help")) || Parser.isSet(QStringLiteral("help-all"))) {
        const QString Text = HelpText(Parser, QStringLiteral("Usage: %1 [options] SUMMARY...").arg(Arguments.first()), After);
        std::fputs(Text.toUtf8().constData(), stdout);
        return std::nullopt;
    }
    if (Parser.positionalArguments().isEmpty())
        Fail(MergeUsage, QStringLiteral("no summaries to %1").arg(Arguments.first().section(QLatin1Char(' '), -1)));
    return Parser.positionalArguments();
}

int Merge(const QStringList& Arguments)
{
    QCommandLineParser Parser;
    const std::optional<QStringList> Given = ReadSubcommand(Parser, Arguments, MergeOptionTable(),
        "Joins the summaries of a sweep's shards (orvendale-cli --shard K/N) into the sweep's summary, "
        "and draws its heat map and contact sheet as the sweep in one process would. Every summary's "
        "fingerprint (its whole name and .json) must record the same sweep, and every run from 1 to the "
        "sweep's number of runs must appear exactly once.",
        "The shards' summaries, in any order.",
        "Missing and doubled runs are named as ranges of run numbers, and nothing is written\n"
        "(--allow-missing writes the summary of the runs there are).\n"
        "Exit status: 0 when merged, 1 for missing or doubled runs or a file that cannot be read\n"
        "or written, 2 for a usage error, summaries of different sweeps or a fingerprint that\n"
        "records no sweep this program runs.\n");
    if (!Given)
        return 0;
    const QStringList& Summaries = *Given;
    TSweepPictures Pictures;
    Pictures.Heatmap = Parser.value(QStringLiteral("heatmap"));
    Pictures.HeatmapData = Parser.value(QStringLiteral("heatmap-data"));
    Pictures.ContactSheet = Parser.value(QStringLiteral("contact-sheet"));
    if (Parser.isSet(QStringLiteral("measure"))) {
        const std::optional<TSweepMeasure> Measured = SweepMeasureOf(Parser.value(QStringLiteral("measure")).toStdString());
        if (!Measured)
            Fail(MergeUsage, QStringLiteral("--measure takes developed, filled, steps, settled or period, not '%1'")
                                 .arg(Parser.value(QStringLiteral("measure"))));
        if (Pictures.Heatmap.isEmpty() && Pictures.HeatmapData.isEmpty())
            Fail(MergeUsage, QStringLiteral("--measure needs --heatmap or --heatmap-data"));
        Pictures.Measure = *Measured;
    }
    if (Parser.isSet(QStringLiteral("heatmap-value"))) {
        const std::optional<TSweepValue> Shown = SweepValueOf(Parser.value(QStringLiteral("heatmap-value")).toStdString());
        if (!Shown)
            Fail(MergeUsage, QStringLiteral("--heatmap-value takes mean or halfwidth, not '%1'").arg(Parser.value(QStringLiteral("heatmap-value"))));
        if (Pictures.Heatmap.isEmpty() && Pictures.HeatmapData.isEmpty())
            Fail(MergeUsage, QStringLiteral("--heatmap-value needs --heatmap or --heatmap-data"));
        Pictures.Shown = *Shown;
    }
    QString SummaryPath = Parser.value(QStringLiteral("summary"));
    const bool DrawsPictures = !Pictures.Heatmap.isEmpty() || !Pictures.HeatmapData.isEmpty() || !Pictures.ContactSheet.isEmpty();
    if (SummaryPath.isEmpty() && !DrawsPictures)
        SummaryPath = QStringLiteral("-");

    TShards Shards = ReadShards(Summaries);
    const QJsonObject& Fingerprint = Shards.Fingerprint;
    const bool Design = Shards.Design;
    TSweepValues& Values = Shards.Values;
    const TSummaryContext& Context = Shards.Context;
    const std::size_t Total = Shards.Total;
    // A sweep sized to a target made the runs its rule asked for, of the measure it recorded.
    std::optional<TCiTarget> Target;
    TSweepMeasure TargetMeasure = TSweepMeasure::Developed;
    if (const QJsonObject Recorded = Fingerprint.value(QStringLiteral("ci_target")).toObject(); !Recorded.isEmpty()) {
        Target = TCiTarget{Recorded.value(QStringLiteral("halfwidth")).toDouble(),
                           std::size_t(Recorded.value(QStringLiteral("max_seeds")).toInteger())};
        TargetMeasure = *SweepMeasureOf(Recorded.value(QStringLiteral("measure")).toString().toStdString());
        if (!Parser.isSet(QStringLiteral("measure")))
            Pictures.Measure = TargetMeasure;
        if (!Pictures.ContactSheet.isEmpty())
            Fail(MergeUsage, QStringLiteral("--contact-sheet shows every cell's seeds alike, and this sweep's --ci-target gave each cell its own"));
    }
    // A sweep that did not track settling wrote its settled columns empty: nothing to show of them.
    Pictures.Settling = Fingerprint.value(QStringLiteral("settling")).toBool();
    if (NeedsSettling(Pictures.Measure) && !Pictures.Settling)
        Fail(MergeUsage, QStringLiteral("--measure %1 needs a sweep that tracked settling (--settling), and this one did not")
                               .arg(QLatin1String(SweepMeasureName(Pictures.Measure))));

    // Every run once. What is kept grows with the rows read, not with the runs the sweep records.
    // Every row is checked as it is read, and kept as its text: what the summary is written from.
    // The records themselves are kept only where a target, a picture or the runs' files need them.
    const TRunFileNames Names = RunFileNamesOf(Shards, Summaries.first());
    const bool RunFiles = std::ranges::any_of(std::array{&Names.Png, &Names.Frames, &Names.Series, &Names.Plot, &Names.SaveState, &Names.Movie},
                                              [](const QString* Pattern) { return !Pattern->isEmpty() && *Pattern != QLatin1String("-"); });
    const bool KeepRecords = DrawsPictures || RunFiles || Fingerprint.contains(QStringLiteral("ci_target"));
    struct TKept {
        std::size_t Number;
        /// The row's summary and its row in that summary's texts.
        std::size_t File, Row;
        /// Its record in Records, when they are kept.
        std::size_t Record;
    };
    // A shard's bytes and texts are megabytes that are freed and allocated again for the next one:
    // kept by the allocator instead of handed back to the system, their pages are not faulted in anew.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    std::vector<TKept> Kept;
    std::vector<TRowTexts> Texts(std::size_t(Summaries.size()));
    std::vector<TRunRecord> Records;
    std::vector<std::size_t> Beyond;
    for (std::size_t f = 0; f < std::size_t(Summaries.size()); ++f) {
        if (KeepRecords) {
            const std::size_t First = ReadShardRows(Shards, Summaries[qsizetype(f)], Records, Beyond, &Texts[f]);
            for (std::size_t r = First; r < Records.size(); ++r)
                if (Records[r].Run.Number <= Total)
                    Kept.push_back({Records[r].Run.Number, f, r - First, r});
            continue;
        }
        std::size_t Row = 0;
        ReadShardRows(Shards, Summaries[qsizetype(f)], Records, Beyond, &Texts[f], [&](const TRunRecord& Record) {
            if (Record.Run.Number <= Total)
                Kept.push_back({Record.Run.Number, f, Row, 0});
            ++Row;
        });
    }
    // The runs in order: a number twice is doubled (its first row is kept), a gap is missing.
    // Shards named in their order hold their runs in order already, and are not sorted again.
    const auto ByNumber = [](const TKept& a, const TKept& b) { return a.Number < b.Number; };
    if (!std::is_sorted(Kept.begin(), Kept.end(), ByNumber))
        std::stable_sort(Kept.begin(), Kept.end(), ByNumber);
    std::string MissingRanges;
    const auto Gap = [&MissingRanges](std::size_t First, std::size_t Last) {
        if (!MissingRanges.empty())
            MissingRanges += ", ";
        MissingRanges += std::to_string(First);
        if (Last > First)
            MissingRanges.append("-").append(std::to_string(Last));
    };
    std::size_t Expected = 1;
    std::vector<std::size_t> Doubled;
    for (std::size_t n = 0; n < Kept.size(); ++n) {
        const std::size_t Number = Kept[n].Number;
        if (n > 0 && Number == Kept[n - 1].Number) {
            if (Doubled.empty() || Doubled.back() != Number)
                Doubled.push_back(Number);
            continue;
        }
        if (Number > Expected)
            Gap(Expected, Number - 1);
        Expected = Number + 1;
    }
    if (Expected <= Total)
        Gap(Expected, Total);
    Kept.erase(std::unique(Kept.begin(), Kept.end(), [](const TKept& a, const TKept& b) { return a.Number == b.Number; }),
               Kept.end());
    if (KeepRecords) {
        std::vector<TRunRecord> Ordered;
        Ordered.reserve(Kept.size());
        for (const TKept& Row : Kept)
            Ordered.push_back(std::move(Records[Row.Record]));
        Records = std::move(Ordered);
    }
    // Under a target the sweep is whole when the target asks for no more runs, and holds none it
    // never asked for.
    std::vector<std::size_t> Unasked;
    if (Target) {
        TReplicates Replicates(*Target, 0, Total / Target->MaxSeeds);
        for (const TRunRecord& Record : Records)
            Replicates.Add(Record.Run.Number, MeasuredValue(Record, TargetMeasure));
        MissingRanges = NumberRanges(Replicates.Next());
        Unasked = Replicates.Unasked();
    }
    std::sort(Beyond.begin(), Beyond.end());
    Beyond.erase(std::unique(Beyond.begin(), Beyond.end()), Beyond.end());
    QStringList Problems;
    if (!MissingRanges.empty())
        Problems << QStringLiteral("missing runs %1").arg(QString::fromStdString(MissingRanges));
    if (!Doubled.empty())
        Problems << QStringLiteral("doubled runs %1").arg(QString::fromStdString(NumberRanges(Doubled)));
    if (!Beyond.empty())
        Problems << QStringLiteral("runs %1 beyond the sweep's %2").arg(QString::fromStdString(NumberRanges(Beyond))).arg(Total);
    if (!Unasked.empty())
        Problems << QStringLiteral("runs %1 that the --ci-target did not ask for").arg(QString::fromStdString(NumberRanges(Unasked)));
    const bool OnlyMissing = Doubled.empty() && Beyond.empty() && Unasked.empty();
    if (!Problems.isEmpty()) {
        Report(QStringLiteral("merge"), QStringLiteral("%1 of %2 runs: %3").arg(qulonglong(Kept.size())).arg(Total).arg(Problems.join(QStringLiteral("; "))));
        if (!OnlyMissing || !Parser.isSet(QStringLiteral("allow-missing")))
            Fail(MergeFailed, QStringLiteral("nothing written"));
    }

    // The pictures need the whole sweep of values; checked before anything is written.
    TSweepAxes Axes;
    std::vector<std::uint32_t> Seeds{0};
    // Listed only for the pictures, which show every value.
    if (!Design && DrawsPictures) {
        Axes = {Values.Thresholds.Values(), Values.DeathAges.Values(), Values.Seeds.size(), true, Target.has_value(),
                Target ? std::optional<TSweepMeasure>(TargetMeasure) : std::nullopt};
        Seeds.clear();
        for (std::size_t s = 0; s < Values.Seeds.size(); ++s)
            Seeds.push_back(Values.Seeds.Seed(s));
    }
    Axes.SeedCount = Seeds.size();
    // Without random cells, or from a loaded state, a cell's seeds are one run made again.
    Axes.SeedsAlike = Fingerprint.value(QStringLiteral("random")).toString() != QLatin1String("on") ||
                      Fingerprint.value(QStringLiteral("load_state_step")).isDouble();
    if (Axes.SeedsAlike && Axes.SeedCount > 1 && (!Pictures.Heatmap.isEmpty() || !Pictures.HeatmapData.isEmpty()))
        Report(QStringLiteral("merge"), SeedsAlikeNote(Axes.SeedCount, Fingerprint.value(QStringLiteral("random")).toString() == QLatin1String("on")));
    // The runs' pictures as the fingerprint records them: relative to the summaries' folder, or absolute.
    QString PngPattern = Fingerprint.value(QStringLiteral("outputs")).toObject().value(QStringLiteral("png")).toString();
    if (!PngPattern.isEmpty() && PngPattern != QLatin1String("-"))
        PngPattern = QFileInfo(Summaries.first()).absoluteDir().filePath(PngPattern);
    if (DrawsPictures) {
        if (Design)
            Fail(MergeUsage, QStringLiteral("the heat map and contact sheet need values for thresholds and death ages, "
                                              "and this sweep ran a design"));
        for (const auto& [Name, Path] : {std::pair{"--heatmap", &Pictures.Heatmap}, std::pair{"--contact-sheet", &Pictures.ContactSheet}})
            if (!Path->isEmpty())
                if (const std::string Refusal = SweepPictureRefusal(Axes, Name); !Refusal.empty())
                    Fail(MergeUsage, QString::fromStdString(Refusal));
        if (!Pictures.ContactSheet.isEmpty() && PngPattern.isEmpty())
            Fail(MergeUsage, QStringLiteral("--contact-sheet needs the runs' pictures, and the sweep wrote none (its --png)"));
    }

    // The picture each run's shard wrote, which the contact sheet is made of.
    const auto PicturePath = [&](const TRunRecord& Record) { return Names.PathOf(Names.Png, Record); };

    // Every output is checked before the first is written, against each other and against every
    // file the merge reads: a merge that fails writes nothing, and never over a shard's rows.
    {
        std::vector<TNamedFile> Inputs, Outputs;
        for (const QString& Path : Summaries) {
            Inputs.push_back({QStringLiteral("summary"), Path});
            Inputs.push_back({QStringLiteral("fingerprint"), RecordedFingerprintPath(Path)});
        }
        if (!Pictures.ContactSheet.isEmpty() && !PngPattern.isEmpty())
            for (const TRunRecord& Record : Records)
                if (Record.Ending != TRunEnd::Error)
                    Inputs.push_back({QStringLiteral("run's picture"), PicturePath(Record)});
        if (!SummaryPath.isEmpty())
            Outputs.push_back({QStringLiteral("--summary"), SummaryPath});
        if (!Pictures.Heatmap.isEmpty())
            Outputs.push_back({QStringLiteral("--heatmap"), Pictures.Heatmap});
        if (!Pictures.HeatmapData.isEmpty())
            Outputs.push_back({QStringLiteral("--heatmap-data"), Pictures.HeatmapData});
        if (!Pictures.ContactSheet.isEmpty())
            for (std::size_t s = 0; s < (Pictures.ContactSheet.contains(SeedPlaceholder) ? Seeds.size() : 1); ++s)
                Outputs.push_back({QStringLiteral("--contact-sheet"), SheetPath(Pictures.ContactSheet, Seeds[s])});
        try {
            CheckCommandFiles(Inputs, Outputs);
        } catch (const TCannotWrite& Failure) {
            Fail(MergeFailed, QString::fromStdString(Failure.what()));
        } catch (const std::invalid_argument& Usage) {
            Fail(MergeUsage, QString::fromStdString(Usage.what()));
        }
    }

    // A file at a run's name that another run or sweep wrote is refused before anything is written:
    // its texts say whose it is. (A file not there is no other sweep's: the rows may be merged
    // where the runs' files are not.)
    for (const TRunRecord& Record : Records)
        for (const TFileProblem& Problem : RunFileProblems(Names, Record))
            if (!Problem.Missing)
                Fail(MergeUsage, QString::fromStdString(Problem.Line()));

    if (!SummaryPath.isEmpty())
        try {
            // Not synced to disk as a sweep's summary is: the shards' summaries stay, and the merge
            // makes it again in a second.
            const std::string Header = SummaryHeaderOf(Context);
            std::size_t Size = Header.size();
            for (const TRowTexts& Each : Texts)
                Size += Each.Text.size();
            QByteArray Csv;
            Csv.reserve(qsizetype(Size));
            Csv.append(Header.data(), qsizetype(Header.size()));
            for (const TKept& Row : Kept) {
                const TRowTexts& In = Texts[Row.File];
                const std::size_t From = Row.Row == 0 ? 0 : In.Ends[Row.Row - 1];
                Csv.append(In.Text.data() + From, qsizetype(In.Ends[Row.Row] - From));
            }
            WriteOutput(SummaryPath, Csv);
        } catch (const std::exception& Failure) {
            Fail(MergeFailed, QString::fromStdString(Failure.what()));
        }
    if (!DrawsPictures)
        return 0;
    if (!MissingRanges.empty())
        Fail(MergeFailed, QStringLiteral("no heat map or contact sheet: runs are missing"));
    try {
        if (!Pictures.ContactSheet.isEmpty()) {
            for (TRunRecord& Record : Records)
                if (Record.Ending != TRunEnd::Error)
                    PictureKit().ReadRunPicture(PicturePath(Record), Record);
        }
        WriteSweepPictures(Pictures, Axes, Seeds, Fingerprint, Records);
    } catch (const std::exception& Failure) {
        Fail(MergeFailed, QString::fromStdString(Failure.what()));
    }
    return 0;
}

// orvendale-cli verify: every row of the summaries is its run's, every run is there once, and
// every file a row stands for is there and is its run's; one line on standard output for each
// that is not.
int Verify(const QStringList& Arguments)
{
    QCommandLineParser Parser;
    const std::optional<QStringList> Given = ReadSubcommand(Parser, Arguments, VerifyOptionTable(),
        "Checks a sweep's folder after the sweep, or after it was copied or archived: that every run of the sweep "
        "is in its summaries once, and that every file its runs wrote (pictures, frames, series, charts, states, "
        "movies) is there and is that run's by what it says of itself (its texts, a state's plan, step and "
        "parameters), never by running it again. Every summary's fingerprint (its whole name and .json) must record "
        "the same sweep.",
        "The sweep's summary, or its shards' summaries.",
        "Prints one line for each file that is missing or is not its run's, and one for runs missing\n"
        "from the summaries or in them twice.\n"
        "Exit status: 0 when every run and file is the sweep's, 1 when a line was printed or a file\n"
        "cannot be read, 2 for a usage error, summaries of different sweeps or a row changed since\n"
        "the sweep wrote it.\n");
    if (!Given)
        return 0;
    const QStringList& Summaries = *Given;
    const TShards Shards = ReadShards(Summaries);
    const TRunFileNames Names = RunFileNamesOf(Shards, Summaries.first(), true);
    QStringList Lines;
    std::vector<TRunRecord> Records;
    std::vector<std::size_t> Beyond;
    for (const QString& Path : Summaries)
        ReadShardRows(Shards, Path, Records, Beyond);
    std::erase_if(Records, [&Shards](const TRunRecord& Record) { return Record.Run.Number > Shards.Total; });
    for (const TRunRecord& Record : Records)
        for (const TFileProblem& Problem : RunFileProblems(Names, Record))
            Lines << QString::fromStdString(Problem.Line());
    // The runs as merge finds them: each once, none missing (under a target, none it asks for and none it never asked for).
    std::stable_sort(Records.begin(), Records.end(), [](const TRunRecord& a, const TRunRecord& b) { return a.Run.Number < b.Run.Number; });
    std::vector<std::size_t> Doubled, Missing;
    for (std::size_t n = 1; n < Records.size(); ++n)
        if (Records[n].Run.Number == Records[n - 1].Run.Number && (Doubled.empty() || Doubled.back() != Records[n].Run.Number))
            Doubled.push_back(Records[n].Run.Number);
    Records.erase(std::unique(Records.begin(), Records.end(), [](const TRunRecord& a, const TRunRecord& b) { return a.Run.Number == b.Run.Number; }),
                  Records.end());
    std::vector<std::size_t> Unasked;
    if (const QJsonObject Recorded = Shards.Fingerprint.value(QStringLiteral("ci_target")).toObject(); !Recorded.isEmpty()) {
        const TCiTarget Target{Recorded.value(QStringLiteral("halfwidth")).toDouble(), std::size_t(Recorded.value(QStringLiteral("max_seeds")).toInteger())};
        const TSweepMeasure Measure = *SweepMeasureOf(Recorded.value(QStringLiteral("measure")).toString().toStdString());
        TReplicates Replicates(Target, 0, Shards.Total / Target.MaxSeeds);
        for (const TRunRecord& Record : Records)
            Replicates.Add(Record.Run.Number, MeasuredValue(Record, Measure));
        Missing = Replicates.Next();
        Unasked = Replicates.Unasked();
    } else {
        std::size_t Next = 1;
        for (const TRunRecord& Record : Records) {
            for (; Next < Record.Run.Number; ++Next)
                Missing.push_back(Next);
            Next = Record.Run.Number + 1;
        }
        for (; Next <= Shards.Total; ++Next)
            Missing.push_back(Next);
    }
    std::sort(Beyond.begin(), Beyond.end());
    Beyond.erase(std::unique(Beyond.begin(), Beyond.end()), Beyond.end());
    const QString Named = Summaries.join(QLatin1Char(' '));
    for (const auto& [Numbers, What] : {std::pair{&Missing, "no row of runs %1"}, std::pair{&Doubled, "two rows of runs %1"},
                                        std::pair{&Beyond, "rows of runs %1 beyond the sweep's runs"},
                                        std::pair{&Unasked, "rows of runs %1 that the --ci-target did not ask for"}})
        if (!Numbers->empty())
            Lines << Named + QStringLiteral(": ") + QString::fromLatin1(What).arg(QString::fromStdString(NumberRanges(*Numbers)));
    for (const QString& Line : Lines)
        std::printf("%s\n", Line.toLocal8Bit().constData());
    return Lines.isEmpty() ? 0 : MergeFailed;
}

} // namespace

int RunMerge(const QStringList& Arguments)
{
    try {
        return Merge(Arguments);
    } catch (const TRefusal& Refusal) {
        Report(QStringLiteral("merge"), Refusal.Reason);
        return Refusal.Status;
    }
}

int RunVerify(const QStringList& Arguments)
{
    try {
        return Verify(Arguments);
    } catch (const TRefusal& Refusal) {
        Report(QStringLiteral("verify"), Refusal.Reason);
        return Refusal.Status;
    }
}
