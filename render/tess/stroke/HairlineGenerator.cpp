/*
 * Gathers polylines point by point and turns them together into one triangle mesh in Generate.
 * Planarize first builds a graph: MergePoints snaps and numbers the points, AddSegments orients
 * the lines, SweepScanlines records where they meet as cuts, and AddGraphEdges links neighbouring
 * cuts in both directions. WalkFace then follows those links into closed loops, and EmitFringe
 * lays a strip along each loop. The steps pass results on through member arrays, so their order is
 * fixed: the sweep reads order_ as MergePoints left it. A failed allocation sets failed_, which
 * lasts until Clear and empties the result.
 */
#include "render/tess/stroke/HairlineGenerator.h"

#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/tess/VertexListOps.h"

namespace Rediduduv {
namespace Render {

namespace {
// Means "no vertex" or "no edge" where an index is expected; 0 cannot serve, being a valid index.
constexpr uint32_t kHairNone = 0xFFFFFFFFu;
} // namespace

HairlineGenerator::HairlineGenerator(ArenaAllocator* arena)
    : arena_(arena), points_(arena), paths_(arena), vertices_(arena), triangles_(arena), order_(arena),
      pointVertex_(arena), segments_(arena), sorted_(arena), active_(arena), touching_(arena), touchX_(arena),
      cuts_(arena), directed_(arena), loop_(arena), fringeFirst_(arena), fringeLast_(arena),
      bounds_(1e30f, 1e30f, -1e30f, -1e30f) {}

// Only the first failure is logged. The flag stays set, so later Generate calls give an empty mesh
// until Clear resets it.
void HairlineGenerator::Fail() {
    if (!failed_)
        Log::LogMessageById(&kLogTypeError, "HairlineGenerator: out of memory; the stroke is left empty");
    failed_ = true;
}

// The arrays give up their arena memory first and the arena is released last. Releasing it earlier
// would leave arrays pointing at memory that is no longer theirs.
void HairlineGenerator::Clear() {
    points_.Reset();
    paths_.Reset();
    vertices_.Reset();
    triangles_.Reset();
    order_.Reset();
    pointVertex_.Reset();
    segments_.Reset();
    sorted_.Reset();
    active_.Reset();
    touching_.Reset();
    touchX_.Reset();
    cuts_.Reset();
    directed_.Reset();
    loop_.Reset();
    fringeFirst_.Reset();
    fringeLast_.Reset();
    pathStart_ = 0;
    graphVertexCount_ = 0;
    failed_ = false;
    bounds_ = RectF(1e30f, 1e30f, -1e30f, -1e30f);
    arena_->Release();
}

float HairlineGenerator::GetLastX() const {
    return points_.Empty() ? 0.0f : points_[points_.Size() - 1].x;
}

float HairlineGenerator::GetLastY() const {
    return points_.Empty() ? 0.0f : points_[points_.Size() - 1].y;
}

void HairlineGenerator::AddVertex(float x, float y) {
    if (!points_.Push(PointF(x, y)))
        Fail();
}

// Repeats the first point instead of storing a flag. MergePoints later gives both copies one graph
// vertex, which is what really closes the ring. An empty path stays empty.
void HairlineGenerator::ClosePath() {
    if (points_.Size() > pathStart_) {
        PointF first = points_[pathStart_];
        AddVertex(first.x, first.y);
    }
}

void HairlineGenerator::FinalizePath(uint32_t, uint32_t, bool, bool) {
    const uint32_t n = points_.Size();
    // A path needs two points to have a segment. Points of a dropped path are removed as well,
    // because MergePoints makes a vertex and the sweep a scanline for whatever is left in points_.
    if (n < pathStart_ + 2) {
        points_.Shrink(pathStart_);
        return;
    }
    // Non-finite points would break the sweep's order: such a path is dropped.
    for (uint32_t i = pathStart_; i < n; ++i) {
        if (!std::isfinite(points_[i].x) || !std::isfinite(points_[i].y)) {
            points_.Shrink(pathStart_);
            return;
        }
    }
    // Both indices are inclusive. With points 0 to 3 in the first path it stores first 0 and last
    // 3, and the next path starts at 4.
    if (!paths_.Push(uint64_t(pathStart_) | (uint64_t(n - 1) << 32)))
        Fail();
    pathStart_ = n;
}

void HairlineGenerator::SetToleranceParams(const ToleranceParams& params) {
    yEpsilon = params.epsilon;
    intersectionEpsilon = params.intersectionEpsilon;
}

// Orders directions without trigonometry. c runs from -0.5 to 0.5 with the signed square of the
// cosine, and the sign of dy picks the half turn: (0,-1) gives -0.5, (1,0) gives 0, (0,1) gives
// 0.5 and (-1,0) gives -1. A zero vector gives 0.
float HairlineGenerator::PseudoAngle(float dx, float dy) {
    const float d = 2.0f * (dx * dx + dy * dy);
    if (d == 0.0f)
        return 0.0f;
    const float c = dx * std::fabs(dx) / d;
    return dy > 0.0f ? (1.0f - c) - 0.5f : c - 0.5f;
}

// On failure this returns 0, which looks like a real index, so callers rely on failed_ being
// tested later. Positions are narrowed to float here, so two vertices may end up at the same
// place.
uint32_t HairlineGenerator::NewGraphVertex(double x, double y) {
    const uint32_t index = vertices_.Size();
    if (!vertices_.Push(OutVertex{float(x), float(y), 1})) {
        Fail();
        return 0;
    }
    return index;
}

// Cuts may arrive in any order and more than once for one place; AddGraphEdges sorts them and
// skips repeats.
bool HairlineGenerator::AddCut(uint32_t segment, double key, uint32_t vertex) {
    if (!cuts_.Push(Cut{segment, vertex, key})) {
        Fail();
        return false;
    }
    return true;
}

// At or beyond an end the stored x is returned unchanged. Lines sharing an end point thus get
// exactly equal x there, and a horizontal segment never reaches the division by zero.
double HairlineGenerator::XAt(const Segment& s, double y) const {
    if (y <= s.y0)
        return s.x0;
    if (y >= s.y1)
        return s.x1;
    return s.x0 + (y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0);
}

// The graph vertex a sloped segment has of its own at y, if any.
static uint32_t OwnVertexAt(const double y0, const double y1, uint32_t v0, uint32_t v1, double y) {
    // Exact comparison works because scanlines are taken from the same snapped point values as the
    // segment ends, and double holds a float without loss.
    return y == y0 ? v0 : (y == y1 ? v1 : kHairNone);
}

// Lines that meet at a scanline share a vertex there: a line passing through the other's end
// point is cut at it, two lines passing through one point get a new vertex.
bool HairlineGenerator::ScanlineContacts(double y) {
    const uint32_t n = touching_.Size();
    const double tol = std::fabs(y) * yEpsilon;
    uint32_t i = 0;
    while (i < n) {
        // Each x is compared with its left neighbour, so a group can be wider than the tolerance:
        // with a tolerance of 1, the values 0, 0.8 and 1.6 form one group. This needs touchX_ in
        // ascending order.
        uint32_t j = i + 1;
        while (j < n && touchX_[j] - touchX_[j - 1] <= tol)
            ++j;
        if (j - i > 1) {
            uint32_t shared = kHairNone;
            // An end point already on the scanline is preferred as the meeting point. If one line
            // ends at (5,10) and another passes through it, the passing line gets a cut with key
            // 10 at the first line's end vertex.
            for (uint32_t k = i; k < j && shared == kHairNone; ++k) {
                const Segment& s = segments_[touching_[k]];
                shared = OwnVertexAt(s.y0, s.y1, s.v0, s.v1, y);
            }
            if (shared == kHairNone)
                shared = NewGraphVertex(touchX_[i], y);
            for (uint32_t k = i; k < j; ++k) {
                const Segment& s = segments_[touching_[k]];
                // Lines that start or end here already have this place as an end cut, so only
                // lines passing through are cut.
                if (OwnVertexAt(s.y0, s.y1, s.v0, s.v1, y) == kHairNone && !AddCut(touching_[k], y, shared))
                    return false;
            }
        }
        i = j;
    }
    return !failed_;
}

bool HairlineGenerator::Planarize() {
    const uint32_t n = points_.Size();
    // Without points there is nothing to plan, which counts as success; Generate then finds no
    // edges and stops.
    if (n == 0)
        return true;
    return MergePoints(n) && AddSegments() && SweepScanlines(n) && AddGraphEdges();
}

// Points closer in y than the tolerance share a y; one graph vertex per distinct point.
bool HairlineGenerator::MergePoints(uint32_t n) {
    if (!order_.Resize(n) || !pointVertex_.Resize(n))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        order_[i] = i;
    QuickSortRange(order_, 0, n, [this](uint32_t a, uint32_t b) { return points_[a].y < points_[b].y; });
    float prev = 0;
    for (uint32_t i = 0; i < n; ++i) {
        PointF& p = points_[order_[i]];
        // The distance is measured from the first y of the group, so groups do not creep. With an
        // epsilon of 0.01, the values 100, 100.5 and 101.2 become 100, 100 and 101.2. The snapped
        // y is written back to points_, and all later steps use it.
        if (i == 0 || double(p.y) - prev > std::fabs(double(p.y)) * yEpsilon)
            prev = p.y;
        else
            p.y = prev;
    }
    // One graph vertex per distinct point.
    QuickSortRange(order_, 0, n, [this](uint32_t a, uint32_t b) {
        // Snapping created new ties in y whose x order is still arbitrary. Sorting by x within a y
        // puts equal points side by side, so comparing with the previous point finds all
        // duplicates.
        const PointF &pa = points_[a], &pb = points_[b];
        return pa.y < pb.y || (pa.y == pb.y && pa.x < pb.x);
    });
    for (uint32_t i = 0; i < n; ++i) {
        const PointF& p = points_[order_[i]];
        if (i > 0 && points_[order_[i - 1]] == p)
            pointVertex_[order_[i]] = pointVertex_[order_[i - 1]];
        else
            pointVertex_[order_[i]] = NewGraphVertex(p.x, p.y);
    }
    return !failed_;
}

bool HairlineGenerator::AddSegments() {
    // Segments, each with its two ends as its first cuts.
    for (uint32_t pi = 0; pi < paths_.Size(); ++pi) {
        const uint32_t first = uint32_t(paths_[pi]), last = uint32_t(paths_[pi] >> 32);
        for (uint32_t i = first; i < last; ++i) {
            uint32_t va = pointVertex_[i], vb = pointVertex_[i + 1];
            // Both ends fell on one vertex, by repetition or by snapping. Such a segment has no
            // direction and would add no edge.
            if (va == vb)
                continue;
            PointF a = points_[i], b = points_[i + 1];
            Segment s;
            s.horizontal = a.y == b.y;
            // Sloped segments run towards larger y and horizontal ones towards larger x, with the
            // vertices swapped along. A line from (3,5) to (1,2) is stored with x0 = 1, y0 = 2, x1
            // = 3, y1 = 5. XAt and the sweep depend on y0 not exceeding y1.
            bool swap = s.horizontal ? b.x < a.x : b.y < a.y;
            if (swap) {
                std::swap(a, b);
                std::swap(va, vb);
            }
            s.x0 = a.x;
            s.y0 = a.y;
            s.x1 = b.x;
            s.y1 = b.y;
            s.v0 = va;
            s.v1 = vb;
            s.xTop = s.xBottom = 0;
            const uint32_t index = segments_.Size();
            // The two end cuts make sure that a segment nothing touches still yields one edge
            // between its own vertices.
            if (!segments_.Push(s) || !AddCut(index, s.horizontal ? s.x0 : s.y0, va) ||
                !AddCut(index, s.horizontal ? s.x1 : s.y1, vb))
                return false;
        }
    }
    const uint32_t segCount = segments_.Size();
    if (!sorted_.Resize(segCount))
        return false;
    for (uint32_t i = 0; i < segCount; ++i)
        sorted_[i] = i;
    // Ascending y0 lets the sweep pick up starting segments with a single cursor that never moves
    // back.
    QuickSortRange(sorted_, 0, segCount, [this](uint32_t a, uint32_t b) {
        const Segment &sa = segments_[a], &sb = segments_[b];
        return sa.y0 < sb.y0 || (sa.y0 == sb.y0 && sa.horizontal < sb.horizontal);
    });
    return true;
}

bool HairlineGenerator::SweepScanlines(uint32_t n) {
    const uint32_t segCount = segments_.Size();
    // Sweep the scanlines.
    uint32_t next = 0;
    uint32_t i = 0;
    ArenaArray<double> crossingsX(arena_), crossingsY(arena_);
    ArenaArray<uint32_t> crossingsV(arena_);
    while (i < n) {
        // Each distinct y is one scanline. Every segment end is a point, so between two scanlines
        // no segment starts or ends, and the active ones span the whole band.
        const double y = points_[order_[i]].y;
        while (i < n && points_[order_[i]].y == y)
            ++i;
        const bool last = i == n;
        const double yb = last ? y : double(points_[order_[i]].y);
        // Segments starting here join; horizontal ones at y are cut against the others.
        uint32_t runsBegin = next;
        while (next < segCount && segments_[sorted_[next]].y0 <= y) {
            // Horizontal segments have no extent in y and stay out of active_. They are handled
            // only on this scanline, through the range runsBegin to runsEnd.
            if (!segments_[sorted_[next]].horizontal && !active_.Push(sorted_[next]))
                return false;
            ++next;
        }
        const uint32_t runsEnd = next;
        // Contacts at the scanline, in x order.
        touching_.Clear();
        touchX_.Clear();
        for (uint32_t k = 0; k < active_.Size(); ++k) {
            const double x = XAt(segments_[active_[k]], y);
            uint32_t j = touching_.Size();
            if (!touching_.Push(active_[k]) || !touchX_.Push(x))
                return false;
            // Inserts from the right. active_ keeps the order it had at the bottom of the last
            // band, so usually few entries have to move.
            while (j > 0 && touchX_[j - 1] > x) {
                touchX_[j] = touchX_[j - 1];
                touching_[j] = touching_[j - 1];
                --j;
            }
            touchX_[j] = x;
            touching_[j] = active_[k];
        }
        if (!ScanlineContacts(y))
            return false;
        if (!CutHorizontalRuns(y, runsBegin, runsEnd))
            return false;
        // Segments ending here leave.
        uint32_t kept = 0;
        // Removal waits until the contacts are recorded; otherwise a line ending here could not
        // share its vertex with lines passing through its end.
        for (uint32_t k = 0; k < active_.Size(); ++k)
            if (segments_[active_[k]].y1 > y)
                active_[kept++] = active_[k];
        active_.Resize(kept);
        if (last)
            break;
        if (!CutCrossingsInBand(y, yb, crossingsX, crossingsY, crossingsV))
            return false;
    }
    // Taken before any fringe vertex exists, so indices below this count are graph vertices and
    // later ones belong to the fringe.
    graphVertexCount_ = vertices_.Size();
    return true;
}

// Horizontal runs starting at y cut against the segments touching the scanline and each other.
bool HairlineGenerator::CutHorizontalRuns(double y, uint32_t runsBegin, uint32_t runsEnd) {
    for (uint32_t r = runsBegin; r < runsEnd; ++r) {
        const uint32_t ri = sorted_[r];
        if (!segments_[ri].horizontal)
            continue;
        for (uint32_t k = 0; k < touching_.Size(); ++k) {
            const Segment run = segments_[ri];
            const double x = touchX_[k];
            if (x < run.x0 || x > run.x1)
                continue;
            const Segment& s = segments_[touching_[k]];
            uint32_t v = OwnVertexAt(s.y0, s.y1, s.v0, s.v1, y);
            if (v == kHairNone) {
                // A run from (0,5) to (10,5) met at x = 4 by a line passing through gets a new
                // vertex (4,5), with key 5 on the line and key 4 on the run. An existing end
                // vertex is reused where the positions match exactly.
                v = x == run.x0 ? run.v0 : (x == run.x1 ? run.v1 : NewGraphVertex(x, y));
                if (!AddCut(touching_[k], y, v))
                    return false;
            }
            if (!AddCut(ri, x, v))
                return false;
        }
        // Overlapping runs at one y cut each other at their ends.
        for (uint32_t r2 = runsBegin; r2 < runsEnd; ++r2) {
            const uint32_t si = sorted_[r2];
            if (si == ri || !segments_[si].horizontal)
                continue;
            const Segment run = segments_[ri], other = segments_[si];
            if (other.x0 > run.x0 && other.x0 < run.x1 && !AddCut(ri, other.x0, other.v0))
                return false;
            if (other.x1 > run.x0 && other.x1 < run.x1 && !AddCut(ri, other.x1, other.v1))
                return false;
        }
    }
    return true;
}

// Crossings inside the band from y to yb: every pair of active segments out of order at its
// bottom cuts both where they cross.
bool HairlineGenerator::CutCrossingsInBand(double y, double yb, ArenaArray<double>& crossingsX,
                                           ArenaArray<double>& crossingsY, ArenaArray<uint32_t>& crossingsV) {
    const uint32_t m = active_.Size();
    for (uint32_t k = 0; k < m; ++k) {
        Segment& s = segments_[active_[k]];
        s.xTop = XAt(s, y);
        s.xBottom = XAt(s, yb);
    }
    auto ahead = [this](uint32_t a, uint32_t b) {
        // The tie on xBottom matters for lines leaving one point: they start in the order they
        // end, so no crossing is reported between them.
        const Segment &sa = segments_[a], &sb = segments_[b];
        return sa.xTop < sb.xTop || (sa.xTop == sb.xTop && sa.xBottom < sb.xBottom);
    };
    InsertionSortRange(active_, 0, m, ahead);
    crossingsX.Clear();
    crossingsY.Clear();
    crossingsV.Clear();
    // A second insertion sort, now by bottom x. Each swap is a pair that changed order within the
    // band, so sorting finds the crossings, and active_ ends up ordered for the next scanline.
    for (uint32_t k = 1; k < m; ++k) {
        const uint32_t w = active_[k];
        uint32_t j = k;
        while (j > 0 && segments_[w].xBottom < segments_[active_[j - 1]].xBottom) {
            const uint32_t u = active_[j - 1];
            const Segment &su = segments_[u], &sw = segments_[w];
            const double d = (sw.xBottom - sw.xTop) - (su.xBottom - su.xTop);
            // Solves for the y where the two x values agree. With tops 0 and 10 and bottoms 8 and
            // 2, d is -16 and the crossing lies 0.625 of the way down, where both lines are at x =
            // 5.
            double cy = d != 0.0 ? y + (su.xTop - sw.xTop) * (yb - y) / d : y;
            cy = std::clamp(cy, y, yb);
            // Only the inside of the band is cut here. A crossing on y or yb lies on a scanline,
            // where ScanlineContacts groups lines by x.
            if (cy > y && cy < yb) {
                const double cx = XAt(su, cy);
                // Several lines through one point share its vertex.
                const double tol = (std::fabs(cx) + std::fabs(cy)) * yEpsilon;
                uint32_t v = kHairNone;
                for (uint32_t c = 0; c < crossingsX.Size() && v == kHairNone; ++c)
                    if (std::fabs(crossingsX[c] - cx) <= tol && std::fabs(crossingsY[c] - cy) <= tol)
                        v = crossingsV[c];
                if (v == kHairNone) {
                    v = NewGraphVertex(cx, cy);
                    if (!crossingsX.Push(cx) || !crossingsY.Push(cy) || !crossingsV.Push(v))
                        return false;
                }
                if (!AddCut(u, cy, v) || !AddCut(w, cy, v))
                    return false;
            }
            active_[j] = u;
            --j;
        }
        active_[j] = w;
    }
    return true;
}

bool HairlineGenerator::AddGraphEdges() {
    // Graph edges: consecutive cuts along each segment.
    const uint32_t cutCount = cuts_.Size();
    // Brings the cuts of one segment together in order along it. End cuts with keys 0 and 10 and a
    // later one at 4 become the edges 0 to 4 and 4 to 10.
    QuickSortRange(cuts_, 0, cutCount, [](const Cut& a, const Cut& b) {
        return a.segment < b.segment || (a.segment == b.segment && a.key < b.key);
    });
    for (uint32_t k = 1; k < cutCount; ++k) {
        const Cut &a = cuts_[k - 1], &b = cuts_[k];
        if (a.segment != b.segment || a.vertex == b.vertex)
            continue;
        const OutVertex &va = vertices_[a.vertex], &vb = vertices_[b.vertex];
        const float dx = vb.x - va.x, dy = vb.y - va.y;
        // Both directions are stored because each stands for one side of the line, and a fringe is
        // needed on both. Angles come from the vertex positions, so equal edges from different
        // segments get equal angles.
        if (!directed_.Push(DirectedEdge{a.vertex, b.vertex, PseudoAngle(dx, dy), 0}) ||
            !directed_.Push(DirectedEdge{b.vertex, a.vertex, PseudoAngle(-dx, -dy), 0}))
            return false;
    }
    return !failed_;
}

// Starts from the recorded points and paths, which are kept, so it can run again after more paths
// are added.
void HairlineGenerator::Generate() {
    bounds_ = RectF(1e30f, 1e30f, -1e30f, -1e30f);
    triangles_.Clear();
    vertices_.Clear();
    directed_.Clear();
    cuts_.Clear();
    segments_.Clear();
    active_.Clear();
    graphVertexCount_ = 0;
    if (failed_ || !Planarize()) {
        Fail();
        vertices_.Clear();
        triangles_.Clear();
        directed_.Clear();
        return;
    }
    uint32_t count = directed_.Size();
    if (count < 2)
        return;
    // WalkFace depends on this order twice: edges leaving a vertex form one run that a binary
    // search can find, and within the run they follow the turn round the vertex.
    QuickSortRange(directed_, 0, count, [](const DirectedEdge& a, const DirectedEdge& b) {
        return a.from < b.from || (a.from == b.from && a.angle < b.angle);
    });
    uint32_t kept = 1;
    for (uint32_t k = 1; k < count; ++k) {
        const DirectedEdge& e = directed_[k];
        const DirectedEdge& p = directed_[kept - 1];
        if (e.from == p.from && e.to == p.to)
            continue;
        directed_[kept++] = e;
    }
    directed_.Shrink(kept);
    // Each edge not yet used starts a new loop. WalkFace marks what it passes, so both sides of
    // every line get their strip without repeats.
    for (uint32_t k = 0; k < kept && !failed_; ++k) {
        if (directed_[k].visited)
            continue;
        WalkFace(k);
        // The sign picks the side. An edge going towards +x gets its fringe at smaller y, and the
        // opposite edge covers larger y.
        EmitFringe(-hairlineWidth);
    }
    if (failed_) {
        vertices_.Clear();
        triangles_.Clear();
    }
}

void HairlineGenerator::WalkFace(uint32_t start) {
    loop_.Clear();
    const uint32_t count = directed_.Size();
    uint32_t cur = start;
    for (uint32_t guard = 0; guard <= count; ++guard) {
        DirectedEdge& e = directed_[cur];
        const OutVertex& from = vertices_[e.from];
        bool same = false;
        if (loop_.Size()) {
            const OutVertex& lastV = vertices_[loop_[loop_.Size() - 1]];
            same = lastV.x == from.x && lastV.y == from.y;
        }
        // A vertex at the same position as the previous one is left out, since a side of zero
        // length has no normal.
        if (!same && !loop_.Push(e.from)) {
            Fail();
            return;
        }
        e.visited = 1;
        // Edges leaving e.to: a run of the list sorted by from vertex.
        uint32_t lo = 0, hi = count;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (directed_[mid].from < e.to)
                lo = mid + 1;
            else
                hi = mid;
        }
        uint32_t end = lo;
        while (end < count && directed_[end].from == e.to)
            ++end;
        const uint32_t out = end - lo;
        uint32_t next = kHairNone;
        if (out == 0) {
            break;
        } else if (out == 1) {
            // The only way out is the way back, so the walk turns round at a line's free end. An
            // open line A, B, C started at A gives the loop A, B, C, B, with one strip going right
            // round it.
            next = lo;
        } else if (out == 2) {
            const DirectedEdge &a = directed_[lo], &b = directed_[lo + 1];
            if (a.to == b.to)
                next = a.visited ? lo + 1 : lo;
            else
                next = a.to != e.from ? lo : lo + 1;
        } else {
            uint32_t back = lo;
            for (uint32_t k = lo; k < end; ++k)
                if (directed_[k].to == e.from)
                    back = k;
            // Tries the edges following the reverse edge in angle order, wrapping round, with the
            // reverse edge itself last. With lo = 20, three edges and back = 22, the order is 20,
            // 21, 22. Taking the neighbour keeps the loop on the fringe side of the line.
            for (uint32_t k = 1; k <= out; ++k) {
                uint32_t cand = lo + (back - lo + k) % out;
                if (!directed_[cand].visited) {
                    next = cand;
                    break;
                }
            }
            if (next == kHairNone)
                break;
        }
        if (next == start || directed_[next].visited)
            break;
        cur = next;
    }
    const uint32_t m = loop_.Size();
    if (m >= 2) {
        const OutVertex &a = vertices_[loop_[0]], &b = vertices_[loop_[m - 1]];
        // EmitFringe treats the loop as a ring, so its last and first vertices must not coincide
        // either.
        if (a.x == b.x && a.y == b.y)
            loop_.Resize(m - 1);
    }
}

uint32_t HairlineGenerator::AddFringe(PointF p) {
    const uint32_t index = vertices_.Size();
    if (!vertices_.Push(OutVertex{p.x, p.y, 0}))
        Fail();
    return index;
}

void HairlineGenerator::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
    if (!triangles_.Push(Triangle{{a, b, c}}))
        Fail();
}

