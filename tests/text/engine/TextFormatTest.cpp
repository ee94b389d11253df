// Text and paragraph formats and their interning: the values, presence bits and sharing rules.
#include <gtest/gtest.h>

#include "text/engine/TextAllocator.h"
#include "text/engine/TextFormat.h"
#include "text/engine/TextStyle.h"

using namespace Rediduduv;

namespace {

// Deleter that gives back one reference instead of deleting, since a format may have other
// holders.
struct Released {
    template <class F> void operator()(F* f) const { f->Release(); }
};
// Takes over the reference a call such as Merge or AllocateTextFormat returns, without adding one.
template <class F> using Owned = std::unique_ptr<F, Released>;

} // namespace

// Spacing, alpha and URL are set first so that SetDefaults has something to clear; on a fresh
// format those checks would prove nothing.
TEST(TextFormat, DefaultsAreBlackTimesTwelvePointWithoutSpacingAlphaOrUrl) {
    TextFormat f;
    f.SetUrl("http://x", -1);
    f.SetLetterSpacing(3.0f);
    f.SetAlpha(0x40);
    f.SetDefaults();
    EXPECT_EQ(f.color, 0xFF000000u);
    EXPECT_EQ(f.fontSize, 240);
    EXPECT_STREQ(f.GetFontList().ToCStr(), "Times New Roman");
    EXPECT_TRUE(f.Has(TextFormat::kSingleFont));
    EXPECT_TRUE(f.Has(TextFormat::kColor | TextFormat::kFontSize));
    EXPECT_FALSE(f.Has(TextFormat::kLetterSpacing));
    EXPECT_FALSE(f.Has(TextFormat::kAlpha));
    EXPECT_FALSE(f.Has(TextFormat::kUrl));
    // The image bit is set although there is no image: "none" is stated explicitly, which is
    // different from not being set.
    EXPECT_TRUE(f.Has(TextFormat::kImage));
    EXPECT_FALSE(f.GetImageDesc());
    // All four bits are present while style is 0, so the defaults say "off" for each. Merging such
    // a format can therefore turn bold off, where an absent bit would leave it alone.
    EXPECT_EQ(f.presence & (TextFormat::kBold | TextFormat::kItalic | TextFormat::kUnderline | TextFormat::kKerning),
              TextFormat::kBold | TextFormat::kItalic | TextFormat::kUnderline | TextFormat::kKerning);
    EXPECT_EQ(f.style, 0);
}

// One font name without a comma sets kSingleFont, and a list clears it. The bit must follow each
// change, in both the narrow and the UTF-16 overload.
TEST(TextFormat, FontListCommaDecidesSingleFontBit) {
    TextFormat f;
    f.SetFontList("Arial,_sans", -1);
    EXPECT_FALSE(f.Has(TextFormat::kSingleFont));
    f.SetFontList(u"Times New Roman", -1);
    EXPECT_TRUE(f.Has(TextFormat::kSingleFont));
    EXPECT_STREQ(f.GetFontList().ToCStr(), "Times New Roman");
    EXPECT_TRUE(f.Has(TextFormat::kFontList));
}

// A pixel is 20 twips and fractions are cut off: 12.49 gives 249.8, stored as 249. 3276.8 would be
// 65536, one more than 16 bits hold, so it stops at 0xFFFF instead of wrapping to 0.
TEST(TextFormat, FontSizeInTwipsSaturatesAt3276Point8Pixels) {
    struct Case {
        float pixels;
        uint16_t twips;
    } cases[] = {{12.0f, 240}, {12.49f, 249}, {3276.7f, 65534}, {3276.8f, 0xFFFF}, {5000.0f, 0xFFFF}, {0.0f, 0}};
    for (const Case& c : cases) {
        TextFormat f;
        f.SetFontSize(c.pixels);
        EXPECT_EQ(f.fontSize, c.twips) << c.pixels;
        // Holds for size 0 as well: presence tells that a size was set, not that it is nonzero.
        EXPECT_TRUE(f.Has(TextFormat::kFontSize));
    }
}

