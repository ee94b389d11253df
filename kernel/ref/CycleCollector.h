// A synchronous collector of reference cycles among collectable objects: releases that leave
// an object alive make it a possible root; a collection marks the subgraph reachable from the
// roots, finds the objects whose counts are explained by references from inside it, and
// destroys them. Dead objects' children are released through a work list, not by recursion.
// One thread: the collector and its objects belong to one player thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Collectable.h"

namespace Rediduduv {

// Told the figures of each collection that was given a statistics record.
class CollectListener {
public:
    virtual ~CollectListener() = default;
    virtual void OnCollected(uint32_t roots, uint32_t freed) = 0;
};

struct CollectStats {
    CollectListener* listener = nullptr;
    uint32_t roots = 0; // roots examined over every pass
    uint32_t freed = 0; // objects freed, capped at roots
};

class CycleCollector {
public:
    static constexpr uint32_t kSlotsPerPage = 1024;
    static constexpr uint32_t kPageTableGrowth = 5;
    static constexpr uint32_t kNoFreeSlot = 0xFFFFFFFF;

    CycleCollector() = default;
    // Frees the roots buffer; the objects are not touched.
    ~CycleCollector();
    CycleCollector(const CycleCollector&) = delete;
    CycleCollector& operator=(const CycleCollector&) = delete;

    // After a caller lowered the object's count: a live object becomes a possible root, a dead
    // one is destroyed (or marked for the running collection to finish).
    static void Release(Collectable* object);
    void AddRoot(Collectable* object);
    // Only for a buffered object outside the work list.
    void RemoveRoot(Collectable* object);
    // False while a root is being added, while a collection or release runs, or with no root.
    bool Collect(CollectStats* stats = nullptr);

    // Called by VisitChildren for each collectable child (null children are ignored).
    void VisitChild(Collectable* child, CollectableVisit mode);

    // Bounds the roots buffer (0: no bound). A full buffer triggers a collection.
    void SetMaxRootPages(uint32_t pages) { maxPages_ = pages; }
    uint32_t GetUsedRootSlots() const { return used_; }
    uint32_t GetRootPageCount() const { return pageCount_; }
    bool IsRunning() const { return running_; }

private:
    uintptr_t& Slot(uint32_t index) { return pages_[index / kSlotsPerPage][index % kSlotsPerPage]; }
    bool AppendRoot(Collectable* object);
    bool GrowPages();

    void Append(Collectable* object);
    void Unlink(Collectable* object);
    void MoveAfter(Collectable* object, Collectable* position);
    Collectable* PopFront();
    // Back from the work list: owned by this collector, not buffered, no root index.
    void Restore(Collectable* object);
    void ResetList();

    // A dead object found while a collection or release runs: finished later from the list.
    void DeferRelease(Collectable* object);
    void ReleaseNow(Collectable* object);
    // Releases the children, then unlinks and frees the object.
    void Destroy(Collectable* object);
    void Free(Collectable* object);

    static Collectable::Color ColorOf(const Collectable* object) { return object->GetColor(); }
    static void SetColor(Collectable* object, Collectable::Color color) {
        object->countWord_ =
            (object->countWord_ & ~Collectable::kColorMask) | (uint32_t(color) << Collectable::kColorShift);
    }

    // Roots buffer: pages of slots, each an object pointer or (next free index x 2) + 1.
    uint32_t used_ = 0;
    uint32_t pageCount_ = 0;
    uint32_t pageTableCapacity_ = 0;
    uintptr_t** pages_ = nullptr;
    uint32_t freeHead_ = kNoFreeSlot;
    uint32_t maxPages_ = 0;

    // The work list of a collection or release.
    Collectable* first_ = nullptr;
    Collectable* last_ = nullptr;
    Collectable* scanPosition_ = nullptr;
    bool running_ = false;
    bool adding_ = false;
};

} // namespace Rediduduv
