// Outline fonts: the character-ranges text, code and advance tables, texture glyph data and the
// hand-back of the glyph cache's record when a font dies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/heap/Memory.h"
#include "render/font/TextureGlyphData.h"
#include "render/glyph/VectorGlyphSet.h"
#include "support/fakes/FakeImage.h"
#include "text/fonts/outline/SwfFont.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// A code's position in the list becomes its glyph index, so {0x41, 0x42, 0x41} gives glyphs 0 and
// 2 the same code. The shape table is sized to match, so each code has a shape slot.
Ptr<SwfFont> FontWithCodes(const std::vector<uint16_t>& codes) {
    Ptr<SwfFont> font = AdoptRef(new SwfFont);
    font->GetShapes().Resize(codes.size());
    font->ReserveCodes(uint32_t(codes.size()));
    for (size_t i = 0; i < codes.size(); ++i)
        font->AddCode(codes[i], uint16_t(i));
    return font;
}

// The C string is tested before the copy because building a std::string from a null pointer is
// undefined.
std::string Ranges(const Font& font) {
    String out;
    font.GetCharRanges(&out);
    return out.ToCStr() ? std::string(out.ToCStr()) : std::string();
}

} // namespace

TEST(SwfFont, CharRangesJoinRunsSortThemAndStopAfterFive) {
    std::vector<uint16_t> ascii;
    for (uint16_t c = 0x20; c <= 0x7E; ++c)
        ascii.push_back(c);
    // 0xA0 does not touch 0x7e, so it must print as a second range, a single code without a dash.
    ascii.push_back(0xA0);
    struct Case {
        std::vector<uint16_t> codes;
        std::string text;
    };
    // The last two rows pin the limit from both sides: seven separate codes print five ranges and
    // the marker, while exactly five print no marker.
    const Case cases[] = {
        {ascii, "0x20-0x7e, 0xa0"},
        {{}, ""},
        {{0x41}, "0x41"},
        // Touching and overlapping runs print as one range.
        {{0x45, 0x46, 0x41, 0x42, 0x43, 0x44}, "0x41-0x46"},
        {{1, 3, 5, 7, 9, 11, 13}, "0x1, 0x3, 0x5, 0x7, 0x9 (truncated)"},
        {{1, 3, 5, 7, 9}, "0x1, 0x3, 0x5, 0x7, 0x9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ranges(*FontWithCodes(c.codes)), c.text);
}

TEST(SwfFont, LaterGlyphWinsASharedCodeAndCharValueFindsACode) {
    // Glyphs 0 and 2 share 0x41, and the lookup must answer with 2, the one added last.
    Ptr<SwfFont> font = FontWithCodes({0x41, 0x42, 0x41});
    EXPECT_EQ(font->GetGlyphIndex(0x41), 2);
    EXPECT_EQ(font->GetGlyphIndex(0x42), 1);
    EXPECT_EQ(font->GetGlyphIndex(0x43), -1);
    // This lookup runs the other way, from glyph index to code, and gives -1 for an index past the
    // three glyphs.
    EXPECT_EQ(font->GetCharValue(1), 0x42);
    EXPECT_EQ(font->GetCharValue(7), -1);
    EXPECT_TRUE(font->HasGlyphs());
    EXPECT_FALSE(SwfFont().HasGlyphs());
}

TEST(SwfFont, MetricsFollowTheAdvanceTableOrTheNominalValues) {
    Ptr<SwfFont> plain = FontWithCodes({0x41, 0x20});
    // No layout: nominal advance and height for every glyph.
    EXPECT_FLOAT_EQ(plain->GetAdvance(0), 512.0f);
    EXPECT_FLOAT_EQ(plain->GetGlyphHeight(1), 1024.0f);
    // Without an advance table even index -1 gets the nominal width.
    EXPECT_FLOAT_EQ(plain->GetGlyphWidth(-1), 512.0f);

    Ptr<SwfFont> font = FontWithCodes({0x41, 0x20});
    font->GetAdvanceTable().Resize(2);
    // The box is stored in twentieths of the unit the bounds come back in: left 20 / 20 = 1, top
    // -400 / 20 = -20, right 1 + 10000 / 20 = 501, bottom -20 + 14000 / 20 = 680.
    font->GetAdvanceTable()[0] = SwfFont::AdvanceEntry{600.0f, 20, -400, 10000, 14000};
    font->GetAdvanceTable()[1] = SwfFont::AdvanceEntry{250.0f, 0, 0, 0, 0}; // a space
    Render::RectF r;
    font->GetGlyphBounds(0, &r);
    EXPECT_FLOAT_EQ(r.x1, 1.0f);
    EXPECT_FLOAT_EQ(r.y1, -20.0f);
    EXPECT_FLOAT_EQ(r.x2, 501.0f);
    EXPECT_FLOAT_EQ(r.y2, 680.0f);
    EXPECT_FLOAT_EQ(font->GetGlyphWidth(0), 500.0f);
    // The empty box of glyph 1 has no width of its own, so its advance of 250 stands in, both here
    // and in the bounds.
    EXPECT_FLOAT_EQ(font->GetGlyphWidth(1), 250.0f);
    font->GetGlyphBounds(1, &r);
    EXPECT_FLOAT_EQ(r.x2 - r.x1, 250.0f);
    // Once a table exists, an index past its end gives 0 instead of the nominal value; index -1
    // still gets the nominal 512 by 1024 box.
    EXPECT_FLOAT_EQ(font->GetAdvance(5), 0.0f);
    EXPECT_FLOAT_EQ(font->GetGlyphHeight(5), 0.0f);
    font->GetGlyphBounds(-1, &r);
    EXPECT_FLOAT_EQ(r.x2, 512.0f);
    EXPECT_FLOAT_EQ(r.y2, 1024.0f);

    // A pair is ordered, so the reversed one must stay at zero.
    font->AddKerningPair(0x41, 0x56, -40.0f);
    EXPECT_FLOAT_EQ(font->GetKerningAdjustment(0x41, 0x56), -40.0f);
    EXPECT_FLOAT_EQ(font->GetKerningAdjustment(0x56, 0x41), 0.0f);
}

TEST(SwfFont, TextureGlyphDataDefaultsAndCopiesCountImages) {
    Ptr<SwfFont> font = FontWithCodes({0x41});
    EXPECT_FLOAT_EQ(font->GetTextureGlyphHeight(), 0.0f);
    EXPECT_EQ(font->GetTextureGlyph(0), nullptr);

    Ptr<TextureGlyphData> data = AdoptRef(new TextureGlyphData);
    EXPECT_EQ(data->nominalSize, 48);
    EXPECT_EQ(data->padPixels, 3);
    EXPECT_EQ(data->textureWidth, 1024);
    auto* image = new Rediduduv::Test::FakeImage(8, 8); // one reference, ours
    TextureGlyph record;
    EXPECT_EQ(record.pendingImageId, -1);
    record.SetImage(image);
    record.uvBounds = Render::RectF(0.1f, 0.2f, 0.3f, 0.4f);
    // Storing at index 3 in empty data grows it to four entries. Slots 0 to 2 hold no image, and
    // reading index 99 gives an imageless record too.
    ASSERT_TRUE(data->SetTextureGlyph(3, record));
    EXPECT_EQ(data->GetTextureGlyphCount(), 4u);
    EXPECT_EQ(data->GetTextureGlyph(0).GetImage(), nullptr);
    EXPECT_EQ(data->GetTextureGlyph(99).GetImage(), nullptr);
    // The count is compared with this starting value, so the check does not depend on how many
    // references are already held.
    const int before = image->count.load();
    {
        TextureGlyphData copy(*data);
        EXPECT_EQ(copy.GetTextureGlyph(3).GetImage(), image);
        EXPECT_FLOAT_EQ(copy.GetTextureGlyph(3).uvBounds.y2, 0.4f);
        EXPECT_EQ(image->count.load(), before + 1);
    }
    EXPECT_EQ(image->count.load(), before);

    font->SetTextureGlyphData(data.Get());
    EXPECT_FLOAT_EQ(font->GetTextureGlyphHeight(), 32.0f);
    EXPECT_EQ(font->GetTextureGlyph(3)->GetImage(), image);
    EXPECT_EQ(font->GetTextureGlyph(4), nullptr);
    // The font, the data and the local record are let go in turn; only then must the count be back
    // to the test's own reference, which Release gives up last.
    font->SetTextureGlyphData(nullptr);
    data.Clear();
    record.SetImage(nullptr);
    EXPECT_EQ(image->count.load(), 1);
    image->Release();
}

TEST(SwfFont, DestructionMovesTheGlyphCacheLinkToTheReleasedList) {
    // Declared outside the inner block, so the registry is still alive when the font is destroyed
    // and its link has to move.
    Ptr<Render::FontLinkRegistry> registry = AdoptRef(new Render::FontLinkRegistry(GetGlobalHeap(), nullptr));
    // Raw memory runs no constructor, so the fields are assigned by hand below before the font is
    // given the link.
    auto* link = static_cast<Render::FontLink*>(Memory::Alloc(sizeof(Render::FontLink)));
    Render::FontLink& live = registry->GetLiveLinks();
    {
        Ptr<SwfFont> font = FontWithCodes({0x41});
        link->registry = registry.Get();
        link->font = font.Get();
        // The list is circular with the registry's entry as its head, so a lone link has that head
        // on both sides.
        link->previous = &live;
        link->next = &live;
        live.next = live.previous = link;
        font->SetGlyphCacheLink(registry.Get(), link);
    }
    // Leaving the block dropped the font's last reference. The same link must now be in the
    // released list with its font pointer cleared, so nothing there points at the dead font.
    EXPECT_TRUE(Render::FontLinkRegistry::IsEmptyList(registry->GetLiveLinks()));
    ASSERT_FALSE(Render::FontLinkRegistry::IsEmptyList(registry->GetReleasedLinks()));
    EXPECT_EQ(registry->GetReleasedLinks().next, link);
    EXPECT_EQ(link->font, nullptr);
}
