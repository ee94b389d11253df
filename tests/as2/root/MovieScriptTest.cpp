// Script natives on a played SWF 6 movie under the script-2 support: interval timers fired by
// the movie's advance in the environment of the creating code's root clip or of the clip whose
// method they call (a removed clip stops its timer), and ExternalInterface handing the host
// managed values (objects, arrays, clips, strings that outlive the call) and keeping the
// callbacks scripts register.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/GlobalFunctions.h"
#include "as2/object/FunctionObject.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "as2/value/Value.h"
#include "rir/display/DisplayObject.h"
#include "rir/script/Value.h"
#include "rir/state/StateSetImpl.h"
#include "rir/string/ASStringEntry.h"
#include "support/fakes/FakeExternalInterfaceHandler.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// What a recording native saw at each call.
struct Seen {
    RIr::DisplayObjectBase* target;
    ObjectInterface* self;
    std::string args;
};
std::vector<Seen> seen;

void Record(const FnCall& call) {
    std::string args;
    for (int32_t i = 0; i < call.argCount; ++i)
        args += (i ? "," : "") + std::string(call.Arg(i)->ToString(call.env).ToCStr());
    seen.push_back({call.env->GetTarget(), call.thisObject, args});
}

class AS2MovieScript : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        ASSERT_TRUE(m.Play(host, 6)) << host.LogText();
        global = m.root->GetGlobalContext();
        calls.SetGlobal(global);
    }
    void TearDown() override {
        seen.clear();
        if (m.movie)
            m.movie->GetImpl()->SetState(RIr::kStateExternalInterface, nullptr);
    }

    RIr::ASString Name(const char* text) { return calls.Name(text); }
    Value Str(const char* text) { return calls.Str(text); }
    Value Recorder() {
        auto* fn = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), Record);
        Value v;
        v.SetFunction(FunctionRef(fn));
        ReleaseObject(fn);
        return v;
    }
    static Value Clip(RIr::DisplayObjectBase* object) { return AS2MovieCalls::Clip(object); }
    Value Call(Environment& env, Object* holder, const char* name, std::vector<Value> args) {
        return calls.Call(env, holder, name, std::move(args));
    }
    Object* Class(const char* name) { return calls.Class(name); }
    void Advance(float seconds) { m.movie->Advance(seconds, 0, false); }

    AS2MovieHost host;
    AS2FixtureMovie m;
    GlobalContext* global = nullptr;
    AS2MovieCalls calls;
};

