// Fill tessellation: paths with a fill style on each side go in, triangle meshes with 16-bit
// indices come out. A scan-beam sweep cuts the visible area into y-monotone pieces of one
// style each; each piece is cut into triangles; triangles are grouped into meshes by style.
#pragma once

#include <cstdint>

#include "render/math/ToleranceParams.h"
#include "render/math/Types2D.h"
#include "render/tess/ArenaAllocator.h"
#include "render/tess/GeometryGenerator.h"

namespace Rediduduv {
namespace Render {

struct TessPath {
    uint32_t first, last; // point indices, last inclusive
    uint32_t leftStyle, rightStyle;
    uint32_t kind; // 0 general, 1 lone closed triangle, 2 lone closed convex quadrilateral
};

struct TessTriangle {
    uint32_t idx0, idx1, idx2; // indices in the output vertices
    uint32_t spare[3];
};

struct TessSegment {
    uint32_t start; // upper point; the lower one is start + the chain's dir
    float slope;
};

// A maximal run of a path whose y strictly increases, with the sweep's state for it.
struct TessChain {
    uint32_t current, lastSegment;
    float topY;
    int16_t dir;
    uint16_t ended;
    uint32_t styleA, styleB;
    // Current segment, upper and lower point.
    double sx, sy, ex, ey, dxdy;
    double xTop, xBottom, key;
    uint32_t vertexLevel, vertex; // output vertex at a level (cache)
    uint32_t bendLevel;           // level at which the current segment started
    uint32_t piece;               // piece right of this chain in the last sub-beam
    uint32_t pieceLeft;           // piece left of it
};

struct TessPieceNode {
    uint32_t vertex; // bit 31: on the piece's left side
    uint32_t vertex2;
    uint32_t next; // 0xFFFFFFFF ends
    uint32_t spare;
};

struct TessPiece {
    uint32_t head, tail;
    uint32_t style;
    uint32_t firstTriangle, triangleCount, mesh;
    TessChain* leftChain;
    TessChain* rightChain;
    uint32_t stamp;
    uint32_t level; // the level it opened at
    // Vertices of the level between the two chains along the top and the bottom edge (in
    // edgeVertices_, left to right, just after the edge's left end and before its right end),
    // kept with edge anti-aliasing only.
    uint32_t topFirst, topCount, bottomFirst, bottomCount;
};

class Tessellator final : public GeometryGenerator {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    Tessellator(ArenaAllocator* workArena, ArenaAllocator* outputArena);
    ~Tessellator() override = default;

    // GeometryGenerator
    void Clear() override;
    float GetLastX() const override;
    float GetLastY() const override;
    void AddVertex(float x, float y) override;
    void ClosePath() override;
    void FinalizePath(uint32_t leftStyle, uint32_t rightStyle, bool leftComplex, bool rightComplex) override;
    void Transform(const Matrix2x4& m) override;
    Matrix2x4& StretchTo(Matrix2x4& result, float x1, float y1, float x2, float y2) override;
    uint32_t GetVertexCount() const override;
    uint32_t GetMeshCount() const override;
    uint32_t GetMeshVertexCount(uint32_t mesh) const override;
    uint32_t GetMeshTriCount(uint32_t mesh) const override;
    uint32_t GetMesh(uint32_t mesh, TessMesh& out) const override;
    uint32_t GetVertices(TessMesh& query, TessVertex* out, uint32_t max) const override;
    // The same, with each vertex's second ramp (0 unless coverage is taken from distances).
    uint32_t GetVertices(TessMesh& query, TessVertex* out, uint8_t* secondRamp, uint32_t max) const;
    void GetTrianglesI16(uint32_t mesh, uint16_t* out, uint32_t first, uint32_t count) const override;

    // 0 non-zero, 1 even-odd, 2 non-zero with every path reduced to inside/outside.
    void SetFillRule(int32_t rule);
    // With edge anti-aliasing and one style (fill rule 2, a stroke's union): where the outline
    // allows it (no vertex on it twice, no outward turn over 120 degrees), the triangles are
    // moved out onto the outline's offset and carry two ramps a corner, from which the fragment
    // program works each pixel's coverage (`GetSecondRamp`); no band is added. Elsewhere, and
    // for fills of several styles, the band. Cleared by Clear.
    void SetDistanceCoverage(bool on) { distanceCoverage_ = on; }
    // Whether the last tessellation took coverage from distances.
    bool UsedDistanceCoverage() const { return usedDistance_; }
    void SetEdgeAAWidth(float width);
    void SetToleranceParams(const ToleranceParams& params);
    // splitMeshes asks for meshes under the vertex limit; a mesh past 65535 vertices is split
    // whatever the flag, since its indices could not be written.
    void Tessellate(bool splitMeshes = false);

