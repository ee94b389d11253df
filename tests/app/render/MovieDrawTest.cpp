// A movie written by the test movie writer, played by the game application headless and read
// back as a screenshot: its shapes must reach the window through the mesh provider, the tree
// cache, the Direct3D 11 HAL and the device. The screenshot is compared with a reviewed golden in
// tests/app/render/golden under the rule of the renderer's goldens (each channel within 2, at most 1% of
// the pixels beyond that, none off by more than 64); scripts/regen_d3d11_goldens.sh rewrites it
// on purpose (RD_REGENERATE_GOLDENS=1).
//
// What the goldens show (reviewed by eye), 1280 x 720 with the 550 x 400 stage scaled by
// 1.8 and centred between bars of the stage's colour:
// - movie_shapes.png: on dark grey, a row of three 180-pixel squares with their
// tops at y 90 - a red solid square (x 235..415), a square with a horizontal red-to-blue linear
// gradient (x 505..685) and the 7-pixel yellow outline of a square with round corners (x 775..955).
// - movie_sprite_0.png, movie_sprite_1.png: on dark grey, one red 180-pixel square with its top
//   left corner at (550, 405), then at (640, 405).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceTestSupport.h"
#include "app/shell/AppImpl.h"
#include "app/render/FxRenderThread.h"
#include "app/game/GameApp.h"
#include "rir/movie/MovieImpl.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterBitmaps.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"
#include "tests/app/render/ShotApp.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// A 2000-twip square outline starting at the origin, drawn with fill 1 and/or line 1.
MovieWriter SquareRecords(bool fill, bool line) {
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, fill ? 1 : 0, line ? 1 : 0);
    ShapeWriter::StyleChange change{std::make_pair(0, 0), std::nullopt, std::nullopt, std::nullopt};
    if (fill)
        change.fill1 = 1u;
    if (line)
        change.line = 1u;
    shapes.Change(records, change);
    ShapeWriter::Line(records, 2000, 0);
    ShapeWriter::Line(records, 0, 2000);
    ShapeWriter::Line(records, -2000, 0);
    ShapeWriter::Line(records, 0, -2000);
    ShapeWriter::EndShape(records);
    return records;
}

// Grey stage; a red solid square, a red-to-blue linear gradient square and a yellow 4-pixel
// outline of a square in a row.
std::vector<uint8_t> BuildShapesMovie() {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x40, 0x40, 0x40);
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFFE02020)}, {},
                          SquareRecords(true, false)));
    FillStyleRecord gradient;
    gradient.type = 0x10;
    // The gradient square runs -16384..16384 twips; scale it onto the 2000-twip square.
    gradient.matrix.hasScale = true;
    gradient.matrix.scaleX = gradient.matrix.scaleY = 2000.0 / 32768.0;
    gradient.matrix.translateX = gradient.matrix.translateY = 1000;
    gradient.stops = {{0, 0xFFFF0000}, {255, 0xFF0000FF}};
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 2, {gradient}, {}, SquareRecords(true, false)));
    LineStyleRecord outline;
    outline.width = 80;
    outline.colour = 0xFFFFE000;
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 3, {}, {outline}, SquareRecords(false, true)));
    WritePlaceAt(tags, 1, 1, 1000, 1000);
    WritePlaceAt(tags, 2, 2, 4000, 1000);
    WritePlaceAt(tags, 3, 3, 7000, 1000);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    return BuildMovieFile(options, tags);
}

// Grey stage; a sprite holding a sprite that holds a red square: the inner sprite moves right by
// 1000 twips on its second frame and back when it loops.
std::vector<uint8_t> BuildNestedSpriteMovie() {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x40, 0x40, 0x40);
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 2, {FillStyleRecord::Solid(0xFFE02020)}, {},
                          SquareRecords(true, false)));
    MovieWriter inner;
    WritePlaceAt(inner, 1, 2, 0, 0);
    inner.ShowFrame();
    PlaceSpec move;
    move.depth = 1;
    move.move = true;
    MatrixRecord right;
    right.translateX = 1000;
    move.matrix = right;
    WritePlaceObject2(inner, move);
    inner.ShowFrame().End();
    tags.DefineSprite(3, 2, inner);
    MovieWriter outer;
    WritePlaceAt(outer, 1, 3, 500, 500);
    outer.ShowFrame().End();
    tags.DefineSprite(4, 1, outer);
    WritePlaceAt(tags, 1, 4, 4000, 4000);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    return BuildMovieFile(options, tags);
}

} // namespace

