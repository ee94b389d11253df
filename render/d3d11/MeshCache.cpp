// Buffers, sub-allocation, growth, fenced eviction and uploads of the Direct3D 11 mesh cache.
#include "render/d3d11/MeshCache.h"

#include <algorithm>
#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/context/RenderSync.h"
#include "render/d3d11/ShaderManager.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

namespace Gpu = Platform::Gpu;

namespace {

// Places the vertex and index data of cached meshes in large GPU buffers, kept in one set per kind
// and shared out in 16-byte units. An allocator address holds the buffer's slot id from bit 24 up
// and the unit offset below it, so one allocator serves a whole set. AllocCacheItem takes a range
// from each set, with MakeRoom evicting items or adding a growth buffer when a set is full.
// MapItemBuffers then gives write pointers, which last until UnlockBuffers passes the bytes to the
// GPU. EvictItem parks an item whose draw fence is still pending, and EndFrame drops growth
// buffers beyond recent need.
constexpr uint32_t kMeshCacheUnit = 16;

// Rounds up, so 17 bytes take 2 units and 0 bytes take none. Allocating and freeing must both go
// through this rounding, or part of a range would be lost or freed twice.
uint64_t MeshCacheUnits(uint64_t bytes) {
    return (bytes + kMeshCacheUnit - 1) / kMeshCacheUnit;
}

// An item without a fence counts as not pending, so it can be evicted at once.
bool MeshCacheItemPending(const Render::MeshCacheItem* item) {
    Fence* fence = item->pFence ? item->pFence->GetFence() : nullptr;
    return fence && fence->IsPending(RenderSync::kFenceAfterDraw);
}

} // namespace

// ---- MeshBuffer ----

MeshBuffer::MeshBuffer(bool index, uint64_t size, uint32_t type, bool shadowed, bool noDriverCommandLists)
    : index_(index), type_(type), size_((size + 15) & ~uint64_t(15)), shadowed_(shadowed),
      noDriverCommandLists_(noDriverCommandLists) {}

MeshBuffer::~MeshBuffer() {
    Memory::Free(shadow_);
}

// A shadowed buffer is filled by UpdateSubresource, which Direct3D 11 does not allow on dynamic
// buffers, so it gets default usage without CPU access. The other kind is written through Map and
// has to be dynamic. A null device gives false.
bool MeshBuffer::Create(Gpu::Device* device) {
    Gpu::BufferDesc desc;
    desc.byteWidth = uint32_t(size_);
    desc.usage = shadowed_ ? Gpu::Usage::Default : Gpu::Usage::Dynamic;
    desc.cpuAccessFlags = shadowed_ ? 0u : uint32_t(Gpu::kCpuAccessWrite);
    desc.bindFlags = index_ ? Gpu::kBindIndexBuffer : Gpu::kBindVertexBuffer;
    return device && Gpu::Succeeded(device->CreateBuffer(desc, nullptr, buffer_.Put()));
}

// Makes a range writable through mapped_, which points at the start of the buffer and not at the
// offset. It may be called many times before Unlock: a shadowed buffer records each range, while a
// mapped one is mapped once and widens a single written span.
bool MeshBuffer::Lock(Gpu::DeviceContext* context, uint32_t offset, uint64_t size) {
    if (shadowed_) {
        // The CPU copy is made on the first lock and kept until the destructor, so later locks
        // reuse it.
        if (!shadow_) {
            shadow_ = static_cast<uint8_t*>(Memory::Alloc(size_t(size_), kStatRendererMeshCacheManagement));
            if (!shadow_)
                return false;
            std::memset(shadow_, 0, size_t(size_));
        }
        mapped_ = shadow_;
        return ranges_.PushBack(Range{offset, size});
    }
    if (!mapped_) {
        Gpu::MappedSubresource mapped;
        // Sub-allocated ranges never overlap live data: no map waits for the GPU.
        if (!context ||
            Gpu::Failed(context->Map(buffer_.Get(), 0, Gpu::MapType::WriteNoOverwrite, 0, &mapped)))
            return false;
        mapped_ = static_cast<uint8_t*>(mapped.data);
    }
    // The span covers all ranges locked so far, gaps included: 32 bytes at 64 and then 16 bytes at
    // 256 give 64 to 272. The end is clamped to the buffer size.
    writtenFirst_ = std::min<uint64_t>(writtenFirst_, offset);
    writtenEnd_ = std::max<uint64_t>(writtenEnd_, std::min<uint64_t>(uint64_t(offset) + size, size_));
    return true;
}

