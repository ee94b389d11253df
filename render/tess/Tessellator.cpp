#include "render/tess/Tessellator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "kernel/log/Log.h"
#include "render/math/Geometry.h"

namespace Rediduduv {
namespace Render {

namespace {
constexpr float kTessEmptyMin = 1e30f;
constexpr float kTessEmptyMax = -1e30f;
constexpr uint32_t kTessLeftMark = 0x80000000u;
constexpr uint32_t kTessVertexMask = 0x0FFFFFFFu;
// An outline edge of one style whose reverse another piece has: it lies inside the fill.
constexpr uint32_t kOutlineInner = 0x40000000u;
// Indices of a mesh are 16-bit: a mesh may hold no more vertices than this.
constexpr uint32_t kTessIndexLimit = 0xFFFF;
// Sweep work a path may take before it is drawn on rows: ordinary shapes, even ones whose
// outlines overlap a great deal, stay far below it.
constexpr uint64_t kSweepWorkBase = 4'000'000;
constexpr uint64_t kSweepWorkPerPoint = 256;
// The rows' crossing points (about two output vertices each, and a plain mesh holds 65,535), the
// finest row, and the fewest rows that still show something of a shape.
constexpr uint64_t kMaxRowCrossings = 24'000;
constexpr double kMinRowHeight = 0.25;
constexpr double kMinRows = 4.0;
} // namespace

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

void Tessellator::Fail() {
    if (!failed_)
        Log::LogMessageById(&kLogTypeError, "Tessellator: out of memory; the fill is left empty");
    failed_ = true;
}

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

void Tessellator::ClosePath() {
    uint32_t n = points_.Size();
    if (n < pathStart_ + 3)
        return;
    PointF first = points_[pathStart_];
    if (points_[n - 1] != first)
        AddVertex(first.x, first.y);
}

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

uint32_t Tessellator::ClassifyFirstPath(uint32_t s, uint32_t n) const {
    uint32_t count = n - s;
    if (!paths_.Empty() || (count != 4 && count != 5) || points_[s] != points_[n - 1])
        return 0;
    PointF p0 = points_[s], p1 = points_[s + 1], p2 = points_[s + 2];
    if (count == 4) {
        float c = (p1.y - p0.y) * (p2.x - p1.x) - (p1.x - p0.x) * (p2.y - p1.y);
        float t = std::max(std::fabs(p2.x - p1.x), std::fabs(p2.y - p1.y)) *
                  std::max(std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)) * 0.001f;
        return (c < -t || c > t) ? 1 : 0;
    }
    PointF p3 = points_[s + 3];
    PointF d01 = p1 - p0, d12 = p2 - p1, d23 = p3 - p2, d30 = p0 - p3;
    auto size = [](PointF d) { return std::max(std::fabs(d.x), std::fabs(d.y)); };
    float l01 = size(d01), l12 = size(d12), l23 = size(d23), l30 = size(d30);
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

void Tessellator::FinalizePath(uint32_t leftStyle, uint32_t rightStyle, bool leftComplex, bool rightComplex) {
    uint32_t s = pathStart_;
    uint32_t n = points_.Size();
    if (n < s + 2 || leftStyle == rightStyle) {
        points_.Shrink(s);
        return;
    }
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
    uint32_t kind = ClassifyFirstPath(s, n);
    if (!paths_.Push(TessPath{s, n - 1, leftStyle, rightStyle, kind}))
        Fail();
    pathStart_ = n;
}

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
    if (!ca) {
        std::swap(a, b);
        std::swap(ca, cb);
    }
    uint16_t diag = stylePairs_[uint64_t(a) * n + a];
    uint32_t mesh;
    if (cb || diag == 0xFFFF || meshes_[diag].pairFlags == 0x8000) {
        mesh = meshes_.Size();
        if (!AddMesh(TessMesh{mesh, a, cb ? b : 0, 0x8000, cb ? 0x8000u : 0u, 0, 0}))
            return 0;
    } else {
        mesh = diag;
    }
    stylePairs_[uint64_t(a) * n + b] = stylePairs_[uint64_t(b) * n + a] = uint16_t(mesh);
    if (stylePairs_[uint64_t(a) * n + a] == 0xFFFF)
        stylePairs_[uint64_t(a) * n + a] = uint16_t(mesh);
    if (stylePairs_[uint64_t(b) * n + b] == 0xFFFF)
        stylePairs_[uint64_t(b) * n + b] = uint16_t(mesh);
    return mesh;
}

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
    t = &outVertices_[v];
    *c = TessVertex{t->x, t->y, copy, uint16_t(style), uint16_t(style), uint16_t(flags), uint16_t(mesh)};
    t->index = copy;
    return copy;
}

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

void Tessellator::TessellateFastPath(const TessPath& path, uint32_t count) {
    uint32_t s = path.leftStyle ? path.leftStyle : path.rightStyle;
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
        emit(1, 2, 0);
        emit(0, 2, 3);
    }
    // The vertices are their own mesh-local numbers.
    for (uint32_t i = 0; i < count; ++i)
        outVertices_[i].index = i;
}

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

void Tessellator::Tessellate(bool splitMeshes) {
    uint32_t swept = 0; // vertices made by the sweep (the outline's)
    bool oneStyle = false;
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
        const uint32_t count = path.last - path.first;
        if (path.kind != 0 && ((path.leftStyle == 0) != (path.rightStyle == 0)) &&
            (count == 3 || count == 4)) {
            TessellateFastPath(path, count);
            if (failed_)
                goto failed;
            return;
        }
    }

    // Read before the paths go with the sweep's work.
    oneStyle = HasOneStyle();
    sweepWork_ = 0;
    sweepLimit_ = workLimit_ ? workLimit_ : WorkLimitFor(points_.Size());
    rowHeight_ = 0.0;
    drewOnRows_ = false;
    Sweep();
    if (!failed_ && OverWork())
        SweepOnRows();
    if (failed_)
        goto failed;
    if (!AddMesh(TessMesh{0, 0, 0, 0, 0, 0, 0}))
        goto failed;
    if (hasComplex_) {
        uint32_t n = maxStyle_ + 1;
        if (!stylePairs_.Resize(uint64_t(n) * n))
            goto failed;
        for (uint64_t i = 0; i < uint64_t(n) * n; ++i)
            stylePairs_[i] = 0xFFFF;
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
    if (!failed_ && edgeAA_ && singleStyle_ && !(distanceCoverage_ && AddDistanceEdges()))
        AddSingleStyleBand();
    // Fills of several styles meet vertex to vertex along level edges.
    if (!failed_ && edgeAA_ && !singleStyle_ && !(distanceCoverage_ && oneStyle && AddDistanceEdges())) {
        for (uint32_t i = 0; i < pieces_.Size() && !failed_; ++i)
            SplitLevelEdges(pieces_[i]);
        if (!failed_)
            AddMultiStyleBand(swept);
    }
    if (failed_)
        goto failed;
    NumberVertices();
    {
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
    outVertices_.Clear();
    secondRamp_.Clear();
    usedDistance_ = false;
    pieces_.Clear();
    meshes_.Clear();
    triangles_.Reset();
    RewindWork();
}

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
// Sweep

void Tessellator::LoadSegment(TessChain& c) {
    const TessSegment& s = segments_[c.current];
    const PointF& a = points_[s.start];
    const PointF& b = points_[s.start + c.dir];
    c.sx = a.x;
    c.sy = a.y;
    c.ex = b.x;
    c.ey = b.y;
    c.dxdy = (c.ex - c.sx) / (c.ey - c.sy);
}

double Tessellator::XAt(const TessChain& c, double y) const {
    if (y <= c.sy)
        return c.sx;
    if (y >= c.ey)
        return c.ex;
    return c.sx + (y - c.sy) * c.dxdy;
}

bool Tessellator::AddChain(uint32_t p, uint32_t k, int dir, const TessPath& path) {
    uint32_t first = segments_.Size();
    for (uint32_t i = 0; i < k; ++i, p += dir) {
        const PointF& a = points_[p];
        const PointF& b = points_[p + dir];
        if (!segments_.Push(TessSegment{p, (b.x - a.x) / (b.y - a.y)}))
            return false;
    }
    TessChain* c = chains_.Push();
    if (!c)
        return false;
    *c = TessChain{};
    c->current = first;
    c->lastSegment = first + k - 1;
    c->dir = int16_t(dir);
    c->styleA = path.leftStyle;
    c->styleB = path.rightStyle;
    c->vertexLevel = kNone;
    c->vertex = kNone;
    c->bendLevel = kNone;
    c->piece = kNone;
    c->pieceLeft = kNone;
    LoadSegment(*c);
    c->topY = float(c->sy);
    c->xTop = c->sx;
    c->xBottom = c->dxdy;
    return sortedChains_.Push(c);
}

bool Tessellator::BuildChains(const TessPath& path) {
    const uint32_t first = path.first, last = path.last;
    auto y = [&](uint32_t i) { return points_[i].y; };
    for (uint32_t i = first; i < last;) {
        if (y(i) < y(i + 1) && (i == first || y(i - 1) >= y(i))) {
            uint32_t k = 1;
            while (i + k < last && y(i + k) < y(i + k + 1))
                ++k;
            if (!AddChain(i, k, +1, path))
                return false;
            i += k;
        } else {
            ++i;
        }
    }
    for (uint32_t e = last; e > first;) {
        if (y(e) < y(e - 1) && (e == last || y(e) <= y(e + 1))) {
            uint32_t k = 1;
            while (e - k > first && y(e - k) < y(e - k - 1))
                ++k;
            if (!AddChain(e, k, -1, path))
                return false;
            e -= k;
        } else {
            --e;
        }
    }
    return true;
}

uint32_t Tessellator::NewLevel(double y) {
    ++level_;
    levelYD_ = y;
    levelY_ = float(y);
    levelVertices_.Clear();
    return level_;
}

// The level vertex at x (kNone when there is none); lo gets where one at x would go.
uint32_t Tessellator::FindLevelVertex(double x, uint32_t& lo) const {
    const double tol = std::fabs(levelYD_) * epsilon_;
    // The level's vertices are kept in x order; most arrive left to right.
    const uint32_t n = levelVertices_.Size();
    uint32_t hi = n;
    lo = 0;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (levelVertices_[mid].x < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < n && levelVertices_[lo].x - x <= tol)
        return levelVertices_[lo].vertex;
    if (lo > 0 && x - levelVertices_[lo - 1].x <= tol)
        return levelVertices_[lo - 1].vertex;
    return kNone;
}

// With anti-aliasing on several styles, a chain passing through a vertex made by another one
// (where outlines touch or run along each other) takes it too, so that its pieces get a node
// there and neighbouring fills meet vertex to vertex.
void Tessellator::TakePassedVertices() {
    if (!edgeAA_ || singleStyle_ || levelVertices_.Size() == 0)
        return;
    const uint32_t n = active_.Size();
    TessChain** act = active_.Data();
    for (uint32_t i = 0; i < n; ++i) {
        TessChain* c = act[i];
        if (c->vertexLevel == level_ || c->sy > levelYD_ || c->ey < levelYD_)
            continue;
        uint32_t at;
        const uint32_t v = FindLevelVertex(XAt(*c, levelYD_), at);
        if (v != kNone) {
            c->vertexLevel = level_;
            c->vertex = v;
        }
    }
}

// The output vertex of a chain at the current level; chains meeting at one point share it.
uint32_t Tessellator::ChainVertex(TessChain& c) {
    if (c.vertexLevel == level_)
        return c.vertex;
    double x = XAt(c, levelYD_);
    const uint32_t n = levelVertices_.Size();
    uint32_t lo;
    uint32_t found = FindLevelVertex(x, lo);
    if (found == kNone) {
        found = outVertices_.Size();
        if (!outVertices_.Push(TessVertex{float(x), levelY_, kNone, 0xFFFF, 0xFFFF, 2, 0}) ||
            !levelVertices_.Resize(n + 1)) {
            Fail();
            return 0;
        }
        for (uint32_t i = n; i > lo; --i)
            levelVertices_[i] = levelVertices_[i - 1];
        levelVertices_[lo] = LevelVertex{x, found};
    }
    c.vertexLevel = level_;
    c.vertex = found;
    return found;
}

uint32_t Tessellator::NewPiece(uint32_t style) {
    uint32_t index = pieces_.Size();
    TessPiece* p = pieces_.Push();
    if (!p) {
        Fail();
        return kNone;
    }
    *p = TessPiece{kNone, kNone, style, kNone, 0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0};
    return index;
}

void Tessellator::AppendNode(TessPiece& piece, uint32_t v, bool left) {
    uint32_t mark = v | (left ? kTessLeftMark : 0);
    if (piece.tail != kNone) {
        // Levels a rounding apart can make two vertices at one place: keep one node.
        const uint32_t t = nodes_[piece.tail].vertex;
        if (t == mark)
            return;
        if ((t & kTessLeftMark) == (mark & kTessLeftMark)) {
            const TessVertex& a = outVertices_[t & kTessVertexMask];
            const TessVertex& b = outVertices_[v];
            if (a.x == b.x && a.y == b.y)
                return;
        }
    }
    uint32_t index = nodes_.Size();
    if (!nodes_.Push(TessPieceNode{mark, mark, kNone, 0})) {
        Fail();
        return;
    }
    if (piece.tail == kNone)
        piece.head = index;
    else
        nodes_[piece.tail].next = index;
    piece.tail = index;
}

// Where vertex v sits in the current level's x-ordered list (kNone when it is not there).
uint32_t Tessellator::LevelPosition(uint32_t v, double x) const {
    const uint32_t n = levelVertices_.Size();
    const double tol = std::fabs(levelYD_) * epsilon_;
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (levelVertices_[mid].x < x - tol)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < n && levelVertices_[i].x <= x + tol; ++i)
        if (levelVertices_[i].vertex == v)
            return i;
    for (uint32_t i = 0; i < n; ++i)
        if (levelVertices_[i].vertex == v)
            return i;
    return kNone;
}