TEST_F(AS2MovieScript, IntervalFiresFromTheAdvanceInTheRootClipsEnvironment) {
    // Made by code running in a nested clip: the timer runs at the root of that clip's movie.
    Environment env(global, 6, m.button);
    Value id = Call(env, nullptr, "setInterval", {Recorder(), Value(100.0), Str("a"), Value(2.0)});
    ASSERT_EQ(id.GetKind(), Value::kNumber);
    Advance(0.0625f); // 62.5 ms
    EXPECT_TRUE(seen.empty());
    Advance(0.1875f); // 250 ms: due at 100, once; next on the grid at 300
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, m.level0);
    EXPECT_EQ(seen[0].self, nullptr);
    EXPECT_EQ(seen[0].args, "a,2");
    Advance(0.03125f); // 281.25 ms
    EXPECT_EQ(seen.size(), 1u);
    Advance(0.03125f); // 312.5 ms
    EXPECT_EQ(seen.size(), 2u);
    Call(env, nullptr, "clearInterval", {id});
    Advance(0.5f);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(AS2MovieScript, ClipMethodTimerRunsOnTheClipUntilItIsRemoved) {
    Object* button = m.ScriptObject(m.button);
    ASSERT_NE(button, nullptr);
    Environment env(global, 6, m.level0);
    ASSERT_TRUE(button->SetMember(&env, Name("tick"), Recorder(), 0));
    Call(env, nullptr, "setInterval", {Clip(m.button), Str("tick"), Value(50.0), Str("x")});
    // A method the clip lacks: nothing called, the timer kept.
    Call(env, nullptr, "setInterval", {Clip(m.menu), Str("tock"), Value(50.0)});
    Advance(0.0625f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, m.button);
    EXPECT_EQ(seen[0].self, button->GetInterface());
    EXPECT_EQ(seen[0].args, "x");
    Advance(0.0625f);
    EXPECT_EQ(seen.size(), 2u);
    // The clip goes: its timer stops; the method put on the menu later is still found.
    m.menu->RemoveDisplayObjectAtDepth(1, 3);
    ASSERT_TRUE(m.ScriptObject(m.menu)->SetMember(&env, Name("tock"), Recorder(), 0));
    Advance(0.0625f);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].target, m.menu);
    Advance(0.0625f);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(AS2MovieScript, ExternalCallHandsManagedValues) {
    Ptr<Rediduduv::Test::FakeExternalInterfaceHandler> handler =
        MakePtr<Rediduduv::Test::FakeExternalInterfaceHandler>();
    m.movie->GetImpl()->SetState(RIr::kStateExternalInterface, handler.Get());
    Environment env(global, 6, m.level0);
    Object* external = Class("ExternalInterface");
    ASSERT_NE(external, nullptr);
    Value object = calls.New(env, "Object");
    Value array = calls.New(env, "Array");
    ASSERT_EQ(object.GetKind(), Value::kObject);
    ASSERT_EQ(array.GetKind(), Value::kObject);

    // The host answers with the first object it was given.
    Call(env, external, "call",
         {Str("f"), Value(1.0), Str("a"), Value::Boolean(true), Value::Null(), Value(), object, array,
          Clip(m.menu)});
    ASSERT_EQ(handler->calls.size(), 1u);
    std::vector<RIr::Value>& args = handler->calls[0].args;
    const uint32_t expected[] = {5, 6, 2, 1, 0, 8, 9, 10};
    ASSERT_EQ(args.size(), std::size(expected));
    for (size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(args[i].GetType(), expected[i]) << "argument " << i;
    // The host's copies keep what they refer to after the call.
    m.root->ForceCollectGarbage(0);
    EXPECT_STREQ(args[1].GetString(), "a");
    EXPECT_EQ(args[5].GetPayload(), uint64_t(uintptr_t(object.GetObject())));
    EXPECT_EQ(args[7].GetPayload(),
              uint64_t(uintptr_t(static_cast<RIr::DisplayObject*>(m.menu)->GetHandle())));
    String text;
    args[5].GetObjectInterface()->ToString(text, args[5]);
    EXPECT_STREQ(text.ToCStr(), "[object Object]");

    // An object the host hands back is the script's own object again.
    RIr::Value back = args[5];
    handler->answer = &back;
    Value answer = Call(env, external, "call", {Str("g")});
    ASSERT_EQ(answer.GetKind(), Value::kObject);
    EXPECT_EQ(answer.GetObject(), object.GetObject());

    // A type the host asks for: a number as text, a text as wide characters.
    RIr::Value asked;
    asked.SetConvertRequest(RIr::Value::kStringW);
    m.root->ToHostValue(&env, Str("h\xC3\xA9"), &asked);
    ASSERT_EQ(asked.GetType(), uint32_t(RIr::Value::kStringW));
    EXPECT_EQ(std::u16string(asked.GetStringW()), u"h\u00e9");
    asked.SetConvertRequest(RIr::Value::kString);
    m.root->ToHostValue(&env, Value(2.5), &asked);
    EXPECT_STREQ(asked.GetString(), "2.5");
    asked.SetConvertRequest(RIr::Value::kUInt);
    m.root->ToHostValue(&env, Value(-1.0), &asked);
    EXPECT_EQ(asked.GetUInt(), 0xFFFFFFFFu);
}

TEST_F(AS2MovieScript, AddCallbackKeepsOneRecordPerName) {
    Environment env(global, 6, m.level0);
    Object* external = Class("ExternalInterface");
    ASSERT_NE(external, nullptr);
    Value first = Recorder();
    Value second = Recorder();
    EXPECT_TRUE(Call(env, external, "addCallback", {Str("go"), Value::Null()}).IsUndefined());
    EXPECT_EQ(m.root->FindExternalCallback(Name("go")), nullptr);

    Value holder = calls.New(env, "Object");
    Value r = Call(env, external, "addCallback", {Str("go"), holder, first});
    EXPECT_TRUE(r.GetKind() == Value::kBoolean && r.GetBoolean());
    const ExternalCallback* callback = m.root->FindExternalCallback(Name("go"));
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(callback->instance, holder.GetObject());
    EXPECT_EQ(callback->display, nullptr);
    EXPECT_EQ(callback->method.function, first.GetFunction().function);

    // Again with a clip and another function: the record is replaced.
    Call(env, external, "addCallback", {Str("go"), Clip(m.menu), second});
    callback = m.root->FindExternalCallback(Name("go"));
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(callback->instance, nullptr);
    EXPECT_EQ(callback->display, static_cast<RIr::DisplayObject*>(m.menu)->GetHandle());
    EXPECT_EQ(callback->method.function, second.GetFunction().function);
    // Names are case-sensitive; a value that is no function registers an empty one.
    EXPECT_EQ(m.root->FindExternalCallback(Name("Go")), nullptr);
    Call(env, external, "addCallback", {Str("Go"), Value::Null(), Value(3.0)});
    callback = m.root->FindExternalCallback(Name("Go"));
    ASSERT_NE(callback, nullptr);
    EXPECT_TRUE(callback->method.IsEmpty());
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
