// Splitting dirty runs into single, batch and instanced runs, merging neighbours into batches,
// and walking a primitive's runs to give each a cache item.
#include "render/primitives/MeshBatch.h"

#include "render/hal/HAL.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshCache.h"
#include "render/primitives/Primitive.h"
#include "render/primitives/PrimitiveFill.h"

namespace Rediduduv {
namespace Render {

// Turns the dirty runs of one primitive into runs that can be drawn, and gives runs cache items in
// list order. Begin loads formats and limits for a queue item, and Prepare then alternates between
// two jobs: filling the runs from current_ up to limit_, and splitting the dirty run at scan_
// through BuildBatch. The run at limit_ is held back because the next split may still merge with
// it. When the cache has no room, Prepare returns with its position kept, so a later call goes on
// at the same run.
void PrimitivePrepareBuffer::Reset() {
    pItem_ = nullptr;
    primitive_ = nullptr;
    current_ = limit_ = scan_ = nullptr;
    scanning_ = 0;
    retry_ = 0;
}

void PrimitivePrepareBuffer::Begin(RenderQueueItem* item, PrimitiveEmitState* emit, HAL* hal,
                                   MeshCache* cache, Primitive* primitive) {
    // An item in progress keeps its position and its retry mark; loading it again would restart it
    // from the first run.
    if (IsWorkingOn(item, primitive))
        return;
    pItem_ = item;
    emit_ = emit;
    hal_ = hal;
    cache_ = cache;
    primitive_ = primitive;
    maxInstances_ = maxInstanced_ = 0;
    PrimitiveFill* fill = primitive->GetFill();
    sourceFormat_ = fill ? fill->GetFormat() : nullptr;
    singleFormat_ = batchFormat_ = instancedFormat_ = nullptr;
    if (sourceFormat_) {
        hal->MapVertexFormat(fill->GetType(), sourceFormat_, &singleFormat_, &batchFormat_, &instancedFormat_,
                             0);
        if (singleFormat_) {
            maxInstances_ = hal->GetMaximumBatchInstances(primitive);
            // The smaller of the two limits wins: 64 from the HAL and 24 from the parameters give
            // 24.
            if (maxInstances_ > cache->GetParams().MaxBatchInstances)
                maxInstances_ = cache->GetParams().MaxBatchInstances;
            // Zero would stop every batch before its first mesh.
            if (maxInstances_ == 0)
                maxInstances_ = 1;
            // Instanced runs are bounded by what one instanced draw takes, not by the batch.
            maxInstanced_ = hal->GetMaximumInstances(primitive);
            if (maxInstanced_ < maxInstances_)
                maxInstanced_ = maxInstances_;
        } else {
            // Without a single format Prepare fills no items, so the other two formats are dropped
            // as well.
            batchFormat_ = instancedFormat_ = nullptr;
        }
    }
    retry_ = 0;
    current_ = limit_ = scan_ = primitive->GetFirstRun();
    scanning_ = 0;
}

void PrimitivePrepareBuffer::OnRunDeleted(MeshRun* run, MeshRun* replacement) {
    MoveDesignations(run, replacement);
    if (limit_ == run)
        limit_ = replacement;
    if (scan_ == run)
        scan_ = replacement;
}

// Moves only the prepare and draw positions. limit_ and scan_ are left to the caller, since
// BuildBatch must keep scan_ on the dirty rest while these two go back to the new runs in front of
// it.
void PrimitivePrepareBuffer::MoveDesignations(MeshRun* from, MeshRun* to) {
    if (current_ == from)
        current_ = to;
    if (emit_ && emit_->pPrimitive == primitive_ && emit_->pRun == from)
        emit_->pRun = to;
}

uint32_t PrimitivePrepareBuffer::Prepare(bool wait) {
    if (!primitive_)
        return 0;
    while (current_) {
        while (current_ != limit_) {
            MeshRun* run = current_;
            if (!run->pCacheItem && run->Kind != RunFailed && run->Kind != RunDirty && run->Count > 0 &&
                singleFormat_) {
                // Start indexes the entry array below, so it has to be current before the key is
                // built.
                primitive_->UpdateRunStarts();
                const PrimitiveMeshEntry* entries = primitive_->GetEntries();
                // An instanced run repeats one mesh, so its key names that mesh once, whatever the
                // run's count.
                MeshCacheItemKey key(&entries[run->Start].pMesh, run->Kind == RunInstanced ? 1 : run->Count,
                                     sizeof(PrimitiveMeshEntry));
                MeshCacheItem* found = retry_ ? nullptr : cache_->FindItem(key);
                // The key covers meshes only. A single and an instanced run of the same mesh have
                // equal keys, so the format decides whether the item can be shared.
                if (found && found->pFormat == run->pFormat) {
                    found->LinkRun(run);
                } else if (!cache_->PrepareBatch(hal_, run, key, wait)) {
                    // current_ stays on this run, and the next call tries it again without the
                    // lookup.
                    retry_ = 1;
                    return 1;
                }
                retry_ = 0;
                // Only the first run that needs an item may wait for room; later ones in the same
                // call do not.
                wait = false;
            }
            if (run->pCacheItem)
                cache_->MoveItemToList(run->pCacheItem, MeshCacheListSet::kListPrepared);
            current_ = run->Next;
        }
        if (!scanning_) {
            // Stops with limit_ on the last clean run before the dirty one. With clean A and B
            // before dirty C, limit_ ends on B and scan_ on C, so B can still be merged with the
            // front of C.
            while (scan_ && scan_->Kind != RunDirty) {
                limit_ = scan_;
                scan_ = scan_->Next;
            }
            if (!scan_) {
                // No dirty run is left, so the fill loop above may run to the end of the list.
                limit_ = nullptr;
            } else {
                primitive_->UpdateRunStarts();
                scanning_ = 1;
            }
        }
        if (scanning_)
            BuildBatch();
    }
    Reset();
    return 0;
}

// Joins the neighbours a and b, in list order, into the one named by stays. The index and vertex
// totals passed in describe stays and grow with a merge, so a second merge is checked against the
// enlarged batch. On false nothing has changed.
bool PrimitivePrepareBuffer::MergeRuns(MeshRun* a, MeshRun* b, MeshRun* absorbed, MeshRun* stays,
                                       uint32_t* indices, uint64_t* vertexBytes) {
    if (!a || !b || absorbed->Unbatchable || !batchFormat_ ||
        (absorbed->Kind != RunSingle && absorbed->Kind != RunBatch))
        return false;
    if (a->Count + b->Count > maxInstances_)
        return false;
    const MeshCacheParams& params = cache_->GetParams();
    uint32_t v = 0, i = 0;
    absorbed->GetVertexIndexCounts(&v, &i);
    // With a 16-byte format, 100 absorbed vertices and 800 bytes already counted, the sum tested
    // is 2400.
    if (uint64_t(batchFormat_->Size) * v + *vertexBytes > params.MaxBatchVerticesSize ||
        i + *indices > params.MaxIndexCount)
        return false;
    uint32_t start = a->Start;
    stays->Count = a->Count + b->Count;
    stays->Start = start;
    stays->Kind = RunBatch;
    stays->pFormat = batchFormat_;
    // The old item was keyed by the old mesh list, which no longer describes this run.
    stays->UnlinkFromCacheItem();
    MoveDesignations(absorbed, stays);
    if (limit_ == absorbed)
        limit_ = stays;
    if (scan_ == absorbed)
        scan_ = stays;
    primitive_->DeleteRun(absorbed);
    *vertexBytes += uint64_t(batchFormat_->Size) * v;
    *indices += i;
    return true;
}

// Takes one piece off the front of the dirty run: m meshes for a batch, then n for an instanced or
// single run. With a threshold of 4 and meshes A B C C C C D, the loop stops at D with i = 6 and n
// = 4, so A B becomes a batch, the four C an instanced run, and D stays dirty for the next call.
void PrimitivePrepareBuffer::BuildBatch() {
    MeshRun* d = scan_;
    const MeshCacheParams& params = cache_->GetParams();
    const uint32_t c = d->Count;
    const PrimitiveMeshEntry* e = primitive_->GetEntries() + d->Start;
    const uint32_t maxInst = maxInstances_ ? maxInstances_ : 1;
    const uint32_t maxInstanced = maxInstanced_ > maxInst ? maxInstanced_ : maxInst;
    uint32_t thr = params.InstancingThreshold;
    const uint32_t vsize = batchFormat_ ? batchFormat_->Size : 0;
    uint32_t i = 0, n = 0, indexTotal = 0;
    uint64_t vertexTotal = 0;
    bool failedKind4 = false, failed = false, unbatchable = false;
    Mesh* previous = nullptr;

    while (i < c) {
        Mesh* m = e[i].pMesh;
        if (m != previous) {
            // The repeats just passed already suffice for an instanced run, which ends before this
            // mesh.
            if (instancedFormat_ && n >= thr)
                break;
            n = 1;
        } else if (instancedFormat_) {
            if (n == maxInstanced)
                break;
            if (++n == maxInstanced) {
                ++i;
                break;
            }
        } else {
            ++n;
        }
        if (m->IndexCount == 0) {
            uint32_t status =
                MeshCache::GenerateMesh(cache_, hal_, m, sourceFormat_, singleFormat_, batchFormat_, false);
            if (status != 0 && status != 1 && status != 3 && status != 7)
                failedKind4 = true;
            if (status == 5)
                failed = true;
        }
        if (m->IsUnbatchable() || failedKind4 || !batchFormat_) {
            // A threshold of 1 lets this mesh pass the test below as a tail of its own, while the
            // meshes before it still form a batch.
            thr = 1;
            ++i;
            unbatchable = true;
            break;
        }
        indexTotal += m->IndexCount;
        vertexTotal += uint64_t(m->VertexCount) * vsize;
        if (indexTotal > params.MaxIndexCount || vertexTotal > params.MaxBatchVerticesSize || i >= maxInst) {
            if (i == 0) {
                // A mesh that alone passes the batch limits still needs a run of its own.
                ++i;
                thr = 1;
                unbatchable = true;
                break;
            }
            // This copy was counted in n but stays outside the batch; the loop below counts it
            // again if the repeats go on.
            if (m == previous)
                --n;
            indexTotal -= m->IndexCount;
            vertexTotal -= uint64_t(m->VertexCount) * vsize;
            break;
        }
        ++i;
        previous = m;
    }

    Mesh* last = e[i - 1].pMesh;
    uint32_t j = i;
    if (instancedFormat_) {
        while (j < c && e[j].pMesh == last && n < maxInstanced) {
            ++n;
            ++j;
        }
    } else if (n > 1) {
        n = 0;
    }
    // The second case is a piece made of nothing but copies of one mesh: two copies are instanced
    // even under a threshold of 4, as there is nothing to batch them with.
    if (n >= thr || (j == n && n != 1))
        i = j;
    else
        n = 0;

    const uint32_t m = i - n;
    const uint32_t dStart = d->Start;
    MeshRun* firstNew = nullptr;
    if (m > 0) {
        MeshRun* result = d;
        if (i == c && n == 0) {
            d->Kind = RunBatch;
            // When limit_ is the dirty run itself, the runs before it have already been passed by
            // the fill loop and must not be absorbed.
            if (limit_ != d) {
                MergeRuns(d->Prev, d, d->Prev, d, &indexTotal, &vertexTotal);
                if (d->Next)
                    MergeRuns(d, d->Next, d->Next, d, &indexTotal, &vertexTotal);
            }
        } else {
            result = primitive_->NewRun(RunBatch, m, dStart);
            if (!result) {
                // No memory for a split: the whole dirty run is drawn one mesh at a time later.
                d->Kind = RunFailed;
                scanning_ = 0;
                return;
            }
            primitive_->LinkRunBefore(result, d);
            d->Count -= m;
            d->Start += m;
            firstNew = result;
        }
        if (result->Count == 1) {
            result->Kind = RunSingle;
            result->pFormat = singleFormat_;
        } else {
            result->Kind = RunBatch;
            result->pFormat = batchFormat_;
        }
        result->Unbatchable = 0;
        limit_ = scan_;
    }
    if (n > 0) {
        MeshRun* run = primitive_->NewRun(RunSingle, n, d->Start);
        if (!run) {
            d->Kind = RunFailed;
            scanning_ = 0;
            return;
        }
        if (n > 1 && !failedKind4) {
            run->Kind = RunInstanced;
            run->pFormat = instancedFormat_;
        } else {
            run->Kind = failed ? RunFailed : RunSingle;
            run->pFormat = singleFormat_;
        }
        // MergeRuns reads this mark and refuses to absorb the run.
        run->Unbatchable = unbatchable ? 1 : 0;
        primitive_->LinkRunBefore(run, d);
        d->Count -= n;
        d->Start += n;
        if (!firstNew)
            firstNew = run;
        if (d->Count == 0) {
            MoveDesignations(d, firstNew);
            primitive_->DeleteRun(d);
            d = nullptr;
            // The dirty run is gone, so scanning resumes at the run that took its last meshes.
            scan_ = run;
        }
        limit_ = run;
    }
    if (d && firstNew)
        MoveDesignations(d, firstNew);
    // Meshes left over keep scanning_ set, and Prepare calls again for the shortened run.
    if (i >= c)
        scanning_ = 0;
}

} // namespace Render
} // namespace Rediduduv
