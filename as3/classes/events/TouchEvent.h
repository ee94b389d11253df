// flash.events.TouchEvent: stage positions stored, local position and contact size derived once
// through the inverse of the target's world matrix. Scripts make these; the player raises none.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"

namespace Rediduduv {
namespace AS3 {

class TouchEvent : public Event {
public:
    explicit TouchEvent(InstanceTraits* traits) : Event(traits) {}
    ~TouchEvent() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "TouchEvent"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static TouchEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<TouchEvent*>(Event::FromValue(value));
    }

    // Derives the local position and size once: through the inverse world matrix of a display
    // target (sizes as vectors, without the translation), else 0.
    void ComputeLocal();

    bool altKey = false;
    bool ctrlKey = false;
    bool shiftKey = false;
    bool commandKey = false;
    bool controlKey = false;
    GCPtr<> relatedObject;
    double localX = 0.0, localY = 0.0; // twips
    double sizeX = 0.0, sizeY = 0.0;   // twips
    double stageX = 0.0, stageY = 0.0; // twips
    double pressure = 1.0;
    int32_t touchPointID = 0;
    bool isPrimaryTouchPoint = false;
    bool localValid = false;
};

const NativeMethodDesc* GetTouchEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
