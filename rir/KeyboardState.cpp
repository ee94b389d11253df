// KeyboardState: construction with everything cleared, the key-event ring and the held-key set.
#include "rir/KeyboardState.h"

#include <cstring>

namespace Rediduduv {
namespace RIr {

// Turns key events into two separate records: a ring that AddKeyEvent fills and TakeKeyEvent
// drains oldest first, and a bitmap with one bit per key code. The put and take indices are equal
// both when the ring is empty and when it is full, so count_ tells the two apart. Clearing the
// bitmap leaves queued events in place.
KeyboardState::KeyboardState() {
    std::memset(queue_, 0, sizeof(queue_));
    std::memset(keysDown_, 0, sizeof(keysDown_));
}

bool KeyboardState::AddKeyEvent(uint32_t eventKind, uint16_t keyCode, uint32_t charCode, uint8_t asciiCode,
                                uint8_t modifiers) {
    if (eventKind != kEventKeyDown && eventKind != kEventKeyUp)
        return false;
    // Done before queuing, so the held set stays right even if this event is later pushed out of
    // the ring unread.
    SetKeyDown(keyCode, eventKind == kEventKeyDown);
    if (count_ == kQueueSize) {
        // Keep the newest events: the oldest goes.
        takeIndex_ = (takeIndex_ + 1) % kQueueSize;
        --count_;
    }
    KeyRecord& r = queue_[putIndex_];
    r.charCode = charCode;
    r.keyCode = keyCode;
    r.eventKind = eventKind;
    r.asciiCode = asciiCode;
    r.modifiers = modifiers;
    putIndex_ = (putIndex_ + 1) % kQueueSize;
    ++count_;
    return true;
}

bool KeyboardState::TakeKeyEvent(KeyRecord* out) {
    if (count_ == 0)
        return false;
    // A null out discards the record.
    if (out)
        *out = queue_[takeIndex_];
    takeIndex_ = (takeIndex_ + 1) % kQueueSize;
    if (--count_ == 0)
        putIndex_ = takeIndex_ = 0;
    return true;
}

void KeyboardState::SetKeyDown(uint32_t keyCode, bool down) {
    if (keyCode > kMaxKeyCode)
        return;
    // Code 65 uses byte 8 (65 >> 3) and mask 0x02 (65 & 7 is 1).
    uint8_t bit = uint8_t(1u << (keyCode & 7));
    if (down)
        keysDown_[keyCode >> 3] |= bit;
    else
        keysDown_[keyCode >> 3] &= uint8_t(~bit);
}

void KeyboardState::ClearKeysDown() {
    std::memset(keysDown_, 0, sizeof(keysDown_));
}

} // namespace RIr
} // namespace Rediduduv
