// The render context: entry pages and their tables, capture and release of snapshots, bounds
// propagation, the render side's taking of captures and the shutdown hand-shake.
#include "render/context/RenderContext.h"

#include <cstring>
#include <new>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/thread/SyncEvent.h"
#include "render/context/DisplayHandle.h"
#include "render/context/EntryPage.h"
#include "render/context/ThreadCommandQueue.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"

namespace Rediduduv {
namespace Render {

namespace {

// An empty ring is a sentinel that points at itself, so insertion and removal need no null tests.
// Neighbours hold the sentinel's address, so it must not be moved once anything is linked.
void ContextLinkInit(ContextListLink* sentinel) {
    sentinel->next = sentinel->prev = sentinel;
}
bool ContextLinkEmpty(const ContextListLink* sentinel) {
    return sentinel->next == sentinel;
}

// Works without knowing which ring the link is in. The nulled links matter afterwards:
// DestroyEntry, PropagatePass and ReleasePage all read a null next as "in no list".
void ContextLinkRemove(ContextListLink* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link->prev = nullptr;
}

void ContextLinkPushBack(ContextListLink* sentinel, ContextListLink* link) {
    link->prev = sentinel->prev;
    link->next = sentinel;
    sentinel->prev->next = link;
    sentinel->prev = link;
}

// The propagate list takes entries here, at its front, so walking prev from the sentinel visits
// them from oldest to newest.
void ContextLinkPushFront(ContextListLink* sentinel, ContextListLink* link) {
    link->next = sentinel->next;
    link->prev = sentinel;
    sentinel->next->prev = link;
    sentinel->next = link;
}

// Bucketed entries keep non-null propagate links (so they are not listed again): next chains the
// bucket, prev holds this marker.
ContextListLink ContextBucketMark;
// Deeper than any real tree; a parent chain this long can only be a loop.
constexpr size_t kContextMaxDepth = 1 << 20;

} // namespace

// Appending keeps the lists in capture order, so first is the oldest snapshot, the one NextCapture
// must take next.
void Context::SnapshotList::PushBack(Snapshot* s) {
    s->next_ = nullptr;
    s->prev_ = last;
    if (last)
        last->next_ = s;
    else
        first = s;
    last = s;
    ++count;
}

// Returns null on an empty list. The caller gets a snapshot with cleared links, ready to be pushed
// onto another list.
Snapshot* Context::SnapshotList::PopFront() {
    Snapshot* s = first;
    if (!s)
        return nullptr;
    first = s->next_;
    if (first)
        first->prev_ = nullptr;
    else
        last = nullptr;
    s->next_ = s->prev_ = nullptr;
    --count;
    return s;
}

// The constructing thread is remembered as the owner; NextCapture compares against it to learn
// whether rendering runs on another thread. Without a first snapshot the context still exists, but
// CreateEntry then returns null and Capture returns -1.
Context::Context(Heap* heap)
    : heap_(heap ? heap : GetGlobalHeap()), ownerThread_(std::this_thread::get_id()) {
    ContextLinkInit(&freeList_);
    // Display handles share the lock and may outlive the context and its heap.
    lock_ = new ContextLock(this);
    if (!lock_) {
        Log::LogMessageById(&kLogTypeError, "Render::Context: cannot allocate the context lock\n");
        return;
    }
    current_ = NewSnapshot();
    if (!current_)
        Log::LogMessageById(&kLogTypeError, "Render::Context: cannot allocate the first snapshot\n");
}

// Rendering is shut down with waiting first, so the render side has let go of its snapshots before
// they are freed here. The lock is released last because handles may still share it.
Context::~Context() {
    if (!lock_)
        return;
    ShutdownRendering(true);
    lock_->Enter();
    Snapshot* lists[3] = {finished_.last, displaying_.last, captured_.last};
    SnapshotList* owners[3] = {&finished_, &displaying_, &captured_};
    for (int i = 0; i < 3; ++i) {
        for (Snapshot* s = lists[i]; s;) {
            // Read before the release, which frees the snapshot along with its links.
            Snapshot* older = s->prev_;
            ReleaseSnapshot(s);
            s = older;
        }
        *owners[i] = SnapshotList();
    }
    if (current_) {
        // The open snapshot's tables stay with their pages; release its records and destroyed
        // entries only.
        ReleaseSnapshot(current_);
        current_ = nullptr;
    }
    size_t livePages = 0;
    for (EntryPage* page = firstPage_; page;) {
        EntryPage* next = page->next;
        // Destroyed entries count as used until their snapshot is released, so after the releases
        // above a non-zero count means nodes that were never destroyed. Their holders still point
        // into the page, so it is left allocated.
        if (page->usedCount == 0)
            ReleasePage(page);
        else
            ++livePages;
        page = next;
    }
    if (livePages)
        Log::LogMessageById(
            &kLogTypeError,
            "Render::Context: destroyed with live nodes on %zu pages; they are not reclaimed\n", livePages);
    for (ContextCaptureListener* listener : listeners_) {
        if (listener)
            listener->Release();
    }
    listeners_.Clear();
    lock_->Leave();
    // The bucket array starts as storage inside the context and is on the heap only if
    // PropagatePass had to grow it.
    if (buckets_ != inlineBuckets_)
        Memory::Free(buckets_);
    lock_->Release();
}

Snapshot* Context::NewSnapshot() {
    void* block = Memory::AllocInHeap(heap_, sizeof(Snapshot), kContextStatId);
    if (!block)
        return nullptr;
    return new (block) Snapshot(this, nextSnapshotId_++);
}

// Frees the snapshot's own memory only. The previous data held by the change records must already
// be destroyed, which ReleaseSnapshot does first. The destructor is called by hand because the
// snapshot was built in a raw block.
void Context::FreeSnapshot(Snapshot* s) {
    for (ChangePage* page = s->firstChangePage_; page;) {
        ChangePage* next = page->next;
        Memory::Free(page);
        page = next;
    }
    s->~Snapshot();
    Memory::Free(s);
}

// Makes one version of a page's data pointers. With an older table, the new one is linked after it
// and starts as a copy; without one, every slot is null. Capture passes no page and no older
// table, so that a failed capture can free its tables without undoing any links.
EntryDataTable* Context::NewTable(EntryPage* page, EntryDataTable* older) {
    auto* table =
        static_cast<EntryDataTable*>(Memory::AllocInHeap(heap_, sizeof(EntryDataTable), kContextStatId));
    if (!table)
        return nullptr;
    std::memset(table, 0, sizeof(EntryDataTable));
    table->page = page;
    if (older) {
        table->older = older;
        older->newer = table;
        std::memcpy(table->data, older->data, sizeof(table->data));
    }
    return table;
}

EntryPage* Context::NewPage() {
    AllocInfo info{kContextStatId};
    void* block = heap_->AllocAligned(kEntryPageBytes, kEntryPageAlign, &info);
    if (!block)
        return nullptr;
    // The mask test holds only while kEntryPageAlign is a power of two.
    if ((reinterpret_cast<uintptr_t>(block) & (kEntryPageAlign - 1)) != 0) {
        // Entries find their page by address: an unaligned block cannot serve.
        Memory::Free(block);
        return nullptr;
    }
    // Zeroing gives a used count of 0, no display table, and null links in every entry.
    std::memset(block, 0, kEntryPageBytes);
    auto* page = static_cast<EntryPage*>(block);
    EntryDataTable* table = NewTable(page, nullptr);
    if (!table) {
        Memory::Free(block);
        return nullptr;
    }
    page->currentTable = table;
    page->snapshot = current_;
    // Appended from the last slot down, so that slot 0 is taken first.
    for (size_t slot = kEntriesPerPage; slot > 0; --slot)
        ContextLinkPushBack(&freeList_, &page->entries[slot - 1].link_);
    page->next = firstPage_;
    page->prev = nullptr;
    if (firstPage_)
        firstPage_->prev = page;
    firstPage_ = page;
    return page;
}

// Expects a page with no used entries: its slots are then on the free list and must leave it
// before the memory goes. Older tables stay with the snapshots that own them and only lose their
// page pointer.
void Context::ReleasePage(EntryPage* page) {
    ScopedLock guard(lock_->GetLock());
    if (page->prev)
        page->prev->next = page->next;
    else
        firstPage_ = page->next;
    if (page->next)
        page->next->prev = page->prev;
    for (size_t slot = 0; slot < kEntriesPerPage; ++slot) {
        ContextListLink* link = &page->entries[slot].link_;
        if (link->next)
            ContextLinkRemove(link);
    }
    // Snapshots still holding the page's tables skip them from now on.
    for (EntryDataTable* table = page->currentTable; table; table = table->older)
        table->page = nullptr;
    // The current table belongs to no snapshot until a capture links it, so it is freed here along
    // with the page.
    EntryDataTable* current = page->currentTable;
    if (current) {
        if (current->older)
            current->older->newer = nullptr;
        Memory::Free(current);
    }
    Memory::Free(page);
}

size_t Context::GetPageCount() const {
    size_t n = 0;
    for (EntryPage* page = firstPage_; page; page = page->next)
        ++n;
    return n;
}

// Accepts null, which is what the change record of a new entry holds as its previous data.
void Context::DestroyData(NodeData* data) {
    if (!data)
        return;
    data->DestroyInPlace();
    Memory::Free(data);
}

// Takes ownership of the data: each failing path destroys it, so callers have nothing to clean up.
// On success the caller holds the entry's single reference.
TreeNode* Context::CreateEntry(NodeData* data) {
    if (!data)
        return nullptr;
    if (!current_ || (ContextLinkEmpty(&freeList_) && !NewPage())) {
        Log::LogMessageById(&kLogTypeError, "Render::Context: cannot allocate a node entry\n");
        DestroyData(data);
        return nullptr;
    }
    // The back of the free list is taken. ReleaseSnapshot also returns slots at the back, so the
    // most recently freed slot is reused first.
    TreeNode* entry = TreeNode::FromLink(freeList_.prev);
    // The record is made while the entry is still on the free list, so a failure here leaves the
    // slot free and the page's count unchanged.
    ChangeRecord* record = current_->AddChangeRecord(entry, nullptr, kChangeNewEntry);
    if (!record) {
        Log::LogMessageById(&kLogTypeError, "Render::Context: cannot record a new node\n");
        DestroyData(data);
        return nullptr;
    }
    ContextLinkRemove(&entry->link_);
    EntryPage* page = EntryPage::Of(entry);
    ++page->usedCount;
    page->currentTable->data[page->SlotOf(entry)] = data;
    entry->change_ = record;
    entry->refCount_ = 1;
    entry->renderObject_ = nullptr;
    entry->parent_ = nullptr;
    entry->displayed_ = 0;
    // A new node has its bounds computed at the next capture.
    ContextLinkPushFront(&current_->propagate_, &entry->propagate_);
    return entry;
}

TreeRoot* Context::CreateRootNode() {
    NodeData* data = new (heap_) TreeRootData();
    // The slot is a plain TreeNode and the kind of node lies in its data. The derived node types
    // are therefore views of the same slot and have no room for fields of their own.
    return static_cast<TreeRoot*>(CreateEntry(data));
}

TreeContainer* Context::CreateContainerNode() {
    NodeData* data = new (heap_) TreeContainerData();
    return static_cast<TreeContainer*>(CreateEntry(data));
}

TreeShape* Context::CreateShapeNode() {
    NodeData* data = new (heap_) TreeShapeData();
    return static_cast<TreeShape*>(CreateEntry(data));
}

ChangeRecord* Context::AddChangeRecord(TreeNode* entry, NodeData* previous, uint32_t bits) {
    return current_ ? current_->AddChangeRecord(entry, previous, bits) : nullptr;
}

// The entry keeps its slot and its data after this call, because captured snapshots may still
// refer to them. Both are reclaimed when the snapshot that lists the entry as destroyed is
// released.
void Context::DestroyEntry(TreeNode* entry) {
    // A node's children and mask lose their last reference while it releases them: they wait
    // on a list instead of being taken apart from inside it, so a tree of any depth takes no call
    // per level. The destroyed list gets the order the nested releases gave it (each entry
    // before what it released, the last released first), which the render side deletes by.
    entry->link_.next = pendingDestroy_;
    entry->link_.prev = nullptr;
    pendingDestroy_ = &entry->link_;
    // A nested call, made while ReleaseNodeRefs drops a last reference, ends here; the outermost
    // call picks the entry up in its loop.
    if (destroying_)
        return;
    destroying_ = 1;
    ContextListLink* after = &current_->destroyed_;
    // For example, R releases A and then B, and A holds C. R is listed first; the pending list is
    // then B, A. B is taken, then A, which adds C, so the order becomes R, B, A, C.
    while (ContextListLink* link = pendingDestroy_) {
        pendingDestroy_ = link->next;
        TreeNode* e = TreeNode::FromLink(link);
        EntryPage* page = EntryPage::Of(e);
        NodeData* data = page->currentTable->data[page->SlotOf(e)];
        if (data)
            data->ReleaseNodeRefs(e);
        if (e->propagate_.next) {
            if (e->propagate_.prev == &ContextBucketMark)
                e->propagate_.next = e->propagate_.prev = nullptr;
            else
                ContextLinkRemove(&e->propagate_);
        }
        // The record stays in the snapshot because it may own previous data, but it must no longer
        // name the entry: Capture writes through every entry pointer it finds in the records.
        if (e->change_) {
            e->change_->entry = nullptr;
            e->change_ = nullptr;
        }
        link->prev = after;
        link->next = after->next;
        after->next->prev = link;
        after->next = link;
        after = link;
    }
    destroying_ = 0;
}

bool Context::HasChanges() const {
    if (pendingUpdate_)
        return true;
    if (!current_)
        return false;
    return current_->HasChangeRecords() || current_->HasDestroyedEntries();
}

uint64_t Context::GetCurrentSnapshotId() const {
    return current_ ? current_->id_ : 0;
}

// The flag sits on the open snapshot, so it travels with the next capture and reaches the render
// side in ApplyCapture, which clears it after use.
void Context::ForceUpdate() {
    if (current_)
        current_->force_ = 1;
}

void Context::PropagateBounds() {
    // A bounds update may list nodes again (a text node's reformat marks its field changed): such
    // nodes are taken by another pass of this capture. Whatever is still listed after the last
    // pass is unlinked, so no node keeps links into a snapshot once it is captured.
    constexpr int kMaxPasses = 4;
    ContextListLink* sentinel = &current_->propagate_;
    for (int pass = 0; pass < kMaxPasses && !ContextLinkEmpty(sentinel); ++pass) {
        if (!PropagatePass())
            break;
    }
    if (!ContextLinkEmpty(sentinel)) {
        Log::LogMessageById(&kLogTypeError, "Render::Context: nodes still listed after bounds propagation\n");
        for (ContextListLink* link = sentinel->next; link != sentinel;) {
            ContextListLink* next = link->next;
            // Links left non-null would make the node look listed, and it could not be listed
            // again in a later snapshot.
            link->next = link->prev = nullptr;
            link = next;
        }
        ContextLinkInit(sentinel);
    }
}

// Sorts the listed nodes into one bucket per depth and updates from the deepest bucket up, so a
// parent is computed after its changed children. A parent joins the next bucket up only if a
// child's bounds changed. False means that no node was updated.
bool Context::PropagatePass() {
    ContextListLink* sentinel = &current_->propagate_;

    // Shallow trees count their parents; deep ones share the counts along their chains.
    constexpr size_t kContextShallowDepth = 64;
    // Cached depths hold for one pass only, since nodes may get other parents between passes.
    deepDepths_.clear();
    auto depthOf = [this](TreeNode* entry) {
        size_t depth = 0;
        for (TreeNode* p = entry->parent_; p; p = p->parent_) {
            // Up to 64 parents are counted directly; meeting a 65th hands the entry to
            // DeepDepthOf.
            if (++depth > kContextShallowDepth)
                return DeepDepthOf(entry);
        }
        return depth;
    };

    size_t maxDepth = 0;
    for (ContextListLink* link = sentinel->prev; link != sentinel; link = link->prev) {
        size_t depth = depthOf(TreeNode::FromPropagateLink(link));
        if (depth > maxDepth)
            maxDepth = depth;
    }
    // DeepDepthOf answers kContextMaxDepth + 1 for a chain that is too long, so a loop is caught
    // before that number is used to size the buckets.
    if (maxDepth > kContextMaxDepth) {
        Log::LogMessageById(&kLogTypeError,
                            "Render::Context: parent links form a loop; bounds not updated\n");
        return false;
    }
    if (maxDepth >= bucketCapacity_) {
        // Rounds to the next multiple of kInlineDepths above maxDepth. If kInlineDepths were 32, a
        // maxDepth of 31 or less would need 32 buckets and a maxDepth of 32 would need 64, as
        // index 32 must exist. Old contents need no copy because the buckets are cleared below.
        size_t capacity = (maxDepth / kInlineDepths + 1) * kInlineDepths;
        auto* grown =
            static_cast<TreeNode**>(Memory::AllocInHeap(heap_, capacity * sizeof(TreeNode*), kContextStatId));
        if (!grown) {
            // The entries stay listed and are tried again at the next capture.
            Log::LogMessageById(&kLogTypeError, "Render::Context: no memory for bounds propagation\n");
            return false;
        }
        if (buckets_ != inlineBuckets_)
            Memory::Free(buckets_);
        buckets_ = grown;
        bucketCapacity_ = capacity;
    }
    for (size_t i = 0; i <= maxDepth; ++i)
        buckets_[i] = nullptr;

    // Oldest first: the list takes new entries at its front.
    for (ContextListLink* link = sentinel->prev; link != sentinel;) {
        // Saved first, because the entry's links are about to be reused for the bucket chain.
        ContextListLink* older = link->prev;
        TreeNode* entry = TreeNode::FromPropagateLink(link);
        size_t depth = depthOf(entry);
        link->next = buckets_[depth] ? &buckets_[depth]->propagate_ : &ContextBucketMark;
        link->prev = &ContextBucketMark;
        buckets_[depth] = entry;
        link = older;
    }
    // The ring is emptied before any update runs, so nodes listed during the updates form a fresh
    // list for the next pass.
    ContextLinkInit(sentinel);

    // The unsigned counter is tested before it is decremented, so the body runs from maxDepth down
    // to 0 without wrapping.
    for (size_t depth = maxDepth + 1; depth-- > 0;) {
        while (TreeNode* entry = buckets_[depth]) {
            ContextListLink* next = entry->propagate_.next;
            buckets_[depth] = next == &ContextBucketMark ? nullptr : TreeNode::FromPropagateLink(next);
            // Marked as taken while it updates, so a change it makes to itself does not list it
            // again; the links are cleared after the update.
            entry->propagate_.next = entry->propagate_.prev = &ContextBucketMark;
            NodeData* data = const_cast<NodeData*>(entry->GetReadOnlyData());
            bool changed = data && data->UpdateBounds(entry);
            entry->propagate_.next = entry->propagate_.prev = nullptr;
            TreeNode* parent = entry->parent_;
            // A parent that already has links is waiting somewhere and is not added twice. When
            // two children of one parent both change, the first puts the parent in the bucket
            // above and the second finds it linked, so the parent is updated once, after both.
            if (changed && parent && depth > 0 && !parent->propagate_.next) {
                parent->propagate_.next =
                    buckets_[depth - 1] ? &buckets_[depth - 1]->propagate_ : &ContextBucketMark;
                parent->propagate_.prev = &ContextBucketMark;
                buckets_[depth - 1] = parent;
            }
        }
    }
    return true;
}

// Walks up to the first entry with a known depth, then stores depths for the whole path, so chains
// that share ancestors do not count them again. For a root r with child a and grandchild b, asking
// for b stores b=2, a=1, r=0. A child c of b then finds b at once and gets 3.
size_t Context::DeepDepthOf(TreeNode* entry) {
    depthPath_.clear();
    size_t above = 0; // the depth of the first entry up the chain whose depth is known, plus one
    for (TreeNode* p = entry; p; p = p->parent_) {
        auto known = deepDepths_.find(p);
        if (known != deepDepths_.end()) {
            above = known->second + 1;
            break;
        }
        // Returns without storing anything, so no wrong depth enters the cache.
        if (depthPath_.size() > kContextMaxDepth)
            return kContextMaxDepth + 1;
        depthPath_.push_back(p);
    }
    const size_t count = depthPath_.size();
    for (size_t i = 0; i < count; ++i)
        deepDepths_[depthPath_[i]] = above + (count - 1 - i);
    return deepDepths_[entry];
}

// Frees the snapshot and all that only it kept: the data its changes replaced, the entries
// destroyed while it was open, and its tables. The caller must already have taken it off its list.
void Context::ReleaseSnapshot(Snapshot* s) {
    for (ChangePage* page = s->firstChangePage_; page; page = page->next) {
        for (uint32_t i = 0; i < page->count; ++i)
            DestroyData(page->records[i].previous);
    }
    ContextListLink* sentinel = &s->destroyed_;
    for (ContextListLink* link = sentinel->next; link != sentinel;) {
        ContextListLink* next = link->next;
        TreeNode* entry = TreeNode::FromLink(link);
        ContextLinkRemove(link);
        ContextLinkPushBack(&freeList_, link);
        EntryPage* page = EntryPage::Of(entry);
        size_t slot = page->SlotOf(entry);
        DestroyData(page->currentTable->data[slot]);
        page->currentTable->data[slot] = nullptr;
        // The count includes destroyed entries not yet reclaimed, so a page that holds the next
        // link of this walk cannot reach 0 here and the saved pointer stays valid.
        if (--page->usedCount == 0)
            ReleasePage(page);
        link = next;
    }
    for (EntryDataTable* table = s->firstTable_; table;) {
        EntryDataTable* next = table->next;
        // Takes the table out of its page's chain of versions, so neighbouring versions do not
        // point at freed memory.
        if (table->older)
            table->older->newer = table->newer;
        if (table->newer)
            table->newer->older = table->older;
        if (table->page && table->page->displayTable == table)
            table->page->displayTable = nullptr;
        Memory::Free(table);
        table = next;
    }
    FreeSnapshot(s);
}

// Frees what the render side has finished with. NextCapture and ReleaseDisplay only move snapshots
// to this list; Capture and ShutdownRendering empty it.
void Context::ReleaseFinished() {
    while (Snapshot* s = finished_.PopFront())
        ReleaseSnapshot(s);
}

// Hands the current tables to the snapshot being captured. Until then they are reached only
// through their pages.
void Context::LinkCurrentTables(Snapshot* s) {
    for (EntryPage* page = firstPage_; page; page = page->next) {
        EntryDataTable* table = page->currentTable;
        table->next = nullptr;
        table->prev = s->lastTable_;
        if (s->lastTable_)
            s->lastTable_->next = table;
        else
            s->firstTable_ = table;
        s->lastTable_ = table;
    }
}

// Holds its own lock just while picking a listener and while stepping on, not during the call. The
// added reference keeps the listener alive even if it removes itself meanwhile.
template <class F> void Context::ForEachListener(F&& notify) {
    if (!lock_)
        return;
    size_t index = 0;
    for (;;) {
        ContextCaptureListener* listener;
        size_t countBefore;
        {
            ScopedLock guard(lock_->GetLock());
            // Drops slots that RemoveCaptureListener emptied.
            while (index < listeners_.GetSize() && !listeners_[index])
                listeners_.RemoveAt(index);
            if (index >= listeners_.GetSize())
                return;
            listener = listeners_[index];
            listener->AddRef();
            countBefore = listeners_.GetSize();
        }
        notify(listener);
        listener->Release();
        ScopedLock guard(lock_->GetLock());
        // A smaller list means a nested round closed a gap. If A at 0 removes itself and a nested
        // round shrinks [A, B] to [B], the index must stay 0 or B would be missed. If the emptied
        // slot is still there, the index moves on to B at 1.
        if (listeners_.GetSize() >= countBefore)
            ++index;
    }
}

// Closes the open snapshot, queues it for the render side and opens the next one. Returns the
// captured id, or -1 after shutdown or when memory runs out. The lock is entered again by the
// functions called here, so it must allow nested entry by one thread.
int64_t Context::Capture() {
    if (shutdown_ || !current_)
        return -1;
    ScopedLock guard(lock_->GetLock());
    PropagateBounds();
    // Must come before the tables are counted out below, since releasing snapshots can release
    // pages and one new table is needed for each remaining page.
    ReleaseFinished();

    // Everything the next snapshot needs is allocated first, so that a failure leaves the open
    // snapshot open (the movie captures again later).
    void* block = Memory::AllocInHeap(heap_, sizeof(Snapshot), kContextStatId);
    EntryDataTable* fresh = nullptr;
    bool ok = block != nullptr;
    for (EntryPage* page = firstPage_; ok && page; page = page->next) {
        EntryDataTable* table = NewTable(nullptr, nullptr);
        if (!table) {
            ok = false;
            break;
        }
        table->next = fresh;
        fresh = table;
    }
    if (!ok) {
        while (fresh) {
            EntryDataTable* next = fresh->next;
            Memory::Free(fresh);
            fresh = next;
        }
        Memory::Free(block);
        Log::LogMessageById(&kLogTypeError, "Render::Context: no memory to capture a snapshot\n");
        return -1;
    }

    Snapshot* captured = current_;
    LinkCurrentTables(captured);
    captured_.PushBack(captured);
    for (ChangePage* page = captured->firstChangePage_; page; page = page->next) {
        for (uint32_t i = 0; i < page->count; ++i) {
            // With its record pointer cleared, a node's next change starts a new record in the
            // next snapshot instead of altering the captured one.
            if (page->records[i].entry)
                page->records[i].entry->change_ = nullptr;
        }
    }

    Snapshot* next = new (block) Snapshot(this, nextSnapshotId_++);
    for (EntryPage* page = firstPage_; page; page = page->next) {
        // There are exactly as many new tables as pages, because the lock is held and the page
        // list has not changed since they were allocated.
        EntryDataTable* table = fresh;
        fresh = fresh->next;
        EntryDataTable* older = page->currentTable;
        table->next = nullptr;
        table->page = page;
        table->older = older;
        older->newer = table;
        std::memcpy(table->data, older->data, sizeof(table->data));
        page->currentTable = table;
        page->snapshot = next;
    }
    current_ = next;

    ForEachListener([](ContextCaptureListener* listener) { listener->OnCapture(); });
    return int64_t(captured->id_);
}

// Takes at most one capture, the oldest. A maxId of 0 sets no limit; with a maxId of 5, waiting
// ids 4 and 6 give 4 now and leave 6 queued. True means only that the context is still running, so
// callers test out to learn whether something was taken. It is filled only when notify is given.
bool Context::NextCapture(Snapshot** out, RenderNotify* notify, uint64_t maxId) {
    if (out)
        *out = nullptr;
    if (!lock_)
        return false;
    ScopedLock guard(lock_->GetLock());
    if (shutdown_) {
        // This is where the render thread answers a shutdown: it lets go of handles and displayed
        // snapshots itself, which also wakes a waiting ShutdownRendering.
        ReleaseAllHandles();
        ReleaseDisplay();
        ForEachListener([notify](ContextCaptureListener* listener) { listener->OnNextCapture(notify); });
        pendingUpdate_ = 0;
        return false;
    }
    if (std::this_thread::get_id() != ownerThread_)
        foreignThread_ = 1;
    Snapshot* oldest = captured_.first;
    if (oldest && (maxId == 0 || oldest->id_ <= maxId)) {
        captured_.PopFront();
        for (EntryDataTable* table = oldest->firstTable_; table; table = table->next) {
            // Tables of released pages have no page and are passed over.
            if (table->page)
                table->page->displayTable = table;
        }
        // The snapshot shown before is only queued, not freed here; the capturing side frees it at
        // its next capture.
        while (Snapshot* previous = displaying_.PopFront())
            finished_.PushBack(previous);
        displaying_.PushBack(oldest);
        if (notify) {
            if (out)
                *out = oldest;
            notify->CaptureTaken(this, true);
        }
        ForEachListener([notify](ContextCaptureListener* listener) { listener->OnNextCapture(notify); });
        pendingUpdate_ = 0;
    } else if (notify) {
        notify->CaptureTaken(this, false);
    }
    return true;
}

// Runs on a snapshot that NextCapture has just made the displayed one, so the capturing side does
// not free it meanwhile.
void Context::ApplyCapture(Snapshot* s, RenderNotify* notify) {
    if (!s || !notify)
        return;
    notify->ApplyTreeChanges(this, s->firstChangePage_, s->force_ != 0);
    s->force_ = 0;
    ContextListLink* sentinel = &s->destroyed_;
    for (ContextListLink* link = sentinel->next; link != sentinel; link = link->next) {
        TreeNode* entry = TreeNode::FromLink(link);
        notify->EntryDestroyed(entry);
        // Set after the notification, so that EntryDestroyed still sees the entry's render object.
        entry->renderObject_ = reinterpret_cast<TreeCacheNode*>(TreeNode::kDestroyedRenderObject);
    }
    if (ContextLinkEmpty(sentinel))
        return;
    ScopedLock guard(lock_->GetLock());
    for (ContextListLink* link = sentinel->next; link != sentinel; link = link->next) {
        TreeNode* entry = TreeNode::FromLink(link);
        if (!entry->displayed_)
            continue;
        for (DisplayHandle* handle = firstHandle_; handle; handle = handle->next_) {
            if (static_cast<TreeNode*>(handle->root_) == entry) {
                handle->ReleaseFromContext(this);
                // The search ends here, so the handle's next link is not read after the handle has
                // been released.
                break;
            }
        }
        entry->displayed_ = 0;
    }
}

// Catches up with all waiting captures in order, each applied before the next is taken, since
// change records build on the state before them.
void Context::DisplayAllCaptures(RenderNotify* notify, uint64_t maxId) {
    for (;;) {
        Snapshot* taken = nullptr;
        if (!NextCapture(&taken, notify, maxId) || !taken)
            return;
        ApplyCapture(taken, notify);
    }
}

void Context::ReleaseDisplay() {
    if (!lock_)
        return;
    ScopedLock guard(lock_->GetLock());
    if (!notify_)
        return;
    // Drops the render data of entries in the displayed snapshots and queues those snapshots for
    // release. The render side is detached only after that, as its notify object is needed for
    // each entry.
    while (Snapshot* s = displaying_.PopFront()) {
        for (EntryDataTable* table = s->firstTable_; table; table = table->next) {
            EntryPage* page = table->page;
            if (!page)
                continue;
            for (size_t slot = 0; slot < kEntriesPerPage; ++slot) {
                TreeNode* entry = &page->entries[slot];
                if (entry->HasLiveRenderObject())
                    notify_->ReleaseEntryRenderData(entry);
            }
            if (page->displayTable == table)
                page->displayTable = nullptr;
        }
        finished_.PushBack(s);
    }
    notify_->DetachContext(this);
    if (SyncEvent* waiter = shutdownWaiter_) {
        // Cleared before signalling, so the waiter is woken once and its reference dropped once.
        shutdownWaiter_ = nullptr;
        waiter->Set();
        waiter->Release();
    }
}

void Context::ReleaseAllHandles() {
    // Ends only because a released handle takes itself off the front of the list;
    // ReleaseFromContext must keep doing so.
    while (DisplayHandle* handle = firstHandle_)
        handle->ReleaseFromContext(this);
}

// Without waiting, this only marks the shutdown, and the render side lets go at its next
// NextCapture. With waiting, it returns once the render side is detached: directly if rendering
// stayed on the owner thread, otherwise by waiting for the render thread.
void Context::ShutdownRendering(bool wait) {
    if (!lock_)
        return;
    ForEachListener([wait](ContextCaptureListener* listener) { listener->OnShutdown(wait); });
    pendingUpdate_ = 0;
    for (;;) {
        lock_->Enter();
        // Repeated on each round, because ReleaseDisplay has moved more snapshots to the finished
        // list by the time the wait ends.
        ReleaseFinished();
        shutdown_ = 1;
        if (!wait) {
            lock_->Leave();
            return;
        }
        if (!notify_ || !foreignThread_) {
            if (notify_)
                ReleaseDisplay();
            ReleaseAllHandles();
            lock_->ClearContext();
            lock_->Leave();
            return;
        }
        // The render thread runs elsewhere and must release what it holds itself.
        lock_->Leave();
        SyncEvent* event = new SyncEvent(false);
        lock_->Enter();
        bool stored = false;
        // Tested again because the lock was dropped while the event was made. If the render side
        // detached in between, nothing would signal the event, so the loop goes round without
        // waiting.
        if (notify_ && event) {
            event->AddRef(); // the context's reference, dropped by ReleaseDisplay
            shutdownWaiter_ = event;
            stored = true;
            ThreadCommandQueue* queue = notify_->GetCommandQueue();
            ThreadCommand* command = notify_->GetServiceCommand();
            if (queue && command)
                queue->PushThreadCommand(command);
        }
        lock_->Leave();
        if (stored)
            event->Wait(-1);
        else if (!event)
            std::this_thread::yield(); // no event to wait on: poll until the render side lets go
        if (event)
            event->Release();
    }
}

uint64_t Context::GetDisplayedSnapshotId() const {
    if (!lock_)
        return 0;
    ScopedLock guard(lock_->GetLock());
    return displaying_.last ? displaying_.last->id_ : 0;
}

// True once shutdown was asked for and the render side has detached; a call with wait set to false
// can be followed up by polling this.
bool Context::IsShutdownComplete() {
    if (!lock_)
        return true;
    ScopedLock guard(lock_->GetLock());
    return shutdown_ && !notify_;
}

void Context::AddCaptureListener(ContextCaptureListener* listener) {
    if (!listener || !lock_)
        return;
    ScopedLock guard(lock_->GetLock());
    // The reference is taken only once the listener is stored, so a failed add leaves its count
    // unchanged.
    if (listeners_.PushBack(listener))
        listener->AddRef();
    else
        Log::LogMessageById(&kLogTypeError, "Render::Context: cannot add a capture listener\n");
}

// Empties the slot instead of closing the gap, because a round in ForEachListener may be in
// progress and relies on its index. Only the first match goes, so a listener added twice must be
// removed twice.
void Context::RemoveCaptureListener(ContextCaptureListener* listener) {
    if (!listener || !lock_)
        return;
    ScopedLock guard(lock_->GetLock());
    for (ContextCaptureListener*& element : listeners_) {
        if (element == listener) {
            element = nullptr;
            listener->Release();
            return;
        }
    }
}

void Context::PassValueToListeners(uint32_t value) {
    ForEachListener([value](ContextCaptureListener* listener) { listener->OnValue(value); });
}

} // namespace Render
} // namespace Rediduduv
