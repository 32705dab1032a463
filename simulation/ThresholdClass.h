// A run's threshold class: every threshold for which the run is the same, bit for bit.
//
// The threshold enters a step in one place only: an undeveloped cell (after the aging pass, so a
// cell that has just fallen back counts too) develops when its potential is strictly greater than
// the threshold's double. A developed cell's comparison changes nothing. So a run gives the same
// cells, pictures, counts and settling for every threshold that answers each of those comparisons
// as it did: the steps narrowing the threshold under one rounding mode compare with one double t,
// and need
//
//     Stayed <= t < Passed
//
// where Stayed is the largest potential that did not develop and Passed the smallest that did,
// over those steps (cells of quiet ground that the step skips are undeveloped potentials of +0).
//
// The threshold text is read into an 80-bit extended X rounded to nearest, and each step narrows
// X to a double under the model's mode then: to nearest in the first step of a set-up, toward zero
// in every later one (and in every step of a state saved after its first step). One text can thus
// mean two doubles. Both narrowings are monotone, so each mode's condition holds for a closed
// interval of extended values X, and the class is the intersection: Low <= X <= High, both ends
// extended values a text reads to. An end no comparison bounds is infinite: no cell ever
// developed (High), or every compared cell developed (Low).
//
// Settling is the same throughout the class with one exception, at the top edge of the domain: a
// run from a set-up in which no cell ever develops changes nothing, and the settle tracker, which
// compares the threshold's double as each step reads it, finds the set-up repeated at step 0 when
// both roundings of the text give one double, and at step 1 when they give two.
#pragma once

#include "simulation/Convert.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

/// The potentials that bound one rounding mode's comparisons: the largest that stayed
/// undeveloped, the smallest that developed (-inf and +inf while there is none).
struct TThresholdBounds {
    long double Stayed = -std::numeric_limits<long double>::infinity();
    long double Passed = std::numeric_limits<long double>::infinity();
    /// Whether any step narrowed the threshold under this mode.
    bool Used = false;

    void Add(long double StayedNow, long double PassedNow)
    {
        Used = true;
        if (StayedNow > Stayed)
            Stayed = StayedNow;
        if (PassedNow < Passed)
            Passed = PassedNow;
    }
};

/// A run's class: the extended values X of the threshold text, Low <= X <= High, for which it is
/// the same run; an infinite end is the edge of the domain (every threshold the model accepts on
/// that side). Empty (Low > High) only when the bounds were not made by one run.
struct TThresholdClass {
    long double Low = -std::numeric_limits<long double>::infinity();
    long double High = std::numeric_limits<long double>::infinity();

    bool Contains(long double X) const { return Low <= X && X <= High; }
};

/// The class of the bounds gathered under rounding to nearest and toward zero.
TThresholdClass ThresholdClassOf(const TThresholdBounds& Nearest, const TThresholdBounds& TowardZero);

/// The shortest decimal text (digits, Separator, an exponent "E-5" when shorter) that reads back to
/// Value exactly (ThresholdReal); "inf" and "-inf" for the infinite ends.
std::string ThresholdEndText(long double Value, std::string_view Separator);
