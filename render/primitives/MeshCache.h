// The device-independent mesh cache: parameters, the staging ring, cache items shared by mesh
// list through the item set, the six recency lists, tessellation into staging or items, batch
// filling and eviction. A device cache derives from it and supplies buffers and policy.
// Render thread only; the base takes no locks.
#pragma once

#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "render/hal/HALParams.h"
#include "render/hal/RenderQueueProcessor.h"
#include "render/primitives/MeshBatch.h"
#include "render/primitives/MeshStagingBuffer.h"

namespace Rediduduv {

class Heap;

namespace Render {

class FenceHandle;
class ComplexMesh;
class HAL;
class Mesh;
class MeshBase;
class MeshCache;
struct MeshCacheListSet;
struct MeshRun;
struct VertexFormat;

// A list of meshes looked up in the item set: count entries of stride bytes from First, each
// starting with its Mesh pointer.
struct MeshCacheItemKey {
    const void* First = nullptr;
    uint32_t Count = 0;
    uint32_t Stride = 0;
    uint32_t Hash = 0;

    MeshCacheItemKey() = default;
    MeshCacheItemKey(const void* first, uint32_t count, uint32_t stride);
    MeshBase* MeshAt(uint32_t i) const {
        return *reinterpret_cast<MeshBase* const*>(static_cast<const uint8_t*>(First) + size_t(i) * Stride);
    }
    static uint32_t HashOf(const void* first, uint32_t count, uint32_t stride);
};

class MeshCacheItem {
public:
    enum State : uint32_t { kStateMeshList = 0, kStateComplex = 1, kStateDestroyed = 2 };

    MeshCacheItem() = default;
    MeshCacheItem(const MeshCacheItem&) = delete;
    MeshCacheItem& operator=(const MeshCacheItem&) = delete;
    // Releases the fence handle.
    virtual ~MeshCacheItem();

    // Makes an item of type T with room for meshCount mesh pointers after it, in heap.
    template <class T> static T* Create(Heap* heap, uint32_t meshCount);
    // Unlinks the item from its list, its runs and its meshes (reporting meshes left without
    // data); state becomes destroyed. With free the item is deleted.
    void Destroy(MeshBase* destroyedMesh, bool free);

    void LinkRun(MeshRun* run);
    void UnlinkRun(MeshRun* run);
    bool Matches(const MeshCacheItemKey& key) const;
    MeshCache* GetCache() const;

    MeshCacheItem* ListPrev = nullptr;
    MeshCacheItem* ListNext = nullptr;
    FenceHandle* pFence = nullptr;
    MeshRun* FirstRun = nullptr;
    MeshRun* LastRun = nullptr;
    uint32_t ItemState = kStateMeshList;
    uint32_t Hash = 0;
    MeshCacheListSet* pListSet = nullptr;
    uint32_t ListNumber = 0;
    MeshBase** Meshes = nullptr;
    uint64_t Bytes = 0;
    uint32_t MeshCount = 0;
    uint32_t VertexCount = 0;
    uint32_t IndexCount = 0;
    // The opaque triangles and the rest (edge bands, translucent parts) as two ranges that can be
    // drawn apart; OpaqueIndexCount 0 when they cannot. An item of one mesh has its opaque
    // triangles first and the rest after them. A batch keeps its meshes' triangles in order in
    // [0, IndexCount) and after them copies: every mesh's opaque triangles, the last mesh's first,
    // then every mesh's rest in order.
    uint32_t OpaqueIndexStart = 0;
    uint32_t OpaqueIndexCount = 0;
    uint32_t RestIndexStart = 0;
    uint32_t RestIndexCount = 0;
    float OpaqueArea = 0; // of an item of one mesh: what its opaque triangles cover, in its units
    // Whether a mesh of the item may take edge coverage from distance ramps (MeshBase's).
    bool DistanceRamps = true;
    const VertexFormat* pFormat = nullptr;

private:
    void* allocation_ = nullptr;
};

// The six recency lists of a cache's items.
struct MeshCacheListSet {
    enum ListId : uint32_t {
        kListNew = 0,
        kListPrepared = 1,
        kListDrawn = 2,
        kListPrevFrame = 3,
        kListOld = 4,
        kListPendingFree = 5,
        kListCount = 6
    };
    struct List {
        MeshCacheItem* First = nullptr;
        MeshCacheItem* Last = nullptr;
        uint64_t Bytes = 0;
    };