// The edge of a piece along the current level: its two chains' vertices as nodes. With edge
// anti-aliasing, every vertex of the level between them is also kept beside the piece (after
// its two ends), so that the pieces above and below meet it vertex to vertex (the triangulation
// keeps the plain edge: a run of collinear nodes would slow it down).
void Tessellator::LevelEdge(TessPiece& piece, bool top) {
    const uint32_t l = ChainVertex(*piece.leftChain);
    const uint32_t r = ChainVertex(*piece.rightChain);
    AppendNode(piece, l, true);
    if (top || r != l)
        AppendNode(piece, r, false);
    if (!edgeAA_ || l == r)
        return;
    const uint32_t pl = LevelPosition(l, XAt(*piece.leftChain, levelYD_));
    const uint32_t pr = LevelPosition(r, XAt(*piece.rightChain, levelYD_));
    if (pl == kNone || pr == kNone || pl + 1 >= pr)
        return;
    if (!edgeVertices_.Push(l)) {
        Fail();
        return;
    }
    (top ? piece.topFirst : piece.bottomFirst) = edgeVertices_.Size();
    (top ? piece.topCount : piece.bottomCount) = pr - pl - 1;
    for (uint32_t i = pl + 1; i < pr; ++i)
        if (!edgeVertices_.Push(levelVertices_[i].vertex))
            Fail();
    if (!edgeVertices_.Push(r))
        Fail();
}

void Tessellator::ProcessSubBeam(double la, double lb, bool multi) {
    const uint32_t n = active_.Size();
    TessChain** act = active_.Data();
    if (multi) {
        // Inside a sub-beam no two chains cross: the order at its middle holds throughout.
        double ym = (la + lb) * 0.5;
        for (uint32_t i = 0; i < n; ++i)
            act[i]->key = XAt(*act[i], ym);
        for (uint32_t i = 1; i < n; ++i) {
            TessChain* c = act[i];
            uint32_t j = i;
            while (j > 0 && act[j - 1]->key > c->key) {
                act[j] = act[j - 1];
                --j;
            }
            act[j] = c;
        }
    }

    // Winding: the visible style right of each chain is the highest style present. The styles
    // present are kept as bits, with a bit per word of them, so that the next highest is found
    // without walking every style below the one that left (shapes of many thousand styles).
    spans_.Clear();
    int32_t* w = winding_.Data();
    uint64_t* bits = present_.Data();
    uint64_t* words = presentWords_.Data();
    uint32_t top = 0;
    uint32_t prevStyle = 0;
    TessChain* openChain = nullptr;
    auto upTo = [](uint32_t k) { return k == 63 ? ~uint64_t(0) : (uint64_t(1) << (k + 1)) - 1; };
    auto highestBit = [](uint64_t x) { return uint32_t(std::bit_width(x)) - 1u; };
    // The highest present style at or below s (0 for none).
    auto highest = [&](uint32_t s) -> uint32_t {
        const uint32_t wi = s >> 6;
        if (const uint64_t x = bits[wi] & upTo(s & 63))
            return (wi << 6) + highestBit(x);
        if (wi == 0)
            return 0;
        uint32_t ti = (wi - 1) >> 6;
        for (uint64_t y = words[ti] & upTo((wi - 1) & 63);; y = words[--ti]) {
            if (y) {
                const uint32_t found = (ti << 6) + highestBit(y);
                return (found << 6) + highestBit(bits[found]);
            }
            if (ti == 0)
                return 0;
        }
    };
    auto change = [&](uint32_t s, int32_t before, int32_t after) {
        if (s == 0)
            return;
        if (before == 0 && after != 0) {
            bits[s >> 6] |= uint64_t(1) << (s & 63);
            words[s >> 12] |= uint64_t(1) << ((s >> 6) & 63);
            if (s > top)
                top = s;
        } else if (before != 0 && after == 0) {
            uint64_t& x = bits[s >> 6];
            x &= ~(uint64_t(1) << (s & 63));
            if (!x)
                words[s >> 12] &= ~(uint64_t(1) << ((s >> 6) & 63));
            if (s == top)
                top = highest(top);
        }
    };
    for (uint32_t i = 0; i < n; ++i) {
        TessChain* c = act[i];
        uint32_t a = c->styleA, b = c->styleB;
        int32_t wa = w[a], wb = w[b];
        if (fillRule_ != 0) {
            w[a] = wa ^ 1;
            change(a, wa, w[a]);
            w[b] = wb ^ 1;
            change(b, wb, w[b]);
        } else {
            w[a] = wa + c->dir;
            change(a, wa, w[a]);
            wb = w[b];
            w[b] = wb - c->dir;
            change(b, wb, w[b]);
        }
        uint32_t right = top;
        if (right == prevStyle)
            continue;
        if (openChain && prevStyle != 0 && !spans_.Push(Span{openChain, c, prevStyle})) {
            Fail();
            return;
        }
        openChain = c;
        prevStyle = right;
    }
    // Every style present belongs to an active chain: clearing their words clears them all.
    for (uint32_t i = 0; i < n; ++i) {
        for (const uint32_t st : {act[i]->styleA, act[i]->styleB}) {
            w[st] = 0;
            bits[st >> 6] = 0;
            words[st >> 12] = 0;
        }
    }

    // Pieces: a span bounded by the same two chains with the same style as in the sub-beam
    // above continues that piece.
    const uint32_t stamp = ++subBeam_;
    curPieces_.Clear();
    const uint32_t spanCount = spans_.Size();
    if (!curPieces_.Resize(spanCount)) {
        Fail();
        return;
    }
    for (uint32_t i = 0; i < spanCount; ++i) {
        Span& s = spans_[i];
        uint32_t pi = s.left->piece;
        if (pi != kNone) {
            TessPiece& p = pieces_[pi];
            if (p.stamp == stamp - 1 && p.leftChain == s.left && p.rightChain == s.right &&
                p.style == s.style) {
                p.stamp = stamp;
                curPieces_[i] = pi;
                continue;
            }
        }
        curPieces_[i] = kNone;
    }
    // Every vertex of this level first, then the pieces' edges along it.
    for (uint32_t i = 0; i < prevPieces_.Size(); ++i) {
        TessPiece& p = pieces_[prevPieces_[i]];
        if (p.stamp != stamp) {
            ChainVertex(*p.leftChain);
            ChainVertex(*p.rightChain);
        }
    }
    for (uint32_t i = 0; i < spanCount; ++i) {
        if (curPieces_[i] == kNone) {
            ChainVertex(*spans_[i].left);
            ChainVertex(*spans_[i].right);
        }
    }
    if (edgeAA_ && !singleStyle_) {
        // Bends first too, for the chains that pass through them.
        for (uint32_t i = 0; i < n; ++i)
            if (act[i]->bendLevel == level_)
                ChainVertex(*act[i]);
        TakePassedVertices();
    }
    for (uint32_t i = 0; i < prevPieces_.Size(); ++i) {
        TessPiece& p = pieces_[prevPieces_[i]];
        if (p.stamp != stamp)
            LevelEdge(p, false);
    }
    for (uint32_t i = 0; i < spanCount && !failed_; ++i) {
        if (curPieces_[i] != kNone)
            continue;
        Span& s = spans_[i];
        uint32_t pi = NewPiece(s.style);
        if (pi == kNone)
            return;
        TessPiece& p = pieces_[pi];
        p.leftChain = s.left;
        p.rightChain = s.right;
        p.stamp = stamp;
        p.level = level_;
        s.left->piece = pi;
        s.right->pieceLeft = pi;
        curPieces_[i] = pi;
        LevelEdge(p, true);
    }
    // Continuing pieces take a node where their chain bends or where a neighbour made a vertex,
    // so that neighbouring triangles meet at shared vertices.
    for (uint32_t i = 0; i < spanCount && !failed_; ++i) {
        TessPiece& p = pieces_[curPieces_[i]];
        if (p.head == kNone)
            continue;
        TessChain* l = p.leftChain;
        TessChain* r = p.rightChain;
        if (p.level == level_)
            continue; // opened at this level
        if (l->vertexLevel == level_ || l->bendLevel == level_)
            AppendNode(p, ChainVertex(*l), true);
        if (r->vertexLevel == level_ || r->bendLevel == level_)
            AppendNode(p, ChainVertex(*r), false);
    }
    std::swap(prevPieces_, curPieces_);
    (void)lb;
}

// A beam with the chains of the last one in the same order: every piece goes on, and only
// the chains that bent at this scanline give their pieces a node.
void Tessellator::ContinueBeam() {
    const uint32_t stamp = subBeam_;
    const bool passing = edgeAA_ && !singleStyle_ && bends_.Size() != 0;
    if (passing) {
        for (uint32_t i = 0; i < bends_.Size(); ++i)
            ChainVertex(*bends_[i]);
        TakePassedVertices();
        // Chains that pass through a bend of another give their pieces a node there too.
        for (uint32_t i = 0; i < active_.Size() && !failed_; ++i) {
            TessChain* c = active_[i];
            if (c->vertexLevel != level_ || c->bendLevel == level_)
                continue;
            if (c->pieceLeft != kNone) {
                TessPiece& p = pieces_[c->pieceLeft];
                if (p.stamp == stamp && p.rightChain == c)
                    AppendNode(p, c->vertex, false);
            }
            if (c->piece != kNone) {
                TessPiece& p = pieces_[c->piece];
                if (p.stamp == stamp && p.leftChain == c)
                    AppendNode(p, c->vertex, true);
            }
        }
    }
    for (uint32_t i = 0; i < bends_.Size() && !failed_; ++i) {
        TessChain* c = bends_[i];
        if (c->pieceLeft != kNone) {
            TessPiece& p = pieces_[c->pieceLeft];
            if (p.stamp == stamp && p.rightChain == c)
                AppendNode(p, ChainVertex(*c), false);
        }
        if (c->piece != kNone) {
            TessPiece& p = pieces_[c->piece];
            if (p.stamp == stamp && p.leftChain == c)
                AppendNode(p, ChainVertex(*c), true);
        }
    }
}

