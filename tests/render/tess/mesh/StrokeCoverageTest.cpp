// Strokes whose edges take their coverage from distances: the meshes the provider writes are
// shaded here on the CPU the way the edge program shades them (interpolated ramps, their screen
// gradients, the same combination) and compared pixel by pixel with the same strokes drawn with
// the band of triangles, and with their coverage counted on a fine grid; triangle counts fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/primitives/MeshVertexOutput.h"
#include "render/shape/ShapeDataStyles.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/MeshGenerator.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"

namespace Rediduduv {
namespace Render {
namespace {

using RIr::ShapeLineStyle;
using RIr::ShapePathBuilder;

// Keeps what a provider writes: per range, positions, the edge factor and the second ramp.
class MeshOutput : public VertexOutput {
public:
    struct Vertex {
        PointF p;
        float edge, second;
        uint8_t secondByte;
    };
    struct Range {
        std::vector<Vertex> vertices;
        std::vector<uint16_t> indices;
    };
    bool Begin(uint32_t vc, uint32_t ic, const Matrix2x4& m) override {
        const VertexFillRange one{vc, ic, nullptr, 0, 0, 0};
        return BeginFills(&one, 1, m);
    }
    bool BeginFills(const VertexFillRange* fills, uint32_t n, const Matrix2x4& m) override {
        matrix = m;
        ranges.assign(n, Range{});
        for (uint32_t i = 0; i < n; ++i) {
            ranges[i].vertices.assign(fills[i].VertexCount, Vertex{});
            ranges[i].indices.assign(fills[i].IndexCount, 0);
        }
        return true;
    }
    bool TakesSeveralRanges() const override { return true; }
    void End() override {}
    void SetVertices(uint32_t fill, uint32_t first, const void* data, uint32_t count) override {
        ASSERT_LT(fill, ranges.size());
        const uint8_t* p = static_cast<const uint8_t*>(data);
        std::vector<Vertex>& vs = ranges[fill].vertices;
        for (uint32_t i = 0; i < count && first + i < vs.size(); ++i, p += 12) {
            int16_t xy[2];
            std::memcpy(xy, p, 4);
            Vertex& v = vs[first + i];
            v.p = matrix.Transform(PointF(float(xy[0]), float(xy[1])));
            v.edge = p[8] / 255.0f;
            v.second = p[10] / 255.0f;
            v.secondByte = p[10];
        }
    }
    void SetIndices(uint32_t fill, uint32_t first, const uint16_t* data, uint32_t count) override {
        ASSERT_LT(fill, ranges.size());
        std::vector<uint16_t>& is = ranges[fill].indices;
        for (uint32_t i = 0; i < count && first + i < is.size(); ++i)
            is[first + i] = data[i];
    }
    void SetOpaqueIndexCount(uint32_t fill, uint32_t count, float) override {
        if (fill == 0)
            opaqueIndices = count;
    }
    uint32_t Triangles() const {
        uint32_t n = 0;
        for (const Range& r : ranges)
            n += uint32_t(r.indices.size() / 3);
        return n;
    }
    // Triangles marked for coverage from distances (a full second ramp on the last corner).
    uint32_t DistanceTriangles() const {
        uint32_t n = 0;
        for (const Range& r : ranges)
            for (size_t t = 0; t + 2 < r.indices.size(); t += 3)
                n += r.vertices[r.indices[t + 2]].secondByte == 255;
        return n;
    }

    // The area of the first range's opaque triangles (drawn first, without blending).
    double OpaqueArea() const {
        double sum = 0.0;
        if (ranges.empty())
            return sum;
        const Range& r = ranges[0];
        for (size_t t = 0; t + 2 < opaqueIndices && t + 2 < r.indices.size(); t += 3) {
            const PointF a = r.vertices[r.indices[t]].p, b = r.vertices[r.indices[t + 1]].p,
                         c = r.vertices[r.indices[t + 2]].p;
            sum += std::fabs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y)) * 0.5;
        }
        return sum;
    }

