// StyleSheet objects on a played movie: CSS parsed and read back as style objects (class and
// element selectors, "#RRGGBB" colours), styles set from objects and removed, the CSS names the
// writer produces, transform's keyword and number readings into a TextFormat's held formats
// (clamped margins and indents, saturated colours), load requests and their completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "as2/classes/text/StyleSheetClass.h"
#include "as2/classes/text/TextClassRig.h"
#include "as2/classes/text/TextFormatClass.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/FunctionObject.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// Drives a StyleSheet object through its script methods on a played movie and checks what comes
// back, both as script members and in the C++ objects behind them. SetUp creates one sheet per
// test; styles enter it by parseCSS, by setStyle with objects built by Style(), or by parsing on
// the inner sheet, and leave it through getStyle, getStyleNames and transform. transform is judged
// by the text and paragraph formats inside the object it returns, because the script members of
// that object stay null. The load test completes a load by hand instead of queueing one.
class AS2StyleSheet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Play(8)) << rig.LogText();
        sheet = rig.New("StyleSheet");
        ASSERT_EQ(sheet.GetKind(), Value::kObject);
        ASSERT_EQ(sheet.GetObject()->GetObjectType(), ObjectType::kStyleSheet);
    }
    StyleSheetObject* Sheet() const { return static_cast<StyleSheetObject*>(sheet.GetObject()); }
    // A plain object with the members given in order.
    Value Style(std::vector<std::pair<const char*, Value>> members) {
        // The members are set in the order given, but the tests do not assume that they are
        // visited in that order.
        Value o = rig.New("Object");
        for (auto& m : members)
            rig.Set(o.GetObject(), m.first, m.second);
        return o;
    }
    // The names are sorted before they are returned, so tests can list them without relying on the
    // sheet's order. "." sorts before letters, which puts class selectors first.
    std::vector<std::string> StyleNames() {
        Value names = rig.On(sheet, "getStyleNames");
        std::vector<std::string> out;
        if (names.GetKind() != Value::kObject || names.GetObject()->GetObjectType() != ObjectType::kArray) {
            // A fatal assertion cannot be used in a function that returns a value, so the failure
            // is recorded and an empty list returned.
            ADD_FAILURE() << "no Array";
            return out;
        }
        auto* array = static_cast<ArrayObject*>(names.GetObject());
        for (int32_t i = 0; i < array->GetLength(); ++i)
            out.push_back(rig.Text(*array->GetElement(i)));
        std::sort(out.begin(), out.end());
        return out;
    }

    TextClassRig rig;
    Value sheet;
};

