// Resource: counting that never revives a dying resource, and the last release that takes the
// resource out of its library.
#include "render/resource/Resource.h"

#include "render/resource/ResourceWeakLib.h"

namespace Rediduduv {
namespace RIr {

bool Resource::AddRefNotZero() const {
    return AtomicIncrementUnlessZero(&refCount_);
}

void Resource::Release() const {
    if (AtomicExchangeAdd(&refCount_, -1) != 1)
        return;
    // Binders seeing the count at 0 skip this resource, so nobody can take it back now.
    if (ResourceWeakLib* lib = lib_) {
        lib->UnregisterResource(const_cast<Resource*>(this));
        lib_ = nullptr;
        lib->Release();
    }
    delete this;
}

} // namespace RIr
} // namespace Rediduduv
