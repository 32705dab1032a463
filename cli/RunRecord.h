// One run of the console program as its summary row and the sweep's pictures see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// How a run ended: the model stopped it at the death age, it reached the step limit, it settled
/// (--until-settled), or the model refused a parameter.
enum class TRunEnding { AutomaticStop, StepLimit, Error, Settled };

/// The outcome of one run of a sweep, in the sweep's fixed order.
struct TRunRecord {
    /// The run's number in the sweep, from 1: thresholds outermost, then death ages, then seeds,
    /// each in the order given on the command line.
    std::size_t Number = 0;
    /// The parameter texts as given.
    std::string ThreshText;
    std::string DeathText;
    /// The seed of the set-up's generator; none when none was given and nothing random happens.
    std::optional<std::uint32_t> Seed;
    /// The "activate aging" and "random distributed cells" boxes.
    bool Aging = true;
    bool Random = false;
    /// Steps completed.
    std::int32_t StepsRun = 0;
    TRunEnding Ending = TRunEnding::StepLimit;
    /// The model's message (as the window's error box shows it) when Ending is Error.
    std::string Error;
    /// The steps of the cycle the run settled in, when Ending is Settled.
    std::int32_t Period = 0;
    /// Developed cells after the last completed step.
    std::int32_t Developed = 0;
    /// Totals over the run's steps of the cells that developed and of those that fell back.
    std::int64_t Born = 0;
    std::int64_t Died = 0;
    /// The first step after which every cell had developed at least once, if any.
    std::optional<std::int32_t> FilledStep;
    /// The picture after the last step, one grey byte per pixel, row-major, PictureWidth x
    /// PictureHeight; kept only when a sweep picture needs it, else empty.
    std::int32_t PictureWidth = 0;
    std::int32_t PictureHeight = 0;
    std::vector<std::uint8_t> Picture;
};
