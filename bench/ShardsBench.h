// Sweeps cut into shards in the benchmark program: the shards and their merge against one process,
// and the merge's speed.
#pragma once

/// Runs the console program Cli: a sweep of Runs runs of the designed defaults (to the automatic
/// stop, every core) in one process, and the same sweep as 4 shards one after another plus their
/// merge, Reps times each in turn; prints "shards runs=<Runs> ratio=<shards and merge / one
/// process> ..." with the medians and checks that the merged summary is the one process' byte for
/// byte. Then merges 4 shards' summaries of 25,000 runs each and prints "merge rows=100000
/// rows_per_second=<R>". Then runs shard 1 of 1000 of a sweep of 10,000,000 tiny runs and the
/// same 10,000 runs as a sweep of their own, and prints "shard_slice runs=10000 of=10000000
/// seconds=<S> peak_mb=<M> fingerprint_bytes=<B> ..." with the sweep of their own beside it. Returns 0, or 1 when a process failed or the summaries differ.
int BenchShards(const char* Cli, int Runs, int Reps);