    MeshCache* pCache = nullptr;
    List Lists[kListCount];

    void PushBack(uint32_t list, MeshCacheItem* item);
    void Unlink(MeshCacheItem* item);
    uint32_t CountItems(uint32_t list) const;
};

// Answers of the allocate-item operation.
enum MeshCacheAllocResult : uint32_t {
    kAllocNoRoom = 0,
    kAllocResult1 = 1,
    kAllocResult2 = 2,
    kAllocSuccess = 3,
    kAllocFailed = 4,
};

class MeshCache : public RenderQueueLockHook {
public:
    MeshCache(Heap* heap, const MeshCacheParams& params);
    ~MeshCache() override;

    // Lock-hook and frame operations.
    void UnlockBuffers() override {}
    virtual uint32_t GetRenderQueueMode() const { return 0; }
    virtual void BeginFrame() {}
    virtual void EndFrame() = 0;
    virtual bool LockBuffers() { return false; }
    virtual bool AreBuffersLocked() const { return false; }
    virtual uint32_t GetItemUseLevel(const MeshCacheItem* item) const;
    // Evicts item; returns the bytes freed (in buffer when named, else in all).
    virtual uint64_t EvictItem(MeshCacheItem* item, void* buffer, MeshBase* destroyedMesh) = 0;
    virtual bool PrepareBatch(HAL* hal, MeshRun* run, const MeshCacheItemKey& key, bool wait);
    virtual void WriteVertices(MeshCacheItem* item, const VertexFormat* sourceFormat, uint32_t firstVertex,
                               const void* source, uint32_t count, const VertexFormat* destFormat,
                               void* destBase);
    virtual void WriteIndices(MeshCacheItem* item, uint32_t firstIndex, const uint16_t* source,
                              uint32_t count, uint16_t* destBase);
    // Makes and registers an item (Register); answers a MeshCacheAllocResult.
    virtual uint32_t AllocCacheItem(MeshCacheItem** out, uint32_t state, const MeshCacheItemKey& key,
                                    uint64_t vertexBytes, bool wait, uint32_t vertexCount,
                                    uint32_t indexCount, const VertexFormat* destFormat) = 0;
    virtual bool MapItemBuffers(MeshCacheItem* item, uint8_t** vertices, uint16_t** indices) = 0;
    virtual void UnmapItemBuffers(MeshCacheItem* item) { (void)item; }
    virtual uint32_t ReadCounter() const { return counter_; }
    virtual void ClearCounter() { counter_ = 0; }
    virtual void CopyUnstagedMesh(MeshCacheItem* item, MeshBase* mesh) { (void)item, (void)mesh; }

    // Occupies hooks (the processor's record) as its first lock hook, leaving any record held
    // before; null unlinks. Bit 0 of the record is set while the buffers are locked.
    void SetRenderQueueHooks(RenderQueueHooks* hooks);
    RenderQueueHooks* GetRenderQueueHooks() const { return hooks_; }
    // For device caches: bit 0 of the occupied record follows their lock state.
    void SetHookLocked(bool locked);

    // Parameters and clearing (the device supplies the policy).
    virtual bool SetParams(const MeshCacheParams& params) = 0;
    virtual void ClearCache() = 0;
    const MeshCacheParams& GetParams() const { return params_; }