    Matrix2x4 matrix;
    std::vector<Range> ranges;
    uint32_t opaqueIndices = 0;
};

// The edge program's coverage of one pixel by one triangle, given the interpolated ramps and
// their gradients in pixels.
float EdgeCoverage(bool byDistance, float a, float b, PointF ga, PointF gb) {
    if (!byDistance)
        return a;
    const float la = std::hypot(ga.x, ga.y), lb = std::hypot(gb.x, gb.y);
    const float ca = la > 1e-7f ? std::clamp(a / la, 0.0f, 1.0f) : 1.0f;
    const float cb = lb > 1e-7f ? std::clamp(b / lb, 0.0f, 1.0f) : 1.0f;
    const float k = la > 1e-7f && lb > 1e-7f ? (ga.x * gb.x + ga.y * gb.y) / (la * lb) : 0.0f;
    const float p = ca * cb;
    return k < 0.0f ? p + (std::max(ca + cb - 1.0f, 0.0f) - p) * -k : p + (std::min(ca, cb) - p) * k;
}

// Alpha of every pixel of a w x h image (pixel centres at +0.5) with each triangle drawn over
// the last (source over), as the device blends a stroke's triangles.
std::vector<float> Shade(const MeshOutput& out, int w, int h, size_t range = 0) {
    std::vector<float> alpha(size_t(w) * h, 0.0f);
    if (range >= out.ranges.size())
        return alpha;
    const MeshOutput::Range& mesh = out.ranges[range];
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const MeshOutput::Vertex* v[3] = {&mesh.vertices[mesh.indices[t]],
                                          &mesh.vertices[mesh.indices[t + 1]],
                                          &mesh.vertices[mesh.indices[t + 2]]};
        const bool byDistance = v[2]->secondByte == 255;
        const PointF e1(v[1]->p.x - v[0]->p.x, v[1]->p.y - v[0]->p.y),
            e2(v[2]->p.x - v[0]->p.x, v[2]->p.y - v[0]->p.y);
        const float det = e1.x * e2.y - e1.y * e2.x;
        if (std::fabs(det) < 1e-9f)
            continue;
        auto gradient = [&](float f0, float f1, float f2) {
            const float d1 = f1 - f0, d2 = f2 - f0;
            return PointF((d1 * e2.y - d2 * e1.y) / det, (e1.x * d2 - e2.x * d1) / det);
        };
        const PointF ga = gradient(v[0]->edge, v[1]->edge, v[2]->edge);
        const PointF gb = gradient(v[0]->second, v[1]->second, v[2]->second);
        const float minX = std::min({v[0]->p.x, v[1]->p.x, v[2]->p.x}),
                    maxX = std::max({v[0]->p.x, v[1]->p.x, v[2]->p.x});
        const float minY = std::min({v[0]->p.y, v[1]->p.y, v[2]->p.y}),
                    maxY = std::max({v[0]->p.y, v[1]->p.y, v[2]->p.y});
        for (int y = std::max(0, int(std::floor(minY))); y < std::min(h, int(std::ceil(maxY)) + 1); ++y) {
            for (int x = std::max(0, int(std::floor(minX))); x < std::min(w, int(std::ceil(maxX)) + 1); ++x) {
                // Off the centre by a hair, so that a centre on an edge two triangles share goes
                // to one of them, as the device's fill rule has it.
                const PointF q(x + 0.5f + 1.3e-4f - v[0]->p.x, y + 0.5f + 2.9e-4f - v[0]->p.y);
                const float s = (q.x * e2.y - q.y * e2.x) / det, u = (e1.x * q.y - e1.y * q.x) / det;
                if (s < 0.0f || u < 0.0f || s + u > 1.0f)
                    continue;
                auto at = [&](float f0, float f1, float f2) { return f0 + s * (f1 - f0) + u * (f2 - f0); };
                const float c = EdgeCoverage(byDistance, at(v[0]->edge, v[1]->edge, v[2]->edge),
                                             at(v[0]->second, v[1]->second, v[2]->second), ga, gb);
                float& dst = alpha[size_t(y) * w + x];
                dst = c + dst * (1.0f - c);
            }
        }
    }
    return alpha;
}

struct StrokeCase {
    const char* name;
    float width;
    std::vector<PointF> points; // a polyline, closed when the last point is the first
    uint32_t flags = 0;         // joins and caps (ShapeLineStyle); 0 round
};

