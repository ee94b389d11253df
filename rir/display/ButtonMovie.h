// ButtonMovie: the optional services a button asks of its playing movie beyond
// InteractiveObjectMovie: the mouse button state, keyboard focus, a zero-time advance and the
// transition sounds. The movie implements it; a button without it does without.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace RIr {

class Button;
class ButtonSoundDef;
class InteractiveObject;

// Game thread only.
class ButtonMovie {
public:
    // Bit 0 of the button words is mouse button 1.
    static constexpr uint32_t kMouseButton1 = 0x1;

    virtual ~ButtonMovie() = default;

    // The buttons of a mouse below InteractiveObjectMovie::kMaxControllers now and at the
    // previous input; false when there is no record for it.
    virtual bool GetMouseButtons(uint32_t mouse, uint32_t* current, uint32_t* previous) const = 0;
    // The object holding the focus of controller's focus group (null when none).
    virtual InteractiveObject* GetFocusedObject(uint32_t controller) const = 0;
    // Whether controller's focus group shows its focus rectangle.
    virtual bool IsFocusRectShown(uint32_t controller) const = 0;
    // Advances by zero seconds, catch-up count 0, capture on.
    virtual void AdvanceByZero() = 0;
    // Starts the sound of a transition (0 roll out, 1 roll over, 2 press, 3 release).
    virtual void PlayButtonSound(ButtonSoundDef* sound, Button* button, int32_t transition) = 0;
};

} // namespace RIr
} // namespace Rediduduv
