// A property's setter called through the value (its this and argument, the message without a
// setter only when script messages are wanted), and the super object's step to a pending
// prototype after a native call through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/call/ScriptLogSink.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/SuperObject.h"
#include "as2/support/AS2Rig.h"
#include "rir/display/DisplayObjContainer.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::AS2::Test::RigNative;

TEST(AS2SetPropertyValue, CallsTheSetterOrReportsItsAbsence) {
    Rig rig;
    Object* owner = rig.NewObject();
    std::vector<std::string> calls;
    RigNative* setter = rig.Native([&](const FnCall& call) {
        EXPECT_EQ(call.thisObject, owner->GetInterface());
        ASSERT_EQ(call.argCount, 1);
        calls.push_back(call.Arg(0)->ToString(call.env).ToCStr());
    });
    auto* withSetter = new (&rig.heap) Property(&rig.collector);
    withSetter->setter = FunctionRef(setter);
    auto* without = new (&rig.heap) Property(&rig.collector);
    Value a, b;
    a.SetProperty(withSetter);
    b.SetProperty(without);

    a.SetPropertyValue(&rig.env, owner->GetInterface(), rig.Str("v1"));
    a.SetPropertyValue(nullptr, owner->GetInterface(), rig.Str("no env"));
    Rig::Num(1).SetPropertyValue(&rig.env, owner->GetInterface(), rig.Str("no property"));
    EXPECT_EQ(calls, std::vector<std::string>{"v1"});
    EXPECT_TRUE(rig.Messages().empty());

    // The rig's action log wants every message.
    b.SetPropertyValue(&rig.env, owner->GetInterface(), rig.Str("lost"));
    ASSERT_EQ(rig.Messages().size(), 1u);
    EXPECT_EQ(rig.Messages()[0].text, "Setter method is null.\n");
    // A target whose movie suppresses action errors, without sink or log: silent.
    rig.AttachMovie();
    rig.movie->SetFlags(RIr::MovieImpl::kFlagActionErrorsSuppressed, 0);
    Environment quiet(&rig.global, 7, rig.movie->GetRootMovie());
    ASSERT_FALSE(quiet.WantsScriptMessages());
    b.SetPropertyValue(&quiet, owner->GetInterface(), rig.Str("lost"));
    EXPECT_EQ(rig.Messages().size(), 1u);
    EXPECT_TRUE(rig.movieLog->GetMessages().empty());

    a.Release();
    b.Release();
    ReleaseCollectable(withSetter);
    ReleaseCollectable(without);
    ReleaseObject(setter);
    ReleaseObject(owner);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

namespace {
void Noop(const FnCall&) {}
} // namespace

TEST(AS2SuperStep, APendingPrototypeTakesEffectAfterANativeCall) {
    Rig rig;
    Object* base = rig.NewObject();
    Object* middle = rig.NewObject();
    Object* self = rig.NewObject();
    ASSERT_TRUE(middle->SetPrototype(rig.st, base));
    ASSERT_TRUE(rig.Set(middle, "level", rig.Str("middle")));
    ASSERT_TRUE(rig.Set(base, "level", rig.Str("base")));
    auto* method = new (&rig.heap) NativeFunctionObject(&rig.collector, Noop);
    ASSERT_TRUE(rig.Set(base, "m", Rig::Obj(method)));
    auto* super = new (&rig.heap) SuperObject(&rig.collector, middle, self, FunctionRef());

    // Without a pending prototype a call changes nothing.
    rig.Call(Rig::Obj(super), "m");
    EXPECT_EQ(super->GetSuperPrototype(), middle);
    EXPECT_EQ(super->GetPrototype(), nullptr);

    super->SetPendingPrototype(base);
    EXPECT_EQ(std::string(rig.Get(super, "level").ToString(&rig.env).ToCStr()),
              "middle"); // not before the call is over
    rig.Call(Rig::Obj(super), "m");
    EXPECT_EQ(super->GetSuperPrototype(), base);
    EXPECT_EQ(super->GetPrototype(), base);
    EXPECT_EQ(super->GetPendingPrototype(), nullptr);
    EXPECT_EQ(std::string(rig.Get(super, "level").ToString(&rig.env).ToCStr()), "base");

    // Counts: a pending prototype left behind is released with the object.
    super->SetPendingPrototype(middle);
    ReleaseObject(super);
    ReleaseObject(method);
    for (Object* o : {base, middle, self})
        ReleaseObject(o);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}
