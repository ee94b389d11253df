// flash.events.GestureEvent and its two subclasses (TransformGestureEvent, PressAndTapGestureEvent):
// stored stage points, local values derived once through the inverse of the target's world
// matrix, and the phase names. Scripts make these; the player raises none.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"

namespace Rediduduv {
namespace AS3 {

class GestureEvent : public Event {
public:
    explicit GestureEvent(InstanceTraits* traits) : Event(traits) {}

    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "GestureEvent"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static GestureEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<GestureEvent*>(Event::FromValue(value));
    }

    void ComputeLocal();
    // "all", "begin", "end", "update" give 1-4; anything else (null too) gives 0.
    void SetPhase(const AS3Value& phase);
    const char* GetPhaseName() const; // null for index 0

    bool altKey = false;
    bool ctrlKey = false;
    bool shiftKey = false;
    bool commandKey = false;
    bool controlKey = false;
    double localX = 0.0, localY = 0.0; // twips
    double stageX = 0.0, stageY = 0.0; // twips
    int32_t phaseIndex = 1;
    bool localValid = false;

protected:
    // Arguments 0-5 (type, bubbles, cancelable, phase, localX, localY) and the five modifiers from
    // index firstKey.
    void ConstructBase(uint32_t argc, AS3Value* argv);
    void ConstructKeys(uint32_t argc, AS3Value* argv, uint32_t firstKey);
    void CopyGestureFields(GestureEvent* copy) const;
};

class TransformGestureEvent : public GestureEvent {
public:
    explicit TransformGestureEvent(InstanceTraits* traits) : GestureEvent(traits) {}
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "TransformGestureEvent"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    // The offset in the parent's space: inverse(s + o) - inverse(s), derived once.
    void ComputeLocalOffset();

    double stageOffsetX = 0.0, stageOffsetY = 0.0; // twips
    double offsetX = 0.0, offsetY = 0.0;           // twips, local
    double scaleX = 1.0, scaleY = 1.0;
    double rotation = 0.0;
    bool offsetValid = false;
};

class PressAndTapGestureEvent : public GestureEvent {
public:
    explicit PressAndTapGestureEvent(InstanceTraits* traits) : GestureEvent(traits) {}
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "PressAndTapGestureEvent"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    void ComputeTapLocal();

    double tapLocalX = 0.0, tapLocalY = 0.0; // twips
    double tapStageX = 0.0, tapStageY = 0.0; // twips
    bool hasTapStagePoint = false;
    bool tapLocalValid = false;
};

const NativeMethodDesc* GetGestureEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetTransformGestureEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetPressAndTapGestureEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
