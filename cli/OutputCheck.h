// The console program's outputs checked before any run: each can be written, no two are one file,
// and the frames' folders are ready.
#pragma once

#include "cli/Options.h"

#include <cstddef>
#include <vector>

/// Checks every file the runs numbered Numbers and the sweep will write, with {run} and {seed}
/// expanded for every run: throws std::invalid_argument with a one-line reason when one cannot be written (a folder
/// that does not exist, a socket, a dangling symlink, a folder that takes no new files) or two are
/// one file. Then makes the frames' folders, refusing one that already holds frame_*.png files
/// unless Options.Overwrite or Options.Resume, which remove them. With Options.Check nothing is
/// made or removed: a frames' folder still to be made is checked in the nearest folder that exists.
void CheckOutputs(const TCliOptions& Options, const std::vector<std::size_t>& Numbers);