    // Tessellates a complex mesh into its own item unless it has one or cannot be drawn; false
    // only when the cache had no room now.
    static bool GenerateComplexMesh(MeshCache* cache, HAL* hal, ComplexMesh* mesh, bool wait);
    // Tessellates mesh through its provider; answers the MeshVertexOutput status.
    static uint32_t GenerateMesh(MeshCache* cache, HAL* hal, Mesh* mesh, const VertexFormat* sourceFormat,
                                 const VertexFormat* singleFormat, const VertexFormat* batchFormat,
                                 bool wait);

    void MoveItemToList(MeshCacheItem* item, uint32_t list);
    void EndFrameLists();
    void EvictAll();
    void EvictPending(bool wait);
    bool EvictFromList(uint32_t list, uint64_t bytesWanted);
    // As EvictFromList, also stopping once the list holds no more than leaveBytes.
    bool EvictFromList(uint32_t list, uint64_t bytesWanted, uint64_t leaveBytes);

    // Base part of an allocation: fills the item from the key and registers it (item set and
    // mesh arrays for state 0), then appends it to list 0. False when registration fails.
    bool RegisterItem(MeshCacheItem* item, uint32_t state, const MeshCacheItemKey& key, uint64_t bytes,
                      uint32_t vertexCount, uint32_t indexCount, const VertexFormat* format);
    MeshCacheItem* FindItem(const MeshCacheItemKey& key) const;
    void RemoveFromItemSet(MeshCacheItem* item);
    size_t GetItemSetSize() const { return items_.GetSize(); }

    MeshStagingBuffer& GetStagingBuffer() { return staging_; }
    MeshCacheListSet& GetListSet() { return lists_; }
    const MeshCacheListSet& GetListSet() const { return lists_; }
    PrimitivePrepareBuffer& GetPrepareBuffer() { return prepare_; }
    PrimitiveEmitState& GetEmitState() { return emit_; }
    Heap* GetHeap() const { return heap_; }
    uint16_t GetVertexAlignment() const { return vertexAlign_; }
    uint16_t GetIndexAlignment() const { return indexAlign_; }
    uint16_t GetAllocAlignment() const { return allocAlign_; }

protected:
    struct ItemHash {
        uint64_t operator()(const MeshCacheItem* item) const { return item->Hash; }
        uint64_t operator()(const MeshCacheItemKey& key) const { return key.Hash; }
    };
    struct ItemEqual {
        bool operator()(const MeshCacheItem* a, const MeshCacheItem* b) const { return a == b; }
        bool operator()(const MeshCacheItem* a, const MeshCacheItemKey& key) const { return a->Matches(key); }
    };

    Heap* heap_;
    MeshCacheParams params_;
    MeshStagingBuffer staging_;
    HashSet<MeshCacheItem*, ItemHash, ItemEqual> items_;
    uint32_t counter_ = 0;
    uint8_t counterFlag_ = 0;
    uint16_t vertexAlign_ = 16;
    uint16_t indexAlign_ = 16;
    uint16_t allocAlign_ = 16;
    MeshCacheListSet lists_;
    RenderQueueHooks* hooks_ = nullptr;
    PrimitivePrepareBuffer prepare_;
    PrimitiveEmitState emit_;
};

template <class T> T* MeshCacheItem::Create(Heap* heap, uint32_t meshCount) {
    size_t head = (sizeof(T) + 15) & ~size_t(15);
    size_t bytes = head + size_t(meshCount) * sizeof(MeshBase*);
    void* block = heap ? Memory::AllocInHeap(heap, bytes, kStatRendererMeshCacheManagement)
                       : Memory::Alloc(bytes, kStatRendererMeshCacheManagement);
    if (!block)
        return nullptr;
    T* item = new (block) T();
    item->allocation_ = block;
    item->Meshes = reinterpret_cast<MeshBase**>(static_cast<uint8_t*>(block) + head);
    return item;
}

} // namespace Render
} // namespace Rediduduv
