// Sprites with a scaling grid, stretched 2.5 across and 0.5 down, played by the game application
// headless: a clipped bitmap's margins keep their unscaled width while the middle stretches, and
// an outline keeps its width on every side. 1280 x 720 window, the 550 x 400 stage scaled by 1.8 and
// centred (145 pixels from the left).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "app/game/GameApp.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterBitmaps.h"
#include "support/writer/MovieWriterControlTags.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"
#include "tests/app/render/ShotApp.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kGreen = 0x00FF00FFu;

// A 10 x 10 picture: two red columns on the left, two green on the right, blue between. Shown
// unsmoothed and clipped over the 2000-twip square (200 twips a picture pixel) of a sprite whose
// grid leaves 400-twip margins, placed at stage (50, 50) with x scale 2.5 and y scale 0.5.
std::vector<uint8_t> BuildScale9ImageMovie() {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x40, 0x40, 0x40);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const uint32_t rgb = x < 2 ? 0xFF0000 : x >= 8 ? 0x00FF00 : 0x0000FF;
            pixels.insert(pixels.end(), {0xFF, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
    tags.Tag(BitmapTagCode::DefineBitsLossless, LosslessTagBody(10, 5, 10, 10, ZlibCompress(pixels)));
    FillStyleRecord fill;
    fill.type = 0x43;
    fill.bitmapId = 10;
    fill.matrix.hasScale = true;
    fill.matrix.scaleX = fill.matrix.scaleY = 200;
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 1, 0);
    ShapeWriter::StyleChange change{std::make_pair(0, 0), std::nullopt, 1u, std::nullopt};
    shapes.Change(records, change);
    ShapeWriter::Line(records, 2000, 0);
    ShapeWriter::Line(records, 0, 2000);
    ShapeWriter::Line(records, -2000, 0);
    ShapeWriter::Line(records, 0, -2000);
    ShapeWriter::EndShape(records);
    tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 2, {fill}, {}, records));
    MovieWriter inner;
    WritePlaceAt(inner, 1, 2, 0, 0);
    inner.ShowFrame().End();
    tags.DefineSprite(3, 1, inner);
    WriteDefineScalingGrid(tags, 3, 400, 1600, 400, 1600);
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 3;
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = 2.5;
    m.scaleY = 0.5;
    m.translateX = m.translateY = 1000;
    place.matrix = m;
    WritePlaceObject2(tags, place);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    return BuildMovieFile(options, tags);
}

// A blue 2000-twip square with a yellow 80-twip (4-pixel) outline in a sprite with the same grid,
// placed at stage (50, 250) with x scale 2.5 and y scale 0.5.
std::vector<uint8_t> BuildScale9OutlineMovie() {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x40, 0x40, 0x40);
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 1, 1);
    ShapeWriter::StyleChange change{std::make_pair(0, 0), std::nullopt, 1u, 1u};
    shapes.Change(records, change);
    ShapeWriter::Line(records, 2000, 0);
    ShapeWriter::Line(records, 0, 2000);
    ShapeWriter::Line(records, -2000, 0);
    ShapeWriter::Line(records, 0, -2000);
    ShapeWriter::EndShape(records);
    LineStyleRecord outline;
    outline.width = 80;
    outline.colour = 0xFFFFE000;
    tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 2, {FillStyleRecord::Solid(0xFF0000FF)},
                                                 {outline}, records));
    MovieWriter inner;
    WritePlaceAt(inner, 1, 2, 0, 0);
    inner.ShowFrame().End();
    tags.DefineSprite(3, 1, inner);
    WriteDefineScalingGrid(tags, 3, 400, 1600, 400, 1600);
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 3;
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = 2.5;
    m.scaleY = 0.5;
    m.translateX = 1000;
    m.translateY = 5000;
    place.matrix = m;
    WritePlaceObject2(tags, place);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    return BuildMovieFile(options, tags);
}

bool IsYellow(uint32_t rgba) {
    const int r = int(rgba >> 24), g = int((rgba >> 16) & 0xFF), b = int((rgba >> 8) & 0xFF);
    return r >= 0xF0 && g >= 0xD0 && g <= 0xF0 && b <= 0x10;
}

bool Shoot(const std::vector<uint8_t>& movie, const std::string& dir, PngPixels* png) {
    if (!WriteMovieFile("KeloLoader.swf", movie))
        return false;
    const char* argv[] = {"host", "-st"};
    ShotApp app(4, 4);
    if (app.AppMain(2, argv) != Rediduduv::Platform::AppBase::kResultOk || app.shots != 1)
        return false;
    return ReadPng(dir + "/frames/shot4.png", png) && png->width == 1280u;
}

uint32_t StagePixel(const PngPixels& png, double x, double y) {
    return png.At(uint32_t(145.0 + x * 1.8), uint32_t(y * 1.8));
}

} // namespace

TEST(Scale9Draw, ClippedBitmapKeepsItsMarginsUnderAStretch) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    ASSERT_TRUE(WriteMovieFile("KeloLoader.swf", BuildScale9ImageMovie()));
    const char* argv[] = {"host", "-st"};
    ShotApp app(4, 4);
    ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
    ASSERT_EQ(app.shots, 1);
    PngPixels png;
    ASSERT_TRUE(ReadPng(here.Path() + "/frames/shot4.png", &png));
    ASSERT_EQ(png.width, 1280u);
    // The sprite covers stage 50..300 across and 50..100 down. The 20-pixel margins (red on
    // the left, green on the right) stay 20 pixels; stretched without the grid they would be 50.
    const double y = 75;
    EXPECT_EQ(StagePixel(png, 60, y), kRed);
    EXPECT_EQ(StagePixel(png, 85, y), kBlue); // red here without the grid
    EXPECT_EQ(StagePixel(png, 175, y), kBlue);
    EXPECT_EQ(StagePixel(png, 265, y), kBlue); // green here without the grid
    EXPECT_EQ(StagePixel(png, 290, y), kGreen);
    EXPECT_EQ(StagePixel(png, 310, y), 0x404040FFu);
    EXPECT_EQ(StagePixel(png, 175, 110), 0x404040FFu);
}

// Under a grid a stroke is width x unitScale pixels of the tessellation frame, the device's: the
// 80-twip outline is 4 window pixels on every side, where stretched with the sprite it would be
// 2.5 times that across on the left and half of it down on the top.
TEST(Scale9Draw, OutlineKeepsItsWidthUnderAStretch) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    PngPixels png;
    ASSERT_TRUE(Shoot(BuildScale9OutlineMovie(), here.Path(), &png));
    // Fully yellow pixels across the left side (row through the middle, stage y 262) and down the
    // top side (column through the middle, stage x 175): 3 or 4 of the 4 covered.
    uint32_t across = 0, down = 0;
    const uint32_t row = uint32_t(262 * 1.8), column = uint32_t(145 + 175 * 1.8);
    for (uint32_t x = uint32_t(145 + 30 * 1.8); x < uint32_t(145 + 100 * 1.8); ++x)
        across += IsYellow(png.At(x, row)) ? 1 : 0;
    for (uint32_t y = uint32_t(230 * 1.8); y < uint32_t(262 * 1.8); ++y)
        down += IsYellow(png.At(column, y)) ? 1 : 0;
    EXPECT_GE(across, 3u);
    EXPECT_LE(across, 4u);
    EXPECT_GE(down, 3u);
    EXPECT_LE(down, 4u);
    EXPECT_EQ(png.At(column, row), 0x0000FFFFu); // the fill inside
}
