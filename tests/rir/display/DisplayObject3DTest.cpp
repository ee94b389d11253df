/*
 * Tests the 3D side of display objects: perspective and view settings, how they are inherited,
 * conversion between local and global points, and the matrix arithmetic underneath. Display
 * objects come from the fixture's Make and share its fake movie, which counts projection updates
 * and keeps the last centre and field of view it was handed, so a test can see what a setter
 * passed on. Other results are read back through the object's getters, its render node, or a root
 * node the test hangs on the movie. Matrix translations are in twips, 20 to the pixel, while SetX
 * and GetMouseX work in pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeNode.h"
#include "rir/display/DisplayObject.h"
#include "support/fakes/FakeDisplayObjectMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Render::Matrix2x4;
using Rediduduv::Render::Matrix3x4;
using Rediduduv::Render::Matrix4x4;
using Rediduduv::Render::PointF;
using Rediduduv::Render::RectF;
using Rediduduv::Test::FakeDisplayObject;
using Rediduduv::Test::FakeDisplayObjectMovie;

namespace {

struct DisplayObject3D : ::testing::Test {
    FakeDisplayObjectMovie movie;

    // The parent goes in as a plain pointer, so tests declare it before the child: locals are
    // destroyed in reverse order and the child goes first.
    Ptr<FakeDisplayObject> Make(DisplayObjectBase* parent = nullptr) {
        return AdoptRef(new FakeDisplayObject(&movie, parent));
    }
};

} // namespace

TEST_F(DisplayObject3D, ZeroFieldOfViewWithoutFocalLengthDoesNothing) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetFieldOfView(0);
    EXPECT_EQ(movie.viewProjectionCount, 0);
    Matrix4x4 p;
    EXPECT_FALSE(o->GetProjectionMatrix3D(&p, false));
    // Non-finite angles are dropped by the setter, so the getter still answers the earlier 0 after
    // infinity and after NaN.
    o->SetFieldOfView(std::numeric_limits<double>::infinity());
    EXPECT_EQ(o->GetFieldOfView(), 0.0);
    EXPECT_EQ(movie.viewProjectionCount, 0);
    o->SetFieldOfView(std::nan(""));
    EXPECT_EQ(o->GetFieldOfView(), 0.0);
}

TEST_F(DisplayObject3D, PerspectiveCentresOnTheVisibleFrame) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetFocalLength(500);
    EXPECT_EQ(movie.viewProjectionCount, 1);
    // No centre has been set, so the movie receives the middle of the visible frame; 55 is the
    // angle passed on while only a focal length is given.
    EXPECT_EQ(movie.lastCenter, PointF(5500, 4000));
    EXPECT_FLOAT_EQ(movie.lastFieldOfView, 55.0f);
    o->SetFocalLength(500); // unchanged: no update
    EXPECT_EQ(movie.viewProjectionCount, 1);

    o->SetFieldOfView(30);
    o->SetProjectionCenter(PointF(100, 200));
    // One update each for the focal length, the angle and the centre; repeating 500 added none.
    EXPECT_EQ(movie.viewProjectionCount, 3);
    EXPECT_FLOAT_EQ(movie.lastFieldOfView, 30.0f);
    EXPECT_EQ(movie.lastCenter, PointF(100, 200));
    EXPECT_EQ(o->GetProjectionCenter(), PointF(100, 200));

    movie.CaptureAndShow();
    const Render::NodeData* data = o->PeekRenderNode()->GetRenderData();
    EXPECT_TRUE(data->flags & Render::kNodeHasProjectionMatrix);
    EXPECT_TRUE(data->flags & Render::kNodeHasViewMatrix);
}

TEST_F(DisplayObject3D, ViewMatrixIsKeptAsGivenAndStoredForTheStage) {
    Ptr<FakeDisplayObject> o = Make();
    Matrix3x4 v(1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9);
    o->SetViewMatrix3D(v);
    Matrix3x4 out;
    ASSERT_TRUE(o->GetViewMatrix3D(&out, false));
    EXPECT_EQ(out, v);
    // The node's form takes viewport pixels into the frame (20 twips per pixel here).
    const Render::NodeState* s = o->PeekRenderNode()->GetState(Render::kStateViewMatrix);
    ASSERT_NE(s, nullptr);
    const Matrix3x4& stage = Render::FromStateValue<Render::ViewMatrixState>(s->value)->matrix;
    EXPECT_FLOAT_EQ(stage.M[0][0], 20);
    EXPECT_FLOAT_EQ(stage.M[1][1], 20);
    // The pixel scale is multiplied on the right of the given matrix, so the axes grow from 1 to
    // 20 while the translation stays 7. The other order would give 140.
    EXPECT_FLOAT_EQ(stage.M[0][3], 7);
}

TEST_F(DisplayObject3D, ProjectionIsInheritedFromAncestorsAndTheRoot) {
    Ptr<FakeDisplayObject> parent = Make();
    Ptr<FakeDisplayObject> child = Make(parent);
    Matrix4x4 p;
    EXPECT_FALSE(child->GetProjectionMatrix3D(&p, true));
    Matrix4x4 given(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0);
    parent->SetProjectionMatrix3D(given);
    // The flag decides how far the search goes: false asks the object alone, true carries on
    // through its ancestors.
    EXPECT_FALSE(child->GetProjectionMatrix3D(&p, false));
    ASSERT_TRUE(child->GetProjectionMatrix3D(&p, true));
    EXPECT_EQ(p, given);

    Ptr<Render::TreeNode> root;
    root.Adopt(movie.context.CreateContainerNode());
    root->SetProjectionMatrix3D(Matrix4x4::Identity);
    movie.rootNode = root;
    // This object has no parent, so the search ends at the movie's root node and finds the
    // identity put there.
    Ptr<FakeDisplayObject> lone = Make();
    ASSERT_TRUE(lone->GetProjectionMatrix3D(&p, true));
    EXPECT_EQ(p, Matrix4x4::Identity);
    // Locals are destroyed before the fixture's movie, so the link is cut while the node still
    // exists.
    movie.rootNode = nullptr;
}

TEST_F(DisplayObject3D, LevelZeroSpriteSharesItsProjectionWithTheRoot) {
    Ptr<FakeDisplayObject> o = Make();
    Ptr<Render::TreeNode> root;
    root.Adopt(movie.context.CreateContainerNode());
    movie.rootNode = root;
    movie.level0 = o;
    // The movie must know the object as level 0 before this call, since it is this update that
    // puts both states on the root node.
    o->SetFocalLength(300);
    EXPECT_NE(root->GetState(Render::kStateProjectionMatrix), nullptr);
    EXPECT_NE(root->GetState(Render::kStateViewMatrix), nullptr);
    movie.level0 = nullptr;
    movie.rootNode = nullptr;
}

TEST_F(DisplayObject3D, ChildOfUnsetThreeDParentTakesNoProjection) {
    Ptr<FakeDisplayObject> parent = Make();
    parent->SetZ(10); // 3D, but no 3D record
    Ptr<FakeDisplayObject> child = Make(parent);
    // The parent is 3D through its z alone and has no projection of its own to build on, so the
    // child's setter leaves nothing behind.
    child->SetProjectionMatrix3D(Matrix4x4::Identity);
    Matrix4x4 p;
    EXPECT_FALSE(child->GetProjectionMatrix3D(&p, false));
}

TEST_F(DisplayObject3D, TwoDLocalGlobalRoundTrip) {
    Ptr<FakeDisplayObject> parent = Make();
    parent->SetMatrix(Matrix2x4::FromAffine(0, -2, 300, 2, 0, 100));
    Ptr<FakeDisplayObject> child = Make(parent);
    child->SetMatrix(Matrix2x4::FromAffine(1.5f, 0.25f, 17, 0, 0.5f, -40));
    const PointF points[] = {{0, 0}, {100, 50}, {-33.5f, 1234}};
    for (const PointF& p : points) {
        PointF global, back;
        child->LocalToGlobal(&global, p.x, p.y, 0);
        child->GlobalToLocal(&back, global);
        EXPECT_NEAR(back.x, p.x, 1e-2) << p.x;
        EXPECT_NEAR(back.y, p.y, 1e-2) << p.y;
    }
    PointF g;
    child->LocalToGlobal(&g, 0, 0, 0);
    // The child's origin sits at (17, -40) in the parent, which turns by 90 degrees and doubles: x
    // = 300 - 2 * -40 = 380 and y = 100 + 2 * 17 = 134.
    EXPECT_FLOAT_EQ(g.x, 300 - 2 * -40);
    EXPECT_FLOAT_EQ(g.y, 100 + 2 * 17);
}

TEST_F(DisplayObject3D, ThreeDLocalGlobalRoundTripThroughTheProjection) {
    Ptr<FakeDisplayObject> stage = Make();
    stage->SetFieldOfView(60);
    Ptr<FakeDisplayObject> card = Make(stage);
    card->SetX(100);
    card->SetY(50);
    card->SetYRotation(30);
    card->SetZ(200);
    // Guards the premise: outside a 3D chain the points would convert without the projection and
    // the round trip would show nothing about it.
    ASSERT_TRUE(card->IsIn3DChain(false));
    const PointF points[] = {{0, 0}, {400, 300}, {-250, 120}};
    for (const PointF& p : points) {
        PointF global, back;
        card->LocalToGlobal(&global, p.x, p.y, 0);
        card->GlobalToLocal(&back, global);
        EXPECT_NEAR(back.x, p.x, 0.5) << p.x << "," << p.y;
        EXPECT_NEAR(back.y, p.y, 0.5) << p.x << "," << p.y;
    }
    // Perspective: the same step on the card covers less of the screen further away.
    PointF a, b;
    card->LocalToGlobal(&a, 0, 0, 0);
    card->LocalToGlobal(&b, 1000, 0, 0);
    // Turning by 30 degrees alone shortens the step of 1000 to about 866; the division by depth
    // has to bring it below that.
    EXPECT_LT(std::fabs(b.x - a.x), 1000 * std::cos(30 * 3.14159265 / 180));
}

// A pick is normally settled where its ray crosses the local plane z = 0. Row 1 of the world
// matrix makes view y equal to minus local z, so with a pick at y = 0.5 the ray runs beside that
// plane, and there is no crossing to interpolate to.
TEST_F(DisplayObject3D, ParallelPickRayAnswersItsNearPoint) {
    UnprojectionRecord r;
    r.pickX = 0.25f;
    r.pickY = 0.5f;
    // Local z maps onto the view's y axis: every point of the ray has the same local z.
    r.world = Matrix3x4(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0);
    float out[3] = {9, 9, 9};
    r.Unproject(out);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
    EXPECT_FLOAT_EQ(r.resultX, 0.25f);

    // A record that was never given a pick must leave the caller's array alone, which the marker 9
    // shows.
    UnprojectionRecord unset;
    out[0] = 9;
    unset.Unproject(out);
    EXPECT_EQ(out[0], 9); // no pick: nothing
}

TEST_F(DisplayObject3D, FourByFourInverse) {
    // The 0.5 in the last row makes this more than an affine matrix, so a shortcut that inverts
    // only the upper three rows would fail. Its determinant is 1.5.
    Matrix4x4 m(2, 0, 1, 3, 0, 1, 0, -2, 1, 0, 3, 5, 0, 0, 0.5f, 1);
    Matrix4x4 inv;
    DisplayObjectBase::SetInverse4x4(&inv, m);
    Matrix4x4 product;
    product.SetProduct(m, inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(product.M[i][j], i == j ? 1.0f : 0.0f, 1e-5) << i << "," << j;

    // Row 1 is twice row 0, so no inverse exists. The fallback is an identity with the translation
    // negated: 4, 8 and 6 become -4, -8 and -6.
    Matrix4x4 singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 6, 0, 0, 0, 1);
    DisplayObjectBase::SetInverse4x4(&inv, singular);
    EXPECT_EQ(inv, Matrix4x4(1, 0, 0, -4, 0, 1, 0, -8, 0, 0, 1, -6, 0, 0, 0, 1));
}

TEST_F(DisplayObject3D, MouseIsAnsweredInLocalPixels) {
    Ptr<FakeDisplayObject> o = Make();
    movie.mousePosition = PointF(201, 99);
    EXPECT_DOUBLE_EQ(o->GetMouseX(), 201 * 0.05);
    EXPECT_DOUBLE_EQ(o->GetMouseY(), 99 * 0.05);
    // The position is cut to whole twips before it becomes pixels: 200.4 counts as 200 and gives
    // 10, not 10.02. With the object moved by 100 twips, 100.4 gives 5.
    movie.mousePosition = PointF(200.4f, 0);
    EXPECT_DOUBLE_EQ(o->GetMouseX(), 10);
    o->SetMatrix(Matrix2x4::Translation(100, 0));
    EXPECT_DOUBLE_EQ(o->GetMouseX(), 5);
}

TEST_F(DisplayObject3D, ResetToTwoDClearsTheChain) {
    Ptr<FakeDisplayObject> parent = Make();
    Ptr<FakeDisplayObject> child = Make(parent);
    parent->SetZ(10);
    child->SetZ(20);
    EXPECT_TRUE(child->IsIn3DChain(true));
    // Called on the child, yet the reset climbs: the parent's z is back at 0 as well.
    child->ResetTo2D(true);
    EXPECT_FALSE(child->IsIn3DChain(true));
    EXPECT_EQ(child->GetMatrix(), Matrix2x4::Identity);
    EXPECT_DOUBLE_EQ(parent->GetZ(), 0);
}

TEST_F(DisplayObject3D, ProjectedBoundsOfAFlatObjectAreItsBounds) {
    Ptr<FakeDisplayObject> o = Make();
    o->SetMatrix(Matrix2x4::Translation(10, 20));
    RectF r = o->GetProjectedBounds();
    EXPECT_EQ(r, RectF(10, 20, 110, 120));
}