void HairlineGenerator::FringeJoin(PointF p, PointF q, PointF r, float l0, float l1, float d, uint32_t qi) {
    const PointF n0((p.y - q.y) / l0, (q.x - p.x) / l0), n1((q.y - r.y) / l1, (r.x - q.x) / l1);
    const PointF f(q.x + d * n0.x, q.y + d * n0.y), g(q.x + d * n1.x, q.y + d * n1.y);
    const float h = ((r.y - q.y) * (q.y - p.y) + (r.x - q.x) * (q.x - p.x)) / (2.0f * l0 * l1);
    // t measures the turn from h, half its cosine: 0 is straight on, 0.5 in size is a right angle
    // and 1 a full reversal. With the negative d used here, t is positive when the fringe lies
    // inside the turn.
    const float t = (r.x - q.x) * (q.y - p.y) > (r.y - q.y) * (q.x - p.x) ? (1.0f - h) - 0.5f : h - 0.5f;
    if (std::fabs(t) < 0.125f) {
        AddFringe(l0 > l1 ? f : g);
        return;
    }
    const PointF po(p.x + d * n0.x, p.y + d * n0.y), ro(r.x + d * n1.x, r.y + d * n1.y);
    const float ax = f.x - po.x, ay = f.y - po.y, bx = ro.x - g.x, by = ro.y - g.y;
    const float den = ax * by - ay * bx;
    const float ad = std::fabs(d);
    const PointF dir0((q.x - p.x) / l0, (q.y - p.y) / l0), dir1((r.x - q.x) / l1, (r.y - q.y) / l1);
    // The offset lines are almost parallel although the path is not straight, so it doubles back.
    // For a line from (0,0) ending at (10,0) with d = -0.5, the cap corners are (10.5,-0.5) and
    // (10.5,0.5).
    if ((l0 + l1) * intersectionEpsilon > std::fabs(den)) {
        uint32_t a = AddFringe(PointF(f.x + dir0.x * ad, f.y + dir0.y * ad));
        uint32_t b = AddFringe(PointF(g.x - dir1.x * ad, g.y - dir1.y * ad));
        AddTriangle(qi, a, b);
        return;
    }
    const float s = ((g.x - po.x) * by - (g.y - po.y) * bx) / den;
    const PointF x(po.x + ax * s, po.y + ay * s);
    const float j = std::hypot(x.x - q.x, x.y - q.y);
    if (t > 0.0f) {
        // On the inside, the crossing may lie farther away than the shorter segment can carry;
        // then each segment keeps its own offset point. At a right angle the limit is twice the
        // shorter length.
        if (j > std::min(l0, l1) / t) {
            AddFringe(f);
            AddFringe(g);
        } else {
            AddFringe(x);
        }
    } else if (j > 4.0f * ad) {
        // A sharp outer corner would send the crossing far out. It is cut off with two points,
        // each 2|d| past the corner, and a triangle to fill the gap.
        uint32_t a = AddFringe(PointF(f.x + dir0.x * 2 * ad, f.y + dir0.y * 2 * ad));
        uint32_t b = AddFringe(PointF(g.x - dir1.x * 2 * ad, g.y - dir1.y * 2 * ad));
        AddTriangle(qi, a, b);
    } else {
        AddFringe(x);
    }
}

