// flash.events.KeyboardEvent: a copy of the player's input record whose fields the script
// members view, the lazily derived key location and the player-side creator. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"
#include "as3/classes/events/PlayerEventRecord.h"

namespace Rediduduv {
namespace AS3 {

class KeyboardEvent : public Event {
public:
    explicit KeyboardEvent(InstanceTraits* traits) : Event(traits) {}

    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "KeyboardEvent"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static KeyboardEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<KeyboardEvent*>(Event::FromValue(value));
    }

    bool HasModifier(uint8_t bit) const { return (modifiers & bit) != 0; }
    void SetModifier(uint8_t bit, bool on) { modifiers = on ? uint8_t(modifiers | bit) : uint8_t(modifiers & ~bit); }
    // The stored location, derived from the modifiers (and stored) while it is negative.
    uint32_t GetKeyLocation();
    // Copies the record; the character comes from its wide character, else its ASCII code,
    // else the key code's.
    void SetFromRecord(const PlayerEventRecord& record);

    uint32_t eventCode = 0;
    uint32_t wideChar = 0;
    uint32_t keyCode = 0;
    // Full 32 bits: characters above U+00FF arrive whole.
    uint32_t charCode = 0;
    uint8_t nestingIdx = 0;
    uint8_t controllerByte = 255; // the record's controller index
    uint8_t modifiers = 0;
    int8_t wheelDelta = 0;
    int32_t keyLocation = -1;
};

// A new key event of the player event's type (one reference in out) for target, or false when
// its construction failed.
bool CreateKeyboardEventObject(GCPtr<AS3Object>& out, VM& vm, const PlayerEventRecord& record,
                               const RIr::ASString& type, AS3Object* target);

const NativeMethodDesc* GetKeyboardEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
