// flash.display.SimpleButton: the script face of a player button: its four state objects, as
// script last assigned them, and the flags enabled, trackAsMenu and useHandCursor of the player
// button. Game thread only.
#pragma once

#include "as3/classes/display/DisplayClasses.h"

namespace Rediduduv {
namespace AS3 {

class SimpleButtonInstance final : public DisplayObjectInstance {
public:
    enum State : int32_t { kUp = 0, kOver = 1, kDown = 2, kHitTest = 3, kStateCount = 4 };

    explicit SimpleButtonInstance(InstanceTraits* traits) : DisplayObjectInstance(traits) {}
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    static SimpleButtonInstance* FromValue(const AS3Value& v) {
        return v.IsObject() && v.AsObject()
                   ? dynamic_cast<SimpleButtonInstance*>(static_cast<AS3Object*>(v.AsObject()))
                   : nullptr;
    }

    // The script constructor: up, over, down and hit-test states; arguments that are not display
    // objects are skipped.
    void Construct(uint32_t argc, AS3Value* argv);
    AS3Object* GetState(int32_t state) const { return static_cast<AS3Object*>(states_[state].Get()); }
    // The player button shows object (null clears the state); the field keeps the object. 0, or
    // the error's id with nothing changed: an ArgumentError when the object is the button
    // (kErrorAddSelf) or one of its ancestors (kErrorAddAncestor).
    static constexpr int32_t kErrorAddSelf = 2024;
    static constexpr int32_t kErrorAddAncestor = 2150;
    int32_t SetState(int32_t state, AS3Object* object);

private:
    GCPtr<> states_[kStateCount];
};

extern const NativeClassDesc kSimpleButtonClassDesc;

} // namespace AS3
} // namespace Rediduduv