TEST(TextFormat, MergeTruncatesSpacingAndAnEmptyUrlRemovesTheLink) {
    TextFormat base;
    base.SetUrl("http://a", -1);
    base.SetBold(true);
    base.SetColor(0x123456);
    TextFormat other;
    other.SetLetterSpacing(30.7f);
    // An empty URL is an instruction to remove the link, whereas a format that never set one
    // leaves the link in place, as the second merge shows.
    other.SetUrl("", 0);
    other.SetAlpha(0x80);
    Owned<TextFormat> merged(base.Merge(other));
    EXPECT_EQ(merged->letterSpacing, 30.0f);
    EXPECT_FALSE(merged->Has(TextFormat::kUrl));
    EXPECT_FALSE(merged->HasUrl());
    EXPECT_TRUE(merged->IsBold());
    // The alpha from one format joins the colour from the other: 0x80 goes above 0x123456.
    EXPECT_EQ(merged->color, 0x80123456u);
    EXPECT_TRUE(merged->Has(TextFormat::kAlpha | TextFormat::kColor));

    TextFormat negative;
    negative.SetLetterSpacing(-2.9f);
    Owned<TextFormat> m2(base.Merge(negative));
    // Cut towards zero, not rounded down, which would give -3.
    EXPECT_EQ(m2->letterSpacing, -2.0f);
    // Merge returns a new format and leaves base as it was, so the link removed in the first
    // result is still here.
    EXPECT_TRUE(m2->HasUrl());
}

TEST(TextFormat, IntersectKeepsOnlyWhatBothSetAlike) {
    TextFormat a, b;
    a.color = 0xFF0000FFu;
    b.color = 0x800000FFu;
    // Writing the colour field directly does not mark it as present. Without these bits neither
    // format would have a colour, and its absence from the result would say nothing about the
    // comparison.
    a.presence |= TextFormat::kColor;
    b.presence |= TextFormat::kColor;
    a.SetBold(true);
    b.SetBold(true);
    a.SetItalic(true);
    b.SetItalic(false);
    a.SetFontList("ARIAL", -1);
    b.SetFontList("arial", -1);
    a.SetUrl("http://X", -1);
    b.SetUrl("http://x", -1);
    Owned<TextFormat> both(a.Intersect(b));
    EXPECT_FALSE(both->Has(TextFormat::kColor)); // colours differ in alpha only
    EXPECT_TRUE(both->Has(TextFormat::kBold));
    EXPECT_TRUE(both->IsBold());
    // Both formats set italic, but to different values, so the bit goes; a bit survives when both
    // have it and agree.
    EXPECT_FALSE(both->Has(TextFormat::kItalic));
    // Font lists are compared without regard to case, and so are the URLs below.
    EXPECT_TRUE(both->Has(TextFormat::kFontList));
    EXPECT_TRUE(both->HasUrl());
}

// The cached handle stands for one font and style, so a change of either must drop it. Underline,
// an unchanged bold and the same list in other case leave it in place.
TEST(TextFormat, StyleChangeDropsTheCachedHandleOnlyForBoldAndItalic) {
    Ptr<RIr::FontHandle> handle = AdoptRef(new RIr::FontHandle(nullptr, nullptr, "Arial"));
    TextFormat f;
    f.SetFontList("Arial", -1);
    f.SetFontHandle(handle);
    f.SetUnderline(true);
    f.SetBold(false); // unchanged value
    f.SetFontList("ARIAL", -1); // same list ignoring case
    EXPECT_TRUE(f.GetFontHandle());
    f.SetFontList(u"arial", -1);
    EXPECT_TRUE(f.GetFontHandle());
    f.SetItalic(true);
    EXPECT_FALSE(f.GetFontHandle());
    EXPECT_FALSE(f.Has(TextFormat::kFontHandle));
    // Put back because italic has just dropped it; otherwise the check after the new font list
    // would pass without testing anything.
    f.SetFontHandle(handle);
    f.SetFontList("Verdana", -1);
    EXPECT_FALSE(f.GetFontHandle());
}

TEST(TextFormat, SameFontTagComparesSizesAndSpacingInPixels) {
    TextFormat a, b;
    a.SetFontList("Arial", -1);
    b.SetFontList("arial", -1);
    a.SetFontSize(12);
    b.SetFontSize(12);
    EXPECT_TRUE(a.HasSameFontTag(b));
    b.SetBold(true); // style is not part of the FONT tag
    EXPECT_TRUE(a.HasSameFontTag(b));
    // HasSameFont does take the style into account, so bold on one side is enough to tell them
    // apart.
    EXPECT_FALSE(a.HasSameFont(b));
    b.SetAlpha(0x7F);
    // Alpha belongs to the comparison, unlike bold.
    EXPECT_FALSE(a.HasSameFontTag(b));
}

