// TessMultiStyleBand: the anti-aliased edges of fills of several styles: every outline vertex
// gets a point pulled into each adjoining fill and pushed into each adjoining empty region;
// piece triangles move onto the points of their fill, and bands join the points across each
// border and round each vertex where three or more regions meet. Works on a tessellator's
// output; its thread.
#pragma once

#include <cstdint>

#include "render/tess/Tessellator.h"

namespace Rediduduv {
namespace Render {

class TessMultiStyleBand {
public:
    // swept: the vertices the sweep made (the outline's); later ones are copies.
    TessMultiStyleBand(Tessellator& tess, uint32_t swept);

    void Run();

private:
    static constexpr uint32_t kNone = Tessellator::kNone;
    using TriangleArray = Tessellator::TriangleArray;

    struct Edge {
        uint32_t from, to, style; // the style's piece lies on the side the outline turns to; bit 31
                                  // drops the edge
        uint32_t piece;
    };
    struct Ray {
        double angle;
        uint32_t neighbour;
        uint32_t before, after; // styles of the wedges on either side (0 empty)
        uint32_t point;         // point of the sector the wedge after the ray belongs to
    };
    struct Point {
        float x, y;
        uint32_t owner;  // outline vertex it was pulled from
        uint32_t pulled; // moved back towards its vertex by the repair
    };
    // A corner between a fill and empty space whose band points stand where they were put: its
    // edges' bands end square across their edges, and a fan round the vertex shades it by the
    // part of the pixel there inside the fill.
    struct Corner {
        uint32_t vertex, style;
        uint32_t convex, reflex; // points of the sector under and over half a turn
        uint32_t across[2];      // the convex point mirrored in each edge, in the reflex sector
        bool convexFilled;
        uint8_t weight; // part of a turn the fill takes at the vertex, of 255
    };
    // A piece triangle whose corners move onto points.
    struct Moved {
        uint32_t mesh, tri;
        uint32_t p[3]; // points (kNone: the corner stays)
        float sign;
    };

    // Each piece's outline as edges, those run along and back dropped; false when there are none.
    bool CollectEdges();
    // Every edge as a ray at each end, in angle order round each vertex.
    bool BuildRays();
    // A point per sector between two border rays.
    bool PlacePoints();
    uint32_t NewPoint(uint32_t v, uint32_t r0, uint32_t r1, bool inner);
    // Piece triangles' corners onto the points of the sector they lie in.
    bool MoveTriangles();
    // Points that turn a triangle over go back towards their vertices.
    bool RepairTurns();
    void Position(const Moved& mv, int k, float& x, float& y) const;
    // Corners between a fill and empty space shaded by a fan.
    bool FindCorners();
    // Output records of the points; interior triangles onto them.
    bool WriteRecords();
    void AddBorderBands();
    void AddCornerFans();
    // Where three or more regions meet.
    void AddJunctionFans();
    // Copies no triangle uses leave every mesh.
    void DropUnusedCopies();

    uint32_t PointBefore(uint32_t v, uint32_t r) const;
    uint32_t RayAt(uint32_t v, double a) const;
    uint32_t RayTo(uint32_t v, uint32_t nb) const;
    uint32_t Fresh(uint32_t mesh, float x, float y, uint32_t s1, uint32_t s2, uint32_t flags);
    void Emit(uint32_t mesh, uint32_t a, uint32_t b, uint32_t c);
    bool OneComplex(uint32_t mesh) const;

    Tessellator& t_;
    const uint32_t swept_;
    const float width_;
    ArenaPagedArray<Edge, 16, 16> edges_;
    uint32_t edgeCount_ = 0;
    ArenaArray<uint32_t> start_; // a vertex's first ray
    ArenaArray<Ray> rays_;
    ArenaArray<uint32_t> fill_; // a vertex's ray count
    ArenaPagedArray<Point, 16, 16> points_;
    ArenaPagedArray<Moved, 16, 16> moved_;
    ArenaPagedArray<Corner, 16, 16> corners_;
    ArenaArray<uint32_t> crossBefore_, crossAfter_; // a ray's band end on that side
    ArenaArray<uint32_t> record_;                   // a point's output vertex
};

} // namespace Render
} // namespace Rediduduv
