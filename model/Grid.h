#pragma once

#include <cstddef>
#include <cstdlib>
#include <utility>

namespace orvane {

// Allocator of the cell buffers of a grid. It must return zero-filled
// memory or nullptr.
using GridAllocator = void* (*)(std::size_t count, std::size_t size);

// The cells of a grid, from the allocator in effect: the C library's
// calloc, unless a GridAllocatorOverride lives.
void* allocateGridCells(std::size_t count, std::size_t size);

// For its life every grid of the process takes its cells from allocator;
// then the allocator that was in effect before it again. Tests simulate
// exhausted memory so. The allocator in effect is held atomically: a run
// on another thread sees either allocator, never a torn one, and a run
// between two overrides sees the default again.
class GridAllocatorOverride {
public:
    explicit GridAllocatorOverride(GridAllocator allocator);
    ~GridAllocatorOverride();
    GridAllocatorOverride(const GridAllocatorOverride&) = delete;
    GridAllocatorOverride& operator=(const GridAllocatorOverride&) = delete;

private:
    GridAllocator previous_;
};

// A numRows x numCols raster of 4-byte cells held in one contiguous buffer.
// grid[row][col] addresses a cell; row 0 is the first row of a raster file.
template <class T>
class Grid {
public:
    Grid() = default;
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;
    Grid(Grid&& other) noexcept { swap(other); }
    Grid& operator=(Grid&& other) noexcept
    {
        release();
        swap(other);
        return *this;
    }
    ~Grid() { release(); }

    // Allocates numRows x numCols zero cells. Returns false when the memory
    // cannot be had; the grid is then left unallocated.
    bool allocate(int numRows, int numCols)
    {
        release();
        if (numRows <= 0 || numCols <= 0) {
            rows_ = numRows > 0 ? numRows : 0;
            cols_ = numCols > 0 ? numCols : 0;
            return true;
        }
        cells_ = static_cast<T*>(allocateGridCells(std::size_t(numRows) * std::size_t(numCols), sizeof(T)));
        if (cells_ == nullptr) return false;
        rows_ = numRows;
        cols_ = numCols;
        return true;
    }

    void release()
    {
        std::free(cells_);
        cells_ = nullptr;
        rows_ = 0;
        cols_ = 0;
    }

    // Gives up the cells, which the caller then frees with std::free; the
    // grid is left unallocated.
    T* detach() noexcept
    {
        T* cells = cells_;
        cells_ = nullptr;
        rows_ = 0;
        cols_ = 0;
        return cells;
    }

    bool allocated() const { return cells_ != nullptr; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::size_t size() const { return std::size_t(rows_) * std::size_t(cols_); }

    T* operator[](int row) { return cells_ + std::size_t(row) * std::size_t(cols_); }
    const T* operator[](int row) const { return cells_ + std::size_t(row) * std::size_t(cols_); }
    T* data() { return cells_; }
    const T* data() const { return cells_; }

private:
    void swap(Grid& other) noexcept
    {
        std::swap(cells_, other.cells_);
        std::swap(rows_, other.rows_);
        std::swap(cols_, other.cols_);
    }

    T* cells_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
};

using FloatGrid = Grid<float>;
using IntGrid = Grid<int>;

} // namespace orvane
