// TessDistanceEdges: the anti-aliased edges of a single style taken from distances instead of a
// band: the outline's vertices move out onto its offset and each triangle touching the outline
// gets corners of its own carrying up to two ramps. Works on a tessellator's output; its thread.
#pragma once

#include <cstdint>

#include "render/tess/Tessellator.h"

namespace Rediduduv {
namespace Render {

class TessDistanceEdges {
public:
    explicit TessDistanceEdges(Tessellator& tess);

    // True when every triangle could be shaded. False where the outline does not allow it; the
    // triangles and vertices may then have been changed (the caller puts them back), and the
    // tessellator has failed when memory ran out.
    bool Run();

private:
    static constexpr uint32_t kNone = Tessellator::kNone;
    static constexpr uint8_t kInside = 0, kMoved = 1, kKept = 2;
    using TriangleArray = Tessellator::TriangleArray;

    // A ramp of a triangle: 0 on a line, rising inwards (n is the line's unit normal into the fill).
    struct Ramp {
        PointF p, n;
        float At(const PointF& q) const { return (q.x - p.x) * n.x + (q.y - p.y) * n.y; }
    };
    // A corner of a triangle being rewritten: where it stands and which outline vertex it is.
    struct Corner {
        PointF p;
        uint32_t vertex;         // the outline vertex it stands for; kNone for a point inside the fill
        uint32_t onEdge = kNone; // a cut of an outline edge: that edge (by its start)
    };
    // A triangle's corners with the ramps that shade it (255 where a ramp is not used).
    struct Shaded {
        Corner c[3];
        uint8_t ramp[2][3];
        uint32_t ramps;
    };
    // The corners of the triangle on an outline edge, for the gaps at kept vertices.
    struct EdgeTriangle {
        Corner from, to, far;
    };

    // The outline as next/prev links; false where a vertex lies on it twice.
    bool LinkOutline();
    // Where each outline vertex moves to (pushed, normal, split, kind).
    bool PlaceOffsets();
    // Flips diagonals of convex pairs towards the empty-circle triangulation.
    bool FlipDiagonals();
    // Cuts triangles whose corners want more than two ramps, with their neighbours.
    bool CutTriangles();
    // pass 0 checks every triangle touching the outline, pass 1 writes them.
    bool ShadeTriangles(int pass);
    // The triangles that close the gaps at kept vertices; pass as above.
    bool FillGaps(int pass);
    // Outline vertices no triangle keeps leave every mesh; second ramps are sized.
    bool DropUnusedVertices();

    PointF At(uint32_t v) const;
    PointF Inward(uint32_t from) const;
    PointF Offset(uint32_t from, uint32_t v) const;
    bool IsEdge(uint32_t x, uint32_t y) const;
    uint32_t EdgeOf(const Corner& x, const Corner& y) const;
    bool Shade(const Corner (&c)[3], const Ramp* given, Shaded& out) const;
    bool ShadeParts(const Corner (&c)[3], Shaded* parts, uint32_t& partCount) const;
    Corner CornerOf(const uint32_t (&idx)[3], int k) const;
    bool Write(const Shaded& s, const TessTriangle& like, const TessVertex& model, TessTriangle& out);
    static float Area(const PointF& a, const PointF& b, const PointF& c);

    Tessellator& t_;
    uint32_t swept_;                   // outline and sweep vertices; grows with the points the cuts add
    float bandWidth_;                  // twice the edge width: the band's outer side
    ArenaArray<uint32_t> next_, prev_; // outline links (kNone off the outline)
    ArenaArray<uint8_t> kind_;
    ArenaArray<PointF> pushed_, normal_; // where a vertex moves; the outward normal there
    ArenaArray<uint8_t> split_;          // a kept vertex whose two edges end on their own offsets
    ArenaArray<EdgeTriangle> opposite_;  // by the edge's start
    uint32_t extraMesh_ = 0;             // the mesh the gaps' triangles join
    uint32_t meshCount_ = 0;
};

} // namespace Render
} // namespace Rediduduv
