// Statistics of a sample of whole numbers, as the heat map's data reports them per cell: count,
// mean, standard deviation, standard error and a two-sided Student's t confidence interval.
// Standard library only; no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/// The coverage of the intervals the heat map's data reports.
constexpr long double IntervalCoverage = 0.95L;

/// A sample's statistics. Mean needs one value; the spread, the error and the interval need two.
struct TSampleStats {
    std::int64_t Count = 0;
    std::optional<double> Mean;
    /// The standard deviation with n - 1 in the denominator.
    std::optional<double> StdDev;
    /// StdDev / sqrt(n).
    std::optional<double> StdError;
    /// Mean -/+ t * StdError, with t the two-sided quantile of Student's t with n - 1 degrees of
    /// freedom for IntervalCoverage.
    std::optional<double> CiLow;
    std::optional<double> CiHigh;
    /// t * StdError, the interval's half-width.
    std::optional<double> HalfWidth;
};

/// The t for which P(|T| <= t) = Coverage, T Student's t with Df >= 1 degrees of freedom;
/// Coverage in (0, 1). Throws std::invalid_argument otherwise. Within 1e-14 relative
/// of the exact value (the long series of many degrees of freedom lose the most).
long double StudentTTwoSided(long double Coverage, std::int64_t Df);

/// The statistics of the values, with the interval for IntervalCoverage.
TSampleStats SampleStatsOf(const std::vector<std::int64_t>& Values);

/// t s0 for the first FirstStage values: their standard deviation s0 times Student's quantile for
/// FirstStage - 1 degrees of freedom, so that n values' two-stage interval has the half-width
/// t s0 / sqrt(n). Throws std::invalid_argument for fewer than two values or than FirstStage.
long double FirstStageSpread(const std::vector<std::int64_t>& Values, std::size_t FirstStage);

/// The statistics of a sample whose size its first FirstStage values fixed (Stein's two-stage
/// procedure, a precision target's cells): as SampleStatsOf, but the interval is the mean of all n
/// values -/+ t s0 / sqrt(n), with s0 the standard deviation of the first FirstStage values and t
/// Student's quantile for FirstStage - 1 degrees of freedom. As n depends on s0 alone, that
/// interval covers the mean as stated (exactly, for normal values); the usual one from all n
/// values does not, since n is large where s0 came out large. With at most FirstStage values (a
/// cell that stopped early), SampleStatsOf's.
TSampleStats TwoStageStatsOf(const std::vector<std::int64_t>& Values, std::size_t FirstStage);
