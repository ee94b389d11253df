// Layout generation over the box font: line positions, glyph indices and pen positions of the
// record stream for aligned, wrapped, bulleted, tabbed, linked, selected and scrolled documents,
// the clip rectangle, merged underlines, the parameter block and the text filters. Expected
// positions are worked out from the box font's 120-twip advances; the visible area starts at 40.
#include "text/layout/DocView.h"

#include <cmath>

#include "render/context/filter/Filter.h"
#include "tests/text/layout/DocViewFixture.h"
#include "tests/text/layout/LayoutRecords.h"

namespace Rediduduv {
namespace Test {
namespace {

constexpr float kLeft = 40.0f;
constexpr float kTop = 40.0f;

class DocViewLayoutTest : public DocViewFixture {
protected:
    LayoutRecords Build() { return BuildLayout(*view, layout); }

    // Glyphs of a line of box characters from x, each 120 on, the end half a space.
    static std::vector<float> Pens(float x, size_t n) {
        std::vector<float> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(x + 120.0f * float(i));
        return out;
    }
    static std::vector<float> PensOf(const PlacedLine& line) {
        std::vector<float> out;
        for (const PlacedGlyph& g : line.glyphs)
            out.push_back(g.x);
        return out;
    }
    static std::u16string IndicesOf(const PlacedLine& line) {
        std::u16string out;
        for (const PlacedGlyph& g : line.glyphs)
            out.push_back(char16_t(g.index));
        return out;
    }

