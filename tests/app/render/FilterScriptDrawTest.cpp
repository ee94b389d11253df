// Filters set from script reach the screen: the corpus movie filter_image draws two blue squares on
// its white 400 x 300 stage, throws a red drop shadow from the first and a green glow around the
// second; the application plays it headless and the test reads pixels whose colours follow from
// the filters' values (the 1280 x 720 window shows the stage scaled by 2.4, 160 pixels from the left).
#include <gtest/gtest.h>

#include <cmath>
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

// The window pixel of a stage point.
uint32_t StagePixel(const PngPixels& png, double x, double y) {
    return png.At(uint32_t(160.0 + x * 2.4), uint32_t(y * 2.4));
}

bool Near(uint32_t rgba, uint32_t expected, int tolerance) {
    for (int shift = 8; shift < 32; shift += 8) {
        const int a = int((rgba >> shift) & 0xFF), b = int((expected >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

} // namespace

TEST(FilterScriptDraw, DropShadowAndGlowSetFromScript) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    const std::string movie = std::string(RD_MOVIE_CORPUS_DIR) + "/filter_image.swf";
    ASSERT_TRUE(std::filesystem::exists(movie)) << movie;
    std::filesystem::copy_file(movie, "KeloLoader.swf");
    const char* argv[] = {"host", "-st"};
    ShotApp app(4, 4);
    ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
    ASSERT_EQ(app.shots, 1);
    PngPixels png;
    ASSERT_TRUE(ReadPng(here.Path() + "/frames/shot4.png", &png));
    ASSERT_EQ(png.width, 1280u);

    constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlue = 0x0000FFFFu, kRed = 0xFF0000FFu, kGreen = 0x00FF00FFu;
    // The shadowed square covers (100, 100)-(150, 150); the shadow (distance 20, angle 0, blur 2)
    // is the same square moved by (20 cos 0, 20 sin 0), drawn under it.
    const double distance = 20.0, angle = 0.0;
    const double dx = distance * std::cos(angle), dy = distance * std::sin(angle);
    EXPECT_TRUE(Near(StagePixel(png, 125, 125), kBlue, 8));
    EXPECT_TRUE(Near(StagePixel(png, 150 + dx / 2, 125 + dy), kRed, 8))
        << std::hex << StagePixel(png, 160, 125);
    EXPECT_TRUE(Near(StagePixel(png, 150 + dx + 5, 125), kWhite, 8));
    EXPECT_TRUE(Near(StagePixel(png, 125, 150 + 5), kWhite, 8)); // nothing thrown downwards
    // The glowing square covers (250, 100)-(300, 150): blur 8 with strength 10 saturates the
    // green a couple of pixels out, and leaves the stage white well beyond half the blur.
    EXPECT_TRUE(Near(StagePixel(png, 275, 125), kBlue, 8));
    EXPECT_TRUE(Near(StagePixel(png, 248.5, 125), kGreen, 24)) << std::hex << StagePixel(png, 248.5, 125);
    EXPECT_TRUE(Near(StagePixel(png, 275, 151.5), kGreen, 24));
    EXPECT_TRUE(Near(StagePixel(png, 240, 125), kWhite, 8));
}