void Tessellator::Sweep() {
    const uint32_t n = points_.Size();
    if (n == 0 || paths_.Empty())
        return;
    level_ = 0;
    subBeam_ = 0;
    const uint32_t styleWords = (maxStyle_ >> 6) + 1;
    if (!winding_.Resize(maxStyle_ + 1) || !present_.Resize(styleWords) ||
        !presentWords_.Resize((styleWords >> 6) + 1) || !order_.Resize(n)) {
        Fail();
        return;
    }
    // Scanlines: points in y order; a y within |y| * epsilon of the previous scanline joins it.
    for (uint32_t i = 0; i < n; ++i)
        order_[i] = i;
    QuickSortRange(order_, 0, n, [this](uint32_t a, uint32_t b) { return points_[a].y < points_[b].y; });
    float prev = -1e30f;
    bool any = false;
    for (uint32_t i = 0; i < n; ++i) {
        PointF& p = points_[order_[i]];
        if (!any || double(p.y) - prev > std::fabs(double(p.y)) * epsilon_) {
            prev = p.y;
            any = true;
            if (!scanlines_.Push(prev)) {
                Fail();
                return;
            }
        } else {
            p.y = prev;
        }
    }
    for (uint32_t i = 0; i < paths_.Size(); ++i) {
        if (!BuildChains(paths_[i])) {
            Fail();
            return;
        }
    }
    const uint32_t chainCount = sortedChains_.Size();
    QuickSortRange(sortedChains_, 0, chainCount, [](const TessChain* a, const TessChain* b) {
        if (a->topY != b->topY)
            return a->topY < b->topY;
        if (a->xTop != b->xTop)
            return a->xTop < b->xTop;
        return a->xBottom < b->xBottom;
    });

    level_ = 0;
    subBeam_ = 0;
    prevPieces_.Clear();
    uint32_t next = 0;
    bool lastBeamCrossed = true;
    const uint32_t lines = scanlines_.Size();
    for (uint32_t k = 0; k < lines && !failed_; ++k) {
        if (OverWork())
            return;
        const float y = scanlines_[k];
        const uint32_t lvl = NewLevel(y);
        // Chains reaching y move to their next segment or leave.
        uint32_t kept = 0;
        TessChain** act = active_.Data();
        const uint32_t before = active_.Size();
        bends_.Clear();
        for (uint32_t i = 0; i < before; ++i) {
            TessChain* c = act[i];
            if (c->ey <= y) {
                if (c->current == c->lastSegment) {
                    c->ended = 1;
                    continue;
                }
                ++c->current;
                LoadSegment(*c);
                c->bendLevel = lvl;
                if (!bends_.Push(c)) {
                    Fail();
                    return;
                }
            }
            act[kept++] = c;
        }
        // Same chains as in the last beam, none crossing: its spans hold here too.
        bool sameTopology = kept == before && !lastBeamCrossed;
        active_.Resize(kept);
        while (next < chainCount && sortedChains_[next]->topY <= y) {
            sameTopology = false;
            if (!active_.Push(sortedChains_[next++])) {
                Fail();
                return;
            }
        }
        if (k + 1 == lines) {
            // The last scanline closes what is left.
            for (uint32_t i = 0; i < prevPieces_.Size(); ++i) {
                ChainVertex(*pieces_[prevPieces_[i]].leftChain);
                ChainVertex(*pieces_[prevPieces_[i]].rightChain);
            }
            for (uint32_t i = 0; i < prevPieces_.Size(); ++i)
                LevelEdge(pieces_[prevPieces_[i]], false);
            prevPieces_.Clear();
            break;
        }
        const double yb = scanlines_[k + 1];
        act = active_.Data();
        const uint32_t m = active_.Size();
        auto ahead = [](const TessChain* a, const TessChain* b) {
            return a->xTop < b->xTop || (a->xTop == b->xTop && a->xBottom < b->xBottom);
        };
        // One pass: positions at both ends of the beam (the top is the last beam's bottom
        // unless the chain starts or bends here), and whether the order still holds.
        bool sorted = true, inversions = false;
        for (uint32_t i = 0; i < m; ++i) {
            TessChain* c = act[i];
            c->xTop = c->sy == y ? c->sx : c->xBottom;
            c->xBottom = XAt(*c, yb);
            if (i > 0) {
                sorted = sorted && !ahead(c, act[i - 1]);
                inversions = inversions || c->xBottom < act[i - 1]->xBottom;
            }
        }
        if (!sorted) {
            sameTopology = false;
            InsertionSortRange(active_, 0, m, ahead);
            inversions = false;
            for (uint32_t i = 1; i < m && !inversions; ++i)
                inversions = act[i]->xBottom < act[i - 1]->xBottom;
        }
        // Crossings inside the beam: every pair out of order at its bottom. Found on a copy so
        // that the top order stays for the first sub-beam.
        crossings_.Clear();
        if (inversions && !order_.Resize(m)) {
            Fail();
            return;
        }
        if (inversions) {
            // order_ holds positions into act, sorted by xBottom.
            for (uint32_t i = 0; i < m; ++i)
                order_[i] = i;
            for (uint32_t i = 1; i < m; ++i) {
                uint32_t wi = order_[i];
                uint32_t j = i;
                while (j > 0 && act[wi]->xBottom < act[order_[j - 1]]->xBottom) {
                    const TessChain* u = act[order_[j - 1]];
                    const TessChain* wc = act[wi];
                    double d = (wc->xBottom - wc->xTop) - (u->xBottom - u->xTop);
                    double cy = d != 0.0 ? y + (u->xTop - wc->xTop) * (yb - y) / d : y;
                    // Kept even at the beam's ends: any swap means the order must be
                    // taken at the middle of each sub-beam.
                    cy = cy < y ? y : (cy > yb ? yb : cy);
                    if (!crossings_.Push(cy)) {
                        Fail();
                        return;
                    }
                    order_[j] = order_[j - 1];
                    --j;
                }
                order_[j] = wi;
            }
        }
        uint32_t cc = crossings_.Size();
        sweepWork_ += m + cc;
        if (OverWork())
            return;
        if (cc > 1)
            QuickSortRange(crossings_, 0, cc, [](double a, double b) { return a < b; });
        // Levels inside the beam. Crossings are not snapped by epsilon: a crossing moved in y
        // moves along a flat edge by far more in x.
        double la = y;
        uint32_t levels = 0;
        for (uint32_t i = 0; i < cc; ++i) {
            // A level keeps its exact y for positions, but two levels that round to one
            // float y would put two rows of vertices on one line: such a crossing joins the
            // level it rounds to.
            double cy = crossings_[i];
            if (!(float(cy) > float(la)) || !(float(cy) < float(yb)))
                continue;
            crossings_[levels++] = cy;
            la = cy;
        }
        la = y;
        // With crossings, each sub-beam is ordered at its middle (crossings that round onto a
        // level included).
        bool multi = cc > 0;
        if (sameTopology && !multi) {
            ContinueBeam();
        } else {
            for (uint32_t i = 0; i <= levels && !failed_; ++i) {
                sweepWork_ += m;
                if (OverWork())
                    return;
                double lb = i < levels ? crossings_[i] : yb;
                if (i > 0)
                    NewLevel(la);
                ProcessSubBeam(la, lb, multi);
                la = lb;
            }
        }
        lastBeamCrossed = multi;
    }
}

uint64_t Tessellator::WorkLimitFor(uint32_t points) {
    return kSweepWorkBase + kSweepWorkPerPoint * uint64_t(points);
}

void Tessellator::SweepOnRows() {
    // The paths as they were given (the sweep only moved y within epsilon onto scanlines).
    std::vector<PointF> pts(points_.Size());
    for (uint32_t i = 0; i < points_.Size(); ++i)
        pts[i] = points_[i];
    std::vector<TessPath> paths(paths_.Size());
    for (uint32_t i = 0; i < paths_.Size(); ++i)
        paths[i] = paths_[i];
    double minY = 1e300, maxY = -1e300, totalDy = 0.0, maxAbs = 0.0;
    for (const TessPath& path : paths) {
        for (uint32_t i = path.first; i <= path.last; ++i) {
            minY = std::min(minY, double(pts[i].y));
            maxY = std::max(maxY, double(pts[i].y));
            maxAbs = std::max({maxAbs, std::fabs(double(pts[i].y)), std::fabs(double(pts[i].x))});
            if (i > path.first)
                totalDy += std::fabs(double(pts[i].y) - double(pts[i - 1].y));
        }
    }
    // Rows as fine as the crossing budget allows, never finer than float positions can part.
    double h = std::max({kMinRowHeight, totalDy / double(kMaxRowCrossings), maxAbs * 0x1p-20});
    drewOnRows_ = true;
    RewindWork();
    pieces_.Clear();
    nodes_.Clear();
    edgeVertices_.Clear();
    outVertices_.Clear();
    // Rows no finer than a quarter of the height would show nothing of the shape: it is left out.
    if (!(h * kMinRows <= maxY - minY))
        return;
    rowHeight_ = h;
    // Rows from the top down; the last one ends at the bottom, so nothing reaches past the path.
    const double y0 = minY;
    auto boundary = [&](int64_t r) { return float(std::min(y0 + double(r) * h, maxY)); };
    auto centre = [&](int64_t r) { return (double(boundary(r)) + double(boundary(r + 1))) * 0.5; };
    // The row holding y, and whether y lies at or below its centre line.
    const int64_t lastRow = int64_t(std::ceil((maxY - y0) / h));
    auto rowOf = [&](double y) {
        int64_t r = std::clamp(int64_t(std::floor((y - y0) / h)), int64_t(0), lastRow);
        while (r > 0 && y < double(boundary(r)))
            --r;
        while (r < lastRow && y >= double(boundary(r + 1)))
            ++r;
        return r;
    };
    // A path's ends go to the boundary on the side of the centre line they lie on, so paths
    // that meet at a point still meet.
    auto snap = [&](const PointF& p) {
        int64_t r = rowOf(p.y);
        return PointF(p.x, double(p.y) < centre(r) ? boundary(r) : boundary(r + 1));
    };

    // Bands along every step of a staircase would cost more than they show.
    edgeAA_ = 0;
    auto push = [&](PointF p) {
        uint32_t n = points_.Size();
        if (n > pathStart_ && points_[n - 1].x == p.x && points_[n - 1].y == p.y)
            return true;
        return points_.Push(p);
    };
    bool ok = true;
    for (const TessPath& path : paths) {
        pathStart_ = points_.Size();
        ok = push(snap(pts[path.first]));
        for (uint32_t i = path.first; ok && i < path.last; ++i) {
            const double ay = pts[i].y, by = pts[i + 1].y;
            if (ay == by)
                continue;
            const bool down = by > ay;
            const double top = down ? ay : by, bottom = down ? by : ay;
            // Centre lines c with top < c <= bottom going down, bottom < c <= top going up: the
            // half-open rule that snap uses.
            int64_t first = rowOf(top), last = rowOf(bottom);
            const double dxdy = (double(pts[i + 1].x) - pts[i].x) / (by - ay);
            auto crosses = [&](int64_t r) {
                const double c = centre(r);
                return down ? (ay < c && c <= by) : (by < c && c <= ay);
            };
            auto step = [&](int64_t r) {
                const float x = float(pts[i].x + (centre(r) - ay) * dxdy);
                return down ? push(PointF(x, boundary(r))) && push(PointF(x, boundary(r + 1)))
                            : push(PointF(x, boundary(r + 1))) && push(PointF(x, boundary(r)));
            };
            if (down) {
                for (int64_t r = first; ok && r <= last; ++r)
                    ok = !crosses(r) || step(r);
            } else {
                for (int64_t r = last; ok && r >= first; --r)
                    ok = !crosses(r) || step(r);
            }
        }
        ok = ok && push(snap(pts[path.last]));
        if (!ok)
            break;
        if (points_.Size() < pathStart_ + 2) {
            points_.Shrink(pathStart_);
            continue;
        }
        ok = paths_.Push(TessPath{pathStart_, points_.Size() - 1, path.leftStyle, path.rightStyle, 0});
        if (!ok)
            break;
    }
    pathStart_ = points_.Size();
    if (!ok) {
        Fail();
        return;
    }
    sweepLimit_ = ~uint64_t(0);
    Sweep();
}

// ---------------------------------------------------------------------------------------------
// Triangulation

void Tessellator::TriangulatePiece(TessPiece& piece) {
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
    for (uint32_t i = piece.head; i != kNone && count < 3; i = nodes_[i].next)
        ++count;
    if (count < 3)
        return;
    TriangleArray& tris = triangles_[m].array;
    const uint32_t first = tris.Size();
    piece.firstTriangle = first;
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
    TriangulateRun();
    piece.triangleCount = tris.Size() - first;
}

