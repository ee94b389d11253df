// Trial deletion over buffered roots: gray lowers the counts that references inside the marked
// subgraph explain, scan restores them from whatever is still held from outside, and what stays
// white is garbage. Dead objects' slots are tagged before destruction, so their destructors
// release nothing the collection already accounted for.
#include "as3/vm/gc/GCCollector.h"

#include <algorithm>

#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/object/StringManager.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// A slot may carry kGCPtrTag from TagChild, which tags null slots too, so the visitors untag
// through here before they compare with null.
GCObject* ChildOf(GCObject** slot) {
    return UntagGCPointer(*slot);
}

} // namespace

// GCObject --------------------------------------------------------------------------------------

GCObject::~GCObject() {
    if (refWord_ & kHasWeakProxy) {
        if (GCCollector* collector = GetCollector())
            collector->ClearWeakProxy(this);
    }
}

// Runs after the caller has lowered the count. A count above zero makes the object a candidate
// cycle root, since the dropped reference may have been the last one from outside a cycle. A zero
// count finalizes and then frees it.
void GCObject::ReleaseInternal(GCObject* object) {
    uint32_t word = object->refWord_;
    if (word & kCountMask) {
        if (object->GetColor() == kPurple)
            return;
        // The links are in use by a list, so the colour alone records the drop. The mark step
        // meets a buffered object as a purple root, and the collect step pushes a purple work list
        // node as a root for the next pass.
        if (word & (kBuffered | kOnWorkList)) {
            object->SetColor(kPurple);
            return;
        }
        // A given-up object counted again is no cycle root: its links belong to the free queue.
        if (word & kFreeDeferred)
            return;
        // While roots are being marked, the lists being emptied take no new candidates from here.
        GCCollector* collector = object->GetCollector();
        if (collector->flags_ & GCCollector::kFlagScanningRoots)
            return;
        collector->PushRoot(object);
        return;
    }
    if (word & kHasFinalizer) {
        // Once only; a finalizer that takes a new reference keeps the object alive.
        object->refWord_ &= ~kHasFinalizer;
        object->Finalize();
        if (object->refWord_ & kCountMask)
            return;
    }
    // The running pass still walks through this node's links. The collect step unlinks it, clears
    // the flag and calls ReleaseInternal again if it has not turned white.
    if (object->refWord_ & kOnWorkList) {
        object->refWord_ |= kFreeDeferred;
        return;
    }
    // Already given up (its destructor, or one before it in the queue, counted it for a while).
    if (object->refWord_ & kFreeDeferred)
        return;
    Free(object);
}

// Root lists, the work list and the free queue share next_ and prev_, so the object must leave its
// list before it can be queued.
void GCObject::Free(GCObject* object) {
    GCCollector* collector = object->GetCollector();
    if (object->refWord_ & kOnWorkList)
        collector->UnlinkWork(object);
    else if (object->refWord_ & kBuffered)
        collector->RemoveRoot(object);
    object->SetColor(kBlack);
    // Given up: weak handles read it as gone from here on, also while it waits in the queue.
    object->refWord_ |= kFreeDeferred;
    // Frees that a destructor causes wait in a queue: a long chain of objects dies in a loop,
    // not in a recursion as deep as the chain.
    if (collector->freeing_) {
        // If A holds B and B holds C, deleting A queues B, the loop below deletes B, and that
        // queues C. The destructors run one after another and the stack stays flat.
        object->next_ = collector->freeQueue_;
        collector->freeQueue_ = object;
        return;
    }
    collector->freeing_ = true;
    object->DeleteThis();
    while (GCObject* queued = collector->freeQueue_) {
        // The head moves on before DeleteThis, because the destructor may push further objects
        // onto the same queue.
        collector->freeQueue_ = queued->next_;
        queued->next_ = nullptr;
        queued->DeleteThis();
    }
    collector->freeing_ = false;
}

