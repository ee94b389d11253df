// LineBuffer: the two line forms and their sizes, glyph sizes and advances, the searches, scaling,
// visibility, and the glyph iterator's format data and highlight merge.
#include "text/layout/LineBuffer.h"

#include <gtest/gtest.h>

#include "render/font/FontHandle.h"
#include "tests/support/fakes/FakeFont.h"
#include "text/engine/HtmlImageDesc.h"

namespace Rediduduv {
namespace {

using BoxFont = Rediduduv::Test::BoxFont;

using Line = LineBuffer::Line;
using GlyphEntry = LineBuffer::GlyphEntry;

// Lines of height 100 and the given leading at y 0, 100 + leading, ...; each with count characters.
void AddLines(LineBuffer& lines, int n, int leading, uint32_t count) {
    int32_t y = 0;
    for (int i = 0; i < n; ++i) {
        Line* line = lines.InsertLine(size_t(i), 1, 0, false);
        // A failed ASSERT leaves only this helper, not the test that called it, which goes on with
        // fewer lines.
        ASSERT_NE(line, nullptr);
        line->SetY(y);
        line->SetHeight(100);
        line->SetLeading(leading);
        line->SetWidth(500);
        // Each line starts where the previous one ends, so the text ranges have no gaps: with a
        // count of 10 they start at 0, 10 and 20.
        line->SetTextPos(uint32_t(i) * count);
        line->SetCharCount(count);
        // The next top includes the leading, so a negative leading makes lines overlap: height 100
        // with leading -20 puts the second top at 80.
        y += 100 + leading;
    }
}

TEST(LineBuffer, LineFormsHaveTheirHeaderSizesAndFields) {
    LineBuffer lines;
    Line* compact = lines.InsertLine(0, 255, 3, false);
    ASSERT_NE(compact, nullptr);
    EXPECT_TRUE(compact->IsCompact());
    // The sum is 32 + 2040 + 24 = 2096 bytes. The glyphs start at offset 30 and end at 2070, and
    // the 8-byte format slots begin at 2072, the next multiple of 8. The 32 thus counts the header
    // together with two bytes of padding.
    EXPECT_EQ(compact->GetBlockSize(), 32u + 8 * 255 + 8 * 3);
    EXPECT_EQ(compact->GetGlyphCount(), 255u);
    EXPECT_TRUE(compact->OwnsReferences());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(compact->GetGlyphs()) - reinterpret_cast<uint8_t*>(compact), 30);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(compact->GetFormatData()) - reinterpret_cast<uint8_t*>(compact),
              32 + 8 * 255);
    compact->SetTextPos(0x123456);
    compact->SetCharCount(255);
    compact->SetLeading(-5);
    compact->SetWidth(65535);
    EXPECT_EQ(compact->GetTextPos(), 0x123456u);
    EXPECT_EQ(compact->GetCharCount(), 255u);
    EXPECT_EQ(compact->GetLeading(), -5);
    EXPECT_EQ(compact->GetWidth(), 65535);
    // Removal is marked by a special text position. Storing it must not disturb the character
    // count, which is still 255 afterwards.
    compact->SetTextPos(Line::kNoTextPos);
    EXPECT_TRUE(compact->IsRemoved());
    EXPECT_EQ(compact->GetCharCount(), 255u);

