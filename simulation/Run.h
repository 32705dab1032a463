// One run of the model without a window: a set-up (or a loaded state), steps until the model stops
// the run or a step limit is reached, and what a console front end counts along the way.
#pragma once

#include "cell/Canvas.h"
#include "simulation/Simulation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A message as the window's error box shows it: a full stop appended when the last character
/// sorts after the full stop (every non-ASCII character does).
std::string MessageWithFullStop(std::string_view Message);

/// What one run is set up with.
struct TRunSettings {
    /// The parameter texts, the aging box and the decimal separator, read at every step.
    TStepInput Input;
    /// The "random distributed cells" box.
    bool Random = false;
    /// The seed of the set-up's generator.
    std::uint32_t Seed = 0;
    /// The grid, drawn on a picture of 4 * ColCount x 4 * RowCount pixels.
    std::int32_t ColCount = 101;
    std::int32_t RowCount = 101;
    /// Run exactly this many steps, going on past the automatic stop; none: until the model stops
    /// the run, as the window's timer stops.
    std::optional<std::int32_t> StepLimit;
    /// Count the cells born and died in every step and the mean potential (for a time series).
    bool CountSteps = false;
    /// Count the cells born and died in every step (without the mean potential).
    bool CountChanges = false;
    /// Find the first step after which every cell had developed at least once.
    bool TrackFilled = false;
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

/// How a run ended.
enum class TRunEnd { Running, AutomaticStop, StepLimit, Error };

/// A run of the model: the grid and its picture, stepped one step at a time.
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
    /// The picture as grey levels, one byte per pixel, row-major.
    std::vector<std::uint8_t> GreyPicture() const;

    TSimulation Sim;
    TCanvas Canvas;

private:
    void Count();
    // Watching every step for the first step after which every cell had developed, until found.
    bool Tracking() const { return FSettings.TrackFilled && !FFilledStep; }
    void Track();

    TRunSettings FSettings;
    TRunEnd FEnd = TRunEnd::Running;
    std::string FError;
    std::int32_t FStepsRun = 0;
    TStepCounts FCounts;
    std::optional<std::int32_t> FFilledStep;
    /// Each cell's State after the last count, row-major.
    std::vector<std::uint8_t> FWasDeveloped;
    /// The row-major indices of the cells never developed yet, in order.
    std::vector<std::int32_t> FNeverDeveloped;
};
