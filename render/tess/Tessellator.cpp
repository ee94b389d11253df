/*
 * Turns closed paths, each with a style on its left and on its right, into indexed triangle
 * meshes. Points gather in points_, FinalizePath makes a path of them, and Tessellate either emits
 * a lone simple shape directly or sweeps all paths into pieces, triangulates these, adds
 * anti-aliased edges, numbers the vertices and splits meshes that are too large. Up to the
 * numbering a vertex's index links the copies of one point made for different meshes and styles;
 * afterwards it is the vertex's number in its mesh, so copies must be looked up or made before
 * that. An error sets failed_, which Clear resets, and leaves a single empty mesh as the output.
 */
#include "render/tess/Tessellator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "kernel/log/Log.h"
#include "render/math/Geometry.h"
#include "render/tess/TessDistanceEdges.h"
#include "render/tess/TessMultiStyleBand.h"

namespace Rediduduv {
namespace Render {

namespace {
// Bounds of nothing are turned inside out, so the first vertex taken in by min and max replaces
// all four sides, and StretchTo can tell from x1 >= x2 that they still have to be computed.
constexpr float kTessEmptyMin = 1e30f;
constexpr float kTessEmptyMax = -1e30f;
// Indices of a mesh are 16-bit: a mesh may hold no more vertices than this.
constexpr uint32_t kTessIndexLimit = 0xFFFF;
// Convex pieces of this many corners or more are cut by halving; smaller ones gain nothing.
constexpr uint32_t kConvexCorners = 6;
// A corner whose edges turn by less than this sine counts as straight.
constexpr double kConvexMinSine = 1e-3;
} // namespace

// What has to outlive RewindWork sits in the output arena. That includes complexStyles_, although
// it is filled with the paths: MeshForStyle still reads it during triangulation, after the work
// arena was rewound.
Tessellator::Tessellator(ArenaAllocator* workArena, ArenaAllocator* outputArena)
    : work_(workArena), out_(outputArena), complexStyles_(outputArena), paths_(workArena), points_(workArena),
      segments_(workArena), chains_(workArena), sortedChains_(workArena), scanlines_(workArena),
      order_(workArena), active_(workArena), bends_(workArena), crossings_(workArena), winding_(workArena),
      present_(workArena), presentWords_(workArena), levelVertices_(workArena), spans_(workArena),
      prevPieces_(workArena), curPieces_(workArena), pieces_(outputArena), nodes_(outputArena),
      edgeVertices_(outputArena), outVertices_(outputArena), secondRamp_(outputArena),
      stylePairs_(outputArena), meshes_(outputArena), triangles_(workArena), stack_(workArena) {
    ResetBounds();
}

void Tessellator::ResetBounds() {
    bounds_ = RectF(kTessEmptyMin, kTessEmptyMin, kTessEmptyMax, kTessEmptyMax);
}

// Only the first failure is logged. Nothing is thrown, so a caller runs on until it next tests
// failed_ and must not count on the element it tried to add.
void Tessellator::Fail() {
    if (!failed_)
        Log::LogMessageById(&kLogTypeError, "Tessellator: out of memory; the fill is left empty");
    failed_ = true;
}

// Forgets paths, styles, output and failure. The fill rule, the tolerances, the edge width and the
// mesh size limit are settings and stay as they were.
void Tessellator::Clear() {
    pathStart_ = 0;
    hasComplex_ = 0;
    maxStyle_ = 0;
    failed_ = false;
    distanceCoverage_ = false;
    usedDistance_ = false;
    ResetBounds();
    complexStyles_.Reset();
    paths_.Reset();
    points_.Reset();
    RewindWork();
    pieces_.Reset();
    nodes_.Reset();
    edgeVertices_.Reset();
    outVertices_.Reset();
    secondRamp_.Reset();
    stylePairs_.Reset();
    meshes_.Reset();
    triangles_.Reset();
    stack_.Reset();
    // The arenas come last: the arrays above hold memory from them and have to let go of it first.
    work_->Release();
    out_->Release();
}

float Tessellator::GetLastX() const {
    return points_.Empty() ? 0.0f : points_[points_.Size() - 1].x;
}

float Tessellator::GetLastY() const {
    return points_.Empty() ? 0.0f : points_[points_.Size() - 1].y;
}

void Tessellator::AddVertex(float x, float y) {
    if (!points_.Push(PointF(x, y)))
        Fail();
}

// With fewer than three points there is nothing to close. A path that already ends on its first
// point gets no second copy, so a closed triangle has four points either way, the count
// ClassifyFirstPath looks for.
void Tessellator::ClosePath() {
    uint32_t n = points_.Size();
    if (n < pathStart_ + 3)
        return;
    PointF first = points_[pathStart_];
    if (points_[n - 1] != first)
        AddVertex(first.x, first.y);
}

// Notes the style in a bit set, 32 styles to a word: style 40 is bit 8 of word 1. The set grows
// for plain styles too, because MeshForStyle reads the word of whatever style it is asked about.
// Style 0 is empty space and is not noted.
void Tessellator::RegisterStyle(uint32_t style, bool complex) {
    if (style == 0)
        return;
    uint32_t words = complexStyles_.Size();
    if ((style >> 5) >= words) {
        uint32_t n = words ? words : 8;
        while ((style >> 5) >= n)
            n *= 2;
        if (!complexStyles_.Resize(n)) {
            Fail();
            return;
        }
    }
    if (complex) {
        complexStyles_[style >> 5] |= 1u << (style & 31);
        hasComplex_ = 1;
    }
    if (style > maxStyle_)
        maxStyle_ = style;
}

// Tells whether the path can skip the sweep: 1 for a triangle, 2 for a convex quadrilateral, 0 for
// the rest. The count includes the closing point, hence 4 and 5. Only a first path is looked at,
// since the fast path serves a lone one.
uint32_t Tessellator::ClassifyFirstPath(uint32_t s, uint32_t n) const {
    uint32_t count = n - s;
    if (!paths_.Empty() || (count != 4 && count != 5) || points_[s] != points_[n - 1])
        return 0;
    PointF p0 = points_[s], p1 = points_[s + 1], p2 = points_[s + 2];
    if (count == 4) {
        float c = (p1.y - p0.y) * (p2.x - p1.x) - (p1.x - p0.x) * (p2.y - p1.y);
        // The limit grows with the sides, so the test does not depend on scale: with extents of
        // 100 and 50 the cross product has to pass 5 before the triangle counts as more than a
        // line.
        float t = std::max(std::fabs(p2.x - p1.x), std::fabs(p2.y - p1.y)) *
                  std::max(std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)) * 0.001f;
        return (c < -t || c > t) ? 1 : 0;
    }
    PointF p3 = points_[s + 3];
    PointF d01 = p1 - p0, d12 = p2 - p1, d23 = p3 - p2, d30 = p0 - p3;
    auto size = [](PointF d) { return std::max(std::fabs(d.x), std::fabs(d.y)); };
    float l01 = size(d01), l12 = size(d12), l23 = size(d23), l30 = size(d30);
    // Each value is the cross product of two successive edges with its sign turned. Four clear
    // turns of one sign mean a convex outline; a bow tie has two of each sign. The square (0,0),
    // (1,0), (1,1), (0,1) gives -1 four times and is taken.
    float c1 = d01.y * d12.x - d12.y * d01.x;
    float c2 = d23.x * d12.y - d23.y * d12.x;
    float c3 = d30.x * d23.y - d30.y * d23.x;
    float c4 = d30.y * d01.x - d30.x * d01.y;
    bool neg = c1 < -0.001f * l01 * l12 && c2 < -0.001f * l12 * l23 && c3 < -0.001f * l23 * l30 &&
               c4 < -0.001f * l30 * l01;
    bool pos = c1 > 0.001f * l01 * l12 && c2 > 0.001f * l12 * l23 && c3 > 0.001f * l23 * l30 &&
               c4 > 0.001f * l30 * l01;
    if (!neg && !pos)
        return 0;
    if (epsilon_ > l01 || epsilon_ > l12 || epsilon_ > l23 || epsilon_ > l30)
        return 0;
    return 2;
}

// Makes a path of the points since pathStart_, or shrinks points_ back so that the next path
// starts in the same place. A path with the same style on both sides borders nothing and is
// dropped.
void Tessellator::FinalizePath(uint32_t leftStyle, uint32_t rightStyle, bool leftComplex, bool rightComplex) {
    uint32_t s = pathStart_;
    uint32_t n = points_.Size();
    if (n < s + 2 || leftStyle == rightStyle) {
        points_.Shrink(s);
        return;
    }
    // For a union only filled or empty matters: styles 7 and 0 become 1 and 0, while a path
    // between 7 and 3 lies inside the union and goes. With the complex marks cleared as well,
    // these paths do not ask for meshes of their own.
    if (singleStyle_) {
        if ((leftStyle == 0) == (rightStyle == 0)) {
            points_.Shrink(s);
            return;
        }
        leftStyle = leftStyle ? 1 : 0;
        rightStyle = rightStyle ? 1 : 0;
        leftComplex = rightComplex = false;
    }
    // A NaN or an infinity would break every ordering of the sweep: such a path is dropped.
    for (uint32_t i = s; i < n; ++i) {
        if (!std::isfinite(points_[i].x) || !std::isfinite(points_[i].y)) {
            Log::LogMessageById(&kLogTypeError, "Tessellator: path with a non-finite point dropped");
            points_.Shrink(s);
            return;
        }
    }
    // Styles index 16-bit fields of the output.
    if (leftStyle > 0xFFFE || rightStyle > 0xFFFE) {
        Log::LogMessageById(&kLogTypeError, "Tessellator: style number out of range, path dropped");
        points_.Shrink(s);
        return;
    }
    RegisterStyle(leftStyle, leftComplex);
    RegisterStyle(rightStyle, rightComplex);
    // Has to come before the push, as ClassifyFirstPath gives 0 once paths_ holds anything.
    uint32_t kind = ClassifyFirstPath(s, n);
    if (!paths_.Push(TessPath{s, n - 1, leftStyle, rightStyle, kind}))
        Fail();
    pathStart_ = n;
}

// Rule 2 is stored as rule 0 with singleStyle_ set. FinalizePath folds the styles as each path
// comes in, so the rule has to be set before the paths it is meant for.
void Tessellator::SetFillRule(int32_t rule) {
    if (rule == 2) {
        fillRule_ = 0;
        singleStyle_ = 1;
    } else {
        fillRule_ = rule;
        singleStyle_ = 0;
    }
}

void Tessellator::SetEdgeAAWidth(float width) {
    edgeAAWidth_ = width;
    edgeAA_ = width > 0.0f;
}

void Tessellator::SetToleranceParams(const ToleranceParams& params) {
    epsilon_ = params.epsilon;
    epsilonSet_ = params.epsilon > 0.0f;
    intersectionEpsilon_ = params.intersectionEpsilon;
}

// The lower bound leaves room for one triangle, the upper one keeps the vertex numbers of a mesh
// within 16 bits.
void Tessellator::SetMaxMeshVertices(uint32_t n) {
    maxMeshVertices_ = n < 3 ? 3 : (n > 0xFFFE ? 0xFFFE : n);
}

// ---------------------------------------------------------------------------------------------
// Meshes

bool Tessellator::AddMesh(const TessMesh& m) {
    // Mesh numbers are 16-bit in the vertices and the style-pair table.
    if (meshes_.Size() >= 0xFFFF || !meshes_.Push(m) || !triangles_.Resize(meshes_.Size())) {
        Fail();
        return false;
    }
    return true;
}

// Plain styles share mesh 0 unless a pair has already given them another; a complex style gets a
// mesh at its first request. The answer is kept on the diagonal of the style table, whose rows are
// maxStyle_ + 1 long: with maxStyle_ 4, style 3 is entry 18. No style may therefore be registered
// once the table is sized. After a failure the answer is 0 and the table is not touched.
uint32_t Tessellator::MeshForStyle(uint32_t s) {
    if (!hasComplex_ || failed_)
        return 0;
    uint32_t n = maxStyle_ + 1;
    uint16_t& e = stylePairs_[uint64_t(s) * n + s];
    if (e == 0xFFFF) {
        bool complex = (complexStyles_[s >> 5] >> (s & 31)) & 1;
        if (complex) {
            uint32_t index = meshes_.Size();
            if (!AddMesh(TessMesh{index, s, s, 0x8000, 0x8000, 0, 0}))
                return 0;
            e = uint16_t(index);
        } else {
            e = 0;
        }
    }
    return e;
}

// Finds or makes the mesh in which a border between two styles can be drawn, and enters it in both
// orders. Two plain styles use mesh 0. Otherwise the pair needs a mesh that knows the complex
// style, or both of them if both are complex.
uint32_t Tessellator::MeshForStylePair(uint32_t a, uint32_t b) {
    if (!hasComplex_ || failed_)
        return 0;
    uint32_t n = maxStyle_ + 1;
    if (stylePairs_[uint64_t(a) * n + b] != 0xFFFF)
        return stylePairs_[uint64_t(a) * n + b];
    bool ca = (complexStyles_[a >> 5] >> (a & 31)) & 1;
    bool cb = (complexStyles_[b >> 5] >> (b & 31)) & 1;
    if (!ca && !cb) {
        stylePairs_[uint64_t(a) * n + a] = stylePairs_[uint64_t(b) * n + b] = 0;
        stylePairs_[uint64_t(a) * n + b] = stylePairs_[uint64_t(b) * n + a] = 0;
        return 0;
    }
    // From here on a is a complex style, and b may be either kind.
    if (!ca) {
        std::swap(a, b);
        std::swap(ca, cb);
    }
    uint16_t diag = stylePairs_[uint64_t(a) * n + a];
    uint32_t mesh;
    // A plain partner can join the mesh the complex style already has, unless that mesh's
    // pairFlags is 0x8000. Two complex styles take a new mesh for themselves.
    if (cb || diag == 0xFFFF || meshes_[diag].pairFlags == 0x8000) {
        mesh = meshes_.Size();
        if (!AddMesh(TessMesh{mesh, a, cb ? b : 0, 0x8000, cb ? 0x8000u : 0u, 0, 0}))
            return 0;
    } else {
        mesh = diag;
    }
    stylePairs_[uint64_t(a) * n + b] = stylePairs_[uint64_t(b) * n + a] = uint16_t(mesh);
    // The first mesh made for a pair also becomes the home of each style that has none yet. This
    // holds for the plain partner too: its pieces then go to this mesh and not to mesh 0.
    if (stylePairs_[uint64_t(a) * n + a] == 0xFFFF)
        stylePairs_[uint64_t(a) * n + a] = uint16_t(mesh);
    if (stylePairs_[uint64_t(b) * n + b] == 0xFFFF)
        stylePairs_[uint64_t(b) * n + b] = uint16_t(mesh);
    return mesh;
}

// Returns the copy of vertex v that a triangle of this mesh and style may use. The first caller
// claims the vertex itself; a later one with another mesh or style walks the chain in index and
// appends a copy if none fits. With 9 vertices stored, vertex 4 claimed for style 1 and then asked
// for with style 2 yields vertex 9, and 4 links to 9. Flags are not compared: an existing copy
// keeps those it was made with.
uint32_t Tessellator::AssignVertex(uint32_t mesh, uint32_t v, uint32_t style, uint32_t flags) {
    TessVertex* t = &outVertices_[v];
    if (t->index == kNone) {
        t->index = v;
        t->style1 = t->style2 = uint16_t(style);
        t->flags = uint16_t(flags);
        t->mesh = uint16_t(mesh);
        return v;
    }
    for (;;) {
        if (t->mesh == mesh && t->style1 == style)
            return v;
        // The last copy of a chain links to itself, which ends the walk.
        if (t->index == v)
            break;
        v = t->index;
        t = &outVertices_[v];
    }
    uint32_t copy = outVertices_.Size();
    TessVertex* c = outVertices_.Push();
    if (!c) {
        Fail();
        return v;
    }
    // Taken again because the push may have grown the array.
    t = &outVertices_[v];
    *c = TessVertex{t->x, t->y, copy, uint16_t(style), uint16_t(style), uint16_t(flags), uint16_t(mesh)};
    t->index = copy;
    return copy;
}

// The same chain as in AssignVertex, for vertices that carry two styles; with matchFlags a copy
// with other flags does not fit either. AssignVertex compares style1 alone, so it can also return
// a copy made here.
uint32_t Tessellator::AssignVertexStyles(uint32_t mesh, uint32_t v, uint32_t style1, uint32_t style2,
                                         uint32_t flags, bool matchFlags) {
    TessVertex* t = &outVertices_[v];
    if (t->index == kNone) {
        t->index = v;
        t->style1 = uint16_t(style1);
        t->style2 = uint16_t(style2);
        t->flags = uint16_t(flags);
        t->mesh = uint16_t(mesh);
        return v;
    }
    for (;;) {
        if (t->mesh == mesh && t->style1 == style1 && t->style2 == style2 &&
            (!matchFlags || t->flags == flags))
            return v;
        if (t->index == v)
            break;
        v = t->index;
        t = &outVertices_[v];
    }
    const uint32_t copy = outVertices_.Size();
    TessVertex* c = outVertices_.Push();
    if (!c) {
        Fail();
        return v;
    }
    t = &outVertices_[v];
    *c = TessVertex{t->x, t->y, copy, uint16_t(style1), uint16_t(style2), uint16_t(flags), uint16_t(mesh)};
    t->index = copy;
    return copy;
}

// Writes the fill of a lone triangle or convex quadrilateral straight into a mesh, with the
// vertices already numbered. Count leaves out the closing point, which repeats the first.
void Tessellator::TessellateFastPath(const TessPath& path, uint32_t count) {
    uint32_t s = path.leftStyle ? path.leftStyle : path.rightStyle;
    // Mesh 0 belongs to the plain styles even when it stays empty, so a complex fill goes to mesh
    // 1, as it would after a sweep.
    if (hasComplex_) {
        if (!AddMesh(TessMesh{0, 0, 0, 8, 0, 0, 0}) || !AddMesh(TessMesh{1, s, s, 0x8008, 0x8000, 0, 0}))
            return;
        currentMesh_ = 1;
    } else {
        if (!AddMesh(TessMesh{0, s, s, 8, 0, 0, 0}))
            return;
        currentMesh_ = 0;
    }
    PointF p0 = points_[path.first], p1 = points_[path.first + 1], p2 = points_[path.first + 2];
    float c = (p1.y - p0.y) * (p2.x - p1.x) - (p1.x - p0.x) * (p2.y - p1.y);
    for (uint32_t i = 0; i < count; ++i) {
        // An outline with c above 1e-5 is read backwards, so that the triangles turn the same way
        // whichever way the path was drawn: (0,0), (0,1), (1,1) gives c = 1 and is stored as
        // (1,1), (0,1), (0,0).
        PointF p = c > 1e-5f ? points_[path.first + count - 1 - i] : points_[path.first + i];
        if (!outVertices_.Push(
                TessVertex{p.x, p.y, kNone, uint16_t(s), uint16_t(s), 10, uint16_t(currentMesh_)})) {
            Fail();
            return;
        }
    }
    meshes_[currentMesh_].vertexCount = count;
    TriangleArray& tris = triangles_[currentMesh_].array;
    uint32_t spare0 = s | (s << 16);
    uint32_t spare2 = hasComplex_ ? 0x1000A : 10;
    auto emit = [&](uint32_t a, uint32_t b, uint32_t cc) {
        TessTriangle t{AssignVertex(currentMesh_, a, s, 10),
                       AssignVertex(currentMesh_, b, s, 10),
                       AssignVertex(currentMesh_, cc, s, 10),
                       {spare0, 0, spare2}};
        if (!tris.PushIn(*work_, t))
            Fail();
    };
    if (count == 3) {
        emit(0, 1, 2);
    } else {
        // Both triangles share the diagonal from corner 0 to corner 2, which lies inside because
        // the shape is convex.
        emit(1, 2, 0);
        emit(0, 2, 3);
    }
    // The vertices are their own mesh-local numbers.
    for (uint32_t i = 0; i < count; ++i)
        outVertices_[i].index = i;
}

// Drops everything kept in the work arena, the paths and points included, so a tessellation that
// comes this far uses up its input. Pieces, nodes and output vertices are in the other arena and
// survive. The arrays are reset before the arena rewinds, since they hold its memory.
void Tessellator::RewindWork() {
    paths_.Reset();
    points_.Reset();
    segments_.Reset();
    chains_.Reset();
    sortedChains_.Reset();
    scanlines_.Reset();
    order_.Reset();
    active_.Reset();
    bends_.Reset();
    crossings_.Reset();
    winding_.Reset();
    present_.Reset();
    presentWords_.Reset();
    levelVertices_.Reset();
    spans_.Reset();
    prevPieces_.Reset();
    curPieces_.Reset();
    triangles_.Reset();
    stack_.Reset();
    pathStart_ = 0;
    work_->Rewind();
}

// Runs the phases in the one order that works: sweep, mesh table, triangles, edges, numbering,
// splitting. The table needs the paths, which are gone after RewindWork, and the edges need the
// chains of vertex copies, which the numbering overwrites. Each phase is followed by a test of
// failed_, and a failure anywhere ends in the empty output.
void Tessellator::Tessellate(bool splitMeshes) {
    uint32_t swept = 0; // vertices made by the sweep (the outline's)
    ResetBounds();
    // The output of an earlier run is dropped; its pages go back on Clear.
    pieces_.Clear();
    nodes_.Clear();
    edgeVertices_.Clear();
    outVertices_.Clear();
    secondRamp_.Clear();
    usedDistance_ = false;
    stylePairs_.Clear();
    meshes_.Clear();
    triangles_.Clear();
    if (failed_)
        goto failed;

    // Fast path: a lone closed triangle or convex quadrilateral with one fill.
    if (!edgeAA_ && !singleStyle_ && paths_.Size() == 1) {
        const TessPath path = paths_[0];
        // The closing point is not counted: a triangle stored as points 0 to 3 gives 3.
        const uint32_t count = path.last - path.first;
        if (path.kind != 0 && ((path.leftStyle == 0) != (path.rightStyle == 0)) &&
            (count == 3 || count == 4)) {
            TessellateFastPath(path, count);
            if (failed_)
                goto failed;
            return;
        }
    }

    sweepWork_ = 0;
    sweepLimit_ = workLimit_ ? workLimit_ : WorkLimitFor(points_.Size());
    rowHeight_ = 0.0;
    drewOnRows_ = false;
    Sweep();
    if (!failed_ && OverWork())
        SweepOnRows();
    if (failed_)
        goto failed;
    // This has to be the first mesh made, as number 0 stands for the plain styles throughout.
    if (!AddMesh(TessMesh{0, 0, 0, 0, 0, 0, 0}))
        goto failed;
    if (hasComplex_) {
        uint32_t n = maxStyle_ + 1;
        if (!stylePairs_.Resize(uint64_t(n) * n))
            goto failed;
        // 0xFFFF marks a pair without a mesh. No mesh can have that number, because AddMesh stops
        // before it.
        for (uint64_t i = 0; i < uint64_t(n) * n; ++i)
            stylePairs_[i] = 0xFFFF;
        // Pairs go before single styles. A style then settles in a mesh made for one of its
        // borders, and the second loop makes meshes only for complex styles that no pair has
        // placed.
        for (uint32_t i = 0; i < paths_.Size(); ++i) {
            const TessPath& p = paths_[i];
            if (p.leftStyle && p.rightStyle)
                MeshForStylePair(p.leftStyle, p.rightStyle);
        }
        for (uint32_t i = 0; i < paths_.Size(); ++i) {
            const TessPath& p = paths_[i];
            if (p.leftStyle)
                MeshForStyle(p.leftStyle);
            if (p.rightStyle)
                MeshForStyle(p.rightStyle);
        }
    }
    // The paths were read for the last time above, so triangulation can reuse their memory. The
    // rewind also emptied triangles_, which therefore gets its entry per mesh anew.
    RewindWork();
    if (failed_ || !triangles_.Resize(meshes_.Size()))
        goto failed;
    if (edgeAA_ && singleStyle_)
        MeshForStyle(1);
    // Pieces are triangulated plainly; the single-style band then follows the union's outline,
    // and fills of several styles move their triangles inwards and band every border.
    swept = outVertices_.Size();
    for (uint32_t i = 0; i < pieces_.Size() && !failed_; ++i)
        TriangulatePiece(pieces_[i]);
    // When distance coverage is on it is tried first. If it gives up, it has put triangles and
    // vertices back as they were, and the band is built on them instead.
    if (!failed_ && edgeAA_ && singleStyle_ && !(distanceCoverage_ && AddDistanceEdges()))
        AddSingleStyleBand();
    // Fills of several styles meet vertex to vertex along level edges.
    if (!failed_ && edgeAA_ && !singleStyle_) {
        for (uint32_t i = 0; i < pieces_.Size() && !failed_; ++i)
            SplitLevelEdges(pieces_[i]);
        if (!failed_)
            TessMultiStyleBand(*this, swept).Run();
    }
    if (failed_)
        goto failed;
    NumberVertices();
    {
        // Splitting is the caller's choice only while the indices fit into 16 bits; a mesh beyond
        // that is split regardless.
        bool over = false;
        for (uint32_t m = 0; m < meshes_.Size(); ++m)
            over = over || meshes_[m].vertexCount > kTessIndexLimit;
        if ((splitMeshes && outVertices_.Size() > maxMeshVertices_) || over) {
            if (!SplitMeshes())
                goto failed;
        }
    }
    if (failed_)
        goto failed;
    edgeAA_ = edgeAAWidth_ > 0.0f;
    return;

failed:
    edgeAA_ = edgeAAWidth_ > 0.0f;
    // The empty output: one mesh without vertices or triangles.
    failed_ = true;
    // Not every jump here came through Fail, hence failed_ is set above. With the meshes cleared,
    // GetMeshCount still reports one, and the other getters describe it as empty because its
    // number is out of range.
    outVertices_.Clear();
    secondRamp_.Clear();
    usedDistance_ = false;
    pieces_.Clear();
    meshes_.Clear();
    triangles_.Reset();
    RewindWork();
}

// Replaces the chain links in index by numbers counted per mesh in array order: vertices of meshes
// 0, 1, 0 get 0, 0, 1. GetVertices copies in the same order, so a number is also the position in
// the copied list. Each vertexCount has to be 0 beforehand, and no copy can be looked up through
// the chains afterwards.
void Tessellator::NumberVertices() {
    // Points no triangle claimed belong to no mesh, so they never count against the limit.
    for (uint32_t i = 0; i < outVertices_.Size(); ++i) {
        TessVertex& v = outVertices_[i];
        if (v.index == kNone)
            v.mesh = 0xFFFF;
        else if (v.mesh != 0xFFFF && v.mesh < meshes_.Size())
            v.index = meshes_[v.mesh].vertexCount++;
    }
}

// ---------------------------------------------------------------------------------------------
// Triangulation

void Tessellator::TriangulatePiece(TessPiece& piece) {
    // A piece is a list of nodes from top to bottom, each marked as lying on the left or the right
    // side. Pieces with enough corners are tried as convex first; the others are cut as a strip,
    // one run of nodes on the same side at a time. The triangles of a piece end up next to each
    // other in its mesh.
    currentStyle_ = piece.style;
    uint32_t m = MeshForStyle(piece.style);
    currentMesh_ = m;
    currentFlags_ = meshes_[m].style1 == piece.style ? 10 : 2;
    if (currentFlags_ == 10)
        meshes_[m].flags |= 8;
    piece.firstTriangle = kNone;
    piece.triangleCount = 0;
    piece.mesh = m;
    uint32_t count = 0;
    // Only whether there are three or six nodes matters, so counting stops there.
    for (uint32_t i = piece.head; i != kNone && count < kConvexCorners; i = nodes_[i].next)
        ++count;
    if (count < 3)
        return;
    TriangleArray& tris = triangles_[m].array;
    const uint32_t first = tris.Size();
    piece.firstTriangle = first;
    if (count >= kConvexCorners && TriangulateConvex(piece.head)) {
        piece.triangleCount = tris.Size() - first;
        return;
    }
    // TriangulateConvex used the stack as scratch space. Where it returns false it has not emitted
    // anything, so the strip can start from nothing.
    stack_.Clear();
    auto entry = [&](uint32_t node) {
        const TessVertex& v = outVertices_[nodes_[node].vertex & kTessVertexMask];
        return StackEntry{node, PointF(v.x, v.y)};
    };
    uint32_t i = piece.head;
    if (!stack_.Push(entry(i)) || !stack_.Push(entry(nodes_[i].next))) {
        Fail();
        return;
    }
    // When a node lies on the other side than the one before it, the nodes gathered so far
    // together with it close off a polygon. That is cut up, and its last two nodes, the edge
    // across the piece, start the next one: after right nodes 1, 2, 3 comes left node 4, the run 1
    // 2 3 4 is cut, and 3 4 remain.
    for (i = nodes_[nodes_[i].next].next; i != kNone && !failed_; i = nodes_[i].next) {
        uint32_t k = stack_.Size();
        uint32_t prevSide = nodes_[stack_[k - 1].node].vertex & kTessLeftMark;
        if (!stack_.Push(entry(i))) {
            Fail();
            return;
        }
        if ((nodes_[i].vertex & kTessLeftMark) != prevSide) {
            StackEntry a = stack_[k - 1], b = stack_[k];
            TriangulateRun();
            stack_.Clear();
            stack_.Push(a);
            stack_.Push(b);
        }
    }
    // The nodes after the last change of side still wait on the stack.
    TriangulateRun();
    piece.triangleCount = tris.Size() - first;
}

// A strictly convex piece is cut by halving its outline: the ears of every other corner, then
// the same on the corners left, down to one triangle. The sweep's strip would span the piece's
// whole width at every level; after halving, half the triangles are two outline edges long and
// the inner edges that the rasteriser walks twice are about half as long.
bool Tessellator::TriangulateConvex(uint32_t head) {
    // The outline: the right side down, then the left side up.
    stack_.Clear();
    auto push = [&](uint32_t node) {
        const TessVertex& v = outVertices_[nodes_[node].vertex & kTessVertexMask];
        return stack_.Push(StackEntry{node, PointF(v.x, v.y)});
    };
    for (uint32_t i = head; i != kNone; i = nodes_[i].next)
        if (!(nodes_[i].vertex & kTessLeftMark) && !push(i))
            return false;
    const uint32_t right = stack_.Size();
    for (uint32_t i = head; i != kNone; i = nodes_[i].next)
        if ((nodes_[i].vertex & kTessLeftMark) && !push(i))
            return false;
    if (right < 1 || stack_.Size() - right < 1)
        return false;
    StackEntry* c = stack_.Data();
    // Left nodes were gathered top down; turned round they carry the outline on from the bottom
    // back up.
    std::reverse(c + right, c + stack_.Size());
    // Where the two sides start or end at one vertex, it is listed on both.
    auto vertex = [&](uint32_t k) { return nodes_[c[k].node].vertex & kTessVertexMask; };
    // Neighbouring repeats are squeezed out in place, n being the corners kept so far; the test
    // after the loop covers the last corner against the first.
    uint32_t n = 1;
    for (uint32_t k = 1; k < stack_.Size(); ++k)
        if (vertex(k) != vertex(n - 1))
            c[n++] = c[k];
    if (n > 1 && vertex(n - 1) == vertex(0))
        --n;
    // Squeezing can take the corners below the limit: six nodes of which two are the same top
    // vertex make five corners.
    if (n < kConvexCorners)
        return false;
    // Every turn the same way and clearly a turn: a straight or doubled corner would give an
    // empty triangle, a turn the other way one outside the piece.
    int sign = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const PointF a = c[k].p, b = c[(k + 1) % n].p, d = c[(k + 2) % n].p;
        const double ex = double(b.x) - a.x, ey = double(b.y) - a.y, fx = double(d.x) - b.x,
                     fy = double(d.y) - b.y;
        const double cross = ex * fy - ey * fx;
        const double lengths = std::sqrt((ex * ex + ey * ey) * (fx * fx + fy * fy));
        // The cross product over the two lengths is the sine of the turn. Written as a negated
        // comparison, the test also refuses edges of zero length and NaN.
        if (!(std::fabs(cross) > kConvexMinSine * lengths))
            return false;
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign)
            return false;
        sign = s;
    }
    // Each round cuts the ears at every other corner (round the end too) and keeps the rest.
    uint32_t m = n;
    // With 8 corners the first round cuts 0 1 2, 2 3 4, 4 5 6 and 6 7 0 and keeps 0, 2, 4, 6; the
    // second cuts 0 2 4 and 4 6 0 and keeps two corners, which ends it. That makes 6 triangles, as
    // 8 corners need. An odd last corner is simply kept for the next round.
    while (m >= 3 && !failed_) {
        for (uint32_t e = 0; e < m / 2 && !(m == 3 && e > 0); ++e)
            EmitTriangle(c[2 * e], c[2 * e + 1], c[(2 * e + 2) % m]);
        if (m == 3)
            break;
        uint32_t kept = 0;
        for (uint32_t k = 0; k < m; k += 2)
            c[kept++] = c[k];
        m = kept;
    }
    return true;
}

