// Bundles kept in step with their entry chains, and the item edits of each bundle kind.
#include "render/primitives/Bundle.h"

#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/hal/HAL.h"
#include "render/primitives/ComplexMesh.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshCache.h"
#include "render/primitives/PrimitiveFill.h"

namespace Rediduduv {
namespace Render {

// Leaving the bundle here keeps its uncounted entry pointers from outliving the entry, and gives
// back the entry's reference.
BundleEntry::~BundleEntry() {
    if (pBundle)
        SetBundle(this, nullptr, 0);
}

// Moves the entry's counted link from one bundle to another but does not list it in the new one;
// that is InsertEntry's job. A null bundle just leaves the old one, and the same bundle again only
// refreshes the index hint.
void BundleEntry::SetBundle(BundleEntry* entry, Bundle* bundle, uint32_t index) {
    if (!entry)
        return;
    if (entry->pBundle && entry->pBundle != bundle) {
        Bundle* old = entry->pBundle;
        uint32_t at = 0;
        if (old->FindEntry(entry, &at)) {
            old->RemoveEntries(at, 1); // drops the entry's reference
        } else {
            // The entry can point to a bundle that does not list it, for instance after a refused
            // insertion. RemoveEntries would not find it then, so its reference is dropped by
            // hand.
            entry->pBundle = nullptr;
            old->Release();
        }
    }
    if (bundle && entry->pBundle != bundle) {
        bundle->AddRef();
        entry->pBundle = bundle;
    }
    // Only a hint, since FindEntry checks it against the list. Position 65536 is stored as 0,
    // fails that check and is found by the search instead.
    entry->Index = uint16_t(index);
}

void BundleEntry::Detach(BundleEntry* entry) {
    if (!entry || !entry->pBundle)
        return;
    // The entry may own the last reference, and the bundle is still used after RemoveEntries has
    // dropped it.
    Ptr<Bundle> hold(entry->pBundle);
    uint32_t at = 0;
    if (hold->FindEntry(entry, &at))
        hold->RemoveEntries(at, 1);
    // Still set only when the bundle did not list the entry; otherwise RemoveEntries has already
    // cleared the link and released the reference.
    if (entry->pBundle == hold.Get()) {
        entry->pBundle = nullptr;
        hold->Release(); // the entry's own reference
    }
    entry->Index = 0;
}

void BundleEntry::UnlinkFromChain(BundleEntry* entry) {
    Bundle* bundle = entry ? entry->pBundle : nullptr;
    if (!bundle)
        return;
    // The chain's first entry is trusted only while the bundle still lists it (listed entries
    // are alive: a dying entry leaves its bundle).
    BundleEntry* head = bundle->GetChainFirst();
    // The scan compares pointers only, so a stale head is not dereferenced before it is known to
    // be listed.
    bool listed = false;
    for (uint32_t i = 0, n = bundle->GetEntryCount(); i < n && !listed; ++i)
        listed = bundle->GetEntry(i) == head;
    if (!listed || head == entry)
        return;
    for (BundleEntry* e = head; e->pChainNext; e = e->pChainNext) {
        if (e->pChainNext == entry) {
            // The joined link goes with the shallower of its two merges.
            e->pChainNext = entry->pChainNext;
            // A smaller base is a shallower container: with e at 3 and the entry at 1 the joined
            // link gets 1, and with e at 1 and the entry at 3 it stays 1.
            if (entry->ChainBase < e->ChainBase)
                e->ChainBase = entry->ChainBase;
            break;
        }
    }
}

bool BundleEntry::Update(HAL* hal, const void* allocOwner) {
    Key.CreateBundle(hal, this, allocOwner);
    if (pBundle) {
        Ptr<Bundle> hold(pBundle);
        // UpdateChain clears the flag, so once one entry has rebuilt the bundle, later entries of
        // the chain skip the work. The entry that does rebuild it becomes the chain's recorded
        // head.
        if (hold->NeedsUpdate())
            Bundle::UpdateChain(hold.Get(), hal, this);
    }
    return true;
}

Bundle::~Bundle() {
    // Entries still listed lose their link without touching this dying bundle.
    for (BundleEntry* e : entries_) {
        // An entry that already points to another bundle keeps that link.
        if (e->pBundle == this) {
            e->pBundle = nullptr;
            e->Index = 0;
        }
    }
}

// Tries the entry's index hint first, then searches the whole list and repairs the hint. After two
// entries are removed from the front, an entry hinted at 5 sits at 3; the hint misses, the search
// finds 3 and stores it.
bool Bundle::FindEntry(BundleEntry* entry, uint32_t* index) {
    if (!entry)
        return false;
    size_t n = entries_.GetSize();
    if (entry->Index < n && entries_[entry->Index] == entry) {
        *index = entry->Index;
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        if (entries_[i] == entry) {
            entry->Index = uint16_t(i);
            *index = uint32_t(i);
            return true;
        }
    }
    return false;
}

// Lists the entry without touching its link or the reference count, which SetBundle has handled
// before. An index equal to the size appends.
bool Bundle::InsertBase(uint32_t index, BundleEntry* entry) {
    if (!entry || index > entries_.GetSize() || !entries_.InsertAt(index, entry)) {
        Log::LogError(GetGlobalLog(), "Bundle: entry insertion refused");
        return false;
    }
    return true;
}

void Bundle::InsertEntry(HAL*, uint32_t index, BundleEntry* entry) {
    InsertBase(index, entry);
}

bool Bundle::ClampRange(uint32_t index, uint32_t* count) const {
    size_t n = entries_.GetSize();
    if (index >= n || *count == 0)
        return false;
    // Comparing with the remaining room avoids overflow in index + count. With 5 entries, index 3
    // and count 10, the count becomes 2.
    if (*count > n - index)
        *count = uint32_t(n - index);
    return true;
}

void Bundle::RemoveEntries(uint32_t index, uint32_t count) {
    if (!ClampRange(index, &count))
        return;
    Ptr<Bundle> hold(this); // the entries may hold the last references
    for (uint32_t i = index; i < index + count; ++i) {
        BundleEntry* e = entries_[i];
        // An entry that now points to another bundle is only taken off the list; its reference is
        // no longer this bundle's to release.
        if (e->pBundle == this) {
            e->pBundle = nullptr;
            e->Index = 0;
            Release();
        }
    }
    // Entries behind a removed range move down while their index hints stay unchanged; FindEntry
    // corrects them on demand.
    if (index == 0 && count == entries_.GetSize())
        entries_.Clear();
    else
        entries_.RemoveRange(index, count);
}

// Walks the chain and the list side by side, making entries_[i] the chain's i-th entry. For list A
// B C D and chain A C D, C is found at 2 while 1 is wanted, so B is removed and D then matches
// without any insertion. For list A B C and chain C A B, A and B are removed and inserted again
// behind C.
void Bundle::UpdateChain(Bundle* bundle, HAL* hal, BundleEntry* first) {
    if (!bundle)
        return;
    Ptr<Bundle> hold(bundle);
    // Cleared before the walk, so a request raised during the rebuild is kept for the next update.
    bundle->needsUpdate_ = 0;
    uint32_t i = 0;
    for (BundleEntry* e = first; e; e = e->pChainNext, ++i) {
        if (i < bundle->entries_.GetSize() && bundle->entries_[i] == e)
            continue;
        uint32_t j = 0;
        if (e->pBundle == bundle && bundle->FindEntry(e, &j) && j > i) {
            bundle->RemoveEntries(i, j - i);
            if (bundle->entries_[i] == e)
                continue;
        }
        // The link and its reference must exist before InsertEntry runs, because the overrides
        // that undo a failed insertion release that reference. This call also takes the entry out
        // of any previous bundle.
        BundleEntry::SetBundle(e, bundle, i);
        bundle->InsertEntry(hal, i, e);
    }
    // What is left behind the chain's end no longer belongs to it. With a null first, this empties
    // the bundle.
    if (bundle->entries_.GetSize() > i)
        bundle->RemoveEntries(i, uint32_t(bundle->entries_.GetSize() - i));
    // Not counted, which is why UnlinkFromChain looks for it in the list before following it.
    bundle->chainFirst_ = first;
}

PrimitiveBundle::PrimitiveBundle(PrimitiveFill* fill) : primitive_(new Primitive(fill)) {
    if (!primitive_)
        Log::LogError(GetGlobalLog(), "PrimitiveBundle: out of memory for the primitive");
}

PrimitiveBundle::~PrimitiveBundle() {
    if (primitive_)
        primitive_->Release();
}

void PrimitiveBundle::InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry) {
    // Without a primitive the entry stays listed, but there is no mesh list to keep in step.
    if (!InsertBase(index, entry) || !primitive_)
        return;
    BundleEntrySource* src = entry->pSource;
    if (!src || !primitive_->Insert(hal, index, src->GetEntryMesh(hal), src->GetEntryMatrixHandle())) {
        // Keep the entries and the primitive's meshes at the same indices.
        entries_.RemoveAt(index);
        entry->pBundle = nullptr;
        entry->Index = 0;
        Release();
    }
}

void PrimitiveBundle::RemoveEntries(uint32_t index, uint32_t count) {
    if (!ClampRange(index, &count))
        return;
    if (primitive_)
        primitive_->Remove(index, count);
    // Must come last: the base call may drop the final reference and destroy this bundle,
    // primitive included.
    Bundle::RemoveEntries(index, count);
}

void PrimitiveBundle::UpdateEntry(HAL* hal, BundleEntry* entry, float) {
    uint32_t i = 0;
    if (!primitive_ || !entry || !entry->pSource || !FindEntry(entry, &i))
        return;
    // A null mesh leaves the previous one in place.
    if (Mesh* mesh = entry->pSource->GetEntryMesh(hal))
        primitive_->SetMesh(i, mesh);
}

ComplexMeshBundle::~ComplexMeshBundle() {
    for (Record& r : records_)
        if (r.pMesh)
            r.pMesh->Release();
}

void ComplexMeshBundle::InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry) {
    if (!InsertBase(index, entry))
        return;
    // An entry without a source or mesh still gets a record, so both arrays keep equal indices;
    // Prepare and EmitToHAL pass over records with a null mesh.
    Record r;
    if (BundleEntrySource* src = entry->pSource) {
        r.Handle = src->GetEntryMatrixHandle();
        r.pMesh = src->GetEntryComplexMesh(hal);
    }
    if (!records_.InsertAt(index, r)) {
        // Keep the entries and the records at the same indices.
        entries_.RemoveAt(index);
        entry->pBundle = nullptr;
        entry->Index = 0;
        Release();
        return;
    }
    // Taken only once the record is stored, so the failure path above has no mesh reference to
    // give back.
    if (r.pMesh)
        r.pMesh->AddRef();
}

