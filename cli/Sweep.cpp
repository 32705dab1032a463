#include "cli/Sweep.h"

#include "cli/AtomicFile.h"
#include "cli/GifMovie.h"
#include "cli/GreyPng.h"
#include "cli/Movie.h"
#include "cli/VideoMovie.h"
#include "cli/Progress.h"
#include "cli/PictureKit.h"
#include "simulation/StateFile.h"
#include "study/Pool.h"

#include "Version.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>

#include <malloc.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A real with 21 significant digits, whatever the process locale.
QByteArray Real21(long double Value)
{
    char Text[64];
    const auto Result = std::to_chars(Text, Text + sizeof Text, Value, std::chars_format::general, 21);
    return QByteArray(Text, Result.ptr - Text);
}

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
    Run.KeepPicture = Options.KeepPictures;
    // The picture is made from the cells' shades only when one is written.
    const auto Png = [&](const TModelRun& Model) {
        return WithPngText(GreyPng(Model.GreyPicture(), Model.PictureWidth(), Model.PictureHeight()),
                           RunPngText(Parameters, Context, Model.Sim.StepCount, Model.SettledStep(), Model.Period().value_or(0)));
    };
    // Frames are named by step, padded to one width for the whole run (six digits at least), so
    // that the names sort as the steps do.
    int FrameDigits = 6;
    std::optional<std::int32_t> FrameStep;
    // The movie takes the frames' steps, whether or not --frames writes them; it is written once
    // the run ended well. A name ending in .mp4 or .webm makes a video, any other a GIF.
    std::unique_ptr<TGifMovie> Movie;
    std::unique_ptr<TVideoMovie> Video;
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
            if (const std::unique_ptr<TVideoKind> Kind = VideoKindOf(Options.Movie.toStdString()))
                Video = std::make_unique<TVideoMovie>(*Kind, Model.Sim.ColCount, Model.Sim.RowCount, Settings);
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
            const std::string Bytes = Movie ? Movie->Finish() : Video->Finish();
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
    if (Options.ShrinkPictures && !Output.Record.Picture.empty())
        ShrinkPicture(Output.Record);
    if (Output.Record.Ending == TRunEnding::Error || Options.Plot.isEmpty())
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
            Progress->RunDone(Outputs[n].Record.Ending == TRunEnding::Error);
    }, Pool);
    if (Control)
        return {};
    return Outputs;
}

TSummaryContext SummaryContextOf(const TCliOptions& Options)
{
    return {Options.Separator, Options.ColCount, Options.RowCount, Options.LoadedStep, Options.LoadedStateHash};
}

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
        Fingerprint[QStringLiteral("ci_target")] = Target;
    }
    // The rows of a sweep that tracks settling have its columns filled; those of one that does not,
    // empty.
    if (Options.Settling)
        Fingerprint[QStringLiteral("settling")] = true;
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
    Outputs[QStringLiteral("png")] = Recorded(Options.PngPattern);
    Outputs[QStringLiteral("frames")] = Recorded(Options.FramesPattern);
    Outputs[QStringLiteral("every")] = Options.Every;
    // Written only when a movie is, so that the fingerprints of sweeps without one stay as they were.
    if (!Options.MoviePattern.isEmpty()) {
        Outputs[QStringLiteral("movie")] = Recorded(Options.MoviePattern);
        Outputs[QStringLiteral("movie_scale")] = Options.MovieScale;
        Outputs[QStringLiteral("fps")] = Options.MovieFps;
    }
    Outputs[QStringLiteral("series")] = Recorded(Options.SeriesPattern);
    Outputs[QStringLiteral("plot")] = Recorded(Options.PlotPattern);
    Outputs[QStringLiteral("save_state")] = Recorded(Options.SaveStatePattern);
    Fingerprint[QStringLiteral("outputs")] = Outputs;
    Fingerprint[QStringLiteral("shard")] = QStringLiteral("%1/%2").arg(Options.Shard.K).arg(Options.Shard.N);
    Fingerprint[QStringLiteral("shard_runs")] = QJsonArray{qint64(Options.FirstRun()), qint64(Options.LastRun())};
    Fingerprint[QStringLiteral("command_line")] = QJsonArray::fromStringList(Options.Arguments);
    return Fingerprint;
}

