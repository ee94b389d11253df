// ASStringArray: an array of interned strings, and the resize that fills new slots with a given
// string (interned strings have no empty state). Game thread only, like the strings.
#pragma once

#include <cstddef>

#include "kernel/container/Array.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace RIr {

using ASStringArray = Array<ASString>;

// Resizes to max(n, 1) slots, each new one holding fill (one reference each); false when the heap
// has no room (the array unchanged).
inline bool ResizeFilled(ASStringArray& array, size_t n, const ASString& fill) {
    return array.ResizeFilled(n > 0 ? n : 1, fill);
}

} // namespace RIr
} // namespace Rediduduv