void GCObject::CollectForAllocation(GCCollector* collector) {
    // A blocked call leaves allocationCollector_ armed, so a later allocation can still start the
    // collection. Disarming comes before Collect below because PushRoot may arm it again during
    // the run.
    if ((collector->flags_ & GCCollector::kFlagCollecting) || collector->freeing_ ||
        collector->policy_.suspend != 0)
        return;
    if (!collector->stress_) {
        // Armed by the young roots' bound: once.
        allocationCollector_ = nullptr;
        collector->Collect(0, false, nullptr);
        return;
    }
    collector->flags_ |= GCCollector::kFlagFullRequested;
    collector->Collect(2, false, nullptr);
}

WeakProxy* GCObject::GetWeakProxy() {
    return GetCollector()->GetWeakProxy(this);
}

// Lists -----------------------------------------------------------------------------------------

GCCollector::GCCollector() : sentinel_(this), cursor_(&sentinel_) {
    // The work list is a ring through the sentinel, so inserting and unlinking need no null
    // checks. The root lists end in null instead.
    sentinel_.next_ = &sentinel_;
    sentinel_.prev_ = &sentinel_;
    if (stressNewCollectors_)
        SetCollectOnEveryAllocation(true);
}

GCCollector::~GCCollector() {
    SetCollectOnEveryAllocation(false);
    flags_ |= kFlagFullRequested;
    Collect(2, false, nullptr);
    ReleaseDeferredChain();
    for (auto it = weakTable_.begin(); it != weakTable_.end(); ++it) {
        // Handles may outlive the collector. Proxies of objects that survived the last collection
        // lose their target, then the table's own reference is dropped.
        it->value->target = nullptr;
        it->value->Release();
    }
    weakTable_.Clear();
    // The last collection may have armed the bound again.
    SetCollectOnEveryAllocation(false);
}

// allocationCollector_ is one slot shared by all collectors: switching on takes it over, while
// switching off clears it only if it points to this collector.
void GCCollector::SetCollectOnEveryAllocation(bool on) {
    stress_ = on;
    if (on)
        GCObject::allocationCollector_ = this;
    else if (GCObject::allocationCollector_ == this)
        GCObject::allocationCollector_ = nullptr;
}

// The object must be on no list yet, since its links are overwritten without a check.
void GCCollector::PushList(RootList& list, GCObject* object) {
    object->prev_ = nullptr;
    object->next_ = list.head;
    if (list.head)
        list.head->prev_ = object;
    list.head = object;
    ++list.count;
    object->refWord_ |= GCObject::kBuffered;
}

// The list must not be empty: head is read without a test.
GCObject* GCCollector::PopList(RootList& list) {
    GCObject* object = list.head;
    list.head = object->next_;
    if (list.head)
        list.head->prev_ = nullptr;
    --list.count;
    object->next_ = object->prev_ = nullptr;
    object->refWord_ &= ~GCObject::kBuffered;
    return object;
}

void GCCollector::PushRoot(GCObject* object) {
    object->SetColor(GCObject::kPurple);
    RootList& list = roots_[object->GetGeneration()];
    PushList(list, object);
    // Collecting here would run in the middle of a release, so passing the bound in generation 0
    // just arms the next allocation. A collector that is already armed keeps its place.
    if (list.count > kYoungRootsBound && &list == &roots_[0] && !GCObject::allocationCollector_)
        GCObject::allocationCollector_ = this;
}

void GCCollector::RemoveRoot(GCObject* object) {
    uint32_t word = object->refWord_;
    if (!(word & GCObject::kBuffered) || (word & GCObject::kOnWorkList))
        return;
    // The list is looked up by the current generation, so an object's generation may change only
    // while it is off the root lists. Otherwise the wrong head and count would be updated.
    RootList& list = roots_[object->GetGeneration()];
    if (object->prev_)
        object->prev_->next_ = object->next_;
    else
        list.head = object->next_;
    if (object->next_)
        object->next_->prev_ = object->prev_;
    --list.count;
    object->refWord_ &= ~GCObject::kBuffered;
    object->next_ = object->prev_ = nullptr;
}