TEST(TextAllocator, InterningSharesEqualFormatsAcrossFontListCase) {
    Ptr<TextAllocator> alloc = AdoptRef(new TextAllocator);
    TextFormat a, b;
    a.SetFontList("Arial", -1);
    a.SetFontSize(10);
    b.SetFontList("ARIAL", -1);
    b.SetFontSize(10);
    // The owners are declared after alloc and so are destroyed before it, which lets each release
    // reach a living allocator.
    Owned<TextFormat> ia(alloc->AllocateTextFormat(a));
    Owned<TextFormat> ib(alloc->AllocateTextFormat(b));
    EXPECT_EQ(ia.get(), ib.get());
    // One reference each for ia and ib. The allocator's own entry is not counted, which is why the
    // last release can end a format.
    EXPECT_EQ(ia->refCount, 2);
    EXPECT_EQ(ia->allocator, alloc.Get());
    EXPECT_EQ(alloc->GetTextFormatCount(), 1u);
    b.SetFontSize(11);
    Owned<TextFormat> ic(alloc->AllocateTextFormat(b));
    EXPECT_NE(ic.get(), ia.get());
    EXPECT_EQ(alloc->GetTextFormatCount(), 2u);
    ic.reset();
    EXPECT_EQ(alloc->GetTextFormatCount(), 1u); // the last release leaves the set
}

// The image bit alone keeps a format out of the set, even when no image is attached: each call
// gives a separate object with a single reference, and the count stays 0.
TEST(TextAllocator, FormatsWithTheImageBitAreNeverShared) {
    Ptr<TextAllocator> alloc = AdoptRef(new TextAllocator);
    TextFormat f;
    f.SetImageDesc(nullptr); // explicitly none
    Owned<TextFormat> a(alloc->AllocateTextFormat(f));
    Owned<TextFormat> b(alloc->AllocateTextFormat(f));
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(alloc->GetTextFormatCount(), 0u);
    EXPECT_EQ(a->refCount, 1);
}

TEST(TextAllocator, FlagBitZeroDropsCachedHandles) {
    Ptr<TextAllocator> alloc = AdoptRef(new TextAllocator(nullptr, TextAllocator::kNoFontHandles));
    Ptr<RIr::FontHandle> handle = AdoptRef(new RIr::FontHandle(nullptr, nullptr, "Arial"));
    TextFormat f;
    f.SetFontHandle(handle);
    Owned<TextFormat> a(alloc->AllocateTextFormat(f));
    EXPECT_FALSE(a->GetFontHandle());
    // The handle is dropped from the allocated copy; the format passed in keeps its own.
    EXPECT_TRUE(f.GetFontHandle());
}

// Sizes 1 to 101 give 101 different formats, and held keeps them alive. The threshold starts at
// 100 and moves to 110 when the set has filled it.
TEST(TextAllocator, ThresholdGrowsPastTheCountAndReturnsTo100) {
    Ptr<TextAllocator> alloc = AdoptRef(new TextAllocator);
    std::vector<Owned<TextFormat>> held;
    for (int i = 0; i < 101; ++i) {
        TextFormat f;
        f.SetFontSize(float(i + 1));
        held.emplace_back(alloc->AllocateTextFormat(f));
    }
    EXPECT_EQ(alloc->GetTextFormatCount(), 101u);
    EXPECT_EQ(alloc->GetTextFormatThreshold(), 110u); // checked at 100 entries
    // Destroys 81 owners, and their formats leave the set, so 20 remain for the check that brings
    // the threshold back down.
    held.resize(20);
    alloc->CheckTextFormatThreshold(true);
    EXPECT_EQ(alloc->GetTextFormatThreshold(), 100u);
}

