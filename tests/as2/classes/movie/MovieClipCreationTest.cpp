// MovieClip creation and removal on played movies of SWF 5 and 6: attachMovie of an exported
// symbol (depth range and its warning, the init object only with exactly four arguments, the
// version rule of the result), createEmptyMovieClip, createTextField with its geometry,
// duplicateMovieClip beside the clip, and removeMovieClip refused below depth 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "rir/display/Sprite.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

using Rediduduv::Test::MovieWriter;

// An empty one-frame clip (id 20) exported as "sym".
MovieWriter ExportTags() {
    MovieWriter empty;
    empty.ShowFrame().End();
    MovieWriter tags;
    tags.DefineSprite(20, 1, empty);
    tags.ExportAssets({{20, "sym"}});
    return tags;
}

class AS2MovieClipCreation : public ::testing::TestWithParam<uint8_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m.Play(host, GetParam(), ExportTags())) << host.LogText();
        calls.SetGlobal(m.root->GetGlobalContext());
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), GetParam(), m.level0);
    }
    Value On(RIr::DisplayObjectBase* clip, const char* method, std::vector<Value> args = {}) {
        return calls.Call(*env, m.ScriptObject(clip), method, std::move(args));
    }
    RIr::DisplayObjectBase* At(int32_t scriptDepth) { return m.level0->GetChildAtDepth(scriptDepth + 16384); }
    std::string NameAt(int32_t scriptDepth) {
        RIr::DisplayObjectBase* child = At(scriptDepth);
        return child && child->IsDisplayObject() ? static_cast<RIr::DisplayObject*>(child)->GetName().ToCStr()
                                                 : "<none>";
    }
    Value Member(RIr::DisplayObjectBase* object, const char* name) {
        Value v;
        if (Object* o = m.ScriptObject(object))
            o->GetMemberRaw(env->GetStringContext(), calls.Name(name), &v);
        return v;
    }
    bool Logged(const std::string& text) { return host.LogText().find(text) != std::string::npos; }
    bool Modern() const { return GetParam() >= 6; }

    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    std::unique_ptr<Environment> env;
};

TEST_P(AS2MovieClipCreation, AttachMovie) {
    Value init = calls.New(*env, "Object");
    init.GetObject()->SetMember(env.get(), calls.Name("v"), Value(7.0), 0);

    Value made = On(m.level0, "attachMovie", {calls.Str("sym"), calls.Str("s1"), Value(5.0), init});
    ASSERT_NE(dynamic_cast<RIr::Sprite*>(At(5)), nullptr);
    EXPECT_EQ(NameAt(5), "s1");
    EXPECT_EQ(Member(At(5), "v").ToNumber(env.get()), 7);
    // SWF 5 makes the clip but answers undefined.
    if (Modern())
        EXPECT_EQ(made.ToDisplayObject(env.get()), At(5));
    else
        EXPECT_TRUE(made.IsUndefined());

    // Five arguments: no init object.
    On(m.level0, "attachMovie", {calls.Str("sym"), calls.Str("s2"), Value(6.0), init, Value(1.0)});
    ASSERT_NE(At(6), nullptr);
    EXPECT_TRUE(Member(At(6), "v").IsUndefined());

    // The lowest depth works; one below it warns with the internal depth.
    On(m.level0, "attachMovie", {calls.Str("sym"), calls.Str("low"), Value(-16384.0)});
    EXPECT_EQ(NameAt(-16384), "low");
    EXPECT_TRUE(
        On(m.level0, "attachMovie", {calls.Str("sym"), calls.Str("lower"), Value(-16385.0)}).IsUndefined());
    EXPECT_TRUE(Logged("_level0.attachMovie(\"sym\") failed - depth (-1) must be >= 0"));
    EXPECT_TRUE(On(m.level0, "attachMovie", {calls.Str("nope"), calls.Str("x"), Value(8.0)}).IsUndefined());
    EXPECT_TRUE(Logged("_level0.attachMovie() failed - export name \"nope\" is not found."));
    EXPECT_EQ(At(8), nullptr);
    // Two arguments: nothing.
    On(m.level0, "attachMovie", {calls.Str("sym"), calls.Str("y")});
    EXPECT_EQ(m.level0->GetChildAtDepth(16384), nullptr);
}

