// Viewport fitting per scale mode and alignment, the stage matrix and its inverse for input, the
// fit-rectangle zoom, the stage camera and the simple view settings.
#include <gtest/gtest.h>

#include <cmath>

#include "render/context/RenderContext.h"
#include "render/context/tree/TreeRoot.h"
#include "rir/movie/MovieView.h"
#include "rir/movie/StageTransform.h"
#include "support/render/RecordingRenderNotifier.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Render::Matrix2x4;
using Render::Matrix3x4;
using Render::Matrix4x4;
using Render::PointF;
using Render::RectF;

namespace {

// Coordinates are x1, y1, x2, y2 in twips, 20 to a pixel, so this frame is 12800 by 9600.
const RectF kFrame640x480(0, 0, 640 * 20, 480 * 20);

// The first two arguments grow with the offset, so the viewport ends exactly at those extents: 800
// by 600 at (10, 10) passes 810 and 610. Two viewports that differ in left and top therefore
// differ in these numbers too.
Viewport MakeViewport(int w, int h, int left = 0, int top = 0) {
    return Viewport(w + left, h + top, left, top, w, h);
}

struct FitCase {
    const char* name;
    uint32_t mode;
    uint32_t alignment;
    int width, height;
    float scale;
    // In frame pixels, not twips; the loop divides the computed rectangle by 20 before comparing.
    RectF visiblePixels;
    // Frame pixels per viewport pixel, so a value below 1 means the frame is drawn enlarged: 0.5
    // is a twofold enlargement.
    float scaleX, scaleY;
};

} // namespace

