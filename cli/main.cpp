// orvendale-cli: the model without its window, for reproducible runs, pictures, time series, charts,
// saved states and parameter sweeps on every core.
#include "cli/AtomicFile.h"
#include "cli/Options.h"
#include "cli/Plot.h"
#include "cli/Progress.h"
#include "cli/Sweep.h"
#include "cli/SweepPictures.h"
#include "simulation/StateFile.h"

#include "Version.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

// Reads and checks the state to start from; the text, or a usage error naming the file and line.
std::string LoadState(const TCliOptions& Options, std::int32_t& LoadedStep)
{
    QFile File(Options.LoadState);
    if (!File.open(QIODevice::ReadOnly))
        throw std::invalid_argument(
            QStringLiteral("cannot read %1: %2").arg(Options.LoadState, File.errorString()).toStdString());
    std::string Text = File.readAll().toStdString();
    TSimulation Probe(4 * Options.ColCount, 4 * Options.RowCount);
    Probe.CreateCells(false);
    try {
        ReadState(Text, Probe);
    } catch (const std::runtime_error& Refused) {
        throw std::invalid_argument(
            QStringLiteral("%1, %2").arg(Options.LoadState, QString::fromStdString(Refused.what())).toStdString());
    }
    LoadedStep = Probe.StepCount;
    return Text;
}

// Every file the runs will write can be created: checked once per folder before any run starts.
// The folders for frames are made here.
void CheckOutputs(const TCliOptions& Options)
{
    const std::size_t Count = Options.RunCount();
    std::set<QString> Checked;
    const auto Check = [&Checked](const QString& Path) {
        const QString Folder = QFileInfo(Path).absolutePath();
        if (!Checked.insert(Folder).second)
            return;
        const QString Problem = WritableProblem(Path);
        if (!Problem.isEmpty())
            throw std::invalid_argument(QStringLiteral("cannot write %1: %2").arg(Path, Problem).toStdString());
    };
    for (std::size_t Number = 1; Number <= Count; ++Number) {
        for (const QString* Given : {&Options.Png, &Options.Series, &Options.Plot, &Options.SaveState})
            if (!Given->isEmpty() && *Given != QLatin1String("-"))
                Check(RunPath(*Given, Number, Count));
        if (!Options.Frames.isEmpty()) {
            const QString Folder = RunPath(Options.Frames, Number, Count);
            if (!QDir().mkpath(Folder))
                throw std::invalid_argument(QStringLiteral("cannot make the folder %1").arg(Folder).toStdString());
            Check(QDir(Folder).filePath(QStringLiteral("frame_000000.png")));
        }
        // Without {run} every run has the same names: one check is all.
        if (!Options.Png.contains(RunPlaceholder) && !Options.Series.contains(RunPlaceholder) &&
            !Options.Plot.contains(RunPlaceholder) && !Options.SaveState.contains(RunPlaceholder) &&
            !Options.Frames.contains(RunPlaceholder))
            break;
    }
    if (!Options.Summary.isEmpty() && Options.Summary != QLatin1String("-"))
        Check(Options.Summary);
    for (const QString& Path : {Options.Heatmap, Options.HeatmapData})
        if (!Path.isEmpty() && Path != QLatin1String("-"))
            Check(Path);
    if (!Options.ContactSheet.isEmpty())
        for (std::size_t s = 0; s < Options.Seeds.size(); ++s)
            Check(SheetPath(Options, s));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietQtMessages);
    const std::unique_ptr<QCoreApplication> Application = MakeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvendale-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVENDALE_VERSION));

    TCliOptions Options;
    std::string State;
    std::int32_t LoadedStep = 0;
    try {
        // The help's usage line names the program, not the path it was started by.
        QStringList Arguments = QCoreApplication::arguments();
        Arguments[0] = QStringLiteral("orvendale-cli");
        Options = ParseCommandLine(Arguments);
        if (!Options.LoadState.isEmpty()) {
            State = LoadState(Options, LoadedStep);
            // A run from a loaded state stops by itself only at a death age still ahead of it.
            if (!Options.Steps)
                for (const std::string& Death : Options.DeathAges)
                    // A death age that is no number is the run's to report.
                    if (DeathAgeValue(Death).value_or(INT32_MAX) <= LoadedStep)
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
    if (!Options.SeedsGiven)
        Report(QStringLiteral("seed %1").arg(Options.Seeds.front()));

    std::vector<TRunOutput> Outputs;
    {
        std::int64_t Total = 0;
        for (const std::string& Death : Options.DeathAges)
            Total += ExpectedSteps(Options, Death, LoadedStep);
        Total *= std::int64_t(Options.Thresholds.size() * Options.Seeds.size());
        TProgress Progress(!Options.Quiet, Total);
        Outputs = RunSweep(Options, State, &Progress);
    }

    int Exit = 0;
    std::vector<TRunRecord> Records;
    for (TRunOutput& Output : Outputs) {
        TRunRecord& Record = Output.Record;
        if (Record.Ending != TRunEnding::Error && !Options.Plot.isEmpty()) {
            try {
                QString Title = QStringLiteral("threshold %1, death age %2, aging %3")
                                    .arg(QString::fromStdString(Record.ThreshText),
                                         QString::fromStdString(Record.DeathText),
                                         QLatin1String(Options.Aging ? "on" : "off"));
                if (Options.Random)
                    Title += QStringLiteral(", random cells of seed %1").arg(Record.Seed);
                WriteFileAtomically(RunPath(Options.Plot, Record.Number, Outputs.size()),
                                    SeriesChart(Output.Series, Title));
            } catch (const std::exception& Failure) {
                Record.Ending = TRunEnding::Error;
                Record.Error = Failure.what();
            }
        }
        if (Record.Ending == TRunEnding::Error) {
            Report(QStringLiteral("run %1: %2").arg(qulonglong(Record.Number)).arg(QString::fromStdString(Record.Error)));
            Exit = RunFailed;
        }
        Records.push_back(std::move(Record));
    }
    if (!Options.Summary.isEmpty()) {
        try {
            WriteOutput(Options.Summary, SummaryCsv(Records, Options));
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
