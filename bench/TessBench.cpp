// Fill tessellation against the GLU tessellator on the same flattened input: (a) a 200-edge
// star with the even-odd rule, (b) 1,000 overlapping circles as one non-zero fill, (c) a
// glyph-like outline set of 5,000 quadratic curves with the non-zero rule, (d, e) one path of
// 1,000 and 10,000 points scribbled across a square (the exact sweep of d shows what such a
// path cost before the row fallback). Each iteration feeds the points, tessellates and reads
// the triangles back.
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "render/math/GeometryFlatten.h"
#include "render/tess/Tessellator.h"

namespace {

using namespace Rediduduv::Render;

struct Contour {
    std::vector<PointF> pts; // closed: last point equals the first
};

struct Input {
    std::vector<Contour> contours;
    int rule; // 0 non-zero, 1 even-odd
};

uint32_t NextRandom(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}
float RandomIn(uint32_t& s, float lo, float hi) {
    return lo + (hi - lo) * float(NextRandom(s) & 0xFFFF) / 65535.0f;
}

// The star polygon {200/37}: one closed path of 200 edges crossing each other 7,200 times.
Input Star() {
    Input in{{}, 1};
    Contour c;
    const int n = 200, step = 37;
    for (int i = 0; i <= n; ++i) {
        double a = 2 * M_PI * double((i * step) % n) / n;
        c.pts.push_back(PointF(float(500 + 480 * std::cos(a)), float(500 + 480 * std::sin(a))));
    }
    in.contours.push_back(c);
    return in;
}

Input Circles() {
    Input in{{}, 0};
    uint32_t seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        float cx = RandomIn(seed, 0, 1000), cy = RandomIn(seed, 0, 1000), r = RandomIn(seed, 5, 60);
        Contour c;
        const int segs = 24;
        for (int k = 0; k <= segs; ++k) {
            double a = 2 * M_PI * (k % segs) / segs;
            c.pts.push_back(PointF(float(cx + r * std::cos(a)), float(cy + r * std::sin(a))));
        }
        in.contours.push_back(c);
    }
    return in;
}

// Collects flattened curve points.
struct PointSink {
    std::vector<PointF>* pts;
    float GetLastX() const { return pts->back().x; }
    float GetLastY() const { return pts->back().y; }
    void AddVertex(float x, float y) { pts->push_back(PointF(x, y)); }
};

// 100 glyph-like shapes in a row of text, each an outer outline of 30 quadratic curves and a
// counter (hole) of 20 running the other way: 5,000 curves, flattened once.
Input Glyphs() {
    Input in{{}, 0};
    ToleranceParams tol;
    uint32_t seed = 777;
    for (int g = 0; g < 100; ++g) {
        float ox = float(g % 20) * 50.0f, oy = float(g / 20) * 70.0f;
        for (int part = 0; part < 2; ++part) {
            const int curves = part == 0 ? 30 : 20;
            const float r = part == 0 ? 22.0f : 9.0f;
            const float dir = part == 0 ? 1.0f : -1.0f;
            Contour c;
            PointSink sink{&c.pts};
            auto at = [&](double a, float rr) {
                return PointF(ox + 25 + rr * float(std::cos(a)), oy + 30 + 1.3f * rr * float(std::sin(a)));
            };
            c.pts.push_back(at(0, r));
            for (int k = 0; k < curves; ++k) {
                double a0 = dir * 2 * M_PI * k / curves, a1 = dir * 2 * M_PI * (k + 1) / curves;
                float wobble = RandomIn(seed, 0.8f, 1.25f);
                PointF ctrl = at((a0 + a1) / 2, r * wobble);
                PointF end = k + 1 == curves ? c.pts.front() : at(a1, r * RandomIn(seed, 0.9f, 1.1f));
                FlattenQuadraticCurve(sink, tol, ctrl.x, ctrl.y, end.x, end.y);
            }
            c.pts.back() = c.pts.front();
            in.contours.push_back(c);
        }
    }
    return in;
}

// n points anywhere in a square as one closed non-zero path: scribbled art at its worst,
// nearly every edge crossing many others.
Input Crisscross(int n) {
    Input in{{}, 0};
    uint32_t seed = 4242;
    Contour c;
    for (int i = 0; i < n; ++i)
        c.pts.push_back(PointF(RandomIn(seed, 0, 1000), RandomIn(seed, 0, 1000)));
    c.pts.push_back(c.pts.front());
    in.contours.push_back(c);
    return in;
}

