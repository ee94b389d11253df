// CSS style sheets: selectors, properties, rule replacement, failures and removal.
#include <gtest/gtest.h>

#include <string>

#include "text/engine/StyleSheet.h"

using namespace Rediduduv;

namespace {

// Parses small style sheets and looks the results up by kind and name, checking both the return
// value and what was stored, since a failed parse can still leave a style behind. A style carries
// a text format and a paragraph format, whose presence bits tell a property that was set from one
// that has its default value. Tests that call for a clean state use a new sheet, because a second
// parse adds to the first. The last test feeds random characters and asks only that parsing ends.
bool Parse(StyleSheet& sheet, const char* css) {
    return sheet.ParseCSS(css, std::strlen(css));
}

} // namespace

TEST(StyleSheet, ClassColourAndSize) {
    StyleSheet sheet;
    EXPECT_TRUE(Parse(sheet, ".title { color: #FF0000; font-size: 12px }"));
    const TextStyle* s = sheet.GetStyle(StyleSheet::kClass, "title", -1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->textFormat->color, 0xFFFF0000u); // alpha byte untouched
    EXPECT_TRUE(s->textFormat->Has(TextFormat::kColor));
    // A size in px is stored in twentieths: 12 * 20 = 240.
    EXPECT_EQ(s->textFormat->fontSize, 240);
    EXPECT_EQ(sheet.GetStyle(StyleSheet::kClass, ".title", -1), nullptr);
    // Classes and tags are looked up separately, so a class named title is not found as a tag.
    EXPECT_EQ(sheet.GetStyle(StyleSheet::kTag, "title", -1), nullptr);
}

TEST(StyleSheet, SelectorListsPseudoClassesAndReplacement) {
    StyleSheet sheet;
    // A selector list stores the same properties under each name, and bolder counts as bold.
    EXPECT_TRUE(Parse(sheet, "h1, p { font-weight: bolder } a:hover { text-decoration: underline }"));
    EXPECT_TRUE(sheet.GetStyle(StyleSheet::kTag, "h1", -1)->textFormat->IsBold());
    EXPECT_TRUE(sheet.GetStyle(StyleSheet::kTag, u"p", -1)->textFormat->IsBold());
    // The pseudo-class is part of the stored name, so the lookup needs the full "a:hover".
    EXPECT_TRUE(sheet.GetStyle(StyleSheet::kTag, String("a:hover"))->textFormat->IsUnderline());
    EXPECT_EQ(sheet.GetStyle(StyleSheet::kTag, "P", -1), nullptr); // case-sensitive names

    // A later rule for the same name replaces the earlier one whole, and nothing is merged. After
    // this line p is italic, without the colour of the rule just before it or the bold of the
    // first parse.
    EXPECT_TRUE(Parse(sheet, "p { color: #00FF00 } p { font-style: italic }"));
    const TextStyle* p = sheet.GetStyle(StyleSheet::kTag, "p", -1);
    EXPECT_TRUE(p->textFormat->IsItalic());
    EXPECT_FALSE(p->textFormat->Has(TextFormat::kColor));
    EXPECT_FALSE(p->textFormat->Has(TextFormat::kBold));
}

// Every row parses successfully and leaves a style for p, even where the value is rejected; the
// check then looks at the presence bit or the value. A size of 12.25 gives 245, and 5000 would
// give 100,000 and is held at 65,535. Margins are held between 0 and 65,535, whereas an indent may
// be negative. An empty value also costs the property after it, and property names are
// case-sensitive.
TEST(StyleSheet, PropertyValueRules) {
    struct Case {
        const char* css;
        bool (*check)(const TextStyle&);
    } cases[] = {
        {"p { color: #F00 }", [](const TextStyle& s) { return !s.textFormat->Has(TextFormat::kColor); }},
        {"p { color: red }", [](const TextStyle& s) { return !s.textFormat->Has(TextFormat::kColor); }},
        {"p { font-family: \"Times New Roman\", Arial }",
         [](const TextStyle& s) { return std::string(s.textFormat->GetFontList().ToCStr()) == "Times New Roman,Arial"; }},
        {"p { font-family: Times New Roman }",
         [](const TextStyle& s) { return std::string(s.textFormat->GetFontList().ToCStr()) == "Times"; }},
        {"p { font-family: Arial, }", [](const TextStyle& s) { return !s.textFormat->Has(TextFormat::kFontList); }},
        {"p { font-size: 0 }", [](const TextStyle& s) { return !s.textFormat->Has(TextFormat::kFontSize); }},
        {"p { font-size: 12.25 }", [](const TextStyle& s) { return s.textFormat->fontSize == 245; }},
        {"p { font-size: 5000 }", [](const TextStyle& s) { return s.textFormat->fontSize == 0xFFFF; }},
        {"p { font-size: -4 }", [](const TextStyle& s) { return !s.textFormat->Has(TextFormat::kFontSize); }},
        {"p { letter-spacing: 0 }",
         [](const TextStyle& s) { return s.textFormat->Has(TextFormat::kLetterSpacing) && s.textFormat->letterSpacing == 0; }},
        {"p { display: flex }",
         [](const TextStyle& s) { return s.paragraphFormat->Has(ParagraphFormat::kDisplay) && s.paragraphFormat->GetDisplay() == ParagraphFormat::kDisplayInline; }},
        {"p { display: none }", [](const TextStyle& s) { return s.paragraphFormat->GetDisplay() == ParagraphFormat::kDisplayNone; }},
        {"p { text-align: center; text-indent: -5; leading: 3; margin-left: 99999; margin-right: -2 }",
         [](const TextStyle& s) {
             const ParagraphFormat& q = *s.paragraphFormat;
             // Covers signed and clamped values in one rule: 99999 is cut to 65535 and -2 is
             // raised to 0, while the indent of -5 stays as it is.
             return q.GetAlignment() == ParagraphFormat::kAlignCenter && q.indent == -5 && q.leading == 3 &&
                    q.leftMargin == 65535 && q.rightMargin == 0;
         }},
        {"p { kerning: true; font-style: \"italic\" }",
         [](const TextStyle& s) { return s.textFormat->IsKerning() && s.textFormat->IsItalic(); }},
        {"p { color: ; font-size: 12 }",
         [](const TextStyle& s) { return !s.textFormat->Has(TextFormat::kColor) && !s.textFormat->Has(TextFormat::kFontSize); }},
        {"p { color: #000000", [](const TextStyle& s) { return !s.textFormat->Has(TextFormat::kColor); }},
        {"/* note */ p { Color: #000000 }", [](const TextStyle& s) { return !s.textFormat->Has(TextFormat::kColor); }},
    };
    for (const Case& c : cases) {
        // A new sheet for each row keeps a style from an earlier row from satisfying the check.
        StyleSheet sheet;
        EXPECT_TRUE(Parse(sheet, c.css)) << c.css;
        const TextStyle* s = sheet.GetStyle(StyleSheet::kTag, "p", -1);
        ASSERT_NE(s, nullptr) << c.css;
        EXPECT_TRUE(c.check(*s)) << c.css;
    }
}

