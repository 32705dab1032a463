// orvendale-cli merge: the summaries of a sweep's shards joined into the sweep's summary and
// pictures; orvendale-cli verify: a sweep's summaries and the files of its runs checked.
#pragma once

#include <QStringList>

/// Runs the merge with Arguments (the subcommand's name first); the exit status: 0 when done, 1
/// when runs are missing or doubled or a file cannot be read or written, 2 for a usage error or
/// summaries of different sweeps.
int RunMerge(const QStringList& Arguments);

/// Runs verify with Arguments (the subcommand's name first); the exit status: 0 when every run is
/// in the summaries once and every file of theirs is there and is the run's, 1 when a line was
/// printed for one that is not or a file cannot be read, 2 for a usage error, summaries of
/// different sweeps or a row that is not its run's.
int RunVerify(const QStringList& Arguments);
