/*
 * Lays the anti-aliased bands along borders between fills of different styles, and between a fill
 * and empty space, over triangles the tessellator has already made. The pieces' outlines become
 * directed edges, then rays sorted by angle round each vertex, and each sector between border rays
 * gets one point. Triangle corners move to those points, and the strip this opens is closed by
 * quads along the borders and fans round the vertices. The steps share rays_ (sliced per vertex by
 * start_ and fill_), points_ and the tessellator, and build on each other's arrays, so their order
 * is fixed.
 */
#include "render/tess/TessMultiStyleBand.h"

#include <algorithm>
#include <cmath>

#include "render/math/Geometry.h"

namespace Rediduduv {
namespace Render {

namespace {
// Set in an edge's style once the edge is cancelled. BuildRays skips such edges both when it
// counts and when it fills, so a real style must leave this bit clear.
constexpr uint32_t kAADropped = 0x80000000u;
// Convex sectors shaded as corners: from 30 degrees (sharper ones need their points cut short)
// to 160. A flatter one is shaded as a straight edge: there the fill's part of the turn is within
// 1/18 of an edge's half, and such vertices are mostly the chords' ends of a flattened curve,
// which is smooth there; the fan's four triangles would cost more than its shade is worth.
constexpr double kAACornerMin = 0.5236, kAACornerMax = 2.7925;
constexpr double kAAPi = 3.14159265358979323846;
} // namespace

// Output vertices below swept are the outline's own and the only ones with rays; MoveTriangles
// treats indices from swept up as copies of them and maps them back.
TessMultiStyleBand::TessMultiStyleBand(Tessellator& tess, uint32_t swept)
    : t_(tess), swept_(swept), width_(tess.edgeAAWidth_), edges_(tess.work_), start_(tess.work_),
      rays_(tess.work_), fill_(tess.work_), points_(tess.work_), moved_(tess.work_), corners_(tess.work_),
      crossBefore_(tess.work_), crossAfter_(tess.work_), record_(tess.work_) {}

// The chain stops at the first step returning false: a failure or, from CollectEdges, fewer than
// two edges. RepairTurns has to come before FindCorners, which turns down pulled points, and
// FindCorners before WriteRecords, because it appends mirrored points that need records too.
void TessMultiStyleBand::Run() {
    if (!CollectEdges() || !BuildRays() || !PlacePoints() || !MoveTriangles() || !RepairTurns() ||
        !FindCorners() || !WriteRecords())
        return;
    AddBorderBands();
    AddCornerFans();
    AddJunctionFans();
    DropUnusedCopies();
}

// Follows the two chains of every piece at once: a is the last vertex reached among nodes with
// kTessLeftMark, b the last among the others. Edges on b's chain run along the list and those on
// a's chain against it, so the outline is one loop with the fill on the same side of every edge.
// BuildRays depends on that direction.
bool TessMultiStyleBand::CollectEdges() {
    uint32_t pi = 0;
    // Takes the piece index by reference, so an edge gets the piece the loop is at. Edges from a
    // vertex to itself are left out, having no direction to sort by.
    auto add = [&](uint32_t f, uint32_t t, uint32_t s) {
        if (f != t && !edges_.Push(Edge{f, t, s, pi}))
            t_.Fail();
    };
    for (; pi < t_.pieces_.Size() && !t_.failed_; ++pi) {
        const TessPiece& piece = t_.pieces_[pi];
        uint32_t node = piece.head;
        if (node == kNone || t_.nodes_[node].next == kNone || piece.triangleCount == 0)
            continue;
        const uint32_t s = piece.style;
        uint32_t a = t_.nodes_[node].vertex & Tessellator::kTessVertexMask;
        node = t_.nodes_[node].next;
        uint32_t b = t_.nodes_[node].vertex & Tessellator::kTessVertexMask;
        uint32_t prev = a;
        // Further vertices on the top edge split it, since BuildRays pairs edges by their exact
        // end vertices; an unsplit edge would not meet the shorter ones of a neighbouring piece.
        for (uint32_t k = 0; k < piece.topCount; ++k) {
            add(prev, t_.edgeVertices_[piece.topFirst + k], s);
            prev = t_.edgeVertices_[piece.topFirst + k];
        }
        add(prev, b, s);
        // Example without split vertices: nodes 0, 1, 2 (left), 3 give 0→1, 2→0 and 1→3, and the
        // last call after the loop adds 3→2, closing 0→1→3→2→0.
        for (node = t_.nodes_[node].next; node != kNone; node = t_.nodes_[node].next) {
            const uint32_t f = t_.nodes_[node].vertex & Tessellator::kTessVertexMask;
            if (t_.nodes_[node].vertex & Tessellator::kTessLeftMark) {
                add(f, a, s);
                a = f;
            } else {
                add(b, f, s);
                b = f;
            }
        }
        // The closing edge runs from b back to a, so its split vertices are read from last to
        // first.
        uint32_t last = b;
        for (uint32_t k = piece.bottomCount; k-- > 0;) {
            add(last, t_.edgeVertices_[piece.bottomFirst + k], s);
            last = t_.edgeVertices_[piece.bottomFirst + k];
        }
        add(last, a, s);
    }
    edgeCount_ = edges_.Size();
    if (t_.failed_ || edgeCount_ < 2)
        return false;
    // Where a piece is no wider than a line, its outline runs along an edge and back: that edge
    // borders whatever lies on either side, not the piece.
    QuickSortRange(edges_, 0, edgeCount_, [](const Edge& x, const Edge& y) {
        return x.from < y.from || (x.from == y.from && (x.to < y.to || (x.to == y.to && x.piece < y.piece)));
    });
    // Edges cancel one for one: each looks for a single reversed edge of its own piece that is
    // still standing. Only the direction from the lower index to the higher starts a search, so a
    // pair is handled once.
    for (uint32_t i = 0; i < edgeCount_; ++i) {
        Edge& e = edges_[i];
        if ((e.style & kAADropped) || e.to < e.from)
            continue;
        // Lower bound of the reversed edge. The comparison has to use the same key order as the
        // sort above: from, to, piece.
        uint32_t lo = 0, hi = edgeCount_;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            const Edge& m = edges_[mid];
            if (m.from < e.to || (m.from == e.to && (m.to < e.from || (m.to == e.from && m.piece < e.piece))))
                lo = mid + 1;
            else
                hi = mid;
        }
        for (; lo < edgeCount_ && edges_[lo].from == e.to && edges_[lo].to == e.from &&
               edges_[lo].piece == e.piece;
             ++lo) {
            if (!(edges_[lo].style & kAADropped)) {
                edges_[lo].style |= kAADropped;
                e.style |= kAADropped;
                break;
            }
        }
    }
    return true;
}

// Counts the rays of each vertex, turns the counts into offsets and fills the slots. Counting one
// place further up makes the running sum yield starts: counts 2, 0, 3 become start_ 0, 2, 2, 5.
bool TessMultiStyleBand::BuildRays() {
    // Rays: every edge is one at each of its ends, with the style on each side.
    if (!start_.Resize(uint64_t(swept_) + 1)) {
        t_.Fail();
        return false;
    }
    // The counts are added onto what Resize hands out, so it has to be zeros. The skip condition
    // must match the filling loop below, or rays would run into the next vertex's slots.
    for (uint32_t i = 0; i < edgeCount_; ++i) {
        if (edges_[i].from >= swept_ || edges_[i].to >= swept_ || (edges_[i].style & kAADropped))
            continue;
        ++start_[edges_[i].from + 1];
        ++start_[edges_[i].to + 1];
    }
    for (uint32_t v = 0; v < swept_; ++v)
        start_[v + 1] += start_[v];
    if (!rays_.Resize(start_[swept_]) || !fill_.Resize(swept_)) {
        t_.Fail();
        return false;
    }
    auto ray = [&](uint32_t v, uint32_t nb, uint32_t before, uint32_t after) {
        const TessVertex &p = t_.outVertices_[v], &q = t_.outVertices_[nb];
        rays_[start_[v] + fill_[v]++] =
            Ray{std::atan2(double(q.y) - p.y, double(q.x) - p.x), nb, before, after, kNone};
    };
    for (uint32_t i = 0; i < edgeCount_; ++i) {
        const Edge& e = edges_[i];
        if (e.from >= swept_ || e.to >= swept_ || (e.style & kAADropped))
            continue;
        // Seen from its start an edge has its fill on the side of growing angle, and seen from its
        // end on the other side. Style 0 stands for empty space.
        ray(e.from, e.to, 0, e.style);
        ray(e.to, e.from, e.style, 0);
    }
    // Rays in angle order; the two directions of an edge make one ray with both its sides.
    auto byAngle = [](const Ray& x, const Ray& y) {
        return x.angle < y.angle || (x.angle == y.angle && x.neighbour < y.neighbour);
    };
    for (uint32_t v = 0; v < swept_; ++v) {
        const uint32_t s = start_[v], n = fill_[v];
        if (n < 2)
            continue;
        QuickSortRange(rays_, s, s + n, byAngle);
        uint32_t kept = 1;
        for (uint32_t r = s + 1; r < s + n; ++r) {
            Ray& last = rays_[s + kept - 1];
            // A piece of style 3 with edge v→x and a neighbour of style 5 with x→v give v two rays
            // to x, (0, 3) and (5, 0), which merge into before 5, after 3. With equal styles both
            // sides end up equal and the ray is no border. Both rays have the same angle, computed
            // from the same two vertices, so the sort puts them side by side.
            if (rays_[r].neighbour == last.neighbour) {
                last.before = last.before ? last.before : rays_[r].before;
                last.after = last.after ? last.after : rays_[r].after;
            } else {
                rays_[s + kept++] = rays_[r];
            }
        }
        // Slots beyond the kept rays still hold old entries, so loops over a vertex must end at
        // start_[v] + fill_[v], not at start_[v + 1].
        fill_[v] = kept;
    }
    return true;
}

// Places the point of the sector running from r0 through growing angles to r1, on its bisector and
// width_ away from both edge lines. For a right angle and width 1 the distance is 1 / sin 45° =
// 1.414; a sector of 270 degrees gives the same distance on the opposite side.
uint32_t TessMultiStyleBand::NewPoint(uint32_t v, uint32_t r0, uint32_t r1, bool inner) {
    const TessVertex& p = t_.outVertices_[v];
    const double a0 = rays_[r0].angle;
    double span = rays_[r1].angle - a0;
    // The same ray twice means a lone border, whose sector is the whole turn. A difference that is
    // not positive comes from a sector crossing the jump of atan2 from pi to -pi.
    if (r0 == r1 || span <= 0)
        span += 2 * kAAPi;
    const double half = span * 0.5, dir = a0 + half;
    const TessVertex &n0 = t_.outVertices_[rays_[r0].neighbour], &n1 = t_.outVertices_[rays_[r1].neighbour];
    const double e0 = std::hypot(double(n0.x) - p.x, double(n0.y) - p.y);
    const double e1 = std::hypot(double(n1.x) - p.x, double(n1.y) - p.y);
    // Offsets of both edges meet on the bisector; sharp wedges are cut short.
    double d = width_ / std::max(std::sin(half), 1e-6);
    // Takes effect once sin(half) is below 1/4, so for sectors under about 29 degrees. It also
    // bounds the whole turn, where the sine is practically zero.
    d = std::min(d, 4.0 * width_);
    // In a filled sector the point reaches at most half of the shorter edge, so the points from an
    // edge's two ends cannot pass each other along it.
    if (inner)
        d = std::min(d, 0.5 * std::min(e0, e1));
    const uint32_t id = points_.Size();
    if (!points_.Push(Point{float(p.x + d * std::cos(dir)), float(p.y + d * std::sin(dir)), v, 0}))
        t_.Fail();
    return id;
}

// A ray stores the point of the sector after it, and rays inside one fill share the point of the
// border ray before them. A vertex without borders keeps kNone on its rays, so its triangle
// corners stay where they are.
bool TessMultiStyleBand::PlacePoints() {
    // Points: one per sector between two border rays.
    for (uint32_t v = 0; v < swept_ && !t_.failed_; ++v) {
        const uint32_t s = start_[v], n = fill_[v];
        if (n == 0)
            continue;
        uint32_t first = kNone;
        for (uint32_t r = s; r < s + n; ++r)
            if (rays_[r].before != rays_[r].after) {
                first = r;
                break;
            }
        if (first == kNone)
            continue;
        // Walk the rays once round from the first border ray.
        uint32_t border = first, point = kNone;
        // Starting at a border ray means no sector is entered halfway, which would give it two
        // points.
        for (uint32_t k = 0; k <= n; ++k) {
            const uint32_t r = s + (first - s + k) % n;
            if (k > 0 && rays_[r].before != rays_[r].after) {
                point = kNone;
                border = r;
            }
            if (k == n)
                break;
            // Looks for the border that ends the sector. At j = n the search is back at the
            // starting ray, so a lone border is passed to NewPoint as both ends.
            if (point == kNone) {
                uint32_t next = border;
                for (uint32_t j = 1; j <= n; ++j) {
                    const uint32_t q = s + (border - s + j) % n;
                    if (rays_[q].before != rays_[q].after) {
                        next = q;
                        break;
                    }
                }
                point = NewPoint(v, border, next, rays_[border].after != 0);
            }
            rays_[r].point = point;
        }
    }
    if (t_.failed_)
        return false;
    return true;
}

// The point of the sector before a ray: the one after the ray before it.
uint32_t TessMultiStyleBand::PointBefore(uint32_t v, uint32_t r) const {
    // Adding n before taking one away keeps the unsigned step from wrapping at the first ray.
    const uint32_t s = start_[v], n = fill_[v];
    return rays_[s + (r - s + n - 1) % n].point;
}

// The last ray of v at or before angle a, cyclically.
uint32_t TessMultiStyleBand::RayAt(uint32_t v, double a) const {
    // Finds the first ray with a larger angle and steps back one. The vertex must have at least
    // one ray for the result to be usable.
    const uint32_t s = start_[v], n = fill_[v];
    uint32_t lo = s, hi = s + n;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (rays_[mid].angle <= a)
            lo = mid + 1;
        else
            hi = mid;
    }
    // An angle below the first ray's belongs to the sector of the last ray, which crosses from pi
    // to -pi. With rays at -2, 0.5 and 2, angle 1 gives the ray at 0.5 and angle -3 the one at 2.
    return lo == s ? s + n - 1 : lo - 1;
}

