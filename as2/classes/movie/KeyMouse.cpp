// Key and Mouse.
#include "as2/classes/movie/KeyMouse.h"

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/Broadcaster.h"
#include "rir/KeyboardState.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Script calls on Key read keyboard state or last-key records, and calls on Mouse turn into user
// events sent to the host. Key methods first check that this is a KeyObject, then pick a
// controller, which stays 0 unless extensions are enabled. Mouse methods reach the movie through
// the call's environment and go no further without a user-event handler. Both objects are built by
// one shared routine that gives them a prototype, methods and broadcasting before they become
// visible to script.
constexpr uint32_t kMouseShowEvent = 21;
constexpr uint32_t kMouseHideEvent = 22;

RIr::MovieImpl* KeyMouseMovie(const FnCall& call) {
    RIr::DisplayObjectMovie* movie = call.env->GetMovie();
    return movie ? RIr::MovieImpl::FromObjectMovie(movie) : nullptr;
}

// The Key object that is this; another this logs the invalid-this error and answers null.
KeyObject* KeyThis(const FnCall& call) {
    // The cast also gives null for a missing this, so that case takes the same error path. Callers
    // return at once on null and leave the result unwritten.
    if (auto* key = dynamic_cast<KeyObject*>(call.thisObject))
        return key;
    call.env->LogScriptError("Error: Null or invalid 'this' is used for a method of %s class.\n", "Key");
    return nullptr;
}

// The controller index argument counts only with the extensions switch.
uint32_t KeyControllerArg(const FnCall& call, int32_t i) {
    if (call.argCount <= i || !call.env->GetGlobalContext()->IsExtensionsEnabled())
        return 0;
    return call.Arg(i)->ToUInt32(call.env);
}

// The controller is argument 0 here, but argument 1 in KeyboardOfCall, where the key code comes
// first.
const KeyObject::LastKey* LastKeyOf(const FnCall& call) {
    KeyObject* key = KeyThis(call);
    if (!key)
        return nullptr;
    // Static, because its address is returned; its zero fields are the answer for an index without
    // a record. An argument of -1 converts to 4294967295 and so ends up here as well.
    static const KeyObject::LastKey kNone;
    uint32_t index = KeyControllerArg(call, 0);
    // The records stop at 16; a larger index answers 0.
    return index < uint32_t(KeyObject::kRecords) ? &key->lastKeys[index] : &kNone;
}

void KeyGetAscii(const FnCall& call) {
    if (const KeyObject::LastKey* last = LastKeyOf(call))
        call.result->SetInteger(last->ascii);
}

void KeyGetCode(const FnCall& call) {
    if (const KeyObject::LastKey* last = LastKeyOf(call))
        call.result->SetInteger(last->keyCode);
}

// The keyboard of the call's controller, or null past the sixth.
RIr::KeyboardState* KeyboardOfCall(const FnCall& call) {
    RIr::MovieImpl* movie = KeyMouseMovie(call);
    return movie ? movie->GetKeyboardState(KeyControllerArg(call, 1)) : nullptr;
}

void KeyIsDown(const FnCall& call) {
    if (!KeyThis(call))
        return;
    if (call.argCount < 1) {
        call.env->LogScriptError("KeyIsDown needs one Argument (the key code)\n");
        return;
    }
    // The code is converted before the keyboard is looked up, so script run by the conversion
    // cannot leave a stale keyboard pointer behind.
    int32_t code = call.Arg(0)->ToInt32(call.env);
    RIr::KeyboardState* keyboard = KeyboardOfCall(call);
    // The sign is tested before the cast, since -1 would turn into a huge unsigned code. No
    // keyboard also reads as not down.
    call.result->SetBoolean(keyboard && code >= 0 && keyboard->IsKeyDown(uint32_t(code)));
}