// Adds up the given generation and all younger ones, the same lists that a collection of that
// generation empties.
uint32_t GCCollector::GetRootCount(uint32_t generation) const {
    uint32_t sum = 0;
    for (uint32_t g = 0; g <= generation && g < kGenerations; ++g)
        sum += roots_[g].count;
    return sum;
}

// The cursor moves onto the new node, so successive inserts keep their order. While marking, it
// stays at the tail: root A with children B and C gives A, B, C, and a child D of B then lands
// after C. The walk thus needs no recursion.
void GCCollector::InsertAfterCursor(GCObject* object) {
    object->prev_ = cursor_;
    object->next_ = cursor_->next_;
    cursor_->next_->prev_ = object;
    cursor_->next_ = object;
    cursor_ = object;
    object->refWord_ |= GCObject::kOnWorkList;
}

// Leaves cursor_ alone: a caller that unlinks the cursor's node and goes on inserting must move
// the cursor first.
void GCCollector::UnlinkWork(GCObject* object) {
    object->prev_->next_ = object->next_;
    object->next_->prev_ = object->prev_;
    object->next_ = object->prev_ = nullptr;
    object->refWord_ &= ~GCObject::kOnWorkList;
}

// Unlike an insert, this leaves the cursor where it is, so the moved node is the next one the walk
// reaches, even if the walk had already passed it.
void GCCollector::MoveAfterCursor(GCObject* object) {
    if (object == cursor_ || cursor_->next_ == object)
        return;
    object->prev_->next_ = object->next_;
    object->next_->prev_ = object->prev_;
    object->prev_ = cursor_;
    object->next_ = cursor_->next_;
    cursor_->next_->prev_ = object;
    cursor_->next_ = object;
}

void GCCollector::AddToWorkList(GCObject* object) {
    uint32_t word = object->refWord_;
    if (word & GCObject::kOnWorkList)
        return;
    // A child that waits as a root itself is taken out of its root list, because both lists use
    // the same links. It is then handled as part of this subgraph and not popped again.
    if (word & GCObject::kBuffered)
        RemoveRoot(object);
    InsertAfterCursor(object);
}

// Resets just the sentinel and the cursor. Nodes still on the list would keep their links and
// kOnWorkList, so the list has to be empty already.
void GCCollector::ResetWorkList() {
    sentinel_.next_ = sentinel_.prev_ = &sentinel_;
    cursor_ = &sentinel_;
}

// Visitors --------------------------------------------------------------------------------------

// A pinned count is unknown, so trial deletion never lowers or raises it: such an object always
// looks held from outside.
void GCCollector::MarkGrayChild(GCCollector* collector, GCObject** slot) {
    GCObject* child = ChildOf(slot);
    if (!child)
        return;
    // The count sits in the low bits of refWord_, so lowering the word at zero would borrow from
    // the flags.
    if (!child->IsPinned() && child->GetRefCount() != 0)
        --child->refWord_;
    // Pinned children join the list as well: the scan has to visit them to restore the counts of
    // what they reference.
    collector->AddToWorkList(child);
}

void GCCollector::ScanBlackChild(GCCollector* collector, GCObject** slot) {
    GCObject* child = ChildOf(slot);
    if (!child)
        return;
    if (!child->IsPinned())
        ++child->refWord_;
    // The first reference from a live node turns the child black and moves it right behind the
    // cursor, so the scan visits it next and restores its children too. Further references just
    // raise the count, so the children of a black node are restored once.
    if (child->GetColor() != GCObject::kBlack) {
        child->SetColor(GCObject::kBlack);
        if (child->refWord_ & GCObject::kOnWorkList)
            collector->MoveAfterCursor(child);
    }
}