// Comparing angles for equality works because BuildRays computed them with the same expression
// from the same coordinates. Several neighbours can lie in one direction; RayAt returns the last
// of those rays, so the loop walks back through them. Gives kNone when no ray leads to nb.
uint32_t TessMultiStyleBand::RayTo(uint32_t v, uint32_t nb) const {
    const TessVertex &p = t_.outVertices_[v], &q = t_.outVertices_[nb];
    const double a = std::atan2(double(q.y) - p.y, double(q.x) - p.x);
    const uint32_t s = start_[v], n = fill_[v];
    for (uint32_t r = RayAt(v, a), k = 0; k < n && rays_[r].angle == a; ++k, r = r == s ? s + n - 1 : r - 1)
        if (rays_[r].neighbour == nb)
            return r;
    return kNone;
}

// Only notes in moved_ which corner goes to which point; the triangles keep their indices until
// WriteRecords, after RepairTurns has settled the positions.
bool TessMultiStyleBand::MoveTriangles() {
    // Piece triangles: each corner takes the point of the sector the triangle lies in.
    const uint32_t copies = t_.outVertices_.Size();
    ArenaArray<uint32_t> owner(t_.work_);
    if (!owner.Resize(uint64_t(copies) - swept_ + 1)) {
        t_.Fail();
        return false;
    }
    // Copies hang off their outline vertex through index, and a chain ends at kNone or at a vertex
    // naming itself. Following it tells which outline vertex each copy stands for.
    for (uint32_t v = 0; v < swept_; ++v) {
        uint32_t t = v;
        while (t_.outVertices_[t].index != kNone && t_.outVertices_[t].index != t) {
            t = t_.outVertices_[t].index;
            if (t >= swept_)
                owner[t - swept_] = v;
        }
    }
    auto outline = [&](uint32_t c) { return c < swept_ ? c : owner[c - swept_]; };
    const uint32_t meshCount = t_.meshes_.Size();
    for (uint32_t m = 0; m < meshCount && !t_.failed_; ++m) {
        TriangleArray& tris = t_.triangles_[m].array;
        for (uint32_t t = 0; t < tris.Size(); ++t) {
            const TessTriangle& tr = tris[t];
            const uint32_t c[3] = {outline(tr.idx0), outline(tr.idx1), outline(tr.idx2)};
            const TessVertex* q[3] = {&t_.outVertices_[c[0]], &t_.outVertices_[c[1]], &t_.outVertices_[c[2]]};
            // The sign is taken from the unmoved vertices and is what RepairTurns later holds the
            // moved triangle to.
            const float area =
                (q[1]->x - q[0]->x) * (q[2]->y - q[0]->y) - (q[2]->x - q[0]->x) * (q[1]->y - q[0]->y);
            // A triangle without area has no turn to keep: its points stay on their vertices.
            Moved mv{m, t, {kNone, kNone, kNone}, area > 0 ? 1.0f : (area < 0 ? -1.0f : 0.0f)};
            bool any = false;
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = c[k], n = v < swept_ ? fill_[v] : 0;
                if (n == 0)
                    continue;
                // Seen from a corner, the centroid lies strictly between the triangle's two sides
                // there, so its direction picks the right sector even where a side runs exactly
                // along a ray.
                const double cx = (double(q[0]->x) + q[1]->x + q[2]->x) / 3 - q[k]->x;
                const double cy = (double(q[0]->y) + q[1]->y + q[2]->y) / 3 - q[k]->y;
                const double a = std::atan2(cy, cx);
                const uint32_t r = RayAt(v, a);
                // A corner whose sector has a different style from the triangle's, held in the low
                // 16 bits of spare[0], stays on its vertex.
                if (rays_[r].point != kNone && rays_[r].after == (tr.spare[0] & 0xFFFF)) {
                    mv.p[k] = rays_[r].point;
                    any = true;
                }
            }
            if (any && !moved_.Push(mv))
                t_.Fail();
        }
    }
    return true;
}

