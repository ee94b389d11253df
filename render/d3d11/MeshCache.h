// The Direct3D 11 side of the mesh cache: vertex and index buffers sub-allocated in 16-byte
// units, grown by whole buffers up to a memory limit and shrunk again, eviction guarded by the
// items' GPU fences, locking for upload (no-overwrite maps, or on a deferred context a
// system-memory shadow uploaded range by range), and the immutable buffer of unit quads.
// Render thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/heap/AddressAllocator.h"
#include "platform/gpu/Gpu.h"
#include "render/primitives/MeshCache.h"

namespace Rediduduv {
namespace Render {

class ThreadCommandQueue;

namespace D3D1x {

class ShaderManager;

class MeshBuffer {
public:
    enum Type : uint32_t { kReserve = 1, kGrowth = 2 };
    struct Range {
        uint32_t Offset;
        uint64_t Size;
    };

    MeshBuffer(bool index, uint64_t size, uint32_t type, bool shadowed, bool noDriverCommandLists);
    ~MeshBuffer();
    MeshBuffer(const MeshBuffer&) = delete;
    MeshBuffer& operator=(const MeshBuffer&) = delete;

    bool Create(Platform::Gpu::Device* device);
    // Maps (once) or, shadowed, records the range; the mapped memory is GetMapped().
    bool Lock(Platform::Gpu::DeviceContext* context, uint32_t offset, uint64_t size);
    void Unlock(Platform::Gpu::DeviceContext* context);

    bool IsIndexBuffer() const { return index_; }
    bool IsShadowed() const { return shadowed_; }
    uint64_t GetSize() const { return size_; }
    uint32_t GetType() const { return type_; }
    uint8_t* GetMapped() const { return mapped_; }
    Platform::Gpu::Buffer* GetBuffer() const { return buffer_.Get(); }
    uint32_t GetId() const { return id_; }
    size_t GetPendingRangeCount() const { return ranges_.GetSize(); }

    MeshBuffer* ListNext = nullptr; // growth or pending-destroy list
    MeshBuffer* LockedNext = nullptr;
    bool Locked = false;

private:
    friend struct MeshBufferSet;
    bool index_;
    uint32_t type_;
    uint64_t size_;
    uint8_t* mapped_ = nullptr;
    Array<Range> ranges_;
    // Bytes written through the map since it was taken: only they go to the GPU's copy.
    uint64_t writtenFirst_ = ~uint64_t(0), writtenEnd_ = 0;
    Platform::Gpu::Ref<Platform::Gpu::Buffer> buffer_;
    uint8_t* shadow_ = nullptr;
    bool shadowed_;
    bool noDriverCommandLists_;
    uint32_t id_ = 0;
};

struct MeshBufferSet {
    static constexpr uint32_t kMaxBuffers = 256;

    explicit MeshBufferSet(bool index) : Index(index) {}
    // A buffer of size bytes (rounded up to 16) whose whole range becomes free space; null when
    // the ids are used up or the device refuses it.
    MeshBuffer* CreateBuffer(uint64_t size, uint32_t type, bool shadowed, bool noDriverCommandLists,
                             Platform::Gpu::Device* device);
    // Takes the buffer's range out of the allocator, its size off the total and frees its id
    // (the buffer object stays).
    void Remove(MeshBuffer* buffer);
    MeshBuffer* BufferAt(size_t address) const { return Buffers[address >> 24]; }
    uint32_t Count() const;

    bool Index;
    MeshBuffer* Buffers[kMaxBuffers] = {};
    AddressAllocator Allocator;
    uint64_t TotalBytes = 0;
    uint64_t GrowthSize = 0;
    uint64_t BuffersMade = 0; // device buffers made since the set began (a count for tests)
};

class MeshCacheItem : public Render::MeshCacheItem {
public:
    MeshBuffer* VertexBuffer = nullptr;
    MeshBuffer* IndexBuffer = nullptr;
    uint32_t VertexOffset = 0;
    uint64_t VertexSize = 0;
    uint32_t IndexOffset = 0;
    uint64_t IndexSize = 0;
    // The buffer was taken out of use while the item was still fenced: its range went back with
    // the buffer, which waits on the pending-destroy list for this item's fence.
    bool VertexReleased = false;
    bool IndexReleased = false;
};

struct MeshCacheStats {
    uint64_t VertexTotalBytes = 0;
    uint64_t IndexTotalBytes = 0;
    uint64_t VertexFreeBytes = 0;
    uint64_t IndexFreeBytes = 0;
};

class MeshCache : public Render::MeshCache {
public:
    static constexpr uint64_t kEvictLimit = 0x40000;
    static constexpr uint64_t kLimitSlack = 0x4000;
    static constexpr uint32_t kScreenQuads = 24;
    static constexpr uint32_t kScreenQuadStride = 12;

