// The member table of flash.text.TextField.
#pragma once

#include <cstdint>

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

inline constexpr uint16_t kTextFieldMethodCount = 83;
extern const NativeMethodDesc kTextFieldMethodTable[kTextFieldMethodCount];

} // namespace AS3
} // namespace Rediduduv
