// rediduduv.rir.MouseCursorEvent: the event the stage hears when a mouse's cursor changes, with
// the cursor's name and the mouse; cancelable until its constructor says otherwise, so a
// listener can keep the change from the host. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"
#include "as3/classes/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

class MouseCursorEvent : public Event {
public:
    explicit MouseCursorEvent(InstanceTraits* traits);
    ~MouseCursorEvent() override;

    const char* GetClassName() const override { return "MouseCursorEvent"; }

    static MouseCursorEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<MouseCursorEvent*>(Event::FromValue(value));
    }

    RIr::ASString cursor;
    uint32_t mouseIdx = 0;
};

extern const NativeClassDesc kMouseCursorEventClassDesc;

} // namespace AS3
} // namespace Rediduduv
