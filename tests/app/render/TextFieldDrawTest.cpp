// A movie with an input text field in a square-glyph font, played by the game application
// headless: the field with its border shows, a click focuses it, and "H", "i", Backspace, "!" and
// Shift+Left typed through the application's window input leave "H!" with the "!" selected. The
// glyph boxes are checked against a layout computed here from the font's numbers, and both
// frames against reviewed goldens in tests/app/render/golden (the rule of the other movie goldens;
// RD_REGENERATE_GOLDENS=1 rewrites them).
//
// What the goldens show (reviewed by eye), 1280 x 720 with the 550 x 400 stage scaled by 1.8 and
// centred between bars of the stage's grey, on a grey stage:
// - textfield_empty.png: a white 360 x 43 pixel box with a thin black border, its top left
//   corner at (235, 90), empty.
// - textfield_typed.png: the same box with a black 18-pixel square (the "H") and, in a black
//   selection cell, a white 18-pixel square (the "!").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "app/render/FxRenderThread.h"
#include "app/game/GameApp.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterFonts.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// The font: every glyph a square of half the em (DefineFont3 units: 20480 to the em), standing
// on the baseline, advancing 0.6 em; ascent 0.8 em, descent 0.2 em.
constexpr int32_t kEm = 20480;
constexpr int32_t kFontHeight = 400; // twips: the field's font size
constexpr int32_t kFieldX = 1000, kFieldY = 1000;
constexpr int32_t kFieldWidth = 4000, kFieldHeight = 480;
constexpr int32_t kGutter = 40;

std::vector<uint8_t> BuildTextFieldMovie() {
    FontTagSpec font;
    font.name = "Box";
    font.flags = 0x80; // layout
    font.codes = {'!', 'H', 'i'};
    for (size_t i = 0; i < font.codes.size(); ++i) {
        font.glyphs.push_back(SquareGlyph(0, -kEm / 2, kEm / 2));
        font.advances.push_back(uint16_t(kEm * 6 / 10));
    }
    font.ascent = int16_t(kEm * 8 / 10);
    font.descent = int16_t(kEm * 2 / 10);
    font.leading = 0;

    MovieWriter field;
    field.U16(2).Rect(0, kFieldWidth, 0, kFieldHeight);
    // HasText, WordWrap, Multiline, Password, ReadOnly, HasTextColor, HasMaxLength, HasFont,
    // HasFontClass, AutoSize, HasLayout, NoSelect, Border, WasStatic, HTML, UseOutlines.
    for (bool bit : {false, false, false, false, false, true, false, true, false, false, false, false, true,
                     false, false, true})
        field.Bit(bit);
    field.U16(1).U16(kFontHeight).Rgba(0, 0, 0, 255).String("");

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x40, 0x40, 0x40);
    tags.Tag(75, DefineFont2Body(75, 1, font));
    tags.Tag(37, field);
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 2;
    MatrixRecord at;
    at.translateX = kFieldX;
    at.translateY = kFieldY;
    place.matrix = at;
    WritePlaceObject2(tags, place);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    return BuildMovieFile(options, tags);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return (std::fclose(file) == 0) && ok;
}

// The caret bar blinks with the movie's frames, which follow the clock: it may or may not be in a
// shot, so up to its size (2 x 22 pixels, and a little edge) may differ grossly from a golden.
constexpr size_t kCaretPixels = 60;

// Stage twips to window pixels: the 550 x 400 stage scaled by 1.8, centred in 1280 x 720.
double WindowX(double twips) {
    return kShotLeft + twips / 20.0 * kShotScale;
}
double WindowY(double twips) {
    return twips / 20.0 * kShotScale;
}

// Clicks into the field, types, and shoots before and after.
class TypingApp : public GameApp {
public:
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        ++frames;
        const Platform::WindowPoint inField{int32_t(WindowX(kFieldX + 500)), int32_t(WindowY(kFieldY + 200))};
        struct Key {
            uint32_t code;
            uint32_t character;
            uint8_t modifiers;
        };
        static const Key keys[] = {{72, 'H', 0}, {73, 'i', 0}, {8, 0, 0}, {49, '!', 1}};
        if (frames == 6)
            shots += GetRenderThread()->TakeScreenshot(String("frames/empty"));
        if (frames == 8)
            OnMouseButton(0, 0, true, inField, 0);
        if (frames == 9)
            OnMouseButton(0, 0, false, inField, 0);
        const int keyIndex = (frames - 10) / 2;
        if (frames >= 10 && (frames - 10) % 2 == 0 && keyIndex < 4) {
            const Key& k = keys[keyIndex];
            if (k.modifiers & 1)
                OnKey(0, 16, 0, true, 1);
            OnKey(0, k.code, 0, true, k.modifiers);
            if (k.character)
                OnKey(0, 0, k.character, true, k.modifiers);
            OnKey(0, k.code, 0, false, k.modifiers);
            if (k.modifiers & 1)
                OnKey(0, 16, 0, false, 0);
        }
        if (frames == 20) {
            OnKey(0, 16, 0, true, 1);
            OnKey(0, 37, 0, true, 1);
            OnKey(0, 37, 0, false, 1);
            OnKey(0, 16, 0, false, 0);
        }
        if (frames == 26)
            shots += GetRenderThread()->TakeScreenshot(String("frames/typed"));
        if (frames == 28)
            Shutdown();
    }
    int frames = 0;
    int shots = 0;
};

