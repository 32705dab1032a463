// The cost of a sweep's pictures in the benchmark program: the same sweep with and without them.
#pragma once

/// Runs a sweep of 16 thresholds x 16 death ages x 3 seeds on the designed 101 x 101 grid (random
/// set-ups, each run to its automatic stop) on every core, with and without the heat map, its data
/// and the contact sheet, Reps times each, alternating; prints the line
/// "sweep_pictures ratio=<with / without> ..." with the medians. Makes its own QApplication (on
/// Qt's offscreen platform unless another is set); none may exist yet.
void BenchSweepPictures(int Reps);
