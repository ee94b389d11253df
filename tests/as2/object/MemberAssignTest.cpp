// Script stores into script-2 objects: read-only members, setters found on prototypes,
// watchpoints replacing the stored value, the special names, and stores that re-enter themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/support/AS2Rig.h"
#include "as2/value/BuiltinNames.h"
#include "rir/string/ASStringEntry.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::Rig;

namespace {

Property* NewProperty(Rig& rig, Object* getter, Object* setter) {
    auto* property = new (&rig.heap) Property(&rig.collector);
    if (getter)
        property->getter = FunctionRef(getter);
    if (setter)
        property->setter = FunctionRef(setter);
    return property;
}

} // namespace

TEST(AS2MemberAssign, ReadOnlyRefusesScriptStoresButNotRawOnes) {
    Rig rig;
    Object* o = rig.NewObject();
    ASSERT_TRUE(rig.Set(o, "k", Rig::Num(1)));
    ASSERT_TRUE(o->SetMemberFlags(rig.st, rig.Name("k"), Value::kReadOnly));
    EXPECT_FALSE(o->SetMember(&rig.env, rig.Name("k"), Rig::Num(2), 0));
    EXPECT_EQ(rig.Get(o, "k").GetNumber(), 1);
    EXPECT_TRUE(o->SetMemberRaw(rig.st, rig.Name("k"), Rig::Num(3), 0));
    EXPECT_EQ(rig.Get(o, "k").GetNumber(), 3);
    Value member;
    ASSERT_TRUE(o->FindMember(rig.st, rig.Name("k"), &member));
    EXPECT_EQ(member.GetMemberFlags(), Value::kReadOnly); // a store keeps the flags
    ReleaseObject(o);
}

// A setter on a prototype runs for an instance without its own member, with the instance as
// this; a plain member of the prototype does not stop the instance from getting its own.
TEST(AS2MemberAssign, SettersOfPrototypes) {
    Rig rig;
    Object* proto = rig.NewObject();
    Object* instance = rig.NewObject();
    ASSERT_TRUE(instance->SetPrototype(rig.st, proto));
    std::vector<double> seen;
    ObjectInterface* seenThis = nullptr;
    Object* setter = rig.Native([&](const FnCall& call) {
        seenThis = call.thisObject;
        seen.push_back(call.Arg(0)->GetNumber());
    });
    Property* property = NewProperty(rig, nullptr, setter);
    Value pv;
    pv.SetProperty(property);
    ReleaseCollectable(property);
    ASSERT_TRUE(rig.Set(proto, "p", pv));
    pv.Release();
    ASSERT_TRUE(rig.Set(proto, "plain", Rig::Num(1)));

    EXPECT_TRUE(instance->SetMember(&rig.env, rig.Name("p"), Rig::Num(5), 0));
    EXPECT_EQ(seen, std::vector<double>{5});
    EXPECT_EQ(seenThis, instance->GetInterface());
    EXPECT_FALSE(instance->HasMember(rig.st, rig.Name("p"), false));

    EXPECT_TRUE(instance->SetMember(&rig.env, rig.Name("plain"), Rig::Num(2), 0));
    EXPECT_TRUE(instance->HasMember(rig.st, rig.Name("plain"), false));
    EXPECT_EQ(rig.Get(proto, "plain").GetNumber(), 1);

    // A read-only property refuses before its setter runs.
    ASSERT_TRUE(proto->SetMemberFlags(rig.st, rig.Name("p"), Value::kReadOnly));
    EXPECT_FALSE(instance->SetMember(&rig.env, rig.Name("p"), Rig::Num(6), 0));
    EXPECT_EQ(seen.size(), 1u);

    ReleaseObject(setter);
    ReleaseObject(instance);
    ReleaseObject(proto);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// The callback gets (name, old value, new value, user data) and its result is what is stored.
TEST(AS2MemberAssign, WatchResultIsStored) {
    Rig rig;
    Object* o = rig.NewObject();
    std::vector<std::string> args;
    Object* callback = rig.Native([&](const FnCall& call) {
        for (int32_t i = 0; i < call.argCount; ++i)
            args.push_back(call.Arg(i)->ToString(call.env).GetEntry()->ToCStr());
        call.result->SetNumber(call.Arg(2)->GetNumber() * 10);
    });
    ASSERT_TRUE(rig.Set(o, "x", Rig::Num(1)));
    ASSERT_TRUE(o->Watch(rig.st, rig.Name("x"), FunctionRef(callback), rig.Str("data")));
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("x"), Rig::Num(4), 0));
    EXPECT_EQ(args, (std::vector<std::string>{"x", "1", "4", "data"}));
    EXPECT_EQ(rig.Get(o, "x").GetNumber(), 40);

    // A new member goes through the watch too; the old value is undefined.
    args.clear();
    ASSERT_TRUE(o->Watch(rig.st, rig.Name("y"), FunctionRef(callback), Value()));
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("y"), Rig::Num(2), 0));
    EXPECT_EQ(args, (std::vector<std::string>{"y", "undefined", "2", "undefined"}));
    EXPECT_EQ(rig.Get(o, "y").GetNumber(), 20);

    // Raw stores skip the watch.
    args.clear();
    EXPECT_TRUE(o->SetMemberRaw(rig.st, rig.Name("x"), Rig::Num(7), 0));
    EXPECT_TRUE(args.empty());
    EXPECT_EQ(rig.Get(o, "x").GetNumber(), 7);

    ReleaseObject(callback);
    ReleaseObject(o);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// A watch callback or a setter storing the same member again re-enters until the call depth
