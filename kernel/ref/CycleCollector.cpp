// Cycle collector: roots buffer, release path, and the mark / scan / collect passes over the
// work list.
#include "kernel/ref/CycleCollector.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {

namespace {
constexpr uint32_t kCycleCollectorPageStatId = 2;
} // namespace

void Collectable::CountLowered(Collectable* object) {
    CycleCollector::Release(object);
}

// Frees only the buffer's own storage. Objects still alive are not released and keep their pointer
// to this collector, so their counts must not be lowered afterwards.
CycleCollector::~CycleCollector() {
    for (uint32_t i = 0; i < pageCount_; ++i)
        Memory::Free(pages_[i]);
    Memory::Free(pages_);
}

// --- roots buffer ---

bool CycleCollector::GrowPages() {
    // A maxPages_ of 0 means no limit.
    if (maxPages_ != 0 && pageCount_ >= maxPages_)
        return false;
    if (pageCount_ == pageTableCapacity_) {
        uint32_t capacity = pageTableCapacity_ + kPageTableGrowth;
        auto table = static_cast<uintptr_t**>(
            Memory::AllocNear(this, capacity * sizeof(uintptr_t*), kCycleCollectorPageStatId));
        if (!table)
            return false;
        if (pageCount_)
            memcpy(table, pages_, pageCount_ * sizeof(uintptr_t*));
        Memory::Free(pages_);
        pages_ = table;
        pageTableCapacity_ = capacity;
    }
    auto page = static_cast<uintptr_t*>(
        Memory::AllocNear(this, kSlotsPerPage * sizeof(uintptr_t), kCycleCollectorPageStatId));
    // If this fails after the table has grown, the larger table stays and pageCount_ is unchanged,
    // so a later call only needs the page.
    if (!page)
        return false;
    pages_[pageCount_++] = page;
    return true;
}

bool CycleCollector::AppendRoot(Collectable* object) {
    // kNoFreeSlot marks the end of the free list, so it cannot also serve as an index.
    if (used_ == kNoFreeSlot)
        return false;
    if (used_ / kSlotsPerPage >= pageCount_ && !GrowPages())
        return false;
    object->countWord_ |= Collectable::kBuffered;
    // For a listed object place_ holds the previous object, and writing an index there would break
    // the list.
    if (!object->IsInWorkList())
        object->place_.rootIndex = used_;
    Slot(used_) = reinterpret_cast<uintptr_t>(object);
    ++used_;
    return true;
}

void CycleCollector::AddRoot(Collectable* object) {
    if (freeHead_ != kNoFreeSlot) {
        uint32_t index = freeHead_;
        uintptr_t& slot = Slot(index);
        // A free slot holds the next free index shifted left, with the low bit set to tell it from
        // a pointer. If index 5 was freed while freeHead_ was 9, it holds 19, and 19 >> 1 gives
        // back 9.
        freeHead_ = uint32_t(slot >> 1);
        object->countWord_ |= Collectable::kBuffered;
        if (!object->IsInWorkList())
            object->place_.rootIndex = index;
        slot = reinterpret_cast<uintptr_t>(object);
        return;
    }
    adding_ = true;
    if (!AppendRoot(object)) {
        // No room: collect and try once more. The object is held meanwhile, so the collection
        // cannot free it even when it belongs to a garbage cycle found from other roots.
        Collectable::Color color = ColorOf(object);
        // Collect refuses to run while adding_ is set.
        adding_ = false;
        AddRefCollectable(object);
        Collect(nullptr);
        // Lowered directly, because ReleaseCollectable could turn the object purple and enter
        // AddRoot again. The saved color then replaces the black set by AddRefCollectable.
        --object->countWord_;
        SetColor(object, color);
        adding_ = true;
        if (!AppendRoot(object)) {
            // Not tracked: a cycle through this object is never collected.
            object->countWord_ &= ~Collectable::kBuffered;
            if (!object->IsInWorkList())
                object->place_.rootIndex = Collectable::kNoRoot;
            // Release returns early for purple objects; black lets the next lowered count try for
            // a slot again.
            SetColor(object, Collectable::kBlack);
        }
    }
    adding_ = false;
}

void CycleCollector::RemoveRoot(Collectable* object) {
    if (!object->IsBuffered() || object->IsInWorkList())
        return;
    uint32_t index = object->place_.rootIndex;
    // The slot must still hold this object, otherwise a stale index would give away another root's
    // slot.
    if (index < used_ && Slot(index) == reinterpret_cast<uintptr_t>(object)) {
        if (index + 1 == used_) {
            --used_;
        } else {
            Slot(index) = (uintptr_t(freeHead_) << 1) | 1;
            freeHead_ = index;
        }
    }
    object->countWord_ &= ~Collectable::kBuffered;
    object->place_.rootIndex = Collectable::kNoRoot;
}

// --- work list ---