TEST_F(AS2StyleSheet, ParsedStylesReadBack) {
    EXPECT_TRUE(rig.On(sheet, "parseCSS", {rig.Str(".warn { color: #ff0000; } p { font-weight: normal; }")})
                    .GetBoolean());
    Value warn = rig.On(sheet, "getStyle", {rig.Str(".warn")});
    ASSERT_EQ(warn.GetKind(), Value::kObject);
    EXPECT_EQ(rig.Names(warn.GetObject()), std::vector<std::string>{"color"});
    // Colours are read back in upper case whatever the case in the CSS: "#ff0000" becomes
    // "#FF0000".
    EXPECT_EQ(rig.Text(rig.Member(warn.GetObject(), "color")), "#FF0000");
    // Without the dot the name means an element, and no such style exists; the class of that name
    // is not used as a fallback. The answer is null, as it is for no argument at all.
    EXPECT_EQ(rig.On(sheet, "getStyle", {rig.Str("warn")}).GetKind(), Value::kNull);
    EXPECT_EQ(rig.On(sheet, "getStyle").GetKind(), Value::kNull);

    Value p = rig.On(sheet, "getStyle", {rig.Str("p")});
    ASSERT_EQ(p.GetKind(), Value::kObject);
    // A keyword that restates the default still counts as given: "normal" is listed as a member,
    // and the hyphenated CSS name comes back in its script form.
    EXPECT_EQ(rig.Names(p.GetObject()), std::vector<std::string>{"fontWeight"});
    EXPECT_EQ(rig.Text(rig.Member(p.GetObject(), "fontWeight")), "normal");
    EXPECT_EQ(StyleNames(), (std::vector<std::string>{".warn", "p"}));

    // Every member a style can carry, in its script form.
    EXPECT_TRUE(
        rig.On(sheet, "parseCSS",
               {rig.Str("h2 { font-family: Mono; font-size: 14px; font-style: italic; font-weight: bold; "
                        "kerning: true; letter-spacing: 2; margin-left: 5; margin-right: 6; "
                        "text-align: right; text-decoration: underline; text-indent: -3; color: #0a0B0c; }")})
            .GetBoolean());
    Value h2 = rig.On(sheet, "getStyle", {rig.Str("h2")});
    ASSERT_EQ(h2.GetKind(), Value::kObject);
    Object* o = h2.GetObject();
    EXPECT_EQ(rig.Text(rig.Member(o, "color")), "#0A0B0C");
    EXPECT_EQ(rig.Text(rig.Member(o, "fontFamily")), "Mono");
    // The unit is dropped and the size comes back as a number, so "14px" reads as 14.
    EXPECT_EQ(rig.Member(o, "fontSize").GetNumber(), 14.0);
    EXPECT_EQ(rig.Text(rig.Member(o, "fontStyle")), "italic");
    EXPECT_EQ(rig.Text(rig.Member(o, "fontWeight")), "bold");
    EXPECT_EQ(rig.Text(rig.Member(o, "kerning")), "true");
    // Kerning is the string "true", not a boolean. Comparing the text alone would not show the
    // difference.
    EXPECT_EQ(rig.Member(o, "kerning").GetKind(), Value::kString);
    EXPECT_EQ(rig.Member(o, "letterSpacing").GetNumber(), 2.0);
    EXPECT_EQ(rig.Member(o, "marginLeft").GetNumber(), 5.0);
    EXPECT_EQ(rig.Member(o, "marginRight").GetNumber(), 6.0);
    EXPECT_EQ(rig.Text(rig.Member(o, "textAlign")), "right");
    EXPECT_EQ(rig.Text(rig.Member(o, "textDecoration")), "underline");
    EXPECT_EQ(rig.Member(o, "textIndent").GetNumber(), -3.0);

    // A parse failure answers false; nothing given answers false.
    // Styles parsed before the failure stay.
    EXPECT_FALSE(rig.On(sheet, "parseCSS", {rig.Str("em { color: #000001; } {")}).GetBoolean());
    // The failing text had a complete em rule before its stray brace, so that rule must be
    // readable although parseCSS answered false.
    Value em = rig.On(sheet, "getStyle", {rig.Str("em")});
    ASSERT_EQ(em.GetKind(), Value::kObject);
    EXPECT_EQ(rig.Text(rig.Member(em.GetObject(), "color")), "#000001");
    Value none = rig.On(sheet, "parseCSS");
    EXPECT_EQ(none.GetKind(), Value::kBoolean);
    EXPECT_FALSE(none.GetBoolean());

    rig.On(sheet, "clear");
    EXPECT_TRUE(StyleNames().empty());
    // Checked on the inner sheet too, so clear must empty the storage and not just the list of
    // names given to scripts.
    EXPECT_EQ(Sheet()->GetStyleSheet()->GetStyleCount(), 0u);
}

