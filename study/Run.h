// One run of a study: its parameters, the checks that can be made before it runs, the model run
// itself and its record. Every front end (the console program, the Python module) runs its runs
// through here, so that a run means the same whichever one asks for it.
#pragma once

#include "simulation/Run.h"
#include "simulation/StateFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// The largest grid side: its picture of 16384 pixels a side stays within what PNG and the
/// picture libraries take comfortably.
inline constexpr std::int32_t MaxGridSide = 4096;

/// The most runs of a sweep: their records alone take some gigabytes.
inline constexpr std::size_t MaxRuns = 100'000'000;

/// One run's parameters: everything that makes its outcome what it is.
struct TRunParameters {
    /// The run's number in the sweep, from 1: thresholds outermost, then death ages, then seeds,
    /// each in the order given, or the design's row.
    std::size_t Number = 0;
    /// The parameter texts as given, read by the model as the window reads its boxes.
    std::string ThreshText;
    std::string DeathText;
    /// The set-up generator's seed; none when none was given and nothing random happens.
    std::optional<std::uint32_t> Seed;
    /// The "activate aging" and "random distributed cells" boxes.
    bool Aging = true;
    bool Random = false;
    /// The decimal separator the threshold is read with.
    std::string Separator = ",";
    /// The grid (a loaded state's, when the run starts from one).
    std::int32_t ColCount = 101;
    std::int32_t RowCount = 101;
    /// Run exactly this many steps, past the automatic stop; none: until the model stops the run.
    std::optional<std::int32_t> Steps;
};

/// One run's record: its parameters and what it gave.
struct TRunRecord {
    TRunParameters Run;
    /// Steps completed.
    std::int32_t StepsRun = 0;
    TRunEnd Ending = TRunEnd::StepLimit;
    /// The model's message (as the window's error box shows it) when Ending is Error.
    std::string Error;
    /// Where the run settled, when settling was tracked and a repeat was confirmed within its
    /// steps: the model's StepCount from which the configuration repeats, and the steps of the
    /// cycle (1 when nothing changes any more). Period is 0, and SettledStep none, otherwise; a run
    /// that ends Settled always has both.
    std::optional<std::int32_t> SettledStep;
    std::int32_t Period = 0;
    /// Developed cells after the last completed step.
    std::int32_t Developed = 0;
    /// Totals over the run's steps of the cells that developed and of those that fell back.
    std::int64_t Born = 0;
    std::int64_t Died = 0;
    /// The first step after which every cell had developed at least once, if any.
    std::optional<std::int32_t> FilledStep;
    /// The thresholds that give this run bit for bit (see ThresholdClass.h), when tracked.
    std::optional<TThresholdClass> Class;
    /// The picture after the last step, one grey byte per pixel, row-major, PictureWidth x
    /// PictureHeight; kept only when a sweep picture needs it, else empty.
    std::int32_t PictureWidth = 0;
    std::int32_t PictureHeight = 0;
    std::vector<std::uint8_t> Picture;
};

/// The text of the summary's ending column: "automatic stop", "step limit" or the error's message.
std::string EndingText(const TRunRecord& Record);

/// The death-age text as the model reads it, or none when the model would refuse it.
std::optional<std::int32_t> DeathAgeValue(const std::string& Text);

/// What the model reads from a threshold text, as a key: two texts of one key (0,5 and 0,50) run the
/// same runs, at every step and whichever rounding mode is in force. A text the model refuses is
/// its own key (its message quotes it).
std::string ThresholdKey(const std::string& Text, const std::string& Separator);

/// What the model reads from a death-age text, as a key: 20 and 0x14 have one.
std::string DeathAgeKey(const std::string& Text);

/// What makes a run's outcome, as a key: two runs of one key give the same record but for their
/// texts and numbers. The seed counts only where cells are random.
std::string RunKey(const TRunParameters& Run);

/// Two of Texts (an axis' values, of thresholds when Threshold, else of death ages) that the model
/// reads as one value: the first text and the later one; none when every value is its own.
std::optional<std::pair<std::string, std::string>> OneValueTwice(const std::vector<std::string>& Texts, bool Threshold,
                                                                 const std::string& Separator);

/// Why a run of the death age DeathText needs a step limit, or an empty text when it stops by
/// itself: a negative death age never stops a run, and a run from a loaded state (FromState, at
/// StartStep) stops only at a death age still ahead of it. A death age that is no number, and 0,
/// are the model's to refuse, in the run.
std::string StepsRequiredReason(const std::string& DeathText, bool FromState, std::int32_t StartStep);

/// Why the grid Cols x Rows cannot be run (a side outside 1..MaxGridSide), or an empty text.
std::string GridRefusal(std::int64_t Cols, std::int64_t Rows);

/// The SHA-256 of a state's content in hexadecimal: its grid, step count, rounding mode and every
/// cell's values, so that the same state hashes the same from a file, a copy with other line ends
/// or a pipe.
std::string StateContentSha256(const TSavedState& State);

/// What a run keeps and where it starts, beyond its parameters.
struct TRunOptions {
    /// The state every run starts from (checked already, its grid the runs'); null for a set-up.
    const TSavedState* State = nullptr;
    /// The seed of a run without its own (random cells off: the seed changes nothing).
    std::uint32_t FallbackSeed = 0;
    /// The threads one run's step may split a big grid over.
    std::int32_t Threads = 1;
    /// Count the mean potential of every step (for a time series), and find the filled step.
    bool MeanPotential = false;
    bool TrackFilled = true;
    /// Track settling, filling the record's SettledStep and Period once the configuration repeats;
    /// the run goes on to its end. Costs a little on every step; the cells, pictures and counts are
    /// the same either way.
    bool TrackSettling = false;
    /// Track settling, and end the run once its configuration repeats (the record's ending is then
    /// Settled, with its period).
    bool UntilSettled = false;
    /// Find the run's threshold class (the record's Class); costs a little on every step, and
    /// the cells, pictures and counts are the same either way.
    bool ThresholdClass = false;
    /// Keep the last picture in the record.
    bool KeepPicture = false;
    /// Hear of the run as it goes, on the thread that runs it: once after the set-up (or the
    /// loaded state), after every step, and once when it ended without a refused parameter (to
    /// write its files; a std::exception thrown there ends the run with its message). Each may be
    /// empty.
    std::function<void(TModelRun&)> Started;
    std::function<void(TModelRun&)> Stepped;
    std::function<void(TModelRun&)> Ended;
    /// Asked after every step; true ends the run there (as a step limit would).
    std::function<bool()> Stop;
};

/// Runs the run of Parameters and gives its record. Nothing escapes: a refused parameter, and any
/// failure (no memory for the grid, a file that cannot be written), is a record ending in Error
/// with the message.
TRunRecord RunModel(const TRunParameters& Parameters, const TRunOptions& Options);
