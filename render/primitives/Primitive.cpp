// Primitive mesh lists and their runs: insertion, removal and replacement that keep prepared runs
// where they can and mark the changed stretch dirty, lazy run starts, and the queue-item steps.
#include "render/primitives/Primitive.h"

#include <atomic>

#include "kernel/log/Log.h"
#include "render/hal/HAL.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshCache.h"
#include "render/primitives/PrimitiveFill.h"

namespace Rediduduv {
namespace Render {

namespace {

// Keeps a list of meshes and, beside it, a linked list of runs that covers the same meshes in
// order, so the run counts add up to the mesh count. Edits adjust both lists, mark runs whose
// prepared data no longer fits as dirty, and drop pointers that the cache's prepare buffer and
// emit state hold into the runs. Run starts are not kept current on each edit; renumberFrom_
// remembers the lowest changed index and UpdateRunStarts repairs them before use. Prepare works
// through the cache's shared buffer, and EmitToHAL draws up to the run that buffer has reached,
// resuming there on the next call.
std::atomic<int64_t> gPrimitiveLive{0};
std::atomic<int64_t> gPrimitiveCreated{0};
std::atomic<int64_t> gPrimitiveInserts{0};

} // namespace

void MeshRun::GetVertexIndexCounts(uint32_t* vertices, uint32_t* indices) {
    uint32_t v = 0, i = 0;
    if (pPrimitive) {
        // Start may be stale after an edit, so it is repaired before it is used as an index.
        pPrimitive->UpdateRunStarts();
        // Instances share one mesh, so 50 instances of a 4-vertex mesh count as 4 vertices, while
        // a batch of 50 counts 200.
        uint32_t n = Kind == RunInstanced ? (Count ? 1 : 0) : Count;
        uint32_t total = pPrimitive->GetMeshCount();
        for (uint32_t k = 0; k < n && Start + k < total; ++k) {
            const Mesh* mesh = pPrimitive->GetMesh(Start + k);
            v += mesh->VertexCount;
            i += mesh->IndexCount;
        }
    }
    *vertices = v;
    *indices = i;
}

void MeshRun::UnlinkFromCacheItem() {
    if (pCacheItem)
        pCacheItem->UnlinkRun(this);
}

// A null fill is treated as type 0 and so gets kind 1. The reference taken on the fill is given
// back in the destructor.
Primitive::Primitive(PrimitiveFill* fill) : fill_(fill), kind_(KindOfFillType(fill ? fill->GetType() : 0)) {
    if (fill_)
        fill_->AddRef();
    gPrimitiveLive.fetch_add(1);
    gPrimitiveCreated.fetch_add(1);
}

Primitive::~Primitive() {
    // Must come before the runs are deleted, since the prepare buffer and emit state may still
    // point at them.
    ForgetPreparation();
    while (firstRun_)
        DeleteRun(firstRun_);
    for (PrimitiveMeshEntry& e : meshes_) {
        e.Handle.Release();
        if (e.pMesh)
            e.pMesh->Release();
    }
    meshes_.Clear();
    if (fill_)
        fill_->Release();
    gPrimitiveLive.fetch_sub(1);
}

uint8_t Primitive::KindOfFillType(uint32_t fillType) {
    if (fillType >= 5 && fillType <= 8)
        return 2;
    if (fillType == 9 || fillType == 10)
        return 3;
    return 1;
}

int64_t Primitive::GetLiveCount() {
    return gPrimitiveLive.load();
}
int64_t Primitive::GetCreatedCount() {
    return gPrimitiveCreated.load();
}
int64_t Primitive::GetInsertCount() {
    return gPrimitiveInserts.load();
}

uint32_t Primitive::GetRunCount() const {
    uint32_t n = 0;
    for (MeshRun* r = firstRun_; r; r = r->Next)
        ++n;
    return n;
}

// Returns a run that is not linked yet: the caller must either link it or delete it. Null means
// out of memory.
MeshRun* Primitive::NewRun(uint32_t kind, uint32_t count, uint32_t start) {
    MeshRun* run = new (RdNear, this) MeshRun;
    if (!run) {
        Log::LogMessageById(&kLogTypeError, "Primitive: out of memory for a mesh run\n");
        return nullptr;
    }
    run->Kind = kind;
    run->Count = count;
    run->Start = start;
    run->pPrimitive = this;
    return run;
}

// Links in front of the given run, or at the end when it is null, and fixes firstRun_ and lastRun_
// where there is no neighbour.
void Primitive::LinkRunBefore(MeshRun* run, MeshRun* before) {
    run->Next = before;
    run->Prev = before ? before->Prev : lastRun_;
    if (run->Prev)
        run->Prev->Next = run;
    else
        firstRun_ = run;
    if (before)
        before->Prev = run;
    else
        lastRun_ = run;
}

void Primitive::DeleteRun(MeshRun* run) {
    // The cache item keeps its own list of runs, so the run has to leave it before its memory is
    // freed.
    run->UnlinkFromCacheItem();
    if (run->Prev)
        run->Prev->Next = run->Next;
    else
        firstRun_ = run->Next;
    if (run->Next)
        run->Next->Prev = run->Prev;
    else
        lastRun_ = run->Prev;
    delete run;
}

void Primitive::ForgetPreparation() {
    if (!cache_)
        return;
    // The buffer and emit state are shared by the cache's primitives, so each is reset only if it
    // currently refers to this one.
    PrimitivePrepareBuffer& buffer = cache_->GetPrepareBuffer();
    if (buffer.IsWorkingOnPrimitive(this))
        buffer.Reset();
    PrimitiveEmitState& emit = cache_->GetEmitState();
    if (emit.pPrimitive == this)
        emit = PrimitiveEmitState();
}

// Count and Start are kept, so the run still covers the same meshes and only its prepared data is
// given up.
void Primitive::MarkDirty(MeshRun* run) {
    run->Kind = RunDirty;
    run->UnlinkFromCacheItem();
}

bool Primitive::Insert(HAL* hal, uint32_t index, Mesh* mesh, const MatrixHandle& matrix) {
    if (!mesh || index > meshes_.GetSize()) {
        Log::LogMessageById(&kLogTypeError, "Primitive: mesh insertion at %u of %u refused\n", index,
                            unsigned(meshes_.GetSize()));
        return false;
    }
    MeshCache* cache = hal ? hal->GetMeshCache() : nullptr;
    // The old cache has to be cleared while cache_ still names it; the call after this block then
    // handles the current one.
    if (cache && cache != cache_) {
        ForgetPreparation();
        cache_ = cache;
    }
    ForgetPreparation();
    uint32_t maxInstances =
        cache ? cache->GetParams().MaxBatchInstances : MeshCacheParams().MaxBatchInstances;
    // An instanced run may grow up to what one instanced draw of the HAL takes.
    if (hal && hal->GetMaximumInstances(this) > maxInstances)
        maxInstances = hal->GetMaximumInstances(this);

    // Memory first, so that a failure leaves the runs and the array as they were.
    if (!meshes_.Reserve(meshes_.GetSize() + 1)) {
        Log::LogMessageById(&kLogTypeError, "Primitive: out of memory inserting a mesh\n");
        return false;
    }
    // Allocated before anyone knows whether it is needed, so that the walk below cannot fail
    // halfway. It is either linked in or deleted after the loop.
    MeshRun* spare = NewRun(RunDirty, 1, index);
    if (!spare)
        return false;

    uint32_t pos = 0;
    MeshRun* prev = nullptr;
    MeshRun* run = firstRun_;
    // pos is the index of run's first mesh. With runs of 3 and 4 and index 5, the first run is
    // passed, pos becomes 3, and 5 - 3 = 2 lies inside the second, which grows to 5.
    for (;;) {
        if (pos == index) {
            // On a boundary a dirty neighbour takes the mesh, the one before being preferred.
            // Otherwise a new dirty run goes in between, so prepared runs on both sides stay
            // valid. A dirty run that follows is grown by the inside case below.
            if (prev && prev->Kind == RunDirty) {
                ++prev->Count;
                break;
            }
            if (!run || run->Kind != RunDirty) {
                spare->Start = pos;
                LinkRunBefore(spare, run);
                spare = nullptr;
                break;
            }
        }
        if (!run)
            break;
        if (index - pos < run->Count) {
            ++run->Count;
            // An instanced run survives only if the new mesh is the one it repeats and the limit
            // still holds. The array is not changed yet, so meshes_[pos] is still the run's first
            // mesh. This is reached from inside the run only; at its edge the mesh goes to a dirty
            // run.
            bool keepsInstances =
                run->Kind == RunInstanced && meshes_[pos].pMesh == mesh && run->Count <= maxInstances;
            if (!keepsInstances)
                MarkDirty(run);
            break;
        }
        pos += run->Count;
        prev = run;
        run = run->Next;
    }
    delete spare;

    PrimitiveMeshEntry entry;
    entry.Handle = matrix;
    entry.pMesh = mesh;
    // This reference belongs to the array's entry and is released by Remove, SetMesh or the
    // destructor.
    mesh->AddRef();
    meshes_.InsertAt(index, entry);
    entry.pMesh = nullptr;
    // Only the lowest changed index is kept, so many edits cost one renumbering.
    if (index < renumberFrom_)
        renumberFrom_ = index;
    gPrimitiveInserts.fetch_add(1);
    return true;
}

void Primitive::Remove(uint32_t index, uint32_t count) {
    uint32_t size = uint32_t(meshes_.GetSize());
    if (index >= size || count == 0)
        return;
    // Clamping to the end also keeps index + count from wrapping in the loop further down.
    if (count > size - index)
        count = size - index;
    ForgetPreparation();

    uint32_t sum = 0, left = count;
    MeshRun* run = firstRun_;
    // sum is the run's start after the removals so far. Removing 6 at index 2 from runs of 3, 4
    // and 2 trims the first to 2, deletes the second and trims the third to 1, leaving 3 of 9
    // meshes. No run is left with a count of 0.
    while (run && left) {
        // Read first because the run may be deleted in this step.
        MeshRun* next = run->Next;
        if (index - sum >= run->Count) {
            sum += run->Count;
        } else if (index == sum) {
            if (left < run->Count) {
                run->Count -= left;
                // Fewer instances of the same mesh need no new preparation; other kinds do, as
                // their data covered the removed meshes.
                if (run->Kind != RunInstanced)
                    MarkDirty(run);
                left = 0;
                break;
            }
            left -= run->Count;
            DeleteRun(run);
        } else {
            uint32_t m = run->Count - (index - sum);
            if (left < m)
                m = left;
            run->Count -= m;
            if (run->Kind != RunInstanced)
                MarkDirty(run);
            left -= m;
            sum += run->Count;
        }
        run = next;
    }

    for (uint32_t k = index; k < index + count; ++k) {
        meshes_[k].Handle.Release();
        if (meshes_[k].pMesh)
            meshes_[k].pMesh->Release();
        meshes_[k].pMesh = nullptr;
    }
    meshes_.RemoveRange(index, count);
    if (index < renumberFrom_)
        renumberFrom_ = index;
    // Keeps the mark within the shortened array; equal to the size means nothing is left to
    // renumber.
    if (renumberFrom_ > meshes_.GetSize())
        renumberFrom_ = uint32_t(meshes_.GetSize());
}

void Primitive::SetMesh(uint32_t index, Mesh* mesh) {
    if (!mesh || index >= meshes_.GetSize() || meshes_[index].pMesh == mesh)
        return;
    ForgetPreparation();
    // The new mesh is referenced first and the old one released last, after its run has left the
    // cache item.
    mesh->AddRef();
    Mesh* old = meshes_[index].pMesh;
    meshes_[index].pMesh = mesh;
    uint32_t sum = 0;
    for (MeshRun* run = firstRun_; run; run = run->Next) {
        sum += run->Count;
        // The first running total above index marks the run holding it: with runs of 3 and 4,
        // index 3 fails 3 > 3 and passes 7 > 3. Counts do not change, so no renumbering is needed.
        if (sum > index) {
            MarkDirty(run);
            break;
        }
    }
    if (old)
        old->Release();
}

void Primitive::UpdateRunStarts() {
    uint32_t size = uint32_t(meshes_.GetSize());
    if (renumberFrom_ >= size) {
        renumberFrom_ = size;
        return;
    }
    uint32_t remaining = size;
    // Goes backwards from the end, so edits near the tail stay cheap. With runs of 3, 4 and 2 and
    // a mark of 5, the starts become 7 and 3, and 3 < 5 ends the walk. Runs before that lie wholly
    // ahead of the change and keep their starts.
    for (MeshRun* run = lastRun_; run; run = run->Prev) {
        remaining -= run->Count;
        run->Start = remaining;
        if (remaining < renumberFrom_)
            break;
    }
    renumberFrom_ = size;
}

uint32_t Primitive::Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) {
    // Work is done in pass 0 only; later passes report 0.
    if (processor.GetPreparePass())
        return 0;
    HAL* hal = processor.GetHAL();
    MeshCache* cache = hal ? hal->GetMeshCache() : nullptr;
    if (!cache)
        return 0;
    // Preparation held by the former cache is dropped before cache_ is replaced, as in Insert.
    if (cache != cache_) {
        ForgetPreparation();
        cache_ = cache;
    }
    PrimitivePrepareBuffer& buffer = cache->GetPrepareBuffer();
    buffer.Begin(&item, &cache->GetEmitState(), hal, cache, this);
    return buffer.Prepare(wait);
}

// Defaults to the whole list, with a null stop meaning up to the end. A saved emit state for this
// item moves the start, and a prepare buffer still busy with it sets the stop at its current run.
void Primitive::RunsToEmit(RenderQueueItem& item, RenderQueueProcessor& processor, MeshRun** first,
                           MeshRun** stop) {
    *first = firstRun_;
    *stop = nullptr;
    HAL* hal = processor.GetHAL();
    MeshCache* cache = hal ? hal->GetMeshCache() : nullptr;
    if (!cache)
        return;
    const PrimitiveEmitState& emit = cache->GetEmitState();
    if (emit.pItem == &item && emit.pPrimitive == this)
        *first = emit.pRun;
    PrimitivePrepareBuffer& buffer = cache->GetPrepareBuffer();
    if (buffer.IsWorkingOn(&item, this))
        *stop = buffer.GetCurrentRun();
}

bool Primitive::DrawsInDepthOrder(RenderQueueItem& item, RenderQueueProcessor& processor) {
    (void)item, (void)processor;
    // One 3D matrix rules out the whole primitive; null handles do not, and an empty primitive
    // answers true.
    for (size_t i = 0; i < meshes_.GetSize(); ++i)
        if (!meshes_[i].Handle.IsNull() && meshes_[i].Handle.Has3D())
            return false;
    return true;
}

uint32_t Primitive::DepthOrderEntries(RenderQueueItem& item, RenderQueueProcessor& processor, bool* opaque) {
    if (processor.GetEmitPass())
        return 0;
    MeshRun *first, *stop;
    RunsToEmit(item, processor, &first, &stop);
    uint32_t entries = 0;
    for (MeshRun* run = first; run && run != stop; run = run->Next) {
        // Every mesh or instance counts, so a batch of 3 and a run of 50 instances give 53
        // entries.
        entries += run->Count;
        if (run->pCacheItem && run->pCacheItem->OpaqueIndexCount)
            *opaque = true;
    }
    return entries;
}

void Primitive::EmitOpaqueToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) {
    HAL* hal = processor.GetHAL();
    if (processor.GetEmitPass() || !hal)
        return;
    MeshRun *first, *stop;
    // Leaves the emit state untouched, so the later EmitToHAL starts from the same run and covers
    // the same stretch.
    RunsToEmit(item, processor, &first, &stop);
    UpdateRunStarts();
    if (first != stop)
        hal->DrawProcessedPrimitive(this, first, stop);
}

