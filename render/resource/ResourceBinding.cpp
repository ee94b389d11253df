// ResourceBinding: the locked, growable index table of a bound movie definition.
#include "render/resource/ResourceBinding.h"

#include <new>
#include <utility>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace RIr {

ResourceBinding::ResourceBinding(Heap* heap) : heap_(heap) {}

ResourceBinding::~ResourceBinding() {
    Destroy();
}

void ResourceBinding::GetResourceData(ResourceBindData* out, uint32_t index) const {
    if (!out)
        return;
    ResourceBindData copy;
    {
        ScopedLock guard(&lock_);
        if (index < count_)
            copy = entries_[index];
    }
    // The previous content goes outside the lock: a last release may reach other locks.
    *out = std::move(copy);
}

bool ResourceBinding::SetResourceData(uint32_t index, const ResourceBindData& data) {
    // Declared outside the locked scope so the replaced entry is released only after the lock is
    // dropped, as in GetResourceData.
    ResourceBindData old;
    {
        ScopedLock guard(&lock_);
        // Index 15 gives 16 and index 16 gives 32. The sum is made in 64 bits because an index
        // near UINT32_MAX would wrap to a small number in 32 bits and pass the range check below.
        uint64_t wanted = (uint64_t(index) + 16) & ~uint64_t(15);
        if (wanted > UINT32_MAX / sizeof(ResourceBindData)) {
            LogKernelError("ResourceBinding: resource index %u is out of range", unsigned(index));
            return false;
        }
        if (capacity_ < wanted) {
            // Geometric growth: filling index after index stays linear in the entries moved.
            uint64_t capacity = uint64_t(capacity_) + capacity_ / 2;
            // With 16 entries and index 16, half as much again is only 24, so 32 is used. With 48
            // entries and index 48, 72 beats the wanted 64 and is rounded up to 80.
            if (capacity < wanted)
                capacity = wanted;
            capacity = (capacity + 15) & ~uint64_t(15);
            if (capacity > UINT32_MAX / sizeof(ResourceBindData))
                capacity = wanted;
            size_t bytes = size_t(capacity) * sizeof(ResourceBindData);
            void* block = heap_ ? Memory::AllocInHeap(heap_, bytes, kStatMemoryGeneral)
                                : Memory::Alloc(bytes, kStatMemoryGeneral);
            if (!block) {
                LogKernelError("ResourceBinding: out of memory growing to %u entries", unsigned(wanted));
                return false;
            }
            ResourceBindData* grown = static_cast<ResourceBindData*>(block);
            // Slots past the requested index are constructed too, because later calls move from
            // and assign to them without constructing them first.
            for (uint32_t i = 0; i < uint32_t(capacity); ++i)
                new (grown + i) ResourceBindData();
            for (uint32_t i = 0; i < capacity_; ++i) {
                grown[i] = std::move(entries_[i]);
                entries_[i].~ResourceBindData();
            }
            Memory::Free(entries_);
            entries_ = grown;
            capacity_ = uint32_t(capacity);
            // The first allocation counts as a growth as well.
            ++growCount_;
        }
        // May stay below the capacity: in the 48-entry case it becomes 64 of 80. Storing at a
        // lower index never shrinks it.
        if (count_ < wanted)
            count_ = uint32_t(wanted);
        old = std::move(entries_[index]);
        entries_[index] = data;
    }
    return true;
}

// Detaches the table under the lock and releases the entries after it, so a repeated call finds no
// entries. The growth count and owner stay as they were.
void ResourceBinding::Destroy() {
    ResourceBindData* entries;
    uint32_t count;
    {
        ScopedLock guard(&lock_);
        entries = std::exchange(entries_, nullptr);
        // Takes the capacity, not the entry count, since every constructed slot needs its
        // destructor run.
        count = std::exchange(capacity_, 0);
        count_ = 0;
    }
    for (uint32_t i = 0; i < count; ++i)
        entries[i].~ResourceBindData();
    Memory::Free(entries);
}

uint32_t ResourceBinding::GetEntryCount() const {
    ScopedLock guard(&lock_);
    return count_;
}

uint32_t ResourceBinding::GetGrowCount() const {
    ScopedLock guard(&lock_);
    return growCount_;
}

void ResourceBinding::SetOwnerDef(Resource* ownerDef) {
    ScopedLock guard(&lock_);
    ownerDef_ = ownerDef;
}

Resource* ResourceBinding::GetOwnerDef() const {
    ScopedLock guard(&lock_);
    return ownerDef_;
}

} // namespace RIr
} // namespace Rediduduv
