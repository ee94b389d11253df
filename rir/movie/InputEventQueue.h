// InputEventQueue: the fixed ring of compact input records a playing movie fills from host events
// and drains once per advance, with mouse moves held back per mouse and coalesced to the last
// position. Game thread only; queueing never allocates.
#pragma once

#include <cstdint>

#include "render/math/Types2D.h"

namespace Rediduduv {
namespace RIr {

// Every slot has room for the largest kind.
struct InputEventRecord {
    enum Kind : uint32_t {
        kMouse = 0,
        kKey = 1,
        kController = 4,
        kAccelerometer = 5,
        kGeolocation = 6,
        kExtension = 7,
    };
    enum MouseFlags : uint8_t { kMouseRelease = 0x80, kMouseMove = 0x40, kMouseWheel = 0x20 };
    static constexpr uint8_t kCharRecordModifier = 0x80;

    struct Mouse {
        float x, y; // stage twips
        uint16_t buttons;
        int8_t wheelDelta;
        uint8_t flags;
        uint8_t mouse;
    };
    struct Key {
        uint32_t charCode; // 0 for a key record
        uint32_t keyCode;  // 0 for a character record
        uint8_t ascii;
        uint8_t modifiers; // a character record carries kCharRecordModifier
        uint8_t controller;
        uint8_t down;
    };
    struct Controller {
        uint32_t code;
        float x, y;
        uint8_t controller;
    };
    struct Accelerometer {
        uint32_t listenerId;
        uint64_t values[4]; // the first two are doubles
    };
    struct Geolocation {
        uint32_t listenerId;
        uint64_t values[8]; // the first two are doubles
    };
    // Words 2 and 3 are text buffers made with new[]; whoever takes the record owns them.
    struct Extension {
        uint64_t words[4];
    };

    uint32_t kind = kMouse;
    union {
        Mouse mouse;
        Key key;
        Controller controller;
        Accelerometer accelerometer;
        Geolocation geolocation;
        Extension extension;
    };

    InputEventRecord() : geolocation{} {}
    // Frees the text buffers of an extension record (nothing for other kinds) and clears them.
    void ReleaseBuffers();
};

class InputEventQueue {
public:
    static constexpr uint32_t kCapacity = 100;
    static constexpr uint32_t kMaxMice = 6;
    // A point whose x is this carries no position: it leaves the pending move in place.
    static constexpr float kNoPosition = 1.17549435e-38f;

    InputEventQueue() = default;
    // Frees the text buffers of extension records never taken.
    ~InputEventQueue();
    InputEventQueue(const InputEventQueue&) = delete;
    InputEventQueue& operator=(const InputEventQueue&) = delete;

    void QueueMouseMove(uint32_t mouse, const Render::PointF& point);
    void QueueMouseButton(uint32_t mouse, const Render::PointF& point, uint16_t buttonMask, uint8_t flags);
    void QueueMouseWheel(uint32_t mouse, const Render::PointF& point, int32_t delta);
    void QueueKey(uint32_t keyCode, uint8_t ascii, uint32_t charCode, bool down, uint8_t modifiers,
                  uint8_t controller);
    void QueueControllerEvent(uint32_t code, float x, float y, uint8_t controller);
    void QueueAccelerometer(uint32_t listenerId, const uint64_t values[4]);
    void QueueGeolocation(uint32_t listenerId, const uint64_t values[8]);
    // Takes ownership of the buffers in words 2 and 3 (new[] blocks or null).
    void QueueExtensionEvent(const uint64_t words[4]);

    // A slot for a new record; a full ring first drops (and frees) its oldest record.
    InputEventRecord* Append();
    // The next record to act on, null when nothing is left; pending moves come after every
    // queued record. The pointer stays valid until the next Append.
    InputEventRecord* Next();

    uint64_t GetCount() const { return count_; }
    uint32_t GetPendingMoveMask() const { return pendingMoveMask_; }
    bool IsIdle() const { return count_ == 0 && pendingMoveMask_ == 0; }

private:
    void DropPendingMove(uint32_t mouse, const Render::PointF& point);

    InputEventRecord records_[kCapacity];
    uint64_t head_ = 0;
    uint64_t count_ = 0;
    Render::PointF pendingMoves_[kMaxMice];
    uint32_t pendingMoveMask_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
