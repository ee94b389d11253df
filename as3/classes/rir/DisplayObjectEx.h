// rediduduv.rir.DisplayObjectEx and InteractiveObjectEx: options script attaches to a display
// object that the standard classes cannot express.
#pragma once

#include <cstdint>

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectBase;
class InteractiveObject;
}
namespace AS3 {

extern const StaticClassRecord kDisplayObjectExClass;
// Extends DisplayObjectEx; TextFieldEx extends it.
extern const StaticClassRecord kInteractiveObjectExClass;

// The player object of the display-object argument i of a class-side member; null for a missing,
// null or undefined argument and for a script object without a player object. Any other value is
// logged as a wrong argument of member and also gives null.
RIr::DisplayObjectBase* DisplayObjectArg(uint32_t argc, const AS3Value* argv, uint32_t i, const char* member);
// The same for an interactive player object; null also when the object is not interactive.
RIr::InteractiveObject* InteractiveObjectArg(uint32_t argc, const AS3Value* argv, uint32_t i,
                                             const char* member);

} // namespace AS3
} // namespace Rediduduv
