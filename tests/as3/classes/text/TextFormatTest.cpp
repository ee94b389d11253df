// TextFormat: the stored properties, the constructor order, and the conversions to and from the
// engine's character and paragraph formats with their limits (expected values worked by hand from
// the conversion rules: pixels, twips = pixels x 20, the 0..720 and -720..720 limits).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/classes/ClassTestSupport.h"
#include "as3/classes/text/TextFormatInstance.h"
#include "as3/classes/text/TextLineMetricsInstance.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {
namespace Test {
namespace {

using AS3::AS3Value;

class TextFormatClassTest : public ClassFixture {
public:
    // Constructs a script object of the named class and returns a plain pointer that stays usable
    // because keep holds a reference. A failed construction is only recorded as a test failure, so
    // the caller still runs on with whatever out holds. An empty argument list is passed as a null
    // pointer with count 0.
    AS3::AS3Object* Make(const char* name, std::vector<AS3Value> argv = {}) {
        AS3::GCPtr<AS3::AS3Object> out;
        EXPECT_TRUE(
            vm->ConstructByClassName(out, name, uint32_t(argv.size()), argv.empty() ? nullptr : argv.data()));
        keep.push_back(out);
        return out.Get();
    }
    AS3Value Str(const char* s) {
        AS3Value v;
        v.SetString(strings.CreateFromCString(s));
        return v;
    }
    static AS3Value Num(double d) {
        AS3Value v;
        v.SetNumber(d);
        return v;
    }
    static AS3Value Null() {
        AS3Value v;
        v.SetNull();
        return v;
    }
    // A count of 0 is allowed and gives the empty Array that the tab stop test relies on.
    AS3Value Array(std::vector<AS3Value> values) {
        AS3Value out;
        AS3::NewArrayFromValues(*vm, uint32_t(values.size()), values.data(), out);
        return out;
    }
    // References to the objects Make hands out; they are dropped when the fixture object is
    // destroyed, after the test body and TearDown.
    std::vector<AS3::GCPtr<AS3::AS3Object>> keep;
};

TEST_F(TextFormatClassTest, FreshFormatReadsNullAndConstructorStoresInOrder) {
    AS3::AS3Object* f = Make("flash.text.TextFormat");
    ASSERT_NE(AS3::TextFormatInstance::FromValue(AS3Value(f)), nullptr);
    for (const char* name : {"align", "blockIndent", "bold", "bullet", "color", "font", "indent", "italic",
                             "kerning", "leading", "leftMargin", "letterSpacing", "rightMargin", "size",
                             "tabStops", "target", "underline", "url"})
        EXPECT_TRUE(Get(f, name).IsNull()) << name;

    // font, size, color, bold, italic, underline, url, target, align, leftMargin, rightMargin,
    // indent, leading; the fourteenth is ignored.
    std::vector<AS3Value> args;
    // Each argument's value is its one-based position, so a property read back tells which
    // argument reached it.
    for (int i = 1; i <= 14; ++i)
        args.push_back(Num(i));
    args[0] = Str("Arial");
    AS3::AS3Object* g = Make("flash.text.TextFormat", args);
    // The list starts at the second constructor argument, so order[i] must read i + 2: size at
    // index 0 reads 2 and leading at index 11 reads 13.
    const char* order[] = {"size", "color", "bold", "italic", "underline", "url", "target", "align",
                           "leftMargin", "rightMargin", "indent", "leading"};
    EXPECT_EQ(Text(Get(g, "font")), "Arial");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Text(Get(g, order[i])), std::to_string(i + 2)) << order[i];
    // A stored Number read through a String getter comes back as its string form.
    EXPECT_TRUE(Get(g, "url").IsString());
    // The size getter is untyped and gives the stored Number back, unlike url above.
    EXPECT_TRUE(Get(g, "size").IsNumeric());
    // No constructor argument feeds kerning, so it also shows that the fourteenth value did not
    // spill into another property.
    EXPECT_TRUE(Get(g, "kerning").IsNull());

