// A sprite with a scaling grid over a clipped bitmap square, stretched 2.5 across and 0.5 down,
// played by the game application headless: the image's margins keep their unscaled width on
// screen while the middle stretches. 1280 x 720 window, the 550 x 400 stage scaled by 1.8 and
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
