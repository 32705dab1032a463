// The state file: the whole state of the model between two steps as text, exact to the last bit.
//
//   Orvendale state 1
//   grid <ColCount> <RowCount>
//   step <StepCount>
//   rounding to-nearest | toward-zero
//   cells
//   <State> <BirthStep> <Age> <Shade> <Potential> <NextPotential>     one line per cell, rows outer
//   ...
//   end
//
// Integers are decimal; the two reals are hexadecimal ("%La" of the 80-bit value), so reading them
// back gives the same bits. Each line ends with a line feed; nothing follows "end".
#pragma once

#include "cell/Canvas.h"
#include "simulation/Simulation.h"

#include <string>
#include <string_view>

/// The first line of every state file: the format's name and version.
inline constexpr std::string_view StateFileHeader = "Orvendale state 1";

/// The state of Sim as the text of a state file.
std::string WriteState(TSimulation& Sim);

/// Reads a state file's Text into Sim, whose grid must have the file's size, and draws every cell
/// on Canvas (or nothing, without one). Refuses anything this program would not have written, or
/// values the model cannot produce, with std::runtime_error "line <n>: <reason>"; Sim and Canvas
/// are then unchanged.
void ReadState(std::string_view Text, TSimulation& Sim, TCanvas& Canvas);
void ReadState(std::string_view Text, TSimulation& Sim);
