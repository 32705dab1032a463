#include "cli/Sweep.h"

#include "cli/AtomicFile.h"
#include "cli/GreyPng.h"
#include "cli/Progress.h"
#include "cli/SweepPictures.h"
#include "simulation/StateFile.h"

#include <atomic>
#include <charconv>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <malloc.h>

#include <QDir>

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
QByteArray CsvField(const std::string& Text)
{
    QByteArray Field = QByteArray::fromStdString(Text);
    if (Field.contains(',') || Field.contains('"') || Field.contains('\n') || Field.contains('\r'))
        Field = '"' + Field.replace("\"", "\"\"") + '"';
    return Field;
}

// A real with 21 significant digits, whatever the process locale.
QByteArray Real21(long double Value)
{
    char Text[64];
    const auto Result = std::to_chars(Text, Text + sizeof Text, Value, std::chars_format::general, 21);
    return QByteArray(Text, Result.ptr - Text);
}

struct TRunParameters {
    std::size_t Number;
    std::string ThreshText;
    std::string DeathText;
    std::uint32_t Seed;
};

// One run with its files. A refused parameter or a file that cannot be written ends the run with
// an error; the run's files are then not written (frames already written stay, each one whole).
TRunOutput RunOne(const TCliOptions& Options, const TRunParameters& Parameters, std::size_t RunCount,
                  const TSavedState* State, TProgress* Progress)
{
    TRunOutput Output;
    TRunRecord& Record = Output.Record;
    Record.Number = Parameters.Number;
    Record.ThreshText = Parameters.ThreshText;
    Record.DeathText = Parameters.DeathText;
    Record.Seed = Parameters.Seed;
    const auto Path = [&](const QString& Given) { return RunPath(Given, Parameters.Number, RunCount, Parameters.Seed); };

    TRunSettings Settings;
    Settings.Input = TStepInput{Parameters.ThreshText, Parameters.DeathText, Options.Aging, Options.Separator};
    Settings.Random = Options.Random;
    Settings.Seed = Parameters.Seed;
    Settings.ColCount = Options.ColCount;
    Settings.RowCount = Options.RowCount;
    Settings.StepLimit = Options.Steps;
    Settings.CountSteps = !Options.Series.isEmpty() || !Options.Plot.isEmpty();
    Settings.TrackFilled = Options.TrackFilled;
    // A sweep of several runs keeps the cores busy with its runs.
    Settings.Threads = RunCount == 1 ? Options.Threads : 1;
    try {
        TModelRun Run(Settings);
        if (State)
            ApplyState(*State, Run.Sim);
        // The picture is made from the cells' shades only when one is written.
        const auto Png = [&Run] { return GreyPng(Run.GreyPicture(), Run.PictureWidth(), Run.PictureHeight()); };
        Run.Begin();
        const QString FramesDir = Options.Frames.isEmpty() ? QString() : Path(Options.Frames);
        // Named by step, padded to one width for the whole run (six digits at least), so that the
        // names sort as the steps do.
        const std::int64_t LastStep = std::int64_t(Run.Sim.StepCount) +
                                      ExpectedSteps(Options, Parameters.DeathText, Run.Sim.StepCount);
        const int FrameDigits = std::max(6, int(QString::number(LastStep).size()));
        std::optional<std::int32_t> FrameStep;
        const auto Frame = [&] {
            if (FramesDir.isEmpty() || FrameStep == Run.Sim.StepCount)
                return;
            const QString Name =
                QStringLiteral("frame_%1.png").arg(qlonglong(Run.Sim.StepCount), FrameDigits, 10, QLatin1Char('0'));
            WriteOutput(QDir(FramesDir).filePath(Name), Png());
            FrameStep = Run.Sim.StepCount;
        };
        const auto Keep = [&] {
            if (Settings.CountSteps)
                Output.Series.push_back(Run.Counts());
        };
        Keep();
        Frame();
        while (Run.Step()) {
            Keep();
            if (Run.StepsRun() % Options.Every == 0)
                Frame();
            if (Progress)
                Progress->AddSteps(1);
        }
        // The last step has its frame, also when --every does not divide it.
        if (Run.End() != TRunEnd::Error)
            Frame();
        Record.StepsRun = Run.StepsRun();
        Record.Developed = Run.Counts().Developed;
        Record.FilledStep = Run.FilledStep();
        if (Options.KeepPictures) {
            Record.PictureWidth = Run.PictureWidth();
            Record.PictureHeight = Run.PictureHeight();
            Record.Picture = Run.GreyPicture();
            if (Options.ShrinkPictures)
                ShrinkPicture(Record);
        }
        if (Run.End() == TRunEnd::Error) {
            Record.Ending = TRunEnding::Error;
            Record.Error = Run.Error();
            return Output;
        }
        Record.Ending = Run.End() == TRunEnd::AutomaticStop ? TRunEnding::AutomaticStop : TRunEnding::StepLimit;
        if (!Options.Png.isEmpty())
            WriteOutput(Path(Options.Png), Png());
        if (!Options.Series.isEmpty())
            WriteOutput(Path(Options.Series), SeriesCsv(Output.Series));
        if (!Options.SaveState.isEmpty())
            WriteOutput(Path(Options.SaveState), QByteArray::fromStdString(WriteState(Run.Sim)), TSync::Yes);
        if (Options.Plot.isEmpty())
            Output.Series.clear();
    } catch (const std::exception& Failure) {
        Record.Ending = TRunEnding::Error;
        Record.Error = Failure.what();
        Output.Series.clear();
    }
    return Output;
}

} // namespace

