/*
 * Implements two kinds of stream joint behind one operations table: one keeps linked lists of
 * chunk records, the other a ring with a free position and a data position. Creation carves the
 * object, its optional lock and then the nodes or the ring out of one work area, in that order; an
 * allocated joint is the same build placed 8 bytes into a heap block. The VadSj_ calls jump
 * through the table, whose address also tells the kind of joint. Bytes move by getting a chunk
 * from one line and putting it to the other, and once a joint is built its lists, positions and
 * counts change under its lock, if it has one.
 */
#include "movie/engine/base/VadSj.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"

namespace Rediduduv {

namespace {

const char kSjBanner[] = "\nVAD Stream Joint/PCx64 Ver.1.01.00 Build:Jun  1 2016 13:17:48\n";
// Null until the first VadSj_Destroy stores the banner, so VadSj_GetBanner may return null before
// that.
std::atomic<const char*> sjBanner{nullptr};

constexpr int32_t kObjectSize = 80;
constexpr int32_t kNodeSize = 32;

// Takes aligned pieces of a work area one after another.
struct WorkCursor {
    uint8_t* pos;
    uint8_t* end;
    // Rounds pos up to a multiple of the alignment, then advances past n bytes: from address
    // 0x1003 with alignment 8 the piece starts at 0x1008. Division rather than masking lets the
    // alignment be other than a power of two, and values below 1 count as 1. When the piece does
    // not fit, pos stays where it was and null is returned.
    uint8_t* Take(int64_t n, int64_t alignment) {
        const uintptr_t a = uintptr_t(alignment < 1 ? 1 : alignment);
        auto* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pos) + a - 1) / a * a);
        if (p + n > end)
            return nullptr;
        pos = p + n;
        return p;
    }
};

// Holds the lock for the enclosing scope, so early returns release it too. A null lock means the
// joint was made without one, and nothing is entered or left.
struct Hold {
    VadCs* cs;
    explicit Hold(VadCs* lock) : cs(lock) {
        if (cs)
            vadCs_Enter(cs);
    }
    ~Hold() {
        if (cs)
            vadCs_Leave(cs);
    }
};

struct Node {
    Node* next;
    uint8_t* data;
    uint32_t size;
    uint32_t spare[3];
};
static_assert(sizeof(Node) == kNodeSize, "a chunk node takes 32 bytes");

// A singly linked list of chunk records per line, plus a list of unused nodes. After creation each
// node is either in one of the lines or in freeList, so the number of chunks recorded at once is
// bounded by the node count. The lock must stay the third word, as in Rbf.
struct Uni {
    const VadSjOps* ops;
    const char* className;
    VadCs* lock;
    int32_t chunkMode;
    Node* lines[4];
    Node* pool;
    Node* freeList;
};
static_assert(sizeof(Uni) == kObjectSize, "the joint takes 80 bytes");

// freePos and dataPos are where the next free and data chunks start, kept below ringSize;
// freeBytes and dataBytes say how much may be taken from there. Bytes that were got and not yet
// put back are in neither count.
struct Rbf {
    const VadSjOps* ops;
    const char* className;
    VadCs* lock;
    const char* bufferName;
    uint32_t dataBytes, freeBytes, freePos, dataPos;
    uint8_t* buffer;
    uint32_t ringSize, extraSize;
    uint32_t flow[4]; // got from 0, put to 0, got from 1, put to 1
};
static_assert(sizeof(Rbf) == kObjectSize, "the joint takes 80 bytes");

inline void Empty(VadSjChunk* c) {
    c->data = nullptr;
    c->size = 0;
}

inline bool Valid(int32_t line) {
    return line >= 0 && line < 4;
}

void DropReport() {
    vadErr_NotifyMessage(kVadErrLevelError, "E2026121303:No free chunk node; the chunk was not recorded.");
}

// ---- VadSjUni

Node* TakeNode(Uni* u) {
    Node* n = u->freeList;
    if (n) {
        u->freeList = n->next;
        n->next = nullptr;
    }
    return n;
}

