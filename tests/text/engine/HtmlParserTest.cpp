// The HTML reader: breaks in single- and multiline mode, end-tag matching, formats of elements,
// images, tab stops and the defaults left at the end.
#include <gtest/gtest.h>

#include <string>

#include "text/engine/HtmlParser.h"
#include "text/engine/StyleSheet.h"
#include "text/engine/StyledText.h"

using namespace Rediduduv;

namespace {

// Parses a literal into a fresh document and checks the text, the formats at given positions, the
// recorded images and the defaults left behind. Most tests build a Parsed, whose constructor
// installs default formats and then runs the reader, so expected values can be traced to either
// the markup or those defaults. Positions count UTF-16 units of the resulting text, breaks
// included. The tests of empty input and of style sheets build their documents by hand, because
// they need the return value or a sheet argument.
struct Parsed {
    Ptr<StyledText> doc;
    HtmlImageTagList images;

    explicit Parsed(const char16_t* html, bool multiline = true, bool condense = false) {
        doc = AdoptRef(new StyledText(nullptr));
        TextFormat defaults;
        defaults.SetDefaults();
        // Both defaults must be in place before ParseHtml: text outside any FONT takes its format
        // from them, and the reader may replace the default text format by the end.
        doc->SetDefaultTextFormat(defaults);
        ParagraphFormat pf;
        pf.SetDefaults();
        doc->SetDefaultParagraphFormat(pf);
        // A length of -1 stands for a zero-terminated string, so a literal can be passed without
        // counting it.
        doc->ParseHtml(html, -1, &images, multiline, condense);
    }
    std::u16string Text() const {
        std::u16string out;
        doc->GetText(out);
        return out;
    }
    const TextFormat* FormatAt(size_t position) const {
        const TextFormat* tf = nullptr;
        // The position is looked up in the document, which hands back a pointer that is not
        // released here; use it while the Parsed object is alive.
        doc->GetTextAndParagraphFormat(position, &tf, nullptr);
        return tf;
    }
    const ParagraphFormat* ParagraphAt(size_t position) const {
        const ParagraphFormat* pf = nullptr;
        doc->GetTextAndParagraphFormat(position, nullptr, &pf);
        return pf;
    }
};

} // namespace

// Each row pairs markup and mode with the whole expected text, so a missing break and a surplus
// one both show. In multiline mode "<p>a</p><p>b</p>" gives four units, two letters and two
// breaks; in single-line mode the same tags add nothing.
TEST(HtmlParser, BreaksOfBrPAndLiOnlyInMultilineMode) {
    struct Case {
        const char16_t* html;
        bool multiline;
        const char16_t* text;
    } cases[] = {
        {u"a<br>b", true, u"a\nb"},
        {u"a<br>b", false, u"ab"},
        {u"<p>a</p><p>b</p>", true, u"a\nb\n"},
        {u"<p>a</p><p>b</p>", false, u"ab"},
        {u"<li>a</li><li>b</li>", true, u"a\nb\n"},
        {u"<li>a</li><li>b</li>", false, u"ab"},
        {u"a\nb", false, u"a\nb"}, // a break in the text still splits
        {u"<p>a<p>b</p></p>", true, u"a\nb\n\n"}, // nested P starts a new paragraph first
        {u"<p>a</p>b", true, u"a\nb"},   // no second break after a closed P
        {u"a</b>b", true, u"ab"},        // unmatched end tag ignored
        {u"<li><p>a</li>b", true, u"a\nb"}, // LI closes the inner P without its break
        {u"<p>a</p >b", true, u"a\n"},   // a blank in the end tag: applied, then the parse ends
        {u"x<!-- c -->y", true, u"xy"},
        {u"1 &lt; 2", true, u"1 < 2"},
    };
    for (const Case& c : cases) {
        Parsed p(c.html, c.multiline);
        // The failure message narrows the markup unit by unit, which stays readable because these
        // literals are plain ASCII.
        EXPECT_EQ(p.Text(), std::u16string(c.text)) << std::string(c.html, c.html + std::char_traits<char16_t>::length(c.html));
    }
}

