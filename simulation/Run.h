// One run of the model without a window: a set-up (or a loaded state), steps until the model stops
// the run or a step limit is reached, and what a console front end counts along the way.
#pragma once

#include "cell/Canvas.h"
#include "simulation/Settle.h"
#include "simulation/Simulation.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What one run is set up with.
struct TRunSettings {
    /// The parameter texts, the aging box and the decimal separator, read at every step.
    TStepInput Input;
    /// The "random distributed cells" box.
    bool Random = false;
    /// The seed of the set-up's generator.
    std::uint32_t Seed = 0;
    /// The grid; its picture has 4 * ColCount x 4 * RowCount pixels.
    std::int32_t ColCount = 101;
    std::int32_t RowCount = 101;
    /// Run exactly this many steps, going on past the automatic stop; none: until the model stops
    /// the run, as the window's timer stops.
    std::optional<std::int32_t> StepLimit;
    /// Count the cells born and died in every step and (with MeanPotential) the mean potential,
    /// for a time series.
    bool CountSteps = false;
    /// With CountSteps, the mean potential too (a summary's totals do without it).
    bool MeanPotential = true;
    /// Find the first step after which every cell had developed at least once.
    bool TrackFilled = false;
    /// Find the step from which the configuration repeats, and the period (see Settle.h); the
    /// run's cells, pictures and counts are the same either way.
    bool TrackSettling = false;
    /// Bound every threshold comparison of the run's steps, for its threshold class
    /// (TSimulation::ThresholdClass); the run's cells, pictures and counts are the same either way.
    bool TrackThresholdClass = false;
    /// The threads a step may split a big grid's rows over (see TSimulation::SetThreads); the
    /// result does not depend on it.
    std::int32_t Threads = 1;
};

/// The grid after one step (or after the set-up, step 0).
struct TStepCounts {
    /// The model's StepCount.
    std::int32_t Step = 0;
    /// Developed cells.
    std::int32_t Developed = 0;
    /// Cells that developed in this step.
    std::int32_t Born = 0;
    /// Developed cells that fell back by aging in this step (whether or not they developed anew).
    std::int32_t Died = 0;
    /// The mean of every cell's potential, summed in the grid's order and rounded to nearest.
    long double MeanPotential = 0;
};

/// How a run ended: not yet (Running), the model stopped it at the death age, it reached the step
/// limit, the model refused a parameter (or, in a run's record, a file of the run could not be
/// written), or it settled. The model's run never ends Settled by itself: a run told to stop once its
/// configuration repeats (--until-settled) is recorded so by the study that stops it.
enum class TRunEnd { Running, AutomaticStop, StepLimit, Error, Settled };

/// A run of the model: the grid, stepped one step at a time. It keeps no picture: GreyPicture
/// makes one from the cells' shades when asked.
class TModelRun {
public:
    /// Creates the grid and its cells and runs a set-up with the settings' seed.
    explicit TModelRun(const TRunSettings& Settings);

    /// Starts counting from the grid as it is now (after the set-up or a loaded state); call once
    /// before the first Step. Ends the run at once when the step limit is 0.
    void Begin();
    /// One step, unless the run is over; false when no step ran (the run was over, or the model
    /// refused a parameter, which ends the run with End() == Error).
    bool Step();

    /// Changes what the following steps read (the texts, the aging box, the separator), as editing
    /// the window's boxes between two ticks does.
    /// Settling is sought afresh under the new parameters, from the grid as it is (a repeat found
    /// before is forgotten: it held for the old ones).
    void SetInput(const TStepInput& Input);
    /// Lets a run that ended (at the automatic stop, or on a refused parameter) go on, as the
    /// window's start / stop starts its timer again; StepsRun and the counts go on from where they are.
    void Resume()
    {
        FEnd = TRunEnd::Running;
        FError.clear();
    }

    /// Running until the run is over.
    TRunEnd End() const { return FEnd; }
    /// The model's message for a refused parameter, as the window's error box shows it.
    const std::string& Error() const { return FError; }
    /// Steps completed in this run.
    std::int32_t StepsRun() const { return FStepsRun; }
    /// The counts after the last step (or after Begin); Born, Died and MeanPotential only when the
    /// settings ask for them.
    const TStepCounts& Counts() const { return FCounts; }
    /// The model's StepCount after which every cell had developed at least once (when tracked).
    std::optional<std::int32_t> FilledStep() const { return FFilledStep; }
    /// The model's StepCount from which the configuration repeats, and the number of steps after
    /// which it does (1 when it no longer changes); none until a repeat is confirmed (or untracked).
    std::optional<std::int32_t> SettledStep() const;
    std::optional<std::int32_t> Period() const;
    /// What the run knows of settling (TSettleTracker::Saved), empty when it does not track it.
    std::string SavedSettling() const;
    /// After Begin, on a run that tracks settling: takes what SavedSettling gave on a run with the
    /// same cells and parameters (the run this one copies), and goes on seeking as that one would.
    /// Throws std::invalid_argument as TSettleTracker::Restore does.
    void RestoreSettling(std::string_view Saved);
    /// The picture as grey levels, one byte per pixel, row-major, PictureWidth() x PictureHeight():
    /// each cell's 4 x 4 square in the low byte of its Shade, the bytes a canvas that every cell
    /// was drawn on holds in each pixel's blue (and red and green) channel.
    std::vector<std::uint8_t> GreyPicture() const;
    std::int32_t PictureWidth() const { return 4 * Sim.ColCount; }
    std::int32_t PictureHeight() const { return 4 * Sim.RowCount; }
    /// A picture that follows the run, for a front end that shows it (or a view onto it): made on
    /// the first call from every cell's shade, a 32-bit canvas that every later step draws on. A run
    /// that never asks keeps none.
    TCanvas& Picture();
    bool HasPicture() const { return FPicture != nullptr; }

    TSimulation Sim;

private:
    void Count();
    // Watching every step for the first step after which every cell had developed, until found.
    bool Tracking() const { return FSettings.TrackFilled && !FFilledStep; }
    void Track();
    void WatchSettling();

    TRunSettings FSettings;
    std::unique_ptr<TCanvas> FPicture;
    TRunEnd FEnd = TRunEnd::Running;
    std::string FError;
    std::int32_t FStepsRun = 0;
    TStepCounts FCounts;
    std::optional<std::int32_t> FFilledStep;
    TSettleTracker FSettle;
};