void ComplexMeshBundle::RemoveEntries(uint32_t index, uint32_t count) {
    if (!ClampRange(index, &count))
        return;
    for (uint32_t i = index; i < index + count && i < records_.GetSize(); ++i)
        if (records_[i].pMesh)
            records_[i].pMesh->Release();
    if (index < records_.GetSize())
        records_.RemoveRange(index, count <= records_.GetSize() - index ? count : records_.GetSize() - index);
    // Removal shifts the later records, so a remembered index could now name a different one.
    failedIndex_ = -1;
    Bundle::RemoveEntries(index, count);
}

void ComplexMeshBundle::UpdateEntry(HAL* hal, BundleEntry* entry, float) {
    uint32_t i = 0;
    if (!entry || !entry->pSource || !FindEntry(entry, &i) || i >= records_.GetSize())
        return;
    ComplexMesh* mesh = entry->pSource->GetEntryComplexMesh(hal);
    // The new mesh is referenced before the old one is released, because both may be the same
    // object and its count must not reach zero in between.
    if (mesh)
        mesh->AddRef();
    if (records_[i].pMesh)
        records_[i].pMesh->Release();
    records_[i].pMesh = mesh;
}

// At least 1, so the loop in DrawRuns moves forward. Meshes A A B give 2 at index 0 and 1 at index
// 2.
uint32_t ComplexMeshBundle::RunLength(uint32_t i) const {
    uint32_t n = 1;
    while (i + n < records_.GetSize() && records_[i + n].pMesh == records_[i].pMesh)
        ++n;
    return n;
}