    Line* wide = lines.InsertLine(1, 256, 1, true);
    ASSERT_NE(wide, nullptr);
    EXPECT_FALSE(wide->IsCompact());
    // 48 + 2048 + 8 = 2104 bytes. Here the glyphs start at 42 and end at 2090, which leaves six
    // bytes before the single slot at 2096.
    EXPECT_EQ(wide->GetBlockSize(), 48u + 8 * 256 + 8);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(wide->GetGlyphs()) - reinterpret_cast<uint8_t*>(wide), 42);
    wide->SetCharCount(256);
    wide->SetParagraphId(77);
    wide->SetParagraphModCount(3);
    wide->SetAlignment(LineBuffer::kAlignCenter);
    EXPECT_EQ(wide->GetCharCount(), 256u);
    EXPECT_EQ(wide->GetParagraphId(), 77u);
    EXPECT_EQ(wide->GetParagraphModCount(), 3u);
    EXPECT_EQ(wide->GetAlignment(), uint32_t(LineBuffer::kAlignCenter));
    EXPECT_EQ(wide->GetGlyphCount(), 256u);
    // A compact line cannot hold 256 glyphs.
    EXPECT_EQ(lines.InsertLine(2, 256, 0, false), nullptr);
}

TEST(LineBuffer, GlyphSizesAndNegativeAdvances) {
    struct Case {
        float points;
        uint16_t stored;
        bool sixteenths;
    } cases[] = {{12.5f, 200, true},
                 {300.5f, 300, false},
                 {12.0f, 12, false},
                 {255.9375f, 4095, true},
                 {0.0625f, 1, true}};
    // A size with a fraction is stored in sixteenths if that fits 12 bits: 12.5 * 16 = 200, and
    // 255.9375 * 16 = 4095 is the largest that fits. 300.5 would need 4808, so it is kept as whole
    // points and loses its fraction. 12.0 has no fraction and is stored as 12.
    for (const Case& c : cases) {
        GlyphEntry e{};
        // The length shares a field with the size, so it is set first; reading 3 back at the end
        // shows that SetFontSize left it alone.
        e.SetLength(3);
        e.SetFontSize(c.points);
        EXPECT_EQ(e.sizeAndLength & 0x0FFF, c.stored) << c.points;
        EXPECT_EQ((e.flags & GlyphEntry::kSizeInSixteenths) != 0, c.sixteenths) << c.points;
        EXPECT_EQ(e.GetLength(), 3u);
    }
    GlyphEntry e{};
    // The advance is stored as a magnitude, with the sign in a flag. Code that reads the field
    // directly has to look at the flag too, as GetAdvance does.
    e.SetAdvance(-3);
    EXPECT_EQ(e.advance, 3);
    EXPECT_TRUE(e.flags & GlyphEntry::kNegativeAdvance);
    EXPECT_EQ(e.GetAdvance(), -3);
}

TEST(LineBuffer, ScaleTruncatesAndKeepsTheAdvanceSign) {
    LineBuffer lines;
    Line* line = lines.InsertLine(0, 2, 0, true);
    line->SetWidth(301);
    line->SetHeight(241);
    line->SetY(99);
    line->SetLeading(-3);
    line->GetGlyphs()[0].SetAdvance(-3);
    line->GetGlyphs()[0].SetFontSize(12.5f);
    line->GetGlyphs()[0].SetLength(1);
    line->GetGlyphs()[1].SetAdvance(7);
    line->GetGlyphs()[1].SetFontSize(12.0f);
    // Cleared here so that finding the flag set afterwards can only be the work of Scale.
    lines.ClearFlags(LineBuffer::kChanged);
    lines.Scale(0.5f);
    EXPECT_TRUE(lines.GetFlags() & LineBuffer::kChanged);
    EXPECT_EQ(line->GetWidth(), 150);
    EXPECT_EQ(line->GetHeight(), 120);
    EXPECT_EQ(line->GetY(), 49);
    // Truncation goes toward zero: -3 becomes -1.5 and then -1, where rounding down would give -2.
    // The positive values lose their half as well, such as 301 to 150 and 7 to 3.
    EXPECT_EQ(line->GetLeading(), -1);
    EXPECT_EQ(line->GetGlyphs()[0].GetAdvance(), -1);
    EXPECT_TRUE(line->GetGlyphs()[0].flags & GlyphEntry::kNegativeAdvance);
    // Halving 12.5 gives 6.25, which still fits exactly as 100 sixteenths, so the size keeps its
    // fraction while the pixel-like integer fields are truncated.
    EXPECT_FLOAT_EQ(line->GetGlyphs()[0].GetFontSize(), 6.25f);
    EXPECT_EQ(line->GetGlyphs()[0].GetLength(), 1u);
    EXPECT_EQ(line->GetGlyphs()[1].GetAdvance(), 3);
    EXPECT_FLOAT_EQ(line->GetGlyphs()[1].GetFontSize(), 6.0f);
}