// Cuts the polygon made by a run and the straight line from its last node back to its first, one
// ear at a time. Ears near either end are preferred when they stand out by more than the edge
// width; failing that, the whole run is searched for the best one.
void Tessellator::TriangulateRun() {
    const uint32_t k = stack_.Size();
    if (k < 3)
        return;
    StackEntry* v = stack_.Data();
    const PointF f = v[0].p, l = v[k - 1].p;
    // Adds up how far the inner nodes lie from the line f to l, times its length; only the sign is
    // used. It says on which side the run bulges, and s then serves as a step through the nodes,
    // so that runs of both sides give triangles turning the same way. From (0,0) over (1,1) to
    // (0,2) the sum is 2 and s is 1.
    float area = 0.0f;
    for (uint32_t j = 1; j + 1 < k; ++j)
        area += (v[j].p.x - l.x) * (l.y - f.y) - (v[j].p.y - l.y) * (l.x - f.x);
    const int s = area > 0.0f ? 1 : -1;
    auto d = [&](uint32_t j) { return SignedDistanceToLine(v[j + 1].p, v[j - 1].p, v[j].p); };
    const float w = edgeAAWidth_;
    uint32_t i = 1, end = k;
    // What is left to cut is always v[i - 1] to v[end - 1]. The loop runs while that is four nodes
    // or more.
    while (i + 2 < end && !failed_) {
        const float h = d(i), o = d(i + 1), ii = d(end - 2), nn = d(end - 3);
        uint32_t choice = kNone;
        float best;
        auto take = [&](uint32_t j, float x) {
            if (s > 0 ? x < best : x > best) {
                best = x;
                choice = j;
            }
        };
        if (s > 0) {
            best = -w;
            if (!(h < 0 && o >= 0)) {
                if (h < 0) {
                    take(i, h);
                    take(i + 1, o);
                }
                if (o < 0 && nn < 0) {
                    take(end - 2, ii);
                    take(end - 3, nn);
                }
            }
        } else {
            best = w;
            if (h > 0 && o > 0) {
                take(i, h);
                take(i + 1, o);
            }
            if (ii > 0 && nn > 0) {
                take(end - 2, ii);
                take(end - 3, nn);
            }
        }
        bool searched = false;
        // No ear at the ends was good enough, so now any ear on the right side of zero will do. If
        // there is none, the rest is flat or bends the other way, and no triangle is made of it.
        if (choice == kNone) {
            searched = true;
            best = 0.0f;
            for (uint32_t j = i; j + 1 < end; ++j)
                take(j, d(j));
            if (choice == kNone)
                return;
        }
        const uint32_t j = choice;
        EmitTriangle(v[j - s], v[j], v[j + s]);
        // The ear's tip leaves the run. Near an end only one or two nodes move and the window
        // shrinks from that side, which is cheap; anywhere else all nodes behind the tip close up.
        if (!searched && j == i) {
            v[i] = v[i - 1];
            ++i;
        } else if (!searched && j == i + 1) {
            v[i + 1] = v[i];
            v[i] = v[i - 1];
            ++i;
        } else if (!searched && j == end - 2) {
            v[end - 2] = v[end - 1];
            --end;
        } else if (!searched && j == end - 3) {
            v[end - 3] = v[end - 2];
            v[end - 2] = v[end - 1];
            --end;
        } else {
            for (uint32_t t = j; t + 1 < end; ++t)
                v[t] = v[t + 1];
            --end;
        }
    }
    if (i + 2 == end)
        EmitTriangle(v[i - s], v[i], v[i + s]);
}

