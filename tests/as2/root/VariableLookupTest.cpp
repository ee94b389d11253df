// Variable lookup and target paths on a played script-2 movie (root > menu > button > label, a
// second movie at level 3), seen from the button clip: a table of paths with their values,
// returns and owner outputs worked out by hand from the movie's layout; special names, flags
// and messages; with entries and __resolve; local frames ("arguments", "super"); the name
// cache bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/call/LocalFrame.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/SuperObject.h"
#include "as2/root/AvmCharacter.h"
#include "as2/root/VariableLookup.h"
#include "as2/support/AS2MovieFixture.h"
#include "rir/string/ASStringEntry.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// What an output should hold.
enum class Is { kAny, kNothing, kRoot, kMenu, kButton, kLabel, kLevel3, kObjectA, kTen, kTwenty, kThirty };

// Tests call Play themselves because the SWF version differs from test to test. Play fills level3,
// global, env, messages and objectA for one movie, so none of them may be used before it has run,
// and a second Play needs the old environment and movie gone first.
class AS2Lookup : public ::testing::Test {
protected:
    // Plays the fixture at version, puts the second movie at level 3 and gives the clips the
    // variables x (root 10, menu 20, button 30) and the button an object "a" without "b".
    void Play(uint8_t version) {
        ASSERT_TRUE(m.Play(host, version)) << host.LogText();
        level3 = m.PutSecondMovieAtLevel(host, 3);
        ASSERT_NE(level3, nullptr);
        // The environment targets the button, so relative names start there: "x" reads 30, one
        // step up gives the menu's 20, two steps the root's 10.
        global = m.root->GetGlobalContext();
        env = std::make_unique<Environment>(global, version, m.button);
        messages = AdoptRef(new Rediduduv::Test::RecordingLog);
        env->SetActionLog(messages.Get());
        SetVar(m.level0, "x", Value(10.0));
        SetVar(m.menu, "x", Value(20.0));
        SetVar(m.button, "x", Value(30.0));
        // The new object starts with a reference held by its creator. It is handed back once the
        // Value refers to the object, and from then on the button's member "a" keeps objectA
        // alive.
        objectA = new (global->GetHeap()) Object(global->GetCollector());
        Value a;
        a.SetObject(objectA);
        ReleaseObject(objectA); // the member keeps it
        SetVar(m.button, "a", a);
        // Script warnings go out only for movies with verbose actions.
        m.movie->SetVerboseAction(true);
    }
    // The environment goes first: it was given the log's raw pointer and works on the movie's
    // global context, and both still exist at this point.
    void TearDown() override {
        env.reset();
        messages.Clear();
    }

    // Writes straight to the clip's script object. The string context comes from env, so Play must
    // have made the environment before the first call.
    void SetVar(RIr::DisplayObjectBase* clip, const char* name, const Value& value) {
        ASSERT_TRUE(m.ScriptObject(clip)->SetMemberRaw(env->GetStringContext(), Name(name), value, 0));
    }
    RIr::ASString Name(const char* text) { return global->CreateString(text); }

    // Compares clips by the display object they resolve to, objectA by pointer, and numbers by
    // kind and exact value, so a string "10" is no match for kTen. kAny accepts a value without
    // looking at it.
    bool Matches(const Value& value, Is expected) {
        switch (expected) {
        case Is::kAny:
            return true;
        case Is::kNothing:
            return value.IsUndefined();
        case Is::kRoot:
            return IsObject(value, m.level0);
        case Is::kMenu:
            return IsObject(value, m.menu);
        case Is::kButton:
            return IsObject(value, m.button);
        case Is::kLabel:
            return IsObject(value, m.label);
        case Is::kLevel3:
            return IsObject(value, level3);
        case Is::kObjectA:
            return value.GetKind() == Value::kObject && value.GetObject() == objectA;
        case Is::kTen:
            return value.GetKind() == Value::kNumber && value.GetNumber() == 10.0;
        case Is::kTwenty:
            return value.GetKind() == Value::kNumber && value.GetNumber() == 20.0;
        case Is::kThirty:
            return value.GetKind() == Value::kNumber && value.GetNumber() == 30.0;
        }
        // Reached only by a value outside the enumerators. The switch has no default, which lets a
        // compiler point out an enumerator that was left out.
        return false;
    }
    // The kind is tested before the clip is resolved, so an undefined value does not match even
    // when object is null. Two values that refer to the same clip by different routes do match.
    bool IsObject(const Value& value, RIr::DisplayObjectBase* object) {
        return value.GetKind() == Value::kDisplayObject && value.ToDisplayObject(env.get()) == object;
    }
    // Turns an expected owner into the pointer to compare with. Only the five clips have one;
    // kNothing gives null, and so does kAny, which is therefore no wildcard here.
    RIr::DisplayObjectBase* ObjectOf(Is expected) {
        switch (expected) {
        case Is::kRoot:
            return m.level0;
        case Is::kMenu:
            return m.menu;
        case Is::kButton:
            return m.button;
        case Is::kLabel:
            return m.label;
        case Is::kLevel3:
            return level3;
        default:
            return nullptr;
        }
    }
    // Returns the messages logged since the last call. The list is copied before the log is
    // replaced, and env must be pointed at the new log at once, because it was given the old one
    // as a raw pointer.
    std::vector<Rediduduv::Test::RecordingLog::Message> TakeMessages() {
        auto list = messages->GetMessages();
        messages = AdoptRef(new Rediduduv::Test::RecordingLog);
        env->SetActionLog(messages.Get());
        return list;
    }

