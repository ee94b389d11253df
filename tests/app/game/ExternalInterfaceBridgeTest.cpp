// Script's ExternalInterface.call through the application's installed handler: a bridge call with
// good arguments reaches the bridge manager, one with bad arguments is logged and answered false.
#include <gtest/gtest.h>

#include <memory>

#include "as3/classes/system/ExternalInterface.h"
#include "as3/movieroot/host/MovieExternalInterfaceHost.h"
#include "support/fakes/FakeScriptBridge.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class ScriptBridgeCall : public VMFixture {
public:
    ScriptBridgeCall() {
        RIr::MovieImpl* movie = app.GetMainMovie();
        movie->AddRef(); // the reference InstallMovieHandlers releases
        app.InstallMovieHandlers(movie);
        movie->Advance(0.0f, 0, false); // the movie caches its handler states
        host = std::make_unique<MovieExternalInterfaceHost>(*vm, movie);
        klass.SetObject(LoadExternalInterfaceClass(*vm)->GetInstanceTraits()->GetConstructor());
    }
    ~ScriptBridgeCall() override { host.reset(); }

    AS3Value Call(std::vector<AS3Value> args) {
        PropRef ref;
        vm->FindPropertyBinding(klass, Name("call"), AS3Object::kModeCall, ref);
        AS3Value fn, out;
        EXPECT_TRUE(ref.IsFound() && ref.GetValue(*vm, fn, false));
        EXPECT_TRUE(vm->CallFunction(fn, klass, out, uint32_t(args.size()), args.data()));
        return out;
    }

    FakeBridgeApp app;
    std::unique_ptr<MovieExternalInterfaceHost> host;
    AS3Value klass;
};

} // namespace

TEST_F(ScriptBridgeCall, InitializeNativeOverrideReachesTheBridgeManager) {
    AS3Value object;
    ASSERT_TRUE(vm->GetObjectInstanceTraits()->MakeInstance(object));
    AS3Value r = Call({AS3Value(Str("InitializeNativeOverride")), AS3Value(Str("URLLoader")), object});
    EXPECT_TRUE(r.IsUndefined());
    ASSERT_EQ(app.overrides.classNames.size(), 1u);
    EXPECT_EQ(app.overrides.movies[0], app.GetMainMovie());
    EXPECT_EQ(app.overrides.objects[0].GetType(), RIr::Value::kObject);
    EXPECT_EQ(app.overrides.objects[0].GetPayload(), uint64_t(uintptr_t(object.AsObject())));
    const RIr::Value& name = app.overrides.classNames[0];
    EXPECT_STREQ(*reinterpret_cast<const char* const*>(uintptr_t(name.GetPayload())), "URLLoader");
    // The bridge keeps its copies: they hold the object beyond the call.
    app.overrides.objects.clear();
    app.overrides.classNames.clear();
}

TEST_F(ScriptBridgeCall, ABadCallIsAnsweredFalse) {
    AS3Value r = Call({AS3Value(Str("setVolume")), AS3Value(Str("loud"))});
    ASSERT_EQ(r.GetKind(), AS3Value::kBoolean);
    EXPECT_FALSE(r.AsBool());
    r = Call({AS3Value(Str("setVolume")), AS3Value(0.5)});
    EXPECT_TRUE(r.IsUndefined());
    EXPECT_FLOAT_EQ(app.GetMasterVolume(), 0.5f);
    // Unknown names are no bridge call: nothing answers.
    EXPECT_TRUE(Call({AS3Value(Str("noSuchCall"))}).IsUndefined());
}
