// TextLayout and its builder: record sizes, the inline record buffer and pointer lists, the
// references a layout holds, and reading records back.
#include "render/glyph/TextLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/font/FontHandle.h"
#include "tests/support/fakes/FakeFont.h"

namespace Rediduduv {
namespace {

using BoxFont = Rediduduv::Test::BoxFont;

// The builder gets one call per record kind, in the order of the kind numbers 0 to 9, because the
// kinds read back are compared in that order; a call moved or added here changes that list.
TEST(TextLayout, RecordsReadBackWithTheirSizes) {
    Ptr<RIr::Font> font = AdoptRef<RIr::Font>(new BoxFont());
    Ptr<RIr::FontHandle> handle = AdoptRef(new RIr::FontHandle(nullptr, font.Get()));
    TextLayout::Builder b;
    b.AddGlyph(65, 120.0f, false, true, false);
    b.SetColor(0xFF112233u);
    b.SetBackground(0xFFFFFFFFu, 0xFF000000u);
    b.SetPosition(40.0f, 227.0f);
    b.SetFont(font.Get(), 240.0f);
    b.AddSelection(Render::RectF(1, 2, 3, 4), 0xFF000000u);
    b.AddUnderline(5.0f, 6.0f, 7.0f, 2, 0xFF445566u);
    b.AddCursor(Render::RectF(8, 9, 10, 11), 0xFF000000u);
    b.AddImage(nullptr, 1.0f, 2.0f, 3.0f, 4.0f);
    b.SetFontHandle(handle.Get());
    // One addend per call, in call order, 172 bytes together; the image takes its 32 even though
    // its pointer is null.
    EXPECT_EQ(b.GetRecordsLength(), size_t(8 + 8 + 12 + 12 + 16 + 24 + 20 + 24 + 32 + 16));

    Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(b));
    ASSERT_TRUE(layout);
    std::vector<uint8_t> kinds;
    TextRecord r;
    // ReadRecord takes a byte offset and returns that of the next record, so the walk goes 0, 8,
    // 16, 28 and on to 172, where -1 ends it. A read that failed sooner would leave kinds short.
    for (ptrdiff_t at = 0; at >= 0;) {
        ptrdiff_t next = layout->ReadRecord(size_t(at), &r);
        if (next < 0)
            break;
        EXPECT_EQ(size_t(next - at), kTextRecordSizes[r.kind]);
        kinds.push_back(r.kind);
        if (r.kind == kTextRecordGlyph) {
            EXPECT_EQ(r.glyph.index, 65);
            EXPECT_EQ(r.glyph.flags, TextGlyphRecord::kStyleBit1);
            EXPECT_FLOAT_EQ(r.glyph.advance, 120.0f);
        } else if (r.kind == kTextRecordFont) {
            EXPECT_EQ(r.font.font, font.Get());
            EXPECT_FLOAT_EQ(r.font.size, 240.0f);
        } else if (r.kind == kTextRecordUnderline) {
            EXPECT_EQ(r.underline.style, 2);
            EXPECT_FLOAT_EQ(r.underline.length, 7.0f);
            EXPECT_EQ(r.underline.color, 0xFF445566u);
        } else if (r.kind == kTextRecordPosition) {
            EXPECT_FLOAT_EQ(r.position.y, 227.0f);
        }
        at = next;
    }
    EXPECT_EQ(kinds, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(layout->ReadRecord(layout->GetRecordsLength(), &r), -1);
    EXPECT_EQ(layout->GetFontCount(), 1u);
    EXPECT_EQ(layout->GetFontHandleCount(), 1u);
    // The null image has a record but no entry in the image list.
    EXPECT_EQ(layout->GetImageCount(), 0u);
}

TEST(TextLayout, OneGlyphIsEightBytes) {
    TextLayout::Builder b;
    b.AddGlyph(1, 2.0f, true, false, true);
    Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(b));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->GetRecordsLength(), 8u);
    TextRecord r;
    EXPECT_EQ(layout->ReadRecord(0, &r), 8);
    // The first and third arguments set these two flags; the second, set alone in the test above,
    // gives kStyleBit1.
    EXPECT_EQ(r.glyph.flags, TextGlyphRecord::kInvisible | TextGlyphRecord::kStyleBit0);
    EXPECT_EQ(layout->ReadRecord(8, &r), -1);
}

TEST(TextLayout, InlineStorageLimits) {
    TextLayout::Builder b;
    for (int i = 0; i < 128; ++i) // 1,024 bytes exactly
        b.AddGlyph(uint16_t(i), 1.0f, false, false, false);
    EXPECT_EQ(b.GetRecordsLength(), 1024u);
    EXPECT_TRUE(b.IsRecordBufferInline());
    // A full buffer is still inline; this 129th glyph needs 1,032 bytes and moves the records out.
    b.AddGlyph(999, 1.0f, false, false, false);
    EXPECT_FALSE(b.IsRecordBufferInline());

    std::vector<Ptr<RIr::Font>> fonts;
    TextLayout::Builder withFonts;
    for (int i = 0; i < 40; ++i) {
        fonts.push_back(AdoptRef<RIr::Font>(new BoxFont()));
        withFonts.SetFont(fonts.back().Get(), 100.0f);
        withFonts.SetFont(fonts.back().Get(), 200.0f); // listed once
        // The list holds 32 fonts inline and moves out with the 33rd, at i = 32. If the second
        // size added another entry, it would move at i = 16, with 34 entries.
        EXPECT_EQ(withFonts.IsFontListInline(), i < 32) << i;
    }
    EXPECT_EQ(withFonts.GetFontCount(), 40u);
    Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(withFonts));
    ASSERT_TRUE(layout);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(layout->GetFont(size_t(i)), fonts[size_t(i)].Get());
        // One reference is the vector's and one the layout's; the builder, still alive here, adds
        // none.
        EXPECT_EQ(fonts[size_t(i)]->GetRefCount(), 2);
    }
    // This was the only reference to the layout, so its destruction releases the fonts and leaves
    // the vector's count of 1.
    layout = nullptr;
    EXPECT_EQ(fonts[0]->GetRefCount(), 1);
}

} // namespace
} // namespace Rediduduv
