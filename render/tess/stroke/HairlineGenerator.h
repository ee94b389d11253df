// Strokes thinner than about a pixel and a quarter: every centre line becomes a zero-width line
// of full coverage with a fringe on both sides whose coverage falls to zero at the hairline
// width. All centre lines of a stroke are first planarised together (cut where they cross or
// touch, duplicates merged) so that no part is covered twice and translucent hairlines stay
// even where they cross.
#pragma once

#include <cstdint>

#include "render/math/ToleranceParams.h"
#include "render/math/Types2D.h"
#include "render/tess/ArenaAllocator.h"
#include "render/tess/GeometryGenerator.h"

namespace Rediduduv {
namespace Render {

class HairlineGenerator final : public GeometryGenerator {
public:
    explicit HairlineGenerator(ArenaAllocator* arena);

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
    uint32_t GetMeshTriCount(uint32_t) const override { return triangles_.Size(); }
    uint32_t GetMesh(uint32_t mesh, TessMesh& out) const override;
    uint32_t GetVertices(TessMesh& query, TessVertex* out, uint32_t max) const override;
    void GetTrianglesI16(uint32_t mesh, uint16_t* out, uint32_t first, uint32_t count) const override;

    void SetToleranceParams(const ToleranceParams& params);
    // Builds the mesh from every path recorded since Clear.
    void Generate();

    float hairlineWidth = 0.5f;
    float yEpsilon = 0.0f;
    float intersectionEpsilon = 0.01f;

    struct OutVertex {
        float x, y;
        uint32_t onLine; // 1 graph vertex (full coverage), 0 fringe vertex
    };
    struct Triangle {
        uint32_t v[3];
    };
    struct DirectedEdge {
        uint32_t from, to;
        float angle;
        uint32_t visited;
    };
    // Planarised graph, for tests: vertices with onLine 1 and the directed edges.
    uint32_t GetDirectedEdgeCount() const { return directed_.Size(); }
    const DirectedEdge& GetDirectedEdge(uint32_t i) const { return directed_[i]; }
    const OutVertex& GetOutVertex(uint32_t i) const { return vertices_[i]; }
    uint32_t GetGraphVertexCount() const { return graphVertexCount_; }
    bool Failed() const { return failed_; }
    // Pseudo-angle of the direction (dx, dy): grows from -1 to 1 over one turn.
    static float PseudoAngle(float dx, float dy);

private:
    struct Segment {
        double x0, y0, x1, y1; // top and bottom (left and right for a horizontal one)
        uint32_t v0, v1;       // their graph vertices
        uint32_t horizontal;
        double xTop, xBottom;
    };
    struct Cut {
        uint32_t segment;
        uint32_t vertex;
        double key; // y along a sloped segment, x along a horizontal one
    };

    void Fail();
    bool Planarize();
    bool MergePoints(uint32_t n);
    bool AddSegments();
    bool SweepScanlines(uint32_t n);
    bool CutHorizontalRuns(double y, uint32_t runsBegin, uint32_t runsEnd);
    bool CutCrossingsInBand(double y, double yb, ArenaArray<double>& crossingsX,
                            ArenaArray<double>& crossingsY, ArenaArray<uint32_t>& crossingsV);
    // Graph edges: consecutive cuts along each segment.
    bool AddGraphEdges();
    double XAt(const Segment& s, double y) const;
    uint32_t NewGraphVertex(double x, double y);
    bool AddCut(uint32_t segment, double key, uint32_t vertex);
    bool Touch(uint32_t a, uint32_t b, double y);
    bool ScanlineContacts(double y);
    void WalkFace(uint32_t start);
    void EmitFringe(float d);
    void FringeJoin(PointF p, PointF q, PointF r, float l0, float l1, float d, uint32_t qi);
    uint32_t AddFringe(PointF p);
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    void ComputeBounds();

    ArenaAllocator* arena_;
    ArenaPagedArray<PointF, 16, 16> points_;
    ArenaPagedArray<uint64_t, 16, 16> paths_; // first | last << 32
    uint32_t pathStart_ = 0;
    ArenaPagedArray<OutVertex, 16, 16> vertices_;
    ArenaPagedArray<Triangle, 16, 16> triangles_;
    ArenaArray<uint32_t> order_;
    ArenaArray<uint32_t> pointVertex_;
    ArenaArray<Segment> segments_;
    ArenaArray<uint32_t> sorted_;
    ArenaArray<uint32_t> active_;
    ArenaArray<uint32_t> touching_;
    ArenaArray<double> touchX_;
    ArenaArray<Cut> cuts_;
    ArenaPagedArray<DirectedEdge, 16, 16> directed_;
    ArenaArray<uint32_t> loop_;
    ArenaArray<uint32_t> fringeFirst_;
    ArenaArray<uint32_t> fringeLast_;
    uint32_t graphVertexCount_ = 0;
    RectF bounds_;
    bool failed_ = false;
};

} // namespace Render
} // namespace Rediduduv