// A free node holding the chunk; null (reported: the chunk is not recorded) when none is free.
Node* NodeFor(Uni* u, const VadSjChunk& chunk) {
    Node* n = TakeNode(u);
    if (!n) {
        DropReport();
        return nullptr;
    }
    n->data = chunk.data;
    n->size = chunk.size;
    return n;
}

// Clears the node before linking it, so any caller walking a list must read n->next first. Apart
// from UniBuild, callers hold the joint's lock.
void GiveNode(Uni* u, Node* n) {
    std::memset(static_cast<void*>(n), 0, sizeof(Node));
    n->next = u->freeList;
    u->freeList = n;
}

// Empties all four lines by moving their nodes to the free list. The memory the chunks pointed to
// is not touched, so free space must be put again before the joint can hand any out.
void UniReset(VadSj* joint) {
    auto* u = reinterpret_cast<Uni*>(joint);
    Hold hold(u->lock);
    for (Node*& head : u->lines) {
        while (Node* n = head) {
            head = n->next;
            GiveNode(u, n);
        }
    }
}

void UniGet(VadSj* joint, int32_t line, uint32_t n, VadSjChunk* out) {
    auto* u = reinterpret_cast<Uni*>(joint);
    Empty(out);
    if (!Valid(line))
        return;
    Hold hold(u->lock);
    Node* head = u->lines[line];
    if (!head)
        return;
    // A first chunk no larger than n leaves whole and its node becomes free. Chunks are not joined
    // here: with chunks of 10 and 20 bytes queued, asking for 25 yields 10.
    if (head->size <= n) {
        out->data = head->data;
        out->size = head->size;
        u->lines[line] = head->next;
        GiveNode(u, head);
    } else if (u->chunkMode == kVadSjByteStream) {
        // Only byte stream mode cuts a chunk: asking for 30 of 100 bytes hands out the first 30
        // and leaves a 70-byte record starting 30 bytes later. In other modes the chunk stays
        // queued and out remains empty.
        out->data = head->data;
        out->size = n;
        head->data += n;
        head->size -= n;
    }
}

void UniPut(VadSj* joint, int32_t line, VadSjChunk* chunk) {
    auto* u = reinterpret_cast<Uni*>(joint);
    if (!Valid(line) || !chunk->data || chunk->size == 0)
        return;
    Hold hold(u->lock);
    Node* last = u->lines[line];
    while (last && last->next)
        last = last->next;
    // In byte stream mode a chunk that starts exactly where the last one ends extends that record,
    // which needs no node and so works even when the free list is empty.
    if (u->chunkMode == kVadSjByteStream && last && last->data + last->size == chunk->data) {
        last->size += chunk->size;
        return;
    }
    Node* n = NodeFor(u, *chunk);
    if (!n)
        return;
    if (last)
        last->next = n;
    else
        u->lines[line] = n;
}

void UniUnget(VadSj* joint, int32_t line, VadSjChunk* chunk) {
    auto* u = reinterpret_cast<Uni*>(joint);
    if (!Valid(line) || !chunk->data || chunk->size == 0)
        return;
    Hold hold(u->lock);
    Node* head = u->lines[line];
    // The mirror case of UniPut: the returned chunk must end where the first one begins. This
    // undoes a cut made by UniGet without using a node.
    if (u->chunkMode == kVadSjByteStream && head && chunk->data + chunk->size == head->data) {
        head->data = chunk->data;
        head->size += chunk->size;
        return;
    }
    Node* n = NodeFor(u, *chunk);
    if (!n)
        return;
    n->next = head;
    u->lines[line] = n;
}

uint32_t UniTotal(VadSj* joint, int32_t line) {
    auto* u = reinterpret_cast<Uni*>(joint);
    if (!Valid(line))
        return 0;
    Hold hold(u->lock);
    uint32_t total = 0;
    for (Node* n = u->lines[line]; n; n = n->next)
        total += n->size;
    return total;
}