    // Declared before m, so it is destroyed after the movie that was played with it.
    AS2MovieHost host;
    AS2FixtureMovie m;
    RIr::DisplayObjContainer* level3 = nullptr;
    GlobalContext* global = nullptr;
    std::unique_ptr<Environment> env;
    Ptr<Rediduduv::Test::RecordingLog> messages;
    // Borrowed: valid as long as the button's member "a" still holds the object.
    Object* objectA = nullptr;
};

// One lookup from the button clip with its expected outcome. The outputs are checked for failing
// lookups too, since a path can fail and still report an owner.
struct PathCase {
    const char* path;
    uint8_t version; // 0: both 6 and 7
    bool returns;
    Is value;
    Is ownerValue;
    Is ownerObject; // the owner display object; kNothing for none
    // Compared only when message is set.
    uint32_t messageType;
    const char* message; // the one message expected, null for none
};

// The types the recorded messages carry: kError for a path that can't be resolved and for a
// property without a getter, kWarning for a single name that isn't found.
constexpr uint32_t kError = 0x34000;
constexpr uint32_t kWarning = 0x6000;

// Two failures that look alike differ here. "a.b" reaches objectA, finds no b, and fails quietly
// with objectA as owner. "a.b.c" needs a member of that missing b, so it has no owner and logs an
// error. Likewise "_level4" is a level name without a movie and stays quiet, while "_level3x" is
// an ordinary unknown name and warns.
const PathCase kPathCases[] = {
    {"/", 0, true, Is::kRoot, Is::kRoot, Is::kRoot, 0, nullptr},
    {"../x", 0, true, Is::kTwenty, Is::kMenu, Is::kNothing, 0, nullptr},
    {"_parent._parent.x", 0, true, Is::kTen, Is::kRoot, Is::kRoot, 0, nullptr},
    {"_PARENT.x", 6, true, Is::kTwenty, Is::kMenu, Is::kMenu, 0, nullptr},
    {"/menu/button:label", 0, true, Is::kLabel, Is::kButton, Is::kLabel, 0, nullptr},
    {"_root.menu.button.label", 0, true, Is::kLabel, Is::kButton, Is::kLabel, 0, nullptr},
    {"a.b", 0, false, Is::kNothing, Is::kObjectA, Is::kNothing, 0, nullptr},
    // A shape is no target: the walk stops at the root that holds it.
    {"_root.deco", 0, false, Is::kNothing, Is::kRoot, Is::kRoot, 0, nullptr},
    {"a.b.c", 0, false, Is::kNothing, Is::kNothing, Is::kNothing, kError,
     " GetVariable failed: can't resolve the path \"a.b.c\""},
    {"x", 0, true, Is::kThirty, Is::kButton, Is::kNothing, 0, nullptr},
    {"_level3", 0, true, Is::kLevel3, Is::kAny, Is::kNothing, 0, nullptr},
    {"_level4", 0, false, Is::kNothing, Is::kAny, Is::kNothing, 0, nullptr},
    {"_level99999999999", 0, false, Is::kNothing, Is::kAny, Is::kNothing, 0, nullptr},
    {"_level3x", 0, false, Is::kNothing, Is::kAny, Is::kNothing, kWarning,
     "GetVariableRaw(\"_level3x\") failed, returning UNDEFINED.\n"},
};

