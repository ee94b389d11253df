// The member tables of flash.display.DisplayObject (properties, coordinate queries, hit tests),
// InteractiveObject and DisplayObjectContainer; Sprite, MovieClip and Stage have their own files.
#pragma once

#include <cstdint>

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectBase;
}
namespace AS3 {

inline constexpr uint16_t kDisplayObjectMethodCount = 62;
extern const NativeMethodDesc kDisplayObjectMethodTable[kDisplayObjectMethodCount];
inline constexpr uint16_t kInteractiveObjectMethodCount = 12;
extern const NativeMethodDesc kInteractiveObjectMethodTable[kInteractiveObjectMethodCount];
inline constexpr uint16_t kContainerMethodCount = 21;
extern const NativeMethodDesc kContainerMethodTable[kContainerMethodCount];
inline constexpr uint16_t kSpriteMethodCount = 10;
extern const NativeMethodDesc kSpriteMethodTable[kSpriteMethodCount];
inline constexpr uint16_t kMovieClipMethodCount = 22;
extern const NativeMethodDesc kMovieClipMethodTable[kMovieClipMethodCount];
inline constexpr uint16_t kStageMethodCount = 37;
inline constexpr uint16_t kStageClassMethodCount = 1;
extern const NativeMethodDesc kStageClassMethodTable[kStageClassMethodCount];
extern const NativeMethodDesc kStageMethodTable[kStageMethodCount];
inline constexpr uint16_t kLoaderInfoMethodCount = 23;
extern const NativeMethodDesc kLoaderInfoMethodTable[kLoaderInfoMethodCount];
inline constexpr uint16_t kLoaderInfoClassMethodCount = 1;
extern const NativeMethodDesc kLoaderInfoClassMethodTable[kLoaderInfoClassMethodCount];

class AS3Value;
class VM;
// A new bubbling, not cancelable Event of type from the display object self along its display
// parents (the tab settings' change events).
void DispatchDisplayChangeEvent(VM& vm, const AS3Value& self, const char* type);
class AS3Object;
// The script object of a player object, made (and constructed) when it has none yet; null for an
// object without glue.
AS3Object* ScriptObjectOf(RIr::DisplayObjectBase* object);

} // namespace AS3
} // namespace Rediduduv
