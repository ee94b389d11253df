// Seeded random and mutated HTML through the scanner and the reader: every parse ends, and under
// the address sanitizer nothing reads outside the input.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "text/engine/HtmlScanner.h"
#include "text/engine/StyledText.h"

using namespace Rediduduv;

namespace {

// Ten thousand generated inputs go through the scanner alone and then through a read, a write and
// a second read. Even rounds damage one of these seeds with one to eight edits, odd rounds draw up
// to 63 characters at random. The scanner loop and the reader get the same exact-size buffer. The
// generator starts from a fixed number, so a round that fails can be reproduced from the number it
// prints.
const char16_t* const kSeeds[] = {
    u"<TEXTFORMAT LEADING=\"2\" TABSTOPS=\"[1,2, x]\"><P ALIGN=\"CENTER\"><FONT FACE=\"Arial\" SIZE=\"12\" "
    u"COLOR=\"#FF0000\" ALPHA=\"#80\" LETTERSPACING=\"1.5\" KERNING=\"1\">a&amp;b<B>c</B></FONT></P></TEXTFORMAT>",
    u"<li>x<br/>y<sbr><tab></li><a href='u'>l</a><img src=\"s\" width=\"4\" align=\"left\">&#x1F600;&#65;",
    u"<!-- c --><span class=\"k\">t</span><unknown>u</unknown></b >z<p/>",
};

} // namespace

TEST(HtmlFuzz, RandomAndMutatedInputsEndCleanly) {
    std::mt19937 rng(2026);
    static const char16_t kAlphabet[] = u"<>/=\"'&#;xX!- abAB01P\n\r\t\u00A0\xD800\xDC00LIFONTSIZE[],.";
    // The minus one leaves out the literal's terminating zero, so the random index cannot pick it.
    const size_t alphabetSize = sizeof(kAlphabet) / sizeof(kAlphabet[0]) - 1;
    for (int n = 0; n < 10000; ++n) {
        std::u16string input;
        if (n % 2 == 0) {
            input = kSeeds[rng() % 3];
            int edits = 1 + int(rng() % 8);
            // An erase takes up to four units and can empty the string; without this test the
            // modulo below would then divide by zero.
            for (int e = 0; e < edits && !input.empty(); ++e) {
                size_t at = rng() % input.size();
                switch (rng() % 3) {
                case 0: input.erase(at, 1 + rng() % 4); break;
                case 1: input.insert(at, 1, kAlphabet[rng() % alphabetSize]); break;
                default: input[at] = kAlphabet[rng() % alphabetSize]; break;
                }
            }
        } else {
            size_t length = rng() % 64;
            for (size_t i = 0; i < length; ++i)
                input += kAlphabet[rng() % alphabetSize];
        }
        // An exact-size heap copy, so a read past the end is caught.
        std::unique_ptr<char16_t[]> exact(new char16_t[input.size() ? input.size() : 1]);
        std::copy(input.begin(), input.end(), exact.get());

        HtmlScanner scanner(nullptr, exact.get(), input.size(), n % 3 == 0);
        size_t tokens = 0;
        for (;; ++tokens) {
            uint32_t t = scanner.NextToken();
            if (t == HtmlScanner::kError || t == HtmlScanner::kEndOfInput)
                break;
            const char16_t* text;
            size_t length;
            if (t == HtmlScanner::kStartTag || t == HtmlScanner::kEndTag)
                scanner.ReadName(&text, &length);
            // Only a start tag is asked for attributes, and each value is fetched before the next
            // name is requested.
            while (t == HtmlScanner::kStartTag && scanner.NextAttribute(&text, &length))
                scanner.GetAttributeValue(&text, &length);
            if (t == HtmlScanner::kText)
                scanner.GetText(&text, &length);
            // Every token consumes input, so a scan never takes more tokens than units.
            ASSERT_LE(tokens, input.size() + 1) << n;
        }

        Ptr<StyledText> doc = AdoptRef(new StyledText(nullptr));
        HtmlImageTagList images;
        // Multiline goes with even rounds and condensing with every third one: round 0 has both,
        // round 1 neither, round 2 only multiline, round 3 only condensing.
        doc->ParseHtml(exact.get(), ptrdiff_t(input.size()), &images, n % 2 == 0, n % 3 == 0);
        if (doc->GetParagraphCount()) {
            EXPECT_TRUE(doc->GetLastParagraph()->HasTerminator()) << n;
        }
        String html = doc->GetHtml();
        Ptr<StyledText> back = AdoptRef(new StyledText(nullptr));
        // The writer's own output must also be readable to the end. The null image list takes IMG
        // tags down the path where nothing records them.
        back->ParseHtml(html.ToCStr(), ptrdiff_t(html.GetSize()), nullptr, true, false);
    }
}
