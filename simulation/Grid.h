// TGrid: the storage of the model's grids, a ColCount x RowCount array indexed [j][i] and kept
// row-major, so that a pass with rows outer and columns inner walks memory in order.
#pragma once

#include "cell/cell_P.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

/// Asks the system to back the pages of Data (Bytes long) with large pages where it can: a big
/// grid is then faulted in a few hundred times instead of hundreds of thousands.
void AdviseLargePages(const void* Data, std::size_t Bytes);

/// Memory for a grid of plain values that start as zero: calloc's memory is zero already (fresh
/// pages from the system, not written at all), so value-initialising an element writes nothing and
/// a big grid takes memory only where it is written. For grids only, which never shrink and grow
/// again (an element made anew in memory that held another value would not be zero).
template <typename T>
struct TZeroedAllocator {
    using value_type = T;
    TZeroedAllocator() = default;
    template <typename U>
    TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t Count)
    {
        void* Memory = std::calloc(Count, sizeof(T));
        if (!Memory && Count != 0)
            throw std::bad_alloc();
        return static_cast<T*>(Memory);
    }
    void deallocate(T* Memory, std::size_t) noexcept { std::free(Memory); }
    /// Value-initialisation: the memory holds the zero bytes it would write.
    template <typename U>
    void construct(U*) noexcept
    {
        static_assert(std::is_trivially_default_constructible_v<U>, "only plain values start as zero bytes");
    }
    template <typename U, typename... TArgs>
    void construct(U* Where, TArgs&&... Args)
    {
        ::new (static_cast<void*>(Where)) U(std::forward<TArgs>(Args)...);
    }
    template <typename U>
    bool operator==(const TZeroedAllocator<U>&) const noexcept { return true; }
};

/// A ColCount x RowCount array indexed [j][i] (column, then row), stored row-major.
template <typename T, typename TAllocator = std::allocator<T>>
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
    /// Every element value-initialised.
    TGrid(std::int32_t Cols, std::int32_t Rows)
        : FCols(Cols), FRows(Rows), FData(std::size_t(Cols) * std::size_t(Rows)) {}
    /// Each element made once, in storage order (rows outer), as Make(j, i) gives it.
    template <typename TMake>
    TGrid(std::int32_t Cols, std::int32_t Rows, TMake&& Make) : FCols(Cols), FRows(Rows)
    {
        FData.reserve(std::size_t(Cols) * std::size_t(Rows));
        AdviseLargePages(FData.data(), FData.capacity() * sizeof(T));
        for (std::int32_t i = 0; i < Rows; ++i)
            for (std::int32_t j = 0; j < Cols; ++j)
                FData.push_back(Make(j, i));
    }

    /// The number of columns (ColCount) and of rows (RowCount).
    std::int32_t Cols() const { return FCols; }
    std::int32_t Rows() const { return FRows; }
    /// Column j; index it with the row: Grid[j][i].
    TColumn operator[](std::int32_t j) { return TColumn(FData.data() + j, FCols); }
    const T& At(std::int32_t j, std::int32_t i) const { return FData[std::size_t(i) * std::size_t(FCols) + std::size_t(j)]; }
    T& At(std::int32_t j, std::int32_t i) { return FData[std::size_t(i) * std::size_t(FCols) + std::size_t(j)]; }
    /// Row i as a contiguous run of ColCount elements.
    T* Row(std::int32_t i) { return FData.data() + std::size_t(i) * std::size_t(FCols); }
    const T* Row(std::int32_t i) const { return FData.data() + std::size_t(i) * std::size_t(FCols); }
    std::vector<T, TAllocator>& Data() { return FData; }
    const std::vector<T, TAllocator>& Data() const { return FData; }

private:
    std::int32_t FCols = 0;
    std::int32_t FRows = 0;
    std::vector<T, TAllocator> FData;
};

/// The grid of cells, Cells[j][i].
using TCellGrid = TGrid<TCell>;
/// The grid of next potentials, NextPotential[j][i]: zero bytes from the start, taking memory only
/// where a step writes (around the pattern).
using TPotentialGrid = TGrid<long double, TZeroedAllocator<long double>>;
