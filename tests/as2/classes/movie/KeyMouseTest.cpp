// Key and Mouse over a real movie's keyboard states and a stub user-event handler: the lock
// toggles, the controller index and its switch, the last-key records' bound, a foreign this,
// the missing-argument errors, and the cursor events or the warning without a handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/classes/CoreClassRig.h"
#include "as2/classes/movie/KeyMouse.h"
#include "rir/KeyboardState.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/state/StateSetImpl.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;

namespace {

// Registers Key and Mouse before attaching a movie. Tests press keys by writing to the movie's
// keyboard states through Keyboard, without sending key events, and then ask through the script
// methods.
struct KeyRig : CoreRig {
    KeyRig() {
        RegisterKeyAndMouse(&global);
        AttachMovie();
    }
    Value Key(const char* method, std::vector<Value> args = {}) { return Call(Global("Key"), method, std::move(args)); }
    RIr::KeyboardState* Keyboard(uint32_t controller) { return movie->GetKeyboardState(controller); }
};

// Keeps the type and mouse index of each event in order of arrival, so one vector comparison
// checks count, order and content.
class StubEvents : public RIr::UserEventHandler {
public:
    void HandleEvent(RIr::MovieImpl*, const RIr::MovieUserEvent& event) override {
        events.push_back({event.type, event.mouseIndex});
    }
    std::vector<std::pair<uint32_t, uint32_t>> events;
};

} // namespace

TEST(AS2KeyMouse, KeyReadsTheControllersKeyboard) {
    KeyRig rig;
    rig.Keyboard(0)->SetKeyDown(65, true);
    // Key 66 is down on controller 2 only and key 65 on controller 0 only, so each answer below
    // shows which keyboard was asked.
    rig.Keyboard(2)->SetKeyDown(66, true);
    rig.Keyboard(0)->SetLock(RIr::KeyboardState::kCapsLock, true);
    rig.Keyboard(0)->SetLock(RIr::KeyboardState::kScrollLock, true);
    EXPECT_TRUE(rig.Key("isDown", {Rig::Num(65)}).GetBoolean());
    EXPECT_FALSE(rig.Key("isDown", {Rig::Num(66)}).GetBoolean());
    EXPECT_FALSE(rig.Key("isDown", {Rig::Num(300)}).GetBoolean());
    // Codes 20 and 145 follow the Caps Lock and Scroll Lock set above. Num Lock, 144, was not set,
    // and 65 is held down but is no lock key, so both answer false.
    EXPECT_TRUE(rig.Key("isToggled", {Rig::Num(20)}).GetBoolean());
    EXPECT_FALSE(rig.Key("isToggled", {Rig::Num(144)}).GetBoolean());
    EXPECT_TRUE(rig.Key("isToggled", {Rig::Num(145)}).GetBoolean());
    EXPECT_FALSE(rig.Key("isToggled", {Rig::Num(65)}).GetBoolean());
    // The switch off: the index is ignored and controller 0 asked.
    EXPECT_TRUE(rig.Key("isDown", {Rig::Num(65), Rig::Num(7)}).GetBoolean());
    // False because controller 0 is asked despite the 2; the same call turns true once extensions
    // are on.
    EXPECT_FALSE(rig.Key("isDown", {Rig::Num(66), Rig::Num(2)}).GetBoolean());
    rig.global.SetExtensionsEnabled(true);
    EXPECT_TRUE(rig.Key("isDown", {Rig::Num(66), Rig::Num(2)}).GetBoolean());
    // With the index now read, controller 7 answers for itself and does not fall back to
    // controller 0, where 65 is down. Likewise the Caps Lock of controller 0 does not show on
    // controller 1.
    EXPECT_FALSE(rig.Key("isDown", {Rig::Num(65), Rig::Num(7)}).GetBoolean());
    EXPECT_FALSE(rig.Key("isToggled", {Rig::Num(20), Rig::Num(1)}).GetBoolean());

    // A missing key code gives undefined and a logged message, not false.
    EXPECT_TRUE(rig.Key("isDown").IsUndefined());
    EXPECT_TRUE(rig.Key("isToggled").IsUndefined());
    EXPECT_TRUE(rig.Logged("KeyIsDown needs one Argument (the key code)\n"));
    EXPECT_TRUE(rig.Logged("KeyIsToggled needs one Argument (the key code)\n"));
}

