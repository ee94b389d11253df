// MeshGenerator: the generators and arenas one thread uses to turn shape layers into meshes and
// to measure strokes exactly: the fill tessellator, the stroker, the stroke path collector and a
// contour collector for outline bounds and point tests. One thread at a time.
#pragma once

#include <cstdint>

#include "render/math/Types2D.h"
#include "render/tess/ArenaAllocator.h"
#include "render/tess/GeometryGenerator.h"
#include "render/tess/Tessellator.h"
#include "render/tess/stroke/StrokePathCollector.h"
#include "render/tess/stroke/Stroker.h"

namespace Rediduduv {
namespace Render {

// Collects closed contours (stroke outlines, flattened centre lines) for bounds and point tests.
class ContourCollector final : public GeometryGenerator {
public:
    explicit ContourCollector(ArenaAllocator* arena) : arena_(arena), points_(arena), ends_(arena) {}

    void Clear() override;
    float GetLastX() const override { return points_.Empty() ? 0.0f : points_[points_.Size() - 1].x; }
    float GetLastY() const override { return points_.Empty() ? 0.0f : points_[points_.Size() - 1].y; }
    void AddVertex(float x, float y) override;
    void ClosePath() override {}
    void FinalizePath(uint32_t, uint32_t, bool, bool) override;
    void Transform(const Matrix2x4&) override {}
    Matrix2x4& StretchTo(Matrix2x4& result, float, float, float, float) override {
        result = Matrix2x4::Identity;
        return result;
    }
    uint32_t GetVertexCount() const override { return 0; }
    uint32_t GetMeshCount() const override { return 0; }
    uint32_t GetMeshVertexCount(uint32_t) const override { return 0; }
    uint32_t GetMeshTriCount(uint32_t) const override { return 0; }
    uint32_t GetMesh(uint32_t, TessMesh&) const override { return 0; }
    uint32_t GetVertices(TessMesh&, TessVertex*, uint32_t) const override { return 0; }
    void GetTrianglesI16(uint32_t, uint16_t*, uint32_t, uint32_t) const override {}

    // Expands r by every point collected.
    void ExpandBounds(RectF* r) const;
    // Non-zero winding of the finished contours (each taken as closed).
    bool ContainsPoint(float x, float y) const;
    // Whether the point lies within width / 2 of a segment of the open polylines, measured across
    // the segment, or of one of their points.
    bool NearPoint(float x, float y, float width) const;
    uint32_t GetPointCount() const { return points_.Size(); }

private:
    ArenaAllocator* arena_;
    ArenaPagedArray<PointF, 64> points_;
    ArenaPagedArray<uint32_t> ends_; // one past the last point of each contour
    uint32_t start_ = 0;
};

class MeshGenerator {
public:
    explicit MeshGenerator(Heap* heap = nullptr);
    MeshGenerator(const MeshGenerator&) = delete;
    MeshGenerator& operator=(const MeshGenerator&) = delete;

    // Every generator emptied and every arena page returned.
    void ClearAll();

    ArenaAllocator workArena, outputArena, strokeArena, pathArena, contourArena;
    Tessellator tessellator;
    Stroker stroker;
    StrokePathCollector pathCollector;
    ContourCollector contours;

    // The generator set of the calling thread, made on first use; used where the HAL has none.
    static MeshGenerator* ForThisThread();
};

} // namespace Render
} // namespace Rediduduv