// Runs the table once for each version on a newly played movie, so that nothing one version leaves
// behind, such as bits cached on name entries, reaches the other.
TEST_F(AS2Lookup, PathsResolveFromAClip) {
    for (uint8_t version : {6, 7}) {
        SCOPED_TRACE(version);
        // The environment's stack lives in the movie's heap: it goes before the movie.
        env.reset();
        // Drops the previous round's movie before Play starts the next one. In the first round
        // both this and the reset above act on empty members.
        m = AS2FixtureMovie();
        Play(version);
        for (const PathCase& c : kPathCases) {
            if (c.version && c.version != version)
                continue;
            SCOPED_TRACE(c.path);
            // Both values start undefined, so a row expecting kNothing also holds when the lookup
            // leaves them alone.
            Value value;
            Value ownerValue;
            RIr::DisplayObjectBase* ownerObject = m.label; // must be written
            GetVarRequest request(Name(c.path));
            request.value = &value;
            request.ownerValue = &ownerValue;
            request.ownerDisplayObject = &ownerObject;
            EXPECT_EQ(GetVariable(env.get(), request), c.returns);
            EXPECT_TRUE(Matches(value, c.value));
            EXPECT_TRUE(Matches(ownerValue, c.ownerValue));
            // Plain names never touch the owner display object.
            const bool plain = std::string(c.path).find_first_of(":/.") == std::string::npos;
            // For a plain name the table's ownerObject is not used: the pointer must still be the
            // label it was preset to. For a path it must have been overwritten, with null where
            // the row says kNothing.
            EXPECT_EQ(ownerObject, plain ? m.label : ObjectOf(c.ownerObject));
            // Taken for every row that runs, so a message can't be counted against the next path.
            auto list = TakeMessages();
            if (!c.message) {
                EXPECT_TRUE(list.empty()) << (list.empty() ? "" : list[0].text);
            } else {
                // Fatal, because the two checks below index the first message.
                ASSERT_EQ(list.size(), 1u);
                EXPECT_EQ(list[0].type, c.messageType);
                EXPECT_EQ(list[0].text, c.message);
            }
        }
    }
}

TEST_F(AS2Lookup, DotDotIsRecognisedOnlyAsWrittenAndParentByTheVersionRule) {
    // At version 6 the same path reads the menu's 20, as the table shows. From version 7 names are
    // matched by case, so "_PARENT" is no longer "_parent".
    Play(7);
    Value value;
    GetVarRequest request(Name("_PARENT.x"));
    request.value = &value;
    EXPECT_FALSE(GetVariable(env.get(), request));
    EXPECT_TRUE(value.IsUndefined());
    auto list = TakeMessages();
    // The first component is an unknown plain name, then the path fails.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "GetVariableRaw(\"_PARENT\") failed, returning UNDEFINED.\n");
    EXPECT_EQ(list[1].type, kError);

    // The empty path is the target; "../" climbs like "_parent".
    Value target;
    GetVarRequest empty(Name(""));
    empty.value = &target;
    EXPECT_TRUE(ResolvePath(env.get(), empty));
    EXPECT_TRUE(Matches(target, Is::kButton));
    // Two steps from the button: to the menu, then to the root. The slash at the end adds no
    // further step.
    GetVarRequest up(Name("../../"));
    up.value = &target;
    EXPECT_TRUE(ResolvePath(env.get(), up));
    EXPECT_TRUE(Matches(target, Is::kRoot));
}

