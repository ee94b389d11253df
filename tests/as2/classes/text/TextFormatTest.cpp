// TextFormat objects on played movies: the members by version and switch, member assignments
// converted and clamped into the held formats (the member keeping the unclamped value), the
// constructor's argument order, formats read back into members (mixed properties null), and
// getTextExtent with an embedded font, a font without metrics and no font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "as2/classes/text/TextClassRig.h"
#include "as2/classes/text/TextFormatClass.h"
#include "as2/object/ArrayObject.h"
#include "support/writer/MovieWriterFonts.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

using namespace Rediduduv::Test;

// Gives null for anything that is not a TextFormat object, so tests assert on the result. No count
// is taken: the Value must stay alive as long as the pointer is used.
TextFormatObject* AsFormat(const Value& v) {
    Object* o = v.GetKind() == Value::kObject ? v.GetObject() : nullptr;
    return o && o->GetObjectType() == ObjectType::kTextFormat ? static_cast<TextFormatObject*>(o) : nullptr;
}

// The members present in every case of the next test; newer versions and the extension switch only
// add to them.
const std::vector<std::string> kSwf7Members = {
    "align",   "blockIndent", "bold",        "bullet", "color",    "font",   "indent",    "italic",
    "leading", "leftMargin",  "rightMargin", "size",   "tabStops", "target", "underline", "url"};

// Checks the set of members a fresh TextFormat starts with, and that it holds no formatting until
// something is assigned.
TEST(AS2TextFormat, MembersByVersionAndSwitch) {
    const struct {
        uint8_t version;
        bool extensions;
        std::vector<std::string> extra;
    } cases[] = {
        {7, false, {}},
        {8, false, {"kerning", "letterSpacing"}},
        {7, true, {"alpha"}},
        {8, true, {"kerning", "letterSpacing", "alpha"}},
    };
    // A new rig for each case, as version and switch are fixed when the movie starts playing.
    for (const auto& c : cases) {
        TextClassRig rig;
        ASSERT_TRUE(rig.Play(c.version, MovieWriter(), c.extensions)) << rig.LogText();
        Value made = rig.New("TextFormat");
        TextFormatObject* tf = AsFormat(made);
        ASSERT_NE(tf, nullptr);
        std::vector<std::string> expected = kSwf7Members;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        std::vector<std::string> names = rig.Names(tf);
        // Both lists are sorted because only the set of names is tested, not the order of
        // enumeration.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << int(c.version) << " " << c.extensions;
        // Unset members exist and read null, not undefined, and a script cannot delete them.
        for (const std::string& name : expected) {
            EXPECT_EQ(rig.Member(tf, name.c_str()).GetKind(), Value::kNull) << name;
            EXPECT_FALSE(tf->DeleteMember(rig.env->GetStringContext(), rig.calls.Name(name.c_str()))) << name;
        }
        // Nothing is held yet.
        EXPECT_EQ(tf->GetTextFormat().presence, 0);
        EXPECT_EQ(tf->GetParagraphFormat().flags, 0);
        // The prototype carries the one method.
        EXPECT_EQ(rig.Member(tf, "getTextExtent").GetKind(), Value::kFunction);
    }
}

