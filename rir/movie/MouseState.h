// MouseState: what a playing movie knows of one mouse between input records (buttons, position,
// the interactive objects under it, cursor and wheel), plus the per-mouse data the script side
// keeps. A movie embeds six. Game thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/WeakRef.h"
#include "rir/display/InteractiveObject.h"

namespace Rediduduv {
namespace RIr {

struct MouseState {
    enum Flags : uint8_t {
        kTopMostNone = 0x1,
        kPrevTopMostNone = 0x2,
        kMoved = 0x8,
        kActive = 0x10,
        kKeptOnReset = 0xE0,
    };

    WeakRef<InteractiveObject> topMost;
    WeakRef<InteractiveObject> prevTopMost;
    // Script side's per-mouse data; the movie only clears it.
    void* scriptValue = nullptr;
    Array<WeakRef<InteractiveObject>> scriptObjects;
    uint32_t buttons = 0;
    uint32_t prevButtons = 0;
    float x = 0.0f; // stage twips
    float y = 0.0f;
    int32_t forcedCursor = -1;
    int32_t cursor = 0;
    int32_t wheelDelta = 0;
    uint8_t flags = 0;

    // Used on restart and when the movie loses the host's focus; the references stay.
    void Reset() {
        flags &= kKeptOnReset;
        buttons = prevButtons = 0;
        x = y = 0.0f;
        cursor = 0;
        wheelDelta = 0;
        forcedCursor = -1;
    }

    // Replaces the current top-most entity; the old one becomes the previous.
    void SetTopMost(InteractiveObject* object) {
        prevTopMost = topMost;
        flags = uint8_t((flags & ~(kTopMostNone | kPrevTopMostNone)) |
                        ((flags & kTopMostNone) ? kPrevTopMostNone : 0) | (object ? 0 : kTopMostNone));
        topMost = object;
    }

    // Element i of the script array with a reference; null past the end or when it died.
    Ptr<InteractiveObject> GetScriptObject(size_t i) {
        return i < scriptObjects.GetSize() ? scriptObjects[i].Lock() : nullptr;
    }
    // Grows the array to i + 1 with empty entries first; false when memory runs out.
    bool SetScriptObject(size_t i, InteractiveObject* object) {
        if (i >= scriptObjects.GetSize()) {
            size_t want = i + 1;
            if (want > scriptObjects.GetCapacity() && !scriptObjects.Reserve(want + want / 4))
                return false;
            if (!scriptObjects.Resize(want))
                return false;
        }
        scriptObjects[i] = object;
        return true;
    }
};

} // namespace RIr
} // namespace Rediduduv
