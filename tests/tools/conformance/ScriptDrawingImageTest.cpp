// Script drawing on screen: the corpus movie graphics_draw played headless through the host's
// renderer. Solid insides are exact, outsides are the stage, caps and joints reach as far as
// their geometry says, and gradient pixels follow the ramp between the two stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "tests/tools/conformance/CorpusFrameImage.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;

namespace {

class ScriptDrawingImage : public CorpusFrameImage<ScriptDrawingImage> {
public:
    static constexpr const char* kMovie = "graphics_draw.swf";

protected:
    static int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }
};

TEST_F(ScriptDrawingImage, SolidShapesInsideAndOutside) {
    const struct {
        uint32_t x, y, rgb;
        const char* what;
    } points[] = {
        {60, 35, 0xFF0000, "rectangle"},        {11, 11, 0xFF0000, "rectangle's corner"},
        {112, 35, kStage, "right of it"},       {60, 62, kStage, "below it"},
        {200, 50, 0x00FF00, "circle's centre"}, {200, 86, 0x00FF00, "inside its rim"},
        {200, 93, kStage, "below the circle"},  {229, 21, kStage, "outside its curve"},
        {320, 50, 0x0000FF, "round rectangle"}, {272, 50, 0x0000FF, "its left side"},
        {272, 12, kStage, "its cut corner"},    {320, 12, 0x0000FF, "its top edge"},
    };
    for (const auto& p : points)
        EXPECT_EQ(At(p.x, p.y), p.rgb) << p.what << " at " << p.x << "," << p.y;
}

TEST_F(ScriptDrawingImage, CapsReachAsFarAsTheirShape) {
    // Lines from x = 20 to 120, 10 wide: square caps add 5 pixels, none add nothing, round caps
    // add a half disc of radius 5.
    EXPECT_EQ(At(70, 110), 0x000000u);
    EXPECT_EQ(At(123, 110), 0x000000u);
    EXPECT_EQ(At(16, 112), 0x000000u);
    EXPECT_EQ(At(123, 140), kStage);
    EXPECT_EQ(At(17, 140), kStage);
    EXPECT_EQ(At(121, 139), kStage);
    EXPECT_EQ(At(122, 170), 0x000000u); // on the axis, 2.5 from the end
    EXPECT_EQ(At(124, 174), kStage);    // the square's corner, outside the disc
}

TEST_F(ScriptDrawingImage, MiterAndBevelCorners) {
    // Outer corner of the turn at (100, 200): the mitre fills the square up to (105, 195); the
    // bevel at (230, 200) cuts its corner along y = x - 35.
    EXPECT_EQ(At(103, 196), 0x000000u);
    EXPECT_GT(Channel(At(233, 196), 0), 200);
    EXPECT_EQ(At(228, 202), 0x000000u); // inside the bevelled corner's stroke
}

TEST_F(ScriptDrawingImage, GradientsFollowTheRamp) {
    // Linear from red at x = 260 to blue at x = 380.
    for (uint32_t x : {265u, 290u, 320u, 350u, 375u}) {
        const double t = (x + 0.5 - 260.0) / 120.0;
        const uint32_t rgb = At(x, 120);
        EXPECT_NEAR(Channel(rgb, 16), 255.0 * (1.0 - t), 4.0) << x;
        EXPECT_NEAR(Channel(rgb, 0), 255.0 * t, 4.0) << x;
        EXPECT_EQ(Channel(rgb, 8), 0) << x;
    }
    // Radial from white at (310, 230) to black at radius 50, padded black beyond.
    for (uint32_t dx : {5u, 10u, 25u, 40u}) {
        const double d = std::hypot(dx + 0.5, 0.5);
        const double grey = 255.0 * (1.0 - d / 50.0);
        EXPECT_NEAR(Channel(At(310 + dx, 230), 8), grey, 5.0) << dx;
    }
    EXPECT_EQ(At(262, 182), 0x000000u);
    EXPECT_EQ(At(357, 277), 0x000000u);
}

} // namespace