const Input& Case(int which) {
    static const Input star = Star(), circles = Circles(), glyphs = Glyphs(), scribble = Crisscross(1000),
                       scribble10k = Crisscross(10000);
    const Input* cases[] = {&star, &circles, &glyphs, &scribble, &scribble10k};
    return *cases[which];
}

void Tessellate(benchmark::State& state, uint64_t workLimit) {
    const Input& in = Case(int(state.range(0)));
    ArenaAllocator work, out;
    Tessellator t(&work, &out);
    std::vector<TessVertex> verts(256);
    std::vector<uint16_t> idx;
    size_t tris = 0;
    for (auto _ : state) {
        t.Clear();
        t.SetFillRule(in.rule);
        t.SetEdgeAAWidth(0);
        t.SetToleranceParams(ToleranceParams());
        t.SetWorkLimit(workLimit);
        for (const Contour& c : in.contours) {
            for (const PointF& p : c.pts)
                t.AddVertex(p.x, p.y);
            t.FinalizePath(0, 1, false, false);
        }
        t.Tessellate(false);
        tris = 0;
        for (uint32_t m = 0; m < t.GetMeshCount(); ++m) {
            TessMesh mesh;
            t.GetMesh(m, mesh);
            while (t.GetVertices(mesh, verts.data(), 256))
                ;
            uint32_t n = t.GetMeshTriCount(m);
            idx.resize(size_t(n) * 3);
            t.GetTrianglesI16(m, idx.data(), 0, n);
            tris += n;
        }
        benchmark::DoNotOptimize(idx.data());
    }
    state.counters["triangles"] = double(tris);
    state.counters["work"] = double(t.GetSweepWork());
    state.counters["rows"] = t.DrewOnRows() ? 1 : 0;
}

void RunTessellator(benchmark::State& state) {
    Tessellate(state, 0);
}

// The exact sweep however long it takes: the time a crossing path cost before rows.
void RunTessellatorExact(benchmark::State& state) {
    Tessellate(state, ~uint64_t(0));
}

struct GluSink {
    std::deque<GLdouble> combined; // combine vertices, stable addresses
    std::vector<const GLdouble*> out;
};

void GLAPIENTRY GluBegin(GLenum, void*) {}
void GLAPIENTRY GluEnd(void*) {}
void GLAPIENTRY GluEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY GluVertex(void* v, void* data) {
    static_cast<GluSink*>(data)->out.push_back(static_cast<const GLdouble*>(v));
}
void GLAPIENTRY GluCombine(GLdouble coords[3], void* [4], GLfloat[4], void** outData, void* data) {
    auto* sink = static_cast<GluSink*>(data);
    for (int i = 0; i < 3; ++i)
        sink->combined.push_back(coords[i]);
    *outData = &sink->combined[sink->combined.size() - 3];
}

void RunGlu(benchmark::State& state) {
    const Input& in = Case(int(state.range(0)));
    std::vector<std::vector<GLdouble>> coords;
    for (const Contour& c : in.contours) {
        std::vector<GLdouble> v;
        for (size_t i = 0; i + 1 < c.pts.size(); ++i) { // GLU closes contours itself
            v.push_back(c.pts[i].x);
            v.push_back(c.pts[i].y);
            v.push_back(0);
        }
        coords.push_back(std::move(v));
    }
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(GluBegin));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(GluEnd));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(GluVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(GluCombine));
    // An edge-flag callback makes GLU emit plain triangles, as our tessellator does.
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(GluEdgeFlag));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, in.rule ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0, 0, 1);
    GluSink sink;
    for (auto _ : state) {
        sink.combined.clear();
        sink.out.clear();
        gluTessBeginPolygon(tess, &sink);
        for (auto& v : coords) {
            gluTessBeginContour(tess);
            for (size_t i = 0; i < v.size(); i += 3)
                gluTessVertex(tess, &v[i], &v[i]);
            gluTessEndContour(tess);
        }
        gluTessEndPolygon(tess);
        benchmark::DoNotOptimize(sink.out.data());
    }
    state.counters["triangles"] = double(sink.out.size() / 3);
    gluDeleteTess(tess);
}

BENCHMARK(RunTessellator)->DenseRange(0, 4)->ArgName("case")->Unit(benchmark::kMicrosecond);
BENCHMARK(RunTessellatorExact)->Arg(3)->ArgName("case")->Unit(benchmark::kMicrosecond);
BENCHMARK(RunGlu)->DenseRange(0, 3)->ArgName("case")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
