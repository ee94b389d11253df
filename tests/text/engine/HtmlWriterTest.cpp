// The HTML writer, and round trips of generated documents through the writer and the reader.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/engine/HtmlWriter.h"
#include "text/engine/StyledText.h"

using namespace Rediduduv;

namespace {

// Checks the writer against exact strings, then against the reader: random documents are written
// as HTML, read back and compared character by character. Source and result both start from this
// helper, so a property the writer leaves out falls back to the same default on either side.
// Generate builds a document from values that HTML can carry, while SameVisible and SameParagraph
// decide which differences count. A property newly written or read should be added to the
// generator and to the matching comparison, or the round trip will not notice it.
Ptr<StyledText> NewDocument() {
    Ptr<StyledText> doc = AdoptRef(new StyledText(nullptr));
    TextFormat defaults;
    defaults.SetDefaults();
    doc->SetDefaultTextFormat(defaults);
    ParagraphFormat pf;
    pf.SetDefaults();
    doc->SetDefaultParagraphFormat(pf);
    return doc;
}

std::string Html(const StyledText& doc) {
    // The returned String is a temporary, so its characters are copied before it goes away.
    return std::string(doc.GetHtml().ToCStr());
}

} // namespace

// Three states must give an empty result: a new document, one set to empty text, and one whose
// single paragraph holds nothing but the terminator left by an empty parse.
TEST(HtmlWriter, EmptyDocumentsWriteNothing) {
    Ptr<StyledText> doc = NewDocument();
    EXPECT_EQ(Html(*doc), "");
    doc->SetText("", 0);
    doc->ParseHtml(u"", 0, nullptr, true, false);
    ASSERT_EQ(doc->GetParagraphCount(), 1u);
    EXPECT_EQ(Html(*doc), "");
}

TEST(HtmlWriter, RunsDifferingInBoldShareOneFont) {
    Ptr<StyledText> doc = NewDocument();
    TextFormat f;
    f.SetDefaults();
    f.SetFontSize(12.5f); // 250 twips: SIZE 12
    f.SetColor(0x0000FF);
    f.SetAlpha(0xFF);
    doc->AppendString("ab", -1, NewlineMode::EachBreak, &f, nullptr);
    f.SetBold(true);
    doc->AppendString("c", -1, NewlineMode::EachBreak, &f, nullptr);
    // The second run differs in bold alone, so it is nested as B inside the open FONT and no
    // second FONT is started. TEXTFORMAT has no attributes because the paragraph keeps its default
    // margins and indents.
    EXPECT_EQ(Html(*doc), "<TEXTFORMAT><P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" "
                          "COLOR=\"#0000FF\" ALPHA=\"#FF\" KERNING=\"0\">ab<B>c</B></FONT></P></TEXTFORMAT>");
}

TEST(HtmlWriter, ParagraphPropertiesEntitiesAndLinkedImage) {
    Ptr<StyledText> doc = NewDocument();
    doc->ParseHtml(u"<textformat indent=\"-2\" tabstops=\"4,8\"><li align=\"center\">x&lt;&amp;&#x1F600;"
                   u"<a href=\"u?a=1&amp;b=&quot;2&quot;\"><img src=\"i&quot;.png\" width=\"3\" vspace=\"1\"></a></li></textformat>",
                   -1, nullptr, true, false);
    // Without a list the IMG is ignored; the LI's break takes the last opened format (the link),
    // so the link is written around the break, which itself is not written.
    EXPECT_EQ(Html(*doc), "<TEXTFORMAT INDENT=\"-2\" TABSTOPS=\"4,8\"><LI ALIGN=\"CENTER\"><FONT FACE=\"Times New Roman\" "
                          "SIZE=\"12\" COLOR=\"#000000\" KERNING=\"0\">x&lt;&amp;\xF0\x9F\x98\x80"
                          "<A HREF=\"u?a=1&amp;b=&quot;2&quot;\"></A></FONT></LI></TEXTFORMAT>");

    Ptr<StyledText> images = NewDocument();
    HtmlImageTagList list;
    images->ParseHtml(u"<a href=\"u?a=1&amp;b=&quot;2&quot;\"><img src=\"i&quot;.png\" width=\"3\" vspace=\"1\"></a>", -1,
                      &list, true, false);
    std::string html = Html(*images);
    // Just the link with its image is searched for, so the font and paragraph tags around it may
    // change. WIDTH comes back as 3 after being stored scaled, the missing HEIGHT is not written,
    // and ALIGN is written although the source gave none.
    EXPECT_NE(html.find("<A HREF=\"u?a=1&amp;b=&quot;2&quot;\"><IMG SRC=\"i&quot;.png\" WIDTH=\"3\" VSPACE=\"1\" "
                        "ALIGN=\"baseline\"></A>"),
              std::string::npos)
        << html;
}

