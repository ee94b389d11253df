// Text fields changed after they were first drawn: the corpus movie textfield_late shows three
// fields (red background, green border, only the first selectable) and gives each a blue
// background and a new text on its second frame. Played headless: frame 1 shows every field red,
// frame 4 every field blue, each inside its own rectangle and border.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rir/PlayerSystem.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "tools/conformance/MoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;

namespace {

class TextFieldLateChangeImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RIr::PlayerSystemStart(nullptr);
        RIr::InstallAllTagLoaders();
        PlayRequest request;
        request.moviePath = std::string(RD_MOVIE_CORPUS_DIR) + "/textfield_late.swf";
        request.frames = 4;
        request.captureFrames = {1, 4};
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
        ASSERT_EQ(result_->frameImages.count(4), 1u);
    }
    // 0xRRGGBB of a pixel of a frame's picture.
    static uint32_t At(uint32_t frame, uint32_t x, uint32_t y) {
        const RgbaImage& image = result_->frameImages[frame];
        EXPECT_LT(x, image.width);
        EXPECT_LT(y, image.height);
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    // Whether colour is within a pixel of (x, y): a one-pixel line may fall on either side.
    static bool Near(uint32_t frame, uint32_t x, uint32_t y, uint32_t colour) {
        for (uint32_t dy = 0; dy < 3; ++dy)
            for (uint32_t dx = 0; dx < 3; ++dx)
                if (At(frame, x + dx - 1, y + dy - 1) == colour)
                    return true;
        return false;
    }

    inline static PlayResult* result_ = nullptr;
    inline static bool loaded_ = false;
};

TEST_F(TextFieldLateChangeImage, EveryFieldShowsItsLateChange) {
    constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kStage = 0xFFFFFF;
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The field's rectangle: (20 + 120 i, 20), 100 by 60 pixels. Samples well inside it, away
        // from the text in the top-left corner, on its border lines and just outside it.
        const uint32_t left = 20 + 120 * i, top = 20, right = left + 100, bottom = top + 60;
        for (uint32_t frame : {1u, 4u}) {
            const uint32_t fill = frame == 1 ? kRed : kBlue;
            EXPECT_EQ(At(frame, left + 80, top + 45), fill) << frame;
            EXPECT_EQ(At(frame, left + 50, top + 50), fill) << frame;
            EXPECT_TRUE(Near(frame, left + 50, top, kGreen)) << frame;
            EXPECT_TRUE(Near(frame, left, top + 30, kGreen)) << frame;
            EXPECT_EQ(At(frame, left + 50, bottom + 3), kStage) << frame;
            EXPECT_EQ(At(frame, right + 3, top + 30), kStage) << frame;
        }
    }
    EXPECT_NE(result_->trace.find("false 0000FF late"), std::string::npos) << result_->trace;
}

} // namespace
