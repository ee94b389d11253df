// Date, for now only as a class that can be found by name: compiled programs give its class
// object and prototype their own members at start-up. Instances are plain dynamic objects.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kDateClassDesc;

} // namespace AS3
} // namespace Rediduduv
