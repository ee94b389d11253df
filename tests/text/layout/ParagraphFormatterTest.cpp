// Paragraph formatting over the box font: word wrap at break opportunities and cut words, East
// Asian breaking, no-break spaces, tabs, bullets, alignment, justification, kerning, letter
// spacing, line forms and the glyph limit of a line. Expected positions follow from the box
// font's 120-twip advances at 12 points.
#include "text/layout/ParagraphFormatter.h"

#include "tests/text/layout/DocViewFixture.h"

namespace Rediduduv {
namespace Test {
namespace {

using Texts = std::vector<std::u16string>;
using GlyphEntry = LineBuffer::GlyphEntry;

class ParagraphFormatterTest : public DocViewFixture {
protected:
    void Wrap(float width, const char16_t* text) {
        view->SetWordWrap();
        view->SetMultiline(true);
        SetVisible(width, 1000);
        view->SetText(text, -1);
    }
};

TEST_F(ParagraphFormatterTest, UnwrappedTextIsOneLineWithHandComputedAdvances) {
    view->SetText(u"ab c", -1);
    std::vector<LineInfo> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].glyphs, (std::u16string{u'a', u'b', u' ', u'c', u' '})); // the end draws a space glyph
    EXPECT_EQ(lines[0].advances, (std::vector<int32_t>{120, 120, 120, 120, kBoxEndAdvance}));
    EXPECT_EQ(lines[0].width, 4 * kBoxAdvance + kBoxEndAdvance);
    EXPECT_EQ(lines[0].chars, 4u);
    const LineBuffer::Line* line = LineAt(0);
    EXPECT_EQ(line->GetHeight(), kBoxHeight);
    EXPECT_EQ(line->GetBaseline(), kBoxBaseline);
    EXPECT_TRUE(line->IsCompact());
    const GlyphEntry* g = line->GetGlyphs();
    EXPECT_EQ(g[0].flags & (GlyphEntry::kHasSlots | GlyphEntry::kFontHandleSlot | GlyphEntry::kColorSlot),
              GlyphEntry::kHasSlots | GlyphEntry::kFontHandleSlot | GlyphEntry::kColorSlot);
    EXPECT_EQ(g[1].flags & GlyphEntry::kHasSlots, 0); // same font and colour
    EXPECT_EQ(g[2].flags & (GlyphEntry::kSpace | GlyphEntry::kInvisible),
              GlyphEntry::kSpace | GlyphEntry::kInvisible);
    EXPECT_EQ(g[4].flags & (GlyphEntry::kEndOfParagraph | GlyphEntry::kInvisible),
              GlyphEntry::kEndOfParagraph | GlyphEntry::kInvisible);
    EXPECT_EQ(g[4].GetLength(), 0u);
    EXPECT_FLOAT_EQ(g[0].GetFontSize(), 12.0f);
    // A long unwrapped paragraph raises the horizontal scroll limit.
    SetVisible(300, 1000);
    EXPECT_EQ(view->GetMaxHScroll(), uint32_t(4 * kBoxAdvance + kBoxEndAdvance - 300));
}

TEST_F(ParagraphFormatterTest, WordWrapCases) {
    struct Case {
        const char* name;
        float width;
        const char16_t* text;
        Texts lines;
    } cases[] = {
        {"two words break after the space", 500, u"ab cd", {u"ab ", u"cd"}},
        {"a long word is cut", 500, u"abcdefgh", {u"abcd", u"efgh"}},
        {"narrower than a character", 100, u"abc", {u"", u"a", u"b", u"c"}},
        {"after a hyphen", 500, u"ab-cd", {u"ab-", u"cd"}},
        {"no-break space is no opportunity", 500, u"ab\u00A0cd", {u"ab\u00A0c", u"d"}},
        {"Japanese between characters", 300, u"あいうえ", {u"あい", u"うえ"}},
        {"small kana never starts a line", 300, u"あいっう", {u"あ", u"いっ", u"う"}},
        {"ideographic full stop stays", 300, u"あい。う", {u"あ", u"い。", u"う"}},
        {"full-width parenthesis never ends a line", 300, u"あ（い", {u"あ", u"（い"}},
        {"Korean only at spaces", 500, u"가나다 라", {u"가나다 ", u"라"}},
        {"Korean word cut", 300, u"가나다", {u"가나", u"다"}},
        {"newlines end lines", 2000, u"ab\ncd", {u"ab\n", u"cd"}},
    };
    for (const Case& c : cases) {
        Wrap(c.width, c.text);
        EXPECT_EQ(LineTexts(), c.lines) << c.name;
    }
    // The break glyph carries the word-wrap flag.
    Wrap(500, u"ab cd");
    const LineBuffer::Line* first = LineAt(0);
    EXPECT_TRUE(first->GetGlyphs()[2].flags & GlyphEntry::kWordWrapBreak);
    EXPECT_EQ(first->GetY(), 0);
    EXPECT_EQ(LineAt(1)->GetY(), kBoxHeight);
}

TEST_F(ParagraphFormatterTest, AlignmentUsesTheVisibleWidthWithoutTrailingSpaces) {
    view->SetWordWrap();
    SetVisible(500, 1000);
    view->SetText(u"ab cd", -1);
    struct Case {
        ParagraphFormat::Align align;
        int32_t x0, width0, x1;
    } cases[] = {
        // The first line "ab " shows 240 twips; the second "cd" 240.
        {ParagraphFormat::kAlignLeft, 0, 3 * kBoxAdvance, 0},
        {ParagraphFormat::kAlignRight, 500 - 240, 240, 500 - 240},
        {ParagraphFormat::kAlignCenter, 250 - 120, 240, 250 - 120},
    };
    for (const Case& c : cases) {
        ParagraphFormat pf;
        pf.SetAlignment(c.align);
        SetParagraph(pf);
        std::vector<LineInfo> lines = Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].x, c.x0) << int(c.align);
        EXPECT_EQ(lines[0].width, c.width0) << int(c.align);
        EXPECT_EQ(lines[1].x, c.x1) << int(c.align);
        uint32_t expected = c.align == ParagraphFormat::kAlignRight    ? LineBuffer::kAlignRight
                            : c.align == ParagraphFormat::kAlignCenter ? LineBuffer::kAlignCenter
                                                                       : LineBuffer::kAlignLeft;
        EXPECT_EQ(LineAt(0)->GetAlignment(), expected);
    }
}

