// The sweep planned from the checked options: the design and the loaded state read, and the rules
// that need the runs themselves (how many, which have a seed, where each stops).
#pragma once

#include "cli/options/Options.h"
#include "simulation/StateFile.h"

#include <optional>

/// Reads the design table (Options.DesignFile) into Options.Design and the state to start from
/// (Options.LoadState), which gives the runs its grid and, where the command line gives none, the
/// parameters of the run that saved it; checks what needs the runs (their number against the
/// outputs' names, a seed for {seed}, a step limit where no death age stops a run); names the
/// outputs with the shard. Returns the loaded state, none for runs from a set-up. A usage error
/// throws std::invalid_argument with its one-line reason.
std::optional<TSavedState> PlanSweep(TCliOptions& Options);

/// Takes the parameters of the run that made a loaded state (a state file of version 3) where the
/// command line gives none: its threshold (with the separator in force), death age, aging and
/// separator, for the runs and for a design's missing columns. A state without its run (version 1
/// or 2) changes nothing.
void TakeStateDefaults(TCliOptions& Options, const TSavedState& State);