// Works like ScanBlackChild for what finalizable garbage reaches. The separate colour tells the
// walk which nodes still need their own children restored. A black child was handled by the scan
// and gets back just the count this parent's mark had taken.
void GCCollector::KeepAliveChild(GCCollector* collector, GCObject** slot) {
    GCObject* child = ChildOf(slot);
    if (!child)
        return;
    if (!child->IsPinned())
        ++child->refWord_;
    GCObject::Color color = child->GetColor();
    if (color != GCObject::kKeptAlive && color != GCObject::kBlack) {
        child->SetColor(GCObject::kKeptAlive);
        if (child->refWord_ & GCObject::kOnWorkList)
            collector->MoveAfterCursor(child);
    }
}

void GCCollector::TagChild(GCCollector*, GCObject** slot) {
    *slot = reinterpret_cast<GCObject*>(reinterpret_cast<uintptr_t>(*slot) | kGCPtrTag);
}

// Drops the one reference the slot stands for, without clearing the slot. A child that reaches
// zero is not freed on the spot but put on the work list with kFreeDeferred, for the collect step
// to finish.
void GCCollector::ReleaseChild(GCCollector* collector, GCObject** slot) {
    GCObject* child = ChildOf(slot);
    if (!child || child->GetRefCount() == 0 || child->IsPinned())
        return;
    --child->refWord_;
    if (child->GetRefCount() != 0) {
        GCObject::ReleaseInternal(child);
        return;
    }
    collector->RemoveRoot(child);
    child->refWord_ |= GCObject::kFreeDeferred;
    collector->AddToWorkList(child);
}

// Weak proxies ----------------------------------------------------------------------------------

WeakProxy* GCCollector::GetWeakProxy(GCObject* object) {
    if (object->refWord_ & GCObject::kHasWeakProxy) {
        // A repeated request returns the same proxy with one more reference for the caller, so an
        // object has a single proxy while its table entry exists.
        if (WeakProxy** found = weakTable_.Get(object)) {
            (*found)->AddRef();
            return *found;
        }
    }
    auto* proxy = static_cast<WeakProxy*>(Memory::AllocNear(object, sizeof(WeakProxy), kVMStatVM));
    if (!proxy)
        return nullptr;
    // This first count belongs to weakTable_ and is dropped by ClearWeakProxy or the collector's
    // destructor. The AddRef below is the caller's, so a new proxy leaves here with a count of 2.
    // Null is returned when the allocation or the table insert fails.
    proxy->count = 1;
    proxy->target = object;
    if (!weakTable_.Add(object, proxy)) {
        Memory::Free(proxy);
        return nullptr;
    }
    object->refWord_ |= GCObject::kHasWeakProxy;
    proxy->AddRef();
    return proxy;
}

void GCCollector::ClearWeakProxy(GCObject* object) {
    if (!(object->refWord_ & GCObject::kHasWeakProxy))
        return;
    object->refWord_ &= ~GCObject::kHasWeakProxy;
    int64_t i = weakTable_.FindIndex(object);
    if (i < 0)
        return;
    // The pointer is read before RemoveIndex drops its entry. Handles may keep the proxy alive
    // past the Release, so its target has to be null by then.
    WeakProxy* proxy = weakTable_.PayloadAt(i).value;
    weakTable_.RemoveIndex(i);
    proxy->target = nullptr;
    proxy->Release();
}

// Collection ------------------------------------------------------------------------------------

void GCCollector::DestroyGarbage(GCObject* object) {
    // Weak handles are cut first, so none leads to the object while its destructor runs. The slots
    // are tagged because the mark step already took these references: a child held by this object
    // and one outsider went from 2 to 1, and a second release would bring it to 0.
    ClearWeakProxy(object);
    object->VisitChildren(this, TagChild);
    object->DeleteThis();
}