    Ptr<TextLayout> layout;
};

TEST_F(DocViewLayoutTest, AlignedLinesPlaceTheirGlyphs) {
    view->SetText(u"ab\ncd", -1);
    SetVisible(1000, 1000);
    struct Case {
        ParagraphFormat::Align align;
        float x; // where the line's drawing starts
    } cases[] = {
        {ParagraphFormat::kAlignLeft, kLeft},
        {ParagraphFormat::kAlignRight, kLeft + 1000 - 240},
        {ParagraphFormat::kAlignCenter, kLeft + 500 - 120},
    };
    for (const Case& c : cases) {
        ParagraphFormat pf;
        pf.SetAlignment(c.align);
        SetParagraph(pf);
        LayoutRecords r = Build();
        ASSERT_EQ(r.lines.size(), 2u) << int(c.align);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(r.lines[i].x, c.x) << int(c.align);
            EXPECT_FLOAT_EQ(r.lines[i].y, kTop + float(i) * kBoxHeight + kBoxBaseline);
            // A right-aligned line's end glyph starts at the visible right edge: not written.
            size_t n = c.align == ParagraphFormat::kAlignRight ? 2 : 3;
            EXPECT_EQ(PensOf(r.lines[i]), Pens(c.x, n)) << int(c.align);
        }
        EXPECT_EQ(IndicesOf(r.lines[0]).substr(0, 2), u"ab");
        EXPECT_EQ(IndicesOf(r.lines[1]).substr(0, 2), u"cd");
    }
    ParagraphFormat left;
    left.SetAlignment(ParagraphFormat::kAlignLeft);
    SetParagraph(left);
    LayoutRecords r = Build();
    EXPECT_EQ(IndicesOf(r.lines[0]), (std::u16string{u'a', u'b', u' '}));
    EXPECT_TRUE(r.lines[0].glyphs[2].invisible); // the newline
    ASSERT_EQ(r.fonts.size(), 1u);
    EXPECT_EQ(r.fonts[0].font, box.Get());
    EXPECT_FLOAT_EQ(r.fonts[0].size, 240.0f);
    EXPECT_EQ(r.fontHandles, 1);
    EXPECT_EQ(r.colors, (std::vector<uint32_t>{0xFF000000u}));
    EXPECT_EQ(layout->GetFontCount(), 1u);
    EXPECT_FLOAT_EQ(layout->GetBounds().x2, 1080.0f);
}

TEST_F(DocViewLayoutTest, JustifiedWrappedBulletedAndTabbedLines) {
    view->SetWordWrap();
    SetVisible(1000, 2000);
    view->SetText(u"aa bb cc dd", -1);
    ParagraphFormat justify;
    justify.SetAlignment(ParagraphFormat::kAlignJustify);
    SetParagraph(justify);
    LayoutRecords r = Build();
    ASSERT_EQ(r.lines.size(), 2u);
    // The stretched spaces (125 each) move the words after them.
    EXPECT_EQ(PensOf(r.lines[0]), (std::vector<float>{40, 160, 280, 405, 525, 645, 770, 890, 1010}));
    EXPECT_EQ(PensOf(r.lines[1]), Pens(kLeft, 3));

    ParagraphFormat bullet;
    bullet.SetAlignment(ParagraphFormat::kAlignLeft);
    bullet.SetBullet(true);
    SetParagraph(bullet);
    view->SetText(u"ab", -1);
    SetParagraph(bullet);
    SetVisible(3000, 2000);
    r = Build();
    ASSERT_EQ(r.lines.size(), 1u);
    // Bullet at 400, the text at 700.
    EXPECT_EQ(IndicesOf(r.lines[0]), (std::u16string{0x2022, u'a', u'b', u' '}));
    EXPECT_EQ(PensOf(r.lines[0]), (std::vector<float>{kLeft + 400, kLeft + 700, kLeft + 820, kLeft + 940}));
    ASSERT_EQ(r.fonts.size(), 2u); // the bullet's 8 points, then 12
    EXPECT_FLOAT_EQ(r.fonts[0].size, 160.0f);
    EXPECT_FLOAT_EQ(r.fonts[1].size, 240.0f);

    bullet.SetBullet(false);
    SetParagraph(bullet);
    view->SetText(u"a\tb", -1);
    r = Build();
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(IndicesOf(r.lines[0]), (std::u16string{u'a', 0xFFFF, u'b', u' '}));
    EXPECT_EQ(PensOf(r.lines[0]), (std::vector<float>{kLeft, kLeft + 120, kLeft + 640, kLeft + 760}));
}

TEST_F(DocViewLayoutTest, LinksUnderlineAsOneRun) {
    view->SetText(u"go here now", -1);
    TextFormat link;
    link.SetUrl("http://a", -1);
    link.SetUnderline(true);
    link.SetColor(0x0000FF);
    view->SetTextFormat(link, 3, 7);
    TextFormat bold;
    bold.SetBold(true);
    view->SetTextFormat(bold, 5, 7); // the same colour and underline in a run of its own
    LayoutRecords r = Build();
    ASSERT_EQ(r.underlines.size(), 1u);
    const TextUnderlineRecord& u = r.underlines[0];
    EXPECT_FLOAT_EQ(u.x, kLeft + 3 * 120);
    EXPECT_FLOAT_EQ(u.length, 4 * 120);
    EXPECT_FLOAT_EQ(u.y, kTop + kBoxBaseline + float(kBoxHeight - kBoxBaseline) / 2);
    EXPECT_EQ(u.color, 0xFF0000FFu);
    EXPECT_EQ(u.style, 0); // the text's own underline
    EXPECT_EQ(r.colors, (std::vector<uint32_t>{0xFF000000u, 0xFF0000FFu, 0xFF000000u}));
}

TEST_F(DocViewLayoutTest, SelectionGivesOneRectanglePerLineWithoutReformatting) {
    view->SetText(u"abc\ndef", -1);
    view->ReformatIfNeeded();
    uint16_t count = view->GetFormatCount();
    view->SetSelection(1, 6);
    LayoutRecords r = Build();
    EXPECT_EQ(view->GetFormatCount(), count);
    ASSERT_EQ(r.selections.size(), 2u);
    // b, c and the newline on the first line; d and e on the second.
    EXPECT_FLOAT_EQ(r.selections[0].left, kLeft + 120);
    EXPECT_FLOAT_EQ(r.selections[0].right, kLeft + 360 + kBoxEndAdvance);
    EXPECT_FLOAT_EQ(r.selections[0].top, kTop);
    EXPECT_FLOAT_EQ(r.selections[0].bottom, kTop + kBoxHeight);
    EXPECT_FLOAT_EQ(r.selections[1].left, kLeft);
    EXPECT_FLOAT_EQ(r.selections[1].right, kLeft + 240);
    EXPECT_FLOAT_EQ(r.selections[1].top, kTop + kBoxHeight);
    EXPECT_EQ(r.selections[0].color, 0xFF000000u);
    // Selected glyphs take the selection's text colour.
    EXPECT_NE(std::find(r.colors.begin(), r.colors.end(), 0xFFFFFFFFu), r.colors.end());
}

TEST_F(DocViewLayoutTest, ScrolledViewWritesTheVisibleLinesOnly) {
    view->SetText(u"0\n1\n2\n3\n4\n5\n6\n7\n8\n9", -1);
    SetVisible(1000, 3 * kBoxHeight);
    ASSERT_TRUE(view->SetVScroll(3));
    LayoutRecords r = Build();
    // Lines 3 to 5 end within the visible height plus 20.
    ASSERT_EQ(r.lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.lines[i].glyphs[0].index, u'3' + i);
        EXPECT_FLOAT_EQ(r.lines[i].y, kTop + float(i) * kBoxHeight + kBoxBaseline);
    }
    EXPECT_FALSE(layout->HasClip());
}

TEST_F(DocViewLayoutTest, WideLineIsClippedFortyTwipsBeyondTheView) {
    view->SetText(u"abcdefghij\nab", -1); // 1,200 twips in a 500-twip view
    SetVisible(500, 1000);
    LayoutRecords r = Build();
    ASSERT_TRUE(layout->HasClip());
    EXPECT_FLOAT_EQ(layout->GetClip().x1, kLeft);
    EXPECT_FLOAT_EQ(layout->GetClip().x2, kLeft + 500);
    EXPECT_FLOAT_EQ(layout->GetClip().y1, kTop - 40);
    EXPECT_FLOAT_EQ(layout->GetClip().y2, kTop + 1000 + 40);
    // Glyphs from the visible right edge on are not written.
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].glyphs.size(), 5u); // a-e start before 540
    // Scrolled right, glyphs left of the view are skipped and the line starts further on.
    ASSERT_TRUE(view->SetHScroll(300));
    r = Build();
    EXPECT_EQ(r.lines[0].glyphs[0].index, u'c');
    EXPECT_FLOAT_EQ(r.lines[0].x, kLeft + 240 - 300);
}

