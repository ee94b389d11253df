// Children scripts of version-1 movies make in a sprite (attachMovie, createEmptyMovieClip,
// createTextField, duplicateMovieClip). Game thread only.
#pragma once

#include <cstdint>

#include "rir/display/DisplayList.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace RIr {

class DisplayObjectBase;
class Sprite;
struct CharacterCreateInfo;

// The character of info, else the one the sprite's definition has under place's id, made by the
// movie and placed at the placement's depth (replacing what is there) with its name and creation
// frame. The new child (kept by the display list), or null.
DisplayObjectBase* CreateScriptChild(Sprite* sprite, const PlaceObjectInfo& place, const ASString& name,
                                     const CharacterCreateInfo* info, int32_t createFrame);

} // namespace RIr
} // namespace Rediduduv
