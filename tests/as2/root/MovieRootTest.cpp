// The script-2 movie root on written movies: the support state makes movies whose clips carry
// script objects, levels and targets are found from the root, the standard members reach the
// display objects, handles of removed clips lead nowhere, the host's variables go through paths,
// and action tags still meet the "not installed" path with the state present.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "as2/call/Environment.h"
#include "as2/object/DisplayGlue.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/AS2Support.h"
#include "as2/root/AvmSprite.h"
#include "as2/root/VariableLookup.h"
#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "as2/value/Value.h"
#include "kernel/string/String.h"
#include "render/math/Cxform.h"
#include "rir/display/DisplayObject.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/script/Value.h"
#include "rir/state/LogState.h"
#include "rir/string/ASStringPool.h"
#include "support/RecordingLog.h"
#include "support/writer/MovieWriterButtons.h"
#include "support/writer/MovieWriterControlTags.h"
#include "support/writer/MovieWriterTimeline.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

class AS2Root : public ::testing::Test {
protected:
    // The object writes its path into the string passed in, and the result is copied to a
    // std::string so that gtest can compare and print it. The object must not be null.
    static std::string PathOf(RIr::DisplayObjectBase* object) {
        String path;
        object->GetAbsolutePath(&path);
        return path.ToCStr();
    }

    // One host serves every movie a test plays, and gtest builds a new fixture, and so a new host,
    // for each test.
    AS2MovieHost host;
};

// Plays a version 6 and a version 7 movie on the same host and checks the links between each
// display object, its glue, its script object and its handle.
TEST_F(AS2Root, WrittenMoviePlaysWithScriptObjectsForItsClips) {
    EXPECT_EQ(host.support->GetStateType(), RIr::kStateAS2Support);
    EXPECT_EQ(host.support->GetScriptVersion(), 1);
    // The script version reported stays 1 for both movies, while the root's GetVersion follows the
    // version of the file.
    for (uint8_t version : {6, 7}) {
        AS2FixtureMovie m;
        ASSERT_TRUE(m.Play(host, version)) << host.LogText();
        EXPECT_EQ(m.root->GetAVMVersion(), 1);
        EXPECT_EQ(m.movie->GetAVMVersion(), 1);
        EXPECT_EQ(m.root->GetVersion(), version);
        // The support state has to make the level's root as its own sprite class, since plain
        // display sprites would not do here.
        EXPECT_NE(dynamic_cast<AS2Sprite*>(m.level0), nullptr);

        struct Expect {
            RIr::DisplayObjectBase* object;
            ObjectType type;
            // Tells whether script may hold the object as a character. The shape deco has a script
            // object all the same, but is no script character.
            bool scriptCharacter;
            const char* path;
        } expects[] = {
            {m.level0, ObjectType::kMovieClip, true, "_level0"},
            {m.menu, ObjectType::kMovieClip, true, "_level0.menu"},
            {m.button, ObjectType::kMovieClip, true, "_level0.menu.button"},
            {m.label, ObjectType::kTextField, true, "_level0.menu.button.label"},
            {m.deco, ObjectType::kOtherDisplayObject, false, "_level0.deco"},
            {m.go, ObjectType::kDisplayObject, true, "_level0.go"},
        };
        for (const Expect& e : expects) {
            // The way to script goes from the display object to its glue and from there to the
            // script object. Each step is also checked backwards, so that neither end points at
            // something else.
            DisplayGlue* glue = DisplayGlue::FromDisplayObject(e.object);
            ASSERT_NE(glue, nullptr) << e.path;
            EXPECT_EQ(glue->GetDisplayObject(), e.object);
            EXPECT_EQ(glue->IsScriptCharacter(), e.scriptCharacter) << e.path;
            Object* object = glue->GetScriptObject();
            ASSERT_NE(object, nullptr) << e.path;
            EXPECT_EQ(object->GetObjectType(), e.type) << e.path;
            EXPECT_EQ(object->GetBoundDisplayObject(), e.object) << e.path;
            EXPECT_EQ(glue->GetScriptObject(), object) << "made once";
            EXPECT_EQ(PathOf(e.object), e.path);
            // The handle that script values keep carries the same path.
            ASSERT_TRUE(e.object->IsDisplayObject());
            EXPECT_STREQ(static_cast<RIr::DisplayObject*>(e.object)->GetHandle()->GetPath().ToCStr(), e.path);
        }
        // Values: a display-object value reaches the script object; ToCharacter only script characters.
        Environment env(m.root->GetGlobalContext(), version, m.button);
        Value v;
        // The value is given the display object itself. ToObject then leads to the script object
        // that the glue made, not to a second one.
        v.SetCharacter(m.menu);
        EXPECT_EQ(v.GetKind(), Value::kDisplayObject);
        EXPECT_EQ(v.ToObject(&env), m.ScriptObject(m.menu));
        EXPECT_EQ(ToCharacter(v, &env), m.menu);
        // The shape has a script object, as checked above, and yet ToCharacter gives null for it,
        // as it does for a number.
        v.SetCharacter(m.deco);
        EXPECT_EQ(ToCharacter(v, &env), nullptr);
        EXPECT_EQ(ToCharacter(Value(1.0), &env), nullptr);
    }
}

