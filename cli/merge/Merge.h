// orvendale-cli merge: the summaries of a sweep's shards joined into the sweep's summary and
// pictures.
#pragma once

#include <QStringList>

/// Runs the merge with Arguments (the subcommand's name first); the exit status: 0 when done, 1
/// when runs are missing or doubled or a file cannot be read or written, 2 for a usage error or
/// summaries of different sweeps.
int RunMerge(const QStringList& Arguments);
