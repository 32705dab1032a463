// The atlas of a threshold range: one run per threshold class, walked in order of threshold.
//
// A run that tracks its threshold class (ThresholdClass.h) is the run of every threshold in its
// class, so the threshold axis is covered by running at the lowest threshold of the range, then at
// the extended value just above the class found, and so on until a class reaches the range's top.
// No threshold between two classes is left unvisited and no class is run twice; each change of
// outcome lies between the two neighbouring ends, exactly.
//
// The range may be cut into parts walked on worker threads, each from its own lowest value: a class
// that holds a cut is then found by the parts on both sides of it and kept once, so the atlas is the
// same for any number of parts (one run more per cut at most).
#pragma once

#include "study/PhaseDiagram.h"
#include "study/Run.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// What an atlas runs: every threshold from From to To (texts read as the model reads them, with
/// the run's separator) with the rest of Run as given.
struct TAtlasSpec {
    TRunParameters Run;
    std::string From, To;
    /// The most classes the atlas holds; past it the walk stops with the first MaxRuns classes of
    /// the range. Each part of the range makes at most MaxRuns runs, so that what a bounded walk
    /// keeps does not depend on how fast the parts went: it is the same for any number of jobs.
    std::size_t MaxRuns = 10000;
    /// The parts the range is cut into, walked on up to Jobs threads.
    std::size_t Jobs = 1;
};

/// The atlas: one record per class, in order of threshold (each with its Class and its run's
/// threshold text, the lowest extended value of the class within the range).
struct TAtlas {
    std::vector<TRunRecord> Classes;
    /// Runs made (a class holding a cut between two parts is run by both).
    std::size_t Runs = 0;
    /// Whether the walk stopped at MaxRuns before covering the range; Covered is then the highest
    /// threshold up to which every class is in Classes.
    bool Stopped = false;
    long double Covered = 0;
};

/// The extended values of the range's ends; throws std::invalid_argument with the reason when a
/// text is no threshold the model reads or From lies above To.
std::pair<long double, long double> AtlasRange(const TAtlasSpec& Spec);

/// Walks the range. Options are those of every run (its threshold class is tracked whatever they
/// say). Each run's record is handed to Ran, on the thread that walks its part, when not empty.
/// Throws std::runtime_error when a run's class does not hold the threshold it ran at (a fault of
/// the class's rule, never of the input).
TAtlas RunAtlas(const TAtlasSpec& Spec, const TRunOptions& Options, const std::function<void(const TRunRecord&)>& Ran = {});

/// A change of a measure between two neighbouring classes: the class below (Below's High) and the
/// class above (Above's Low) bound the threshold at which it changes.
struct TAtlasTransition {
    const TRunRecord* Below = nullptr;
    const TRunRecord* Above = nullptr;
};

/// The transitions of Measure in an atlas's classes (none for runs whose measure has no value on
/// both sides and equal, a run that failed counts as no value).
std::vector<TAtlasTransition> AtlasTransitions(const std::vector<TRunRecord>& Classes, TSweepMeasure Measure);
