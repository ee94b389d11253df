// Vertical grid fitting of raster glyphs: the outline is collected as int16 points at a fixed
// resolution per em, horizontal edges are found and a row remap table moves bottom edges to
// the nearest pixel line and top edges (x-height and cap height as a whole) up to one.
#pragma once

#include <cstdint>

#include "render/tess/ArenaAllocator.h"
#include "render/tess/GeometryGenerator.h"

namespace Rediduduv {
class Heap;

namespace Render {

class Rasterizer;

class GlyphFitter : public GeometryGenerator {
public:
    struct FitPoint {
        int16_t x, y;
    };
    struct FitContour {
        uint32_t first, count;
    };

    // A null heap means the global heap.
    explicit GlyphFitter(Heap* heap = nullptr);
    ~GlyphFitter() override;
    GlyphFitter(const GlyphFitter&) = delete;
    GlyphFitter& operator=(const GlyphFitter&) = delete;

    void SetResolution(int32_t res) { res_ = res; }
    int32_t GetResolution() const { return res_; }

    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    void ClosePath() override;
    void Clear() override;
    float GetLastX() const override { return lastX_; }
    float GetLastY() const override { return lastY_; }
    void AddVertex(float x, float y) override { LineTo(x, y); }

    // verticalPixels is the pixel size the rows are fitted to; horizontalPixels 0 leaves x alone.
    void Fit(int32_t verticalPixels, int32_t horizontalPixels, int32_t xHeight, int32_t capHeight);

    // A point's fitted y (rows outside the table stay).
    int32_t MapY(int32_t y) const {
        int64_t i = int64_t(y) - minY_;
        return i >= 0 && i < int64_t(vTable_.Size()) ? vTable_[uint64_t(i)] + minY_ : y;
    }
    // Sends every contour of more than two points, fitted, to the rasterizer as
    // (x * xFactor / step, -y / step) pixels.
    void EmitTo(Rasterizer& r, float xFactor) const;

    uint32_t GetContourCount() const { return contours_.Size(); }
    const FitContour& GetContour(uint32_t i) const { return contours_[i]; }
    const FitPoint& GetPoint(uint32_t i) const { return points_[i]; }
    int32_t GetStep() const { return stepY_; }
    int16_t GetMinY() const { return minY_; }
    int16_t GetMaxY() const { return maxY_; }
    int32_t GetOrientation() const { return orientation_; }
    uint32_t GetSnapPairCount() const { return pairs_.Size(); }
    // (from, to) of a snap pair.
    void GetSnapPair(uint32_t i, int32_t& from, int32_t& to) const {
        from = pairs_[i].from;
        to = pairs_[i].to;
    }

    // The tessellator's operations mean nothing here.
    void FinalizePath(uint32_t, uint32_t, bool, bool) override {}
    void Transform(const Matrix2x4&) override {}
    Matrix2x4& StretchTo(Matrix2x4& result, float, float, float, float) override { return result; }
    uint32_t GetVertexCount() const override { return points_.Size(); }
    uint32_t GetMeshCount() const override { return 0; }
    uint32_t GetMeshVertexCount(uint32_t) const override { return 0; }
    uint32_t GetMeshTriCount(uint32_t) const override { return 0; }
    uint32_t GetMesh(uint32_t, TessMesh&) const override { return 0; }
    uint32_t GetVertices(TessMesh&, TessVertex*, uint32_t) const override { return 0; }
    void GetTrianglesI16(uint32_t, uint16_t*, uint32_t, uint32_t) const override {}

private:
    struct SnapPair {
        int32_t from, to;
    };

    void AppendPoint(float x, float y);
    void DropClosingPoints();
    void ComputeBounds();
    void MarkEdges();
    void BuildSnapTable(int32_t step, int32_t end, int32_t xHeight, int32_t capHeight);

    ArenaAllocator arena_;
    ArenaPagedArray<FitPoint, 16> points_;
    ArenaPagedArray<FitContour, 4> contours_;
    ArenaArray<uint8_t> rowFlags_;
    ArenaPagedArray<SnapPair, 16> pairs_;
    ArenaArray<int16_t> vTable_;

    int32_t res_ = 1024;
    int32_t resSnapped_ = 1024;
    int32_t unitsPerPixelX_ = 1;
    int32_t stepY_ = 1;
    int16_t minX_, minY_, maxX_, maxY_;
    int32_t orientation_ = 1;
    float startX_ = 0.0f, startY_ = 0.0f, lastX_ = 0.0f, lastY_ = 0.0f;
    bool failed_ = false;
};

} // namespace Render
} // namespace Rediduduv
