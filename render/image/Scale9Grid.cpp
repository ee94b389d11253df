// Scale9Grid: the region matrices map each region of the bounds' parallelogram in the world so
// that the margins keep their grid-space widths along the world edges.

#include "render/image/Scale9Grid.h"

#include <algorithm>
#include <cmath>

#include "render/tree_cache/Scale9KeyRecord.h"

namespace Rediduduv {
namespace Render {

// Setup reads all four members, so they must be set before it runs.
Scale9Grid::Scale9Grid(const RectF& rect, const Matrix2x4& viewMatrix, const Matrix2x4& shapeMatrix,
                       const RectF& bounds)
    : rect_(rect), viewMatrix_(viewMatrix), shapeMatrix_(shapeMatrix), bounds_(bounds) {
    Setup(nullptr);
}

Scale9Grid::Scale9Grid(const Scale9KeyRecord& record, const Matrix2x4& extra)
    : rect_(record.Grid), viewMatrix_(record.NodeMatrix), shapeMatrix_(record.Accumulated),
      bounds_(record.Bounds) {
    Setup(&extra);
}

// The region matrices end in world space, with the view matrix already in them. This inverse leads
// back from the world through grid space to content space, so that the caller can apply its own
// transforms without applying the view twice.
void Scale9Grid::Setup(const Matrix2x4* extra) {
    inverseMatrix_.SetInverse(viewMatrix_);
    Matrix2x4 shapeInverse;
    shapeInverse.SetInverse(shapeMatrix_);
    inverseMatrix_.Append(shapeInverse);
    if (extra)
        inverseMatrix_.Append(*extra);
    ComputeRegions();
}

void Scale9Grid::ComputeRegions() {
    const float sx1 = rect_.x1, sy1 = rect_.y1, sx2 = rect_.x2, sy2 = rect_.y2;
    // Works on copies, so bounds_ keeps its values. An edge on or inside its grid line moves 0.9
    // outside it: with sx1 = 10, a bx1 of 12 becomes 9.1. Without this a margin could have no
    // width or a negative one, and its region no usable mapping.
    float bx1 = bounds_.x1, by1 = bounds_.y1, bx2 = bounds_.x2, by2 = bounds_.y2;
    // Every margin at least 0.9 wide.
    if (bx1 >= sx1)
        bx1 = sx1 - 0.9f;
    if (by1 >= sy1)
        by1 = sy1 - 0.9f;
    if (sx2 >= bx2)
        bx2 = sx2 + 0.9f;
    if (sy2 >= by2)
        by2 = sy2 + 0.9f;

    // o is the world position of the bounds' top-left corner, t and s the world vectors along its
    // top and left edges. They carry any rotation or skew of the view matrix.
    const PointF o = viewMatrix_.Transform(PointF(bx1, by1));
    const PointF tEnd = viewMatrix_.Transform(PointF(bx2, by1));
    const PointF sEnd = viewMatrix_.Transform(PointF(bx1, by2));
    const PointF t(tEnd.x - o.x, tEnd.y - o.y), s(sEnd.x - o.x, sEnd.y - o.y);
    float w = std::sqrt(t.x * t.x + t.y * t.y);
    float h = std::sqrt(s.x * s.x + s.y * s.y);
    // Keeps the divisions below defined when the view matrix flattens an edge to nothing.
    if (w == 0.0f)
        w = 0.001f;
    if (h == 0.0f)
        h = 0.001f;

    // Each margin as a fraction of the world edge, its width taken unscaled from grid space. With
    // margins of 10, bounds 100 wide and a view scale of 3, w is 300 and fl is 10 / 300, so the
    // margin covers 10 world units instead of 30 and the centre takes the other 280.
    float fl = (sx1 - bx1) / w, fr = (bx2 - sx2) / w, ft = (sy1 - by1) / h, fb = (by2 - sy2) / h;
    // Margins wider than the content share it, leaving the centre a sliver.
    if (fl + fr > 1.0f) {
        // The extra 0.05 keeps the centre's width above zero. For fl = 0.8 and fr = 0.6, d is
        // 1.45, the margins become about 0.552 and 0.414, and the centre keeps about 0.034.
        float d = fl + fr + 0.05f;
        fl /= d;
        fr /= d;
    }
    if (ft + fb > 1.0f) {
        float d = ft + fb + 0.05f;
        ft /= d;
        fb /= d;
    }
    // xs and ys hold the grid lines in grid space, us and hs the same lines as fractions of the
    // world edges. Entries with equal index must describe the same line.
    const float xs[4] = {bx1, sx1, sx2, bx2};
    const float ys[4] = {by1, sy1, sy2, by2};
    const float us[4] = {0.0f, fl, 1.0f - fr, 1.0f};
    const float hs[4] = {0.0f, ft, 1.0f - fb, 1.0f};
    auto world = [&](float u, float v) { return PointF(o.x + u * t.x + v * s.x, o.y + u * t.y + v * s.y); };
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            // Three corners fix an affine map, and the fourth follows. Both arrays must list them
            // in the same order.
            const PointF from[3] = {PointF(xs[c], ys[r]), PointF(xs[c + 1], ys[r]),
                                    PointF(xs[c + 1], ys[r + 1])};
            const PointF to[3] = {world(us[c], hs[r]), world(us[c + 1], hs[r]), world(us[c + 1], hs[r + 1])};
            // Neighbouring regions map the ends of their shared edge to the same world points, so
            // the pieces meet without gaps.
            regionMatrices_[3 * r + c].SetParallelogramToParallelogram(from, to);
        }
    }
    // Region codes are tested against the grid rectangle itself; the 0.9 adjustment affects only
    // the outer edges.
    innerRect_ = rect_;
}

