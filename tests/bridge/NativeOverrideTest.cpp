// Bridge objects on script objects of a running movie: binding, rebinding, the manager's class
// table and per-frame updates, deferred callbacks through the game-thread queue (drained by hand
// here), argument checks, and the Platform and JSON bridges.
#include <gtest/gtest.h>

#include <thread>

#include "app/services/GameThreadProcessManager.h"
#include "app/game/RaReroriAppBase.h"
#include "app/services/SystemEventManager.h"
#include "bridge/AbstractNativeOverride.h"
#include "bridge/NativeOverrideManager.h"
#include "bridge/platform/NativeOverridePlatform.h"
#include "support/script/BridgeMovieFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::Value;

namespace {

const char* const kPlatformMethods[] = {"getPlatformIdNative",
                                        "getTimerNative",
                                        "sendMessageToNativeNative",
                                        "needsUserNative",
                                        "getUserNative",
                                        "supportsWindowNative",
                                        "getCommandLineArgumentsNative",
                                        "getPlatformFidelityNative",
                                        "getPlatformInformationNative"};

class Bridges : public BridgeMovieFixture {
protected:
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        GameQueue().runAll(); // nothing of an earlier test
    }
    void TearDown() override {
        manager.reset();
        BridgeMovieFixture::TearDown();
        GameQueue().runAll();
    }
    void Bind(const char* className, const Value& object) {
        manager->createOverride(Str(className), movie_.Get(), object);
    }
    // Lets the bridges of object go: its methods and user data dropped, then a full collection.
    void DropBridges(const Value& object, std::initializer_list<const char*> methods) {
        for (const char* m : methods)
            values_->DeleteMember(object.GetPayload(), m);
        values_->SetUserData(object.GetPayload(), nullptr, false);
        root_->ForceCollectGarbage(AS3::MovieRoot::kCollectFull);
    }
    std::string Text(const Value& v) {
        return v.GetType() == Value::kString ? v.GetString() : "<not a string>";
    }

    std::unique_ptr<NativeOverrideManager> manager = std::make_unique<NativeOverrideManager>(nullptr);
};

int g_physicsMade = 0;
int g_physicsBodyMade = 0;

AbstractNativeOverride* CountPhysics(NativeOverrideManager*, RaReroriAppBase*, RIr::MovieImpl*,
                                     const Value&) {
    ++g_physicsMade;
    return nullptr;
}
AbstractNativeOverride* CountPhysicsBody(NativeOverrideManager*, RaReroriAppBase*, RIr::MovieImpl*,
                                         const Value&) {
    ++g_physicsBodyMade;
    return nullptr;
}

} // namespace

TEST_F(Bridges, ClassNamesMatchExactlyInTableOrder) {
    ASSERT_TRUE(manager->registerClass("Physics", &CountPhysics));
    ASSERT_TRUE(manager->registerClass("PhysicsBody", &CountPhysicsBody));
    EXPECT_FALSE(manager->registerClass("Sound", &CountPhysics));
    g_physicsMade = g_physicsBodyMade = 0;
    struct Case {
        const char* name;
        int physics, body;
    } cases[] = {
        {"physics", 0, 0}, {"Physics ", 0, 0}, {"PhysicsBody", 0, 1}, {"Physics", 1, 1}, {"Physic", 1, 1}};
    for (const Case& c : cases) {
        Bind(c.name, NewObject());
        EXPECT_EQ(g_physicsMade, c.physics) << c.name;
        EXPECT_EQ(g_physicsBodyMade, c.body) << c.name;
    }
    // A class without a creator creates nothing.
    ASSERT_TRUE(manager->registerClass("Save", nullptr));
    Bind("Save", NewObject());
    Bind("Save", NewObject());
    EXPECT_TRUE(manager->getList().empty());
    // A class name that is no string, and an object that is none, create nothing.
    Value o = NewObject();
    manager->createOverride(Value::Int(5), movie_.Get(), o);
    manager->createOverride(Str("JSON"), movie_.Get(), Value::Int(1));
    EXPECT_TRUE(manager->getList().empty());
    EXPECT_FALSE(Has(o, "serializeNative"));
    // A wide string names a class as well.
    manager->createOverride(Value::WideString(u"JSON"), movie_.Get(), o);
    EXPECT_EQ(manager->getList().size(), 1u);
    EXPECT_TRUE(Has(o, "serializeNative"));
}