    int32_t GetFillRule() const { return fillRule_; }
    bool IsSingleStyle() const { return singleStyle_ != 0; }
    float GetEpsilon() const { return epsilon_; }
    float GetEdgeAAWidth() const { return edgeAAWidth_; }
    bool HasEdgeAA() const { return edgeAA_ != 0; }
    uint32_t GetMaxMeshVertices() const { return maxMeshVertices_; }
    // Lower limit for tests of the splitting; clamped to 3..65534.
    void SetMaxMeshVertices(uint32_t n);
    // True when the last tessellation ran out of memory and left the empty output.
    bool Failed() const { return failed_; }
    const RectF& GetBounds() const { return bounds_; }
    const TessVertex& GetOutVertex(uint32_t i) const { return outVertices_[i]; }
    uint8_t GetSecondRamp(uint32_t i) const { return i < secondRamp_.Size() ? secondRamp_[i] : 0; }
    // Output vertex index of a triangle corner (for tests and the mesh consumer).
    const TessTriangle& GetTriangle(uint32_t mesh, uint32_t i) const { return triangles_[mesh].array[i]; }
    uint32_t GetPieceCount() const { return pieces_.Size(); }
    uint32_t GetPathCount() const { return paths_.Size(); }
    uint32_t GetPathKind(uint32_t i) const { return paths_[i].kind; }
    uint32_t GetPointCount() const { return points_.Size(); }

    // Work of the last sweep: the chains visited in each beam and sub-beam plus the crossings
    // found. Paths that cross themselves many times make it grow with the square of the points
    // (and the time with the cube); past the limit the sweep stops and the paths are drawn on
    // rows instead: each path becomes a staircase through the points where it crosses the
    // rows' centre lines, so the winding on every centre line is exact and nothing crosses
    // inside a row. That sweep's work is linear in those crossing points. A path that would
    // need rows coarser than a quarter of its height is left out (GetRowHeight answers 0).
    uint64_t GetSweepWork() const { return sweepWork_; }
    bool DrewOnRows() const { return drewOnRows_; }
    // The limit for paths of this many points; 0 in SetWorkLimit restores it, tests set less.
    static uint64_t WorkLimitFor(uint32_t points);
    void SetWorkLimit(uint64_t limit) { workLimit_ = limit; }
    // Height of the rows of the last fallback (0 without one).
    double GetRowHeight() const { return rowHeight_; }

private:
    friend class TessDistanceEdges;
    friend class TessMultiStyleBand;

    static constexpr uint32_t kTessLeftMark = 0x80000000u;
    static constexpr uint32_t kTessVertexMask = 0x0FFFFFFFu;
    // An outline edge of one style whose reverse another piece has: it lies inside the fill.
    static constexpr uint32_t kOutlineInner = 0x40000000u;

    using TriangleArray = ArenaPagedArrayBase<TessTriangle, 16, 16>;
    struct TriangleArrayBox {
        TriangleArray array;
    };
    struct LevelVertex {
        double x;
        uint32_t vertex;
    };
    struct Span {
        TessChain* left;
        TessChain* right;
        uint32_t style;
    };
    struct StackEntry {
        uint32_t node;
        PointF p;
    };

    void Fail();
    void RegisterStyle(uint32_t style, bool complex);
    uint32_t ClassifyFirstPath(uint32_t s, uint32_t n) const;
    void ResetBounds();
    void ComputeBoundsFromOutput();

    // Sweep.
    void Sweep();
    bool OverWork() const { return sweepWork_ > sweepLimit_; }
    void SweepOnRows();
    bool BuildChains(const TessPath& path);
    bool AddChain(uint32_t p, uint32_t k, int dir, const TessPath& path);
    void LoadSegment(TessChain& c);
    double XAt(const TessChain& c, double y) const;
    uint32_t NewLevel(double y);
    uint32_t ChainVertex(TessChain& c);
    uint32_t FindLevelVertex(double x, uint32_t& lo) const;
    void TakePassedVertices();
    void ProcessSubBeam(double la, double lb, bool multi);
    void ContinueBeam();
    uint32_t LevelPosition(uint32_t v, double x) const;
    void LevelEdge(TessPiece& piece, bool top);
    uint32_t NewPiece(uint32_t style);
    void AppendNode(TessPiece& piece, uint32_t v, bool left);