// ---- VadSjRbf

void RbfReset(VadSj* joint) {
    // Makes the whole ring free and restarts both positions at 0 together. The buffer's bytes are
    // left as they are; chunks still held from before the reset no longer match the counts.
    auto* r = reinterpret_cast<Rbf*>(joint);
    Hold hold(r->lock);
    r->dataBytes = 0;
    r->freeBytes = r->ringSize;
    r->freePos = r->dataPos = 0;
    std::memset(r->flow, 0, sizeof r->flow);
}

void RbfGet(VadSj* joint, int32_t line, uint32_t n, VadSjChunk* out) {
    auto* r = reinterpret_cast<Rbf*>(joint);
    Empty(out);
    if (line != 0 && line != 1)
        return;
    Hold hold(r->lock);
    uint32_t& pos = line == 0 ? r->freePos : r->dataPos;
    uint32_t& count = line == 0 ? r->freeBytes : r->dataBytes;
    // A chunk may run into the extra area but not past it. With a ring of 100, an extra area of
    // 20, pos 90 and 50 bytes available, an unlimited request yields 30 bytes; pos becomes 120 %
    // 100 = 20 and 20 bytes remain. With nothing available, out still gets a pointer, so the size
    // is what tells an empty chunk.
    const uint32_t length = std::min({count, r->ringSize + r->extraSize - pos, n});
    out->data = r->buffer + pos;
    out->size = length;
    pos = (pos + length) % r->ringSize;
    count -= length;
    r->flow[line == 0 ? 0 : 2] += length;
}

void RbfPut(VadSj* joint, int32_t line, VadSjChunk* chunk) {
    auto* r = reinterpret_cast<Rbf*>(joint);
    if (line != 0 && line != 1) {
        Empty(chunk);
        return;
    }
    if (!chunk->data || chunk->size == 0)
        return;
    if (line == 1) {
        // The extra area mirrors the ring's start: data written in either place is copied to the
        // other, so later chunks read it contiguously. Only this chunk's bytes are touched.
        const uint32_t off = uint32_t(chunk->data - r->buffer), size = chunk->size;
        // Bytes written near the ring's start are repeated after its end. With a ring of 100 and
        // an extra area of 20, a chunk at offset 5 of 30 bytes has its first 15 copied to offset
        // 105.
        if (off < r->extraSize)
            std::memcpy(r->buffer + r->ringSize + off, chunk->data, std::min(size, r->extraSize - off));
        if (off + size > r->ringSize) {
            // The part beyond the ring's end belongs at its start. With a ring of 100, a chunk at
            // offset 90 of 30 bytes has past = 20, so its last 20 bytes go to offset 0. The min
            // covers a chunk that itself starts in the extra area: offset 105 with 10 bytes is
            // copied whole to offset 5.
            const uint32_t past = std::min(size, off + size - r->ringSize);
            std::memcpy(r->buffer + (off + size - past - r->ringSize), chunk->data + (size - past), past);
        }
    }
    // The counts grow only after the mirror copies are done, so a consumer cannot get these bytes
    // while one of their two places is still stale.
    Hold hold(r->lock);
    if (line == 1) {
        r->dataBytes += chunk->size;
        r->flow[3] += chunk->size;
    } else {
        r->freeBytes += chunk->size;
        r->flow[1] += chunk->size;
    }
}