// Each assignment has two effects that are checked apart: the script member, and the value and
// presence bit in the held formats. The steps share one object, so later ones start from what
// earlier ones left.
TEST(AS2TextFormat, AssignmentsConvertAndClamp) {
    TextClassRig rig;
    // Version 8 with the extensions on, so that letterSpacing, kerning and alpha are converted as
    // well.
    ASSERT_TRUE(rig.Play(8, MovieWriter(), true)) << rig.LogText();
    Value made = rig.New("TextFormat");
    TextFormatObject* tf = AsFormat(made);
    ASSERT_NE(tf, nullptr);
    // References to the live formats, not copies, so each check sees the latest assignment.
    const TextFormat& held = tf->GetTextFormat();
    const ParagraphFormat& para = tf->GetParagraphFormat();

    // size: pixels to twips up to 127 pixels; negative sizes change nothing.
    rig.Set(tf, "size", Value(12.0));
    // 12 pixels x 20 twips = 240.
    EXPECT_EQ(held.fontSize, 240);
    rig.Set(tf, "size", Value(200.0));
    // 200 pixels are cut to 127, and 127 x 20 = 2540, while the member goes on reading 200.
    EXPECT_EQ(held.fontSize, 2540);
    EXPECT_EQ(rig.Member(tf, "size").GetNumber(), 200.0);
    rig.Set(tf, "size", Value(-3.0));
    EXPECT_EQ(held.fontSize, 2540);
    // The member takes even the refused size, so it can differ from what the format holds.
    EXPECT_EQ(rig.Member(tf, "size").GetNumber(), -3.0);
    EXPECT_TRUE(held.Has(TextFormat::kFontSize));
    // undefined acts like null here: the value goes to 0, the presence bit is cleared and the
    // member reads null.
    rig.Set(tf, "size", Value());
    EXPECT_FALSE(held.Has(TextFormat::kFontSize));
    EXPECT_EQ(held.fontSize, 0);
    EXPECT_EQ(rig.Member(tf, "size").GetKind(), Value::kNull);

    // color: the low 24 bits, the alpha byte kept; null resets to opaque black.
    rig.Set(tf, "alpha", Value(50.0));
    EXPECT_EQ(held.color >> 24, 127u); // 50 x 255 / 100 = 127.5 truncated
    rig.Set(tf, "color", Value(-1.0));
    // The member is converted to an unsigned 32-bit number, so -1 reads back as 4294967295.
    EXPECT_EQ(rig.Member(tf, "color").GetNumber(), 4294967295.0);
    // The low 24 bits are all ones and the top byte is still the 127 (0x7F) that alpha put there.
    EXPECT_EQ(held.color, 0x7FFFFFFFu);
    EXPECT_TRUE(held.Has(TextFormat::kColor));
    // The reset covers the whole colour, so the alpha of 127 set before is lost too.
    rig.Set(tf, "color", Value::Null());
    EXPECT_EQ(held.color, 0xFF000000u);
    EXPECT_FALSE(held.Has(TextFormat::kColor));
    EXPECT_EQ(rig.Member(tf, "color").GetKind(), Value::kNull);
    rig.Set(tf, "alpha", Value(250.0));
    // 250 percent is held as the highest alpha byte, 255, while the member keeps 250.
    EXPECT_EQ(held.color >> 24, 255u);
    EXPECT_EQ(rig.Member(tf, "alpha").GetNumber(), 250.0);

    // align: exact lower-case names only.
    const struct {
        Value value;
        bool present;
        ParagraphFormat::Align align;
        const char* member; // null: the member reads null
    } aligns[] = {
        {rig.Str("center"), true, ParagraphFormat::kAlignCenter, "center"},
        {rig.Str("Center"), false, ParagraphFormat::kAlignLeft, nullptr},
        {rig.Str("justify"), true, ParagraphFormat::kAlignJustify, "justify"},
        {Value(), false, ParagraphFormat::kAlignLeft, nullptr},
        {rig.Str("right"), true, ParagraphFormat::kAlignRight, "right"},
        {rig.Str("null"), false, ParagraphFormat::kAlignLeft, nullptr},
    };
    // The rows run on the same object, so a bad name that follows a good one has to clear the
    // alignment: "Center" after "center" goes back to left with the bit off.
    for (const auto& a : aligns) {
        rig.Set(tf, "align", a.value);
        EXPECT_EQ(para.Has(ParagraphFormat::kAlignment), a.present) << rig.Text(a.value);
        EXPECT_EQ(para.GetAlignment(), a.align) << rig.Text(a.value);
        // An unknown name is not kept in the member, unlike an out-of-range number, which is.
        Value member = rig.Member(tf, "align");
        if (a.member)
            EXPECT_EQ(rig.Text(member), a.member);
        else
            EXPECT_EQ(member.GetKind(), Value::kNull);
    }

    // Indents, margins and leading: the member keeps the number, the format the clamped one.
    const struct {
        const char* name;
        double given;
        int32_t held;
        uint16_t bit;
    } numbers[] = {
        {"indent", 1000, 720, ParagraphFormat::kIndent},
        {"indent", -1000, -720, ParagraphFormat::kIndent},
        {"leading", -30.7, -30, ParagraphFormat::kLeading},
        {"blockIndent", 800, 720, ParagraphFormat::kBlockIndent},
        {"blockIndent", -4, 0, ParagraphFormat::kBlockIndent},
        {"leftMargin", 15.9, 15, ParagraphFormat::kLeftMargin},
        {"rightMargin", -2, 0, ParagraphFormat::kRightMargin},
        {"rightMargin", 721, 720, ParagraphFormat::kRightMargin},
    };
    // The indent is held within -720 to 720, blockIndent and rightMargin within 0 to 720. Two rows
    // may use the same member, so the second also shows that a held value is replaced.
    for (const auto& n : numbers) {
        rig.Set(tf, n.name, Value(n.given));
        const std::string name = n.name;
        // Picks the field that belongs to the name, because each property is a separate field of
        // the paragraph format.
        int32_t value = name == "indent"        ? para.indent
                        : name == "leading"     ? para.leading
                        : name == "blockIndent" ? para.blockIndent
                        : name == "leftMargin"  ? para.leftMargin
                                                : para.rightMargin;
        // Fractions are cut towards zero, so 15.9 is held as 15 and -30.7 as -30.
        EXPECT_EQ(value, n.held) << n.name << " " << n.given;
        // A clamped value still counts as given, even where it became 0.
        EXPECT_TRUE(para.Has(n.bit)) << n.name;
        // The member loses the fraction but is not clamped: -30.7 reads -30, while 1000 still
        // reads 1000.
        EXPECT_EQ(rig.Member(tf, n.name).GetNumber(), std::trunc(n.given)) << n.name;
    }
    rig.Set(tf, "indent", Value::Null());
    EXPECT_EQ(para.indent, 0);
    EXPECT_FALSE(para.Has(ParagraphFormat::kIndent));

    // Booleans, font, URL.
    rig.Set(tf, "bold", rig.Str("yes"));
    // A non-empty string is true from SWF 7 on.
    EXPECT_TRUE(held.IsBold());
    // The member holds the converted Boolean and not the string that was assigned.
    EXPECT_EQ(rig.Member(tf, "bold").GetKind(), Value::kBoolean);
    rig.Set(tf, "bold", Value());
    EXPECT_FALSE(held.IsBold());
    EXPECT_FALSE(held.Has(TextFormat::kBold));
    rig.Set(tf, "bullet", Value(1.0));
    EXPECT_TRUE(para.IsBullet());
    rig.Set(tf, "bullet", Value::Null());
    EXPECT_FALSE(para.Has(ParagraphFormat::kBullet));
    rig.Set(tf, "font", rig.Str("Alpha, Beta"));
    // The list of names is kept whole, without being split at the comma or reduced to its first
    // font.
    EXPECT_STREQ(held.GetFontList().ToCStr(), "Alpha, Beta");
    rig.Set(tf, "font", Value::Null());
    EXPECT_FALSE(held.Has(TextFormat::kFontList));
    rig.Set(tf, "url", rig.Str("http://example.org/"));
    EXPECT_TRUE(held.HasUrl());
    rig.Set(tf, "url", Value());
    EXPECT_FALSE(held.Has(TextFormat::kUrl));
    // Clearing the bit is not enough: the text of the old URL has to go as well.
    EXPECT_STREQ(held.url.ToCStr(), "");

    // letterSpacing from SWF 8: pixels to twips within -720..720 pixels.
    rig.Set(tf, "letterSpacing", Value(3.0));
    // 3 pixels x 20 = 60 twips.
    EXPECT_EQ(held.letterSpacing, 60.0f);
    rig.Set(tf, "letterSpacing", Value(-5000.0));
    // -5000 is cut to -720 pixels, and -720 x 20 = -14400; the member keeps -5000.
    EXPECT_EQ(held.letterSpacing, -14400.0f);
    EXPECT_EQ(rig.Member(tf, "letterSpacing").GetNumber(), -5000.0);
    rig.Set(tf, "kerning", Value::Boolean(true));
    EXPECT_TRUE(held.IsKerning());

    // "target" and other names are stored as given.
    rig.Set(tf, "target", rig.Str("_blank"));
    EXPECT_EQ(rig.Text(rig.Member(tf, "target")), "_blank");
}