TEST_F(AS2Root, LevelsAndTargetsAreFoundFromTheRoot) {
    AS2FixtureMovie m;
    ASSERT_TRUE(m.Play(host, 6)) << host.LogText();
    // A second movie at level 3 gives a target outside level 0's tree, which can only be reached
    // by its level name.
    RIr::DisplayObjContainer* level3 = m.PutSecondMovieAtLevel(host, 3);
    ASSERT_NE(level3, nullptr) << host.LogText();
    EXPECT_EQ(m.root->FindLevel(0), m.level0);
    EXPECT_EQ(m.root->FindLevel(3), level3);
    EXPECT_EQ(m.root->FindLevel(4), nullptr);
    // A negative number must be answered with null like an empty level, and not be used as an
    // index.
    EXPECT_EQ(m.root->FindLevel(-1), nullptr);
    EXPECT_EQ(PathOf(level3), "_level3");

    // Slash, colon and dot paths lead to the same clips, and a path without a level name starts at
    // level 0. The shape deco has an absolute path of its own, but the walk gives null for it.
    struct Case {
        const char* path;
        RIr::DisplayObjectBase* expected;
    } cases[] = {
        {"_level0.menu.button", m.button},
        {"/menu/button:label", m.label},
        {"menu.button.label", m.label},
        {"_LEVEL0.MENU", m.menu}, // SWF 6 names ignore case
        {"_level3", level3},
        {"_level4", nullptr},
        {"menu.nothing", nullptr},
        {"deco", nullptr}, // shapes are no targets
        {"go", m.go},
        {"/go", m.go},
        {"", m.level0}, // the empty path names the walk's start
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.root->FindTargetFromRoot(c.path), c.expected) << c.path;
}

// The root hands out the movie's log and its script memory, each with a reference for the
// caller; frames advance with nothing to run and leave the clips and their objects as they were.
TEST_F(AS2Root, TheRootHandsOutTheMoviesLogAndMemoryAndAdvancesQuietly) {
    AS2FixtureMovie m;
    ASSERT_TRUE(m.Play(host, 6)) << host.LogText();
    // AdoptRef takes over the reference that came with the pointer without adding another, so the
    // count is level again when the Ptr goes away.
    Ptr<RIr::LogState> log = AdoptRef(m.root->GetLogState());
    Ptr<RIr::LogState> movieLog = AdoptRef(m.movie->GetLogState());
    EXPECT_EQ(log.Get(), movieLog.Get());
    Ptr<RIr::MemoryContext> memory = AdoptRef(m.root->GetMemoryContext());
    EXPECT_EQ(memory.Get(), m.root->GetMovieMemory());

    Object* menu = m.ScriptObject(m.menu);
    // Counted before the frames run, so that any line logged by Advance shows up as a difference.
    const size_t lines = host.log->GetMessages().size();
    for (int frame = 0; frame < 3; ++frame)
        m.movie->Advance(0.1f, 0, false);
    EXPECT_EQ(host.log->GetMessages().size(), lines) << host.LogText();
    EXPECT_EQ(m.root->FindLevel(0), m.level0);
    EXPECT_EQ(m.level0->GetChildAtDepth(1), m.menu);
    // The same pointer as before: advancing must not make a new script object for a clip that
    // already has one.
    EXPECT_EQ(m.ScriptObject(m.menu), menu);
}