void RbfUnget(VadSj* joint, int32_t line, VadSjChunk* chunk) {
    auto* r = reinterpret_cast<Rbf*>(joint);
    if (line != 0 && line != 1) {
        Empty(chunk);
        return;
    }
    if (!chunk->data || chunk->size == 0)
        return;
    Hold hold(r->lock);
    uint32_t& pos = line == 0 ? r->freePos : r->dataPos;
    uint32_t& count = line == 0 ? r->freeBytes : r->dataBytes;
    // Steps the position back by the chunk's size, around the ring if needed, and accepts the
    // chunk only if it starts there, meaning it is the end of what was last got. With a ring of
    // 100 and pos 20, ungetting 20 bytes at offset 100 gives c = 0, which equals 100 % 100. A
    // chunk that does not match is ignored and the counts stay unchanged.
    const uint32_t c = (r->ringSize + pos - chunk->size % r->ringSize) % r->ringSize;
    if (c != uint32_t(chunk->data - r->buffer) % r->ringSize)
        return;
    pos = c;
    count += chunk->size;
    // Taken off the got count, so the flow shows the net bytes got.
    r->flow[line == 0 ? 0 : 2] -= chunk->size;
}

uint32_t RbfTotal(VadSj* joint, int32_t line) {
    auto* r = reinterpret_cast<Rbf*>(joint);
    Hold hold(r->lock);
    return line == 1 ? r->dataBytes : (line == 0 ? r->freeBytes : 0);
}

// ---- Destruction: in a work area the memory stays the caller's; an allocated joint frees
// itself through the allocator stored in the 8 bytes before it.

VadCs*& LockOf(VadSj* joint) {
    // Both kinds keep the lock in the third word.
    return reinterpret_cast<Uni*>(joint)->lock;
}

void DestroyInWork(VadSj* joint) {
    // Works for both kinds because of the shared lock position. The pointer is cleared so that
    // later calls on this memory would not enter a destroyed lock.
    VadCs*& lock = LockOf(joint);
    if (lock)
        vadCs_Destroy(lock);
    lock = nullptr;
}

void DestroyAllocated(VadSj* joint) {
    // The lock goes first because its memory lies inside the block about to be freed.
    DestroyInWork(joint);
    uint8_t* block = reinterpret_cast<uint8_t*>(joint) - 8;
    VadMemAllocator* allocator;
    std::memcpy(&allocator, block, sizeof allocator);
    allocator->Free(block);
}

// Entries follow the order of VadSjOps, where unget comes before put; the two have the same
// signature, so swapping them would still compile. Each kind has two tables that differ only in
// how the joint is destroyed.
const VadSjOps kUniInWork = {DestroyInWork, UniReset, UniGet, UniUnget, UniPut, UniTotal};
const VadSjOps kUniAllocated = {DestroyAllocated, UniReset, UniGet, UniUnget, UniPut, UniTotal};
const VadSjOps kRbfInWork = {DestroyInWork, RbfReset, RbfGet, RbfUnget, RbfPut, RbfTotal};
const VadSjOps kRbfAllocated = {DestroyAllocated, RbfReset, RbfGet, RbfUnget, RbfPut, RbfTotal};

// True with a null lock means none was asked for: no configuration, or a lockFlag other than 1.
// False means the lock was wanted but could not be made, which is reported with the given text.
bool MakeLock(WorkCursor& cursor, const VadSjConfig* config, VadCs** lock, const char* failure) {
    *lock = nullptr;
    if (!config || config->lockFlag != 1)
        return true;
    uint8_t* area = cursor.Take(kVadCsWorkSize, 1);
    *lock = area ? vadCs_Create(area, kVadCsWorkSize) : nullptr;
    if (!*lock) {
        vadErr_NotifyMessage(kVadErrLevelError, failure);
        return false;
    }
    return true;
}

void TooSmall() {
    vadErr_NotifyMessage(kVadErrLevelError, "E2026121302:The work area is too small for the stream joint.");
}

// The joint object at the head of a work area: cleared, its table and class name set, and its
// lock when the configuration asks for one. Null (reported) when it does not fit.
template <typename Joint>
Joint* BeginJoint(WorkCursor& cursor, const VadSjConfig* config, const VadSjOps* ops, const char* className,
                  const char* lockFailure) {
    auto* j = reinterpret_cast<Joint*>(cursor.Take(kObjectSize, 8));
    if (!j) {
        TooSmall();
        return nullptr;
    }
    std::memset(static_cast<void*>(j), 0, kObjectSize);
    j->ops = ops;
    j->className = className;
    if (!MakeLock(cursor, config, &j->lock, lockFailure))
        return nullptr;
    return j;
}

