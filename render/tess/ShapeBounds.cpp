// Shape bounds and hit tests: analytic fills, quick and exact strokes.
#include "render/tess/ShapeBounds.h"

#include <cmath>

#include "render/math/GeometryFlatten.h"
#include "render/tess/PointTransformer.h"
#include "render/tess/mesh/MeshGenerator.h"

namespace Rediduduv {
namespace Render {

using RIr::ShapeData;
using RIr::ShapeLineStyle;
using RIr::ShapePathCursor;

namespace {

// Both sides of an axis are tested independently, so the first point put into an inverted, empty
// rectangle sets both of its edges. A NaN coordinate fails every comparison and changes nothing.
void Expand(RectF* r, float x, float y) {
    if (x < r->x1)
        r->x1 = x;
    if (x > r->x2)
        r->x2 = x;
    if (y < r->y1)
        r->y1 = y;
    if (y > r->y2)
        r->y2 = y;
}

// True when exactly one side has a fill. A path with fills on both sides lies inside the filled
// area, so it neither widens the bounds nor changes inside to outside in the hit test.
bool HasFilledSide(const uint32_t styles[3]) {
    return (styles[0] != 0) != (styles[1] != 0);
}

// Adds the curve's turning points and its end, but not the start, which the caller must already
// have added. The control point itself is not added: y values 0, 10, 0 give d = 20 and t = 0.5, so
// the box reaches y = 5, not 10.
void ExpandQuad(RectF* r, float x0, float y0, float x1, float y1, float x2, float y2) {
    const float p[2][3] = {{x0, x1, x2}, {y0, y1, y2}};
    for (int axis = 0; axis < 2; ++axis) {
        float d = 2.0f * p[axis][1] - p[axis][0] - p[axis][2];
        // Evenly spaced values make the curve linear on this axis, so it has no turning point and
        // the division below would be by zero.
        if (d == 0.0f)
            continue;
        float t = (p[axis][1] - p[axis][0]) / d;
        if (t > 0.0f && t < 1.0f) {
            float ax = x0 + (x1 - x0) * t, bx = x1 + (x2 - x1) * t;
            float ay = y0 + (y1 - y0) * t, by = y1 + (y2 - y1) * t;
            Expand(r, ax + (bx - ax) * t, ay + (by - ay) * t);
        }
    }
    Expand(r, x2, y2);
}

// Evaluates the cubic by repeated interpolation: four points become three, then two, then the
// result.
void CubicPoint(const float x[4], const float y[4], float t, float* ox, float* oy) {
    float ax = x[0] + (x[1] - x[0]) * t, bx = x[1] + (x[2] - x[1]) * t, cx = x[2] + (x[3] - x[2]) * t;
    float ay = y[0] + (y[1] - y[0]) * t, by = y[1] + (y[2] - y[1]) * t, cy = y[2] + (y[3] - y[2]) * t;
    float dx = ax + (bx - ax) * t, ex = bx + (cx - bx) * t;
    float dy = ay + (by - ay) * t, ey = by + (cy - by) * t;
    *ox = dx + (ex - dx) * t;
    *oy = dy + (ey - dy) * t;
}

void ExpandCubic(RectF* r, const float x[4], const float y[4]) {
    for (int axis = 0; axis < 2; ++axis) {
        const float* p = axis == 0 ? x : y;
        float t[2];
        CubicExtrema(p[0], p[1], p[2], p[3], &t[0], &t[1]);
        for (float ti : t) {
            // This range test also drops the -1 that CubicExtrema leaves for a missing root. The
            // curve's ends need no root: the caller has added the start, and the end is added
            // below.
            if (ti > 0.0f && ti < 1.0f) {
                float px, py;
                CubicPoint(x, y, ti, &px, &py);
                Expand(r, px, py);
            }
        }
    }
    Expand(r, x[3], y[3]);
}

// One edge of the even-odd ray test (the ray runs towards smaller x).
void ToggleLineCrossing(int* parity, float x0, float y0, float x1, float y1, float px, float py) {
    // The ends are ordered by y so that the result does not depend on the edge's direction. For
    // the edge (2,0)-(2,10) and the point (5,4) the product below is 3 * 10 = 30, so the edge lies
    // on the ray and the parity flips.
    float xl = x0, yl = y0, xh = x1, yh = y1;
    if (yh < yl) {
        xl = x1, yl = y1, xh = x0, yh = y0;
    }
    // The lower end counts and the upper does not, so a ray through a vertex shared by two rising
    // edges flips the parity once. A horizontal edge has equal ends and can never pass.
    if (py >= yl && py < yh && (px - xh) * (yh - yl) - (py - yh) * (xh - xl) > 0.0f)
        *parity ^= 1;
}

// Curves are split into chords fine enough for a point test; the half-open chord rule keeps
// crossings at chord ends counted once.
constexpr int kQuadSteps = 16;
constexpr int kCubicSteps = 32;

void ToggleQuadCrossing(int* parity, float x0, float y0, float x1, float y1, float x2, float y2, float px,
                        float py) {
    // The curve stays within the hull of its control points, so a point above, below or to the
    // left of all three has no crossing. The upper y limit is excluded, as in the chord rule.
    if ((py < y0 && py < y1 && py < y2) || (py >= y0 && py >= y1 && py >= y2) ||
        (px < x0 && px < x1 && px < x2))
        return;
    float lx = x0, ly = y0;
    for (int i = 1; i <= kQuadSteps; ++i) {
        float t = float(i) / kQuadSteps, u = 1.0f - t;
        float x = u * u * x0 + 2 * u * t * x1 + t * t * x2;
        float y = u * u * y0 + 2 * u * t * y1 + t * t * y2;
        // The last chord ends on the given end point instead of a computed one. A rounding
        // difference in y there could make the next edge miss the crossing or count it twice.
        if (i == kQuadSteps)
            x = x2, y = y2;
        ToggleLineCrossing(parity, lx, ly, x, y, px, py);
        lx = x, ly = y;
    }
}

void ToggleCubicCrossing(int* parity, const float x[4], const float y[4], float px, float py) {
    float ymin = y[0], ymax = y[0], xmin = x[0];
    for (int i = 1; i < 4; ++i) {
        ymin = std::fmin(ymin, y[i]);
        ymax = std::fmax(ymax, y[i]);
        xmin = std::fmin(xmin, x[i]);
    }
    // A point exactly at the largest y is let through here; the chord rule then decides.
    if (py < ymin || py > ymax || px < xmin)
        return;
    float lx = x[0], ly = y[0];
    for (int i = 1; i <= kCubicSteps; ++i) {
        float cx, cy;
        if (i == kCubicSteps)
            cx = x[3], cy = y[3];
        else
            CubicPoint(x, y, float(i) / kCubicSteps, &cx, &cy);
        ToggleLineCrossing(parity, lx, ly, cx, cy, px, py);
        lx = cx, ly = cy;
    }
}

// The join value sits from bit 4 upwards. Everything other than 1 and 2 becomes a round join,
// including 0, which HasRoundEndsAndJoins relies on.
int32_t StrokerJoin(uint32_t flags) {
    switch ((flags & ShapeLineStyle::kJoinMask) >> 4) {
    case 1:
        return BevelJoin;
    case 2:
        return MiterJoin;
    default:
        return RoundJoin;
    }
}

// The caller shifts the wanted cap into the low two bits. Flags of 0x80 shifted by 6 give 2, a
// square start cap; shifted by 8 they give 0, a round end cap.
int32_t StrokerCap(uint32_t bits) {
    switch (bits & 3) {
    case 1:
        return NoCap;
    case 2:
        return SquareCap;
    default:
        return RoundCap;
    }
}

} // namespace

// The stroker takes half the line width, already scaled by the caller. The miter limit is raised
// to at least 1, since a miter is never shorter than the stroke is wide.
void SetStrokerStyle(Stroker& s, const ShapeLineStyle& style, float halfWidth,
                     const ToleranceParams& tolerances) {
    s.width = halfWidth;
    s.lineJoin = StrokerJoin(style.flags);
    s.startCap = StrokerCap(style.flags >> 6);
    s.endCap = StrokerCap(style.flags >> 8);
    s.miterLimit = style.miterLimit < 1.0f ? 1.0f : style.miterLimit;
    s.SetToleranceParams(tolerances);
}

namespace {

// Bounds of the collected centre lines, curve extrema included.
void CollectedPointBounds(const StrokePathCollector& c, RectF* r) {
    for (uint32_t p = 0; p < c.GetPathCount(); ++p) {
        const PathRecord& path = c.GetPath(p);
        const uint32_t n = path.Count();
        float lx = 0.0f, ly = 0.0f;
        for (uint32_t k = 0; k < n;) {
            const PathVertex& v = c.GetVertex(path.firstVertex + k);
            // A curve's control vertex carries the command and its remaining points follow it, so
            // a quadratic uses two vertices and a cubic three. A curve also needs a preceding
            // point as its start. Where a vertex is missing, the point is added as a plain one,
            // which keeps the reads within the path.
            if (v.command == 2 && k > 0 && k + 1 < n) {
                const PathVertex& e = c.GetVertex(path.firstVertex + k + 1);
                ExpandQuad(r, lx, ly, v.x, v.y, e.x, e.y);
                lx = e.x, ly = e.y;
                k += 2;
            } else if (v.command == 3 && k > 0 && k + 2 < n) {
                const PathVertex& c2 = c.GetVertex(path.firstVertex + k + 1);
                const PathVertex& e = c.GetVertex(path.firstVertex + k + 2);
                const float xs[4] = {lx, v.x, c2.x, e.x}, ys[4] = {ly, v.y, c2.y, e.y};
                ExpandCubic(r, xs, ys);
                lx = e.x, ly = e.y;
                k += 3;
            } else {
                Expand(r, v.x, v.y);
                lx = v.x, ly = v.y;
                ++k;
            }
        }
    }
}

// Calls fn(line style, cursor before its first path) once per line style per layer group.
template <class Fn> bool ForEachGroupLineStyle(const ShapeData& source, Fn fn) {
    ShapePathCursor cursor;
    cursor.position = source.GetPathStart();
    float pt[2];
    uint32_t st[3];
    // Line styles seen in this group; large indices fall back to a linear list.
    constexpr uint32_t kSeenBits = 256;
    // One bit per style index: index 70 is bit 6 of word 1.
    uint64_t seen[kSeenBits / 64] = {};
    uint32_t extra[32];
    uint32_t extraCount = 0;
    for (;;) {
        // Saved before the path is read, so that fn can start again at this path and see its
        // styles.
        ShapePathCursor before = cursor;
        int32_t r = source.NextPath(&cursor, pt, st);
        if (r == ShapeData::kPathEnd)
            return false;
        if (r == ShapeData::kPathNewStyles) {
            // New styles begin another layer group, in which the same index has to be reported
            // again.
            for (uint64_t& w : seen)
                w = 0;
            extraCount = 0;
        }
        // The edges have to be passed over even for paths without a line, because the next path
        // starts behind them.
        source.SkipEdges(&cursor);
        uint32_t line = st[2];
        if (line == 0)
            continue;
        bool known = false;
        if (line < kSeenBits) {
            known = (seen[line >> 6] >> (line & 63)) & 1;
            seen[line >> 6] |= uint64_t(1) << (line & 63);
        } else {
            for (uint32_t i = 0; i < extraCount && !known; ++i)
                known = extra[i] == line;
            // Once 32 large indices are held, further ones are not remembered and fn may be called
            // again for them. Such a call covers only later paths of the same group, so it costs
            // time but does not change a union of bounds or a hit result.
            if (!known && extraCount < 32)
                extra[extraCount++] = line;
        }
        // A true result from fn ends the walk at once, which lets a hit test stop at its first
        // hit.
        if (!known && fn(line, before))
            return true;
    }
}

} // namespace

// Solves A*t*t + 2*B*t + C = 0, which is the cubic's derivative divided by 3. Roots are not
// limited to 0..1, so callers must check them; -1 marks a missing one. The values 0, 10, -10, 0
// give A = 60, B = -30, C = 10 and the roots 0.789 and 0.211.
void CubicExtrema(float a, float b, float c, float d, float* t1, float* t2) {
    *t1 = *t2 = -1.0f;
    const float A = d - 3.0f * c + 3.0f * b - a;
    const float B = c - 2.0f * b + a;
    const float C = b - a;
    // With A near zero the division would blow up, so the equation is solved as a linear one. The
    // values 0, 10, 10, 0 give A = 0, B = -10, C = 10 and t = 0.5. If B is tiny as well, no root
    // is reported.
    if (std::fabs(A) > 0.001f) {
        float D = B * B - C * A;
        if (D > 0.0f) {
            float s = std::sqrt(D);
            *t1 = (s - B) / A;
            *t2 = -(s + B) / A;
        } else if (D == 0.0f) {
            *t1 = -B / A;
        }
    } else if (std::fabs(B) > 0.001f) {
        *t1 = C / (-2.0f * B);
    }
}

// The cursor must stand just behind the path's header, and it is left behind the last edge, ready
// for NextPath. Control points are mapped first and the extrema found afterwards, since the
// turning points of a rotated curve differ from those of the original. The start point counts even
// if the path has no edges.
void ComputePathBounds(const ShapeData& source, const PointTransformer& t, ShapePathCursor* cursor,
                       const float start[2], RectF* r) {
    float cx = start[0], cy = start[1];
    t.Transform(&cx, &cy);
    Expand(r, cx, cy);
    float c[6];
    for (int32_t e = source.NextEdge(cursor, c); e != ShapeData::kEdgeEnd; e = source.NextEdge(cursor, c)) {
        if (e == ShapeData::kEdgeLine) {
            t.Transform(&c[0], &c[1]);
            Expand(r, c[0], c[1]);
            cx = c[0], cy = c[1];
        } else if (e == ShapeData::kEdgeQuad) {
            t.Transform(&c[0], &c[1]);
            t.Transform(&c[2], &c[3]);
            ExpandQuad(r, cx, cy, c[0], c[1], c[2], c[3]);
            cx = c[2], cy = c[3];
        } else {
            t.Transform(&c[0], &c[1]);
            t.Transform(&c[2], &c[3]);
            t.Transform(&c[4], &c[5]);
            const float xs[4] = {cx, c[0], c[2], c[4]}, ys[4] = {cy, c[1], c[3], c[5]};
            ExpandCubic(r, xs, ys);
            cx = c[4], cy = c[5];
        }
    }
}

// Bits 1 and 2 select which scale applies to the width. With a matrix scaling x by 2 and y by 3,
// the value 0 gives about 2.55, 2 gives 2, 4 gives 3, and 6 leaves the width unscaled.
float LineWidthScale(uint32_t lineFlags, const PointTransformer& t) {
    switch (lineFlags & 6) {
    case 0:
        return t.DiagonalScale();
    case 2:
        return t.HorizontalScale();
    case 4:
        return t.VerticalScale();
    default:
        return 1.0f;
    }
}

// All three fields must be 0, the value that StrokerJoin and StrokerCap turn into round. The exact
// bounds and the stroke hit test then work from the centre line without building an outline.
bool HasRoundEndsAndJoins(uint32_t lineFlags) {
    return (lineFlags &
            (ShapeLineStyle::kJoinMask | ShapeLineStyle::kStartCapMask | ShapeLineStyle::kEndCapMask)) == 0;
}

// New-style markers need no special care here, because the paths of all layer groups go into one
// rectangle. Without a filled path the result stays the empty rectangle.
RectF FilledPathBounds(const ShapeData& source, const PointTransformer& t) {
    RectF r = EmptyBoundsRect();
    ShapePathCursor cursor;
    cursor.position = source.GetPathStart();
    float pt[2];
    uint32_t st[3];
    while (source.NextPath(&cursor, pt, st) != ShapeData::kPathEnd) {
        if (HasFilledSide(st))
            ComputePathBounds(source, t, &cursor, pt, &r);
        else
            source.SkipEdges(&cursor);
    }
    return r;
}

// Despite the fills in its name, the result includes strokes, by the approximate method that needs
// no MeshGenerator.
RectF ShapeFillBounds(const ShapeData& source, const Matrix2x4& m) {
    MatrixPointTransformer t(m);
    RectF r = FilledPathBounds(source, t);
    if (source.GetLineStyleCount() > 0)
        ApproxStrokeBounds(source, t, &r);
    return r;
}

// Pads each path's own box by half its scaled line width, without looking at joins or caps.
// Padding per path matters because widths can differ between paths.
void ApproxStrokeBounds(const ShapeData& source, const PointTransformer& t, RectF* r) {
    ShapePathCursor cursor;
    cursor.position = source.GetPathStart();
    float pt[2];
    uint32_t st[3];
    ShapeLineStyle style;
    // 0 can stand for "nothing loaded yet" because paths without a line style never reach the
    // comparison.
    uint32_t styleIndex = 0;
    while (source.NextPath(&cursor, pt, st) != ShapeData::kPathEnd) {
        if (st[2] == 0) {
            source.SkipEdges(&cursor);
            continue;
        }
        if (st[2] != styleIndex) {
            style = ShapeLineStyle();
            source.GetLineStyle(st[2], &style);
            styleIndex = st[2];
        }
        RectF b = EmptyBoundsRect();
        ComputePathBounds(source, t, &cursor, pt, &b);
        if (!BoundsRectHasArea(b))
            continue;
        // A width of 20 at scale 2 gives h = 20, so a box from 0 to 100 grows to -20 to 120.
        float h = style.width * LineWidthScale(style.flags, t) * 0.5f;
        Expand(r, b.x1 - h, b.y1 - h);
        Expand(r, b.x2 + h, b.y2 + h);
    }
}

// Gathers the paths of one line style from the cursor to the end of its layer group, mapped
// through the transformer. Whatever the collector held before is dropped, so callers must be done
// with the previous style.
void CollectLineStylePaths(const ShapeData& source, ShapePathCursor* cursor, uint32_t line,
                           const PointTransformer& t, MeshGenerator* gen) {
    StrokePathCollector& c = gen->pathCollector;
    c.Clear();
    float pt[2];
    uint32_t st[3];
    bool first = true;
    for (;;) {
        ShapePathCursor before = *cursor;
        int32_t r = source.NextPath(cursor, pt, st);
        // The path at the cursor may itself announce new styles, as it opens the group being read,
        // so only a later announcement ends the loop. The cursor is then put back before that
        // path, leaving it unread.
        if (r == ShapeData::kPathEnd || (r == ShapeData::kPathNewStyles && !first)) {
            *cursor = before;
            break;
        }
        first = false;
        if (st[2] != line) {
            source.SkipEdges(cursor);
            continue;
        }
        t.Transform(&pt[0], &pt[1]);
        c.AddPoint(pt[0], pt[1]);
        float e[6];
        for (int32_t k = source.NextEdge(cursor, e); k != ShapeData::kEdgeEnd;
             k = source.NextEdge(cursor, e)) {
            // Every kind of edge has at least one point, so the first is mapped here and the
            // branches map the rest.
            t.Transform(&e[0], &e[1]);
            if (k == ShapeData::kEdgeLine) {
                c.AddPoint(e[0], e[1]);
            } else if (k == ShapeData::kEdgeQuad) {
                t.Transform(&e[2], &e[3]);
                c.AddQuadratic(e[0], e[1], e[2], e[3]);
            } else {
                t.Transform(&e[2], &e[3]);
                t.Transform(&e[4], &e[5]);
                c.AddCubic(e[0], e[1], e[2], e[3], e[4], e[5]);
            }
        }
        c.FinalizePath(0, 0, false, false);
    }
    // Joining waits until all pieces of the style are in, since a stroke may be spread over
    // several paths.
    c.JoinPaths();
}

// Handles each line style of each layer group by itself, using the generator's collectors as
// scratch space, and widens the caller's rectangle with the result.
void ExactStrokeBounds(const ShapeData& source, const PointTransformer& t, MeshGenerator* gen,
                       const ToleranceParams& tolerances, RectF* r) {
    ForEachGroupLineStyle(source, [&](uint32_t line, ShapePathCursor from) {
        ShapeLineStyle style;
        source.GetLineStyle(line, &style);
        const float f = style.width * LineWidthScale(style.flags, t);
        RectF b = EmptyBoundsRect();
        CollectLineStylePaths(source, &from, line, t, gen);
        // A round stroke covers every point within half its width of the centre line, so padding
        // the curve's box gives its bounds directly: a width of 4 turns 10..20 into 8..22. Other
        // joins and caps can reach further, so their outline is generated and measured.
        if (HasRoundEndsAndJoins(style.flags)) {
            CollectedPointBounds(gen->pathCollector, &b);
            if (BoundsRectHasArea(b)) {
                b.x1 -= f * 0.5f, b.y1 -= f * 0.5f;
                b.x2 += f * 0.5f, b.y2 += f * 0.5f;
            }
        } else {
            Stroker& s = gen->stroker;
            s.Clear();
            SetStrokerStyle(s, style, f * 0.5f, tolerances);
            // Cleared once per style, not per path, because the outlines of all paths are gathered
            // before they are measured.
            gen->contours.Clear();
            for (uint32_t p = 0; p < gen->pathCollector.GetPathCount(); ++p) {
                gen->pathCollector.FeedPath(p, s, tolerances);
                s.GenerateStroke(gen->contours);
            }
            gen->contours.ExpandBounds(&b);
            s.Clear();
        }
        if (BoundsRectHasArea(b)) {
            Expand(r, b.x1, b.y1);
            Expand(r, b.x2, b.y2);
        }
        // Returning false keeps the walk going, so that every style adds its bounds.
        return false;
    });
    gen->pathCollector.Clear();
    gen->contours.Clear();
}

// Flips a parity at each crossing of a ray from the point with paths filled on one side. The point
// is in the fill if the count is odd at the end of any layer group.
bool HitTestShapeFill(const ShapeData& source, const PointTransformer& t, float px, float py) {
    int parity = 0;
    ShapePathCursor cursor;
    cursor.position = source.GetPathStart();
    float pt[2];
    uint32_t st[3];
    for (;;) {
        int32_t r = source.NextPath(&cursor, pt, st);
        if (r == ShapeData::kPathEnd)
            return parity != 0;
        // The groups are layers on top of each other, so their crossings must not be mixed: two
        // overlapping fills would cancel out. An odd parity is a hit at once, and otherwise it is
        // already 0 for the new group.
        if (r == ShapeData::kPathNewStyles && parity)
            return true;
        if (!HasFilledSide(st)) {
            source.SkipEdges(&cursor);
            continue;
        }
        float cx = pt[0], cy = pt[1];
        t.Transform(&cx, &cy);
        float e[6];
        for (int32_t k = source.NextEdge(&cursor, e); k != ShapeData::kEdgeEnd;
             k = source.NextEdge(&cursor, e)) {
            t.Transform(&e[0], &e[1]);
            if (k == ShapeData::kEdgeLine) {
                ToggleLineCrossing(&parity, cx, cy, e[0], e[1], px, py);
                cx = e[0], cy = e[1];
            } else if (k == ShapeData::kEdgeQuad) {
                t.Transform(&e[2], &e[3]);
                ToggleQuadCrossing(&parity, cx, cy, e[0], e[1], e[2], e[3], px, py);
                cx = e[2], cy = e[3];
            } else {
                t.Transform(&e[2], &e[3]);
                t.Transform(&e[4], &e[5]);
                const float xs[4] = {cx, e[0], e[2], e[4]}, ys[4] = {cy, e[1], e[3], e[5]};
                ToggleCubicCrossing(&parity, xs, ys, px, py);
                cx = e[4], cy = e[5];
            }
        }
    }
}

bool HitTestShapeFill(const ShapeData& source, const Matrix2x4& m, float px, float py) {
    return HitTestShapeFill(source, MatrixPointTransformer(m), px, py);
}

// Tests one line style at a time and stops at the first hit. The contours hold flattened centre
// lines for round strokes and generated outlines for all others.
bool HitTestStrokes(const ShapeData& source, const PointTransformer& t, float px, float py,
                    MeshGenerator* gen, const ToleranceParams& tolerances) {
    bool hit = ForEachGroupLineStyle(source, [&](uint32_t line, ShapePathCursor from) {
        ShapeLineStyle style;
        source.GetLineStyle(line, &style);
        // This is the full width: NearPoint halves it itself, while the stroker is given half of
        // it below.
        const float h = style.width * LineWidthScale(style.flags, t);
        CollectLineStylePaths(source, &from, line, t, gen);
        const StrokePathCollector& c = gen->pathCollector;
        if (HasRoundEndsAndJoins(style.flags)) {
            gen->contours.Clear();
            for (uint32_t p = 0; p < c.GetPathCount(); ++p) {
                c.FeedPath(p, gen->contours, tolerances);
                gen->contours.FinalizePath(0, 0, false, false);
            }
            return gen->contours.NearPoint(px, py, h);
        }
        Stroker& s = gen->stroker;
        // Each path is outlined and tested alone, so that overlapping outlines with opposite
        // winding cannot cancel each other.
        for (uint32_t p = 0; p < c.GetPathCount(); ++p) {
            s.Clear();
            SetStrokerStyle(s, style, h * 0.5f, tolerances);
            gen->contours.Clear();
            c.FeedPath(p, s, tolerances);
            s.GenerateStroke(gen->contours);
            if (gen->contours.ContainsPoint(px, py))
                return true;
        }
        return false;
    });
    // Reached after a hit as well as a miss, so no scratch data is left in the generator either
    // way.
    gen->stroker.Clear();
    gen->pathCollector.Clear();
    gen->contours.Clear();
    return hit;
}

// ---- ContourCollector and MeshGenerator ----

void ContourCollector::Clear() {
    // The arrays must forget their pages before the arena releases the memory, or they would still
    // refer to it.
    points_.Reset();
    ends_.Reset();
    start_ = 0;
    arena_->Release();
}

void ContourCollector::AddVertex(float x, float y) {
    points_.Push(PointF(x, y));
}

void ContourCollector::FinalizePath(uint32_t, uint32_t, bool, bool) {
    // Each entry in ends_ is the index just past a contour's last point: contours of 4 and 3
    // points give 4 and 7. An empty contour gets no entry.
    if (points_.Size() > start_) {
        ends_.Push(points_.Size());
        start_ = points_.Size();
    }
}

// Goes over all points, including those of a contour that has not been ended yet.
void ContourCollector::ExpandBounds(RectF* r) const {
    for (uint32_t i = 0; i < points_.Size(); ++i)
        Expand(r, points_[i].x, points_[i].y);
}

// Counts signed crossings to the right of the point, and any non-zero sum is inside. For the
// square (0,0), (10,0), (10,10), (0,10) and the point (5,5), only the edge at x = 10 counts,
// giving 1.
bool ContourCollector::ContainsPoint(float x, float y) const {
    int winding = 0;
    uint32_t first = 0;
    for (uint32_t c = 0; c < ends_.Size(); ++c) {
        const uint32_t end = ends_[c];
        for (uint32_t i = first; i < end; ++i) {
            const PointF& a = points_[i];
            // The last point connects back to the first, so contours need no closing copy.
            const PointF& b = points_[i + 1 < end ? i + 1 : first];
            if (a.y <= y) {
                if (b.y > y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) > 0.0f)
                    ++winding;
            } else if (b.y <= y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) < 0.0f) {
                --winding;
            }
        }
        first = end;
    }
    return winding != 0;
}