// A primitive on the way is read through its wrapper object; it is no owner.
TEST_F(AS2Lookup, MemberStepsOnPrimitivesGoThroughTheirWrappers) {
    Play(7);
    SetVar(m.button, "s", Value::String(Name("hello").GetEntry()));
    SetVar(m.button, "n", Value(2.5));
    struct Case {
        const char* path;
        // A negative number marks a path that must fail. It is also what value starts with, so one
        // comparison covers both cases: "s.length" overwrites -1 with 5, "a.b.c" leaves it.
        double expected;
    } cases[] = {{"s.length", 5}, {"a.b.c", -1}};
    for (const Case& c : cases) {
        Value value = Value(-1.0);
        // Starts as a number, so the check for undefined proves that the lookup cleared it, on
        // success as well as on failure.
        Value owner = Value(1.0);
        GetVarRequest request(Name(c.path));
        request.value = &value;
        request.ownerValue = &owner;
        request.flags = GetVarRequest::kNoFailureLog;
        EXPECT_EQ(ResolvePath(env.get(), request), c.expected >= 0) << c.path;
        EXPECT_EQ(value.ToNumber(env.get()), c.expected) << c.path;
        EXPECT_TRUE(owner.IsUndefined()) << c.path;
    }
    // A number's wrapper answers the Number prototype's methods.
    Value method;
    GetVarRequest request(Name("n.toString"));
    request.value = &method;
    EXPECT_TRUE(ResolvePath(env.get(), request));
    // The path yields the method itself without calling it. A function may be held as either kind,
    // so both are accepted.
    EXPECT_TRUE(method.GetKind() == Value::kFunction || method.GetKind() == Value::kObject);
}

TEST_F(AS2Lookup, SpecialNamesFlagsAndMessages) {
    Play(6);
    // Sets the environment's target for the lookup and leaves it set afterwards. The output is
    // passed by pointer so that a test can see whether a failed lookup touched it.
    auto lookup = [&](RIr::DisplayObjectBase* target, const char* name, uint32_t flags, Value* out) {
        env->SetTarget(target);
        GetVarRequest request(Name(name));
        request.value = out;
        request.flags = flags;
        return GetVariable(env.get(), request);
    };
    Value v;
    // A target variable named "_root" hides the special name; elsewhere it names the root.
    SetVar(m.button, "_root", Value(5.0));
    EXPECT_TRUE(lookup(m.button, "_root", 0, &v));
    EXPECT_EQ(v.GetNumber(), 5.0);
    EXPECT_TRUE(lookup(m.menu, "_root", 0, &v));
    EXPECT_TRUE(Matches(v, Is::kRoot));
    EXPECT_TRUE(lookup(m.menu, "_global", 0, &v));
    EXPECT_EQ(v.GetObject(), global->GetGlobalObject());
    EXPECT_TRUE(lookup(m.menu, "this", 0, &v));
    EXPECT_TRUE(Matches(v, Is::kMenu));
    EXPECT_TRUE(TakeMessages().empty());

    // Flag 2: no special names; flag 1: no "this"; each failure warns once.
    v = Value(1.0);
    // Asked from the menu because the button now has a variable "_root" of its own, which would be
    // found as an ordinary name.
    EXPECT_FALSE(lookup(m.menu, "_root", GetVarRequest::kSkipSpecial, &v));
    EXPECT_FALSE(lookup(m.menu, "this", GetVarRequest::kSkipLocals, &v));
    EXPECT_EQ(v.GetNumber(), 1.0) << "a failed lookup leaves the value";
    auto list = TakeMessages();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].type, kWarning);
    EXPECT_EQ(list[0].text, "GetVariableRaw(\"_root\") failed, returning UNDEFINED.\n");
    EXPECT_EQ(list[1].text, "GetVariableRaw(\"this\") failed, returning UNDEFINED.\n");

    // Flag 4 silences both messages; without the movie's verbose flag the warning stays away.
    EXPECT_FALSE(lookup(m.button, "nothing", GetVarRequest::kNoFailureLog, &v));
    EXPECT_FALSE(lookup(m.button, "a.b.c", GetVarRequest::kNoFailureLog, &v));
    EXPECT_TRUE(TakeMessages().empty());
    // With the flag off, the same lookup without kNoFailureLog still fails but records nothing.
    m.movie->SetVerboseAction(false);
    EXPECT_FALSE(lookup(m.button, "nothing", 0, &v));
    EXPECT_TRUE(TakeMessages().empty());

    // Level names: the prefix ignores case below 7, the digits must end the name.
    struct Level {
        const char* name;
        // kNoSuchLevel means the name has the form of a level but no movie is there. kNotSpecial
        // means it is not read as a level at all and is left to the ordinary name lookup, which is
        // why "_level3x" ends in a warning in the path table.
        SpecialTarget answer;
    } levels[] = {{"_level3", kSpecialResolved},
                  {"_LEVEL3", kSpecialResolved},
                  {"_level0", kSpecialResolved},
                  {"_level2", kNoSuchLevel},
                  {"_level", kNotSpecial},
                  {"_level3x", kNotSpecial},
                  {"_level2147483647", kNoSuchLevel},
                  {"_level2147483648", kNoSuchLevel},
                  {"_level4294967299", kNoSuchLevel},
                  {"_levelx", kNotSpecial}};
    // The calls below go to FindSpecialTarget directly and not through the lambda, which otherwise
    // sets the target.
    env->SetTarget(m.button);
    for (const Level& l : levels) {
        Value out;
        GetVarRequest request(Name(l.name));
        request.value = &out;
        EXPECT_EQ(FindSpecialTarget(env.get(), request), l.answer) << l.name;
    }
}

