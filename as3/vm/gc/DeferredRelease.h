// A collected object whose release waits for the end of the running collection: made by visits
// that drop references in the middle of a pass (the weak-key sweep of dictionaries). The
// collector releases its list in one loop, so a long list nests no destructors.
#pragma once

#include <utility>

#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class DeferredRelease : public GCDeferredRelease {
public:
    RD_HEAP_NEW_DELETE(kVMStatVM)

    // Takes the value's reference.
    explicit DeferredRelease(AS3Value&& value) : held(std::move(value)) {}

    AS3Value held;
};

} // namespace AS3
} // namespace Rediduduv