TEST_F(ParagraphFormatterTest, JustificationStretchesSpacesButNotTheLastLine) {
    view->SetWordWrap();
    SetVisible(1000, 1000);
    view->SetText(u"aa bb cc dd\nee ff", -1);
    ParagraphFormat pf;
    pf.SetAlignment(ParagraphFormat::kAlignJustify);
    SetParagraph(pf);
    EXPECT_EQ(LineTexts(), (Texts{u"aa bb cc ", u"dd\n", u"ee ff"}));
    std::vector<LineInfo> lines = Lines();
    // Visible width 960 (the trailing space does not count): extra = (1000 - 30) - 960 = 10,
    // shared by the two inner spaces: 5 each (every space glyph grows).
    EXPECT_EQ(lines[0].advances, (std::vector<int32_t>{120, 120, 125, 120, 120, 125, 120, 120, 125}));
    EXPECT_EQ(lines[0].width, 9 * kBoxAdvance + 10);
    // "dd" ends with its newline, "ee ff" with the end of the text: neither is stretched.
    EXPECT_EQ(lines[1].advances, (std::vector<int32_t>{120, 120, kBoxEndAdvance}));
    EXPECT_EQ(lines[2].advances, (std::vector<int32_t>{120, 120, 120, 120, 120, kBoxEndAdvance}));
}

