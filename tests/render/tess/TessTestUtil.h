// Reading a tessellator's output back as plain triangles, and the exact reference fill of a
// set of polylines that the tessellation tests compare against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "render/tess/Tessellator.h"

namespace Rediduduv {
namespace Render {
namespace TessTest {

// One output triangle, widened to double so that the tests' own arithmetic adds little error.
struct Tri {
    double x[3], y[3];
    uint32_t style;
    uint32_t mesh;
    // Signed by winding: (0,0), (10,0), (0,10) gives 50 and the reverse order -50, so sums need
    // the absolute value.
    double Area() const { return 0.5 * ((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0])); }
    // Takes either winding but only strict insides. A point on an edge shared by two triangles is
    // in neither, so tests that count covers keep their samples off the edges.
    bool Contains(double px, double py) const {
        double d0 = (x[1] - x[0]) * (py - y[0]) - (y[1] - y[0]) * (px - x[0]);
        double d1 = (x[2] - x[1]) * (py - y[1]) - (y[2] - y[1]) * (px - x[1]);
        double d2 = (x[0] - x[2]) * (py - y[2]) - (y[0] - y[2]) * (px - x[2]);
        return (d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0);
    }
};

// The flags start true and can only be cleared, so one bad mesh marks the whole output.
struct Output {
    std::vector<Tri> tris;
    bool indicesInRange = true;
    bool meshesUnderLimit = true;
};

// Reads every mesh through the interface the renderer uses (GetMesh, GetVertices in batches,
// GetTrianglesI16) and checks that every index is below its mesh's vertex count.
inline Output Read(const Tessellator& t) {
    Output out;
    for (uint32_t m = 0; m < t.GetMeshCount(); ++m) {
        TessMesh mesh;
        uint32_t vc = t.GetMesh(m, mesh);
        if (vc > 0xFFFF)
            out.meshesUnderLimit = false;
        std::vector<TessVertex> verts;
        // A small batch makes larger meshes take several calls, each of which must go on where the
        // last ended: 16 vertices arrive as 7, 7 and 2, and a count of 0 ends the loop.
        TessVertex batch[7];
        while (uint32_t got = t.GetVertices(mesh, batch, 7))
            verts.insert(verts.end(), batch, batch + got);
        if (verts.size() != vc)
            out.indicesInRange = false;
        uint32_t tc = t.GetMeshTriCount(m);
        // The three extra slots hold a marker. If the call writes past the tc triangles asked for,
        // the first slot after them changes.
        std::vector<uint16_t> idx(size_t(tc) * 3 + 3, 0xEEEE);
        t.GetTrianglesI16(m, idx.data(), 0, tc);
        if (idx[size_t(tc) * 3] != 0xEEEE)
            out.indicesInRange = false;
        for (uint32_t i = 0; i < tc; ++i) {
            Tri tri;
            bool ok = true;
            for (int k = 0; k < 3; ++k) {
                uint16_t v = idx[size_t(i) * 3 + k];
                // The second test guards the read of verts when fewer vertices arrived than
                // GetMesh announced.
                if (v >= vc || v >= verts.size()) {
                    ok = false;
                    break;
                }
                tri.x[k] = verts[v].x;
                tri.y[k] = verts[v].y;
                // Each corner overwrites the style, so the third vertex's remains.
                tri.style = verts[v].style1;
            }
            if (!ok) {
                out.indicesInRange = false;
                continue;
            }
            tri.mesh = m;
            out.tris.push_back(tri);
        }
    }
    return out;
}

// Only consecutive points are joined, so a closed outline must repeat its first point at the end.
// Style 0 means empty.
struct Path {
    std::vector<std::pair<float, float>> pts;
    uint32_t left = 0, right = 0;
};

// The fill as the tessellator defines it: crossing an edge from left to right adds its
// direction to its left style's counter and subtracts it from its right style's; the visible
// style is the highest one the rule finds present.
struct Reference {
    struct Edge {
        double x0, y0, x1, y1;
        uint32_t a, b;
        int dir;
    };
    std::vector<Edge> edges;
    uint32_t maxStyle = 0;
    int rule = 0;

    Reference(const std::vector<Path>& paths, int fillRule) {
        // Rule 2 counts like rule 0, once its styles have been folded into 0 and 1 below.
        rule = fillRule == 2 ? 0 : fillRule;
        for (const Path& p : paths) {
            uint32_t a = p.left, b = p.right;
            // With equal styles on both sides a crossing would add and subtract the same amount.
            if (p.pts.size() < 2 || a == b)
                continue;
            if (fillRule == 2) {
                if ((a == 0) == (b == 0))
                    continue;
                a = a ? 1 : 0;
                b = b ? 1 : 0;
            }
            // Taken after the folding; counters are sized by it, so each edge's styles are valid
            // indices.
            maxStyle = std::max({maxStyle, a, b});
            for (size_t i = 0; i + 1 < p.pts.size(); ++i) {
                Edge e{p.pts[i].first, p.pts[i].second, p.pts[i + 1].first, p.pts[i + 1].second, a, b, 0};
                // A level edge never crosses a horizontal ray, and its zero height would be a
                // divisor in StyleAt and Areas.
                if (e.y0 == e.y1)
                    continue;
                e.dir = e.y1 > e.y0 ? 1 : -1;
                edges.push_back(e);
            }
        }
    }