// An inverted rectangle can set opposite bits: with y1 = 10 and y2 = 0, y = 5 gives 8 + 2 = 10,
// which GetRegionOfCode sends to region 0.
uint32_t Scale9Grid::GetRegionCode(float x, float y) const {
    uint32_t code = 0;
    if (y < innerRect_.y1)
        code |= 8;
    if (y > innerRect_.y2)
        code |= 2;
    if (x < innerRect_.x1)
        code |= 4;
    if (x > innerRect_.x2)
        code |= 1;
    return code;
}

uint32_t Scale9Grid::GetRegionOfCode(uint32_t code) {
    switch (code) {
    case 0:
        return 4;
    case 1:
        return 5;
    case 2:
        return 7;
    case 3:
        return 8;
    case 4:
        return 3;
    case 6:
        return 6;
    case 8:
        return 1;
    case 9:
        return 2;
    case 12:
        return 0;
    default:
        return 0;
    }
}

// The shape matrix takes the point to grid space, where its region is chosen; the region matrix
// takes it to the world and the inverse matrix back. Points outside the bounds use the matrix of
// the nearest margin, extended.
uint32_t Scale9Grid::TransformPoint(float x, float y, PointF* out) const {
    PointF q = shapeMatrix_.Transform(PointF(x, y));
    uint32_t code = GetRegionCode(q.x, q.y);
    PointF r = regionMatrices_[GetRegionOfCode(code)].Transform(q);
    if (out)
        *out = inverseMatrix_.Transform(r);
    return code;
}

RectF Scale9Grid::TransformBounds(const RectF& rect) const {
    PointF p[4];
    TransformPoint(rect.x1, rect.y1, &p[0]);
    TransformPoint(rect.x2, rect.y1, &p[1]);
    TransformPoint(rect.x2, rect.y2, &p[2]);
    TransformPoint(rect.x1, rect.y2, &p[3]);
    // Starts from a real corner, so the origin is not drawn into the result.
    RectF out(p[0].x, p[0].y, p[0].x, p[0].y);
    for (const PointF& q : p) {
        out.x1 = std::min(out.x1, q.x);
        out.y1 = std::min(out.y1, q.y);
        out.x2 = std::max(out.x2, q.x);
        out.y2 = std::max(out.y2, q.y);
    }
    return out;
}

namespace {

// One vertex as seen by one region. A vertex on a grid line has several records that share its
// index.
struct Scale9SortRecord {
    uint32_t code;
    uint32_t vertex;
    float key;
};

// Reduces an entry to its sign, so -0.02 gives -1; values within 0.00001 of zero pass unchanged.
float Scale9FlipEntry(float a) {
    if (a <= -0.00001f)
        return -1.0f;
    if (a >= 0.00001f)
        return 1.0f;
    return a;
}

} // namespace