void Tessellator::TriangulateRun() {
    const uint32_t k = stack_.Size();
    if (k < 3)
        return;
    StackEntry* v = stack_.Data();
    const PointF f = v[0].p, l = v[k - 1].p;
    float area = 0.0f;
    for (uint32_t j = 1; j + 1 < k; ++j)
        area += (v[j].p.x - l.x) * (l.y - f.y) - (v[j].p.y - l.y) * (l.x - f.x);
    const int s = area > 0.0f ? 1 : -1;
    auto d = [&](uint32_t j) { return SignedDistanceToLine(v[j + 1].p, v[j - 1].p, v[j].p); };
    const float w = edgeAAWidth_;
    uint32_t i = 1, end = k;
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
    if (va == vb || vb == vc || va == vc || a.p == b.p || b.p == c.p || a.p == c.p)
        return;
    TessTriangle t;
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
    const uint32_t appended = tris.Size();
    const uint32_t style = piece.style;
    const uint32_t flags = meshes_[piece.mesh].style1 == style ? 10 : 2;
    for (int side = 0; side < 2 && !failed_; ++side) {
        const uint32_t first = side == 0 ? piece.topFirst : piece.bottomFirst;
        const uint32_t count = side == 0 ? piece.topCount : piece.bottomCount;
        if (count == 0)
            continue;
        const uint32_t l = FindAssigned(piece.mesh, edgeVertices_[first - 1], style);
        const uint32_t r = FindAssigned(piece.mesh, edgeVertices_[first + count], style);
        if (l == kNone || r == kNone)
            continue;
        // The edge's triangle: among the piece's own, or among the fans cut from them.
        uint32_t found = kNone;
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
    const float w = 2.0f * edgeAAWidth_;
    const TessVertex &va = outVertices_[ia], &vb = outVertices_[ib], &vc = outVertices_[ic];
    const PointF a(va.x, va.y), b(vb.x, vb.y), c(vc.x, vc.y);
    const float e1 = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    const float e2 = std::sqrt((c.x - b.x) * (c.x - b.x) + (c.y - b.y) * (c.y - b.y));
    if (!(e1 > 0.0f) || !(e2 > 0.0f)) {
        AddBandVertex(b);
        return 1;
    }
    const PointF p1(b.x + w * (b.y - a.y) / e1, b.y + w * (a.x - b.x) / e1);
    const PointF p2(b.x + w * (c.y - b.y) / e2, b.y + w * (b.x - c.x) / e2);
    const float cosT = ((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y)) / (e1 * e2);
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
            if (firstBand == kNone) {
                firstBand = joinFirst;
            } else {
                const uint32_t p = edges[cur].from & kTessVertexMask, q = shared;
                AddBandTriangle(p, lastBand, joinFirst);
                AddBandTriangle(q, p, joinFirst);
                edges[cur].from |= kUsed;
            }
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

namespace {
// A ramp of a triangle: 0 on a line, rising inwards (n is the line's unit normal into the fill).
struct DistanceRamp {
    PointF p, n;
    float At(const PointF& q) const { return (q.x - p.x) * n.x + (q.y - p.y) * n.y; }
};
// A corner of a triangle being rewritten: where it stands and which outline vertex it is.
struct DistanceCorner {
    PointF p;
    uint32_t vertex;               // the outline vertex it stands for; kNone for a point inside the fill
    uint32_t onEdge = 0xFFFFFFFFu; // a cut of an outline edge: that edge (by its start)
};
} // namespace

// Every outline vertex moves out to where the offsets of its two edges meet (twice the edge
// width: the band's outer side), and a triangle that touches the outline gets corners of its
// own with up to two ramps (see shade below). A vertex where the outline turns inwards by more
// than 35 degrees stays where it is for the triangles that only touch it; a triangle with one of
// its edges moves it onto that edge's offset, and a triangle on each side fills the gap between
// the vertex and that point, shaded by that edge: the band does the same there, and leaves the
// wedge between the two offsets open as this does. A triangle that would need more ramps is cut.
// The triangles are first made to meet vertex to vertex and their diagonals flipped towards the
// empty-circle triangulation. False where the outline does not allow it (a vertex the outline
// passes twice, an outward turn over 120 degrees, a triangle turned over or crossing a ramp's
// line): the triangles and vertices are then put back as the sweep left them, for the band.
bool Tessellator::HasOneStyle() const {
    uint32_t style = 0;
    for (uint32_t i = 0; i < paths_.Size(); ++i) {
        const TessPath& p = paths_[i];
        if (p.leftStyle && p.rightStyle && p.leftStyle != p.rightStyle)
            return false; // a seam between two fills
        const uint32_t s = p.leftStyle ? p.leftStyle : p.rightStyle;
        if (s && style && s != style)
            return false;
        style = s ? s : style;
    }
    return style != 0;
}

bool Tessellator::AddDistanceEdges() {
    // What the band would have had: the triangles and vertices as the sweep left them.
    const uint32_t vertices = outVertices_.Size(), meshCount = meshes_.Size();
    ArenaPagedArray<TessTriangle, 16, 16> kept(work_);
    ArenaPagedArray<TessVertex, 16, 16> keptVertices(work_);
    ArenaArray<uint32_t> counts(work_);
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
    if (ShadeByDistances())
        return true;
    if (failed_)
        return false;
    // Claims and copies made on the way (the level edges' fans) go too.
    outVertices_.Shrink(vertices);
    for (uint32_t v = 0; v < vertices; ++v)
        outVertices_[v] = keptVertices[v];
    secondRamp_.Clear();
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

bool Tessellator::ShadeByDistances() {
    constexpr uint8_t kInside = 0, kMoved = 1, kKept = 2;
    uint32_t swept = outVertices_.Size(); // grows with the points the cuts below add
    OutlineEdges edges(work_);
    CollectSingleStyleOutline(edges);
    if (failed_ || edges.Size() < 3)
        return false;
    ArenaArray<uint32_t> next(work_), prev(work_);
    ArenaArray<uint8_t> kind(work_);
    if (!next.Resize(swept) || !prev.Resize(swept) || !kind.Resize(swept))
        return false;
    for (uint32_t v = 0; v < swept; ++v) {
        next[v] = prev[v] = kNone;
        kind[v] = kInside;
    }
    for (uint32_t i = 0; i < edges.Size(); ++i) {
        if (edges[i].from & kOutlineInner)
            continue;
        const uint32_t f = edges[i].from & kTessVertexMask, t = edges[i].to;
        // A vertex the outline passes twice (two loops touching) has no one offset.
        if (f >= swept || t >= swept || next[f] != kNone || prev[t] != kNone)
            return false;
        next[f] = t;
        prev[t] = f;
    }
    // One style's band lies outside its outline (the caller drew a stroke's outline in by half of
    // it); a fill's band straddles its outline.
    const float d = singleStyle_ ? 2.0f * edgeAAWidth_ : edgeAAWidth_;
    ArenaArray<PointF> pushed(work_), normal(work_);
    ArenaArray<uint8_t> split(work_);
    if (!pushed.Resize(swept) || !normal.Resize(swept) || !split.Resize(swept))
        return false;
    auto at = [&](uint32_t v) { return PointF(outVertices_[v].x, outVertices_[v].y); };
    // The inward normal of the outline edge from -> next[from].
    auto inward = [&](uint32_t from) {
        const PointF a = at(from), b = at(next[from]);
        const float e = std::hypot(b.x - a.x, b.y - a.y);
        return PointF(-(b.y - a.y) / e, (b.x - a.x) / e);
    };
    // A point of the edge from -> next[from] moved out onto its offset.
    auto offset = [&](uint32_t from, uint32_t v) {
        const PointF n = inward(from), o = at(v);
        return PointF(o.x - d * n.x, o.y - d * n.y);
    };
    for (uint32_t v = 0; v < swept; ++v) {
        if ((next[v] == kNone) != (prev[v] == kNone))
            return false;
        if (next[v] == kNone)
            continue;
        const PointF a = at(prev[v]), b = at(v), c = at(next[v]);
        const float e1 = std::hypot(b.x - a.x, b.y - a.y), e2 = std::hypot(c.x - b.x, c.y - b.y);
        if (!(e1 > 0.0f) || !(e2 > 0.0f))
            return false;
        const PointF u1((b.x - a.x) / e1, (b.y - a.y) / e1), u2((c.x - b.x) / e2, (c.y - b.y) / e2);
        // Outward normals: the fill lies right of the outline's direction.
        const PointF n1(u1.y, -u1.x), n2(u2.y, -u2.x);
        const float cosTurn = u1.x * u2.x + u1.y * u2.y, cross = u1.x * u2.y - u1.y * u2.x;
        kind[v] = cross < 0.0f && cosTurn < 0.819f ? kKept : kMoved;
        // Past 120 degrees outwards the offsets meet far out.
        if (kind[v] == kMoved && cosTurn < -0.5f)
            return false;
        const float k = d / std::max(1.0f + cosTurn, 1e-6f);
        pushed[v] = PointF(b.x + (n1.x + n2.x) * k, b.y + (n1.y + n2.y) * k);
        const float nl = std::hypot(n1.x + n2.x, n1.y + n2.y);
        // At an inward corner the band's two edges meet where their offsets do unless that lies
        // further than the edges are long; then each ends on its own offset.
        if (kind[v] == kKept) {
            const float reach = std::hypot(pushed[v].x - b.x, pushed[v].y - b.y);
            split[v] = !(reach * (1.0f - cosTurn) * 0.5f <= std::min(e1, e2));
            continue;
        }
        if (!(nl > 0.0f))
            return false;
        normal[v] = PointF((n1.x + n2.x) / nl, (n1.y + n2.y) / nl);
    }
    // A fill (asked for by the provider's switch) is its opaque inside and a frame round it; one
    // that cannot be keeps the band.
    if (!singleStyle_)
        return InsetConvexFill(next, prev, swept) && !failed_;
    // Triangles of neighbouring pieces meet vertex to vertex, so that moving an outline vertex
    // moves every triangle that has it on an edge.
    for (uint32_t i = 0; i < pieces_.Size() && !failed_; ++i)
        SplitLevelEdges(pieces_[i]);
    if (failed_)
        return false;
    // The sweep cuts a thin part into long triangles that fan from one end to the other; each
    // such triangle runs along outline edges it does not own. Flipping the diagonals of convex
    // pairs towards the empty-circle triangulation pairs the vertices across the part instead.
    {
        struct EdgeSlot {
            uint32_t lo, hi, tri;
            uint8_t side;
        };
        ArenaPagedArray<EdgeSlot, 16, 16> slots(work_);
        ArenaArray<uint8_t> touched(work_);
        for (uint32_t m = 0; m < meshes_.Size(); ++m) {
            TriangleArray& tris = triangles_[m].array;
            const uint32_t n = tris.Size();
            if (n < 2 || !touched.Resize(n))
                continue;
            for (int round = 0; round < 32; ++round) {
                slots.Clear();
                for (uint32_t t = 0; t < n; ++t) {
                    const uint32_t i[3] = {tris[t].idx0, tris[t].idx1, tris[t].idx2};
                    touched[t] = 0;
                    for (uint8_t k = 0; k < 3; ++k)
                        if (!slots.Push(EdgeSlot{std::min(i[k], i[(k + 1) % 3]),
                                                 std::max(i[k], i[(k + 1) % 3]), t, k}))
                            return false;
                }
                QuickSortRange(slots, 0, slots.Size(), [](const EdgeSlot& x, const EdgeSlot& y) {
                    return x.lo < y.lo || (x.lo == y.lo && x.hi < y.hi);
                });
                uint32_t flips = 0;
                for (uint32_t e = 0; e + 1 < slots.Size(); ++e) {
                    const EdgeSlot s1 = slots[e], s2 = slots[e + 1];
                    if (s1.lo != s2.lo || s1.hi != s2.hi || touched[s1.tri] || touched[s2.tri])
                        continue;
                    if (next[s1.lo] == s1.hi || next[s1.hi] == s1.lo)
                        continue; // an outline edge
                    const TessTriangle& t1 = tris[s1.tri];
                    const TessTriangle& t2 = tris[s2.tri];
                    const uint32_t i1[3] = {t1.idx0, t1.idx1, t1.idx2}, i2[3] = {t2.idx0, t2.idx1, t2.idx2};
                    const uint32_t a = i1[s1.side], b = i1[(s1.side + 1) % 3], c = i1[(s1.side + 2) % 3];
                    const uint32_t dv = i2[(s2.side + 2) % 3];
                    if (a >= swept || b >= swept || c >= swept || dv >= swept)
                        continue;
                    const PointF pa = at(a), pb = at(b), pc = at(c), pd = at(dv);
                    auto orient = [](const PointF& p, const PointF& q, const PointF& r) {
                        return double(q.x - p.x) * (r.y - p.y) - double(r.x - p.x) * (q.y - p.y);
                    };
                    const double o = orient(pa, pb, pc);
                    // d inside the circle through a, b, c (taken with a, b, c turning as they do).
                    const double ax = pa.x - pd.x, ay = pa.y - pd.y, bx = pb.x - pd.x, by = pb.y - pd.y,
                                 cx = pc.x - pd.x, cy = pc.y - pd.y;
                    const double in = (ax * ax + ay * ay) * (bx * cy - cx * by) -
                                      (bx * bx + by * by) * (ax * cy - cx * ay) +
                                      (cx * cx + cy * cy) * (ax * by - bx * ay);
                    if (!(in * o > 1e-9 * (std::fabs(in) + 1.0)))
                        continue;
                    // The new diagonal c-d must lie inside the pair (a convex quadrilateral).
                    const double oa = orient(pc, pd, pa), ob = orient(pc, pd, pb);
                    if (!(oa * ob < 0.0) || orient(pa, pb, pd) * o >= 0.0)
                        continue;
                    TessTriangle n1 = t1, n2 = t2;
                    n1.idx0 = c, n1.idx1 = a, n1.idx2 = dv;
                    n2.idx0 = dv, n2.idx1 = b, n2.idx2 = c;
                    if (orient(pc, pa, pd) * o < 0.0)
                        std::swap(n1.idx1, n1.idx2);
                    if (orient(pd, pb, pc) * o < 0.0)
                        std::swap(n2.idx1, n2.idx2);
                    tris[s1.tri] = n1;
                    tris[s2.tri] = n2;
                    touched[s1.tri] = touched[s2.tri] = 1;
                    ++flips;
                }
                if (flips == 0)
                    break;
            }
        }
    }
    auto isEdge = [&](uint32_t x, uint32_t y) {
        return x != kNone && y != kNone && (next[x] == y || next[y] == x);
    };
    // The outline edge (by its start) two corners of a triangle lie on, or kNone.
    auto edgeOf = [&](const DistanceCorner& x, const DistanceCorner& y) {
        if (isEdge(x.vertex, y.vertex))
            return next[x.vertex] == y.vertex ? x.vertex : y.vertex;
        auto along = [&](const DistanceCorner& cut, const DistanceCorner& end) {
            return cut.onEdge != kNone &&
                   (cut.onEdge == end.onEdge || cut.onEdge == end.vertex || next[cut.onEdge] == end.vertex);
        };
        if (along(x, y))
            return x.onEdge;
        if (along(y, x))
            return y.onEdge;
        return kNone;
    };
    // The ramps of a triangle given by its corners (and a ramp it brings, for the gaps); false
    // when they cannot shade it. Each ramp is an outline edge (its start): those the triangle
    // has, and at a corner touching the outline with no edge of it, whichever of the vertex's
    // two edges runs nearer the triangle's way (a long thin triangle of a thin part runs along
    // one of them for its whole length). At a corner the triangle has one edge of, the other
    // edge is left out: right for the chords' ends of a curve, not for a square corner, which
    // the caller keeps to the band.
    struct Shaded {
        DistanceCorner c[3];
        uint8_t ramp[2][3];
        uint32_t ramps;
    };
    auto shade = [&](const DistanceCorner(&c)[3], const DistanceRamp* given, Shaded& out) {
        uint32_t edge[8];
        uint32_t count = 0;
        auto add = [&](uint32_t from) {
            for (uint32_t i = 0; i < count; ++i)
                if (edge[i] == from)
                    return;
            edge[count++] = from;
        };
        for (int k = 0; k < 3; ++k) {
            const uint32_t e = edgeOf(c[k], c[(k + 1) % 3]);
            if (e != kNone)
                add(e);
        }
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = c[k].vertex;
            if (v == kNone || kind[v] != kMoved)
                continue;
            uint32_t owned = 0;
            for (uint32_t i = 0; i < count; ++i)
                owned += edge[i] == v || edge[i] == prev[v];
            if (owned == 0) {
                const PointF o = at(v), in = at(prev[v]), ahead = at(next[v]);
                const PointF way((c[(k + 1) % 3].p.x + c[(k + 2) % 3].p.x) * 0.5f - c[k].p.x,
                                 (c[(k + 1) % 3].p.y + c[(k + 2) % 3].p.y) * 0.5f - c[k].p.y);
                auto along = [&](const PointF& q) {
                    const float dx = q.x - o.x, dy = q.y - o.y,
                                l = std::hypot(dx, dy) * std::hypot(way.x, way.y);
                    return l > 0.0f ? (dx * way.x + dy * way.y) / l : -2.0f;
                };
                add(along(in) > along(ahead) ? prev[v] : v);
            }
        }
        out.ramps = count + (given ? 1 : 0);
        for (int k = 0; k < 3; ++k)
            out.c[k] = c[k];
        if (out.ramps > 2)
            return true;
        DistanceRamp r[2];
        uint32_t n = 0;
        if (given)
            r[n++] = *given;
        for (uint32_t i = 0; i < count; ++i)
            r[n++] = DistanceRamp{offset(edge[i], edge[i]), inward(edge[i])};
        for (uint32_t j = 0; j < 2; ++j) {
            if (j >= n) {
                out.ramp[j][0] = out.ramp[j][1] = out.ramp[j][2] = 255;
                continue;
            }
            float v[3], top = 0.0f;
            for (int k = 0; k < 3; ++k) {
                v[k] = r[j].At(c[k].p);
                top = std::max(top, v[k]);
            }
            if (!(top > 1e-3f * d))
                return false;
            for (int k = 0; k < 3; ++k) {
                // Corners on the line are on it; one well outside it breaks the ramp.
                if (v[k] < -1e-3f * top)
                    return false;
                out.ramp[j][k] = uint8_t(std::lround(255.0f * std::clamp(v[k] / top, 0.0f, 1.0f)));
            }
        }
        return true;
    };
    // A triangle needing more than two ramps is cut: at the middle of an outline edge it has
    // (no other triangle shares that edge), else at its centre; at most three times over.
    auto shadeParts = [&](const DistanceCorner(&c)[3], Shaded* parts, uint32_t& partCount) {
        struct Pending {
            DistanceCorner c[3];
            int depth;
        };
        Pending stack[16];
        uint32_t top = 0;
        stack[top++] = Pending{{c[0], c[1], c[2]}, 0};
        partCount = 0;
        while (top > 0) {
            const Pending cur = stack[--top];
            Shaded s;
            if (!shade(cur.c, nullptr, s))
                return false;
            if (s.ramps <= 2) {
                if (partCount >= 12)
                    return false;
                parts[partCount++] = s;
                continue;
            }
            if (cur.depth >= 3 || top + 3 > 16)
                return false;
            int side = -1;
            for (int k = 0; k < 3 && side < 0; ++k)
                if (edgeOf(cur.c[k], cur.c[(k + 1) % 3]) != kNone)
                    side = k;
            if (side >= 0) {
                const DistanceCorner &x = cur.c[side], &y = cur.c[(side + 1) % 3], &z = cur.c[(side + 2) % 3];
                const DistanceCorner mid{PointF((x.p.x + y.p.x) * 0.5f, (x.p.y + y.p.y) * 0.5f), kNone,
                                         edgeOf(x, y)};
                stack[top++] = Pending{{x, mid, z}, cur.depth + 1};
                stack[top++] = Pending{{mid, y, z}, cur.depth + 1};
            } else {
                const DistanceCorner centre{PointF((cur.c[0].p.x + cur.c[1].p.x + cur.c[2].p.x) / 3,
                                                   (cur.c[0].p.y + cur.c[1].p.y + cur.c[2].p.y) / 3),
                                            kNone};
                for (int k = 0; k < 3; ++k)
                    stack[top++] = Pending{{cur.c[k], cur.c[(k + 1) % 3], centre}, cur.depth + 1};
            }
        }
        return true;
    };
    auto area = [](const PointF& a, const PointF& b, const PointF& c) {
        return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    };
    // Where a corner of a triangle stands: a kept vertex moves only where the triangle has one
    // of its edges.
    auto cornerOf = [&](const uint32_t(&idx)[3], int k) {
        const uint32_t v = idx[k];
        if (kind[v] == kInside)
            return DistanceCorner{at(v), kNone};
        if (kind[v] == kKept) {
            // Moved where the band's end of the edge the triangle has there stands.
            for (int j = 1; j < 3; ++j) {
                const uint32_t o = idx[(k + j) % 3];
                if (next[v] == o || prev[v] == o)
                    return DistanceCorner{split[v] ? offset(next[v] == o ? v : o, v) : pushed[v], v};
            }
            return DistanceCorner{at(v), kNone};
        }
        return DistanceCorner{pushed[v], v};
    };
    // Triangles that would need more than two ramps (corners that each want their own) are
    // cut between those corners at the middle of the edge that joins them, together with the
    // triangle across it, so that the mesh stays joined vertex to vertex; a cut outline edge
    // gains a straight vertex. A few rounds; what is left is cut apart below or falls back.
    {
        struct Slot {
            uint32_t lo, hi, mesh, tri;
        };
        ArenaPagedArray<Slot, 16, 16> slots(work_);
        ArenaArray<uint8_t> cut(work_);
        auto wants = [&](const uint32_t(&idx)[3], int k) {
            const uint32_t v = idx[k];
            if (kind[v] != kMoved)
                return 0;
            const int owned = isEdge(v, idx[(k + 1) % 3]) + isEdge(v, idx[(k + 2) % 3]);
            return owned ? 0 : 1;
        };
        auto addPoint = [&](uint32_t model, const PointF& q) {
            TessVertex v = outVertices_[model];
            v.x = q.x;
            v.y = q.y;
            v.index = outVertices_.Size();
            const uint32_t id = v.index;
            if (!outVertices_.Push(v) || !next.Resize(id + 1) || !prev.Resize(id + 1) ||
                !kind.Resize(id + 1) || !pushed.Resize(id + 1) || !normal.Resize(id + 1) ||
                !split.Resize(id + 1))
                return kNone;
            next[id] = prev[id] = kNone;
            kind[id] = kInside;
            swept = id + 1;
            return id;
        };
        for (int round = 0; round < 6; ++round) {
            slots.Clear();
            uint32_t total = 0;
            for (uint32_t m = 0; m < meshes_.Size(); ++m) {
                const TriangleArray& tris = triangles_[m].array;
                for (uint32_t t = 0; t < tris.Size(); ++t) {
                    const uint32_t i[3] = {tris[t].idx0, tris[t].idx1, tris[t].idx2};
                    for (int k = 0; k < 3; ++k)
                        if (!slots.Push(
                                Slot{std::min(i[k], i[(k + 1) % 3]), std::max(i[k], i[(k + 1) % 3]), m, t}))
                            return false;
                }
                total += tris.Size();
            }
            QuickSortRange(slots, 0, slots.Size(), [](const Slot& x, const Slot& y) {
                return x.lo < y.lo || (x.lo == y.lo && (x.hi < y.hi || (x.hi == y.hi && x.mesh < y.mesh)));
            });
            auto across = [&](uint32_t lo, uint32_t hi, uint32_t m, uint32_t t) {
                uint32_t a = 0, b = slots.Size();
                while (a < b) {
                    const uint32_t mid = (a + b) / 2;
                    if (slots[mid].lo < lo || (slots[mid].lo == lo && slots[mid].hi < hi))
                        a = mid + 1;
                    else
                        b = mid;
                }
                for (; a < slots.Size() && slots[a].lo == lo && slots[a].hi == hi; ++a)
                    if (slots[a].mesh != m || slots[a].tri != t)
                        return a;
                return kNone;
            };
            if (!cut.Resize(uint64_t(total)))
                return false;
            for (uint32_t i = 0; i < total; ++i)
                cut[i] = 0;
            uint32_t cuts = 0, base = 0;
            for (uint32_t m = 0; m < meshes_.Size(); ++m) {
                TriangleArray& tris = triangles_[m].array;
                const uint32_t count = tris.Size();
                for (uint32_t t = 0; t < count; ++t) {
                    if (cut[base + t])
                        continue;
                    const uint32_t idx[3] = {tris[t].idx0, tris[t].idx1, tris[t].idx2};
                    if (idx[0] >= swept || idx[1] >= swept || idx[2] >= swept)
                        continue;
                    int want[3], sum = 0;
                    uint32_t owned = 0;
                    for (int k = 0; k < 3; ++k) {
                        want[k] = wants(idx, k);
                        sum += want[k];
                        owned += isEdge(idx[k], idx[(k + 1) % 3]);
                    }
                    if (owned + sum <= 2)
                        continue;
                    // The side between the two corners that want most, the longer on a tie.
                    int side = -1;
                    float best = -1.0f;
                    for (int k = 0; k < 3; ++k) {
                        const PointF a = at(idx[k]), b = at(idx[(k + 1) % 3]);
                        const float score =
                            float(want[k] + want[(k + 1) % 3]) * 1e6f + std::hypot(b.x - a.x, b.y - a.y);
                        if (want[k] + want[(k + 1) % 3] > 0 && score > best)
                            best = score, side = k;
                    }
                    if (side < 0)
                        continue;
                    const uint32_t x = idx[side], y = idx[(side + 1) % 3], z = idx[(side + 2) % 3];
                    const PointF mid((at(x).x + at(y).x) * 0.5f, (at(x).y + at(y).y) * 0.5f);
                    const bool outlineSide = isEdge(x, y);
                    uint32_t other = kNone;
                    if (!outlineSide) {
                        other = across(std::min(x, y), std::max(x, y), m, t);
                        if (other == kNone || slots[other].mesh != m || cut[base + slots[other].tri])
                            continue;
                    }
                    const uint32_t mp = addPoint(x, mid);
                    if (mp == kNone)
                        return false;
                    if (outlineSide) {
                        // A straight vertex of the outline, moved out along the edge's normal.
                        const uint32_t from = next[x] == y ? x : y, to = next[x] == y ? y : x;
                        next[from] = mp, prev[mp] = from, next[mp] = to, prev[to] = mp;
                        kind[mp] = kMoved;
                        pushed[mp] = offset(from, mp);
                        const PointF n = inward(from);
                        normal[mp] = PointF(-n.x, -n.y);
                    }
                    TessTriangle a = tris[t], b = tris[t];
                    uint32_t* sa[3] = {&a.idx0, &a.idx1, &a.idx2};
                    uint32_t* sb[3] = {&b.idx0, &b.idx1, &b.idx2};
                    *sa[(side + 1) % 3] = mp; // x, mid, z
                    *sb[side] = mp;           // mid, y, z
                    (void)z;
                    tris[t] = a;
                    if (!tris.PushIn(*work_, b))
                        return false;
                    cut[base + t] = 1;
                    if (other != kNone) {
                        const uint32_t t2 = slots[other].tri;
                        const uint32_t j[3] = {tris[t2].idx0, tris[t2].idx1, tris[t2].idx2};
                        int s2 = 0;
                        while (s2 < 3 && !((j[s2] == x && j[(s2 + 1) % 3] == y) ||
                                           (j[s2] == y && j[(s2 + 1) % 3] == x)))
                            ++s2;
                        if (s2 == 3)
                            return false;
                        TessTriangle c = tris[t2], e = tris[t2];
                        uint32_t* sc[3] = {&c.idx0, &c.idx1, &c.idx2};
                        uint32_t* se[3] = {&e.idx0, &e.idx1, &e.idx2};
                        *sc[(s2 + 1) % 3] = mp;
                        *se[s2] = mp;
                        tris[t2] = c;
                        if (!tris.PushIn(*work_, e))
                            return false;
                        cut[base + t2] = 1;
                    }
                    ++cuts;
                }
                base += count;
            }
            if (cuts == 0)
                break;
        }
    }
    // The corners of the triangle on each outline edge (by the edge's start), for the gaps.
    struct EdgeTriangle {
        DistanceCorner from, to, far;
    };
    ArenaArray<EdgeTriangle> opposite(work_);
    if (!opposite.Resize(swept))
        return false;
    for (uint32_t v = 0; v < swept; ++v)
        opposite[v].far = DistanceCorner{PointF(0.0f, 0.0f), kNone - 1};
    ArenaPagedArray<TessTriangle, 16, 16> extra(work_);
    uint32_t extraMesh = 0;
    // Writes a shaded triangle: corners of its own, the marked corner (a full second ramp) last.
    auto write = [&](const Shaded& s, const TessTriangle& like, const TessVertex& model, TessTriangle& out) {
        int last = 2;
        while (last >= 0 && s.ramp[1][last] != 255)
            --last;
        if (last < 0)
            return false;
        out = like;
        uint32_t* slot[3] = {&out.idx0, &out.idx1, &out.idx2};
        for (int k = 0; k < 3; ++k) {
            const int from = (last + 1 + k) % 3;
            TessVertex v = model;
            v.x = s.c[from].p.x;
            v.y = s.c[from].p.y;
            const uint8_t w = s.ramp[0][from];
            // The second factor and the colour bits stay the model's (a textured fill's corners
            // take its texture); the first factor is the ramp.
            v.flags = uint16_t((model.flags & 0x803Cu) | kTessOwnWeight | (uint32_t(w) << 6) |
                               (w == 255 ? 2u : (w >= 127 ? 1u : 0u)));
            v.index = outVertices_.Size();
            *slot[k] = v.index;
            if (!outVertices_.Push(v) || !secondRamp_.Resize(outVertices_.Size())) {
                Fail();
                return false;
            }
            secondRamp_[v.index] = s.ramp[1][from];
        }
        return true;
    };
    // Two passes: the first only checks, the second writes.
    const uint32_t meshCount = meshes_.Size();
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t m = 0; m < meshCount && !failed_; ++m) {
            TriangleArray& tris = triangles_[m].array;
            const uint32_t count = tris.Size();
            for (uint32_t t = 0; t < count && !failed_; ++t) {
                const TessTriangle tr = tris[t];
                const uint32_t idx[3] = {tr.idx0, tr.idx1, tr.idx2};
                bool touches = false;
                for (int k = 0; k < 3; ++k) {
                    if (idx[k] >= swept)
                        return pass == 1 ? (Fail(), false) : false;
                    touches = touches || kind[idx[k]] != kInside;
                }
                if (!touches)
                    continue;
                DistanceCorner c[3];
                for (int k = 0; k < 3; ++k)
                    c[k] = cornerOf(idx, k);
                if (pass == 0) {
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t x = idx[k], y = idx[(k + 1) % 3];
                        if (isEdge(x, y)) {
                            opposite[next[x] == y ? x : y] =
                                next[x] == y ? EdgeTriangle{c[k], c[(k + 1) % 3], c[(k + 2) % 3]}
                                             : EdgeTriangle{c[(k + 1) % 3], c[k], c[(k + 2) % 3]};
                            extraMesh = m;
                        }
                    }
                }
                const float before = area(at(idx[0]), at(idx[1]), at(idx[2]));
                Shaded parts[12];
                uint32_t partCount = 0;
                if (!shadeParts(c, parts, partCount))
                    return pass == 1 ? (Fail(), false) : false;
                for (uint32_t p = 0; p < partCount; ++p) {
                    // Moved out, a triangle keeps its turn.
                    const float after = area(parts[p].c[0].p, parts[p].c[1].p, parts[p].c[2].p);
                    if (!(after * before > 0.0f))
                        return pass == 1 ? (Fail(), false) : false;
                }
                if (pass == 0)
                    continue;
                for (uint32_t p = 0; p < partCount && !failed_; ++p) {
                    TessTriangle out;
                    if (!write(parts[p], tr, outVertices_[idx[0]], out)) {
                        Fail();
                        return false;
                    }
                    if (p == 0)
                        tris[t] = out;
                    else if (!tris.PushIn(*work_, out))
                        Fail();
                }
            }
        }
        // The gaps at kept vertices, one on each side.
        for (uint32_t v = 0; v < swept && !failed_; ++v) {
            if (kind[v] != kKept)
                continue;
            for (int side = 0; side < 2; ++side) {
                const uint32_t from = side == 0 ? prev[v] : v;
                const EdgeTriangle& et = opposite[from];
                const DistanceCorner far = et.far;
                if (far.vertex == kNone - 1)
                    return pass == 1 ? (Fail(), false) : false;
                // Between the vertex, where the edge's triangle has it, and that triangle's far
                // corner; none where the edge's triangle reaches over the vertex already.
                const DistanceCorner moved = side == 0 ? et.to : et.from, end = side == 0 ? et.from : et.to;
                const float gap = area(moved.p, far.p, at(v)), beyond = area(moved.p, far.p, end.p);
                if (!(gap * beyond < 0.0f))
                    continue;
                const DistanceRamp edge{offset(from, from), inward(from)};
                const DistanceCorner c[3] = {DistanceCorner{at(v), kNone}, DistanceCorner{moved.p, kNone},
                                             far};
                Shaded s;
                if (!shade(c, &edge, s) || s.ramps > 2)
                    return pass == 1 ? (Fail(), false) : false;
                if (pass == 0)
                    continue;
                TessTriangle out;
                if (!write(s, TessTriangle{0, 0, 0, {0, 0, 0}}, outVertices_[v], out) ||
                    !triangles_[extraMesh].array.PushIn(*work_, out)) {
                    Fail();
                    return false;
                }
            }
        }
    }
    if (failed_)
        return false;
    // Outline vertices no triangle keeps belong to no mesh; the others have no second ramp.
    if (!secondRamp_.Resize(outVertices_.Size())) {
        Fail();
        return false;
    }
    ArenaArray<uint8_t> kept(work_);
    if (!kept.Resize(swept)) {
        Fail();
        return false;
    }
    for (uint32_t v = 0; v < swept; ++v) {
        secondRamp_[v] = 0;
        kept[v] = 0;
    }
    for (uint32_t m = 0; m < meshCount; ++m) {
        const TriangleArray& tris = triangles_[m].array;
        for (uint32_t t = 0; t < tris.Size(); ++t)
            for (uint32_t i : {tris[t].idx0, tris[t].idx1, tris[t].idx2})
                if (i < swept)
                    kept[i] = 1;
    }
    for (uint32_t v = 0; v < swept; ++v)
        if (!kept[v])
            outVertices_[v].mesh = 0xFFFF;
    usedDistance_ = true;
    return true;
}

