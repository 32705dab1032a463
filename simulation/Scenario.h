// Ready-made runs of the model, shared by the tests and the benchmark.
#pragma once

#include "simulation/Simulation.h"

#include <cstdint>

/// The grid of the designed 404 x 404 panel with its picture: 101 x 101 cells.
constexpr std::int32_t DesignPanelSize = 404;

/// The designed defaults: threshold "0,5" with a comma separator, death age "80", aging on.
TStepInput DefaultInput();

/// Every cell developed from the first step on and never stopping: threshold "-1", death age
/// "100000", aging on.
TStepInput FullInput();

/// The number of developed cells in the grid. Reads only State, which the step keeps exact in every
/// cell, so it needs no SyncCells.
std::int32_t DevelopedCount(const TSimulation& Sim);