void CycleCollector::Append(Collectable* object) {
    // Listing reuses both unions, so the collector pointer and the root index are lost here. The
    // object must not be listed already, or its neighbours' links would break.
    object->countWord_ |= Collectable::kInWorkList;
    object->link_.next = nullptr;
    object->place_.previous = last_;
    if (last_)
        last_->link_.next = object;
    else
        first_ = object;
    last_ = object;
}

void CycleCollector::Unlink(Collectable* object) {
    Collectable* previous = object->place_.previous;
    Collectable* next = object->link_.next;
    if (previous)
        previous->link_.next = next;
    else
        first_ = next;
    if (next)
        next->place_.previous = previous;
    else
        last_ = previous;
    // Stepping back keeps the scan position on a listed object, which MoveAfter needs.
    if (scanPosition_ == object)
        scanPosition_ = previous;
    // link_ and place_ still hold list pointers. Unless the object is freed or relinked, Restore
    // must follow before anything reads its collector.
    object->countWord_ &= ~Collectable::kInWorkList;
}

void CycleCollector::MoveAfter(Collectable* object, Collectable* position) {
    if (object == position || position->link_.next == object)
        return;
    Unlink(object);
    object->countWord_ |= Collectable::kInWorkList;
    Collectable* next = position->link_.next;
    object->place_.previous = position;
    object->link_.next = next;
    position->link_.next = object;
    if (next)
        next->place_.previous = object;
    else
        last_ = object;
}

Collectable* CycleCollector::PopFront() {
    Collectable* object = first_;
    Unlink(object);
    return object;
}

void CycleCollector::Restore(Collectable* object) {
    object->link_.collector = this;
    // Color and kReleasePending are kept, since Collect reads them afterwards to choose what
    // happens to the object.
    object->countWord_ &= ~(Collectable::kInWorkList | Collectable::kBuffered);
    object->place_.rootIndex = Collectable::kNoRoot;
}

void CycleCollector::ResetList() {
    first_ = nullptr;
    last_ = nullptr;
    scanPosition_ = nullptr;
}

// --- release ---

void CycleCollector::Release(Collectable* object) {
    // The count is already lowered here. Going from 3 to 2 may leave a garbage cycle behind, so
    // the object becomes a purple root; going from 1 to 0 it dies, at once or when the running
    // pass reaches it.
    uint32_t word = object->countWord_;
    if (word & Collectable::kCountMask) {
        if (ColorOf(object) == Collectable::kPurple)
            return;
        SetColor(object, Collectable::kPurple);
        if (!(word & (Collectable::kBuffered | Collectable::kInWorkList)))
            object->link_.collector->AddRoot(object);
        return;
    }
    // This test must precede the read of link_.collector, which in a listed object is the next
    // object. Whoever pops the object finishes the release.
    if (word & Collectable::kInWorkList) {
        object->countWord_ |= Collectable::kReleasePending;
        return;
    }
    CycleCollector* collector = object->link_.collector;
    if (collector->running_)
        collector->DeferRelease(object);
    else
        collector->ReleaseNow(object);
}

void CycleCollector::DeferRelease(Collectable* object) {
    // The slot has to be given up first, because Append overwrites the root index.
    if (object->IsBuffered())
        RemoveRoot(object);
    SetColor(object, Collectable::kBlack);
    Append(object);
    object->countWord_ |= Collectable::kReleasePending;
}

void CycleCollector::ReleaseNow(Collectable* object) {
    ResetList();
    // While running_ is set, children that reach zero are queued by Release rather than released
    // recursively, so a long chain does not deepen the stack.
    running_ = true;
    object->VisitChildren(this, kCollectableDrop);
    // Children that died meanwhile wait in the list; finishing one may queue more.
    while (first_) {
        Collectable* dead = PopFront();
        Restore(dead);
        dead->countWord_ &= ~Collectable::kReleasePending;
        // A reference may have been taken while the object waited; it is then treated like any
        // other lowered count.
        if (dead->GetRefCount() == 0)
            Destroy(dead);
        else
            Release(dead);
    }
    running_ = false;
    ResetList();

    SetColor(object, Collectable::kBlack);
    // The slot must go before the memory does, or the next collection would read a dead root.
    if (object->IsBuffered())
        RemoveRoot(object);
    Free(object);
}

void CycleCollector::Destroy(Collectable* object) {
    object->VisitChildren(this, kCollectableDrop);
    SetColor(object, Collectable::kBlack);
    if (object->IsBuffered()) {
        if (object->IsInWorkList())
            Unlink(object);
        else
            RemoveRoot(object);
    } else if (object->IsInWorkList()) {
        Unlink(object);
    }
    Free(object);
}

void CycleCollector::Free(Collectable* object) {
    // Collectable may not sit at the start of the full object, so the block's address is taken
    // from the dynamic type, which must happen before the destructor runs.
    void* block = dynamic_cast<void*>(object);
    object->~Collectable();
    Memory::Free(block);
}