// Ends all locks of the buffer at once and makes pointers taken from mapped_ stale. Without a
// context nothing is uploaded, but the lock state is still cleared.
void MeshBuffer::Unlock(Gpu::DeviceContext* context) {
    if (shadowed_) {
        for (size_t i = 0; i < ranges_.GetSize(); ++i) {
            const Range& r = ranges_[i];
            // For a buffer the box counts bytes along x, with an exclusive right edge, and has a
            // height and depth of 1.
            Gpu::Box box{r.Offset, 0, 0, uint32_t(r.Offset + r.Size), 1, 1};
            // The source is the range's own bytes, with or without driver command lists.
            if (context)
                context->UpdateSubresource(buffer_.Get(), 0, &box, shadow_ + r.Offset, 1, 1);
        }
    } else if (mapped_ && context) {
        Gpu::Box written{uint32_t(writtenFirst_), 0, 0, uint32_t(writtenEnd_), 1, 1};
        context->Unmap(buffer_.Get(), 0, writtenFirst_ < writtenEnd_ ? &written : nullptr);
    }
    ranges_.Clear();
    mapped_ = nullptr;
    // An inverted span means nothing written, so the first min and max of the next lock take that
    // range's own bounds.
    writtenFirst_ = ~uint64_t(0);
    writtenEnd_ = 0;
}

// ---- MeshBufferSet ----

MeshBuffer* MeshBufferSet::CreateBuffer(uint64_t size, uint32_t type, bool shadowed,
                                        bool noDriverCommandLists, Gpu::Device* device) {
    // The lowest empty slot becomes the id and thereby the high part of each address in the
    // buffer. Slots of removed buffers are used again.
    uint32_t id = 0;
    while (id < kMaxBuffers && Buffers[id])
        ++id;
    // The offset part of an address has 24 bits of 16-byte units, which is 2^24 * 16 = 2^28 bytes.
    // A larger buffer would run into the address range of the next id.
    if (id == kMaxBuffers || size == 0 || size >= (uint64_t(1) << 28))
        return nullptr;
    auto* buffer = new MeshBuffer(Index, size, type, shadowed, noDriverCommandLists);
    if (!buffer->Create(device)) {
        delete buffer;
        return nullptr;
    }
    buffer->id_ = id;
    // Freeing the range is how the allocator learns of new space. The set's slot and totals change
    // only after this last step that can fail, so a failed call leaves them as they were.
    if (Allocator.Free(size_t(id) << 24, size_t(buffer->size_ / kMeshCacheUnit)) == 0) {
        delete buffer;
        return nullptr;
    }
    TotalBytes += buffer->size_;
    Buffers[id] = buffer;
    ++BuffersMade;
    return buffer;
}

// Takes the buffer out of the set but does not delete it; that stays with the caller. Claiming the
// whole range in the allocator keeps later allocations from landing in a buffer that is gone. A
// null buffer or one no longer in its slot is ignored.
void MeshBufferSet::Remove(MeshBuffer* buffer) {
    if (!buffer || Buffers[buffer->id_] != buffer)
        return;
    // Items of the buffer gave their ranges back before: the whole range is free again.
    Allocator.AllocAt(size_t(buffer->id_) << 24, size_t(buffer->size_ / kMeshCacheUnit));
    TotalBytes -= buffer->size_;
    Buffers[buffer->id_] = nullptr;
}

uint32_t MeshBufferSet::Count() const {
    uint32_t n = 0;
    for (MeshBuffer* b : Buffers)
        n += b != nullptr;
    return n;
}

// ---- MeshCache ----

MeshCache::MeshCache(Heap* heap, const MeshCacheParams& params) : Render::MeshCache(heap, params) {
    ApplyParams(params);
}

