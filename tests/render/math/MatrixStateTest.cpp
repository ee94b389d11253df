// The matrix state: viewport orientation, user matrices in clip units, the view-rectangle
// correction and the combined 3D product; and the viewport's clipping rule.
#include <gtest/gtest.h>

#include "render/hal/Viewport.h"
#include "render/math/MatrixState.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

// Rows list buffer size, then the view's left, top, width and height, then the scissor's left,
// top, width and height, then flags; results are corners. View -100,-50 sized 400x300 ends at
// 300,250 and is cut to 0,0. Bit 0x04 switches the scissor on. Bit 0x10 with applyOrientation
// swaps width and height, so 100x700 fits as 700x100, while under 0x20 the height of 700 is cut to
// 600. In the last row left plus width passes the 32-bit signed range, and the view must count as
// outside instead of wrapping round.
TEST(ViewportClip, ClipsToBufferAndScissor) {
    struct Case {
        Viewport vp;
        bool applyOrientation;
        bool result;
        HALRect rect;
    } cases[] = {
        {{800, 600, -100, -50, 400, 300, 0, 0, 0, 0, 0}, false, true, {0, 0, 300, 250}},
        {{800, 600, 900, 0, 100, 100, 0, 0, 0, 0, 0}, false, false, {0, 0, 0, 0}},
        {{800, 600, 800, 0, 100, 100, 0, 0, 0, 0, 0}, false, true, {800, 0, 800, 100}}, // touches the edge
        {{800, 600, 0, 0, 800, 600, 10, 20, 100, 50, 0x04}, false, true, {10, 20, 110, 70}},
        {{800, 600, 0, 0, 100, 100, 500, 500, 10, 10, 0x04}, false, false, {0, 0, 0, 0}},
        {{800, 600, 0, 0, 100, 700, 0, 0, 0, 0, 0x10}, true, true, {0, 0, 700, 100}},
        {{800, 600, 0, 0, 100, 700, 0, 0, 0, 0, 0x20}, true, true, {0, 0, 100, 600}}, // 0x20 is no turn
        {{100, 100, 0x7FFFFFF0, 0, 0x7FFFFFF0, 10, 0, 0, 0, 0, 0}, false, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        HALRect r;
        // The rectangle is compared for the false rows too, so a rejected view must leave zeros in
        // r.
        EXPECT_EQ(c.vp.GetClippedRect(&r, c.applyOrientation), c.result);
        EXPECT_EQ(r, c.rect) << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2;
    }
}

// Flag 0x10 describes an 800x600 view on a 600x800 buffer. SetViewport hands back the rectangle in
// buffer terms, with width and height swapped, and puts the turn into Combined2D: (10, 20) becomes
// (600 - 20, 10).
TEST(MatrixState, SetViewportTurnsTheViewport) {
    MatrixState state;
    Viewport vp{600, 800, 0, 0, 800, 600, 0, 0, 0, 0, 0x10};
    Viewport out = state.SetViewport(vp);
    EXPECT_EQ(out.Left, 0);
    EXPECT_EQ(out.Top, 0);
    EXPECT_EQ(out.Width, 600);
    EXPECT_EQ(out.Height, 800);
    EXPECT_TRUE(state.Oriented);
    EXPECT_TRUE(state.Dirty);
    PointF p = state.Combined2D.Transform(PointF(10, 20)); // (x, y) -> (BufferWidth - y, x)
    EXPECT_EQ(p, PointF(580, 10));

    // The same state is reused so that a viewport without the flag has to clear Oriented again;
    // its rectangle then comes back unchanged.
    out = state.SetViewport(Viewport{800, 600, 5, 6, 100, 50, 0, 0, 0, 0, 0});
    EXPECT_FALSE(state.Oriented);
    EXPECT_EQ(out.Left, 5);
    EXPECT_EQ(out.Height, 50);
}

TEST(MatrixState, CorrectsForTheViewRectangle) {
    MatrixState same;
    same.ViewRect = same.RootViewRect = RectF(0, 0, 800, 600);
    // The rectangles are written straight into the fields, so the test marks the state dirty
    // itself before it recalculates.
    same.Dirty = true;
    same.Recalculate();
    EXPECT_EQ(same.ViewRectCorrection, Matrix4x4::Identity);

    MatrixState state;
    state.ViewRect = RectF(0, 0, 400, 300);
    state.RootViewRect = RectF(0, 0, 800, 600);
    state.Dirty = true;
    state.Recalculate();
    Matrix4x4 expected;
    // The scale is root size over view size, 800 / 400 and 600 / 300. The root's centre, clip (0,
    // 0), is pixel (400, 300), which is the view's bottom right corner, clip (1, -1); that gives
    // the offsets 1 and -1.
    expected.M[0][0] = expected.M[1][1] = 2;
    expected.M[0][3] = 1;
    expected.M[1][3] = -1;
    EXPECT_EQ(state.ViewRectCorrection, expected);
    EXPECT_FALSE(state.Dirty);

    // An empty view rectangle would divide by zero: no correction instead.
    MatrixState empty;
    empty.ViewRect = RectF(10, 10, 10, 10);
    empty.RootViewRect = RectF(0, 0, 800, 600);
    empty.Dirty = true;
    empty.Recalculate();
    EXPECT_EQ(empty.ViewRectCorrection, Matrix4x4::Identity);
    EXPECT_TRUE(empty.Combined3D.IsFinite());
}

TEST(MatrixState, UserMatrixInClipUnits) {
    MatrixState state;
    state.UpdateUserMatrix(Matrix2x4::Translation(10, 10));
    // With a zero-sized view there is no pixel-to-clip ratio, so the translation has to come out
    // as 0 and not as infinity.
    EXPECT_EQ(state.UserMatrixClip.Tx(), 0.0f); // empty view rectangle: no translation
    EXPECT_EQ(state.UserMatrixClip.Ty(), 0.0f);

    state.ViewRect = RectF(0, 0, 200, 100);
    // The clip version is derived from ViewRect inside UpdateUserMatrix, so the test calls it
    // again after changing the rectangle. Clip space is 2 units wide: 10 * 2 / 200 = 0.1 and -10 *
    // 2 / 100 = -0.2.
    state.UpdateUserMatrix(Matrix2x4::Translation(10, 10));
    EXPECT_FLOAT_EQ(state.UserMatrixClip.Tx(), 0.1f);  // 10 px of 200 is 0.1 clip units
    EXPECT_FLOAT_EQ(state.UserMatrixClip.Ty(), -0.2f); // y points up in clip space
    EXPECT_EQ(state.UserMatrix, Matrix2x4::Translation(10, 10));

    state.SetViewMatrix2D(Matrix2x4::Scaling(2, 2));
    // The user matrix acts before the view matrix: (0 + 10) * 2 = 20. The other order would leave
    // the translation at 10.
    EXPECT_EQ(state.Combined2D, Matrix2x4(2, 0, 0, 20, 0, 2, 0, 20));
}

TEST(MatrixState, CombinesUserCorrectionProjectionAndView) {
    MatrixState state;
    state.ViewMatrix3D.M[2][3] = -5;
    // This bottom row makes w equal to z, so the order of the factors shows: with the view applied
    // first, w is z - 5; reversed, it would be plain z.
    state.Projection.M[3][2] = 1;
    state.Projection.M[3][3] = 0;
    state.ViewRect = state.RootViewRect = RectF(0, 0, 100, 100);
    // Equal rectangles and an identity user matrix reduce the product to projection times view.
    state.UpdateUserMatrix(Matrix2x4::Identity);
    const Matrix4x4& c = state.GetCombined3D();
    Matrix4x4 expected;
    expected.SetProduct(state.Projection, Matrix4x4(state.ViewMatrix3D));
    EXPECT_EQ(c, expected);

    Ptr<MatrixState> copy;
    copy.Adopt(new MatrixState());
    copy->CopyFrom(state);
    // A copy starts out dirty and must still give the source's product when GetCombined3D is asked
    // for it.
    EXPECT_TRUE(copy->Dirty);
    EXPECT_EQ(copy->GetCombined3D(), expected);
}

namespace {

// Shifts each eye's projection sideways by the separation; counts parameter re-applications.
class ShiftingStereo : public StereoImpl {
public:
    StereoParams GetParams() const override { return params; }
    void SetParams(const StereoParams& p) override {
        params = p;
        ++applied;
    }
    void GetEyeProjections(const Matrix4x4& projection, float screenDistance, Matrix4x4* left,
                           Matrix4x4* right, float factor) override {
        lastDistance = screenDistance;
        // Either output may be null when a caller wants one eye. The projection is copied before
        // it is shifted, so the caller's matrix stays as it was.
        if (left) {
            *left = projection;
            left->M[0][3] -= params.EyeSeparation * factor;
        }
        if (right) {
            *right = projection;
            right->M[0][3] += params.EyeSeparation * factor;
        }
    }
    StereoParams params{0.5f, 1.0f};
    int applied = 0;
    float lastDistance = 0.0f;
};

} // namespace

TEST(MatrixState, StereoEyesChooseTheirProjection) {
    MatrixState state;
    Ptr<ShiftingStereo> stereo;
    stereo.Adopt(new ShiftingStereo());
    state.ViewMatrix3D.M[2][3] = -4;
    EXPECT_EQ(state.GetProjectionForEye(1.0f), Matrix4x4::Identity); // no stereo object
    state.SetStereo(stereo.Get());
    // Eye 1 takes the left projection, shifted by minus separation times factor, and eye 2 the
    // right one, shifted by plus. Eye 0 and the unknown value 7 fall back to the unshifted
    // projection.
    struct Case {
        int32_t eye;
        float tx;
    } cases[] = {{0, 0.0f}, {1, -0.5f}, {2, 0.5f}, {7, 0.0f}};
    for (const Case& c : cases) {
        state.StereoEye = c.eye;
        EXPECT_EQ(state.GetProjectionForEye(1.0f).M[0][3], c.tx) << c.eye;
    }
    // The distance is the view's z translation with its sign turned, so -4 is passed as 4.
    EXPECT_EQ(stereo->lastDistance, 4.0f); // the view's distance to the screen

    // A copy takes the source's stereo object and has it re-apply its parameters.
    MatrixState copy;
    copy.CopyFrom(state);
    EXPECT_EQ(copy.Stereo.Get(), stereo.Get());
    // The counter runs from the object's creation, so 1 also shows that SetStereo did not apply
    // the parameters itself.
    EXPECT_EQ(stereo->applied, 1);
    // The loop above left StereoEye at 7, its last row, and the copy takes that value over.
    EXPECT_EQ(copy.StereoEye, 7);
}
