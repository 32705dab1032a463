// The invariants of a state: what every set-up and step leaves in a cell, whatever the parameters
// and their changes between steps. The state file's reader refuses a cell that breaks them.
#pragma once

#include "simulation/Convert.h"
#include "simulation/StateFile.h"

#include <cstdint>
#include <string>

/// What makes a cell impossible in a state at StepCount under Rounding, or an empty text when the
/// model can reach it.
//
// What every set-up and step leaves, whatever the parameters and their changes between steps:
// - State is 0 or 1; Potential is +0 or a positive value up to 1 (it only grows and is capped).
// - NextPotential is +0 (a set-up or a cell without a developed neighbour) or a sum from the cell's
//   potential up to below 2, and the commit then made Potential that sum capped at 1.
// - BirthStep is 0 (a set-up) or the StepCount of a step that ran, so at most StepCount - 1.
// - Shade is 0 for an undeveloped cell (State x ...); a developed cell has Age from 0 (it developed
//   in the last aging pass or since) up to the steps since its BirthStep, and Shade 255 - K x Age
//   with the K of the step that drew it. Age is never negative: the aging pass gives StepCount -
//   BirthStep, or 0; a set-up leaves an undeveloped cell's old Age standing.
// - At step 0 nothing has run since a set-up: no cell is developed, NextPotential is +0, every
//   potential 0 or a seed's 1. While the rounding is still to nearest no step has ever run: every
//   Age is still 0 as well.
std::string CellProblem(const TSavedCell& c, std::int32_t StepCount, TRounding Rounding);
