// orvendale-cli: the model without its window, for reproducible runs, pictures, time series, charts,
// saved states and parameter sweeps on every core.
#include "cli/AtomicFile.h"
#include "cli/Options.h"
#include "cli/OutputCheck.h"
#include "cli/Plot.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "cli/Sweep.h"
#include "cli/SweepPictures.h"
#include "simulation/StateFile.h"

#include "Version.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

// Reads and checks the state to start from, never more than a state of the largest grid can
// hold; gives the runs its grid. A usage error names the file and the line.
TSavedState LoadState(TCliOptions& Options)
{
    TSavedState State;
    try {
        State = ReadStateFile(QFile::encodeName(Options.LoadState).toStdString(), MaxGridSide * MaxGridSide);
    } catch (const std::runtime_error& Refused) {
        // "line N: reason" becomes "FILE, line N: reason"; "cannot read: reason", "cannot read FILE: reason".
        QString Reason = QString::fromStdString(Refused.what());
        const QLatin1String CannotRead("cannot read:");
        throw std::invalid_argument((Reason.startsWith(CannotRead)
                                         ? Reason.insert(CannotRead.size() - 1, QLatin1Char(' ') + Options.LoadState)
                                         : QStringLiteral("%1, %2").arg(Options.LoadState, Reason))
                                        .toStdString());
    }
    if (State.ColCount > MaxGridSide || State.RowCount > MaxGridSide)
        throw std::invalid_argument(QStringLiteral("%1, line 2: a grid of %2x%3 is larger than this program runs "
                                                   "(at most %4 columns and rows)")
                                        .arg(Options.LoadState)
                                        .arg(State.ColCount)
                                        .arg(State.RowCount)
                                        .arg(MaxGridSide)
                                        .toStdString());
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
    return State;
}

// The runs that failed: one line per distinct message, with how many runs gave it and the first.
void ReportFailures(const std::vector<TRunRecord>& Records)
{
    std::vector<std::pair<std::string, std::vector<std::size_t>>> Failures;
    for (const TRunRecord& Record : Records) {
        if (Record.Ending != TRunEnding::Error)
            continue;
        auto Same = std::find_if(Failures.begin(), Failures.end(), [&](const auto& F) { return F.first == Record.Error; });
        if (Same == Failures.end())
            Same = Failures.insert(Failures.end(), {Record.Error, {}});
        Same->second.push_back(Record.Number);
    }
    for (const auto& [Message, Runs] : Failures) {
        const QString Which = Runs.size() == 1 ? QStringLiteral("run %1").arg(qulonglong(Runs.front()))
                                               : QStringLiteral("%1 runs (the first run %2)")
                                                     .arg(qulonglong(Runs.size()))
                                                     .arg(qulonglong(Runs.front()));
        Report(Which + QStringLiteral(": ") + QString::fromStdString(Message));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread: the handlers remove the temporaries of writes in progress.
    InstallSignalHandlers();
    qInstallMessageHandler(QuietQtMessages);
    const std::unique_ptr<QCoreApplication> Application = MakeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvendale-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVENDALE_VERSION));

    TCliOptions Options;
    TSavedState State;
    bool Loaded = false;
    std::int32_t LoadedStep = 0;
    try {
        // The help's usage line names the program, not the path it was started by.
        QStringList Arguments = QCoreApplication::arguments();
        Arguments[0] = QStringLiteral("orvendale-cli");
        Options = ParseCommandLine(Arguments);
        if (!Options.LoadState.isEmpty()) {
            State = LoadState(Options);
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
                for (const std::string& Death : Options.DeathAges)
                    // A death age that is no number, or 0, is the run's to report.
                    if (const std::int32_t Value = DeathAgeValue(Death).value_or(INT32_MAX); Value != 0 && Value <= LoadedStep)
                        throw std::invalid_argument(QStringLiteral("--steps is required: the loaded state is at "
                                                                   "step %1, not before the death age '%2'")
                                                        .arg(LoadedStep)
                                                        .arg(QString::fromStdString(Death))
                                                        .toStdString());
        }
        CheckOutputs(Options);
    } catch (const std::invalid_argument& Usage) {
        Report(QString::fromStdString(Usage.what()));
        return UsageError;
    }
    if (!Options.SeedsGiven && Options.SeedRecorded())
        Report(QStringLiteral("seed %1").arg(Options.Seeds.front()));

    std::vector<TRunOutput> Outputs;
    {
        std::int64_t Total = 0;
        for (const std::string& Death : Options.DeathAges)
            Total += ExpectedSteps(Options, Death, LoadedStep);
        Total *= std::int64_t(Options.Thresholds.size() * Options.Seeds.size());
        TProgress Progress(!Options.Quiet, Total, Options.RunCount());
        Outputs = RunSweep(Options, Loaded ? &State : nullptr, &Progress);
        State = TSavedState();
    }

    int Exit = 0;
    std::vector<TRunRecord> Records;
    for (TRunOutput& Output : Outputs) {
        TRunRecord& Record = Output.Record;
        if (Record.Ending != TRunEnding::Error && !Options.Plot.isEmpty()) {
            try {
                QString Title = QStringLiteral("%1x%2 grid, threshold %3, death age %4, aging %5")
                                    .arg(Options.ColCount)
                                    .arg(Options.RowCount)
                                    .arg(QString::fromStdString(Record.ThreshText),
                                         QString::fromStdString(Record.DeathText),
                                         QLatin1String(Options.Aging ? "on" : "off"));
                if (Loaded)
                    Title += QStringLiteral(", from a state at step %1").arg(LoadedStep);
                else if (Options.Random)
                    Title += QStringLiteral(", random cells of seed %1").arg(Record.Seed);
                WriteOutput(RunPath(Options.Plot, Record.Number, Outputs.size(), Record.Seed),
                                    SeriesChart(Output.Series, Title));
            } catch (const std::exception& Failure) {
                Record.Ending = TRunEnding::Error;
                Record.Error = Failure.what();
            }
        }
        if (Record.Ending == TRunEnding::Error)
            Exit = RunFailed;
        Records.push_back(std::move(Record));
    }
    ReportFailures(Records);
    if (!Options.Summary.isEmpty()) {
        try {
            WriteOutput(Options.Summary, SummaryCsv(Records, Options), TSync::Yes);
        } catch (const std::exception& Failure) {
            Report(QString::fromStdString(Failure.what()));
            Exit = RunFailed;
        }
    }
    try {
        WriteSweepPictures(Options, Records);
    } catch (const std::exception& Failure) {
        Report(QString::fromStdString(Failure.what()));
        Exit = RunFailed;
    }
    return Exit;
}
