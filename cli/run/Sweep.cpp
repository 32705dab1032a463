#include "cli/run/Sweep.h"

#include "cli/outputs/AtomicFile.h"
#include "cli/outputs/PictureKit.h"
#include "cli/outputs/RunFiles.h"
#include "cli/run/Movie.h"
#include "cli/run/Progress.h"
#include "media/GifMovie.h"
#include "media/GreyPng.h"
#include "simulation/StateFile.h"
#include "study/PhaseDiagram.h"
#include "study/Pool.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include <malloc.h>

#include <QDir>

namespace {

// The run that made a state saved by the run of Parameters. The cells of a run from a loaded state come from
// the set-up that state records (random cells and their seed), if it records one.
TStateRun SavedRun(const TCliOptions& Options, const TRunParameters& Parameters, const TSavedState* Loaded)
{
    TStateRun Run{Parameters.ThreshText, Options.Separator, Parameters.DeathText, Parameters.Aging, Parameters.Random,
                  Parameters.Seed, Options.Plan};
    if (Loaded) {
        Run.Random = Loaded->Run && Loaded->Run->Random;
        Run.Seed = Loaded->Run ? Loaded->Run->Seed : std::nullopt;
    }
    return Run;
}

// One run with its files. A refused parameter or a file that cannot be written ends the run with
// an error; the run's files are then not written (frames already written stay, each one whole).
TRunOutput RunOne(const TCliOptions& Options, const TRunParameters& Parameters, const TSavedState* State,
                  TProgress* Progress)
{
    TRunOutput Output;
    const std::size_t RunCount = Options.RunCount();
    // Without random cells the seed changes nothing; the one drawn for the sweep serves.
    const std::uint32_t Seed = Parameters.Seed.value_or(Options.Seeds.Seed(0));
    const auto Path = [&](const QString& Given) { return RunPath(Given, Parameters.Number, RunCount, Seed); };
    const TSummaryContext Context = SummaryContextOf(Options);
    const bool KeepSeries = !Options.Series.isEmpty() || !Options.Plot.isEmpty();
    const QString FramesDir = Options.Frames.isEmpty() ? QString() : Path(Options.Frames);

    TRunOptions Run;
    Run.State = State;
    Run.FallbackSeed = Seed;
    // A sweep of several runs keeps the cores busy with its runs.
    Run.Threads = RunCount == 1 ? Options.Threads : 1;
    Run.MeanPotential = KeepSeries;
    Run.TrackFilled = true;
    Run.TrackSettling = Options.Settling;
    Run.UntilSettled = Options.UntilSettled;
    Run.ThresholdClass = Options.ThresholdClass;
    Run.KeepPicture = Options.KeepPictures;
    // The picture is made from the cells' shades only when one is written.
    const auto Png = [&](const TModelRun& Model) {
        return WithPngText(GreyPng(Model.GreyPicture(), Model.PictureWidth(), Model.PictureHeight()),
                           RunPngText(Parameters, Context, Model.Sim.StepCount, Model.SettledStep(), Model.Period().value_or(0),
                                      Options.ThresholdClass ? std::optional(Model.Sim.ThresholdClass()) : std::nullopt));
    };
    // Frames are named by step, padded to one width for the whole run (six digits at least), so
    // that the names sort as the steps do.
    int FrameDigits = 6;
    std::optional<std::int32_t> FrameStep;
    // The movie takes the frames' steps, whether or not --frames writes them; it is written once
    // the run ended well. A name ending in .mp4 or .webm makes a video, any other a GIF.
    std::unique_ptr<TGifMovie> Movie;
    std::unique_ptr<TKitVideo> Video;
    std::unique_ptr<TOutputStream> MovieFile;
    std::vector<std::uint8_t> Greys;
    const auto Frame = [&](const TModelRun& Model) {
        if ((FramesDir.isEmpty() && !MovieFile) || FrameStep == Model.Sim.StepCount)
            return;
        if (!FramesDir.isEmpty()) {
            const QString Name =
                QStringLiteral("frame_%1.png").arg(qlonglong(Model.Sim.StepCount), FrameDigits, 10, QLatin1Char('0'));
            WriteOutput(QDir(FramesDir).filePath(Name), Png(Model));
        }
        if (Movie) {
            CellGreys(Model.Sim, Greys);
            Movie->AddFrame(Greys);
            const std::string Bytes = Movie->TakeBytes();
            MovieFile->Write(Bytes.data(), Bytes.size());
        }
        if (Video) {
            CellGreys(Model.Sim, Greys);
            Video->AddFrame(Greys.data());
        }
        FrameStep = Model.Sim.StepCount;
    };
    const auto Keep = [&](const TModelRun& Model) {
        if (KeepSeries)
            Output.Series.push_back(Model.Counts());
    };
    Run.Started = [&](TModelRun& Model) {
        const std::int64_t LastStep = std::int64_t(Model.Sim.StepCount) +
                                      ExpectedSteps(Options, Parameters.DeathText, Model.Sim.StepCount);
        FrameDigits = std::max(6, int(QString::number(LastStep).size()));
        if (!Options.Movie.isEmpty()) {
            const TMovieSettings Settings{Options.MovieScale, Options.MovieFps,
                                          MovieComment(RunPngText(Parameters, Context, Model.Sim.StepCount), Options.Every)};
            MovieFile = std::make_unique<TOutputStream>(Path(Options.Movie));
            // A video goes to its file as it is made where the file can seek (its temporary), so
            // that a long one is not held in memory; a pipe or a device takes it whole at the end.
            TVideoSink Sink;
            if (MovieFile->Seekable())
                Sink = {[File = MovieFile.get()](const char* Data, std::size_t Size) { File->Write(Data, Size); },
                        [File = MovieFile.get()](std::int64_t Offset) { File->Seek(Offset); }};
            if (const std::unique_ptr<TVideoKind> Kind = VideoKindOf(Options.Movie.toStdString()))
                Video = std::make_unique<TKitVideo>(*Kind, Model.Sim.ColCount, Model.Sim.RowCount, Settings, std::move(Sink));
            else
                Movie = std::make_unique<TGifMovie>(Model.Sim.ColCount, Model.Sim.RowCount, Settings);
        }
        Keep(Model);
        Frame(Model);
    };
    Run.Stepped = [&](TModelRun& Model) {
        Keep(Model);
        if (Model.StepsRun() % Options.Every == 0)
            Frame(Model);
        if (Progress)
            Progress->AddSteps(1);
    };
    Run.Ended = [&](TModelRun& Model) {
        // The last step has its frame, also when --every does not divide it.
        Frame(Model);
        if (!Options.Png.isEmpty())
            WriteOutput(Path(Options.Png), Png(Model));
        if (MovieFile) {
            // Where the run settled is known only now: the comment's last lines.
            const std::string Closing = MovieClosing(RunPngText(Parameters, Context, Model.Sim.StepCount, Model.SettledStep(),
                                                                Model.Period().value_or(0)));
            const std::string Bytes = Movie ? Movie->Finish(Closing) : Video->Finish(Closing);
            MovieFile->Write(Bytes.data(), Bytes.size());
            MovieFile->Commit();
        }
        if (!Options.Series.isEmpty())
            WriteOutput(Path(Options.Series), SeriesCsv(Output.Series, Options.Settling, Model.SettledStep(), Model.Period().value_or(0)));
        if (!Options.SaveState.isEmpty())
            WriteOutput(Path(Options.SaveState),
                        QByteArray::fromStdString(WriteState(Model.Sim, SavedRun(Options, Parameters, State))), TSync::Yes);
        // The chart's title and texts need the step the run ended at.
        Output.LastStep = Model.Sim.StepCount;
    };
    Output.Record = RunModel(Parameters, Run);
    if (Options.KeepPictures && !Output.Record.Picture.empty())
        ShrinkPicture(Output.Record);
    if (Output.Record.Ending == TRunEnd::Error || Options.Plot.isEmpty())
        Output.Series.clear();
    return Output;
}

} // namespace

