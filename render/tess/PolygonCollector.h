// The simplest generator: records closed polygons of at least three points, with no styles,
// tessellation or meshes. Its owner reads the points and polygon records directly.
#pragma once

#include <cstdint>

#include "render/math/Types2D.h"
#include "render/tess/ArenaAllocator.h"
#include "render/tess/GeometryGenerator.h"

namespace Rediduduv {
namespace Render {

struct PolygonRecord {
    uint32_t first; // index of its first point
    uint32_t count; // points, a closing copy of the first included
};

class PolygonCollector final : public GeometryGenerator {
public:
    explicit PolygonCollector(ArenaAllocator* arena) : points_(arena), polygons_(arena) {}

    void Clear() override;
    float GetLastX() const override;
    float GetLastY() const override;
    void AddVertex(float x, float y) override;
    void ClosePath() override;
    void FinalizePath(uint32_t, uint32_t, bool, bool) override { Finalize(); }
    void Transform(const Matrix2x4&) override {}
    Matrix2x4& StretchTo(Matrix2x4& result, float, float, float, float) override;
    uint32_t GetVertexCount() const override { return 0; }
    uint32_t GetMeshCount() const override { return 0; }
    uint32_t GetMeshVertexCount(uint32_t) const override { return 0; }
    uint32_t GetMeshTriCount(uint32_t) const override { return 0; }
    uint32_t GetMesh(uint32_t, TessMesh&) const override { return 0; }
    uint32_t GetVertices(TessMesh&, TessVertex*, uint32_t) const override { return 0; }
    void GetTrianglesI16(uint32_t, uint16_t*, uint32_t, uint32_t) const override {}

    // Ends the polygon: fewer than three points are dropped and their number returned;
    // otherwise the polygon is recorded and the start of the next one returned.
    uint32_t Finalize();

    uint32_t GetPointCount() const { return points_.Size(); }
    const PointF& GetPoint(uint32_t i) const { return points_[i]; }
    uint32_t GetPolygonCount() const { return polygons_.Size(); }
    const PolygonRecord& GetPolygon(uint32_t i) const { return polygons_[i]; }
    // True when an append ran out of memory since the last Clear; what was lost is dropped.
    bool Failed() const { return failed_; }

private:
    ArenaPagedArray<PointF, 16, 16> points_;
    ArenaPagedArray<PolygonRecord, 4, 4> polygons_;
    uint32_t pathStart_ = 0;
    bool failed_ = false;
};

} // namespace Render
} // namespace Rediduduv
