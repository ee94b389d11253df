#include "render/tess/TessDistanceEdges.h"

#include <algorithm>
#include <cmath>

#include "render/math/Geometry.h"

namespace Rediduduv {
namespace Render {

TessDistanceEdges::TessDistanceEdges(Tessellator& tess)
    : t_(tess), swept_(tess.outVertices_.Size()), bandWidth_(2.0f * tess.edgeAAWidth_), next_(tess.work_),
      prev_(tess.work_), kind_(tess.work_), pushed_(tess.work_), normal_(tess.work_), split_(tess.work_),
      opposite_(tess.work_) {}

PointF TessDistanceEdges::At(uint32_t v) const {
    return PointF(t_.outVertices_[v].x, t_.outVertices_[v].y);
}

// The inward normal of the outline edge from -> next[from].
PointF TessDistanceEdges::Inward(uint32_t from) const {
    const PointF a = At(from), b = At(next_[from]);
    const float e = std::hypot(b.x - a.x, b.y - a.y);
    return PointF(-(b.y - a.y) / e, (b.x - a.x) / e);
}

// A point of the edge from -> next[from] moved out onto its offset.
PointF TessDistanceEdges::Offset(uint32_t from, uint32_t v) const {
    const PointF n = Inward(from), o = At(v);
    return PointF(o.x - bandWidth_ * n.x, o.y - bandWidth_ * n.y);
}

float TessDistanceEdges::Area(const PointF& a, const PointF& b, const PointF& c) {
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// Every outline vertex moves out to where the offsets of its two edges meet (twice the edge
// width: the band's outer side), and a triangle that touches the outline gets corners of its
// own with up to two ramps (see Shade). A vertex where the outline turns inwards by more than
// 35 degrees stays where it is for the triangles that only touch it; a triangle with one of its
// edges moves it onto that edge's offset, and a triangle on each side fills the gap between the
// vertex and that point, shaded by that edge: the band does the same there, and leaves the
// wedge between the two offsets open as this does. A triangle that would need more ramps is cut.
// The triangles are first made to meet vertex to vertex and their diagonals flipped towards the
// empty-circle triangulation. False where the outline does not allow it (a vertex the outline
// passes twice, an outward turn over 120 degrees, a triangle turned over or crossing a ramp's
// line).
bool TessDistanceEdges::Run() {
    if (!LinkOutline() || !PlaceOffsets())
        return false;
    // Triangles of neighbouring pieces meet vertex to vertex, so that moving an outline vertex
    // moves every triangle that has it on an edge.
    for (uint32_t i = 0; i < t_.pieces_.Size() && !t_.failed_; ++i)
        t_.SplitLevelEdges(t_.pieces_[i]);
    if (t_.failed_)
        return false;
    if (!FlipDiagonals() || !CutTriangles())
        return false;
    if (!opposite_.Resize(swept_))
        return false;
    for (uint32_t v = 0; v < swept_; ++v)
        opposite_[v].far = Corner{PointF(0.0f, 0.0f), kNone - 1};
    // Two passes: the first only checks, the second writes.
    meshCount_ = t_.meshes_.Size();
    for (int pass = 0; pass < 2; ++pass)
        if (!ShadeTriangles(pass) || !FillGaps(pass))
            return false;
    if (t_.failed_)
        return false;
    return DropUnusedVertices();
}

bool TessDistanceEdges::LinkOutline() {
    Tessellator::OutlineEdges edges(t_.work_);
    t_.CollectSingleStyleOutline(edges);
    if (t_.failed_ || edges.Size() < 3)
        return false;
    if (!next_.Resize(swept_) || !prev_.Resize(swept_) || !kind_.Resize(swept_))
        return false;
    for (uint32_t v = 0; v < swept_; ++v) {
        next_[v] = prev_[v] = kNone;
        kind_[v] = kInside;
    }
    for (uint32_t i = 0; i < edges.Size(); ++i) {
        if (edges[i].from & Tessellator::kOutlineInner)
            continue;
        const uint32_t f = edges[i].from & Tessellator::kTessVertexMask, t = edges[i].to;
        // A vertex the outline passes twice (two loops touching) has no one offset.
        if (f >= swept_ || t >= swept_ || next_[f] != kNone || prev_[t] != kNone)
            return false;
        next_[f] = t;
        prev_[t] = f;
    }
    return true;
}

bool TessDistanceEdges::PlaceOffsets() {
    const float d = bandWidth_;
    if (!pushed_.Resize(swept_) || !normal_.Resize(swept_) || !split_.Resize(swept_))
        return false;
    for (uint32_t v = 0; v < swept_; ++v) {
        if ((next_[v] == kNone) != (prev_[v] == kNone))
            return false;
        if (next_[v] == kNone)
            continue;
        const PointF a = At(prev_[v]), b = At(v), c = At(next_[v]);
        const float e1 = std::hypot(b.x - a.x, b.y - a.y), e2 = std::hypot(c.x - b.x, c.y - b.y);
        if (!(e1 > 0.0f) || !(e2 > 0.0f))
            return false;
        const PointF u1((b.x - a.x) / e1, (b.y - a.y) / e1), u2((c.x - b.x) / e2, (c.y - b.y) / e2);
        // Outward normals: the fill lies right of the outline's direction.
        const PointF n1(u1.y, -u1.x), n2(u2.y, -u2.x);
        const float cosTurn = u1.x * u2.x + u1.y * u2.y, cross = u1.x * u2.y - u1.y * u2.x;
        kind_[v] = cross < 0.0f && cosTurn < 0.819f ? kKept : kMoved;
        // Past 120 degrees outwards the offsets meet far out.
        if (kind_[v] == kMoved && cosTurn < -0.5f)
            return false;
        const float k = d / std::max(1.0f + cosTurn, 1e-6f);
        pushed_[v] = PointF(b.x + (n1.x + n2.x) * k, b.y + (n1.y + n2.y) * k);
        const float nl = std::hypot(n1.x + n2.x, n1.y + n2.y);
        // At an inward corner the band's two edges meet where their offsets do unless that lies
        // further than the edges are long; then each ends on its own offset.
        if (kind_[v] == kKept) {
            const float reach = std::hypot(pushed_[v].x - b.x, pushed_[v].y - b.y);
            split_[v] = !(reach * (1.0f - cosTurn) * 0.5f <= std::min(e1, e2));
            continue;
        }
        if (!(nl > 0.0f))
            return false;
        normal_[v] = PointF((n1.x + n2.x) / nl, (n1.y + n2.y) / nl);
    }
    return true;
}

bool TessDistanceEdges::FlipDiagonals() {
    // The sweep cuts a thin part into long triangles that fan from one end to the other; each
    // such triangle runs along outline edges it does not own. Flipping the diagonals of convex
    // pairs towards the empty-circle triangulation pairs the vertices across the part instead.
    struct EdgeSlot {
        uint32_t lo, hi, tri;
        uint8_t side;
    };
    ArenaPagedArray<EdgeSlot, 16, 16> slots(t_.work_);
    ArenaArray<uint8_t> touched(t_.work_);
    for (uint32_t m = 0; m < t_.meshes_.Size(); ++m) {
        TriangleArray& tris = t_.triangles_[m].array;
        const uint32_t n = tris.Size();
        if (n < 2 || !touched.Resize(n))
            continue;
        for (int round = 0; round < 32; ++round) {
            slots.Clear();
            for (uint32_t t = 0; t < n; ++t) {
                const uint32_t i[3] = {tris[t].idx0, tris[t].idx1, tris[t].idx2};
                touched[t] = 0;
                for (uint8_t k = 0; k < 3; ++k)
                    if (!slots.Push(
                            EdgeSlot{std::min(i[k], i[(k + 1) % 3]), std::max(i[k], i[(k + 1) % 3]), t, k}))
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
                if (next_[s1.lo] == s1.hi || next_[s1.hi] == s1.lo)
                    continue; // an outline edge
                const TessTriangle& t1 = tris[s1.tri];
                const TessTriangle& t2 = tris[s2.tri];
                const uint32_t i1[3] = {t1.idx0, t1.idx1, t1.idx2}, i2[3] = {t2.idx0, t2.idx1, t2.idx2};
                const uint32_t a = i1[s1.side], b = i1[(s1.side + 1) % 3], c = i1[(s1.side + 2) % 3];
                const uint32_t dv = i2[(s2.side + 2) % 3];
                if (a >= swept_ || b >= swept_ || c >= swept_ || dv >= swept_)
                    continue;
                const PointF pa = At(a), pb = At(b), pc = At(c), pd = At(dv);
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
    return true;
}

bool TessDistanceEdges::IsEdge(uint32_t x, uint32_t y) const {
    return x != kNone && y != kNone && (next_[x] == y || next_[y] == x);
}

// The outline edge (by its start) two corners of a triangle lie on, or kNone.
uint32_t TessDistanceEdges::EdgeOf(const Corner& x, const Corner& y) const {
    if (IsEdge(x.vertex, y.vertex))
        return next_[x.vertex] == y.vertex ? x.vertex : y.vertex;
    auto along = [&](const Corner& cut, const Corner& end) {
        return cut.onEdge != kNone &&
               (cut.onEdge == end.onEdge || cut.onEdge == end.vertex || next_[cut.onEdge] == end.vertex);
    };
    if (along(x, y))
        return x.onEdge;
    if (along(y, x))
        return y.onEdge;
    return kNone;
}

// The ramps of a triangle given by its corners (and a ramp it brings, for the gaps); false
// when they cannot shade it. Each ramp is an outline edge (its start): those the triangle
// has, and at a corner touching the outline with no edge of it, whichever of the vertex's
// two edges runs nearer the triangle's way (a long thin triangle of a thin part runs along
// one of them for its whole length). At a corner the triangle has one edge of, the other
// edge is left out: right for the chords' ends of a curve, not for a square corner, which
// the caller keeps to the band.
bool TessDistanceEdges::Shade(const Corner (&c)[3], const Ramp* given, Shaded& out) const {
    uint32_t edge[8];
    uint32_t count = 0;
    auto add = [&](uint32_t from) {
        for (uint32_t i = 0; i < count; ++i)
            if (edge[i] == from)
                return;
        edge[count++] = from;
    };
    for (int k = 0; k < 3; ++k) {
        const uint32_t e = EdgeOf(c[k], c[(k + 1) % 3]);
        if (e != kNone)
            add(e);
    }
    for (int k = 0; k < 3; ++k) {
        const uint32_t v = c[k].vertex;
        if (v == kNone || kind_[v] != kMoved)
            continue;
        uint32_t owned = 0;
        for (uint32_t i = 0; i < count; ++i)
            owned += edge[i] == v || edge[i] == prev_[v];
        if (owned == 0) {
            const PointF o = At(v), in = At(prev_[v]), ahead = At(next_[v]);
            const PointF way((c[(k + 1) % 3].p.x + c[(k + 2) % 3].p.x) * 0.5f - c[k].p.x,
                             (c[(k + 1) % 3].p.y + c[(k + 2) % 3].p.y) * 0.5f - c[k].p.y);
            auto along = [&](const PointF& q) {
                const float dx = q.x - o.x, dy = q.y - o.y, l = std::hypot(dx, dy) * std::hypot(way.x, way.y);
                return l > 0.0f ? (dx * way.x + dy * way.y) / l : -2.0f;
            };
            add(along(in) > along(ahead) ? prev_[v] : v);
        }
    }
    out.ramps = count + (given ? 1 : 0);
    for (int k = 0; k < 3; ++k)
        out.c[k] = c[k];
    if (out.ramps > 2)
        return true;
    Ramp r[2];
    uint32_t n = 0;
    if (given)
        r[n++] = *given;
    for (uint32_t i = 0; i < count; ++i)
        r[n++] = Ramp{Offset(edge[i], edge[i]), Inward(edge[i])};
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
        if (!(top > 1e-3f * bandWidth_))
            return false;
        for (int k = 0; k < 3; ++k) {
            // Corners on the line are on it; one well outside it breaks the ramp.
            if (v[k] < -1e-3f * top)
                return false;
            out.ramp[j][k] = uint8_t(std::lround(255.0f * std::clamp(v[k] / top, 0.0f, 1.0f)));
        }
    }
    return true;
}

// A triangle needing more than two ramps is cut: at the middle of an outline edge it has
// (no other triangle shares that edge), else at its centre; at most three times over.
bool TessDistanceEdges::ShadeParts(const Corner (&c)[3], Shaded* parts, uint32_t& partCount) const {
    struct Pending {
        Corner c[3];
        int depth;
    };
    Pending stack[16];
    uint32_t top = 0;
    stack[top++] = Pending{{c[0], c[1], c[2]}, 0};
    partCount = 0;
    while (top > 0) {
        const Pending cur = stack[--top];
        Shaded s;
        if (!Shade(cur.c, nullptr, s))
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
            if (EdgeOf(cur.c[k], cur.c[(k + 1) % 3]) != kNone)
                side = k;
        if (side >= 0) {
            const Corner &x = cur.c[side], &y = cur.c[(side + 1) % 3], &z = cur.c[(side + 2) % 3];
            const Corner mid{PointF((x.p.x + y.p.x) * 0.5f, (x.p.y + y.p.y) * 0.5f), kNone, EdgeOf(x, y)};
            stack[top++] = Pending{{x, mid, z}, cur.depth + 1};
            stack[top++] = Pending{{mid, y, z}, cur.depth + 1};
        } else {
            const Corner centre{PointF((cur.c[0].p.x + cur.c[1].p.x + cur.c[2].p.x) / 3,
                                       (cur.c[0].p.y + cur.c[1].p.y + cur.c[2].p.y) / 3),
                                kNone};
            for (int k = 0; k < 3; ++k)
                stack[top++] = Pending{{cur.c[k], cur.c[(k + 1) % 3], centre}, cur.depth + 1};
        }
    }
    return true;
}

// Where a corner of a triangle stands: a kept vertex moves only where the triangle has one
// of its edges.
TessDistanceEdges::Corner TessDistanceEdges::CornerOf(const uint32_t (&idx)[3], int k) const {
    const uint32_t v = idx[k];
    if (kind_[v] == kInside)
        return Corner{At(v), kNone};
    if (kind_[v] == kKept) {
        // Moved where the band's end of the edge the triangle has there stands.
        for (int j = 1; j < 3; ++j) {
            const uint32_t o = idx[(k + j) % 3];
            if (next_[v] == o || prev_[v] == o)
                return Corner{split_[v] ? Offset(next_[v] == o ? v : o, v) : pushed_[v], v};
        }
        return Corner{At(v), kNone};
    }
    return Corner{pushed_[v], v};
}

// Triangles that would need more than two ramps (corners that each want their own) are
// cut between those corners at the middle of the edge that joins them, together with the
// triangle across it, so that the mesh stays joined vertex to vertex; a cut outline edge
// gains a straight vertex. A few rounds; what is left is cut apart below or falls back.
bool TessDistanceEdges::CutTriangles() {
    struct Slot {
        uint32_t lo, hi, mesh, tri;
    };
    ArenaPagedArray<Slot, 16, 16> slots(t_.work_);
    ArenaArray<uint8_t> cut(t_.work_);
    auto wants = [&](const uint32_t(&idx)[3], int k) {
        const uint32_t v = idx[k];
        if (kind_[v] != kMoved)
            return 0;
        const int owned = IsEdge(v, idx[(k + 1) % 3]) + IsEdge(v, idx[(k + 2) % 3]);
        return owned ? 0 : 1;
    };
    auto addPoint = [&](uint32_t model, const PointF& q) {
        TessVertex v = t_.outVertices_[model];
        v.x = q.x;
        v.y = q.y;
        v.index = t_.outVertices_.Size();
        const uint32_t id = v.index;
        if (!t_.outVertices_.Push(v) || !next_.Resize(id + 1) || !prev_.Resize(id + 1) ||
            !kind_.Resize(id + 1) || !pushed_.Resize(id + 1) || !normal_.Resize(id + 1) ||
            !split_.Resize(id + 1))
            return kNone;
        next_[id] = prev_[id] = kNone;
        kind_[id] = kInside;
        swept_ = id + 1;
        return id;
    };
    for (int round = 0; round < 6; ++round) {
        slots.Clear();
        uint32_t total = 0;
        for (uint32_t m = 0; m < t_.meshes_.Size(); ++m) {
            const TriangleArray& tris = t_.triangles_[m].array;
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
        for (uint32_t m = 0; m < t_.meshes_.Size(); ++m) {
            TriangleArray& tris = t_.triangles_[m].array;
            const uint32_t count = tris.Size();
            for (uint32_t t = 0; t < count; ++t) {
                if (cut[base + t])
                    continue;
                const uint32_t idx[3] = {tris[t].idx0, tris[t].idx1, tris[t].idx2};
                if (idx[0] >= swept_ || idx[1] >= swept_ || idx[2] >= swept_)
                    continue;
                int want[3], sum = 0;
                uint32_t owned = 0;
                for (int k = 0; k < 3; ++k) {
                    want[k] = wants(idx, k);
                    sum += want[k];
                    owned += IsEdge(idx[k], idx[(k + 1) % 3]);
                }
                if (owned + sum <= 2)
                    continue;
                // The side between the two corners that want most, the longer on a tie.
                int side = -1;
                float best = -1.0f;
                for (int k = 0; k < 3; ++k) {
                    const PointF a = At(idx[k]), b = At(idx[(k + 1) % 3]);
                    const float score =
                        float(want[k] + want[(k + 1) % 3]) * 1e6f + std::hypot(b.x - a.x, b.y - a.y);
                    if (want[k] + want[(k + 1) % 3] > 0 && score > best)
                        best = score, side = k;
                }
                if (side < 0)
                    continue;
                const uint32_t x = idx[side], y = idx[(side + 1) % 3], z = idx[(side + 2) % 3];
                const PointF mid((At(x).x + At(y).x) * 0.5f, (At(x).y + At(y).y) * 0.5f);
                const bool outlineSide = IsEdge(x, y);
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
                    const uint32_t from = next_[x] == y ? x : y, to = next_[x] == y ? y : x;
                    next_[from] = mp, prev_[mp] = from, next_[mp] = to, prev_[to] = mp;
                    kind_[mp] = kMoved;
                    pushed_[mp] = Offset(from, mp);
                    const PointF n = Inward(from);
                    normal_[mp] = PointF(-n.x, -n.y);
                }
                TessTriangle a = tris[t], b = tris[t];
                uint32_t* sa[3] = {&a.idx0, &a.idx1, &a.idx2};
                uint32_t* sb[3] = {&b.idx0, &b.idx1, &b.idx2};
                *sa[(side + 1) % 3] = mp; // x, mid, z
                *sb[side] = mp;           // mid, y, z
                (void)z;
                tris[t] = a;
                if (!tris.PushIn(*t_.work_, b))
                    return false;
                cut[base + t] = 1;
                if (other != kNone) {
                    const uint32_t t2 = slots[other].tri;
                    const uint32_t j[3] = {tris[t2].idx0, tris[t2].idx1, tris[t2].idx2};
                    int s2 = 0;
                    while (s2 < 3 &&
                           !((j[s2] == x && j[(s2 + 1) % 3] == y) || (j[s2] == y && j[(s2 + 1) % 3] == x)))
                        ++s2;
                    if (s2 == 3)
                        return false;
                    TessTriangle c = tris[t2], e = tris[t2];
                    uint32_t* sc[3] = {&c.idx0, &c.idx1, &c.idx2};
                    uint32_t* se[3] = {&e.idx0, &e.idx1, &e.idx2};
                    *sc[(s2 + 1) % 3] = mp;
                    *se[s2] = mp;
                    tris[t2] = c;
                    if (!tris.PushIn(*t_.work_, e))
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
    return true;
}

// Writes a shaded triangle: corners of its own, the marked corner (a full second ramp) last.
bool TessDistanceEdges::Write(const Shaded& s, const TessTriangle& like, const TessVertex& model,
                              TessTriangle& out) {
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
        v.index = t_.outVertices_.Size();
        *slot[k] = v.index;
        if (!t_.outVertices_.Push(v) || !t_.secondRamp_.Resize(t_.outVertices_.Size())) {
            t_.Fail();
            return false;
        }
        t_.secondRamp_[v.index] = s.ramp[1][from];
    }
    return true;
}

bool TessDistanceEdges::ShadeTriangles(int pass) {
    for (uint32_t m = 0; m < meshCount_ && !t_.failed_; ++m) {
        TriangleArray& tris = t_.triangles_[m].array;
        const uint32_t count = tris.Size();
        for (uint32_t t = 0; t < count && !t_.failed_; ++t) {
            const TessTriangle tr = tris[t];
            const uint32_t idx[3] = {tr.idx0, tr.idx1, tr.idx2};
            bool touches = false;
            for (int k = 0; k < 3; ++k) {
                if (idx[k] >= swept_)
                    return pass == 1 ? (t_.Fail(), false) : false;
                touches = touches || kind_[idx[k]] != kInside;
            }
            if (!touches)
                continue;
            Corner c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = CornerOf(idx, k);
            if (pass == 0) {
                for (int k = 0; k < 3; ++k) {
                    const uint32_t x = idx[k], y = idx[(k + 1) % 3];
                    if (IsEdge(x, y)) {
                        opposite_[next_[x] == y ? x : y] =
                            next_[x] == y ? EdgeTriangle{c[k], c[(k + 1) % 3], c[(k + 2) % 3]}
                                          : EdgeTriangle{c[(k + 1) % 3], c[k], c[(k + 2) % 3]};
                        extraMesh_ = m;
                    }
                }
            }
            const float before = Area(At(idx[0]), At(idx[1]), At(idx[2]));
            Shaded parts[12];
            uint32_t partCount = 0;
            if (!ShadeParts(c, parts, partCount))
                return pass == 1 ? (t_.Fail(), false) : false;
            for (uint32_t p = 0; p < partCount; ++p) {
                // Moved out, a triangle keeps its turn.
                const float after = Area(parts[p].c[0].p, parts[p].c[1].p, parts[p].c[2].p);
                if (!(after * before > 0.0f))
                    return pass == 1 ? (t_.Fail(), false) : false;
            }
            if (pass == 0)
                continue;
            for (uint32_t p = 0; p < partCount && !t_.failed_; ++p) {
                TessTriangle out;
                if (!Write(parts[p], tr, t_.outVertices_[idx[0]], out)) {
                    t_.Fail();
                    return false;
                }
                if (p == 0)
                    tris[t] = out;
                else if (!tris.PushIn(*t_.work_, out))
                    t_.Fail();
            }
        }
    }
    return true;
}

bool TessDistanceEdges::FillGaps(int pass) {
    // The gaps at kept vertices, one on each side.
    for (uint32_t v = 0; v < swept_ && !t_.failed_; ++v) {
        if (kind_[v] != kKept)
            continue;
        for (int side = 0; side < 2; ++side) {
            const uint32_t from = side == 0 ? prev_[v] : v;
            const EdgeTriangle& et = opposite_[from];
            const Corner far = et.far;
            if (far.vertex == kNone - 1)
                return pass == 1 ? (t_.Fail(), false) : false;
            // Between the vertex, where the edge's triangle has it, and that triangle's far
            // corner; none where the edge's triangle reaches over the vertex already.
            const Corner moved = side == 0 ? et.to : et.from, end = side == 0 ? et.from : et.to;
            const float gap = Area(moved.p, far.p, At(v)), beyond = Area(moved.p, far.p, end.p);
            if (!(gap * beyond < 0.0f))
                continue;
            const Ramp edge{Offset(from, from), Inward(from)};
            const Corner c[3] = {Corner{At(v), kNone}, Corner{moved.p, kNone}, far};
            Shaded s;
            if (!Shade(c, &edge, s) || s.ramps > 2)
                return pass == 1 ? (t_.Fail(), false) : false;
            if (pass == 0)
                continue;
            TessTriangle out;
            if (!Write(s, TessTriangle{0, 0, 0, {0, 0, 0}}, t_.outVertices_[v], out) ||
                !t_.triangles_[extraMesh_].array.PushIn(*t_.work_, out)) {
                t_.Fail();
                return false;
            }
        }
    }
    return true;
}

bool TessDistanceEdges::DropUnusedVertices() {
    // Outline vertices no triangle keeps belong to no mesh; the others have no second ramp.
    if (!t_.secondRamp_.Resize(t_.outVertices_.Size())) {
        t_.Fail();
        return false;
    }
    ArenaArray<uint8_t> kept(t_.work_);
    if (!kept.Resize(swept_)) {
        t_.Fail();
        return false;
    }
    for (uint32_t v = 0; v < swept_; ++v) {
        t_.secondRamp_[v] = 0;
        kept[v] = 0;
    }
    for (uint32_t m = 0; m < meshCount_; ++m) {
        const TriangleArray& tris = t_.triangles_[m].array;
        for (uint32_t t = 0; t < tris.Size(); ++t)
            for (uint32_t i : {tris[t].idx0, tris[t].idx1, tris[t].idx2})
                if (i < swept_)
                    kept[i] = 1;
    }
    for (uint32_t v = 0; v < swept_; ++v)
        if (!kept[v])
            t_.outVertices_[v].mesh = 0xFFFF;
    t_.usedDistance_ = true;
    return true;
}

} // namespace Render
} // namespace Rediduduv