TEST_F(AS2Lookup, LevelDigitsPastTheLargestLevelNeverWrap) {
    // 4294967299 is 3 modulo 2^32: a wrapped reading would find level 3.
    struct Case {
        const char* text;
        // -1 stands for a text that is no level name, -2 for digits past 2147483647. Keeping them
        // apart is what lets FindSpecialTarget answer kNotSpecial for "_level" but kNoSuchLevel
        // for "_level2147483648".
        int64_t level;
    } cases[] = {{"_level0", 0},           {"_level3", 3},           {"_level2147483647", 2147483647},
                 {"_level2147483648", -2}, {"_level4294967299", -2}, {"_level99999999999", -2},
                 {"_level-1", -1},         {"_level", -1},           {"level3", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseLevelName(c.text, true), c.level) << c.text;
    // The second argument asks for an exact match of the prefix's case; without it "_Level3" is
    // level 3.
    EXPECT_EQ(ParseLevelName("_Level3", true), -1);
    EXPECT_EQ(ParseLevelName("_Level3", false), 3);
}

TEST_F(AS2Lookup, WithEntriesComeFirstAndAMissingOneEndsTheLookup) {
    Play(7);
    // The creating reference is kept until the end of the test, because scope is compared with the
    // owner and stays in the entries for most of it.
    Object* scope = new (global->GetHeap()) Object(global->GetCollector());
    ASSERT_TRUE(scope->SetMemberRaw(env->GetStringContext(), Name("x"), Value(99.0), 0));
    WithEntry entries[2];
    entries[0].displayObject = m.menu;
    // The tag goes with the field that is set: 0 with displayObject, -1 with object.
    entries[0].tag = 0;
    entries[1].object = scope;
    entries[1].tag = -1;
    // The last entry is the innermost. The stack points at the array, so the later changes to
    // entries[1] and count apply to the next lookup.
    WithStack stack{entries, 2};

    auto lookup = [&](const char* name, Value* out, Value* owner) {
        GetVarRequest request(Name(name));
        request.value = out;
        request.ownerValue = owner;
        request.withStack = &stack;
        return GetVariable(env.get(), request);
    };
    Value v, owner;
    EXPECT_TRUE(lookup("x", &v, &owner)); // the innermost entry
    EXPECT_EQ(v.GetNumber(), 99.0);
    EXPECT_EQ(owner.GetObject(), scope);
    stack.count = 1; // only the menu clip
    EXPECT_TRUE(lookup("x", &v, &owner));
    EXPECT_EQ(v.GetNumber(), 20.0);
    EXPECT_TRUE(Matches(owner, Is::kMenu));
    // "_parent" first starts from the innermost display-object entry.
    EXPECT_TRUE(lookup("_parent.x", &v, &owner));
    // The menu's parent is the root, hence 10. Starting from the target button would have given
    // the menu's 20.
    EXPECT_EQ(v.GetNumber(), 10.0);
    // An entry without object ends the lookup: the target's x is not reached.
    entries[1].object = nullptr;
    stack.count = 2;
    v = Value(1.0);
    EXPECT_FALSE(lookup("x", &v, &owner));
    // Neither the menu entry's 20 nor the target's 30 was taken, although both come after the
    // empty entry in the search.
    EXPECT_EQ(v.GetNumber(), 1.0);
    EXPECT_EQ(entries[1].GetObjectInterface(), nullptr);
    EXPECT_EQ(entries[0].GetObjectInterface(), m.ScriptObject(m.menu)->GetInterface());
    ReleaseObject(scope);
}

// Answers "resolved " followed by its first argument, so a test can read back which name the
// handler was asked for. Called without arguments it leaves the result alone.
void EchoName(const FnCall& call) {
    const Value* name = call.Arg(0);
    if (name)
        call.result->SetString(
            call.env->GetGlobalContext()
                ->CreateString((std::string("resolved ") + name->ToString(call.env).ToCStr()).c_str())
                .GetEntry());
}

TEST_F(AS2Lookup, MissingNamesGoToTheNearestResolveHandler) {
    Play(7);
    auto* handler = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), &EchoName);
    Value fn;
    fn.SetObject(handler);
    ReleaseObject(handler);
    // Set on the global object, so it catches a name that neither the target clip nor anything
    // after it in the search has.
    ASSERT_TRUE(global->GetGlobalObject()->SetMember(env.get(), Name("__resolve"), fn, 0));
    Value v;
    GetVarRequest request(Name("missing"));
    request.value = &v;
    EXPECT_TRUE(GetVariable(env.get(), request));
    EXPECT_STREQ(v.ToString(env.get()).ToCStr(), "resolved missing");
    // Members in paths too, from the object the walk stands on.
    ASSERT_TRUE(objectA->SetMember(env.get(), Name("__resolve"), fn, 0));
    // The handler is given the missing member, "anything", and not the whole path.
    GetVarRequest path(Name("a.anything"));
    path.value = &v;
    EXPECT_TRUE(GetVariable(env.get(), path));
    EXPECT_STREQ(v.ToString(env.get()).ToCStr(), "resolved anything");
    // A name answered by a handler counts as found, so no failure is logged.
    EXPECT_TRUE(TakeMessages().empty());
}