// 100,000 nested paragraphs, each with its text: every open P but the first breaks the line and
// every close adds a break, so the text is n "x" with n - 1 breaks between and n after. The
// parse keeps the document's length at every tag without a walk over all paragraphs (it took
// time in n squared).
TEST(HtmlParser, DeeplyNestedParagraphs) {
    const size_t n = 100000;
    std::u16string html;
    for (size_t i = 0; i < n; ++i)
        html += u"<p>x";
    for (size_t i = 0; i < n; ++i)
        html += u"</p>";
    Parsed p(html.c_str());
    // Builds the text in the order the parse does: for n = 3 it is "x\nx\nx" and then three
    // breaks. The length is n + (n - 1) + n, or 299,999 units for the n used here.
    std::u16string expected = u"x";
    for (size_t i = 1; i < n; ++i)
        expected += u"\nx";
    expected.append(n, u'\n');
    EXPECT_EQ(p.Text(), expected);
    EXPECT_EQ(p.doc->GetLength(), expected.size());
}

// The text comes out as "abcde", so positions 0 to 4 are the plain, bold, italic, underlined and
// linked letters. Checking a neighbour for the absence of a style shows that the end tag restored
// the enclosing format.
TEST(HtmlParser, ElementFormats) {
    Parsed p(u"<font face=\"Arial\" size=\"20\" color=\"#FF0000\" alpha=\"#80\" letterspacing=\"1.5\" kerning=\"1\">"
             u"a<b>b</b><i>c</i><u>d</u><a href=\"u\">e</a></font>");
    const TextFormat* a = p.FormatAt(0);
    EXPECT_STREQ(a->GetFontList().ToCStr(), "Arial");
    // Sizes are stored in twentieths: 20 * 20 = 400, and the letter spacing of 1.5 becomes 30
    // below.
    EXPECT_EQ(a->fontSize, 400);
    // ALPHA fills the top byte and COLOR the lower three, so the two attributes combine without
    // overwriting each other.
    EXPECT_EQ(a->color, 0x80FF0000u);
    EXPECT_EQ(a->letterSpacing, 30.0f);
    EXPECT_TRUE(a->IsKerning());
    EXPECT_TRUE(p.FormatAt(1)->IsBold());
    EXPECT_FALSE(p.FormatAt(2)->IsBold());
    EXPECT_TRUE(p.FormatAt(2)->IsItalic());
    EXPECT_TRUE(p.FormatAt(3)->IsUnderline());
    EXPECT_STREQ(p.FormatAt(4)->url.ToCStr(), "u");
    EXPECT_TRUE(p.doc->GetFlags() & StyledText::kHasLink);
    EXPECT_FALSE(p.FormatAt(3)->HasUrl());
}

TEST(HtmlParser, ParagraphAttributesAndAlignOnLi) {
    Parsed p(u"<textformat blockindent=\"5\" indent=\"-3\" leading=\"2\" leftmargin=\"7\" rightmargin=\"8\" "
             u"tabstops=\"[10, 20,30]\"><p align=\"center\">a</p></textformat><li align=\"right\">b</li>");
    const ParagraphFormat* q = p.ParagraphAt(0);
    EXPECT_EQ(q->GetAlignment(), ParagraphFormat::kAlignCenter);
    EXPECT_EQ(q->blockIndent, 5);
    // The paragraph values are kept as written, without the factor of twenty that font sizes get.
    EXPECT_EQ(q->indent, -3);
    EXPECT_EQ(q->leading, 2);
    EXPECT_EQ(q->leftMargin, 7);
    EXPECT_EQ(q->rightMargin, 8);
    uint32_t count = 0;
    const uint32_t* stops = q->GetTabStops(&count);
    ASSERT_NE(stops, nullptr);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(stops[0], 10u);
    EXPECT_EQ(stops[1], 20u);
    EXPECT_EQ(stops[2], 30u);
    // Position 1 is the break added by the closed P, so the list item's letter is at 2.
    const ParagraphFormat* li = p.ParagraphAt(2);
    EXPECT_TRUE(li->IsBullet());
    EXPECT_EQ(li->GetAlignment(), ParagraphFormat::kAlignRight);
}