// Measures the distance to open polylines, comparing squares to avoid roots. Testing the vertices
// as discs covers the round joins and caps.
bool ContourCollector::NearPoint(float x, float y, float width) const {
    const float h = width * 0.5f, h2 = h * h;
    uint32_t first = 0;
    for (uint32_t c = 0; c < ends_.Size(); ++c) {
        const uint32_t end = ends_[c];
        for (uint32_t i = first; i < end; ++i) {
            const PointF& a = points_[i];
            if ((x - a.x) * (x - a.x) + (y - a.y) * (y - a.y) <= h2)
                return true;
            // There is no segment from the last point back to the first, unlike in ContainsPoint.
            if (i + 1 >= end)
                break;
            const PointF& b = points_[i + 1];
            const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            // Two equal points have no direction to project on, and the disc test has already
            // covered them.
            if (len2 <= 0.0f)
                continue;
            const float t = ((x - a.x) * dx + (y - a.y) * dy) / len2;
            // Beyond either end of the segment the nearest point is a vertex, which has its own
            // test.
            if (t < 0.0f || t > 1.0f)
                continue;
            // The cross product is the distance times the segment's length, hence the factor len2
            // below. For (0,0)-(10,0), the point (4,2) and width 6, it is -20, and 400 <= 9 * 100
            // is a hit.
            const float cross = (x - a.x) * dy - (y - a.y) * dx;
            if (cross * cross <= h2 * len2)
                return true;
        }
        first = end;
    }
    return false;
}

// The contours have an arena to themselves, so their Clear can release it while the collected
// paths and the stroker's data stay valid.
MeshGenerator::MeshGenerator(Heap* heap)
    : workArena(heap), outputArena(heap), strokeArena(heap), pathArena(heap), contourArena(heap),
      tessellator(&workArena, &outputArena), stroker(&strokeArena), pathCollector(&pathArena),
      contours(&contourArena) {}

// The tessellator is cleared before its two arenas are released, so that it holds nothing in them
// when their memory goes.
void MeshGenerator::ClearAll() {
    tessellator.Clear();
    stroker.Clear();
    pathCollector.Clear();
    contours.Clear();
    workArena.Release();
    outputArena.Release();
}

// All callers on a thread share this one generator, so a nested use would overwrite the collected
// paths and contours of the outer one.
MeshGenerator* MeshGenerator::ForThisThread() {
    // One set per thread, kept for the thread's life so that layers reuse its pages.
    thread_local MeshGenerator generator;
    return &generator;
}

} // namespace Render
} // namespace Rediduduv
