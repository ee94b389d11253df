// Selection and TextSnapshot on a played movie that adds two static texts and a field made from
// static text to the fixture: focus by path, object and null, a field that refuses script focus,
// the focused field's caret and selection, controllers by the extensions switch; the snapshot's
// count, texts, searches, selections, hit tests and run records checked against the glyph
// positions written into the movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "as2/classes/text/TextClassRig.h"
#include "as2/classes/text/TextSnapshotClass.h"
#include "as2/object/ArrayObject.h"
#include "rir/movie/MovieImpl.h"
#include "rir/text/TextField.h"
#include "support/writer/MovieWriterFonts.h"
#include "support/writer/MovieWriterTexts.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

using namespace Rediduduv::Test;

// Font 20 ("Laid", 1024 units to the em, with layout): A, B, C, D, squares 800 units wide.
// Text 21 draws A B C D from x 0 and text 22 D C B A from x 50, glyphs 100 twips apart on the
// baseline 0; text 22 is placed 1000 twips to the right. Field 23 comes from static text.
MovieWriter SnapshotTags() {
    // Codes, advances and glyphs are parallel lists: glyph index 0 is A and 3 is D, and the text
    // records below refer to letters by these indices.
    FontTagSpec font;
    font.name = "Laid";
    font.flags = kTagFontHasLayout;
    for (int i = 0; i < 4; ++i)
        font.glyphs.push_back(SquareGlyph(0, -800, 800));
    font.codes = {'A', 'B', 'C', 'D'};
    font.ascent = 800;
    font.descent = 256;
    font.advances = {1024, 1024, 1024, 1024};
    MovieWriter tags;
    // The font is written before the texts that name it by id 20, and all characters before the
    // tags that place them.
    tags.Tag(TagCode::DefineFont2, DefineFont2Body(TagCode::DefineFont2, 20, font), true);
    // Builds a text with one run. x is the pen position of its first glyph; each pair is a glyph
    // index and the distance in twips to the next pen.
    auto text = [](int16_t x, std::vector<std::pair<uint8_t, int16_t>> glyphs) {
        TextTagContent content;
        content.x1 = 0;
        content.x2 = 200;
        content.y1 = -240;
        content.y2 = 60;
        TextRunRecord run;
        run.fontId = 20;
        run.x = x;
        run.y = 0;
        // 240 twips are 12 pixels, the height that the run records report.
        run.height = 240;
        run.glyphs = std::move(glyphs);
        content.runs = {run};
        return content;
    };
    tags.Tag(11, TextTagBody(11, 21, text(0, {{0, 100}, {1, 100}, {2, 100}, {3, 100}})), true);
    // The reversed order makes the snapshot read "ABCDDCBA". Letters repeat at known places, so a
    // search shows where it started: "DC" is found at 4 and not earlier.
    tags.Tag(11, TextTagBody(11, 22, text(50, {{3, 100}, {2, 100}, {1, 100}, {0, 100}})), true);
    MovieWriter field;
    field.U16(23).Rect(0, 2000, 0, 400);
    // Sixteen flag bits, all clear but index 13. With the flags for optional parts clear, the
    // closing string follows directly.
    for (int i = 0; i < 16; ++i)
        field.Bit(i == 13); // made from static text
    field.String("");
    tags.Tag(37, field);
    PlaceSpec first;
    first.depth = 10;
    first.characterId = 21;
    WritePlaceObject2(tags, first);
    PlaceSpec second;
    second.depth = 11;
    second.characterId = 22;
    MatrixRecord right;
    // 1000 twips plus the run's own 50 put the first glyph at 1050 twips, the 52.5 pixels expected
    // in the run records.
    right.translateX = 1000;
    second.matrix = right;
    WritePlaceObject2(tags, second);
    PlaceSpec frozen;
    frozen.depth = 12;
    frozen.characterId = 23;
    // The name makes the field reachable by path, which the refused setFocus call needs.
    frozen.name = "frozen";
    WritePlaceObject2(tags, frozen);
    return tags;
}