TEST(StageTransform, FitsTheFrameByScaleModeAndAlignment) {
    // Half of the surplus width when 640x480 is shown whole in 1280x720. The height decides the
    // scale, 480 / 720 = 2/3, so 1280 * 2/3 = 853.33 frame pixels are visible, 213.33 too many,
    // and each side gets 106.67.
    const float third = 640.0f / 6.0f; // 106.67
    // Tall viewport: 960 rows at scale 1 leave 480 spare, 240 above and 240 below. No border: at
    // 0.5 only 720 * 0.5 = 360 of 480 rows are visible, so 60 are cut at each end. No scale at
    // 800x600 leaves 160 by 120 spare, which the alignment puts on one side or halves. At 641x481
    // the spare half pixel is dropped, so the rectangle starts at 0. A view scale of 2 makes 320
    // viewport pixels cover 640 frame pixels.
    const FitCase cases[] = {
        {"show all, wide viewport fits the height", kViewScaleShowAll, 0, 1280, 720, 1,
         RectF(-third, 0, 640 + third, 480), 2.0f / 3.0f, 2.0f / 3.0f},
        {"show all, tall viewport fits the width", kViewScaleShowAll, 0, 640, 960, 1,
         RectF(0, -240, 640, 720), 1, 1},
        {"no border, wide viewport fits the width", kViewScaleNoBorder, 0, 1280, 720, 1,
         RectF(0, 60, 640, 420), 0.5f, 0.5f},
        {"exact fit shows the frame", kViewScaleExactFit, 0, 1280, 720, 1, RectF(0, 0, 640, 480), 0.5f,
         480.0f / 720.0f},
        {"no scale, centre", kViewScaleNoScale, kViewAlignCenter, 800, 600, 1, RectF(-80, -60, 720, 540), 1,
         1},
        {"no scale, top left", kViewScaleNoScale, kViewAlignTopLeft, 800, 600, 1, RectF(0, 0, 800, 600), 1,
         1},
        {"no scale, bottom right", kViewScaleNoScale, kViewAlignBottomRight, 800, 600, 1,
         RectF(-160, -120, 640, 480), 1, 1},
        {"no scale, top centre", kViewScaleNoScale, kViewAlignTopCenter, 800, 600, 1, RectF(-80, 0, 720, 600),
         1, 1},
        {"no scale, centre right", kViewScaleNoScale, kViewAlignCenterRight, 800, 600, 1,
         RectF(-160, -60, 640, 540), 1, 1},
        {"no scale, centre snaps to whole pixels", kViewScaleNoScale, kViewAlignCenter, 641, 481, 1,
         RectF(0, 0, 641, 481), 1, 1},
        {"no scale with view scale 2", kViewScaleNoScale, kViewAlignTopLeft, 320, 240, 2,
         RectF(0, 0, 640, 480), 2, 2},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Viewport vp = MakeViewport(c.width, c.height);
        vp.Scale = c.scale;
        StageTransform t;
        ComputeStageTransform(&t, vp, &kFrame640x480, c.mode, c.alignment);
        RectF r = t.visibleFrameRect;
        EXPECT_NEAR(r.x1 / 20, c.visiblePixels.x1, 0.01);
        EXPECT_NEAR(r.y1 / 20, c.visiblePixels.y1, 0.01);
        EXPECT_NEAR(r.x2 / 20, c.visiblePixels.x2, 0.01);
        EXPECT_NEAR(r.y2 / 20, c.visiblePixels.y2, 0.01);
        EXPECT_NEAR(t.viewScaleX, c.scaleX, 1e-5);
        EXPECT_NEAR(t.viewScaleY, c.scaleY, 1e-5);
        // The offset is the left edge of the visible rectangle in pixels: 0.05 is one twentieth,
        // twips to pixels.
        EXPECT_NEAR(t.viewOffsetX, r.x1 * 0.05f, 1e-3);
        // Inverse of the scales, taking the axis with the larger enlargement. Exact fit at
        // 1280x720 has 1 / 0.5 = 2 across and 1.5 down, so 2 is expected.
        EXPECT_NEAR(t.pixelScale, std::max(1 / c.scaleX, 1 / c.scaleY), 1e-4);
        // The visible rectangle lands exactly on the viewport.
        PointF tl = t.stageMatrix.Transform(PointF(r.x1, r.y1));
        PointF br = t.stageMatrix.Transform(PointF(r.x2, r.y2));
        EXPECT_NEAR(tl.x, 0, 1e-3);
        EXPECT_NEAR(tl.y, 0, 1e-3);
        EXPECT_NEAR(br.x, c.width, 1e-2);
        EXPECT_NEAR(br.y, c.height, 1e-2);
    }
}