TEST_F(AS2StyleSheet, SetStyleAddsMergesAndRemoves) {
    rig.On(sheet, "setStyle",
           {rig.Str("h1"), Style({{"fontSize", Value(20.0)}, {"textAlign", rig.Str("center")}})});
    Value h1 = rig.On(sheet, "getStyle", {rig.Str("h1")});
    ASSERT_EQ(h1.GetKind(), Value::kObject);
    EXPECT_EQ(rig.Member(h1.GetObject(), "fontSize").GetNumber(), 20.0);
    EXPECT_EQ(rig.Text(rig.Member(h1.GetObject(), "textAlign")), "center");

    rig.On(sheet, "setStyle", {rig.Str(".big"), Style({{"color", rig.Str("#00FF00")}})});
    EXPECT_EQ(StyleNames(), (std::vector<std::string>{".big", "h1"}));
    Value big = rig.On(sheet, "getStyle", {rig.Str(".big")});
    ASSERT_EQ(big.GetKind(), Value::kObject);
    EXPECT_EQ(rig.Text(rig.Member(big.GetObject(), "color")), "#00FF00");

    // Not an object: nothing changes.
    for (const Value& notObject : {Value(), Value(3.0), rig.Str("x")}) {
        // An undefined value passed explicitly leaves the sheet alone, whereas leaving the
        // argument out removes the style, as the calls below show. The two cases must be kept
        // apart.
        rig.On(sheet, "setStyle", {rig.Str("em"), notObject});
        EXPECT_EQ(StyleNames(), (std::vector<std::string>{".big", "h1"}));
    }
    // Null or no style removes; a name that has no style is no error.
    rig.On(sheet, "setStyle", {rig.Str(".big"), Value::Null()});
    EXPECT_EQ(StyleNames(), std::vector<std::string>{"h1"});
    // Removing an unknown name must leave h1 in place, so that the next call still has something
    // to remove.
    rig.On(sheet, "setStyle", {rig.Str("nothing")});
    rig.On(sheet, "setStyle", {rig.Str("h1")});
    EXPECT_TRUE(StyleNames().empty());
}

TEST_F(AS2StyleSheet, CssWriterNames) {
    // Known script names become hyphenated CSS names. "display" and "kerning" are the same in
    // both, and "fontsize" passes through unchanged because names are matched with their case.
    const struct {
        const char* member;
        Value value;
        const char* css;
    } cases[] = {
        {"fontFamily", rig.Str("Mono"), "font-family:Mono;"},
        {"fontSize", Value(12.0), "font-size:12;"},
        {"fontStyle", rig.Str("italic"), "font-style:italic;"},
        {"fontWeight", rig.Str("bold"), "font-weight:bold;"},
        {"letterSpacing", Value(1.5), "letter-spacing:1.5;"},
        {"marginLeft", Value(3.0), "margin-left:3;"},
        {"marginRight", Value(4.0), "margin-right:4;"},
        {"textAlign", rig.Str("center"), "text-align:center;"},
        {"textDecoration", rig.Str("none"), "text-decoration:none;"},
        {"textIndent", Value(-2.0), "text-indent:-2;"},
        {"color", rig.Str("#FF0000"), "color:#FF0000;"},
        {"display", rig.Str("block"), "display:block;"},
        {"kerning", Value::Boolean(true), "kerning:true;"},
        {"fontsize", Value(12.0), "fontsize:12;"},
    };
    for (const auto& c : cases) {
        Value style = Style({{c.member, c.value}});
        StringBuilder text;
        // The writer is given pointers to the environment and the text, so both have to outlive
        // it. It appends to the text as VisitMembers hands it the members.
        StyleSheetCssWriter writer(rig.env.get(), &text);
        style.GetObject()->VisitMembers(rig.env->GetStringContext(), &writer, 0, nullptr);
        EXPECT_STREQ(text.ToCStr(), c.css) << c.member;
    }
    // Two members: both declarations, in visiting order, no spaces.
    Value two = Style({{"fontSize", Value(20.0)}, {"textAlign", rig.Str("center")}});
    // The order of visiting is asked for rather than assumed, and the expected text is then put
    // together to match it.
    std::vector<std::string> order = rig.Names(two.GetObject());
    StringBuilder text;
    StyleSheetCssWriter writer(rig.env.get(), &text);
    two.GetObject()->VisitMembers(rig.env->GetStringContext(), &writer, 0, nullptr);
    const std::string expected =
        order.front() == "fontSize" ? "font-size:20;text-align:center;" : "text-align:center;font-size:20;";
    EXPECT_EQ(std::string(text.ToCStr()), expected);
}