// Asks for the state of a lock, not whether its key is held: code 20 is Caps Lock, 144 Num Lock
// and 145 Scroll Lock. Other codes, or no keyboard, answer false.
void KeyIsToggled(const FnCall& call) {
    if (!KeyThis(call))
        return;
    if (call.argCount < 1) {
        call.env->LogScriptError("KeyIsToggled needs one Argument (the key code)\n");
        return;
    }
    int32_t code = call.Arg(0)->ToInt32(call.env);
    RIr::KeyboardState* keyboard = KeyboardOfCall(call);
    bool on = false;
    if (keyboard) {
        if (code == 20)
            on = keyboard->IsLockOn(RIr::KeyboardState::kCapsLock);
        else if (code == 144)
            on = keyboard->IsLockOn(RIr::KeyboardState::kNumLock);
        else if (code == 145)
            on = keyboard->IsLockOn(RIr::KeyboardState::kScrollLock);
    }
    call.result->SetBoolean(on);
}

void MouseShowOrHide(const FnCall& call, uint32_t type, const char* warning) {
    call.result->SetUndefined();
    RIr::MovieImpl* movie = KeyMouseMovie(call);
    // Holds the handler state until the event has been sent.
    Ptr<RIr::State> state;
    if (movie && movie->GetImpl())
        state.Adopt(movie->GetImpl()->GetState(RIr::kStateUserEventHandler));
    // A null state fails the cast too, so no movie, no state and a state of another type share
    // this warning.
    if (!dynamic_cast<RIr::UserEventHandler*>(state.Get())) {
        call.env->LogScriptWarning("%s", warning);
        return;
    }
    // The mouse index defaults to 0 and, unlike a Key controller, does not depend on the
    // extensions switch.
    uint32_t mouse = call.argCount >= 1 ? call.Arg(0)->ToUInt32(call.env) : 0;
    movie->SendUserEvent(type, mouse, 0);
}

void MouseShow(const FnCall& call) {
    MouseShowOrHide(call, kMouseShowEvent, "No user event handler interface is installed; Mouse.show failed.");
}

void MouseHide(const FnCall& call) {
    MouseShowOrHide(call, kMouseHideEvent, "No user event handler interface is installed; Mouse.hide failed.");
}

const MethodEntry kKeyMethods[] = {
    {"getAscii", KeyGetAscii},
    {"getCode", KeyGetCode},
    {"isDown", KeyIsDown},
    {"isToggled", KeyIsToggled},
    {nullptr, nullptr},
};

const MethodEntry kMouseMethods[] = {
    {"show", MouseShow},
    {"hide", MouseHide},
    {nullptr, nullptr},
};

// The object made a broadcaster and stored on the global object under name.
FunctionRef FinishKeyOrMouse(GlobalContext* global, Object* object, const char* name, const MethodEntry* methods) {
    // The caller passes its creation reference in and must not release the object itself; it is
    // released below on success and on failure.
    const StringContext& st = global->GetBuildContext();
    if (Object* objectPrototype = global->GetPrototype(BuiltinNames::kObject))
        object->SetPrototype(st, objectPrototype);
    global->InstallMethods(object, methods, Value::kDontEnum);
    InitializeBroadcaster(global, st, object);
    FunctionRef result;
    Value value;
    value.SetObject(object);
    // A failed store leaves result empty. The order of the test lets a context without a global
    // object still get its object back.
    if (!global->GetGlobalObject() || global->GetGlobalObject()->SetMemberRaw(st, global->CreateConstString(name), value, 0))
        result = FunctionRef(object);
    ReleaseObject(object);
    return result;
}

} // namespace

FunctionRef RegisterKeyObject(GlobalContext* global) {
    auto* key = new (global->GetHeap()) KeyObject(global->GetCollector());
    return key ? FinishKeyOrMouse(global, key, "Key", kKeyMethods) : FunctionRef();
}

FunctionRef RegisterMouseObject(GlobalContext* global) {
    auto* mouse = new (global->GetHeap()) Object(global->GetCollector());
    return mouse ? FinishKeyOrMouse(global, mouse, "Mouse", kMouseMethods) : FunctionRef();
}

bool RegisterKeyAndMouse(GlobalContext* global) {
    bool key = global->RegisterBuiltinClass(global->CreateConstString("Key"), RegisterKeyObject);
    // The test of key comes last so that Mouse is registered even when Key was refused.
    return global->RegisterBuiltinClass(global->CreateConstString("Mouse"), RegisterMouseObject) && key;
}

} // namespace AS2
} // namespace Rediduduv