TEST_F(ParagraphFormatterTest, NoBreakSpaceIsAStretchPoint) {
    box->missing.insert(0xA0);
    view->SetWordWrap();
    SetVisible(1000, 1000);
    view->SetText(u"aa\u00A0bb cccccc", -1);
    ParagraphFormat pf;
    pf.SetAlignment(ParagraphFormat::kAlignJustify);
    SetParagraph(pf);
    EXPECT_EQ(LineTexts(), (Texts{u"aa\u00A0bb ", u"cccccc"}));
    std::vector<LineInfo> lines = Lines();
    // Spaces 2, trailing 1: extra = 970 - 600 = 370 for one stretch point; both space glyphs grow.
    EXPECT_EQ(lines[0].advances, (std::vector<int32_t>{120, 120, 490, 120, 120, 490}));
    EXPECT_TRUE(LineAt(0)->GetGlyphs()[2].flags & GlyphEntry::kSpace);
    EXPECT_EQ(lines[0].glyphs[2], u' '); // the font has no U+00A0 glyph here: the space stands in
}

TEST_F(ParagraphFormatterTest, TabsAdvanceToStopsOrMultiplesOf640) {
    view->SetText(u"a\tb\tc", -1);
    std::vector<LineInfo> lines = Lines();
    // a at 0; the tab from 120 to 640; b at 640; the tab from 760 to 1280.
    EXPECT_EQ(lines[0].advances, (std::vector<int32_t>{120, 520, 120, 520, 120, kBoxEndAdvance}));
    EXPECT_EQ(lines[0].glyphs[1], 0xFFFF);

    ParagraphFormat pf;
    pf.AllocTabStops(1);
    pf.SetTabStop(0, 50); // pixels
    SetParagraph(pf);
    lines = Lines();
    // The stop at 1000 twips, then the default rule from 1120.
    EXPECT_EQ(lines[0].advances, (std::vector<int32_t>{120, 880, 120, 160, 120, kBoxEndAdvance}));
}

TEST_F(ParagraphFormatterTest, BulletGlyphAndIndents) {
    view->SetWordWrap();
    SetVisible(2000, 1000);
    view->SetText(u"abcdefghij", -1);
    ParagraphFormat pf;
    pf.SetBullet(true);
    SetParagraph(pf);
    std::vector<LineInfo> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The first line starts 300 before the left indent of 700, with the bullet; its text 300
    // further. Its pen starts at 700 and the wrap test adds the indents (700 - 300): characters
    // fit while 700 + 120 k + 120 + 400 <= 2000, that is 7 of them.
    EXPECT_EQ(lines[0].x, 400);
    EXPECT_EQ(lines[0].glyphs[0], 0x2022);
    EXPECT_EQ(lines[0].advances[0], 300);
    EXPECT_EQ(lines[0].chars, 7u);
    const GlyphEntry& bullet = LineAt(0)->GetGlyphs()[0];
    EXPECT_EQ(bullet.GetLength(), 0u);
    EXPECT_FLOAT_EQ(bullet.GetFontSize(), 8.0f);
    // Later lines start at the left indent.
    EXPECT_EQ(lines[1].x, 700);
    EXPECT_EQ(lines[1].textPos, 7u);
}

TEST_F(ParagraphFormatterTest, KerningAndLetterSpacing) {
    box->kerning[{u'A', u'V'}] = -128.0f; // -30 twips at 12 points
    TextFormat kern;
    kern.SetKerning(true);
    view->SetText(u"AVA", -1);
    view->SetTextFormat(kern, 0, 3);
    EXPECT_EQ(Lines()[0].advances, (std::vector<int32_t>{90, 120, 120, kBoxEndAdvance}));

    TextFormat spacing;
    spacing.SetKerning(false);
    spacing.SetLetterSpacing(10.0f);
    view->SetTextFormat(spacing, 0, 3);
    // Letter spacing follows every character, the last included.
    std::vector<int32_t> advances = Lines()[0].advances;
    advances.resize(3);
    EXPECT_EQ(advances, (std::vector<int32_t>{130, 130, 130}));
}