// Takes points to the screen and back in each scale mode, so StageToScreen and ScreenToStage have
// to agree on one matrix. The last point lies left of the frame, since input there must map back
// as well. All points are whole twips, which the rounding in ScreenToStage leaves alone.
TEST(StageTransform, StageMatrixInverseMapsWindowPixelsBackToTwips) {
    const struct {
        uint32_t mode;
        int w, h, left, top;
    } cases[] = {{kViewScaleShowAll, 1280, 720, 0, 0},
                 {kViewScaleNoBorder, 1024, 768, 10, 20},
                 {kViewScaleExactFit, 300, 900, 0, 0},
                 {kViewScaleNoScale, 800, 600, 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        MovieView view;
        // The mode goes in before the viewport because SetViewport is the call that computes the
        // fit.
        view.SetViewScaleMode(c.mode);
        view.SetViewport(MakeViewport(c.w, c.h, c.left, c.top), &kFrame640x480);
        for (PointF twips : {PointF(0, 0), PointF(6400, 4800), PointF(12800, 9600), PointF(-200, 333)}) {
            PointF screen = view.StageToScreen(twips);
            PointF back = view.ScreenToStage(screen.x, screen.y);
            EXPECT_NEAR(back.x, twips.x, 0.05);
            EXPECT_NEAR(back.y, twips.y, 0.05);
        }
    }
    // The frame's centre is the viewport's centre in show all (left and top are not in the matrix).
    MovieView view;
    view.SetViewport(MakeViewport(1280, 720), &kFrame640x480);
    // By hand: the visible rectangle starts at x = -2133.33 twips and a pixel is 13.33 twips, so
    // 640 * 13.33 - 2133.33 = 6400, and 360 * 13.33 = 4800 down.
    PointF centre = view.ScreenToStage(640, 360);
    EXPECT_NEAR(centre.x, 6400, 0.05);
    EXPECT_NEAR(centre.y, 4800, 0.05);
}

TEST(StageTransform, AWindowPixelComesBackAsItsWholeTwip) {
    // Twips per pixel worked by hand: frame width (or height) over the viewport's, and the start
    // of the visible rectangle.
    const RectF frame550x400(0, 0, 550 * 20, 400 * 20);
    // With bottom right alignment the view starts at (-160, -120) pixels, so pixel 205 is (205 -
    // 160) * 20 = 900 and pixel 137 is (137 - 120) * 20 = 340. In the 480x360 viewport a pixel is
    // 640 / 480 * 20 = 26.67 twips, which makes pixel 150 twip 4000 and pixel 120 twip 3200.
    const struct {
        const char* name;
        uint32_t mode, alignment;
        const RectF* frame;
        int w, h;
        float px, py;
        float twipsX, twipsY;
    } cases[] = {
        // 20 twips a pixel: the float inverse gave 899.99994 for pixel 45.
        {"exact fit at one to one", kViewScaleExactFit, 0, &frame550x400, 550, 400, 45, 17, 900, 340},
        {"show all at one to one", kViewScaleShowAll, 0, &frame550x400, 550, 400, 45, 399, 900, 7980},
        // Visible from (-80, -60) pixels.
        {"no scale, centred", kViewScaleNoScale, kViewAlignCenter, &kFrame640x480, 800, 600, 125, 77, 900,
         340},
        {"no scale, bottom right", kViewScaleNoScale, kViewAlignBottomRight, &kFrame640x480, 800, 600, 205,
         137, 900, 340},
        // 40/3 twips a pixel, visible from x = -160 pixels (of the window): pixel 163 is 3 in.
        {"show all, wide viewport", kViewScaleShowAll, 0, &kFrame640x480, 1280, 720, 163, 9, 40, 120},
        {"show all, smaller viewport", kViewScaleShowAll, 0, &kFrame640x480, 480, 360, 150, 120, 4000, 3200},
        // 10 twips a pixel across, 40/3 down.
        {"exact fit, wide viewport", kViewScaleExactFit, 0, &kFrame640x480, 1280, 720, 45, 3, 450, 40},
        // 10 twips a pixel, visible from y = 60 pixels (1200 twips).
        {"no border, wide viewport", kViewScaleNoBorder, 0, &kFrame640x480, 1280, 720, 45, 6, 450, 1260},
        // Between twips: the nearer one (13.33 twips).
        {"show all, between twips", kViewScaleShowAll, 0, &kFrame640x480, 1280, 720, 161, 1, 13, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieView view;
        view.SetViewScaleMode(c.mode);
        view.SetViewAlignment(c.alignment);
        view.SetViewport(MakeViewport(c.w, c.h), c.frame);
        PointF twips = view.ScreenToStage(c.px, c.py);
        // Compared exactly, not with a tolerance: 899.99994 would pass a near check but become 899
        // once cut to an integer.
        EXPECT_EQ(twips.x, c.twipsX);
        EXPECT_EQ(twips.y, c.twipsY);
    }
}

TEST(StageTransform, ZeroViewportOrMissingDefinitionStaysFinite) {
    StageTransform t;
    // A zero-sized viewport would mean dividing the frame size by zero. The call still reports
    // success and gives zero scales in place of infinity, so the matrix built from them stays
    // usable.
    EXPECT_TRUE(ComputeStageTransform(&t, MakeViewport(0, 0), &kFrame640x480, kViewScaleExactFit, 0));
    EXPECT_EQ(t.viewScaleX, 0.0f);
    EXPECT_EQ(t.viewScaleY, 0.0f);
    EXPECT_FLOAT_EQ(t.pixelScale, 200.0f); // a zero scale counts as 0.005
    EXPECT_TRUE(t.stageMatrix.IsFinite());

    StageTransform s;
    ComputeStageTransform(&s, MakeViewport(0, 0), &kFrame640x480, kViewScaleShowAll, 0);
    EXPECT_TRUE(s.stageMatrix.IsFinite());
    EXPECT_TRUE(std::isfinite(s.pixelScale));

    StageTransform none;
    // A stale value, to show that a null frame writes the neutral scale of 1 and does not just
    // leave the structure as it was.
    none.viewScaleX = 3;
    ComputeStageTransform(&none, MakeViewport(100, 100), nullptr, kViewScaleShowAll, 0);
    EXPECT_EQ(none.viewScaleX, 1.0f);
    EXPECT_EQ(none.viewScaleY, 1.0f);
    EXPECT_EQ(none.pixelScale, 1.0f);
    EXPECT_TRUE(none.stageMatrix.IsFinite());
}

TEST(MovieView, SameViewportTwiceIsAppliedOnceAndModeChangesForceIt) {
    MovieView view;
    MovieViewUpdate first = view.SetViewport(MakeViewport(1280, 720), &kFrame640x480);
    EXPECT_TRUE(first.applied);
    EXPECT_TRUE(first.notifyScript);
    EXPECT_TRUE(first.updateLevels);
    // The record equals the stored one, so the call ends with nothing applied and no script
    // notification.
    MovieViewUpdate second = view.SetViewport(MakeViewport(1280, 720), &kFrame640x480);
    EXPECT_FALSE(second.applied);
    EXPECT_FALSE(second.notifyScript);

    // A new mode re-applies the same record.
    view.SetViewScaleMode(kViewScaleExactFit);
    // Hands the view its own stored record. Without the mode change just before, this would be
    // skipped like the second call above.
    MovieViewUpdate forced = view.SetViewport(view.GetViewport(), &kFrame640x480);
    EXPECT_TRUE(forced.applied);
    EXPECT_TRUE(forced.notifyScript); // the visible rectangle changed
    EXPECT_EQ(MovieView::GetScaleModeUserEvent(kViewScaleNoScale), 25u);
    EXPECT_EQ(MovieView::GetScaleModeUserEvent(kViewScaleExactFit), 24u);

    // Exact fit: a new size with the same visible rectangle is not reported.
    MovieViewUpdate resized = view.SetViewport(MakeViewport(1000, 700), &kFrame640x480);
    EXPECT_TRUE(resized.applied);
    EXPECT_FALSE(resized.notifyScript);
}

// Each case starts from the same 800x600 viewport. A move or a new Scale counts only in no scale
// mode, a new size counts in show all but not in exact fit, and a changed visible rectangle is
// enough by itself, even when the record is identical.
TEST(StageTransform, ViewportChangeNotificationRules) {
    Viewport a = MakeViewport(800, 600);
    Viewport moved = MakeViewport(800, 600, 10, 10);
    Viewport bigger = MakeViewport(900, 600);
    Viewport scaled = a;
    scaled.Scale = 2;
    const struct {
        // A reference, so the viewports above must outlive the table.
        const Viewport& after;
        uint32_t mode;
        bool visibleChanged;
        bool expected;
    } cases[] = {
        {moved, kViewScaleShowAll, false, false}, {moved, kViewScaleNoScale, false, true},
        {scaled, kViewScaleNoScale, false, true}, {scaled, kViewScaleShowAll, false, false},
        {bigger, kViewScaleShowAll, false, true}, {bigger, kViewScaleExactFit, false, false},
        {a, kViewScaleExactFit, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewportChangeNeedsNotify(a, c.after, c.mode, c.visibleChanged), c.expected);
}

// The screen and target rectangles are in pixels, while the resulting matrix takes twips, hence
// the factors of 20 when points are put through it. The return value tells whether a new matrix
// was produced.
TEST(StageTransform, FitRectangleInViewZoomsTheTargetIntoTheScreenRectangle) {
    Viewport vp = MakeViewport(640, 480);
    Matrix2x4 stage = ComputeStageMatrix(kFrame640x480, vp); // 1/20: twips to pixels
    Matrix2x4 out;
    // Enclosed already: nothing.
    EXPECT_FALSE(FitRectangleInView(&out, stage, RectF(0, 0, 640, 480), RectF(10, 10, 100, 100), 0));
    // No area: nothing.
    EXPECT_FALSE(FitRectangleInView(&out, stage, RectF(0, 0, 100, 100), RectF(200, 200, 200, 400), 0));

    // Too big: shrunk by the tighter axis; an axis already inside is not moved.
    const RectF screen(0, 0, 320, 240);
    // The axes would allow 320 / 640 = 0.5 and 240 / 320 = 0.75, and the smaller wins. The target
    // becomes 320 by 160, which already lies within 0 to 240 vertically, so it stays at the top;
    // centring would have put it at 40.
    ASSERT_TRUE(FitRectangleInView(&out, stage, screen, RectF(0, 0, 640, 320), 0));
    PointF tl = out.Transform(PointF(0, 0));
    PointF br = out.Transform(PointF(640 * 20, 320 * 20));
    EXPECT_NEAR(tl.x, 0, 1e-3);
    EXPECT_NEAR(br.x, 320, 1e-3);
    EXPECT_NEAR(tl.y, 0, 1e-3);
    EXPECT_NEAR(br.y, 160, 1e-3);

    // Outside on one axis: centred, or with the start flag aligned at the start.
    const RectF offside(400, 0, 560, 100);
    ASSERT_TRUE(FitRectangleInView(&out, stage, screen, offside, 0));
    // The target is 160 wide and fits unshrunk, so centring leaves (320 - 160) / 2 = 80 on the
    // left.
    EXPECT_NEAR(out.Transform(PointF(400 * 20, 0)).x, 80, 1e-3);
    ASSERT_TRUE(FitRectangleInView(&out, stage, screen, offside, kFitAlignStart));
    EXPECT_NEAR(out.Transform(PointF(400 * 20, 0)).x, 0, 1e-3);

    // Outside but small, with zoom-in: grows to about half the screen's area, inside it.
    ASSERT_TRUE(FitRectangleInView(&out, stage, screen, RectF(400, 400, 410, 410), kFitZoomIn));
    PointF a = out.Transform(PointF(400 * 20, 400 * 20));
    PointF b = out.Transform(PointF(410 * 20, 410 * 20));
    // Half of 320 * 240 is 38400, so the 10 by 10 square grows to about 196 on a side, which still
    // fits the height of 240.
    EXPECT_NEAR((b.x - a.x) * (b.y - a.y), 320 * 240 * 0.5, 1);
    EXPECT_GE(a.x, -1e-3);
    EXPECT_LE(b.y, 240 + 1e-3);

    // No-shrink keeps the scale and only moves.
    ASSERT_TRUE(FitRectangleInView(&out, stage, screen, RectF(0, 0, 640, 320), kFitNoShrink));
    // Without the flag the same target was halved above; here the scale stays at 1/20.
    EXPECT_NEAR(out.M[0][0], stage.M[0][0], 1e-7);
}

TEST(StageTransform, LookAtBuildsAnOrthonormalViewAndRefusesDegenerateBases) {
    Matrix3x4 view;
    const float eye[3] = {100, 200, -300};
    const float dir[3] = {0, 0, -1}, up[3] = {0, -1, 0};
    MakeLookAt(&view, eye, dir, up);
    // Each row is an axis followed by minus its dot product with the eye. The third row is the
    // direction (0, 0, -1): its product with the eye is 300, giving -300. The second is the up
    // vector, with product -200, giving 200.
    const float expected[3][4] = {{1, 0, 0, -100}, {0, -1, 0, 200}, {0, 0, -1, -300}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(view.M[i][j] + 0.0f, expected[i][j]) << i << "," << j;

    Matrix3x4 untouched;
    // A marker to detect writes. Direction and up are parallel below, so their cross product is
    // zero and no sideways axis exists; the matrix must then keep its old contents, including the
    // 1 from its default construction.
    untouched.M[0][3] = 42;
    const float parallel[3] = {0, 0, 1};
    MakeLookAt(&untouched, eye, parallel, parallel);
    EXPECT_EQ(untouched.M[0][3], 42);
    EXPECT_EQ(untouched.M[0][0], 1);
}

TEST(StageTransform, ViewAndProjectionMatchTheCameraFormulas) {
    const RectF r(0, 0, 12800, 9600);
    const float cx = 6400, cy = 4800;
    // Orthographic, left-handed flag false.
    Matrix4x4 p;
    Matrix3x4 v;
    // Field of view and focal length are both 0, which selects the orthographic projection.
    MakeViewAndProjection(&v, &p, r, cx, cy, 0, 0, false);
    // near 1, far 100000, distance 6400.
    EXPECT_FLOAT_EQ(p.M[0][0], 2.0f / 12800);
    EXPECT_FLOAT_EQ(p.M[1][1], 2.0f / 9600);
    EXPECT_FLOAT_EQ(p.M[2][2], 1.0f / (1 - 100000.0f));
    EXPECT_FLOAT_EQ(p.M[2][3], 1.0f / (1 - 100000.0f));
    EXPECT_FLOAT_EQ(p.M[3][3], 1.0f);
    // The distance of 6400 is half the rectangle's width of 12800.
    EXPECT_FLOAT_EQ(v.M[2][3], -6400.0f); // eye z = -6400, looking along -z

    // Perspective, 90 degrees: distance = 6400 / tan(45) = 6400.
    MakeViewAndProjection(nullptr, &p, r, cx, cy, 90, 0, false);
    // This call passes null for the view, so the projection can be requested alone.
    EXPECT_NEAR(p.M[0][0], 2 * 6400.0f / 12800, 1e-5);
    // The bottom row copies minus z into w, because the camera looks along -z and points ahead of
    // it have negative z. With the flag true the sign turns positive, as checked below.
    EXPECT_FLOAT_EQ(p.M[3][2], -1.0f);
    EXPECT_FLOAT_EQ(p.M[2][2], 100000.0f / (1 - 100000.0f));
    EXPECT_FLOAT_EQ(p.M[3][3], 0.0f);

    // Focal length, right-handed.
    MakeViewAndProjection(&v, &p, r, cx, cy, 55, 500, true);
    EXPECT_FLOAT_EQ(p.M[3][2], 1.0f);
    // Here near is 5 and far 50000, where the two cases above had 1 and 100000, so the clip planes
    // depend on the focal length.
    EXPECT_FLOAT_EQ(p.M[2][2], 50000.0f / (50000.0f - 5.0f));
    EXPECT_FLOAT_EQ(p.M[2][3], 5.0f * 50000.0f / (5.0f - 50000.0f));
    EXPECT_FLOAT_EQ(v.M[1][1], 1.0f);
    EXPECT_FLOAT_EQ(v.M[2][2], 1.0f);
    // The focal length is itself the distance and overrides the angle: 55 degrees would have given
    // 6400 / tan(27.5), about 12294.
    EXPECT_FLOAT_EQ(v.M[2][3], 500.0f); // eye z = -500 along +z
}

TEST(MovieView, PauseBackgroundAlphaAndSafeRect) {
    MovieView view;
    uint64_t start = 1000;
    EXPECT_TRUE(view.SetPause(true, 5000, &start));
    // False means the state did not change. Were the pause start moved to 6000, the shift on
    // resuming would be 1000 ms too short.
    EXPECT_FALSE(view.SetPause(true, 6000, &start)); // the pause start is kept
    EXPECT_EQ(view.GetPauseStartMs(), 5000u);
    EXPECT_TRUE(view.SetPause(false, 7500, &start));
    // Resuming moves the caller's start time forward by the length of the pause, 7500 - 5000 =
    // 2500, so 1000 becomes 3500 and the paused time does not count as elapsed.
    EXPECT_EQ(start, 3500u);
    EXPECT_FALSE(view.SetPause(false, 8000, &start));

    view.SetBackgroundColor(0xFF123456);
    view.SetBackgroundAlpha(0.5f);
    // Only the top byte changes: 0.5 * 255 = 127.5 is cut to 127, which is 0x7F, and the colour
    // bits stay.
    EXPECT_EQ(view.GetBackgroundColor(), 0x7F123456u);
    view.SetBackgroundAlpha(7.0f);
    // Values above 1 are clamped to full opacity.
    EXPECT_EQ(view.GetBackgroundColor() >> 24, 255u);
    view.SetBackgroundAlpha(NAN);
    // NaN fails every ordered comparison, so a plain clamp can let it through, and converting it
    // to an integer is undefined in C++. It has to end as 0.
    EXPECT_EQ(view.GetBackgroundColor() >> 24, 0u);

    const int32_t safe[4] = {1, 2, 3, 4};
    int32_t out[4] = {};
    view.SetSafeRect(safe);
    view.GetSafeRect(out);
    // The last element is the one a copy that stopped short would miss.
    EXPECT_EQ(out[3], 4);
}

TEST(MovieView, AppliesViewportColourAndStageMatrixToTheRootNode) {
    // Declared before the context, so it is destroyed after it.
    Rediduduv::Test::RecordingRenderNotifier notify;
    Render::Context context(nullptr);
    Render::TreeRoot* root = context.CreateRootNode();
    ASSERT_NE(root, nullptr);
    MovieView view;
    Viewport vp = MakeViewport(1280, 720);
    // Flags and ScissorWidth get distinct values to prove that the record reaches the node with
    // these fields too, not just its size.
    vp.Flags = 0x4;
    vp.ScissorWidth = 7;
    view.SetViewport(vp, &kFrame640x480);
    view.SetBackgroundColor(0xFF00FF00);
    view.ApplyToRoot(root);
    const Render::TreeRootData* data = root->GetReadOnlyData();
    EXPECT_EQ(data->viewport.Width, 1280);
    EXPECT_EQ(data->viewport.ScissorWidth, 7);
    EXPECT_EQ(data->viewport.Flags, 0x4u);
    EXPECT_EQ(data->backgroundColor, 0xFF00FF00u);
    EXPECT_EQ(data->GetMatrix(), view.GetStageMatrix());

    // A zoom changes only the matrix; ApplyViewMatrix undoes it.
    ASSERT_TRUE(view.FitRectangleInView(RectF(0, 0, 100, 100), RectF(0, 0, 640, 480), 0));
    // The zoom changes the matrix held by the view; the node sees it only after this call.
    view.ApplyMatrixToRoot(root);
    // The visible rectangle is unaffected by the zoom, so the matrix computed from it serves as
    // the unzoomed reference, both here and after the undo.
    EXPECT_NE(root->GetReadOnlyData()->GetMatrix(), ComputeStageMatrix(view.GetVisibleFrameRectTwips(), vp));
    view.ApplyViewMatrix();
    view.ApplyMatrixToRoot(root);
    EXPECT_EQ(root->GetReadOnlyData()->GetMatrix(), ComputeStageMatrix(view.GetVisibleFrameRectTwips(), vp));
    // Gives back the reference from CreateRootNode before the last capture, so the test no longer
    // holds the node when the context captures and displays its final state.
    root->Release();
    context.Capture();
    context.DisplayAllCaptures(&notify, 0);
}
