// InputEventQueue: appending with the drop-oldest rule, coalesced mouse moves and the release of
// extension records' text buffers when a record is dropped or never taken.
#include "rir/movie/InputEventQueue.h"

namespace Rediduduv {
namespace RIr {

// Keeps host input in a ring where head_ is the oldest record and count_ the number waiting. Each
// Queue method except QueueMouseMove takes a slot from Append, then sets the kind and the matching
// union member; Next hands the slots out oldest first. Mouse moves wait outside the ring, one
// position per mouse with a bit in pendingMoveMask_, until Next finds the ring empty. Extension
// records own heap text, so ReleaseBuffers runs on records that leave the queue untaken, and
// zeroes the words so that a repeated call frees nothing.
void InputEventRecord::ReleaseBuffers() {
    // The words share storage with the other kinds' members, so reading them as pointers is valid
    // only for this kind.
    if (kind != kExtension)
        return;
    for (int i = 2; i < 4; ++i) {
        delete[] reinterpret_cast<char*>(uintptr_t(extension.words[i]));
        extension.words[i] = 0;
    }
}

InputEventQueue::~InputEventQueue() {
    // Walks only the waiting records. One already returned by Next is outside this range, and its
    // buffers belong to whoever took it.
    for (uint64_t i = 0; i < count_; ++i)
        records_[(head_ + i) % kCapacity].ReleaseBuffers();
}

InputEventRecord* InputEventQueue::Append() {
    // With head_ at 99 in a full ring, record 99 is released, head_ wraps to 0 and the new slot is
    // (0 + 99) % 100 = 99, the one just given up.
    if (count_ == kCapacity) {
        records_[head_].ReleaseBuffers();
        head_ = (head_ + 1) % kCapacity;
        count_ = kCapacity - 1;
    }
    InputEventRecord* slot = &records_[(head_ + count_) % kCapacity];
    ++count_;
    // The slot may still hold an extension record that was taken. Resetting the kind and clearing
    // the union keeps its old pointers from being freed here later.
    slot->kind = InputEventRecord::kMouse;
    slot->geolocation = {};
    return slot;
}

void InputEventQueue::DropPendingMove(uint32_t mouse, const Render::PointF& point) {
    // The record brings its own position, so the held-back move is stale.
    if (point.x != kNoPosition)
        pendingMoveMask_ &= ~(1u << mouse);
}

void InputEventQueue::QueueMouseMove(uint32_t mouse, const Render::PointF& point) {
    if (mouse >= kMaxMice)
        return;
    // Overwrites the earlier position, so three moves between two drains produce one record with
    // the last point.
    pendingMoves_[mouse] = point;
    pendingMoveMask_ |= 1u << mouse;
}

void InputEventQueue::QueueMouseButton(uint32_t mouse, const Render::PointF& point, uint16_t buttonMask,
                                       uint8_t flags) {
    if (mouse >= kMaxMice)
        return;
    DropPendingMove(mouse, point);
    InputEventRecord* r = Append();
    r->kind = InputEventRecord::kMouse;
    r->mouse = {point.x, point.y, buttonMask, 0, flags, uint8_t(mouse)};
}

void InputEventQueue::QueueMouseWheel(uint32_t mouse, const Render::PointF& point, int32_t delta) {
    if (mouse >= kMaxMice)
        return;
    DropPendingMove(mouse, point);
    // The record holds the delta in eight signed bits. A delta of 300 becomes 127, where a bare
    // cast would give 44.
    int32_t clamped = delta < -128 ? -128 : (delta > 127 ? 127 : delta);
    InputEventRecord* r = Append();
    r->kind = InputEventRecord::kMouse;
    r->mouse = {point.x, point.y, 0, int8_t(clamped), InputEventRecord::kMouseWheel, uint8_t(mouse)};
}

void InputEventQueue::QueueKey(uint32_t keyCode, uint8_t ascii, uint32_t charCode, bool down,
                               uint8_t modifiers, uint8_t controller) {
    InputEventRecord* r = Append();
    r->kind = InputEventRecord::kKey;
    r->key = {charCode, keyCode, ascii, modifiers, controller, uint8_t(down ? 1 : 0)};
}

void InputEventQueue::QueueControllerEvent(uint32_t code, float x, float y, uint8_t controller) {
    InputEventRecord* r = Append();
    r->kind = InputEventRecord::kController;
    r->controller = {code, x, y, controller};
}

void InputEventQueue::QueueAccelerometer(uint32_t listenerId, const uint64_t values[4]) {
    InputEventRecord* r = Append();
    r->kind = InputEventRecord::kAccelerometer;
    r->accelerometer.listenerId = listenerId;
    // A null array is accepted and queues zeros; geolocation and extension events do the same.
    for (int i = 0; i < 4; ++i)
        r->accelerometer.values[i] = values ? values[i] : 0;
}

void InputEventQueue::QueueGeolocation(uint32_t listenerId, const uint64_t values[8]) {
    InputEventRecord* r = Append();
    r->kind = InputEventRecord::kGeolocation;
    r->geolocation.listenerId = listenerId;
    for (int i = 0; i < 8; ++i)
        r->geolocation.values[i] = values ? values[i] : 0;
}

void InputEventQueue::QueueExtensionEvent(const uint64_t words[4]) {
    InputEventRecord* r = Append();
    r->kind = InputEventRecord::kExtension;
    for (int i = 0; i < 4; ++i)
        r->extension.words[i] = words ? words[i] : 0;
}

InputEventRecord* InputEventQueue::Next() {
    // The ring is empty here, so adding at most one record for each of the six mice cannot drop
    // anything. Clearing each bit makes a move come out once.
    if (count_ == 0) {
        for (uint32_t i = 0; i < kMaxMice; ++i) {
            if (!(pendingMoveMask_ & (1u << i)))
                continue;
            InputEventRecord* r = Append();
            r->kind = InputEventRecord::kMouse;
            r->mouse = {pendingMoves_[i].x,           pendingMoves_[i].y, 0, 0,
                        InputEventRecord::kMouseMove, uint8_t(i)};
            pendingMoveMask_ &= ~(1u << i);
        }
    }
    if (count_ == 0)
        return nullptr;
    InputEventRecord* r = &records_[head_];
    --count_;
    head_ = (head_ + 1) % kCapacity;
    return r;
}

} // namespace RIr
} // namespace Rediduduv
