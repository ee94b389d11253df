/*
 * Turns one path at a time into triangles with a solid core and a fading edge on either side.
 * FinalizePath drives the work: ComputeWidths prepares the offsets, ComputeJoin works out each
 * corner, and the caps and joins are then emitted along the line. They are chained through last_,
 * the four vertices of the latest cross-section, to which Connect ties the next one, so emission
 * must follow path order. Widths, styles and tolerances have to be set before FinalizePath.
 * Finished paths add up in the vertex and triangle arrays until Clear.
 */
#include "render/tess/stroke/StrokeGenerator.h"

#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/tess/VertexListOps.h"

namespace Rediduduv {
namespace Render {

namespace {
constexpr float kStrokePi = 3.1415927f;

PointF Add(PointF a, PointF b) {
    return PointF(a.x + b.x, a.y + b.y);
}
PointF Sub(PointF a, PointF b) {
    return PointF(a.x - b.x, a.y - b.y);
}
PointF Mul(PointF a, float s) {
    return PointF(a.x * s, a.y * s);
}
float Len(PointF a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}
float Cross(PointF a, PointF b) {
    return a.x * b.y - a.y * b.x;
}
// Unit normal of the segment a->b: ((b.y - a.y), (a.x - b.x)) / len.
PointF Normal(PointF a, PointF b, float len) {
    return PointF((b.y - a.y) / len, (a.x - b.x) / len);
}
// Side 0 (left) lies at c - n*w, side 1 (right) at c + n*w.
float Sign(int side) {
    return side ? 1.0f : -1.0f;
}

// Treats both pairs as endless lines. den grows with the lengths of the pairs, so eps has to be
// scaled by the caller. For (0,0)-(10,0) and (4,-1)-(4,1), den is 20 and t is 0.4, giving (4,0).
// On false, out is left untouched.
bool LineIntersection(PointF p1, PointF p2, PointF r1, PointF r2, float eps, PointF& out) {
    const float den = (r2.y - r1.y) * (p2.x - p1.x) - (r2.x - r1.x) * (p2.y - p1.y);
    if (eps > std::fabs(den))
        return false;
    const float t = ((p1.y - r1.y) * (r2.x - r1.x) - (p1.x - r1.x) * (r2.y - r1.y)) / den;
    out = Add(p1, Mul(Sub(p2, p1), t));
    return true;
}

bool SegmentsCross(PointF p1, PointF p2, PointF r1, PointF r2, float eps) {
    const float den = (r2.y - r1.y) * (p2.x - p1.x) - (r2.x - r1.x) * (p2.y - p1.y);
    // Nearly parallel segments count as crossing, so the joins tested in FinalizePath are then
    // marked.
    if (eps > std::fabs(den))
        return true;
    const float t = ((p1.y - r1.y) * (r2.x - r1.x) - (p1.x - r1.x) * (r2.y - r1.y)) / den;
    const float u = ((p1.y - r1.y) * (p2.x - p1.x) - (p1.x - r1.x) * (p2.y - p1.y)) / den;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

// A zero divisor is replaced by 1, so the result is a itself and no infinity gets into the vertex
// positions.
float SafeDiv(float a, float b) {
    return a / (b == 0.0f ? 1.0f : b);
}
} // namespace

StrokeGenerator::StrokeGenerator(ArenaAllocator* arena)
    : arena_(arena), line_(arena), vertices_(arena), triangles_(arena), joins_(arena),
      bounds_(1e30f, 1e30f, -1e30f, -1e30f) {}

void StrokeGenerator::Fail() {
    if (!failed_)
        Log::LogMessageById(&kLogTypeError, "StrokeGenerator: out of memory; the stroke is left empty");
    failed_ = true;
}

// Empties input and output but keeps the widths, styles, caps and tolerances that were set.
void StrokeGenerator::Clear() {
    // The arena is shared with the stroker and the hairline generator, which release it.
    line_.Clear();
    vertices_.Reset();
    triangles_.Reset();
    joins_.Reset();
    closed = 0;
    failed_ = false;
    bounds_ = RectF(1e30f, 1e30f, -1e30f, -1e30f);
}

float StrokeGenerator::GetLastX() const {
    return line_.Size() ? line_[line_.Size() - 1].x : 0.0f;
}

float StrokeGenerator::GetLastY() const {
    return line_.Size() ? line_[line_.Size() - 1].y : 0.0f;
}

void StrokeGenerator::AddVertex(float x, float y) {
    line_.AddVertex(x, y, 0.0f);
}

// closed is set whatever Close returns, which also keeps FinalizePath from calling Close a second
// time.
void StrokeGenerator::ClosePath() {
    line_.Close();
    closed = 1;
}

void StrokeGenerator::SetToleranceParams(const ToleranceParams& params) {
    curveTolerance = params.curveTolerance;
    intersectionEpsilon = params.intersectionEpsilon;
}

// Everything is derived from the four public widths. Left 3 and right 1 with edges of 1 give outer
// widths 4 and 2, so side 0 is the wider, ratio is 0.5, k is 0.75 and 0.5, and the averages are 2
// for the core and 3 for the outer line.
void StrokeGenerator::ComputeWidths() {
    Widths& w = wd_;
    w.w[0] = std::max(leftWidth, 0.0f);
    w.w[1] = std::max(rightWidth, 0.0f);
    w.wa = (w.w[0] + w.w[1]) / 2;
    w.o[0] = w.w[0] + leftEdgeWidth;
    w.o[1] = w.w[1] + rightEdgeWidth;
    w.oa = (w.o[0] + w.o[1]) / 2;
    w.wider = w.o[0] < w.o[1] ? 1 : 0;
    // The narrower outer width over the wider, so it does not exceed 1. With both at zero it is 1,
    // which avoids dividing by zero.
    w.ratio = w.o[0] < w.o[1] ? w.o[0] / w.o[1] : (w.o[0] > 0 ? w.o[1] / w.o[0] : 1.0f);
    for (int s = 0; s < 2; ++s) {
        w.k[s] = w.o[s] == 0.0f ? 1.0f : w.w[s] / w.o[s];
        w.core[s] = w.w[s] > 0;
    }
    w.fringe[0] = leftEdgeWidth > 0;
    w.fringe[1] = rightEdgeWidth > 0;
    // When both cores have no width and the styles match, the two sides would be the same vertex,
    // and one is stored for both.
    w.separate = w.w[0] > 0 || w.w[1] > 0 || leftStyle != rightStyle;
}

// The side decides the style of the vertex, and inner tells solid core from faded edge. On failure
// 0 is returned, and failed_ makes FinalizePath discard the output.
int32_t StrokeGenerator::AddV(PointF p, int side, bool inner) {
    const int32_t index = int32_t(vertices_.Size());
    if (!vertices_.Push(
            OutVertex{p.x, p.y, uint16_t(side ? rightStyle : leftStyle), uint16_t(inner ? 1 : 0)})) {
        Fail();
        return 0;
    }
    return index;
}

void StrokeGenerator::AddTri(int32_t a, int32_t b, int32_t c) {
    // Sides that share a vertex produce triangles without area. Dropping them here spares the
    // callers a test for each combination of widths.
    if (a == b || b == c || a == c)
        return;
    if (!triangles_.Push(uint32_t(a)) || !triangles_.Push(uint32_t(b)) || !triangles_.Push(uint32_t(c)))
        Fail();
}

// Plain cross-section at c with normal n.
StrokeGenerator::Section StrokeGenerator::MakeSection(PointF c, PointF n) {
    Section s;
    // Parts that are absent point to an existing vertex: without a fringe the outer index repeats
    // the core, and without separate sides the right core repeats the left. All four indices are
    // therefore usable, but the order of these lines matters.
    s.core[0] = AddV(Sub(c, Mul(n, wd_.w[0])), 0, true);
    s.outer[0] = wd_.fringe[0] ? AddV(Sub(c, Mul(n, wd_.o[0])), 0, false) : s.core[0];
    s.core[1] = wd_.separate ? AddV(Add(c, Mul(n, wd_.w[1])), 1, true) : s.core[0];
    s.outer[1] = wd_.fringe[1] ? AddV(Add(c, Mul(n, wd_.o[1])), 1, false) : s.core[1];
    return s;
}

// Emits up to six triangles, two for the core and two for each fringe. FinalizePath relies on that
// limit of 18 indices when it patches the start of a closed path.
void StrokeGenerator::Connect(const Section& p, const Section& s) {
    if (wd_.core[0] || wd_.core[1]) {
        AddTri(p.core[0], s.core[1], s.core[0]);
        AddTri(p.core[0], p.core[1], s.core[1]);
    }
    if (wd_.fringe[0]) {
        AddTri(p.outer[0], p.core[0], s.core[0]);
        AddTri(p.outer[0], s.core[0], s.outer[0]);
    }
    if (wd_.fringe[1]) {
        AddTri(p.core[1], s.outer[1], s.core[1]);
        AddTri(p.core[1], p.outer[1], s.outer[1]);
    }
}

StrokeGenerator::Join StrokeGenerator::ComputeJoin(const StrokeVertex& a, const StrokeVertex& b, PointF q2,
                                                   float len0, float len1) const {
    const Widths& w = wd_;
    const PointF q0(a.x, a.y), q1(b.x, b.y);
    Join j;
    j.q = q1;
    j.n0 = Normal(q0, q1, len0);
    j.n1 = Normal(q1, q2, len1);
    j.turnBack = false;
    j.marked = false;
    const float eps = (len0 + len1) * intersectionEpsilon;
    const float cross = (q2.x - q1.x) * (q1.y - q0.y) - (q1.x - q0.x) * (q2.y - q1.y);
    // For (0,0), (10,0), (10,10) cross is -100 and side 1 is the outer one. Its offset there is
    // towards smaller y, away from the turn.
    j.outerSide = cross > 0 ? 0 : 1;
    // Only the wider side is intersected. The other is its mirror image through the corner, scaled
    // by ratio, so both sides stay on one line through the corner.
    const int wi = w.wider, oi = 1 - w.wider;
    const PointF m0 = Mul(j.n0, Sign(wi) * w.o[wi]), m1 = Mul(j.n1, Sign(wi) * w.o[wi]);
    // Distance from the corner to the middle of the bevel edge. For a right angle and an outer
    // width of 4 it is about 2.83, against about 5.66 for the miter tip.
    const float b0 = Len(Mul(Add(m0, m1), 0.5f));
    j.bevelOuter[wi] = b0;
    j.bevelCore[wi] = b0 * w.k[wi];
    j.bevelOuter[oi] = b0 * w.ratio;
    j.bevelCore[oi] = b0 * w.ratio * w.k[oi];
    PointF x;
    if (LineIntersection(Add(q0, m0), Add(q1, m0), Add(q1, m1), Add(q2, m1), eps, x)) {
        j.outer[wi] = x;
        j.miter[wi] = Len(Sub(x, q1));
        // With a ratio of 0.5, a tip at (4,-4) from the corner puts the other side at (-2,2).
        j.outer[oi] = Sub(q1, Mul(Sub(x, q1), w.ratio));
        j.miter[oi] = j.miter[wi] * w.ratio;
        return j;
    }
    const PointF r = m0;
    const float c0 = Cross(Sub(q1, q0), r), c2 = Cross(Sub(q2, q1), r);
    // The offset lines are parallel, so the path goes straight on or doubles back. Equal signs
    // mean straight on: the plain offsets are used, and the miter length is put exactly at the
    // limit so that it does not exceed it.
    if ((c0 < 0) == (c2 < 0)) {
        for (int s = 0; s < 2; ++s) {
            j.outer[s] = Add(q1, Mul(j.n0, Sign(s) * w.o[s]));
            j.miter[s] = w.o[s] * miterLimit;
        }
        return j;
    }
    j.turnBack = true;
    const int s = j.outerSide;
    // A reversal has no miter point, so one is placed far beyond the corner. Going (0,0), (10,0),
    // (0,0) it lands at (10250,0), and a length of 10240 leads to a bevel for ordinary widths.
    j.outer[s] = Add(q1, Mul(Sub(q1, Mul(Add(q0, q2), 0.5f)), 1024.0f));
    j.miter[s] = Len(Sub(j.outer[s], q1));
    j.outer[1 - s] = Add(q1, Mul(j.n0, Sign(1 - s) * w.o[1 - s]));
    j.miter[1 - s] = w.o[1 - s] * miterLimit;
    return j;
}

uint32_t StrokeGenerator::ArcSteps(float angle, float radius) const {
    // The largest angle whose tangent corner stays within a quarter of the tolerance outside the
    // circle. Radius 10 and tolerance 1 give steps of about 0.443, so a half turn takes 7 + 1 = 8.
    const float step0 = 2.0f * std::acos(radius / (radius + curveTolerance * 0.25f));
    const float n = std::floor(angle / step0);
    // Written as a negation so that a NaN from a zero radius and zero tolerance also ends at the
    // maximum, as does an infinite count.
    if (!(n < float(kMaxArcSteps)))
        return kMaxArcSteps;
    return (n > 0.0f ? uint32_t(n) : 0) + 1;
}

// A further vertex pair on the outer side s of a join, fanned from the last one.
void StrokeGenerator::StepPair(const Join& j, int s, PointF core, PointF outer, Section& sec) {
    (void)j;
    // The inner vertex stays put as the pivot while the outer pair moves on. sec is updated in
    // place, so repeated calls continue the fan from the newest pair.
    const int i = 1 - s;
    const int32_t oldCore = sec.core[s], oldOuter = sec.outer[s];
    const int32_t newCore = wd_.separate ? AddV(core, s, true) : oldCore;
    const int32_t newOuter = wd_.fringe[s] ? AddV(outer, s, false) : newCore;
    if (wd_.w[s] > 0)
        AddTri(sec.core[i], newCore, oldCore);
    if (wd_.fringe[s]) {
        AddTri(oldCore, newCore, oldOuter);
        AddTri(oldOuter, newCore, newOuter);
    }
    sec.core[s] = newCore;
    sec.outer[s] = newOuter;
}

void StrokeGenerator::EmitMiterOrBevel(const Join& j, int32_t mode, bool forceBevel) {
    const Widths& w = wd_;
    const int s = j.outerSide, i = 1 - s;
    const float ws = w.w[s], os = w.o[s], aa = os - ws, k = w.k[s], ml = miterLimit;
    const PointF q = j.q;
    const PointF pc = Add(q, Mul(j.n0, Sign(s) * ws)), po = Add(q, Mul(j.n0, Sign(s) * os));
    const PointF nc = Add(q, Mul(j.n1, Sign(s) * ws)), no = Add(q, Mul(j.n1, Sign(s) * os));
    const PointF xo = j.outer[s], xc = Add(q, Mul(Sub(xo, q), k));
    const float mo = j.miter[s], mc = mo * k;
    const float bo = j.bevelOuter[s], bc = j.bevelCore[s];
    // Normally the inner point is where the inner offset lines meet. At a marked join that point
    // cannot be used, and the incoming segment simply ends at its own offset.
    const PointF yo = j.marked ? Add(q, Mul(j.n0, Sign(i) * w.o[i])) : j.outer[i];
    const PointF yc = Add(q, Mul(Sub(yo, q), w.k[i]));

    Section sec;
    auto first = [&](PointF cs, PointF os_) {
        sec.core[s] = AddV(cs, s, true);
        sec.outer[s] = w.fringe[s] ? AddV(os_, s, false) : sec.core[s];
        if (w.separate) {
            sec.core[i] = AddV(yc, i, true);
        } else {
            sec.core[i] = sec.core[s];
        }
        sec.outer[i] = w.fringe[i] ? AddV(yo, i, false) : sec.core[i];
        Connect(last_, sec);
    };
    // The limit is a multiple of the outer width: with width 2 and a limit of 4, tips up to 8 from
    // the corner stay pointed.
    const bool bevel = forceBevel || mo > os * ml;
    if (!bevel) {
        first(xc, xo);
    } else {
        // g and h say how far to move from the plain offset, at 0, towards the miter tip, at 1,
        // for core and outer edge. The movement is measured from the bevel distance because the
        // cut-off edge lies there at 0.
        float g = 0.0f, h;
        PointF coreFirst = pc;
        if (mode == MiterJoin) {
            // MiterJoin cuts the tip off near the limit instead of falling back to a plain bevel.
            // Two clip distances, one based on the core width and one on the outer width, are
            // averaged.
            g = SafeDiv(std::min(mc - bc, os * ml - bc - aa) + (ws * ml - bc), 2 * (mc - bc));
            h = SafeDiv((ws * ml - bo) + aa + (os * ml - bo), 2 * (mo - bo));
            coreFirst = Add(pc, Mul(Sub(xc, pc), g));
        } else {
            // Keeps the fade as wide across the bevel as along the sides. At a right angle with
            // core 1 and outer 2, bo is 1.414 and bc + aa is 1.707, so h is about 0.207.
            h = SafeDiv(bc + aa - bo, mo - bo);
        }
        first(coreFirst, Add(po, Mul(Sub(xo, po), h)));
        // In a very slight turn the two bevel pairs would nearly coincide, so the first one serves
        // both segments.
        if (os - bo > curveTolerance * 0.25f * 0.25f) {
            PointF core2 = mode == MiterJoin ? Add(nc, Mul(Sub(xc, nc), g)) : nc;
            StepPair(j, s, core2, Add(no, Mul(Sub(xo, no), h)), sec);
        }
    }
    if (j.marked) {
        // The inner side restarts at the next segment's own offsets.
        sec.core[i] = w.separate ? AddV(Add(q, Mul(j.n1, Sign(i) * w.w[i])), i, true) : sec.core[s];
        sec.outer[i] = w.fringe[i] ? AddV(Add(q, Mul(j.n1, Sign(i) * w.o[i])), i, false) : sec.core[i];
    }
    // The next join or cap connects to this section, so it has to hold the vertices at the start
    // of the outgoing segment.
    last_ = sec;
}

void StrokeGenerator::EmitRound(const Join& j) {
    const Widths& w = wd_;
    const int s = j.outerSide, i = 1 - s;
    // Where the inner core is too narrow compared with the bevel distance, the miter path is used.
    // Going straight with core and fringe both 0.5 and a tolerance of 1, the right side is 0 and
    // the left 0.125.
    if (curveTolerance / 8 > 2 * w.w[i] - j.bevelOuter[i]) {
        EmitMiterOrBevel(j, MiterJoin, false);
        return;
    }
    const PointF q = j.q;
    const float ws = w.w[s], os = w.o[s];
    const PointF pc = Add(q, Mul(j.n0, Sign(s) * ws)), po = Add(q, Mul(j.n0, Sign(s) * os));
    const PointF no = Add(q, Mul(j.n1, Sign(s) * os));
    const PointF yo = j.marked ? Add(q, Mul(j.n0, Sign(i) * w.o[i])) : j.outer[i];
    const PointF yc = Add(q, Mul(Sub(yo, q), w.k[i]));
    Section sec;
    sec.core[s] = AddV(pc, s, true);
    sec.outer[s] = w.fringe[s] ? AddV(po, s, false) : sec.core[s];
    sec.core[i] = w.separate ? AddV(yc, i, true) : sec.core[s];
    sec.outer[i] = w.fringe[i] ? AddV(yo, i, false) : sec.core[i];
    Connect(last_, sec);
    // Fan round q on side s, the short way from the previous offset to the next one.
    const PointF d0 = Sub(po, q), d1 = Sub(no, q);
    const float a0 = std::atan2(d0.y, d0.x), a1 = std::atan2(d1.y, d1.x);
    // Side 1 is outside when the direction angle grows and side 0 when it falls, so the side alone
    // gives the direction of the fan.
    const float dir = s ? 1.0f : -1.0f;
    float sweep = (a1 - a0) * dir;
    // atan2 jumps at half a turn. Going from 3 to -3 with dir 1 gives -6, and adding a full turn
    // leaves the real sweep of about 0.283.
    while (sweep <= 0.0f)
        sweep += 2 * kStrokePi;
    while (sweep > 2 * kStrokePi)
        sweep -= 2 * kStrokePi;
    // Counted for the outer radius, the larger of the two, so the core arc is at least as smooth.
    // The last step lands on the next segment's offset.
    const uint32_t steps = ArcSteps(sweep, os);
    for (uint32_t k = 1; k <= steps && !failed_; ++k) {
        const float a = a0 + dir * sweep * float(k) / float(steps);
        const PointF u(std::cos(a), std::sin(a));
        StepPair(j, s, Add(q, Mul(u, ws)), Add(q, Mul(u, os)), sec);
    }
    if (j.marked) {
        sec.core[i] = w.separate ? AddV(Add(q, Mul(j.n1, Sign(i) * w.w[i])), i, true) : sec.core[s];
        sec.outer[i] = w.fringe[i] ? AddV(Add(q, Mul(j.n1, Sign(i) * w.o[i])), i, false) : sec.core[i];
    }
    last_ = sec;
}

// MiterJoin and MiterBevelJoin differ only past the miter limit, where the first is clipped and
// the second gets a plain bevel. BevelJoin forces the bevel at any length.
void StrokeGenerator::EmitJoin(const Join& j) {
    switch (lineJoin) {
    case MiterJoin:
    case MiterBevelJoin:
        EmitMiterOrBevel(j, lineJoin, false);
        break;
    case BevelJoin:
        EmitMiterOrBevel(j, BevelJoin, true);
        break;
    case RoundJoin:
        EmitRound(j);
        break;
    default:
        break;
    }
}

// t points away from the line; at the start the cap's section is made, at the end the last
// section is reused.
void StrokeGenerator::EmitButtCap(PointF c, PointF n, PointF t, bool atStart) {
    const Widths& w = wd_;
    if (atStart)
        last_ = MakeSection(c, n);
    // Without a fringe the line simply stops at its end section.
    if (!w.fringe[0] && !w.fringe[1])
        return;
    // The end fades over the mean of the two side fringes. All four ring vertices are non-core
    // ones, so the strip falls off outwards like the sides do.
    const float ae = ((w.o[0] - w.w[0]) + (w.o[1] - w.w[1])) / 2;
    const PointF sh = Mul(t, ae);
    Section ring;
    ring.core[0] = AddV(Add(Sub(c, Mul(n, w.w[0])), sh), 0, false);
    ring.core[1] = AddV(Add(Add(c, Mul(n, w.w[1])), sh), 1, false);
    ring.outer[0] = AddV(Add(Sub(c, Mul(n, w.o[0])), sh), 0, false);
    ring.outer[1] = AddV(Add(Add(c, Mul(n, w.o[1])), sh), 1, false);
    const Section& e = last_;
    if (w.core[0] || w.core[1]) {
        AddTri(e.core[0], e.core[1], ring.core[1]);
        AddTri(e.core[0], ring.core[1], ring.core[0]);
    }
    for (int s = 0; s < 2; ++s) {
        if (!w.fringe[s])
            continue;
        AddTri(e.outer[s], e.core[s], ring.core[s]);
        AddTri(e.outer[s], ring.core[s], ring.outer[s]);
    }
}

void StrokeGenerator::EmitRoundCap(PointF c, PointF n, PointF t, bool atStart) {
    const Widths& w = wd_;
    const bool anyFringe = w.fringe[0] || w.fringe[1];
    // With unequal widths the stroke is not centred on the line, so the arcs are. Left 3 and right
    // 1 shift the core centre by 1 to the left, and a radius of 2 then meets both sides.
    const PointF cc = Add(c, Mul(n, (w.w[1] - w.w[0]) / 2)), co = Add(c, Mul(n, (w.o[1] - w.o[0]) / 2));
    // From side `from` round the tip to the other side.
    const int from = atStart ? 0 : 1;
    int32_t firstCore, prevCore, prevOuter;
    if (atStart) {
        firstCore = AddV(Sub(c, Mul(n, w.w[0])), 0, true);
        prevOuter = w.fringe[0] ? AddV(Sub(c, Mul(n, w.o[0])), 0, false) : firstCore;
    } else {
        firstCore = last_.core[1];
        prevOuter = last_.outer[1];
    }
    prevCore = firstCore;
    const PointF startDir = Mul(n, Sign(from));
    const float a0 = std::atan2(startDir.y, startDir.x);
    // Picks the turning direction that passes through t, so the half circle bulges away from the
    // line at either end.
    const float dir = Cross(startDir, t) > 0 ? 1.0f : -1.0f;
    const float half = (a0 + kStrokePi) - a0;
    const uint32_t steps = ArcSteps(half, w.oa);
    for (uint32_t k = 1; k <= steps && !failed_; ++k) {
        const float a = a0 + dir * half * float(k) / float(steps);
        const PointF u(std::cos(a), std::sin(a));
        // The style changes half way round: of 8 steps, the first 4 take the starting side's and
        // the rest the other's.
        const int side = k * 2 <= steps ? from : 1 - from;
        const int32_t core = w.separate ? AddV(Add(cc, Mul(u, w.wa)), side, true) : prevCore;
        const int32_t outer = anyFringe ? AddV(Add(co, Mul(u, w.oa)), side, false) : core;
        AddTri(firstCore, prevCore, core);
        if (anyFringe) {
            AddTri(prevCore, prevOuter, outer);
            AddTri(prevCore, outer, core);
        }
        prevCore = core;
        prevOuter = outer;
    }
    if (atStart) {
        last_.core[0] = firstCore;
        // Relies on the outer vertex having been added directly after firstCore above; no other
        // vertex may be added between them.
        last_.outer[0] = w.fringe[0] ? firstCore + 1 : firstCore;
        last_.core[1] = prevCore;
        last_.outer[1] = prevOuter;
    }
}

void StrokeGenerator::FinalizePath(uint32_t, uint32_t, bool, bool) {
    // A path not closed explicitly takes its state from the result of Close, and the cases below
    // branch on it. A closed path of two points or fewer produces nothing.
    if (!closed)
        closed = line_.Close() ? 1 : 0;
    ComputeWidths();
    const uint32_t n = line_.Size();
    if (failed_) {
        // keep the output empty once memory ran out
    } else if (closed && n > 2) {
        if (!joins_.Resize(n)) {
            Fail();
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                const StrokeVertex& prev = line_[(i + n - 1) % n];
                const StrokeVertex& next = line_[(i + 1) % n];
                // dist belongs to the segment leaving a vertex, so prev.dist is the length
                // arriving at the corner.
                joins_[i] = ComputeJoin(prev, line_[i], PointF(next.x, next.y), prev.dist, line_[i].dist);
            }
            for (uint32_t i = 0; i < n; ++i) {
                const Join &a = joins_[i], &b = joins_[(i + 1) % n];
                const float eps = (line_[i].dist + line_[(i + 1) % n].dist) * intersectionEpsilon;
                // If the cross-lines of two neighbouring joins meet, the segment between them is
                // too short for its width, and shared inner points would fold the mesh over. Both
                // joins are marked and use plain offsets inside.
                if (a.turnBack || SegmentsCross(a.outer[0], a.outer[1], b.outer[0], b.outer[1], eps))
                    joins_[i].marked = joins_[(i + 1) % n].marked = true;
            }
            // The first join must connect to the last one, which has no vertices yet. Negative
            // numbers stand in for its four indices; real indices are not negative, so they can be
            // told apart.
            last_ = Section{{-4, -3}, {-2, -1}};
            const uint32_t t0 = triangles_.Size();
            for (uint32_t i = 0; i < n && !failed_; ++i)
                EmitJoin(joins_[i]);
            const int32_t repl[4] = {last_.core[0], last_.core[1], last_.outer[0], last_.outer[1]};
            // Only the first Connect can refer to the placeholders, and it writes at most 18
            // indices from t0 on. Adding 4 maps -4 to -1 onto the entries of repl.
            const uint32_t end = std::min(triangles_.Size(), t0 + 18);
            for (uint32_t k = t0; k < end; ++k) {
                const int32_t v = int32_t(triangles_[k]);
                if (v < 0 && v >= -4)
                    triangles_[k] = uint32_t(repl[v + 4]);
            }
        }
    } else if (!closed && n > 1) {
        StrokeVertex& v0 = line_[0];
        StrokeVertex& vl = line_[n - 1];
        // A square cap is a butt cap on a longer line. With a mean core width of 2, a line from
        // (0,0) to (10,0) starts at (-2,0), and dist grows to 12 so that the normals keep unit
        // length.
        if (startCap == SquareCap) {
            const StrokeVertex& v1 = line_[1];
            const float ux = (v0.x - v1.x) / v0.dist, uy = (v0.y - v1.y) / v0.dist;
            v0.x += ux * wd_.wa;
            v0.y += uy * wd_.wa;
            v0.dist += wd_.wa;
        }
        if (endCap == SquareCap) {
            StrokeVertex& vp = line_[n - 2];
            const float ux = (vl.x - vp.x) / vp.dist, uy = (vl.y - vp.y) / vp.dist;
            vl.x += ux * wd_.wa;
            vl.y += uy * wd_.wa;
            vp.dist += wd_.wa;
        }
        const PointF p0(v0.x, v0.y), p1(line_[1].x, line_[1].y);
        const PointF n0 = Normal(p0, p1, v0.dist);
        const PointF t0 = Mul(Sub(p0, p1), 1.0f / v0.dist);
        // The start cap has to come before the joins because it sets the section they connect to.
        if (startCap == RoundCap)
            EmitRoundCap(p0, n0, t0, true);
        else if (startCap == NoCap || startCap == SquareCap)
            EmitButtCap(p0, n0, t0, true);
        else
            last_ = MakeSection(p0, n0);
        if (n > 2 && !failed_) {
            if (!joins_.Resize(n)) {
                Fail();
            } else {
                for (uint32_t i = 1; i < n; ++i) {
                    const StrokeVertex& prev = line_[i - 1];
                    PointF next;
                    float len1;
                    if (i + 1 < n) {
                        next = PointF(line_[i + 1].x, line_[i + 1].y);
                        len1 = line_[i].dist;
                    } else {
                        // The end point has no next one, so the line is continued straight: after
                        // (0,0) and (10,0) comes (20,0). This join is never emitted; it only gives
                        // the last segment a far end for the crossing test.
                        next = PointF(2 * line_[i].x - prev.x, 2 * line_[i].y - prev.y);
                        len1 = prev.dist;
                    }
                    joins_[i] = ComputeJoin(prev, line_[i], next, prev.dist, len1);
                }
                for (uint32_t i = 1; i + 1 < n; ++i) {
                    const Join &a = joins_[i], &b = joins_[i + 1];
                    const float eps = (line_[i - 1].dist + line_[i].dist) * intersectionEpsilon;
                    if (a.turnBack || SegmentsCross(a.outer[0], a.outer[1], b.outer[0], b.outer[1], eps))
                        joins_[i].marked = joins_[i + 1].marked = true;
                }
                for (uint32_t i = 1; i + 1 < n && !failed_; ++i)
                    EmitJoin(joins_[i]);
            }
        }
        const StrokeVertex& vp = line_[n - 2];
        const PointF pe(line_[n - 1].x, line_[n - 1].y), pp(vp.x, vp.y);
        const PointF ne = Normal(pp, pe, vp.dist);
        const Section section = MakeSection(pe, ne);
        // Finishes the last segment before the end cap, which builds on last_.
        Connect(last_, section);
        last_ = section;
        const PointF te = Mul(Sub(pe, pp), 1.0f / vp.dist);
        if (endCap == RoundCap)
            EmitRoundCap(pe, ne, te, false);
        else if (endCap == NoCap || endCap == SquareCap)
            EmitButtCap(pe, ne, te, false);
    }
    // Input is used up so that the next path starts afresh, while the mesh built so far is kept.
    line_.Clear();
    closed = 0;
    // A partly built mesh could hold indices without vertices, so the results of earlier paths are
    // dropped too.
    if (failed_) {
        vertices_.Clear();
        triangles_.Clear();
    }
}

void StrokeGenerator::ComputeBounds() {
    bounds_ = VertexListBounds(vertices_);
}

// The bounds are recomputed after moving the vertices because StretchTo works from them.
void StrokeGenerator::Transform(const Matrix2x4& m) {
    TransformVertexList(vertices_, m);
    ComputeBounds();
}

Matrix2x4& StrokeGenerator::StretchTo(Matrix2x4& result, float x1, float y1, float x2, float y2) {
    return StretchVertexList(vertices_, bounds_, result, x1, y1, x2, y2);
}

uint32_t StrokeGenerator::GetMesh(uint32_t, TessMesh& out) const {
    out = TessMesh{0, 1, 0, 0, 0, 0, vertices_.Size()};
    return vertices_.Size();
}

// The caller keeps the same query between calls; its cursor tells where to go on, and a result of
// 0 means that all vertices have been read.
uint32_t StrokeGenerator::GetVertices(TessMesh& query, TessVertex* out, uint32_t max) const {
    uint32_t copied = 0;
    uint32_t i = query.cursor;
    for (; i < vertices_.Size() && copied < max; ++i, ++copied) {
        const OutVertex& v = vertices_[i];
        TessVertex& t = out[copied];
        t.x = v.x;
        t.y = v.y;
        t.index = 0;
        t.style1 = v.style;
        t.style2 = 0;
        t.flags = v.inner ? 2 : 0;
    }
    query.cursor = i;
    return copied;
}

void StrokeGenerator::GetTrianglesI16(uint32_t, uint16_t* out, uint32_t first, uint32_t count) const {
    // triangles_ is a flat list with three entries per triangle, so first and count are multiplied
    // by 3 when copying. A range past the end is shortened.
    const uint32_t total = triangles_.Size() / 3;
    if (first >= total)
        return;
    if (count > total - first)
        count = total - first;
    for (uint32_t k = 0; k < count * 3; ++k)
        out[k] = uint16_t(triangles_[first * 3 + k]);
}

} // namespace Render
} // namespace Rediduduv