// All cutting is done in grid space, where the grid lines are parallel to the axes; the vertices
// move to their final positions in the last loop.
void Scale9Grid::BuildMesh(Scale9Mesh* mesh, const RectF& rect, const Matrix2x4& fillMatrix,
                           const Matrix2x4& imageMatrix) const {
    mesh->vertexCount = 0;
    mesh->indexCount = 0;
    const PointF c[4] = {
        shapeMatrix_.Transform(PointF(rect.x1, rect.y1)), shapeMatrix_.Transform(PointF(rect.x2, rect.y1)),
        shapeMatrix_.Transform(PointF(rect.x2, rect.y2)), shapeMatrix_.Transform(PointF(rect.x1, rect.y2))};
    // The image matrix's axis directions, applied about the centre of the unit square.
    Matrix2x4 flip;
    // With -1 in M[0][0] and 1 in M[1][1], x becomes (x - 0.5) * -1 + 0.5 = 1 - x, which mirrors
    // the image inside the unit square instead of moving it out.
    flip.M[0][0] = Scale9FlipEntry(imageMatrix.M[0][0]);
    flip.M[0][1] = Scale9FlipEntry(imageMatrix.M[0][1]);
    flip.M[1][0] = Scale9FlipEntry(imageMatrix.M[1][0]);
    flip.M[1][1] = Scale9FlipEntry(imageMatrix.M[1][1]);
    Matrix2x4 toCentre, fromCentre;
    toCentre.M[0][3] = toCentre.M[1][3] = -0.5f;
    fromCentre.M[0][3] = fromCentre.M[1][3] = 0.5f;
    Matrix2x4 u;
    u.SetProduct3(toCentre, flip, fromCentre);
    Matrix2x4 fill;
    fill.SetProduct(u, fillMatrix);
    Matrix2x4 tex;
    const PointF unit[3] = {PointF(0, 0), PointF(1, 0), PointF(1, 1)};
    // Takes a grid-space point to its place in the unit square and on through the fill, so points
    // made by cutting get the texture coordinates that belong to their position.
    tex.SetParallelogramToParallelogram(c, unit);
    tex.Append(fill);

    // 4 corners, 4 edges x 4 lines x 2 sides, and 4 inner corners x 4 regions make 52 records. The
    // vertices number at most 4 + 16 + 4 = 24, which is kMaxVertices.
    Scale9SortRecord records[52];
    uint32_t recordCount = 0;
    auto addVertex = [&](PointF p, PointF uv) {
        Scale9Mesh::Vertex& v = mesh->vertices[mesh->vertexCount];
        v = Scale9Mesh::Vertex{p.x, p.y, uv.x, uv.y};
        return mesh->vertexCount++;
    };
    auto addRecord = [&](uint32_t code, uint32_t vertex) { records[recordCount++] = {code, vertex, 0.0f}; };
    const PointF unitCorners[4] = {PointF(0, 0), PointF(1, 0), PointF(1, 1), PointF(0, 1)};
    for (uint32_t i = 0; i < 4; ++i)
        addRecord(GetRegionCode(c[i].x, c[i].y), addVertex(c[i], fill.Transform(unitCorners[i])));

    const float sx1 = innerRect_.x1, sy1 = innerRect_.y1, sx2 = innerRect_.x2, sy2 = innerRect_.y2;
    // Half the inner size, used to step off a grid line into the regions on its two sides.
    const float hw = (sx2 - sx1) * 0.5f, hh = (sy2 - sy1) * 0.5f;
    struct Line {
        bool horizontal;
        float value;
    };
    const Line lines[4] = {{true, sy1}, {false, sx2}, {true, sy2}, {false, sx1}};
    for (uint32_t e = 0; e < 4; ++e) {
        const PointF p = c[e], q = c[(e + 1) & 3];
        const float dx = q.x - p.x, dy = q.y - p.y;
        for (const Line& line : lines) {
            // An edge nearly parallel to the line is skipped, which also avoids a division by
            // almost zero.
            float det = line.horizontal ? dy : dx;
            if (std::fabs(det) < 0.001f)
                continue;
            // From (0, 0) to (100, 50) with a horizontal line at 10, t is 10 / 50 = 0.2 and the
            // cut lies at (20, 10).
            float t = ((line.horizontal ? line.value - p.y : line.value - p.x)) / det;
            // The tolerance keeps a corner that lies on the line despite rounding.
            if (t < -0.00001f || t > 1.00001f)
                continue;
            PointF at(p.x + t * dx, p.y + t * dy);
            uint32_t vertex = addVertex(at, tex.Transform(at));
            if (line.horizontal) {
                // A point on the line would count only for the inner side, so the code is taken
                // half an inner height to each side. For an inner rectangle from 20 to 60, a cut
                // at 20 is tested at 40 (middle row) and 0 (top row).
                addRecord(GetRegionCode(at.x, at.y + hh), vertex);
                addRecord(GetRegionCode(at.x, at.y - hh), vertex);
            } else {
                addRecord(GetRegionCode(at.x + hw, at.y), vertex);
                addRecord(GetRegionCode(at.x - hw, at.y), vertex);
            }
        }
    }

    const PointF inner[4] = {PointF(sx1, sy1), PointF(sx2, sy1), PointF(sx2, sy2), PointF(sx1, sy2)};
    // The codes of the four regions that meet at each inner corner, in the order of inner.
    const uint32_t innerCodes[4][4] = {{0, 4, 12, 8}, {1, 0, 8, 9}, {3, 2, 0, 1}, {2, 6, 4, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        bool allLow = true, allHigh = true;
        for (uint32_t e = 0; e < 4; ++e) {
            const PointF p = c[e], q = c[(e + 1) & 3];
            // The corner lies in the shape if it is on the same side of all four edges. Either
            // sign is accepted because a mirroring shape matrix reverses the winding; a zero, on
            // the edge, fits both.
            float cross = (q.x - p.x) * (inner[i].y - p.y) - (q.y - p.y) * (inner[i].x - p.x);
            allLow = allLow && cross <= 0.0f;
            allHigh = allHigh && cross >= 0.0f;
        }
        if (!allLow && !allHigh)
            continue;
        uint32_t vertex = addVertex(inner[i], tex.Transform(inner[i]));
        for (uint32_t code : innerCodes[i])
            addRecord(code, vertex);
    }

    // Brings the records of each region together, so that each run of equal codes is one polygon.
    std::stable_sort(records, records + recordCount,
                     [](const Scale9SortRecord& a, const Scale9SortRecord& b) { return a.code < b.code; });
    for (uint32_t first = 0; first < recordCount;) {
        uint32_t end = first;
        while (end < recordCount && records[end].code == records[first].code)
            ++end;
        uint32_t n = end - first;
        if (n >= 3) {
            float mx = 0.0f, my = 0.0f;
            for (uint32_t i = first; i < end; ++i) {
                mx += mesh->vertices[records[i].vertex].x;
                my += mesh->vertices[records[i].vertex].y;
            }
            mx /= float(n);
            my /= float(n);
            // Pseudo-angle around the centroid: a fan in this order covers the convex region.
            for (uint32_t i = first; i < end; ++i) {
                float dx = mesh->vertices[records[i].vertex].x - mx,
                      dy = mesh->vertices[records[i].vertex].y - my;
                // d runs from -0.5 to 0.5 and replaces an arctangent. The key is -1 at the left,
                // -0.5 where dy is negative and dx 0, 0 at the right, 0.5 where dy is positive and
                // dx 0, and nears 1 back at the left. A point on the centroid gets 0, avoiding 0 /
                // 0.
                float s = 2.0f * (dx * dx + dy * dy);
                float d = s == 0.0f ? 0.0f : dx * std::fabs(dx) / s;
                records[i].key = s == 0.0f ? 0.0f : (dy > 0.0f ? 1.0f - d : d) - 0.5f;
            }
            std::stable_sort(
                records + first, records + end,
                [](const Scale9SortRecord& a, const Scale9SortRecord& b) { return a.key < b.key; });
            // n points give n - 2 triangles, all sharing the first point; points that coincide
            // only add triangles without area.
            for (uint32_t k = first + 2; k < end && mesh->indexCount + 3 <= Scale9Mesh::kMaxIndices; ++k) {
                mesh->indices[mesh->indexCount++] = uint16_t(records[first].vertex);
                mesh->indices[mesh->indexCount++] = uint16_t(records[k - 1].vertex);
                mesh->indices[mesh->indexCount++] = uint16_t(records[k].vertex);
            }
        }
        first = end;
    }

    // Must come last, as the cuts and the centroids need grid-space positions. Each vertex moves
    // once even when regions share it: on a grid line the neighbouring matrices agree, so the
    // region chosen makes no difference.
    for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
        Scale9Mesh::Vertex& v = mesh->vertices[i];
        PointF r = regionMatrices_[GetRegionOfCode(GetRegionCode(v.x, v.y))].Transform(PointF(v.x, v.y));
        PointF out = inverseMatrix_.Transform(r);
        v.x = out.x;
        v.y = out.y;
    }
}