    MeshCache(Heap* heap, const MeshCacheParams& params);
    ~MeshCache() override;

    bool Initialize(Platform::Gpu::Device* device, Platform::Gpu::DeviceContext* context,
                    ShaderManager* shaders, ThreadCommandQueue* queue);
    void Reset();
    bool IsInitialized() const { return device_ != nullptr; }

    void UnlockBuffers() override;
    void EndFrame() override;
    bool LockBuffers() override;
    bool AreBuffersLocked() const override { return locked_; }
    uint64_t EvictItem(Render::MeshCacheItem* item, void* set, MeshBase* destroyedMesh) override;
    uint32_t AllocCacheItem(Render::MeshCacheItem** out, uint32_t state, const MeshCacheItemKey& key,
                            uint64_t vertexBytes, bool wait, uint32_t vertexCount, uint32_t indexCount,
                            const VertexFormat* destFormat) override;
    bool MapItemBuffers(Render::MeshCacheItem* item, uint8_t** vertices, uint16_t** indices) override;
    bool SetParams(const MeshCacheParams& params) override;
    void ClearCache() override;
    void GetStats(MeshCacheStats* out) const;

    MeshBufferSet& GetVertexSet() { return vertexSet_; }
    MeshBufferSet& GetIndexSet() { return indexSet_; }
    Platform::Gpu::Buffer* GetScreenQuadBuffer() const { return screenQuad_.Get(); }
    bool IsDeferred() const { return deferred_; }
    bool HasNoDriverCommandLists() const { return noDriverCommandLists_; }
    uint64_t GetEvictedBytes() const { return evictedBytes_; }
    MeshBuffer* GetGrowthBuffers() const { return growth_; }
    MeshBuffer* GetPendingDestroyBuffers() const { return pendingDestroy_; }

    // Growth sizes of a granularity: 5/9 of it for vertices, the rest for indices.
    static uint64_t VertexShare(uint64_t bytes) { return bytes / 16 * 5 / 9 * 16; }

private:
    bool AllocBuffers(uint64_t size, uint32_t type);
    bool MakeRoom(MeshBufferSet& set, uint64_t bytes, bool wait);
    // Evicts the items that use buffer; false when one stayed pending.
    bool EvictItemsInBuffer(MeshBuffer* buffer);
    void DestroyPendingBuffers();
    void DestroyAllBuffers();
    void DestroyBuffer(MeshBufferSet& set, MeshBuffer* buffer);
    bool AllocateRange(MeshBufferSet& set, uint64_t bytes, bool wait, size_t* address);
    bool CreateScreenQuad();
    bool LockBuffer(MeshBuffer* buffer, uint32_t offset, uint64_t size);
    bool IsBufferUsedByPending(const MeshBuffer* buffer) const;
    uint64_t StagingSizeFor(const MeshCacheParams& params) const;
    void ApplyParams(const MeshCacheParams& params);

    Platform::Gpu::Ref<Platform::Gpu::Device> device_;
    Platform::Gpu::Ref<Platform::Gpu::DeviceContext> context_;
    ShaderManager* shaders_ = nullptr;
    ThreadCommandQueue* queue_ = nullptr;
    bool deferred_ = false;
    bool noDriverCommandLists_ = false;
    MeshBufferSet vertexSet_{false};
    MeshBufferSet indexSet_{true};
    MeshBuffer* lockedBuffers_ = nullptr;
    bool locked_ = false;
    uint64_t evictedBytes_ = 0;
    MeshBuffer* growth_ = nullptr;         // newest first
    MeshBuffer* pendingDestroy_ = nullptr; // taken out of use, items still fenced
    Platform::Gpu::Ref<Platform::Gpu::Buffer> screenQuad_;
};

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