void Primitive::EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) {
    if (processor.GetEmitPass())
        return;
    HAL* hal = processor.GetHAL();
    MeshCache* cache = hal ? hal->GetMeshCache() : nullptr;
    if (!hal)
        return;
    MeshRun* first = firstRun_;
    MeshRun* stop = nullptr;
    if (cache) {
        PrimitiveEmitState& emit = cache->GetEmitState();
        // The saved position counts only if both item and primitive match; otherwise drawing
        // starts at the first run and this pair claims the state.
        if (emit.pItem == &item && emit.pPrimitive == this) {
            first = emit.pRun;
        } else {
            emit.pItem = &item;
            emit.pPrimitive = this;
        }
        PrimitivePrepareBuffer& buffer = cache->GetPrepareBuffer();
        // Preparation has not finished, so drawing ends before the buffer's current run, which is
        // saved as the next call's start.
        if (buffer.IsWorkingOn(&item, this)) {
            stop = buffer.GetCurrentRun();
            emit.pRun = stop;
        } else {
            // Drawn to the end: the slot may carry another item next time.
            emit = PrimitiveEmitState();
        }
    }
    UpdateRunStarts();
    // Equal ends mean nothing new was prepared since the last call, or that the primitive has no
    // runs.
    if (first != stop)
        hal->DrawProcessedPrimitive(this, first, stop);
}

} // namespace Render
} // namespace Rediduduv
