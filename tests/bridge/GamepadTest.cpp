// The gamepad bridge on a fake pad source: the conversion's numbers, the per-frame "onUpdate"
// object, the pad count, the joystick notifications, and when no update happens.
#include <gtest/gtest.h>

#include "app/services/GameThreadProcessManager.h"
#include "app/services/SystemEventManager.h"
#include "bridge/NativeOverrideManager.h"
#include "bridge/gamepad/NvGamepadXInput.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/fakes/FakePadSource.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::Value;

namespace {

Platform::PadState Raw(int16_t lx, int16_t ly, uint8_t lt = 0, uint16_t buttons = 0) {
    Platform::PadState s;
    s.thumbLX = lx;
    s.thumbLY = ly;
    s.leftTrigger = lt;
    s.buttons = buttons;
    return s;
}

class Gamepads : public BridgeMovieFixture {
protected:
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        GameThreadProcessManager::getInstance().runAll();
        SystemEventManager::getInstance().setFocus(true);
    }
    void TearDown() override {
        manager.reset();
        BridgeMovieFixture::TearDown();
        GameThreadProcessManager::getInstance().runAll();
    }
    void Bind(const char* className, const Value& object) {
        manager->createOverride(Str(className), movie_.Get(), object);
    }
    // The last "onUpdate" event's pad object.
    Value Pad(RecordingCallback& updates, const char* index) {
        EXPECT_FALSE(updates.calls.empty());
        if (updates.calls.empty())
            return Value();
        return Member(Member(updates.calls.back().values[0], "gamepads"), index);
    }
    double Number(const Value& pad, const char* name) { return Member(pad, name).GetNumber(); }
    bool Bool(const Value& pad, const char* name) {
        Value v = Member(pad, name);
        EXPECT_EQ(v.GetType(), Value::kBoolean) << name;
        return v.GetBool();
    }

    ScopedFakePadSource pads;
    std::unique_ptr<NativeOverrideManager> manager = std::make_unique<NativeOverrideManager>(nullptr);
};

} // namespace

