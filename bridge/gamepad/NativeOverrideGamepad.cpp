// The gamepad bridge's per-frame report.
#include "bridge/gamepad/NativeOverrideGamepad.h"

#include "app/services/SystemEventManager.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

// Polls four pads through one NvGamepadXInput and hands script a snapshot of them. The constructor
// installs the native methods and creates the reader, whose cached pad states are refreshed by
// countPads() and update() alike. update() gives up early without a script object or focus;
// otherwise it counts the pads, signals a change between none and some, builds an object per pad
// and passes the whole to "onUpdate". connected_ carries the count between reports, and only
// update() writes it, so a count asked for by script cannot swallow a change.
NativeOverrideGamepad::NativeOverrideGamepad(NativeOverrideManager* manager, RaReroriAppBase* app,
                                             RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "Gamepad") {
    storeScriptObject(scriptObject);
    installMethod("ctorNative", &NativeOverrideGamepad::ctorNative);
    installMethod("getNumberOfJoysticksNative", &NativeOverrideGamepad::getNumberOfJoysticksNative);
    gamepad_ = std::make_unique<NvGamepadXInput>();
}

void NativeOverrideGamepad::ctorNative(const RIr::HostCallParams& params) {
    (void)params;
}

// Asks every pad anew and counts the answers; pads 0 and 2 answering give 2, so the result says
// nothing about which slots are in use.
uint32_t NativeOverrideGamepad::countPads() {
    uint32_t count = 0;
    NvGamepadState state;
    for (uint32_t pad = 0; pad < gamepad_->getMaxPads(); ++pad)
        if (gamepad_->getState(pad, state))
            ++count;
    return count;
}

void NativeOverrideGamepad::getNumberOfJoysticksNative(const RIr::HostCallParams& params) {
    *params.result = RIr::Value::UInt(countPads());
}

void NativeOverrideGamepad::setMember(const RIr::Value& object, const char* name, const RIr::Value& value) {
    if (object.GetObjectInterface())
        object.GetObjectInterface()->SetMember(object.GetPayload(), name, value);
}

void NativeOverrideGamepad::update(double dt) {
    (void)dt;
    SystemEventManager& events = SystemEventManager::getInstance();
    // A skipped frame leaves connected_ alone, so a pad pulled while the focus is elsewhere is
    // signalled on the first frame after it returns.
    if (!isObjectKind(storedObject()) || !events.hasFocus())
        return;
    RIr::Value event, gamepads;
    movie_->CreateObject(&event);
    movie_->CreateObject(&gamepads);
    // Leaving before the count is taken keeps a change pending for the next frame.
    if (!isObjectKind(event) || !isObjectKind(gamepads))
        return;
    setMember(event, "gamepads", gamepads);

    const uint32_t count = countPads();
    const uint32_t before = connected_;
    connected_ = count;
    // Only the step between none and some is signalled: 0 to 3 sends true once, 3 to 1 sends
    // nothing, 1 to 0 sends false.
    if (before == 0 && count > 0)
        events.notifyJoystickStateChanged(true);
    else if (before > 0 && count == 0)
        events.notifyJoystickStateChanged(false);

    // Serves both as the member name under "gamepads" and as the pad's "ID"; the loop bound below
    // must not exceed its four entries.
    static const char* const kIds[] = {"0", "1", "2", "3"};
    struct Bit {
        const char* name;
        uint32_t bit;
    };
    // Masks into the button word: buttons 0x1010 reports A and START as true and the rest as
    // false.
    static const Bit kFaceBits[] = {{"A", 0x1000},     {"B", 0x2000},  {"X", 0x4000}, {"Y", 0x8000},
                                    {"START", 0x0010}, {"L1", 0x0100}, {"R1", 0x0200}};
    static const Bit kStickDpadBits[] = {{"L3", 0x0040},        {"R3", 0x0080},
                                         {"DPAD_UP", 0x0001},   {"DPAD_DOWN", 0x0002},
                                         {"DPAD_LEFT", 0x0004}, {"DPAD_RIGHT", 0x0008}};
    for (uint32_t pad = 0; pad < 4; ++pad) {
        NvGamepadState state;
        // A silent pad still gets its object, with every button up and every axis at zero.
        if (!gamepad_->getState(pad, state))
            state = NvGamepadState{};
        RIr::Value padObject, id;
        movie_->CreateObject(&padObject);
        if (!isObjectKind(padObject))
            continue;
        movie_->CreateString(&id, kIds[pad]);
        setMember(padObject, "ID", id);
        for (const Bit& b : kFaceBits)
            setMember(padObject, b.name, RIr::Value::Boolean((state.buttons & b.bit) != 0));
        setMember(padObject, "L2_ANALOG", RIr::Value::Number(double(state.leftTrigger)));
        setMember(padObject, "R2_ANALOG", RIr::Value::Number(double(state.rightTrigger)));
        for (const Bit& b : kStickDpadBits)
            setMember(padObject, b.name, RIr::Value::Boolean((state.buttons & b.bit) != 0));
        setMember(padObject, "LEFT_STICK_ANALOG_X", RIr::Value::Number(double(state.leftX)));
        // The converted state has down positive, script gets up positive: a stick pushed fully up
        // is -1 in state and goes out as 1.
        setMember(padObject, "LEFT_STICK_ANALOG_Y", RIr::Value::Number(double(-state.leftY)));
        setMember(padObject, "RIGHT_STICK_ANALOG_X", RIr::Value::Number(double(state.rightX)));
        setMember(padObject, "RIGHT_STICK_ANALOG_Y", RIr::Value::Number(double(-state.rightY)));
        setMember(gamepads, kIds[pad], padObject);
    }
    invokeCallback("onUpdate", &event, 1);
}

} // namespace Rediduduv