MeshCache::~MeshCache() {
    Reset();
}

// Stores a corrected copy of the request, so params_ can differ from what was passed in. New
// growth sizes apply to buffers made later; existing ones keep their size.
void MeshCache::ApplyParams(const MeshCacheParams& params) {
    params_ = params;
    if (params_.MaxBatchInstances < 1)
        params_.MaxBatchInstances = 1;
    if (params_.MaxBatchInstances > 24)
        params_.MaxBatchInstances = 24;
    // The shader version is known only once Initialize has set shaders_, which is why Initialize
    // applies the parameters again.
    if (shaders_ && shaders_->GetShaderVersion() <= 1)
        params_.InstancingThreshold = 0;
    params_.DeviceMemory6 = kEvictLimit;
    uint64_t g = params_.DeviceMemory3;
    vertexSet_.GrowthSize = VertexShare(g);
    // The index step is the remainder after the vertex share, so both steps add up to the
    // requested growth rounded down to 16 bytes: 1000 becomes 992 in total.
    indexSet_.GrowthSize = (g & ~uint64_t(15)) - vertexSet_.GrowthSize;
}

// Raises a staging size that is too small for the largest batch. With MaxIndexCount 1000 and
// MaxBatchVerticesSize 2048 the need is 4000 + 4096 = 8096, so a request of 4096 yields 8096.
// Widening to 64 bits before multiplying avoids overflow.
uint64_t MeshCache::StagingSizeFor(const MeshCacheParams& params) const {
    uint64_t need = uint64_t(params.MaxIndexCount) * 4 + uint64_t(params.MaxBatchVerticesSize) * 2;
    return params.StagingBufferSize > need ? params.StagingBufferSize : need;
}

// Null arguments are refused before Reset, so such a call leaves a working cache untouched. Any
// later failure resets the cache completely.
bool MeshCache::Initialize(Gpu::Device* device, Gpu::DeviceContext* context, ShaderManager* shaders,
                           ThreadCommandQueue* queue) {
    if (!device || !context)
        return false;
    Reset();
    device_.Set(device);
    context_.Set(context);
    shaders_ = shaders;
    queue_ = queue;
    ApplyParams(params_);
    params_.StagingBufferSize = StagingSizeFor(params_);
    // Must be known before AllocBuffers, because it selects shadowed buffers. On a deferred
    // context Direct3D 11 wants a discarding map before a no-overwrite one, and a discard would
    // lose the meshes already in the buffer.
    deferred_ = context->GetType() == Gpu::DeviceContextType::Deferred;
    Gpu::FeatureDataThreading threading;
    // A failed query counts as a driver without command lists.
    if (Gpu::Failed(device->CheckFeatureSupport(Gpu::Feature::Threading, &threading, sizeof(threading))))
        threading = Gpu::FeatureDataThreading{};
    noDriverCommandLists_ = !threading.driverCommandLists;
    if (!staging_.Init(heap_, params_.StagingBufferSize)) {
        Reset();
        return false;
    }
    if (!CreateScreenQuad() ||
        (params_.DeviceMemory1 && !AllocBuffers(params_.DeviceMemory1, MeshBuffer::kReserve))) {
        Reset();
        return false;
    }
    return true;
}