// Assigning tab stops changes the script's own array besides the held format, so a script sees the
// converted numbers in the array it passed in.
TEST(AS2TextFormat, TabStopsRewriteTheArray) {
    TextClassRig rig;
    ASSERT_TRUE(rig.Play(8)) << rig.LogText();
    Value made = rig.New("TextFormat");
    TextFormatObject* tf = AsFormat(made);
    ASSERT_NE(tf, nullptr);
    // One value for each conversion: 10 fits as it is, -5 wraps to 4294967296 - 5 = 4294967291,
    // and "x" is not a number and becomes 0.
    Value array = rig.New("Array", {Value(10.0), Value(-5.0), rig.Str("x")});
    ASSERT_EQ(array.GetKind(), Value::kObject);
    rig.Set(tf, "tabStops", array);
    uint32_t count = 0;
    // The call also writes the number of stops into count; the pointer is checked before the stops
    // are read.
    const uint32_t* stops = tf->GetParagraphFormat().GetTabStops(&count);
    ASSERT_NE(stops, nullptr);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(stops[0], 10u);
    EXPECT_EQ(stops[1], 4294967291u);
    EXPECT_EQ(stops[2], 0u);
    // The array that was passed in, not a new one read from the member, so the loop sees the
    // elements rewritten in place.
    auto* elements = static_cast<ArrayObject*>(array.GetObject());
    const double expected[] = {10.0, 4294967291.0, 0.0};
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(elements->GetElement(k)->GetNumber(), expected[k]) << k;
    // The member is the same Array.
    EXPECT_EQ(rig.Member(tf, "tabStops").GetObject(), array.GetObject());

    // A non-Array is stored and leaves the stops; null removes them.
    rig.Set(tf, "tabStops", Value(4.0));
    // The three stops from before are still held, although the member now reads 4.
    EXPECT_NE(tf->GetParagraphFormat().GetTabStops(&count), nullptr);
    EXPECT_EQ(rig.Member(tf, "tabStops").GetNumber(), 4.0);
    rig.Set(tf, "tabStops", Value::Null());
    // null clears the presence bit as well as the list.
    EXPECT_FALSE(tf->GetParagraphFormat().Has(ParagraphFormat::kTabStops));
    EXPECT_EQ(tf->GetParagraphFormat().GetTabStops(&count), nullptr);
}