namespace {

// What a round trip must keep of a character's format.
bool SameVisible(const TextFormat& a, const TextFormat& b, std::string* why) {
    // Records the reason and returns false, so a check can be written as "equal || fail(...)" and
    // still yield a bool.
    auto fail = [&](const char* what) {
        *why = what;
        return false;
    };
    if (bool(a.GetImageDesc()) != bool(b.GetImageDesc()))
        return fail("image");
    if (a.GetImageDesc()) {
        // For an image the source alone decides. The return skips font, size, colour and link, so
        // those may differ on an image's character.
        return a.GetImageDesc()->source == b.GetImageDesc()->source || fail("image source");
    }
    // Font names are compared without regard to case.
    if (CompareNoCase(a.GetFontList().ToCStr(), b.GetFontList().ToCStr()) != 0)
        return fail("font");
    if (a.fontSize != b.fontSize)
        return fail("size");
    if (a.color != b.color)
        return fail("color");
    if (a.letterSpacing != b.letterSpacing)
        return fail("spacing");
    // The mask limits the comparison to the low three style bits; a difference in a higher bit is
    // not reported.
    if ((a.style & 7) != (b.style & 7))
        return fail("style");
    if (a.HasUrl() != b.HasUrl() || (a.HasUrl() && !(a.url == b.url)))
        return fail("url");
    return true;
}

bool SameParagraph(const ParagraphFormat& a, const ParagraphFormat& b) {
    uint32_t na = 0, nb = 0;
    const uint32_t* sa = a.GetTabStops(&na);
    const uint32_t* sb = b.GetTabStops(&nb);
    // The counts are compared before std::equal, which reads as many entries from sb as sa has.
    // The test of sa keeps two null lists, which count as equal, away from the pointer arithmetic.
    if (bool(sa) != bool(sb) || na != nb || (sa && !std::equal(sa, sa + na, sb)))
        return false;
    return a.GetAlignment() == b.GetAlignment() && a.IsBullet() == b.IsBullet() && a.indent == b.indent &&
           a.blockIndent == b.blockIndent && a.leftMargin == b.leftMargin && a.rightMargin == b.rightMargin &&
           a.leading == b.leading;
}

std::u16string RandomText(std::mt19937& rng) {
    // The pieces mix characters that need escaping with blanks, a no-break space and a surrogate
    // pair kept whole in one piece. None holds a line break, so paragraphs come from Generate
    // alone.
    static const char16_t* const kPieces[] = {u"a", u"Z", u" ", u"&", u"\"", u"<", u">", u"'", u"\u00A0",
                                              u"\U0001F600", u"\u00E9", u"7", u"\t", u"/"};
    std::u16string s;
    int n = 1 + int(rng() % 6);
    for (int i = 0; i < n; ++i)
        s += kPieces[rng() % (sizeof(kPieces) / sizeof(kPieces[0]))];
    return s;
}

void Generate(std::mt19937& rng, StyledText& doc) {
    static const char* const kFonts[] = {"Arial", "Times New Roman", "_sans", "Verdana,Arial"};
    static const char* const kUrls[] = {"http://x/?a=1&b=\"2\"", "event:<go>", "u"};
    int paragraphs = 1 + int(rng() % 4);
    for (int p = 0; p < paragraphs; ++p) {
        ParagraphFormat pf;
        pf.SetDefaults();
        pf.SetAlignment(ParagraphFormat::Align(rng() % 4));
        if (rng() % 2)
            pf.SetBullet(true);
        if (rng() % 3 == 0)
            pf.SetIndent(int16_t(int(rng() % 41) - 20));
        if (rng() % 3 == 0)
            pf.SetLeftMargin(uint16_t(rng() % 50));
        if (rng() % 4 == 0)
            pf.SetLeading(int16_t(int(rng() % 11) - 5));
        if (rng() % 4 == 0) {
            // SetTabStops gets no length, so the array begins with the count, here 2, followed by
            // the stops themselves.
            uint32_t stops[] = {2, uint32_t(rng() % 100), uint32_t(rng() % 100)};
            pf.SetTabStops(stops);
        }
        int runs = 1 + int(rng() % 4);
        for (int r = 0; r < runs; ++r) {
            TextFormat tf;
            tf.SetDefaults();
            tf.SetFontList(kFonts[rng() % 4], -1);
            // Whole sizes from 1 to 40 only, because SIZE is written without a fraction: 12.5
            // would come back as 12 and fail the comparison.
            tf.SetFontSize(float(1 + rng() % 40));
            tf.SetColor(rng() & 0xFFFFFF);
            tf.SetAlpha(uint8_t(rng()));
            tf.SetLetterSpacing(float(int(rng() % 9) - 4) * 10.0f);
            tf.SetBold(rng() % 2);
            tf.SetItalic(rng() % 2);
            tf.SetUnderline(rng() % 2);
            if (rng() % 3 == 0)
                tf.SetUrl(kUrls[rng() % 3], -1);
            if (rng() % 5 == 0) {
                static const char* const kSources[] = {"a.png", "q\"&<x>.jpg", "lib_id"};
                Ptr<HtmlImageDesc> image = AdoptRef(new HtmlImageDesc);
                image->source = kSources[rng() % 3];
                // A multiple of twenty is a whole number in the WIDTH attribute, from 0 to 49.
                image->width = float(20 * (rng() % 50));
                image->alignment = uint8_t(rng() % 3);
                // The descriptor goes into a copy, so the text appended next with tf does not
                // carry the image.
                TextFormat withImage(tf);
                withImage.SetImageDesc(image);
                // One space stands for the image, the same character the reader inserts for an
                // IMG, so the texts of both documents can match.
                doc.AppendString(u" ", 1, NewlineMode::EachBreak, &withImage, &pf);
            }
            std::u16string text = RandomText(rng);
            doc.AppendString(text.c_str(), ptrdiff_t(text.size()), NewlineMode::EachBreak, &tf, &pf);
        }
        // Ends the paragraph with the same paragraph format as its runs. The last one is ended
        // too, matching the break the reader adds at each closing P or LI.
        doc.AppendString(u"\n", 1, NewlineMode::EachBreak, nullptr, &pf);
    }
}

} // namespace

