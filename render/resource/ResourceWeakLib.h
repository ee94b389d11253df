// ResourceWeakLib: the resource library's table of keys, each either resolved (a resource,
// held weakly: it unregisters itself when its last reference goes) or being resolved (a slot).
// It also owns the child heap that library images are made in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/Lock.h"
#include "render/resource/ResourceKey.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class BindHandle;
class Resource;
class ResourceLib;
class ResourceSlot;

// A table entry: the hash of the key it was bound under, the kind, and the resource or slot.
// Neither kind is counted by the table.
struct ResourceWeakLibEntry {
    uint64_t hash;
    int32_t kind;
    void* pointer;
};

// Looks an entry up by the object it points at.
struct ResourceWeakLibPointerKey {
    const void* pointer;
};

struct ResourceWeakLibHash {
    uint64_t operator()(const ResourceWeakLibEntry& entry) const { return entry.hash; }
    uint64_t operator()(const ResourceKey& key) const { return key.GetHashCode(); }
};

// A slot compares through its own key, a resource through the key it reports.
struct ResourceWeakLibEqual {
    bool operator()(const ResourceWeakLibEntry& entry, const ResourceWeakLibEntry& other) const {
        return entry.pointer == other.pointer;
    }
    bool operator()(const ResourceWeakLibEntry& entry, const ResourceKey& key) const;
    bool operator()(const ResourceWeakLibEntry& entry, const ResourceWeakLibPointerKey& key) const {
        return entry.pointer == key.pointer;
    }
};

// Any thread. The lock guards the table, the owner link and the owner's pinned set; it is
// never held while anyone waits for a slot.
class ResourceWeakLib : public RefCountBase<ResourceWeakLib, kStatMemoryGeneral> {
public:
    enum EntryKind : int32_t { kEntryResource = 0, kEntrySlot = 1 };

    // The image heap is left out of the parent's totals when debugHeap is set.
    ResourceWeakLib(ResourceLib* owner, bool debugHeap);
    ~ResourceWeakLib() override;
    ResourceWeakLib(const ResourceWeakLib&) = delete;
    ResourceWeakLib& operator=(const ResourceWeakLib&) = delete;

    // Removes the entry of resource (found through the key it reports) if it is still there.
    virtual void UnregisterResource(Resource* resource);
    // Pinned resources are held by the owner library until unpinned or until it goes; both do
    // nothing once the owner is gone.
    virtual void PinResource(Resource* resource);
    virtual void UnpinResource(Resource* resource);

    // Answers the handle's state (BindHandle::HandleState, 1 to 4). An empty key fails (4).
    int32_t BindResourceKey(BindHandle* out, const ResourceKey& key);
    // The resolved resource with a reference added; null for unknown keys, keys being resolved
    // and resources being destroyed. Never waits.
    Resource* GetResource(const ResourceKey& key);

    // The heap library images are made in; null when it could not be created.
    Heap* GetImageHeap() const { return imageHeap_; }
    size_t GetEntryCount() const;

private:
    friend class ResourceLib;
    friend class ResourceSlot;
    using Table = HashSet<ResourceWeakLibEntry, ResourceWeakLibHash, ResourceWeakLibEqual>;

    // Index of the entry pointing at object in the chain of hash, or -1. Lock held.
    int64_t FindEntryOf(const void* object, uint64_t hash) const;
    // Index of the entry pointing at object anywhere in the table, or -1. Lock held.
    int64_t ScanForEntryOf(const void* object) const;

    ResourceLib* owner_;
    mutable Lock lock_;
    Table table_;
    Heap* imageHeap_ = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