// An outline of one fill that turns outwards at every corner (straight vertices, where the sweep
// cut an edge, left out) takes the band's edges without its corner fans: the outline inset by
// the edge width is a polygon of full coverage, drawn as a fan of plain triangles (opaque where
// the fill is), and the frame between it and the outline moved out by the same width is two
// triangles per edge whose factor runs from 0 outside to full inside, as the band's does (the
// two edges of a corner meet on its bisector). 3n - 2 triangles for n corners where the band
// adds a fan of four at every corner of 30 to 160 degrees (a rectangle: 10 against 26), and the
// corners are shaded differently. False, with nothing changed, where the outline is not one such
// loop in one mesh or is too thin for the inset to keep its edges.
bool Tessellator::InsetConvexFill(const ArenaArray<uint32_t>& next, const ArenaArray<uint32_t>& prev,
                                  uint32_t outlineVertices) {
    constexpr uint32_t kMaxSides = 16;
    uint32_t n = 0, start = kNone, outline = 0;
    for (uint32_t v = 0; v < outlineVertices; ++v) {
        if (next[v] == kNone)
            continue;
        ++outline;
        if (start == kNone)
            start = v;
    }
    if (start == kNone)
        return false;
    auto at = [&](uint32_t v) { return PointF(outVertices_[v].x, outVertices_[v].y); };
    // The corners: every vertex of the loop where the outline turns.
    PointF p[kMaxSides];
    double turning = 0.0;
    uint32_t walked = 0;
    for (uint32_t v = start;;) {
        const uint32_t before = prev[v];
        if (before >= outlineVertices || next[v] == kNone || next[v] >= outlineVertices)
            return false;
        const PointF a = at(before), b = at(v), c = at(next[v]);
        const float e1 = std::hypot(b.x - a.x, b.y - a.y), e2 = std::hypot(c.x - b.x, c.y - b.y);
        if (!(e1 > 0.0f) || !(e2 > 0.0f))
            return false;
        const float cosTurn = ((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y)) / (e1 * e2),
                    sinTurn = ((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x)) / (e1 * e2);
        if (std::fabs(sinTurn) > 1e-3f || cosTurn < 0.0f) {
            // Outwards only, and no sharper than 120 degrees (the offsets meet far out).
            if (!(sinTurn > 0.0f) || cosTurn < -0.5f || n == kMaxSides)
                return false;
            p[n++] = b;
        }
        turning += std::atan2(double(sinTurn), double(cosTurn));
        ++walked;
        v = next[v];
        if (v == start)
            break;
        if (walked > outline)
            return false;
    }
    // One loop, once round.
    if (walked != outline || n < 3 || std::fabs(turning - 6.283185307179586) > 1e-3)
        return false;
    // Every triangle in one mesh; the frame keeps the sweep's turn.
    uint32_t mesh = kNone;
    for (uint32_t m = 0; m < meshes_.Size(); ++m) {
        if (triangles_[m].array.Size() == 0)
            continue;
        if (mesh != kNone)
            return false;
        mesh = m;
    }
    if (mesh == kNone)
        return false;
    TriangleArray& tris = triangles_[mesh].array;
    const TessTriangle like = tris[0];
    const TessVertex model = outVertices_[like.idx0];
    const float d = edgeAAWidth_;
    PointF outer[kMaxSides], inner[kMaxSides], in[kMaxSides];
    for (uint32_t i = 0; i < n; ++i) {
        const PointF a = p[i], b = p[(i + 1) % n];
        const float e = std::hypot(b.x - a.x, b.y - a.y);
        in[i] = PointF(-(b.y - a.y) / e, (b.x - a.x) / e);
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Where the offsets of the edges before and after the corner meet, out and in.
        const PointF n1 = in[(i + n - 1) % n], n2 = in[i];
        const float k = d / std::max(1.0f + n1.x * n2.x + n1.y * n2.y, 1e-6f);
        const PointF s((n1.x + n2.x) * k, (n1.y + n2.y) * k);
        outer[i] = PointF(p[i].x - s.x, p[i].y - s.y);
        inner[i] = PointF(p[i].x + s.x, p[i].y + s.y);
    }
    for (uint32_t i = 0; i < n; ++i) {
        // The inset keeps each edge's way.
        const PointF a = inner[i], b = inner[(i + 1) % n], o = p[i], q = p[(i + 1) % n];
        if (!((b.x - a.x) * (q.x - o.x) + (b.y - a.y) * (q.y - o.y) >
              1e-3f * d * std::hypot(q.x - o.x, q.y - o.y)))
            return false;
    }
    auto area = [](const PointF& a, const PointF& b, const PointF& c) {
        return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    };
    const float turn = area(at(like.idx0), at(like.idx1), at(like.idx2));
    // Checked: the sweep's triangles go.
    const uint32_t firstNew = outVertices_.Size();
    uint32_t outerIds[kMaxSides], innerIds[kMaxSides];
    const uint16_t colour = uint16_t(model.flags & 0x803Cu);
    for (uint32_t i = 0; i < 2 * n; ++i) {
        TessVertex v = model;
        const PointF q = i < n ? inner[i] : outer[i - n];
        v.x = q.x;
        v.y = q.y;
        v.flags = uint16_t(colour | (i < n ? 2u : 0u));
        v.index = outVertices_.Size();
        (i < n ? innerIds[i] : outerIds[i - n]) = v.index;
        if (!outVertices_.Push(v)) {
            Fail();
            return false;
        }
    }
    // Keeps the sweep's turn.
    auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
        TessTriangle tr = like;
        tr.idx0 = a, tr.idx1 = b, tr.idx2 = c;
        if (area(at(a), at(b), at(c)) * turn < 0.0f)
            std::swap(tr.idx1, tr.idx2);
        if (!tris.PushIn(*work_, tr)) {
            Fail();
            return false;
        }
        return true;
    };
    tris.Clear();
    for (uint32_t i = 1; i + 1 < n; ++i)
        if (!emit(innerIds[0], innerIds[i], innerIds[i + 1]))
            return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = (i + 1) % n;
        if (!emit(outerIds[i], outerIds[j], innerIds[j]) || !emit(outerIds[i], innerIds[j], innerIds[i]))
            return false;
    }
    // The outline's own vertices are left to no triangle.
    for (uint32_t v = 0; v < firstNew; ++v)
        if (outVertices_[v].mesh == mesh)
            outVertices_[v].mesh = 0xFFFF;
    return !failed_;
}

