// ResourceSlot: the place of a key whose resource one loader is making; other loaders wait on
// it. BindHandle: what binding a key gives a loader (the resource, a slot to wait on, a slot
// to resolve, or failure).
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "kernel/thread/SyncEvent.h"
#include "render/resource/Resource.h"
#include "render/resource/ResourceKey.h"

namespace Rediduduv {
namespace RIr {

class ResourceWeakLib;

// Any thread. State, resource and error text change once, under the library's lock; the event
// is set after that, exactly once, and stays set. Waiters block on the event, never on the lock.
class ResourceSlot : public RefCountBase<ResourceSlot, kStatMemoryGeneral> {
public:
    enum SlotState : int32_t { kResolving = 0, kResolved = 1, kFailed = 2 };

    ~ResourceSlot() override;
    ResourceSlot(const ResourceSlot&) = delete;
    ResourceSlot& operator=(const ResourceSlot&) = delete;

    // Only the loader whose bind answered "resolve" calls one of these, once. Resolve takes a
    // reference to resource and registers it under the slot's key; a null resource cancels.
    // False when the slot was resolved or cancelled before.
    bool Resolve(Resource* resource);
    bool CancelResolve(const char* errorText);

    int32_t GetSlotState() const;
    String GetErrorText() const;
    // The resolved resource with a reference added, or null.
    Resource* GetResolvedResource() const;
    const ResourceKey& GetKey() const { return key_; }

    // For the library: a reference unless the slot is already being destroyed.
    bool AddRefNotZero() const;

private:
    friend class ResourceWeakLib;
    friend class BindHandle;

    ResourceSlot(ResourceWeakLib* lib, const ResourceKey& key, uint64_t hash);

    Ptr<ResourceWeakLib> lib_;
    int32_t state_ = kResolving;
    Ptr<Resource> resource_;
    ResourceKey key_;
    uint64_t hash_;
    String errorText_;
    Ptr<SyncEvent> event_;
};

// Holds one reference to its resource or slot. Used by one thread.
class BindHandle {
public:
    enum HandleState : int32_t {
        kNone = 0,
        kResource = 1,    // the resource is there
        kWaitOnSlot = 2,  // another loader makes it: WaitForResource
        kResolveSlot = 3, // the caller must make it and resolve or cancel the slot
        kFailed = 4
    };

    BindHandle() = default;
    ~BindHandle() = default;
    BindHandle(const BindHandle&) = delete;
    BindHandle& operator=(const BindHandle&) = delete;

    int32_t GetState() const { return state_; }
    // No reference added.
    Resource* GetResource() const { return resource_.Get(); }
    ResourceSlot* GetResourceSlot() const { return slot_.Get(); }

    // The resource with a reference added, or null. A slot to wait on is waited for without a
    // time-out; afterwards the handle holds the resource, or has failed. A slot this caller
    // still has to resolve answers null at once (waiting for it would never end).
    Resource* WaitForResource();

    void Clear();

private:
    friend class ResourceLib;
    friend class ResourceWeakLib;

    int32_t state_ = kNone;
    Ptr<Resource> resource_;
    Ptr<ResourceSlot> slot_;
};

} // namespace RIr
} // namespace Rediduduv
