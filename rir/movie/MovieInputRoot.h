// MovieInputRoot: what a movie's input and focus handling asks of its script root (mouse and
// roll events, cursor requests, focus vetoes and notices, device readings). A script root that
// offers these derives from it besides MovieRoot; without one the movie applies defaults.
// Game thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace RIr {

class DisplayObjContainer;
class InteractiveObject;
struct FocusMoveRequest;
struct InputEventRecord;
struct MouseState;

class MovieInputRoot {
public:
    static constexpr uint32_t kControllerEventId = 0x1000023;
    static constexpr uint32_t kAccelerometerEventId = 0x1000024;
    static constexpr uint32_t kGeolocationEventId = 0x1000025;
    static constexpr uint32_t kExtensionEventId = 0x1000026;

    virtual ~MovieInputRoot() = default;

    // Script mouse, roll-over and roll-out events from the mouse's state.
    virtual void ProcessMouse(uint32_t mouse) { (void)mouse; }
    virtual void OnMouseRecord(const InputEventRecord& record, const MouseState& state, uint32_t mouse) {
        (void)record, (void)state, (void)mouse;
    }
    virtual void OnMouseCursorChanged(uint32_t mouse, int32_t cursor) { (void)mouse, (void)cursor; }

    // False cancels a focus change by mouse or keyboard.
    virtual bool IsFocusChangeAllowed(InteractiveObject* oldFocus, InteractiveObject* newFocus,
                                      uint32_t controller, uint32_t mode, FocusMoveRequest* request) {
        (void)oldFocus, (void)newFocus, (void)controller, (void)mode, (void)request;
        return true;
    }
    // The object a focus change by mouse or keyboard gives the focus to (newFocus, null, or
    // oldFocus to keep it where it is); clicked is the object pressed, when a click asked.
    virtual InteractiveObject* ChooseFocus(InteractiveObject* oldFocus, InteractiveObject* newFocus,
                                           InteractiveObject* clicked, uint32_t controller) {
        (void)oldFocus, (void)clicked, (void)controller;
        return newFocus;
    }
    // Performs the movie's low-level focus set; false when the root leaves it to the movie.
    virtual bool SetFocus(InteractiveObject* newFocus, uint32_t controller, uint32_t mode) {
        (void)newFocus, (void)controller, (void)mode;
        return false;
    }
    virtual void OnFocusSet(InteractiveObject* oldFocus, InteractiveObject* newFocus, uint32_t controller) {
        (void)oldFocus, (void)newFocus, (void)controller;
    }

    // Device records (kinds 4 to 7). The movie frees an extension record's text buffers after
    // the call: the receiver must not keep them.
    virtual void DispatchControllerEvent(uint32_t eventId, const InputEventRecord& record) {
        (void)eventId, (void)record;
    }
    virtual void DispatchAccelerometer(uint32_t eventId, uint16_t marker, const InputEventRecord& record) {
        (void)eventId, (void)marker, (void)record;
    }
    virtual void DispatchGeolocation(uint32_t eventId, uint16_t marker, const InputEventRecord& record) {
        (void)eventId, (void)marker, (void)record;
    }
    virtual void DispatchExtensionEvent(uint32_t eventId, uint16_t marker, const InputEventRecord& record) {
        (void)eventId, (void)marker, (void)record;
    }
};

} // namespace RIr
} // namespace Rediduduv