TEST(MovieDraw, ShapesReachTheScreenshot) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    ASSERT_TRUE(WriteMovieFile("KeloLoader.swf", BuildShapesMovie()));
    const char* argv[] = {"host", "-st"};
    ShotApp app(4, 4);
    ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
    ASSERT_EQ(app.shots, 1);
    const std::string shot = here.Path() + "/frames/shot4.png";
    PngPixels png;
    ASSERT_TRUE(ReadPng(shot, &png));
    ASSERT_EQ(png.width, 1280u);
    ASSERT_EQ(png.height, 720u);
    // The shapes sit where the movie put them, whatever the golden says.
    EXPECT_EQ(png.At(325, 180), 0xE02020FFu);         // solid square
    EXPECT_EQ(png.At(325, 300), 0x404040FFu);         // stage below it
    EXPECT_GT(png.At(510, 180) >> 24, 0xE0u);         // gradient starts red
    EXPECT_GT((png.At(680, 180) >> 8) & 0xFF, 0xE0u); // and ends blue
    EXPECT_EQ(png.At(777, 180), 0xFFE000FFu);         // outline
    EXPECT_EQ(png.At(865, 180), 0x404040FFu);         // not filled
    CheckGolden(shot, "movie_shapes.png");
}

TEST(MovieDraw, NestedSpriteMovesBetweenFrames) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    ASSERT_TRUE(WriteMovieFile("KeloLoader.swf", BuildNestedSpriteMovie()));
    const char* argv[] = {"host", "-st"};
    // Movie frames follow the clock, not the updates: shoot a run of updates and sort the
    // frames by where the square is; each must be one of the sprite's two frames.
    constexpr int kFirst = 4, kLast = 23;
    ShotApp app(kFirst, kLast);
    ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
    ASSERT_EQ(app.shots, kLast - kFirst + 1);
    std::string seen[2];
    for (int n = kFirst; n <= kLast; ++n) {
        SCOPED_TRACE(n);
        const std::string path = here.Path() + "/frames/shot" + std::to_string(n) + ".png";
        PngPixels png;
        ASSERT_TRUE(ReadPng(path, &png));
        ASSERT_EQ(png.width, 1280u);
        // Both sprites' offsets add up: the square's corner at stage (225, 225), 90 pixels
        // further right on the inner sprite's second frame.
        const bool left = png.At(560, 495) == 0xE02020FFu;
        EXPECT_EQ(png.At(680, 495), 0xE02020FFu);
        EXPECT_EQ(png.At(780, 495), left ? 0x404040FFu : 0xE02020FFu);
        EXPECT_EQ(png.At(680, 400), 0x404040FFu);
        if (seen[left ? 0 : 1].empty())
            seen[left ? 0 : 1] = path;
    }
    ASSERT_FALSE(seen[0].empty()) << "the inner sprite's first frame never showed";
    ASSERT_FALSE(seen[1].empty()) << "the inner sprite's second frame never showed";
    CheckGolden(seen[0], "movie_sprite_0.png");
    CheckGolden(seen[1], "movie_sprite_1.png");
}

namespace {

// The shots app with the main movie unscaled (as stage.scaleMode = NO_SCALE makes it).
class NoScaleShotApp : public ShotApp {
public:
    NoScaleShotApp() : ShotApp(4, 4) {}
    void OnMainMovieReady() override {
        ShotApp::OnMainMovieReady();
        GetMainMovie()->SetViewScaleMode(RIr::kViewScaleNoScale);
    }
};

} // namespace

// The 550 x 400 stage in the 1280 x 720 window leaves bars left and right of the movie's view;
// they show the movie's background colour, opaque, as does the view around an unscaled stage.
TEST(MovieDraw, TheWindowAroundTheStageShowsTheMovieBackground) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    ASSERT_TRUE(WriteMovieFile("KeloLoader.swf", BuildShapesMovie()));
    const char* argv[] = {"host", "-st"};
    const std::string shot = here.Path() + "/frames/shot4.png";
    PngPixels png;
    {
        SCOPED_TRACE("shown whole");
        ShotApp app(4, 4);
        ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
        ASSERT_TRUE(ReadPng(shot, &png));
        for (const auto& [x, y] : {std::pair{0u, 0u}, {10u, 360u}, {144u, 719u}, {1135u, 0u}, {1279u, 719u}})
            EXPECT_EQ(png.At(x, y), 0x404040FFu) << x << ", " << y;
        EXPECT_EQ(png.At(325, 180), 0xE02020FFu); // the red square at 1.8 times its size
    }
    {
        SCOPED_TRACE("unscaled");
        NoScaleShotApp app;
        ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
        ASSERT_TRUE(ReadPng(shot, &png));
        // The view (990 x 720 from x 145) centres the stage: it spans x 365..915, y 160..560.
        for (const auto& [x, y] :
             {std::pair{10u, 360u}, {1279u, 0u}, {200u, 50u}, {640u, 100u}, {1000u, 600u}})
            EXPECT_EQ(png.At(x, y), 0x404040FFu) << x << ", " << y;
        EXPECT_EQ(png.At(465, 260), 0xE02020FFu); // the red square at its own size
        EXPECT_EQ(png.At(325, 180), 0x404040FFu);
    }
}