// Builds copies of a unit square, each as two triangles of six vertices. The four batch bytes of a
// vertex all hold the number of its copy, so quad 3 carries 3, 3, 3, 3. The contents are given at
// creation because an immutable buffer cannot be written afterwards.
bool MeshCache::CreateScreenQuad() {
    struct QuadVertex {
        float x, y;
        uint8_t batch[4];
    };
    static_assert(sizeof(QuadVertex) == kScreenQuadStride);
    static const float kCorners[6][2] = {{0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
    QuadVertex vertices[kScreenQuads * 6];
    for (uint32_t q = 0; q < kScreenQuads; ++q) {
        for (uint32_t v = 0; v < 6; ++v) {
            QuadVertex& out = vertices[q * 6 + v];
            out.x = kCorners[v][0];
            out.y = kCorners[v][1];
            std::memset(out.batch, int(q), 4);
        }
    }
    Gpu::BufferDesc desc;
    desc.byteWidth = sizeof(vertices);
    desc.usage = Gpu::Usage::Immutable;
    desc.bindFlags = Gpu::kBindVertexBuffer;
    Gpu::SubresourceData init{vertices, 0, 0};
    return Gpu::Succeeded(device_->CreateBuffer(desc, &init, screenQuad_.Put()));
}

// Creates a vertex and an index buffer together or neither: if the index buffer fails, the vertex
// buffer is removed from its set and deleted. The index part is what the vertex share leaves of
// the rounded size.
bool MeshCache::AllocBuffers(uint64_t size, uint32_t type) {
    uint64_t v = VertexShare(size);
    MeshBuffer* vb = vertexSet_.CreateBuffer(v, type, deferred_, noDriverCommandLists_, device_.Get());
    if (!vb)
        return false;
    MeshBuffer* ib = indexSet_.CreateBuffer((size & ~uint64_t(15)) - v, type, deferred_,
                                            noDriverCommandLists_, device_.Get());
    if (!ib) {
        vertexSet_.Remove(vb);
        delete vb;
        return false;
    }
    return true;
}

// Remove has to run before the delete, since it reads the id and size. The pointer is taken by
// value because callers pass the slot itself, which Remove sets to null.
void MeshCache::DestroyBuffer(MeshBufferSet& set, MeshBuffer* buffer) {
    set.Remove(buffer);
    delete buffer;
}

void MeshCache::DestroyAllBuffers() {
    for (MeshBufferSet* set : {&vertexSet_, &indexSet_}) {
        for (MeshBuffer*& b : set->Buffers) {
            if (b)
                DestroyBuffer(*set, b);
        }
    }
    // Both lists link through the buffers just deleted, so their heads must not survive them.
    growth_ = nullptr;
    lockedBuffers_ = nullptr;
}

// Returns the cache to its state before Initialize and does nothing without a device. Locks end
// first because unlocking needs the context and the buffers. Buffers that DestroyPendingBuffers
// kept are deleted by the loop after it.
void MeshCache::Reset() {
    if (!device_)
        return;
    UnlockBuffers();
    EvictAll();
    DestroyAllBuffers();
    DestroyPendingBuffers();
    while (MeshBuffer* b = pendingDestroy_) {
        pendingDestroy_ = b->ListNext;
        delete b;
    }
    screenQuad_.Reset();
    context_.Reset();
    device_.Reset();
    staging_.Reset();
}

// Only opens the lock period; a buffer is mapped when LockBuffer first needs it. It also restarts
// the count of evicted bytes that MakeRoom checks against its limit.
bool MeshCache::LockBuffers() {
    locked_ = true;
    evictedBytes_ = 0;
    SetHookLocked(true);
    return true;
}

void MeshCache::UnlockBuffers() {
    while (MeshBuffer* b = lockedBuffers_) {
        lockedBuffers_ = b->LockedNext;
        b->LockedNext = nullptr;
        b->Locked = false;
        b->Unlock(context_.Get());
    }
    locked_ = false;
    SetHookLocked(false);
}

bool MeshCache::LockBuffer(MeshBuffer* buffer, uint32_t offset, uint64_t size) {
    if (!buffer || !buffer->Lock(context_.Get(), offset, size))
        return false;
    // Locking another range of a buffer must not link it twice, or the list would lose entries or
    // form a loop.
    if (!buffer->Locked) {
        buffer->Locked = true;
        buffer->LockedNext = lockedBuffers_;
        lockedBuffers_ = buffer;
    }
    return true;
}

// The pointers stay valid until UnlockBuffers, and on failure the outputs are not set. If just the
// index lock fails, the vertex buffer remains in the locked list and is released with the others.
bool MeshCache::MapItemBuffers(Render::MeshCacheItem* base, uint8_t** vertices, uint16_t** indices) {
    auto* item = static_cast<MeshCacheItem*>(base);
    if (!item || !LockBuffer(item->VertexBuffer, item->VertexOffset, item->VertexSize) ||
        !LockBuffer(item->IndexBuffer, item->IndexOffset, item->IndexSize))
        return false;
    *vertices = item->VertexBuffer->GetMapped() + item->VertexOffset;
    *indices = reinterpret_cast<uint16_t*>(item->IndexBuffer->GetMapped() + item->IndexOffset);
    return true;
}

// Destroys an item and returns the room gained in bytes: for the given set, or for both when
// setArg matches neither. An item with a pending fence is moved to the end of the pending-free
// list instead, and the result is 0, so callers look further.
uint64_t MeshCache::EvictItem(Render::MeshCacheItem* base, void* setArg, MeshBase* destroyedMesh) {
    auto* item = static_cast<MeshCacheItem*>(base);
    if (MeshCacheItemPending(item)) {
        // The item outlives a mesh destroyed now: it must not reach that mesh when it goes.
        if (destroyedMesh)
            for (uint32_t i = 0; i < item->MeshCount; ++i)
                if (item->Meshes[i] == destroyedMesh)
                    item->Meshes[i] = nullptr;
        if (item->ListNumber != MeshCacheListSet::kListPendingFree ||
            lists_.Lists[item->ListNumber].Last != item) {
            lists_.Unlink(item);
            lists_.PushBack(MeshCacheListSet::kListPendingFree, item);
        }
        return 0;
    }
    auto* set = static_cast<MeshBufferSet*>(setArg);
    uint64_t vertexFree = 0, indexFree = 0;
    // The released flag is set when EvictItemsInBuffer has already given the range back. Freeing
    // it again would return space of a removed buffer, and the buffer may be deleted by then, so
    // its id must not be read.
    if (item->VertexBuffer && !item->VertexReleased) {
        // Rebuilds the allocator address: buffer 2 with byte offset 4096 gives (2 << 24) | 256.
        // AllocCacheItem does the reverse split.
        size_t address = (size_t(item->VertexBuffer->GetId()) << 24) | (item->VertexOffset / kMeshCacheUnit);
        vertexFree =
            vertexSet_.Allocator.Free(address, size_t(MeshCacheUnits(item->VertexSize))) * kMeshCacheUnit;
    }
    if (item->IndexBuffer && !item->IndexReleased) {
        size_t address = (size_t(item->IndexBuffer->GetId()) << 24) | (item->IndexOffset / kMeshCacheUnit);
        indexFree =
            indexSet_.Allocator.Free(address, size_t(MeshCacheUnits(item->IndexSize))) * kMeshCacheUnit;
    }
    evictedBytes_ += item->VertexSize;
    item->Destroy(destroyedMesh, true);
    if (set == &vertexSet_)
        return vertexFree;
    if (set == &indexSet_)
        return indexFree;
    return vertexFree + indexFree;
}

// Tries the allocator, makes room once and tries again. The second result decides, so a true from
// MakeRoom is no promise by itself.
bool MeshCache::AllocateRange(MeshBufferSet& set, uint64_t bytes, bool wait, size_t* address) {
    size_t units = size_t(MeshCacheUnits(bytes));
    *address = set.Allocator.Alloc(units);
    if (*address != AddressAllocator::kNoAddress)
        return true;
    if (!MakeRoom(set, bytes, wait))
        return false;
    *address = set.Allocator.Alloc(units);
    return *address != AddressAllocator::kNoAddress;
}

uint32_t MeshCache::AllocCacheItem(Render::MeshCacheItem** out, uint32_t state, const MeshCacheItemKey& key,
                                   uint64_t vertexBytes, bool wait, uint32_t vertexCount, uint32_t indexCount,
                                   const VertexFormat* destFormat) {
    *out = nullptr;
    if (!device_ || (!locked_ && !LockBuffers()))
        return kAllocFailed;
    uint64_t indexBytes = uint64_t(indexCount) * 2;
    size_t va = 0, ia = 0;
    if (!AllocateRange(vertexSet_, vertexBytes, wait, &va))
        return kAllocNoRoom;
    // The vertex range belongs to no item yet, so eviction could not reclaim it; it has to be
    // given back here.
    if (!AllocateRange(indexSet_, indexBytes, wait, &ia)) {
        vertexSet_.Allocator.Free(va, size_t(MeshCacheUnits(vertexBytes)));
        return kAllocNoRoom;
    }
    auto* item = Render::MeshCacheItem::Create<MeshCacheItem>(heap_, key.Count);
    if (item) {
        item->VertexBuffer = vertexSet_.BufferAt(va);
        item->IndexBuffer = indexSet_.BufferAt(ia);
        // The low 24 bits are the unit offset: address 0x02000100 means slot 2 and byte 0x100 * 16
        // = 4096.
        item->VertexOffset = uint32_t((va & 0xFFFFFF) * kMeshCacheUnit);
        item->VertexSize = vertexBytes;
        item->IndexOffset = uint32_t((ia & 0xFFFFFF) * kMeshCacheUnit);
        item->IndexSize = indexBytes;
        if (RegisterItem(item, state, key, vertexBytes + indexBytes, vertexCount, indexCount, destFormat)) {
            *out = item;
            return kAllocSuccess;
        }
        // Ranges of an item that failed to register are freed below, together with the case where
        // no item could be created, and not through EvictItem.
        item->ItemState = Render::MeshCacheItem::kStateDestroyed;
        item->pListSet = nullptr;
        item->Destroy(nullptr, true);
    }
    vertexSet_.Allocator.Free(va, size_t(MeshCacheUnits(vertexBytes)));
    indexSet_.Allocator.Free(ia, size_t(MeshCacheUnits(indexBytes)));
    return kAllocFailed;
}

// Goes from cheap to costly: trim old items, grow, evict all old items, then those of the previous
// frame, and last wait for items of the current one. Freed sizes are multiples of 16, so comparing
// them with the unrounded byte count is enough.
bool MeshCache::MakeRoom(MeshBufferSet& set, uint64_t bytes, bool wait) {
    EvictPending(false);
    MeshCacheListSet::List& old = lists_.Lists[MeshCacheListSet::kListOld];
    uint64_t total = vertexSet_.TotalBytes + indexSet_.TotalBytes;
    // This check also keeps the unsigned subtraction for the remaining budget from wrapping.
    if (total + kLimitSlack <= params_.DeviceMemory2) {
        while (old.First && old.Bytes > params_.DeviceMemory4) {
            if (EvictItem(old.First, &set, nullptr) >= bytes)
                return true;
        }
        uint64_t grow = params_.DeviceMemory2 - total;
        // With a growth size of 1 MB and 8 MB of budget left, a request for 200 KB creates a 1 MB
        // buffer, one for 3 MB creates a 3 MB buffer, and one for 9 MB fails without evicting
        // more.
        if (bytes > set.GrowthSize) {
            // A mesh larger than a growth step (a huge shape's split ranges) gets a buffer of
            // its own size while the device budget allows it.
            if (bytes > grow)
                return false;
            grow = bytes;
        } else if (grow > set.GrowthSize) {
            grow = set.GrowthSize;
        }
        if (bytes <= grow) {
            if (MeshBuffer* b = set.CreateBuffer(grow, MeshBuffer::kGrowth, deferred_, noDriverCommandLists_,
                                                 device_.Get())) {
                // Vertex and index growth buffers share this list, newest first, which is the
                // order in which EndFrame gives them up.
                b->ListNext = growth_;
                growth_ = b;
                return true;
            }
        }
    }
    while (old.First) {
        MeshCacheItem* first = static_cast<MeshCacheItem*>(old.First);
        uint64_t freed = EvictItem(first, &set, nullptr);
        if (freed >= bytes)
            return true;
        if (old.First == first)
            break; // should not stay; guards the loop
    }
    // Bounds the eviction work in one lock period. The count covers vertex bytes and can pass the
    // limit before it is tested here.
    if (evictedBytes_ > kEvictLimit)
        return false;
    // The previous frame's items whose fences passed, front first.
    MeshCacheListSet::List& prev = lists_.Lists[MeshCacheListSet::kListPrevFrame];
    // Each round starts again at the front, because EvictItem takes the chosen item out of the
    // list.
    for (;;) {
        Render::MeshCacheItem* item = prev.First;
        while (item && MeshCacheItemPending(item))
            item = item->ListNext;
        if (!item)
            break;
        if (EvictItem(item, &set, nullptr) >= bytes)
            return true;
    }
    if (!wait)
        return false;
    // Items of this frame: wait for each one's fence.
    MeshCacheListSet::List& drawn = lists_.Lists[MeshCacheListSet::kListDrawn];
    for (Render::MeshCacheItem* item = drawn.First; item;) {
        // Read before EvictItem, which may destroy the item or move it to another list.
        Render::MeshCacheItem* next = item->ListNext;
        Fence* fence = item->pFence ? item->pFence->GetFence() : nullptr;
        // An item whose wait fails is skipped and keeps its ranges.
        if (!fence || !fence->IsPending(RenderSync::kFenceAfterDraw) ||
            fence->Wait(RenderSync::kFenceAfterDraw)) {
            if (EvictItem(item, &set, nullptr) >= bytes)
                return true;
        }
        item = next;
    }
    EvictPending(true);
    return false;
}

bool MeshCache::IsBufferUsedByPending(const MeshBuffer* buffer) const {
    for (Render::MeshCacheItem* i = lists_.Lists[MeshCacheListSet::kListPendingFree].First; i;
         i = i->ListNext) {
        auto* item = static_cast<MeshCacheItem*>(i);
        if ((item->VertexBuffer == buffer || item->IndexBuffer == buffer) && MeshCacheItemPending(item))
            return true;
    }
    return false;
}

void MeshCache::DestroyPendingBuffers() {
    // Following the address of the link lets the head and inner entries be unlinked the same way.
    MeshBuffer** link = &pendingDestroy_;
    while (MeshBuffer* b = *link) {
        if (IsBufferUsedByPending(b)) {
            link = &b->ListNext;
            continue;
        }
        *link = b->ListNext;
        delete b;
    }
}

// Empties a buffer that is about to leave its set and returns true if no fenced item still refers
// to it. Ranges of fenced items are given back too, since Remove claims the whole buffer range and
// needs it free.
bool MeshCache::EvictItemsInBuffer(MeshBuffer* buffer) {
    bool allGone = true;
    for (uint32_t list = 0; list < MeshCacheListSet::kListCount; ++list) {
        for (Render::MeshCacheItem* i = lists_.Lists[list].First; i;) {
            Render::MeshCacheItem* next = i->ListNext;
            auto* item = static_cast<MeshCacheItem*>(i);
            if (item->VertexBuffer != buffer && item->IndexBuffer != buffer) {
                i = next;
                continue;
            }
            // Pending items of list 5 stay where they are (moving them would walk them again).
            if (!(list == MeshCacheListSet::kListPendingFree && MeshCacheItemPending(item)))
                EvictItem(item, nullptr, nullptr);
            if (item->ItemState != Render::MeshCacheItem::kStateDestroyed) {
                // Still fenced: its range in this buffer is given back now, the buffer waits.
                allGone = false;
                MeshBufferSet& set = buffer->IsIndexBuffer() ? indexSet_ : vertexSet_;
                if (item->VertexBuffer == buffer && !item->VertexReleased) {
                    set.Allocator.Free((size_t(buffer->GetId()) << 24) |
                                           (item->VertexOffset / kMeshCacheUnit),
                                       size_t(MeshCacheUnits(item->VertexSize)));
                    // An item moved to the pending-free list can be met again later in this walk
                    // and by EvictItem afterwards; the flag stops a second free.
                    item->VertexReleased = true;
                }
                if (item->IndexBuffer == buffer && !item->IndexReleased) {
                    set.Allocator.Free((size_t(buffer->GetId()) << 24) | (item->IndexOffset / kMeshCacheUnit),
                                       size_t(MeshCacheUnits(item->IndexSize)));
                    item->IndexReleased = true;
                }
            }
            i = next;
        }
    }
    return allGone;
}

void MeshCache::EndFrame() {
    EndFrameLists();
    EvictPending(false);
    DestroyPendingBuffers();
    uint64_t tail = lists_.Lists[MeshCacheListSet::kListOld].Bytes;
    if (tail > params_.DeviceMemory4)
        tail = params_.DeviceMemory4;
    uint64_t used = tail + lists_.Lists[MeshCacheListSet::kListPrevFrame].Bytes;
    uint64_t total = vertexSet_.TotalBytes + indexSet_.TotalBytes;
    // Keeps a quarter more than recent use. With 40 MB in total, an old list capped at 4 MB and 12
    // MB from the previous frame, used is 16 and the excess is 40 - 16 - 4 = 20 MB. If
    // DeviceMemory3 is 8 MB, two growth buffers of 8 MB go, leaving 4. The signed type allows a
    // negative excess.
    int64_t excess = int64_t(total) - int64_t(used) - int64_t(used / 4);
    while (excess > int64_t(params_.DeviceMemory3) && growth_) {
        MeshBuffer* b = growth_;
        growth_ = b->ListNext;
        b->ListNext = nullptr;
        excess -= int64_t(b->GetSize());
        bool gone = EvictItemsInBuffer(b);
        MeshBufferSet& set = b->IsIndexBuffer() ? indexSet_ : vertexSet_;
        // Must follow EvictItemsInBuffer, which returns the items' ranges. From here no new item
        // can get space in the buffer, even if its deletion has to wait.
        set.Remove(b);
        if (gone) {
            delete b;
        } else {
            // Fenced items still point to the buffer, so DestroyPendingBuffers deletes it in a
            // later call.
            b->ListNext = pendingDestroy_;
            pendingDestroy_ = b;
        }
    }
}

bool MeshCache::SetParams(const MeshCacheParams& params) {
    MeshCacheParams old = params_;
    if (device_) {
        EvictPending(false);
        uint64_t staging = StagingSizeFor(params);
        if (staging != staging_.GetSize()) {
            staging_.Reset();
            if (!staging_.Init(heap_, staging)) {
                staging_.Init(heap_, staging_.GetSize() ? staging_.GetSize() : StagingSizeFor(old));
                return false;
            }
        }
        // Changing the reserve or the growth size rebuilds all buffers and drops every cached
        // mesh; other changes keep them.
        if (params.DeviceMemory1 != old.DeviceMemory1 || params.DeviceMemory3 != old.DeviceMemory3) {
            UnlockBuffers();
            EvictAll();
            DestroyAllBuffers();
            if (params.DeviceMemory1 && !AllocBuffers(params.DeviceMemory1, MeshBuffer::kReserve)) {
                // Brings back a reserve of the old size, but not the meshes that were in it.
                if (old.DeviceMemory1)
                    AllocBuffers(old.DeviceMemory1, MeshBuffer::kReserve);
                return false;
            }
        }
    }
    // Applied last, so the failure returns above leave params_ with the old values.
    ApplyParams(params);
    if (device_)
        params_.StagingBufferSize = StagingSizeFor(params);
    return true;
}

// Drops the cached meshes and growth buffers but keeps the reserve buffers, so the cache can be
// filled again without a new Initialize.
void MeshCache::ClearCache() {
    UnlockBuffers();
    EvictAll();
    for (MeshBufferSet* set : {&vertexSet_, &indexSet_}) {
        for (MeshBuffer*& b : set->Buffers) {
            if (b && b->GetType() == MeshBuffer::kGrowth)
                DestroyBuffer(*set, b);
        }
    }
    // Every buffer in this list was of the growth type and has just been deleted.
    growth_ = nullptr;
    if (device_) {
        staging_.Reset();
        staging_.Init(heap_, params_.StagingBufferSize);
    }
}

void MeshCache::GetStats(MeshCacheStats* out) const {
    *out = MeshCacheStats{};
    out->VertexTotalBytes = vertexSet_.TotalBytes;
    out->IndexTotalBytes = indexSet_.TotalBytes;
    // The allocator counts in units, so its result is scaled to bytes to match the totals.
    out->VertexFreeBytes = vertexSet_.Allocator.TotalFree() * kMeshCacheUnit;
    out->IndexFreeBytes = indexSet_.Allocator.TotalFree() * kMeshCacheUnit;
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
