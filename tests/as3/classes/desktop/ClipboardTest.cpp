// The script clipboard in a playing movie: a text field's copy reaches Clipboard.getData and a
// text set by script is what the field pastes, characters above U+FFFF included; the one warning
// of setDataHandler.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/movie/MovieImpl.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/RecordingLog.h"
#include "text/field/EditorKit.h"
#include "text/field/TextClipboard.h"
#include "text/layout/DocView.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// "ab", U+1F600 as its surrogate pair, "c".
const char16_t kFieldText[] = u"ab\U0001F600c";
// The literal is split because a hex escape takes every hex digit after it: written in one piece,
// "\x80c" would be read as a single escape that swallows the letter c.
const char kFieldTextUtf8[] = "ab\xF0\x9F\x98\x80"
                              "c";

// The running corpus movie of the bridge tests; its loader installed the text clipboard.
class ClipboardTest : public Test::BridgeMovieFixture {
protected:
    // The base goes first because it sets root_, from which the machine is taken.
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        ASSERT_NE(root_, nullptr);
        vm_ = root_->GetVM();
    }
    // The log is reset here as well, since a test that stops early could leave the global log
    // pointing at its own local object. The held values are dropped before the base takes the
    // movie down.
    void TearDown() override {
        SetGlobalLog(nullptr);
        held_.clear();
        BridgeMovieFixture::TearDown();
    }

    AS3Value S(const char* text) { return AS3Value(vm_->GetStringManager().CreateFromCString(text)); }
    Multiname Name(const char* name) { return Multiname::FromValue(vm_->GetPublicNamespace(), S(name)); }
    // Each object made is also kept in held_ for the length of the test, in order of creation; the
    // paste test relies on that order to find its field again.
    AS3Value New(const char* name) {
        GCPtr<AS3Object> made;
        EXPECT_TRUE(vm_->ConstructByClassName(made, name, 0, nullptr)) << name;
        AS3Value v;
        v.SetObject(made.Get());
        held_.push_back(v);
        return v;
    }
    AS3Value Call(const AS3Value& self, const char* name, std::vector<AS3Value> args) {
        AS3Value out;
        EXPECT_TRUE(vm_->CallPropertyOnValue(Name(name), self, out, uint32_t(args.size()), args.data()))
            << name;
        // An exception raised by one call is cleared so that it cannot disturb the next.
        vm_->ClearException();
        return out;
    }
    // A value of another kind gives a marker text, so an undefined result cannot pass for an empty
    // string.
    std::string Text(const AS3Value& v) {
        if (!v.IsString())
            return "<not a string>";
        RIr::ASString s = vm_->GetStringManager().GetEmptyString();
        v.AsString(s);
        return std::string(s.ToCStr(), s.GetSize());
    }
    // An input field made by script, holding text.
    AS3TextField* InputField(const char* text) {
        AS3Value field = New("flash.text.TextField");
        // From the script object to its display object and on to the native text field. The result
        // may be null after a failed expectation, so callers assert it before use.
        auto* object = DisplayObjectInstance::FromObject(field.AsObject());
        AS3TextField* native = object ? AS3TextField::FromDisplayObject(object->GetDisplayObject()) : nullptr;
        EXPECT_NE(native, nullptr);
        auto* obj = static_cast<AS3Object*>(field.AsObject());
        EXPECT_TRUE(obj->SetProperty(Name("type"), S("input")));
        EXPECT_TRUE(obj->SetProperty(Name("text"), S(text)));
        EXPECT_TRUE(native && native->GetEditorKit());
        return native;
    }
    static std::u16string FieldText(AS3TextField* field) {
        std::u16string text;
        field->GetDocView()->GetDocument()->GetText(text);
        return text;
    }

    VM* vm_ = nullptr;
    std::vector<AS3Value> held_;
};

TEST_F(ClipboardTest, FieldCopyReachesScriptUnderEveryTextFormat) {
    AS3TextField* field = InputField(kFieldTextUtf8);
    ASSERT_TRUE(field && field->GetEditorKit());
    ASSERT_EQ(FieldText(field), kFieldText);
    // The range counts UTF-16 units: a, b, the two halves of the pair and c make 5, although the
    // text has only 4 characters.
    field->GetEditorKit()->CopyToClipboard(0, 5, false);

    AS3Value clipboard = New("flash.desktop.Clipboard");
    for (const char* format : {"air:text", "air:rtf", "air:html"})
        EXPECT_EQ(Text(Call(clipboard, "getData", {S(format)})), kFieldTextUtf8) << format;
    // The field and the script see the one state the loader installed.
    Ptr<TextClipboard> state = movie_->GetStateAs<TextClipboard>();
    ASSERT_TRUE(state);
    // Compared in UTF-16 with its length, which shows that the copy kept both halves of the pair.
    EXPECT_EQ(std::u16string(state->GetText(), state->GetTextLength()), kFieldText);
}

TEST_F(ClipboardTest, ScriptTextIsWhatTheFieldPastes) {
    AS3TextField* field = InputField("[]");
    ASSERT_TRUE(field && field->GetEditorKit());
    AS3Value clipboard = New("flash.desktop.Clipboard");
    EXPECT_TRUE(Call(clipboard, "setData", {S("air:html"), S(kFieldTextUtf8)}).ToBoolean());
    // Position 1 lies between the brackets and the range is empty, so the paste inserts without
    // replacing: "[]" becomes "[", the text, "]".
    EXPECT_GE(field->GetEditorKit()->PasteFromClipboard(1, 1, false), 0);
    EXPECT_EQ(FieldText(field), u"[ab\U0001F600c]");
    // Back through the field's text getter: the pair came through whole.
    AS3Value text;
    // InputField ran before the clipboard was made, so the first held value is the field.
    EXPECT_TRUE(static_cast<AS3Object*>(held_[0].AsObject())->GetProperty(Name("text"), text));
    EXPECT_EQ(Text(text), std::string("[") + kFieldTextUtf8 + "]");
}

TEST_F(ClipboardTest, SetDataHandlerWarnsAndRefuses) {
    Rediduduv::Test::RecordingLog log;
    SetGlobalLog(&log);
    AS3Value clipboard = New("flash.desktop.Clipboard");
    AS3Value result = Call(clipboard, "setDataHandler", {S("air:text"), AS3Value()});
    AS3Value again = Call(clipboard, "setDataHandler", {S("air:bitmap"), AS3Value(), AS3Value(false)});
    // Done before the assertion below, which may leave the test while log is about to go out of
    // scope.
    SetGlobalLog(nullptr);
    // The kind is checked too, because undefined would also convert to false.
    ASSERT_EQ(result.GetKind(), AS3Value::kBoolean);
    EXPECT_FALSE(result.ToBoolean());
    EXPECT_FALSE(again.ToBoolean());
    std::vector<std::string> texts;
    for (const auto& m : log.GetMessages()) {
        EXPECT_EQ(m.type, kLogTypeScriptWarning);
        texts.push_back(m.text);
    }
    EXPECT_EQ(texts, std::vector<std::string>(
                         2, "The method instance::Clipboard::setDataHandler() is not implemented\n"));
}

} // namespace