void HairlineGenerator::EmitFringe(float d) {
    const uint32_t m = loop_.Size();
    if (m < 2)
        return;
    if (!fringeFirst_.Resize(m) || !fringeLast_.Resize(m)) {
        Fail();
        return;
    }
    for (uint32_t step = 0; step < m && !failed_; ++step) {
        const uint32_t i = (m - 1 + step) % m; // the last vertex first
        const uint32_t qi = loop_[i];
        const OutVertex &pv = vertices_[loop_[(i + m - 1) % m]], &qv = vertices_[qi],
                        &rv = vertices_[loop_[(i + 1) % m]];
        const PointF p(pv.x, pv.y), q(qv.x, qv.y), r(rv.x, rv.y);
        const float l0 = std::hypot(q.x - p.x, q.y - p.y), l1 = std::hypot(r.x - q.x, r.y - q.y);
        // A join adds one or two vertices. The first serves the strip arriving at this loop vertex
        // and the last serves the strip leaving it.
        fringeFirst_[i] = vertices_.Size();
        if (l0 > 0.0f && l1 > 0.0f)
            FringeJoin(p, q, r, l0, l1, d, qi);
        else
            AddFringe(q); // a degenerate loop vertex keeps the ring closed
        fringeLast_[i] = vertices_.Size() - 1;
    }
    // Two triangles for each side of the loop. This waits for all joins because a side needs the
    // first fringe vertex of the following one.
    for (uint32_t i = 0; i < m && !failed_; ++i) {
        const uint32_t k = (i + 1) % m;
        AddTriangle(loop_[i], fringeLast_[i], fringeFirst_[k]);
        AddTriangle(loop_[i], fringeFirst_[k], loop_[k]);
    }
}

