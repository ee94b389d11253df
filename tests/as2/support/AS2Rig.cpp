// The script-2 test rig.
#include "as2/support/AS2Rig.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

namespace {
RIr::ASStringPool* MakePool(Heap* heap) {
    return new (GetGlobalHeap()) RIr::ASStringPool(heap);
}
} // namespace

Rig::Rig(uint8_t version)
    : pool(AdoptRef(MakePool(&heap))), global(pool.Get(), &heap, &collector) {
    st.global = &global;
    st.version = version;
}

Rig::~Rig() {
    heap.Allow();
    Collect();
}

RigObject* Rig::NewObject() {
    return new (&heap) RigObject(&collector, nextId_++, &live_, &deaths_);
}

RigFunction* Rig::NewFunction() {
    return new (&heap) RigFunction(&collector, nextId_++, &live_, &deaths_);
}

void Rig::Collect() {
    while (collector.Collect()) {
    }
}

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