// The stroke's layer tessellated with edge anti-aliasing, with coverage from distances or not.
MeshOutput Tessellate(const StrokeCase& c, bool byDistance) {
    Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
    const uint32_t line = b->AddLineStyle(c.width, 0.0f);
    b->GetLineStyleRecord(line)->colour = 0xFF000000u;
    b->GetLineStyleRecord(line)->flags = c.flags;
    b->BeginPath(0, 0, line);
    b->MoveTo(c.points[0].x, c.points[0].y);
    for (size_t i = 1; i < c.points.size(); ++i)
        b->LineTo(c.points[i].x, c.points[i].y);
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = AdoptRef(new ShapeMeshProviderImpl(b.Get(), nullptr));
    const uint32_t kept = ShapeMeshProviderImpl::GetDistanceCoverage();
    ShapeMeshProviderImpl::SetDistanceCoverage(byDistance ? ShapeMeshProviderImpl::kDistanceStrokes : 0);
    MeshGenerator gen;
    MeshOutput out;
    EXPECT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out,
                                   ShapeMeshProviderImpl::kMeshEdgeAA))
        << c.name;
    ShapeMeshProviderImpl::SetDistanceCoverage(kept);
    return out;
}

const std::vector<StrokeCase>& Cases() {
    static const std::vector<StrokeCase> cases = {
        {"straight 3 px", 3.0f, {{10.3f, 20.2f}, {70.6f, 31.7f}}},
        {"zigzag 1.5 px",
         1.5f,
         {{8.2f, 30.0f}, {18.2f, 16.0f}, {28.2f, 30.0f}, {38.2f, 16.0f}, {48.2f, 30.0f}}},
        {"zigzag 3 px",
         3.0f,
         {{8.2f, 30.0f}, {18.2f, 16.0f}, {28.2f, 30.0f}, {38.2f, 16.0f}, {48.2f, 30.0f}}},
        {"square outline 2 px",
         2.0f,
         {{10.0f, 10.0f}, {54.0f, 10.0f}, {54.0f, 54.0f}, {10.0f, 54.0f}, {10.0f, 10.0f}}},
        {"gentle arc 4 px",
         4.0f,
         {{10.0f, 40.0f}, {20.0f, 30.0f}, {32.0f, 25.0f}, {44.0f, 25.0f}, {56.0f, 30.0f}, {66.0f, 40.0f}}},
        // Sharp outward corners: mitred joins and square caps, bevelled joins.
        {"zigzag 3 px mitred",
         3.0f,
         {{8.2f, 30.0f}, {18.2f, 16.0f}, {28.2f, 30.0f}, {38.2f, 16.0f}, {48.2f, 30.0f}},
         ShapeLineStyle::kJoinMiter | 0x80 | 0x200},
        {"square outline 2 px mitred",
         2.0f,
         {{10.0f, 10.0f}, {54.0f, 10.0f}, {54.0f, 54.0f}, {10.0f, 54.0f}, {10.0f, 10.0f}},
         ShapeLineStyle::kJoinMiter},
        {"zigzag 3 px bevelled", 3.0f, {{8.2f, 30.0f}, {18.2f, 16.0f}, {28.2f, 30.0f}, {38.2f, 16.0f}}, 0x10},
    };
    return cases;
}

// Each pixel's share of a 16 x 16 grid of its points that inside(x, y) takes in.
template <class Inside> std::vector<float> CountOnGrid(int w, int h, Inside&& inside) {
    std::vector<float> alpha(size_t(w) * h, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int in = 0;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i)
                    in += inside(x + (i + 0.5f) / 16.0f, y + (j + 0.5f) / 16.0f);
            alpha[size_t(y) * w + x] = in / 256.0f;
        }
    return alpha;
}

// A picture b against the band's a: the largest difference and how many pass 24 levels, leaving
// out pixels where b is nearer the counted coverage than a; and each one's summed error.
struct Difference {
    float worst = 0.0f;
    int over = 0, at = 0;
    double errBand = 0, errDist = 0;
};
Difference Compare(const std::vector<float>& a, const std::vector<float>& b,
                   const std::vector<float>& truth) {
    Difference r;
    for (size_t i = 0; i < truth.size(); ++i) {
        r.errBand += std::fabs(a[i] - truth[i]);
        r.errDist += std::fabs(b[i] - truth[i]);
        const float d = std::fabs(a[i] - b[i]);
        if (std::fabs(b[i] - truth[i]) < std::fabs(a[i] - truth[i]))
            continue; // nearer the counted coverage than the band
        r.over += d > 24.0f / 255.0f;
        if (d > r.worst)
            r.worst = d, r.at = int(i);
    }
    return r;
}

