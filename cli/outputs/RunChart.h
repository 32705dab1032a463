// The chart of a run: its counts over the steps, drawn by the pictures module, with a title that
// says what ran.
#pragma once

#include "cli/options/Options.h"
#include "cli/outputs/Summary.h"
#include "simulation/Run.h"
#include "study/Run.h"

#include <cstdint>
#include <vector>

/// Writes the chart of Record's run (its counts Series, up to the model's step LastStep) to its
/// --plot file, when asked and the run ended well; a file that cannot be written ends the run with
/// that error instead.
void WriteRunChart(const TCliOptions& Options, TRunRecord& Record, const std::vector<TStepCounts>& Series,
                   std::int32_t LastStep, const TSummaryContext& Context);
