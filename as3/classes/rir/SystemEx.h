// rediduduv.rir.SystemEx: the player's diagnostics for script: verbose actions, the background's
// alpha, the byte-code files loaded and running, the classes of an application domain, and the
// report of live script objects. Class side only.
#pragma once

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace AS3 {

extern const StaticClassRecord kSystemExClass;

} // namespace AS3
} // namespace Rediduduv