TEST_F(DocViewLayoutTest, BackgroundBorderAndParameterBlock) {
    view->SetText(u"a", -1);
    view->SetBackgroundColor(0xFFFFFFFFu);
    view->SetBorderColor(0);
    view->SetRenderOptions(DocView::kFauxBold);
    view->SetOutlineWidth(2.5f);
    view->GetTextFilter().blurX = 40.0f;
    LayoutRecords r = Build();
    EXPECT_EQ(r.backgrounds, 1);
    const TextParams& p = layout->GetParams();
    // 0x80 from the filter, 0x02 grid fitting, 0x08 faux bold; outline 2 in the top bits.
    EXPECT_EQ(p.textFlags, 0x80 | 0x02 | 0x08 | (2 << 12));
    EXPECT_EQ(p.blurX, 640);
    EXPECT_EQ(p.blurStrength, 16);
    EXPECT_EQ(p.shadowStrength, 16);
    EXPECT_EQ(p.shadowFlags, 0x80 | 0x02);
    EXPECT_NEAR(p.shadowOffsetX, 4.0f * std::cos(0.7853982f), 1e-4f);
}

TEST(TextFilter, RenderFiltersAndFilterValues) {
    TextFilter f;
    f.blurX = 40.0f;
    TextRenderFilterDesc out[2];
    ASSERT_EQ(f.GetRenderFilters(out, 2), 1u);
    EXPECT_EQ(out[0].type, TextRenderFilterDesc::kBlur);
    EXPECT_FLOAT_EQ(out[0].blurX, 2.0f);
    EXPECT_FLOAT_EQ(out[0].strength, 100.0f);

    Render::FilterParams params;
    params.blurX = 80.0f;
    params.blurY = 60.0f;
    params.color = 0x80FF0000u;
    params.mode = Render::kFilterGlow | Render::kFilterModeKnockout;
    Render::GlowFilter glow(params);
    TextFilter g;
    g.SetFromFilter(glow);
    EXPECT_EQ(g.flags, TextFilter::kKnockout | TextFilter::kQuality);
    EXPECT_EQ(g.shadowAlpha, 0x80);
    ASSERT_EQ(g.GetRenderFilters(out, 2), 1u);
    EXPECT_EQ(out[0].type, TextRenderFilterDesc::kGlow); // angle and distance 0
    EXPECT_FLOAT_EQ(out[0].blurX, 4.0f);
    EXPECT_EQ(out[0].color, 0x80FF0000u);

    Render::ShadowFilter shadow(params, 0.5f, 3.0f);
    TextFilter s;
    s.SetFromFilter(shadow);
    ASSERT_EQ(s.GetRenderFilters(out, 2), 1u);
    EXPECT_EQ(out[0].type, TextRenderFilterDesc::kDropShadow);
    EXPECT_NEAR(out[0].angle, 0.5f * 180.0f / 3.14159265f, 1e-3f);
    EXPECT_FLOAT_EQ(out[0].distance, 3.0f);
    EXPECT_NEAR(s.shadowOffsetX, 60.0f * std::cos(0.5f), 1e-3f);
    // A shadow already set keeps its values.
    s.SetFromFilter(glow);
    EXPECT_FLOAT_EQ(s.shadowDistance, 60.0f);
}

} // namespace
} // namespace Test
} // namespace Rediduduv