TEST_F(AS2StyleSheet, TransformFillsOnlyTheHeldFormats) {
    Value made =
        rig.On(sheet, "transform", {Style({{"fontWeight", rig.Str("bold")}, {"fontSize", rig.Str("14px")}})});
    ASSERT_EQ(made.GetKind(), Value::kObject);
    ASSERT_EQ(made.GetObject()->GetObjectType(), ObjectType::kTextFormat);
    auto* tf = static_cast<TextFormatObject*>(made.GetObject());
    EXPECT_TRUE(tf->GetTextFormat().IsBold());
    // Sizes are held in twips: "14px" is read as 14 and stored as 14 * 20 = 280.
    EXPECT_EQ(tf->GetTextFormat().fontSize, 280);
    // transform fills the held formats without setting the script members, so bold and size still
    // read null on an object whose format is bold at 14 points.
    EXPECT_EQ(rig.Member(tf, "bold").GetKind(), Value::kNull);
    EXPECT_EQ(rig.Member(tf, "size").GetKind(), Value::kNull);

    EXPECT_TRUE(rig.On(sheet, "transform").IsUndefined());
    EXPECT_TRUE(rig.On(sheet, "transform", {Value(3.0)}).IsUndefined());
}

// One member through transform: the held formats that result.
struct Held {
    // Bits for the text properties that were set. They tell a property set to its default from one
    // never given, as with "normalize", which marks italic as present but leaves the style at 0.
    uint16_t textPresence;
    // Holds the presence bits of the paragraph properties and, from bit 9 up, the alignment value
    // itself.
    uint16_t paraFlags;
    uint32_t color;
    uint8_t style;
    uint16_t leftMargin, rightMargin;
    int16_t indent;
    float letterSpacing;
    // In twips, like letterSpacing: 9.5 gives 190, and a spacing of 2 gives 40.
    uint16_t size;
};

