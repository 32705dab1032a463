#include "cli/plan/SweepPlan.h"

#include "media/VideoMovie.h"
#include "study/Plan.h"

#include <algorithm>
#include <stdexcept>

#include <QFile>

namespace {

/// The largest design file: a hundred million rows of short texts.
constexpr qint64 MaxDesignBytes = qint64(1) << 32;

[[noreturn]] void Usage(const QString& Reason)
{
    throw std::invalid_argument(Reason.toStdString());
}

bool HasColumn(const TDesign& Design, const char* Column)
{
    return std::find(Design.Columns.begin(), Design.Columns.end(), Column) != Design.Columns.end();
}

// The design's runs, its columns left out taking the command line's values.
void ReadDesignFile(TCliOptions& Options)
{
    QFile File(Options.DesignFile);
    if (!File.open(QIODevice::ReadOnly))
        Usage(QStringLiteral("cannot read %1: %2").arg(Options.DesignFile, File.errorString()));
    // A design of more rows than a sweep can hold is refused before it is read whole.
    if (File.size() > MaxDesignBytes)
        Usage(QStringLiteral("--design %1: more than %2 bytes").arg(Options.DesignFile).arg(MaxDesignBytes));
    TRunParameters Defaults;
    Defaults.ThreshText = Options.Thresholds.front();
    Defaults.DeathText = Options.DeathAges.front();
    if (Options.SeedsGiven || Options.Random)
        Defaults.Seed = Options.Seeds.Seed(0);
    Defaults.Aging = Options.Aging;
    Defaults.Separator = Options.Separator;
    Defaults.Random = Options.Random;
    try {
        Options.Design = ReadDesign(File.read(MaxDesignBytes).toStdString(), Options.DesignFile.toStdString(), Defaults);
    } catch (const std::invalid_argument& Refused) {
        Usage(QString::fromStdString(Refused.what()));
    }
    const std::pair<const char*, bool> Given[] = {{"threshold", Options.ThresholdGiven},
                                                  {"death_age", Options.DeathAgeGiven},
                                                  {"seed", Options.SeedsGiven},
                                                  {"aging", Options.AgingGiven},
                                                  {"random", Options.RandomGiven}};
    for (const auto& [Column, IsGiven] : Given)
        if (IsGiven && HasColumn(*Options.Design, Column))
            Usage(QStringLiteral("--%1 goes with --design only as one value for a column the design lacks")
                      .arg(QString::fromLatin1(Column).replace(QLatin1Char('_'), QLatin1Char('-'))));
    // Each row has its own seed, or none: the seed drawn for the sweep serves no run, and is dropped
    // so that every process of the sweep (a shard, a resume) records the same sweep.
    if (Options.DesignSeeds())
        Options.Seeds = TAxis::Of(TAxisKind::Seed, {"0"}, "");
}

// Checks what needs the runs: their number, their death ages and their seeds.
void CheckRuns(const TCliOptions& Options)
{
    if (Options.Design && Options.Design->Runs.size() > MaxRuns)
        Usage(QStringLiteral("the sweep has more than %1 runs").arg(MaxRuns));
    // Without a step limit a run ends at the automatic stop, which a negative death age never
    // reaches. (A text that is no number at all, and 0, are the model's to refuse, in the run.)
    if (!Options.Steps)
        for (const std::string& Text : Options.AllDeathAges())
            if (const std::string Reason = StepsRequiredReason(Text, false, 0); !Reason.empty())
                Usage(QString::fromStdString("--steps is required: " + Reason));
    // Each run's series goes to a file of its own; one stream would interleave them.
    if (Options.Series == QLatin1String("-") && Options.RunCount() > 1)
        Usage(QStringLiteral("--series - cannot serve a sweep of %1 runs: several series cannot share one stream "
                             "(give a file name with {run})")
                  .arg(qulonglong(Options.RunCount())));

    for (const TOutputSpec& Output : CliOutputs())
        if (Output.PerRun() && Options.RunCount() > 1 && !(Options.*Output.Name).isEmpty() &&
            !(Options.*Output.Name).contains(RunPlaceholder) && !(Options.*Output.Name).contains(SeedPlaceholder))
            Usage(QStringLiteral("--%1 needs {run} in its name: the sweep has %2 runs")
                      .arg(QLatin1String(Output.Option))
                      .arg(qulonglong(Options.RunCount())));
    // {seed} stands for a seed only where every run has one; 0 or nothing would pass for a seed.
    const auto Seedless = [&]() -> QString {
        if (!Options.Design)
            return Options.SeedRecorded() ? QString()
                   : Options.LoadState.isEmpty() ? QStringLiteral("the runs have no seed (nothing is random and no --seed is given)")
                                                 : QStringLiteral("a run from --load-state has no seed");
        for (const TRunParameters& Run : Options.Design->Runs)
            if (!Run.Seed)
                return QStringLiteral("run %1 of the design has no seed").arg(qulonglong(Run.Number));
        return {};
    }();
    // The contact sheets take {seed} too: one sheet per seed.
    if (!Seedless.isEmpty())
        for (const TOutputSpec& Output : CliOutputs())
            if ((Output.PerRun() || Output.Name == &TCliOptions::ContactSheet) && (Options.*Output.Name).contains(SeedPlaceholder))
                Usage(QStringLiteral("--%1 '%2': %3 has no value, %4")
                          .arg(QLatin1String(Output.Option), Options.*Output.Name, SeedPlaceholder, Seedless));
    // A seed drawn by each shard would make each a sweep of its own.
    if (Options.Shard.N > 1 && !Options.SeedsGiven && Options.SeedRecorded())
        Usage(QStringLiteral("--random on with --shard needs --seed: each of the %1 shards would draw a seed of its own")
                  .arg(qulonglong(Options.Shard.N)));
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
        Usage(QStringLiteral("--grid %1x%2 is not the grid of %3, %4x%5")
                  .arg(Options.ColCount)
                  .arg(Options.RowCount)
                  .arg(Options.LoadState)
                  .arg(State.ColCount)
                  .arg(State.RowCount));
    Options.ColCount = State.ColCount;
    Options.RowCount = State.RowCount;
    TakeStateDefaults(Options, State);
    Options.LoadedStep = State.StepCount;
    // The state as read, once: a pipe or a FIFO gives its bytes only once.
    Options.LoadedStateHash = StateContentSha256(State);
    // The step count must not pass the largest 32-bit count (it would wrap to negative).
    if (Options.Steps && std::int64_t(State.StepCount) + *Options.Steps > INT32_MAX)
        Usage(QStringLiteral("--steps %1 from the loaded state's step %2 would pass step %3")
                  .arg(*Options.Steps)
                  .arg(State.StepCount)
                  .arg(INT32_MAX));
    // A run from a loaded state stops by itself only at a death age still ahead of it.
    if (!Options.Steps)
        for (const std::string& Death : Options.AllDeathAges())
            if (const std::string Reason = StepsRequiredReason(Death, true, State.StepCount); !Reason.empty())
                Usage(QString::fromStdString("--steps is required: " + Reason));
    return State;
}

} // namespace

