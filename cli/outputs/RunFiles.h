// What a run's own files hold beside its cells: the texts of its pictures, read back to check that
// a picture is the run's, and its time series as CSV.
#pragma once

#include "cli/outputs/Summary.h"
#include "media/GreyPng.h"
#include "simulation/Run.h"
#include "study/Run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

/// The texts of a run's picture at the model's step Step: for a run from a loaded state its
/// content hash and step in place of the set-up's random cells and seed; "Settled step" and
/// "Period" when the run has been seen to settle by then; "Threshold low" and "Threshold high"
/// when its threshold class is tracked (the class of its steps so far).
TPngText RunPngText(const TRunParameters& Run, const TSummaryContext& Context, std::int32_t Step,
                    std::optional<std::int32_t> SettledStep = std::nullopt, std::int32_t Period = 0,
                    const std::optional<TThresholdClass>& Class = std::nullopt);

/// The first of a run's identifying texts (run, parameters, grid, start and, WithStep, step; the
/// program's version is not compared) that differs between Found (a file's) and Expected (the
/// run's, as RunPngText gives them): "its Seed is '99', the run's '3'" ("none" for a text that is
/// not there). Empty when none differs.
std::string RunTextsDifference(const TPngText& Found, const TPngText& Expected, bool WithStep = true);

/// Why the picture at Path is not the final picture (What: "picture", "chart") of Record's run, by
/// RunTextsDifference: a line naming the file and the first key that differs, with both values.
/// Empty when it is the run's, and when it cannot be read as a PNG file (reading its picture then
/// says why).
std::string RunPictureProblem(const QString& Path, const TRunRecord& Record, const TSummaryContext& Context,
                              const char* What = "picture");

/// The time series: a header and one CSV row per step. A run that tracked settling has two more
/// columns, settled_step and period, saying where the run settled on the rows from the step at which
/// the repeat is seen (SettledStep + Period) on, and empty before it and in a run that did not
/// settle; a run that did not track has none, so its series reads as it always did.
QByteArray SeriesCsv(const std::vector<TStepCounts>& Series, bool Settling = false,
                     std::optional<std::int32_t> SettledStep = std::nullopt, std::int32_t Period = 0);