std::vector<TRunOutput> RunSweep(const TCliOptions& Options, const TSavedState* State, TProgress* Progress)
{
    // The fixed order: thresholds outermost, then death ages, then seeds; numbered from 1.
    std::vector<TRunParameters> Runs;
    for (const std::string& Thresh : Options.Thresholds)
        for (const std::string& Death : Options.DeathAges)
            for (const std::uint32_t Seed : Options.Seeds)
                Runs.push_back({Runs.size() + 1, Thresh, Death, Seed});

    // Every run allocates its grid and picture anew (about 1.3 MB for the designed grid). glibc hands
    // blocks of that size back to the system when they are freed, and the next run faults every page
    // in again: a tenth of a short run's time. Keeping freed memory in the heap for the next run
    // spares that; the program is a batch run, its peak is what it is either way.
    static std::once_flag KeepFreedMemory;
    std::call_once(KeepFreedMemory, [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    });

    std::vector<TRunOutput> Outputs(Runs.size());
    std::atomic<std::size_t> Next{0};
    // Each worker takes the next run not yet taken; every run's output has its own place, so the
    // result does not depend on which worker ran it.
    const auto Work = [&] {
        for (std::size_t n; (n = Next.fetch_add(1)) < Runs.size();) {
            Outputs[n] = RunOne(Options, Runs[n], Runs.size(), State, Progress);
            if (Progress)
                Progress->RunDone(Outputs[n].Record.Ending == TRunEnding::Error);
        }
    };
    const std::size_t Jobs = std::min<std::size_t>(std::size_t(std::max(Options.Jobs, 1)), Runs.size());
    std::vector<std::thread> Workers;
    for (std::size_t n = 1; n < Jobs; ++n)
        Workers.emplace_back(Work);
    Work();
    for (std::thread& Worker : Workers)
        Worker.join();
    return Outputs;
}

std::int64_t ExpectedSteps(const TCliOptions& Options, const std::string& DeathText, std::int32_t LoadedStep)
{
    if (Options.Steps)
        return *Options.Steps;
    const std::optional<std::int32_t> DeathAge = DeathAgeValue(DeathText);
    return DeathAge ? std::max<std::int64_t>(1, std::int64_t(*DeathAge) - LoadedStep) : 1;
}

QByteArray SummaryCsv(const std::vector<TRunRecord>& Records, const TCliOptions& Options)
{
    QByteArray Csv = "run,threshold,death_age,aging,random,seed,steps,ending,developed\n";
    const QByteArray Aging = Options.Aging ? "on" : "off";
    const QByteArray Random = Options.Random ? "on" : "off";
    for (const TRunRecord& Record : Records) {
        const std::string Ending = Record.Ending == TRunEnding::AutomaticStop ? "automatic stop"
                                   : Record.Ending == TRunEnding::StepLimit   ? "step limit"
                                                                              : Record.Error;
        const QByteArray Seed = Options.SeedRecorded() ? QByteArray::number(Record.Seed) : QByteArray();
        Csv += QByteArray::number(qulonglong(Record.Number)) + ',' + CsvField(Record.ThreshText) + ',' +
               CsvField(Record.DeathText) + ',' + Aging + ',' + Random + ',' + Seed + ',' +
               QByteArray::number(Record.StepsRun) + ',' + CsvField(Ending) + ',' +
               QByteArray::number(Record.Developed) + '\n';
    }
    return Csv;
}

QByteArray SeriesCsv(const std::vector<TStepCounts>& Series)
{
    QByteArray Csv = "step,developed,born,died,mean_potential\n";
    for (const TStepCounts& Counts : Series)
        Csv += QByteArray::number(Counts.Step) + ',' + QByteArray::number(Counts.Developed) + ',' +
               QByteArray::number(Counts.Born) + ',' + QByteArray::number(Counts.Died) + ',' +
               Real21(Counts.MeanPotential) + '\n';
    return Csv;
}

namespace {

// The contact sheet's thumbnails are grey pictures of a cell per pixel, with few runs to pack: Qt's
// encoder at a light compression writes the sheet of a 16 x 16 sweep in about 45 ms and 0.7 MB,
// where its default takes nearly four times as long for a quarter less, and the model's own
// encoder, made for squares, three times the size.
constexpr int SheetPngQuality = 80;

} // namespace

QString SheetPath(const TCliOptions& Options, std::size_t SeedIndex)
{
    QString Path = Options.ContactSheet;
    return Path.replace(SeedPlaceholder, QString::number(Options.Seeds[SeedIndex]));
}

void WriteSweepPictures(const TCliOptions& Options, const std::vector<TRunRecord>& Records)
{
    const TSweepAxes Axes = Options.Axes();
    if (!Options.Heatmap.isEmpty() || !Options.HeatmapData.isEmpty()) {
        const TPhaseDiagram Diagram = PhaseDiagramOf(Records, Axes, Options.Measure);
        if (!Options.HeatmapData.isEmpty())
            WriteOutput(Options.HeatmapData, QByteArray::fromStdString(PhaseDiagramCsv(Diagram)));
        if (!Options.Heatmap.isEmpty())
            WriteOutput(Options.Heatmap, PngOf(PhaseDiagramImage(Diagram)));
    }
    if (!Options.ContactSheet.isEmpty()) {
        const std::size_t Sheets = Options.ContactSheet.contains(SeedPlaceholder) ? Options.Seeds.size() : 1;
        for (std::size_t s = 0; s < Sheets; ++s)
            WriteOutput(SheetPath(Options, s), PngOf(ContactSheetOf(Records, Axes, s).Image, SheetPngQuality));
    }
}