void AnswerFortyTwo(const FnCall& call) {
    call.result->SetNumber(42.0);
}

TEST_F(AS2Lookup, PropertiesInPathsRunTheirGetters) {
    Play(7);
    const StringContext& st = env->GetStringContext();
    auto* withGetter = new (global->GetHeap()) Property(global->GetCollector());
    auto* getter = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), &AnswerFortyTwo);
    // The property now refers to the getter, so the creator's reference can be given back.
    withGetter->getter = FunctionRef(getter);
    ReleaseObject(getter);
    auto* withoutGetter = new (global->GetHeap()) Property(global->GetCollector());
    Value p;
    p.SetProperty(withGetter);
    // The property itself is stored as the member's value. Reading "a.answer" then gives what the
    // getter returns, 42, and not the property.
    ASSERT_TRUE(objectA->SetMemberRaw(st, Name("answer"), p, 0));
    p.SetProperty(withoutGetter);
    ASSERT_TRUE(objectA->SetMemberRaw(st, Name("broken"), p, 0));
    // p still refers to the second property. Once it is cleared and the creating references are
    // released, the members of objectA are what keeps both alive.
    p.SetUndefined();
    ReleaseCollectable(withGetter);
    ReleaseCollectable(withoutGetter);

    Value v;
    GetVarRequest answer(Name("a.answer"));
    answer.value = &v;
    EXPECT_TRUE(GetVariable(env.get(), answer));
    EXPECT_EQ(v.GetNumber(), 42.0);
    EXPECT_TRUE(TakeMessages().empty());
    // Without a getter the walk stays on the object that holds the property.
    GetVarRequest broken(Name("a.broken"));
    broken.value = &v;
    // The lookup counts as successful even though an error is logged.
    EXPECT_TRUE(GetVariable(env.get(), broken));
    EXPECT_TRUE(Matches(v, Is::kObjectA));
    auto list = TakeMessages();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].type, kError);
    EXPECT_EQ(list[0].text, "Getter method is null.");
}