// ---------------------------------------------------------------------------------------------
// Edge anti-aliasing, several styles

namespace {
struct AAEdge {
    uint32_t from, to, style; // the style's piece lies on the side the outline turns to; bit 31
                              // drops the edge
    uint32_t piece;
};
constexpr uint32_t kAADropped = 0x80000000u;
struct AARay {
    double angle;
    uint32_t neighbour;
    uint32_t before, after; // styles of the wedges on either side (0 empty)
    uint32_t point;         // point of the sector the wedge after the ray belongs to
};
struct AAPoint {
    float x, y;
    uint32_t owner;  // outline vertex it was pulled from
    uint32_t pulled; // moved back towards its vertex by the repair
};
// A corner between a fill and empty space whose band points stand where they were put: its
// edges' bands end square across their edges, and a fan round the vertex shades it by the
// part of the pixel there inside the fill.
struct AACorner {
    uint32_t vertex, style;
    uint32_t convex, reflex; // points of the sector under and over half a turn
    uint32_t across[2];      // the convex point mirrored in each edge, in the reflex sector
    bool convexFilled;
    uint8_t weight; // part of a turn the fill takes at the vertex, of 255
};
// Convex sectors shaded as corners: from 30 degrees (sharper ones need their points cut short)
// to 160. A flatter one is shaded as a straight edge: there the fill's part of the turn is within
// 1/18 of an edge's half, and such vertices are mostly the chords' ends of a flattened curve,
// which is smooth there; the fan's four triangles would cost more than its shade is worth.
constexpr double kAACornerMin = 0.5236, kAACornerMax = 2.7925;
constexpr double kAAPi = 3.14159265358979323846;
} // namespace

