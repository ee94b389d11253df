// Arrays of weak proxies (a listener list's weak entries): a search that drops the entries whose
// target was collected on its way.
#pragma once

#include <cstdint>

#include "as3/vm/gc/GCObject.h"
#include "kernel/container/Array.h"

namespace Rediduduv {
namespace AS3 {

struct WeakProxyArray {
    // Each cell holds one counted proxy or null. The first cell whose live target is object, or
    // -1; cells of dead targets met before it are released and cleared.
    static int64_t IndexOf(Array<WeakProxy*>& array, const GCObject* object) {
        for (size_t i = 0; i < array.GetSize(); ++i) {
            WeakProxy* p = array[i];
            if (!p)
                continue;
            GCObject* live = p->Get();
            if (!live) {
                array[i] = nullptr;
                p->Release();
                continue;
            }
            if (live == object)
                return int64_t(i);
        }
        return -1;
    }
};

} // namespace AS3
} // namespace Rediduduv
