// The length getters of Array and the vectors as call sites meet them in a receiver's method
// table: the length is read at once, without the native call.
#pragma once

#include <cstdint>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/vec/VectorClass.h"

namespace Rediduduv {
namespace AS3 {

// True, with the length, when getter is o's own class's length getter (o an Array or a vector).
inline bool ReadOwnLength(const NativeMethodDesc* getter, AS3Object* o, uint32_t& length) {
    if (getter == kArrayLengthGetter && IsArrayObject(o)) {
        length = uint32_t(static_cast<ArrayInstance*>(o)->GetStore().GetLength());
        return true;
    }
    if (IsVectorObject(o) && IsVectorLengthGetter(getter)) {
        length = static_cast<VectorInstance*>(o)->GetLength();
        return true;
    }
    return false;
}

} // namespace AS3
} // namespace Rediduduv
