// The chart of a run: its counts over the steps, drawn by the pictures module, with a title that
// says what ran.
#pragma once

#include "cli/Options.h"
#include "cli/Summary.h"
#include "cli/Sweep.h"

/// Writes the chart of Output's run to its --plot file, when asked and the run ended well; a file
/// that cannot be written ends the run with that error instead.
void WriteRunChart(const TCliOptions& Options, TRunOutput& Output, const TSummaryContext& Context);