// Below SWF 8 and without the extensions these three names are ordinary members: they keep what
// was assigned and do not reach the held format.
TEST(AS2TextFormat, VersionSevenAndNoSwitchKeepPlainMembers) {
    TextClassRig rig;
    ASSERT_TRUE(rig.Play(7)) << rig.LogText();
    Value made = rig.New("TextFormat");
    TextFormatObject* tf = AsFormat(made);
    ASSERT_NE(tf, nullptr);
    rig.Set(tf, "letterSpacing", Value(3.0));
    rig.Set(tf, "kerning", Value::Boolean(true));
    rig.Set(tf, "alpha", Value(50.0));
    // No presence bit at all, so none of the three assignments was taken as formatting.
    EXPECT_EQ(tf->GetTextFormat().presence, 0);
    // The default opaque black; an alpha of 50 would have made the top byte 127.
    EXPECT_EQ(tf->GetTextFormat().color, 0xFF000000u);
    EXPECT_EQ(rig.Member(tf, "letterSpacing").GetNumber(), 3.0);
    EXPECT_EQ(rig.Member(tf, "alpha").GetNumber(), 50.0);
}

// Passes all thirteen arguments with values that differ wherever the types are alike, so that two
// swapped parameters would show, such as leftMargin 5 against rightMargin 6.
TEST(AS2TextFormat, ConstructorTakesTheUsualOrder) {
    TextClassRig rig;
    ASSERT_TRUE(rig.Play(8)) << rig.LogText();
    Value made =
        rig.New("TextFormat", {rig.Str("Mono"), Value(14.0), Value(double(0x00FF00)), Value::Boolean(true),
                               Value::Boolean(false), Value::Boolean(true), rig.Str("u"), rig.Str("t"),
                               rig.Str("right"), Value(5.0), Value(6.0), Value(7.0), Value(8.0)});
    TextFormatObject* tf = AsFormat(made);
    ASSERT_NE(tf, nullptr);
    const TextFormat& held = tf->GetTextFormat();
    const ParagraphFormat& para = tf->GetParagraphFormat();
    EXPECT_STREQ(held.GetFontList().ToCStr(), "Mono");
    // 14 x 20 = 280 twips.
    EXPECT_EQ(held.fontSize, 280);
    // The alpha byte is masked off, because only the 24 bits given to the constructor are of
    // interest.
    EXPECT_EQ(held.color & 0xFFFFFFu, 0x00FF00u);
    EXPECT_TRUE(held.IsBold());
    EXPECT_FALSE(held.IsItalic());
    // An explicit false counts as given, which is different from an argument that was left out.
    EXPECT_TRUE(held.Has(TextFormat::kItalic));
    EXPECT_TRUE(held.IsUnderline());
    EXPECT_STREQ(held.url.ToCStr(), "u");
    EXPECT_EQ(rig.Text(rig.Member(tf, "target")), "t");
    EXPECT_EQ(para.GetAlignment(), ParagraphFormat::kAlignRight);
    EXPECT_EQ(para.leftMargin, 5);
    EXPECT_EQ(para.rightMargin, 6);
    EXPECT_EQ(para.indent, 7);
    EXPECT_EQ(para.leading, 8);

    // Fewer arguments set only those.
    Value two = rig.New("TextFormat", {rig.Str("Mono"), Value(10.0)});
    ASSERT_NE(AsFormat(two), nullptr);
    // An exact comparison: one font name sets both font bits, the size its own, and nothing is set
    // for the arguments left out.
    EXPECT_EQ(AsFormat(two)->GetTextFormat().presence,
              TextFormat::kFontList | TextFormat::kSingleFont | TextFormat::kFontSize);
    EXPECT_EQ(rig.Member(AsFormat(two), "color").GetKind(), Value::kNull);
}

