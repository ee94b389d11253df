// flash.events.MouseEvent: the pointer event record (positions kept in twips, button bits,
// modifiers, wheel delta, related object), its script members and the player-side creator.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"
#include "as3/classes/events/PlayerEventRecord.h"

namespace Rediduduv {
namespace Render {
class Matrix2x4;
}
namespace AS3 {

class EventDisplayNode;

class MouseEvent : public Event {
public:
    static constexpr double kTwips = 20.0;
    static constexpr double kPixels = 0.05;

    explicit MouseEvent(InstanceTraits* traits) : Event(traits) {}
    ~MouseEvent() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    void AS3Constructor(uint32_t argc, AS3Value* argv) override;
    const char* GetClassName() const override { return "MouseEvent"; }
    ClassTraits* GetEventClass() override;
    Event* Clone() override;

    static MouseEvent* FromValue(const AS3Value& value) {
        return dynamic_cast<MouseEvent*>(Event::FromValue(value));
    }

    // The display node of the target when it is a display object with a player object, with
    // its world matrix; null otherwise.
    static EventDisplayNode* GetTargetWorldMatrix(Event* event, Render::Matrix2x4& world);

    double GetStageX();
    double GetStageY();
    // Sets the local position from a stage point in twips: through the inverse of the target's
    // world matrix, or 0 without a display target.
    void SetLocalFromStagePoint(float x, float y);

    int32_t delta = 0;
    GCPtr<> relatedObject;
    double localX = 0.0; // twips
    double localY = 0.0; // twips
    uint32_t buttons = 0;
    bool altKey = false;
    bool ctrlKey = false;
    bool shiftKey = false;

private:
    // The target's world matrix applied to the local position (single precision): stage twips.
    void StageTwips(float& x, float& y);
};

// True when object's class is, or extends, the class of that dotted name.
bool IsOfClassName(AS3Object* object, const char* qualifiedName);

// A new event of the player event's type (one reference in out) for target, or false when
// its construction failed. mouse is the state of the record's mouse index.
bool CreateMouseEventObject(GCPtr<AS3Object>& out, VM& vm, const PlayerEventRecord& record,
                            const RIr::ASString& type, AS3Object* target, const PlayerMouseState& mouse);

const NativeMethodDesc* GetMouseEventInstanceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