TEST_F(AS2StyleSheet, TransformReadings) {
    using TF = TextFormat;
    using PF = ParagraphFormat;
    const uint16_t align = PF::kAlignment;
    // Numbers are read from the front of the text, and the property counts as present even when
    // none is found: "wide" gives a right margin of 0 with its flag set. Margins are kept within 0
    // to 720 and indents within -720 to 720, and fractions are cut off, so "99.9" gives 99. For
    // colours, skipping the first character turns "FF0000" into F0000, stored as 0xFF0F0000.
    const struct {
        const char* member;
        const char* value;
        Held held;
    } cases[] = {
        // Keywords match on the shorter length: prefixes and longer texts both match.
        {"textAlign", "c", {0, uint16_t(align | (3 << 9)), 0xFF000000u, 0, 0, 0, 0, 0, 0}},
        {"textAlign", "", {0, align, 0xFF000000u, 0, 0, 0, 0, 0, 0}},
        {"textAlign", "middle", {0, 0, 0xFF000000u, 0, 0, 0, 0, 0, 0}},
        {"textAlign", "justify-all", {0, uint16_t(align | (2 << 9)), 0xFF000000u, 0, 0, 0, 0, 0, 0}},
        {"fontStyle", "normalize", {TF::kItalic, 0, 0xFF000000u, 0, 0, 0, 0, 0, 0}},
        {"fontStyle", "italics", {TF::kItalic, 0, 0xFF000000u, TF::kStyleItalic, 0, 0, 0, 0, 0}},
        {"fontWeight", "bolder", {TF::kBold, 0, 0xFF000000u, TF::kStyleBold, 0, 0, 0, 0, 0}},
        {"kerning", "t", {TF::kKerning, 0, 0xFF000000u, TF::kStyleKerning, 0, 0, 0, 0, 0}},
        {"textDecoration", "underline", {TF::kUnderline, 0, 0xFF000000u, TF::kStyleUnderline, 0, 0, 0, 0, 0}},
        // The first character is skipped whatever it is.
        {"color", "#00FF00", {TF::kColor, 0, 0xFF00FF00u, 0, 0, 0, 0, 0, 0}},
        {"color", "FF0000", {TF::kColor, 0, 0xFF0F0000u, 0, 0, 0, 0, 0, 0}},
        {"color", "", {TF::kColor, 0, 0xFF000000u, 0, 0, 0, 0, 0, 0}},
        // A run too long for 32 bits saturates at 0x7FFFFFFF.
        {"color", "#123456789ABC", {TF::kColor, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0}},
        {"color", "#-1", {TF::kColor, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0}},
        // Margins and indents clamped as the TextFormat members are.
        {"marginLeft", "12px", {0, PF::kLeftMargin, 0xFF000000u, 0, 12, 0, 0, 0, 0}},
        {"marginLeft", "-2", {0, PF::kLeftMargin, 0xFF000000u, 0, 0, 0, 0, 0, 0}},
        {"marginLeft", "1e30", {0, PF::kLeftMargin, 0xFF000000u, 0, 720, 0, 0, 0, 0}},
        {"marginRight", "99.9", {0, PF::kRightMargin, 0xFF000000u, 0, 0, 99, 0, 0, 0}},
        {"marginRight", "wide", {0, PF::kRightMargin, 0xFF000000u, 0, 0, 0, 0, 0, 0}},
        {"textIndent", "-5", {0, PF::kIndent, 0xFF000000u, 0, 0, 0, -5, 0, 0}},
        {"textIndent", "-1e30", {0, PF::kIndent, 0xFF000000u, 0, 0, 0, -720, 0, 0}},
        {"letterSpacing", "2", {TF::kLetterSpacing, 0, 0xFF000000u, 0, 0, 0, 0, 40.0f, 0}},
        {"fontSize", "9.5", {TF::kFontSize, 0, 0xFF000000u, 0, 0, 0, 0, 0, 190}},
        // Unknown names, "display" and names in another case do nothing.
        {"display", "none", {0, 0, 0xFF000000u, 0, 0, 0, 0, 0, 0}},
        {"fontsize", "12", {0, 0, 0xFF000000u, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Every row gets a new style and a new TextFormat, so nothing carries over from the row
        // before.
        Value made = rig.On(sheet, "transform", {Style({{c.member, rig.Str(c.value)}})});
        ASSERT_EQ(made.GetKind(), Value::kObject) << c.member;
        auto* tf = static_cast<TextFormatObject*>(made.GetObject());
        const TextFormat& t = tf->GetTextFormat();
        const ParagraphFormat& p = tf->GetParagraphFormat();
        const std::string at = std::string(c.member) + " '" + c.value + "'";
        // Presence is compared as a whole, so a row also fails when a property it does not name
        // gets set.
        EXPECT_EQ(t.presence, c.held.textPresence) << at;
        EXPECT_EQ(p.flags, c.held.paraFlags) << at;
        EXPECT_EQ(t.color, c.held.color) << at;
        EXPECT_EQ(t.style, c.held.style) << at;
        EXPECT_EQ(p.leftMargin, c.held.leftMargin) << at;
        EXPECT_EQ(p.rightMargin, c.held.rightMargin) << at;
        EXPECT_EQ(p.indent, c.held.indent) << at;
        EXPECT_EQ(t.letterSpacing, c.held.letterSpacing) << at;
        EXPECT_EQ(t.fontSize, c.held.size) << at;
    }
    // The font list takes the text as given.
    Value family = rig.On(sheet, "transform", {Style({{"fontFamily", rig.Str("A, B")}})});
    ASSERT_EQ(family.GetKind(), Value::kObject);
    EXPECT_STREQ(static_cast<TextFormatObject*>(family.GetObject())->GetTextFormat().GetFontList().ToCStr(),
                 "A, B");
}

TEST_F(AS2StyleSheet, LoadRequestAndCompletion) {
    Value none = rig.On(sheet, "load");
    EXPECT_EQ(none.GetKind(), Value::kBoolean);
    EXPECT_FALSE(none.GetBoolean());
    EXPECT_EQ(Sheet()->GetLoadState(), StyleSheetObject::kLoadNone);

    // onLoad records its argument on the sheet.
    Object* handler = nullptr;
    {
        // A local struct with a static function, because the native function object takes a plain
        // function and a local function cannot be declared any other way without a lambda.
        struct Recorder {
            static void Call(const FnCall& call) {
                Object* self = Object::FromInterface(call.thisObject);
                Value copy(*call.Arg(0));
                // The result is stored on the object that onLoad was called on, so finding "seen"
                // on the sheet also proves that the sheet was this.
                self->SetMemberRaw(call.env->GetStringContext(),
                                   call.env->GetGlobalContext()->CreateString("seen"), copy, 0);
            }
        };
        auto* fn =
            new (rig.Global()->GetHeap()) NativeFunctionObject(rig.Global()->GetCollector(), Recorder::Call);
        handler = fn;
    }
    ASSERT_NE(handler, nullptr);
    Value handlerValue;
    handlerValue.SetObject(handler);
    // Drops the reference held since creation. It has to follow SetObject, whose reference then
    // keeps the handler alive.
    ReleaseObject(handler);
    rig.Set(Sheet(), "onLoad", handlerValue);

    // 18 is the length of the text without its terminator.
    EXPECT_TRUE(Sheet()->GetStyleSheet()->ParseCSS(".a{color:#010203;}", 18));
    // Stands in for the end of a real load: it sets the load state and calls onLoad with the flag.
    // No parsing happens here, so the style has to be put in beforehand.
    StyleSheetObject::CompleteLoad(Sheet(), rig.env.get(), true);
    EXPECT_EQ(Sheet()->GetLoadState(), StyleSheetObject::kLoadDone);
    // The kind is checked first, so a handler that never ran, leaving "seen" undefined, cannot
    // pass.
    EXPECT_EQ(rig.Member(Sheet(), "seen").GetKind(), Value::kBoolean);
    EXPECT_TRUE(rig.Member(Sheet(), "seen").GetBoolean());
    EXPECT_EQ(StyleNames(), std::vector<std::string>{".a"});
    // A second completion replaces both the load state and the recorded value, so neither is fixed
    // by the first one.
    StyleSheetObject::CompleteLoad(Sheet(), rig.env.get(), false);
    EXPECT_EQ(Sheet()->GetLoadState(), StyleSheetObject::kLoadFailed);
    EXPECT_FALSE(rig.Member(Sheet(), "seen").GetBoolean());
}

TEST_F(AS2StyleSheet, AnotherThisIsRefused) {
    for (const char* method :
         {"clear", "getStyle", "getStyleNames", "load", "parseCSS", "setStyle", "transform"}) {
        Value fn = rig.Member(Sheet(), method);
        ASSERT_EQ(fn.GetKind(), Value::kFunction) << method;
        Value plain = rig.New("Object");
        rig.Set(plain.GetObject(), "m", fn);
        // An argument is passed so that the refusal comes from the wrong this and not from a
        // missing argument.
        EXPECT_TRUE(rig.On(plain, "m", {rig.Str(".x")}).IsUndefined()) << method;
    }
    const std::string log = rig.LogText();
    const std::string message = "Error: Null or invalid 'this' is used for a method of StyleSheet class.";
    size_t count = 0;
    for (size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + 1))
        ++count;
    // One message for each of the seven methods listed above. A method added to that list needs
    // this number raised.
    EXPECT_EQ(count, 7u) << log;
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
