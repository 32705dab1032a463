#include "cli/outputs/Fingerprint.h"

#include "cli/options/Options.h"
#include "cli/outputs/Summary.h"

#include "Version.h"

#include <algorithm>
#include <stdexcept>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

QString PlanIdentity(const QJsonObject& Fingerprint)
{
    QJsonObject Plan = Fingerprint;
    for (const char* Key : {"command_line", "shard", "shard_runs", "outputs"})
        Plan.remove(QLatin1String(Key));
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(Plan).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256).toHex());
}

QJsonObject FingerprintOf(const TCliOptions& Options, const QString& StateHash)
{
    const auto Texts = [](const std::vector<std::string>& Values) {
        QJsonArray Array;
        for (const std::string& Value : Values)
            Array.append(QString::fromStdString(Value));
        return Array;
    };
    // An output in the summary's folder (or below it) is recorded relative to that folder, so that
    // the folder moved or mounted elsewhere is still this sweep; one elsewhere, by its absolute name.
    const QDir Base = QFileInfo(SummaryIsFile(Options.Summary) ? Options.Summary : QStringLiteral(".")).absoluteDir();
    const auto Recorded = [&Base](const QString& Path) {
        if (Path.isEmpty() || Path == QLatin1String("-"))
            return Path;
        const QString Absolute = QFileInfo(Path).absoluteFilePath();
        const QString Relative = Base.relativeFilePath(Absolute);
        return Relative.startsWith(QLatin1String("../")) || Relative == QLatin1String("..") ? Absolute : Relative;
    };
    QJsonObject Fingerprint;
    Fingerprint[QStringLiteral("software")] = QStringLiteral("orvendale-cli " ORVENDALE_VERSION);
    Fingerprint[QStringLiteral("grid")] = QStringLiteral("%1x%2").arg(Options.ColCount).arg(Options.RowCount);
    Fingerprint[QStringLiteral("steps")] = Options.Steps ? QJsonValue(*Options.Steps) : QJsonValue();
    // Only when given, so that the fingerprints of sweeps without it stay as they were.
    if (Options.UntilSettled)
        Fingerprint[QStringLiteral("until_settled")] = true;
    // Only when given: which seeds run depends on the target and on the measure it is on.
    if (Options.CiTarget) {
        QJsonObject Target;
        Target[QStringLiteral("halfwidth")] = Options.CiTarget->HalfWidth;
        Target[QStringLiteral("max_seeds")] = qint64(Options.CiTarget->MaxSeeds);
        Target[QStringLiteral("measure")] = QLatin1String(SweepMeasureName(Options.Measure));
        // The rule's first stage: a sweep of another rule made other runs, and is not resumed or merged.
        Target[QStringLiteral("first_stage")] = qint64(FirstStageSeeds);
        Fingerprint[QStringLiteral("ci_target")] = Target;
    }
    // The rows of a sweep that tracks settling have its columns filled; those of one that does not,
    // empty.
    if (Options.Settling)
        Fingerprint[QStringLiteral("settling")] = true;
    // Likewise the columns of each run's threshold class.
    if (Options.ThresholdClass)
        Fingerprint[QStringLiteral("threshold_class")] = true;
    Fingerprint[QStringLiteral("separator")] = QString::fromStdString(Options.Separator);
    Fingerprint[QStringLiteral("aging")] = Options.Aging ? QStringLiteral("on") : QStringLiteral("off");
    Fingerprint[QStringLiteral("random")] = Options.Random ? QStringLiteral("on") : QStringLiteral("off");
    if (Options.Design) {
        QJsonObject Design;
        Design[QStringLiteral("sha256")] = QString::fromStdString(Options.Design->Hash);
        Design[QStringLiteral("columns")] = Texts(Options.Design->Columns);
        // A column the design lacks takes the command line's value, which defines the runs as much
        // as the table does. (Aging and random cells are recorded for every sweep, below.)
        const auto Lacks = [&](const char* Column) {
            return std::find(Options.Design->Columns.begin(), Options.Design->Columns.end(), Column) ==
                   Options.Design->Columns.end();
        };
        if (Lacks("threshold"))
            Design[QStringLiteral("threshold")] = QString::fromStdString(Options.Thresholds.front());
        if (Lacks("death_age"))
            Design[QStringLiteral("death_age")] = QString::fromStdString(Options.DeathAges.front());
        Fingerprint[QStringLiteral("design")] = Design;
        // Where the table is, for merge to check the rows against their runs (its content is the
        // hash above; its name is no part of the sweep). A pipe gave its rows once.
        if (QFileInfo(Options.DesignFile).isFile())
            Fingerprint[QStringLiteral("design_file")] = Recorded(Options.DesignFile);
    } else {
        // The values as given: a range is recorded as its text, however many runs it makes.
        Fingerprint[QStringLiteral("thresholds")] = Texts(Options.Thresholds.Given());
        Fingerprint[QStringLiteral("death_ages")] = Texts(Options.DeathAges.Given());
    }
    // With no seed given and nothing random the seed drawn changes nothing, and is not the sweep's;
    // nor is one where the design's rows give the seeds.
    if (Options.SeedsGiven || (Options.Random && !Options.DesignSeeds())) {
        // A seed as its number, a range of them as its text.
        QJsonArray Seeds;
        for (const std::string& Seed : Options.Seeds.Given())
            Seeds.append(IsRange(Seed) ? QJsonValue(QString::fromStdString(Seed)) : QJsonValue(qint64(std::stoll(Seed))));
        Fingerprint[QStringLiteral("seeds")] = Seeds;
    } else {
        Fingerprint[QStringLiteral("seeds")] = QJsonValue();
    }
    Fingerprint[QStringLiteral("load_state_content_sha256")] =
        StateHash.isEmpty() ? QJsonValue() : QJsonValue(StateHash);
    // The rows and pictures of runs from a state say where they started.
    Fingerprint[QStringLiteral("load_state_step")] = Options.LoadedStep ? QJsonValue(*Options.LoadedStep) : QJsonValue();
    Fingerprint[QStringLiteral("runs")] = qint64(Options.RunCount());
    QJsonObject Outputs;
    for (const TOutputSpec& Output : CliOutputs())
        if (Output.PerRun() && Output.FingerprintKey)
            Outputs[QLatin1String(Output.FingerprintKey)] = Recorded(Options.*Output.Given);
    Outputs[QStringLiteral("every")] = Options.Every;
    // Written only when a movie is, so that the fingerprints of sweeps without one stay as they were.
    if (!Options.MoviePattern.isEmpty()) {
        Outputs[QStringLiteral("movie")] = Recorded(Options.MoviePattern);
        Outputs[QStringLiteral("movie_scale")] = Options.MovieScale;
        Outputs[QStringLiteral("fps")] = Options.MovieFps;
    }
    Fingerprint[QStringLiteral("outputs")] = Outputs;
    Fingerprint[QStringLiteral("shard")] = QStringLiteral("%1/%2").arg(Options.Shard.K).arg(Options.Shard.N);
    Fingerprint[QStringLiteral("shard_runs")] = QJsonArray{qint64(Options.FirstRun()), qint64(Options.LastRun())};
    Fingerprint[QStringLiteral("command_line")] = QJsonArray::fromStringList(Options.Arguments);
    return Fingerprint;
}