void HairlineGenerator::ComputeBounds() {
    bounds_ = VertexListBounds(vertices_);
}

void HairlineGenerator::Transform(const Matrix2x4& m) {
    TransformVertexList(vertices_, m);
    ComputeBounds();
}

Matrix2x4& HairlineGenerator::StretchTo(Matrix2x4& result, float x1, float y1, float x2, float y2) {
    return StretchVertexList(vertices_, bounds_, result, x1, y1, x2, y2);
}

uint32_t HairlineGenerator::GetMesh(uint32_t, TessMesh& out) const {
    out = TessMesh{0, 1, 0, 0, 0, 0, vertices_.Size()};
    return vertices_.Size();
}

// Reads in portions, with query.cursor holding the place. For 250 vertices and max 100, successive
// calls return 100, 100, 50 and 0.
uint32_t HairlineGenerator::GetVertices(TessMesh& query, TessVertex* out, uint32_t max) const {
    uint32_t copied = 0;
    uint32_t i = query.cursor;
    for (; i < vertices_.Size() && copied < max; ++i, ++copied) {
        const OutVertex& v = vertices_[i];
        TessVertex& t = out[copied];
        t.x = v.x;
        t.y = v.y;
        t.index = 0;
        t.style1 = 1;
        t.style2 = 0;
        t.flags = v.onLine ? 2 : 0;
    }
    query.cursor = i;
    return copied;
}

void HairlineGenerator::GetTrianglesI16(uint32_t, uint16_t* out, uint32_t first, uint32_t count) const {
    const uint32_t total = triangles_.Size();
    // This test also keeps total - first below from wrapping round. Indices are written as 16
    // bits, so they are exact for meshes of up to 65536 vertices.
    if (first >= total)
        return;
    if (count > total - first)
        count = total - first;
    for (uint32_t t = 0; t < count; ++t)
        for (int k = 0; k < 3; ++k)
            out[3 * t + k] = uint16_t(triangles_[first + t].v[k]);
}

} // namespace Render
} // namespace Rediduduv