TEST_F(AS2Lookup, ArgumentsOfANestedFrameAreItsOwn) {
    Play(6);
    // Arguments are pushed last to first, so the first one ends on top: pushing 2 and then 1 makes
    // the call (1, 2), with 1 at outerFirst and 2 at outerFirst - 1.
    ValueStack& stack = env->GetStack();
    // Outer call (1, 2), inner call (3): argument i lies at first - i.
    ASSERT_TRUE(stack.Push(Value(2.0)) && stack.Push(Value(1.0)));
    const uint32_t outerFirst = stack.GetTopIndex();
    ASSERT_TRUE(stack.Push(Value(3.0)));
    const uint32_t innerFirst = stack.GetTopIndex();

    // A frame takes its enclosing scope, its argument count and the stack index of its first
    // argument. The inner frame has the outer one as its scope, which is how it can see "shared".
    auto* outer = new (global->GetHeap()) LocalFrame(global->GetCollector(), nullptr, 2, outerFirst);
    auto* inner = new (global->GetHeap()) LocalFrame(global->GetCollector(), outer, 1, innerFirst);
    Value callee = Value(7.0);
    inner->SetCallee(callee);
    ASSERT_TRUE(outer->SetVariable(env->GetStringContext(), Name("shared"), Value(5.0)));
    env->PushLocalFrame(outer);
    env->PushLocalFrame(inner);
    ReleaseObject(outer);
    ReleaseObject(inner);

    auto read = [&](const char* name, Value* out) {
        GetVarRequest request(Name(name));
        request.value = out;
        return GetVariable(env.get(), request);
    };
    Value args;
    ASSERT_TRUE(read("arguments", &args));
    auto* array = dynamic_cast<ArrayObject*>(args.ToObject(env.get()));
    ASSERT_NE(array, nullptr);
    // One argument, although three values lie on the stack: the frame's own count decides.
    ASSERT_EQ(array->GetLength(), 1);
    EXPECT_EQ(array->GetElement(0)->GetNumber(), 3.0);
    Value member;
    ASSERT_TRUE(array->FindMember(env->GetStringContext(), Name("callee"), &member));
    EXPECT_EQ(member.GetNumber(), 7.0);
    EXPECT_EQ(member.GetMemberFlags(), 7);
    // The array has a "caller" member even though the test set none; only its flags are checked.
    ASSERT_TRUE(array->FindMember(env->GetStringContext(), Name("caller"), &member));
    EXPECT_EQ(member.GetMemberFlags(), 7);
    // Kept in the frame: a second read is the same array.
    Value again;
    ASSERT_TRUE(read("ARGUMENTS", &again)); // SWF 6: any case
    EXPECT_EQ(again.ToObject(env.get()), array);
    // Other locals come down the scope chain.
    Value shared;
    ASSERT_TRUE(read("shared", &shared));
    EXPECT_EQ(shared.GetNumber(), 5.0);

    // Back in the outer call: its own two arguments.
    env->PopLocalFrame();
    // The inner call's 3 still lies on top of the stack, but the outer frame reads from its own
    // first index, so it gets 1 and 2.
    ASSERT_TRUE(read("arguments", &args));
    auto* outerArray = dynamic_cast<ArrayObject*>(args.ToObject(env.get()));
    ASSERT_NE(outerArray, nullptr);
    ASSERT_EQ(outerArray->GetLength(), 2);
    EXPECT_EQ(outerArray->GetElement(0)->GetNumber(), 1.0);
    EXPECT_EQ(outerArray->GetElement(1)->GetNumber(), 2.0);
    env->PopLocalFrame();
    // Removes the three pushed arguments, after both frames that refer to them by index have been
    // popped.
    stack.Drop(3);

    // Below SWF 5 "arguments" is an ordinary name.
    Environment env4(global, 4, m.button);
    // A frame is pushed so that the failure below comes from the version and not from the lack of
    // a call.
    auto* frame = new (global->GetHeap()) LocalFrame(global->GetCollector(), nullptr, 0, 0);
    env4.PushLocalFrame(frame);
    ReleaseObject(frame);
    Value none;
    GetVarRequest old(Name("arguments"));
    old.value = &none;
    old.flags = GetVarRequest::kNoFailureLog;
    EXPECT_FALSE(GetVariable(&env4, old));
}

