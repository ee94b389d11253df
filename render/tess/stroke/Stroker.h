// Turns a centre line into the outline polygon of a stroke: an offset contour on each side,
// joins at the inner vertices and caps at the ends of an open line. The outline goes vertex
// by vertex to a target generator, as a rule the fill tessellator; nothing is triangulated
// here. The centre line arrives through the generator interface, so the curve flatteners can
// feed it directly.
#pragma once

#include <cstdint>

#include "render/math/ToleranceParams.h"
#include "render/math/Types2D.h"
#include "render/tess/ArenaAllocator.h"
#include "render/tess/GeometryGenerator.h"

namespace Rediduduv {
namespace Render {

enum StrokeJoin : int32_t { MiterJoin = 0, MiterBevelJoin = 1, RoundJoin = 2, BevelJoin = 3 };
enum StrokeCap : int32_t { NoCap = 0, SquareCap = 1, RoundCap = 2 };

struct StrokeVertex {
    float x, y;
    float dist; // length of the segment to the next vertex (the closing one for the last)
};

// Centre-line vertices; no two consecutive ones coincide.
class StrokeVertexList {
public:
    explicit StrokeVertexList(ArenaAllocator* arena) : v_(arena) {}
    // False when the point repeats the last one (or is NaN) and was dropped, or on no memory.
    bool AddVertex(float x, float y, float dist = 0.0f);
    // Closes the line; true when its last vertex repeated the first and more than two remain.
    bool Close();
    uint32_t Size() const { return v_.Size(); }
    StrokeVertex& operator[](uint32_t i) { return v_[i]; }
    const StrokeVertex& operator[](uint32_t i) const { return v_[i]; }
    void Clear() { v_.Reset(); }

private:
    ArenaPagedArray<StrokeVertex, 16, 16> v_;
};

class Stroker final : public GeometryGenerator {
public:
    explicit Stroker(ArenaAllocator* arena) : arena_(arena), vertices_(arena) {}

    void Clear() override;
    float GetLastX() const override;
    float GetLastY() const override;
    void AddVertex(float x, float y) override;
    void ClosePath() override;
    void FinalizePath(uint32_t, uint32_t, bool, bool) override {}
    void Transform(const Matrix2x4&) override {}
    Matrix2x4& StretchTo(Matrix2x4& result, float, float, float, float) override;
    uint32_t GetVertexCount() const override { return 0; }
    uint32_t GetMeshCount() const override { return 0; }
    uint32_t GetMeshVertexCount(uint32_t) const override { return 0; }
    uint32_t GetMeshTriCount(uint32_t) const override { return 0; }
    uint32_t GetMesh(uint32_t, TessMesh&) const override { return 0; }
    uint32_t GetVertices(TessMesh&, TessVertex*, uint32_t) const override { return 0; }
    void GetTrianglesI16(uint32_t, uint16_t*, uint32_t, uint32_t) const override {}

    void SetToleranceParams(const ToleranceParams& params);
    // Emits the outline of the current centre line into target and empties the line.
    void GenerateStroke(GeometryGenerator& target);
    // Emits one offset contour of a closed centre line (pass 2 when reverse) and empties it.
    void GenerateOffsetContour(GeometryGenerator& target, bool reverse);

    uint32_t GetLineVertexCount() const { return vertices_.Size(); }
    bool IsClosed() const { return closed != 0; }

    // Style, set directly by the caller. width is half the visible stroke width.
    float width = 1.0f;
    int32_t lineJoin = RoundJoin;
    int32_t startCap = RoundCap;
    int32_t endCap = RoundCap;
    float miterLimit = 3.0f;
    float curveTolerance = 1.0f;
    float intersectionEpsilon = 0.01f;
    uint8_t closed = 0;

    // Most points one round join or cap may add: a tolerance of 0 would otherwise ask for an
    // unbounded number.
    static constexpr uint32_t kMaxArcPoints = 1024;

private:
    void Emit(float x, float y) { target_->AddVertex(x, y); }
    void EndContour();
    void AddJoin(const StrokeVertex& c0, const StrokeVertex& c1, const StrokeVertex& c2, float len0,
                 float len1);
    void AddMiter(const StrokeVertex& c0, const StrokeVertex& c1, const StrokeVertex& c2, PointF d1,
                  PointF d2, int32_t mode, float limit, float eps, float db);
    void AddArc(const StrokeVertex& o, PointF d1, PointF d2);
    void AddCap(const StrokeVertex& e, const StrokeVertex& p, float len, int32_t cap);
    uint32_t ArcSteps(float angle) const;
    PointF Offset(const StrokeVertex& a, const StrokeVertex& b, float len) const;
    void JoinPass(bool reverse);

    ArenaAllocator* arena_;
    StrokeVertexList vertices_;
    GeometryGenerator* target_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