    // Counter 0 is never looked at; a negative count is as present as a positive one.
    uint32_t Visible(const std::vector<int>& w) const {
        for (uint32_t s = maxStyle; s > 0; --s)
            if (w[s] != 0)
                return s;
        return 0;
    }
    // For a square with left 0 and right 1, running (0,0), (10,0), (10,10), (0,10), the side at x
    // = 0 has dir -1. Crossing it takes counter 1 from 0 to 1, and the side at x = 10 brings it
    // back to 0.
    void Cross(std::vector<int>& w, const Edge& e) const {
        if (rule != 0) {
            w[e.a] ^= 1;
            w[e.b] ^= 1;
        } else {
            w[e.a] += e.dir;
            w[e.b] -= e.dir;
        }
    }

    uint32_t StyleAt(double px, double py) const {
        std::vector<int> w(maxStyle + 1, 0);
        for (const Edge& e : edges) {
            double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
            // The lower end counts and the upper does not, so where two edges meet at py on the
            // way up, only one of them is crossed.
            if (py < lo || py >= hi)
                continue;
            double x = e.x0 + (py - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
            if (x < px)
                Cross(w, e);
        }
        return Visible(w);
    }

    // Level edges were dropped by the constructor and do not count here. Without edges the result
    // stays 1e300.
    double DistanceToEdges(double px, double py) const {
        double best = 1e300;
        for (const Edge& e : edges) {
            double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
            double t = ((px - e.x0) * dx + (py - e.y0) * dy) / (dx * dx + dy * dy);
            t = std::clamp(t, 0.0, 1.0);
            double ex = e.x0 + t * dx - px, ey = e.y0 + t * dy - py;
            best = std::min(best, std::sqrt(ex * ex + ey * ey));
        }
        return best;
    }

    // Exact area per style: between consecutive event heights (ends and crossings of edges)
    // the covered length is linear in y, so its value at the middle gives the slab's area.
    std::vector<double> Areas() const {
        std::vector<double> ys;
        for (const Edge& e : edges) {
            ys.push_back(e.y0);
            ys.push_back(e.y1);
        }
        for (size_t i = 0; i < edges.size(); ++i) {
            for (size_t j = i + 1; j < edges.size(); ++j) {
                const Edge& p = edges[i];
                const Edge& q = edges[j];
                double rx = p.x1 - p.x0, ry = p.y1 - p.y0, sx = q.x1 - q.x0, sy = q.y1 - q.y0;
                double den = rx * sy - ry * sx;
                // Parallel edges have no single crossing point, and their order from left to right
                // does not change.
                if (den == 0)
                    continue;
                double t = ((q.x0 - p.x0) * sy - (q.y0 - p.y0) * sx) / den;
                double u = ((q.x0 - p.x0) * ry - (q.y0 - p.y0) * rx) / den;
                // Crossings at the very ends are left out, since those heights are in the list
                // already. (0,0)-(10,10) and (0,10)-(10,0) give t = u = 0.5 and add height 5.
                if (t > 0 && t < 1 && u > 0 && u < 1)
                    ys.push_back(p.y0 + t * ry);
            }
        }
        // unique removes only neighbouring equals, so the sort has to come first.
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        std::vector<double> area(maxStyle + 1, 0.0);
        std::vector<std::pair<double, const Edge*>> xs;
        for (size_t k = 0; k + 1 < ys.size(); ++k) {
            double a = ys[k], b = ys[k + 1], ym = (a + b) * 0.5;
            xs.clear();
            for (const Edge& e : edges) {
                double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
                // Every edge end is an event height, so an edge spans the slab completely or not
                // at all.
                if (ym <= lo || ym >= hi)
                    continue;
                xs.push_back({e.x0 + (ym - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), &e});
            }
            // No edges cross inside a slab, so the order found at its middle holds for all of it.
            std::sort(xs.begin(), xs.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
            std::vector<int> w(maxStyle + 1, 0);
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                Cross(w, *xs[i].second);
                uint32_t s = Visible(w);
                // Slab height times the width at its middle: the triangle (0,0), (20,0), (10,10)
                // is 10 wide at y = 5, which gives 10 * 10 = 100.
                if (s)
                    area[s] += (b - a) * (xs[i + 1].first - xs[i].first);
            }
        }
        return area;
    }
};

// FinalizePath closes off each path's points before the next begins. Rule, band width and
// tolerance are the caller's to set, and so is the call to Tessellate afterwards.
inline void Feed(Tessellator& t, const std::vector<Path>& paths) {
    for (const Path& p : paths) {
        for (const auto& pt : p.pts)
            t.AddVertex(pt.first, pt.second);
        t.FinalizePath(p.left, p.right, false, false);
    }
}

} // namespace TessTest
} // namespace Render
} // namespace Rediduduv
