// ResourceBinding: a bound movie definition's table from its resource indices to the bound
// resources and their binding data. Grows in steps of 16 entries in the binding's heap.
#pragma once

#include <cstdint>

#include "kernel/thread/Lock.h"
#include "render/resource/Resource.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class ResourceBinding;

// One entry: the resource (counted) and the binding its data is resolved through, if any.
struct ResourceBindData {
    ResourcePtr<Resource> resource;
    ResourceBinding* binding = nullptr;
};

// Any thread: the lock is taken for each get and set.
class ResourceBinding {
public:
    // Entries come from heap (the global heap when null).
    explicit ResourceBinding(Heap* heap);
    ~ResourceBinding();
    ResourceBinding(const ResourceBinding&) = delete;
    ResourceBinding& operator=(const ResourceBinding&) = delete;

    // A copy of entry index with a reference; an empty entry when index is not below the count.
    void GetResourceData(ResourceBindData* out, uint32_t index) const;
    // Stores data at index, growing the table to (index + 16) rounded down to a multiple of 16
    // entries when needed. The storage grows at least by half each time, so filling the table
    // one index after another moves each entry a bounded number of times. False (logged, table
    // unchanged) when the table cannot grow.
    bool SetResourceData(uint32_t index, const ResourceBindData& data);
    // Releases every entry and frees the table.
    void Destroy();

    uint32_t GetEntryCount() const;
    // How many times the storage was replaced by a larger one.
    uint32_t GetGrowCount() const;
    Heap* GetHeap() const { return heap_; }

    // Set once the definition's bind process has filled the table.
    void SetFrozen(bool frozen) { frozen_ = frozen ? 1 : 0; }
    bool IsFrozen() const { return frozen_ != 0; }
    // The bound movie definition that owns the table (not counted); set under the lock right
    // after construction.
    void SetOwnerDef(Resource* ownerDef);
    Resource* GetOwnerDef() const;

private:
    Heap* heap_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0; // entries made; those from count_ on are empty
    uint32_t growCount_ = 0;
    ResourceBindData* entries_ = nullptr;
    mutable Lock lock_;
    uint8_t frozen_ = 0;
    Resource* ownerDef_ = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