TEST(TextAllocator, VisitRejectsFormatsWithoutTouchingThem) {
    Ptr<TextAllocator> alloc = AdoptRef(new TextAllocator);
    TextFormat a, b;
    a.SetFontSize(10);
    b.SetFontSize(20);
    Owned<TextFormat> ia(alloc->AllocateTextFormat(a));
    Owned<TextFormat> ib(alloc->AllocateTextFormat(b));
    // Returning false takes a format out of the set without releasing it. Size 20 is 400 twips, so
    // ib is rejected while its owner still holds it.
    alloc->VisitTextFormats([](TextFormat* f) { return f->fontSize != 400; });
    EXPECT_EQ(alloc->GetTextFormatCount(), 1u);
    EXPECT_EQ(ia->refCount, 1);
    // A rejected format is no longer shared: an equal one is interned afresh.
    Owned<TextFormat> again(alloc->AllocateTextFormat(a));
    Owned<TextFormat> fresh(alloc->AllocateTextFormat(b));
    EXPECT_EQ(again.get(), ia.get());
    EXPECT_NE(fresh.get(), ib.get());
    // ib and fresh are equal in value, so removal has to go by identity. The two entries left are
    // ia and fresh.
    ib.reset(); // its death must not remove the equal, newer entry
    EXPECT_EQ(alloc->GetTextFormatCount(), 2u);
}

// Alignment returns to left and stays marked as set, while bullet, indent and tab stops lose their
// bits. Display keeps its value.
TEST(ParagraphFormat, DefaultsKeepDisplayAndTabPresenceOnlyAndSetLeft) {
    ParagraphFormat p;
    p.SetAlignment(ParagraphFormat::kAlignCenter);
    p.SetDisplay(ParagraphFormat::kDisplayNone);
    p.SetBullet(true);
    p.SetIndent(-5);
    p.AllocTabStops(2);
    p.SetDefaults();
    EXPECT_EQ(p.GetAlignment(), ParagraphFormat::kAlignLeft);
    EXPECT_TRUE(p.Has(ParagraphFormat::kAlignment));
    EXPECT_EQ(p.GetDisplay(), ParagraphFormat::kDisplayNone);
    EXPECT_FALSE(p.Has(ParagraphFormat::kBullet));
    EXPECT_FALSE(p.Has(ParagraphFormat::kIndent));
    EXPECT_EQ(p.indent, 0);
    EXPECT_FALSE(p.Has(ParagraphFormat::kTabStops));
    uint32_t count = 99;
    EXPECT_EQ(p.GetTabStops(&count), nullptr);
    // With no tab stops the count is not written, so a caller must check the returned pointer
    // before using it.
    EXPECT_EQ(count, 99u);
}

TEST(ParagraphFormat, TabStopsMergeIntersectAndIntern) {
    ParagraphFormat a;
    a.AllocTabStops(2);
    a.SetTabStop(0, 10);
    a.SetTabStop(1, 20);
    a.SetTabStop(2, 30); // beyond the count: ignored
    ParagraphFormat b;
    // The first element is the number of stops and the stops follow, so this equals the two set
    // one by one above.
    uint32_t block[] = {2, 10, 20};
    b.SetTabStops(block);
    EXPECT_TRUE(a.Equals(b));
    // Equal formats must hash alike, or interning would miss the match and keep both.
    EXPECT_EQ(a.GetHash(), b.GetHash());

    ParagraphFormat empty;
    empty.flags |= ParagraphFormat::kTabStops; // present but empty clears on merge
    ParagraphFormat* merged = a.Merge(empty);
    EXPECT_FALSE(merged->Has(ParagraphFormat::kTabStops));
    merged->Release();

    ParagraphFormat* both = a.Intersect(b);
    uint32_t count = 0;
    const uint32_t* stops = both->GetTabStops(&count);
    ASSERT_NE(stops, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(stops[1], 20u);
    both->Release();

    Ptr<TextAllocator> alloc = AdoptRef(new TextAllocator);
    ParagraphFormat* ia = alloc->AllocateParagraphFormat(a);
    ParagraphFormat* ib = alloc->AllocateParagraphFormat(b);
    EXPECT_EQ(ia, ib);
    // The interned format has its own block of stops and does not depend on the one in a.
    EXPECT_NE(ia->tabStops, a.tabStops);
    ia->Release();
    ib->Release();
    // Each allocation gave a reference, so it takes both releases to empty the set.
    EXPECT_EQ(alloc->GetParagraphFormatCount(), 0u);
}

// The formats are read through s again after Reset, not through pointers taken earlier, as Reset
// may put new ones in their place.
TEST(TextStyle, ResetGivesFreshFormats) {
    TextStyle s;
    s.textFormat->SetBold(true);
    s.paragraphFormat->SetIndent(3);
    s.Reset();
    EXPECT_EQ(s.textFormat->presence, 0);
    EXPECT_EQ(s.paragraphFormat->flags, 0);
}
