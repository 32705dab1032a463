// What the console program puts into a run's movie: the cells' greys of each frame, and its comment.
#pragma once

#include "media/GreyPng.h"
#include "simulation/Simulation.h"

#include <cstdint>
#include <string>
#include <vector>

/// Each cell's grey (the low byte of its Shade) into Greys, row-major: index i * ColCount + j for
/// Cells[j][i], the order a movie's frame takes.
void CellGreys(const TSimulation& Sim, std::vector<std::uint8_t>& Greys);

/// A movie's comment: one "Keyword: text" line for each of Text (a run's picture texts, less its
/// step, which changes from frame to frame), then the steps between two frames.
std::string MovieComment(const TPngText& Text, std::int32_t Every);

/// What a movie's comment gains when the run ends: a "Keyword: text" line for each text of Text
/// that only the end knows (where the run settled, its period); empty when the run did not settle
/// or settling was not tracked.
std::string MovieClosing(const TPngText& Text);