class AS2TextSelection : public ::testing::Test {
protected:
    // Not done in SetUp, because the tests choose the extensions switch themselves. label is null
    // until this has run.
    void Play(bool extensions) {
        ASSERT_TRUE(rig.Play(7, SnapshotTags(), extensions)) << rig.LogText();
        label = dynamic_cast<TextField*>(rig.m.label);
        ASSERT_NE(label, nullptr);
        // Five characters, which gives the selection tests their upper limit of 5.
        ASSERT_TRUE(label->SetTextValue("hello", false));
    }
    Value Selection(const char* method, std::vector<Value> args = {}) {
        Object* selection = rig.calls.Class("Selection");
        // A non-fatal check followed by a guarded call: a missing class is reported as a failure
        // and the caller gets an undefined value instead of a null dereference.
        EXPECT_NE(selection, nullptr);
        return selection ? rig.calls.Call(*rig.env, selection, method, std::move(args)) : Value();
    }
    RIr::InteractiveObject* Focused(uint32_t controller = 0) {
        return rig.m.movie->GetFocusedObject(controller).Get();
    }
    double Number(const char* method, std::vector<Value> args = {}) {
        Value v = Selection(method, std::move(args));
        // The kind is checked as well, so an undefined answer cannot pass for a number.
        EXPECT_EQ(v.GetKind(), Value::kNumber) << method;
        return v.GetNumber();
    }

    TextClassRig rig;
    TextField* label = nullptr;
};

TEST_F(AS2TextSelection, FocusByPathObjectAndNull) {
    Play(false);
    // With nothing focused, the focus is null rather than undefined and the three indices are -1.
    EXPECT_EQ(Selection("getFocus").GetKind(), Value::kNull);
    EXPECT_EQ(Number("getCaretIndex"), -1.0);
    EXPECT_EQ(Number("getBeginIndex"), -1.0);
    EXPECT_EQ(Number("getEndIndex"), -1.0);

    Value set = Selection("setFocus", {rig.Str("menu.button.label")});
    EXPECT_EQ(set.GetKind(), Value::kBoolean);
    EXPECT_TRUE(set.GetBoolean());
    // The cast brings the field to a base class that it shares with the focused object, so the two
    // pointers can be compared.
    EXPECT_EQ(Focused(), static_cast<RIr::DisplayObjectBase*>(label));
    // The path given was relative; the answer is the full path from _level0.
    EXPECT_EQ(rig.Text(Selection("getFocus")), "_level0.menu.button.label");

    // The field's selection: one argument selects all; ends clamped and ordered.
    Selection("setSelection", {Value(1.0)});
    // The single argument 1 is not taken as a start: the selection runs from 0 to 5.
    EXPECT_EQ(Number("getBeginIndex"), 0.0);
    EXPECT_EQ(Number("getEndIndex"), 5.0);
    const struct {
        double begin, end;
        double low, high;
    } ranges[] = {{2, 4, 2, 4}, {4, 2, 2, 4}, {-3, 99, 0, 5}, {3, 3, 3, 3}};
    // The rows cover a plain range, a reversed one (4,2 becomes 2,4), one clamped at both ends
    // (-3,99 becomes 0,5) and an empty one, which reports 3 and 3 rather than -1.
    for (const auto& r : ranges) {
        EXPECT_TRUE(Selection("setSelection", {Value(r.begin), Value(r.end)}).IsUndefined());
        EXPECT_EQ(Number("getBeginIndex"), r.low) << r.begin << "," << r.end;
        EXPECT_EQ(Number("getEndIndex"), r.high) << r.begin << "," << r.end;
    }
    // The script's caret is compared with the field's own, without fixing a position. The next
    // line is still needed, since the two could also agree on -1.
    EXPECT_EQ(Number("getCaretIndex"), double(label->GetCaretIndex()));
    EXPECT_GE(Number("getCaretIndex"), 0.0);

    // A field that refuses script focus: false, the focus stays.
    Value refused = Selection("setFocus", {rig.Str("frozen")});
    EXPECT_EQ(refused.GetKind(), Value::kBoolean);
    EXPECT_FALSE(refused.GetBoolean());
    EXPECT_EQ(Focused(), static_cast<RIr::DisplayObjectBase*>(label));

    // A clip by object: focused, but no caret or selection.
    EXPECT_TRUE(Selection("setFocus", {AS2MovieCalls::Clip(rig.m.menu)}).GetBoolean());
    EXPECT_EQ(rig.Text(Selection("getFocus")), "_level0.menu");
    EXPECT_EQ(Number("getCaretIndex"), -1.0);
    EXPECT_EQ(Number("getBeginIndex"), -1.0);
    // No field has the focus here, so there is no selection to read back; the call just has to be
    // harmless.
    Selection("setSelection", {Value(0.0), Value(1.0)});

    // A path that names nothing, a shape (no script character) and null all remove the focus.
    for (const Value& none : {rig.Str("menu.nowhere"), rig.Str("deco"), Value::Null()}) {
        // The clip is focused again in each round, so that the null focus afterwards must come
        // from the call under test.
        Selection("setFocus", {AS2MovieCalls::Clip(rig.m.menu)});
        ASSERT_NE(Focused(), nullptr);
        // Removing the focus answers true even when the path finds nothing, unlike the field above
        // that refuses focus and answers false.
        EXPECT_TRUE(Selection("setFocus", {none}).GetBoolean()) << rig.Text(none);
        EXPECT_EQ(Focused(), nullptr) << rig.Text(none);
        EXPECT_EQ(Selection("getFocus").GetKind(), Value::kNull);
    }
    // No argument: false, nothing changes.
    Selection("setFocus", {rig.Str("menu.button.label")});
    // A missing argument differs from an explicit null: null removes the focus, while this call
    // leaves it on the field.
    EXPECT_FALSE(Selection("setFocus").GetBoolean());
    EXPECT_EQ(Focused(), static_cast<RIr::DisplayObjectBase*>(label));
}

