// KeyboardInput: the key-table operations a movie's input uses on a controller's KeyboardState
// (held keys, lock toggles, the key ring, the script listener) and the key-code tables: ASCII
// from a key code on a US layout, and the button-condition key codes. Game thread only.
#pragma once

#include <cstdint>

#include "rir/KeyboardState.h"

namespace Rediduduv {
namespace RIr {

class DisplayObjContainer;
struct DisplayEvent;

// The script side's key listener: the script root stores one in all six keyboard states.
class MovieKeyListener : public KeyboardListener {
public:
    virtual void OnKeyDown(DisplayObjContainer* root, const DisplayEvent& event, uint8_t* keyInfo) = 0;
    virtual void OnKeyUp(DisplayObjContainer* root, const DisplayEvent& event, uint8_t* keyInfo) = 0;
};

struct KeyboardInput {
    static constexpr uint32_t kCapsLockCode = 20;
    static constexpr uint32_t kNumLockCode = 144;
    static constexpr uint32_t kScrollLockCode = 145;
    enum ToggleBits : uint8_t {
        kToggleShift = 0x01,
        kToggleControl = 0x02,
        kToggleAlt = 0x04,
        kToggleCaps = 0x08,
        kToggleNum = 0x10,
        kToggleScroll = 0x20,
    };
    static constexpr uint32_t kEventIdDown = 64;
    static constexpr uint32_t kEventIdUp = 128;

    // Held bit set (codes above 228 change nothing); with record, a ring entry unless the ring
    // is full (a full ring keeps its records and drops the new one).
    static void SetKeyDown(KeyboardState& state, uint32_t keyCode, uint8_t ascii, uint8_t modifiers,
                           bool record);
    static void SetKeyUp(KeyboardState& state, uint32_t keyCode, uint8_t ascii, uint8_t modifiers,
                         bool record);
    // 20 caps lock, 144 num lock, 145 scroll lock; other codes do nothing.
    static void SetToggle(KeyboardState& state, uint32_t keyCode, bool on);
    static bool IsToggled(const KeyboardState& state, uint32_t keyCode);
    // Toggles follow the lock bits of a host modifier byte (0x08 caps, 0x10 num, 0x20 scroll).
    static void SetTogglesFromModifiers(KeyboardState& state, uint8_t modifiers);
    // Shift/control/alt held in bits 0-2, then the three locks.
    static uint8_t GetToggleFlags(const KeyboardState& state);
    // Id 64 calls the listener's key-down, 128 its key-up; nothing without a listener, for
    // another id or a controller above 5.
    static void NotifyKeyListener(KeyboardState& state, uint32_t controller, DisplayObjContainer* root,
                                  const DisplayEvent& event, uint8_t* keyInfo);
    // Clears the ring, the held set and the toggles.
    static void Reset(KeyboardState& state);

    // ASCII for a key code on a US layout; caps lock inverts shift for every key.
    static uint8_t AsciiFromKeyCode(uint32_t keyCode, uint8_t modifiers);
    // The key-press code of the movie format's button conditions for a key event.
    static uint32_t GetButtonKeyCode(uint32_t keyCode, uint8_t ascii);
};

} // namespace RIr
} // namespace Rediduduv
