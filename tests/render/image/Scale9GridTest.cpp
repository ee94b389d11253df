// The scale-9 grid's region matrices worked by hand: identity, margins kept under a stretch,
// bounds on the grid pushed out, oversized margins sharing the width; points and bounds.
#include <gtest/gtest.h>

#include "kernel/ref/Ptr.h"
#include "render/image/Scale9Grid.h"
#include "render/tree_cache/Scale9KeyRecord.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

const RectF kGrid(10, 10, 90, 90);
const RectF kBounds(0, 0, 100, 100);

Matrix2x4 ScaleX(float sx) {
    Matrix2x4 m;
    m.M[0][0] = sx;
    return m;
}

// The world position of a content point: the grid's transform, then the view matrix.
PointF World(const Scale9Grid& grid, const Matrix2x4& view, float x, float y) {
    PointF p;
    grid.TransformPoint(x, y, &p);
    return view.Transform(p);
}

} // namespace

TEST(Scale9Grid, IdentityLeavesEveryPointInPlace) {
    Ptr<Scale9Grid> grid = AdoptRef(new Scale9Grid(kGrid, Matrix2x4(), Matrix2x4(), kBounds));
    for (uint32_t r = 0; r < 9; ++r) {
        const Matrix2x4& m = grid->GetRegionMatrix(r);
        EXPECT_NEAR(m.M[0][0], 1, 1e-5) << r;
        EXPECT_NEAR(m.M[1][1], 1, 1e-5) << r;
        EXPECT_NEAR(m.M[0][1], 0, 1e-5) << r;
        EXPECT_NEAR(m.M[1][0], 0, 1e-5) << r;
        EXPECT_NEAR(m.M[0][3], 0, 1e-4) << r;
        EXPECT_NEAR(m.M[1][3], 0, 1e-4) << r;
    }
    struct Case {
        float x, y;
        uint32_t code;
    } cases[] = {{5, 5, 12},  {50, 5, 8}, {95, 5, 9},  {5, 50, 4},  {50, 50, 0},
                 {95, 50, 1}, {5, 95, 6}, {50, 95, 2}, {95, 95, 3}, {10, 90, 0}};
    for (const Case& c : cases) {
        PointF p;
        EXPECT_EQ(grid->TransformPoint(c.x, c.y, &p), c.code);
        EXPECT_NEAR(p.x, c.x, 1e-4);
        EXPECT_NEAR(p.y, c.y, 1e-4);
    }
    EXPECT_NEAR(grid->GetAverageScale(), 1, 1e-5);
    EXPECT_NEAR(grid->GetAverageXScale(), 1, 1e-5);
    EXPECT_NEAR(grid->GetAverageYScale(), 1, 1e-5);
}

TEST(Scale9Grid, StretchKeepsTheMargins) {
    // World width 200: margins 10 / 200 of it; the middle takes (200 - 20) / 80 = 2.25.
    Matrix2x4 view = ScaleX(2);
    Ptr<Scale9Grid> grid = AdoptRef(new Scale9Grid(kGrid, view, Matrix2x4(), kBounds));
    EXPECT_NEAR(grid->GetRegionMatrix(0).M[0][0], 1, 1e-5);
    EXPECT_NEAR(grid->GetRegionMatrix(1).M[0][0], 2.25, 1e-5);
    EXPECT_NEAR(grid->GetRegionMatrix(2).M[0][0], 1, 1e-5);
    EXPECT_NEAR(grid->GetRegionMatrix(3).M[1][1], 1, 1e-5);
    EXPECT_NEAR(grid->GetAverageXScale(), (1 + 2.25 + 1) / 3.0, 1e-5);
    EXPECT_NEAR(World(*grid, view, 5, 5).x, 5, 1e-4);     // left margin at its size
    EXPECT_NEAR(World(*grid, view, 95, 50).x, 195, 1e-3); // right margin 5 from the edge
    EXPECT_NEAR(World(*grid, view, 50, 50).x, 10 + 40 * 2.25, 1e-3);
    // Bounds come back in the space the view matrix takes: world 5..195 over 2.
    RectF b = grid->TransformBounds(RectF(5, 5, 95, 95));
    EXPECT_NEAR(b.x1, 2.5, 1e-4);
    EXPECT_NEAR(b.x2, 97.5, 1e-3);
    EXPECT_NEAR(b.y1, 5, 1e-4);
    EXPECT_NEAR(b.y2, 95, 1e-3);
}