VadSj* UniBuild(const VadSjConfig* config, int32_t chunkMode, int32_t nodeCount, void* work, int32_t size,
                const VadSjOps* ops) {
    if (!work || size < 0 || nodeCount < 0) {
        TooSmall();
        return nullptr;
    }
    WorkCursor cursor{static_cast<uint8_t*>(work), static_cast<uint8_t*>(work) + size};
    auto* u = BeginJoint<Uni>(cursor, config, ops, "VadSjUni", "E09021213:Failed in vadCs_Create().");
    if (!u)
        return nullptr;
    u->chunkMode = chunkMode;
    // The product is taken in 64 bits so that a large node count fails the fit check instead of
    // wrapping. A count of 0 is accepted and gives a joint that can record no chunks.
    auto* pool = reinterpret_cast<Node*>(cursor.Take(int64_t(nodeCount) * kNodeSize, 8));
    if (!pool && nodeCount > 0) {
        TooSmall();
        // The caller receives null and could not destroy the lock itself, so it is destroyed here.
        if (u->lock)
            vadCs_Destroy(u->lock);
        return nullptr;
    }
    u->pool = pool;
    // Each node is pushed on the front of the free list, which also clears it, so the last node of
    // the pool is handed out first.
    for (int32_t i = 0; i < nodeCount; ++i)
        GiveNode(u, &pool[i]);
    return reinterpret_cast<VadSj*>(u);
}

VadSj* RbfBuild(const VadSjConfig* config, uint32_t ringSize, uint32_t extraSize, int32_t alignment,
                const char* bufferName, void* work, int32_t size, const VadSjOps* ops) {
    // Positions are taken modulo ringSize, so 0 would divide by zero.
    if (ringSize == 0) {
        vadErr_NotifyCode(kVadErrLevelError, "E2026121304", -2);
        return nullptr;
    }
    if (!work || size < 0) {
        TooSmall();
        return nullptr;
    }
    WorkCursor cursor{static_cast<uint8_t*>(work), static_cast<uint8_t*>(work) + size};
    auto* r = BeginJoint<Rbf>(cursor, config, ops, "VadSjRbf", "E09021620B:Failed in vadCs_Create().");
    if (!r)
        return nullptr;
    r->bufferName = bufferName;
    // The extra area follows the ring directly in one piece, which is what lets a chunk cross the
    // ring's end. The alignment applies to the start of the buffer only.
    r->buffer = cursor.Take(int64_t(ringSize) + extraSize, alignment);
    if (!r->buffer) {
        TooSmall();
        if (r->lock)
            vadCs_Destroy(r->lock);
        return nullptr;
    }
    r->ringSize = ringSize;
    r->extraSize = extraSize;
    // Must follow the assignment of ringSize, from which the reset sets the free byte count.
    RbfReset(reinterpret_cast<VadSj*>(r));
    return reinterpret_cast<VadSj*>(r);
}

// An allocation of the work size plus 8 bytes for the allocator, the joint built after them.
template <typename Build>
VadSj* Allocated(VadMemAllocator* allocator, int32_t kind, int32_t workSize, const char* name,
                 const char* failureId, Build&& build) {
    // The block is asked for at alignment 8, so the joint 8 bytes in is aligned as well. A null
    // allocator is reported the same way as a failed allocation.
    auto* block =
        static_cast<uint8_t*>(allocator ? allocator->AllocateKind(workSize + 8, name, 8, kind) : nullptr);
    if (!block) {
        vadErr_NotifyCode(kVadErrLevelError, failureId, -3);
        return nullptr;
    }
    // DestroyAllocated reads this pointer back from just before the joint, so build must install
    // one of the allocated tables. If the build fails, the block is freed here instead.
    std::memcpy(block, &allocator, sizeof allocator);
    VadSj* joint = build(block + 8, workSize);
    if (!joint)
        allocator->Free(block);
    return joint;
}

} // namespace