TEST_F(AS2Root, StandardMembersReachTheDisplayObject) {
    AS2FixtureMovie m;
    ASSERT_TRUE(m.Play(host, 6)) << host.LogText();
    // The version given here decides how names are compared. The movie is version 6, so letter
    // case is ignored in all the reads up to the last block.
    Environment env(m.root->GetGlobalContext(), 6, m.button);
    const StringContext& st = env.GetStringContext();
    GlobalContext* global = m.root->GetGlobalContext();
    Object* button = m.ScriptObject(m.button);
    Object* deco = m.ScriptObject(m.deco);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(deco, nullptr);

    // Notes a test failure when the member is not found but still returns a number, so the
    // remaining reads go on.
    auto read = [&](Object* object, const char* name) {
        Value out;
        EXPECT_TRUE(object->GetMember(&env, global->CreateString(name), &out)) << name;
        return out.ToNumber(&env);
    };
    // The placement put the button at (600, 200) twips; the square is 2000 twips wide.
    EXPECT_DOUBLE_EQ(read(button, "_x"), 30.0);
    // Script sees pixels while the placement holds twips, twenty to a pixel: 200 / 20 = 10.
    EXPECT_DOUBLE_EQ(read(button, "_y"), 10.0);
    EXPECT_DOUBLE_EQ(read(button, "_X"), 30.0); // SWF 6: any case
    // The width follows from the square in the same way: 2000 / 20 = 100 pixels.
    EXPECT_DOUBLE_EQ(read(deco, "_width"), 100.0);
    EXPECT_DOUBLE_EQ(read(deco, "_height"), 100.0);

    EXPECT_TRUE(button->SetMember(&env, global->CreateString("_x"), Value(45.0), 0));
    // Writing goes the other way: 45 pixels times 20 are 900 twips in the matrix, where M[0][3] is
    // the x translation.
    EXPECT_FLOAT_EQ(m.button->GetMatrix().M[0][3], 900.0f);
    EXPECT_TRUE(deco->SetMember(&env, global->CreateString("_width"), Value(50.0), 0));
    // The width of a shape is changed through its scale, here to half of the 100 read above, so
    // the result is compared with a small tolerance.
    EXPECT_NEAR(m.deco->GetWidth(), 50.0, 1e-6);
    // NaN leaves the geometry alone; the member table never sees standard names.
    EXPECT_TRUE(button->SetMember(&env, global->CreateString("_y"), Value(std::nan("")), 0));
    // Still the 200 twips of the placement. The set was accepted, as it answered true, but the NaN
    // never reached the matrix.
    EXPECT_FLOAT_EQ(m.button->GetMatrix().M[1][3], 200.0f);
    Value raw;
    EXPECT_FALSE(button->FindMember(st, global->CreateString("_x"), &raw));

    // Through the glue directly, by index.
    DisplayGlue* glue = DisplayGlue::FromDisplayObject(m.button);
    EXPECT_TRUE(glue->SetStandardMember(&env, DisplayGlue::kMemberY, Value(12.5), false));
    EXPECT_DOUBLE_EQ(m.button->GetY(), 12.5);
    // The glue answers false for an index that it does not set, which lets the caller tell this
    // from a member that was written.
    EXPECT_FALSE(glue->SetStandardMember(&env, 3, Value(1.0), false));

    // SWF 7 compares exactly: "_X" is an ordinary member there.
    Environment env7(global, 7, m.button);
    Value none;
    // The button and its context are the same as before, and only the environment's version
    // differs. The rule for letter case thus comes from the environment and not from the object.
    EXPECT_FALSE(button->GetMember(&env7, global->CreateString("_X"), &none));
}

