// Image substitutions over the box font (12 points: 120 twips a character, ascent 187.5, descent
// 52.5): the matched text becomes one image entry advancing by the target width plus 40, the
// image's baseline sets the line's ascent, and the layout writes an image record at the pen.
// Descriptors are filled the way the script side fills them: the baseline in image pixels, the
// target size in twips, and a matrix moving the baseline point to the origin and scaling pixels
// to the target size. Expected values are worked by hand in each test.
#include <gtest/gtest.h>

#include "tests/support/fakes/FakeImage.h"
#include "tests/text/layout/DocViewFixture.h"
#include "tests/text/layout/LayoutRecords.h"
#include "text/engine/HtmlImageDesc.h"

namespace Rediduduv {
namespace Test {
namespace {

using GlyphEntry = LineBuffer::GlyphEntry;

constexpr char16_t kNone = 0xFFFF; // the glyph index of an image entry

// A descriptor for a w x h pixel image drawn targetW x targetH twips with its baseline point
// (baseX, baseY) in image pixels; baseY < 0 takes the default, the image's last pixel row.
Ptr<ImageDesc> Substitution(Render::Image* image, uint32_t w, uint32_t h, float targetW, float targetH,
                            float baseX = 0.0f, float baseY = -1.0f) {
    if (baseY < 0.0f)
        baseY = float(h) - 1.0f;
    Ptr<ImageDesc> d = AdoptRef(new ImageDesc());
    d->image = image;
    d->offsetX = baseX;
    d->offsetY = baseY;
    d->width = targetW;
    d->height = targetH;
    d->matrix[0][3] -= baseX;
    d->matrix[1][3] -= baseY;
    for (float& v : d->matrix[0])
        v *= targetW / float(w);
    for (float& v : d->matrix[1])
        v *= targetH / float(h);
    return d;
}

class ImageSubstitutionLayoutTest : public DocViewFixture {
protected:
    void SetUp() override {
        DocViewFixture::SetUp();
        image = AdoptRef(new FakeImage(10, 10));
        // 10 x 10 pixels shown 16 x 16 pixels: 32 twips a pixel; baseline row 9, 288 twips down.
        pictogram = Substitution(image.Get(), 10, 10, 320, 320);
    }

    void Substitute(const char16_t* text, ImageDesc* desc) {
        size_t n = 0;
        while (text[n])
            ++n;
        ASSERT_TRUE(view->GetImageSubstitutor()->Add(text, n, desc));
        view->ChangedImageSubstitutions();
    }

    LayoutRecords Build() { return BuildLayout(*view, layout); }

    Ptr<FakeImage> image;
    Ptr<ImageDesc> pictogram;
    Ptr<TextLayout> layout;
};

// "a::b": 'a' at 40, the image at 160 advancing 320 + 40, 'b' at 520, the end at 640. The line
// rises to the image's 288 twips above its baseline; its descent stays the font's 52.5 (the image
// reaches 32 below), so the height is round(340.5) = 341 and the baseline lies at 40 + 288.
TEST_F(ImageSubstitutionLayoutTest, SubstringBecomesOneImageAdvancingByTheTargetWidth) {
    Substitute(u"::", pictogram.Get());
    view->SetText(u"a::b", -1);
    std::vector<LineInfo> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].glyphs, (std::u16string{u'a', kNone, u'b', u' '}));
    EXPECT_EQ(lines[0].advances, (std::vector<int32_t>{120, 360, 120, kBoxEndAdvance}));
    EXPECT_EQ(lines[0].chars, 4u);
    const LineBuffer::Line* line = LineAt(0);
    const GlyphEntry& entry = line->GetGlyphs()[1];
    EXPECT_EQ(entry.GetLength(), 2u);
    EXPECT_EQ(entry.flags & (GlyphEntry::kHasSlots | GlyphEntry::kImageSlot),
              GlyphEntry::kHasSlots | GlyphEntry::kImageSlot);
    EXPECT_EQ(line->GetBaseline(), 288);
    EXPECT_EQ(line->GetHeight(), 341);

