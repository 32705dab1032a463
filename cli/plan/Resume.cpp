#include "cli/plan/Resume.h"

#include "cli/outputs/Fingerprint.h"
#include "cli/outputs/KeptFiles.h"
#include "cli/outputs/PictureKit.h"
#include "cli/outputs/RunFiles.h"
#include "cli/outputs/Summary.h"
#include "study/PhaseDiagram.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

// The command line as a shell takes it back: each argument quoted where a shell would read it
// otherwise.
QString ShellCommand(const QStringList& Arguments)
{
    static const QRegularExpression Plain(QStringLiteral("^[A-Za-z0-9_./:,=+@%-]+$"));
    QStringList Words;
    for (const QString& Argument : Arguments)
        Words << (Plain.match(Argument).hasMatch() ? Argument
                                                    : QLatin1Char('\'') + QString(Argument).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                                                          QLatin1Char('\''));
    return Words.join(QLatin1Char(' '));
}

} // namespace

// The runs an interrupted sweep recorded in its summary, when --resume finds one: refused (as a
// usage error) when its fingerprint records another sweep or a row is not one of this slice's.
// With a contact sheet to draw, their pictures are read back from their PNG files.
std::vector<TRunRecord> RecordedRuns(const TCliOptions& Options, const QJsonObject& Fingerprint)
{
    if (!Options.Resume || !QFileInfo::exists(Options.Summary))
        return {};
    const auto CannotResume = [&](const QString& Reason) {
        throw std::invalid_argument(QStringLiteral("cannot resume: %1").arg(Reason).toStdString());
    };
    // A device or a FIFO keeps no rows to read back, and gets no fingerprint.
    if (!SummaryIsFile(Options.Summary))
        CannotResume(QStringLiteral("%1 is not a regular file, so it holds no runs to go on from").arg(Options.Summary));
    const QString FingerprintFile = RecordedFingerprintPath(Options.Summary);
    QJsonObject Recorded;
    try {
        Recorded = ReadFingerprint(FingerprintFile);
    } catch (const std::runtime_error& Failure) {
        CannotResume(QString::fromStdString(Failure.what()));
    }
    const std::string Difference = SweepDifference(Recorded, Fingerprint);
    if (!Difference.empty())
        CannotResume(QStringLiteral("%1 records another sweep: %2").arg(FingerprintFile, QString::fromStdString(Difference)));
    QFile File(Options.Summary);
    if (!File.open(QIODevice::ReadOnly))
        CannotResume(QStringLiteral("cannot read %1: %2").arg(Options.Summary, File.errorString()));
    const QByteArray Bytes = File.readAll();
    TSummaryRows Rows;
    try {
        Rows = ReadSummary(std::string_view(Bytes.constData(), std::size_t(Bytes.size())), Options.Summary, SummaryContextOf(Options));
    } catch (const std::runtime_error& Failure) {
        CannotResume(QString::fromStdString(Failure.what()));
    }
    std::vector<bool> Seen(Options.LastRun() + 1 - std::min(Options.FirstRun(), Options.LastRun() + 1));
    for (TRunRecord& Record : Rows.Records) {
        if (Record.Run.Number < Options.FirstRun() || Record.Run.Number > Options.LastRun() ||
            Seen[Record.Run.Number - Options.FirstRun()])
            CannotResume(QStringLiteral("%1 holds run %2 %3")
                       .arg(Options.Summary)
                       .arg(qulonglong(Record.Run.Number))
                       .arg(Record.Run.Number < Options.FirstRun() || Record.Run.Number > Options.LastRun()
                                ? QStringLiteral("outside this sweep's runs %1-%2").arg(qulonglong(Options.FirstRun())).arg(qulonglong(Options.LastRun()))
                                : QStringLiteral("twice")));
        Seen[Record.Run.Number - Options.FirstRun()] = true;
        // A row is the run of its number, or the summary was changed: that run would never run.
        if (const std::string Contradiction = RowContradiction(Record, Options.RunAt(Record.Run.Number)); !Contradiction.empty())
            CannotResume(QStringLiteral("%1 holds run %2 %3")
                       .arg(Options.Summary)
                       .arg(qulonglong(Record.Run.Number))
                       .arg(QString::fromStdString(Contradiction)));
    }
    // A run whose files could not be written (a full disk, a folder gone) runs again; what the
    // model refused it refuses again, and stays.
    std::erase_if(Rows.Records, [](const TRunRecord& Record) { return IsWriteFailure(Record); });
    // Every file a kept row stands for must be its run's: one that another run or sweep wrote at
    // its name is refused, naming it, and is never written over; a run whose file is gone runs
    // again.
    const TRunFileNames Names = RunFileNamesOf(Options);
    std::erase_if(Rows.Records, [&](const TRunRecord& Record) {
        bool Missing = false;
        for (const TFileProblem& Problem : RunFileProblems(Names, Record)) {
            if (!Problem.Missing)
                CannotResume(QString::fromStdString(Problem.Line()));
            Missing = true;
        }
        return Missing;
    });
    if (Options.KeepPictures)
        for (TRunRecord& Record : Rows.Records) {
            if (Record.Ending == TRunEnd::Error)
                continue;
            if (Options.Png.isEmpty())
                CannotResume(QStringLiteral("--contact-sheet needs the pictures of the runs done: give the sweep --png with {run}"));
            try {
                // Checked above to be the run's.
                PictureKit().ReadRunPicture(Names.PathOf(Options.Png, Record), Record);
            } catch (const std::runtime_error& Failure) {
                CannotResume(QString::fromStdString(Failure.what()));
            }
        }
    // Under a target, a row past the seed where its cell stopped is no run this sweep makes.
    if (Options.CiTarget)
        if (const std::vector<std::size_t> Unasked = ReplicatesOf(Options, Rows.Records).Unasked(); !Unasked.empty())
            CannotResume(QStringLiteral("%1 holds run %2, which --ci-target does not ask for: its cell stopped before it")
                             .arg(Options.Summary)
                             .arg(qulonglong(Unasked.front())));
    return std::move(Rows.Records);
}