void ComplexMeshBundle::DrawRuns(HAL* hal) {
    if (!hal)
        return;
    // For meshes A A B this queues the data values 0 and 2. The value is an index, not a pointer,
    // and both Prepare and EmitToHAL check it against the current record count.
    for (uint32_t i = 0; i < records_.GetSize(); i += RunLength(i))
        hal->QueueItem(this, reinterpret_cast<void*>(uintptr_t(i)));
}

uint32_t ComplexMeshBundle::Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) {
    const uint64_t i = reinterpret_cast<uintptr_t>(item.pData);
    HAL* hal = processor.GetHAL();
    MeshCache* cache = hal ? hal->GetMeshCache() : nullptr;
    if (!cache || i >= records_.GetSize() || !records_[i].pMesh)
        return 0;
    // If record 2 fails twice in a row, the first call stores 2 and returns 1. The second finds
    // the index already stored, resets it to -1 and returns 0, which ends the retry.
    if (!MeshCache::GenerateComplexMesh(cache, hal, records_[i].pMesh, wait) && failedIndex_ != int64_t(i)) {
        // No room now: the processor asks again, waiting; a second failure draws without it.
        failedIndex_ = int64_t(i);
        return 1;
    }
    failedIndex_ = -1;
    return 0;
}

void ComplexMeshBundle::EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) {
    // The run is drawn in emit pass 0 only.
    if (processor.GetEmitPass())
        return;
    const uint64_t i = reinterpret_cast<uintptr_t>(item.pData);
    HAL* hal = processor.GetHAL();
    if (!hal || i >= records_.GetSize() || !records_[i].pMesh || failedIndex_ == int64_t(i))
        return;
    HALEntryRange range;
    // The range points into the record array, so it holds only until the records next change. The
    // stride steps from one record's handle to the next.
    range.First = &records_[i];
    range.Count = RunLength(uint32_t(i));
    range.Stride = sizeof(Record);
    hal->DrawProcessedComplexMeshes(records_[i].pMesh, range);
}