// A value keeps a handle and not the clip itself, so after the removal each way from the value
// back to the clip has to end in null.
TEST_F(AS2Root, HandleOfARemovedClipLeadsNowhere) {
    AS2FixtureMovie m;
    ASSERT_TRUE(m.Play(host, 6)) << host.LogText();
    Environment env(m.root->GetGlobalContext(), 6, m.level0);
    Value held;
    held.SetCharacter(m.button);
    // Shows that the value does reach the clip while it is there, or the null results further down
    // would prove nothing.
    ASSERT_EQ(held.ToDisplayObject(&env), m.button);
    Object* script = m.ScriptObject(m.button);
    // Keeps the script object alive past the removal of its clip, since it is read afterwards. The
    // matching release is below.
    AddRefObject(script);

    m.menu->RemoveDisplayObjectAtDepth(1, 3);
    // The fixture's pointers to the button and to the label inside it are cleared, because both
    // went with the removal and must not be used again.
    m.button = nullptr;
    m.label = nullptr;
    EXPECT_EQ(held.ToDisplayObject(&env), nullptr);
    EXPECT_EQ(ToCharacter(held, &env), nullptr);
    EXPECT_EQ(held.ToObject(&env), nullptr);
    // The link from script object to display object is cut as well, although the script object
    // lives on through the reference taken above.
    EXPECT_EQ(script->GetBoundDisplayObject(), nullptr);
    // The standard names are plain members of an unbound object.
    Value x;
    // No plain member called _x was ever stored on this object, so the lookup now finds nothing.
    EXPECT_FALSE(script->GetMember(&env, m.root->GetGlobalContext()->CreateString("_x"), &x));
    ReleaseObject(script);

    Value out;
    GetVarRequest request(m.root->GetGlobalContext()->CreateString("_root.menu.button"));
    request.value = &out;
    // The failure is expected here, so the flag keeps it from being reported in the log.
    request.flags = GetVarRequest::kNoFailureLog;
    EXPECT_FALSE(ResolvePath(&env, request));
    EXPECT_EQ(m.root->FindTargetFromRoot("_level0.menu.button"), nullptr);
}

// Color bound to a clip of the played movie by path, by the clip or by its script object; once
// the clip is removed and gone every method does nothing.
TEST_F(AS2Root, ColorFollowsAClipUntilItIsRemoved) {
    AS2FixtureMovie m;
    ASSERT_TRUE(m.Play(host, 6)) << host.LogText();
    GlobalContext* global = m.root->GetGlobalContext();
    Environment env(global, 6, m.level0);
    // A log of its own for this environment, so that the check at the end sees what the calls made
    // here wrote and nothing from the host's log.
    Ptr<Rediduduv::Test::RecordingLog> messages = AdoptRef(new Rediduduv::Test::RecordingLog);
    env.SetActionLog(messages.Get());
    AS2MovieCalls calls(global);
    Value script;
    script.SetObject(m.ScriptObject(m.button));
    // Three ways to name one clip: by path, by the clip and by its script object. All three must
    // end at the same color transform.
    const Value colors[3] = {calls.New(env, "Color", {calls.Str("menu.button")}),
                             calls.New(env, "Color", {AS2MovieCalls::Clip(m.button)}),
                             calls.New(env, "Color", {script})};
    // The order matters: the last color set, 0x0000FF, is the one that the transform check after
    // the loop expects.
    const int32_t rgb[3] = {0x102030, 0xFF8000, 0x0000FF};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(colors[i].GetKind(), Value::kObject) << i;
        calls.Call(env, colors[i].GetObject(), "setRGB", {Value(double(rgb[i]))});
        // Every color reads the one clip's transform.
        for (const Value& color : colors)
            EXPECT_EQ(calls.Call(env, color.GetObject(), "getRGB").ToNumber(&env), rgb[i]) << i;
    }
    // setRGB clears the three color multipliers, keeps the alpha multiplier at 1 and puts the
    // color in the added part. For 0x0000FF that is red 0, green 0 and blue 255 * 0.003921569,
    // which is about 1.
    const Render::Cxform blue(0, 0, 0, 1, 0, 0, 255 * 0.003921569f, 0);
    EXPECT_EQ(m.button->GetCxform(), blue);
    // The parent clip must keep the default transform, as the color belongs to the button alone.
    EXPECT_EQ(m.menu->GetCxform(), Render::Cxform());

    // Lets go of the test's own value for the button's script object, so that this variable does
    // not keep it alive once the clip is removed.
    script.SetUndefined();
    m.menu->RemoveDisplayObjectAtDepth(1, 3);
    m.button = nullptr;
    m.label = nullptr;
    // An argument that setTransform could really apply, so doing nothing is down to the missing
    // clip and not to an empty call. The same object is passed to all four methods to keep the
    // loop simple.
    Value half = calls.New(env, "Object");
    ASSERT_TRUE(half.GetObject()->SetMemberRaw(env.GetStringContext(), calls.Name("ra"), Value(50.0), 0));
    for (const Value& color : colors) {
        for (const char* method : {"getRGB", "getTransform", "setRGB", "setTransform"})
            EXPECT_TRUE(calls.Call(env, color.GetObject(), method, {half}).IsUndefined()) << method;
    }
    // The calls on a removed clip are silent too: no result and no message.
    EXPECT_TRUE(messages->GetMessages().empty());
    // The parent is checked once more, so that nothing set after the removal has landed on it
    // instead.
    EXPECT_EQ(m.menu->GetCxform(), Render::Cxform());
}