// The way back: native formats are written into an existing object, and properties they do not
// hold must read null so a script can tell "mixed" from a definite value.
TEST(AS2TextFormat, FormatsReadBackIntoMembers) {
    TextClassRig rig;
    ASSERT_TRUE(rig.Play(8, MovieWriter(), true)) << rig.LogText();
    Value made = rig.New("TextFormat");
    TextFormatObject* tf = AsFormat(made);
    ASSERT_NE(tf, nullptr);

    // A range of two runs, one bold: the range's format holds only what both agree on.
    TextFormat boldRun(nullptr), plainRun(nullptr);
    // Both runs get the same values here; the only difference is the bold flag set on one of them
    // afterwards.
    for (TextFormat* run : {&boldRun, &plainRun}) {
        run->SetDefaults();
        // 12.5 pixels are 250 twips, the number the size check below starts from.
        run->SetFontSize(12.5f);
        run->SetColor(0x123456);
        run->SetAlpha(127);
        run->SetUrl("http://a/", -1);
    }
    boldRun.SetBold(true);
    TextFormat* range = boldRun.Intersect(plainRun);
    ASSERT_NE(range, nullptr);
    // Fills the held format and the script members in one go; range is not needed afterwards.
    TextFormatObject::SetFromTextFormat(tf, rig.env->GetStringContext(), *range);
    // Intersect hands over a counted object, so the test has to release it.
    range->Release();
    // The runs disagree, so the answer is null and not false.
    EXPECT_EQ(rig.Member(tf, "bold").GetKind(), Value::kNull);
    EXPECT_EQ(rig.Member(tf, "italic").GetBoolean(), false);
    // The kind is checked as well, since the value alone would not prove that both runs agree on
    // false.
    EXPECT_EQ(rig.Member(tf, "italic").GetKind(), Value::kBoolean);
    // Worked in single precision and then widened, as the conversion does it, so the comparison
    // can be exact.
    EXPECT_EQ(rig.Member(tf, "size").GetNumber(), double(250.0f * 0.05f));
    // Neither run sets a font, so this name comes from SetDefaults.
    EXPECT_EQ(rig.Text(rig.Member(tf, "font")), "Times New Roman");
    EXPECT_EQ(rig.Member(tf, "color").GetNumber(), double(0x123456));
    EXPECT_EQ(rig.Member(tf, "letterSpacing").GetKind(), Value::kNull);
    EXPECT_EQ(rig.Text(rig.Member(tf, "url")), "http://a/");
    // 127 x 100 / 255 = 49.8039..., so the 50 percent that would be stored as 127 does not come
    // back as 50.
    EXPECT_DOUBLE_EQ(rig.Member(tf, "alpha").GetNumber(), 49.80392156862745);
    EXPECT_FALSE(tf->GetTextFormat().Has(TextFormat::kBold));
    // The members stay undeletable.
    EXPECT_FALSE(tf->DeleteMember(rig.env->GetStringContext(), rig.calls.Name("bold")));

    ParagraphFormat para;
    para.SetAlignment(ParagraphFormat::kAlignCenter);
    para.SetIndent(-20);
    para.SetLeftMargin(30);
    para.SetBullet(true);
    // The list has to be allocated with its size before single stops are set by index.
    para.AllocTabStops(2);
    para.SetTabStop(0, 40);
    para.SetTabStop(1, 4294967295u);
    // Only alignment, indent, left margin, bullet and tab stops are set in para; the members for
    // the rest must come out null.
    TextFormatObject::SetFromParagraphFormat(tf, rig.env->GetStringContext(), para);
    EXPECT_EQ(rig.Text(rig.Member(tf, "align")), "center");
    EXPECT_EQ(rig.Member(tf, "bullet").GetBoolean(), true);
    EXPECT_EQ(rig.Member(tf, "indent").GetNumber(), -20.0);
    EXPECT_EQ(rig.Member(tf, "leftMargin").GetNumber(), 30.0);
    // null and not 0: a block indent of 0 would be a definite value.
    EXPECT_EQ(rig.Member(tf, "blockIndent").GetKind(), Value::kNull);
    EXPECT_EQ(rig.Member(tf, "leading").GetKind(), Value::kNull);
    Value stops = rig.Member(tf, "tabStops");
    ASSERT_EQ(stops.GetKind(), Value::kObject);
    ASSERT_EQ(stops.GetObject()->GetObjectType(), ObjectType::kArray);
    // The cast relies on the type check just above.
    auto* array = static_cast<ArrayObject*>(stops.GetObject());
    ASSERT_EQ(array->GetLength(), 2);
    EXPECT_EQ(array->GetElement(0)->GetNumber(), 40.0);
    // The largest unsigned value comes back as a positive number and not as -1.
    EXPECT_EQ(array->GetElement(1)->GetNumber(), 4294967295.0);
    uint32_t count = 0;
    // The stops are in the held format too, not only in the new script array.
    ASSERT_NE(tf->GetParagraphFormat().GetTabStops(&count), nullptr);
    EXPECT_EQ(count, 2u);

    // Present with no stops: an empty Array.
    ParagraphFormat none;
    none.AllocTabStops(0);
    // This second paragraph format has no alignment, so "align" must go from "center" to null:
    // reading back replaces the earlier state and does not merge with it.
    TextFormatObject::SetFromParagraphFormat(tf, rig.env->GetStringContext(), none);
    stops = rig.Member(tf, "tabStops");
    ASSERT_EQ(stops.GetKind(), Value::kObject);
    EXPECT_EQ(static_cast<ArrayObject*>(stops.GetObject())->GetLength(), 0);
    EXPECT_EQ(rig.Member(tf, "align").GetKind(), Value::kNull);
}

