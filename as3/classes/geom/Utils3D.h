// flash.geom.Utils3D: the class methods that project points through a Matrix3D and turn one toward
// a position. No instance fields.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kUtils3DClassDesc;

} // namespace AS3
} // namespace Rediduduv
