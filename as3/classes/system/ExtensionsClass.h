// rediduduv.rir.Extensions: the class by which a movie learns it plays in this player. Only the
// class itself exists so far (the host looks it up at start); its members come with the player
// extensions.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kExtensionsClassDesc;

} // namespace AS3
} // namespace Rediduduv