TEST(HtmlWriter, GeneratedDocumentsRoundTrip) {
    std::mt19937 rng(12345);
    size_t imageCount = 0;
    for (int n = 0; n < 10000; ++n) {
        Ptr<StyledText> source = NewDocument();
        Generate(rng, *source);
        String html = source->GetHtml();
        Ptr<StyledText> back = NewDocument();
        HtmlImageTagList images;
        back->ParseHtml(html.ToCStr(), ptrdiff_t(html.GetSize()), &images, true, false);
        imageCount += images.GetSize();
        std::u16string a, b;
        source->GetText(a);
        back->GetText(b);
        // The texts must be equal before the loop, since it uses each index of a in both
        // documents. A fatal assertion stops here on a difference.
        ASSERT_EQ(a, b) << "document " << n << ": " << html.ToCStr();
        ASSERT_EQ(source->GetParagraphCount(), back->GetParagraphCount()) << html.ToCStr();
        // The index walks UTF-16 units, so both halves of a surrogate pair are looked up.
        for (size_t i = 0; i < a.size(); ++i) {
            const TextFormat *fa, *fb;
            const ParagraphFormat *pa, *pb;
            source->GetTextAndParagraphFormat(i, &fa, &pa);
            back->GetTextAndParagraphFormat(i, &fb, &pb);
            std::string why;
            ASSERT_TRUE(SameVisible(*fa, *fb, &why)) << "document " << n << " char " << i << " " << why << ": " << html.ToCStr();
            ASSERT_TRUE(SameParagraph(*pa, *pb)) << "document " << n << " char " << i << ": " << html.ToCStr();
        }
    }
    // About 2.5 paragraphs of 2.5 runs, with an image in one run of five, make some 1.25 images a
    // document, or about 12,500 in all. The bound is well below that and fails only if images are
    // largely lost.
    EXPECT_GT(imageCount, 1000u); // the generator's images were written and read
}