QString FingerprintPath(const QString& SummaryPath) { return SummaryPath + QStringLiteral(".json"); }

QString OldFingerprintPath(const QString& SummaryPath)
{
    const QFileInfo Info(SummaryPath);
    const QString Suffix = Info.suffix();
    if (Suffix.isEmpty() || (Info.fileName().startsWith(QLatin1Char('.')) && Info.completeBaseName().isEmpty()))
        return SummaryPath + QStringLiteral(".json");
    return SummaryPath.left(SummaryPath.size() - Suffix.size()) + QStringLiteral("json");
}

QString RecordedFingerprintPath(const QString& SummaryPath)
{
    const QString Path = FingerprintPath(SummaryPath), Old = OldFingerprintPath(SummaryPath);
    return !QFileInfo::exists(Path) && QFileInfo::exists(Old) ? Old : Path;
}

namespace {

// A value as the difference shows it: whole, in compact JSON.
std::string DifferenceText(const QJsonValue& Value)
{
    const QByteArray Bytes = Value.isUndefined() ? QByteArray("nothing")
                             : Value.isObject()  ? QJsonDocument(Value.toObject()).toJson(QJsonDocument::Compact)
                             : Value.isArray()   ? QJsonDocument(Value.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(QJsonArray{Value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return Bytes.toStdString();
}

// The first difference under Prefix; an object on both sides is looked into, so the difference
// names the innermost key ("design.death_age").
std::string DifferenceIn(const QJsonObject& Recorded, const QJsonObject& Now, const QStringList& Ignored, const QString& Prefix)
{
    QStringList Keys = Recorded.keys();
    for (const QString& Key : Now.keys())
        if (!Recorded.contains(Key))
            Keys << Key;
    Keys.sort();
    // The numbers of runs follow from the parameters: a parameter that differs is the better news.
    for (const QString& Derived : {QStringLiteral("runs"), QStringLiteral("shard_runs")})
        if (Keys.removeOne(Derived))
            Keys << Derived;
    for (const QString& Key : Keys) {
        const QJsonValue There = Recorded.value(Key), Here = Now.value(Key);
        if (Ignored.contains(Prefix + Key) || There == Here)
            continue;
        if (There.isObject() && Here.isObject())
            return DifferenceIn(There.toObject(), Here.toObject(), Ignored, Prefix + Key + QLatin1Char('.'));
        return (Prefix + Key).toStdString() + ": " + DifferenceText(There) + " there, " + DifferenceText(Here) + " here";
    }
    return {};
}

} // namespace

std::string FirstDifference(const QJsonObject& Recorded, const QJsonObject& Now, const QStringList& Ignored)
{
    return DifferenceIn(Recorded, Now, Ignored, QString());
}

QJsonObject ReadFingerprint(const QString& Path)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(Path, File.errorString()).toStdString());
    // A fingerprint is small; a file of more than 1 GiB is no fingerprint.
    const QByteArray Bytes = File.read(qint64(1) << 30);
    QJsonParseError Error;
    const QJsonDocument Document = QJsonDocument::fromJson(Bytes, &Error);
    if (Error.error != QJsonParseError::NoError || !Document.isObject())
        throw std::runtime_error(QStringLiteral("%1 is not a sweep's fingerprint: %2")
                                     .arg(Path, Error.error != QJsonParseError::NoError ? Error.errorString()
                                                                                       : QStringLiteral("no JSON object"))
                                     .toStdString());
    return Document.object();
}

QByteArray FingerprintBytes(const QJsonObject& Fingerprint) { return QJsonDocument(Fingerprint).toJson(QJsonDocument::Indented); }

std::string SweepDifference(const QJsonObject& Recorded, const QJsonObject& Now)
{
    return FirstDifference(Recorded, Now, {QStringLiteral("command_line"), QStringLiteral("design_file")});
}

std::string ShardsDifference(const QJsonObject& First, const QJsonObject& Other)
{
    return FirstDifference(First, Other,
                           {QStringLiteral("shard"), QStringLiteral("shard_runs"), QStringLiteral("command_line"), QStringLiteral("design_file")});
}
