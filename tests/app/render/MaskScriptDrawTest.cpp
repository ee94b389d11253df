// Masks set from script reach the screen: the corpus movie mask_script masks red squares with blue
// squares (plain, cached maskee, cached mask, both cached, and a masked child of a masked
// container) on its white 400 x 300 stage; the application plays it headless and the test reads
// pixels inside the overlap, on the content only and on the mask only, from the movie's numbers
// (the 1280 x 720 window shows the stage scaled by 2.4, 160 pixels from the left).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "DeviceTestSupport.h"
#include "app/render/FxRenderThread.h"
#include "app/game/GameApp.h"
#include "tests/app/render/ShotApp.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

uint32_t MaskStagePixel(const PngPixels& png, double x, double y) {
    return png.At(uint32_t(160.0 + x * 2.4), uint32_t(y * 2.4));
}

} // namespace

TEST(MaskScriptDraw, ScriptMasksClipAndAreNotDrawn) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    const std::string movie = std::string(RD_MOVIE_CORPUS_DIR) + "/mask_script.swf";
    ASSERT_TRUE(std::filesystem::exists(movie)) << movie;
    std::filesystem::copy_file(movie, "KeloLoader.swf");
    const char* argv[] = {"host", "-st"};
    ShotApp app(4, 4);
    ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
    ASSERT_EQ(app.shots, 1);
    PngPixels png;
    ASSERT_TRUE(ReadPng(here.Path() + "/frames/shot4.png", &png));
    ASSERT_EQ(png.width, 1280u);

    constexpr uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFF0000FFu;
    // Each cell: the 60 x 60 content at (x, y), its mask at (x + 30, y + 30).
    struct Cell {
        const char* name;
        double x, y;
    };
    const Cell cells[] = {{"plain", 20, 20}, {"cached maskee", 120, 20}, {"cached mask", 220, 20},
                          {"both cached", 20, 120}};
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskStagePixel(png, c.x + 45, c.y + 45), kRed) << "overlap";
        EXPECT_EQ(MaskStagePixel(png, c.x + 15, c.y + 15), kWhite) << "content outside the mask";
        EXPECT_EQ(MaskStagePixel(png, c.x + 75, c.y + 75), kWhite) << "the mask itself";
    }
    // Nested: child 120..180, its mask 150..210, the container's mask 105..165.
    EXPECT_EQ(MaskStagePixel(png, 157, 157), kRed);
    EXPECT_EQ(MaskStagePixel(png, 172, 172), kWhite); // outside the container's mask
    EXPECT_EQ(MaskStagePixel(png, 130, 130), kWhite); // outside the child's mask
    EXPECT_EQ(MaskStagePixel(png, 110, 110), kWhite); // the container's mask itself
    // The triangle mask (280, 180), (280, 240), (340, 240) over the content 250..310 x 150..210:
    // below its diagonal the content shows, above it (still inside the child's rectangle) not.
    EXPECT_EQ(MaskStagePixel(png, 285, 205), kRed);
    EXPECT_EQ(MaskStagePixel(png, 305, 185), kWhite);
    EXPECT_EQ(MaskStagePixel(png, 320, 235), kWhite); // the mask itself
}
