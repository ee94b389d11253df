// AsBroadcaster: initialize, duplicate adds, removal from the end, and a broadcast that walks the
// listeners present at its start whatever its handlers do to the list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as2/classes/Broadcaster.h"
#include "as2/classes/CoreClassRig.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::AS2::Test::RigNative;

namespace {

struct BroadcastRig : CoreRig {
    BroadcastRig() { RegisterBroadcasterClass(&global); }
    // A new object made a broadcaster by the script method.
    Value NewBroadcaster() {
        Value b = New("Object");
        Call(Global("AsBroadcaster"), "initialize", {b});
        return b;
    }
    int32_t ListenerCount(const Value& b) {
        Value list = Get(b.GetObject(), "_listeners");
        EXPECT_EQ(list.GetKind(), Value::kObject);
        return static_cast<ArrayObject*>(list.GetObject())->GetLength();
    }
    // Gives o a method name that records "tag(args)" into calls.
    void Listen(const Value& o, const char* name, std::string tag, std::vector<std::string>* calls,
                std::function<void()> also = nullptr) {
        Object* self = o.GetObject();
        RigNative* fn = Native([this, self, tag, calls, also](const FnCall& call) {
            EXPECT_EQ(call.thisObject, self);
            std::string entry = tag + "(";
            for (int32_t i = 0; i < call.argCount; ++i)
                entry += (i ? "," : "") + Text(*call.Arg(i));
            calls->push_back(entry + ")");
            if (also)
                also();
        });
        Set(self, name, Rig::Obj(fn));
        ReleaseObject(fn);
    }
};

} // namespace

TEST(AS2Broadcaster, InitializeAddAndRemove) {
    BroadcastRig rig;
    Value b = rig.NewBroadcaster();
    Object* bo = b.GetObject();
    // The members are there and hidden.
    for (const char* name : {"_listeners", "addListener", "removeListener", "broadcastMessage"}) {
        Value member;
        ASSERT_TRUE(bo->FindMember(rig.st, rig.Name(name), &member)) << name;
        EXPECT_EQ(member.GetMemberFlags() & Value::kDontEnum, Value::kDontEnum) << name;
    }
    Value l1 = rig.New("Object");
    Value l2 = rig.New("Object");
    EXPECT_TRUE(rig.Call(b, "addListener", {l1}).GetBoolean());
    EXPECT_TRUE(rig.Call(b, "addListener", {l1}).GetBoolean()); // true, but still one entry
    EXPECT_EQ(rig.ListenerCount(b), 1);
    EXPECT_TRUE(rig.Call(b, "addListener", {l2}).GetBoolean());
    EXPECT_EQ(rig.ListenerCount(b), 2);
    EXPECT_TRUE(rig.Call(b, "addListener", {}).IsUndefined());

    // Two entries of l1 by hand: [l1, l2, l1]; removal takes the last first.
    auto* list = static_cast<ArrayObject*>(rig.Get(bo, "_listeners").GetObject());
    ASSERT_TRUE(list->PushBack(l1));
    EXPECT_TRUE(rig.Call(b, "removeListener", {l1}).GetBoolean());
    ASSERT_EQ(list->GetLength(), 2);
    EXPECT_EQ(list->GetElement(0)->GetObject(), l1.GetObject());
    EXPECT_EQ(list->GetElement(1)->GetObject(), l2.GetObject());
    EXPECT_TRUE(rig.Call(b, "removeListener", {l1}).GetBoolean());
    EXPECT_FALSE(rig.Call(b, "removeListener", {l1}).GetBoolean());
    EXPECT_EQ(rig.ListenerCount(b), 1);

    // A second initialize empties the list.
    rig.Call(rig.Global("AsBroadcaster"), "initialize", {b});
    EXPECT_EQ(rig.ListenerCount(b), 0);
    // Without the list: add answers true and adds nothing, remove answers false.
    ASSERT_TRUE(bo->DeleteMember(rig.st, rig.Name("_listeners")));
    EXPECT_TRUE(rig.Call(b, "addListener", {l1}).GetBoolean());
    EXPECT_FALSE(rig.Call(b, "removeListener", {l1}).GetBoolean());
}

