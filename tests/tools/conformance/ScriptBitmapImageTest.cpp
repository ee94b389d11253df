// Script-made bitmaps and shapes on screen: the corpus movie bitmap_show played headless through
// the host's renderer. A BitmapData's pixels appear where its Bitmap is placed, scaled by whole
// factors (each source pixel a block), a Bitmap switched to other data shows only the new data,
// an embedded image changed by script shows its changes, and a script-made Shape shows its drawn
// rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/tools/conformance/CorpusFrameImage.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;

namespace {

class ScriptBitmapImage : public CorpusFrameImage<ScriptBitmapImage> {
public:
    static constexpr const char* kMovie = "bitmap_show.swf";
};

// Screen point of the centre of source pixel (px, py) of a bitmap at (x0, y0) scaled (sx, sy).
struct Placed {
    uint32_t x0, y0, sx, sy;
    uint32_t X(uint32_t px) const { return x0 + px * sx + sx / 2; }
    uint32_t Y(uint32_t py) const { return y0 + py * sy + sy / 2; }
};

// The sizes script reads back (bounds in the parent's space), as expected.txt writes them out:
// the bitmap 20 x 10 scaled 2 x 3, the switched one 10 wide, the emptied one 0, the shape 40 x 30.
// Checked here rather than by the corpus runner, which has no renderer and so no images.
TEST_F(ScriptBitmapImage, SizesReadBackByScript) {
    std::ifstream in(RD_MOVIE_EXPECTED_DIR "/bitmap_show/expected.txt");
    std::stringstream expected;
    expected << in.rdbuf();
    ASSERT_FALSE(expected.str().empty());
    EXPECT_EQ(result_->trace, expected.str());
}

TEST_F(ScriptBitmapImage, BitmapDataPixelsScaledIntoPlace) {
    // 20 x 10 red, a blue pixel at (3, 2), a green column at x = 19; at (50, 40), scaled 2 x 3.
    const Placed b{50, 40, 2, 3};
    const struct {
        uint32_t px, py, rgb;
        const char* what;
    } pixels[] = {
        {0, 0, 0xFF0000, "top-left"},
        {10, 5, 0xFF0000, "middle"},
        {18, 9, 0xFF0000, "bottom, left of the column"},
        {3, 2, 0x0000FF, "setPixel32's"},
        {2, 2, 0xFF0000, "left of it"},
        {3, 3, 0xFF0000, "below it"},
        {19, 0, 0x00FF00, "column top"},
        {19, 9, 0x00FF00, "column foot"},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(At(b.X(p.px), b.Y(p.py)), p.rgb) << p.what << " (" << p.px << "," << p.py << ")";
    // Each source pixel covers a 2 x 3 block: all of the blue pixel's block is blue.
    for (uint32_t dy = 0; dy < 3; ++dy)
        for (uint32_t dx = 0; dx < 2; ++dx)
            EXPECT_EQ(At(50 + 6 + dx, 40 + 6 + dy), 0x0000FFu) << dx << "," << dy;
    // Outside the 40 x 30 rectangle the stage shows.
    EXPECT_EQ(At(49, 55), kStage);
    EXPECT_EQ(At(90, 55), kStage);
    EXPECT_EQ(At(70, 39), kStage);
    EXPECT_EQ(At(70, 70), kStage);
}

// An embedded 2 x 1 image (red, blue) whose right pixel script set to green, at (300, 150) scaled
// 10 x 10: the Bitmap shows the changed pixels (it showed the image as loaded, blue).
TEST_F(ScriptBitmapImage, ChangedEmbeddedBitmapShowsItsChanges) {
    const Placed b{300, 150, 10, 10};
    EXPECT_EQ(At(b.X(0), b.Y(0)), 0xFF0000u);
    EXPECT_EQ(At(b.X(1), b.Y(0)), 0x00FF00u);
    EXPECT_EQ(At(b.X(1), b.Y(0) + 15), kStage);
}

TEST_F(ScriptBitmapImage, SwitchedAndEmptiedBitmaps) {
    // The yellow 30 x 30 data was replaced by a 10 x 10 magenta one at (150, 40).
    EXPECT_EQ(At(151, 41), 0xFF00FFu);
    EXPECT_EQ(At(159, 49), 0xFF00FFu);
    EXPECT_EQ(At(161, 45), kStage);
    EXPECT_EQ(At(175, 65), kStage);
    // The bitmap whose data was set to null shows nothing.
    EXPECT_EQ(At(305, 45), kStage);
}

TEST_F(ScriptBitmapImage, ScriptMadeShapeShowsItsDrawing) {
    // A 40 x 30 blue rectangle at (200, 150).
    EXPECT_EQ(At(201, 151), 0x0000FFu);
    EXPECT_EQ(At(220, 165), 0x0000FFu);
    EXPECT_EQ(At(238, 178), 0x0000FFu);
    EXPECT_EQ(At(241, 165), kStage);
    EXPECT_EQ(At(220, 181), kStage);
    EXPECT_EQ(At(199, 165), kStage);
}

} // namespace
