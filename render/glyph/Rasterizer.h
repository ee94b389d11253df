// Anti-aliased coverage of filled outlines: lines are spread over the pixel cells they cross
// (cover and area per cell, 24.8 fixed point), then each row is swept into 8-bit coverage.
// The outline's points are kept until SortCells: an outline of a small box (a glyph) accumulates
// straight into a dense grid of cells, a larger one into a sorted list of the cells it touches.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "render/tess/ArenaAllocator.h"
#include "render/tess/GeometryGenerator.h"

namespace Rediduduv {
class Heap;

namespace Render {

class Rasterizer final : public GeometryGenerator {
public:
    enum FillRule : int32_t { NonZero = 0, EvenOdd = 1 };

    struct Cell {
        int32_t x, y, cover, area;
    };

    // A null heap means the global heap.
    explicit Rasterizer(Heap* heap = nullptr);
    ~Rasterizer() override;
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    void MoveTo(float x, float y);
    // Inline: curve flattening calls it for every point.
    void LineTo(float x, float y) {
        const int32_t fx = ToFixed(x), fy = ToFixed(y);
        if (!runOpen_) [[unlikely]]
            OpenRun();
        if (!points_.PushBack(Point{fx, fy})) [[unlikely]]
            cellFailed_ = true;
        sorted_ = false;
        lastX_ = x;
        lastY_ = y;
    }
    void ClosePath() override;
    void Clear() override;
    float GetLastX() const override { return lastX_; }
    float GetLastY() const override { return lastY_; }
    void AddVertex(float x, float y) override { LineTo(x, y); }

    void SetFillRule(int32_t rule) { fillRule_ = rule; }
    int32_t GetFillRule() const { return fillRule_; }
    // table is 0 or 1.
    void SetGamma(uint32_t table, float gamma);
    float GetGamma(uint32_t table) const { return gamma_[table & 1]; }
    const uint8_t* GetGammaTable(uint32_t table) const { return gammaTable_[table & 1]; }

    // False when the outline left no cells; afterwards the bounds below are valid.
    bool SortCells();
    // Writes row minY + row: pixel x at dest + step * (x - minX), step copies of each byte.
    // Pixels without coverage are left untouched.
    void SweepScanline(uint32_t row, uint8_t* dest, uint32_t step, uint32_t gammaTable) const;

    int32_t GetMinX() const { return minX_; }
    int32_t GetMinY() const { return minY_; }
    int32_t GetMaxX() const { return maxX_; }
    int32_t GetMaxY() const { return maxY_; }
    uint32_t GetRowCount() const { return sorted_ ? uint32_t(maxY_ - minY_ + 1) : 0; }
    uint32_t GetCellCount() const { return cells_.Size(); }
    // Whether the last SortCells accumulated into the dense grid.
    bool IsDense() const { return dense_; }
    // Boxes of at most this many cells are accumulated densely.
    static constexpr uint32_t kDenseCellLimit = 256 * 256;

    // The tessellator's operations mean nothing here.
    void FinalizePath(uint32_t, uint32_t, bool, bool) override {}
    void Transform(const Matrix2x4&) override {}
    Matrix2x4& StretchTo(Matrix2x4& result, float, float, float, float) override { return result; }
    uint32_t GetVertexCount() const override { return 0; }
    uint32_t GetMeshCount() const override { return 0; }
    uint32_t GetMeshVertexCount(uint32_t) const override { return 0; }
    uint32_t GetMeshTriCount(uint32_t) const override { return 0; }
    uint32_t GetMesh(uint32_t, TessMesh&) const override { return 0; }
    uint32_t GetVertices(TessMesh&, TessVertex*, uint32_t) const override { return 0; }
    void GetTrianglesI16(uint32_t, uint16_t*, uint32_t, uint32_t) const override {}

private:
    struct Row {
        uint32_t first, count;
    };

    struct Point {
        int32_t x, y;
    };

    // Outline coordinates come from font files: beyond this many pixels 24.8 would overflow.
    static constexpr float kMaxCoord = float(1 << 22);
    static int32_t ToFixed(float v) {
        v = v == v ? v : 0.0f; // NaN
        v = v > -kMaxCoord ? v : -kMaxCoord;
        v = v < kMaxCoord ? v : kMaxCoord;
        // Scaling by a power of two is exact in float: no need to widen.
        return int32_t(v * 256.0f);
    }

    // The cell the line walk adds to: a pointer into the dense grid, or the current sorted cell.
    struct DenseCells;
    struct SparseCells;

    void OpenRun();
    template <class Cells> uint32_t WalkRuns(Cells& cells);
    void SetCell(int32_t ex, int32_t ey);
    void FlushCell();
    void ResetState();
    void CleanGrid();
    // Up to this many ints of the last box a whole clear beats clearing the touched cells.
    static constexpr size_t kCleanWholeGrid = 2 * 16 * 16;

    ArenaAllocator arena_;
    ArenaPagedArray<Cell, 16> cells_;
    ArenaArray<const Cell*> sortedCells_;
    ArenaArray<Row> rows_;
    // Runs of joined lines: a run starts at points_[runs_[i]] and ends before the next run.
    Array<Point> points_;
    Array<uint32_t> runs_;
    Array<int32_t> grid_;     // dense: cover and area per cell, rows of gridWidth_ cells; all
                              // zero but the cells of a dirty walk
    Array<uint64_t> touched_; // dense: a bit per cell written, rows of gridWords_ words
    uint32_t gridWidth_ = 0;
    uint32_t gridWords_ = 0;
    uint32_t gridRows_ = 0;
    bool gridDirty_ = false; // cells of the last dense walk are still in the grid
    bool dense_ = false;
    bool sorted_ = false;
    int32_t fillRule_ = NonZero;
    float gamma_[2] = {1.0f, 1.0f};
    uint8_t gammaTable_[2][256];
    bool linearGamma_[2] = {true, true};

    Cell cur_;
    int32_t minX_, minY_, maxX_, maxY_; // cells, set by SortCells
    bool runOpen_ = false;              // lines since the last move are in a run
    int32_t startX_ = 0, startY_ = 0;
    float lastX_ = 0.0f, lastY_ = 0.0f;
    bool cellFailed_ = false;
};

} // namespace Render
} // namespace Rediduduv