TEST(AS2KeyMouse, LastKeyRecordsAreBoundedAndThisIsChecked) {
    KeyRig rig;
    rig.global.SetExtensionsEnabled(true);
    Value key = rig.Global("Key");
    auto* object = dynamic_cast<KeyObject*>(key.GetObject());
    ASSERT_NE(object, nullptr);
    // Written straight into the records at both ends of the accepted range. Calls without an index
    // read record 0.
    object->lastKeys[0] = {65, 'a'};
    object->lastKeys[15] = {90, 'z'};
    EXPECT_EQ(rig.Key("getCode").ToNumber(&rig.env), 65);
    EXPECT_EQ(rig.Key("getAscii").ToNumber(&rig.env), 'a');
    EXPECT_EQ(rig.Key("getCode", {Rig::Num(15)}).ToNumber(&rig.env), 90);
    EXPECT_EQ(rig.Key("getAscii", {Rig::Num(15)}).ToNumber(&rig.env), 'z');
    // 16 is the first index past the last record and -1 lies below the first. Such an index must
    // give 0 and not read outside lastKeys.
    for (double index : {16.0, 300.0, -1.0}) {
        EXPECT_EQ(rig.Key("getCode", {Rig::Num(index)}).ToNumber(&rig.env), 0) << index;
        EXPECT_EQ(rig.Key("getAscii", {Rig::Num(index)}).ToNumber(&rig.env), 0) << index;
    }
    // A method taken to another object.
    Value other = rig.New("Object");
    // Fetched as a value so that it can be called with a this of the test's choosing: first a
    // plain object, then null for getCode. Both calls give undefined.
    Value isDown = rig.Get(key.GetObject(), "isDown");
    EXPECT_TRUE(rig.CallValue(isDown, other.GetObject(), {Rig::Num(65)}).IsUndefined());
    EXPECT_TRUE(rig.CallValue(rig.Get(key.GetObject(), "getCode"), nullptr).IsUndefined());
    EXPECT_TRUE(rig.Logged("Error: Null or invalid 'this' is used for a method of Key class.\n"));
    // Both are broadcasters.
    EXPECT_TRUE(rig.Call(key, "addListener", {other}).GetBoolean());
    EXPECT_EQ(rig.Get(rig.Global("Mouse").GetObject(), "_listeners").GetKind(), Value::kObject);
}

TEST(AS2KeyMouse, MouseSendsCursorEventsOrWarns) {
    KeyRig rig;
    Value mouse = rig.Global("Mouse");
    // Runs before a handler is installed, so it only warns and adds nothing to the events compared
    // below.
    EXPECT_TRUE(rig.Call(mouse, "hide").IsUndefined());
    EXPECT_TRUE(rig.Logged("No user event handler interface is installed; Mouse.hide failed."));
    Ptr<StubEvents> handler = MakePtr<StubEvents>();
    rig.movie->GetImpl()->SetState(RIr::kStateUserEventHandler, handler.Get());
    rig.Call(mouse, "hide");
    rig.Call(mouse, "show", {Rig::Num(2)});
    using Event = std::pair<uint32_t, uint32_t>;
    // Hide arrives as type 22 and show as 21. The first call names no mouse and gets index 0; the
    // second passes its 2 through.
    EXPECT_EQ(handler->events, (std::vector<Event>{{22, 0}, {21, 2}}));
    // The handler is declared after the rig and so is released before it; clearing the state first
    // keeps the movie from ending with a handler the test has already let go.
    rig.movie->GetImpl()->SetState(RIr::kStateUserEventHandler, nullptr);
}