std::optional<TSavedState> PlanSweep(TCliOptions& Options)
{
    if (!Options.DesignFile.isEmpty())
        ReadDesignFile(Options);
    CheckRuns(Options);
    // The files are named with the shard; the fingerprint keeps the names as given.
    const QString Label = QString::fromStdString(Options.Shard.Label());
    for (const TOutputSpec& Output : CliOutputs())
        (Options.*Output.Name).replace(ShardPlaceholder, Label);
    std::optional<TSavedState> State;
    if (!Options.LoadState.isEmpty())
        State = LoadState(Options);
    // A video too large for the codecs would fail each run as it starts: refused with the grid known.
    if (VideoKindOf(Options.Movie.toStdString()))
        if (const std::string Refusal = VideoSizeRefusal(Options.ColCount, Options.RowCount, Options.MovieScale); !Refusal.empty())
            Usage(QStringLiteral("--movie '%1': %2").arg(Options.Movie, QString::fromStdString(Refusal)));
    return State;
}

void TakeStateDefaults(TCliOptions& Options, const TSavedState& State)
{
    if (!State.Run)
        return;
    const TStateRun& Run = *State.Run;
    const auto Lacks = [&](const char* Column) {
        return !Options.Design || std::find(Options.Design->Columns.begin(), Options.Design->Columns.end(), Column) ==
                                      Options.Design->Columns.end();
    };
    // A threshold typed on the command line, or a design's, is read with the command line's
    // separator (--separator, else the locale's), as it is without a state: the state's comes in
    // only with the state's own threshold, and only one the console program takes.
    if (!Options.SeparatorGiven && !Options.ThresholdGiven && (Run.Separator == "." || Run.Separator == ",") &&
        Lacks("threshold"))
        Options.Separator = Run.Separator;
    if (!Options.ThresholdGiven && Lacks("threshold"))
        Options.Thresholds = TAxis::OfValues(TAxisKind::Threshold, {ThresholdWithSeparator(Run, Options.Separator)});
    if (!Options.DeathAgeGiven && Lacks("death_age"))
        Options.DeathAges = TAxis::OfValues(TAxisKind::DeathAge, {Run.DeathText});
    if (!Options.AgingGiven && Lacks("aging"))
        Options.Aging = Run.Aging;
    if (!Options.Design)
        return;
    for (TRunParameters& Each : Options.Design->Runs) {
        if (!Options.ThresholdGiven && Lacks("threshold"))
            Each.ThreshText = Options.Thresholds.front();
        if (!Options.DeathAgeGiven && Lacks("death_age"))
            Each.DeathText = Options.DeathAges.front();
        if (!Options.AgingGiven && Lacks("aging"))
            Each.Aging = Options.Aging;
    }
}