void VadSj_Destroy(VadSj* joint) {
    sjBanner.store(kSjBanner, std::memory_order_relaxed);
    joint->ops->destroy(joint);
}
void VadSj_Reset(VadSj* joint) {
    joint->ops->reset(joint);
}
void VadSj_GetChunk(VadSj* joint, int32_t line, uint32_t n, VadSjChunk* out) {
    joint->ops->getChunk(joint, line, n, out);
}
void VadSj_UngetChunk(VadSj* joint, int32_t line, VadSjChunk* chunk) {
    joint->ops->ungetChunk(joint, line, chunk);
}
void VadSj_PutChunk(VadSj* joint, int32_t line, VadSjChunk* chunk) {
    joint->ops->putChunk(joint, line, chunk);
}
uint32_t VadSj_GetTotalSize(VadSj* joint, int32_t line) {
    return joint->ops->getTotalSize(joint, line);
}
const char* VadSj_GetBanner() {
    return sjBanner.load(std::memory_order_relaxed);
}

void VadSjChunk_Split(const VadSjChunk* chunk, uint32_t n, VadSjChunk* head, VadSjChunk* tail) {
    const uint32_t h = std::min(n, chunk->size);
    // Copied first so that head or tail may be the same object as chunk. For 100 bytes, n = 30
    // gives 30 and 70, while n = 150 gives 100 and an empty tail.
    const VadSjChunk whole = *chunk;
    head->data = whole.data;
    head->size = h;
    tail->size = whole.size - h;
    tail->data = tail->size ? whole.data + h : nullptr;
}

void VadSj_GetFreeChunk(VadSj* joint, VadSjChunk* out) {
    // No record exceeds this size, so a VadSjUni hands over its whole first chunk; a ring still
    // stops at the end of its extra area, and a second call may yield the rest.
    VadSj_GetChunk(joint, 0, 0xFFFFFFFFu, out);
}

void VadSj_CommitFreeChunk(VadSj* joint, const VadSjChunk* chunk, uint32_t n) {
    VadSjChunk head, tail;
    VadSjChunk_Split(chunk, n, &head, &tail);
    VadSj_PutChunk(joint, 1, &head);
    VadSj_UngetChunk(joint, 0, &tail);
}

int32_t VadSjUni_CalcWorkSize(int32_t, int32_t nodeCount, const VadSjConfig* config) {
    // The chunk mode does not affect the size. For 16 nodes with a lock this is 16 * 32 + 168 =
    // 680 bytes plus twice the heap's overhead.
    return nodeCount * kNodeSize + (config && config->lockFlag == 1 ? 168 : 96) + 2 * vadHeap_CalcOverhead(8);
}

VadSj* VadSjUni_CreateInWork(const VadSjConfig* config, int32_t chunkMode, int32_t nodeCount, void* work,
                             int32_t size) {
    return UniBuild(config, chunkMode, nodeCount, work, size, &kUniInWork);
}

VadSj* VadSjUni_CreateWithConfig(const VadSjConfig* config, int32_t chunkMode, int32_t nodeCount,
                                 VadMemAllocator* allocator, int32_t kind) {
    return Allocated(allocator, kind, VadSjUni_CalcWorkSize(chunkMode, nodeCount, config), "VadSjUni",
                     "E09021217B", [&](uint8_t* work, int32_t size) {
                         return UniBuild(config, chunkMode, nodeCount, work, size, &kUniAllocated);
                     });
}

VadSj* VadSjUni_Create(VadMemAllocator* allocator, int32_t chunkMode, int32_t nodeCount) {
    const VadSjConfig config{1};
    return VadSjUni_CreateWithConfig(&config, chunkMode, nodeCount, allocator, 1);
}