std::vector<TRunOutput> RunSweep(const TCliOptions& Options, const TSavedState* State, TProgress* Progress,
                                 const TSweepControl* Control)
{
    std::vector<std::size_t> AllNumbers;
    if (!Control)
        for (std::size_t Number = Options.FirstRun(); Number <= Options.LastRun(); ++Number)
            AllNumbers.push_back(Number);
    const std::vector<std::size_t>& Numbers = Control ? Control->Numbers : AllNumbers;

    // Every run allocates its grid and picture anew (about 1.3 MB for the designed grid). glibc hands
    // blocks of that size back to the system when they are freed, and the next run faults every page
    // in again: a tenth of a short run's time. Keeping freed memory in the heap for the next run
    // spares that; the program is a batch run, its peak is what it is either way.
    static std::once_flag KeepFreedMemory;
    std::call_once(KeepFreedMemory, [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    });

    std::vector<TRunOutput> Outputs(Numbers.size());
    TPoolControl Pool;
    Pool.Asked = "--jobs " + std::to_string(Options.Jobs);
    if (Control) {
        Pool.Stop = Control->Stop;
        if (Control->Note)
            Pool.Note = [&](const std::string& Refused, std::size_t Started) {
                Control->Note(Refused + ": the runs go on " +
                              (Started ? std::to_string(Started) + " at a time" : std::string("one at a time")));
            };
        // The calling thread hands each output on as its run ends (charts are drawn with widgets,
        // which live on the main thread); the runs go on meanwhile.
        Pool.Finished = [&](std::size_t n) {
            if (Control->Finished)
                Control->Finished(Outputs[n]);
            Outputs[n] = TRunOutput();
        };
    }
    RunPool(Numbers.size(), std::size_t(std::max(Options.Jobs, 1)), [&](std::size_t n) {
        Outputs[n] = RunOne(Options, Options.RunAt(Numbers[n]), State, Progress);
        if (Progress)
            Progress->RunDone(Outputs[n].Record.Ending == TRunEnd::Error);
    }, Pool);
    if (Control)
        return {};
    return Outputs;
}

std::int64_t ExpectedSteps(const TCliOptions& Options, const std::string& DeathText, std::int32_t LoadedStep)
{
    if (Options.Steps)
        return *Options.Steps;
    const std::optional<std::int32_t> DeathAge = DeathAgeValue(DeathText);
    return DeathAge ? std::max<std::int64_t>(1, std::int64_t(*DeathAge) - LoadedStep) : 1;
}

