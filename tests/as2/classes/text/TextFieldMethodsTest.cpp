// TextField text and clipboard natives on the text-field movie: replaceText (refused ranges,
// insertion formatted like the text it goes into), replaceSel (an empty text deletes the
// selection), appendText and appendHtml, a field under a style sheet refusing changes but still
// copying, the player's clipboard round trip, removeTextField refused for a timeline field, and
// getFontList naming each font once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "as2/classes/text/TextFieldMovie.h"
#include "as2/object/ArrayObject.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/text/TextFieldScriptPart.h"
#include "text/engine/TextFormat.h"
#include "text/field/EditorKit.h"
#include "text/field/TextClipboard.h"
#include "text/fonts/FontProvider.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// The script side of a field whose text a style sheet controls.
class StyleSheetPart : public TextFieldScriptPart {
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

// System fonts by name; it makes none.
class NamedFontProvider : public RIr::FontProvider {
public:
    RIr::Font* CreateFont(const char*, uint32_t) override { return nullptr; }
    void LoadFontNames(HashSet<String>* out) override {
        for (const char* name : {"TestFont", "Sans"})
            out->Add(String(name));
    }
};

using AS2TextFieldMethods = TextFieldMovieTest;

bool BoldAt(Rediduduv::TextField* field, size_t position) {
    const TextFormat* tf = nullptr;
    const ParagraphFormat* pf = nullptr;
    return field->GetDocView()->GetDocument()->GetTextAndParagraphFormat(position, &tf, &pf) && tf &&
           tf->IsBold();
}

void MakeBold(Rediduduv::TextField* field, size_t begin, size_t end) {
    TextFormat bold;
    bold.SetBold(true);
    field->GetDocView()->SetTextFormat(bold, begin, end);
}

TEST_F(AS2TextFieldMethods, ReplaceText) {
    MakeBold(input, 0, 1); // "abba", the first 'a' bold
    // Refused: begin after end, negative or NaN ends, fewer than three arguments.
    On(input, "replaceText", {Value(2.0), Value(1.0), Str("x")});
    On(input, "replaceText", {Value(-1.0), Value(1.0), Str("x")});
    On(input, "replaceText", {Value(0.0), Value(std::nan("")), Str("x")});
    On(input, "replaceText", {Value(0.0), Value(1.0)});
    EXPECT_EQ(FieldText(input), u"abba");

    // 0, 0: inserted at the start, formatted like position 0.
    On(input, "replaceText", {Value(0.0), Value(0.0), Str("bb")});
    EXPECT_EQ(FieldText(input), u"bbabba");
    EXPECT_TRUE(BoldAt(input, 0));
    EXPECT_TRUE(BoldAt(input, 1));
    EXPECT_TRUE(BoldAt(input, 2));
    EXPECT_FALSE(BoldAt(input, 3));

    // A range replaced, formatted like its first character.
    On(input, "replaceText", {Value(3.0), Value(5.0), Str("aaa")});
    EXPECT_EQ(FieldText(input), u"bbaaaaa");
    EXPECT_FALSE(BoldAt(input, 3));
    // A begin past the end appends, in the default format.
    On(input, "replaceText", {Value(50.0), Value(60.0), Str("b")});
    EXPECT_EQ(FieldText(input), u"bbaaaaab");
}

TEST_F(AS2TextFieldMethods, ReplaceSelAndAppend) {
    EditorKit* kit = input->GetEditorKit();
    ASSERT_NE(kit, nullptr);
    input->SetSelection(1, 3); // "abba": "bb"
    On(input, "replaceSel", {Str("")});
    EXPECT_EQ(FieldText(input), u"aa");
    EXPECT_EQ(kit->GetCursorPos(), 1u); // at the selection's start
    On(input, "replaceSel", {Str("bab")}); // at the caret, between the two
    EXPECT_EQ(FieldText(input), u"ababa");
    EXPECT_EQ(kit->GetCursorPos(), 4u);
    On(input, "replaceSel");
    EXPECT_EQ(FieldText(input), u"ababa");
    // No editor kit, no selection: nothing.
    ASSERT_EQ(lines->GetEditorKit(), nullptr);
    On(lines, "replaceSel", {Str("x")});
    EXPECT_EQ(FieldText(lines), u"aab\rba\rb");

    On(dynamic, "appendText", {Str("ba")});
    EXPECT_EQ(FieldText(dynamic), u"abba");
    On(dynamic, "appendHtml", {Str("<b>a</b>")});
    EXPECT_EQ(FieldText(dynamic).substr(0, 4), u"abba");
    EXPECT_NE(FieldText(dynamic).find(u'a', 4), std::u16string::npos);
    EXPECT_TRUE(BoldAt(dynamic, FieldText(dynamic).find(u'a', 4)));
    On(dynamic, "appendText");
    EXPECT_NE(FieldText(dynamic).find(u"abba"), std::u16string::npos);
}

TEST_F(AS2TextFieldMethods, StyleSheetFieldRefusesChangesButCopies) {
    StyleSheetPart part;
    dynamic->SetScriptPart(&part);
    On(dynamic, "appendText", {Str("a")});
    On(dynamic, "appendHtml", {Str("a")});
    On(dynamic, "replaceText", {Value(0.0), Value(1.0), Str("b")});
    dynamic->SetSelection(0, 1);
    On(dynamic, "replaceSel", {Str("b")});
    EXPECT_EQ(FieldText(dynamic), u"ab");

    On(dynamic, "copyToClipboard", {Value::Boolean(false), Value(0.0), Value(2.0)});
    Ptr<TextClipboard> clipboard = m.def->GetStateAs<TextClipboard>();
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(std::u16string(clipboard->GetText(), clipboard->GetTextLength()), u"ab");
    dynamic->SetScriptPart(nullptr);
}

TEST_F(AS2TextFieldMethods, ClipboardRoundTrip) {
    Ptr<TextClipboard> clipboard = m.def->GetStateAs<TextClipboard>();
    ASSERT_TRUE(clipboard);
    // The selection by default: "bb" of "abba".
    input->SetSelection(1, 3);
    On(input, "copyToClipboard");
    EXPECT_EQ(std::u16string(clipboard->GetText(), clipboard->GetTextLength()), u"bb");
    EXPECT_EQ(FieldText(input), u"abba");
    // Cut the range given (ends in either order).
    On(input, "cutToClipboard", {Value::Boolean(false), Value(4.0), Value(3.0)});
    EXPECT_EQ(std::u16string(clipboard->GetText(), clipboard->GetTextLength()), u"a");
    EXPECT_EQ(FieldText(input), u"abb");
    // Paste over the first character.
    On(input, "pasteFromClipboard", {Value::Boolean(false), Value(0.0), Value(1.0)});
    EXPECT_EQ(FieldText(input), u"abb");
    On(input, "pasteFromClipboard", {Value::Boolean(false), Value(3.0), Value(3.0)});
    EXPECT_EQ(FieldText(input), u"abba");
    // The dynamic field is selectable: it copies; the lines field has no kit and does nothing.
    On(dynamic, "copyToClipboard", {Value::Boolean(false), Value(1.0), Value(2.0)});
    EXPECT_EQ(std::u16string(clipboard->GetText(), clipboard->GetTextLength()), u"b");
    On(lines, "cutToClipboard", {Value::Boolean(false), Value(0.0), Value(3.0)});
    EXPECT_EQ(std::u16string(clipboard->GetText(), clipboard->GetTextLength()), u"b");
    EXPECT_EQ(FieldText(lines), u"aab\rba\rb");
}

TEST_F(AS2TextFieldMethods, RemoveTextField) {
    // Placed by the timeline: refused with the warning that names removeMovieClip.
    On(m.label, "removeTextField");
    EXPECT_TRUE(Logged("label.removeMovieClip() failed - depth must be >= 0")) << host.LogText();
    EXPECT_EQ(m.button->GetChildAtDepth(1), m.label);
    // Made by script at depth 0 and above: removed.
    On(m.level0, "createTextField",
       {Str("made"), Value(7.0), Value(0.0), Value(0.0), Value(50.0), Value(20.0)});
    RIr::DisplayObjectBase* made = m.level0->GetChildAtDepth(7 + 16384);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Num(On(made, "getDepth")), 7);
    On(made, "removeTextField");
    EXPECT_EQ(m.level0->GetChildAtDepth(7 + 16384), nullptr);
}

class AS2TextFieldFontList : public TextFieldMovieTest {
protected:
    void BeforePlay() override { host.loader->SetState(RIr::kStateFontProvider, provider.Get()); }
    Ptr<NamedFontProvider> provider = MakePtr<NamedFontProvider>();
};

TEST_F(AS2TextFieldFontList, EmbeddedAndSystemNamesOnce) {
    Value list = calls.Call(*env, calls.Class("TextField"), "getFontList");
    ASSERT_EQ(list.GetKind(), Value::kObject);
    ASSERT_EQ(list.GetObject()->GetObjectType(), ObjectType::kArray);
    auto* array = static_cast<ArrayObject*>(list.GetObject());
    std::vector<std::string> names;
    for (int32_t i = 0; i < array->GetLength(); ++i)
        names.push_back(Text(*array->GetElement(i)));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Sans", "TestFont"}));
    // Not a prototype method.
    EXPECT_TRUE(On(lines, "getFontList").IsUndefined());
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