// A sweep started without --resume over a summary that records this very sweep unfinished would
// lose its rows: refused, unless --overwrite asks for that.
void RefuseUnfinished(const TCliOptions& Options, const QJsonObject& Fingerprint)
{
    if (Options.Resume || Options.Overwrite || !SummaryIsFile(Options.Summary) || !QFileInfo::exists(Options.Summary))
        return;
    const QString FingerprintFile = RecordedFingerprintPath(Options.Summary);
    if (!QFileInfo::exists(FingerprintFile))
        return;
    try {
        if (!SweepDifference(ReadFingerprint(FingerprintFile), Fingerprint).empty())
            return;
    } catch (const std::runtime_error&) {
        return; // no fingerprint of a sweep: nothing says whose rows these are
    }
    QFile File(Options.Summary);
    const std::size_t SliceRuns = Options.LastRun() + 1 - std::min(Options.FirstRun(), Options.LastRun() + 1);
    std::size_t Done = 0;
    bool Whole = false;
    if (File.open(QIODevice::ReadOnly)) {
        const QByteArray Bytes = File.readAll();
        try {
            const TSummaryRows Rows = ReadSummary(std::string_view(Bytes.constData(), std::size_t(Bytes.size())),
                                                  Options.Summary, SummaryContextOf(Options));
            Done = Rows.Records.size();
            // Under a target the rows are whole when the target asks for no more.
            Whole = (Options.CiTarget ? ReplicatesOf(Options, Rows.Records).Next().empty() : Done >= SliceRuns) &&
                    std::none_of(Rows.Records.begin(), Rows.Records.end(), [](const TRunRecord& R) { return IsWriteFailure(R); });
        } catch (const std::runtime_error&) {
        }
    }
    if (!Whole)
        throw std::invalid_argument(QStringLiteral("%1 records this sweep unfinished (%2 of %3 runs): give --resume to go on "
                                                   "with it, or --overwrite to start it anew")
                                        .arg(Options.Summary)
                                        .arg(qulonglong(Done))
                                        .arg(qulonglong(SliceRuns))
                                        .toStdString());
}

// On --resume without --seed, the seed that the sweep drew when it started (recorded in its
// fingerprint) is the sweep's again, in place of the one drawn now.
void ReuseRecordedSeed(TCliOptions& Options)
{
    if (!Options.Resume || Options.SeedsGiven || !Options.SeedRecorded() || !SummaryIsFile(Options.Summary))
        return;
    const QString FingerprintFile = RecordedFingerprintPath(Options.Summary);
    if (!QFileInfo::exists(FingerprintFile))
        return;
    QJsonArray Seeds;
    try {
        Seeds = ReadFingerprint(FingerprintFile).value(QStringLiteral("seeds")).toArray();
    } catch (const std::runtime_error&) {
        return; // the resume refuses the file, naming it
    }
    const qint64 Seed = Seeds.size() == 1 ? Seeds.first().toInteger(-1) : -1;
    if (Seed < 0 || Seed > qint64(UINT32_MAX))
        return;
    const std::uint32_t Drawn = Options.Seeds.Seed(0);
    Options.Seeds = TAxis::Of(TAxisKind::Seed, {std::to_string(Seed)}, "");
    // A design without a seed column gave every row the seed drawn.
    if (Options.Design)
        for (TRunParameters& Run : Options.Design->Runs)
            if (Run.Seed == Drawn)
                Run.Seed = std::uint32_t(Seed);
}

TReplicates ReplicatesOf(const TCliOptions& Options, const std::vector<TRunRecord>& Records)
{
    const std::size_t Seeds = Options.Seeds.size();
    const std::size_t FirstCell = (Options.FirstRun() - 1) / Seeds;
    TReplicates Replicates(*Options.CiTarget, FirstCell, Options.LastRun() / Seeds - std::min(FirstCell, Options.LastRun() / Seeds));
    for (const TRunRecord& Record : Records)
        Replicates.Add(Record.Run.Number, MeasuredValue(Record, Options.Measure));
    return Replicates;
}

std::vector<std::size_t> RunsNotRecorded(const TCliOptions& Options, const std::vector<TRunRecord>& Records)
{
    std::vector<bool> Recorded(Options.LastRun() + 1 - std::min(Options.FirstRun(), Options.LastRun() + 1));
    for (const TRunRecord& Record : Records)
        Recorded[Record.Run.Number - Options.FirstRun()] = true;
    std::vector<std::size_t> Numbers;
    for (std::size_t Number = Options.FirstRun(); Number <= Options.LastRun(); ++Number)
        if (!Recorded[Number - Options.FirstRun()])
            Numbers.push_back(Number);
    return Numbers;
}

QString ResumeCommand(const TCliOptions& Options)
{
    QString Resume = QStringLiteral(" --resume");
    // A seed drawn for the sweep goes with it, so that the command given is the sweep's.
    if (!Options.SeedsGiven && Options.SeedRecorded()) {
        QStringList Command = Options.Arguments;
        // --overwrite would start it anew, and goes with --resume no more.
        Command.removeAll(QStringLiteral("--resume"));
        Command.removeAll(QStringLiteral("--overwrite"));
        Resume = QStringLiteral(": ") + ShellCommand(Command << QStringLiteral("--seed") << QString::number(Options.Seeds.Seed(0))
                                                            << QStringLiteral("--resume"));
    }
    return Resume;
}
