// The member table of flash.display.DisplayObject (properties, coordinate queries, hit tests).
#pragma once

#include <cstdint>

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

inline constexpr uint16_t kDisplayObjectMethodCount = 62;
extern const NativeMethodDesc kDisplayObjectMethodTable[kDisplayObjectMethodCount];

} // namespace AS3
} // namespace Rediduduv
