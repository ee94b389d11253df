// Static text drawn by the game application headless and read back: every glyph box is worked
// out here from the tag's runs (pen position, advances, height) and the font's square outlines,
// and the picture must be covered inside each box and blank away from all of them.
// The 550 x 400 stage is scaled by 1.8 into the 1280 x 720 window, 145 pixels from its left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "app/shell/AppImpl.h"
#include "app/render/FxRenderThread.h"
#include "app/game/GameApp.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterFonts.h"
#include "support/writer/MovieWriterTexts.h"
#include "support/writer/MovieWriterTimeline.h"
#include "tests/app/render/ShotApp.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// A glyph's box in stage twips and the colour it is drawn in.
struct GlyphBox {
    double x1, y1, x2, y2;
    uint32_t colour;
};

bool Dark(uint32_t rgba) {
    return ((rgba >> 24) & 0xFF) < 90 && ((rgba >> 16) & 0xFF) < 90;
}
bool Blank(uint32_t rgba) {
    return ((rgba >> 24) & 0xFF) > 235 && ((rgba >> 16) & 0xFF) > 235 && ((rgba >> 8) & 0xFF) > 235;
}

} // namespace

TEST(StaticTextRender, GlyphsCoverTheirBoxesAndNothingElse) {
    // Font 1: glyphs A to D, each the square 0..800 x -800..0 of a 1024-unit em.
    FontTagSpec font;
    font.name = "Box";
    for (int i = 0; i < 4; ++i)
        font.glyphs.push_back(SquareGlyph(0, -800, 800));
    font.codes = {'A', 'B', 'C', 'D'};

    // A title of four glyphs at 720 twips in black, and a label in blue at 360 twips in two runs:
    // the second restarts the pen at x 3000 on the same baseline.
    TextTagContent text;
    text.x1 = 0;
    text.x2 = 4000;
    text.y1 = -800;
    text.y2 = 1100;
    TextRunRecord title;
    title.height = 720;
    title.colour = 0xFF000000;
    title.x = 0;
    title.y = 0;
    title.glyphs = {{0, 720}, {1, 720}, {2, 720}, {3, 720}};
    TextRunRecord label;
    label.height = 360;
    label.colour = 0xFF0000FF;
    label.x = 0;
    label.y = 1000;
    label.glyphs = {{0, 500}, {1, 500}};
    TextRunRecord restart = label;
    restart.setFont = false;
    restart.setY = false;
    restart.x = 3000;
    restart.glyphs = {{2, 500}};

    const double originX = 1000, originY = 2000; // the placement, twips
    std::vector<GlyphBox> boxes;
    auto addRun = [&](const TextRunRecord& run, uint16_t height, int32_t baseline) {
        double pen = run.x;
        const double side = 800.0 * height / 1024.0;
        for (const auto& glyph : run.glyphs) {
            boxes.push_back({originX + pen, originY + baseline - side, originX + pen + side,
                             originY + baseline, run.colour});
            pen += glyph.second;
        }
    };
    addRun(title, title.height, title.y);
    addRun(label, label.height, label.y);
    addRun(restart, label.height, label.y);

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0xFF, 0xFF, 0xFF);
    tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 1, font), true);
    text.runs = {title, label, restart};
    tags.Tag(11, TextTagBody(11, 2, text), true);
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 2;
    MatrixRecord at;
    at.translateX = int32_t(originX);
    at.translateY = int32_t(originY);
    place.matrix = at;
    WritePlaceObject2(tags, place);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;

    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    ASSERT_TRUE(WriteMovieFile("KeloLoader.swf", BuildMovieFile(options, tags)));
    const char* argv[] = {"host", "-st"};
    ShotApp app(4, 4);
    ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
    ASSERT_EQ(app.shots, 1);
    PngPixels png;
    ASSERT_TRUE(ReadPng(here.Path() + "/frames/shot4.png", &png));
    ASSERT_EQ(png.width, 1280u);

    auto windowX = [](double twips) { return kShotLeft + twips / 20.0 * kShotScale; };
    auto windowY = [](double twips) { return twips / 20.0 * kShotScale; };
    // Inside: every pixel at least 2 pixels in from a box's edges is covered in its colour.
    for (size_t i = 0; i < boxes.size(); ++i) {
        const GlyphBox& b = boxes[i];
        int covered = 0, total = 0;
        for (int py = int(std::ceil(windowY(b.y1))) + 2; py <= int(std::floor(windowY(b.y2))) - 3; ++py) {
            for (int px = int(std::ceil(windowX(b.x1))) + 2; px <= int(std::floor(windowX(b.x2))) - 3; ++px) {
                uint32_t c = png.At(uint32_t(px), uint32_t(py));
                bool ok = b.colour == 0xFF000000 ? Dark(c) && ((c >> 8) & 0xFF) < 90
                                                 : Dark(c) && ((c >> 8) & 0xFF) > 160;
                covered += ok;
                ++total;
            }
        }
        ASSERT_GT(total, 0) << "glyph " << i;
        EXPECT_EQ(covered, total) << "glyph " << i;
    }
    // Outside: every pixel of the text's region more than 2 pixels from all boxes is blank.
    int stray = 0;
    for (int py = int(windowY(originY - 1200)); py < int(windowY(originY + 1400)); ++py) {
        for (int px = int(windowX(originX - 400)); px < int(windowX(originX + 4400)); ++px) {
            bool near = false;
            for (const GlyphBox& b : boxes) {
                near = near || (px >= windowX(b.x1) - 2 && px <= windowX(b.x2) + 2 &&
                                py >= windowY(b.y1) - 2 && py <= windowY(b.y2) + 2);
            }
            if (!near && !Blank(png.At(uint32_t(px), uint32_t(py))))
                ++stray;
        }
    }
    EXPECT_EQ(stray, 0);
    CheckGolden(here.Path() + "/frames/shot4.png", "static_text.png");
}
