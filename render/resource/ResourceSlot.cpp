// ResourceSlot and BindHandle: resolving or cancelling a key under the library's lock, and
// waiting for another loader's result outside it.
#include "render/resource/ResourceSlot.h"

#include "kernel/log/Log.h"
#include "render/resource/ResourceWeakLib.h"

namespace Rediduduv {
namespace RIr {

ResourceSlot::ResourceSlot(ResourceWeakLib* lib, const ResourceKey& key, uint64_t hash)
    : lib_(lib), key_(key), hash_(hash), event_(AdoptRef(new SyncEvent(false, false))) {}

ResourceSlot::~ResourceSlot() {
    // Dropped while still resolving: free the key so that the next binder makes a new slot.
    // Nobody else holds the slot now, so its state cannot change meanwhile.
    if (state_ == kResolving && lib_) {
        ScopedLock guard(&lib_->lock_);
        int64_t index = lib_->FindEntryOf(this, hash_);
        if (index >= 0)
            lib_->table_.RemoveIndex(index);
    }
}

bool ResourceSlot::AddRefNotZero() const {
    return AtomicIncrementUnlessZero(&refCount_);
}

bool ResourceSlot::Resolve(Resource* resource) {
    if (!resource)
        return CancelResolve("no resource was made");
    {
        ScopedLock guard(&lib_->lock_);
        if (state_ != kResolving)
            return false;
        resource_ = resource;
        state_ = kResolved;
        int64_t index = lib_->FindEntryOf(this, hash_);
        if (index >= 0) {
            if (!resource->lib_) {
                lib_->table_.PayloadAt(index) =
                    ResourceWeakLibEntry{hash_, ResourceWeakLib::kEntryResource, resource};
                resource->lib_ = lib_.Get();
                lib_->AddRef();
            } else {
                // Already registered (under another key or in another library): it can only
                // leave one table when it dies, so it is shared through that one only.
                lib_->table_.RemoveIndex(index);
            }
        }
    }
    event_->Set();
    return true;
}

bool ResourceSlot::CancelResolve(const char* errorText) {
    {
        ScopedLock guard(&lib_->lock_);
        if (state_ != kResolving)
            return false;
        state_ = kFailed;
        errorText_ = errorText ? errorText : "";
        int64_t index = lib_->FindEntryOf(this, hash_);
        if (index >= 0)
            lib_->table_.RemoveIndex(index);
    }
    event_->Set();
    return true;
}

int32_t ResourceSlot::GetSlotState() const {
    ScopedLock guard(&lib_->lock_);
    return state_;
}

String ResourceSlot::GetErrorText() const {
    ScopedLock guard(&lib_->lock_);
    return errorText_;
}

Resource* ResourceSlot::GetResolvedResource() const {
    ScopedLock guard(&lib_->lock_);
    Resource* resource = resource_.Get();
    if (resource)
        resource->AddRef();
    return resource;
}

Resource* BindHandle::WaitForResource() {
    switch (state_) {
    case kResource:
        resource_->AddRef();
        return resource_.Get();
    case kWaitOnSlot:
    case kResolveSlot:
        break;
    default:
        return nullptr;
    }
    if (state_ == kResolveSlot && slot_->GetSlotState() == ResourceSlot::kResolving) {
        LogKernelError("BindHandle::WaitForResource: the slot is still to be resolved by this caller");
        return nullptr;
    }
    slot_->event_->Wait(-1);
    Resource* resource = slot_->GetResolvedResource();
    slot_.Clear();
    if (!resource) {
        state_ = kFailed;
        return nullptr;
    }
    resource_.Adopt(resource);
    state_ = kResource;
    resource->AddRef();
    return resource;
}

void BindHandle::Clear() {
    state_ = kNone;
    resource_.Clear();
    slot_.Clear();
}

} // namespace RIr
} // namespace Rediduduv
