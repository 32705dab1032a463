// TSimulation: the grid of cells, its set-up and the step of the development model.
//
// Grid arrays are indexed column first, Cells[j][i] for column j (x) and row i (y); the storage
// behind them is row-major, so every pass over the grid, rows 0 upwards in the outer loop and
// columns 0 upwards in the inner loop, walks memory in order. The neighbourhood wraps at the edges
// like a torus: column -1 is ColCount - 1 and column ColCount is 0, rows likewise.
//
// Rounding: the model's real arithmetic and its conversions of reals to integers round to nearest
// (ties to even) until the first step that gets past its threshold conversion; from then on they
// round toward zero for the rest of the run. The model keeps that mode in Rounding and applies it
// only while its own code runs, restoring the caller's mode on every exit.
#pragma once

#include "cell/cell_P.h"
#include "cell/Canvas.h"
#include "simulation/Convert.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

static_assert(std::numeric_limits<long double>::digits == 64, "potentials need the 80-bit x87 extended type");

/// A ColCount x RowCount array indexed [j][i] (column, then row), stored row-major.
template <typename T>
class TGrid {
public:
    class TColumn {
    public:
        TColumn(T* Base, std::int32_t Stride) : FBase(Base), FStride(Stride) {}
        T& operator[](std::int32_t i) const { return FBase[std::size_t(i) * std::size_t(FStride)]; }

    private:
        T* FBase;
        std::int32_t FStride;
    };

    TGrid() = default;
    TGrid(std::int32_t Cols, std::int32_t Rows)
        : FCols(Cols), FRows(Rows), FData(std::size_t(Cols) * std::size_t(Rows)) {}

    /// Column j; index it with the row: Grid[j][i].
    TColumn operator[](std::int32_t j) { return TColumn(FData.data() + j, FCols); }
    const T& At(std::int32_t j, std::int32_t i) const { return FData[std::size_t(i) * std::size_t(FCols) + std::size_t(j)]; }
    T& At(std::int32_t j, std::int32_t i) { return FData[std::size_t(i) * std::size_t(FCols) + std::size_t(j)]; }
    /// Row i as a contiguous run of ColCount elements.
    T* Row(std::int32_t i) { return FData.data() + std::size_t(i) * std::size_t(FCols); }
    const T* Row(std::int32_t i) const { return FData.data() + std::size_t(i) * std::size_t(FCols); }
    std::vector<T>& Data() { return FData; }
    const std::vector<T>& Data() const { return FData; }

private:
    std::int32_t FCols = 0;
    std::int32_t FRows = 0;
    std::vector<T> FData;
};

/// What a step reads of the window: the two parameter texts, the aging check box and the
/// regional decimal separator.
struct TStepInput {
    std::string ThreshText = "0,5";
    std::string DeathText = "80";
    bool Aging = true;
    std::string DecimalSeparator = ",";
};

/// What a step gives back: the new step count and whether the timer must stop.
struct TStepResult {
    std::int32_t StepCount = 0;
    bool StopTimer = false;
};

class TSimulation {
public:
    /// Sizes the grid from the drawing panel: Width / 4.0 columns and Height / 4.0 rows, each rounded
    /// to nearest; allocates Cells (not yet created) and NextPotential (all 0). StepCount is 0.
    TSimulation(std::int32_t PanelWidth, std::int32_t PanelHeight);

    /// Creates the cell at column j, row i centred at (4j + 2, 4i + 2) with Size 2, rows outer and
    /// columns inner, then runs a set-up (ResetCells) that draws every cell on Canvas.
    void CreateCells(bool Random, TCanvas& Canvas);

    /// The set-up: reseeds the generator, clears and draws every cell, plants 21 random seeds when
    /// Random is set, and plants the centre seed. Leaves StepCount and every cell's Age alone.
    void ResetCells(bool Random, TCanvas& Canvas);

    /// One step of the model, drawing every cell on Canvas. Throws std::runtime_error with the
    /// parameter's error message before anything in the grid changes.
    TStepResult Step(const TStepInput& Input, TCanvas& Canvas);

    /// The aging pass: while Aging, every cell's Age := StepCount - BirthStep, and a cell whose Age
    /// exceeds DeathAge falls back (Age 0, State 0).
    void AgeCells(std::int32_t DeathAge, bool Aging);

    /// The number of developed cells among the eight wrapped neighbours of column x, row y: the
    /// State sum of the wrapped 3 x 3 block minus the cell's own State, in wrapping 32-bit arithmetic.
    std::int32_t CountNeighbours(std::int32_t x, std::int32_t y) const;

    /// NextPotential[x][y] := the cell's potential plus each wrapped neighbour's potential / 9,
    /// added one by one, row offsets outer and column offsets inner (the cell itself skipped).
    void SpreadPotential(std::int32_t x, std::int32_t y);

    /// Brings every field of every cell and NextPotential up to date: call before reading Cells or
    /// NextPotential from outside the model (saving a state, comparing in tests). Step keeps them
    /// exact today, so this does nothing yet; a step that updates cells lazily will use it.
    void SyncCells() {}

    /// Tells the model that Cells or NextPotential were written from outside it (a loaded state, a
    /// test's fixture): whatever the model keeps about them between steps is dropped.
    void CellsWritten() {}

    /// Fixes the generator's seed for every later set-up (instead of the clock); for tests and runs
    /// that must repeat.
    void FixSeed(std::optional<std::uint32_t> Seed) { FFixedSeed = Seed; }

    std::int32_t ColCount = 0;
    std::int32_t RowCount = 0;
    std::int32_t StepCount = 0;
    TGrid<TCell> Cells;
    TGrid<long double> NextPotential;
    /// The mode the model's arithmetic runs under: to nearest until the first step gets past its
    /// threshold, toward zero from then on.
    TRounding Rounding = TRounding::ToNearest;

private:
    // The passes one after another, cell by cell: the step of grids one cell wide or high, where a
    // wrapped neighbour can be the cell itself.
    void DevelopAndDraw(double Threshold, std::int32_t ShadeStep, TCanvas& Canvas);
    void SpreadAll();
    void CommitPotentials();

    // The step of every other grid, row by row (see Simulation.cpp).
    void StepByRows(double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge, bool Aging, TCanvas& Canvas);
    void AgeDevelopAndDrawRow(std::int32_t i, double Threshold, std::int32_t ShadeStep, std::int32_t DeathAge,
                              bool Aging, TCanvas& Canvas);
    void SpreadAndCommitRow(std::int32_t i);
    std::size_t ScratchRow(std::int32_t i) const;

    // Scratch of StepByRows, nothing kept from one step to the next: each cell's Potential / 9 and
    // its State for five rows, each row with a wrapped copy at both ends (column ColCount - 1 before
    // column 0, column 0 after column ColCount - 1).
    std::vector<long double> FShares;
    std::vector<std::uint32_t> FStates;
    /// For the same rows: KindOne where the potential is exactly 1, KindZero where it is +0, else 0.
    std::vector<std::uint8_t> FKinds;
    /// 1 / 9 under the step's rounding mode: the share of every cell whose potential is 1.
    long double FOneNinth = 0;
    /// 1 plus eight shares of 1 / 9, added one by one: the sum of a cell amid potentials of 1.
    long double FOneSum = 0;

    std::mt19937 FRandom;
    std::optional<std::uint32_t> FFixedSeed;
};
