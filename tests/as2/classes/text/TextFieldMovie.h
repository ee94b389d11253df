// A played script-2 fixture movie with three more text fields over an embedded font whose glyph
// advances are known: "lines" (depth 10: multiline, neither editable nor selectable, three
// paragraphs "aab", "ba", "b"), "input" (depth 11: editable, "abba") and "dynamic" (depth 12:
// read-only but selectable, "ab"). "TestFont" has 'a' half an em wide and 'b' a quarter, ascent
// 0.8 em, descent 0.2 em; the fields show it at 12 pixels (240 twips), so 'a' is 6 pixels, 'b' 3
// and a line 12 pixels high.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "rir/text/TextField.h"
#include "support/writer/MovieWriterFonts.h"
#include "text/engine/StyledText.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

using Rediduduv::Test::MovieWriter;

inline constexpr int32_t kTestEm = 20480; // DefineFont3 units per em
inline constexpr uint16_t kTestFontId = 30;

struct TestFieldSpec {
    uint16_t id = 0;
    bool multiline = false, readOnly = false, noSelect = false;
    std::string text;
};

inline MovieWriter TestEditTextBody(const TestFieldSpec& s) {
    MovieWriter w;
    w.U16(s.id).Rect(0, 8000, 0, 2000);
    // hasText, wordWrap, multiline, password, readOnly, hasTextColor, hasMaxLength, hasFont,
    // hasFontClass, autoSize, hasLayout, noSelect, border, wasStatic, html, useOutlines
    for (bool bit : {!s.text.empty(), false, s.multiline, false, s.readOnly, false, false, true, false, false,
                     false, s.noSelect, false, false, false, true})
        w.Bit(bit);
    w.U16(kTestFontId).U16(240);
    w.String("");
    if (!s.text.empty())
        w.String(s.text);
    return w;
}

inline MovieWriter TextFieldMovieTags() {
    using namespace Rediduduv::Test;
    FontTagSpec font;
    font.name = "TestFont";
    font.flags = kTagFontHasLayout;
    font.codes = {'a', 'b'};
    font.glyphs = {SquareGlyph(0, -kTestEm / 2, kTestEm / 2), SquareGlyph(0, -kTestEm / 2, kTestEm / 4)};
    font.advances = {uint16_t(kTestEm / 2), uint16_t(kTestEm / 4)};
    font.ascent = int16_t(kTestEm * 8 / 10);
    font.descent = int16_t(kTestEm * 2 / 10);
    MovieWriter tags;
    tags.Tag(75, DefineFont2Body(75, kTestFontId, font));
    TestFieldSpec lines{31, true, true, true, "aab\rba\rb"};
    TestFieldSpec input{32, false, false, false, "abba"};
    TestFieldSpec dynamic{33, false, true, false, "ab"};
    const std::pair<TestFieldSpec, const char*> placed[] = {
        {lines, "lines"}, {input, "input"}, {dynamic, "dynamic"}};
    int32_t depth = 10;
    for (const auto& p : placed) {
        tags.Tag(37, TestEditTextBody(p.first));
        PlaceSpec place;
        place.depth = depth++;
        place.characterId = p.first.id;
        place.name = p.second;
        WritePlaceObject2(tags, place);
    }
    return tags;
}

// The movie played at SWF 8 with an environment on level 0.
class TextFieldMovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        BeforePlay();
        ASSERT_TRUE(m.Play(host, 8, TextFieldMovieTags())) << host.LogText();
        calls.SetGlobal(m.root->GetGlobalContext());
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), 8, m.level0);
        lines = FieldAt(10);
        input = FieldAt(11);
        dynamic = FieldAt(12);
        ASSERT_NE(lines, nullptr);
        ASSERT_NE(input, nullptr);
        ASSERT_NE(dynamic, nullptr);
    }
    // States a test wants the movie to have from the start.
    virtual void BeforePlay() {}

    Rediduduv::TextField* FieldAt(int32_t depth) const {
        return dynamic_cast<Rediduduv::TextField*>(m.level0->GetChildAtDepth(depth));
    }
    Value On(RIr::DisplayObjectBase* field, const char* method, std::vector<Value> args = {}) {
        return calls.Call(*env, m.ScriptObject(field), method, std::move(args));
    }
    Value Str(const char* text) const { return calls.Str(text); }
    std::string Text(const Value& v) { return calls.Text(*env, v); }
    double Num(const Value& v) { return v.ToNumber(env.get()); }
    // A member of an object value, undefined when absent.
    Value Member(const Value& object, const char* name) {
        Value out;
        if (Object* o = object.ToObject(env.get()))
            o->GetMember(env.get(), calls.Name(name), &out);
        return out;
    }
    bool HasMember(const Value& object, const char* name) {
        Object* o = object.ToObject(env.get());
        return o && o->HasMember(env->GetStringContext(), calls.Name(name), false);
    }
    static std::u16string FieldText(Rediduduv::TextField* field) {
        std::u16string text;
        field->GetDocView()->GetDocument()->GetText(text);
        return text;
    }
    bool Logged(const std::string& text) const { return host.LogText().find(text) != std::string::npos; }

    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    std::unique_ptr<Environment> env;
    Rediduduv::TextField* lines = nullptr;
    Rediduduv::TextField* input = nullptr;
    Rediduduv::TextField* dynamic = nullptr;
};

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