MaskBundle::MaskBundle(bool inverted, uint32_t layer) : primitive_(new MaskPrimitive(inverted, layer)) {}

MaskBundle::~MaskBundle() {
    if (primitive_)
        primitive_->Release();
}

void MaskBundle::InsertEntry(HAL*, uint32_t index, BundleEntry* entry) {
    if (!InsertBase(index, entry) || !primitive_)
        return;
    // An entry without a source gets this null handle, so handles and entries stay equal in
    // number; RemoveEntries takes the same index range from both.
    MatrixHandle none;
    const MatrixHandle& h =
        entry->pSource ? entry->pSource->GetEffectMatrixHandle(BundleEntrySource::kEffectMask) : none;
    if (!primitive_->InsertHandle(index, h))
        primitive_->InsertHandle(primitive_->GetHandleCount(), none); // keeps the count in step
}

void MaskBundle::RemoveEntries(uint32_t index, uint32_t count) {
    if (!ClampRange(index, &count))
        return;
    if (primitive_)
        primitive_->RemoveHandles(index, count);
    Bundle::RemoveEntries(index, count);
}

// Takes over the caller's reference to the primitive: none is added here, and the destructor
// releases it.
EffectBundle::EffectBundle(EffectPrimitive* primitive, uint32_t effectKind)
    : primitive_(primitive), effectKind_(effectKind) {}

EffectBundle::~EffectBundle() {
    if (primitive_)
        primitive_->Release();
}

void EffectBundle::InsertEntry(HAL*, uint32_t index, BundleEntry* entry) {
    if (!InsertBase(index, entry) || !primitive_)
        return;
    MatrixHandle none;
    // effectKind_ picks which of the node's effect handles is used, so blend and filter bundles
    // share this code.
    const MatrixHandle& h = entry->pSource ? entry->pSource->GetEffectMatrixHandle(effectKind_) : none;
    if (!primitive_->InsertHandle(index, h))
        primitive_->InsertHandle(primitive_->GetHandleCount(), none);
}

void EffectBundle::RemoveEntries(uint32_t index, uint32_t count) {
    if (!ClampRange(index, &count))
        return;
    if (primitive_)
        primitive_->RemoveHandles(index, count);
    Bundle::RemoveEntries(index, count);
}

// The primitive made here is what makes the static_cast in GetPrimitive valid; FilterBundle relies
// on the same pairing.
BlendModeBundle::BlendModeBundle(uint32_t mode)
    : EffectBundle(new BlendPrimitive(int32_t(mode)), BundleEntrySource::kEffectBlend) {}

FilterBundle::FilterBundle(FilterSet* filters)
    : EffectBundle(new FilterPrimitive(filters), BundleEntrySource::kEffectFilter) {}

} // namespace Render
} // namespace Rediduduv