TEST(Scale9Grid, BoundsOnTheGridArePushedOut) {
    Ptr<Scale9Grid> grid = AdoptRef(new Scale9Grid(kGrid, Matrix2x4(), Matrix2x4(), kGrid));
    // Margins of 0.9: the corner region maps 9.1..10 onto itself.
    PointF corner = grid->GetRegionMatrix(0).Transform(PointF(9.1f, 9.1f));
    EXPECT_NEAR(corner.x, 9.1, 1e-4);
    EXPECT_NEAR(corner.y, 9.1, 1e-4);
    PointF inner = grid->GetRegionMatrix(0).Transform(PointF(10, 10));
    EXPECT_NEAR(inner.x, 10, 1e-4);
    EXPECT_NEAR(grid->GetRegionMatrix(0).M[0][0], 1, 1e-4);
    EXPECT_NEAR(grid->GetRegionMatrix(4).M[0][0], 1, 1e-4);
}

TEST(Scale9Grid, OversizedMarginsShareTheWidth) {
    // World width 10: fl = fr = 1, each divided by 2.05; the centre keeps 0.05 / 2.05.
    Ptr<Scale9Grid> grid = AdoptRef(new Scale9Grid(kGrid, ScaleX(0.1f), Matrix2x4(), kBounds));
    EXPECT_NEAR(grid->GetRegionMatrix(0).M[0][0], 1 / 2.05, 1e-5);
    EXPECT_NEAR(grid->GetRegionMatrix(2).M[0][0], 1 / 2.05, 1e-5);
    EXPECT_NEAR(grid->GetRegionMatrix(1).M[0][0], 10 * (0.05 / 2.05) / 80, 1e-6);
    EXPECT_NEAR(grid->GetRegionMatrix(3).M[1][1], 1, 1e-5); // y unscaled
}

TEST(Scale9Grid, KeyRecordFormAppliesTheExtraMatrixLast) {
    Scale9KeyRecord record;
    record.Grid = kGrid;
    record.Bounds = kBounds;
    record.NodeMatrix = ScaleX(2);
    Matrix2x4 extra;
    extra.M[1][3] = 7;
    Ptr<Scale9Grid> grid = AdoptRef(new Scale9Grid(record, extra));
    PointF p;
    EXPECT_EQ(grid->TransformPoint(95, 50, &p), 1u);
    EXPECT_NEAR(p.x, 97.5, 1e-3); // world 195 back through the node matrix
    EXPECT_NEAR(p.y, 57, 1e-4);
}

TEST(Scale9Grid, BuildMeshInsideTheCentre) {
    Ptr<Scale9Grid> grid = AdoptRef(new Scale9Grid(kGrid, Matrix2x4(), Matrix2x4(), kBounds));
    Scale9Mesh mesh;
    grid->BuildMesh(&mesh, RectF(30, 30, 70, 70), Matrix2x4(), Matrix2x4());
    ASSERT_EQ(mesh.vertexCount, 4u);
    ASSERT_EQ(mesh.indexCount, 6u);
    const uint16_t expected[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(mesh.indices[i], expected[i]);
    EXPECT_FLOAT_EQ(mesh.vertices[2].x, 70);
    EXPECT_FLOAT_EQ(mesh.vertices[2].u, 1);
    EXPECT_FLOAT_EQ(mesh.vertices[2].v, 1);
}

TEST(Scale9Grid, BuildMeshOverTheWholeGridUnderAStretch) {
    Matrix2x4 view = ScaleX(2);
    Ptr<Scale9Grid> grid = AdoptRef(new Scale9Grid(kGrid, view, Matrix2x4(), kBounds));
    Scale9Mesh mesh;
    grid->BuildMesh(&mesh, kBounds, Matrix2x4(), Matrix2x4());
    EXPECT_EQ(mesh.vertexCount, 16u); // 4 corners, 8 cuts, 4 inner corners
    EXPECT_EQ(mesh.indexCount, 18u * 3);
    // The corners keep their size in the world: vertex 0 at the origin, the inner corner at 10.
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        PointF world = view.Transform(PointF(mesh.vertices[i].x, mesh.vertices[i].y));
        float u = mesh.vertices[i].u * 100, v = mesh.vertices[i].v * 100; // texture = content position
        float expectedX = u <= 10 ? u : u >= 90 ? 200 - (100 - u) : 10 + (u - 10) * 2.25f;
        EXPECT_NEAR(world.x, expectedX, 1e-3) << i;
        EXPECT_NEAR(world.y, v, 1e-3) << i;
    }
}
