// KeyboardInput: key table updates over KeyboardState and the two key-code tables.
#include "rir/movie/KeyboardInput.h"

#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Applies key events to a KeyboardState supplied by the caller and translates key codes, keeping
// no state of its own. Key-down and key-up both go through KeyboardInputRecord, which updates the
// held set and, on request, the event ring. The toggle methods go through KeyboardInputLockOf,
// which maps a key code to a lock and returns false, with the output unset, for a key that is no
// lock. Script listeners are reached separately through NotifyKeyListener, so changing the key
// table does not notify them.
bool KeyboardInputLockOf(uint32_t keyCode, KeyboardState::LockKey* out) {
    switch (keyCode) {
    case KeyboardInput::kCapsLockCode:
        *out = KeyboardState::kCapsLock;
        return true;
    case KeyboardInput::kNumLockCode:
        *out = KeyboardState::kNumLock;
        return true;
    case KeyboardInput::kScrollLockCode:
        *out = KeyboardState::kScrollLock;
        return true;
    default:
        return false;
    }
}

void KeyboardInputRecord(KeyboardState& state, uint32_t kind, uint32_t keyCode, uint8_t ascii,
                         uint8_t modifiers, bool record) {
    // A code beyond the table is ignored entirely: it is neither marked as held nor queued.
    if (keyCode > KeyboardState::kMaxKeyCode)
        return;
    // The held bit changes before the ring is considered, so it stays right even when the event is
    // not recorded or the ring is full.
    state.SetKeyDown(keyCode, kind == KeyboardState::kEventKeyDown);
    if (record && state.GetQueuedCount() < KeyboardState::kQueueSize)
        state.AddKeyEvent(kind, uint16_t(keyCode), 0, ascii, modifiers);
}

} // namespace

void KeyboardInput::SetKeyDown(KeyboardState& state, uint32_t keyCode, uint8_t ascii, uint8_t modifiers,
                               bool record) {
    KeyboardInputRecord(state, KeyboardState::kEventKeyDown, keyCode, ascii, modifiers, record);
}

void KeyboardInput::SetKeyUp(KeyboardState& state, uint32_t keyCode, uint8_t ascii, uint8_t modifiers,
                             bool record) {
    KeyboardInputRecord(state, KeyboardState::kEventKeyUp, keyCode, ascii, modifiers, record);
}

void KeyboardInput::SetToggle(KeyboardState& state, uint32_t keyCode, bool on) {
    KeyboardState::LockKey lock;
    if (KeyboardInputLockOf(keyCode, &lock))
        state.SetLock(lock, on);
}

bool KeyboardInput::IsToggled(const KeyboardState& state, uint32_t keyCode) {
    KeyboardState::LockKey lock;
    // The order matters: lock has a value only when the lookup succeeds, and the && stops before
    // reading it otherwise.
    return KeyboardInputLockOf(keyCode, &lock) && state.IsLockOn(lock);
}

void KeyboardInput::SetTogglesFromModifiers(KeyboardState& state, uint8_t modifiers) {
    // A clear bit switches its lock off, so the byte replaces all three locks. 0x18 turns num and
    // caps lock on and scroll lock off.
    SetToggle(state, kNumLockCode, (modifiers & kToggleNum) != 0);
    SetToggle(state, kCapsLockCode, (modifiers & kToggleCaps) != 0);
    SetToggle(state, kScrollLockCode, (modifiers & kToggleScroll) != 0);
}

uint8_t KeyboardInput::GetToggleFlags(const KeyboardState& state) {
    uint8_t flags = 0;
    // 16, 17 and 18 are the virtual-key codes of shift, control and alt. These bits report keys
    // held now, while the lock bits below report toggled state.
    if (state.IsKeyDown(16))
        flags |= kToggleShift;
    if (state.IsKeyDown(17))
        flags |= kToggleControl;
    if (state.IsKeyDown(18))
        flags |= kToggleAlt;
    if (state.IsLockOn(KeyboardState::kCapsLock))
        flags |= kToggleCaps;
    if (state.IsLockOn(KeyboardState::kNumLock))
        flags |= kToggleNum;
    if (state.IsLockOn(KeyboardState::kScrollLock))
        flags |= kToggleScroll;
    return flags;
}

