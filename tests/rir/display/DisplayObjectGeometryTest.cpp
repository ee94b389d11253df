/*
 * Checks how a display object keeps its geometry record and its matrix in step. Property setters
 * take pixels, percentages and degrees, update the record and recompose the matrix on the render
 * node; a matrix set directly is decomposed again when the properties are asked for. The tests
 * therefore look at both ends, with PeekGeomData for the record and GetMatrix, GetMatrix3D or the
 * world matrices for the result. Much of the weight is on input at the limits: NaN, infinity,
 * overflow, fractions of a twip and empty bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/context/tree/TreeNode.h"
#include "rir/display/DisplayObject.h"
#include "support/Numbers.h"
#include "support/fakes/FakeDisplayObjectMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Render::Matrix2x4;
using Rediduduv::Render::Matrix3x4;
using Rediduduv::Render::RectF;
using Rediduduv::Test::FakeDisplayObject;
using Rediduduv::Test::FakeDisplayObjectMovie;

namespace {

using Rediduduv::Test::kInf;

struct DisplayObjectGeometry : ::testing::Test {
    FakeDisplayObjectMovie movie;

    // Bounds are in twips, so the default object measures 5 by 5 pixels.
    Ptr<FakeDisplayObject> Make(DisplayObjectBase* parent = nullptr, RectF bounds = RectF(0, 0, 100, 100)) {
        return AdoptRef(new FakeDisplayObject(&movie, parent, bounds));
    }
};

// For results that went through sines, cosines or square roots; exact comparison is kept for
// matrices built from plain sums and products.
void ExpectMatrixNear(const Matrix2x4& actual, const Matrix2x4& expected, float tolerance = 1e-4f) {
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.M[i][j], expected.M[i][j], tolerance) << "[" << i << "][" << j << "]";
}

} // namespace

TEST_F(DisplayObjectGeometry, DecomposesTimelineMatrices) {
    // Scales are the lengths of the matrix columns and the rotation is the angle of the first one:
    // column (3, 4) has length 5, so 500%, at atan2(4, 3) = 53.13 degrees. Translations are cut
    // towards zero here, 10.7 to 10 and -10.7 to -10, unlike the x and y setters, which round
    // down.
    struct Case {
        Matrix2x4 m;
        int32_t x, y;
        double xScale, yScale, rotation;
    } cases[] = {
        {Matrix2x4::Identity, 0, 0, 100, 100, 0},
        {Matrix2x4::FromAffine(2, 0, 10.7f, 0, 0.5f, -10.7f), 10, -10, 200, 50, 0},
        {Matrix2x4::FromAffine(0, -2, 0, 2, 0, 0), 0, 0, 200, 200, 90},
        {Matrix2x4::FromAffine(-1, 0, 0, 0, -1, 0), 0, 0, 100, 100, 180},
        {Matrix2x4::FromAffine(3, 0, 0, 4, 1, 0), 0, 0, 500, 100, 53.13010235415598},
    };
    for (const Case& c : cases) {
        Ptr<FakeDisplayObject> o = Make();
        o->SetMatrix(c.m);
        GeomData g;
        o->GetGeomData(&g);
        EXPECT_EQ(g.x, c.x);
        EXPECT_EQ(g.y, c.y);
        EXPECT_NEAR(g.xScale, c.xScale, 1e-4);
        EXPECT_NEAR(g.yScale, c.yScale, 1e-4);
        EXPECT_NEAR(g.rotation, c.rotation, 1e-4);
        EXPECT_EQ(g.baseMatrix, c.m);
        EXPECT_EQ(g.zScale, 100.0);            // left at the caller's default
        EXPECT_EQ(o->PeekGeomData(), nullptr); // reading makes no record
    }
}

TEST_F(DisplayObjectGeometry, XAndYRoundDownToTwips) {
    // Pixels times 20, rounded down: 10.56 gives 211.2, kept as 211 and answered as 10.55, and
    // -0.01 gives -0.2, kept as -1. Infinities of either sign become 0.
    struct Case {
        double pixels;
        int32_t twips;
        double answer;
    } cases[] = {{10.56, 211, 10.55}, {-0.01, -1, -0.05}, {kInf, 0, 0}, {-kInf, 0, 0}, {3, 60, 3}};
    for (const Case& c : cases) {
        Ptr<FakeDisplayObject> o = Make();
        o->SetX(c.pixels);
        o->SetY(c.pixels);
        EXPECT_EQ(o->PeekGeomData()->x, c.twips) << c.pixels;
        EXPECT_DOUBLE_EQ(o->GetX(), c.answer) << c.pixels;
        EXPECT_DOUBLE_EQ(o->GetY(), c.answer) << c.pixels;
        EXPECT_EQ(o->GetMatrix().Tx(), float(c.twips));
        // Placing an object through a property takes it away from the timeline, which would
        // otherwise overwrite the position.
        EXPECT_FALSE(o->AcceptsTimelineMoves());
    }
}

TEST_F(DisplayObjectGeometry, NotANumberChangesNothing) {
    Ptr<FakeDisplayObject> o = Make();
    double nan = std::nan("");
    o->SetX(nan);
    o->SetY(nan);
    o->SetXScale(nan);
    o->SetYScale(nan);
    o->SetRotation(nan);
    o->SetWidth(nan);
    o->SetHeight(nan);
    o->SetZ(nan);
    o->SetZScale(nan);
    o->SetXRotation(nan);
    o->SetYRotation(nan);
    // The NaN check has to come before any side effect: no record, no render node, and the
    // timeline still moves the object.
    EXPECT_TRUE(o->AcceptsTimelineMoves());
    EXPECT_EQ(o->PeekGeomData(), nullptr);
    EXPECT_EQ(o->PeekRenderNode(), nullptr);
}

TEST_F(DisplayObjectGeometry, RotationIsWrappedOnlyForScriptTwo) {
    // With avmVersion 1 the angle is brought into -180 to 180 with both ends kept: 270 becomes
    // -90, 540 becomes 180 and -180 stays. With avmVersion 2 it is stored as given.
    struct Case {
        uint8_t avm;
        double degrees;
        double stored;
    } cases[] = {{1, 270, -90}, {2, 270, 270},   {1, -180, -180},
                 {1, 180, 180}, {2, -180, -180}, {1, 540, 180}};
    for (const Case& c : cases) {
        movie.avmVersion = c.avm;
        Ptr<FakeDisplayObject> o = Make();
        o->SetRotation(c.degrees);
        EXPECT_DOUBLE_EQ(o->GetRotation(), c.stored) << int(c.avm) << " " << c.degrees;
        // The unwrapped angle serves for both versions, since whole turns do not change the
        // matrix.
        float angle = float(c.degrees * 3.141592653589793 / 180.0);
        ExpectMatrixNear(o->GetMatrix(), Matrix2x4(std::cos(angle), -std::sin(angle), 0, 0, std::sin(angle),
                                                   std::cos(angle), 0, 0));
    }
}

TEST_F(DisplayObjectGeometry, ScaleKeepsTimelineSkew) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetMatrix(Matrix2x4::FromAffine(1, 0.5f, 40, 0, 1, 60));
    // Only the first column is rescaled. Rebuilding the matrix from rotation and scales would lose
    // the skew of 0.5 in the second.
    o->SetXScale(200);
    ExpectMatrixNear(o->GetMatrix(), Matrix2x4::FromAffine(2, 0.5f, 40, 0, 1, 60));
    EXPECT_DOUBLE_EQ(o->GetXScale(), 200);
    o->SetYScale(50);
    // Length of the second column (0.5, 1), about 1.118. Dividing by it and multiplying by 0.5
    // gives about (0.224, 0.447).
    double l = std::sqrt(1.25);
    // Each column keeps its direction; the second one's length becomes 50%.
    ExpectMatrixNear(o->GetMatrix(), Matrix2x4::FromAffine(2, float(0.25 / l), 40, 0, float(0.5 / l), 60));
}

TEST_F(DisplayObjectGeometry, HugeScaleCollapsesTheColumn) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetXScale(1e17);
    EXPECT_DOUBLE_EQ(o->GetXScale(), 1e17);
    // The record keeps the huge value, but the matrix gets a zero first column in its place; the
    // second column is untouched.
    Matrix2x4 m = o->GetMatrix();
    EXPECT_EQ(m.M[0][0], 0.0f);
    EXPECT_EQ(m.M[1][0], 0.0f);
    EXPECT_EQ(m.M[1][1], 1.0f);
    o->SetXScale(kInf); // ignored
    EXPECT_DOUBLE_EQ(o->GetXScale(), 1e17);
}

TEST_F(DisplayObjectGeometry, ScaleAndRotationRecompose) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetX(10);
    o->SetRotation(90);
    o->SetXScale(200);
    o->SetYScale(300);
    // Rotation by 90 sends the first column to (0, 2) and the second to (-3, 0); x of 10 pixels is
    // 200 twips.
    ExpectMatrixNear(o->GetMatrix(), Matrix2x4::FromAffine(0, -3, 200, 2, 0, 0));
    EXPECT_DOUBLE_EQ(o->GetRotation(), 90);
    EXPECT_DOUBLE_EQ(o->GetX(), 10);
}

TEST_F(DisplayObjectGeometry, WidthRoundsBoundsToWholeTwips) {
    // Bounds round to the nearest twip before conversion: 10.4 counts as 10 and 10.6 as 11.
    struct Case {
        float width;
        double pixels;
    } cases[] = {{10.4f, 0.5}, {10.6f, 0.55}, {0, 0}};
    for (const Case& c : cases) {
        Ptr<FakeDisplayObject> o = Make(nullptr, RectF(0, 0, c.width, c.width));
        EXPECT_DOUBLE_EQ(o->GetWidth(), c.pixels) << c.width;
        EXPECT_DOUBLE_EQ(o->GetHeight(), c.pixels) << c.width;
    }
}

TEST_F(DisplayObjectGeometry, WidthAndHeightSettersScaleToTheBounds) {
    Ptr<FakeDisplayObject> o = Make(nullptr, RectF(0, 0, 100, 50)); // 5 x 2.5 pixels
    o->SetWidth(10);
    // 10 pixels are 200 twips over bounds of 100, so 200%; the height below is 200 over 50, so
    // 400%.
    EXPECT_NEAR(o->GetXScale(), 200, 1e-9);
    EXPECT_DOUBLE_EQ(o->GetWidth(), 10);
    o->SetHeight(10);
    EXPECT_NEAR(o->GetYScale(), 400, 1e-9);
    EXPECT_DOUBLE_EQ(o->GetHeight(), 10);
    ExpectMatrixNear(o->GetMatrix(), Matrix2x4::FromAffine(2, 0, 0, 0, 4, 0));

    // Empty bounds have no width to divide by, and the scale becomes 0 instead of infinite.
    Ptr<FakeDisplayObject> empty = Make(nullptr, RectF());
    empty->SetWidth(10);
    EXPECT_DOUBLE_EQ(empty->GetXScale(), 0);
    empty->SetWidth(-kInf); // ignored
    EXPECT_DOUBLE_EQ(empty->GetXScale(), 0);
}

TEST_F(DisplayObjectGeometry, RecordSurvivesTimelineMovesSwitchedBackOn) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetMatrix(Matrix2x4::Translation(40, 0));
    // Switching timeline moves off creates the record, filled from the current matrix; switching
    // them on again does not discard it.
    o->SetAcceptTimelineMoves(false);
    ASSERT_NE(o->PeekGeomData(), nullptr);
    EXPECT_EQ(o->PeekGeomData()->x, 40);
    o->SetAcceptTimelineMoves(true);
    EXPECT_TRUE(o->AcceptsTimelineMoves());
    EXPECT_NE(o->PeekGeomData(), nullptr);
}

TEST_F(DisplayObjectGeometry, ThreeDPropertiesRecomposeTheMatrix) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetX(5);
    o->SetZ(50);
    ASSERT_TRUE(o->Is3D());
    Matrix3x4 m = o->GetMatrix3D();
    EXPECT_FLOAT_EQ(m.M[0][3], 100);
    // x is converted to twips, 5 to 100, but z goes into the matrix as given.
    EXPECT_FLOAT_EQ(m.M[2][3], 50);
    // Infinity resets z to 0, whereas an infinite scale is ignored.
    o->SetZ(kInf);
    EXPECT_DOUBLE_EQ(o->GetZ(), 0);

    o->SetYRotation(90);
    o->SetZScale(200);
    m = o->GetMatrix3D();
    // Ry(90) x S(1, 1, 2): x goes to -z, z (scaled by 2) goes to x.
    EXPECT_NEAR(m.M[0][0], 0, 1e-6);
    EXPECT_NEAR(m.M[0][2], 2, 1e-6);
    EXPECT_NEAR(m.M[2][0], -1, 1e-6);
    EXPECT_NEAR(m.M[2][2], 0, 1e-6);

    // A 3D node recomposes in 3D for 2D properties too.
    o->SetRotation(90);
    m = o->GetMatrix3D();
    EXPECT_NEAR(m.M[1][0], 0, 1e-6); // Rz x Ry: x maps to -z still
    // The earlier product sends z to (2, 0, 0); turning that by 90 degrees about z gives (0, 2,
    // 0).
    EXPECT_NEAR(m.M[1][2], 2, 1e-6);
}

TEST_F(DisplayObjectGeometry, ScriptTwoWrapsThreeDRotations) {
    movie.avmVersion = 1;
    Ptr<FakeDisplayObject> o = Make();
    // The 3D angles follow the same wrapping as the flat rotation when avmVersion is 1.
    o->SetXRotation(270);
    o->SetYRotation(-270);
    EXPECT_DOUBLE_EQ(o->GetXRotation(), -90);
    EXPECT_DOUBLE_EQ(o->GetYRotation(), 90);
}

TEST_F(DisplayObjectGeometry, WorldMatricesWalkTheParents) {
    Ptr<FakeDisplayObject> root = Make();
    root->SetMatrix(Matrix2x4::FromAffine(2, 0, 100, 0, 2, 0));
    Ptr<FakeDisplayObject> child = Make(root);
    child->SetMatrix(Matrix2x4::Translation(10, 5));
    Matrix2x4 world;
    child->GetWorldMatrix(&world);
    // The parent doubles the child's offset before adding its own: 2 * 10 + 100 = 120 and 2 * 5 =
    // 10.
    EXPECT_EQ(world, Matrix2x4::FromAffine(2, 0, 120, 0, 2, 10));
    Matrix2x4 toRoot;
    child->GetMatrixToRoot(&toRoot);
    // The root's own matrix is left out, so only the child's translation remains.
    EXPECT_EQ(toRoot, Matrix2x4::Translation(10, 5));
    Matrix3x4 world3D;
    child->GetWorldMatrix3D(&world3D);
    EXPECT_EQ(world3D.ToMatrix2x4(), world);
}

TEST_F(DisplayObjectGeometry, ScrollOffsetCountsInTheWorldMatrixOnly) {
    Ptr<FakeDisplayObject> o = Make();
    RectF window(100, 50, 300, 250);
    o->SetScrollRect(&window);
    Matrix2x4 world;
    o->GetWorldMatrix(&world);
    // The content moves against the window's corner, hence the minus signs.
    EXPECT_EQ(world, Matrix2x4::Translation(-100, -50));
    Matrix2x4 toRoot;
    Ptr<FakeDisplayObject> child = Make(o);
    child->GetMatrixToRoot(&toRoot);
    EXPECT_EQ(toRoot, Matrix2x4::Identity);
}

TEST_F(DisplayObjectGeometry, NonFiniteMatrixIsNotApplied) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetWidth(10);
    Matrix2x4 before = o->GetMatrix();
    // A finite argument passes the input check, but the percentage would be 2e308, above the
    // largest double of about 1.8e308.
    o->SetWidth(1e307); // the scale overflows: the record keeps it, the node does not
    EXPECT_TRUE(std::isinf(o->GetXScale()));
    EXPECT_EQ(o->GetMatrix(), before);
}

TEST_F(DisplayObjectGeometry, PositionsBeyondTheTwipRangeSaturate) {
    Ptr<FakeDisplayObject> o = Make();
    // 2e40 twips do not fit the record's 32-bit integers, so the value stops at the limit of its
    // own sign.
    o->SetX(1e39);
    EXPECT_EQ(o->PeekGeomData()->x, std::numeric_limits<int32_t>::max());
    o->SetY(-1e39);
    EXPECT_EQ(o->PeekGeomData()->y, std::numeric_limits<int32_t>::min());
}
