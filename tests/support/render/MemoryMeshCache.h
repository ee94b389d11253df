// A mesh cache over two heap buffers (vertices, indices) with address allocators for item ranges:
// under pressure it evicts the oldest items (lists 4, then 3, then pending frees); an item whose
// fence is still pending waits in list 5. Stands in for the device cache in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/heap/AddressAllocator.h"
#include "render/context/RenderSync.h"
#include "render/primitives/MeshCache.h"

namespace Rediduduv {
namespace Test {

class MemoryMeshCacheItem : public Render::MeshCacheItem {
public:
    size_t VertexAddress = 0, VertexSize = 0, IndexAddress = 0, IndexSize = 0;
};

// Item addresses are byte offsets into the two buffers, handed out by one allocator per buffer. A
// range stays taken from AllocCacheItem until EvictItem gives it back, which waits for the item's
// fence.
class MemoryMeshCache : public Render::MeshCache {
public:
    // The extra index element covers an odd byte count: 101 bytes give 50 + 1 elements. The
    // allocators start out empty, and freeing the full range into each is what gives them space.
    MemoryMeshCache(const Render::MeshCacheParams& params, size_t vertexBytes, size_t indexBytes)
        : MeshCache(nullptr, params), vertices_(vertexBytes), indices_(indexBytes / 2 + 1) {
        vertexAlloc_.Free(0, vertexBytes);
        indexAlloc_.Free(0, indexBytes);
        staging_.Init(nullptr, params.StagingBufferSize);
    }
    // Evicts here rather than leaving it to the base destructor, by which time the allocators and
    // this class's EvictItem would be gone.
    ~MemoryMeshCache() override { EvictAll(); }

    void EndFrame() override {
        EndFrameLists();
        EvictPending(false);
    }

    // Returns the bytes released, or 0 when the item had to be parked. A parked item comes through
    // here again later, and the state check then skips the first Destroy.
    uint64_t EvictItem(Render::MeshCacheItem* base, void*, Render::MeshBase* destroyedMesh) override {
        auto* item = static_cast<MemoryMeshCacheItem*>(base);
        uint64_t bytes = item->VertexSize + item->IndexSize;
        if (item->ItemState != Render::MeshCacheItem::kStateDestroyed)
            item->Destroy(destroyedMesh, false);
        Render::Fence* fence = item->pFence ? item->pFence->GetFence() : nullptr;
        // The GPU may still be reading these ranges, so they stay allocated and the item only
        // changes lists.
        if (fence && fence->IsPending(Render::RenderSync::kFenceAfterDraw)) {
            lists_.Unlink(item);
            lists_.PushBack(Render::MeshCacheListSet::kListPendingFree, item);
            return 0;
        }
        vertexAlloc_.Free(item->VertexAddress, item->VertexSize);
        indexAlloc_.Free(item->IndexAddress, item->IndexSize);
        // The size was read at the top, so nothing touches the item after this call.
        item->Destroy(nullptr, true);
        ++freed;
        return bytes;
    }