bool IsBlack(uint32_t rgba) {
    return (rgba >> 8) == 0;
}
bool IsWhite(uint32_t rgba) {
    return (rgba >> 8) == 0xFFFFFF;
}

} // namespace

TEST(TextFieldDraw, TypedTextShowsWhereTheLayoutPutsItWithTheSelection) {
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    ASSERT_TRUE(WriteFile("KeloLoader.swf", BuildTextFieldMovie()));
    const char* argv[] = {"host", "-st"};
    TypingApp app;
    ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
    ASSERT_EQ(app.shots, 2);

    PngPixels empty;
    ASSERT_TRUE(ReadPng(here.Path() + "/frames/empty.png", &empty));
    PngPixels typed;
    ASSERT_TRUE(ReadPng(here.Path() + "/frames/typed.png", &typed));
    ASSERT_EQ(typed.width, 1280u);

    // The layout, computed from the font's numbers: the first line's baseline lies the ascent
    // below the gutter; each glyph is a square of half the font size on the baseline, the
    // characters 0.6 of the font size apart; the selection covers the character cell, one line
    // (ascent plus descent) high.
    const double top = kFieldY + kGutter;
    const double baseline = top + kFontHeight * 0.8;
    const double glyph = kFontHeight * 0.5;
    const double advance = kFontHeight * 0.6;
    auto glyphCentreX = [&](int k) { return WindowX(kFieldX + kGutter + k * advance + glyph / 2); };
    const double glyphCentreY = WindowY(baseline - glyph / 2);
    // Inside the field, away from the glyphs: white before typing and after, outside the
    // selection cell.
    const double insideY = WindowY(top + 20);
    for (double x : {WindowX(kFieldX + 600), WindowX(kFieldX + 2000), WindowX(kFieldX + 3800)}) {
        EXPECT_TRUE(IsWhite(empty.At(uint32_t(x), uint32_t(glyphCentreY)))) << x;
        EXPECT_TRUE(IsWhite(typed.At(uint32_t(x), uint32_t(glyphCentreY)))) << x;
    }
    // "H": a black square, white around it.
    EXPECT_TRUE(IsBlack(typed.At(uint32_t(glyphCentreX(0)), uint32_t(glyphCentreY))));
    EXPECT_TRUE(IsWhite(typed.At(uint32_t(glyphCentreX(0)), uint32_t(insideY))));
    EXPECT_TRUE(IsWhite(typed.At(uint32_t(glyphCentreX(0)), uint32_t(WindowY(baseline + 40)))));
    // "!": selected, a white square in a black cell.
    EXPECT_TRUE(IsWhite(typed.At(uint32_t(glyphCentreX(1)), uint32_t(glyphCentreY))));
    EXPECT_TRUE(IsBlack(typed.At(uint32_t(glyphCentreX(1)), uint32_t(insideY))));
    EXPECT_TRUE(IsBlack(typed.At(uint32_t(glyphCentreX(1)), uint32_t(WindowY(baseline + 40)))));
    // Nothing after the second character: the "i" was taken back.
    EXPECT_TRUE(IsWhite(typed.At(uint32_t(glyphCentreX(2)), uint32_t(glyphCentreY))));
    EXPECT_TRUE(IsWhite(typed.At(uint32_t(glyphCentreX(3)), uint32_t(glyphCentreY))));
    // Outside the field: the grey stage.
    EXPECT_EQ(typed.At(uint32_t(WindowX(kFieldX - 200)), uint32_t(glyphCentreY)), 0x404040FFu);
    EXPECT_EQ(typed.At(uint32_t(glyphCentreX(0)), uint32_t(WindowY(kFieldY + kFieldHeight + 200))),
              0x404040FFu);

    CheckGolden(here.Path() + "/frames/empty.png", "textfield_empty.png", kCaretPixels);
    CheckGolden(here.Path() + "/frames/typed.png", "textfield_typed.png", kCaretPixels);
}
