// ResourceWeakLib: binding keys to resources or resolve slots, unregistering dying resources
// and pinning, all under one lock.
#include "render/resource/ResourceWeakLib.h"

#include <utility>

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/resource/Resource.h"
#include "render/resource/ResourceLib.h"
#include "render/resource/ResourceSlot.h"

namespace Rediduduv {
namespace RIr {

bool ResourceWeakLibEqual::operator()(const ResourceWeakLibEntry& entry, const ResourceKey& key) const {
    if (entry.kind == ResourceWeakLib::kEntrySlot)
        return static_cast<const ResourceSlot*>(entry.pointer)->GetKey().Equals(key);
    // A resource entry keeps no key: ask the resource (alive until it has unregistered).
    return static_cast<const Resource*>(entry.pointer)->GetResourceKey().Equals(key);
}

ResourceWeakLib::ResourceWeakLib(ResourceLib* owner, bool debugHeap) : owner_(owner) {
    HeapDesc desc;
    desc.flags =
        uint32_t(HeapDesc::kFixedGranularity) | (debugHeap ? uint32_t(HeapDesc::kExcludeFromTotals) : 0u);
    desc.minAlign = 64;
    desc.granularity = 4096;
    desc.reserve = 0;
    desc.limit = 0;
    desc.heapId = 5;
    imageHeap_ = GetGlobalHeap()->CreateHeap("_ResourceLib_Images", desc);
    if (!imageHeap_)
        LogKernelError("ResourceLib: the image heap could not be created");
}

ResourceWeakLib::~ResourceWeakLib() {
    // Registered resources and slots hold this library, so the table is empty by now.
    if (imageHeap_)
        imageHeap_->Release();
}

int64_t ResourceWeakLib::FindEntryOf(const void* object, uint64_t hash) const {
    return table_.FindIndexWithHash(ResourceWeakLibPointerKey{object}, hash);
}

int64_t ResourceWeakLib::ScanForEntryOf(const void* object) const {
    int64_t capacity = int64_t(table_.GetCapacity());
    for (int64_t i = 0; i < capacity; ++i) {
        const Table::Entry& entry = table_.EntryAt(i);
        if (entry.next != Table::kEmpty && entry.payload.pointer == object)
            return i;
    }
    return -1;
}

int32_t ResourceWeakLib::BindResourceKey(BindHandle* out, const ResourceKey& key) {
    if (!out)
        return BindHandle::kFailed;
    out->Clear();
    if (key.IsEmpty()) {
        out->state_ = BindHandle::kFailed;
        return BindHandle::kFailed;
    }
    uint64_t hash = key.GetHashCode();
    ScopedLock guard(&lock_);
    int64_t index = table_.FindIndexWithHash(key, hash);
    if (index >= 0) {
        ResourceWeakLibEntry entry = table_.PayloadAt(index);
        if (entry.kind == kEntryResource) {
            Resource* resource = static_cast<Resource*>(entry.pointer);
            if (resource->AddRefNotZero()) {
                out->resource_.Adopt(resource);
                out->state_ = BindHandle::kResource;
                return BindHandle::kResource;
            }
        } else {
            ResourceSlot* slot = static_cast<ResourceSlot*>(entry.pointer);
            if (slot->AddRefNotZero()) {
                out->slot_.Adopt(slot);
                out->state_ = BindHandle::kWaitOnSlot;
                return BindHandle::kWaitOnSlot;
            }
        }
        // Its last reference is gone and it is about to leave the table: the key is free.
        table_.RemoveIndex(index);
    }

    Ptr<ResourceSlot> slot = AdoptRef(new ResourceSlot(this, key, hash));
    if (!slot || !slot->event_ || !table_.Add(ResourceWeakLibEntry{hash, kEntrySlot, slot.Get()})) {
        if (slot)
            slot->state_ = ResourceSlot::kFailed; // never listed: nothing to take out
        out->state_ = BindHandle::kFailed;
        return BindHandle::kFailed;
    }
    out->slot_ = std::move(slot);
    out->state_ = BindHandle::kResolveSlot;
    return BindHandle::kResolveSlot;
}

Resource* ResourceWeakLib::GetResource(const ResourceKey& key) {
    if (key.IsEmpty())
        return nullptr;
    uint64_t hash = key.GetHashCode();
    ScopedLock guard(&lock_);
    int64_t index = table_.FindIndexWithHash(key, hash);
    if (index < 0)
        return nullptr;
    const ResourceWeakLibEntry& entry = table_.PayloadAt(index);
    if (entry.kind != kEntryResource)
        return nullptr;
    Resource* resource = static_cast<Resource*>(entry.pointer);
    return resource->AddRefNotZero() ? resource : nullptr;
}

void ResourceWeakLib::UnregisterResource(Resource* resource) {
    if (!resource)
        return;
    ResourceKey key = resource->GetResourceKey();
    ScopedLock guard(&lock_);
    int64_t index = key.IsEmpty() ? -1 : FindEntryOf(resource, key.GetHashCode());
    // A resource that reports another key than the one it was bound under is still found.
    if (index < 0)
        index = ScanForEntryOf(resource);
    // A new slot for the same key, made by a binder that saw the count at 0, stays.
    if (index >= 0 && table_.PayloadAt(index).kind == kEntryResource)
        table_.RemoveIndex(index);
}

void ResourceWeakLib::PinResource(Resource* resource) {
    if (!resource)
        return;
    ScopedLock guard(&lock_);
    if (!owner_ || owner_->pinned_.Contains(resource))
        return;
    if (owner_->pinned_.Add(resource))
        resource->AddRef();
    else
        LogKernelError("ResourceLib: out of memory pinning a resource");
}

void ResourceWeakLib::UnpinResource(Resource* resource) {
    if (!resource)
        return;
    bool removed = false;
    {
        ScopedLock guard(&lock_);
        removed = owner_ && owner_->pinned_.Remove(resource);
    }
    // Outside the lock: the last release unregisters, which takes the lock again.
    if (removed)
        resource->Release();
}

size_t ResourceWeakLib::GetEntryCount() const {
    ScopedLock guard(&lock_);
    return table_.GetSize();
}

} // namespace RIr
} // namespace Rediduduv
