// The enumeration classes of flash.display (named String, int and uint constants on the class
// side, nothing else), the Shader classes whose members are not implemented, and the blend-mode
// codes that display objects and bitmap drawing share.
#pragma once

#include <cstdint>

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

inline constexpr uint32_t kDisplayEnumClassCount = 24;
extern const NativeClassDesc kDisplayEnumClassDescs[kDisplayEnumClassCount];

// The entries of the records above for the on-demand class table (a comma follows at the use).
#define RD_DISPLAY_ENUM_CLASS_RECORDS                                                                        \
    &kDisplayEnumClassDescs[0], &kDisplayEnumClassDescs[1], &kDisplayEnumClassDescs[2],                      \
        &kDisplayEnumClassDescs[3], &kDisplayEnumClassDescs[4], &kDisplayEnumClassDescs[5],                  \
        &kDisplayEnumClassDescs[6], &kDisplayEnumClassDescs[7], &kDisplayEnumClassDescs[8],                  \
        &kDisplayEnumClassDescs[9], &kDisplayEnumClassDescs[10], &kDisplayEnumClassDescs[11],                \
        &kDisplayEnumClassDescs[12], &kDisplayEnumClassDescs[13], &kDisplayEnumClassDescs[14],               \
        &kDisplayEnumClassDescs[15], &kDisplayEnumClassDescs[16], &kDisplayEnumClassDescs[17],               \
        &kDisplayEnumClassDescs[18], &kDisplayEnumClassDescs[19], &kDisplayEnumClassDescs[20],               \
        &kDisplayEnumClassDescs[21], &kDisplayEnumClassDescs[22], &kDisplayEnumClassDescs[23]

// The player's blend code of a name: exact comparison in the order normal, add, alpha, multiply,
// subtract, layer, screen, lighten, darken, difference, invert, erase, overlay, hardlight; any
// other text (and null) gives 0.
uint8_t ParseBlendModeName(const char* name);
// The name of a player blend code: codes 2-14 their own names, every other code "normal".
const char* BlendModeName(uint32_t code);

} // namespace AS3
} // namespace Rediduduv