// A DefineFont2 font in 1024 units to the em: square glyphs for "a", "b", "c" and the space,
// each advancing half an em.
MovieWriter FontTags(const char* name, int16_t ascent, int16_t descent) {
    FontTagSpec font;
    font.name = name;
    // In a DefineFont2 tag the ascent, descent and advances belong to the layout part, which is
    // stored only with this flag.
    font.flags = kTagFontHasLayout;
    font.codes = {' ', 'a', 'b', 'c'};
    // Glyphs and advances are matched to the codes by position, so each code needs one of both.
    for (size_t i = 0; i < font.codes.size(); ++i) {
        font.glyphs.push_back(SquareGlyph(0, -512, 512));
        // 512 of 1024 units is half an em, which makes 6 pixels at size 12 and keeps the expected
        // widths whole.
        font.advances.push_back(512);
    }
    font.ascent = ascent;
    font.descent = descent;
    MovieWriter tags;
    tags.Tag(TagCode::DefineFont2, DefineFont2Body(TagCode::DefineFont2, 20, font));
    return tags;
}

// The six numbers of a getTextExtent result, in the order in which ExtentOf fills them.
struct Extent {
    double width, height, fieldWidth, fieldHeight, ascent, descent;
};

// Calls getTextExtent on the format and copies the members out, so the tests can compare plain
// numbers.
Extent ExtentOf(TextClassRig& rig, const Value& format, std::vector<Value> args) {
    Value result = rig.On(format, "getTextExtent", std::move(args));
    Object* o = result.GetKind() == Value::kObject ? result.GetObject() : nullptr;
    if (!o) {
        // The fatal gtest assertions need a function returning void, so the failure is only
        // recorded here and zeros are returned.
        ADD_FAILURE() << "no result object";
        return {};
    }
    // The values are matched to the fields of Extent by position; changing the order in one place
    // needs the same change in the other.
    return {rig.Member(o, "width").GetNumber(),          rig.Member(o, "height").GetNumber(),
            rig.Member(o, "textFieldWidth").GetNumber(), rig.Member(o, "textFieldHeight").GetNumber(),
            rig.Member(o, "ascent").GetNumber(),         rig.Member(o, "descent").GetNumber()};
}