TEST(NvGamepadXInput, ConvertsSticksAndTriggersAsXInputDoes) {
    struct Case {
        Platform::PadState raw;
        float leftX, leftY, leftTrigger;
    } cases[] = {
        {Raw(5000, 5000), 0.0f, 0.0f, 0.0f}, // length 7071, inside the dead zone
        {Raw(0, 7849), 0.0f, 0.0f, 0.0f},    // on the dead zone's edge
        {Raw(0, 32767), 0.0f, -1.0f, 0.0f},  // full up: (32767 - 7849) / 24918, Y down positive
        {Raw(-32768, 0), -(32768.0f - 7849.0f) / 24918.0f, 0.0f, 0.0f},
        {Raw(0, 0, 30), 0.0f, 0.0f, 0.0f},
        {Raw(0, 0, 31), 0.0f, 0.0f, 1.0f / 225.0f},
        {Raw(0, 0, 255), 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        NvGamepadState s = NvGamepadXInput::convert(c.raw);
        EXPECT_FLOAT_EQ(s.leftX, c.leftX);
        EXPECT_FLOAT_EQ(s.leftY, c.leftY);
        EXPECT_FLOAT_EQ(s.leftTrigger, c.leftTrigger);
    }
    // Towards a corner the length passes 32767 and nothing clamps.
    NvGamepadState corner = NvGamepadXInput::convert(Raw(32767, 32767));
    const float m = std::sqrt(2.0f * 32767.0f * 32767.0f);
    EXPECT_FLOAT_EQ(corner.leftX, 32767.0f / m * ((m - 7849.0f) / 24918.0f));
    EXPECT_GT(corner.leftX * corner.leftX + corner.leftY * corner.leftY, 1.0f);
    // The right stick has its own dead zone and range.
    Platform::PadState right;
    right.thumbRY = -32767;
    EXPECT_FLOAT_EQ(NvGamepadXInput::convert(right).rightY, (32767.0f - 8689.0f) / 24078.0f);
}

TEST(NvGamepadXInput, ConvertsAgainOnlyWhenThePacketChanges) {
    FakePadSource source;
    source.Set(1, Raw(0, 32767));
    NvGamepadXInput reader(&source);
    EXPECT_EQ(reader.pollChanges(), 0u);
    NvGamepadState s;
    ASSERT_TRUE(reader.getState(1, s));
    EXPECT_FLOAT_EQ(s.leftY, -1.0f);
    // Same packet, other contents: the converted state stands.
    source.pads[1].thumbLY = 0;
    ASSERT_TRUE(reader.getState(1, s));
    EXPECT_FLOAT_EQ(s.leftY, -1.0f);
    // A poll compares the packet it read the time before with the converted one: the change
    // shows from the second poll after it, until the pad is converted again.
    source.Set(1, Raw(0, 0));
    EXPECT_EQ(reader.pollChanges(), 0u);
    EXPECT_EQ(reader.pollChanges(), 0x2u);
    EXPECT_EQ(reader.pollChanges(), 0x2u);
    ASSERT_TRUE(reader.getState(1, s));
    EXPECT_FLOAT_EQ(s.leftY, 0.0f);
    EXPECT_FALSE(reader.getState(0, s));
    EXPECT_FALSE(reader.getState(4, s));
}

TEST_F(Gamepads, OnUpdateReportsFourPadsWithTheirMembers) {
    pads.Set(0, Raw(0, 32767, 31, Platform::kPadA | Platform::kPadDpadLeft | Platform::kPadBack));
    pads.Set(2, Raw(5000, 5000, 30, Platform::kPadRightShoulder));
    Value o = NewObject();
    RecordingCallback& updates = NewRecorder();
    Listen(o, "onUpdate", updates);
    Bind("Gamepad", o);
    Value count = CallMember(o, "getNumberOfJoysticksNative");
    ASSERT_EQ(count.GetType(), Value::kUInt);
    EXPECT_EQ(count.GetUInt(), 2u);
    EXPECT_TRUE(CallMember(o, "ctorNative").IsUndefined());

    manager->update(0.016, movie_.Get());
    ASSERT_EQ(updates.calls.size(), 1u);
    Value pad0 = Pad(updates, "0");
    EXPECT_STREQ(Member(pad0, "ID").GetString(), "0");
    EXPECT_TRUE(Bool(pad0, "A"));
    EXPECT_TRUE(Bool(pad0, "DPAD_LEFT"));
    EXPECT_FALSE(Bool(pad0, "B"));
    EXPECT_FALSE(Bool(pad0, "START"));
    EXPECT_FALSE(Has(pad0, "BACK"));
    EXPECT_EQ(Number(pad0, "LEFT_STICK_ANALOG_Y"), 1.0);
    EXPECT_EQ(Number(pad0, "LEFT_STICK_ANALOG_X"), 0.0);
    EXPECT_EQ(Number(pad0, "L2_ANALOG"), double(1.0f / 225.0f));
    Value pad2 = Pad(updates, "2");
    EXPECT_TRUE(Bool(pad2, "R1"));
    EXPECT_EQ(Number(pad2, "LEFT_STICK_ANALOG_X"), 0.0);
    EXPECT_EQ(Number(pad2, "LEFT_STICK_ANALOG_Y"), 0.0);
    EXPECT_EQ(Number(pad2, "L2_ANALOG"), 0.0);
    // A pad that is not there: all false and 0.
    Value pad1 = Pad(updates, "1");
    EXPECT_STREQ(Member(pad1, "ID").GetString(), "1");
    EXPECT_FALSE(Bool(pad1, "A"));
    EXPECT_EQ(Number(pad1, "RIGHT_STICK_ANALOG_Y"), 0.0);

    // The twenty members in order.
    struct Names : RIr::Value::ObjectInterface::ObjVisitor {
        std::vector<std::string> names;
        void Visit(const char* name, const RIr::Value&) override { names.push_back(name); }
    } names;
    values_->VisitMembers(pad0.GetPayload(), &names);
    EXPECT_EQ(names.names.size(), 20u);
}

TEST_F(Gamepads, JoystickChangesReachPlatformBridgesAfterTheFramesUpdate) {
    Value platform = NewObject();
    RecordingCallback& messages = NewRecorder();
    Listen(platform, "onNativeMessageReceived", messages);
    Bind("Platform", platform);
    Value o = NewObject();
    RecordingCallback& updates = NewRecorder();
    Listen(o, "onUpdate", updates);
    Bind("Gamepad", o);
    pads.Set(0, Raw(0, 0));
    manager->update(0.016, movie_.Get());
    GameThreadProcessManager::getInstance().runAll();
    ASSERT_EQ(messages.calls.size(), 1u);
    EXPECT_EQ(messages.calls[0].args, (std::vector<std::string>{"s:HasJoystickConnected", "b:true"}));
    // A second pad says nothing more.
    pads.Set(3, Raw(0, 0));
    manager->update(0.016, movie_.Get());
    GameThreadProcessManager::getInstance().runAll();
    EXPECT_EQ(messages.calls.size(), 1u);
    // Unplugging both: false, after that frame's "onUpdate" which shows the pads gone.
    pads.Unplug(0);
    pads.Unplug(3);
    manager->update(0.016, movie_.Get());
    EXPECT_EQ(messages.calls.size(), 1u);
    EXPECT_EQ(updates.calls.size(), 3u);
    EXPECT_FALSE(Bool(Pad(updates, "0"), "A"));
    GameThreadProcessManager::getInstance().runAll();
    ASSERT_EQ(messages.calls.size(), 2u);
    EXPECT_EQ(messages.calls[1].args, (std::vector<std::string>{"s:HasJoystickConnected", "b:false"}));
}

TEST_F(Gamepads, NoUpdateWithoutFocusForAnotherMovieOrForAReplacedBridge) {
    Value o = NewObject();
    RecordingCallback& updates = NewRecorder();
    Listen(o, "onUpdate", updates);
    Bind("Gamepad", o);
    Bind("Gamepad", o); // the first leaves the list
    EXPECT_EQ(manager->getList().size(), 1u);
    manager->update(0.016, movie_.Get());
    EXPECT_EQ(updates.calls.size(), 1u);
    // The loader movie's turn (another movie): nothing for this one.
    manager->update(0.016, nullptr);
    EXPECT_EQ(updates.calls.size(), 1u);
    SystemEventManager::getInstance().setFocus(false);
    manager->update(0.016, movie_.Get());
    EXPECT_EQ(updates.calls.size(), 1u);
    SystemEventManager::getInstance().setFocus(true);
    manager->update(0.016, movie_.Get());
    EXPECT_EQ(updates.calls.size(), 2u);
}
