// KeyboardState: the keyboard record of one controller of a playing movie: a ring of key events,
// the set of keys held down and the three lock toggles. A movie embeds six (controllers 0-5).
// Game thread only, like the movie's input.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace RIr {

// The script side's keyboard listener; not owned by the state.
class KeyboardListener {
public:
    virtual ~KeyboardListener() = default;
};

class KeyboardState : public RefCountBase<KeyboardState, kStatMovieView> {
public:
    static constexpr uint32_t kQueueSize = 100;
    static constexpr uint32_t kMaxKeyCode = 228; // higher codes are not recorded as held
    static constexpr uint32_t kEventKeyDown = 5;
    static constexpr uint32_t kEventKeyUp = 6;

    enum LockKey : uint32_t { kNumLock = 0, kCapsLock = 1, kScrollLock = 2 };

    struct KeyRecord {
        uint32_t charCode;
        uint16_t keyCode;
        uint32_t eventKind; // kEventKeyDown or kEventKeyUp
        uint8_t asciiCode;
        uint8_t modifiers;
    };

    KeyboardState();
    ~KeyboardState() override = default;
    KeyboardState(const KeyboardState&) = delete;
    KeyboardState& operator=(const KeyboardState&) = delete;

    void SetListener(KeyboardListener* listener) { listener_ = listener; }
    KeyboardListener* GetListener() const { return listener_; }

    // Records a key event: down/up changes the held set (codes up to 228), and the event is
    // queued; a full ring drops its oldest record. False for an unknown event kind.
    bool AddKeyEvent(uint32_t eventKind, uint16_t keyCode, uint32_t charCode, uint8_t asciiCode,
                     uint8_t modifiers);
    // Takes the oldest queued record; false when the queue is empty.
    bool TakeKeyEvent(KeyRecord* out);
    uint32_t GetQueuedCount() const { return count_; }
    void ResetQueue() { putIndex_ = takeIndex_ = count_ = 0; }
    // Empty queue, no key held, locks off; the listener stays (it belongs to the script root,
    // which outlives a restart of the movie).
    void Reset() {
        ResetQueue();
        ClearKeysDown();
        locks_[0] = locks_[1] = locks_[2] = 0;
    }

    bool IsKeyDown(uint32_t keyCode) const {
        return keyCode <= kMaxKeyCode && (keysDown_[keyCode >> 3] & (1u << (keyCode & 7))) != 0;
    }
    void SetKeyDown(uint32_t keyCode, bool down);
    // Forgets every held key (focus lost).
    void ClearKeysDown();

    bool IsLockOn(LockKey key) const { return key <= kScrollLock && locks_[key] != 0; }
    void SetLock(LockKey key, bool on) {
        if (key <= kScrollLock)
            locks_[key] = on ? 1 : 0;
    }

private:
    KeyboardListener* listener_ = nullptr;
    KeyRecord queue_[kQueueSize];
    uint32_t putIndex_ = 0;
    uint32_t takeIndex_ = 0; // reset together with the put index
    uint32_t count_ = 0;
    uint8_t reserved_ = 0;
    uint8_t keysDown_[(kMaxKeyCode + 8) / 8];
    uint8_t locks_[3] = {0, 0, 0};
};

} // namespace RIr
} // namespace Rediduduv