TPngText RunPngText(const TRunParameters& Run, const TSummaryContext& Context, std::int32_t Step,
                    std::optional<std::int32_t> SettledStep, std::int32_t Period)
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
    if (SettledStep) {
        Text.emplace_back("Settled step", std::to_string(*SettledStep));
        Text.emplace_back("Period", std::to_string(Period));
    }
    return Text;
}

std::string RunPictureProblem(const QString& Path, const TRunRecord& Record, const TSummaryContext& Context)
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
    TPngText Expected = RunPngText(Record.Run, Context, std::int32_t(std::min<std::int64_t>(Step, INT32_MAX)));
    const auto Value = [](const TPngText& Texts, const std::string& Key) -> std::optional<std::string> {
        const auto At = std::find_if(Texts.begin(), Texts.end(), [&](const auto& Text) { return Text.first == Key; });
        return At == Texts.end() ? std::nullopt : std::optional<std::string>(At->second);
    };
    const auto Shown = [](const std::optional<std::string>& Text) { return Text ? "'" + *Text + "'" : std::string("none"); };
    for (const char* Key : {"Run", "Threshold", "Death age", "Separator", "Aging", "Random", "Seed", "Start state",
                            "Start step", "Grid", "Step"}) {
        const std::optional<std::string> There = Value(Found, Key), Here = Value(Expected, Key);
        if (There != Here)
            return Path.toStdString() + " is not the picture of run " + std::to_string(Record.Run.Number) + " of this sweep: its " +
                   Key + " is " + Shown(There) + ", the run's " + Shown(Here);
    }
    return {};
}

TPngText SweepPngText(const QJsonObject& Fingerprint)
{
    const auto Compact = [&](const char* Key) {
        const QJsonValue Value = Fingerprint.value(QLatin1String(Key));
        return Value.isArray() ? QJsonDocument(Value.toArray()).toJson(QJsonDocument::Compact).toStdString()
                               : Value.toString().toStdString();
    };
    TPngText Text{{"Software", Compact("software")},
                  {"Thresholds", Compact("thresholds")},
                  {"Death ages", Compact("death_ages")},
                  {"Separator", Compact("separator")},
                  {"Aging", Compact("aging")},
                  {"Random", Compact("random")}};
    if (Fingerprint.value(QStringLiteral("seeds")).isArray())
        Text.emplace_back("Seeds", Compact("seeds"));
    if (const QJsonObject Target = Fingerprint.value(QStringLiteral("ci_target")).toObject(); !Target.isEmpty())
        Text.emplace_back("CI target", "half-width " + QByteArray::number(Target.value(QStringLiteral("halfwidth")).toDouble()).toStdString() +
                                           " of " + Target.value(QStringLiteral("measure")).toString().toStdString() + ", at most " +
                                           std::to_string(Target.value(QStringLiteral("max_seeds")).toInteger()) + " seeds");
    Text.emplace_back("Grid", Compact("grid"));
    const QJsonValue Steps = Fingerprint.value(QStringLiteral("steps"));
    std::string StepsText = Steps.isDouble() ? std::to_string(Steps.toInteger()) : std::string("until the automatic stop");
    if (Fingerprint.value(QStringLiteral("until_settled")).toBool())
        StepsText += ", or until settled";
    Text.emplace_back("Steps", StepsText);
    return Text;
}