TEST(LineBuffer, FindByTextPositionAtLineEnds) {
    LineBuffer lines;
    EXPECT_EQ(lines.FindLineByTextPos(0), -1);
    AddLines(lines, 3, 0, 10); // [0,10) [10,20) [20,30)
    struct Case {
        uint64_t position;
        ptrdiff_t line;
    } cases[] = {{0, 0}, {9, 0}, {10, 1}, {19, 1}, {20, 2}, {30, 2}, {31, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(lines.FindLineByTextPos(c.position), c.line) << c.position;
}

TEST(LineBuffer, FindByYUsesHeightPlusLeading) {
    LineBuffer lines;
    AddLines(lines, 3, 20, 1); // tops 0, 120, 240; spans of 120
    struct Case {
        float y;
        ptrdiff_t line;
    } cases[] = {{0, 0}, {119, 0}, {120, 1}, {239.5f, 1}, {240, 2}, {359, 2}, {360, -1}, {-1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(lines.FindLineAtY(c.y), c.line) << c.y;

    LineBuffer tight;
    AddLines(tight, 2, -20, 1); // tops 0 and 80; the first spans only 80
    EXPECT_EQ(tight.FindLineAtY(79), 0);
    EXPECT_EQ(tight.FindLineAtY(80), 1);
    EXPECT_EQ(tight.FindLineAtY(159), 1);
    // The negative leading shortens the last line too: its span is 80 to 160, although its height
    // alone would reach 180.
    EXPECT_EQ(tight.FindLineAtY(160), -1);
}

TEST(LineBuffer, VisibilityAndTheVerticalScrollOffset) {
    LineBuffer lines;
    AddLines(lines, 10, 0, 1);
    lines.SetVisibleRect(Render::RectF(0, 0, 500, 300));
    lines.SetFirstVisibleLine(3);
    EXPECT_EQ(lines.GetVScrollOffset(), 300);
    float shift = -300.0f;
    EXPECT_FALSE(lines.IsLineVisible(2, shift));
    EXPECT_TRUE(lines.IsLineVisible(3, shift));
    EXPECT_TRUE(lines.IsLineVisible(5, shift));  // bottom 600 - 300 <= 320
    EXPECT_FALSE(lines.IsLineVisible(6, shift)); // bottom 700 - 300 > 320
    EXPECT_EQ(lines.GetMinLineHeight(), 100);
}

TEST(LineBuffer, GlyphIteratorLoadsFormatDataAndHighlights) {
    Ptr<RIr::Font> font = AdoptRef<RIr::Font>(new BoxFont());
    Ptr<RIr::FontHandle> handle = AdoptRef(new RIr::FontHandle(nullptr, font.Get()));
    Ptr<ImageDesc> image = AdoptRef(new ImageDesc());
    {
        // The buffer lives in an inner scope so that it is destroyed before the reference counts
        // are checked at the end of the test.
        LineBuffer lines;
        Line* line = lines.InsertLine(0, 4, 4, true);
        GlyphEntry* g = line->GetGlyphs();
        // The slots have no index in the glyph entries. They are used up in order, as the flags
        // ask for them: 'a' takes two, font handle then colour, the image takes one, 'b' takes one
        // and the last entry none. Flags and slots must therefore be filled in step.
        uint64_t* slots = line->GetFormatData();
        // 'a' with font and red, underlined; a two-character image; 'b' blue; a bullet-like entry
        // standing for no character.
        g[0] = GlyphEntry{97, 100, 0,
                          GlyphEntry::kHasSlots | GlyphEntry::kFontHandleSlot | GlyphEntry::kColorSlot |
                              GlyphEntry::kUnderline};
        g[0].SetLength(1);
        g[1] = GlyphEntry{GlyphEntry::kNoGlyph, 200, 0, GlyphEntry::kHasSlots | GlyphEntry::kImageSlot};
        g[1].SetLength(2);
        g[2] = GlyphEntry{98, 100, 0, GlyphEntry::kHasSlots | GlyphEntry::kColorSlot};
        g[2].SetLength(1);
        // Its length stays 0, so it takes up no text position.
        g[3] = GlyphEntry{99, 100, 0, 0};
        slots[0] = uint64_t(reinterpret_cast<uintptr_t>(handle.Get()));
        // The slot holds a bare pointer value, which takes no reference by itself, yet the line
        // releases one when it is destroyed. Without this call that release would use up the
        // test's own reference.
        handle->AddRef();
        slots[1] = 0xFFFF0000u;
        slots[2] = uint64_t(reinterpret_cast<uintptr_t>(image.Get()));
        image->AddRef();
        slots[3] = 0xFF0000FFu;
        // The returned handle comes with a reference for the caller, so it is adopted and given
        // back when this scope ends.
        Ptr<RIr::FontHandle> first = AdoptRef(lines.GetFirstFontHandle());
        EXPECT_EQ(first.Get(), handle.Get());

        Highlighter h;
        HighlightDesc sel;
        sel.start = 11; // the image's second character and 'b' (the line starts at 10)
        sel.length = 2;
        sel.flags = HighlightDesc::kBackground | HighlightDesc::kTextColor;
        sel.backgroundColor = 0xFF000000u;
        sel.textColor = 0xFFFFFFFFu;
        sel.id = HighlightDesc::kSelectionId;
        h.Add(sel);
        h.UpdateForComposition(0, 0);

        // The 10 is the text position of the first entry, and the entry lengths give the rest: 'a'
        // is at 10, the image covers 11 and 12, and 'b' is at 13. The highlight [11, 13) is
        // compared with these positions.
        LineBuffer::GlyphIterator it(line, &h, 10);
        ASSERT_FALSE(it.IsFinished());
        EXPECT_EQ(it.GetFontHandle(), handle.Get());
        EXPECT_EQ(it.GetColor(), 0xFFFF0000u);
        EXPECT_EQ(it.GetUnderlineStyle(), 1u);
        // The entry sets no underline colour of its own, so the underline takes the red of the
        // text.
        EXPECT_EQ(it.GetUnderlineColor(), 0xFFFF0000u);
        EXPECT_EQ(it.GetHighlightBackground(), 0u);
        it.Next(); // the image at 11-12
        EXPECT_EQ(it.GetImage(), image.Get());
        EXPECT_EQ(it.GetUnderlineStyle(), 0u);
        EXPECT_EQ(it.GetHighlightBackground(), 0xFF000000u);
        it.Next(); // 'b' at 13: the highlight ended with the image's two characters
        // An image belongs to its own entry only and is cleared on the next step, unlike the text
        // colour, which stays in force until another colour slot replaces it.
        EXPECT_EQ(it.GetImage(), nullptr);
        EXPECT_EQ(it.GetColor(), 0xFF0000FFu);
        EXPECT_EQ(it.GetHighlightBackground(), 0u);
        it.Next(); // no character: keeps the previous background, no highlight colours
        // This entry has no slots, so the blue loaded for 'b' is still current.
        EXPECT_EQ(it.GetColor(), 0xFF0000FFu);
        it.Next();
        EXPECT_TRUE(it.IsFinished());
    }
    // The line released its references.
    EXPECT_EQ(handle->GetRefCount(), 1);
    EXPECT_EQ(image->GetRefCount(), 1);
}

} // namespace
} // namespace Rediduduv
