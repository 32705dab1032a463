// The console program's command line: what it means, and its refusal as a usage error.
#pragma once

#include "cli/options/OptionTable.h"
#include "study/PhaseDiagram.h"
#include "study/Plan.h"
#include "study/Replicates.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

/// The command line, read and checked, and the plan's findings (the design's runs, the loaded
/// state's grid, step and hash, the plan's identity).
struct TCliOptions {
    /// The sweep's values, each in the order given (ranges expanded); the runs are their product,
    /// unless a design gives them. The threshold's default is one half with the separator in
    /// force.
    TAxis Thresholds = TAxis::Of(TAxisKind::Threshold, {"0,5"}, ",");
    TAxis DeathAges = TAxis::Of(TAxisKind::DeathAge, {"80"}, ",");
    TAxis Seeds;
    /// Whether the seeds were given (else one seed serves every run: drawn at random when Random,
    /// else 0 and unused).
    bool SeedsGiven = false;
    /// The runs of --design, one per row of its table, and the file's name.
    std::optional<TDesign> Design;
    QString DesignFile;
    /// Go on with the sweep whose summary and fingerprint exist: skip the runs recorded.
    bool Resume = false;
    /// The slice of the run numbers this process runs (all of them unless --shard).
    TShard Shard;
    bool Sharded = false;
    /// The command line as given (the program's name first), for the fingerprint.
    QStringList Arguments;
    /// The per-run outputs' names as given, {shard} not yet replaced: the fingerprint's.
    QString PngPattern, FramesPattern, SeriesPattern, PlotPattern, SaveStatePattern, MoviePattern;
    std::string Separator;
    bool Aging = true;
    bool Random = false;
    std::int32_t ColCount = 101;
    std::int32_t RowCount = 101;
    /// Whether --grid was given (else a loaded state's grid is the run's).
    bool GridGiven = false;
    /// Whether --threshold, --death-age, --separator and --aging were given (else a loaded state's
    /// run gives them).
    bool ThresholdGiven = false, DeathAgeGiven = false, SeparatorGiven = false, AgingGiven = false;
    /// Whether --random was given (a design's column may not be given twice).
    bool RandomGiven = false;
    /// The loaded state's content hash (StateContentSha256) and step count; empty and none for
    /// runs from a set-up.
    std::string LoadedStateHash;
    std::optional<std::int32_t> LoadedStep;
    /// The identity of the sweep's plan (PlanIdentity of its fingerprint), recorded in the states
    /// it saves.
    std::string Plan;
    std::optional<std::int32_t> Steps;
    /// Each run stops once its configuration is seen to repeat (within Steps, its bound).
    bool UntilSettled = false;
    /// Each run tracks settling (its settled step and period in the outputs): --settling, or
    /// implied by --until-settled and by --measure settled or period.
    bool Settling = false;
    /// Each run finds its threshold class (the summary's columns threshold_low and threshold_high,
    /// the pictures' texts): --threshold-class.
    bool ThresholdClass = false;
    /// Per-run outputs; a {run} in a name stands for the run's number, a {seed} for its seed.
    QString Png;
    QString Frames;
    /// Old frame_*.png files in a --frames folder are removed rather than refused.
    bool Overwrite = false;
    std::int32_t Every = 1;
    /// The run as an animated GIF of the same pictures as --frames (every Every steps and the last),
    /// MovieScale pixels per cell edge, MovieFps frames per second.
    QString Movie;
    int MovieScale = 4;
    int MovieFps = 10;
    QString Series;
    QString Plot;
    QString SaveState;
    QString LoadState;
    /// The summary, written once for the whole sweep; "-" is stdout.
    QString Summary;
    int Jobs = 1;
    /// The threads one run's step may split a big grid over; the runs of a sweep take one each.
    int Threads = 1;
    bool Quiet = false;
    /// The atlas' transitions file and its bound on runs (orvendale-cli atlas).
    QString Transitions;
    std::size_t MaxRuns = 100000;
    bool AtlasOnlyGiven = false;
    /// Plan the sweep and check its outputs without running it or writing anything (--check).
    bool Check = false;
    /// The sweep's pictures, written once after every run: the phase diagram of Measure, its data
    /// as CSV ("-" is stdout) and the contact sheet (a {seed} in its name makes one per seed).
    QString Heatmap;
    QString HeatmapData;
    TSweepMeasure Measure = TSweepMeasure::Developed;
    QString ContactSheet;
    /// What the heat map shows of the measure: its mean or its interval's half-width.
    TSweepValue Shown = TSweepValue::Mean;
    /// Replicates sized to a precision target (--ci-target, --max-seeds): Seeds then holds the seeds a
    /// cell may take, and a shard takes whole cells.
    std::optional<TCiTarget> CiTarget;
    /// Keep each run's picture as its thumbnail in the run records (for the contact sheet), so a
    /// large sweep of large grids holds small pictures.
    bool KeepPictures = false;

