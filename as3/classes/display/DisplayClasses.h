// The display classes a movie's start needs, declared as far as that path reaches them: the
// class chain from EventDispatcher to MovieClip and Stage, LoaderInfo and TextField. MovieClip
// keeps frame scripts (addFrameScript) and its play state; the rest have no members yet.
#pragma once

#include "as3/classes/events/EventDispatcher.h"
#include "as3/vm/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

class VM;

// The native record of every display class instance: an event dispatcher whose display node is
// the glue of the display object the instance stands for (none for an object made by script
// alone, which then dispatches at its target only).
class DisplayObjectInstance : public EventDispatcher {
public:
    explicit DisplayObjectInstance(InstanceTraits* traits) : EventDispatcher(traits) {}
    EventDisplayNode* GetDisplayNode() const override;
};

class DisplayObjectInstanceTraits : public EventDispatcherInstanceTraits {
public:
    DisplayObjectInstanceTraits(VM& vm, const NativeClassDesc& desc)
        : EventDispatcherInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override;
};

extern const NativeClassDesc kDisplayObjectClassDesc;
extern const NativeClassDesc kInteractiveObjectClassDesc;
extern const NativeClassDesc kDisplayObjectContainerClassDesc;
extern const NativeClassDesc kSpriteClassDesc;
extern const NativeClassDesc kMovieClipClassDesc;
extern const NativeClassDesc kShapeClassDesc;
extern const NativeClassDesc kStageClassDesc;
extern const NativeClassDesc kLoaderInfoClassDesc;
extern const NativeClassDesc kTextFieldClassDesc;

// Loads the classes above, parents first, into the system domain after the event classes they
// derive from, skipping any the machine already has; false with an error pending.
bool LoadDisplayClasses(VM& vm);

} // namespace AS3
} // namespace Rediduduv