// The stroke's coverage of each pixel counted on a 16 x 16 grid: the points within half the width
// of the polyline (round joins and caps), which the provider moves by a quarter pixel.
std::vector<float> Counted(const StrokeCase& c, int w, int h) {
    const float r = c.width * 0.5f;
    auto near = [&](float px, float py) {
        for (size_t i = 0; i + 1 < c.points.size(); ++i) {
            const PointF a(c.points[i].x + 0.25f, c.points[i].y + 0.25f),
                b(c.points[i + 1].x + 0.25f, c.points[i + 1].y + 0.25f);
            const float dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
            const float t = l > 0.0f ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / l, 0.0f, 1.0f) : 0.0f;
            if (std::hypot(px - a.x - t * dx, py - a.y - t * dy) <= r)
                return true;
        }
        return false;
    };
    return CountOnGrid(w, h, near);
}

// Against the band's picture: no pixel further from it than 40 levels, at most three past 24,
// except where the result is nearer the counted coverage than the band's (the band over-covers
// the tip of a join drawn as one corner, where the counted coverage is nil); against the counted
// coverage no worse than twice the band's summed error; at most three fifths of the triangles.
// The sweep's triangles meet these outlines at one vertex all along a thin part, the case a
// ramp of the triangle's own edges alone misses. Mitred joins and square caps keep the band.
TEST(StrokeCoverage, StaysWithinToleranceOfTheBandWithFewerTriangles) {
    constexpr int kW = 80, kH = 64;
    for (const StrokeCase& c : Cases()) {
        const MeshOutput band = Tessellate(c, false), dist = Tessellate(c, true);
        ASSERT_GT(band.Triangles(), 0u) << c.name;
        EXPECT_EQ(band.DistanceTriangles(), 0u) << c.name;
        // Square corners (mitred joins, square caps) keep the band.
        const bool square = (c.flags & ShapeLineStyle::kJoinMask) == ShapeLineStyle::kJoinMiter ||
                            (c.flags & (ShapeLineStyle::kStartCapMask | ShapeLineStyle::kEndCapMask));
        EXPECT_EQ(dist.DistanceTriangles() > 0, !square) << c.name;
        const std::vector<float> a = Shade(band, kW, kH), b = Shade(dist, kW, kH);
        // Round joins and caps only: the counted coverage knows no other.
        const std::vector<float> truth = c.flags == 0 ? Counted(c, kW, kH) : a;
        const Difference diff = Compare(a, b, truth);
        const float worst = diff.worst;
        const int over = diff.over, at = diff.at;
        const double errBand = diff.errBand, errDist = diff.errDist;
        SCOPED_TRACE(testing::Message()
                     << c.name << ": triangles " << band.Triangles() << " -> " << dist.Triangles()
                     << ", worst " << worst * 255.0f << " at (" << at % kW << ", " << at / kW << "), " << over
                     << " over 24, error " << errBand << " -> " << errDist);
        EXPECT_LE(worst * 255.0f, 40.0f);
        EXPECT_LE(over, 3);
        if (c.flags == 0) {
            EXPECT_LE(errDist, 2.0 * errBand);
        }
        if (!square) {
            EXPECT_LE(dist.Triangles() * 5, band.Triangles() * 3);
        }
    }
}

struct FillCase {
    const char* name;
    std::vector<std::vector<PointF>> loops; // closed polygons of one fill, even-odd
    int strayPixels = 40; // pixels whose shade may stray more than 24 levels from the count
};

std::vector<PointF> Polygon(float cx, float cy, float r, int sides, float turn = 0.0f) {
    std::vector<PointF> out;
    for (int i = 0; i < sides; ++i) {
        const float a = turn + 6.2831853f * float(i) / float(sides);
        out.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return out;
}

MeshOutput TessellateFill(const FillCase& c, uint32_t distanceKinds) {
    Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
    const uint32_t fill = b->AddFillStyle(0xFF000000u);
    for (const std::vector<PointF>& loop : c.loops) {
        b->BeginPath(fill, 0, 0);
        b->MoveTo(loop[0].x, loop[0].y);
        for (size_t i = 1; i <= loop.size(); ++i)
            b->LineTo(loop[i % loop.size()].x, loop[i % loop.size()].y);
        b->EndPath();
    }
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = AdoptRef(new ShapeMeshProviderImpl(b.Get(), nullptr));
    const uint32_t kept = ShapeMeshProviderImpl::GetDistanceCoverage();
    ShapeMeshProviderImpl::SetDistanceCoverage(distanceKinds);
    MeshGenerator gen;
    MeshOutput out;
    EXPECT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out,
                                   ShapeMeshProviderImpl::kMeshEdgeAA))
        << c.name;
    ShapeMeshProviderImpl::SetDistanceCoverage(kept);
    return out;
}

