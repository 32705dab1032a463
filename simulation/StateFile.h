// The state file: the whole state of the model between two steps as text, exact to the last bit.
//
//   Orvendale state 3
//   grid <ColCount> <RowCount>
//   step <StepCount>
//   rounding to-nearest | toward-zero
//   threshold <text>                 the run that made the state: its parameters as given,
//   separator <text>                 each text escaped (a backslash as \\, a control
//   death-age <text>                 character as \xHH)
//   aging on | off
//   random on | off
//   seed none | <0 to 4294967295>
//   plan none | <64 lowercase hexadecimal digits: the identity of the sweep that wrote it>
//   cells
//   <State> <BirthStep> <Age> <Shade> <Potential> <NextPotential>     one line per cell, rows outer
//   ...
//   crc32 <8 lowercase hexadecimal digits>
//   end
//
// Integers are decimal; the two reals are hexadecimal ("%La" of the 80-bit value), so reading them
// back gives the same bits. Each line ends with a line feed; nothing follows "end". The crc32 line
// holds the CRC-32 (the polynomial of zlib and PNG) of every line above it, each ended by a single
// line feed, so that a changed digit is found. Version 2 is the same without the lines of the run
// (threshold to plan), version 1 without those and the crc32 line; both are still read. A line may
// end in a carriage return and a line feed (a file from a Windows editor).
//
// The reader refuses anything this program would not have written, and any state the model cannot
// reach by set-ups and steps (see StateInvariants.h for what that rules out), with the number of
// the line at fault.
//
// The state file's code, by job: this header is its face; StateFormat (the lines' words and
// bounds, the escapes, the checksum), HexReal (exact reals), StateInvariants (what a state may
// hold), StateReader.cpp (the bounded reader) and StateWriter.cpp (the writer).
#pragma once

#include "cell/Canvas.h"
#include "simulation/HexReal.h"
#include "simulation/Simulation.h"
#include "simulation/StateFormat.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The first line of every state file the front ends write: the format's name and version.
inline constexpr std::string_view StateFileHeader = "Orvendale state 3";

/// The first line of a state file without the run that made it (WriteState without a run).
inline constexpr std::string_view StateFileVersion2Header = "Orvendale state 2";

/// The run that made a state, as a state file of version 3 records it: the parameters as the
/// front end was given them, so that a run from the state can go on with them.
struct TStateRun {
    std::string ThreshText;
    /// The decimal separator ThreshText is written with.
    std::string Separator;
    std::string DeathText;
    bool Aging = true;
    /// The set-up the cells come from: random cells, and the seed of its generator (none when
    /// nothing random happened or it is not known).
    bool Random = false;
    std::optional<std::uint32_t> Seed;
    /// The identity of the sweep's plan that wrote the state (a SHA-256 in lowercase hexadecimal),
    /// empty when no sweep did.
    std::string Plan;
    bool operator==(const TStateRun&) const = default;
};

/// The longest parameter text a state file holds, in bytes.
inline constexpr std::size_t StateFileMaxText = 1000;

/// Run's threshold written with Separator in place of the separator it was given with, so that
/// a front end whose separator differs reads the same number.
std::string ThresholdWithSeparator(const TStateRun& Run, std::string_view Separator);

/// One cell of a state file, as read.
struct TSavedCell {
    long double Potential = 0;
    long double Next = 0;
    std::int32_t State = 0;
    std::int32_t BirthStep = 0;
    std::int32_t Age = 0;
    std::int32_t Shade = 0;
};

/// A block of Bytes from the heap; one of a megabyte or more is aligned to and advised into huge
/// pages. Freed with std::free.
void* AllocateHuge(std::size_t Bytes);

/// Storage for many saved cells: blocks of a megabyte and more are taken in huge pages where the
/// system offers them, so that filling them does not stop at every 4 kB page.
template <typename T>
struct THugePageAllocator {
    using value_type = T;
    THugePageAllocator() = default;
    template <typename U>
    THugePageAllocator(const THugePageAllocator<U>&) {}
    T* allocate(std::size_t Count);
    void deallocate(T* Block, std::size_t) { std::free(Block); }
    template <typename U>
    bool operator==(const THugePageAllocator<U>&) const { return true; }
};