TEST_F(AS2Root, HostVariablesGoThroughPaths) {
    AS2FixtureMovie m;
    ASSERT_TRUE(m.Play(host, 6)) << host.LogText();
    GlobalContext* global = m.root->GetGlobalContext();
    Environment env(global, 6, m.level0);

    EXPECT_TRUE(m.movie->SetVariable("_global.rirPlayer", RIr::Value::CString("test player")));
    Value stored;
    // Read straight from the global object's member table, so that the path writing is not checked
    // with the path reading that is tested further down.
    ASSERT_TRUE(global->GetGlobalObject()->GetMemberRaw(env.GetStringContext(),
                                                        global->CreateString("rirPlayer"), &stored));
    EXPECT_STREQ(stored.ToString(&env).ToCStr(), "test player");

    // The part before the last dot is walked as a path to the clip that holds the variable, and
    // the last part is the name stored there. Without a path, as in the next call, the variable
    // goes to level 0.
    EXPECT_TRUE(m.root->SetVariable("menu.button.score", RIr::Value::Int(7), RIr::MovieRoot::kSetVarNormal));
    EXPECT_TRUE(m.root->SetVariable("top", RIr::Value::Boolean(true), RIr::MovieRoot::kSetVarNormal));
    Value score;
    ASSERT_TRUE(m.ScriptObject(m.button)->GetMemberRaw(env.GetStringContext(), global->CreateString("score"),
                                                       &score));
    // Stored as an Int by the host and seen by script as a number, which is why the reads below
    // expect Number(7.0).
    EXPECT_EQ(score.ToNumber(&env), 7.0);

    // The score is read back once in slash form and once from _root. The last row has no clip on
    // its way, so the read must answer false.
    struct Read {
        const char* path;
        bool found;
        RIr::Value expected;
    } reads[] = {
        {"_global.rirPlayer", true, RIr::Value::CString("test player")},
        {"/menu/button:score", true, RIr::Value::Number(7.0)},
        {"_root.menu.button.score", true, RIr::Value::Number(7.0)},
        {"top", true, RIr::Value::Boolean(true)},
        {"menu.nothing.score", false, RIr::Value()},
    };
    for (const Read& r : reads) {
        RIr::Value out;
        EXPECT_EQ(m.root->GetVariable(&out, r.path), r.found) << r.path;
        if (!r.found)
            continue;
        // The type is checked before the content for texts and booleans, since the getter has to
        // match the kind of value held. What is left is compared as a number.
        if (r.expected.GetType() == RIr::Value::kString) {
            ASSERT_EQ(out.GetType(), RIr::Value::kString) << r.path;
            EXPECT_STREQ(out.GetString(), r.expected.GetString()) << r.path;
        } else if (r.expected.GetType() == RIr::Value::kBoolean) {
            EXPECT_EQ(out.GetType(), RIr::Value::kBoolean) << r.path;
            EXPECT_EQ(out.GetBool(), r.expected.GetBool()) << r.path;
        } else {
            EXPECT_EQ(out.GetNumber(), r.expected.GetNumber()) << r.path;
        }
    }
    // No holder, or a value script-2 cannot take here: refused.
    EXPECT_FALSE(m.root->SetVariable("nowhere.x", RIr::Value::Int(1), RIr::MovieRoot::kSetVarNormal));
    // A plain name was accepted at this same place with "top", so it is the wide string that gets
    // refused here and not the path.
    RIr::Value wide = RIr::Value::WideString(u"w");
    EXPECT_FALSE(m.root->SetVariable("w", wide, RIr::MovieRoot::kSetVarNormal));
}

