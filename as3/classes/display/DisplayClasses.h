// The display classes a movie's start needs, declared as far as that path reaches them: the
// class chain from EventDispatcher to MovieClip and Stage, LoaderInfo and TextField. MovieClip
// keeps frame scripts (addFrameScript) and its play state; the rest have no members yet.
#pragma once

#include "as3/vm/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

class VM;

extern const NativeClassDesc kEventDispatcherClassDesc;
extern const NativeClassDesc kDisplayObjectClassDesc;
extern const NativeClassDesc kInteractiveObjectClassDesc;
extern const NativeClassDesc kDisplayObjectContainerClassDesc;
extern const NativeClassDesc kSpriteClassDesc;
extern const NativeClassDesc kMovieClipClassDesc;
extern const NativeClassDesc kShapeClassDesc;
extern const NativeClassDesc kStageClassDesc;
extern const NativeClassDesc kLoaderInfoClassDesc;
extern const NativeClassDesc kTextFieldClassDesc;

// Loads the classes above, parents first, into the system domain, skipping any the machine
// already has; false with an error pending.
bool LoadDisplayClasses(VM& vm);

} // namespace AS3
} // namespace Rediduduv