// The super object is put together from the frame: prototype and constructor come from its super
// source, the object it acts on from its local "this".
TEST_F(AS2Lookup, SuperFromSwf6) {
    Play(6);
    const StringContext& st = env->GetStringContext();
    // The source's prototype and constructor, and the object the call runs on.
    Object* proto = new (global->GetHeap()) Object(global->GetCollector());
    Object* source = new (global->GetHeap()) Object(global->GetCollector());
    Object* self = new (global->GetHeap()) Object(global->GetCollector());
    auto* ctor = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), &EchoName);
    ASSERT_TRUE(source->SetPrototype(st, proto));
    ASSERT_TRUE(source->SetConstructorMember(st, FunctionRef(ctor)));

    // The movie is played at 6 both times; only the environment's version changes, and that is
    // what decides whether "super" is special.
    for (uint8_t version : {5, 6}) {
        Environment local(global, version, m.button);
        auto* frame = new (global->GetHeap()) LocalFrame(global->GetCollector(), nullptr, 0, 0);
        frame->SetSuperSource(source);
        Value thisValue;
        thisValue.SetObject(self);
        ASSERT_TRUE(frame->SetVariable(local.GetStringContext(), Name("this"), thisValue));
        local.PushLocalFrame(frame);
        ReleaseObject(frame);
        Value super;
        GetVarRequest request(Name("super"));
        request.value = &super;
        request.flags = GetVarRequest::kNoFailureLog;
        const bool found = GetVariable(&local, request);
        if (version == 5) {
            EXPECT_FALSE(found); // an ordinary name there
            continue;
        }
        ASSERT_TRUE(found);
        // The three checks below tie the made object to proto, self and ctor, three separate
        // objects, so a mix-up between them would show.
        auto* made = dynamic_cast<SuperObject*>(super.ToObject(&local));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetSuperPrototype(), proto);
        EXPECT_EQ(made->GetSuperThis(), self->GetInterface());
        EXPECT_EQ(made->GetSuperConstructor().function, ctor);
        // "super" is never inherited by an inner function.
        auto* inner = new (global->GetHeap()) LocalFrame(global->GetCollector(), frame, 0, 0);
        // This frame's scope is the outer frame. An ordinary local is found through that link, as
        // "shared" is in the test above, but "super" is not.
        local.PushLocalFrame(inner);
        ReleaseObject(inner);
        Value innerSuper;
        GetVarRequest again(Name("super"));
        again.value = &innerSuper;
        again.flags = GetVarRequest::kNoFailureLog;
        EXPECT_FALSE(GetVariable(&local, again));
    }
    // Released after the loop because each round builds its frame from the same objects.
    ReleaseObject(ctor);
    ReleaseObject(self);
    ReleaseObject(source);
    ReleaseObject(proto);
}

TEST_F(AS2Lookup, NameEntriesRememberTheScan) {
    Play(7);
    // The scanned bit records that a name was searched for path separators, the plain bit that
    // none were found. A path therefore gets only the first.
    const uint32_t kPlain = RIr::ASStringEntry::kFlagPlainName;
    const uint32_t kScanned = RIr::ASStringEntry::kFlagPathScanned;
    Value v;
    RIr::ASString plain = Name("score");
    RIr::ASString path = Name("_parent.x");
    EXPECT_EQ(plain.GetEntry()->hashFlags & (kPlain | kScanned), 0u);
    GetVarRequest first(plain);
    first.value = &v;
    first.flags = GetVarRequest::kNoFailureLog;
    // The result is ignored: no "score" exists, and the lookup is made for the bits it leaves on
    // the entry.
    GetVariable(env.get(), first);
    EXPECT_EQ(plain.GetEntry()->hashFlags & (kPlain | kScanned), kPlain | kScanned);
    GetVarRequest walk(path);
    walk.value = &v;
    EXPECT_TRUE(GetVariable(env.get(), walk));
    EXPECT_EQ(path.GetEntry()->hashFlags & (kPlain | kScanned), kScanned);

    // A name marked plain is not searched again: "_parent.x" then reads as one plain name.
    SetVar(m.button, "_parent.x", Value(77.0));
    // Set by hand on an entry already known to be a path, to show that the bit is trusted without
    // looking at the text: the result is the button's 77 and not the menu's 20.
    path.GetEntry()->hashFlags |= kPlain;
    EXPECT_TRUE(GetVariable(env.get(), walk));
    EXPECT_EQ(v.GetNumber(), 77.0);

    // An entry freed and reused for another text starts without the bits.
    RIr::ASStringEntry* entry = nullptr;
    {
        // A text used nowhere else in the test. The request is declared in the same block, so both
        // are gone at its end and the entry can be freed. After that, entry may be compared but
        // not read.
        RIr::ASString once = Name("only.once.here");
        entry = once.GetEntry();
        GetVarRequest r(once);
        r.value = &v;
        r.flags = GetVarRequest::kNoFailureLog;
        GetVariable(env.get(), r);
        ASSERT_NE(entry->hashFlags & kScanned, 0u);
    }
    RIr::ASString reused = Name("fresh");
    // Fatal, because on any other entry the check that follows would say nothing about reuse.
    ASSERT_EQ(reused.GetEntry(), entry) << "the pool takes the last freed entry first";
    EXPECT_EQ(reused.GetEntry()->hashFlags & (kPlain | kScanned), 0u);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