// One stop comes out per comma-separated field, whatever it holds. "1.5,x,-3,40" has four fields:
// the first keeps the digits before the point, the next two give 0 and the last gives 40. Empty
// input still counts as one field, and a number too large for 32 bits is held at the maximum.
TEST(HtmlParser, TabStopsWithOtherCharactersNeverStall) {
    struct Case {
        const char16_t* value;
        std::vector<uint32_t> stops;
    } cases[] = {
        {u"1.5,x,-3,40", {1, 0, 0, 40}},
        {u"[7", {7}},
        {u"", {0}},
        {u"99999999999", {UINT32_MAX}},
    };
    for (const Case& c : cases) {
        ParagraphFormat f;
        ParseHtmlTabStops(c.value, std::char_traits<char16_t>::length(c.value), f);
        uint32_t count = 0;
        const uint32_t* stops = f.GetTabStops(&count);
        ASSERT_NE(stops, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(stops, stops + count), c.stops);
    }
}

TEST(HtmlParser, TabTakesTheDocumentDefaultsNotTheFont) {
    Parsed p(u"<font size=\"30\">a<tab>b</font>");
    EXPECT_EQ(p.Text(), u"a\tb");
    EXPECT_EQ(p.FormatAt(0)->fontSize, 600);
    // 240 is the default size of 12 times twenty, while the letter before it has 30 * 20 = 600.
    // The tab character therefore ignores the FONT that is open around it.
    EXPECT_EQ(p.FormatAt(1)->fontSize, 240);
}

// Without an end tag the FONT is still open when the input ends, and its format is left as the
// document's default: 20 * 20 = 400 instead of 240.
TEST(HtmlParser, UnclosedFontBecomesTheDefault) {
    Parsed p(u"<font size=\"20\">x");
    EXPECT_EQ(p.doc->GetDefaultTextFormat()->fontSize, 400);
}

TEST(HtmlParser, ImagesAreRecordedAndTheDefaultDropsTheImage) {
    Parsed p(u"<a href=\"l\"><b>x<img src=\"a&quot;b.png\" id=\"i1\" width=\"10\" height=\"5\" hspace=\"2\" "
             u"vspace=\"-1\" align=\"left\">y</b></a>");
    ASSERT_EQ(p.images.GetSize(), 1u);
    const HtmlImageTagInfo& info = p.images[0];
    EXPECT_STREQ(info.source.ToCStr(), "a\"b.png");
    EXPECT_STREQ(info.id.ToCStr(), "i1");
    // Lengths of an image are scaled by twenty like font sizes, and the sign is kept: a VSPACE of
    // -1 gives -20.
    EXPECT_EQ(info.width, 200);
    EXPECT_EQ(info.height, 100);
    EXPECT_EQ(info.hspace, 40);
    EXPECT_EQ(info.vspace, -20);
    EXPECT_EQ(info.alignment, kHtmlImageAlignLeft);
    // The recorded entry names its paragraph by id, which lets the owner of the list find the
    // place again.
    EXPECT_EQ(info.paragraphId, p.doc->GetParagraph(0)->id);
    // The image takes up one character in the text, a space at position 1, so "y" moves to
    // position 2.
    EXPECT_EQ(p.Text(), u"x y");
    const TextFormat* image = p.FormatAt(1);
    // List and text share one descriptor object. The comparison is of pointers, so an equal copy
    // would fail.
    EXPECT_EQ(image->GetImageDesc().Get(), info.image.Get());
    EXPECT_STREQ(image->url.ToCStr(), "l");
    const TextFormat* def = p.doc->GetDefaultTextFormat();
    // The default keeps the image property marked as present but with a null descriptor. Presence
    // alone therefore does not mean that there is an image; test the descriptor too.
    EXPECT_TRUE(def->Has(TextFormat::kImage));
    EXPECT_FALSE(def->GetImageDesc());
    EXPECT_TRUE(p.FormatAt(2)->IsBold());
    EXPECT_FALSE(p.FormatAt(2)->GetImageDesc());
}

