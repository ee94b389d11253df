// The argument-count rule of native calls.
#pragma once

#include <cstdint>

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

// Bit 21 of a native method's packed word: a rest list follows the declared arguments, so the
// maximum is the declared count (the function's length) and no call is refused for passing more.
inline constexpr uint32_t kNativeRestList = 1u << 21;

// At least the minimum, and at most the maximum unless the method takes any number or a rest list.
inline bool NativeAcceptsArgCount(const NativeMethodDesc& method, uint32_t argc) {
    const uint32_t max = method.GetMaxArgs();
    return argc >= method.GetMinArgs() &&
           (max == NativeMethodDesc::kAnyArgCount || (method.packed & kNativeRestList) || argc <= max);
}

} // namespace AS3
} // namespace Rediduduv