    LayoutRecords r = Build();
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_FLOAT_EQ(r.lines[0].x, 40.0f);
    EXPECT_FLOAT_EQ(r.lines[0].y, 40.0f + 288.0f);
    ASSERT_EQ(r.lines[0].glyphs.size(), 3u); // 'a', 'b' and the end
    EXPECT_FLOAT_EQ(r.lines[0].glyphs[0].x, 40.0f);
    EXPECT_FLOAT_EQ(r.lines[0].glyphs[1].x, 520.0f);
    EXPECT_FLOAT_EQ(r.lines[0].glyphs[2].x, 640.0f);
    ASSERT_EQ(r.images.size(), 1u);
    ASSERT_EQ(r.imagePens.size(), 1u);
    EXPECT_FLOAT_EQ(r.imagePens[0], 160.0f);
    const TextImageRecord& im = r.images[0];
    EXPECT_EQ(im.image, image.Get());
    EXPECT_FLOAT_EQ(im.scaleX, 32.0f);
    EXPECT_FLOAT_EQ(im.scaleY, 32.0f);
    EXPECT_FLOAT_EQ(im.baseOffset, 9.0f);
    EXPECT_FLOAT_EQ(im.advance, 360.0f);
    EXPECT_EQ(layout->GetImageCount(), 1u);
}

// Two occurrences make two entries of the one descriptor; the text between keeps its glyph. A
// target size other than the pixel size scales each axis by itself, and an image whose baseline
// lies below the font's ascent leaves the line's baseline to the font.
TEST_F(ImageSubstitutionLayoutTest, TwoOccurrencesAndAStretchedImage) {
    Ptr<FakeImage> wide = AdoptRef(new FakeImage(16, 8));
    // 16 x 8 pixels shown 32 x 8 pixels; baseline row 4: 80 twips above the baseline.
    Ptr<ImageDesc> stretched = Substitution(wide.Get(), 16, 8, 640, 160, 0, 4);
    Substitute(u"::", pictogram.Get());
    Substitute(u"<>", stretched.Get());
    view->SetText(u"::H::<>", -1);
    std::vector<LineInfo> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].glyphs, (std::u16string{kNone, u'H', kNone, kNone, u' '}));
    EXPECT_EQ(lines[0].advances, (std::vector<int32_t>{360, 120, 360, 680, kBoxEndAdvance}));
    EXPECT_EQ(lines[0].chars, 7u);
    EXPECT_EQ(LineAt(0)->GetBaseline(), 288);
    EXPECT_EQ(pictogram->GetRefCount(), 4); // here, the table and two entries

    LayoutRecords r = Build();
    ASSERT_EQ(r.images.size(), 3u);
    EXPECT_EQ(r.imagePens, (std::vector<float>{40.0f, 520.0f, 880.0f}));
    EXPECT_FLOAT_EQ(r.lines[0].glyphs[0].x, 400.0f); // 'H'
    EXPECT_EQ(r.images[2].image, wide.Get());
    EXPECT_FLOAT_EQ(r.images[2].scaleX, 40.0f);
    EXPECT_FLOAT_EQ(r.images[2].scaleY, 20.0f);
    EXPECT_FLOAT_EQ(r.images[2].baseOffset, 4.0f);
    EXPECT_FLOAT_EQ(r.images[2].advance, 680.0f);
    EXPECT_EQ(layout->GetImageCount(), 2u); // each image listed once

    // Without the taller pictogram the line keeps the font's baseline, and the stretched image
    // reaching 80 below it deepens the line: round(187.5 + 80) = 268.
    view->SetText(u"x<>", -1);
    EXPECT_EQ(LineAt(0)->GetBaseline(), kBoxBaseline);
    EXPECT_EQ(LineAt(0)->GetHeight(), 268);
}

// Matching reads the paragraph's text: a substring whose characters carry different formats is
// still replaced, one broken by a newline is not, and an image that does not fit the rest of a
// wrapped line moves whole to the next one.
TEST_F(ImageSubstitutionLayoutTest, SubstringsAcrossFormatRunsParagraphsAndWrapping) {
    Substitute(u"::", pictogram.Get());
    view->SetMultiline(true);
    TextFormat red;
    red.SetColor(0xFFFF0000u);
    view->SetText(u"a::b", -1);
    view->SetTextFormat(red, 2, 4); // the second ':' and 'b' red
    EXPECT_EQ(Lines()[0].glyphs, (std::u16string{u'a', kNone, u'b', u' '}));

    view->SetText(u":\n:", -1);
    std::vector<LineInfo> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].glyphs, (std::u16string{u':', u' '}));
    EXPECT_EQ(lines[1].glyphs, (std::u16string{u':', u' '}));

    // 'a' and 'b' end at 240; the image's 320 would end at 560, beyond 500.
    view->SetWordWrap();
    SetVisible(500, 1000);
    view->SetText(u"ab::", -1);
    EXPECT_EQ(LineTexts(), (std::vector<std::u16string>{u"ab", u"::"}));
    EXPECT_EQ(Lines()[1].glyphs, (std::u16string{kNone, u' '}));
}

// A descriptor whose image is gone writes no image record, but the glyphs after it stay where
// the layout put them: 'b' still starts at 520, behind the image's advance.
TEST_F(ImageSubstitutionLayoutTest, MissingImageKeepsTheFollowingGlyphsInPlace) {
    Ptr<ImageDesc> empty = Substitution(nullptr, 10, 10, 320, 320);
    Substitute(u"::", empty.Get());
    view->SetText(u"a::b", -1);
    LayoutRecords r = Build();
    EXPECT_TRUE(r.images.empty());
    ASSERT_FALSE(r.lines.empty());
    std::vector<float> pens;
    for (const PlacedLine& line : r.lines)
        for (const PlacedGlyph& g : line.glyphs)
            pens.push_back(g.x);
    EXPECT_EQ(pens, (std::vector<float>{40.0f, 520.0f, 640.0f}));
}

} // namespace
} // namespace Test
} // namespace Rediduduv
