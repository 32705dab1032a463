// Sweeps cut into shards in the benchmark program: the shards and their merge against one process,
// and the merge's speed.
#pragma once

/// Runs the console program Cli: a sweep of Runs runs of the designed defaults (to the automatic
/// stop, every core) in one process, and the same sweep as 4 shards one after another plus their
/// merge, Reps times each in turn; prints "shards runs=<Runs> ratio=<shards and merge / one
/// process> ..." with the medians and checks that the merged summary is the one process' byte for
/// byte. Then merges 4 shards' summaries of 25,000 runs each and prints "merge rows=100000
/// rows_per_second=<R>". Returns 0, or 1 when a process failed or the summaries differ.
int BenchShards(const char* Cli, int Runs, int Reps);