    // Answers kAllocNoRoom when space is short at present, and kAllocFailed when the request
    // exceeds a whole buffer or the item cannot be created or registered. The out pointer is
    // written only on success.
    uint32_t AllocCacheItem(Render::MeshCacheItem** out, uint32_t state, const Render::MeshCacheItemKey& key,
                            uint64_t vertexBytes, bool, uint32_t vertexCount, uint32_t indexCount,
                            const Render::VertexFormat* format) override {
        if (allowAllocs == 0)
            return Render::kAllocNoRoom;
        // Counted down even if the call fails further on; a negative value is never changed.
        if (allowAllocs > 0)
            --allowAllocs;
        // Both sizes round up to multiples of 16: 60 vertex bytes become 64, and 6 indices (12
        // bytes) become 16. Empty data still gets 16, so every item owns a real range.
        size_t vsize = (vertexBytes + 15) & ~size_t(15), isize = (size_t(indexCount) * 2 + 15) & ~size_t(15);
        if (vsize == 0)
            vsize = 16;
        if (isize == 0)
            isize = 16;
        // Checked before evicting, because emptying the cache could not make such a request fit.
        if (vsize > vertices_.size() || isize > indices_.size() * 2)
            return Render::kAllocFailed;
        size_t va = AddressAllocator::kNoAddress, ia = AddressAllocator::kNoAddress;
        // Takes both ranges or neither. If the indices do not fit, the vertex range goes back, so
        // va alone shows afterwards whether the allocation succeeded.
        auto tryAlloc = [&] {
            va = vertexAlloc_.Alloc(vsize);
            if (va == AddressAllocator::kNoAddress)
                return false;
            ia = indexAlloc_.Alloc(isize);
            if (ia != AddressAllocator::kNoAddress)
                return true;
            vertexAlloc_.Free(va, vsize);
            va = AddressAllocator::kNoAddress;
            return false;
        };
        bool ok = tryAlloc();
        for (uint32_t list : {4u, 3u}) {
            // Retries after each eviction, so no more items go than needed. An item with a pending
            // fence frees nothing, but it moves to the pending list and the loop goes on to the
            // next one.
            while (!ok && lists_.Lists[list].First) {
                EvictItem(lists_.Lists[list].First, nullptr, nullptr);
                ok = tryAlloc();
            }
        }
        if (!ok) {
            EvictPending(false);
            ok = tryAlloc();
        }
        if (va == AddressAllocator::kNoAddress)
            return Render::kAllocNoRoom;
        auto* item = Render::MeshCacheItem::Create<MemoryMeshCacheItem>(nullptr, key.Count);
        // Until registration succeeds the item does not know its ranges, so this path must return
        // them to the allocators itself.
        if (!item || !RegisterItem(item, state, key, vsize + isize, vertexCount, indexCount, format)) {
            vertexAlloc_.Free(va, vsize);
            indexAlloc_.Free(ia, isize);
            if (item)
                item->Destroy(nullptr, true);
            return Render::kAllocFailed;
        }
        // The rounded sizes are kept because EvictItem frees exactly these amounts; storing the
        // requested sizes would leak the padding.
        item->VertexAddress = va;
        item->VertexSize = vsize;
        item->IndexAddress = ia;
        item->IndexSize = isize;
        *out = item;
        ++allocated;
        return Render::kAllocSuccess;
    }

    // IndexAddress counts bytes while indices_ holds 16-bit elements, hence the halving: address
    // 32 is element 16.
    bool MapItemBuffers(Render::MeshCacheItem* base, uint8_t** v, uint16_t** i) override {
        auto* item = static_cast<MemoryMeshCacheItem*>(base);
        *v = vertices_.data() + item->VertexAddress;
        *i = indices_.data() + item->IndexAddress / 2;
        return true;
    }

    bool SetParams(const Render::MeshCacheParams& params) override {
        params_ = params;
        return staging_.Init(nullptr, params.StagingBufferSize);
    }
    // Rebuilds the staging buffer with the size from the latest SetParams; the vertex and index
    // buffers keep theirs.
    void ClearCache() override {
        EvictAll();
        staging_.Reset();
        staging_.Init(nullptr, params_.StagingBufferSize);
    }

    // Locking stands for mapping the device buffers for a frame's writes.
    bool LockBuffers() override {
        locked_ = true;
        SetHookLocked(true);
        return true;
    }
    bool AreBuffersLocked() const override { return locked_; }
    void UnlockBuffers() override {
        // A call without a lock changes nothing, so unlocks counts only real lock and unlock
        // pairs.
        if (!locked_)
            return;
        locked_ = false;
        SetHookLocked(false);
        ++unlocks;
    }

    // The buffers are never resized, so the pointer itself stays valid, but once the item is
    // evicted its range may hold another item's data.
    const uint8_t* VertexData(const Render::MeshCacheItem* base) const {
        return vertices_.data() + static_cast<const MemoryMeshCacheItem*>(base)->VertexAddress;
    }
    const uint16_t* IndexData(const Render::MeshCacheItem* base) const {
        return indices_.data() + static_cast<const MemoryMeshCacheItem*>(base)->IndexAddress / 2;
    }
    uint32_t ItemsIn(uint32_t list) const { return lists_.CountItems(list); }

    int allocated = 0;
    int freed = 0;
    int unlocks = 0;
    int allowAllocs = -1; // allocations left before the cache answers "no room"; -1 unlimited

private:
    bool locked_ = false;
    std::vector<uint8_t> vertices_;
    std::vector<uint16_t> indices_;
    AddressAllocator vertexAlloc_;
    AddressAllocator indexAlloc_;
};

} // namespace Test
} // namespace Rediduduv
