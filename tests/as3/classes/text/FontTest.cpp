// Font: the style words of the font flags, the glyph test (empty text, a missing character, a
// NUL inside the text, characters above U+FFFF), and the getters of a Font with and without font.
#include <gtest/gtest.h>

#include <string>

#include "as3/classes/ClassTestSupport.h"
#include "as3/classes/text/FontInstance.h"
#include "support/fakes/FakeFont.h"

namespace Rediduduv {
namespace Test {
namespace {

TEST(FontGlyphs, TextAgainstTheFontsCodes) {
    Ptr<BoxFont> font = AdoptRef(new BoxFont());
    font->missing.insert(uint16_t('!'));
    struct Case {
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {"", true},
        {"AZaz09", true},
        {"A!", false},
        {"!A", false},
        // The test ends at a NUL: what follows it is not looked at.
        {std::string("A\0!", 3), true},
        {std::string("\0", 1), true},
        {"\xC3\xA9", true},          // U+00E9, two bytes, one code
        {"\xF0\x9F\x99\x82", false}, // U+1F642: no 16-bit code names it
    };
    for (const Case& c : cases)
        EXPECT_EQ(AS3::FontHasGlyphs(font.Get(), c.text.data(), c.text.size()), c.expected) << c.text;
    EXPECT_FALSE(AS3::FontHasGlyphs(nullptr, "", 0));
}

TEST(FontGlyphs, StyleWords) {
    EXPECT_STREQ(AS3::FontStyleName(0), "regular");
    EXPECT_STREQ(AS3::FontStyleName(RIr::Font::kBold), "bold");
    EXPECT_STREQ(AS3::FontStyleName(RIr::Font::kItalic), "italic");
    EXPECT_STREQ(AS3::FontStyleName(RIr::Font::kBold | RIr::Font::kItalic), "boldItalic");
    EXPECT_STREQ(AS3::FontStyleName(RIr::Font::kDevice | RIr::Font::kItalic), "italic");
}

class FontClassTest : public ClassFixture {};

TEST_F(FontClassTest, GettersWithAndWithoutFont) {
    AS3::GCPtr<AS3::AS3Object> made;
    ASSERT_TRUE(vm->ConstructByClassName(made, "flash.text.Font", 0, nullptr));
    auto* f = AS3::FontInstance::FromValue(AS3::AS3Value(made.Get()));
    ASSERT_NE(f, nullptr);
    for (const char* name : {"fontName", "fontStyle", "fontType"})
        EXPECT_TRUE(Get(made.Get(), name).IsNull()) << name;

    Ptr<BoxFont> font = AdoptRef(new BoxFont("Boxy", RIr::Font::kBold | RIr::Font::kItalic | RIr::Font::kDevice));
    f->SetFont(font.Get());
    EXPECT_EQ(Text(Get(made.Get(), "fontName")), "Boxy");
    EXPECT_EQ(Text(Get(made.Get(), "fontStyle")), "boldItalic");
    EXPECT_EQ(Text(Get(made.Get(), "fontType")), "device");
    Ptr<BoxFont> plain = AdoptRef(new BoxFont("Plain"));
    f->SetFont(plain.Get());
    EXPECT_EQ(Text(Get(made.Get(), "fontStyle")), "regular");
    EXPECT_EQ(Text(Get(made.Get(), "fontType")), "embedded");
}

} // namespace
} // namespace Test
} // namespace Rediduduv