TEST_F(ParagraphFormatterTest, NonspacingMarksHaveNoAdvance) {
    view->SetText(u"a\u0301b\u1734", -1);
    EXPECT_EQ(Lines()[0].advances, (std::vector<int32_t>{120, 0, 120, 0, kBoxEndAdvance}));
}

TEST_F(ParagraphFormatterTest, CompactFormUpTo255Characters) {
    std::u16string text(255, u'a');
    view->SetText(text.c_str(), -1);
    // 255 characters and 256 glyphs (the end): wide.
    EXPECT_FALSE(LineAt(0)->IsCompact());
    text.resize(254);
    view->SetText(text.c_str(), -1);
    EXPECT_TRUE(LineAt(0)->IsCompact());
    ParagraphFormat pf;
    pf.SetLeading(7); // 140 twips: beyond the compact form's leading
    SetParagraph(pf);
    EXPECT_FALSE(LineAt(0)->IsCompact());
    EXPECT_EQ(LineAt(0)->GetLeading(), 140);
}

TEST_F(ParagraphFormatterTest, LinesAreCutAtTheGlyphLimit) {
    std::u16string text(10, u'a');
    view->SetText(text.c_str(), -1);
    view->ReformatIfNeeded();
    // A formatter with a limit of 4 glyphs a line cuts and continues on the next line.
    view->GetLineBuffer().Clear();
    ParagraphFormatter formatter(view.Get());
    formatter.SetMaxLineGlyphs(4);
    size_t index = 0;
    formatter.FormatParagraph(*view->GetDocument()->GetParagraph(0), 0, &index);
    const LineBuffer& lines = view->GetLineBuffer();
    ASSERT_EQ(lines.GetCount(), 4u);
    uint32_t total = 0;
    for (size_t i = 0; i < lines.GetCount(); ++i) {
        EXPECT_LE(lines[i]->GetGlyphCount(), 4u);
        EXPECT_EQ(lines[i]->GetTextPos(), total);
        total += lines[i]->GetCharCount();
    }
    EXPECT_EQ(total, 10u);
}

TEST_F(ParagraphFormatterTest, PasswordShowsStars) {
    view->SetPassword(true);
    view->SetText(u"ab", -1);
    EXPECT_EQ(Lines()[0].glyphs, (std::u16string{u'*', u'*', u' '}));
}

TEST_F(ParagraphFormatterTest, ImageSubstitutionReplacesTheLongestMatch) {
    Ptr<ImageDesc> smile = AdoptRef(new ImageDesc());
    smile->width = 200;
    smile->height = 300;
    smile->matrix[1][3] = -250; // 250 above the baseline
    Ptr<ImageDesc> small = AdoptRef(new ImageDesc());
    small->width = 100;
    ImageSubstitutor* table = view->GetImageSubstitutor();
    table->Add(u":)", 2, smile.Get());
    table->Add(u":", 1, small.Get());
    view->ChangedImageSubstitutions();
    view->SetText(u"a:)b", -1);
    std::vector<LineInfo> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].glyphs, (std::u16string{u'a', 0xFFFF, u'b', u' '}));
    EXPECT_EQ(lines[0].advances, (std::vector<int32_t>{120, 240, 120, kBoxEndAdvance}));
    const LineBuffer::Line* line = LineAt(0);
    EXPECT_EQ(line->GetGlyphs()[1].GetLength(), 2u);
    EXPECT_TRUE(line->GetGlyphs()[1].flags & GlyphEntry::kImageSlot);
    EXPECT_EQ(line->GetBaseline(), 250);    // the image rises above the font's ascent
    EXPECT_EQ(line->GetHeight(), 250 + 53); // round(250 + 52.5)
    EXPECT_EQ(smile->GetRefCount(), 3);     // the table and the line
}

} // namespace
} // namespace Test
} // namespace Rediduduv
