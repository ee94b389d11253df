// rediduduv.rir.FocusManager: keyboard focus for several controllers from script: the mapping of
// controllers onto focus groups, focus-group masks, modal clips, and steps of focus navigation.
#pragma once

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace AS3 {

extern const StaticClassRecord kFocusManagerClass;

} // namespace AS3
} // namespace Rediduduv