TEST_F(Bridges, RebindingKeepsTheEarlierBridgesOtherMethods) {
    Value o = NewObject();
    RecordingCallback& messages = NewRecorder();
    Listen(o, "onNativeMessageReceived", messages);
    Bind("Platform", o);
    ASSERT_EQ(manager->getList().size(), 1u);
    AbstractNativeOverride* platform = manager->getList().front();
    for (const char* m : kPlatformMethods)
        EXPECT_TRUE(Has(o, m)) << m;
    Bind("JSON", o);
    ASSERT_EQ(manager->getList().size(), 1u);
    EXPECT_NE(manager->getList().front(), platform);
    EXPECT_STREQ(manager->getList().front()->getClassName(), "JSON");
    // Both bridges answer on the one object.
    EXPECT_EQ(Text(CallMember(o, "getPlatformIdNative")), "Win");
    EXPECT_EQ(Text(CallMember(o, "getPlatformFidelityNative")), "HIGH");
    EXPECT_EQ(Text(CallMember(o, "serializeNative", {Value::Int(3)})), "3\n");
    // The unlisted platform bridge still reports.
    SystemEventManager::getInstance().notifyFocusStateChanged(true);
    GameQueue().runAll();
    ASSERT_EQ(messages.calls.size(), 1u);
    EXPECT_EQ(messages.calls[0].args, (std::vector<std::string>{"s:FocusStateChanged", "b:true"}));
}

TEST_F(Bridges, DeferredCallbacksArriveAtTheNextDrainOnly) {
    Value o = NewObject();
    RecordingCallback& messages = NewRecorder();
    Listen(o, "onNativeMessageReceived", messages);
    Bind("Platform", o);
    SystemEventManager& events = SystemEventManager::getInstance();
    events.notifyFullScreenStateChanged(true);
    events.notifyJoystickStateChanged(false);
    EXPECT_TRUE(messages.calls.empty()); // not during the notification
    GameQueue().runAll();
    ASSERT_EQ(messages.calls.size(), 2u);
    EXPECT_EQ(messages.calls[0].args, (std::vector<std::string>{"s:SetFullScreen", "b:true"}));
    EXPECT_EQ(messages.calls[1].args, (std::vector<std::string>{"s:HasJoystickConnected", "b:false"}));

    // Posted while the queue drains: one drain later.
    GameQueue().post(nullptr, [&events] { events.notifyFocusStateChanged(false); });
    GameQueue().runAll();
    EXPECT_EQ(messages.calls.size(), 2u);
    GameQueue().runAll();
    ASSERT_EQ(messages.calls.size(), 3u);
    EXPECT_EQ(messages.calls[2].args, (std::vector<std::string>{"s:FocusStateChanged", "b:false"}));
    events.setFocus(true);
}

TEST_F(Bridges, ADestroyedBridgeReceivesNothingOfWhatItHadPending) {
    SystemEventManager& events = SystemEventManager::getInstance();
    std::initializer_list<const char*> methods = {
        kPlatformMethods[0], kPlatformMethods[1], kPlatformMethods[2],
        kPlatformMethods[3], kPlatformMethods[4], kPlatformMethods[5],
        kPlatformMethods[6], kPlatformMethods[7], kPlatformMethods[8]};
    // Gone before the drain.
    Value before = NewObject();
    RecordingCallback& beforeCalls = NewRecorder();
    Listen(before, "onNativeMessageReceived", beforeCalls);
    Bind("Platform", before);
    // Gone during the drain, by an entry that runs before its own.
    Value during = NewObject();
    RecordingCallback& duringCalls = NewRecorder();
    Listen(during, "onNativeMessageReceived", duringCalls);
    Bind("Platform", during);
    Value survivor = NewObject();
    RecordingCallback& survivorCalls = NewRecorder();
    Listen(survivor, "onNativeMessageReceived", survivorCalls);
    Bind("Platform", survivor);

    events.notifyFocusStateChanged(true);
    EXPECT_EQ(GameQueue().pendingCount(), 3u);
    DropBridges(before, methods);
    EXPECT_EQ(GameQueue().pendingCount(), 2u);
    events.notifyJoystickStateChanged(true);
    GameQueue().runAll();
    EXPECT_TRUE(beforeCalls.calls.empty());
    EXPECT_EQ(survivorCalls.calls.size(), 2u);
    EXPECT_EQ(duringCalls.calls.size(), 2u);

    // Now destroyed from inside the drain, by the entry posted just before its report.
    GameQueue().post(nullptr, [&] { DropBridges(during, methods); });
    events.notifyFocusStateChanged(false);
    GameQueue().runAll();
    EXPECT_EQ(duringCalls.calls.size(), 2u);
    EXPECT_EQ(survivorCalls.calls.size(), 3u);
    EXPECT_EQ(GameQueue().pendingCount(), 0u);
}

TEST_F(Bridges, APostFromAnotherThreadWaitsForTheDrain) {
    Value o = NewObject();
    RecordingCallback& messages = NewRecorder();
    Listen(o, "onNativeMessageReceived", messages);
    Bind("Platform", o);
    // The focus delegate's own post, as a service thread would make it.
    std::thread worker([] {
        GameQueue().post(nullptr, [] { SystemEventManager::getInstance().notifyFocusStateChanged(true); });
    });
    worker.join();
    EXPECT_TRUE(messages.calls.empty());
    GameQueue().runAll(); // runs the worker's entry, which posts the report for the next drain
    EXPECT_TRUE(messages.calls.empty());
    GameQueue().runAll();
    EXPECT_EQ(messages.calls.size(), 1u);
}

