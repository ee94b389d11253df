/*
 * Traces the outline of a stroke by offsetting its centre line to one side while walking it there
 * and back. AddVertex stores the segment lengths that joins and caps later divide by.
 * GenerateStroke sends an open line out as one contour (start cap, joins, end cap, joins back) and
 * a closed one as two, one per direction. Style and tolerances must be set before generating;
 * target_ is held only during a generate call, which also empties the line.
 */
#include "render/tess/stroke/Stroker.h"

#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"

namespace Rediduduv {
namespace Render {

bool StrokeVertexList::AddVertex(float x, float y, float dist) {
    const uint32_t n = v_.Size();
    if (n) {
        StrokeVertex& last = v_[n - 1];
        const float dx = x - last.x, dy = y - last.y;
        // A segment's length is known only when its end arrives, so it goes into the vertex
        // before. A repeated point leaves 0 there until the next distinct point overwrites it.
        last.dist = std::sqrt(dx * dx + dy * dy);
        if (!(last.dist > 0.0f))
            return false;
    }
    if (!v_.Push(StrokeVertex{x, y, dist})) {
        Log::LogMessageById(&kLogTypeError, "Stroker: out of memory for the centre line");
        return false;
    }
    return true;
}

bool StrokeVertexList::Close() {
    const uint32_t n = v_.Size();
    if (n < 2)
        return false;
    StrokeVertex& last = v_[n - 1];
    const StrokeVertex& first = v_[0];
    const float dx = first.x - last.x, dy = first.y - last.y;
    last.dist = std::sqrt(dx * dx + dy * dy);
    if (last.dist > 0.0f)
        return false;
    // The vertex before already holds its distance to the dropped one, which now serves as the
    // closing length. A, B, A shrinks to A, B and returns false, so GenerateStroke treats it as an
    // open line.
    v_.PopBack();
    return v_.Size() > 2;
}

void Stroker::Clear() {
    vertices_.Clear();
    closed = 0;
    arena_->Release();
}

float Stroker::GetLastX() const {
    const uint32_t n = vertices_.Size();
    return n ? vertices_[n - 1].x : 0.0f;
}

float Stroker::GetLastY() const {
    const uint32_t n = vertices_.Size();
    return n ? vertices_[n - 1].y : 0.0f;
}

void Stroker::AddVertex(float x, float y) {
    vertices_.AddVertex(x, y, 0.0f);
}

void Stroker::ClosePath() {
    vertices_.Close();
    closed = 1;
}

Matrix2x4& Stroker::StretchTo(Matrix2x4& result, float, float, float, float) {
    result.SetIdentity();
    return result;
}

void Stroker::SetToleranceParams(const ToleranceParams& params) {
    curveTolerance = params.curveTolerance;
    intersectionEpsilon = params.intersectionEpsilon;
}

void Stroker::EndContour() {
    target_->ClosePath();
    target_->FinalizePath(0, 1, false, false);
}

// Pass 1 (reverse false) walks the closed line forwards, pass 2 backwards: the two borders.
void Stroker::JoinPass(bool reverse) {
    const uint32_t n = vertices_.Size();
    if (!reverse) {
        for (uint32_t i = 0; i < n; ++i) {
            const StrokeVertex& prev = vertices_[(i + n - 1) % n];
            AddJoin(prev, vertices_[i], vertices_[(i + 1) % n], prev.dist, vertices_[i].dist);
        }
    } else {
        for (uint32_t i = n; i-- > 0;) {
            const StrokeVertex& prev = vertices_[(i + n - 1) % n];
            AddJoin(vertices_[(i + 1) % n], vertices_[i], prev, vertices_[i].dist, prev.dist);
        }
    }
    EndContour();
}

void Stroker::GenerateStroke(GeometryGenerator& target) {
    target_ = &target;
    if (!closed)
        closed = vertices_.Close() ? 1 : 0;
    const uint32_t n = vertices_.Size();
    if (n >= 2) {
        if (closed) {
            JoinPass(false);
            JoinPass(true);
        } else {
            AddCap(vertices_[0], vertices_[1], vertices_[0].dist, startCap);
            for (uint32_t i = 1; i + 1 < n; ++i)
                AddJoin(vertices_[i - 1], vertices_[i], vertices_[i + 1], vertices_[i - 1].dist,
                        vertices_[i].dist);
            // The last vertex's own dist is no segment of an open line, so the end cap takes the
            // length stored one vertex earlier.
            AddCap(vertices_[n - 1], vertices_[n - 2], vertices_[n - 2].dist, endCap);
            for (uint32_t i = n - 2; i >= 1; --i)
                AddJoin(vertices_[i + 1], vertices_[i], vertices_[i - 1], vertices_[i].dist,
                        vertices_[i - 1].dist);
            EndContour();
        }
    }
    vertices_.Clear();
    closed = 0;
    target_ = nullptr;
}

// The line must be closed beforehand: joins at both ends of the closing segment divide by the last
// vertex's dist, which stays 0 until Close fills it in.
void Stroker::GenerateOffsetContour(GeometryGenerator& target, bool reverse) {
    target_ = &target;
    if (vertices_.Size() > 2)
        JoinPass(reverse);
    vertices_.Clear();
    target_ = nullptr;
}

PointF Stroker::Offset(const StrokeVertex& a, const StrokeVertex& b, float len) const {
    // The direction turned a quarter and scaled to width: (0, 0) to (10, 0) with width 2 gives (0,
    // -2). Swapping the ends gives the opposite side, hence the second border on the way back.
    return PointF((b.y - a.y) * width / len, (a.x - b.x) * width / len);
}

// Intermediate points of an arc of the given angle: one step of 2 acos(w / (w + tol / 4)).
uint32_t Stroker::ArcSteps(float angle) const {
    const float step0 = 2.0f * std::acos(width / (width + curveTolerance * 0.25f));
    // With width 1 and tolerance 1 the step is 2 acos(0.8), about 1.287, so a half circle gives
    // 2.44, cut to 2 points. Callers divide by n + 1, which makes up for the truncation.
    const float n = angle / step0;
    if (!(n < float(kMaxArcPoints)))
        return kMaxArcPoints; // a tolerance of 0 (or NaN) gives no step at all
    return n > 0.0f ? uint32_t(n) : 0;
}

void Stroker::AddJoin(const StrokeVertex& c0, const StrokeVertex& c1, const StrokeVertex& c2, float len0,
                      float len1) {
    if (width == 0.0f) {
        Emit(c1.x, c1.y);
        return;
    }
    const PointF d1 = Offset(c0, c1, len0), d2 = Offset(c1, c2, len1);
    const float eps = (len0 + len1) * intersectionEpsilon;
    // Positive when the line bends towards the offset side: (1, 0) followed by (0, -1) gives 1.
    const float turn = (c2.x - c1.x) * (c1.y - c0.y) - (c1.x - c0.x) * (c2.y - c1.y);
    if (turn > 0.0f) {
        // Inner side: the offset lines meet, or a bevel when the segments are too short.
        AddMiter(c0, c1, c2, d1, d2, MiterBevelJoin, std::min(len0, len1) / width, eps, 0.0f);
        return;
    }
    const float mx = (d1.x + d2.x) * 0.5f, my = (d1.y + d2.y) * 0.5f;
    const float db = std::sqrt(mx * mx + my * my);
    // db is width times the cosine of half the turn, so width - db is how far a bevel cuts inside
    // the arc. With width 1 and tolerance 1, a db above 0.875 (a turn below about 58 degrees) gets
    // a single point.
    if ((lineJoin == RoundJoin || lineJoin == BevelJoin) && curveTolerance * 0.125f > width - db) {
        const PointF p0(c0.x + d1.x, c0.y + d1.y), p1(c1.x + d1.x, c1.y + d1.y);
        const PointF q1(c1.x + d2.x, c1.y + d2.y), q2(c2.x + d2.x, c2.y + d2.y);
        const float den = (q2.y - q1.y) * (p1.x - p0.x) - (q2.x - q1.x) * (p1.y - p0.y);
        if (eps > std::fabs(den)) {
            Emit(p1.x, p1.y);
        } else {
            const float t = ((p0.y - q1.y) * (q2.x - q1.x) - (p0.x - q1.x) * (q2.y - q1.y)) / den;
            Emit(p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t);
        }
        return;
    }
    switch (lineJoin) {
    case MiterJoin:
    case MiterBevelJoin:
        AddMiter(c0, c1, c2, d1, d2, lineJoin, miterLimit, eps, db);
        break;
    case RoundJoin:
        AddArc(c1, d1, d2);
        break;
    default:
        Emit(c1.x + d1.x, c1.y + d1.y);
        Emit(c1.x + d2.x, c1.y + d2.y);
        break;
    }
}

void Stroker::AddMiter(const StrokeVertex& c0, const StrokeVertex& c1, const StrokeVertex& c2, PointF d1,
                       PointF d2, int32_t mode, float limit, float eps, float db) {
    const PointF p0(c0.x + d1.x, c0.y + d1.y), p1(c1.x + d1.x, c1.y + d1.y);
    const PointF q1(c1.x + d2.x, c1.y + d2.y), q2(c2.x + d2.x, c2.y + d2.y);
    // For an inner join limit is the shorter segment over width, so lim is that segment's length
    // and a crossing further from c1 is refused.
    const float lim = limit * width;
    const float den = (q2.y - q1.y) * (p1.x - p0.x) - (q2.x - q1.x) * (p1.y - p0.y);
    bool failed = false;
    PointF x;
    float di = 0.0f;
    if (eps > std::fabs(den)) {
        const float s0 = (c0.x - p1.x) * d1.y - (c0.y - p1.y) * d1.x;
        const float s2 = (c2.x - p1.x) * d1.y - (c2.y - p1.y) * d1.x;
        // The signs tell on which side of the line across the stroke at p1 each neighbour lies:
        // opposite sides mean the line runs on.
        if ((s0 < 0.0f) != (s2 < 0.0f)) {
            Emit(p1.x, p1.y); // straight on
            return;
        }
        failed = true; // the line turns back on itself
    } else {
        const float t = ((p0.y - q1.y) * (q2.x - q1.x) - (p0.x - q1.x) * (q2.y - q1.y)) / den;
        x = PointF(p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t);
        const float ex = x.x - c1.x, ey = x.y - c1.y;
        di = std::sqrt(ex * ex + ey * ey);
        if (lim >= di) {
            Emit(x.x, x.y);
            return;
        }
    }
    if (mode == MiterBevelJoin) {
        Emit(p1.x, p1.y);
        Emit(q1.x, q1.y);
    } else if (failed) {
        // With no crossing to aim for, both corners go limit times width past c1 along the
        // incoming segment.
        Emit(c1.x + d1.x - d1.y * limit, c1.y + d1.y + d1.x * limit);
        Emit(c1.x + d2.x + d2.y * limit, c1.y + d2.y - d2.x * limit);
    } else {
        // Cuts the spike at distance lim from c1; the bevel's middle lies at db, the tip at di.
        // With db 0.2, di 5 and lim 3, k is 2.8 / 4.8, about 0.58.
        const float k = (lim - db) / (di - db);
        Emit(p1.x + (x.x - p1.x) * k, p1.y + (x.y - p1.y) * k);
        Emit(q1.x + (x.x - q1.x) * k, q1.y + (x.y - q1.y) * k);
    }
}

void Stroker::AddArc(const StrokeVertex& o, PointF d1, PointF d2) {
    const float a1 = std::atan2(d1.y, d1.x);
    float a2 = std::atan2(d2.y, d2.x);
    Emit(o.x + d1.x, o.y + d1.y);
    // Keeps the sweep from going negative where atan2 wraps: 3.0 to -3.0 becomes 3.0 to 3.283.
    if (a1 > a2)
        a2 += 6.2831855f;
    const uint32_t n = ArcSteps(a2 - a1);
    const float step = (a2 - a1) / float(n + 1);
    for (uint32_t j = 1; j <= n; ++j)
        Emit(o.x + std::cos(a1 + float(j) * step) * width, o.y + std::sin(a1 + float(j) * step) * width);
    Emit(o.x + d2.x, o.y + d2.y);
}

void Stroker::AddCap(const StrokeVertex& e, const StrokeVertex& p, float len, int32_t cap) {
    if (width == 0.0f) {
        Emit(e.x, e.y);
        return;
    }
    // (g, -h) points outwards with length width; (-h, -g) is the side just walked and (h, g) the
    // side the walk leaves on. For e (10, 0), p (0, 0) and width 2, a square cap gives (12, -2),
    // then (12, 2).
    const float g = (e.x - p.x) / len * width;
    const float h = (p.y - e.y) / len * width;
    if (cap == RoundCap) {
        const float a0 = std::atan2(-g, -h);
        const float half = (a0 + 3.1415927f) - a0;
        const uint32_t n = ArcSteps(half);
        const float step = half / float(n + 1);
        Emit(e.x - h, e.y - g);
        for (uint32_t j = 1; j <= n; ++j)
            Emit(e.x + std::cos(a0 + float(j) * step) * width, e.y + std::sin(a0 + float(j) * step) * width);
        Emit(e.x + h, e.y + g);
    } else if (cap == SquareCap) {
        Emit(e.x - h + g, e.y - g - h);
        Emit(e.x + h + g, e.y + g - h);
    } else {
        Emit(e.x - h, e.y - g);
        Emit(e.x + h, e.y + g);
    }
}

} // namespace Render
} // namespace Rediduduv
