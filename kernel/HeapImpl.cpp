// Heap operations: locking around the engine, owner lookup from an address, the child tree,
// reference counts, limits and statistics.
#include "kernel/HeapImpl.h"

#include <cstring>
#include <functional>
#include <thread>

#include "kernel/HeapRoot.h"
#include "kernel/Log.h"
#include "kernel/Stat.h"
#include "kernel/StatBag.h"
#include "kernel/SysAllocator.h"

namespace Rediduduv {

// Puts locks around the allocation engine and sends each block to the heap that owns it, which
// need not be the heap the call was made on. A page descriptor names the owner of a small block;
// other addresses are looked up among the root's large headers. Heaps form a tree in which a child
// holds a reference on its parent, so releasing the last child can release the parent too. Locks
// are taken parent heap first, then child, and the root lock last.
HeapImpl::HeapImpl(HeapRoot* root, const char* name, size_t blockSize, const HeapDesc& desc, HeapImpl* parent)
    : prev_(reinterpret_cast<HeapImpl*>(kUnlinked)), next_(reinterpret_cast<HeapImpl*>(kUnlinked)),
      blockSize_(blockSize), desc_(desc), parent_(parent), name_(name),
      threadSafe_((desc.flags & HeapDesc::kSingleThreaded) == 0),
      debugInfo_((desc.flags & HeapDesc::kNoDebugInfo) == 0), root_(root) {
    engine_.Init(root, this, desc.minAlign, desc.limit);
}

HeapImpl::~HeapImpl() = default;

Heap* HeapImpl::CreateHeap(const char* name, const HeapDesc& desc) {
    HeapImpl* child;
    {
        ScopedLock rootLock(&root_->RootLock());
        child = root_->CreateHeap(name, desc, this);
        if (child)
            ++refCount_;
    }
    // Linked only after the root lock is dropped. LinkChild takes this heap's lock, and Release
    // takes a heap lock before the root lock; nesting them the other way round here could
    // deadlock.
    if (child)
        LinkChild(child);
    return child;
}

void HeapImpl::LinkChild(HeapImpl* child) {
    HeapLockScope lock(lock_);
    child->next_ = nullptr;
    child->prev_ = lastChild_;
    if (lastChild_)
        lastChild_->next_ = child;
    else
        firstChild_ = child;
    lastChild_ = child;
}

// Called on the parent, with its lock held by the caller.
void HeapImpl::UnlinkChild(HeapImpl* child) {
    if (child->prev_)
        child->prev_->next_ = child->next_;
    else
        firstChild_ = child->next_;
    if (child->next_)
        child->next_->prev_ = child->prev_;
    else
        lastChild_ = child->prev_;
    // Null already means first or last in the list, so a heap in no list carries a separate mark.
    child->prev_ = child->next_ = reinterpret_cast<HeapImpl*>(kUnlinked);
}

void HeapImpl::SetLimitHandler(LimitHandler* handler) {
    HeapLockScope lock(lock_);
    engine_.SetLimitHandler(handler);
}

void HeapImpl::SetLimit(size_t bytes) {
    HeapLockScope lock(lock_);
    size_t current = engine_.Limit();
    // A lowered limit stops at what the heap already occupies: with limit 1000 and footprint 800,
    // a request for 500 sets 800, while 900 is taken as it is. With a current limit of zero the
    // value is not adjusted.
    if (current && bytes < current && bytes < engine_.Footprint())
        bytes = engine_.Footprint();
    engine_.SetLimit(bytes);
    desc_.limit = bytes;
}

void HeapImpl::AddRef() {
    ScopedLock rootLock(&root_->RootLock());
    ++refCount_;
}

void HeapImpl::Release() {
    // Kept in a local because this heap may be gone after DestroyHeap, and the last step still
    // needs its parent.
    HeapImpl* parent = parent_;
    // A heap without a parent is only counted down here, never destroyed.
    if (!parent) {
        ScopedLock rootLock(&root_->RootLock());
        --refCount_;
        return;
    }
    bool destroyed = false;
    {
        // Keeps the statistics walks, which hold the parent's lock, away from the child list while
        // this heap leaves it.
        HeapLockScope parentLock(parent->lock_);
        ScopedLock rootLock(&root_->RootLock());
        if (--refCount_ == 0) {
            ReportLeaks();
            parent->UnlinkChild(this);
            root_->DestroyHeap(this);
            destroyed = true;
        }
    }
    // Gives back the reference CreateHeap took for this child. It runs after the locks are
    // released, because the parent may now be destroyed along with its own lock, and so on up the
    // tree.
    if (destroyed)
        parent->Release();
}

void* HeapImpl::LockedAlloc(size_t size) {
    // Heaps created with kSingleThreaded enter the engine without the lock, so their callers must
    // keep them to one thread.
    if (!threadSafe_)
        return engine_.Alloc(size, false);
    lock_.Enter();
    void* block = engine_.Alloc(size, false);
    lock_.Leave();
    return block;
}

void* HeapImpl::LockedAllocAligned(size_t size, size_t alignment) {
    if (!threadSafe_)
        return engine_.AllocAligned(size, alignment, false);
    lock_.Enter();
    void* block = engine_.AllocAligned(size, alignment, false);
    lock_.Leave();
    return block;
}

// The bias owner of the heap lock takes a waiting block without any call; the rest (other
// threads, other sizes, empty lists, single-threaded heaps) runs the full path.
void* HeapImpl::Alloc(size_t size, const AllocInfo*) {
    if (lock_.EnterBiased()) {
        // Null here does not mean the memory is exhausted. The biased hold ends before the test,
        // and the full path then takes the lock afresh.
        void* block = engine_.TryAllocQuick(size);
        lock_.LeaveBiased();
        if (block)
            return block;
    }
    return AllocLocked(size);
}

void* HeapImpl::AllocLocked(size_t size) {
    return LockedAlloc(size);
}

void* HeapImpl::AllocAligned(size_t size, size_t alignment, const AllocInfo*) {
    return LockedAllocAligned(size, alignment);
}

// The root lock is dropped before the owner and header are used, so they stay good only while the
// caller keeps the block allocated. The header is stored even when it is null.
HeapImpl* HeapImpl::OwnerOfLarge(const void* address, LargeHeader** header) {
    ScopedLock rootLock(&root_->RootLock());
    LargeHeader* found = root_->FindLargeHeader(address);
    if (header)
        *header = found;
    return found ? found->Owner() : nullptr;
}

// As Alloc: the bias owner puts a page block to wait without any call.
void HeapImpl::Free(void* block) {
    PageDescriptor* page = block ? root_->PageOf(block) : nullptr;
    if (page) {
        HeapImpl* owner = page->heap;
        // A block set by ReleaseOnFree skips the quick way, because freeing it must also release
        // its heap.
        if (block != owner->releaseOnFree_ && owner->lock_.EnterBiased()) {
            bool done = owner->engine_.TryFreeQuick(page, block);
            owner->lock_.LeaveBiased();
            if (done)
                return;
        }
    }
    FreeLocked(block, page);
}

void HeapImpl::FreeLocked(void* block, PageDescriptor* page) {
    if (!block)
        return;
    if (!page) {
        FreeLarge(block);
        return;
    }
    HeapImpl* owner = page->heap;
    // Decided before the block is freed. The release itself waits until the heap's lock is left,
    // since it takes the parent's lock and may destroy this heap, lock included.
    bool releaseHeap = block == owner->releaseOnFree_;
    owner->EnterIfThreadSafe();
    owner->engine_.FreePageBlock(page, block, false);
    owner->LeaveIfThreadSafe();
    if (releaseHeap)
        owner->Release();
}

void HeapImpl::FreeLarge(void* block) {
    LargeHeader* header;
    HeapImpl* owner = OwnerOfLarge(block, &header);
    // The lookup can yield a header whose block starts elsewhere, for example for a pointer into
    // the middle of a large block. Only the exact start is accepted; anything else is logged and
    // left alone.
    if (!owner || header->Block() != block) {
        Log::LogError(GetGlobalLog(), "Heap: freeing %p, which no heap holds", block);
        return;
    }
    bool releaseHeap = block == owner->releaseOnFree_;
    owner->EnterIfThreadSafe();
    {
        // The lookup's root lock was released first, so the heap lock can come before it here as
        // everywhere else.
        ScopedLock rootLock(&root_->RootLock());
        owner->engine_.FreeLargeBlock(header, block);
    }
    owner->LeaveIfThreadSafe();
    if (releaseHeap)
        owner->Release();
}

void* HeapImpl::Realloc(void* block, size_t newSize) {
    // Unlike the C library's realloc, a null block yields null and allocates nothing.
    if (!block)
        return nullptr;
    if (PageDescriptor* page = root_->PageOf(block)) {
        HeapImpl* owner = page->heap;
        owner->EnterIfThreadSafe();
        // Resizing within the page needs only the owner's lock; the root lock is added just for
        // the move when that gives no result.
        void* result = owner->engine_.ReallocInPage(page, block, newSize);
        if (!result) {
            ScopedLock rootLock(&root_->RootLock());
            result = owner->engine_.ReallocMove(page, block, newSize, true);
        }
        owner->LeaveIfThreadSafe();
        return result;
    }
    LargeHeader* header;
    HeapImpl* owner = OwnerOfLarge(block, &header);
    if (!owner || header->Block() != block) {
        Log::LogError(GetGlobalLog(), "Heap: reallocating %p, which no heap holds", block);
        return nullptr;
    }
    owner->EnterIfThreadSafe();
    void* result;
    {
        ScopedLock rootLock(&root_->RootLock());
        result = owner->engine_.ReallocLarge(header, block, newSize);
    }
    owner->LeaveIfThreadSafe();
    return result;
}

HeapImpl* HeapImpl::OwnerOf(const void* address) {
    if (!address)
        return nullptr;
    if (PageDescriptor* page = root_->PageOf(address))
        return page->heap;
    return OwnerOfLarge(address, nullptr);
}

void* HeapImpl::AllocNearAligned(const void* address, size_t size, size_t alignment, const AllocInfo*) {
    HeapImpl* owner = OwnerOf(address);
    // An address no heap holds, null included, falls back to the heap the call was made on.
    return (owner ? owner : this)->LockedAllocAligned(size, alignment);
}

void* HeapImpl::AllocNear(const void* address, size_t size, const AllocInfo*) {
    HeapImpl* owner = OwnerOf(address);
    return (owner ? owner : this)->LockedAlloc(size);
}

Heap* HeapImpl::HeapOfAddress(const void* address) {
    return OwnerOf(address);
}

size_t HeapImpl::UsableSize(const void* block) {
    if (!block)
        return 0;
    // Page blocks are counted in units of 16 bytes, so 3 units give 48.
    if (PageDescriptor* page = root_->PageOf(block))
        return HeapEngine::PageBlockUnits(page, block) << 4;
    ScopedLock rootLock(&root_->RootLock());
    LargeHeader* header = root_->FindLargeHeader(block);
    if (!header)
        return 0;
    // A large block's header lies behind its memory, so the distance between them is the usable
    // size: a block at 0x10000 with its header at 0x18000 has 32768 bytes.
    return size_t(reinterpret_cast<const char*>(header) - static_cast<const char*>(block));
}

void* HeapImpl::AllocDirect(size_t size) {
    ScopedLock rootLock(&root_->RootLock());
    return root_->Sys()->Alloc(size, 8);
}

// The size is not stored with the block, so the caller must pass the one it gave AllocDirect.
void HeapImpl::FreeDirect(void* block, size_t size) {
    if (!block)
        return;
    ScopedLock rootLock(&root_->RootLock());
    root_->Sys()->Free(block, size, 8);
}

bool HeapImpl::CollectStats(StatBag* bag) {
    HeapLockScope lock(lock_);
    size_t own = engine_.Footprint();
    bag->AddStat(kStatHeapLocalFootprint, own);
    bag->AddStat(kStatHeapLocalUsedSpace, engine_.UsedSpace());
    // Reported as zero so that the bag still has an entry for these ids.
    for (uint32_t id : {kStatHeapGranularity, kStatHeapReserve, kStatHeapBookkeeping, kStatHeapSegments,
                        kStatHeapDynamicGranularity, kStatHeapSysDirectSpace})
        bag->AddStat(id, uint64_t(0));
    size_t children = 0;
    size_t childFootprint = 0;
    for (HeapImpl* child = firstChild_; child; child = child->next_) {
        // Skips the child together with its descendants. With 100 bytes of its own, a child of 40
        // and an excluded child of 60, the heap reports one child, a child footprint of 40 and a
        // total of 140.
        if (child->desc_.flags & HeapDesc::kExcludeFromTotals)
            continue;
        ++children;
        childFootprint += child->TotalFootprint();
    }
    if (children) {
        bag->AddStat(kStatHeapChildHeaps, children);
        bag->AddStat(kStatHeapChildFootprint, childFootprint);
    }
    bag->AddStat(kStatHeapTotalFootprint, own + childFootprint);
    return true;
}

size_t HeapImpl::Footprint() {
    HeapLockScope lock(lock_);
    return engine_.Footprint();
}

size_t HeapImpl::UsedSpace() {
    HeapLockScope lock(lock_);
    return engine_.UsedSpace();
}

// Recurses with the locks held from this heap down to the one being summed, always parent before
// child. An excluded heap adds nothing itself, but its children still count: 100 excluded bytes
// with a child of 40 give 40.
size_t HeapImpl::TotalFootprint() {
    HeapLockScope lock(lock_);
    size_t total = (desc_.flags & HeapDesc::kExcludeFromTotals) ? 0 : engine_.Footprint();
    for (HeapImpl* child = firstChild_; child; child = child->next_)
        total += child->TotalFootprint();
    return total;
}

size_t HeapImpl::TotalUsedSpace() {
    HeapLockScope lock(lock_);
    size_t total = (desc_.flags & HeapDesc::kExcludeFromTotals) ? 0 : engine_.UsedSpace();
    for (HeapImpl* child = firstChild_; child; child = child->next_)
        total += child->TotalUsedSpace();
    return total;
}

void HeapImpl::CollectRootStats(RootStats* record) {
    // Zeroed first because SumExcluded only adds to these two fields.
    record->excludedFootprint = 0;
    record->excludedUsedSpace = 0;
    SumExcluded(record);
    record->debugFootprint = 0;
    record->debugUsedSpace = 0;
    // TotalFootprint leaves out the excluded heaps and SumExcluded counts just those, so the sum
    // covers the whole tree: 100 normal and 30 excluded bytes give 130. The walks lock separately,
    // so the figures can drift apart while other threads allocate.
    record->footprint = TotalFootprint() + record->excludedFootprint + record->debugFootprint;
    record->usedSpace = TotalUsedSpace() + record->excludedUsedSpace + record->debugFootprint;
    record->pageMapFootprint = 0;
    record->pageMapUsedSpace = 0;
    record->bookkeepingFootprint = 0;
    record->bookkeepingUsedSpace = 0;
}

void HeapImpl::SumExcluded(RootStats* record) {
    HeapLockScope lock(lock_);
    if (desc_.flags & HeapDesc::kExcludeFromTotals) {
        record->excludedFootprint += engine_.Footprint();
        record->excludedUsedSpace += engine_.UsedSpace();
    }
    for (HeapImpl* child = firstChild_; child; child = child->next_)
        child->SumExcluded(record);
}

// Destroys the subtree from the leaves up without locks, reference counts or repair of the
// parent's child list, so no other thread may be using these heaps.
void HeapImpl::DestroyItself() {
    for (HeapImpl* child = firstChild_; child;) {
        // Read before the child is destroyed, since its links go with it.
        HeapImpl* next = child->next_;
        child->DestroyItself();
        child = next;
    }
    root_->DestroyHeap(this);
}

bool HeapImpl::ReportLeaks() {
    return false;
}

void HeapImpl::ReleaseOnFree(void* block) {
    // One block at a time: a later call replaces the earlier one. When that block is freed,
    // FreeLocked or FreeLarge also drops one reference of this heap.
    releaseOnFree_ = block;
}

void HeapImpl::RecordOwnerThread() {
    // A thread id has no portable numeric value, so its hash is kept; two threads could in
    // principle share one.
    ownerThread_ = uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

} // namespace Rediduduv