TEST_F(Bridges, PlatformMethods) {
    Value o = NewObject();
    Bind("Platform", o);
    Value r = CallMember(o, "needsUserNative");
    ASSERT_EQ(r.GetType(), Value::kBoolean);
    EXPECT_TRUE(r.GetBool());
    r = CallMember(o, "supportsWindowNative");
    EXPECT_TRUE(r.GetType() == Value::kBoolean && r.GetBool());
    r = CallMember(o, "getTimerNative");
    ASSERT_EQ(r.GetType(), Value::kUInt);
    EXPECT_EQ(r.GetUInt(), NativeOverridePlatform::timerFromGameTime(RaReroriAppBase::GetGameTimeTotal()));
    // Low 32 bits of the game clock: 2^32 ms wraps to 0.
    struct Case {
        int64_t ms;
        uint32_t timer;
    } clocks[] = {{0, 0}, {4294967295LL, 4294967295u}, {4294967296LL, 0}, {4294967296LL + 1500, 1500}};
    for (const Case& c : clocks)
        EXPECT_EQ(NativeOverridePlatform::timerFromGameTime(c.ms), c.timer) << c.ms;
    // Messages: any name, the number 5 included, is accepted and answers nothing.
    EXPECT_TRUE(CallMember(o, "sendMessageToNativeNative", {Value::Int(5), Value::Null()}).IsUndefined());
    EXPECT_TRUE(
        CallMember(o, "sendMessageToNativeNative", {Str("RecordEvent"), Value::Null()}).IsUndefined());
    EXPECT_TRUE(CallMember(o, "sendMessageToNativeNative").IsUndefined());
}

TEST_F(Bridges, JsonSerializesAndDeserializes) {
    Value o = NewObject();
    Bind("JSON", o);
    Value input = NewObject();
    values_->SetMember(input.GetPayload(), "b", Value::Int(1));
    values_->SetMember(input.GetPayload(), "a", Value::Boolean(true));
    EXPECT_EQ(Text(CallMember(o, "serializeNative", {input})), "{\"a\":true,\"b\":1}\n");
    EXPECT_EQ(Text(CallMember(o, "serializeNative", {Value()})), "null\n");
    EXPECT_EQ(Text(CallMember(o, "serializeNative")), "null\n");

    Value array = CallMember(o, "deserializeNative", {Str("[1,2.5,\"x\"]")});
    ASSERT_EQ(array.GetType(), Value::kArray);
    Value e;
    values_->GetElement(array.GetPayload(), 0, &e);
    EXPECT_EQ(e.GetType(), Value::kInt);
    values_->GetElement(array.GetPayload(), 1, &e);
    EXPECT_EQ(e.GetNumber(), 2.5);
    values_->GetElement(array.GetPayload(), 2, &e);
    EXPECT_EQ(Text(e), "x");
    // Spacing of the source does not survive; bad text gives null; a top-level string is script's own.
    Value spaced = CallMember(o, "deserializeNative", {Str("{ \"k\" : [ 1 , 2 ] }")});
    EXPECT_EQ(Text(CallMember(o, "serializeNative", {spaced})), "{\"k\":[1,2]}\n");
    EXPECT_EQ(CallMember(o, "deserializeNative", {Str("{oops")}).GetType(), Value::kNull);
    EXPECT_EQ(Text(CallMember(o, "deserializeNative", {Str("\"top\"")})), "top");
    // Not a string: nothing is read, undefined comes back (and one log line).
    EXPECT_TRUE(CallMember(o, "deserializeNative", {Value::Int(3)}).IsUndefined());
    EXPECT_TRUE(CallMember(o, "deserializeNative").IsUndefined());
    // A wide string is text too.
    EXPECT_EQ(CallMember(o, "deserializeNative", {Value::WideString(u"[7]")}).GetType(), Value::kArray);
}

TEST_F(Bridges, TheManagersListFollowsTheScriptObjects) {
    Value a = NewObject(), b = NewObject();
    Bind("JSON", a);
    Bind("Trophy", b);
    ASSERT_EQ(manager->getList().size(), 2u);
    values_->SetUserData(a.GetPayload(), nullptr, false); // the object lets its bridge go
    ASSERT_EQ(manager->getList().size(), 1u);
    EXPECT_STREQ(manager->getList().front()->getClassName(), "Trophy");
    // Unlocking with no store running does nothing but its log line; a bad argument not even that.
    EXPECT_TRUE(CallMember(b, "unlockNative", {Str("ACH_TEST")}).IsUndefined());
    EXPECT_TRUE(CallMember(b, "unlockNative", {Value::Boolean(true)}).IsUndefined());
}
