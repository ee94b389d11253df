// Builds the mesh of an opaque stroke directly: along the centre line a strip of an opaque core
// and, on each side, a fringe whose outer vertices are transparent, so the edges are
// anti-aliased by vertex coverage. Triangles of different segments may overlap, which is why
// only opaque strokes come here. Core and fringe widths and styles may differ per side.
#pragma once

#include <cstdint>

#include "render/math/ToleranceParams.h"
#include "render/math/Types2D.h"
#include "render/tess/ArenaAllocator.h"
#include "render/tess/GeometryGenerator.h"
#include "render/tess/stroke/Stroker.h"

namespace Rediduduv {
namespace Render {

class StrokeGenerator final : public GeometryGenerator {
public:
    explicit StrokeGenerator(ArenaAllocator* arena);

    void Clear() override;
    float GetLastX() const override;
    float GetLastY() const override;
    void AddVertex(float x, float y) override;
    void ClosePath() override;
    void FinalizePath(uint32_t, uint32_t, bool, bool) override;
    void Transform(const Matrix2x4& m) override;
    Matrix2x4& StretchTo(Matrix2x4& result, float x1, float y1, float x2, float y2) override;
    uint32_t GetVertexCount() const override { return vertices_.Size(); }
    uint32_t GetMeshCount() const override { return triangles_.Size() ? 1 : 0; }
    uint32_t GetMeshVertexCount(uint32_t) const override { return vertices_.Size(); }
    uint32_t GetMeshTriCount(uint32_t) const override { return triangles_.Size() / 3; }
    uint32_t GetMesh(uint32_t mesh, TessMesh& out) const override;
    uint32_t GetVertices(TessMesh& query, TessVertex* out, uint32_t max) const override;
    void GetTrianglesI16(uint32_t mesh, uint16_t* out, uint32_t first, uint32_t count) const override;

    void SetToleranceParams(const ToleranceParams& params);
    bool Failed() const { return failed_; }

    int32_t lineJoin = RoundJoin;
    int32_t startCap = RoundCap;
    int32_t endCap = RoundCap;
    float miterLimit = 3.0f;
    uint32_t leftStyle = 1, rightStyle = 1;
    float leftWidth = 0.0f, rightWidth = 0.0f;         // opaque core on each side
    float leftEdgeWidth = 0.5f, rightEdgeWidth = 0.5f; // fringe beyond the core
    float curveTolerance = 1.0f;
    float intersectionEpsilon = 0.01f;
    uint8_t closed = 0;

    struct OutVertex {
        float x, y;
        uint16_t style;
        uint16_t inner; // 1 core, 0 fringe
    };
    const OutVertex& GetOutVertex(uint32_t i) const { return vertices_[i]; }

    // Most steps one round join or cap may take: a tolerance of 0 would ask for unboundedly many.
    static constexpr uint32_t kMaxArcSteps = 1024;

private:
    struct Widths {
        float w[2], o[2], k[2];
        float wa, oa, ratio;
        int wider; // 0 left, 1 right
        bool core[2], fringe[2], separate;
    };
    struct Section {
        int32_t core[2];  // left, right
        int32_t outer[2]; // left, right
    };
    struct Join {
        PointF q;
        PointF n0, n1;   // unit normals of the previous and next segments
        PointF outer[2]; // outer join point per side
        float miter[2];
        float bevelCore[2], bevelOuter[2];
        int outerSide;
        bool turnBack;
        bool marked;
    };

    void Fail();
    void ComputeWidths();
    Join ComputeJoin(const StrokeVertex& q0, const StrokeVertex& q1, PointF q2, float len0, float len1) const;
    int32_t AddV(PointF p, int side, bool inner);
    void AddTri(int32_t a, int32_t b, int32_t c);
    Section MakeSection(PointF c, PointF n);
    void Connect(const Section& a, const Section& b);
    void EmitJoin(const Join& j);
    void EmitMiterOrBevel(const Join& j, int32_t mode, bool forceBevel);
    void EmitRound(const Join& j);
    void StepPair(const Join& j, int s, PointF core, PointF outer, Section& sec);
    void EmitButtCap(PointF c, PointF n, PointF t, bool atStart);
    void EmitRoundCap(PointF c, PointF n, PointF t, bool atStart);
    uint32_t ArcSteps(float angle, float radius) const;
    void ComputeBounds();

    ArenaAllocator* arena_;
    StrokeVertexList line_;
    ArenaPagedArray<OutVertex, 16, 16> vertices_;
    ArenaPagedArray<uint32_t, 16, 16> triangles_; // three indices per triangle
    ArenaArray<Join> joins_;
    Section last_{};
    Widths wd_{};
    RectF bounds_;
    bool failed_ = false;
};

} // namespace Render
} // namespace Rediduduv