void KeyboardInput::NotifyKeyListener(KeyboardState& state, uint32_t controller, DisplayObjContainer* root,
                                      const DisplayEvent& event, uint8_t* keyInfo) {
    if (controller > 5)
        return;
    // The state stores the base listener type. A null or a listener of another class gives null
    // here and the event is ignored.
    auto* listener = dynamic_cast<MovieKeyListener*>(state.GetListener());
    if (!listener)
        return;
    // The id is compared as a whole, not as a bit mask, so 192 (64 + 128) would call neither
    // method.
    if (event.id == kEventIdDown)
        listener->OnKeyDown(root, event, keyInfo);
    else if (event.id == kEventIdUp)
        listener->OnKeyUp(root, event, keyInfo);
}

void KeyboardInput::Reset(KeyboardState& state) {
    state.ResetQueue();
    state.ClearKeysDown();
    state.SetLock(KeyboardState::kNumLock, false);
    state.SetLock(KeyboardState::kCapsLock, false);
    state.SetLock(KeyboardState::kScrollLock, false);
}

uint8_t KeyboardInput::AsciiFromKeyCode(uint32_t keyCode, uint8_t modifiers) {
    // Shift and caps lock cancel out when both are set. Caps lock alone also shifts digits: key 49
    // with modifiers 0x08 gives '!', and with 0x09 gives '1'.
    const bool shift = ((modifiers & 0x01) != 0) != ((modifiers & 0x08) != 0);
    if (keyCode >= 32 && keyCode <= 111) {
        if (keyCode == 32)
            return ' ';
        if (keyCode >= 48 && keyCode <= 57)
            return uint8_t(shift ? ")!@#$%^&*("[keyCode - 48] : '0' + (keyCode - 48));
        if (keyCode >= 65 && keyCode <= 90)
            return uint8_t((shift ? 'A' : 'a') + (keyCode - 65));
        if (keyCode >= 96 && keyCode <= 105)
            return uint8_t('0' + (keyCode - 96));
        // The zero at index 2 is key 108, which therefore gives no character.
        static const char kPad[] = {'*', '+', 0, '-', '.', '/'}; // 106-111
        if (keyCode >= 106)
            return uint8_t(kPad[keyCode - 106]);
        // Reached by the gaps between the ranges: 33 to 47, 58 to 64 and 91 to 95.
        return 0;
    }
    if (keyCode >= 186 && keyCode <= 192) {
        // Both strings must stay in key-code order and of equal length, since they share the
        // index. Key 189 is index 3: '-' plain, '_' shifted.
        static const char kPlain[] = ";=,-./`";
        static const char kShifted[] = ":+<_>?~";
        return uint8_t(shift ? kShifted[keyCode - 186] : kPlain[keyCode - 186]);
    }
    if (keyCode >= 219 && keyCode <= 222) {
        // The same pairing for four keys: 222 is index 3, an apostrophe plain and a double quote
        // shifted.
        static const char kPlain[] = "[\\]'";
        static const char kShifted[] = "{|}\"";
        return uint8_t(shift ? kShifted[keyCode - 219] : kPlain[keyCode - 219]);
    }
    return 0;
}

uint32_t KeyboardInput::GetButtonKeyCode(uint32_t keyCode, uint8_t ascii) {
    // The key code is looked at before the character, so 46 gives 6 whatever ascii holds.
    switch (keyCode) {
    case 8:
        return 8;
    case 9:
        return 18;
    case 13:
        return 13;
    case 27:
        return 19;
    case 33:
        return 16;
    case 34:
        return 17;
    case 35:
        return 4;
    case 36:
        return 3;
    case 37:
        return 1;
    case 38:
        return 14;
    case 39:
        return 2;
    case 40:
        return 15;
    case 45:
        return 5;
    case 46:
        return 6;
    default:
        // Keys not listed use their character, so 'a' gives 97. Control characters below 32 give
        // 0, which keeps them from colliding with the special codes above.
        return ascii >= 32 ? ascii : 0;
    }
}

} // namespace RIr
} // namespace Rediduduv
