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

namespace {

/// The count, mean and standard deviation (n - 1 in the denominator; 0 below two values) of the
/// first Count values, in long double.
struct TMoments {
    long double n = 0, Mean = 0, StdDev = 0;
};

TMoments MomentsOf(const std::vector<std::int64_t>& Values, std::size_t Count)
{
    TMoments Moments;
    if (Count == 0)
        return Moments;
    // The sum is exact (the values are a run's counts), so the mean is the quotient rounded once.
    std::int64_t Sum = 0;
    for (std::size_t k = 0; k < Count; ++k)
        Sum += Values[k];
    Moments.n = static_cast<long double>(Count);
    Moments.Mean = static_cast<long double>(Sum) / Moments.n;
    if (Count < 2)
        return Moments;
    // Two passes in long double: the squared deviations from the mean, each far inside a long
    // double's precision for counts of a grid.
    long double Squares = 0.0L;
    for (std::size_t k = 0; k < Count; ++k) {
        const long double Deviation = static_cast<long double>(Values[k]) - Moments.Mean;
        Squares += Deviation * Deviation;
    }
    Moments.StdDev = std::sqrt(Squares / (Moments.n - 1.0L));
    return Moments;
}

/// Student's t quantile for IntervalCoverage and Df degrees of freedom. It depends on the count
/// only; a sweep's cells mostly share one, so it is kept.
long double IntervalQuantile(std::int64_t Df)
{
    static thread_local std::map<std::int64_t, long double> Quantiles;
    auto Known = Quantiles.find(Df);
    if (Known == Quantiles.end())
        Known = Quantiles.emplace(Df, StudentTTwoSided(IntervalCoverage, Df)).first;
    return Known->second;
}

/// The statistics of all the values, their interval Mean -/+ HalfWidth.
TSampleStats StatsWith(const TMoments& All, std::optional<long double> HalfWidth)
{
    TSampleStats Stats;
    Stats.Count = static_cast<std::int64_t>(All.n);
    if (Stats.Count == 0)
        return Stats;
    Stats.Mean = static_cast<double>(All.Mean);
    if (Stats.Count < 2)
        return Stats;
    const long double StdError = All.StdDev / std::sqrt(All.n);
    Stats.StdDev = static_cast<double>(All.StdDev);
    Stats.StdError = static_cast<double>(StdError);
    const long double Half = HalfWidth ? *HalfWidth : IntervalQuantile(Stats.Count - 1) * StdError;
    Stats.CiLow = static_cast<double>(All.Mean - Half);
    Stats.CiHigh = static_cast<double>(All.Mean + Half);
    Stats.HalfWidth = static_cast<double>(Half);
    return Stats;
}

} // namespace

TSampleStats SampleStatsOf(const std::vector<std::int64_t>& Values)
{
    return StatsWith(MomentsOf(Values, Values.size()), std::nullopt);
}

long double FirstStageSpread(const std::vector<std::int64_t>& Values, std::size_t FirstStage)
{
    if (FirstStage < 2 || Values.size() < FirstStage)
        throw std::invalid_argument("the first stage needs two values at least, and all of them");
    return IntervalQuantile(std::int64_t(FirstStage) - 1) * MomentsOf(Values, FirstStage).StdDev;
}

TSampleStats TwoStageStatsOf(const std::vector<std::int64_t>& Values, std::size_t FirstStage)
{
    const TMoments All = MomentsOf(Values, Values.size());
    if (FirstStage < 2 || Values.size() <= FirstStage)
        return StatsWith(All, std::nullopt);
    return StatsWith(All, FirstStageSpread(Values, FirstStage) / std::sqrt(All.n));
}