TEST(HtmlParser, EmptyInputOnlyTerminatesAndUtf8KeepsPairs) {
    Ptr<StyledText> doc = AdoptRef(new StyledText(nullptr));
    // False is returned for empty input, yet the call has an effect: the document ends up with one
    // terminated paragraph.
    EXPECT_FALSE(doc->ParseHtml(u"", 0, nullptr, true, false));
    ASSERT_EQ(doc->GetParagraphCount(), 1u);
    EXPECT_TRUE(doc->GetLastParagraph()->HasTerminator());
    EXPECT_TRUE(doc->ParseHtml("<b>\xF0\x9F\x98\x80</b>", -1, nullptr, true, false));
    std::u16string text;
    doc->GetText(text);
    // The second parse replaces the content of the first, so the text is the one character alone.
    // Its four UTF-8 bytes become two UTF-16 units.
    EXPECT_EQ(text, std::u16string(u"\U0001F600"));
}

TEST(HtmlParser, StyleSheetTagAndClassStyles) {
    StyleSheet sheet;
    ASSERT_TRUE(sheet.ParseCSS(u"p { font-weight: bold; text-align: right } .k { font-style: italic } "
                               u"hide { display: none } blk { display: block } a { text-decoration: underline } "
                               u"a:link { color: #00FF00 }",
                               std::char_traits<char16_t>::length(u"p { font-weight: bold; text-align: right } .k { font-style: italic } "
                                                                  u"hide { display: none } blk { display: block } a { text-decoration: underline } "
                                                                  u"a:link { color: #00FF00 }")));
    // An element with display none loses its text but still causes a break, hence "x\ny". One with
    // display block keeps its text and is followed by a break.
    struct Case {
        const char16_t* html;
        const char16_t* text;
    } cases[] = {
        {u"<p>a</p><P>b</P>", u"a\nb\n"},
        {u"x<hide>gone</hide>y", u"x\ny"},
        {u"x<blk>b</blk>y", u"xb\ny"},
    };
    for (const Case& c : cases) {
        Ptr<StyledText> doc = AdoptRef(new StyledText(nullptr));
        TextFormat defaults;
        defaults.SetDefaults();
        doc->SetDefaultTextFormat(defaults);
        doc->ParseHtml(c.html, -1, nullptr, true, false, &sheet);
        std::u16string text;
        doc->GetText(text);
        EXPECT_EQ(text, std::u16string(c.text));
        // Picks the first row by its second character. In "a\nb\n" position 0 belongs to the
        // lower-case p and position 2 to the capital P.
        if (c.html[1] == 'p') {
            const TextFormat* tf;
            const ParagraphFormat* pf;
            doc->GetTextAndParagraphFormat(0, &tf, &pf);
            EXPECT_TRUE(tf->IsBold()); // lower-case p gets the style
            EXPECT_EQ(pf->GetAlignment(), ParagraphFormat::kAlignRight);
            doc->GetTextAndParagraphFormat(2, &tf, &pf);
            EXPECT_FALSE(tf->IsBold()); // capital P does not
        }
    }
    Ptr<StyledText> doc = AdoptRef(new StyledText(nullptr));
    doc->ParseHtml(u"<a href=\"u\">l</a><span class=\"k\">s</span>", -1, nullptr, true, false, &sheet);
    const TextFormat* tf;
    doc->GetTextAndParagraphFormat(0, &tf, nullptr);
    EXPECT_TRUE(tf->IsUnderline());
    // The rules for a and a:link both reach the link: underline comes from the first, colour from
    // the second. The mask leaves the alpha byte out, since the sheet sets just the colour.
    EXPECT_EQ(tf->color & 0xFFFFFF, 0x00FF00u);
    doc->GetTextAndParagraphFormat(1, &tf, nullptr);
    EXPECT_TRUE(tf->IsItalic());
}
