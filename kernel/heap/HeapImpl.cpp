// Heap operations: locking around the engine, owner lookup from an address, the child tree,
// reference counts, limits and statistics.
#include "kernel/heap/HeapImpl.h"

#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "kernel/heap/HeapRoot.h"
#include "kernel/heap/Memory.h"
#include "kernel/heap/SysAllocator.h"
#include "kernel/log/Log.h"
#include "kernel/log/Stat.h"
#include "kernel/log/StatBag.h"

namespace Rediduduv {

namespace {

// Serves allocations from the calling thread's arena or the heap's first one, and finds the heap
// that owns a block from its address, so free and reallocate work on whichever heap of the root
// they are called. Small requests first try a quick list under the lock's bias and fall back to
// the full path, which enters the arena's lock. With a quarantine on the root, freed blocks are
// held there first and reach their engine later through the plain free path. Nested locks are
// taken in one order: parent heap, child heap, root lock, with the registry lock last. A child
// holds a reference on its parent, so releasing the last one can climb the tree.
constexpr size_t kArenaAlign = 64;

// Counters start at 0 and users add 1 to the fetched value, so the first serial and the first
// token are 1. That keeps 0 free to mean an unowned arena, a thread without a token and an empty
// cache entry.
std::atomic<uint64_t> heapImplSerials{0};
std::atomic<uint64_t> heapImplThreadTokens{0};
thread_local uint64_t heapImplThreadToken = 0;
thread_local bool heapImplThreadEnded = false;

// Heaps with per-thread arenas, walked at thread exit; guarded by the registry lock.
HeapImpl* heapImplMultiArena = nullptr;

Lock& HeapImplRegistryLock() {
    // Never destroyed: threads may end after static destructors ran.
    alignas(Lock) static unsigned char storage[sizeof(Lock)];
    // A function-local static is initialized once even when several threads arrive together, so no
    // other lock is needed to create this one.
    static Lock* lock = new (storage) Lock();
    return *lock;
}

// Its thread-local destructor is the hook for thread exit. A thread that never took an arena token
// leaves used false and skips the registry walk.
struct HeapImplArenaKeeper {
    bool used = false;
    ~HeapImplArenaKeeper() {
        if (used)
            HeapImpl::ReleaseThreadArenas();
    }
};

thread_local HeapImplArenaKeeper heapImplArenaKeeper;

} // namespace

HeapImpl::HeapImpl(HeapRoot* root, const char* name, size_t blockSize, const HeapDesc& desc, HeapImpl* parent)
    : prev_(reinterpret_cast<HeapImpl*>(kUnlinked)), next_(reinterpret_cast<HeapImpl*>(kUnlinked)),
      blockSize_(blockSize), desc_(desc), parent_(parent), name_(name),
      threadSafe_((desc.flags & HeapDesc::kSingleThreaded) == 0),
      debugInfo_((desc.flags & HeapDesc::kNoDebugInfo) == 0), multiArena_(threadSafe_ && !parent),
      serial_(heapImplSerials.fetch_add(1, std::memory_order_relaxed) + 1), root_(root) {
    // The engine must be ready before the heap enters the registry list below, because from then
    // on exiting threads walk its arenas.
    primary_.engine.Init(root, this, desc.minAlign, desc.limit, nullptr, &primary_.lock);
    if (multiArena_) {
        ScopedLock registry(&HeapImplRegistryLock());
        nextMulti_ = heapImplMultiArena;
        heapImplMultiArena = this;
    }
}

// Blocks still held in later arenas are leaked with the heap, as in the first one.
HeapImpl::~HeapImpl() {
    // Only heaps with per-thread arenas are in the registry or have arenas after the first; the
    // first is a member and goes with the object.
    if (!multiArena_)
        return;
    {
        // Unlinking comes before the arenas are freed, so a thread that exits meanwhile cannot
        // walk into memory already given back.
        ScopedLock registry(&HeapImplRegistryLock());
        for (HeapImpl** link = &heapImplMultiArena; *link; link = &(*link)->nextMulti_) {
            if (*link == this) {
                *link = nextMulti_;
                break;
            }
        }
    }
    for (HeapArena* arena = primary_.next.load(std::memory_order_acquire); arena;) {
        // The link lives inside the arena, so it is read before the arena is destroyed. Size and
        // alignment repeat those of the allocation in ThreadArenaSlow.
        HeapArena* next = arena->next.load(std::memory_order_relaxed);
        arena->~HeapArena();
        root_->Sys()->Free(arena, sizeof(HeapArena), kArenaAlign);
        arena = next;
    }
}

// Runs when the thread's cached arena belongs to another heap or to none. The cache has a single
// entry, so a thread that alternates between two heaps with arenas comes here at each switch and
// finds its earlier arena again by token.
HeapArena* HeapImpl::ThreadArenaSlow() {
    // ReleaseThreadArenas has already run for this thread, so an arena claimed now would never be
    // given back. The result is not cached, and later calls take this branch again.
    if (heapImplThreadEnded)
        return &primary_; // blocks of a thread's last destructors
    uint64_t token = heapImplThreadToken;
    if (token == 0) {
        token = heapImplThreadTokens.fetch_add(1, std::memory_order_relaxed) + 1;
        heapImplThreadToken = token;
        heapImplArenaKeeper.used = true; // gives the arenas back at thread exit
    }
    // The thread's own arena, else a free one, else a new one.
    HeapArena* found = nullptr;
    for (HeapArena* arena = &primary_; arena && !found; arena = arena->next.load(std::memory_order_acquire)) {
        // Relaxed order is enough: only this thread stores its own token, so a match cannot come
        // from another thread.
        if (arena->owner.load(std::memory_order_relaxed) == token)
            found = arena;
    }
    for (HeapArena* arena = &primary_; arena && !found; arena = arena->next.load(std::memory_order_acquire)) {
        uint64_t none = 0;
        // The exchange lets just one of several competing threads turn 0 into its token. Its
        // acquire pairs with the release store in ReleaseThreadArenas, so the new owner sees the
        // arena as the last one left it. The walk begins at the first arena, which is therefore
        // claimed like the others.
        if (arena->owner.compare_exchange_strong(none, token, std::memory_order_acquire))
            found = arena;
    }
    if (!found) {
        void* block;
        {
            // The root lock covers only the system allocation; building and linking the arena need
            // no lock because no other thread can see it yet.
            ScopedLock rootLock(&root_->RootLock());
            block = root_->Sys()->Alloc(sizeof(HeapArena), kArenaAlign);
        }
        if (!block)
            return &primary_; // the shared first arena still serves the thread
        found = new (block) HeapArena();
        // A later arena gets limit 0 and a pointer to the first arena's engine, since the heap's
        // real limit is kept there.
        found->engine.Init(root_, this, desc_.minAlign, 0, &primary_.engine, &found->lock);
        found->engine.SetReleaseOnFreeBlock(releaseOnFree_);
        // The owner is set before the arena is linked, so no other thread can find it with owner 0
        // and claim it.
        found->owner.store(token, std::memory_order_relaxed);
        HeapArena* head = primary_.next.load(std::memory_order_relaxed);
        do {
            // The new arena goes right after the first one. A failed exchange reloads head, so the
            // link is written again on each try, and the release order makes the finished engine
            // visible to walkers that load next with acquire.
            found->next.store(head, std::memory_order_relaxed);
        } while (!primary_.next.compare_exchange_weak(head, found, std::memory_order_release,
                                                      std::memory_order_relaxed));
    }
    threadArenaCache_ = {serial_, found};
    return found;
}

void HeapImpl::ReleaseThreadArenas() {
    uint64_t token = heapImplThreadToken;
    if (token == 0)
        return;
    // Without clearing the cache, ThreadArena would go on returning an arena that another thread
    // may own by then. The ended flag then sends later requests to the first arena.
    threadArenaCache_ = {};
    heapImplThreadEnded = true;
    // The registry lock keeps heaps from leaving the list, and so from freeing their arenas,
    // during the walk.
    ScopedLock registry(&HeapImplRegistryLock());
    for (HeapImpl* heap = heapImplMultiArena; heap; heap = heap->nextMulti_) {
        for (HeapArena* arena = &heap->primary_; arena; arena = arena->next.load(std::memory_order_acquire)) {
            // Its quick lists and pages go with it to the next thread; taking no other lock
            // here keeps the registry lock last in every order.
            if (arena->owner.load(std::memory_order_relaxed) == token)
                arena->owner.store(0, std::memory_order_release);
        }
    }
}

size_t HeapImpl::ArenaCount() const {
    size_t count = 0;
    for (const HeapArena* arena = &primary_; arena; arena = arena->next.load(std::memory_order_acquire))
        ++count;
    return count;
}

size_t HeapImpl::SumUsedSpace() {
    // Starts at minus the held bytes in wrapping unsigned arithmetic, and the arenas' sums bring
    // it back. With 48 bytes held and engines reporting 200, the result is 152. Blocks in
    // quarantine are still allocated for their engine, hence the correction.
    size_t total = 0 - heldBytes_.load(std::memory_order_relaxed);
    for (HeapArena* arena = &primary_; arena; arena = arena->next.load(std::memory_order_acquire)) {
        // Locks one arena at a time, so with other threads allocating the sum is no snapshot of a
        // single moment. Callers such as UsedSpace already hold the first arena's lock, so the
        // lock has to admit its holder again.
        LockArena(arena);
        total += arena->engine.UsedSpace();
        UnlockArena(arena);
    }
    return total;
}

size_t HeapImpl::AllocCount() {
    size_t total = 0 - heldBlocks_.load(std::memory_order_relaxed);
    for (HeapArena* arena = &primary_; arena; arena = arena->next.load(std::memory_order_acquire)) {
        LockArena(arena);
        total += arena->engine.AllocCount();
        UnlockArena(arena);
    }
    return total;
}

Heap* HeapImpl::CreateHeap(const char* name, const HeapDesc& desc) {
    HeapImpl* child;
    {
        ScopedLock rootLock(&root_->RootLock());
        child = root_->CreateHeap(name, desc, this);
        // The child's reference on its parent, taken under the same root lock as the creation.
        // Release drops it after the child is destroyed.
        if (child)
            ++refCount_;
    }
    // Linking waits until the root lock is released: LinkChild takes this heap's lock, and Release
    // takes the heap lock before the root lock, so nesting them here the other way round could
    // deadlock.
    if (child)
        LinkChild(child);
    return child;
}

void HeapImpl::LinkChild(HeapImpl* child) {
    HeapLockScope lock(primary_.lock);
    child->next_ = nullptr;
    child->prev_ = lastChild_;
    if (lastChild_)
        lastChild_->next_ = child;
    else
        firstChild_ = child;
    lastChild_ = child;
}

// The caller holds this heap's lock, as Release does. A null neighbour means the child was at that
// end of the list, so firstChild_ or lastChild_ moves instead.
void HeapImpl::UnlinkChild(HeapImpl* child) {
    if (child->prev_)
        child->prev_->next_ = child->next_;
    else
        firstChild_ = child->next_;
    if (child->next_)
        child->next_->prev_ = child->prev_;
    else
        lastChild_ = child->prev_;
    // The marker differs from null, which in a linked child means the end of the list.
    child->prev_ = child->next_ = reinterpret_cast<HeapImpl*>(kUnlinked);
}

void HeapImpl::SetLimitHandler(LimitHandler* handler) {
    HeapLockScope lock(primary_.lock);
    primary_.engine.SetLimitHandler(handler);
}

LimitHandler* HeapImpl::GetLimitHandler() {
    HeapLockScope lock(primary_.lock);
    return primary_.engine.GetLimitHandler();
}

void HeapImpl::SetLimit(size_t bytes) {
    HeapLockScope lock(primary_.lock);
    HeapEngine& engine = primary_.engine;
    size_t current = engine.Limit();
    // Lowering an existing limit stops at what the heap already occupies: with a limit of 1000 and
    // a footprint of 800, asking for 500 sets 800. If the current limit is 0, the new value is
    // stored as given.
    if (current && bytes < current && bytes < engine.TotalFootprint())
        bytes = engine.TotalFootprint();
    engine.SetLimit(bytes);
    desc_.limit = bytes;
}

void HeapImpl::SetHardLimit(bool hard) {
    HeapLockScope lock(primary_.lock);
    primary_.engine.SetHardLimit(hard);
}

void HeapImpl::AddRef() {
    ScopedLock rootLock(&root_->RootLock());
    ++refCount_;
}

void HeapImpl::Release() {
    // Copied to a local because this object may be gone when the parent is released at the end.
    HeapImpl* parent = parent_;
    // A heap without parent is only counted down here; reaching 0 does not destroy it.
    if (!parent) {
        ScopedLock rootLock(&root_->RootLock());
        --refCount_;
        return;
    }
    bool destroyed = false;
    {
        // The parent's lock guards the child list that UnlinkChild edits, and it is taken before
        // the root lock, which guards the count.
        HeapLockScope parentLock(parent->primary_.lock);
        ScopedLock rootLock(&root_->RootLock());
        if (--refCount_ == 0) {
            // Must come before DestroyHeap: quarantine entries name this heap as owner, and taking
            // one out later would touch a dead object.
            TakeBackQuarantined();
            ReportLeaks();
            parent->UnlinkChild(this);
            root_->DestroyHeap(this);
            destroyed = true;
        }
    }
    // Drops the reference taken in CreateHeap once both locks are left. The parent may be
    // destroyed by this call, together with the lock that was held above, and the call needs the
    // grandparent's lock first.
    if (destroyed)
        parent->Release();
}

// Every request the heap refuses is counted for the thread that asked (Memory::ThreadFailureCount).
void* HeapImpl::LockedAlloc(HeapArena* arena, size_t size) {
    void* block;
    if (!threadSafe_) {
        block = arena->engine.Alloc(size, false);
    } else {
        arena->lock.Enter();
        block = arena->engine.Alloc(size, false);
        arena->lock.Leave();
    }
    if (!block) [[unlikely]]
        Memory::NoteThreadFailure();
    return block;
}

void* HeapImpl::LockedAllocAligned(HeapArena* arena, size_t size, size_t alignment) {
    void* block;
    if (!threadSafe_) {
        block = arena->engine.AllocAligned(size, alignment, false);
    } else {
        arena->lock.Enter();
        block = arena->engine.AllocAligned(size, alignment, false);
        arena->lock.Leave();
    }
    if (!block) [[unlikely]]
        Memory::NoteThreadFailure();
    return block;
}

// The bias owner of the heap lock takes a waiting block without any call; the rest (other
// threads, other sizes, empty lists, single-threaded heaps) runs the full path.
void* HeapImpl::Alloc(size_t size, const AllocInfo*) {
    HeapArena* arena = ThreadArena();
    if (HeapLock::Entry entry = arena->lock.EnterBiasedEntry()) {
        // A null result only means the quick lists could not serve the size. The bias is left
        // before AllocLocked, which enters the lock in full.
        void* block = arena->engine.TryAllocQuick(size);
        HeapLock::LeaveBiased(entry);
        if (block)
            return block;
    }
    return AllocLocked(size);
}

void* HeapImpl::AllocLocked(size_t size) {
    // Requests too large or too strictly aligned for a page block go to the first arena, which
    // alone keeps large blocks.
    return LockedAlloc(PageRequest(size, 16) ? ThreadArena() : &primary_, size);
}

void* HeapImpl::AllocAligned(size_t size, size_t alignment, const AllocInfo*) {
    return LockedAllocAligned(PageRequest(size, alignment) ? ThreadArena() : &primary_, size, alignment);
}

// The address may lie inside a block, so callers that need its start compare it with the header's
// Block(). The header output is written even when nothing is found, and is then null.
HeapImpl* HeapImpl::OwnerOfLarge(const void* address, LargeHeader** header) {
    ScopedLock rootLock(&root_->RootLock());
    LargeHeader* found = root_->FindLargeHeader(address);
    if (header)
        *header = found;
    return found ? found->Owner() : nullptr;
}

void HeapImpl::Free(void* block) {
    if (HeapQuarantine* quarantine = root_->Quarantine(); __builtin_expect(quarantine != nullptr, 0)) {
        FreeToQuarantine(quarantine, block);
        return;
    }
    FreeNow(block);
}

// As Alloc: the bias owner puts a page block to wait without any call.
inline void HeapImpl::FreeNow(void* block) {
    PageDescriptor* page = block ? root_->PageOf(block) : nullptr;
    if (page) {
        HeapEngine* engine = page->engine;
        HeapLock::Entry entry;
        // The block registered with ReleaseOnFree skips the quick path, because only the full path
        // also releases the heap. Here the engine's lock is that of the arena owning the page, not
        // necessarily the calling thread's.
        if (block != engine->ReleaseOnFreeBlock() && (entry = engine->Lock()->EnterBiasedEntry())) {
            bool done = engine->TryFreeQuick(page, block);
            HeapLock::LeaveBiased(entry);
            if (done)
                return;
        }
    }
    FreeLocked(block, page);
}

void HeapImpl::FreeToQuarantine(HeapQuarantine* quarantine, void* block) {
    if (!block)
        return;
    // A second free of a held block touches it, so the sanitizer names both frees.
    if (HeapQuarantine::IsPoisoned(block))
        (void)*static_cast<volatile const char*>(block);
    size_t size = 0;
    size_t alignment = 16;
    HeapImpl* owner = FindBlock(block, &size, &alignment);
    // A bad block is reported by the plain path; the heap's owner block releases the heap now.
    if (!owner || block == owner->releaseOnFree_) {
        FreeNow(block);
        return;
    }
    // Counted before Hold, since TakeQuarantined subtracts the same size when the entry comes out;
    // subtracting first could wrap the counters below zero.
    owner->heldBytes_.fetch_add(size, std::memory_order_relaxed);
    owner->heldBlocks_.fetch_add(1, std::memory_order_relaxed);
    HeapQuarantine::Entry out;
    // When Hold returns true, out carries an entry to free at once. The loop after it drains
    // whatever the quarantine has beyond its bounds.
    if (quarantine->Hold(block, size, owner, &out))
        TakeQuarantined(nullptr, out);
    while (quarantine->TakeOverflow(&out))
        TakeQuarantined(nullptr, out);
}

HeapImpl* HeapImpl::FindBlock(const void* block, size_t* size, size_t* alignment) {
    if (PageDescriptor* page = root_->PageOf(block)) {
        *size = HeapEngine::PageBlockUnits(page, block) << 4;
        // Page blocks are measured in units of 16 bytes, so 3 units give 48. Zero units means no
        // block starts at this address, and the caller gets null.
        return *size ? page->Heap() : nullptr;
    }
    LargeHeader* header;
    HeapImpl* owner = OwnerOfLarge(block, &header);
    if (!owner || header->Block() != block)
        return nullptr;
    *size = size_t(reinterpret_cast<const char*>(header) - static_cast<const char*>(block));
    *alignment = header->Alignment();
    return owner;
}

void HeapImpl::TakeQuarantined(void*, const HeapQuarantine::Entry& entry) {
    entry.owner->heldBytes_.fetch_sub(entry.size, std::memory_order_relaxed);
    entry.owner->heldBlocks_.fetch_sub(1, std::memory_order_relaxed);
    // Goes through FreeNow because Free would put the block back into the quarantine.
    entry.owner->FreeNow(entry.block);
}

void HeapImpl::TakeBackQuarantined() {
    HeapQuarantine* quarantine = root_->Quarantine();
    if (!quarantine)
        return;
    // Nobody else reaches a dying heap: its engines are used without their locks.
    quarantine->TakeOwned(
        this,
        [](void* context, const HeapQuarantine::Entry& entry) {
            auto* heap = static_cast<HeapImpl*>(context);
            heap->heldBytes_.fetch_sub(entry.size, std::memory_order_relaxed);
            heap->heldBlocks_.fetch_sub(1, std::memory_order_relaxed);
            if (PageDescriptor* page = heap->root_->PageOf(entry.block)) {
                // Release already holds the root lock here, so the last argument is true;
                // FreeLocked, which does not hold it, passes false.
                page->engine->FreePageBlock(page, entry.block, true);
            } else if (LargeHeader* header = heap->root_->FindLargeHeader(entry.block)) {
                heap->primary_.engine.FreeLargeBlock(header, entry.block);
            }
        },
        this);
}

void HeapImpl::FreeLocked(void* block, PageDescriptor* page) {
    if (!block)
        return;
    if (!page) {
        FreeLarge(block);
        return;
    }
    HeapImpl* owner = page->Heap();
    // Compared before the block is freed, while the owner is certain to exist.
    bool releaseHeap = block == owner->releaseOnFree_;
    HeapEngine* engine = page->engine;
    if (owner->threadSafe_)
        engine->Lock()->Enter();
    engine->FreePageBlock(page, block, false);
    if (owner->threadSafe_)
        engine->Lock()->Leave();
    // Comes after the lock is left, as the release may destroy the heap and the lock with it.
    if (releaseHeap)
        owner->Release();
}

void HeapImpl::FreeLarge(void* block) {
    LargeHeader* header;
    HeapImpl* owner = OwnerOfLarge(block, &header);
    if (!owner || header->Block() != block) {
        Log::LogError(GetGlobalLog(), "Heap: freeing %p, which no heap holds", block);
        return;
    }
    bool releaseHeap = block == owner->releaseOnFree_;
    owner->EnterIfThreadSafe();
    {
        // The large-block table belongs to the root, so its lock is nested inside the owner's, the
        // same order as in Release.
        ScopedLock rootLock(&root_->RootLock());
        owner->primary_.engine.FreeLargeBlock(header, block);
    }
    owner->LeaveIfThreadSafe();
    if (releaseHeap)
        owner->Release();
}

// Under the quarantine a block that must move is copied and freed here, so its old place
// waits poisoned too; one that still holds the size stays where it is.
void* HeapImpl::ReallocHeld(void* block, size_t newSize) {
    size_t have = 0;
    size_t alignment = 16;
    HeapImpl* owner = FindBlock(block, &have, &alignment);
    if (!owner) {
        Log::LogError(GetGlobalLog(), "Heap: reallocating %p, which no heap holds", block);
        return nullptr;
    }
    // With 48 usable bytes, a request for 40 returns the same block, while 100 allocates anew and
    // copies 48. Shrinking never moves a block here.
    if (newSize <= have)
        return block;
    // Allocates from the block's owner, not from this heap, and keeps a large block's alignment.
    // On failure the old block stays valid and unchanged.
    void* result = owner->AllocAligned(newSize, alignment);
    if (!result)
        return nullptr;
    memcpy(result, block, have);
    Free(block);
    return result;
}

void* HeapImpl::Realloc(void* block, size_t newSize) {
    // Unlike C realloc, a null block is not treated as a new allocation: the result is null and no
    // failure is counted.
    if (!block)
        return nullptr;
    void* result = ReallocBlock(block, newSize);
    if (!result) [[unlikely]]
        Memory::NoteThreadFailure();
    return result;
}

void* HeapImpl::ReallocBlock(void* block, size_t newSize) {
    if (root_->Quarantine())
        return ReallocHeld(block, newSize);
    if (PageDescriptor* page = root_->PageOf(block)) {
        HeapImpl* owner = page->Heap();
        HeapEngine* engine = page->engine;
        if (owner->threadSafe_)
            engine->Lock()->Enter();
        // First tries to satisfy the size without the root lock; the slower ways below run only
        // when this gives null.
        void* result = engine->ReallocInPage(page, block, newSize);
        size_t units = result ? 0 : HeapEngine::PageBlockUnits(page, block);
        // A later arena keeps page blocks only: a block growing past them moves to the first.
        bool toFirst = !result && units && !engine->IsPrimary() && !owner->PageRequest(newSize, 16);
        // The move within the engine runs with the arena lock still held and the root lock inside
        // it, which the last argument reports.
        if (!result && !toFirst) {
            ScopedLock rootLock(&root_->RootLock());
            result = engine->ReallocMove(page, block, newSize, true);
        }
        if (owner->threadSafe_)
            engine->Lock()->Leave();
        if (toFirst) {
            // Runs after the old arena's lock is left, so two arena locks are never held together.
            // If it fails, the old block is kept; otherwise its whole usable size is copied, 48
            // bytes for 3 units, before it is freed.
            result = owner->LockedAlloc(&owner->primary_, newSize);
            if (result) {
                memcpy(result, block, units << 4);
                Free(block);
            }
        }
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
        result = owner->primary_.engine.ReallocLarge(header, block, newSize);
    }
    owner->LeaveIfThreadSafe();
    return result;
}

HeapImpl* HeapImpl::OwnerOf(const void* address) {
    if (!address)
        return nullptr;
    if (PageDescriptor* page = root_->PageOf(address))
        return page->Heap();
    return OwnerOfLarge(address, nullptr);
}

void* HeapImpl::AllocNearAligned(const void* address, size_t size, size_t alignment, const AllocInfo*) {
    HeapImpl* owner = OwnerOf(address);
    // An address that no heap of this root holds, or null, falls back to this heap.
    return (owner ? owner : this)->AllocAligned(size, alignment);
}

void* HeapImpl::AllocNear(const void* address, size_t size, const AllocInfo*) {
    HeapImpl* owner = OwnerOf(address);
    return (owner ? owner : this)->Alloc(size);
}

Heap* HeapImpl::HeapOfAddress(const void* address) {
    return OwnerOf(address);
}

size_t HeapImpl::UsableSize(const void* block) {
    if (!block)
        return 0;
    if (PageDescriptor* page = root_->PageOf(block))
        return HeapEngine::PageBlockUnits(page, block) << 4;
    ScopedLock rootLock(&root_->RootLock());
    LargeHeader* header = root_->FindLargeHeader(block);
    if (!header)
        return 0;
    // The header lies behind the block's memory, so the distance between them is the usable size:
    // a block at 0x10000 with its header at 0x14000 has 0x4000 bytes.
    return size_t(reinterpret_cast<const char*>(header) - static_cast<const char*>(block));
}

// Takes memory straight from the system allocator, past the engines, so it has no header or page
// and does not appear in the heap's used space. It must go back through FreeDirect with the same
// size, not through Free.
void* HeapImpl::AllocDirect(size_t size) {
    void* block;
    {
        ScopedLock rootLock(&root_->RootLock());
        block = root_->Sys()->Alloc(size, 8);
    }
    if (!block) [[unlikely]]
        Memory::NoteThreadFailure();
    return block;
}

void HeapImpl::FreeDirect(void* block, size_t size) {
    if (!block)
        return;
    ScopedLock rootLock(&root_->RootLock());
    root_->Sys()->Free(block, size, 8);
}

bool HeapImpl::CollectStats(StatBag* bag) {
    HeapLockScope lock(primary_.lock);
    size_t own = primary_.engine.TotalFootprint();
    bag->AddStat(kStatHeapLocalFootprint, own);
    bag->AddStat(kStatHeapLocalUsedSpace, SumUsedSpace());
    for (uint32_t id : {kStatHeapGranularity, kStatHeapReserve, kStatHeapBookkeeping, kStatHeapSegments,
                        kStatHeapDynamicGranularity, kStatHeapSysDirectSpace})
        bag->AddStat(id, uint64_t(0));
    size_t children = 0;
    size_t childFootprint = 0;
    for (HeapImpl* child = firstChild_; child; child = child->next_) {
        if (child->desc_.flags & HeapDesc::kExcludeFromTotals)
            continue;
        ++children;
        // Locks the child while this heap's lock is held. Tree walks take locks from parent to
        // child, and the reverse order could deadlock with them.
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
    HeapLockScope lock(primary_.lock);
    return primary_.engine.TotalFootprint();
}

size_t HeapImpl::UsedSpace() {
    HeapLockScope lock(primary_.lock);
    return SumUsedSpace();
}

size_t HeapImpl::TotalFootprint() {
    HeapLockScope lock(primary_.lock);
    // The flag leaves out this heap's own bytes but not those of its children: an excluded heap of
    // 100 with an ordinary child of 40 gives 40.
    size_t total = (desc_.flags & HeapDesc::kExcludeFromTotals) ? 0 : primary_.engine.TotalFootprint();
    for (HeapImpl* child = firstChild_; child; child = child->next_)
        total += child->TotalFootprint();
    return total;
}

size_t HeapImpl::TotalUsedSpace() {
    HeapLockScope lock(primary_.lock);
    size_t total = (desc_.flags & HeapDesc::kExcludeFromTotals) ? 0 : SumUsedSpace();
    for (HeapImpl* child = firstChild_; child; child = child->next_)
        total += child->TotalUsedSpace();
    return total;
}

void HeapImpl::CollectRootStats(RootStats* record) {
    record->excludedFootprint = 0;
    record->excludedUsedSpace = 0;
    // SumExcluded only adds, so the fields are zeroed first. It collects exactly the heaps that
    // TotalFootprint leaves out, so adding both counts each heap once.
    SumExcluded(record);
    record->debugFootprint = 0;
    record->debugUsedSpace = 0;
    record->footprint = TotalFootprint() + record->excludedFootprint + record->debugFootprint;
    record->usedSpace = TotalUsedSpace() + record->excludedUsedSpace + record->debugFootprint;
    record->pageMapFootprint = 0;
    record->pageMapUsedSpace = 0;
    record->bookkeepingFootprint = 0;
    record->bookkeepingUsedSpace = 0;
}

void HeapImpl::SumExcluded(RootStats* record) {
    HeapLockScope lock(primary_.lock);
    if (desc_.flags & HeapDesc::kExcludeFromTotals) {
        record->excludedFootprint += primary_.engine.TotalFootprint();
        record->excludedUsedSpace += SumUsedSpace();
    }
    for (HeapImpl* child = firstChild_; child; child = child->next_)
        child->SumExcluded(record);
}

// Tears down the whole subtree whatever the reference counts say, children first, without
// unlinking them or releasing parents.
void HeapImpl::DestroyItself() {
    for (HeapImpl* child = firstChild_; child;) {
        // Read before the child is destroyed, because the link is part of it.
        HeapImpl* next = child->next_;
        child->DestroyItself();
        child = next;
    }
    // Blocks still held go with the heap, as its live ones do.
    if (HeapQuarantine* quarantine = root_->Quarantine())
        quarantine->TakeOwned(
            this, [](void*, const HeapQuarantine::Entry&) {}, nullptr);
    // Follows the removal of this heap's quarantine entries, which would otherwise keep pointing
    // at a destroyed owner.
    root_->DestroyHeap(this);
}

bool HeapImpl::ReportLeaks() {
    return false;
}

void HeapImpl::ReleaseOnFree(void* block) {
    // Freeing this block later drops one reference to the heap, so it can be the object whose
    // lifetime ends the heap's. Arenas created afterwards copy the value in ThreadArenaSlow.
    releaseOnFree_ = block;
    // Each arena's engine keeps a copy for the free path, which reads no heap field.
    for (HeapArena* arena = &primary_; arena; arena = arena->next.load(std::memory_order_acquire))
        arena->engine.SetReleaseOnFreeBlock(block);
}

void HeapImpl::RecordOwnerThread() {
    // Stores a hash of the thread id, not the id itself: different values prove different threads,
    // but equal ones do not strictly prove the same thread.
    ownerThread_ = uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

} // namespace Rediduduv