// One round of mark, scan, keep, collect and finalize. The counters are added to, not set, so
// Collect can sum several passes. False means that no root was popped.
bool GCCollector::RunPass(uint32_t highest, bool promote, uint32_t* roots, uint32_t* scanned,
                          uint32_t* freed) {
    ResetWorkList();
    sentinel_.refWord_ |= GCObject::kOnWorkList;
    flags_ |= kFlagPassRunning | kFlagScanningRoots;

    // Mark.
    uint32_t popped = 0;
    for (uint32_t g = 0; g <= highest; ++g) {
        while (roots_[g].head) {
            GCObject* root = PopList(roots_[g]);
            ++popped;
            // Something recoloured this root after it was buffered, for example a scan that found
            // it live. Popping it is enough, though it still counts as processed.
            if (root->GetColor() != GCObject::kPurple)
                continue;
            // PushRoot files it under its own, older generation, a list this loop does not empty,
            // so the loop still ends.
            if (root->GetGeneration() > highest) {
                PushRoot(root);
                continue;
            }
            AddToWorkList(root);
            for (GCObject* node = root; node != &sentinel_;) {
                // Older objects are not traced in this pass but become roots of their own
                // generation. The count that marking took stays lowered: a live parent raises it
                // again in the scan, and a dead parent has thereby released it.
                if (node->GetGeneration() > highest) {
                    GCObject* next = node->next_;
                    if (cursor_ == node)
                        cursor_ = node->prev_;
                    UnlinkWork(node);
                    if (node->refWord_ & GCObject::kBuffered)
                        node->SetColor(GCObject::kPurple);
                    else
                        PushRoot(node);
                    node = next;
                    continue;
                }
                // Turning gray before the visit makes a node subtract its references once, even
                // when it references itself.
                if (node->GetColor() != GCObject::kGray) {
                    node->SetColor(GCObject::kGray);
                    node->VisitChildren(this, MarkGrayChild);
                }
                node = node->next_;
            }
        }
    }
    flags_ &= ~kFlagScanningRoots;
    *roots += popped;
    if (popped == 0) {
        ResetWorkList();
        sentinel_.refWord_ &= ~GCObject::kOnWorkList;
        flags_ &= ~kFlagPassRunning;
        return false;
    }

    // Scan.
    bool whiteFinalizer = false;
    // Take A and B that reference each other, with B also held from outside: counts 1 and 2.
    // Marking leaves 0 and 1. A is visited first and turns white. B turns black, raises A to 1 and
    // moves it behind itself. A is then visited again, turns black and raises B back to 2.
    for (GCObject* node = sentinel_.next_; node != &sentinel_; node = node->next_) {
        ++*scanned;
        if (node->GetRefCount() == 0) {
            node->SetColor(GCObject::kWhite);
            // A node seen white here may still turn black later in the walk. The flag then costs
            // one extra walk, which tests the colours afresh.
            if (node->refWord_ & GCObject::kHasFinalizer)
                whiteFinalizer = true;
        } else {
            node->SetColor(GCObject::kBlack);
            cursor_ = node;
            node->VisitChildren(this, ScanBlackChild);
        }
    }

    // Keep finalizable garbage and everything it reaches for one more round.
    if (whiteFinalizer) {
        cursor_ = &sentinel_;
        for (GCObject* node = sentinel_.next_; node != &sentinel_; node = node->next_) {
            GCObject::Color color = node->GetColor();
            // Garbage with a finalizer is finalized in this pass even when other such garbage
            // reaches it (colour 5): finalizing one object a pass would take a pass per object,
            // each over everything they reach (a quit after a thousand loaded movies, whose ABC
            // files all reach each other, took minutes).
            const uint32_t word = node->refWord_;
            bool finalizable = (color == GCObject::kWhite || color == GCObject::kKeptAlive) &&
                               (word & GCObject::kHasFinalizer) && !(word & GCObject::kFinalizePending);
            if (finalizable || color == GCObject::kKeptAlive) {
                // Black keeps the node out of the destruction below, and the visit gives its
                // children back the counts that marking took.
                node->SetColor(GCObject::kBlack);
                cursor_ = node;
                node->VisitChildren(this, KeepAliveChild);
                if (finalizable)
                    node->refWord_ |= GCObject::kFinalizePending;
            }
        }
    }

    // Collect.
    cursor_ = &sentinel_;
    for (GCObject* node = sentinel_.next_; node != &sentinel_;) {
        // Unlinking clears the node's links, so the next node is read first. It stays valid while
        // destructors run, because releasing the last reference to a work list node just sets
        // kFreeDeferred.
        GCObject* next = node->next_;
        uint32_t word = node->refWord_;
        if (node->GetColor() == GCObject::kWhite) {
            // Such a node stays linked, so once this loop ends the list holds what the final loop
            // destroys.
            if (!(word & GCObject::kDestroyLast)) {
                UnlinkWork(node);
                DestroyGarbage(node);
                ++*freed;
            }
            node = next;
            continue;
        }
        // The node is on the work list and not on a root list here, so its generation can change.
        // A PushRoot below then files it under the new one.
        if (promote && node->GetGeneration() < 2)
            node->SetGeneration(node->GetGeneration() + 1);
        // This must come before ReleaseInternal, which would otherwise see kOnWorkList and put the
        // release off again.
        UnlinkWork(node);
        if (word & GCObject::kFreeDeferred) {
            node->refWord_ &= ~GCObject::kFreeDeferred;
            GCObject::ReleaseInternal(node);
        } else if (word & GCObject::kFinalizePending) {
            PushList(finalization_, node);
        } else if (node->GetColor() == GCObject::kPurple && !(word & GCObject::kBuffered)) {
            PushRoot(node);
        }
        node = next;
    }
    // What dies last (traits after their instances).
    while (sentinel_.next_ != &sentinel_) {
        GCObject* node = sentinel_.next_;
        UnlinkWork(node);
        DestroyGarbage(node);
        ++*freed;
    }
    ResetWorkList();
    sentinel_.refWord_ &= ~GCObject::kOnWorkList;
    flags_ &= ~kFlagPassRunning;

    if (whiteFinalizer) {
        // The finalizers run after the work list is empty and the pass flag is off, so their
        // releases are handled the normal way. kFlagCollecting is still set and turns away a
        // nested Collect.
        while (finalization_.head) {
            GCObject* object = PopList(finalization_);
            if (!(object->refWord_ & GCObject::kFinalizePending))
                continue; // it was referenced again meanwhile
            object->refWord_ &= ~(GCObject::kFinalizePending | GCObject::kHasFinalizer);
            // The extra count keeps the object above zero while Finalize takes and drops
            // references. It is taken back by a plain decrement, which starts no release.
            ++object->refWord_;
            object->Finalize();
            --object->refWord_;
            // The object must leave its root list before SetGeneration, because RemoveRoot finds
            // the list by generation.
            if ((object->refWord_ & GCObject::kBuffered) && !(object->refWord_ & GCObject::kOnWorkList))
                RemoveRoot(object);
            object->SetColor(GCObject::kBlack);
            object->SetGeneration(0);
            // As a young root it is judged again by the next pass. If nothing holds it by then, it
            // turns white and, with its finalizer bit gone, is destroyed.
            PushRoot(object);
        }
    }
    return true;
}