void Tessellator::EmitTriangle(const StackEntry& a, const StackEntry& b, const StackEntry& c) {
    // A vertex on both sides of a piece (where its two chains touch) gives empty triangles.
    const uint32_t va = nodes_[a.node].vertex & kTessVertexMask, vb = nodes_[b.node].vertex & kTessVertexMask,
                   vc = nodes_[c.node].vertex & kTessVertexMask;
    // Two different vertices can stand at the same position, so the positions are compared as well
    // as the numbers.
    if (va == vb || vb == vc || va == vc || a.p == b.p || b.p == c.p || a.p == c.p)
        return;
    TessTriangle t;
    // A vertex is claimed only here, when a triangle really uses it; one that is never used keeps
    // kNone and NumberVertices leaves it out.
    t.idx0 =
        AssignVertex(currentMesh_, nodes_[a.node].vertex & kTessVertexMask, currentStyle_, currentFlags_);
    t.idx1 =
        AssignVertex(currentMesh_, nodes_[b.node].vertex & kTessVertexMask, currentStyle_, currentFlags_);
    t.idx2 =
        AssignVertex(currentMesh_, nodes_[c.node].vertex & kTessVertexMask, currentStyle_, currentFlags_);
    t.spare[0] = currentStyle_ | (currentStyle_ << 16);
    t.spare[1] = 0;
    t.spare[2] = currentFlags_;
    if (!triangles_[currentMesh_].array.PushIn(*work_, t))
        Fail();
}