/// A state file's content, checked: the grid, the step count, the rounding mode and the cells,
/// row-major (rows outer, columns inner).
struct TSavedState {
    std::int32_t Version = 2;
    std::int32_t ColCount = 0;
    std::int32_t RowCount = 0;
    std::int32_t StepCount = 0;
    TRounding Rounding = TRounding::ToNearest;
    /// The run that made the state; none in a file of version 1 or 2.
    std::optional<TStateRun> Run;
    /// The line of Run's threshold; its separator, death age and aging are on the lines after it.
    std::int32_t RunLine = 0;
    std::vector<TSavedCell, THugePageAllocator<TSavedCell>> Cells;
};

template <typename T>
T* THugePageAllocator<T>::allocate(std::size_t Count)
{
    if (Count > std::size_t(-1) / sizeof(T))
        throw std::bad_alloc();
    return static_cast<T*>(AllocateHuge(Count * sizeof(T)));
}

/// The largest number of cells a state file may claim unless the caller says otherwise: 16384 x
/// 16384, far beyond what a run can hold, but a bound on what a reader allocates.
inline constexpr std::int64_t StateFileMaxCells = std::int64_t(16384) * 16384;

/// The state of Sim as the text of a state file of version 3, with the run that made it. Throws
/// std::invalid_argument when a text of Run is longer than StateFileMaxText or the separator is
/// empty.
std::string WriteState(TSimulation& Sim, const TStateRun& Run);
/// The state of Sim alone, as a state file of version 2: for comparing cells and for files of
/// that version.
std::string WriteState(TSimulation& Sim);

/// Reads the text of a state file (of version 1, 2 or 3). Refuses it with std::runtime_error "line <n>: <reason>".
TSavedState ParseState(std::string_view Text, std::int64_t MaxCells = StateFileMaxCells);

/// What a front end allows of a state file's grid beyond MaxCells: the reason it refuses a grid of
/// Cols x Rows (as the file gives them, so possibly 0 or negative), or an empty text to read on.
using TGridCheck = std::function<std::string(std::int32_t Cols, std::int32_t Rows)>;

/// Reads the state file Path, never more than a state of the grid its second line names can hold:
/// a file whose first bytes are not a state file's first line is refused at once, and so is one
/// that goes on past the size its grid implies. Check, when given, is asked about the grid as soon
/// as its line is read. Refuses with std::runtime_error "line <n>: <reason>", or "cannot read:
/// <reason>" when the file cannot be opened or read. Every front end reads state files with this.
TSavedState ReadStateFile(const std::string& Path, std::int64_t MaxCells = StateFileMaxCells,
                          const TGridCheck& Check = {});
/// ReadStateFile from the open file Fd, from where it stands (Fd stays open).
TSavedState ReadStateFile(int Fd, std::int64_t MaxCells, const TGridCheck& Check = {});

/// The lines of the state file Path before its cells (its grid, step, rounding mode and, from
/// version 3, the run that made it), read and checked as ReadStateFile reads them, without reading
/// a cell: Cells stays empty. Refuses as ReadStateFile does.
TSavedState ReadStateHeader(const std::string& Path);

/// A refusal of ReadStateFile with the file named as Name: "<Name>, line <n>: <reason>", or
/// "cannot read <Name>: <reason>".
std::string NamedRefusal(std::string_view Name, std::string_view Refusal);

/// Puts State into Sim, whose grid must have the state's size (else std::runtime_error "line 2: the
/// state is of a ... grid, this run's grid is ..." and Sim unchanged), and draws every cell on
/// Canvas (or nothing, without one: a run that keeps no picture).
void ApplyState(const TSavedState& State, TSimulation& Sim, TCanvas& Canvas);
void ApplyState(const TSavedState& State, TSimulation& Sim);

/// ParseState and ApplyState in one: Sim is unchanged when the text is refused.
void ReadState(std::string_view Text, TSimulation& Sim, TCanvas& Canvas);
void ReadState(std::string_view Text, TSimulation& Sim);
