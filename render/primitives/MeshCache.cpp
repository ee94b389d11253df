// The base mesh cache: item keys and registration, recency lists, eviction loops, tessellation
// entry and the filling of a run's cache item from staged meshes.
#include "render/primitives/MeshCache.h"

#include <algorithm>
#include <cstring>

#include "kernel/log/Log.h"
#include "render/context/RenderSync.h"
#include "render/hal/HAL.h"
#include "render/primitives/ComplexMesh.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshVertexConvert.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/PrimitiveFill.h"

namespace Rediduduv {
namespace Render {

namespace {

// Stores converted mesh data in cache items and decides which items go when room is needed. A run
// asks for an item by a key of mesh pointers; PrepareBatch stages the meshes, allocates an item,
// converts vertices and rebases indices into it, and links the run. Items move between lists by
// how recently they were used, and eviction takes them from the front. Meshes, runs, lists and the
// item set all point at an item, so RegisterItem and Destroy have to set up and undo these links
// together.
inline uint64_t MeshCacheAlignUp(uint64_t value, uint16_t alignment) {
    if (alignment < 2)
        return value;
    // Works for alignments that are not powers of two: 100 aligned to 16 gives 115 / 16 * 16 =
    // 112.
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

// ---- Keys and items ----

uint32_t MeshCacheItemKey::HashOf(const void* first, uint32_t count, uint32_t stride) {
    // XOR ignores order, and a mesh listed twice cancels itself out, so different lists can share
    // a hash. Matches has to settle equality.
    uint64_t h = 0;
    const uint8_t* p = static_cast<const uint8_t*>(first);
    // The first argument must point at the mesh pointer inside the first record, because each step
    // reads a pointer at exactly one stride further on.
    for (uint32_t i = 0; i < count; ++i, p += stride)
        h ^= uint64_t(*reinterpret_cast<const uintptr_t*>(p)) >> 5;
    return uint32_t(h);
}

MeshCacheItemKey::MeshCacheItemKey(const void* first, uint32_t count, uint32_t stride)
    : First(first), Count(count), Stride(stride), Hash(HashOf(first, count, stride)) {}

MeshCacheItem::~MeshCacheItem() {
    FenceHandle::Release(pFence);
    pFence = nullptr;
}

MeshCache* MeshCacheItem::GetCache() const {
    return pListSet ? pListSet->pCache : nullptr;
}

// The comparison is in order, so the same meshes listed differently do not match. Items in other
// states never match.
bool MeshCacheItem::Matches(const MeshCacheItemKey& key) const {
    if (ItemState != kStateMeshList || MeshCount != key.Count)
        return false;
    for (uint32_t i = 0; i < MeshCount; ++i)
        if (Meshes[i] != key.MeshAt(i))
            return false;
    return true;
}

void MeshCacheItem::LinkRun(MeshRun* run) {
    if (run->pCacheItem == this)
        return;
    // The run must leave its former item before its links are overwritten, or that item's chain
    // would still lead to it.
    run->UnlinkFromCacheItem();
    run->CacheNext = nullptr;
    run->CachePrev = LastRun;
    if (LastRun)
        LastRun->CacheNext = run;
    else
        FirstRun = run;
    LastRun = run;
    run->pCacheItem = this;
}

void MeshCacheItem::UnlinkRun(MeshRun* run) {
    if (run->pCacheItem != this)
        return;
    if (run->CachePrev)
        run->CachePrev->CacheNext = run->CacheNext;
    else
        FirstRun = run->CacheNext;
    if (run->CacheNext)
        run->CacheNext->CachePrev = run->CachePrev;
    else
        LastRun = run->CachePrev;
    run->CachePrev = run->CacheNext = nullptr;
    run->pCacheItem = nullptr;
}

// Undoes every link to the item: list, runs, item set and meshes. destroyedMesh, if given, is
// being destructed and is not touched. With free false the item's memory stays with the caller.
void MeshCacheItem::Destroy(MeshBase* destroyedMesh, bool free) {
    if (pListSet)
        pListSet->Unlink(this);
    if (ItemState == kStateMeshList || ItemState == kStateComplex) {
        while (FirstRun)
            UnlinkRun(FirstRun);
    }
    if (ItemState == kStateMeshList) {
        // GetCache still works after the unlinking above, because Unlink leaves pListSet in place.
        if (MeshCache* cache = GetCache())
            cache->RemoveFromItemSet(this);
        for (uint32_t i = 0; i < MeshCount; ++i) {
            MeshBase* base = Meshes[i];
            if (!base || base == destroyedMesh)
                continue;
            Mesh* mesh = static_cast<Mesh*>(base);
            if (!mesh->HasCacheItem(this))
                continue; // listed twice in the key: already handled
            // The reference keeps the mesh alive through the provider's callback, which might
            // otherwise release the last one while the mesh is still in use here.
            mesh->AddRef();
            mesh->RemoveCacheItem(this);
            if (mesh->IsEmpty() && mesh->GetProvider())
                mesh->GetProvider()->OnMeshDataDropped(mesh);
            mesh->Release();
        }
    }
    if (ItemState == kStateComplex && MeshCount == 1 && Meshes[0] && Meshes[0] != destroyedMesh) {
        auto* mesh = static_cast<ComplexMesh*>(Meshes[0]);
        // The mesh may have been given another item since; only a link to this one is cleared.
        if (mesh->GetCacheItem() == this) {
            mesh->SetCacheItem(nullptr);
            if (mesh->GetProvider())
                mesh->GetProvider()->OnMeshDataDropped(mesh);
        }
    }
    ItemState = kStateDestroyed;
    if (free) {
        // The block address is a member, so it is read out before the destructor runs.
        void* block = allocation_;
        this->~MeshCacheItem();
        Memory::Free(block);
    }
}

// ---- Lists ----

void MeshCacheListSet::PushBack(uint32_t list, MeshCacheItem* item) {
    // The item must not be linked in any list at this point, since its old neighbours are not
    // repaired. The list's byte total grows by item->Bytes, so that value must not change while
    // the item is linked.
    List& l = Lists[list];
    item->ListNext = nullptr;
    item->ListPrev = l.Last;
    if (l.Last)
        l.Last->ListNext = item;
    else
        l.First = item;
    l.Last = item;
    l.Bytes += item->Bytes;
    item->ListNumber = list;
    item->pListSet = this;
}

void MeshCacheListSet::Unlink(MeshCacheItem* item) {
    if (item->pListSet != this || item->ListNumber >= kListCount)
        return;
    List& l = Lists[item->ListNumber];
    // An item with no predecessor that is not the list's first is not linked. The return below
    // then leaves neighbours and byte total alone, which makes a second Unlink harmless.
    if (item->ListPrev)
        item->ListPrev->ListNext = item->ListNext;
    else if (l.First == item)
        l.First = item->ListNext;
    else
        return; // not linked
    if (item->ListNext)
        item->ListNext->ListPrev = item->ListPrev;
    else
        l.Last = item->ListPrev;
    item->ListPrev = item->ListNext = nullptr;
    l.Bytes -= item->Bytes;
}

uint32_t MeshCacheListSet::CountItems(uint32_t list) const {
    uint32_t n = 0;
    for (MeshCacheItem* i = Lists[list].First; i; i = i->ListNext)
        ++n;
    return n;
}

// ---- Cache ----

MeshCache::MeshCache(Heap* heap, const MeshCacheParams& params) : heap_(heap), params_(params) {
    // Items reach their cache through the list set, so this pointer must be set before any item is
    // registered.
    lists_.pCache = this;
}

MeshCache::~MeshCache() {
    // The device cache evicts its items before this; what is left can only be forgotten.
    SetRenderQueueHooks(nullptr);
    staging_.Reset();
}

void MeshCache::SetRenderQueueHooks(RenderQueueHooks* hooks) {
    if (hooks == hooks_)
        return;
    if (hooks_) {
        hooks_->Bits &= ~1u;
        // Another cache may have taken the slot in the meantime; only this cache's own entry is
        // cleared.
        if (hooks_->Hooks[0] == this)
            hooks_->Hooks[0] = nullptr;
    }
    hooks_ = hooks;
    if (!hooks)
        return;
    hooks->Hooks[0] = this;
    // The buffers may already be locked when the hooks arrive, so bit 0 is brought in line with
    // the present state.
    if (AreBuffersLocked())
        hooks->Bits |= 1u;
}

void MeshCache::SetHookLocked(bool locked) {
    if (!hooks_)
        return;
    if (locked)
        hooks_->Bits |= 1u;
    else
        hooks_->Bits &= ~1u;
}

// Ranks an item by its list, from 4 for prepared down to 1 for old, and 0 for the remaining lists
// and destroyed items. Mesh::GetCacheUseLevel takes the highest rank among a mesh's items.
uint32_t MeshCache::GetItemUseLevel(const MeshCacheItem* item) const {
    if (!item || item->ItemState == MeshCacheItem::kStateDestroyed)
        return 0;
    switch (item->ListNumber) {
    case MeshCacheListSet::kListPrepared:
        return 4;
    case MeshCacheListSet::kListDrawn:
        return 3;
    case MeshCacheListSet::kListPrevFrame:
        return 2;
    case MeshCacheListSet::kListOld:
        return 1;
    default:
        return 0;
    }
}

void MeshCache::MoveItemToList(MeshCacheItem* item, uint32_t list) {
    if (!item || list >= MeshCacheListSet::kListCount)
        return;
    // Moving an item within its own list also matters: it goes to the back, and eviction starts at
    // the front.
    lists_.Unlink(item);
    lists_.PushBack(list, item);
}

void MeshCache::EndFrameLists() {
    auto splice = [this](uint32_t from, uint32_t to) {
        while (MeshCacheItem* item = lists_.Lists[from].First) {
            lists_.Unlink(item);
            lists_.PushBack(to, item);
        }
    };
    // The order of the three steps ages the lists. Items prepared but not drawn pass through the
    // previous-frame list into the old one at once. Drawn items are moved last, so they stop in
    // the previous-frame list and get one more frame.
    splice(MeshCacheListSet::kListPrepared, MeshCacheListSet::kListPrevFrame);
    splice(MeshCacheListSet::kListPrevFrame, MeshCacheListSet::kListOld);
    splice(MeshCacheListSet::kListDrawn, MeshCacheListSet::kListPrevFrame);
}

bool MeshCache::EvictFromList(uint32_t list, uint64_t bytesWanted) {
    return EvictFromList(list, bytesWanted, ~uint64_t(0));
}

// Evicts from the front until one eviction reports at least bytesWanted. The amounts are not added
// up: two evictions of 60 do not meet a wish for 100. All ones in leaveBytes means no lower bound;
// otherwise the loop gives up with false once the list holds no more than that.
bool MeshCache::EvictFromList(uint32_t list, uint64_t bytesWanted, uint64_t leaveBytes) {
    if (list >= MeshCacheListSet::kListCount)
        return false;
    MeshCacheListSet::List& l = lists_.Lists[list];
    while (MeshCacheItem* item = l.First) {
        if (leaveBytes != ~uint64_t(0) && l.Bytes <= leaveBytes)
            return false;
        uint64_t freed = EvictItem(item, nullptr, nullptr);
        if (freed >= bytesWanted)
            return true;
        // An item still at the front would be picked again forever, so the loop ends here.
        if (l.First == item) {
            Log::LogMessageById(&kLogTypeError, "MeshCache: an evicted item stayed in list %u\n", list);
            return false;
        }
    }
    return false;
}

void MeshCache::EvictAll() {
    for (uint32_t list = 0; list < MeshCacheListSet::kListPendingFree; ++list) {
        while (MeshCacheItem* item = lists_.Lists[list].First) {
            EvictItem(item, nullptr, nullptr);
            if (lists_.Lists[list].First == item) {
                Log::LogMessageById(&kLogTypeError, "MeshCache: an evicted item stayed in list %u\n", list);
                break;
            }
        }
    }
    // These items may have draws in flight, so they come last and their fences are waited for.
    EvictPending(true);
}

void MeshCache::EvictPending(bool wait) {
    MeshCacheListSet::List& pending5 = lists_.Lists[MeshCacheListSet::kListPendingFree];
    // Items still pending go back to the end of the list: one pass over those there now.
    MeshCacheItem* last = pending5.Last;
    MeshCacheItem* item = pending5.First;
    while (item) {
        // The successor is read first, since eviction can free the item or move it to the back.
        MeshCacheItem* next = item == last ? nullptr : item->ListNext;
        Fence* fence = item->pFence ? item->pFence->GetFence() : nullptr;
        bool pending = fence && fence->IsPending(RenderSync::kFenceAfterDraw);
        // An unissued fence is issued by the first wait; the second then waits for it.
        if (pending && wait && !fence->Wait(RenderSync::kFenceAfterDraw))
            fence->Wait(RenderSync::kFenceAfterDraw);
        fence = item->pFence ? item->pFence->GetFence() : nullptr;
        // With wait set the item is evicted in any case. Without it, a fence that is still pending
        // leaves the item for a later pass.
        if (!pending || wait || !fence || !fence->IsPending(RenderSync::kFenceAfterDraw))
            EvictItem(item, nullptr, nullptr);
        item = next;
    }
}

// Fills in the item and links it to its meshes, the item set and the list of new items. The item
// must have room for key.Count mesh pointers. On false it is in no list, and links already made to
// meshes have been taken back.
bool MeshCache::RegisterItem(MeshCacheItem* item, uint32_t state, const MeshCacheItemKey& key, uint64_t bytes,
                             uint32_t vertexCount, uint32_t indexCount, const VertexFormat* format) {
    item->ItemState = state;
    item->Hash = key.Hash;
    item->Bytes = bytes;
    item->VertexCount = vertexCount;
    item->IndexCount = indexCount;
    item->OpaqueIndexStart = item->OpaqueIndexCount = item->RestIndexStart = item->RestIndexCount = 0;
    item->OpaqueArea = 0;
    item->DistanceRamps = true;
    item->pFormat = format;
    item->MeshCount = key.Count;
    item->pListSet = &lists_;
    item->ListNumber = MeshCacheListSet::kListCount; // not linked yet
    for (uint32_t i = 0; i < key.Count; ++i)
        item->Meshes[i] = key.MeshAt(i);
    if (state == MeshCacheItem::kStateMeshList) {
        uint32_t added = 0;
        bool ok = true;
        for (; added < key.Count; ++added) {
            Mesh* mesh = static_cast<Mesh*>(item->Meshes[added]);
            // A mesh that appears twice in the key gets the item only once.
            if (!mesh->HasCacheItem(item) && !mesh->AddCacheItem(item)) {
                ok = false;
                break;
            }
        }
        if (ok && !items_.AddWithHash(static_cast<MeshCacheItem*>(item), item->Hash))
            ok = false;
        if (!ok) {
            // Runs over the whole key, though some meshes may not have been reached;
            // RemoveCacheItem ignores an item it does not find.
            for (uint32_t i = 0; i < key.Count; ++i)
                static_cast<Mesh*>(item->Meshes[i])->RemoveCacheItem(item);
            Log::LogMessageById(&kLogTypeError, "MeshCache: out of memory registering an item\n");
            return false;
        }
    }
    if (state == MeshCacheItem::kStateComplex) {
        if (key.Count != 1) {
            Log::LogMessageById(&kLogTypeError, "MeshCache: a complex item holds one mesh, not %u\n",
                                key.Count);
            return false;
        }
        static_cast<ComplexMesh*>(item->Meshes[0])->SetCacheItem(item);
    }
    lists_.PushBack(MeshCacheListSet::kListNew, item);
    return true;
}

MeshCacheItem* MeshCache::FindItem(const MeshCacheItemKey& key) const {
    MeshCacheItem* const* found = items_.Find(key);
    return found ? *found : nullptr;
}

void MeshCache::RemoveFromItemSet(MeshCacheItem* item) {
    items_.Remove(static_cast<const MeshCacheItem*>(item));
}

// ---- Tessellation and batches ----

uint32_t MeshCache::GenerateMesh(MeshCache* cache, HAL* hal, Mesh* mesh, const VertexFormat* sourceFormat,
                                 const VertexFormat* singleFormat, const VertexFormat* batchFormat,
                                 bool wait) {
    // The provider delivers its geometry into this object during GetMeshData, so the status means
    // something only after that call.
    MeshVertexOutput output(cache, mesh, sourceFormat, singleFormat, batchFormat, wait);
    MeshProvider* provider = mesh->GetProvider();
    if (!provider)
        return MeshVertexOutput::kNothing;
    provider->GetMeshData(hal, mesh, &output, mesh->GetFlags());
    return output.GetStatus();
}

// False means only that there was no room and the call should be repeated. True covers a mesh that
// is ready as well as one with nothing to draw.
bool MeshCache::GenerateComplexMesh(MeshCache* cache, HAL* hal, ComplexMesh* mesh, bool wait) {
    if (!cache || !mesh || !mesh->IsDrawable())
        return true;
    if (!mesh->GetCacheItem()) {
        MeshProvider* provider = mesh->GetProvider();
        if (!provider) {
            mesh->SetNotDrawable();
            return true;
        }
        ComplexMeshVertexOutput output(hal, mesh, cache, wait);
        bool produced = provider->GetMeshData(hal, mesh, &output, mesh->GetFlags());
        // A provider that gives nothing now would give nothing on every later frame.
        if (!produced && !output.HasBegun())
            mesh->SetNotDrawable();
        if (output.GetStatus() == kAllocNoRoom)
            return false;
    }
    // An item found or just made goes to the back of the prepared list, which gives it the highest
    // use level.
    if (MeshCacheItem* item = mesh->GetCacheItem())
        cache->MoveItemToList(item, MeshCacheListSet::kListPrepared);
    return true;
}

void MeshCache::WriteVertices(MeshCacheItem* item, const VertexFormat* sourceFormat, uint32_t firstVertex,
                              const void* source, uint32_t count, const VertexFormat* destFormat,
                              void* destBase) {
    (void)item;
    if (!sourceFormat || !destFormat || !destBase)
        return;
    // firstVertex counts vertices of the destination format: vertex 10 at 20 bytes each starts at
    // byte 200.
    ConvertVerticesBuffered(*sourceFormat, source, *destFormat,
                            static_cast<uint8_t*>(destBase) + size_t(firstVertex) * destFormat->Size, count);
}

void MeshCache::WriteIndices(MeshCacheItem* item, uint32_t firstIndex, const uint16_t* source, uint32_t count,
                             uint16_t* destBase) {
    (void)item;
    if (destBase)
        std::memcpy(destBase + firstIndex, source, size_t(count) * 2);
}

// Gives the run an item holding all meshes of the key. False is returned only for lack of cache
// room. Other outcomes return true even if the run got no item, so that Prepare moves on instead
// of trying the same run forever.
bool MeshCache::PrepareBatch(HAL* hal, MeshRun* run, const MeshCacheItemKey& key, bool wait) {
    if (key.Count == 0 || !run->pPrimitive)
        return true;
    PrimitiveFill* fill = run->pPrimitive->GetFill();
    const VertexFormat* source = fill ? fill->GetFormat() : nullptr;
    Mesh* first = static_cast<Mesh*>(key.MeshAt(0));

    if (first->IsUnbatchable()) {
        // A large mesh already in an item of its own needs no second one.
        for (uint64_t i = 0; i < first->GetCacheItemCount(); ++i) {
            MeshCacheItem* item = first->GetCacheItem(i);
            if (item->MeshCount == 1 && item->pFormat == run->pFormat) {
                item->LinkRun(run);
                return true;
            }
        }
        uint32_t status = GenerateMesh(this, hal, first, source, run->pFormat, nullptr, wait);
        // AddCacheItem appends, so the item made by this call is the mesh's last one.
        if ((status == MeshVertexOutput::kStaged || status == MeshVertexOutput::kOwnItem) &&
            first->GetCacheItemCount() > 0)
            first->GetCacheItem(first->GetCacheItemCount() - 1)->LinkRun(run);
        return status != MeshVertexOutput::kNoCacheRoom;
    }
    if (!source || !run->pFormat)
        return true;

    for (uint32_t k = 0; k < key.Count; ++k) {
        Mesh* mesh = static_cast<Mesh*>(key.MeshAt(k));
        if (!mesh->IsStaged())
            GenerateMesh(this, hal, mesh, source, nullptr, nullptr, false);
        // The pin keeps a mesh's staged data in place while the following meshes are generated.
        // There is one pin per key entry, so a mesh listed twice is pinned twice and unpinned
        // twice at the end.
        staging_.Pin(mesh);
    }

    uint64_t vertexCount = 0, indexCount = 0, opaqueCount = 0;
    for (uint32_t k = 0; k < key.Count; ++k) {
        vertexCount += key.MeshAt(k)->VertexCount;
        indexCount += key.MeshAt(k)->IndexCount;
        // A single mesh already has its opaque indices in front and needs no second copy.
        if (key.Count > 1)
            opaqueCount += std::min(key.MeshAt(k)->OpaqueIndexCount, key.MeshAt(k)->IndexCount);
    }
    const uint32_t fsize = run->pFormat->Size;
    uint64_t vertexBytes = MeshCacheAlignUp(vertexCount * fsize, vertexAlign_);
    // Any opaque index doubles the index data. Meshes with 30 indices (12 opaque) and 60 (all
    // opaque) give 90 in drawing order, then 72 opaque copies from 90 and the other 18 from 162,
    // 180 in total.
    const uint64_t copies = opaqueCount ? indexCount : 0;
    uint64_t indexBytes = MeshCacheAlignUp((indexCount + copies) * 2, indexAlign_);
    uint64_t total = MeshCacheAlignUp(vertexBytes + indexBytes, allocAlign_);
    bool result = true;
    // 16-bit indices cannot address more vertices than this.
    if (total != 0 && vertexCount <= 0x10000) {
        MeshCacheItem* item = nullptr;
        uint32_t answer = AllocCacheItem(&item, MeshCacheItem::kStateMeshList, key, vertexCount * fsize, wait,
                                         uint32_t(vertexCount), uint32_t(indexCount + copies), run->pFormat);
        if (answer == kAllocSuccess) {
            // The copies of the opaque triangles lie past the drawn range.
            item->IndexCount = uint32_t(indexCount);
            item->LinkRun(run);
            uint8_t* vertices = nullptr;
            uint16_t* indices = nullptr;
            bool mapped = false;
            uint64_t vOffset = 0, vDone = 0, iDone = 0;
            // In the example of 30 and 60 indices both cursors start at 162. The first mesh writes
            // its 12 opaque copies at 150 and its 18 others at 162; the second writes its 60 at
            // 90.
            uint64_t oEnd = indexCount + opaqueCount, rDone = oEnd; // the copies' places
            const uint8_t* stage = staging_.GetBuffer();
            for (uint32_t k = 0; k < key.Count; ++k) {
                Mesh* mesh = static_cast<Mesh*>(key.MeshAt(k));
                // A mesh not staged by now gets a second try; if that fails too, CopyUnstagedMesh
                // below takes over.
                if (!mesh->IsStaged())
                    GenerateMesh(this, hal, mesh, source, nullptr, nullptr, false);
                if (vDone + mesh->VertexCount > vertexCount || iDone + mesh->IndexCount > indexCount)
                    break; // the provider changed its counts: keep inside the item
                if (mesh->IsStaged()) {
                    // Buffers are mapped at the first staged mesh and stay mapped until the loop
                    // is over.
                    if (!mapped) {
                        mapped = MapItemBuffers(item, &vertices, &indices);
                        if (!mapped)
                            break;
                    }
                    ConvertVertices(*source, stage + mesh->VertexOffset, *run->pFormat, vertices + vOffset,
                                    mesh->VertexCount, int32_t(k));
                    const auto* staged = reinterpret_cast<const uint16_t*>(stage + mesh->IndexOffset);
                    // Staged indices count from the mesh's own first vertex. With 100 vertices
                    // written before it, index 5 becomes 105. The limit of 0x10000 vertices keeps
                    // the sum within 16 bits.
                    CopyIndicesWithBase(indices + iDone, staged, mesh->IndexCount, uint16_t(vDone));
                    // The opaque copies from their end backwards (the nearest mesh's first), the
                    // rest in order after them.
                    const uint32_t opaque = copies ? std::min(mesh->OpaqueIndexCount, mesh->IndexCount) : 0;
                    // Keeps both cursors inside the copy area even if the opaque counts have
                    // changed since they were summed. A mesh skipped here leaves the cursors
                    // short, and the check after the loop notices it.
                    if (copies && oEnd - opaque >= indexCount &&
                        rDone + (mesh->IndexCount - opaque) <= indexCount + copies) {
                        oEnd -= opaque;
                        CopyIndicesWithBase(indices + oEnd, staged, opaque, uint16_t(vDone));
                        CopyIndicesWithBase(indices + rDone, staged + opaque, mesh->IndexCount - opaque,
                                            uint16_t(vDone));
                        rDone += mesh->IndexCount - opaque;
                    }
                } else {
                    CopyUnstagedMesh(item, mesh);
                }
                vOffset += uint64_t(mesh->VertexCount) * fsize;
                vDone += mesh->VertexCount;
                iDone += mesh->IndexCount;
            }
            // Only complete data can be drawn without ramps, or apart.
            if (iDone == indexCount) {
                bool ramps = false;
                for (uint32_t k = 0; k < key.Count && !ramps; ++k)
                    ramps = key.MeshAt(k)->DistanceRamps;
                // One mesh that needs ramps is enough to keep them on for the whole item.
                item->DistanceRamps = ramps;
            }
            if (key.Count == 1 && iDone == indexCount) {
                const uint32_t opaque = std::min(key.MeshAt(0)->OpaqueIndexCount, uint32_t(indexCount));
                // With one mesh the drawn range itself divides in two: of 90 indices with 60
                // opaque, the rest starts at 60 and holds 30.
                item->OpaqueIndexCount = item->RestIndexStart = opaque;
                item->RestIndexCount = uint32_t(indexCount) - opaque;
                // The separate ranges are published only if the opaque copies reached back exactly
                // to the drawn range and the others filled the buffer to its end. Otherwise there
                // would be gaps between them.
                item->OpaqueArea = opaque ? static_cast<Mesh*>(key.MeshAt(0))->OpaqueArea : 0.0f;
            } else if (copies && iDone == indexCount && oEnd == indexCount && rDone == indexCount + copies) {
                item->OpaqueIndexStart = uint32_t(indexCount);
                item->OpaqueIndexCount = uint32_t(opaqueCount);
                item->RestIndexStart = uint32_t(indexCount + opaqueCount);
                item->RestIndexCount = uint32_t(indexCount - opaqueCount);
            }
            if (mapped)
                UnmapItemBuffers(item);
        } else {
            // Only lack of room is reported as a reason to try again; any other failure leaves the
            // run without an item.
            result = answer != kAllocNoRoom;
        }
    }
    // The early returns above all come before the pinning, so every pin taken is given back here.
    for (uint32_t k = 0; k < key.Count; ++k)
        staging_.Unpin(key.MeshAt(k));
    return result;
}

} // namespace Render
} // namespace Rediduduv