// limit stops it; every level returns, the depth is back at 0 and the object stays usable.
TEST(AS2MemberAssign, SelfAssigningWatchAndSetterEnd) {
    Rig rig;
    Object* o = rig.NewObject();
    int watchCalls = 0;
    Object* watcher = rig.Native([&](const FnCall& call) {
        ++watchCalls;
        o->SetMember(call.env, rig.Name("w"), Rig::Num(watchCalls), 0);
        call.result->SetNumber(-1);
    });
    ASSERT_TRUE(o->Watch(rig.st, rig.Name("w"), FunctionRef(watcher), Value()));
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("w"), Rig::Num(0), 0));
    EXPECT_EQ(watchCalls, int(Environment::kMaxCallDepth));
    EXPECT_EQ(rig.env.GetCallDepth(), 0u);
    // The outermost store is the last one made: the callback's answer.
    EXPECT_EQ(rig.Get(o, "w").GetNumber(), -1);
    EXPECT_FALSE(rig.Messages().empty());

    int setterCalls = 0;
    Object* setter = rig.Native([&](const FnCall& call) {
        ++setterCalls;
        o->SetMember(call.env, rig.Name("s"), *call.Arg(0), 0);
    });
    Property* property = NewProperty(rig, nullptr, setter);
    Value pv;
    pv.SetProperty(property);
    ReleaseCollectable(property);
    ASSERT_TRUE(rig.Set(o, "s", pv));
    pv.Release();
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("s"), Rig::Num(1), 0));
    EXPECT_EQ(setterCalls, int(Environment::kMaxCallDepth));
    EXPECT_EQ(rig.env.GetCallDepth(), 0u);
    EXPECT_EQ(rig.Get(o, "s").GetKind(), Value::kProperty);

    ReleaseObject(watcher);
    ReleaseObject(setter);
    ReleaseObject(o);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// "__proto__" and "__resolve" stored by script become the link and the handler (the member
