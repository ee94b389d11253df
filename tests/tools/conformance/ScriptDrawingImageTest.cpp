// Script drawing on screen: the corpus movie graphics_draw played headless through the host's
// renderer. Solid insides are exact, outsides are the stage, caps and joints reach as far as
// their geometry says, and gradient pixels follow the ramp between the two stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "rir/PlayerSystem.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "tools/conformance/MoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;

namespace {

class ScriptDrawingImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RIr::PlayerSystemStart(nullptr);
        RIr::InstallAllTagLoaders();
        PlayRequest request;
        request.moviePath = std::string(RD_MOVIE_CORPUS_DIR) + "/graphics_draw.swf";
        request.frames = 1;
        request.captureFrames = {1};
        result_ = new PlayResult;
        loaded_ = PlayMovie(request, result_);
    }
    static void TearDownTestSuite() {
        delete result_;
        result_ = nullptr;
        RIr::PlayerSystemStop();
    }
    void SetUp() override {
        ASSERT_TRUE(loaded_) << result_->error;
        ASSERT_EQ(result_->frameImages.count(1), 1u);
        image_ = &result_->frameImages[1];
        ASSERT_GE(image_->width, 400u);
        ASSERT_GE(image_->height, 300u);
    }
    // 0xRRGGBB of a pixel (the stage is opaque).
    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &image_->pixels[(size_t(y) * image_->width + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    static int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

    static PlayResult* result_;
    static bool loaded_;
    const RgbaImage* image_ = nullptr;
};

PlayResult* ScriptDrawingImage::result_ = nullptr;
bool ScriptDrawingImage::loaded_ = false;

constexpr uint32_t kStage = 0xFFFFFF;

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