std::int64_t ExpectedSteps(const TCliOptions& Options, const std::string& DeathText, std::int32_t LoadedStep)
{
    if (Options.Steps)
        return *Options.Steps;
    const std::optional<std::int32_t> DeathAge = DeathAgeValue(DeathText);
    return DeathAge ? std::max<std::int64_t>(1, std::int64_t(*DeathAge) - LoadedStep) : 1;
}

QByteArray SummaryCsv(const std::vector<TRunRecord>& Records, const TSummaryContext& Context)
{
    std::string Csv = SummaryHeader;
    AppendSummaryRows(Csv, Records, Context);
    return QByteArray::fromStdString(Csv);
}

QByteArray SeriesCsv(const std::vector<TStepCounts>& Series, bool Settling, std::optional<std::int32_t> SettledStep,
                     std::int32_t Period)
{
    QByteArray Csv = Settling ? "step,developed,born,died,mean_potential,settled_step,period\n"
                              : "step,developed,born,died,mean_potential\n";
    // The step after which the repeat was seen: the cycle's start and one period.
    const std::int64_t Seen = SettledStep ? std::int64_t(*SettledStep) + Period : INT64_MAX;
    const QByteArray Settled = SettledStep ? ',' + QByteArray::number(*SettledStep) + ',' + QByteArray::number(Period) : ",";
    for (const TStepCounts& Counts : Series)
        Csv += QByteArray::number(Counts.Step) + ',' + QByteArray::number(Counts.Developed) + ',' +
               QByteArray::number(Counts.Born) + ',' + QByteArray::number(Counts.Died) + ',' +
               Real21(Counts.MeanPotential) + (!Settling ? QByteArray() : Counts.Step >= Seen ? Settled : QByteArrayLiteral(",,")) +
               '\n';
    return Csv;
}

namespace {

// The contact sheet's thumbnails are grey pictures of a cell per pixel, with few runs to pack: Qt's
// encoder at a light compression writes the sheet of a 16 x 16 sweep in about 45 ms and 0.7 MB,
// where its default takes nearly four times as long for a quarter less, and the model's own
// encoder, made for squares, three times the size.
constexpr int SheetPngQuality = 80;

} // namespace

QString SheetPath(const QString& ContactSheet, std::uint32_t Seed)
{
    QString Path = ContactSheet;
    return Path.replace(SeedPlaceholder, QString::number(Seed));
}

void WriteSweepPictures(const TSweepPictures& Pictures, const TSweepAxes& Axes, const std::vector<std::uint32_t>& Seeds,
                        const QJsonObject& Fingerprint, const std::vector<TRunRecord>& Records)
{
    const TPngText Text = SweepPngText(Fingerprint);
    if (!Pictures.Heatmap.isEmpty() || !Pictures.HeatmapData.isEmpty()) {
        const TPhaseDiagram Diagram = PhaseDiagramOf(Records, Axes, Pictures.Measure, Pictures.Shown, Pictures.Settling);
        if (!Pictures.HeatmapData.isEmpty())
            WriteOutput(Pictures.HeatmapData, QByteArray::fromStdString(PhaseDiagramCsv(Diagram)));
        if (!Pictures.Heatmap.isEmpty())
            WriteOutput(Pictures.Heatmap, WithPngText(PictureKit().HeatmapPng(Diagram), Text));
    }
    if (!Pictures.ContactSheet.isEmpty()) {
        const std::size_t Sheets = Pictures.ContactSheet.contains(SeedPlaceholder) ? Seeds.size() : 1;
        for (std::size_t s = 0; s < Sheets; ++s) {
            // Each sheet shows the runs of one seed (the first, without {seed}), and says which.
            TPngText SheetText = Text;
            if (Fingerprint.value(QStringLiteral("seeds")).isArray())
                SheetText.emplace_back("Seed", std::to_string(Seeds[s]));
            WriteOutput(SheetPath(Pictures.ContactSheet, Seeds[s]),
                        WithPngText(PictureKit().ContactSheetPng(Records, Axes, s, SheetPngQuality), SheetText));
        }
    }
}