// stays a placeholder); "onEnterFrame" and prototype changes raise the movie's flag.
TEST(AS2MemberAssign, SpecialNames) {
    Rig rig(6);
    Object* o = rig.NewObject();
    Object* proto = rig.NewObject();
    Object* handler = rig.NewFunction();
    ASSERT_TRUE(rig.Set(o, "__proto__", Value::Unset(), Value::kDontEnum));

    rig.global.ClearMovieFlag(GlobalContext::kEnterFrameHandlers);
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("__PROTO__"), Rig::Obj(proto), 0));
    EXPECT_EQ(o->GetPrototype(), proto);
    // Without a target the script store leaves the flag alone.
    EXPECT_EQ(rig.global.GetMovieFlags() & GlobalContext::kEnterFrameHandlers, 0u);
    Value member;
    ASSERT_TRUE(o->FindMember(rig.st, rig.Name("__proto__"), &member));
    EXPECT_EQ(member.GetKind(), Value::kUnset);

    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("__resolve"), Rig::Obj(handler), 0));
    EXPECT_EQ(o->GetResolveHandler().function, handler);
    ASSERT_TRUE(o->FindMember(rig.st, rig.Name("__resolve"), &member));
    EXPECT_EQ(member.GetKind(), Value::kUnset);

    rig.AttachMovie();
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("onEnterFrame"), Rig::Obj(handler), 0));
    EXPECT_NE(rig.global.GetMovieFlags() & GlobalContext::kEnterFrameHandlers, 0u);
    rig.global.ClearMovieFlag(GlobalContext::kEnterFrameHandlers);
    // "onEnterFrame" is matched by identity, whatever the version.
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("ONENTERFRAME"), Rig::Num(1), 0));
    EXPECT_EQ(rig.global.GetMovieFlags() & GlobalContext::kEnterFrameHandlers, 0u);
    EXPECT_TRUE(o->SetMemberRaw(rig.st, rig.Name("onEnterFrame"), Rig::Num(1), 0));
    EXPECT_NE(rig.global.GetMovieFlags() & GlobalContext::kEnterFrameHandlers, 0u);

    ReleaseObject(handler);
    ReleaseObject(proto);
    ReleaseObject(o);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// HasMember compares by identity in every version; "onEnterFrame" deleted raises the flag.
TEST(AS2MemberAssign, HasMemberByIdentityAndEnterFrameDelete) {
    Rig rig(6);
    Object* o = rig.NewObject();
    ASSERT_TRUE(rig.Set(o, "foo", Rig::Num(1)));
    EXPECT_FALSE(o->HasMember(rig.st, rig.Name("Foo"), false));
    EXPECT_EQ(rig.Get(o, "Foo").GetNumber(), 1);
    EXPECT_TRUE(o->HasMember(rig.st, rig.Name("foo"), false));

    ASSERT_TRUE(rig.Set(o, "onEnterFrame", Rig::Num(1)));
    rig.global.ClearMovieFlag(GlobalContext::kEnterFrameHandlers);
    EXPECT_TRUE(o->DeleteMember(rig.st, rig.Name("onEnterFrame")));
    EXPECT_NE(rig.global.GetMovieFlags() & GlobalContext::kEnterFrameHandlers, 0u);
    ReleaseObject(o);
}

// A name given as text is interned and stored raw: watches and read-only flags are not asked.
TEST(AS2MemberAssign, RawStoreByTextName) {
    Rig rig(6);
    Object* o = rig.NewObject();
    int watchCalls = 0;
    Object* watcher = rig.Native([&](const FnCall& call) {
        ++watchCalls;
        call.result->SetNumber(-1);
    });
    ASSERT_TRUE(o->Watch(rig.st, rig.Name("width"), FunctionRef(watcher), Value()));
    EXPECT_TRUE(o->SetMemberRawByName(rig.st, "width", Rig::Num(12)));
    EXPECT_EQ(watchCalls, 0);
    EXPECT_EQ(rig.Get(o, "WIDTH").GetNumber(), 12); // the version's name rule applies
    ASSERT_TRUE(o->SetMemberFlags(rig.st, rig.Name("width"), Value::kReadOnly));
    EXPECT_TRUE(o->SetMemberRawByName(rig.st, "Width", Rig::Num(3)));
    Value member;
    ASSERT_TRUE(o->FindMember(rig.st, rig.Name("width"), &member));
    EXPECT_EQ(member.GetNumber(), 3);
    EXPECT_EQ(member.GetMemberFlags(), Value::kReadOnly); // an existing member keeps its flags
    EXPECT_EQ(o->GetMembers().GetCount(), 1u);
    EXPECT_FALSE(o->SetMemberRawByName(rig.st, nullptr, Rig::Num(1)));
    ReleaseObject(watcher);
    ReleaseObject(o);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}