    /// Whether the design has a seed column: its rows' seeds are the runs', and none is drawn.
    bool DesignSeeds() const
    {
        return Design && std::find(Design->Columns.begin(), Design->Columns.end(), "seed") != Design->Columns.end();
    }
    /// Whether a run's seed changes nothing: no random cells, or every run starts from the loaded state.
    bool SeedsAlike() const { return !Random || !LoadState.isEmpty(); }
    /// Whether the runs' seed means anything: given, or drawn for random cells of a set-up.
    bool SeedRecorded() const { return SeedsGiven || (Random && LoadState.isEmpty() && !DesignSeeds()); }
    /// The number of runs: the design's rows, else thresholds x death ages x seeds.
    std::size_t RunCount() const
    {
        return Design ? Design->Runs.size() : Thresholds.size() * DeathAges.size() * Seeds.size();
    }
    /// The first and last run numbers of this process' slice.
    std::size_t FirstRun() const
    {
        return CiTarget ? (Shard.First(RunCount() / Seeds.size()) - 1) * Seeds.size() + 1 : Shard.First(RunCount());
    }
    std::size_t LastRun() const { return CiTarget ? Shard.Last(RunCount() / Seeds.size()) * Seeds.size() : Shard.Last(RunCount()); }
    /// The parameters of run Number (from 1): the design's row, else thresholds outermost, then
    /// death ages, then seeds.
    TRunParameters RunAt(std::size_t Number) const;
    /// Every death age of the sweep, each once.
    std::vector<std::string> AllDeathAges() const;
    /// The sweep's axes, as the sweep's pictures take them.
    TSweepAxes Axes() const
    {
        return {Thresholds.Values(), DeathAges.Values(), Seeds.size(), SeedRecorded(), CiTarget.has_value(),
                CiTarget ? std::optional<TSweepMeasure>(Measure) : std::nullopt, SeedsAlike()};
    }
    /// Every seed of the sweep, listed (for the contact sheets, one per seed).
    std::vector<std::uint32_t> SeedList() const;
};

/// A file that the runs or the sweep write, named by an option.
struct TOutputSpec {
    /// The option that names it ("save-state").
    const char* Option;
    /// The field that holds its name, {shard} replaced once the sweep is planned.
    QString TCliOptions::*Name;
    /// For a file of every run, the field that keeps its name as given (with {run}, {seed} and
    /// {shard}), for the fingerprint; none for the sweep's own files, written once.
    QString TCliOptions::*Given;
    /// Its key among the fingerprint's outputs; none where the fingerprint records it otherwise.
    const char* FingerprintKey;

    bool PerRun() const { return Given != nullptr; }
};

/// Every output named on the command line, each once: the runs' files first, then the sweep's.
/// The checks of their names, the plan, the checks of the files and the fingerprint read it.
std::span<const TOutputSpec> CliOutputs();

/// What --help prints before the options: a line for the manual page's NAME section and one for
/// its description.
extern const char* const CliDescription;

/// What the command line asks for: runs with their options, the help, the version, the list of
/// outputs, or nothing (a usage error).
struct TCliCommand {
    enum TAction { Run, Help, Version, ListOutputs, UsageError };
    TAction Action = Run;
    /// The options of the runs (Run), checked each alone and against each other, before any file
    /// is read.
    TCliOptions Options;
    /// The help, the version or the list of outputs for standard output (Help, Version,
    /// ListOutputs), or the one-line reason of a usage error, without the program's name and line
    /// break (UsageError).
    QString Output;
    /// The exit status of a command that ends here: 0 for the help, the version and the list, 2 for
    /// a usage error.
    int ExitStatus() const { return Action == UsageError ? 2 : 0; }
};

/// Reads Arguments (the program's name first, as the help's usage line names it). Reads no file,
/// prints nothing and never ends the process.
TCliCommand ParseCommandLine(const QStringList& Arguments);

/// Adds the options of Table to Parser (and, beside --help, --help-all as an unlisted other name).
void AddTableOptions(QCommandLineParser& Parser, std::span<const TOptionSpec> Table);

/// The help of Parser with Usage as its first line and After below the options.
QString HelpText(const QCommandLineParser& Parser, const QString& Usage, const char* After);

/// Path with every {run} replaced by Number, padded with zeros to the width of Count, and every
/// {seed} by Seed.
QString RunPath(const QString& Path, std::size_t Number, std::size_t Count, std::uint32_t Seed);

/// The placeholder that per-run outputs of a sweep need.
inline const QString RunPlaceholder = QStringLiteral("{run}");

/// The placeholder of output names that stands for the shard (K of --shard K/N).
inline const QString ShardPlaceholder = QStringLiteral("{shard}");

/// The placeholder of a per-run output's name that stands for the run's seed, and of the contact
/// sheet's name that makes one sheet per seed.
inline const QString SeedPlaceholder = QStringLiteral("{seed}");
