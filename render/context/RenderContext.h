// The render context: the store of one render tree shared by the advance thread, which writes
// node data copy-on-write into the open snapshot and captures it, and the render thread, which
// takes captured snapshots in order through display handles. Node data is never locked: each
// thread sees its own snapshot's version. The ContextLock guards the snapshot lists, the pages'
// display tables, the display handles, the listener array while it grows, the notify attachment
// and the shutdown state.
#pragma once

#include <cstdint>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "render/context/ContextCaptureListener.h"
#include "render/context/ContextLock.h"
#include "render/context/RenderNotify.h"
#include "render/context/Snapshot.h"
#include "render/context/tree/TreeNode.h"

namespace Rediduduv {

class Heap;
class SyncEvent;

namespace Render {

class DisplayHandle;
class TreeContainer;
class TreeRoot;
class TreeShape;
struct EntryPage;
struct EntryDataTable;

constexpr uint32_t kContextStatId = 69; // "Context"

class Context {
public:
    // Records the calling thread as the advance thread. A context whose lock or first snapshot
    // cannot be allocated is not valid: it creates no entries and captures nothing.
    explicit Context(Heap* heap);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    // Shuts rendering down (waiting), then releases every snapshot. Nodes are expected to be
    // released first: a live entry and its page are not reclaimed.
    ~Context();

    bool IsValid() const { return current_ != nullptr; }
    Heap* GetHeap() const { return heap_; }
    ContextLock* GetLock() const { return lock_; }

    // Advance thread.
    // Gives newly built data an entry with one reference; the context owns the data from then on
    // and destroys it when no entry can be had (null result).
    TreeNode* CreateEntry(NodeData* data);
    TreeRoot* CreateRootNode();
    TreeContainer* CreateContainerNode();
    TreeShape* CreateShapeNode();
    // Closes the open snapshot and queues it for the render side; its id, or -1 after shutdown
    // (or when the next snapshot cannot be allocated: the open one then stays open).
    int64_t Capture();
    bool HasChanges() const;
    uint64_t GetCurrentSnapshotId() const;
    void ForceUpdate();
    // Forces the next HasChanges to report a change (a drawable image queued work).
    void SetPendingUpdate() { pendingUpdate_ = 1; }
    // Stops rendering; with wait it returns once the render side holds nothing of the context.
    // Must not be called with wait while the render thread waits for this thread.
    void ShutdownRendering(bool wait);
    bool IsShutdownComplete();
    void AddCaptureListener(ContextCaptureListener* listener);
    // Removes a listener by clearing its element; walks drop cleared elements.
    void RemoveCaptureListener(ContextCaptureListener* listener);
    void PassValueToListeners(uint32_t value);

    // Render side.
    // Under the lock: takes the oldest captured snapshot whose id is not above maxId (0: any)
    // into display; out receives it when a notify is given. False after shutdown.
    bool NextCapture(Snapshot** out, RenderNotify* notify, uint64_t maxId);
    // Without the lock: hands the snapshot's changes and destroyed entries to notify.
    void ApplyCapture(Snapshot* snapshot, RenderNotify* notify);
    // Takes and applies every captured snapshot up to maxId, in order.
    void DisplayAllCaptures(RenderNotify* notify, uint64_t maxId);
    // Under the lock: gives back everything the render side holds and detaches from the notify.
    void ReleaseDisplay();

    RenderNotify* GetRenderNotify() const { return notify_; }
    // Under the lock: the id of the snapshot the render side displays, 0 when none.
    uint64_t GetDisplayedSnapshotId() const;
    size_t GetCapturedCount() const { return captured_.count; }
    size_t GetDisplayingCount() const { return displaying_.count; }
    size_t GetFinishedCount() const { return finished_.count; }
    // Entry pages in use, for tests and statistics.
    size_t GetPageCount() const;

    // Used by the entries.
    Snapshot* GetCurrentSnapshot() const { return current_; }
    ChangeRecord* AddChangeRecord(TreeNode* entry, NodeData* previous, uint32_t bits);
    void DestroyEntry(TreeNode* entry);

private:
    friend class ContextImpl::RenderNotify;
    friend class DisplayHandle;

    struct SnapshotList {
        Snapshot* first = nullptr;
        Snapshot* last = nullptr;
        size_t count = 0;
        void PushBack(Snapshot* s);
        Snapshot* PopFront();
    };

    EntryPage* NewPage();
    void ReleasePage(EntryPage* page);
    Snapshot* NewSnapshot();
    EntryDataTable* NewTable(EntryPage* page, EntryDataTable* older);
    void FreeSnapshot(Snapshot* s);
    void ReleaseSnapshot(Snapshot* s);
    void ReleaseFinished();
    void LinkCurrentTables(Snapshot* s);
    void PropagateBounds();
    // One pass over the listed nodes, deepest first; false when it could not run.
    bool PropagatePass();
    // The number of ancestors of an entry deeper than a few levels, through the depths already
    // found in this pass; past kContextMaxDepth (a loop of parent links) a larger number.
    size_t DeepDepthOf(TreeNode* entry);
    void ReleaseAllHandles();
    void DestroyData(NodeData* data);
    // Listener walk: calls notify on every element, dropping null ones.
    template <class F> void ForEachListener(F&& notify);

    Heap* heap_;
    std::thread::id ownerThread_;
    // Entry allocator.
    EntryPage* firstPage_ = nullptr;
    ContextListLink freeList_;
    Snapshot* current_ = nullptr;

    ContextLock* lock_ = nullptr;
    ArrayNear<ContextCaptureListener*, kContextStatId> listeners_;
    RenderNotify* notify_ = nullptr;
    uint8_t foreignThread_ = 0;
    uint8_t pendingUpdate_ = 0;
    uint8_t shutdown_ = 0;
    uint8_t destroying_ = 0; // DestroyEntry is taking apart a subtree
    // Entries whose last reference went while a subtree was being taken apart, linked through
    // their free-list link, the last one first.
    ContextListLink* pendingDestroy_ = nullptr;
    SyncEvent* shutdownWaiter_ = nullptr;
    // Membership in the notify's list of contexts.
    Context* notifyNext_ = nullptr;
    Context* notifyPrev_ = nullptr;
    // Display handles, new ones at the end.
    DisplayHandle* firstHandle_ = nullptr;
    DisplayHandle* lastHandle_ = nullptr;
    SnapshotList captured_;
    SnapshotList displaying_;
    SnapshotList finished_;
    uint64_t nextSnapshotId_ = 1;
    // Depth buckets of bounds propagation; grows past the inline room only for deep trees.
    static constexpr size_t kInlineDepths = 32;
    TreeNode* inlineBuckets_[kInlineDepths];
    TreeNode** buckets_ = inlineBuckets_;
    size_t bucketCapacity_ = kInlineDepths;
    // Depths found in the current pass for deep trees, so that listing every node of a long
    // chain costs its length rather than its square; kept between passes with their room.
    std::unordered_map<const TreeNode*, size_t> deepDepths_;
    std::vector<TreeNode*> depthPath_;
};

} // namespace Render
} // namespace Rediduduv