// Corners without a point are read from the triangle's own vertices, so the area test in
// RepairTurns sees moved and unmoved corners together.
void TessMultiStyleBand::Position(const Moved& mv, int k, float& x, float& y) const {
    if (mv.p[k] != kNone) {
        x = points_[mv.p[k]].x;
        y = points_[mv.p[k]].y;
    } else {
        const TessTriangle& tr = t_.triangles_[mv.mesh].array[mv.tri];
        const uint32_t i = k == 0 ? tr.idx0 : (k == 1 ? tr.idx1 : tr.idx2);
        x = t_.outVertices_[i].x;
        y = t_.outVertices_[i].y;
    }
}

// Repeats because a point is shared by the triangles of its sector: pulling it back for one may
// turn over another. A pass that moves nothing ends the loop, and points already on their vertices
// do not count as moved, so triangles without area cannot keep it going.
bool TessMultiStyleBand::RepairTurns() {
    // Triangles turned over by the pulled points: their points go back towards their vertices,
    // halfway at a time, and at last onto them.
    for (uint32_t pass = 0; pass < 64 && !t_.failed_; ++pass) {
        bool repaired = false;
        for (uint32_t i = 0; i < moved_.Size(); ++i) {
            const Moved& mv = moved_[i];
            float x[3], y[3];
            for (int k = 0; k < 3; ++k)
                Position(mv, k, x[k], y[k]);
            const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            if (area * mv.sign > 0)
                continue;
            for (int k = 0; k < 3; ++k) {
                if (mv.p[k] == kNone)
                    continue;
                Point& p = points_[mv.p[k]];
                const TessVertex& o = t_.outVertices_[p.owner];
                if (p.x == o.x && p.y == o.y)
                    continue;
                // Keeps FindCorners from building a fan on this point, whose place no longer
                // follows from the sector's angle.
                p.pulled = 1;
                // Halved once in each of the first eight passes, a point is left with 1/256 of its
                // distance; from then on it is put straight onto its vertex. Triangles without
                // area skip the halving.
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
    if (t_.failed_)
        return false;
    return true;
}

// Picks the vertices whose fan can be built exactly and gives each two mirrored points. The bands
// of its two edges then end at those instead of at the reflex point. crossBefore_ and crossAfter_
// are written only once both edges fit, so for a rejected vertex the bands go on using the sector
// points.
bool TessMultiStyleBand::FindCorners() {
    // Corners: a vertex with two borders, a fill on one side and nothing on the other.
    if (!crossBefore_.Resize(rays_.Size()) || !crossAfter_.Resize(rays_.Size())) {
        t_.Fail();
        return false;
    }
    for (uint32_t r = 0; r < rays_.Size(); ++r)
        crossBefore_[r] = crossAfter_[r] = kNone;
    for (uint32_t v = 0; v < swept_ && !t_.failed_; ++v) {
        const uint32_t s = start_[v], n = fill_[v];
        uint32_t b[2], found = 0;
        // Counts every border but stores just the first two, so that a vertex with three or more
        // is recognised and left to AddJunctionFans.
        for (uint32_t r = s; r < s + n; ++r)
            if (rays_[r].before != rays_[r].after && found++ < 2)
                b[found - 1] = r;
        // Exactly one of the two sectors has to be filled; with a fill on both sides this is a
        // bend in a seam.
        if (found != 2 || (rays_[b[0]].after != 0) == (rays_[b[1]].after != 0))
            continue;
        double span = rays_[b[1]].angle - rays_[b[0]].angle; // the sector after b[0]
        if (span <= 0)
            span += 2 * kAAPi;
        const bool firstConvex = span < kAAPi;
        const double phi = firstConvex ? span : 2 * kAAPi - span;
        if (phi < kAACornerMin || phi > kAACornerMax)
            continue;
        const uint32_t convex = firstConvex ? rays_[b[0]].point : rays_[b[1]].point;
        const uint32_t reflex = firstConvex ? rays_[b[1]].point : rays_[b[0]].point;
        if (convex == kNone || reflex == kNone || points_[convex].pulled || points_[reflex].pulled)
            continue;
        const TessVertex& o = t_.outVertices_[v];
        const double px = double(points_[convex].x) - o.x, py = double(points_[convex].y) - o.y;
        // reach is how far along the edge the convex point lies. For a right angle and width 1, d
        // is 1.414 and reach is 1, so both edges must be at least 2 long.
        const double d = width_ / std::sin(phi * 0.5), reach = d * std::cos(phi * 0.5);
        // Cut short (a short edge, a sharp wedge) or pulled back: shaded as before.
        if (std::fabs(std::hypot(px, py) - d) > 1e-3 * width_ ||
            std::fabs(double(points_[reflex].x) - (o.x - px)) > 1e-3 * width_ ||
            std::fabs(double(points_[reflex].y) - (o.y - py)) > 1e-3 * width_)
            continue;
        const uint32_t style = rays_[b[0]].after ? rays_[b[0]].after : rays_[b[1]].after;
        Corner c{v, style, convex, reflex, {kNone, kNone}, false, 0};
        c.convexFilled = (firstConvex ? rays_[b[0]].after : rays_[b[1]].after) != 0;
        bool fits = true;
        for (int k = 0; k < 2 && fits; ++k) {
            const TessVertex& q = t_.outVertices_[rays_[b[k]].neighbour];
            const double ex = double(q.x) - o.x, ey = double(q.y) - o.y, e = std::hypot(ex, ey);
            // The far end's band keeps to its half of the edge.
            fits = e > 0 && reach <= 0.5 * e;
            if (!fits)
                break;
            // Reflects the convex point in the line of the edge: with the vertex at the origin and
            // the edge along x, (1, 1) goes to (1, -1). The band then ends square to its edge.
            const double ux = ex / e, uy = ey / e, along = px * ux + py * uy;
            c.across[k] = points_.Size();
            const PointF mirrored(float(o.x + 2 * along * ux - px), float(o.y + 2 * along * uy - py));
            if (!points_.Push(Point{mirrored.x, mirrored.y, v, 0}))
                t_.Fail();
        }
        if (!fits || t_.failed_)
            continue; // a mirrored point already made stays unused
        // The share of the full turn that is filled, out of 255: a filled right angle gives 63.75,
        // rounded to 64, and a filled 270 degrees gives 191.
        const double filled = c.convexFilled ? phi : 2 * kAAPi - phi;
        c.weight = uint8_t(std::lround(255.0 * filled / (2 * kAAPi)));
        // The reflex sector lies before b[0] when the convex one follows it.
        (firstConvex ? crossBefore_[b[0]] : crossAfter_[b[0]]) = c.across[0];
        (firstConvex ? crossAfter_[b[1]] : crossBefore_[b[1]]) = c.across[1];
        if (!corners_.Push(c))
            t_.Fail();
    }
    if (t_.failed_)
        return false;
    return true;
}

// Copies the final positions into the output vertices, then switches the moved corners over to
// them. Later changes to points_ would not reach these records.
bool TessMultiStyleBand::WriteRecords() {
    // Output records of the points, one per mesh and style.
    if (!record_.Resize(points_.Size())) {
        t_.Fail();
        return false;
    }
    // A record starts without mesh, styles or further copies; AssignVertex is then asked for the
    // vertex to use in a given mesh and style.
    for (uint32_t i = 0; i < points_.Size(); ++i) {
        record_[i] = t_.outVertices_.Size();
        if (!t_.outVertices_.Push(TessVertex{points_[i].x, points_[i].y, kNone, 0xFFFF, 0xFFFF, 2, 0xFFFF})) {
            t_.Fail();
            return false;
        }
    }
    // Flag 8 is added when the style is the mesh's first; the bands and fans below follow the same
    // rule for a single fill.
    auto flagsFor = [&](uint32_t mesh, uint32_t style) {
        return t_.meshes_[mesh].style1 == style ? 10u : 2u;
    };
    // Interior triangles first, so that their copies come first in each vertex's chain.
    for (uint32_t i = 0; i < moved_.Size() && !t_.failed_; ++i) {
        const Moved& mv = moved_[i];
        TessTriangle& tr = t_.triangles_[mv.mesh].array[mv.tri];
        const uint32_t style = tr.spare[0] & 0xFFFF;
        uint32_t* idx[3] = {&tr.idx0, &tr.idx1, &tr.idx2};
        for (int k = 0; k < 3; ++k)
            if (mv.p[k] != kNone)
                *idx[k] = t_.AssignVertex(mv.mesh, record_[mv.p[k]], style, flagsFor(mv.mesh, style));
    }
    return true;
}

// Appends a vertex meant for one place only, such as a point on the empty side or the centre of a
// fan. Its index names itself, which ends its chain of copies.
uint32_t TessMultiStyleBand::Fresh(uint32_t mesh, float x, float y, uint32_t s1, uint32_t s2,
                                   uint32_t flags) {
    const uint32_t index = t_.outVertices_.Size();
    if (!t_.outVertices_.Push(
            TessVertex{x, y, index, uint16_t(s1), uint16_t(s2), uint16_t(flags), uint16_t(mesh)}))
        t_.Fail();
    return index;
}

// The spare fields are left at zero, although MoveTriangles reads a triangle's style there, so
// these triangles may only be added after that step.
void TessMultiStyleBand::Emit(uint32_t mesh, uint32_t a, uint32_t b, uint32_t c) {
    TessTriangle t{a, b, c, {0, 0, 0}};
    if (!t_.triangles_[mesh].array.PushIn(*t_.work_, t))
        t_.Fail();
}

// A border mesh that draws one complex fill only mixes the plain colour into its vertices.
bool TessMultiStyleBand::OneComplex(uint32_t mesh) const {
    // The xor keeps the bit only when exactly one of the two flag words has it; with both or
    // neither the answer is false.
    return ((t_.meshes_[mesh].flags ^ t_.meshes_[mesh].pairFlags) & 0x8000) != 0;
}

// Each border edge becomes a quad of two triangles, from the points on one side of the edge to
// those on the other. Where a corner fan was prepared, the mirrored point takes the place of the
// sector's, so that the band stops where the fan begins.
void TessMultiStyleBand::AddBorderBands() {
    // Bands along the borders, once per edge.
    for (uint32_t v = 0; v < swept_ && !t_.failed_; ++v) {
        for (uint32_t r = start_[v]; r < start_[v] + fill_[v] && !t_.failed_; ++r) {
            const Ray& ry = rays_[r];
            // Every edge has a ray at both ends; only the one at the lower vertex index draws it.
            if (ry.before == ry.after || ry.neighbour < v)
                continue;
            const uint32_t x = ry.neighbour, rx = RayTo(x, v);
            if (rx == kNone)
                continue;
            // a and d lie on the side before the ray, b and c on the side after it.
            const uint32_t pa = crossBefore_[r] != kNone ? crossBefore_[r] : PointBefore(v, r),
                           pb = crossAfter_[r] != kNone ? crossAfter_[r] : ry.point,
                           pc = crossBefore_[rx] != kNone ? crossBefore_[rx] : PointBefore(x, rx),
                           pd = crossAfter_[rx] != kNone ? crossAfter_[rx] : rays_[rx].point;
            if (pa == kNone || pb == kNone || pc == kNone || pd == kNone)
                continue;
            const uint32_t sa = ry.before, sb = ry.after;
            if (sa && sb) {
                // A seam: the side of the mesh's first style carries both factors.
                const uint32_t mesh = t_.MeshForStylePair(sa, sb);
                // Side a also leads when the mesh's first style is neither of the two.
                const bool aFirst = t_.meshes_[mesh].style1 != sb;
                const uint32_t first = aFirst ? sa : sb, second = aFirst ? sb : sa;
                const bool u = OneComplex(mesh);
                auto firstSide = [&](uint32_t point) {
                    return t_.AssignVertexStyles(mesh, record_[point], first, u ? second : first, u ? 42 : 10,
                                                 false);
                };
                auto secondSide = [&](uint32_t point) {
                    return t_.AssignVertex(mesh, record_[point], second, 2);
                };
                const uint32_t a = aFirst ? firstSide(pa) : secondSide(pa),
                               d = aFirst ? firstSide(pd) : secondSide(pd);
                const uint32_t b = aFirst ? secondSide(pb) : firstSide(pb),
                               c = aFirst ? secondSide(pc) : firstSide(pc);
                Emit(mesh, a, b, c);
                Emit(mesh, a, c, d);
                continue;
            }
            // Towards empty space, in the mesh of the fill.
            const uint32_t style = sa ? sa : sb;
            const uint32_t mesh = t_.MeshForStyle(style);
            const bool own = t_.meshes_[mesh].style1 == style;
            // The filled side reuses copies of the point's record and carries flag 2. The empty
            // side gets vertices of its own without that flag, in the same style, so only the
            // coverage changes across the band.
            auto inner = [&](uint32_t point) {
                return t_.AssignVertex(mesh, record_[point], style, own ? 10 : 2);
            };
            auto far = [&](uint32_t point) {
                return Fresh(mesh, points_[point].x, points_[point].y, style, style, own ? 8 : 0);
            };
            const uint32_t a = sa ? inner(pa) : far(pa), d = sa ? inner(pd) : far(pd);
            const uint32_t b = sb ? inner(pb) : far(pb), c = sb ? inner(pc) : far(pc);
            Emit(mesh, a, b, c);
            Emit(mesh, a, c, d);
        }
    }
}

// With the vertex at the origin, a right angle and width 1, the ring is (1, 1), (1, -1), (-1, -1),
// (-1, 1): a square of four triangles round the centre, whose sides at the two edges are the ends
// of their bands.
void TessMultiStyleBand::AddCornerFans() {
    // Corner fans: the convex point, the mirrored points and the reflex point round the vertex,
    // which carries the fill's part of the turn.
    for (uint32_t i = 0; i < corners_.Size() && !t_.failed_; ++i) {
        const Corner& c = corners_[i];
        const uint32_t mesh = t_.MeshForStyle(c.style);
        const bool own = t_.meshes_[mesh].style1 == c.style;
        auto at = [&](uint32_t point, bool filled) {
            return filled ? t_.AssignVertex(mesh, record_[point], c.style, own ? 10 : 2)
                          : Fresh(mesh, points_[point].x, points_[point].y, c.style, c.style, own ? 8 : 0);
        };
        const uint32_t pc = at(c.convex, c.convexFilled), pr = at(c.reflex, !c.convexFilled);
        const uint32_t a0 = at(c.across[0], !c.convexFilled), a1 = at(c.across[1], !c.convexFilled);
        const TessVertex& o = t_.outVertices_[c.vertex];
        // The weight takes the eight bits from bit 6 up; a filled right angle adds 64 << 6 = 4096
        // to the flags.
        const uint32_t centre = Fresh(mesh, o.x, o.y, c.style, c.style,
                                      (own ? 8u : 0u) | 1u | kTessOwnWeight | (uint32_t(c.weight) << 6));
        Emit(mesh, centre, pc, a0);
        Emit(mesh, centre, a0, pr);
        Emit(mesh, centre, pr, a1);
        Emit(mesh, centre, a1, pc);
    }
}

// Draws one triangle per border ray, from the end of that border's band to the vertex. The sector
// point after one border is the point before the next, so the triangles close into a ring. With
// only two borders the band ends already meet, and FindCorners takes no vertex with more than two,
// so the two kinds of fan do not overlap.
void TessMultiStyleBand::AddJunctionFans() {
    // Where three or more regions meet, a fan round the vertex closes the hole between them.
    // A far point takes the style of the fill it was pushed out of.
    for (uint32_t v = 0; v < swept_ && !t_.failed_; ++v) {
        uint32_t borders = 0;
        for (uint32_t r = start_[v]; r < start_[v] + fill_[v]; ++r)
            borders += rays_[r].before != rays_[r].after;
        if (borders < 3)
            continue;
        const float ox = t_.outVertices_[v].x, oy = t_.outVertices_[v].y;
        for (uint32_t r = start_[v]; r < start_[v] + fill_[v] && !t_.failed_; ++r) {
            const Ray& ry = rays_[r];
            if (ry.before == ry.after)
                continue;
            const uint32_t pa = PointBefore(v, r), pb = ry.point;
            if (pa == kNone || pb == kNone)
                continue;
            // An empty side borrows the style across the border, and fullA and fullB remember
            // which side was really filled. A border has a fill on at least one side, so neither
            // style ends up 0.
            const uint32_t sa = ry.before ? ry.before : ry.after, sb = ry.after ? ry.after : ry.before;
            const bool fullA = ry.before != 0, fullB = ry.after != 0;
            const uint32_t mesh = sa != sb ? t_.MeshForStylePair(sa, sb) : t_.MeshForStyle(sa);
            const TessMesh& m = t_.meshes_[mesh];
            // The vertex of the mesh's first style leads (the earlier one when it has none).
            const bool aLeads = m.style1 == sa || m.style1 != sb;
            const uint32_t pp = aLeads ? pa : pb, po = aLeads ? pb : pa;
            const uint32_t ps = aLeads ? sa : sb, os = aLeads ? sb : sa;
            const bool pFull = aLeads ? fullA : fullB, oFull = aLeads ? fullB : fullA;
            const bool u = OneComplex(mesh);
            const uint32_t pFlags = (pFull ? 2u : 0u) + (u ? 0x28u : 8u);
            // As in the bands, a filled side goes through the point's record and an empty side
            // gets a vertex of its own.
            const uint32_t lead =
                pFull ? t_.AssignVertexStyles(mesh, record_[pp], ps, u ? os : ps, pFlags, true)
                      : Fresh(mesh, points_[pp].x, points_[pp].y, ps, u ? os : ps, pFlags);
            const uint32_t other = oFull ? t_.AssignVertex(mesh, record_[po], os, 2)
                                         : Fresh(mesh, points_[po].x, points_[po].y, os, os, 0);
            const bool twoComplex = (m.pairFlags & 0x8000) != 0 && m.style1 != m.style2;
            // The centre's flags depend on whether both sides are filled or one is empty.
            uint32_t cFlags = pFull && oFull ? 0x12 : 0x11;
            if (m.flags & 0x8000)
                cFlags |= 0x14;
            const uint32_t center = Fresh(mesh, ox, oy, ps, twoComplex ? ps : os, cFlags);
            Emit(mesh, lead, other, center);
        }
    }
}

// Has to run last, since it marks the vertices used by the triangles of every mesh, including
// those the bands and fans added. Vertices left unmarked stay in the array, so that indices remain
// valid, and only lose their mesh.
void TessMultiStyleBand::DropUnusedCopies() {
    // Copies the triangles moved away from belong to no mesh any more.
    ArenaArray<uint8_t> used(t_.work_);
    if (t_.failed_ || !used.Resize(t_.outVertices_.Size())) {
        t_.Fail();
        return;
    }
    for (uint32_t m = 0; m < t_.meshes_.Size(); ++m) {
        const TriangleArray& tris = t_.triangles_[m].array;
        for (uint32_t t = 0; t < tris.Size(); ++t)
            used[tris[t].idx0] = used[tris[t].idx1] = used[tris[t].idx2] = 1;
    }
    for (uint32_t i = 0; i < t_.outVertices_.Size(); ++i)
        if (!used[i])
            t_.outVertices_[i].mesh = 0xFFFF;
}

} // namespace Render
} // namespace Rediduduv
