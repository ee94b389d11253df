// TextField format natives on the text-field movie: getTextFormat's argument forms (none, one,
// two, a reversed range, NaN), setTextFormat over the whole text, one character and a range (a
// negative index refused, a negative begin taken as 0), setNewTextFormat merging into the
// defaults without touching the text, getNewTextFormat, and a style-sheet field refusing both.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "as2/classes/text/TextFieldMovie.h"
#include "as2/classes/text/TextFormatClass.h"
#include "rir/text/TextFieldScriptPart.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

class SheetPart : public TextFieldScriptPart {
public:
    bool HasStyleSheet() const override { return true; }
    const StyleSheet* GetStyleSheet() const override { return nullptr; }
    void OnScroll() override {}
    void OnTextUpdated() override {}
    void OnChanged() override {}
    bool OnTextInput(const char16_t*, size_t) override { return true; }
    bool MayDelete(uint64_t, size_t) override { return true; }
    bool IsTabEnabled() const override { return false; }
    int32_t GetCursorType() const override { return 0; }
};

class AS2TextFieldFormats : public TextFieldMovieTest {
protected:
    // Bold over [begin, end) through the engine.
    void MakeBold(Rediduduv::TextField* field, size_t begin, size_t end) {
        TextFormat bold;
        bold.SetBold(true);
        field->GetDocView()->SetTextFormat(bold, begin, end);
    }
    bool BoldAt(Rediduduv::TextField* field, size_t position) {
        const TextFormat* tf = nullptr;
        const ParagraphFormat* pf = nullptr;
        return field->GetDocView()->GetDocument()->GetTextAndParagraphFormat(position, &tf, &pf) && tf &&
               tf->IsBold();
    }
    std::string BoldPattern(Rediduduv::TextField* field) {
        std::string out;
        for (size_t i = 0, n = FieldText(field).size(); i < n; ++i)
            out += BoldAt(field, i) ? 'B' : '-';
        return out;
    }
    Value BoldFormat() {
        Value format = calls.New(*env, "TextFormat");
        format.GetObject()->SetMember(env.get(), calls.Name("bold"), Value::Boolean(true), 0);
        return format;
    }
    // "bold" of getTextFormat(args): "true", "false", "null", or "undefined" for no object.
    std::string BoldOf(std::vector<Value> args) {
        Value format = On(input, "getTextFormat", std::move(args));
        if (format.GetKind() != Value::kObject)
            return "undefined";
        EXPECT_EQ(format.GetObject()->GetObjectType(), ObjectType::kTextFormat);
        return Text(Member(format, "bold"));
    }
};

TEST_F(AS2TextFieldFormats, GetTextFormatRanges) {
    MakeBold(input, 0, 2); // "abba": "BB--"
    const double nan = std::nan("");
    struct Case {
        std::vector<Value> args;
        const char* bold;
    };
    const Case cases[] = {
        {{}, "null"},            // the whole text, mixed
        {{Value(3.0)}, "false"}, // character 3 alone
        {{Value(1.0)}, "true"},  // character 1 alone
        {{Value(0.0), Value(2.0)}, "true"},
        {{Value(1.0), Value(3.0)}, "null"},
        {{Value(-4.0), Value(2.0)}, "true"}, // a negative begin is 0
        {{Value(5.0), Value(2.0)}, "undefined"},
        {{Value(nan)}, "null"}, // begin 0, the end kept: the whole text
        {{Value(2.0), Value(nan)}, "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoldOf(c.args), c.bold) << c.args.size() << " arguments";
    // Not a text field: undefined.
    Value method;
    m.ScriptObject(input)->GetMember(env.get(), calls.Name("getTextFormat"), &method);
    Value result = Value(1.0);
    method.Invoke(&result, m.ScriptObject(m.menu), env.get(), 0, 0);
    EXPECT_TRUE(result.IsUndefined());
}

TEST_F(AS2TextFieldFormats, SetTextFormatRanges) {
    const Value bold = BoldFormat();
    struct Case {
        std::vector<Value> args;
        const char* pattern;
    };
    const Case cases[] = {
        {{Value(-1.0), bold}, "----"},                   // a negative index: nothing
        {{Value(std::nan("")), bold}, "----"},           // NaN: nothing
        {{Value(2.0), bold}, "--B-"},                    // one character
        {{Value(-5.0), Value(3.0), bold}, "BBB-"},       // [0, 3)
        {{Value(3.0), Value(1.0), bold}, "----"},        // begin after end: nothing
        {{Value(1.0), Value(99.0), bold}, "-BBB"},       // the end past the text
        {{bold}, "BBBB"},                                // the whole text
        {{Value(0.0), Value(4.0), Str("bold")}, "----"}, // not a TextFormat
    };
    for (const Case& c : cases) {
        input->GetDocView()->SetText(u"abba");
        On(input, "setTextFormat", c.args);
        EXPECT_EQ(BoldPattern(input), c.pattern) << c.args.size() << " arguments";
    }
}

TEST_F(AS2TextFieldFormats, NewTextFormat) {
    Value defaults = On(input, "getNewTextFormat");
    ASSERT_EQ(defaults.GetKind(), Value::kObject);
    EXPECT_EQ(Text(Member(defaults, "font")), "TestFont");
    EXPECT_EQ(Num(Member(defaults, "size")), 12);
    EXPECT_EQ(Text(Member(defaults, "bold")), "false");

    // The caret first: placing it takes the defaults from the text before it.
    input->SetSelection(4, 4);
    On(input, "setNewTextFormat", {BoldFormat()});
    EXPECT_EQ(Text(Member(On(input, "getNewTextFormat"), "bold")), "true");
    // The font stays: the given format only adds bold.
    EXPECT_EQ(Text(Member(On(input, "getNewTextFormat"), "font")), "TestFont");
    EXPECT_EQ(BoldPattern(input), "----");
    // Text put in at the caret takes the defaults.
    On(input, "replaceSel", {Str("a")});
    EXPECT_EQ(BoldPattern(input), "----B");
    On(input, "setNewTextFormat", {Str("x")});
    EXPECT_EQ(Text(Member(On(input, "getNewTextFormat"), "bold")), "true");
}

TEST_F(AS2TextFieldFormats, StyleSheetRefusesFormats) {
    SheetPart part;
    input->SetScriptPart(&part);
    On(input, "setTextFormat", {BoldFormat()});
    On(input, "setNewTextFormat", {BoldFormat()});
    EXPECT_EQ(BoldPattern(input), "----");
    EXPECT_EQ(Text(Member(On(input, "getNewTextFormat"), "bold")), "false");
    // Reading still works.
    EXPECT_EQ(Text(Member(On(input, "getTextFormat"), "bold")), "false");
    input->SetScriptPart(nullptr);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