bool GCCollector::Collect(uint32_t highest, bool promote, GCStats* stats) {
    flags_ &= ~kFlagDeferredRan;
    // A call from inside a running collection does nothing but zero the counters, so the caller
    // never reads unset values.
    if (flags_ & kFlagCollecting) {
        if (stats) {
            stats->rootsProcessed = stats->objectsCollected = stats->nodesScanned = 0;
            stats->objectsFreed = stats->generations = 0;
        }
        return false;
    }
    flags_ |= kFlagCollecting;
    if (flags_ & kFlagFullRequested) {
        highest = 2;
        promote = false;
    }
    if (highest > 2)
        highest = 2;
    highest_ = highest;

    uint32_t roots = 0, scanned = 0, freed = 0;
    for (;;) {
        if (!RunPass(highest, promote, &roots, &scanned, &freed))
            break;
        // Survivors rise at most one generation per call, however many passes follow.
        promote = false;
        // A pass can leave new roots, such as objects just finalized or released during
        // destruction, so passes repeat until the collected generations have none.
        bool more = false;
        for (uint32_t g = 0; g <= highest; ++g)
            more = more || roots_[g].head != nullptr;
        if (!more)
            break;
    }

    if (stats) {
        stats->rootsProcessed = roots;
        // Capped by the roots, so the policy can compare it with root counts: 3 roots that free 50
        // objects count as 3, and 40 roots that free 2 objects count as 2.
        stats->objectsCollected = std::min(roots, freed);
        stats->nodesScanned = scanned;
        stats->objectsFreed = freed;
        stats->generations = highest + 1;
        if (stats->listener) {
            stats->listener->RootsProcessed(roots);
            stats->listener->ObjectsCollected(stats->objectsCollected);
        }
    }
    // The flags go first, so that what the deferred releases set off is treated as outside a
    // collection.
    flags_ &= ~(kFlagCollecting | kFlagFullRequested);
    if (deferred_) {
        ReleaseDeferredChain();
        flags_ |= kFlagDeferredRan;
    }
    // Strings die by their counts, but their pages stay with the pool until it gives them back.
    if (vm_)
        vm_->GetStringManager().GetPool()->Trim();
    return true;
}