// Every outline vertex gets a point pulled into each adjoining fill and pushed into each
// adjoining empty region; piece triangles move onto the points of their fill, and bands join
// the points across each border (towards empty space, or between two fills) and around each
// vertex where three or more regions meet.
void Tessellator::AddMultiStyleBand(uint32_t swept) {
    const float w = edgeAAWidth_;
    ArenaPagedArray<AAEdge, 16, 16> edges(work_);
    uint32_t pi = 0;
    auto add = [&](uint32_t f, uint32_t t, uint32_t s) {
        if (f != t && !edges.Push(AAEdge{f, t, s, pi}))
            Fail();
    };
    for (; pi < pieces_.Size() && !failed_; ++pi) {
        const TessPiece& piece = pieces_[pi];
        uint32_t node = piece.head;
        if (node == kNone || nodes_[node].next == kNone || piece.triangleCount == 0)
            continue;
        const uint32_t s = piece.style;
        uint32_t a = nodes_[node].vertex & kTessVertexMask;
        node = nodes_[node].next;
        uint32_t b = nodes_[node].vertex & kTessVertexMask;
        uint32_t prev = a;
        for (uint32_t k = 0; k < piece.topCount; ++k) {
            add(prev, edgeVertices_[piece.topFirst + k], s);
            prev = edgeVertices_[piece.topFirst + k];
        }
        add(prev, b, s);
        for (node = nodes_[node].next; node != kNone; node = nodes_[node].next) {
            const uint32_t f = nodes_[node].vertex & kTessVertexMask;
            if (nodes_[node].vertex & kTessLeftMark) {
                add(f, a, s);
                a = f;
            } else {
                add(b, f, s);
                b = f;
            }
        }
        uint32_t last = b;
        for (uint32_t k = piece.bottomCount; k-- > 0;) {
            add(last, edgeVertices_[piece.bottomFirst + k], s);
            last = edgeVertices_[piece.bottomFirst + k];
        }
        add(last, a, s);
    }
    const uint32_t edgeCount = edges.Size();
    if (failed_ || edgeCount < 2)
        return;
    // Where a piece is no wider than a line, its outline runs along an edge and back: that edge
    // borders whatever lies on either side, not the piece.
    QuickSortRange(edges, 0, edgeCount, [](const AAEdge& x, const AAEdge& y) {
        return x.from < y.from || (x.from == y.from && (x.to < y.to || (x.to == y.to && x.piece < y.piece)));
    });
    for (uint32_t i = 0; i < edgeCount; ++i) {
        AAEdge& e = edges[i];
        if ((e.style & kAADropped) || e.to < e.from)
            continue;
        uint32_t lo = 0, hi = edgeCount;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            const AAEdge& m = edges[mid];
            if (m.from < e.to || (m.from == e.to && (m.to < e.from || (m.to == e.from && m.piece < e.piece))))
                lo = mid + 1;
            else
                hi = mid;
        }
        for (;
             lo < edgeCount && edges[lo].from == e.to && edges[lo].to == e.from && edges[lo].piece == e.piece;
             ++lo) {
            if (!(edges[lo].style & kAADropped)) {
                edges[lo].style |= kAADropped;
                e.style |= kAADropped;
                break;
            }
        }
    }

    // Rays: every edge is one at each of its ends, with the style on each side.
    ArenaArray<uint32_t> start(work_);
    if (!start.Resize(uint64_t(swept) + 1)) {
        Fail();
        return;
    }
    for (uint32_t i = 0; i < edgeCount; ++i) {
        if (edges[i].from >= swept || edges[i].to >= swept || (edges[i].style & kAADropped))
            continue;
        ++start[edges[i].from + 1];
        ++start[edges[i].to + 1];
    }
    for (uint32_t v = 0; v < swept; ++v)
        start[v + 1] += start[v];
    ArenaArray<AARay> rays(work_);
    ArenaArray<uint32_t> fill(work_);
    if (!rays.Resize(start[swept]) || !fill.Resize(swept)) {
        Fail();
        return;
    }
    auto ray = [&](uint32_t v, uint32_t nb, uint32_t before, uint32_t after) {
        const TessVertex &p = outVertices_[v], &q = outVertices_[nb];
        rays[start[v] + fill[v]++] =
            AARay{std::atan2(double(q.y) - p.y, double(q.x) - p.x), nb, before, after, kNone};
    };
    for (uint32_t i = 0; i < edgeCount; ++i) {
        const AAEdge& e = edges[i];
        if (e.from >= swept || e.to >= swept || (e.style & kAADropped))
            continue;
        ray(e.from, e.to, 0, e.style);
        ray(e.to, e.from, e.style, 0);
    }
    // Rays in angle order; the two directions of an edge make one ray with both its sides.
    auto byAngle = [](const AARay& x, const AARay& y) {
        return x.angle < y.angle || (x.angle == y.angle && x.neighbour < y.neighbour);
    };
    for (uint32_t v = 0; v < swept; ++v) {
        const uint32_t s = start[v], n = fill[v];
        if (n < 2)
            continue;
        QuickSortRange(rays, s, s + n, byAngle);
        uint32_t kept = 1;
        for (uint32_t r = s + 1; r < s + n; ++r) {
            AARay& last = rays[s + kept - 1];
            if (rays[r].neighbour == last.neighbour) {
                last.before = last.before ? last.before : rays[r].before;
                last.after = last.after ? last.after : rays[r].after;
            } else {
                rays[s + kept++] = rays[r];
            }
        }
        fill[v] = kept;
    }

    // Points: one per sector between two border rays.
    ArenaPagedArray<AAPoint, 16, 16> points(work_);
    auto newPoint = [&](uint32_t v, uint32_t r0, uint32_t r1, bool inner) {
        const TessVertex& p = outVertices_[v];
        const double a0 = rays[r0].angle;
        double span = rays[r1].angle - a0;
        if (r0 == r1 || span <= 0)
            span += 2 * kAAPi;
        const double half = span * 0.5, dir = a0 + half;
        const TessVertex &n0 = outVertices_[rays[r0].neighbour], &n1 = outVertices_[rays[r1].neighbour];
        const double e0 = std::hypot(double(n0.x) - p.x, double(n0.y) - p.y);
        const double e1 = std::hypot(double(n1.x) - p.x, double(n1.y) - p.y);
        // Offsets of both edges meet on the bisector; sharp wedges are cut short.
        double d = w / std::max(std::sin(half), 1e-6);
        d = std::min(d, 4.0 * w);
        if (inner)
            d = std::min(d, 0.5 * std::min(e0, e1));
        const uint32_t id = points.Size();
        if (!points.Push(AAPoint{float(p.x + d * std::cos(dir)), float(p.y + d * std::sin(dir)), v, 0}))
            Fail();
        return id;
    };
    for (uint32_t v = 0; v < swept && !failed_; ++v) {
        const uint32_t s = start[v], n = fill[v];
        if (n == 0)
            continue;
        uint32_t first = kNone;
        for (uint32_t r = s; r < s + n; ++r)
            if (rays[r].before != rays[r].after) {
                first = r;
                break;
            }
        if (first == kNone)
            continue;
        // Walk the rays once round from the first border ray.
        uint32_t border = first, point = kNone;
        for (uint32_t k = 0; k <= n; ++k) {
            const uint32_t r = s + (first - s + k) % n;
            if (k > 0 && rays[r].before != rays[r].after) {
                point = kNone;
                border = r;
            }
            if (k == n)
                break;
            if (point == kNone) {
                uint32_t next = border;
                for (uint32_t j = 1; j <= n; ++j) {
                    const uint32_t q = s + (border - s + j) % n;
                    if (rays[q].before != rays[q].after) {
                        next = q;
                        break;
                    }
                }
                point = newPoint(v, border, next, rays[border].after != 0);
            }
            rays[r].point = point;
        }
    }
    if (failed_)
        return;
    // The point of the sector before a ray: the one after the ray before it.
    auto pointBefore = [&](uint32_t v, uint32_t r) {
        const uint32_t s = start[v], n = fill[v];
        return rays[s + (r - s + n - 1) % n].point;
    };
    // The last ray of v at or before angle a, cyclically.
    auto rayAt = [&](uint32_t v, double a) {
        const uint32_t s = start[v], n = fill[v];
        uint32_t lo = s, hi = s + n;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (rays[mid].angle <= a)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo == s ? s + n - 1 : lo - 1;
    };
    auto rayTo = [&](uint32_t v, uint32_t nb) {
        const TessVertex &p = outVertices_[v], &q = outVertices_[nb];
        const double a = std::atan2(double(q.y) - p.y, double(q.x) - p.x);
        const uint32_t s = start[v], n = fill[v];
        for (uint32_t r = rayAt(v, a), k = 0; k < n && rays[r].angle == a;
             ++k, r = r == s ? s + n - 1 : r - 1)
            if (rays[r].neighbour == nb)
                return r;
        return kNone;
    };

    // Piece triangles: each corner takes the point of the sector the triangle lies in.
    const uint32_t copies = outVertices_.Size();
    ArenaArray<uint32_t> owner(work_);
    if (!owner.Resize(uint64_t(copies) - swept + 1)) {
        Fail();
        return;
    }
    for (uint32_t v = 0; v < swept; ++v) {
        uint32_t t = v;
        while (outVertices_[t].index != kNone && outVertices_[t].index != t) {
            t = outVertices_[t].index;
            if (t >= swept)
                owner[t - swept] = v;
        }
    }
    auto outline = [&](uint32_t c) { return c < swept ? c : owner[c - swept]; };
    struct Moved {
        uint32_t mesh, tri;
        uint32_t p[3]; // points (kNone: the corner stays)
        float sign;
    };
    ArenaPagedArray<Moved, 16, 16> moved(work_);
    const uint32_t meshCount = meshes_.Size();
    for (uint32_t m = 0; m < meshCount && !failed_; ++m) {
        TriangleArray& tris = triangles_[m].array;
        for (uint32_t t = 0; t < tris.Size(); ++t) {
            const TessTriangle& tr = tris[t];
            const uint32_t c[3] = {outline(tr.idx0), outline(tr.idx1), outline(tr.idx2)};
            const TessVertex* q[3] = {&outVertices_[c[0]], &outVertices_[c[1]], &outVertices_[c[2]]};
            const float area =
                (q[1]->x - q[0]->x) * (q[2]->y - q[0]->y) - (q[2]->x - q[0]->x) * (q[1]->y - q[0]->y);
            // A triangle without area has no turn to keep: its points stay on their vertices.
            Moved mv{m, t, {kNone, kNone, kNone}, area > 0 ? 1.0f : (area < 0 ? -1.0f : 0.0f)};
            bool any = false;
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = c[k], n = v < swept ? fill[v] : 0;
                if (n == 0)
                    continue;
                const double cx = (double(q[0]->x) + q[1]->x + q[2]->x) / 3 - q[k]->x;
                const double cy = (double(q[0]->y) + q[1]->y + q[2]->y) / 3 - q[k]->y;
                const double a = std::atan2(cy, cx);
                const uint32_t r = rayAt(v, a);
                if (rays[r].point != kNone && rays[r].after == (tr.spare[0] & 0xFFFF)) {
                    mv.p[k] = rays[r].point;
                    any = true;
                }
            }
            if (any && !moved.Push(mv))
                Fail();
        }
    }

    // Triangles turned over by the pulled points: their points go back towards their vertices,
    // halfway at a time, and at last onto them.
    auto pos = [&](const Moved& mv, int k, float& x, float& y) {
        if (mv.p[k] != kNone) {
            x = points[mv.p[k]].x;
            y = points[mv.p[k]].y;
        } else {
            const TessTriangle& tr = triangles_[mv.mesh].array[mv.tri];
            const uint32_t i = k == 0 ? tr.idx0 : (k == 1 ? tr.idx1 : tr.idx2);
            x = outVertices_[i].x;
            y = outVertices_[i].y;
        }
    };
    for (uint32_t pass = 0; pass < 64 && !failed_; ++pass) {
        bool repaired = false;
        for (uint32_t i = 0; i < moved.Size(); ++i) {
            const Moved& mv = moved[i];
            float x[3], y[3];
            for (int k = 0; k < 3; ++k)
                pos(mv, k, x[k], y[k]);
            const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            if (area * mv.sign > 0)
                continue;
            for (int k = 0; k < 3; ++k) {
                if (mv.p[k] == kNone)
                    continue;
                AAPoint& p = points[mv.p[k]];
                const TessVertex& o = outVertices_[p.owner];
                if (p.x == o.x && p.y == o.y)
                    continue;
                p.pulled = 1;
                if (pass < 8 && mv.sign != 0) {
                    p.x = (p.x + o.x) * 0.5f;
                    p.y = (p.y + o.y) * 0.5f;
                } else {
                    p.x = o.x;
                    p.y = o.y;
                }
                repaired = true;
            }
        }
        if (!repaired)
            break;
    }
    if (failed_)
        return;

    // Corners: a vertex with two borders, a fill on one side and nothing on the other.
    ArenaPagedArray<AACorner, 16, 16> corners(work_);
    ArenaArray<uint32_t> crossBefore(work_), crossAfter(work_); // a ray's band end on that side
    if (!crossBefore.Resize(rays.Size()) || !crossAfter.Resize(rays.Size())) {
        Fail();
        return;
    }
    for (uint32_t r = 0; r < rays.Size(); ++r)
        crossBefore[r] = crossAfter[r] = kNone;
    for (uint32_t v = 0; v < swept && !failed_; ++v) {
        const uint32_t s = start[v], n = fill[v];
        uint32_t b[2], found = 0;
        for (uint32_t r = s; r < s + n; ++r)
            if (rays[r].before != rays[r].after && found++ < 2)
                b[found - 1] = r;
        if (found != 2 || (rays[b[0]].after != 0) == (rays[b[1]].after != 0))
            continue;
        double span = rays[b[1]].angle - rays[b[0]].angle; // the sector after b[0]
        if (span <= 0)
            span += 2 * kAAPi;
        const bool firstConvex = span < kAAPi;
        const double phi = firstConvex ? span : 2 * kAAPi - span;
        if (phi < kAACornerMin || phi > kAACornerMax)
            continue;
        const uint32_t convex = firstConvex ? rays[b[0]].point : rays[b[1]].point;
        const uint32_t reflex = firstConvex ? rays[b[1]].point : rays[b[0]].point;
        if (convex == kNone || reflex == kNone || points[convex].pulled || points[reflex].pulled)
            continue;
        const TessVertex& o = outVertices_[v];
        const double px = double(points[convex].x) - o.x, py = double(points[convex].y) - o.y;
        const double d = w / std::sin(phi * 0.5), reach = d * std::cos(phi * 0.5);
        // Cut short (a short edge, a sharp wedge) or pulled back: shaded as before.
        if (std::fabs(std::hypot(px, py) - d) > 1e-3 * w ||
            std::fabs(double(points[reflex].x) - (o.x - px)) > 1e-3 * w ||
            std::fabs(double(points[reflex].y) - (o.y - py)) > 1e-3 * w)
            continue;
        const uint32_t style = rays[b[0]].after ? rays[b[0]].after : rays[b[1]].after;
        AACorner c{v, style, convex, reflex, {kNone, kNone}, false, 0};
        c.convexFilled = (firstConvex ? rays[b[0]].after : rays[b[1]].after) != 0;
        bool fits = true;
        for (int k = 0; k < 2 && fits; ++k) {
            const TessVertex& q = outVertices_[rays[b[k]].neighbour];
            const double ex = double(q.x) - o.x, ey = double(q.y) - o.y, e = std::hypot(ex, ey);
            // The far end's band keeps to its half of the edge.
            fits = e > 0 && reach <= 0.5 * e;
            if (!fits)
                break;
            const double ux = ex / e, uy = ey / e, along = px * ux + py * uy;
            c.across[k] = points.Size();
            const PointF mirrored(float(o.x + 2 * along * ux - px), float(o.y + 2 * along * uy - py));
            if (!points.Push(AAPoint{mirrored.x, mirrored.y, v, 0}))
                Fail();
        }
        if (!fits || failed_)
            continue; // a mirrored point already made stays unused
        const double filled = c.convexFilled ? phi : 2 * kAAPi - phi;
        c.weight = uint8_t(std::lround(255.0 * filled / (2 * kAAPi)));
        // The reflex sector lies before b[0] when the convex one follows it.
        (firstConvex ? crossBefore[b[0]] : crossAfter[b[0]]) = c.across[0];
        (firstConvex ? crossAfter[b[1]] : crossBefore[b[1]]) = c.across[1];
        if (!corners.Push(c))
            Fail();
    }
    if (failed_)
        return;

    // Output records of the points, one per mesh and style.
    ArenaArray<uint32_t> record(work_);
    if (!record.Resize(points.Size())) {
        Fail();
        return;
    }
    for (uint32_t i = 0; i < points.Size(); ++i) {
        record[i] = outVertices_.Size();
        if (!outVertices_.Push(TessVertex{points[i].x, points[i].y, kNone, 0xFFFF, 0xFFFF, 2, 0xFFFF})) {
            Fail();
            return;
        }
    }
    auto flagsFor = [&](uint32_t mesh, uint32_t style) { return meshes_[mesh].style1 == style ? 10u : 2u; };
    // Interior triangles first, so that their copies come first in each vertex's chain.
    for (uint32_t i = 0; i < moved.Size() && !failed_; ++i) {
        const Moved& mv = moved[i];
        TessTriangle& tr = triangles_[mv.mesh].array[mv.tri];
        const uint32_t style = tr.spare[0] & 0xFFFF;
        uint32_t* idx[3] = {&tr.idx0, &tr.idx1, &tr.idx2};
        for (int k = 0; k < 3; ++k)
            if (mv.p[k] != kNone)
                *idx[k] = AssignVertex(mv.mesh, record[mv.p[k]], style, flagsFor(mv.mesh, style));
    }

    // Bands along the borders, once per edge.
    auto fresh = [&](uint32_t mesh, float x, float y, uint32_t s1, uint32_t s2, uint32_t flags) {
        const uint32_t index = outVertices_.Size();
        if (!outVertices_.Push(
                TessVertex{x, y, index, uint16_t(s1), uint16_t(s2), uint16_t(flags), uint16_t(mesh)}))
            Fail();
        return index;
    };
    auto emit = [&](uint32_t mesh, uint32_t a, uint32_t b, uint32_t c) {
        TessTriangle t{a, b, c, {0, 0, 0}};
        if (!triangles_[mesh].array.PushIn(*work_, t))
            Fail();
    };
    // A border mesh that draws one complex fill only mixes the plain colour into its vertices.
    auto oneComplex = [&](uint32_t mesh) {
        return ((meshes_[mesh].flags ^ meshes_[mesh].pairFlags) & 0x8000) != 0;
    };
    for (uint32_t v = 0; v < swept && !failed_; ++v) {
        for (uint32_t r = start[v]; r < start[v] + fill[v] && !failed_; ++r) {
            const AARay& ry = rays[r];
            if (ry.before == ry.after || ry.neighbour < v)
                continue;
            const uint32_t x = ry.neighbour, rx = rayTo(x, v);
            if (rx == kNone)
                continue;
            // a and d lie on the side before the ray, b and c on the side after it.
            const uint32_t pa = crossBefore[r] != kNone ? crossBefore[r] : pointBefore(v, r),
                           pb = crossAfter[r] != kNone ? crossAfter[r] : ry.point,
                           pc = crossBefore[rx] != kNone ? crossBefore[rx] : pointBefore(x, rx),
                           pd = crossAfter[rx] != kNone ? crossAfter[rx] : rays[rx].point;
            if (pa == kNone || pb == kNone || pc == kNone || pd == kNone)
                continue;
            const uint32_t sa = ry.before, sb = ry.after;
            if (sa && sb) {
                // A seam: the side of the mesh's first style carries both factors.
                const uint32_t mesh = MeshForStylePair(sa, sb);
                const bool aFirst = meshes_[mesh].style1 != sb;
                const uint32_t first = aFirst ? sa : sb, second = aFirst ? sb : sa;
                const bool u = oneComplex(mesh);
                auto firstSide = [&](uint32_t point) {
                    return AssignVertexStyles(mesh, record[point], first, u ? second : first, u ? 42 : 10,
                                              false);
                };
                auto secondSide = [&](uint32_t point) {
                    return AssignVertex(mesh, record[point], second, 2);
                };
                const uint32_t a = aFirst ? firstSide(pa) : secondSide(pa),
                               d = aFirst ? firstSide(pd) : secondSide(pd);
                const uint32_t b = aFirst ? secondSide(pb) : firstSide(pb),
                               c = aFirst ? secondSide(pc) : firstSide(pc);
                emit(mesh, a, b, c);
                emit(mesh, a, c, d);
                continue;
            }
            // Towards empty space, in the mesh of the fill.
            const uint32_t style = sa ? sa : sb;
            const uint32_t mesh = MeshForStyle(style);
            const bool own = meshes_[mesh].style1 == style;
            auto inner = [&](uint32_t point) {
                return AssignVertex(mesh, record[point], style, own ? 10 : 2);
            };
            auto far = [&](uint32_t point) {
                return fresh(mesh, points[point].x, points[point].y, style, style, own ? 8 : 0);
            };
            const uint32_t a = sa ? inner(pa) : far(pa), d = sa ? inner(pd) : far(pd);
            const uint32_t b = sb ? inner(pb) : far(pb), c = sb ? inner(pc) : far(pc);
            emit(mesh, a, b, c);
            emit(mesh, a, c, d);
        }
    }
    // Corner fans: the convex point, the mirrored points and the reflex point round the vertex,
    // which carries the fill's part of the turn.
    for (uint32_t i = 0; i < corners.Size() && !failed_; ++i) {
        const AACorner& c = corners[i];
        const uint32_t mesh = MeshForStyle(c.style);
        const bool own = meshes_[mesh].style1 == c.style;
        auto at = [&](uint32_t point, bool filled) {
            return filled ? AssignVertex(mesh, record[point], c.style, own ? 10 : 2)
                          : fresh(mesh, points[point].x, points[point].y, c.style, c.style, own ? 8 : 0);
        };
        const uint32_t pc = at(c.convex, c.convexFilled), pr = at(c.reflex, !c.convexFilled);
        const uint32_t a0 = at(c.across[0], !c.convexFilled), a1 = at(c.across[1], !c.convexFilled);
        const TessVertex& o = outVertices_[c.vertex];
        const uint32_t centre = fresh(mesh, o.x, o.y, c.style, c.style,
                                      (own ? 8u : 0u) | 1u | kTessOwnWeight | (uint32_t(c.weight) << 6));
        emit(mesh, centre, pc, a0);
        emit(mesh, centre, a0, pr);
        emit(mesh, centre, pr, a1);
        emit(mesh, centre, a1, pc);
    }
    // Where three or more regions meet, a fan round the vertex closes the hole between them.
    // A far point takes the style of the fill it was pushed out of.
    for (uint32_t v = 0; v < swept && !failed_; ++v) {
        uint32_t borders = 0;
        for (uint32_t r = start[v]; r < start[v] + fill[v]; ++r)
            borders += rays[r].before != rays[r].after;
        if (borders < 3)
            continue;
        const float ox = outVertices_[v].x, oy = outVertices_[v].y;
        for (uint32_t r = start[v]; r < start[v] + fill[v] && !failed_; ++r) {
            const AARay& ry = rays[r];
            if (ry.before == ry.after)
                continue;
            const uint32_t pa = pointBefore(v, r), pb = ry.point;
            if (pa == kNone || pb == kNone)
                continue;
            const uint32_t sa = ry.before ? ry.before : ry.after, sb = ry.after ? ry.after : ry.before;
            const bool fullA = ry.before != 0, fullB = ry.after != 0;
            const uint32_t mesh = sa != sb ? MeshForStylePair(sa, sb) : MeshForStyle(sa);
            const TessMesh& m = meshes_[mesh];
            // The vertex of the mesh's first style leads (the earlier one when it has none).
            const bool aLeads = m.style1 == sa || m.style1 != sb;
            const uint32_t pp = aLeads ? pa : pb, po = aLeads ? pb : pa;
            const uint32_t ps = aLeads ? sa : sb, os = aLeads ? sb : sa;
            const bool pFull = aLeads ? fullA : fullB, oFull = aLeads ? fullB : fullA;
            const bool u = oneComplex(mesh);
            const uint32_t pFlags = (pFull ? 2u : 0u) + (u ? 0x28u : 8u);
            const uint32_t lead = pFull ? AssignVertexStyles(mesh, record[pp], ps, u ? os : ps, pFlags, true)
                                        : fresh(mesh, points[pp].x, points[pp].y, ps, u ? os : ps, pFlags);
            const uint32_t other = oFull ? AssignVertex(mesh, record[po], os, 2)
                                         : fresh(mesh, points[po].x, points[po].y, os, os, 0);
            const bool twoComplex = (m.pairFlags & 0x8000) != 0 && m.style1 != m.style2;
            uint32_t cFlags = pFull && oFull ? 0x12 : 0x11;
            if (m.flags & 0x8000)
                cFlags |= 0x14;
            const uint32_t center = fresh(mesh, ox, oy, ps, twoComplex ? ps : os, cFlags);
            emit(mesh, lead, other, center);
        }
    }
    // Copies the triangles moved away from belong to no mesh any more.
    ArenaArray<uint8_t> used(work_);
    if (failed_ || !used.Resize(outVertices_.Size())) {
        Fail();
        return;
    }
    for (uint32_t m = 0; m < meshes_.Size(); ++m) {
        const TriangleArray& tris = triangles_[m].array;
        for (uint32_t t = 0; t < tris.Size(); ++t)
            used[tris[t].idx0] = used[tris[t].idx1] = used[tris[t].idx2] = 1;
    }
    for (uint32_t i = 0; i < outVertices_.Size(); ++i)
        if (!used[i])
            outVertices_[i].mesh = 0xFFFF;
}

