// The MovieClip class of script-2 movies: the prototype's natives drive the sprite behind a
// clip's script object (or the calling environment's target). Script depth = internal depth -
// 16384. Script thread only.
#pragma once

#include <cstdint>

#include "as2/call/FnCall.h"
#include "as2/context/GlobalContext.h"

namespace Rediduduv {
namespace AS2 {

// Internal display-list depth of script depth 0, and the largest valid internal depth.
inline constexpr int32_t kScriptDepthOffset = 16384;
inline constexpr uint32_t kMaxInternalDepth = 0x7EFFFFFD;

// The internal depth of a script depth (a number truncated to 32 bits plus the offset), and
// whether it is valid (0 to kMaxInternalDepth).
bool ScriptDepthToInternal(double scriptDepth, int32_t* internal);

// getDepth of clips, buttons and text fields: the script depth of the display object behind
// this (the environment's target without this).
void GetDisplayObjectDepth(const FnCall& call);

// Registers "MovieClip" (built on first use): a display object's script object of kind
// movie clip takes its prototype.
bool RegisterMovieClipClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