int32_t VadSjUni_CountFreeNodes(VadSj* joint) {
    auto* u = reinterpret_cast<Uni*>(joint);
    Hold hold(u->lock);
    int32_t n = 0;
    for (Node* p = u->freeList; p; p = p->next)
        ++n;
    return n;
}

int32_t VadSjRbf_CalcWorkSize(uint32_t ringSize, uint32_t extraSize, int32_t alignment,
                              const VadSjConfig* config) {
    // The alignment is added as room for moving the buffer up to its boundary. A ring of 4096, an
    // extra area of 512, alignment 32 and a lock give 4800 bytes plus twice the heap's overhead.
    return alignment + int32_t(extraSize) + int32_t(ringSize) + (config && config->lockFlag == 1 ? 160 : 88) +
           2 * vadHeap_CalcOverhead(8);
}

VadSj* VadSjRbf_CreateInWork(const VadSjConfig* config, uint32_t ringSize, uint32_t extraSize,
                             int32_t alignment, const char* bufferName, void* work, int32_t size) {
    return RbfBuild(config, ringSize, extraSize, alignment, bufferName, work, size, &kRbfInWork);
}

VadSj* VadSjRbf_CreateWithConfig(const VadSjConfig* config, uint32_t ringSize, uint32_t extraSize,
                                 int32_t alignment, const char* bufferName, VadMemAllocator* allocator,
                                 int32_t kind) {
    return Allocated(allocator, kind, VadSjRbf_CalcWorkSize(ringSize, extraSize, alignment, config),
                     "VadSjRbf", "E09021703B", [&](uint8_t* work, int32_t size) {
                         return RbfBuild(config, ringSize, extraSize, alignment, bufferName, work, size,
                                         &kRbfAllocated);
                     });
}

VadSj* VadSjRbf_Create(VadMemAllocator* allocator, uint32_t ringSize, uint32_t extraSize, int32_t alignment,
                       const char* bufferName) {
    const VadSjConfig config{1};
    return VadSjRbf_CreateWithConfig(&config, ringSize, extraSize, alignment, bufferName, allocator, 1);
}

VadSj* VadSjRbf_CreateByKind(const VadSjKind* kind, VadMemAllocator* allocator, uint32_t ringSize,
                             uint32_t extraSize, int32_t alignment, const char* bufferName) {
    // Without a kind the joint gets a lock and comes from the head of the heap, as in
    // VadSjRbf_Create.
    const VadSjConfig config{kind ? kind->lockFlag : 1};
    return VadSjRbf_CreateWithConfig(&config, ringSize, extraSize, alignment, bufferName, allocator,
                                     kind ? kind->kind : 1);
}

int32_t VadSj_CountFreeNodes(VadSj* joint) {
    // The table's address identifies the kind, so a new table for either kind must be added to
    // this test and to the one in VadSj_GetCapacity.
    if (joint->ops == &kUniInWork || joint->ops == &kUniAllocated)
        return VadSjUni_CountFreeNodes(joint);
    return INT32_MAX;
}

uint32_t VadSj_GetCapacity(VadSj* joint) {
    if (joint->ops == &kRbfInWork || joint->ops == &kRbfAllocated)
        return reinterpret_cast<Rbf*>(joint)->ringSize;
    return UINT32_MAX;
}

// The joint must be a ring, as the cast is not checked. Copying under the lock gives four counts
// from the same moment; they are 32-bit and wrap around on long streams.
void VadSjRbf_GetFlowCounts(VadSj* joint, uint32_t out[4]) {
    auto* r = reinterpret_cast<Rbf*>(joint);
    Hold hold(r->lock);
    std::memcpy(out, r->flow, sizeof r->flow);
}

uint8_t* VadSjRbf_GetBuffer(VadSj* joint) {
    // Needs no lock because the buffer pointer is set at creation and does not change afterwards.
    return joint ? reinterpret_cast<Rbf*>(joint)->buffer : nullptr;
}

} // namespace Rediduduv
