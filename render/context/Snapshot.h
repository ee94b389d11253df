// One snapshot of a render context: the change records and destroyed entries of one capture and
// the page tables it holds. Built on the advance thread while open; after capture it is read by
// the render thread and released by the advance thread once the render thread has moved past it.
#pragma once

#include <cstdint>

#include "render/context/tree/TreeNode.h"

namespace Rediduduv {
namespace Render {

class Context;
class NodeData;
struct EntryDataTable;

// What one snapshot changed in one entry.
struct ChangeRecord {
    TreeNode* entry; // null once the entry was destroyed before capture (the render side skips it)
    Snapshot* snapshot;
    NodeData* previous; // the version the previous snapshot held; freed with this snapshot
    uint32_t bits;      // NodeChangeBits
};

constexpr uint32_t kChangeRecordsPerPage = 31;

struct ChangePage {
    ChangePage* next;
    uint32_t count;
    ChangeRecord records[kChangeRecordsPerPage];
};

class Snapshot {
public:
    Snapshot(Context* owner, uint64_t snapshotId);
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    Context* GetContext() const { return context_; }
    uint64_t GetId() const { return id_; }
    bool GetForce() const { return force_ != 0; }
    // The chain of change pages, in recording order (read by the render side at apply time).
    const ChangePage* GetChangePages() const { return firstChangePage_; }
    bool HasChangeRecords() const { return firstChangePage_ && firstChangePage_->count != 0; }
    bool HasDestroyedEntries() const { return destroyed_.next != &destroyed_; }

private:
    friend class Context;
    friend class TreeNode;

    // A free record at the end of the last change page; null when a new page cannot be had.
    ChangeRecord* AddChangeRecord(TreeNode* entry, NodeData* previous, uint32_t bits);

    Context* context_;
    EntryDataTable* firstTable_ = nullptr; // filled at capture
    EntryDataTable* lastTable_ = nullptr;
    ChangePage* firstChangePage_ = nullptr;
    ChangePage* lastChangePage_ = nullptr;
    ContextListLink propagate_; // sentinel of the propagate list (front = newest)
    ContextListLink destroyed_; // sentinel of the destroyed-entry list
    uint64_t id_;
    uint8_t force_ = 0;
    Snapshot* next_ = nullptr; // in the context's captured, displaying or finished list
    Snapshot* prev_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