TEST_F(AS2TextSelection, ControllersOnlyWithTheSwitch) {
    Play(true);
    ASSERT_TRUE(rig.m.movie->SetControllerFocusGroup(1, 1)); // controller 1 focuses on its own
    EXPECT_TRUE(Selection("setFocus", {rig.Str("menu.button.label"), Value(1.0)}).GetBoolean());
    EXPECT_EQ(Focused(1), static_cast<RIr::DisplayObjectBase*>(label));
    // Focus is held per group: giving it to controller 1 leaves controller 0 without any, so
    // getFocus with no argument is null.
    EXPECT_EQ(Focused(0), nullptr);
    EXPECT_EQ(rig.Text(Selection("getFocus", {Value(1.0)})), "_level0.menu.button.label");
    EXPECT_EQ(Selection("getFocus").GetKind(), Value::kNull);
    // The selection natives name the controller third: a single argument 1 still asks controller 0.
    EXPECT_EQ(Number("getBeginIndex", {Value(1.0)}), -1.0);
    Selection("setSelection", {Value(1.0), Value(3.0), Value(1.0)});
    // The two zeros just fill the first places so that the controller comes third. They do not
    // affect the answer, which is the 1 to 3 set for controller 1.
    EXPECT_EQ(Number("getBeginIndex", {Value(0.0), Value(0.0), Value(1.0)}), 1.0);
    EXPECT_EQ(Number("getEndIndex", {Value(0.0), Value(0.0), Value(1.0)}), 3.0);
    // getCaretIndex takes the controller as its first argument, unlike getBeginIndex and
    // getEndIndex.
    EXPECT_GE(Number("getCaretIndex", {Value(1.0)}), 0.0);
    EXPECT_EQ(Number("getCaretIndex"), -1.0);

    // Without the switch the controller arguments are ignored.
    rig.Global()->SetExtensionsEnabled(false);
    // Controller 1 still has the field focused, so null shows that the argument was dropped and
    // controller 0 was asked.
    EXPECT_EQ(Selection("getFocus", {Value(1.0)}).GetKind(), Value::kNull);
    EXPECT_TRUE(Selection("setFocus", {rig.Str("menu.button.label"), Value(1.0)}).GetBoolean());
    EXPECT_EQ(Focused(0), static_cast<RIr::DisplayObjectBase*>(label));
}

