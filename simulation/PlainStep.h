// The step's passes as the model states them, each over every cell, rows (i) outer and columns (j)
// inner: the aging pass, the development and drawing pass, the spread with its neighbour count, and
// the commit. The model steps grids one cell wide or high through them; the tests' reference step
// and the benchmark's baseline run them on every grid, as the yardstick of the tuned step.
#pragma once

#include "cell/Canvas.h"
#include "simulation/Grid.h"

#include <cstdint>

namespace PlainStep {

/// The aging pass: while Aging, every cell's Age := StepCount - BirthStep, and a cell whose Age
/// exceeds DeathAge falls back (Age 0, State 0). Without Aging nothing changes.
void AgeCells(TCellGrid& Cells, std::int32_t StepCount, std::int32_t DeathAge, bool Aging);

/// The development and drawing pass: a cell whose Potential exceeds Threshold and whose State is 0
/// develops (BirthStep := StepCount, Age 0, State 1); every cell's Shade := State x (255 - ShadeStep
/// x Age); every cell drawn on Canvas (nothing drawn without one).
void DevelopAndDraw(TCellGrid& Cells, std::int32_t StepCount, double Threshold, std::int32_t ShadeStep,
                    TCanvas* Canvas);

/// The number of developed cells among the eight wrapped neighbours of column x, row y: the
/// State sum of the wrapped 3 x 3 block minus the cell's own State, in wrapping 32-bit arithmetic.
std::int32_t CountNeighbours(const TCellGrid& Cells, std::int32_t x, std::int32_t y);

/// NextPotential[x][y] := the cell's potential plus each wrapped neighbour's potential / 9,
/// added one by one, row offsets outer and column offsets inner (the cell itself skipped).
void SpreadPotential(const TCellGrid& Cells, TPotentialGrid& NextPotential, std::int32_t x, std::int32_t y);

/// The spread pass: every NextPotential := 0, then SpreadPotential for each cell with at least one
/// developed neighbour.
void SpreadAll(const TCellGrid& Cells, TPotentialGrid& NextPotential);

/// The commit pass: a positive NextPotential becomes the cell's Potential, which is capped at 1.
void CommitPotentials(TCellGrid& Cells, const TPotentialGrid& NextPotential);

} // namespace PlainStep
