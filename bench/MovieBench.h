// The cost of a run's movie in the benchmark program: the same run with its frames as PNG files and
// with them as one GIF movie.
#pragma once

/// Runs the designed defaults on 101 x 101 to the automatic stop (80 steps) through the console
/// program's runs, with a picture every step: as PNG frames, as a movie of the default scale (4)
/// and as one of scale 1, Reps times each (ten runs a time), in turn; prints the line
/// "movie grid=101x101 ratio=<movie / frames>" and a comment line with the medians and sizes.
void BenchMovie(int Reps);
