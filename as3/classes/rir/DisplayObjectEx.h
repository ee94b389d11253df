// rediduduv.rir.DisplayObjectEx and InteractiveObjectEx: options script attaches to a display
// object that the standard classes cannot express.
#pragma once

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace AS3 {

extern const StaticClassRecord kDisplayObjectExClass;
// Extends DisplayObjectEx; TextFieldEx extends it.
extern const StaticClassRecord kInteractiveObjectExClass;

} // namespace AS3
} // namespace Rediduduv
