// The threshold class's cost on a run, and the atlas of a threshold range against a dense sweep.
#pragma once

#include <optional>

/// Prints the threshold_class_overhead lines and the atlas line; Reps overrides each case's
/// repetitions. Returns the program's exit status.
int RunThresholdClassBench(std::optional<int> Reps);
