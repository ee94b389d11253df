// ResourceLib: the loader's entry to the weak library, and the pinned resources it holds.
#include "render/resource/ResourceLib.h"

#include <utility>

#include "kernel/log/Log.h"
#include "render/resource/Resource.h"

namespace Rediduduv {
namespace RIr {

ResourceLib::ResourceLib(bool debugHeap) : debugHeap_(debugHeap ? 1 : 0) {
    weakLib_.Adopt(new ResourceWeakLib(this, debugHeap));
    if (!weakLib_)
        LogKernelError("ResourceLib: out of memory");
}

ResourceLib::~ResourceLib() {
    HashSet<Resource*> pinned;
    if (weakLib_) {
        // Detach first: pinning through the weak library must not reach this object any more.
        ScopedLock guard(&weakLib_->lock_);
        weakLib_->owner_ = nullptr;
        pinned = std::move(pinned_);
    }
    for (Resource* resource : pinned)
        resource->Release();
}

int32_t ResourceLib::BindResourceKey(ResourceWeakLib* lib, BindHandle* out, const ResourceKey& key) {
    if (!lib) {
        if (out) {
            out->Clear();
            out->state_ = BindHandle::kFailed;
        }
        return BindHandle::kFailed;
    }
    return lib->BindResourceKey(out, key);
}

Resource* ResourceLib::GetResource(ResourceWeakLib* lib, const ResourceKey& key) {
    return lib ? lib->GetResource(key) : nullptr;
}

void ResourceLib::PinResource(Resource* resource) {
    if (weakLib_)
        weakLib_->PinResource(resource);
}

void ResourceLib::UnpinResource(Resource* resource) {
    if (weakLib_)
        weakLib_->UnpinResource(resource);
}

bool ResourceLib::IsPinned(Resource* resource) const {
    if (!weakLib_)
        return false;
    ScopedLock guard(&weakLib_->lock_);
    return pinned_.Contains(resource);
}

} // namespace RIr
} // namespace Rediduduv