    // Setters store unchanged; the String setters take null.
    EXPECT_TRUE(g->SetProperty(Name("size"), Str("12")));
    // The string is kept as a string; it turns into a number only in ToEngineFormats, where "12"
    // becomes 240 twips.
    EXPECT_TRUE(Get(g, "size").IsString());
    // Assignment does not check the alignment word. Unknown spellings are dropped later, by the
    // conversion to the engine formats.
    EXPECT_TRUE(g->SetProperty(Name("align"), Str("middle")));
    EXPECT_EQ(Text(Get(g, "align")), "middle");
    EXPECT_TRUE(g->SetProperty(Name("font"), Null()));
    // Null must stay null and not become the string "null".
    EXPECT_TRUE(Get(g, "font").IsNull());
    AS3Value stops = Array({Num(1)});
    EXPECT_TRUE(g->SetProperty(Name("tabStops"), stops));
    // Compares object identity: the getter returns the very array that was set, not a copy of it.
    EXPECT_EQ(Get(g, "tabStops").AsObject(), stops.AsObject());
}

// Each row sets one property on a fresh format, converts it, and checks first that no other
// property became present and then the engine's value.
TEST_F(TextFormatClassTest, ToEngineFormatsLimitsAndConverts) {
    struct Case {
        const char* property;
        AS3Value value;
        uint16_t paragraphFlag; // 0: a character-format property
        // Zero in the paragraph rows. Exactly one of the two flags is nonzero in a row, and that
        // one selects the structure to read.
        uint16_t textPresence;
        int32_t expected; // the engine field read below, or -99999 for "not present"
    };
    // Cannot collide with a real expectation: the lowest one in the table is -65536, which is the
    // color 0xFFFF0000 read as a signed number.
    constexpr int32_t kAbsent = -99999;
    // Sizes lose their fraction, are capped at 127 pixels and become twips: 12.7 gives 12 x 20 =
    // 240, and 500 gives 127 x 20 = 2540. A negative size is left out instead of clamped. Indents
    // and margins stay in pixels and truncate toward zero, so -30.9 gives -30. Letter spacing
    // keeps its fraction: 1.5 x 20 = 30, while -5000 is first limited to -720 and gives -14400.
    // Colors keep their low 24 bits under a full alpha byte. The string "false" turns bold on
    // because it is not empty.
    const Case cases[] = {
        {"size", Num(12.7), 0, TextFormat::kFontSize, 240},
        {"size", Num(-3), 0, TextFormat::kFontSize, kAbsent},
        {"size", Num(500), 0, TextFormat::kFontSize, 2540},
        {"size", Num(127), 0, TextFormat::kFontSize, 2540},
        {"size", Str("12"), 0, TextFormat::kFontSize, 240},
        {"indent", Num(-1000), ParagraphFormat::kIndent, 0, -720},
        {"indent", Num(-30.9), ParagraphFormat::kIndent, 0, -30},
        {"blockIndent", Num(-5), ParagraphFormat::kBlockIndent, 0, 0},
        {"blockIndent", Num(721), ParagraphFormat::kBlockIndent, 0, 720},
        {"leading", Num(1000), ParagraphFormat::kLeading, 0, 720},
        {"leading", Num(-4), ParagraphFormat::kLeading, 0, -4},
        {"leftMargin", Num(-1), ParagraphFormat::kLeftMargin, 0, 0},
        {"rightMargin", Num(9), ParagraphFormat::kRightMargin, 0, 9},
        {"align", Str("justify"), ParagraphFormat::kAlignment, 0, ParagraphFormat::kAlignJustify},
        {"align", Str("center"), ParagraphFormat::kAlignment, 0, ParagraphFormat::kAlignCenter},
        {"align", Str("right"), ParagraphFormat::kAlignment, 0, ParagraphFormat::kAlignRight},
        {"align", Str("CENTER"), ParagraphFormat::kAlignment, 0, kAbsent},
        {"align", Str("centerx"), ParagraphFormat::kAlignment, 0, kAbsent},
        {"color", Num(double(0x1FF0000)), 0, TextFormat::kColor, int32_t(0xFFFF0000u)},
        {"color", Num(-1), 0, TextFormat::kColor, int32_t(0xFFFFFFFFu)},
        {"letterSpacing", Num(1.5), 0, TextFormat::kLetterSpacing, 30},
        {"letterSpacing", Num(-5000), 0, TextFormat::kLetterSpacing, -14400},
        {"bold", Str("false"), 0, TextFormat::kBold, 1},
        {"bold", Num(0), 0, TextFormat::kBold, 0},
        {"italic", Num(2), 0, TextFormat::kItalic, 1},
        {"underline", Str(""), 0, TextFormat::kUnderline, 0},
        {"kerning", Num(1), 0, TextFormat::kKerning, 1},
        {"bullet", Num(1), ParagraphFormat::kBullet, 0, 1},
    };
    for (const Case& c : cases) {
        AS3::AS3Object* o = Make("flash.text.TextFormat");
        auto* f = AS3::TextFormatInstance::FromValue(AS3Value(o));
        ASSERT_TRUE(o->SetProperty(Name(c.property), c.value));
        // New structures for each row, since presence bits left by an earlier row would fail the
        // checks below.
        ParagraphFormat para;
        TextFormat text;
        ASSERT_TRUE(f->ToEngineFormats(para, text)) << c.property;
        const std::string what = std::string(c.property) + " = " + Text(c.value);
        // Nothing else becomes present.
        EXPECT_EQ(para.flags & ~(c.paragraphFlag | ParagraphFormat::kAlignMask | ParagraphFormat::kBulletOn), 0)
            << what;
        // In a paragraph row textPresence is 0, so no character property at all may be present.
        // The paragraph check above lets the alignment and bullet value bits through because they
        // share the flags word with the presence bits.
        EXPECT_EQ(text.presence & ~c.textPresence, 0) << what;
        const bool present = c.paragraphFlag ? para.Has(c.paragraphFlag) : text.Has(c.textPresence);
        // Without its presence bit the field has no value worth comparing, so the row ends here.
        if (c.expected == kAbsent) {
            EXPECT_FALSE(present) << what;
            continue;
        }
        ASSERT_TRUE(present) << what;
        int32_t got = 0;
        if (c.paragraphFlag) {
            // A new row with another flag needs its own case here and below; otherwise FAIL ends
            // the test instead of comparing the initial 0.
            switch (c.paragraphFlag) {
            case ParagraphFormat::kIndent: got = para.indent; break;
            case ParagraphFormat::kBlockIndent: got = para.blockIndent; break;
            case ParagraphFormat::kLeading: got = para.leading; break;
            case ParagraphFormat::kLeftMargin: got = para.leftMargin; break;
            case ParagraphFormat::kRightMargin: got = para.rightMargin; break;
            case ParagraphFormat::kAlignment: got = para.GetAlignment(); break;
            case ParagraphFormat::kBullet: got = para.IsBullet(); break;
            default: FAIL() << what;
            }
        } else {
            switch (c.textPresence) {
            case TextFormat::kFontSize: got = text.fontSize; break;
            // Cast to signed to match the type of expected: 0xFFFFFFFF is -1 on both sides.
            case TextFormat::kColor: got = int32_t(text.color); break;
            case TextFormat::kLetterSpacing: got = int32_t(text.letterSpacing); break;
            case TextFormat::kBold: got = text.IsBold(); break;
            case TextFormat::kItalic: got = text.IsItalic(); break;
            case TextFormat::kUnderline: got = text.IsUnderline(); break;
            case TextFormat::kKerning: got = text.IsKerning(); break;
            default: FAIL() << what;
            }
        }
        EXPECT_EQ(got, c.expected) << what;
    }
}

TEST_F(TextFormatClassTest, FontUrlAndTabStopsReachTheEngine) {
    AS3::AS3Object* o = Make("flash.text.TextFormat");
    auto* f = AS3::TextFormatInstance::FromValue(AS3Value(o));
    ASSERT_TRUE(o->SetProperty(Name("font"), Str("Arial,Verdana")));
    ASSERT_TRUE(o->SetProperty(Name("url"), Str("http://x/")));
    ASSERT_TRUE(o->SetProperty(Name("target"), Str("_blank")));
    // Stops are truncated toward zero and stay in pixels, and a numeric string is converted: 10.9
    // gives 10, -20.5 gives -20 and "30" gives 30.
    ASSERT_TRUE(o->SetProperty(Name("tabStops"), Array({Num(10.9), Num(-20.5), Str("30")})));
    ParagraphFormat para;
    TextFormat text;
    ASSERT_TRUE(f->ToEngineFormats(para, text));
    // The comma-separated list reaches the engine whole, not split or cut to its first name.
    EXPECT_STREQ(text.GetFontList().ToCStr(), "Arial,Verdana");
    EXPECT_TRUE(text.HasUrl());
    EXPECT_STREQ(text.url.ToCStr(), "http://x/");
    uint32_t count = 0;
    const uint32_t* stops = para.GetTabStops(&count);
    ASSERT_NE(stops, nullptr);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(stops[0], 10u);
    // The engine stores stops unsigned, so -20 is held as 4294967276 and needs the cast to
    // compare.
    EXPECT_EQ(int32_t(stops[1]), -20);
    EXPECT_EQ(stops[2], 30u);

    // An empty array: present and empty, and it reads back as an empty Array.
    ASSERT_TRUE(o->SetProperty(Name("tabStops"), Array({})));
    // Fresh structures again: the first para already has its tab stop flag set and would hide a
    // conversion that skipped the empty array.
    ParagraphFormat para2;
    TextFormat text2;
    ASSERT_TRUE(f->ToEngineFormats(para2, text2));
    EXPECT_TRUE(para2.Has(ParagraphFormat::kTabStops));
    ASSERT_TRUE(f->FromEngineFormats(para2, text2));
    AS3::ArrayInstance* back = AS3::ArrayInstance::FromValue(Get(o, "tabStops"));
    // Tells an empty Array from null or undefined before the length is read.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetStore().GetLength(), 0u);
}

// The properties go to the engine formats and back into the same object, so each getter then shows
// what the engine kept: a size still reading 200 would mean that the way back had not overwritten
// it.
TEST_F(TextFormatClassTest, RoundTripReadsWhatTheEngineStores) {
    AS3::AS3Object* o = Make("flash.text.TextFormat");
    auto* f = AS3::TextFormatInstance::FromValue(AS3Value(o));
    struct Set {
        const char* name;
        AS3Value value;
        const char* back; // string form read back
    };
    // The limits show in the values read back: size 200 returns as 127, and 0x1FF0000 loses its
    // top bit and returns as 0xFF0000, which is 16711680. "CENTER" is not a known alignment, so
    // align returns null. Letter spacing 2.5 survives because it is a whole 50 twips.
    const Set sets[] = {
        {"size", Num(200), "127"},
        {"leading", Num(1000), "720"},
        {"color", Num(double(0x1FF0000)), "16711680"},
        {"align", Str("CENTER"), "null"},
        {"bold", Str("yes"), "true"},
        {"italic", Num(0), "false"},
        {"letterSpacing", Num(2.5), "2.5"},
        {"indent", Num(-3), "-3"},
        {"blockIndent", Num(4), "4"},
        {"font", Str("Arial"), "Arial"},
        {"target", Str("_self"), "null"},
        {"url", Str(""), "null"},
        {"kerning", AS3Value(), "undefined"},
        {"tabStops", Array({Num(7), Num(8)}), "7,8"},
    };
    // All properties are set before the single conversion, so the rows also show that they do not
    // disturb one another.
    for (const Set& s : sets)
        ASSERT_TRUE(o->SetProperty(Name(s.name), s.value)) << s.name;
    ParagraphFormat para;
    TextFormat text;
    ASSERT_TRUE(f->ToEngineFormats(para, text));
    ASSERT_TRUE(f->FromEngineFormats(para, text));
    for (const Set& s : sets)
        EXPECT_EQ(Text(Get(o, s.name)), s.back) << s.name;
    // It was set as a Number, so the unsigned kind proves that the value was written by
    // FromEngineFormats; the text "4" alone could not show that.
    EXPECT_TRUE(Get(o, "blockIndent").GetKind() == AS3Value::kUInt);
    // Never set here. A fresh format reads null for bullet, but the way back writes undefined when
    // the engine format has none.
    EXPECT_TRUE(Get(o, "bullet").IsUndefined());
}

TEST_F(TextFormatClassTest, FormatsForFieldsComeFromTheKeptSystemClass) {
    // 21 is the number of characters in the class name and has to change with it.
    AS3::Class* named = vm->FindClassByName("flash.text.TextFormat", 21, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(vm->GetTextFormatClass(), named);
    EXPECT_EQ(vm->GetTextFormatClass(), named); // kept, not looked up into something else
    AS3Value made;
    AS3::TextFormatInstance* format = AS3::TextFormatInstance::Create(*vm, made);
    ASSERT_NE(format, nullptr);
    ASSERT_TRUE(made.IsObject());
    auto* object = static_cast<AS3::AS3Object*>(made.AsObject());
    // A format created natively must share its instance traits with the class that script finds by
    // name.
    EXPECT_EQ(object->GetTraits(), named->GetClassTraits()->GetInstanceTraits());
    EXPECT_TRUE(Get(object, "size").IsNull());
}

TEST_F(TextFormatClassTest, LineMetricsConstructorConvertsEachArgument) {
    // Values run from 1 to 6 in constructor order, so names[i] must read i + 1.
    AS3::AS3Object* all = Make("flash.text.TextLineMetrics", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)});
    const char* names[] = {"ascent", "descent", "height", "leading", "width", "x"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Text(Get(all, names[i])), std::to_string(i + 1)) << names[i];
    AS3::AS3Object* none = Make("flash.text.TextLineMetrics");
    // A single argument fills only ascent; the other five read 0, as they do with no arguments.
    AS3::AS3Object* one = Make("flash.text.TextLineMetrics", {Str("7")});
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Text(Get(none, names[i])), "0") << names[i];
        EXPECT_EQ(Text(Get(one, names[i])), i == 0 ? "7" : "0") << names[i];
    }
    AS3Value made;
    // Create takes the values in the same order as the constructor. The fractions are exact in
    // binary, so the comparisons below need no tolerance.
    AS3::TextLineMetricsInstance* m = AS3::TextLineMetricsInstance::Create(*vm, made, 1.5, 2, 3, 4, 5, 6.25);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ascent, 1.5);
    EXPECT_EQ(m->x, 6.25);
    // Slots are writable.
    EXPECT_TRUE(Obj(made)->SetProperty(Name("width"), Num(9)));
    // Reading the native member after a script assignment shows that both use the same storage.
    EXPECT_EQ(m->width, 9.0);
}

} // namespace
} // namespace Test
} // namespace Rediduduv
