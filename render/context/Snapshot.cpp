// Snapshots: their list sentinels and change pages.
#include "render/context/Snapshot.h"

#include "kernel/heap/Memory.h"
#include "render/context/RenderContext.h"

namespace Rediduduv {
namespace Render {

// Starts a snapshot with both entry lists empty, each sentinel linked to itself, and records node
// changes in heap pages chained first to last, so that walking the pages gives the recording
// order.
Snapshot::Snapshot(Context* owner, uint64_t snapshotId) : context_(owner), id_(snapshotId) {
    propagate_.next = propagate_.prev = &propagate_;
    destroyed_.next = destroyed_.prev = &destroyed_;
}

ChangeRecord* Snapshot::AddChangeRecord(TreeNode* entry, NodeData* previous, uint32_t bits) {
    ChangePage* page = lastChangePage_;
    if (!page || page->count == kChangeRecordsPerPage) {
        auto* fresh = static_cast<ChangePage*>(
            Memory::AllocInHeap(context_->GetHeap(), sizeof(ChangePage), kContextStatId));
        // The chain is touched only once the page is allocated, so a null result leaves the
        // earlier records as they were.
        if (!fresh)
            return nullptr;
        fresh->next = nullptr;
        fresh->count = 0;
        if (page)
            page->next = fresh;
        else
            firstChangePage_ = fresh;
        lastChangePage_ = fresh;
        page = fresh;
    }
    ChangeRecord* record = &page->records[page->count++];
    record->entry = entry;
    record->snapshot = this;
    record->previous = previous;
    record->bits = bits;
    return record;
}

} // namespace Render
} // namespace Rediduduv