void GCCollector::DeferRelease(GCDeferredRelease* item) {
    if (!item)
        return;
    // The chain holds its own reference until ReleaseDeferredChain drops it. Outside a collection
    // that happens before this method returns.
    item->AddRef();
    item->deferredNext = deferred_;
    deferred_ = item;
    if (!(flags_ & kFlagCollecting))
        ReleaseDeferredChain();
}

void GCCollector::ReleaseDeferredChain() {
    // The chain is detached first, so an item deferred by one of these releases starts a new chain
    // and does not disturb this walk.
    GCDeferredRelease* item = deferred_;
    deferred_ = nullptr;
    while (item) {
        GCDeferredRelease* next = item->deferredNext;
        item->deferredNext = nullptr;
        item->Release();
        item = next;
    }
}

// Policy ----------------------------------------------------------------------------------------

void GCCollector::ChooseGeneration(uint32_t n, uint32_t* generation, bool* promote) const {
    *generation = 0;
    *promote = false;
    // Zero is divisible by every period and would otherwise make the first run a full, promoting
    // one.
    if (n == 0)
        return;
    // The full period is tested first and wins a tie. With periods of 5, 5 and 10 for promotion,
    // middle and full, run 5 takes generation 1 and run 10 generation 2, both with promotion,
    // while run 7 takes generation 0 without it.
    if (policy_.fullPeriod && n % policy_.fullPeriod == 0)
        *generation = 2;
    else if (policy_.middlePeriod && n % policy_.middlePeriod == 0)
        *generation = 1;
    *promote = policy_.promotionPeriod && n % policy_.promotionPeriod == 0;
}

