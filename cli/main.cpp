// orvendale-cli: the model without its window, for reproducible runs, pictures, time series, charts,
// saved states and parameter sweeps on every core.
#include "cli/atlas/AtlasCommand.h"
#include "cli/merge/Merge.h"
#include "cli/options/Options.h"
#include "cli/outputs/AtomicFile.h"
#include "cli/outputs/Fingerprint.h"
#include "cli/outputs/OutputCheck.h"
#include "cli/outputs/PictureKit.h"
#include "cli/outputs/RunChart.h"
#include "cli/outputs/Signals.h"
#include "cli/outputs/Summary.h"
#include "cli/outputs/SummaryLog.h"
#include "cli/outputs/SweepFiles.h"
#include "cli/plan/Resume.h"
#include "cli/plan/SweepPlan.h"
#include "cli/run/Progress.h"
#include "cli/run/Sweep.h"
#include "simulation/StateFile.h"
#include "study/PhaseDiagram.h"

#include "Version.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>


#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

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

// The runs that failed: one line per distinct message, with how many runs gave it and the first
// (whose message the line shows). Files that could not be written count by the reason alone, as
// each run names its own file: a full disk is one line, not one per run.
void ReportFailures(const std::vector<TRunRecord>& Records)
{
    std::vector<std::pair<std::string, std::vector<std::size_t>>> Failures;
    std::vector<std::string> Keys;
    for (const TRunRecord& Record : Records) {
        if (Record.Ending != TRunEnd::Error)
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
    if (argc > 1 && std::strcmp(argv[1], "verify") == 0) {
        QStringList Arguments = QCoreApplication::arguments();
        Arguments[0] = QStringLiteral("orvendale-cli verify");
        Arguments.removeAt(1);
        return RunVerify(Arguments);
    }
    if (argc > 1 && std::strcmp(argv[1], "atlas") == 0) {
        QStringList Arguments = QCoreApplication::arguments();
        Arguments[0] = QStringLiteral("orvendale-cli atlas");
        Arguments.removeAt(1);
        return RunAtlasCommand(Arguments);
    }

    // The help's usage line names the program, not the path it was started by.
    QStringList Arguments = QCoreApplication::arguments();
    Arguments[0] = QStringLiteral("orvendale-cli");
    const TCliCommand Command = ParseCommandLine(Arguments);
    if (Command.Action == TCliCommand::UsageError) {
        Report(Command.Output);
        return Command.ExitStatus();
    }
    if (Command.Action != TCliCommand::Run) {
        std::fputs(Command.Output.toUtf8().constData(), stdout);
        return Command.ExitStatus();
    }
    TCliOptions Options = Command.Options;
    if (Options.AtlasOnlyGiven) {
        Report(QStringLiteral("--transitions and --max-runs are options of orvendale-cli atlas"));
        return UsageError;
    }
    std::optional<TSavedState> State;
    try {
        State = PlanSweep(Options);
    } catch (const std::invalid_argument& Usage) {
        Report(QString::fromStdString(Usage.what()));
        return UsageError;
    }
    const QString StateHash = QString::fromStdString(Options.LoadedStateHash);
    const std::int32_t LoadedStep = Options.LoadedStep.value_or(0);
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
        Control.Numbers = RunsNotRecorded(Options, Records);
        // Every run the target may ask for is checked; its first round is what runs first.
        CheckOutputs(Options, Control.Numbers);
        if (Options.CiTarget) {
            Replicates.emplace(ReplicatesOf(Options, Records));
            Control.Numbers = Replicates->Next();
            Possible = Replicates->MostToRun();
        }
    } catch (const std::invalid_argument& Usage) {
        Report(QString::fromStdString(Usage.what()));
        return UsageError;
    }
    if (Options.Check) {
        if (Replicates) {
            // Under a target only bounds are known: the runs the next round makes for certain and
            // the most the cells may still take, of at most max_runs; the shard is a slice of cells.
            const std::size_t Seeds = Options.Seeds.size();
            std::printf("max_runs=%zu cells=%zu shard=%zu/%zu shard_cells=%zu first_cell=%zu last_cell=%zu first=%zu last=%zu "
                        "min_to_run=%zu max_to_run=%zu\n",
                        Options.RunCount(), Options.RunCount() / Seeds, Options.Shard.K, Options.Shard.N,
                        (Options.LastRun() + 1 - Options.FirstRun()) / Seeds, (Options.FirstRun() - 1) / Seeds + 1,
                        Options.LastRun() / Seeds, Options.FirstRun(), Options.LastRun(), Control.Numbers.size(),
                        Replicates->MostToRun());
        } else {
            std::printf("runs=%zu shard=%zu/%zu first=%zu last=%zu to_run=%zu\n", Options.RunCount(), Options.Shard.K,
                        Options.Shard.N, Options.FirstRun(), Options.LastRun(), Control.Numbers.size());
        }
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
    if (Options.SeedsAlike() && Options.Seeds.size() > 1 && (!Options.Heatmap.isEmpty() || !Options.HeatmapData.isEmpty()))
        Report(SeedsAlikeNote(Options.Seeds.size(), Options.Random));

    int Exit = 0;
    for (const TRunRecord& Record : Records)
        if (Record.Ending == TRunEnd::Error)
            Exit = RunFailed;
    std::unique_ptr<TSummaryLog> Log;
    try {
        Log = StartSummary(Options.Summary, FingerprintBytes(Fingerprint), SummaryCsv(Records, Context));
    } catch (const std::exception& Failure) {
        Report(QString::fromStdString(Failure.what()));
        return RunFailed;
    }

    const std::size_t SliceRuns = (Replicates ? Possible : Control.Numbers.size()) + Records.size();
    Control.Finished = [&](TRunOutput& Output) {
        TRunRecord& Record = Output.Record;
        WriteRunChart(Options, Record, Output.Series, Output.LastStep, Context);
        if (Record.Ending == TRunEnd::Error)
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
        RunSweep(Options, State ? &*State : nullptr, &Progress, &Control);
        // Round by round: each round runs the next seed of every cell still short of the target, and
        // the cells are decided once it is over, so the runs made never depend on which ended first.
        while (Replicates && !PendingSignal()) {
            Control.Numbers = Replicates->Next();
            if (Control.Numbers.empty())
                break;
            RunSweep(Options, State ? &*State : nullptr, &Progress, &Control);
        }
        State.reset();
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
        Report(QStringLiteral("interrupted after %1 of %2%3 runs; resume with%4")
                   .arg(qulonglong(Records.size()))
                   .arg(QLatin1String(Replicates ? "at most " : ""))
                   .arg(qulonglong(SliceRuns))
                   .arg(ResumeCommand(Options)));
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