TEST(AS2TextFormat, TextExtentWithAnEmbeddedFont) {
    // The two versions on either side of the change in how the width argument is treated; the
    // other measurements must be the same in both.
    for (uint8_t version : {6, 7}) {
        TextClassRig rig;
        ASSERT_TRUE(rig.Play(version, FontTags("Squares", 800, 200))) << rig.LogText();
        Value format = rig.New("TextFormat", {rig.Str("Squares"), Value(12.0)});
        // Each glyph advances 512/1024 x 240 twips = 6 pixels: three more glyphs, 18 pixels more.
        Extent one = ExtentOf(rig, format, {rig.Str("abc")});
        Extent six = ExtentOf(rig, format, {rig.Str("abcabc")});
        // The difference of two texts is compared, not a width on its own, so a constant part in
        // both widths would cancel out.
        EXPECT_EQ(six.width - one.width, 18.0) << int(version);
        EXPECT_EQ(six.height, one.height);
        // The field is larger than its text by the 2-pixel gutter on both sides, 4 in all.
        EXPECT_EQ(one.fieldWidth, one.width + 4);
        EXPECT_EQ(one.fieldHeight, one.height + 4);
        EXPECT_GT(one.height, 0.0);
        // S = 240 x 0.05 x 20 / 1024; ascent truncate(S x 800 x 0.05) = 9, descent truncate(S x 200 x 0.05)
        // = 2.
        EXPECT_EQ(one.ascent, 9.0);
        // S is 0.234375, so the products are 9.375 and 2.34375 before the fraction is dropped.
        EXPECT_EQ(one.descent, 2.0);

        // A carriage return separates paragraphs: two lines as wide as one.
        Extent twoLines = ExtentOf(rig, format, {rig.Str("abc\rabc")});
        EXPECT_EQ(twoLines.width, one.width);
        EXPECT_EQ(twoLines.height, 2 * one.height);
        // A width of 20 pixels wraps "abc abc" from SWF 7 on; SWF 6 ignores it and measures one line.
        Extent unwrapped = ExtentOf(rig, format, {rig.Str("abc abc")});
        Extent wrapped = ExtentOf(rig, format, {rig.Str("abc abc"), Value(20.0)});
        // Four more glyphs than "abc", the space and three letters, at 6 pixels each.
        EXPECT_EQ(unwrapped.width - one.width, 24.0);
        EXPECT_EQ(unwrapped.height, one.height);
        // A width beyond the float range measures as a very wide field.
        Extent huge = ExtentOf(rig, format, {rig.Str("abc abc"), Value(1e300)});
        // 1e300 does not fit into a float; the result must equal the unwrapped one and not
        // collapse into a very narrow field.
        EXPECT_EQ(huge.width, unwrapped.width);
        EXPECT_EQ(huge.height, one.height);
        if (version >= 7) {
            // At 6 pixels a glyph "abc" needs 18 pixels and fits, while "abc abc" needs 42 and
            // does not, so it takes at least two lines.
            EXPECT_LE(wrapped.width, 20.0);
            EXPECT_GE(wrapped.height, twoLines.height);
        } else {
            // With the argument ignored, both calls must measure exactly the same.
            EXPECT_EQ(wrapped.width, unwrapped.width);
            EXPECT_EQ(wrapped.height, one.height);
        }
        // The field size follows from the measured text and not from the width passed in, so the 4
        // pixels hold for wrapped text as well.
        EXPECT_EQ(wrapped.fieldWidth, wrapped.width + 4);
        EXPECT_EQ(wrapped.fieldHeight, wrapped.height + 4);
    }
}