// ---------------------------------------------------------------------------------------------
// Mesh splitting

bool Tessellator::SplitMeshes() {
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
        for (uint32_t m = 0; m < meshes_.Size(); ++m)
            meshes_[m].vertexCount = 0;
        NumberVertices();
    }
    return false;
}

bool Tessellator::SplitMesh(uint32_t m) {
    const uint32_t limit = maxMeshVertices_ - maxMeshVertices_ / 4;
    const uint32_t parts = uint32_t((uint64_t(meshes_[m].vertexCount) + limit - 1) / limit);
    TriangleArray* tris = &triangles_[m].array;
    const uint32_t count = tris->Size();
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
    for (uint32_t t = 0; t < count; ++t) {
        const TessTriangle& tr = (*tris)[t];
        outVertices_[tr.idx0].mesh = outVertices_[tr.idx1].mesh = outVertices_[tr.idx2].mesh = 0xFFFF;
    }
    uint32_t cur = m;
    meshes_[cur].vertexCount = kNone;
    for (uint32_t p = 1; p < parts; ++p) {
        TriangleArray* ct = &triangles_[cur].array;
        if (per >= ct->Size())
            break;
        TessMesh copy = meshes_[cur];
        copy.index = meshes_.Size();
        copy.vertexCount = kNone;
        if (copy.index >= 0xFFFF || !AddMesh(copy))
            return false;
        ct = &triangles_[cur].array;
        if (!ct->SplitPagesInto(*work_, per, triangles_[copy.index].array))
            return false;
        cur = copy.index;
    }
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
                    TessVertex dup = v;
                    dup.mesh = uint16_t(mi);
                    if (!outVertices_.Push(dup))
                        return false;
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
        float x = v.x, y = v.y;
        v.x = m.M[0][0] * x + m.M[0][1] * y + m.M[0][3];
        v.y = m.M[1][0] * x + m.M[1][1] * y + m.M[1][3];
    }
    ComputeBoundsFromOutput();
}

Matrix2x4& Tessellator::StretchTo(Matrix2x4& result, float x1, float y1, float x2, float y2) {
    result.SetIdentity();
    if (bounds_.x1 >= bounds_.x2 || bounds_.y1 >= bounds_.y2)
        ComputeBoundsFromOutput();
    if (!(bounds_.x1 < bounds_.x2 && bounds_.y1 < bounds_.y2))
        return result;
    const PointF from[3] = {{bounds_.x1, bounds_.y1}, {bounds_.x2, bounds_.y1}, {bounds_.x2, bounds_.y2}};
    const PointF to[3] = {{x1, y1}, {x2, y1}, {x2, y2}};
    Matrix2x4 m;
    m.SetParallelogramToParallelogram(from, to);
    const RectF keep = bounds_;
    Transform(m);
    bounds_ = keep;
    result.SetInverse(m);
    return result;
}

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
    out.cursor = 0;
    return out.vertexCount;
}

uint32_t Tessellator::GetVertices(TessMesh& query, TessVertex* out, uint32_t max) const {
    return GetVertices(query, out, nullptr, max);
}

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