// Measures how long a unit vector along the diagonal becomes in each region, then averages without
// regard to region size. A region stretched by 3 in x and 1 in y gives sqrt(4.5 + 0.5), about
// 2.24.
float Scale9Grid::GetAverageScale() const {
    float sum = 0.0f;
    for (const Matrix2x4& m : regionMatrices_) {
        float dx = (m.M[0][0] + m.M[0][1]) * 0.70710677f, dy = (m.M[1][0] + m.M[1][1]) * 0.70710677f;
        sum += std::sqrt(dx * dx + dy * dy);
    }
    return sum / float(kRegionCount);
}

// The top row is enough, since the horizontal mapping depends only on the column. Columns scaled
// by 1, 4 and 1 average 2.
float Scale9Grid::GetAverageXScale() const {
    float sum = 0.0f;
    for (uint32_t i : {0u, 1u, 2u}) {
        const Matrix2x4& m = regionMatrices_[i];
        sum += std::sqrt(m.M[0][0] * m.M[0][0] + m.M[1][0] * m.M[1][0]);
    }
    return sum / 3.0f;
}

// Likewise the left column stands for all rows, measured by the length of the transformed y axis.
float Scale9Grid::GetAverageYScale() const {
    float sum = 0.0f;
    for (uint32_t i : {0u, 3u, 6u}) {
        const Matrix2x4& m = regionMatrices_[i];
        sum += std::sqrt(m.M[0][1] * m.M[0][1] + m.M[1][1] * m.M[1][1]);
    }
    return sum / 3.0f;
}

} // namespace Render
} // namespace Rediduduv