// A movie's context knows the classes of the library, each built when first read.
TEST_F(AS2Root, TheMoviesContextHasTheClassLibrary) {
    AS2FixtureMovie m;
    ASSERT_TRUE(m.Play(host, 7)) << host.LogText();
    GlobalContext* global = m.root->GetGlobalContext();
    Environment env(global, 7, m.level0);
    // The last name is the counter-check: it must not be found, which shows that the test can tell
    // a class from a missing one.
    for (const char* name : {"Object", "Array", "Math", "Date", "Color", "AsBroadcaster", "Key", "Mouse",
                             "ExternalInterface", "parseInt", "setInterval", "NoSuchClass"}) {
        Value v;
        RIr::ASString key = global->CreateString(name);
        // Asks the context to build the class before the global object is read. The result is not
        // looked at, because the member's kind below decides.
        global->ResolveClass(key.GetEntry());
        global->GetGlobalObject()->GetMember(&env, key, &v);
        // The list mixes plain objects such as Math with functions such as parseInt, so either
        // kind counts as present.
        const bool isClass = v.GetKind() == Value::kObject || v.GetKind() == Value::kFunction;
        EXPECT_EQ(isClass, std::string(name) != "NoSuchClass") << name;
    }
}

// The state is there but has no action-tag operation: every tag that carries script-2 actions
// keeps its refusal, and the rest of the movie plays.
TEST_F(AS2Root, ActionTagsStillMeetTheNotInstalledPath) {
    // Collects the extra tags that Play adds to the fixture's movie, one for each loader whose
    // refusal is looked for below.
    MovieWriter actions;
    Rediduduv::Test::WriteDoAction(actions, {0x00});
    Rediduduv::Test::WriteDoInitAction(actions, 3, {0x00});
    Rediduduv::Test::PlaceSpec withClipActions;
    // The place and remove tags in this test all work on depth 9, so one look at that depth at the
    // end covers the placements.
    withClipActions.depth = 9;
    withClipActions.characterId = 1;
    withClipActions.clipActions = true;
    Rediduduv::Test::WritePlaceObject2(actions, withClipActions);
    Rediduduv::Test::WritePlaceObject3(actions, withClipActions);
    Rediduduv::Test::WriteRemoveObject(actions, 1, 9);
    Rediduduv::Test::WriteRemoveObject2(actions, 9);
    Rediduduv::Test::ButtonRecordSpec face;
    // A button is a special case: its message says that the actions are skipped, where the others
    // say that the whole tag is.
    Rediduduv::Test::DefineButton2(actions, 20, false, {face}, {0, 0, 7, 0});
    AS2FixtureMovie m;
    // Play has to succeed in spite of the refusals, because a skipped tag must not stop the
    // loading of the rest.
    ASSERT_TRUE(m.Play(host, 6, actions)) << host.LogText();
    const std::string text = host.LogText();
    // Each message is searched for on its own, so the order in which the loaders logged them does
    // not matter.
    for (const char* refusal : {"RIr_DoActionLoader - AS2 support is not installed. Tag is skipped.",
                                "RIr_DoInitActionLoader - AS2 support is not installed. Tag is skipped.",
                                "RIr_PlaceObject2Loader - AS2 support is not installed. Tag is skipped.",
                                "RIr_PlaceObject3Loader - AS2 support is not installed. Tag is skipped.",
                                "RIr_RemoveObjectLoader - AS2 support is not installed. Tag is skipped.",
                                "RIr_RemoveObject2Loader - AS2 support is not installed. Tag is skipped.",
                                "RIr_ButtonLoader - AS2 support is not installed. Actions are skipped."})
        EXPECT_NE(text.find(refusal), std::string::npos) << refusal << "\n" << text;
    // The skipped place tags must leave no clip behind, not even one without its actions.
    EXPECT_EQ(m.level0->GetChildAtDepth(9), nullptr);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