// The copy of vertex v that mesh m already holds for style s (kNone when it has none).
uint32_t Tessellator::FindAssigned(uint32_t mesh, uint32_t v, uint32_t style) const {
    const TessVertex* t = &outVertices_[v];
    if (t->index == kNone)
        return kNone;
    for (;;) {
        if (t->mesh == mesh && t->style1 == style)
            return v;
        if (t->index == v)
            return kNone;
        v = t->index;
        t = &outVertices_[v];
    }
}

// The triangle of a piece on its top or bottom edge becomes a fan through the level vertices
// that lie on that edge. Only that one triangle is searched for and cut, so the work stays
// linear in the piece's triangles and the edge's vertices.
void Tessellator::SplitLevelEdges(TessPiece& piece) {
    if (piece.firstTriangle == kNone || piece.triangleCount == 0)
        return;
    TriangleArray& tris = triangles_[piece.mesh].array;
    // Triangles of later pieces may follow this piece's own, so those of a fan can only go to the
    // end of the mesh. The piece's triangleCount does not include them.
    const uint32_t appended = tris.Size();
    const uint32_t style = piece.style;
    const uint32_t flags = meshes_[piece.mesh].style1 == style ? 10 : 2;
    for (int side = 0; side < 2 && !failed_; ++side) {
        const uint32_t first = side == 0 ? piece.topFirst : piece.bottomFirst;
        const uint32_t count = side == 0 ? piece.topCount : piece.bottomCount;
        if (count == 0)
            continue;
        // In edgeVertices_ the corners at both ends of the edge stand directly before and after
        // its level vertices. A corner without a copy for this mesh and style is in none of the
        // piece's triangles, so there is nothing to cut.
        const uint32_t l = FindAssigned(piece.mesh, edgeVertices_[first - 1], style);
        const uint32_t r = FindAssigned(piece.mesh, edgeVertices_[first + count], style);
        if (l == kNone || r == kNone)
            continue;
        // The edge's triangle: among the piece's own, or among the fans cut from them.
        uint32_t found = kNone;
        // Values 0 to 2 say at which corner the edge starts when the triangle runs from l to r; 3
        // to 5 mean the same for r to l.
        int turn = 0;
        auto look = [&](uint32_t from, uint32_t to) {
            for (uint32_t t = from; t < to && found == kNone; ++t) {
                const TessTriangle& tr = tris[t];
                const uint32_t c[3] = {tr.idx0, tr.idx1, tr.idx2};
                for (int k = 0; k < 3; ++k) {
                    if (c[k] == l && c[(k + 1) % 3] == r) {
                        found = t;
                        turn = k;
                    } else if (c[k] == r && c[(k + 1) % 3] == l) {
                        found = t;
                        turn = k + 3;
                    }
                }
            }
        };
        look(piece.firstTriangle, piece.firstTriangle + piece.triangleCount);
        look(appended, tris.Size());
        if (found == kNone)
            continue;
        const TessTriangle orig = tris[found];
        const uint32_t c[3] = {orig.idx0, orig.idx1, orig.idx2};
        const uint32_t apex = c[(turn % 3 + 2) % 3];
        const bool forward = turn < 3; // the triangle runs l -> r
        uint32_t prev = forward ? l : r;
        // Level vertices p and q between l and r turn the triangle into l p apex, p q apex and q r
        // apex. The first replaces the old triangle and the rest are appended. Walking in the
        // direction of the old edge keeps the way the triangles turn.
        for (uint32_t k = 0; k <= count && !failed_; ++k) {
            uint32_t cur;
            if (k == count)
                cur = forward ? r : l;
            else
                cur = AssignVertex(piece.mesh, edgeVertices_[first + (forward ? k : count - 1 - k)], style,
                                   flags);
            TessTriangle t = orig;
            t.idx0 = prev;
            t.idx1 = cur;
            t.idx2 = apex;
            if (k == 0)
                tris[found] = t;
            else if (!tris.PushIn(*work_, t))
                Fail();
            prev = cur;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Edge anti-aliasing, single style

uint32_t Tessellator::AddBandVertex(PointF p) {
    // Even if the push fails the index is returned, so callers have to look at failed_ before they
    // read the vertex.
    const uint32_t index = outVertices_.Size();
    // Claimed at once (index = its own position) so that numbering puts it in mesh 0.
    if (!outVertices_.Push(TessVertex{p.x, p.y, index, 1, 1, 0, 0}))
        Fail();
    return index;
}

void Tessellator::AddBandTriangle(uint32_t a, uint32_t b, uint32_t c) {
    TessTriangle t{a, b, c, {0, 0, 0}};
    if (!triangles_[0].array.PushIn(*work_, t))
        Fail();
}

// Band vertices where the outline edges A->B and B->C meet; returns how many were added.
uint32_t Tessellator::JoinOuter(uint32_t ia, uint32_t ib, uint32_t ic) {
    // The band vertices lie outside the outline, at a distance of twice the edge width. A corner
    // normally gets one, and two where a single one would lie too far off. There is always at
    // least one, which the caller relies on when it works out the last index.
    const float w = 2.0f * edgeAAWidth_;
    const TessVertex &va = outVertices_[ia], &vb = outVertices_[ib], &vc = outVertices_[ic];
    // Copied out before a push can move what the references point to.
    const PointF a(va.x, va.y), b(vb.x, vb.y), c(vc.x, vc.y);
    const float e1 = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    const float e2 = std::sqrt((c.x - b.x) * (c.x - b.x) + (c.y - b.y) * (c.y - b.y));
    if (!(e1 > 0.0f) || !(e2 > 0.0f)) {
        AddBandVertex(b);
        return 1;
    }
    // B pushed out square to each of its two edges. The outline runs right along the top, so for A
    // (0,0), B (10,0) and w = 1 the point p1 is (10,-1), above the fill.
    const PointF p1(b.x + w * (b.y - a.y) / e1, b.y + w * (a.x - b.x) / e1);
    const PointF p2(b.x + w * (c.y - b.y) / e2, b.y + w * (b.x - c.x) / e2);
    const float cosT = ((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y)) / (e1 * e2);
    // k is 0 for no turn, 0.5 for a right angle and 1 for doubling back. The sign in v tells
    // outward corners, at or below zero, from inward ones. Below 0.125, a turn of about 41
    // degrees, one point square to the longer edge is close enough.
    const float k = (1.0f - cosT) / 2.0f;
    const float cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    const float v = cross < 0.0f ? k : -k;
    if (std::fabs(v) < 0.125f) {
        AddBandVertex(e1 > e2 ? p1 : p2);
        return 1;
    }
    const bool parallel = (e1 + e2) * intersectionEpsilon_ > std::fabs(cross);
    if (!parallel) {
        // Offset lines p1 + s (b - a) and p2 + u (c - b).
        const float s = ((p2.x - p1.x) * (c.y - b.y) - (p2.y - p1.y) * (c.x - b.x)) / cross;
        const PointF x(p1.x + s * (b.x - a.x), p1.y + s * (b.y - a.y));
        const float dist = std::sqrt((x.x - b.x) * (x.x - b.x) + (x.y - b.y) * (x.y - b.y));
        if (v <= 0.0f) {
            // On a sharp outward corner the meeting point runs far off. Past four times w the tip
            // is cut instead: both lines go on for 2 w, and a triangle from B closes the gap
            // between their ends.
            if (dist <= 4.0f * w) {
                AddBandVertex(x);
                return 1;
            }
            const uint32_t f =
                AddBandVertex(PointF(p1.x + 2 * w * (b.x - a.x) / e1, p1.y + 2 * w * (b.y - a.y) / e1));
            const uint32_t g =
                AddBandVertex(PointF(p2.x - 2 * w * (c.x - b.x) / e2, p2.y - 2 * w * (c.y - b.y) / e2));
            AddBandTriangle(ib, f, g);
            return 2;
        }
        // In an inward corner the meeting point is only good while it does not lie too far off for
        // the shorter edge; otherwise each edge keeps its own end.
        if (dist <= std::min(e1, e2) / v) {
            AddBandVertex(x);
            return 1;
        }
    }
    AddBandVertex(p1);
    AddBandVertex(p2);
    return 2;
}

// The first of the n edges that leaves vertex v (edges sorted by their start), or n.
uint32_t Tessellator::FirstOutlineEdgeFrom(const OutlineEdges& edges, uint32_t n, uint32_t v) {
    // A binary search on the start vertex with the marks masked out, so edges marked as used do
    // not upset the order.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if ((edges[mid].from & kTessVertexMask) < v)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Leaves the edges sorted by start and end vertex, with those between two pieces marked in from.
// What stays unmarked is the outline of the union.
void Tessellator::CollectSingleStyleOutline(OutlineEdges& edges) {
    auto add = [&](uint32_t f, uint32_t t) {
        if (f != t && !edges.Push(OutlineEdge{f, t}))
            Fail();
    };
    // Each piece's outline runs right along its top, down its right side, left along its
    // bottom and up its left side.
    for (uint32_t pi = 0; pi < pieces_.Size() && !failed_; ++pi) {
        const TessPiece& piece = pieces_[pi];
        uint32_t node = piece.head;
        if (node == kNone || nodes_[node].next == kNone)
            continue;
        // While walking down, a is the lowest left vertex so far and b the lowest right one. Nodes
        // a, b, then c on the right and d on the left give the edges a b, b c, d a and, at the
        // end, c d. Level vertices break up the top and bottom edges so that they match the edges
        // of the pieces above and below.
        uint32_t a = nodes_[node].vertex & kTessVertexMask;
        node = nodes_[node].next;
        uint32_t b = nodes_[node].vertex & kTessVertexMask;
        uint32_t prev = a;
        for (uint32_t k = 0; k < piece.topCount; ++k) {
            add(prev, edgeVertices_[piece.topFirst + k]);
            prev = edgeVertices_[piece.topFirst + k];
        }
        add(prev, b);
        for (node = nodes_[node].next; node != kNone; node = nodes_[node].next) {
            const uint32_t f = nodes_[node].vertex & kTessVertexMask;
            if (nodes_[node].vertex & kTessLeftMark) {
                add(f, a);
                a = f;
            } else {
                add(b, f);
                b = f;
            }
        }
        uint32_t last = b;
        for (uint32_t k = piece.bottomCount; k-- > 0;) {
            add(last, edgeVertices_[piece.bottomFirst + k]);
            last = edgeVertices_[piece.bottomFirst + k];
        }
        add(last, a);
    }
    const uint32_t n = edges.Size();
    if (failed_ || n < 2)
        return;
    constexpr uint32_t kUsed = kOutlineInner;
    auto less = [](const OutlineEdge& x, const OutlineEdge& y) {
        const uint32_t xf = x.from & kTessVertexMask, yf = y.from & kTessVertexMask;
        return xf < yf || (xf == yf && (x.to & kTessVertexMask) < (y.to & kTessVertexMask));
    };
    QuickSortRange(edges, 0, n, less);
    auto firstFrom = [&](uint32_t v) { return FirstOutlineEdgeFrom(edges, n, v); };
    auto used = [&](uint32_t i) { return (edges[i].from & kUsed) != 0; };
    // An edge whose reverse exists lies between two pieces: no band there.
    for (uint32_t i = 0; i < n; ++i) {
        if (used(i))
            continue;
        // Each edge cancels just one unmarked edge running the other way, so if an edge occurs
        // twice and its reverse once, one of the two remains as outline.
        const uint32_t u = edges[i].from & kTessVertexMask, w = edges[i].to;
        for (uint32_t j = firstFrom(w); j < n && (edges[j].from & kTessVertexMask) == w; ++j) {
            if (!used(j) && edges[j].to == u) {
                edges[i].from |= kUsed;
                edges[j].from |= kUsed;
                break;
            }
        }
    }
}

// Follows the unmarked edges from vertex to vertex into loops. Every edge followed is marked as it
// gets its quad, two triangles between the outline and the band points of the joins at its ends.
void Tessellator::AddSingleStyleBand() {
    constexpr uint32_t kUsed = kOutlineInner;
    OutlineEdges edges(work_);
    CollectSingleStyleOutline(edges);
    const uint32_t n = edges.Size();
    if (failed_ || n < 2)
        return;
    auto firstFrom = [&](uint32_t v) { return FirstOutlineEdgeFrom(edges, n, v); };
    auto used = [&](uint32_t i) { return (edges[i].from & kUsed) != 0; };
    // Outline loops, one band quad per edge.
    for (uint32_t s = 0; s < n && !failed_; ++s) {
        if (used(s))
            continue;
        uint32_t cur = s;
        uint32_t firstBand = kNone, lastBand = kNone;
        for (uint32_t steps = 0; steps <= n && !failed_; ++steps) {
            const uint32_t shared = edges[cur].to;
            uint32_t next = kNone;
            // Where loops touch, several edges leave the same vertex; the first unmarked one in
            // sort order is taken.
            for (uint32_t j = firstFrom(shared); j < n && (edges[j].from & kTessVertexMask) == shared; ++j) {
                if (!used(j)) {
                    next = j;
                    break;
                }
            }
            if (next == kNone)
                break;
            const uint32_t before = outVertices_.Size();
            const uint32_t added = JoinOuter(edges[cur].from & kTessVertexMask, shared, edges[next].to);
            if (failed_)
                return;
            const uint32_t joinFirst = before, joinLast = before + added - 1;
            // The first edge has to wait for its quad, as the band point at its start is only
            // known when the loop comes round. It stays unmarked until then, so that the search
            // above can find it and close the loop.
            if (firstBand == kNone) {
                firstBand = joinFirst;
            } else {
                const uint32_t p = edges[cur].from & kTessVertexMask, q = shared;
                AddBandTriangle(p, lastBand, joinFirst);
                AddBandTriangle(q, p, joinFirst);
                edges[cur].from |= kUsed;
            }
            // Where a join gave two points, the edge before it ends on the first and the edge
            // after it starts from the second.
            lastBand = joinLast;
            if (next == s) {
                const uint32_t p = edges[s].from & kTessVertexMask, q = edges[s].to;
                AddBandTriangle(p, lastBand, firstBand);
                AddBandTriangle(q, p, firstBand);
                edges[s].from |= kUsed;
                break;
            }
            cur = next;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Edge anti-aliasing, single style, coverage from distances

bool Tessellator::AddDistanceEdges() {
    // What the band would have had: the triangles and vertices as the sweep left them.
    const uint32_t vertices = outVertices_.Size(), meshCount = meshes_.Size();
    // The copies are needed because TessDistanceEdges changes the output in place and may still
    // give up halfway.
    ArenaPagedArray<TessTriangle, 16, 16> kept(work_);
    ArenaPagedArray<TessVertex, 16, 16> keptVertices(work_);
    ArenaArray<uint32_t> counts(work_);
    // Lack of room for the copies is no failure: nothing has been changed yet, so false simply
    // leaves the work to the band.
    if (!counts.Resize(meshCount))
        return false;
    for (uint32_t v = 0; v < vertices; ++v)
        if (!keptVertices.Push(outVertices_[v]))
            return false;
    for (uint32_t m = 0; m < meshCount; ++m) {
        const TriangleArray& tris = triangles_[m].array;
        counts[m] = tris.Size();
        for (uint32_t t = 0; t < tris.Size(); ++t)
            if (!kept.Push(tris[t]))
                return false;
    }
    if (TessDistanceEdges(*this).Run())
        return true;
    if (failed_)
        return false;
    // Claims and copies made on the way (the level edges' fans) go too.
    outVertices_.Shrink(vertices);
    // This also restores the chain links in index, which may have been led to vertices that are
    // now gone.
    for (uint32_t v = 0; v < vertices; ++v)
        outVertices_[v] = keptVertices[v];
    secondRamp_.Clear();
    // The triangles of all meshes were saved in one list, so k runs on from mesh to mesh and
    // counts says where each one ends.
    for (uint32_t m = 0, k = 0; m < meshCount; ++m) {
        TriangleArray& tris = triangles_[m].array;
        tris.Clear();
        for (uint32_t t = 0; t < counts[m]; ++t)
            if (!tris.PushIn(*work_, kept[k++])) {
                Fail();
                return false;
            }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Mesh splitting

bool Tessellator::SplitMeshes() {
    // One round may not be enough, as the parts gain copies of the vertices along their cuts and
    // can again be too large. If 64 rounds do not settle it, the output is left empty.
    for (int round = 0; round < 64; ++round) {
        bool split = false;
        const uint32_t existing = meshes_.Size(); // parts made in this round wait for the next
        for (uint32_t m = 0; m < existing; ++m) {
            if (meshes_[m].vertexCount != kNone && meshes_[m].vertexCount > maxMeshVertices_) {
                if (!SplitMesh(m))
                    return false;
                split = true;
            }
        }
        if (!split)
            return true;
        // NumberVertices counts upwards from what is there, and the parts still carry kNone as
        // their mark, so all counts are set to zero first.
        for (uint32_t m = 0; m < meshes_.Size(); ++m)
            meshes_[m].vertexCount = 0;
        NumberVertices();
    }
    return false;
}

// Keeps the first part of the triangles in mesh m and moves the rest to new meshes with the same
// styles and flags. The vertex counts are kNone afterwards, until the caller numbers again.
bool Tessellator::SplitMesh(uint32_t m) {
    // Aims at three quarters of the limit to leave room for copied vertices: for a limit of 1000 a
    // mesh of 2000 vertices is cut into 3 parts of about 750 or fewer.
    const uint32_t limit = maxMeshVertices_ - maxMeshVertices_ / 4;
    const uint32_t parts = uint32_t((uint64_t(meshes_[m].vertexCount) + limit - 1) / limit);
    TriangleArray* tris = &triangles_[m].array;
    const uint32_t count = tris->Size();
    // Sorted from top to bottom, each part covers a band of the shape and shares few vertices with
    // the others. The ranges of triangles noted in the pieces no longer hold after this.
    QuickSortRange(*tris, 0, count, [this](const TessTriangle& a, const TessTriangle& b) {
        const TessVertex& va = outVertices_[a.idx0];
        const TessVertex& vb = outVertices_[b.idx0];
        return va.y < vb.y || (va.y == vb.y && va.x < vb.x);
    });
    uint32_t per = count / parts;
    // Cut at whole pages; a part needs at least one page for the cut to make progress.
    per &= ~uint32_t(TriangleArray::kPerPage - 1);
    if (per == 0)
        per = TriangleArray::kPerPage;
    // All vertices of the mesh are set free, so that the parts can claim them one after another
    // below.
    for (uint32_t t = 0; t < count; ++t) {
        const TessTriangle& tr = (*tris)[t];
        outVertices_[tr.idx0].mesh = outVertices_[tr.idx1].mesh = outVertices_[tr.idx2].mesh = 0xFFFF;
    }
    uint32_t cur = m;
    meshes_[cur].vertexCount = kNone;
    // Each step leaves per triangles in the current part and passes the others on to the next, so
    // the last part takes whatever the rounding left over.
    for (uint32_t p = 1; p < parts; ++p) {
        TriangleArray* ct = &triangles_[cur].array;
        if (per >= ct->Size())
            break;
        TessMesh copy = meshes_[cur];
        copy.index = meshes_.Size();
        copy.vertexCount = kNone;
        if (copy.index >= 0xFFFF || !AddMesh(copy))
            return false;
        // AddMesh grew triangles_, so the pointer from before is not used again.
        ct = &triangles_[cur].array;
        if (!ct->SplitPagesInto(*work_, per, triangles_[copy.index].array))
            return false;
        cur = copy.index;
    }
    // The first part to use a vertex keeps it. Every corner in another part that still refers to
    // it gets a copy of its own. Meshes cut earlier in the same round are visited again, but own
    // all their vertices by now and do not change.
    for (uint32_t mi = 0; mi < meshes_.Size(); ++mi) {
        if (meshes_[mi].vertexCount != kNone)
            continue;
        TriangleArray& ta = triangles_[mi].array;
        for (uint32_t t = 0; t < ta.Size(); ++t) {
            uint32_t* idx[3] = {&ta[t].idx0, &ta[t].idx1, &ta[t].idx2};
            for (uint32_t* ip : idx) {
                TessVertex& v = outVertices_[*ip];
                if (v.mesh == 0xFFFF) {
                    v.mesh = uint16_t(mi);
                } else if (v.mesh != mi) {
                    uint32_t copy = outVertices_.Size();
                    // Copied to a local first, since v refers into the array that is about to
                    // grow.
                    TessVertex dup = v;
                    dup.mesh = uint16_t(mi);
                    if (!outVertices_.Push(dup))
                        return false;
                    // secondRamp_ runs parallel to the vertices. Without an entry for the copy the
                    // sizes would differ, and GetVertices would then give 0 for every ramp.
                    if (usedDistance_ && !secondRamp_.Push(secondRamp_[*ip]))
                        return false;
                    *ip = copy;
                }
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Output

void Tessellator::ComputeBoundsFromOutput() {
    // Takes in all stored vertices, those without a mesh included. With no vertices the bounds
    // stay inside out.
    ResetBounds();
    for (uint32_t i = 0; i < outVertices_.Size(); ++i) {
        const TessVertex& v = outVertices_[i];
        bounds_.x1 = std::min(bounds_.x1, v.x);
        bounds_.y1 = std::min(bounds_.y1, v.y);
        bounds_.x2 = std::max(bounds_.x2, v.x);
        bounds_.y2 = std::max(bounds_.y2, v.y);
    }
}

void Tessellator::Transform(const Matrix2x4& m) {
    for (uint32_t i = 0; i < outVertices_.Size(); ++i) {
        TessVertex& v = outVertices_[i];
        // The old x is kept because the new y is worked out from it too.
        float x = v.x, y = v.y;
        v.x = m.M[0][0] * x + m.M[0][1] * y + m.M[0][3];
        v.y = m.M[1][0] * x + m.M[1][1] * y + m.M[1][3];
    }
    ComputeBoundsFromOutput();
}

// Maps the output's bounds onto the given rectangle and returns the way back: bounds from 0 to 10
// stretched onto 0 to 1 give a result that scales by 10. Output without width or height stays as
// it is, and the result is then the identity.
Matrix2x4& Tessellator::StretchTo(Matrix2x4& result, float x1, float y1, float x2, float y2) {
    result.SetIdentity();
    if (bounds_.x1 >= bounds_.x2 || bounds_.y1 >= bounds_.y2)
        ComputeBoundsFromOutput();
    if (!(bounds_.x1 < bounds_.x2 && bounds_.y1 < bounds_.y2))
        return result;
    // Three corners, top left, top right and bottom right, are enough to fix the mapping.
    const PointF from[3] = {{bounds_.x1, bounds_.y1}, {bounds_.x2, bounds_.y1}, {bounds_.x2, bounds_.y2}};
    const PointF to[3] = {{x1, y1}, {x2, y1}, {x2, y2}};
    Matrix2x4 m;
    m.SetParallelogramToParallelogram(from, to);
    const RectF keep = bounds_;
    Transform(m);
    // Transform has just set the bounds to those of the stretched vertices; the ones from before
    // are put back.
    bounds_ = keep;
    result.SetInverse(m);
    return result;
}

// Counts vertices without a mesh as well, so it can be more than the meshes hold together.
uint32_t Tessellator::GetVertexCount() const {
    return outVertices_.Size();
}

uint32_t Tessellator::GetMeshCount() const {
    return failed_ ? 1 : meshes_.Size();
}

uint32_t Tessellator::GetMeshVertexCount(uint32_t mesh) const {
    return mesh < meshes_.Size() ? meshes_[mesh].vertexCount : 0;
}

uint32_t Tessellator::GetMeshTriCount(uint32_t mesh) const {
    return mesh < meshes_.Size() && mesh < triangles_.Size() ? triangles_[mesh].array.Size() : 0;
}

uint32_t Tessellator::GetMesh(uint32_t mesh, TessMesh& out) const {
    if (mesh >= meshes_.Size()) {
        out = TessMesh{mesh, 0, 0, 0, 0, 0, 0};
        return 0;
    }
    out = meshes_[mesh];
    // The cursor starts at zero, so out can be handed to GetVertices as it is.
    out.cursor = 0;
    return out.vertexCount;
}

uint32_t Tessellator::GetVertices(TessMesh& query, TessVertex* out, uint32_t max) const {
    return GetVertices(query, out, nullptr, max);
}

// Copies the mesh's next vertices, at most max of them, and leaves in the cursor where to go on.
// For stored vertices of meshes 0, 1, 0, 0 and a max of 2, the first call copies vertices 0 and 2
// and sets the cursor to 3; the second copies vertex 3. The order is that of the numbering, so the
// triangles' indices fit the joined list.
uint32_t Tessellator::GetVertices(TessMesh& query, TessVertex* out, uint8_t* secondRamp, uint32_t max) const {
    if (max == 0)
        return 0;
    uint32_t copied = 0;
    uint32_t i = query.cursor;
    const uint32_t n = outVertices_.Size();
    const bool ramps = usedDistance_ && secondRamp_.Size() == n;
    for (; i < n && copied < max; ++i) {
        const TessVertex& v = outVertices_[i];
        if (v.mesh == query.index) {
            if (secondRamp)
                secondRamp[copied] = ramps ? secondRamp_[i] : 0;
            out[copied++] = v;
        }
    }
    query.cursor = i;
    return copied;
}

// A triangle stores positions in outVertices_; the lookup turns them into numbers within the mesh,
// which exist only after the numbering. The count is cut to the triangles there are, and when
// first lies past the end nothing is written to out.
void Tessellator::GetTrianglesI16(uint32_t mesh, uint16_t* out, uint32_t first, uint32_t count) const {
    const uint32_t total = GetMeshTriCount(mesh);
    if (first >= total)
        return;
    if (count > total - first)
        count = total - first;
    const TriangleArray& tris = triangles_[mesh].array;
    for (uint32_t t = 0; t < count; ++t) {
        const TessTriangle& tr = tris[first + t];
        out[3 * t] = uint16_t(outVertices_[tr.idx0].index);
        out[3 * t + 1] = uint16_t(outVertices_[tr.idx1].index);
        out[3 * t + 2] = uint16_t(outVertices_[tr.idx2].index);
    }
}

} // namespace Render
} // namespace Rediduduv