class AS2TextSnapshot : public AS2TextSelection {
protected:
    void SetUp() override {
        Play(false);
        snapshot = rig.calls.Call(*rig.env, rig.m.ScriptObject(rig.m.level0), "getTextSnapshot");
        ASSERT_EQ(snapshot.GetKind(), Value::kObject);
        // Data() casts without checking, so the object type has to be settled here.
        ASSERT_EQ(snapshot.GetObject()->GetObjectType(), ObjectType::kTextSnapshot);
    }
    RIr::StaticTextSnapshotData& Data() {
        return static_cast<TextSnapshotObject*>(snapshot.GetObject())->GetData();
    }
    Value On(const char* method, std::vector<Value> args = {}) {
        return rig.On(snapshot, method, std::move(args));
    }
    std::vector<Object*> Runs(double begin, double end) {
        Value runs = On("getTextRunInfo", {Value(begin), Value(end)});
        std::vector<Object*> out;
        if (runs.GetKind() != Value::kObject || runs.GetObject()->GetObjectType() != ObjectType::kArray) {
            // The fatal assertions need a function that returns void, so this helper records the
            // failure and returns an empty list. Callers check the size before indexing.
            ADD_FAILURE() << "no Array";
            return out;
        }
        auto* array = static_cast<ArrayObject*>(runs.GetObject());
        for (int32_t i = 0; i < array->GetLength(); ++i)
            out.push_back(array->GetElement(i)->GetObject());
        // Keeps the array alive for the rest of the test. The returned pointers are raw, and the
        // local value goes away on return.
        kept.push_back(runs);
        return out;
    }
    double Num(Object* o, const char* name) { return rig.Member(o, name).GetNumber(); }

    Value snapshot;
    std::vector<Value> kept;
};