// The fill's coverage of each pixel counted on a 16 x 16 grid (even-odd over its loops).
std::vector<float> CountedFill(const FillCase& c, int w, int h) {
    auto inside = [&](float px, float py) {
        bool in = false;
        for (const std::vector<PointF>& loop : c.loops)
            for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++)
                if ((loop[i].y > py) != (loop[j].y > py) &&
                    px < loop[j].x + (py - loop[j].y) * (loop[i].x - loop[j].x) / (loop[i].y - loop[j].y))
                    in = !in;
        return in;
    };
    return CountOnGrid(w, h, inside);
}

// Layers of one fill keep the band whatever the strokes' switch says (the same mesh, no triangle
// with ramps from distances), and the band's shading stays near the counted coverage: convex
// outlines, a disc, inward corners, a hole and a sharp corner.
TEST(StrokeCoverage, FillsOfOneStyleKeepTheBand) {
    constexpr int kW = 80, kH = 64;
    const std::vector<FillCase> cases = {
        {"rectangle", {{{10.3f, 12.6f}, {60.8f, 12.6f}, {60.8f, 40.2f}, {10.3f, 40.2f}}}},
        {"turned rectangle", {{{20.0f, 8.0f}, {60.0f, 24.0f}, {50.0f, 49.0f}, {10.0f, 33.0f}}}},
        {"pentagon", {Polygon(40.3f, 31.6f, 18.0f, 5, 0.2f)}},
        {"rectangle 1.2 px high", {{{10.3f, 20.4f}, {60.8f, 20.4f}, {60.8f, 21.6f}, {10.3f, 21.6f}}}},
        {"disc of 32 sides", {Polygon(40.2f, 31.7f, 22.0f, 32)}},
        {"L shape",
         {{{10.5f, 10.5f}, {30.5f, 10.5f}, {30.5f, 40.5f}, {60.5f, 40.5f}, {60.5f, 55.5f}, {10.5f, 55.5f}}}},
        {"square with a hole",
         {Polygon(40.0f, 32.0f, 26.0f, 4, 0.3f), Polygon(40.0f, 32.0f, 12.0f, 4, 0.9f)}},
        // Its point is narrower than two pixels for 7.5 pixels, where the band's sides overlap.
        {"sharp triangle", {{{10.0f, 30.0f}, {70.0f, 22.0f}, {70.0f, 38.0f}}}, 48},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshOutput band = TessellateFill(c, 0),
                         withStrokes = TessellateFill(c, ShapeMeshProviderImpl::kDistanceStrokes);
        ASSERT_GT(band.Triangles(), 0u);
        EXPECT_EQ(withStrokes.DistanceTriangles(), 0u);
        ASSERT_EQ(withStrokes.ranges.size(), band.ranges.size());
        EXPECT_EQ(withStrokes.ranges[0].indices, band.ranges[0].indices);
        const std::vector<float> a = Shade(band, kW, kH), truth = CountedFill(c, kW, kH);
        float worst = 0.0f;
        int over = 0;
        for (size_t i = 0; i < truth.size(); ++i) {
            const float d = std::fabs(a[i] - truth[i]);
            worst = std::max(worst, d);
            over += d > 24.0f / 255.0f;
        }
        // Inside and outside exact; at the edges within what a ramp a pixel wide gives a pixel
        // an edge crosses at an angle, and a corner's fan a little more.
        EXPECT_LE(worst * 255.0f, 100.0f);
        EXPECT_LE(over, c.strayPixels);
    }
}

// A stroke under a pixel wide keeps the band (its two sides overlap across it), and so does a
// stroke when the switch is off: the same mesh either way.
TEST(StrokeCoverage, HairlinesAndTheSwitchKeepTheBand) {
    const StrokeCase hairline{"hairline", 0.5f, {{8.2f, 30.0f}, {18.2f, 16.0f}, {28.2f, 30.0f}}};
    const MeshOutput band = Tessellate(hairline, false), dist = Tessellate(hairline, true);
    EXPECT_EQ(dist.DistanceTriangles(), 0u);
    ASSERT_EQ(dist.Triangles(), band.Triangles());
    EXPECT_EQ(dist.ranges[0].indices, band.ranges[0].indices);
}

