// The console program's outputs checked before any run: each can be written, no two are one file,
// and the frames' folders are ready.
#pragma once

#include "cli/options/Options.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

/// An output that cannot be written (a folder that does not exist, a socket, a dangling symlink, a
/// folder that takes no new files): "cannot write <path>: <reason>".
struct TCannotWrite : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

/// Checks every file the runs numbered Numbers and the sweep will write, with {run} and {seed}
/// expanded for every run, against each other and against the files the sweep reads (its design
/// and loaded state): throws TCannotWrite for one that cannot be written, std::invalid_argument
/// with a one-line reason when two are one file or one is an input. Then makes the frames' folders, refusing one that already holds frame_*.png files
/// unless Options.Overwrite or Options.Resume, which remove them. With Options.Check nothing is
/// made or removed: a frames' folder still to be made is checked in the nearest folder that exists.
void CheckOutputs(const TCliOptions& Options, const std::vector<std::size_t>& Numbers);

/// A file a command reads or writes and the option that names it ("--summary", or "summary" for
/// a merge's positional arguments).
struct TNamedFile {
    QString Option;
    QString Path;
};

/// Checks a command's outputs as CheckOutputs does a sweep's: each can be written (else
/// TCannotWrite), no two are one file and none is one of Inputs (else std::invalid_argument).
void CheckCommandFiles(const std::vector<TNamedFile>& Inputs, const std::vector<TNamedFile>& Outputs);