TEST(AS2Broadcaster, BroadcastWalksTheListAsItWasAtTheStart) {
    BroadcastRig rig;
    Value b = rig.NewBroadcaster();
    Value a = rig.New("Object");
    Value c = rig.New("Object");
    Value d = rig.New("Object");
    Value late = rig.New("Object");
    Value silent = rig.New("Object"); // no such method: skipped
    std::vector<std::string> calls;
    rig.Listen(a, "onX", "a", &calls);
    // c removes itself and adds late during the broadcast.
    rig.Listen(c, "onX", "c", &calls, [&] {
        rig.Call(b, "removeListener", {c});
        rig.Call(b, "addListener", {late});
    });
    rig.Listen(d, "onX", "d", &calls);
    rig.Listen(late, "onX", "late", &calls);
    rig.Set(silent.GetObject(), "onX", Rig::Num(3));
    for (const Value& l : {a, silent, c, d})
        rig.Call(b, "addListener", {l});

    EXPECT_TRUE(rig.Call(b, "broadcastMessage", {rig.Str("onX"), Rig::Num(1), rig.Str("two")}).IsUndefined());
    EXPECT_EQ(calls, (std::vector<std::string>{"a(1,two)", "c(1,two)", "d(1,two)"}));
    // The next broadcast sees the change.
    calls.clear();
    rig.Call(b, "broadcastMessage", {rig.Str("onX")});
    EXPECT_EQ(calls, (std::vector<std::string>{"a()", "d()", "late()"}));
    // The native form with arguments on the stack.
    calls.clear();
    ASSERT_TRUE(rig.env.Push(Rig::Num(9)));
    EXPECT_TRUE(BroadcastMessage(&rig.env, b.GetObject(), rig.Name("onX"), 1, rig.env.GetStack().GetTopIndex()));
    rig.env.Drop(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"a(9)", "d(9)", "late(9)"}));
    EXPECT_FALSE(BroadcastMessage(&rig.env, nullptr, rig.Name("onX"), 0, 0));
}

// The inert method sets: exactly the listed names, each callable with any arguments and answering
// undefined without touching its object.
TEST(AS2Broadcaster, InertMethodSetsOnlyMakeTheNamesCallable) {
    struct Case {
        const char* className;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"Mouse", {"addListener", "removeListener", "show", "hide"}},
        {"Key", {"addListener", "getAscii", "getCode", "isDown", "isToggled", "removeListener"}},
        {"AsBroadcaster", {"addListener", "removeListener", "broadcastMessage"}},
        {"Selection",
         {"addListener", "broadcastMessage", "getBeginIndex", "getCaretIndex", "getEndIndex", "getFocus", "setFocus",
          "setSelection", "removeListener"}},
        {"BitmapData", {"loadBitmap"}},
        {"IME",
         {"addListener", "doConversion", "getConversionMode", "getEnabled", "setCompositionString",
          "getCompositionString", "setConversionMode", "setEnabled", "removeListener"}},
    };
    BroadcastRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        const MethodEntry* set = FindInertMethodSet(c.className);
        ASSERT_NE(set, nullptr);
        std::vector<std::string> names;
        for (const MethodEntry* m = set; m->name; ++m) {
            names.push_back(m->name);
            EXPECT_EQ(m->function, &NoOpMethod) << m->name;
        }
        EXPECT_EQ(names, c.names);

        Value o = rig.New("Object");
        rig.global.InstallMethods(o.GetObject(), set, Value::kDontEnum);
        Value l = rig.New("Object");
        for (const std::string& name : c.names) {
            Value result = rig.Call(o, name.c_str(), {l, Value(1.0)});
            EXPECT_TRUE(result.IsUndefined()) << name;
        }
        // addListener did nothing: no list was made.
        Value member;
        EXPECT_FALSE(o.GetObject()->FindMember(rig.st, rig.Name("_listeners"), &member));
    }
    EXPECT_EQ(FindInertMethodSet("MovieClip"), nullptr);
    EXPECT_EQ(FindInertMethodSet("key"), nullptr);
    EXPECT_EQ(FindInertMethodSet(nullptr), nullptr);
}