TEST_P(AS2MovieClipCreation, EmptyClipsTextFieldsAndDuplicates) {
    Value empty = On(m.level0, "createEmptyMovieClip", {calls.Str("e"), Value(3.0)});
    auto* e = dynamic_cast<RIr::Sprite*>(At(3));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(NameAt(3), "e");
    EXPECT_EQ(empty.ToDisplayObject(env.get()), e); // in every version
    EXPECT_EQ(On(e, "getDepth").ToInt32(env.get()), 3);
    // Past the largest depth: nothing, no message.
    const size_t children = m.level0->GetDisplayList().GetCount();
    EXPECT_TRUE(
        On(m.level0, "createEmptyMovieClip", {calls.Str("far"), Value(double(0x7EFFFFFD - 16384 + 1))})
            .IsUndefined());
    EXPECT_EQ(m.level0->GetDisplayList().GetCount(), children);

    // A text field at (10, 20), 100 x 30 pixels; five arguments make nothing.
    On(m.level0, "createTextField", {calls.Str("t5"), Value(4.0), Value(1.0), Value(1.0), Value(1.0)});
    EXPECT_EQ(At(4), nullptr);
    Value field = On(m.level0, "createTextField",
                     {calls.Str("t"), Value(4.0), Value(10.0), Value(20.0), Value(100.0), Value(30.0)});
    ASSERT_NE(At(4), nullptr);
    EXPECT_EQ(field.ToDisplayObject(env.get()), At(4));
    EXPECT_EQ(At(4)->GetMatrix().Tx(), 200.0f);
    EXPECT_EQ(At(4)->GetMatrix().Ty(), 400.0f);

    // The menu copied beside itself with its matrix; the init object only with three arguments.
    Value init = calls.New(*env, "Object");
    init.GetObject()->SetMember(env.get(), calls.Name("w"), calls.Str("yes"), 0);
    Value copy = On(m.menu, "duplicateMovieClip", {calls.Str("menu2"), Value(10.0), init});
    RIr::DisplayObjectBase* menu2 = At(10);
    ASSERT_NE(dynamic_cast<RIr::Sprite*>(menu2), nullptr);
    EXPECT_EQ(NameAt(10), "menu2");
    EXPECT_EQ(calls.Text(*env, Member(menu2, "w")), "yes");
    if (Modern())
        EXPECT_EQ(copy.ToDisplayObject(env.get()), menu2);
    else
        EXPECT_TRUE(copy.IsUndefined());
    On(m.menu, "duplicateMovieClip", {calls.Str("menu3"), Value(11.0), init, Value(1.0)});
    ASSERT_NE(At(11), nullptr);
    EXPECT_TRUE(Member(At(11), "w").IsUndefined());
    // The root has no parent sprite: nothing.
    On(m.level0, "duplicateMovieClip", {calls.Str("root2"), Value(12.0)});
    EXPECT_EQ(At(12), nullptr);
}

// Clips made inside the clip made last (the same empty-clip character at every level, an exported
// symbol in between) nest as deep as a script goes: the bounds of a square in the deepest come
// through every level, and the removal of the top unloads them all.
TEST_P(AS2MovieClipCreation, ClipsNestInsideEachOtherAsDeepAsAScriptGoes) {
    for (const int kLevels : {1000, 10000}) {
        RIr::DisplayObjectBase* deepest = m.level0;
        for (int i = 1; i <= kLevels; ++i) {
            Value made = i == 4 ? On(deepest, "attachMovie", {calls.Str("sym"), calls.Str("s"), Value(1.0)})
                                : On(deepest, "createEmptyMovieClip", {calls.Str("c"), Value(1.0)});
            RIr::DisplayObjectBase* next = made.ToDisplayObject(env.get());
            if (!next && i == 4 && !Modern()) // attachMovie answers nothing before version 6
                next = static_cast<RIr::Sprite*>(deepest)->GetChildAtDepth(16385);
            ASSERT_NE(next, nullptr) << kLevels << " " << i;
            ASSERT_EQ(next->GetParent(), deepest);
            deepest = next;
        }
        int levels = 0;
        for (const RIr::DisplayObjectBase* o = deepest; o != m.level0; o = o->GetParent())
            ++levels;
        EXPECT_EQ(levels, kLevels);
        // A square drawn in the deepest clip: the bounds walk goes through every level.
        On(deepest, "beginFill", {Value(255.0)});
        On(deepest, "moveTo", {Value(10.0), Value(20.0)});
        On(deepest, "lineTo", {Value(30.0), Value(20.0)});
        On(deepest, "lineTo", {Value(30.0), Value(40.0)});
        On(deepest, "lineTo", {Value(10.0), Value(40.0)});
        On(deepest, "lineTo", {Value(10.0), Value(20.0)});
        On(deepest, "endFill");
        RIr::DisplayObjectBase* top = At(1);
        ASSERT_NE(top, nullptr);
        Value bounds = On(top, "getBounds");
        Object* box = bounds.GetObject();
        ASSERT_NE(box, nullptr);
        const char* names[] = {"xMin", "xMax", "yMin", "yMax"};
        const double expected[] = {10, 30, 20, 40};
        for (int i = 0; i < 4; ++i) {
            Value v;
            box->GetMemberRaw(env->GetStringContext(), calls.Name(names[i]), &v);
            EXPECT_EQ(v.ToNumber(env.get()), expected[i]) << names[i];
        }
        Ptr<RIr::DisplayObjectBase> watch(deepest);
        On(top, "removeMovieClip");
        EXPECT_EQ(At(1), nullptr);
        EXPECT_TRUE(watch->IsUnloaded()) << kLevels;
    }
}

TEST_P(AS2MovieClipCreation, AttachAudioNeedsItsArgument) {
    env->SetActionLog(host.log.Get());
    EXPECT_TRUE(On(m.menu, "attachAudio").IsUndefined());
    EXPECT_TRUE(Logged("menu.attachAudio() needs one Argument"));
    // No video player here: an object changes nothing.
    EXPECT_TRUE(On(m.menu, "attachAudio", {calls.New(*env, "Object")}).IsUndefined());
}

TEST_P(AS2MovieClipCreation, RemoveOnlyAtScriptDepths) {
    On(m.level0, "createEmptyMovieClip", {calls.Str("e"), Value(0.0)});
    ASSERT_NE(At(0), nullptr);
    On(At(0), "removeMovieClip");
    EXPECT_EQ(At(0), nullptr);
    // The menu was placed by the timeline (script depth -16383): refused with a warning.
    On(m.menu, "removeMovieClip");
    EXPECT_EQ(m.level0->GetChildAtDepth(1), m.menu);
    EXPECT_TRUE(Logged("menu.removeMovieClip() failed - depth must be >= 0"));
}

INSTANTIATE_TEST_SUITE_P(Versions, AS2MovieClipCreation, ::testing::Values(uint8_t(5), uint8_t(6)));

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
