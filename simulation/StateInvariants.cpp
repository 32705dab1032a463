#include "simulation/StateInvariants.h"

#include <cmath>

namespace {

// The shade steps K = 255 / D (truncated toward zero) that some death age D gives: 0 and, with
// either sign, every 255 / m for a whole m from 1 up.
bool IsShadeStep(std::int64_t K)
{
    const std::int64_t k = K < 0 ? -K : K;
    return k == 0 || (k <= 255 && 255 / (255 / k) == k);
}

// Whether a developed cell's Shade is 255 - K x Age (in wrapping 32-bit arithmetic) for some shade
// step K, as the step that last drew it computed it.
bool ShadeFits(std::int32_t Shade, std::int32_t Age)
{
    const std::int64_t Difference = 255 - std::int64_t(Shade);
    // Below this Age no product K x Age wraps, so K is the quotient itself.
    if (Age < 8000000)
        return Difference % Age == 0 && IsShadeStep(Difference / Age);
    for (std::int64_t K = -255; K <= 255; ++K)
        if (IsShadeStep(K) && std::uint32_t(K * Age) == std::uint32_t(Difference))
            return true;
    return false;
}

} // namespace

std::string CellProblem(const TSavedCell& c, std::int32_t StepCount, TRounding Rounding)
{
    if (c.State != 0 && c.State != 1)
        return "State must be 0 or 1";
    if (!(c.Potential >= 0 && c.Potential <= 1) || std::signbit(c.Potential))
        return "Potential must lie from 0 to 1";
    if (!(c.Next >= 0 && c.Next < 2) || std::signbit(c.Next))
        return "NextPotential must lie from 0 to below 2";
    if (c.Next > 0 && (c.Next > 1 ? 1.0L : c.Next) != c.Potential)
        return "NextPotential is not 0 and the Potential is not what a step commits from it (NextPotential, "
               "at most 1)";
    const std::int32_t LastStep = StepCount > 0 ? StepCount - 1 : 0;
    if (c.BirthStep < 0 || c.BirthStep > LastStep)
        return "BirthStep must lie from 0 to " + std::to_string(LastStep) + " in a state at step " +
               std::to_string(StepCount);
    if (c.Age < 0)
        return "Age must not be negative";
    if (c.State == 1) {
        if (StepCount == 0)
            return "a cell is developed at step 0, before any step";
        if (c.Age > StepCount - 1 - c.BirthStep)
            return "a developed cell's Age must lie from 0 to " + std::to_string(StepCount - 1 - c.BirthStep) +
                   ", the steps since its BirthStep";
        if (c.Age == 0 ? c.Shade != 255 : !ShadeFits(c.Shade, c.Age))
            return "a developed cell of Age " + std::to_string(c.Age) + " cannot have Shade " + std::to_string(c.Shade) +
                   " (255 - K x Age for a shade step K = 255 / death age)";
    } else if (c.Shade != 0) {
        return "an undeveloped cell has Shade 0";
    }
    if (StepCount == 0) {
        if (c.Next != 0)
            return "NextPotential must be 0 at step 0, after a set-up";
        if (c.Potential != 0 && c.Potential != 1)
            return "Potential must be 0 or 1 at step 0, after a set-up";
    }
    if (Rounding == TRounding::ToNearest && c.Age != 0)
        return "Age must be 0 before the first step (the rounding is still to nearest)";
    return {};
}
