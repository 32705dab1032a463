// orvendale-cli: the model without its window, for reproducible runs, pictures, time series, charts,
// saved states and parameter sweeps on every core.
#include "cli/AtomicFile.h"
#include "cli/Merge.h"
#include "cli/Options.h"
#include "cli/OutputCheck.h"
#include "cli/PictureKit.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "cli/Summary.h"
#include "cli/Sweep.h"
#include "cli/SweepData.h"
#include "simulation/StateFile.h"

#include "Version.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

constexpr int UsageError = 2;
constexpr int RunFailed = 1;

void Report(const QString& Message)
{
    std::fprintf(stderr, "orvendale-cli: %s\n", Message.toLocal8Bit().constData());
}

// Qt's own debug output and warnings (about the platform, say) are noise beside this program's
// messages; what is critical still reaches stderr.
void QuietQtMessages(QtMsgType Type, const QMessageLogContext&, const QString& Message)
{
    if (Type == QtCriticalMsg || Type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", Message.toLocal8Bit().constData());
}

// The chart draws with widgets, which need an application with a platform; Qt's offscreen one
// serves where none is set, so no display is needed. Everything else needs no platform at all.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv)
{
    bool Widgets = false;
    for (int n = 1; n < argc; ++n)
        for (const char* Drawn : {"plot", "heatmap", "contact-sheet"})
            Widgets = Widgets || QByteArray(argv[n]).startsWith(QByteArray("--") + Drawn) ||
                      QByteArray(argv[n]).startsWith(QByteArray("-") + Drawn);
    if (!Widgets)
        return std::make_unique<QCoreApplication>(argc, argv);
    return PictureKit().MakeApplication(argc, argv);
}

// Reads and checks the state to start from, never more than a state of the largest grid can
// hold; gives the runs its grid. A usage error names the file and the line.
TSavedState LoadState(TCliOptions& Options)
{
    // A grid larger than a run can have is refused at its line, before any cell is read.
    const auto Runnable = [](std::int32_t Cols, std::int32_t Rows) {
        if (Cols <= MaxGridSide && Rows <= MaxGridSide)
            return std::string();
        return QStringLiteral("a grid of %1x%2 is larger than this program runs (at most %3 columns and rows)")
            .arg(Cols)
            .arg(Rows)
            .arg(MaxGridSide)
            .toStdString();
    };
    TSavedState State;
    try {
        State = ReadStateFile(QFile::encodeName(Options.LoadState).toStdString(), MaxGridSide * MaxGridSide, Runnable);
    } catch (const std::runtime_error& Refused) {
        throw std::invalid_argument(NamedRefusal(Options.LoadState.toStdString(), Refused.what()));
    }
    if (Options.GridGiven && (State.ColCount != Options.ColCount || State.RowCount != Options.RowCount))
        throw std::invalid_argument(QStringLiteral("--grid %1x%2 is not the grid of %3, %4x%5")
                                        .arg(Options.ColCount)
                                        .arg(Options.RowCount)
                                        .arg(Options.LoadState)
                                        .arg(State.ColCount)
                                        .arg(State.RowCount)
                                        .toStdString());
    Options.ColCount = State.ColCount;
    Options.RowCount = State.RowCount;
    TakeStateDefaults(Options, State);
    Options.LoadedStep = State.StepCount;
    return State;
}

// The runs that failed: one line per distinct message, with how many runs gave it and the first
// (whose message the line shows). Files that could not be written count by the reason alone, as
// each run names its own file: a full disk is one line, not one per run.
void ReportFailures(const std::vector<TRunRecord>& Records)
{
    std::vector<std::pair<std::string, std::vector<std::size_t>>> Failures;
    std::vector<std::string> Keys;
    for (const TRunRecord& Record : Records) {
        if (Record.Ending != TRunEnding::Error)
            continue;
        const std::size_t Reason = Record.Error.rfind(": ");
        const std::string Key = IsWriteFailure(Record) && Reason != std::string::npos
                                    ? "cannot write" + Record.Error.substr(Reason)
                                    : Record.Error;
        const auto Same = std::find(Keys.begin(), Keys.end(), Key);
        if (Same == Keys.end()) {
            Keys.push_back(Key);
            Failures.push_back({Record.Error, {}});
        }
        Failures[std::size_t(std::find(Keys.begin(), Keys.end(), Key) - Keys.begin())].second.push_back(Record.Run.Number);
    }
    for (const auto& [Message, Runs] : Failures) {
        const QString Which = Runs.size() == 1 ? QStringLiteral("run %1").arg(qulonglong(Runs.front()))
                                               : QStringLiteral("%1 runs (the first run %2)")
                                                     .arg(qulonglong(Runs.size()))
                                                     .arg(qulonglong(Runs.front()));
        Report(Which + QStringLiteral(": ") + QString::fromStdString(Message));
    }
}

// The replicates of this slice's cells under --ci-target, with the runs of Records added: what the
// target asks for next, and which recorded runs it never asks for.
TReplicates ReplicatesOf(const TCliOptions& Options, const std::vector<TRunRecord>& Records)
{
    const std::size_t Seeds = Options.Seeds.size();
    const std::size_t FirstCell = (Options.FirstRun() - 1) / Seeds;
    TReplicates Replicates(*Options.CiTarget, FirstCell, Options.LastRun() / Seeds - std::min(FirstCell, Options.LastRun() / Seeds));
    for (const TRunRecord& Record : Records)
        Replicates.Add(Record.Run.Number, MeasuredValue(Record, Options.Measure));
    return Replicates;
}

// The runs an interrupted sweep recorded in its summary, when --resume finds one: refused (as a
// usage error) when its fingerprint records another sweep or a row is not one of this slice's.
// With a contact sheet to draw, their pictures are read back from their PNG files.
std::vector<TRunRecord> RecordedRuns(const TCliOptions& Options, const QJsonObject& Fingerprint)
{
    if (!Options.Resume || !QFileInfo::exists(Options.Summary))
        return {};
    const auto Refuse = [&](const QString& Reason) {
        throw std::invalid_argument(QStringLiteral("cannot resume: %1").arg(Reason).toStdString());
    };
    // A device or a FIFO keeps no rows to read back, and gets no fingerprint.
    if (!SummaryIsFile(Options.Summary))
        Refuse(QStringLiteral("%1 is not a regular file, so it holds no runs to go on from").arg(Options.Summary));
    const QString FingerprintFile = RecordedFingerprintPath(Options.Summary);
    QJsonObject Recorded;
    try {
        Recorded = ReadFingerprint(FingerprintFile);
    } catch (const std::runtime_error& Failure) {
        Refuse(QString::fromStdString(Failure.what()));
    }
    const std::string Difference = FirstDifference(Recorded, Fingerprint, {QStringLiteral("command_line"), QStringLiteral("design_file")});
    if (!Difference.empty())
        Refuse(QStringLiteral("%1 records another sweep: %2").arg(FingerprintFile, QString::fromStdString(Difference)));
    QFile File(Options.Summary);
    if (!File.open(QIODevice::ReadOnly))
        Refuse(QStringLiteral("cannot read %1: %2").arg(Options.Summary, File.errorString()));
    const QByteArray Bytes = File.readAll();
    TSummaryRows Rows;
    try {
        Rows = ReadSummary(std::string_view(Bytes.constData(), std::size_t(Bytes.size())), Options.Summary, SummaryContextOf(Options));
    } catch (const std::runtime_error& Failure) {
        Refuse(QString::fromStdString(Failure.what()));
    }
    std::vector<bool> Seen(Options.LastRun() + 1 - std::min(Options.FirstRun(), Options.LastRun() + 1));
    for (TRunRecord& Record : Rows.Records) {
        if (Record.Run.Number < Options.FirstRun() || Record.Run.Number > Options.LastRun() ||
            Seen[Record.Run.Number - Options.FirstRun()])
            Refuse(QStringLiteral("%1 holds run %2 %3")
                       .arg(Options.Summary)
                       .arg(qulonglong(Record.Run.Number))
                       .arg(Record.Run.Number < Options.FirstRun() || Record.Run.Number > Options.LastRun()
                                ? QStringLiteral("outside this sweep's runs %1-%2").arg(qulonglong(Options.FirstRun())).arg(qulonglong(Options.LastRun()))
                                : QStringLiteral("twice")));
        Seen[Record.Run.Number - Options.FirstRun()] = true;
        // A row is the run of its number, or the summary was changed: that run would never run.
        if (const std::string Contradiction = RowContradiction(Record, Options.RunAt(Record.Run.Number)); !Contradiction.empty())
            Refuse(QStringLiteral("%1 holds run %2 %3")
                       .arg(Options.Summary)
                       .arg(qulonglong(Record.Run.Number))
                       .arg(QString::fromStdString(Contradiction)));
        if (Options.KeepPictures && Record.Ending != TRunEnding::Error) {
            if (Options.Png.isEmpty())
                Refuse(QStringLiteral("--contact-sheet needs the pictures of the runs done: give the sweep --png with {run}"));
            try {
                const QString Picture =
                    RunPath(Options.Png, Record.Run.Number, Options.RunCount(), Record.Run.Seed.value_or(Options.Seeds.Seed(0)));
                // A picture at the run's name that another run or sweep wrote would pass for it.
                if (const std::string Problem = RunPictureProblem(Picture, Record, SummaryContextOf(Options)); !Problem.empty())
                    Refuse(QString::fromStdString(Problem));
                PictureKit().ReadRunPicture(Picture, Record);
            } catch (const std::runtime_error& Failure) {
                Refuse(QString::fromStdString(Failure.what()));
            }
        }
    }
    // A run whose files could not be written (a full disk, a folder gone) runs again; what the
    // model refused it refuses again, and stays.
    std::erase_if(Rows.Records, [](const TRunRecord& Record) { return IsWriteFailure(Record); });
    // Under a target, a row past the seed where its cell stopped is no run this sweep makes.
    if (Options.CiTarget)
        if (const std::vector<std::size_t> Unasked = ReplicatesOf(Options, Rows.Records).Unasked(); !Unasked.empty())
            Refuse(QStringLiteral("%1 holds run %2, which --ci-target does not ask for: its cell stopped before it")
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
        if (!FirstDifference(ReadFingerprint(FingerprintFile), Fingerprint, {QStringLiteral("command_line"), QStringLiteral("design_file")}).empty())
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

// The summary as runs finish: the header (and the rows of the runs recorded before) written whole,
// then one row appended per run as it ends, each in one write, so a crash leaves whole rows.
class TSummaryLog {
public:
    TSummaryLog(const QString& Path, const QByteArray& Start)
    {
        WriteOutput(Path, Start);
        FHandle = open(QFile::encodeName(Path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    ~TSummaryLog()
    {
        if (FHandle >= 0)
            close(FHandle);
    }
    TSummaryLog(const TSummaryLog&) = delete;
    TSummaryLog& operator=(const TSummaryLog&) = delete;

    void Append(const std::string& Row)
    {
        if (FHandle >= 0 && write(FHandle, Row.data(), Row.size()) != ssize_t(Row.size())) {
            // The summary is written whole at the end all the same.
            close(FHandle);
            FHandle = -1;
        }
    }

private:
    int FHandle = -1;
};

constexpr int Interrupted = 128;

} // namespace

int main(int argc, char** argv)
{
    // Before any thread: the handlers remove the temporaries of writes in progress.
    InstallSignalHandlers();
    qInstallMessageHandler(QuietQtMessages);
    std::unique_ptr<QCoreApplication> Application;
    try {
        Application = MakeApplication(argc, argv);
    } catch (const std::runtime_error& Missing) {
        // A picture was asked for and the module that draws it cannot be loaded.
        std::fprintf(stderr, "orvendale-cli: %s\n", Missing.what());
        return 1;
    }
    QCoreApplication::setApplicationName(QStringLiteral("orvendale-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVENDALE_VERSION));
    if (argc > 1 && std::strcmp(argv[1], "merge") == 0) {
        QStringList Arguments = QCoreApplication::arguments();
        Arguments[0] = QStringLiteral("orvendale-cli merge");
        Arguments.removeAt(1);
        return RunMerge(Arguments);
    }

    TCliOptions Options;
    TSavedState State;
    bool Loaded = false;
    QString StateHash;
    std::int32_t LoadedStep = 0;
    try {
        // The help's usage line names the program, not the path it was started by.
        QStringList Arguments = QCoreApplication::arguments();
        Arguments[0] = QStringLiteral("orvendale-cli");
        Options = ParseCommandLine(Arguments);
        if (!Options.LoadState.isEmpty()) {
            State = LoadState(Options);
            // The state as read, once: a pipe or a FIFO gives its bytes only once.
            StateHash = QString::fromStdString(StateContentSha256(State));
            Options.LoadedStateHash = StateHash.toStdString();
            Loaded = true;
            LoadedStep = State.StepCount;
            // The step count must not pass the largest 32-bit count (it would wrap to negative).
            if (Options.Steps && std::int64_t(LoadedStep) + *Options.Steps > INT32_MAX)
                throw std::invalid_argument(QStringLiteral("--steps %1 from the loaded state's step %2 would pass step %3")
                                                .arg(*Options.Steps)
                                                .arg(LoadedStep)
                                                .arg(INT32_MAX)
                                                .toStdString());
            // A run from a loaded state stops by itself only at a death age still ahead of it.
            if (!Options.Steps)
                for (const std::string& Death : Options.AllDeathAges())
                    if (const std::string Reason = StepsRequiredReason(Death, true, LoadedStep); !Reason.empty())
                        throw std::invalid_argument("--steps is required: " + Reason);
        }
    } catch (const std::invalid_argument& Usage) {
        Report(QString::fromStdString(Usage.what()));
        return UsageError;
    }
    ReuseRecordedSeed(Options);
    const QJsonObject Fingerprint = FingerprintOf(Options, StateHash);
    Options.Plan = PlanIdentity(Fingerprint).toStdString();
    const TSummaryContext Context = SummaryContextOf(Options);
    std::vector<TRunRecord> Records;
    // The runs of this slice not recorded yet, in their order.
    TSweepControl Control;
    // Under --ci-target: the cells' runs so far, and how many runs the target may still ask for.
    std::optional<TReplicates> Replicates;
    std::size_t Possible = 0;
    try {
        RefuseUnfinished(Options, Fingerprint);
        Records = RecordedRuns(Options, Fingerprint);
        std::vector<bool> Recorded(Options.LastRun() + 1 - std::min(Options.FirstRun(), Options.LastRun() + 1));
        for (const TRunRecord& Record : Records)
            Recorded[Record.Run.Number - Options.FirstRun()] = true;
        for (std::size_t Number = Options.FirstRun(); Number <= Options.LastRun(); ++Number)
            if (!Recorded[Number - Options.FirstRun()])
                Control.Numbers.push_back(Number);
        // Every run the target may ask for is checked; its first round is what runs first.
        CheckOutputs(Options, Control.Numbers);
        if (Options.CiTarget) {
            Replicates.emplace(ReplicatesOf(Options, Records));
            Possible = Control.Numbers.size();
            Control.Numbers = Replicates->Next();
        }
    } catch (const std::invalid_argument& Usage) {
        Report(QString::fromStdString(Usage.what()));
        return UsageError;
    }
    if (Options.Check) {
        std::printf("runs=%zu shard=%zu/%zu first=%zu last=%zu to_run=%zu\n", Options.RunCount(), Options.Shard.K,
                    Options.Shard.N, Options.FirstRun(), Options.LastRun(), Replicates ? Possible : Control.Numbers.size());
        return 0;
    }
    std::sort(Records.begin(), Records.end(), [](const TRunRecord& a, const TRunRecord& b) { return a.Run.Number < b.Run.Number; });
    // A shard of more shards than the sweep has runs may get none; it still writes its (empty)
    // summary, which merge reads like any other.
    if (Options.FirstRun() > Options.LastRun())
        Report(QStringLiteral("shard %1/%2 holds no runs: the sweep has %3 runs for %2 shards")
                   .arg(qulonglong(Options.Shard.K))
                   .arg(qulonglong(Options.Shard.N))
                   .arg(qulonglong(Options.RunCount())));
    if (!Options.SeedsGiven && Options.SeedRecorded())
        Report(QStringLiteral("seed %1").arg(Options.Seeds.Seed(0)));

    int Exit = 0;
    for (const TRunRecord& Record : Records)
        if (Record.Ending == TRunEnding::Error)
            Exit = RunFailed;
    std::unique_ptr<TSummaryLog> Log;
    // A pipe or a device gets the summary once, in run order, at the end, and no fingerprint.
    if (SummaryIsFile(Options.Summary)) {
        const QString FingerprintFile = FingerprintPath(Options.Summary);
        struct stat Status;
        const bool FingerprintNew = lstat(QFile::encodeName(FingerprintFile).constData(), &Status) != 0;
        try {
            WriteOutput(FingerprintFile, FingerprintBytes(Fingerprint));
            Log = std::make_unique<TSummaryLog>(Options.Summary, SummaryCsv(Records, Context));
        } catch (const std::exception& Failure) {
            // A fingerprint without its summary (a full disk between the two) would tell a later
            // --resume of a sweep that left no rows: the one this run made goes with it.
            if (FingerprintNew)
                unlink(QFile::encodeName(FingerprintFile).constData());
            Report(QString::fromStdString(Failure.what()));
            return RunFailed;
        }
    }

    const std::size_t SliceRuns = (Replicates ? Possible : Control.Numbers.size()) + Records.size();
    Control.Finished = [&](TRunOutput& Output) {
        TRunRecord& Record = Output.Record;
        if (Record.Ending != TRunEnding::Error && !Options.Plot.isEmpty()) {
            try {
                QString Title = QStringLiteral("%1x%2 grid, threshold %3, death age %4, aging %5")
                                    .arg(Options.ColCount)
                                    .arg(Options.RowCount)
                                    .arg(QString::fromStdString(Record.Run.ThreshText),
                                         QString::fromStdString(Record.Run.DeathText),
                                         QLatin1String(Record.Run.Aging ? "on" : "off"));
                if (Loaded)
                    Title += QStringLiteral(", from a state at step %1").arg(LoadedStep);
                else if (Record.Run.Random && Record.Run.Seed)
                    Title += QStringLiteral(", random cells of seed %1").arg(*Record.Run.Seed);
                WriteOutput(RunPath(Options.Plot, Record.Run.Number, Options.RunCount(), Record.Run.Seed.value_or(Options.Seeds.Seed(0))),
                            WithPngText(PictureKit().ChartPng(Output.Series, Title), RunPngText(Record.Run, Context, Output.LastStep, Record.SettledStep, Record.Period)));
            } catch (const std::exception& Failure) {
                Record.Ending = TRunEnding::Error;
                Record.Error = Failure.what();
                Record.Picture.clear();
            }
        }
        if (Record.Ending == TRunEnding::Error)
            Exit = RunFailed;
        if (Replicates)
            Replicates->Add(Record.Run.Number, MeasuredValue(Record, Options.Measure));
        if (Log)
            Log->Append(SummaryRow(Record, Context));
        Records.push_back(std::move(Record));
    };
    // In a sweep a signal lets the runs under way finish; a second one ends the process at once.
    // A single run has nothing to keep: a signal ends it at once.
    SetGraceful(Options.RunCount() > 1);
    Control.Stop = [] { return PendingSignal() != 0; };
    Control.Note = [](const std::string& Line) { Report(QString::fromStdString(Line)); };
    {
        std::int64_t Total = 0;
        if (!Replicates)
            for (const std::size_t Number : Control.Numbers)
                Total += ExpectedSteps(Options, Options.RunAt(Number).DeathText, LoadedStep);
        // Under a target the runs to come are not known: the line counts them against the most there may be.
        TProgress Progress(!Options.Quiet, Total, Replicates ? Possible : Control.Numbers.size());
        RunSweep(Options, Loaded ? &State : nullptr, &Progress, &Control);
        // Round by round: each round runs the next seed of every cell still short of the target, and
        // the cells are decided once it is over, so the runs made never depend on which ended first.
        while (Replicates && !PendingSignal()) {
            Control.Numbers = Replicates->Next();
            if (Control.Numbers.empty())
                break;
            RunSweep(Options, Loaded ? &State : nullptr, &Progress, &Control);
        }
        State = TSavedState();
    }
    Log.reset();
    std::sort(Records.begin(), Records.end(), [](const TRunRecord& a, const TRunRecord& b) { return a.Run.Number < b.Run.Number; });
    // A run whose files could not be written runs again on --resume, and may decide its cell
    // otherwise than its failure did: the later seeds of that cell it no longer takes are dropped.
    if (Replicates)
        if (const std::vector<std::size_t> Unasked = Replicates->Unasked(); !Unasked.empty())
            std::erase_if(Records, [&](const TRunRecord& Record) {
                return std::binary_search(Unasked.begin(), Unasked.end(), Record.Run.Number);
            });

    ReportFailures(Records);
    if (!Options.Summary.isEmpty()) {
        try {
            WriteOutput(Options.Summary, SummaryCsv(Records, Context), TSync::Yes);
        } catch (const std::exception& Failure) {
            Report(QString::fromStdString(Failure.what()));
            Exit = RunFailed;
        }
    }
    if (Replicates ? !Replicates->Next().empty() : Records.size() < SliceRuns) {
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
        Report(QStringLiteral("interrupted after %1 of %2%3 runs; resume with%4")
                   .arg(qulonglong(Records.size()))
                   .arg(QLatin1String(Replicates ? "at most " : ""))
                   .arg(qulonglong(SliceRuns))
                   .arg(Resume));
        return Interrupted + PendingSignal();
    }
    // The pictures list every value of the sweep; a sweep without them lists none.
    const bool Pictures = !Options.Heatmap.isEmpty() || !Options.HeatmapData.isEmpty() || !Options.ContactSheet.isEmpty();
    try {
        if (Pictures)
            WriteSweepPictures({Options.Heatmap, Options.HeatmapData, Options.Measure, Options.ContactSheet, Options.Shown, Options.Settling},
                               Options.Axes(), Options.SeedList(), Fingerprint, Records);
    } catch (const std::exception& Failure) {
        Report(QString::fromStdString(Failure.what()));
        Exit = RunFailed;
    }
    return Exit;
}