void GCCollector::AdvanceFrame(uint32_t* frameCounter, uint32_t* collectionId, GCListener* listener) {
    Policy& p = policy_;
    // The caller's id is out of date when a collection ran since its last call. It takes over the
    // new id and starts counting again without a check.
    if (*collectionId != p.lastCollectionId) {
        *collectionId = p.lastCollectionId;
        *frameCounter = 1;
        return;
    }
    // A caller behind the shared count just catches up by one, so several callers do not each
    // advance it in the same round. With a shared count of 3, a caller at 1 returns twice, and its
    // third call does the check and moves both to 4.
    if (*frameCounter < p.framesSinceCollection) {
        ++*frameCounter;
        return;
    }
    uint32_t generation;
    bool promote;
    ChooseGeneration(p.collectionCounter, &generation, &promote);
    uint32_t roots = GetRootCount(generation);
    ++p.checkCounter;
    ++p.framesSinceCollection;
    p.peak = std::max(p.peak, roots);

    // The threshold can grow above its base, so the frame budget offers a second way in: after
    // enough frames, exceeding the base is sufficient. A base or budget of 0 switches off its own
    // trigger.
    bool byThreshold = p.baseThreshold != 0 && roots > p.threshold;
    bool byBudget = p.frameBudget != 0 && p.framesSinceCollection >= p.frameBudget && roots > p.baseThreshold;
    if (p.suspend == 0 && (byThreshold || byBudget)) {
        GCStats stats;
        stats.listener = listener;
        Collect(generation, promote, &stats);
        ++p.collectionCounter;
        uint32_t collected = stats.objectsCollected;
        if (collected > p.baseThreshold) {
            p.peak = roots;
            p.threshold = p.baseThreshold;
        }
        // Roots that survived raise the threshold, so they do not set off a run at every check.
        // With a base and threshold of 1000, 3000 roots and 500 collected, it becomes 2500.
        if (roots > collected)
            p.threshold = std::max(roots - collected, p.threshold);
        uint32_t decayed = uint32_t(double(p.threshold) * 0.7);
        if (p.peak < decayed)
            p.threshold = decayed;
        // The check counter rose above, so this id is new and tells other callers that a
        // collection took place.
        p.lastCollectionId = p.checkCounter;
        p.framesSinceCollection = 0;
        p.peakAtLastCollection = p.peak;
        p.lastCollected = collected;
    }
    p.lastRootCount = roots;
    *frameCounter = p.framesSinceCollection;
    *collectionId = p.lastCollectionId;
}

void GCCollector::ForceCollect(GCListener* listener, uint32_t flags) {
    Policy& p = policy_;
    if (p.suspend != 0)
        return;
    uint32_t generation;
    bool promote;
    ChooseGeneration(p.collectionCounter, &generation, &promote);
    // A full request overrides the generation bits and advances the run counter, which the partial
    // requests leave alone. With none of these bits set, the regular choice by run counter stands.
    if (flags & (kForceFull1 | kForceFull2)) {
        flags_ |= kFlagFullRequested;
        generation = 2;
        ++p.collectionCounter;
    } else if (flags & (kForceGen2 | kForceGen1 | kForceGen0)) {
        generation = (flags & kForceGen2) ? 2 : (flags & kForceGen1) ? 1 : 0;
        promote = false;
    }
    uint32_t roots = GetRootCount(generation);
    GCStats stats;
    stats.listener = listener;
    Collect(generation, promote, &stats);
    p.framesSinceCollection = 0;
    p.peak = std::max(p.peak, roots);
    p.lastRootCount = roots;
    // Deferred releases ran after the passes were over and may have left new roots, so a
    // generation 0 request is recorded in place of the low three bits.
    if (flags_ & kFlagDeferredRan)
        p.pendingForced = (flags & ~7u) | kForceGen0;
}

void GCCollector::SetParams(int32_t frameBudget, int32_t rootsThreshold, int32_t promotionPeriod,
                            int32_t middlePeriod, int32_t fullPeriod) {
    // A budget of -1 becomes 0, which turns the frame trigger off. The line below also discards a
    // threshold raised by earlier collections.
    policy_.frameBudget = frameBudget == -1 ? 0 : uint32_t(frameBudget);
    policy_.threshold = policy_.baseThreshold = rootsThreshold == -1 ? 1000 : uint32_t(rootsThreshold);
    // The periods divide the run counters: anything below 1 takes the default.
    policy_.promotionPeriod = promotionPeriod < 1 ? 5 : uint32_t(promotionPeriod);
    policy_.middlePeriod = middlePeriod < 1 ? 5 : uint32_t(middlePeriod);
    policy_.fullPeriod = fullPeriod < 1 ? 10 : uint32_t(fullPeriod);
}

} // namespace AS3
} // namespace Rediduduv
