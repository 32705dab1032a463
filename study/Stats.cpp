// Statistics of a sample of whole numbers. The t quantile inverts the finite series of Student's
// t distribution for whole degrees of freedom: a sum of positive terms in long double, so its
// value near the coverage carries no cancellation, and Newton's method on it converges to what a
// double can hold.
#include "study/Stats.h"

#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

namespace {

/// P(|T| <= t) for Student's t with Df degrees of freedom, from the finite series in the angle
/// theta = atan(t / sqrt(Df)): for odd Df, 2/pi (theta + sin cos (1 + 2/3 c^2 + 2.4/3.5 c^4 ...)),
/// for even Df, sin (1 + 1/2 c^2 + 1.3/2.4 c^4 ...), with c = cos theta and Df / 2 terms at most.
long double TwoSidedProbability(long double t, std::int64_t Df)
{
    const long double Nu = static_cast<long double>(Df);
    const long double Hyp = std::sqrt(Nu + t * t);
    const long double Sin = t / Hyp, Cos = std::sqrt(Nu) / Hyp, Cos2 = Nu / (Nu + t * t);
    long double Term = 1.0L, Sum = 1.0L;
    if (Df % 2 == 1) {
        for (std::int64_t k = 1; k <= (Df - 3) / 2; ++k) {
            Term *= static_cast<long double>(2 * k) / static_cast<long double>(2 * k + 1) * Cos2;
            Sum += Term;
        }
        const long double Theta = std::atan2(t, std::sqrt(Nu));
        return 2.0L / std::numbers::pi_v<long double> * (Df == 1 ? Theta : Theta + Sin * Cos * Sum);
    }
    for (std::int64_t k = 1; k <= (Df - 2) / 2; ++k) {
        Term *= static_cast<long double>(2 * k - 1) / static_cast<long double>(2 * k) * Cos2;
        Sum += Term;
    }
    return Sin * Sum;
}

/// The density of Student's t at t, the derivative of the two-sided probability being twice it.
long double Density(long double t, std::int64_t Df)
{
    const long double Nu = static_cast<long double>(Df);
    const long double LogNorm = std::lgamma((Nu + 1.0L) / 2.0L) - std::lgamma(Nu / 2.0L) -
                                0.5L * std::log(Nu * std::numbers::pi_v<long double>);
    return std::exp(LogNorm - (Nu + 1.0L) / 2.0L * std::log1p(t * t / Nu));
}

} // namespace

long double StudentTTwoSided(long double Coverage, std::int64_t Df)
{
    if (Df < 1 || !(Coverage > 0.0L && Coverage < 1.0L))
        throw std::invalid_argument("Student's t needs at least one degree of freedom and a coverage between 0 and 1");
    // Bracket the root, then Newton's steps kept inside the bracket (halving when one leaves it).
    long double Low = 0.0L, High = 2.0L;
    while (TwoSidedProbability(High, Df) < Coverage) {
        Low = High;
        High *= 2.0L;
    }
    long double t = (Low + High) / 2.0L;
    for (int Iteration = 0; Iteration < 200; ++Iteration) {
        const long double Error = TwoSidedProbability(t, Df) - Coverage;
        if (Error == 0.0L)
            break;
        (Error < 0.0L ? Low : High) = t;
        long double Next = t - Error / (2.0L * Density(t, Df));
        if (!(Next > Low && Next < High))
            Next = (Low + High) / 2.0L;
        if (std::fabs(Next - t) <= t * 1e-19L) {
            t = Next;
            break;
        }
        t = Next;
    }
    return t;
}

TSampleStats SampleStatsOf(const std::vector<std::int64_t>& Values)
{
    TSampleStats Stats;
    Stats.Count = static_cast<std::int64_t>(Values.size());
    if (Values.empty())
        return Stats;
    // The sum is exact (the values are a run's counts), so the mean is the quotient rounded once.
    std::int64_t Sum = 0;
    for (const std::int64_t Value : Values)
        Sum += Value;
    const long double n = static_cast<long double>(Stats.Count);
    const long double Mean = static_cast<long double>(Sum) / n;
    Stats.Mean = static_cast<double>(Mean);
    if (Stats.Count < 2)
        return Stats;
    // Two passes in long double: the squared deviations from the mean, each far inside a long
    // double's precision for counts of a grid.
    long double Squares = 0.0L;
    for (const std::int64_t Value : Values) {
        const long double Deviation = static_cast<long double>(Value) - Mean;
        Squares += Deviation * Deviation;
    }
    const long double StdDev = std::sqrt(Squares / (n - 1.0L));
    const long double StdError = StdDev / std::sqrt(n);
    // The quantile depends on the count only; a sweep's cells mostly share one, so it is kept.
    static thread_local std::map<std::int64_t, long double> Quantiles;
    auto Known = Quantiles.find(Stats.Count);
    if (Known == Quantiles.end())
        Known = Quantiles.emplace(Stats.Count, StudentTTwoSided(IntervalCoverage, Stats.Count - 1)).first;
    const long double HalfWidth = Known->second * StdError;
    Stats.StdDev = static_cast<double>(StdDev);
    Stats.StdError = static_cast<double>(StdError);
    Stats.CiLow = static_cast<double>(Mean - HalfWidth);
    Stats.CiHigh = static_cast<double>(Mean + HalfWidth);
    Stats.HalfWidth = static_cast<double>(HalfWidth);
    return Stats;
}
