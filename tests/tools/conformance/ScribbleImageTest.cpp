// A shape scribbled with 100,000 crossing stroke segments and a fill of 10,000 crossing points
// (the corpus movie scribble) once held the first frame for minutes. Played headless, both
// frames arrive, most of the fill's box is filled (drawn on rows, even-odd: a scribble that dense
// leaves few points outside) and the stage around the boxes stays clear. The stroke crosses
// itself too often for rows that would show it, and is left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rir/PlayerSystem.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "tools/conformance/MoviePlayer.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;

namespace {

uint32_t At(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST(ScribbleImage, FramesArriveWithTheShapeDrawn) {
    RIr::PlayerSystemStart(nullptr);
    RIr::InstallAllTagLoaders();
    PlayRequest request;
    request.moviePath = std::string(RD_MOVIE_CORPUS_DIR) + "/scribble.swf";
    request.frames = 2;
    request.captureFrames = {1, 2};
    PlayResult result;
    const bool loaded = PlayMovie(request, &result);
    RIr::PlayerSystemStop();
    ASSERT_TRUE(loaded) << result.error;
    EXPECT_NE(result.trace.find("scribble drawn 33993"), std::string::npos) << result.trace;
    for (uint32_t frame : {1u, 2u}) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(result.frameImages.count(frame), 1u);
        const RgbaImage& image = result.frameImages[frame];
        ASSERT_GE(image.width, 400u);
        ASSERT_GE(image.height, 260u);
        // Stroke box (10, 60)-(190, 240), fill box (210, 60)-(390, 240).
        EXPECT_EQ(At(image, 5, 30), 0xFFFFFFu);
        EXPECT_EQ(At(image, 200, 150), 0xFFFFFFu);
        EXPECT_EQ(At(image, 395, 250), 0xFFFFFFu);
        uint32_t red = 0, samples = 0;
        for (uint32_t y = 70; y < 235; y += 10) {
            for (uint32_t x = 220; x < 385; x += 10, ++samples)
                red += At(image, x, y) == 0xFF0000u;
        }
        EXPECT_GT(red, samples / 2) << red << " of " << samples;
    }
}

} // namespace