TEST(StyleSheet, UnsupportedSelectorsFail) {
    StyleSheet ids;
    EXPECT_FALSE(Parse(ids, "#main { color: #000000 }"));
    EXPECT_EQ(ids.GetStyleCount(), 0u);
    StyleSheet compound;
    EXPECT_FALSE(Parse(compound, "p.note { }"));
    // The name before the unsupported part has already been stored when the parse fails, so p
    // exists with no property set. The "#main" rule above leaves nothing at all.
    ASSERT_NE(compound.GetStyle(StyleSheet::kTag, "p", -1), nullptr);
    EXPECT_EQ(compound.GetStyle(StyleSheet::kTag, "p", -1)->textFormat->presence, 0);
    StyleSheet star, descendant;
    EXPECT_FALSE(Parse(star, "* { color: #000000 }"));
    EXPECT_FALSE(Parse(descendant, "div p { color: #000000 }"));
    StyleSheet slash;
    // A stray slash ends the parse early but counts as success: p is kept and the rule for q is
    // not stored.
    EXPECT_TRUE(Parse(slash, "p { color: #112233 } / q { color: #000000 }"));
    EXPECT_EQ(slash.GetStyleCount(), 1u);
}

TEST(StyleSheet, RemoveAndClear) {
    StyleSheet sheet;
    ASSERT_TRUE(Parse(sheet, ".x { color: #010203 } y { color: #040506 }"));
    // Removing a name that is not stored has no effect, so x is still there afterwards.
    sheet.RemoveStyle(StyleSheet::kClass, ".x", -1); // stored without the dot
    EXPECT_NE(sheet.GetStyle(StyleSheet::kClass, "x", -1), nullptr);
    sheet.RemoveStyle(StyleSheet::kClass, "x", -1);
    EXPECT_EQ(sheet.GetStyle(StyleSheet::kClass, "x", -1), nullptr);
    // The tag y remains, and the rules parsed below are added to it.
    EXPECT_EQ(sheet.GetStyleCount(), 1u);
    // Many styles: the table grows and every one is still found.
    std::string css;
    for (int i = 0; i < 200; ++i)
        css += ".c" + std::to_string(i) + " { leading: " + std::to_string(i + 1) + " } ";
    ASSERT_TRUE(Parse(sheet, css.c_str()));
    for (int i = 0; i < 200; ++i) {
        std::string name = "c" + std::to_string(i);
        const TextStyle* s = sheet.GetStyle(StyleSheet::kClass, name.c_str(), -1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->paragraphFormat->leading, i + 1);
    }
    sheet.ClearStyles();
    EXPECT_EQ(sheet.GetStyleCount(), 0u);
}

TEST(StyleSheet, FuzzedInputsEndCleanly) {
    static const char kAlphabet[] = "{}:;,.#\"/* -_$apbcolr0123456789\n\t";
    uint32_t seed = 7;
    for (int n = 0; n < 10000; ++n) {
        std::string css;
        // The generator relies on unsigned wrap-around, and the top six bits give a length from 0
        // to 63.
        size_t length = (seed = seed * 1103515245u + 12345u) >> 26;
        for (size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The index comes from bit 16 upwards, because the low bits of such a generator repeat
            // after short periods. The minus one leaves out the terminating zero.
            css += kAlphabet[(seed >> 16) % (sizeof(kAlphabet) - 1)];
        }
        StyleSheet sheet;
        // The copy has exactly the length of the input and no terminator, so a parser that looked
        // for a zero would run past it. Empty input still gets one element to point at.
        std::unique_ptr<char[]> exact(new char[css.size() ? css.size() : 1]);
        std::copy(css.begin(), css.end(), exact.get());
        // The result is ignored, since random input may succeed or fail.
        sheet.ParseCSS(exact.get(), css.size());
    }
}
