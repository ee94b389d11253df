// The nine enumeration classes of flash.text: String constants on the class side, nothing else.
#pragma once

#include <cstdint>

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

inline constexpr uint32_t kTextEnumClassCount = 9;
extern const NativeClassDesc kTextEnumClassDescs[kTextEnumClassCount];

// The entries of the records above for the on-demand class table (a comma follows at the use).
#define RD_TEXT_ENUM_CLASS_RECORDS                                                                           \
    &kTextEnumClassDescs[0], &kTextEnumClassDescs[1], &kTextEnumClassDescs[2], &kTextEnumClassDescs[3],      \
        &kTextEnumClassDescs[4], &kTextEnumClassDescs[5], &kTextEnumClassDescs[6], &kTextEnumClassDescs[7],  \
        &kTextEnumClassDescs[8]

} // namespace AS3
} // namespace Rediduduv
