#include "movie/engine/base/SjLib.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadWorker.h"

namespace Rediduduv {

const uint8_t kSjMemUuid[16] = {0x41, 0xee, 0x9e, 0xdd, 0x79, 0x16, 0xd2, 0x11,
                                0x93, 0x6c, 0x00, 0x60, 0x08, 0x94, 0x48, 0xbc};
const uint8_t kSjRbfUuid[16] = {0x81, 0x9e, 0x9a, 0x3b, 0xbb, 0x0d, 0xd2, 0x11,
                                0xa6, 0xbf, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};

namespace {

const char kOldSjBanner[] = "\nSJ/PCx64 Ver.6.51 Build:Jun  1 2016 13:19:07\n";
// Null until SJRBF_Init stores the banner; SJRBF_Finish leaves it in place.
std::atomic<const char*> oldSjBanner{nullptr};

// Cursor over memory that the caller owns: the bytes are not copied, so they must outlive the
// object. While gets and matching ungets are used, read plus unread equals size.
struct SjMem {
    const SjOps* ops;
    int32_t inUse;
    const uint8_t* uuid;
    // Only the value 1 makes SjGuard take the global lock.
    int32_t lockFlag;
    int32_t unread;
    int32_t read;
    const uint8_t* data;
    int32_t size;
    SjErrFunc errFunc;
    void* errUser;
};
static_assert(sizeof(SjMem) == 72, "an SJMEM object takes 72 bytes");

// Packed to 4 so that it may start at any 4-byte boundary of a 116-byte work area.
#pragma pack(push, 4)
struct SjRbf {
    const SjOps* ops;
    int32_t inUse;
    int32_t pad0;
    const uint8_t* uuid;
    // Bytes inside chunks that are out with a caller belong to neither count, so dataBytes plus
    // freeBytes can be less than ringSize. They return to a count on put or unget.
    int32_t dataBytes, freeBytes, freePos, dataPos;
    uint8_t* buffer;
    // The extraSize bytes behind the ring repeat its first bytes, which lets one chunk run past
    // the ring's end without a break. The buffer therefore needs ringSize plus extraSize bytes.
    int32_t ringSize, extraSize;
    int32_t flow[4]; // got from 0, put to 0, got from 1, put to 1
    int32_t lockFlag;
    int32_t pad1;
    SjErrFunc errFunc;
    void* errUser;
    SjPutFunc putFunc;
    void* putUser;
};
#pragma pack(pop)
// Rounding the work address up to 4 can skip 3 bytes, and 112 + 3 = 115 still fits in the 116-byte
// area.
static_assert(sizeof(SjRbf) == 112 && sizeof(SjRbf) + 3 < kSjRbfWorkSize, "an SJRBF object takes 112 bytes");

// A slot is free when its inUse is 0. Creating and destroying take the global lock whatever the
// object's own lockFlag says, because the pool is shared.
SjMem memPool[kSjMemPoolSize];
int32_t memUses = 0, rbfUses = 0;

struct SjIds {
    const char* null;
    const char* invalid;
};

void SjReport(const char* id, const char* sentence) {
    // The longest message used here has 42 characters: an 11-character id and a 31-character
    // sentence.
    char text[64];
    VRW_CopyText(text, sizeof text, id);
    VRW_AppendText(text, sizeof text, sentence);
    VRW_ReportError(text);
}

// The object's own check: null and retired objects are reported, not touched.
template <typename Object> Object* SjCheck(SjObject* sj, const SjIds& ids) {
    auto* o = reinterpret_cast<Object*>(sj);
    if (!o) {
        SjReport(ids.null, " : NULL pointer is passed.");
        return nullptr;
    }
    if (!o->inUse) {
        SjReport(ids.invalid, " : Specified handle is invalid.");
        return nullptr;
    }
    return o;
}

// Whether the lock was taken is remembered in held, so a lockFlag changed during the scope cannot
// unbalance enter and leave. Error and put callbacks raised inside such a scope run with the lock
// held.
struct SjGuard {
    bool held;
    explicit SjGuard(int32_t lockFlag) : held(lockFlag == 1) {
        if (held)
            VRW_EnterGlobalLock();
    }
    ~SjGuard() {
        if (held)
            VRW_LeaveGlobalLock();
    }
};

template <typename Object> void SjRaise(Object* o, int32_t code) {
    // Setting a null error function silences the object; nothing else is reported in its place.
    if (o->errFunc)
        o->errFunc(o->errUser, code);
}

inline void SjEmpty(VadSjChunk* c) {
    c->data = nullptr;
    c->size = 0;
}

// A chunk with a pointer but size 0 counts as empty too, which is what a get returns when nothing
// is left.
inline bool SjIsEmpty(const VadSjChunk* c) {
    return !c->data || c->size == 0;
}

// ---- SJMEM

constexpr SjIds kMemDestroy{"E2004090231", "E2004090232"}, kMemUuid{"E2004090233", "E2004090234"},
    kMemErrFunc{"E2004090235", "E2004090236"}, kMemReset{"E2004090237", "E2004090238"},
    kMemNumData{"E2004090239", "E2004090240"}, kMemGet{"E2004090241", "E2004090242"},
    kMemPut{"E2004090243", "E2004090244"}, kMemUnget{"E2004090245", "E2004090246"},
    kMemIsGet{"E2004090247", "E2004090248"}, kMemBufPtr{"E2004090249", "E2004090250"},
    kMemBufSize{"E2004090251", "E2004090252"};

void OldMemDefaultError(void*, int32_t) {
    VRW_ReportError("SJMEM Error");
}

void OldMemResetLocked(SjMem* m) {
    m->unread = m->size;
    m->read = 0;
}

// Destroy, identifier and reset are alike for both kinds of object.
template <class Object, const SjIds& Ids> void OldDestroy(SjObject* sj) {
    auto* o = SjCheck<Object>(sj, Ids);
    if (!o)
        return;
    VRW_EnterGlobalLock();
    // Wiping the object clears inUse, which frees a pool slot or retires a ring, and later calls
    // on the handle are reported as invalid. The caller's data buffer is not freed.
    std::memset(static_cast<void*>(o), 0, sizeof *o);
    VRW_LeaveGlobalLock();
}

template <class Object, const SjIds& Ids> const uint8_t* OldUuid(SjObject* sj) {
    auto* o = SjCheck<Object>(sj, Ids);
    return o ? o->uuid : nullptr;
}

template <class Object, const SjIds& Ids, void (*Reset)(Object*)> void OldReset(SjObject* sj) {
    if (auto* o = SjCheck<Object>(sj, Ids)) {
        SjGuard g(o->lockFlag);
        Reset(o);
    }
}

void OldMemGet(SjObject* sj, int32_t line, int32_t n, VadSjChunk* out) {
    auto* m = SjCheck<SjMem>(sj, kMemGet);
    // Emptied before the handle result is looked at, so a bad handle still leaves the caller with
    // a defined, empty chunk.
    SjEmpty(out);
    if (!m)
        return;
    SjGuard g(m->lockFlag);
    if (line == 1) {
        // Gives what is left if less than n, and nothing for a negative n. With 100 bytes and n =
        // 60, the first get returns 60 bytes at offset 0 and the second 40 bytes at offset 60.
        const int32_t length = std::max(0, std::min(n, m->unread));
        // The chunk type holds a writable pointer, but the memory came in as const and must be
        // treated as read-only.
        out->data = const_cast<uint8_t*>(m->data) + m->read;
        out->size = uint32_t(length);
        m->read += length;
        m->unread -= length;
    } else if (line != 0) {
        SjRaise(m, kSjErrParameter);
    }
}

void OldMemPut(SjObject* sj, int32_t line, VadSjChunk* chunk) {
    auto* m = SjCheck<SjMem>(sj, kMemPut);
    if (!m || line == 0 || line == 1 || SjIsEmpty(chunk))
        return;
    SjEmpty(chunk);
    SjRaise(m, kSjErrParameter);
}

void OldMemUnget(SjObject* sj, int32_t line, VadSjChunk* chunk) {
    auto* m = SjCheck<SjMem>(sj, kMemUnget);
    if (!m)
        return;
    SjGuard g(m->lockFlag);
    if (line == 1) {
        const int32_t size = int32_t(chunk->size);
        // Steps the cursor back within the block's limits. After 60 of 100 bytes were read,
        // ungetting 20 gives read 40 and unread 60, and the chunk must then start at offset 40. A
        // different start raises an error, but the cursor has already moved.
        m->read = std::max(0, m->read - size);
        m->unread = std::min(m->size, m->unread + size);
        if (chunk->data != m->data + m->read)
            SjRaise(m, kSjErrParameter);
    } else if (line == 0) {
        if (!SjIsEmpty(chunk))
            SjRaise(m, kSjErrParameter);
    } else {
        SjEmpty(chunk);
        SjRaise(m, kSjErrParameter);
    }
}

int32_t OldMemNumData(SjObject* sj, int32_t line) {
    auto* m = SjCheck<SjMem>(sj, kMemNumData);
    if (!m)
        return 0;
    SjGuard g(m->lockFlag);
    if (line == 1)
        return m->unread;
    if (line != 0)
        SjRaise(m, kSjErrParameter);
    return 0;
}

int32_t OldMemIsGet(SjObject* sj, int32_t line, int32_t n, int32_t* available) {
    auto* m = SjCheck<SjMem>(sj, kMemIsGet);
    if (!m)
        return 0;
    SjGuard g(m->lockFlag);
    int32_t a = 0;
    if (line == 1)
        a = std::min(m->unread, n);
    else if (line != 0)
        SjRaise(m, kSjErrParameter);
    if (available)
        *available = a;
    // Returns 1 only if the whole n could be had at once. With 40 bytes unread and n = 60,
    // available becomes 40 and the result is 0. Nothing is taken.
    return a == n ? 1 : 0;
}

void OldMemErrFunc(SjObject* sj, SjErrFunc callback, void* user) {
    if (auto* m = SjCheck<SjMem>(sj, kMemErrFunc)) {
        m->errFunc = callback;
        m->errUser = user;
    }
}

// The entries follow the member order of SjOps, where unget comes before put. The two have the
// same signature, so swapping them would still compile.
const SjOps kMemOps = {{nullptr, nullptr, nullptr},
                       OldDestroy<SjMem, kMemDestroy>,
                       OldUuid<SjMem, kMemUuid>,
                       OldReset<SjMem, kMemReset, OldMemResetLocked>,
                       OldMemGet,
                       OldMemUnget,
                       OldMemPut,
                       OldMemNumData,
                       OldMemIsGet,
                       OldMemErrFunc};

// Takes the first free slot under the lock, so two threads cannot claim the same one. When the
// pool is full it returns null without a report of its own.
SjObject* OldMemCreate(const uint8_t* data, int32_t size, int32_t lockFlag) {
    VRW_EnterGlobalLock();
    SjMem* m = nullptr;
    for (SjMem& slot : memPool) {
        if (!slot.inUse) {
            m = &slot;
            break;
        }
    }
    if (m) {
        std::memset(static_cast<void*>(m), 0, sizeof *m);
        m->inUse = 1;
        m->lockFlag = lockFlag;
        m->ops = &kMemOps;
        m->uuid = kSjMemUuid;
        m->data = data;
        m->size = size;
        m->errFunc = OldMemDefaultError;
        m->errUser = m;
        OldMemResetLocked(m);
    }
    VRW_LeaveGlobalLock();
    return reinterpret_cast<SjObject*>(m);
}

// ---- SJRBF

constexpr SjIds kRbfDestroy{"E2004090201", "E2004090202"}, kRbfUuid{"E2004090203", "E2004090204"},
    kRbfErrFunc{"E2004090205", "E2004090206"}, kRbfReset{"E2004090207", "E2004090208"},
    kRbfNumData{"E2004090209", "E2004090210"}, kRbfGet{"E2004090211", "E2004090212"},
    kRbfPut{"E2004090213", "E2004090214"}, kRbfUnget{"E2004090215", "E2004090216"},
    kRbfIsGet{"E2004090217", "E2004090218"}, kRbfBufPtr{"E2004090221", "E2004090222"},
    kRbfBufSize{"E2004090223", "E2004090224"}, kRbfXtrSize{"E2004090225", "E2004090226"},
    kRbfSetFlow{"E2004090227", "E2004090228"}, kRbfGetFlow{"E2004090229", "E2004090230"},
    kRbfPutFunc{"E2006120701", "E2006120702"};

void OldRbfDefaultError(void*, int32_t code) {
    switch (code) {
    case kSjErrParameter:
        VRW_ReportError("SJRBF Parameter Error");
        break;
    case kSjErrInternal:
        VRW_ReportError("SJRBF Internal Error");
        break;
    case kSjErrFatal:
        VRW_ReportError("SJRBF Fatal Error");
        break;
    default:
        VRW_ReportError("SJRBF Error");
        break;
    }
}

// Makes the whole ring free and forgets any data in it. Right after SJRBF_Create ringSize is still
// 0, so both lines are empty until a buffer is set.
void OldRbfResetLocked(SjRbf* r) {
    r->dataBytes = 0;
    r->freeBytes = r->ringSize;
    r->freePos = r->dataPos = 0;
    std::memset(r->flow, 0, sizeof r->flow);
}

// The line's position and count; null for a line the ring does not have.
bool OldRbfLine(SjRbf* r, int32_t line, int32_t** pos, int32_t** count) {
    // On false, pos and count are left unset, so callers must leave before using them.
    if (line != 0 && line != 1)
        return false;
    *pos = line == 0 ? &r->freePos : &r->dataPos;
    *count = line == 0 ? &r->freeBytes : &r->dataBytes;
    return true;
}

void OldRbfGet(SjObject* sj, int32_t line, int32_t n, VadSjChunk* out) {
    auto* r = SjCheck<SjRbf>(sj, kRbfGet);
    SjEmpty(out);
    if (!r)
        return;
    SjGuard g(r->lockFlag);
    int32_t *pos, *count;
    if (!OldRbfLine(r, line, &pos, &count)) {
        SjRaise(r, kSjErrParameter);
        return;
    }
    // A ring without a buffer has size 0, and the modulo below would divide by zero.
    if (r->ringSize <= 0) {
        SjReport("E2004090219", " : Illegal buffer size.");
        return;
    }
    // A chunk must be contiguous, so it ends at the extra area's end at the latest. With ring 100,
    // extra 20, position 90, 50 bytes counted and n = 40, it gets 30 bytes; the position becomes
    // 120 % 100 = 20 and 20 bytes remain.
    const int32_t length = std::max(0, std::min({*count, r->ringSize + r->extraSize - *pos, n}));
    out->data = r->buffer + *pos;
    out->size = uint32_t(length);
    *pos = (*pos + length) % r->ringSize;
    *count -= length;
    r->flow[line == 0 ? 0 : 2] += length;
}

void OldRbfPut(SjObject* sj, int32_t line, VadSjChunk* chunk) {
    auto* r = SjCheck<SjRbf>(sj, kRbfPut);
    if (!r)
        return;
    SjGuard g(r->lockFlag);
    if (line != 0 && line != 1) {
        SjEmpty(chunk);
        SjRaise(r, kSjErrParameter);
        return;
    }
    if (SjIsEmpty(chunk))
        return;
    const int32_t size = int32_t(chunk->size);
    if (line == 1) {
        // The callback runs before the copies below, so bytes it changes in place are carried into
        // the repeated area as well.
        if (r->putFunc)
            r->putFunc(r->putUser, chunk);
        const int64_t off = chunk->data - r->buffer;
        // Data at the ring's start is repeated behind its end. With ring 100 and extra 20, a chunk
        // at offset 5 of size 30 has its first 15 bytes copied to offset 105.
        if (off >= 0 && off < r->extraSize)
            std::memcpy(r->buffer + r->ringSize + off, chunk->data,
                        size_t(std::min<int64_t>(size, r->extraSize - off)));
        // Data written past the end is brought back to the start. With ring 100, a chunk at offset
        // 90 of size 30 has 20 bytes past the end, which go from offset 100 to offset 0. Limiting
        // past to size covers a chunk that begins inside the extra area.
        if (off + size > r->ringSize) {
            const int64_t past = std::min<int64_t>(size, off + size - r->ringSize);
            std::memcpy(r->buffer + (off + size - past - r->ringSize), chunk->data + (size - past),
                        size_t(past));
        }
        // Only the count grows; no position is moved or compared. Chunks must therefore be put in
        // the order they were got, or a reader is offered bytes that are not yet filled.
        r->dataBytes += size;
        r->flow[3] += size;
    } else {
        r->freeBytes += size;
        r->flow[1] += size;
    }
}

void OldRbfUnget(SjObject* sj, int32_t line, VadSjChunk* chunk) {
    auto* r = SjCheck<SjRbf>(sj, kRbfUnget);
    if (!r)
        return;
    SjGuard g(r->lockFlag);
    int32_t *pos, *count;
    if (!OldRbfLine(r, line, &pos, &count)) {
        SjEmpty(chunk);
        SjRaise(r, kSjErrParameter);
        return;
    }
    if (SjIsEmpty(chunk))
        return;
    if (r->ringSize <= 0) {
        SjReport("E2004090220", " : Illegal buffer size.");
        return;
    }
    const int32_t size = int32_t(chunk->size);
    // Where the position would stand after stepping back by the chunk's size; the second modulo
    // keeps it from going negative. With ring 100, position 20 and a returned tail of 10 bytes, c
    // is 10. That tail starts at buffer offset 110, which also reduces to 10, so it matches.
    const int64_t c = ((int64_t(r->ringSize) + *pos - size) % r->ringSize + r->ringSize) % r->ringSize;
    const int64_t at = ((chunk->data - r->buffer) % r->ringSize + r->ringSize) % r->ringSize;
    // Only the most recently got bytes can go back. On a mismatch the position and count stay as
    // they were and an error is raised.
    if (c == at) {
        *pos = int32_t(c);
        *count += size;
    } else {
        SjRaise(r, kSjErrParameter);
    }
    r->flow[line == 0 ? 0 : 2] -= size;
}

int32_t OldRbfNumData(SjObject* sj, int32_t line) {
    auto* r = SjCheck<SjRbf>(sj, kRbfNumData);
    if (!r)
        return 0;
    SjGuard g(r->lockFlag);
    int32_t *pos, *count;
    if (!OldRbfLine(r, line, &pos, &count)) {
        SjRaise(r, kSjErrParameter);
        return 0;
    }
    // The line's total, which one get may not be able to return: with ring 100, extra 20 and
    // position 90, 50 counted bytes need two gets.
    return *count;
}

int32_t OldRbfIsGet(SjObject* sj, int32_t line, int32_t n, int32_t* available) {
    auto* r = SjCheck<SjRbf>(sj, kRbfIsGet);
    if (!r)
        return 0;
    SjGuard g(r->lockFlag);
    int32_t *pos, *count;
    if (!OldRbfLine(r, line, &pos, &count)) {
        SjRaise(r, kSjErrParameter);
        return 0;
    }
    // The same limit as in OldRbfGet, so the answer takes the break at the buffer's end into
    // account and not just the count.
    const int32_t a = std::min({*count, r->ringSize + r->extraSize - *pos, n});
    if (available)
        *available = a;
    return a == n ? 1 : 0;
}

void OldRbfErrFunc(SjObject* sj, SjErrFunc callback, void* user) {
    if (auto* r = SjCheck<SjRbf>(sj, kRbfErrFunc)) {
        r->errFunc = callback;
        r->errUser = user;
    }
}

// Same member order as in kMemOps, with unget before put.
const SjOps kRbfOps = {{nullptr, nullptr, nullptr},
                       OldDestroy<SjRbf, kRbfDestroy>,
                       OldUuid<SjRbf, kRbfUuid>,
                       OldReset<SjRbf, kRbfReset, OldRbfResetLocked>,
                       OldRbfGet,
                       OldRbfUnget,
                       OldRbfPut,
                       OldRbfNumData,
                       OldRbfIsGet,
                       OldRbfErrFunc};

} // namespace

void SJMEM_Init() {
    VRW_InitializeLibrary();
    VRW_EnterGlobalLock();
    // Only the first of nested Init calls clears the pool; a later one must not wipe objects
    // already in use.
    if (memUses++ == 0)
        std::memset(static_cast<void*>(memPool), 0, sizeof memPool);
    VRW_LeaveGlobalLock();
}

void SJMEM_Finish() {
    VRW_EnterGlobalLock();
    // The last Finish wipes the pool, so handles still held from it are reported as invalid once
    // they are used again.
    if (memUses > 0 && --memUses == 0)
        std::memset(static_cast<void*>(memPool), 0, sizeof memPool);
    VRW_LeaveGlobalLock();
    VRW_FinalizeLibrary();
}

// Such an object does not lock in its operations, so a caller sharing it between threads must do
// its own locking. SJMEM_CreateWithLock makes one that locks.
SjObject* SJMEM_Create(const uint8_t* data, int32_t size) {
    return OldMemCreate(data, size, 0);
}

SjObject* SJMEM_CreateWithLock(const uint8_t* data, int32_t size) {
    return OldMemCreate(data, size, 1);
}

// The start of the whole block, not the current read position.
const uint8_t* SJMEM_GetBufPtr(SjObject* sj) {
    auto* m = SjCheck<SjMem>(sj, kMemBufPtr);
    return m ? m->data : nullptr;
}

int32_t SJMEM_GetBufSize(SjObject* sj) {
    auto* m = SjCheck<SjMem>(sj, kMemBufSize);
    return m ? m->size : 0;
}

// Rings live in work areas supplied by callers, so there is no pool to clear, just a use count.
void SJRBF_Init() {
    VRW_InitializeLibrary();
    VRW_EnterGlobalLock();
    ++rbfUses;
    oldSjBanner.store(kOldSjBanner, std::memory_order_relaxed);
    VRW_LeaveGlobalLock();
}

void SJRBF_Finish() {
    VRW_EnterGlobalLock();
    if (rbfUses > 0)
        --rbfUses;
    VRW_LeaveGlobalLock();
    VRW_FinalizeLibrary();
}

int32_t SJRBF_CalcWorkSize() {
    return kSjRbfWorkSize;
}

// The object is built inside the caller's work area, which must stay in place as long as the ring
// is used. Returns null after a report if the area is null or too small.
SjObject* SJRBF_Create(void* work, int32_t size) {
    VRW_EnterGlobalLock();
    SjRbf* r = nullptr;
    if (!work) {
        SjReport("E2005120201", " : NULL pointer is passed.");
    } else if (size < kSjRbfWorkSize) {
        SjReport("E2005120202", " : Work area size is too short.");
    } else {
        // The wipe also leaves lockFlag at 0, so a new ring starts without locking.
        std::memset(work, 0, size_t(size));
        // Rounds up to a multiple of 4: an address ending in hex 1 moves on by 3 bytes, an aligned
        // one stays.
        r = reinterpret_cast<SjRbf*>((reinterpret_cast<uintptr_t>(work) + 3) & ~uintptr_t(3));
        r->inUse = 1;
        r->ops = &kRbfOps;
        r->uuid = kSjRbfUuid;
        r->errFunc = OldRbfDefaultError;
        r->errUser = r;
        OldRbfResetLocked(r);
    }
    VRW_LeaveGlobalLock();
    return reinterpret_cast<SjObject*>(r);
}

// The buffer stays the caller's and must hold ringSize plus extraSize bytes, since gets reach into
// the extra part and puts write to it.
void SJRBF_SetBuffer(SjObject* sj, uint8_t* buffer, int32_t ringSize, int32_t extraSize) {
    auto* r = reinterpret_cast<SjRbf*>(sj);
    if (!r || !buffer) {
        SjReport("E2005120203", " : NULL pointer is passed.");
        return;
    }
    if (r->inUse && (ringSize <= 0 || extraSize < 0)) {
        // Positions are taken modulo the ring size.
        SjRaise(r, kSjErrParameter);
        return;
    }
    SjGuard g(r->lockFlag);
    r->buffer = buffer;
    r->ringSize = ringSize;
    r->extraSize = extraSize;
    // Positions and counts of the former buffer mean nothing in the new one, so held data is
    // forgotten, and chunks got earlier must not be put or ungot afterwards.
    OldRbfResetLocked(r);
}

void SJRBF_DisableLock(SjObject* sj) {
    if (auto* r = reinterpret_cast<SjRbf*>(sj))
        r->lockFlag = 0;
}

uint8_t* SJRBF_GetBufPtr(SjObject* sj) {
    auto* r = SjCheck<SjRbf>(sj, kRbfBufPtr);
    return r ? r->buffer : nullptr;
}

// The ring part alone; the extra bytes are told by SJRBF_GetXtrSize.
int32_t SJRBF_GetBufSize(SjObject* sj) {
    auto* r = SjCheck<SjRbf>(sj, kRbfBufSize);
    return r ? r->ringSize : 0;
}

int32_t SJRBF_GetXtrSize(SjObject* sj) {
    auto* r = SjCheck<SjRbf>(sj, kRbfXtrSize);
    return r ? r->extraSize : 0;
}

void SJRBF_SetFlowCount(SjObject* sj, int32_t line, int32_t direction, int32_t count) {
    auto* r = SjCheck<SjRbf>(sj, kRbfSetFlow);
    if (!r)
        return;
    if ((line != 0 && line != 1) || (direction != 0 && direction != 1)) {
        SjRaise(r, kSjErrParameter);
        return;
    }
    SjGuard g(r->lockFlag);
    r->flow[line * 2 + direction] = count;
}

// The counters run from the last reset or SJRBF_SetFlowCount, and an unget takes its bytes off the
// got counter again.
int32_t SJRBF_GetFlowCount(SjObject* sj, int32_t line, int32_t direction) {
    auto* r = SjCheck<SjRbf>(sj, kRbfGetFlow);
    if (!r)
        return 0;
    if ((line != 0 && line != 1) || (direction != 0 && direction != 1)) {
        SjRaise(r, kSjErrParameter);
        return 0;
    }
    SjGuard g(r->lockFlag);
    return r->flow[line * 2 + direction];
}

void SJRBF_EntryPutFunc(SjObject* sj, int32_t line, SjPutFunc callback, void* user) {
    auto* r = SjCheck<SjRbf>(sj, kRbfPutFunc);
    if (!r)
        return;
    if (line != 1) {
        SjRaise(r, kSjErrParameter);
        return;
    }
    // On a locking ring the guard keeps a put from seeing the new callback with the old user
    // pointer.
    SjGuard g(r->lockFlag);
    r->putFunc = callback;
    r->putUser = user;
}

const char* SJ_GetBanner() {
    return oldSjBanner.load(std::memory_order_relaxed);
}

} // namespace Rediduduv
