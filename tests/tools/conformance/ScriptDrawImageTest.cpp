// BitmapData.draw of script sprites, played headless through the host's renderer: the corpus
// movie bitmapdata_draw draws a sprite (a red square, a half-clear green square, a blue circle)
// into bitmaps plain, placed and scaled, colour-transformed, multiplied onto grey and clipped,
// draws a sprite again after more drawing in the same frame, and draws the stage into a bitmap
// the stage shows. Expected colours are worked out here from the movie's numbers; samples keep
// clear of the shapes' edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/tools/conformance/CorpusFrameImage.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;

namespace {

class ScriptDrawImage : public CorpusFrameImage<ScriptDrawImage> {
public:
    static constexpr const char* kMovie = "bitmapdata_draw.swf";

    // Channels within tolerance.
    static bool Near(uint32_t a, uint32_t b, int tolerance) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance)
                return false;
        return true;
    }
};

// Source-over of straight colour rgb at alpha a onto opaque under, per channel, rounded.
uint32_t Over(uint32_t rgb, double a, uint32_t under) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        const double c = double((rgb >> s) & 0xFF) * a + double((under >> s) & 0xFF) * (1 - a);
        out |= uint32_t(c + 0.5) << s;
    }
    return out;
}

} // namespace

// The pixels script reads back: the red square and the circle's centre, a corner left clear,
// the square added after the first draw, and the stage drawn into a bitmap it shows (red from
// the square beside it; the bitmap's own navy where the stage shows the bitmap itself).
TEST_F(ScriptDrawImage, PixelsReadBackByScript) {
    std::ifstream in(RD_MOVIE_EXPECTED_DIR "/bitmapdata_draw/expected.txt");
    std::stringstream expected;
    expected << in.rdbuf();
    ASSERT_FALSE(expected.str().empty());
    EXPECT_EQ(result_->trace, expected.str());
}

TEST_F(ScriptDrawImage, DrawnSpritesShowWhereTheirBitmapsAre) {
    const uint32_t halfGreenOnWhite = Over(0x00FF00, 128.0 / 255, kStage);
    const struct {
        uint32_t x, y, rgb;
        int tolerance;
        const char* what;
    } pixels[] = {
        // Plain, at (10, 10) on a clear bitmap.
        {20, 20, 0xFF0000, 0, "plain red"},
        {40, 20, halfGreenOnWhite, 2, "plain half green"},
        {60, 20, 0x0000FF, 0, "plain circle"},
        {85, 45, kStage, 0, "plain, nothing drawn"},
        // Scaled by a half and moved by (10, 5), at (10, 60) on white.
        {25, 70, 0xFF0000, 0, "placed red"},
        {35, 70, halfGreenOnWhite, 2, "placed half green"},
        {45, 70, 0x0000FF, 0, "placed circle"},
        {15, 90, 0xFFFFFF, 0, "placed, beside"},
        {40, 80, 0xFFFFFF, 0, "placed, below the half-size squares"},
        // Blue offset 255, at (10, 110) on white.
        {20, 120, 0xFF00FF, 0, "tinted red"},
        {40, 120, Over(0x00FFFF, 128.0 / 255, 0xFFFFFF), 2, "tinted half green"},
        {60, 120, 0x0000FF, 0, "tinted circle"},
        // Multiplied onto 0x808080, at (10, 160).
        {20, 170, 0x800000, 1, "multiplied red"},
        {60, 170, 0x000080, 1, "multiplied circle"},
        {85, 195, 0x808080, 0, "multiplied, nothing drawn"},
        // Clipped to (0, 0, 10, 10), at (10, 210) on a clear bitmap.
        {15, 215, 0xFF0000, 0, "clipped red inside the clip"},
        {25, 215, kStage, 0, "clipped red right of the clip"},
        {15, 225, kStage, 0, "clipped red below the clip"},
        // Drawn twice, the second time with a yellow square more, at (200, 10).
        {205, 15, 0x0000FF, 0, "first drawing"},
        {215, 15, 0xFFFF00, 0, "drawing added in the same frame"},
        {225, 15, kStage, 0, "beyond both"},
        // The stage from (150, 50) drawn into the navy bitmap at (200, 60) that it shows.
        {205, 65, 0xFF0000, 0, "the stage's red square"},
        {255, 75, 0x000080, 0, "the bitmap's own old pixels"},
        {230, 90, 0x000080, 0, "nothing on the stage there"},
    };
    for (const auto& p : pixels)
        EXPECT_TRUE(Near(At(p.x, p.y), p.rgb, p.tolerance))
            << p.what << " at " << p.x << "," << p.y << ": " << std::hex << At(p.x, p.y) << " want " << p.rgb;
}