    // Meshes and triangles.
    bool AddMesh(const TessMesh& m);
    uint32_t MeshForStyle(uint32_t s);
    uint32_t MeshForStylePair(uint32_t a, uint32_t b);
    uint32_t AssignVertex(uint32_t mesh, uint32_t v, uint32_t style, uint32_t flags);
    uint32_t AssignVertexStyles(uint32_t mesh, uint32_t v, uint32_t style1, uint32_t style2, uint32_t flags,
                                bool matchFlags);
    void TessellateFastPath(const TessPath& path, uint32_t count);
    void RewindWork();
    void TriangulatePiece(TessPiece& piece);
    void TriangulateRun();
    bool TriangulateConvex(uint32_t head);
    void EmitTriangle(const StackEntry& a, const StackEntry& b, const StackEntry& c);
    void NumberVertices();
    bool SplitMeshes();
    struct OutlineEdge {
        uint32_t from, to;
    };
    using OutlineEdges = ArenaPagedArray<OutlineEdge, 16, 16>;
    // The single style's outline: every piece's edges sorted by start, those between two
    // pieces marked (kOutlineInner).
    void CollectSingleStyleOutline(OutlineEdges& edges);
    static uint32_t FirstOutlineEdgeFrom(const OutlineEdges& edges, uint32_t n, uint32_t v);
    void AddSingleStyleBand();
    // The single style's edges from distances (TessDistanceEdges); false, with the sweep's
    // triangles and vertices put back, where the outline does not allow it.
    bool AddDistanceEdges();
    uint32_t FindAssigned(uint32_t mesh, uint32_t v, uint32_t style) const;
    void SplitLevelEdges(TessPiece& piece);
    uint32_t JoinOuter(uint32_t a, uint32_t b, uint32_t c);
    uint32_t AddBandVertex(PointF p);
    void AddBandTriangle(uint32_t a, uint32_t b, uint32_t c);
    bool SplitMesh(uint32_t m);

    ArenaAllocator* work_;
    ArenaAllocator* out_;
    int32_t fillRule_ = 0;
    float epsilon_ = 0.0f;
    uint8_t epsilonSet_ = 0;
    uint8_t singleStyle_ = 0;
    uint8_t hasComplex_ = 0;
    uint8_t edgeAA_ = 1;
    bool failed_ = false;
    bool distanceCoverage_ = false;
    bool usedDistance_ = false;
    uint32_t maxMeshVertices_ = 0xFFFE;
    ArenaArray<uint32_t> complexStyles_;
    uint32_t maxStyle_ = 0;
    ArenaPagedArray<TessPath, 16, 4> paths_;
    ArenaPagedArray<PointF, 16, 16> points_;
    uint32_t pathStart_ = 0;

    // Sweep state (work arena).
    ArenaPagedArray<TessSegment, 16, 16> segments_;
    ArenaPagedArray<TessChain, 16, 16> chains_;
    ArenaArray<TessChain*> sortedChains_;
    ArenaArray<float> scanlines_;
    ArenaArray<uint32_t> order_;
    ArenaArray<TessChain*> active_;
    ArenaArray<TessChain*> bends_;
    ArenaArray<double> crossings_;
    ArenaArray<int32_t> winding_;
    ArenaArray<uint64_t> present_;      // a bit per style whose winding is not zero
    ArenaArray<uint64_t> presentWords_; // a bit per word of present_ that is not zero
    ArenaArray<LevelVertex> levelVertices_;
    ArenaArray<Span> spans_;
    ArenaArray<uint32_t> prevPieces_;
    ArenaArray<uint32_t> curPieces_;
    uint32_t level_ = 0;
    float levelY_ = 0.0f;
    double levelYD_ = 0.0;
    uint32_t subBeam_ = 0;
    uint64_t sweepWork_ = 0;
    uint64_t sweepLimit_ = ~uint64_t(0);
    uint64_t workLimit_ = 0;
    double rowHeight_ = 0.0;
    bool drewOnRows_ = false;

    // Output.
    ArenaPagedArray<TessPiece, 16, 16> pieces_;
    ArenaPagedArray<TessPieceNode, 16, 16> nodes_;
    ArenaPagedArray<uint32_t, 16, 16> edgeVertices_;
    ArenaPagedArray<TessVertex, 16, 16> outVertices_;
    ArenaPagedArray<uint8_t, 16, 16> secondRamp_; // beside outVertices_ when usedDistance_
    ArenaArray<uint16_t> stylePairs_;
    ArenaPagedArray<TessMesh, 16, 4> meshes_;
    ArenaArray<TriangleArrayBox> triangles_;
    RectF bounds_;
    uint32_t currentStyle_ = 0;
    uint32_t currentMesh_ = 0;
    uint32_t currentFlags_ = 2;
    float edgeAAWidth_ = 0.5f;
    float intersectionEpsilon_ = 0.01f;
    ArenaArray<StackEntry> stack_;
};

} // namespace Render
} // namespace Rediduduv