// Over scales and widths of one curve with a cusp: an outline the tessellator cannot shade by
// distances gives exactly the band's mesh (what it cut and flipped on the way is put back), and
// one it can takes fewer triangles than the band.
TEST(StrokeCoverage, RefusedOutlinesGiveTheBandsMesh) {
    for (float scale : {0.6f, 0.8f, 1.0f, 1.2f, 1.5f, 2.0f, 2.5f, 3.0f}) {
        for (float width : {1.0f, 3.0f, 6.0f}) {
            MeshOutput out[2];
            for (int byDistance = 0; byDistance < 2; ++byDistance) {
                Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
                const uint32_t line = b->AddLineStyle(width, 0.0f);
                b->GetLineStyleRecord(line)->colour = 0xFF000000u;
                b->BeginPath(0, 0, line);
                b->MoveTo(-24, 10);
                b->QuadTo(-12, -20, 0, 10);
                b->QuadTo(12, -20, 24, 10);
                b->EndShape();
                Ptr<ShapeMeshProviderImpl> p = AdoptRef(new ShapeMeshProviderImpl(b.Get(), nullptr));
                Matrix2x4 m = Matrix2x4::Scaling(scale, scale);
                m.M[0][3] = 40;
                m.M[1][3] = 30;
                const uint32_t kept = ShapeMeshProviderImpl::GetDistanceCoverage();
                ShapeMeshProviderImpl::SetDistanceCoverage(
                    byDistance ? ShapeMeshProviderImpl::kDistanceStrokes : 0);
                MeshGenerator gen;
                EXPECT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, m, 0.0f, &out[byDistance],
                                               ShapeMeshProviderImpl::kMeshEdgeAA));
                ShapeMeshProviderImpl::SetDistanceCoverage(kept);
            }
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", width " << width);
            ASSERT_EQ(out[0].ranges.size(), 1u);
            ASSERT_EQ(out[1].ranges.size(), 1u);
            if (out[1].DistanceTriangles() == 0) {
                EXPECT_EQ(out[1].ranges[0].indices, out[0].ranges[0].indices);
                EXPECT_EQ(out[1].ranges[0].vertices.size(), out[0].ranges[0].vertices.size());
            } else {
                EXPECT_LT(out[1].Triangles(), out[0].Triangles());
            }
        }
    }
}

// Fills keep the band: two fills meeting along a seam are shaded by both factors across it, so
// that drawn over each other they leave no pixel of the seam short of full coverage.
TEST(StrokeCoverage, FillsAndTheirSeamsKeepTheBand) {
    Ptr<ShapePathBuilder> b = AdoptRef(new ShapePathBuilder);
    const uint32_t red = b->AddFillStyle(0xFFFF0000u), blue = b->AddFillStyle(0xFF0000FFu);
    // Two rectangles on either side of the edge x = 30.4.
    b->BeginPath(red, blue, 0);
    b->MoveTo(30.4f, 10.2f);
    b->LineTo(30.4f, 40.6f);
    b->EndPath();
    b->BeginPath(0, red, 0);
    b->MoveTo(30.4f, 10.2f);
    b->LineTo(10.2f, 10.2f);
    b->LineTo(10.2f, 40.6f);
    b->LineTo(30.4f, 40.6f);
    b->EndPath();
    b->BeginPath(blue, 0, 0);
    b->MoveTo(30.4f, 10.2f);
    b->LineTo(50.6f, 10.2f);
    b->LineTo(50.6f, 40.6f);
    b->LineTo(30.4f, 40.6f);
    b->EndShape();
    Ptr<ShapeMeshProviderImpl> p = AdoptRef(new ShapeMeshProviderImpl(b.Get(), nullptr));
    MeshGenerator gen;
    MeshOutput out;
    ASSERT_TRUE(p->TessellateLayer(&gen, ToleranceParams(), 0, Matrix2x4::Identity, 0.0f, &out,
                                   ShapeMeshProviderImpl::kMeshEdgeAA));
    ASSERT_GT(out.Triangles(), 0u);
    EXPECT_EQ(out.DistanceTriangles(), 0u);
    constexpr int kW = 64, kH = 48;
    std::vector<float> all(size_t(kW) * kH, 0.0f);
    for (size_t r = 0; r < out.ranges.size(); ++r) {
        const std::vector<float> one = Shade(out, kW, kH, r);
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = one[i] + all[i] * (1.0f - one[i]);
    }
    for (int y = 12; y < 39; ++y)
        for (int x = 28; x < 33; ++x)
            EXPECT_GE(all[size_t(y) * kW + x], 0.99f) << x << ", " << y;
}

} // namespace
} // namespace Render
} // namespace Rediduduv
