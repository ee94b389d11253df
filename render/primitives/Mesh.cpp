// Mesh records: provider references, the staging node and the small array of cache items that
// hold a mesh's converted data.
#include "render/primitives/Mesh.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "render/primitives/MeshCache.h"
#include "render/primitives/MeshStagingBuffer.h"

namespace Rediduduv {
namespace Render {

// Ties a mesh to its provider, to the staging list and to the cache items that hold its converted
// data. The base takes a reference on the provider for its whole life and leaves staging before
// giving it up. The derived class keeps item pointers in two inline slots and moves to a heap
// block from the third on, so readers go through Items(), which picks the storage by count.
// Destruction detaches the mesh from its items first, then frees the array and leaves staging.
MeshBase::MeshBase(MeshProvider* provider, const Matrix2x4& matrix, float morphRatio, uint32_t layer,
                   uint32_t flags)
    : provider_(provider), matrix_(matrix), morphRatio_(morphRatio), layer_(layer), flags_(flags) {
    if (provider_)
        provider_->AddRef();
}

MeshBase::~MeshBase() {
    LeaveStaging();
    attachment_.Clear();
    if (provider_)
        provider_->Release();
}

void MeshBase::LeaveStaging() {
    if (StagingOwner)
        StagingOwner->Unlink(this);
}

Mesh::Mesh(MeshProvider* provider, const Matrix2x4& matrix, float morphRatio, uint32_t layer, uint32_t flags)
    : MeshBase(provider, matrix, morphRatio, layer, flags) {}

Mesh::~Mesh() {
    // Each eviction may shrink the array; take the items from the back.
    while (itemCount_ > 0) {
        MeshCacheItem* item = Items()[itemCount_ - 1];
        // The mesh drops the item itself and then passes itself as the destroyed mesh;
        // MeshCacheItem::Destroy leaves such a mesh alone instead of counting references on an
        // object already in its destructor.
        RemoveCacheItem(item);
        if (MeshCache* cache = item->GetCache())
            cache->EvictItem(item, nullptr, this);
    }
    Memory::Free(heapItems_);
    heapItems_ = nullptr;
    LeaveStaging();
}

void Mesh::OnEvicted() {
    StagedSize = 0;
    // The provider hears of the loss only when no cache item holds the data either.
    if (itemCount_ == 0 && provider_)
        provider_->OnMeshDataDropped(this);
}

uint32_t Mesh::GetCacheUseLevel() const {
    uint32_t level = 0;
    for (uint64_t i = 0; i < itemCount_; ++i) {
        MeshCacheItem* item = Items()[i];
        if (MeshCache* cache = item->GetCache()) {
            uint32_t l = cache->GetItemUseLevel(item);
            if (l > level)
                level = l;
        }
    }
    return level;
}

bool Mesh::HasCacheItem(const MeshCacheItem* item) const {
    MeshCacheItem* const* items = Items();
    for (uint64_t i = 0; i < itemCount_; ++i)
        if (items[i] == item)
            return true;
    return false;
}

bool Mesh::AddCacheItem(MeshCacheItem* item) {
    if (itemCount_ < 2) {
        inlineItems_[itemCount_++] = item;
        return true;
    }
    if (itemCount_ + 1 > heapCapacity_) {
        uint64_t want = itemCount_ + 1;
        if (heapItems_)
            want += want / 2;
        // The first block is for 3 items, rounded up to 4. A full block of 4 wants 5 + 2 = 7 and
        // becomes 8.
        uint64_t capacity = (want + 3) & ~uint64_t(3);
        auto* block =
            static_cast<MeshCacheItem**>(Memory::AllocNear(this, capacity * sizeof(MeshCacheItem*)));
        if (!block) {
            Log::LogMessageById(&kLogTypeError, "Mesh: out of memory for a cache item slot\n");
            return false;
        }
        // Items() still reads the old storage here, the inline slots for a count of 2, so the copy
        // must come before the swap and the new count.
        std::memcpy(block, Items(), itemCount_ * sizeof(MeshCacheItem*));
        Memory::Free(heapItems_);
        heapItems_ = block;
        heapCapacity_ = capacity;
    }
    heapItems_[itemCount_++] = item;
    return true;
}

void Mesh::RemoveCacheItem(const MeshCacheItem* item) {
    MeshCacheItem** items = itemCount_ > 2 ? heapItems_ : inlineItems_;
    for (uint64_t i = 0; i < itemCount_; ++i) {
        if (items[i] != item)
            continue;
        std::memmove(items + i, items + i + 1, (itemCount_ - i - 1) * sizeof(MeshCacheItem*));
        --itemCount_;
        // At a count of 2 Items() reads the inline slots again, so the survivors move back there
        // before the block is freed.
        if (itemCount_ == 2) {
            inlineItems_[0] = heapItems_[0];
            inlineItems_[1] = heapItems_[1];
            Memory::Free(heapItems_);
            heapItems_ = nullptr;
            heapCapacity_ = 0;
        }
        return;
    }
}

} // namespace Render
} // namespace Rediduduv