// --- collection ---

void CycleCollector::VisitChild(Collectable* child, CollectableVisit mode) {
    if (!child)
        return;
    switch (mode) {
    case kCollectableDrop:
        ReleaseCollectable(child);
        break;
    case kCollectableMark:
        // At zero a decrement would borrow from the mark bits above the count.
        if (child->GetRefCount() > 0)
            --child->countWord_;
        if (!child->IsInWorkList())
            Append(child);
        break;
    case kCollectableScan:
        if (child->GetRefCount() != Collectable::kCountMask)
            ++child->countWord_;
        if (ColorOf(child) != Collectable::kBlack) {
            SetColor(child, Collectable::kBlack);
            // The child may lie behind the scan, already white. Placed right after the current
            // object, it is met next, and its raised count makes the scan visit its children too.
            if (child->IsInWorkList() && scanPosition_)
                MoveAfter(child, scanPosition_);
        }
        break;
    }
}

bool CycleCollector::Collect(CollectStats* stats) {
    if (adding_ || running_ || used_ == 0)
        return false;
    uint32_t totalRoots = 0;
    uint32_t totalFreed = 0;
    // Objects that turn purple during a pass become roots again near its end, so passes repeat
    // until the buffer stays empty.
    do {
        ResetList();
        running_ = true;
        // Roots added while marking go to the end of the buffer, so this pass still sees them.
        freeHead_ = kNoFreeSlot;

        // Mark. Every object up to the last one walked is grey already, so each walk goes on
        // from there.
        uint32_t passRoots = 0;
        Collectable* walked = nullptr;
        for (uint32_t i = 0; i < used_; ++i) {
            uintptr_t value = Slot(i);
            if (value & 1)
                continue;
            Collectable* root = reinterpret_cast<Collectable*>(value);
            ++passRoots;
            // AddRefCollectable turns a root black, so it is no longer suspected and only leaves
            // the buffer.
            if (ColorOf(root) != Collectable::kPurple) {
                root->countWord_ &= ~Collectable::kBuffered;
                if (!root->IsInWorkList())
                    root->place_.rootIndex = Collectable::kNoRoot;
                continue;
            }
            if (!root->IsInWorkList())
                Append(root);
            for (Collectable* x = walked ? walked->link_.next : first_; x; x = x->link_.next) {
                walked = x;
                if (ColorOf(x) != Collectable::kGrey) {
                    SetColor(x, Collectable::kGrey);
                    x->VisitChildren(this, kCollectableMark);
                }
            }
        }
        freeHead_ = kNoFreeSlot;
        // No slot is needed any more: purple roots are in the work list, where Restore clears
        // kBuffered, and the others lost the bit above.
        used_ = 0;

        // Scan: a count left over means references from outside; such objects and everything
        // they reach are black again.
        for (Collectable* x = first_; x; x = x->link_.next) {
            // Take A and B pointing at each other, with one outside reference to A: counts 2 and 1
            // become 1 and 0 in marking. A is black and its visit raises B to 1, then B's visit
            // raises A back to 2. Without the outside reference both stay at 0 and turn white.
            if (x->GetRefCount() > 0) {
                SetColor(x, Collectable::kBlack);
                scanPosition_ = x;
                x->VisitChildren(this, kCollectableScan);
            } else if (ColorOf(x) != Collectable::kBlack || !(x->countWord_ & Collectable::kReleasePending)) {
                SetColor(x, Collectable::kWhite);
            }
            // A dead object queued after the marking (black, release pending) was never marked:
            // the next step releases its children before freeing it.
        }
        scanPosition_ = nullptr;

        // Collect. Objects leave the list one by one, so releases made here can append.
        uint32_t passFreed = 0;
        while (first_) {
            Collectable* x = PopFront();
            if (ColorOf(x) == Collectable::kWhite) {
                // Children are not released: marking already took this object's references off
                // their counts, and only black parents put theirs back.
                Free(x);
                ++passFreed;
                continue;
            }
            // Destroy, Release and AddRoot below expect an unlisted object with its collector
            // pointer back.
            Restore(x);
            if (x->countWord_ & Collectable::kReleasePending) {
                x->countWord_ &= ~Collectable::kReleasePending;
                if (x->GetRefCount() == 0)
                    Destroy(x);
                else
                    Release(x);
            } else if (ColorOf(x) == Collectable::kPurple) {
                AddRoot(x);
            }
        }
        running_ = false;
        ResetList();
        totalRoots += passRoots;
        totalFreed += passFreed;
    } while (used_ > 0);

    if (stats) {
        stats->roots = totalRoots;
        // One root can free a whole ring, so the figure is capped: 1 root and 3 freed objects
        // report 1.
        stats->freed = totalFreed < totalRoots ? totalFreed : totalRoots;
        if (stats->listener)
            stats->listener->OnCollected(stats->roots, stats->freed);
    }
    return true;
}

} // namespace Rediduduv