TEST_F(AS2TextSnapshot, CountTextsAndSearches) {
    EXPECT_EQ(On("getCount").ToNumber(rig.env.get()), 8.0);
    // A clip without static texts has an empty snapshot.
    Value empty = rig.calls.Call(*rig.env, rig.m.ScriptObject(rig.m.menu), "getTextSnapshot");
    ASSERT_EQ(empty.GetKind(), Value::kObject);
    EXPECT_EQ(rig.On(empty, "getCount").ToNumber(rig.env.get()), 0.0);

    // The end is exclusive and capped at the count: 2,4 gives "CD" and 6,100 gives "BA". An end at
    // or below the start still reads one character, so 5,5 gives "C" and 7,3 gives "A".
    const struct {
        double begin, end;
        const char* text;
    } texts[] = {
        {0, 8, "ABCDDCBA"}, {5, 5, "C"}, {7, 3, "A"}, {2, 4, "CD"}, {6, 100, "BA"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(rig.Text(On("getText", {Value(t.begin), Value(t.end)})), t.text) << t.begin << "," << t.end;
    EXPECT_TRUE(On("getText", {Value(0.0)}).IsUndefined());

    // The start is inclusive: "A" from 7 is found at 7, while "dc" from 5 misses the match that
    // begins at 4.
    const struct {
        double start;
        const char* text;
        bool caseSensitive;
        double found;
    } finds[] = {
        {0, "dc", false, 4}, {0, "dc", true, -1}, {0, "DC", true, 4}, {5, "dc", false, -1},
        {0, "BA", true, 6},  {7, "A", true, 7},   {0, "", true, -1},
    };
    for (const auto& f : finds)
        EXPECT_EQ(On("findText", {Value(f.start), rig.Str(f.text), Value::Boolean(f.caseSensitive)})
                      .ToNumber(rig.env.get()),
                  f.found)
            << f.text << " from " << f.start;
    // The case flag is required; two arguments give undefined, not a search with a default.
    EXPECT_TRUE(On("findText", {Value(0.0), rig.Str("A")}).IsUndefined());
}

TEST_F(AS2TextSnapshot, SelectionsAndColour) {
    EXPECT_FALSE(On("getSelected", {Value(0.0)}).GetBoolean());
    On("setSelected", {Value(2.0), Value(2.0), Value::Boolean(true)}); // the single character 2
    EXPECT_TRUE(On("getSelected", {Value(0.0)}).GetBoolean());         // up to the count
    EXPECT_TRUE(On("getSelected", {Value(2.0), Value(2.0)}).GetBoolean());
    // An end below the start tests the one character at the start: 3 is not selected though 2 is.
    EXPECT_FALSE(On("getSelected", {Value(3.0), Value(2.0)}).GetBoolean());
    // 0 to 2 covers characters 0 and 1, so the selected character 2 lies just outside.
    EXPECT_FALSE(On("getSelected", {Value(0.0), Value(2.0)}).GetBoolean());
    EXPECT_EQ(rig.Text(On("getSelectedText")), "C");
    On("setSelected", {Value(4.0), Value(6.0), Value::Boolean(true)});
    // Selecting adds to what is already selected. Character 2 stays, and 4 and 5 join it, giving
    // C, D, C.
    EXPECT_EQ(rig.Text(On("getSelectedText")), "CDC");
    On("setSelected", {Value(0.0), Value(8.0), Value::Boolean(false)});
    EXPECT_EQ(rig.Text(On("getSelectedText")), "");
    // Without the third argument nothing is selected, as the empty text on the next line confirms.
    EXPECT_TRUE(On("setSelected", {Value(0.0), Value(8.0)}).IsUndefined());
    EXPECT_EQ(rig.Text(On("getSelectedText")), "");
    EXPECT_TRUE(On("getSelected").IsUndefined());

    On("setSelectColor", {Value(double(0x00FF00))});
    EXPECT_EQ(Data().GetSelectColor(), 0xFF00FF00u);
    // The alpha given is replaced by 0xFF: 0x80112233 is stored as 0xFF112233.
    On("setSelectColor", {Value(double(0x80112233u))});
    EXPECT_EQ(Data().GetSelectColor(), 0xFF112233u);
    On("setSelectColor");
    EXPECT_EQ(Data().GetSelectColor(), 0xFF112233u);
}

TEST_F(AS2TextSnapshot, HitTestsInPixels) {
    // Positions and distances are in pixels of 20 twips. 7.5 is 150 twips, between the pens of B
    // at 100 and C at 200. A distance of 2.5 is 50 twips and bridges the 20-twip gap above the
    // text; 0.5 is 10 twips and does not.
    const struct {
        std::vector<Value> args;
        double index;
    } hits[] = {
        {{Value(7.5), Value(-5.0)}, 1},               // inside B of the first text; no distance given
        {{Value(7.5), Value(-5.0), Value(0.5)}, 1},   //
        {{Value(55.0), Value(-13.0), Value(2.5)}, 4}, // 20 twips above the second text's D
        {{Value(55.0), Value(-13.0), Value(0.5)}, -1},
        {{Value(55.0), Value(-13.0)}, -1},            // distance 0 by default
        {{Value(30.0), Value(-5.0), Value(2.5)}, -1}, // between the texts
    };
    for (const auto& h : hits)
        EXPECT_EQ(On("hitTestTextNearPos", h.args).GetNumber(), h.index) << h.args[0].GetNumber();
    EXPECT_TRUE(On("hitTestTextNearPos", {Value(7.5)}).IsUndefined());
}

TEST_F(AS2TextSnapshot, RunRecordsFollowTheGlyphs) {
    // An empty range gives no records here, whereas getText turns the same kind of range into one
    // character.
    EXPECT_TRUE(Runs(3, 3).empty());
    On("setSelected", {Value(2.0), Value(3.0), Value::Boolean(true)});
    // The end is exclusive, so these are characters 1 to 5: B, C, D of the first text and D, C of
    // the second.
    std::vector<Object*> runs = Runs(1, 6);
    ASSERT_EQ(runs.size(), 5u);
    // Pens in twips: the first text's glyphs at 0, 100, 200, 300; the second's at 1000 + 50, 1150.
    const struct {
        // The index counts from the first character reported in each text, not from the start of
        // its run: B is glyph 1 of the first text but has index 0. It starts again at 0 with the
        // second text.
        int32_t indexInRun;
        double tx;
        bool selected;
    } expected[] = {{0, 5.0, false}, {1, 10.0, true}, {2, 15.0, false}, {0, 52.5, false}, {1, 57.5, false}};
    const std::vector<std::string> order = {"indexInRun", "font",     "color",    "height",   "selected",
                                            "matrix_a",   "matrix_b", "matrix_c", "matrix_d", "matrix_tx",
                                            "matrix_ty",  "corner0x", "corner0y", "corner1x", "corner1y",
                                            "corner2x",   "corner2y", "corner3x", "corner3y"};
    for (size_t i = 0; i < runs.size(); ++i) {
        Object* r = runs[i];
        std::vector<std::string> names = rig.Names(r);
        // Both lists are sorted, so the order of the members is left open, but a missing or extra
        // member fails.
        std::sort(names.begin(), names.end());
        std::vector<std::string> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(names, sorted) << i;
        Value index = rig.Member(r, "indexInRun");
        EXPECT_EQ(index.GetKind(), Value::kInteger) << i;
        EXPECT_EQ(index.GetInteger(), expected[i].indexInRun) << i;
        EXPECT_EQ(rig.Member(r, "selected").GetBoolean(), expected[i].selected) << i;
        EXPECT_EQ(rig.Text(rig.Member(r, "font")), "Laid") << i;
        // 0xFF102030 through single precision: the nearest multiple of 256.
        EXPECT_EQ(Num(r, "color"), 4279246848.0) << i;
        EXPECT_EQ(Num(r, "height"), 12.0) << i;
        // 0.05 is the scale from twips to pixels, held in single precision. It has to be widened
        // from 0.05f, because the double 0.05 is a different number and the comparison is exact.
        EXPECT_EQ(Num(r, "matrix_a"), double(0.05f)) << i;
        EXPECT_EQ(Num(r, "matrix_b"), 0.0) << i;
        EXPECT_EQ(Num(r, "matrix_c"), 0.0) << i;
        EXPECT_EQ(Num(r, "matrix_d"), double(0.05f)) << i;
        // Repeats the single-precision arithmetic to get the same rounding: 52.5 goes back to 1050
        // twips and is then multiplied by 0.05f.
        EXPECT_EQ(Num(r, "matrix_tx"), double(float(expected[i].tx * 20) * 0.05f)) << i;
        // Both texts have their baseline at 0 and are not moved vertically, so the records must
        // agree with the first one.
        EXPECT_EQ(Num(r, "matrix_ty"), Num(runs[0], "matrix_ty")) << i;
        // Bottom-left, bottom-right, top-right, top-left.
        EXPECT_EQ(Num(r, "corner0y"), Num(r, "corner1y")) << i;
        EXPECT_EQ(Num(r, "corner2y"), Num(r, "corner3y")) << i;
        EXPECT_EQ(Num(r, "corner0x"), Num(r, "corner3x")) << i;
        EXPECT_EQ(Num(r, "corner1x"), Num(r, "corner2x")) << i;
        // y grows downwards, so the bottom corners have the larger value.
        EXPECT_GT(Num(r, "corner0y"), Num(r, "corner3y")) << i;
        EXPECT_GT(Num(r, "corner1x"), Num(r, "corner0x")) << i;
    }
    EXPECT_TRUE(On("getTextRunInfo", {Value(1.0)}).IsUndefined());
}

TEST_F(AS2TextSnapshot, AnotherThisIsRefused) {
    Value fn = rig.Member(snapshot.GetObject(), "getCount");
    ASSERT_EQ(fn.GetKind(), Value::kFunction);
    Value plain = rig.New("Object");
    rig.Set(plain.GetObject(), "m", fn);
    // The native method now runs with a plain object as this. It must notice the wrong type,
    // answer undefined and log the error.
    EXPECT_TRUE(rig.On(plain, "m").IsUndefined());
    EXPECT_NE(rig.LogText().find("Error: Null or invalid 'this' is used for a method of TextSnapshot class."),
              std::string::npos);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