// When the font gives no usable ascent, or cannot be found, ascent and descent come from fixed
// fallback values scaled to the text size.
TEST(AS2TextFormat, TextExtentFallsBackWithoutMetrics) {
    TextClassRig rig;
    ASSERT_TRUE(rig.Play(7, FontTags("Flat", 0, 0))) << rig.LogText();
    // A font with ascent 0 and no font at all: 960 and 64 font units at 240 twips give 11 and 0.
    for (const char* font : {"Flat", "Nowhere"}) {
        Value format = rig.New("TextFormat", {rig.Str(font), Value(12.0)});
        Extent e = ExtentOf(rig, format, {rig.Str("abc")});
        // With S = 0.234375, 960 x S x 0.05 = 11.25 gives 11, and 64 x S x 0.05 = 0.75 gives 0.
        EXPECT_EQ(e.ascent, 11.0) << font;
        EXPECT_EQ(e.descent, 0.0) << font;
        // The gutter is added even when no font was found for the text.
        EXPECT_EQ(e.fieldWidth, e.width + 4) << font;
        EXPECT_EQ(e.fieldHeight, e.height + 4) << font;
    }
    // The defaults' 12 points apply when the format holds no size; 127 pixels give 127 x 20 twips.
    Value plain = rig.New("TextFormat", {rig.Str("Flat")});
    EXPECT_EQ(ExtentOf(rig, plain, {rig.Str("a")}).ascent, 11.0);
    // The largest size the format can hold without clamping, where the fallback descent is finally
    // large enough to be more than 0.
    Value big = rig.New("TextFormat", {rig.Str("Flat"), Value(127.0)});
    // S = 2540 x 0.05 x 20 / 1024 = 2.48046875; 960 x S x 0.05 = 119.0625; 64 x S x 0.05 = 7.9375.
    EXPECT_EQ(ExtentOf(rig, big, {rig.Str("a")}).ascent, 119.0);
    // 7.9375 becomes 7 and not 8, which shows that the fraction is dropped and not rounded.
    EXPECT_EQ(ExtentOf(rig, big, {rig.Str("a")}).descent, 7.0);
}

// Each refusal ends in undefined; only the wrong this writes a message, so the log tells the cases
// apart.
TEST(AS2TextFormat, TextExtentRefusals) {
    TextClassRig rig;
    ASSERT_TRUE(rig.Play(7)) << rig.LogText();
    Value format = rig.New("TextFormat");
    // No argument: undefined without a message.
    EXPECT_TRUE(rig.On(format, "getTextExtent").IsUndefined());
    // Has to be checked before the next call, because the log keeps growing and that call adds
    // exactly this text.
    EXPECT_EQ(rig.LogText().find("Null or invalid"), std::string::npos);
    // Another this: the script error.
    Value method = rig.Member(format.GetObject(), "getTextExtent");
    Value plain = rig.New("Object");
    // Storing the method on a plain Object and calling it there makes that object its this.
    rig.Set(plain.GetObject(), "measure", method);
    EXPECT_TRUE(rig.On(plain, "measure", {rig.Str("x")}).IsUndefined());
    EXPECT_NE(rig.LogText().find("Error: Null or invalid 'this' is used for a method of TextFormat class."),
              std::string::npos)
        << rig.LogText();
    // No target clip: undefined.
    Environment untargeted(rig.Global(), 7, nullptr);
    // The format and the argument are usable here, so the missing target is the only reason left
    // for undefined.
    EXPECT_TRUE(
        rig.calls.Call(untargeted, format.GetObject(), "getTextExtent", {rig.Str("x")}).IsUndefined());
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
