#include "movie/engine/container/VadZuf.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "movie/engine/base/VadHeap.h"

namespace Rediduduv {

namespace {

const char kDmxBanner[] = "\nVAD ZufDmx/PCx64 Ver.1.02 Build:Jun  1 2016 13:17:50\n";
std::atomic<const char*> dmxBanner{nullptr};
std::atomic<int32_t> dmxUses{0};

constexpr int32_t kDmxNodes = 128;
constexpr uint32_t kDmxAll = 0xFFFFFFFFu;
constexpr uint32_t kDmxInputRead = 0x7FFFFFFF;
// A piece handed out takes a record on the outstanding list and one on its output: at least this
// many must be free before a chunk (at most two pieces) is routed.
constexpr int32_t kDmxNodeReserve = 3;

inline uint32_t ZufBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Fields that make a header wrong whatever follows: no payload offset, or offset and padding
// beyond the chunk (the payload length would wrap).
bool ZufMalformed(const uint8_t* bytes) {
    const uint32_t chunkSize = ZufBe32(bytes + 4);
    const uint32_t offset = bytes[9], padding = uint32_t(bytes[10] << 8 | bytes[11]);
    return offset == 0 || uint64_t(offset) + padding > chunkSize;
}

// Works on a copy, so the caller's piece stays usable whatever the joint does with the one it
// gets: routing puts the same piece on two joints.
inline void ZufPut(VadSj* joint, int32_t line, const VadSjChunk& chunk) {
    VadSjChunk c = chunk;
    VadSj_PutChunk(joint, line, &c);
}
inline void ZufUnget(VadSj* joint, int32_t line, const VadSjChunk& chunk) {
    VadSjChunk c = chunk;
    VadSj_UngetChunk(joint, line, &c);
}

// The outputs that take part in routing and release: 0 to N-1, and the catch-all too in discard
// mode.
int32_t ZufLastOutput(const VadZufDmx* d) {
    return d->discardUnmatched ? int32_t(d->outputCount) : int32_t(d->outputCount) - 1;
}

// The object's own catch-all joint when no output in 0..last is it already.
VadSj* ZufOwnCatchAll(const VadZufDmx* d, int32_t last) {
    // A null result keeps the release loop from looking at the same joint twice. In discard mode
    // with the default last slot, the catch-all is already among the outputs.
    for (int32_t i = 0; i <= last; ++i) {
        if (d->outputs[i].joint == d->catchAll)
            return nullptr;
    }
    return d->catchAll;
}

// Gives back to the input, in order, what consumers have released: the oldest piece handed out
// goes back once the head of some output's released space starts with it.
bool ZufRelease(VadZufDmx* d) {
    const int32_t last = ZufLastOutput(d);
    for (;;) {
        VadSjChunk x;
        // The oldest record is taken off the list for the comparison, so every path below must put
        // back what is left of it, or that space would never return to the input.
        VadSj_GetChunk(d->outstanding, 1, kDmxAll, &x);
        if (x.size == 0) {
            // Finished needs both conditions: routing has seen the ended input run empty, and no
            // piece is still with a consumer.
            if (d->state == kVadZufDmxInputEnded) {
                d->state = kVadZufDmxFinished;
                return false;
            }
            return true;
        }
        bool matched = false;
        // Padding is released through the object's own catch-all joint, whichever joints the
        // outputs are.
        for (int32_t i = 0; i <= last + 1 && !matched; ++i) {
            VadSj* joint = i <= last ? d->outputs[i].joint : ZufOwnCatchAll(d, last);
            if (!joint)
                continue;
            VadSjChunk f;
            VadSj_GetChunk(joint, 0, kDmxAll, &f);
            if (f.size == 0)
                continue;
            if (f.data != x.data) {
                ZufUnget(joint, 0, f);
                continue;
            }
            matched = true;
            // A consumer may release a piece in parts or several adjoining pieces as one, so only
            // the common length moves. With 300 bytes recorded and 100 released, 100 go to the
            // input and the record shrinks to the remaining 200, which the next turn of the outer
            // loop tries to match.
            const uint32_t n = std::min(f.size, x.size);
            VadSjChunk head, rest;
            VadSjChunk_Split(&x, n, &head, &rest);
            ZufPut(d->input, 0, head);
            ZufUnget(d->outstanding, 1, rest);
            VadSjChunk_Split(&f, n, &head, &rest);
            ZufUnget(joint, 0, rest);
        }
        if (!matched) {
            ZufUnget(d->outstanding, 1, x);
            return true;
        }
    }
}

// Zero bytes at the head of the input: handed to the object's own catch-all, which consumes
// them at the next run, so that their space goes back in order with the chunks around them.
// False when no record is free.
bool ZufSkipPadding(VadZufDmx* d) {
    if (VadSj_CountFreeNodes(d->outstanding) < kDmxNodeReserve ||
        VadSj_CountFreeNodes(d->catchAll) < kDmxNodeReserve)
        return false;
    VadSjChunk c;
    VadSj_GetChunk(d->input, 1, kDmxInputRead, &c);
    const uint8_t* nonZero = nullptr;
    // Starts at 1 because the caller has already seen that byte 0 is zero. That also guarantees a
    // run of at least one byte, so the routing loop moves forward.
    for (uint32_t i = 1; i < c.size; ++i) {
        if (c.data[i] != 0) {
            nonZero = c.data + i;
            break;
        }
    }
    VadSjChunk zeros, rest;
    VadSjChunk_Split(&c, nonZero ? uint32_t(nonZero - c.data) : c.size, &zeros, &rest);
    ZufUnget(d->input, 1, rest);
    // Recorded as outstanding like a routed piece; otherwise release would meet a gap in the
    // stream order.
    ZufPut(d->outstanding, 1, zeros);
    ZufPut(d->catchAll, 1, zeros);
    return true;
}

// Unget puts a piece at the head of the line, so the second goes back before the first to restore
// the reading order.
void ZufGiveBack(VadZufDmx* d, const VadSjChunk& first, const VadSjChunk& second) {
    ZufUnget(d->input, 1, second);
    ZufUnget(d->input, 1, first);
}

void ZufRoute(VadZufDmx* d) {
    const int32_t last = ZufLastOutput(d);
    for (;;) {
        // Measured before the read takes its piece out, so it counts everything waiting, including
        // what lies beyond the first contiguous piece.
        const uint32_t total = VadSj_GetTotalSize(d->input, 1);
        VadSjChunk c;
        VadSj_GetChunk(d->input, 1, kDmxInputRead, &c);
        if (c.size == 0) {
            // Only an empty input moves the state on. Release turns it into finished on a later
            // run, once the outstanding list is empty too.
            if (d->inputEnded)
                d->state = kVadZufDmxInputEnded;
            return;
        }
        if (c.data[0] == 0) {
            ZufUnget(d->input, 1, c);
            if (!ZufSkipPadding(d))
                return;
            continue;
        }
        ZuzChunkHeader h;
        // After the input's end, a chunk cut short can never be completed: waiting would be for ever.
        if (!ZuzChunk_ParseHeader(c.data, c.size, &h)) {
            ZufUnget(d->input, 1, c);
            // The malformed test reads the size, offset and padding fields, so it runs only with
            // 16 bytes in view. A shorter header may still be completed while the input is open.
            if ((c.size >= 16 && ZufMalformed(c.data)) || (d->inputEnded && total < kZuzChunkHeaderSize))
                d->state = kVadZufDmxError;
            return;
        }
        // The chunk's size field does not count the first 8 bytes. The sum is kept in 64 bits
        // because a size near the 32-bit limit would wrap to a small number.
        const uint64_t whole = uint64_t(h.chunkSize) + 8;
        if (whole > VadSj_GetCapacity(d->input)) {
            // It would never arrive whole: waiting for it would stall for ever.
            ZufUnget(d->input, 1, c);
            d->state = kVadZufDmxError;
            return;
        }
        VadSjChunk first, second{nullptr, 0}, rest;
        if (c.size < whole) {
            if (total <= c.size) {
                ZufUnget(d->input, 1, c);
                if (d->inputEnded)
                    d->state = kVadZufDmxError;
                return;
            }
            // More data waits than the first piece shows, so the chunk may continue in a second
            // contiguous piece. With 100 bytes in the first and a whole of 260, the second gives
            // 160 and its remainder goes back to the input.
            VadSjChunk c2;
            VadSj_GetChunk(d->input, 1, kDmxInputRead, &c2);
            if (uint64_t(c.size) + c2.size < whole) {
                ZufGiveBack(d, c, c2);
                if (d->inputEnded && total < whole)
                    d->state = kVadZufDmxError;
                return;
            }
            first = c;
            VadSjChunk_Split(&c2, uint32_t(whole - c.size), &second, &rest);
        } else {
            VadSjChunk_Split(&c, uint32_t(whole), &first, &rest);
        }
        // The remainder goes back before the chunk's own pieces might, so that giving the chunk
        // back below still leaves the input in order.
        ZufUnget(d->input, 1, rest);
        VadSj* out = nullptr;
        // The first matching output wins, so a specific filter must have a lower index than a
        // general one. Signature 0 and channel -1 match everything.
        for (int32_t i = 0; i <= last; ++i) {
            const VadZufDmxOutput& o = d->outputs[i];
            if (o.joint && (o.signature == 0 || o.signature == h.signature) &&
                (o.channel == -1 || o.channel == h.channel)) {
                out = o.joint;
                break;
            }
        }
        // The chunk stays at the head of the input and is tried again on the next run. Until it
        // can be placed, nothing behind it is routed.
        if (!out || VadSj_CountFreeNodes(d->outstanding) < kDmxNodeReserve ||
            VadSj_CountFreeNodes(out) < kDmxNodeReserve) {
            ZufGiveBack(d, first, second);
            return;
        }
        ZufPut(out, 1, first);
        ZufPut(d->outstanding, 1, first);
        ZufPut(out, 1, second);
        ZufPut(d->outstanding, 1, second);
    }
}

void ZufConsumeAll(VadSj* joint) {
    for (;;) {
        VadSjChunk c;
        VadSj_GetChunk(joint, 1, kDmxAll, &c);
        if (c.size == 0)
            return;
        ZufPut(joint, 0, c);
    }
}

void ZufRestoreCatchAll(VadZufDmx* d) {
    // The slot after the numbered outputs. Its filter matches every chunk, and being last it gets
    // only what the others refused.
    d->outputs[d->outputCount] = {d->catchAll, 0, -1};
}

// Takes aligned pieces of a work area one after another.
struct ZufCursor {
    uint8_t* pos;
    uint8_t* end;
    uint8_t* Take(int64_t n, int64_t alignment) {
        // Rounds up to the alignment, which must be a power of two: an address ending in 0x03
        // becomes 0x08 for alignment 8. When the piece does not fit, the position stays where it
        // was.
        auto* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pos) + uintptr_t(alignment) - 1) &
                                             ~(uintptr_t(alignment) - 1));
        if (p + n > end)
            return nullptr;
        pos = p + n;
        return p;
    }
};

// 80-byte joint, 72-byte lock, the nodes, and room for the joint's 8-byte alignment.
constexpr int32_t kDmxJointWork = 80 + 72 + kDmxNodes * 32 + 8;

} // namespace

int32_t ZuzChunk_PeekSizes(const uint8_t* bytes, uint32_t length, uint32_t* signature, uint32_t* chunkSize) {
    if (!bytes || length < 16) {
        *signature = 0;
        *chunkSize = 0;
        return 0;
    }
    *signature = ZufBe32(bytes);
    *chunkSize = ZufBe32(bytes + 4);
    // Only the length is checked here; the two values are reported as read, even if the header is
    // malformed.
    return 1;
}

int32_t ZuzChunk_ParseHeader(const uint8_t* bytes, uint32_t length, ZuzChunkHeader* out) {
    // The payload offset is never 0 in an accepted header, so the returned offset doubles as the
    // success flag.
    if (!bytes || length < 16 || bytes[9] == 0 || bytes[9] > length || ZufMalformed(bytes))
        return 0;
    out->signature = ZufBe32(bytes);
    out->chunkSize = ZufBe32(bytes + 4);
    out->byte8 = bytes[8];
    out->payloadOffset = bytes[9];
    out->paddingSize = uint16_t(bytes[10] << 8 | bytes[11]);
    out->channel = bytes[12];
    out->byte13 = bytes[13];
    out->byte14 = bytes[14];
    out->dataType = bytes[15] & 3;
    out->upperBits = bytes[15] >> 4;
    // A header cut between 16 bytes and its full size is still accepted, with the last four fields
    // set to 0.
    const bool full = length >= kZuzChunkHeaderSize;
    out->chunkTime = full ? ZufBe32(bytes + 16) : 0;
    out->timeUnit = full ? ZufBe32(bytes + 20) : 0;
    out->field24 = full ? ZufBe32(bytes + 24) : 0;
    out->field28 = full ? ZufBe32(bytes + 28) : 0;
    return out->payloadOffset;
}

const uint8_t* ZuzChunk_GetPayload(const uint8_t* bytes, uint32_t length, uint32_t* payloadLength) {
    *payloadLength = 0;
    ZuzChunkHeader h;
    if (!ZuzChunk_ParseHeader(bytes, length, &h))
        return nullptr;
    // Cannot wrap, since parsing refused an offset and padding larger than the chunk. For a chunk
    // size of 1000, offset 24 and padding 8, the payload is 968 bytes from byte 32, and 1000 bytes
    // must be present; the trailing padding need not be.
    const uint32_t n = h.chunkSize - h.payloadOffset - h.paddingSize;
    if (8 + uint64_t(h.payloadOffset) + n > length)
        return nullptr;
    *payloadLength = n;
    return bytes + 8 + h.payloadOffset;
}

int32_t VadZufDmx_InitializeLibrary() {
    if (dmxUses.fetch_add(1) == 0)
        dmxBanner.store(kDmxBanner, std::memory_order_relaxed);
    return 0;
}

void VadZufDmx_FinalizeLibrary() {
    // The banner stays set after the last use; only the count goes down.
    dmxUses.fetch_sub(1);
}

const char* VadZufDmx_GetBanner() {
    return dmxBanner.load(std::memory_order_relaxed);
}

int32_t VadZufDmx_CalcWorkSize(int32_t outputCount) {
    // Two joints of 4256 bytes take 8512 of the constant; the other 104 are for the object, the
    // catch-all's output entry and alignment. Each numbered output adds 16.
    return 8616 + 16 * outputCount;
}

VadZufDmx* VadZufDmx_Create(VadMemAllocator* allocator, int32_t outputCount) {
    if (!allocator || outputCount < 0)
        return nullptr;
    auto* d = static_cast<VadZufDmx*>(allocator->Allocate(int32_t(sizeof(VadZufDmx)), "VadZufDmx", 0));
    if (!d)
        return nullptr;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    // Set before the other allocations, because Destroy frees through it when a later one fails.
    d->allocator = allocator;
    d->outputCount = uint32_t(outputCount);
    const int32_t tableBytes = (outputCount + 1) * int32_t(sizeof(VadZufDmxOutput));
    d->outputs = static_cast<VadZufDmxOutput*>(allocator->Allocate(tableBytes, "VadZufDmxOut", 0));
    if (d->outputs) {
        std::memset(static_cast<void*>(d->outputs), 0, size_t(tableBytes));
        d->outstanding = VadSjUni_Create(allocator, 0, kDmxNodes);
        d->catchAll = d->outstanding ? VadSjUni_Create(allocator, 0, kDmxNodes) : nullptr;
    }
    if (!d->catchAll) {
        VadZufDmx_Destroy(d);
        return nullptr;
    }
    ZufRestoreCatchAll(d);
    d->valid = 1;
    return d;
}

VadZufDmx* VadZufDmx_CreateInWork(int32_t outputCount, void* work, int32_t size) {
    if (!work || outputCount < 0 || size < VadZufDmx_CalcWorkSize(outputCount))
        return nullptr;
    // Clearing the area leaves the allocator null, which tells Destroy to free nothing: the memory
    // remains the caller's and must outlive the object.
    std::memset(work, 0, size_t(size));
    ZufCursor cursor{static_cast<uint8_t*>(work), static_cast<uint8_t*>(work) + size};
    auto* d = reinterpret_cast<VadZufDmx*>(cursor.Take(sizeof(VadZufDmx), 8));
    auto* outputs = cursor.Take((outputCount + 1) * int64_t(sizeof(VadZufDmxOutput)), 8);
    uint8_t* joints[2] = {cursor.Take(kDmxJointWork, 8), cursor.Take(kDmxJointWork, 8)};
    if (!d || !outputs || !joints[0] || !joints[1])
        return nullptr;
    d->outputCount = uint32_t(outputCount);
    d->outputs = reinterpret_cast<VadZufDmxOutput*>(outputs);
    const VadSjConfig config{1};
    d->outstanding = VadSjUni_CreateInWork(&config, 0, kDmxNodes, joints[0], kDmxJointWork);
    d->catchAll =
        d->outstanding ? VadSjUni_CreateInWork(&config, 0, kDmxNodes, joints[1], kDmxJointWork) : nullptr;
    if (!d->catchAll) {
        VadZufDmx_Destroy(d);
        return nullptr;
    }
    ZufRestoreCatchAll(d);
    d->valid = 1;
    return d;
}

void VadZufDmx_Destroy(VadZufDmx* d) {
    if (!d)
        return;
    if (d->catchAll)
        VadSj_Destroy(d->catchAll);
    if (d->outstanding)
        VadSj_Destroy(d->outstanding);
    d->valid = 0;
    if (VadMemAllocator* allocator = d->allocator) {
        if (d->outputs)
            allocator->Free(d->outputs);
        allocator->Free(d);
    }
}

void VadZufDmx_SetInput(VadZufDmx* d, VadSj* input) {
    d->input = input;
}

void VadZufDmx_SetOutput(VadZufDmx* d, int32_t index, VadSj* joint, uint32_t signature, int32_t channel) {
    // An index equal to the output count is accepted and replaces the catch-all slot, which takes
    // part in routing only in discard mode.
    if (index < 0 || uint32_t(index) > d->outputCount)
        return;
    d->outputs[index] = {joint, signature, channel};
}

void VadZufDmx_SetDiscardUnmatched(VadZufDmx* d, int32_t flag) {
    d->discardUnmatched = flag ? 1 : 0;
}

void VadZufDmx_Start(VadZufDmx* d) {
    d->inputEnded = 0;
    d->state = kVadZufDmxRunning;
}

void VadZufDmx_SetTermination(VadZufDmx* d) {
    // Only a flag: what is already in the input is still routed, and the state changes during
    // later runs.
    d->inputEnded = 1;
}

int32_t VadZufDmx_GetStatus(const VadZufDmx* d) {
    return d ? d->state : 0;
}

void VadZufDmx_Reset(VadZufDmx* d) {
    d->state = kVadZufDmxStopped;
    d->valid = 0;
    for (;;) {
        VadSjChunk c;
        VadSj_GetChunk(d->outstanding, 1, kDmxAll, &c);
        if (c.size == 0)
            break;
        ZufPut(d->outstanding, 0, c);
    }
    // Every output assignment is lost and must be set again, while the input joint and the discard
    // flag are kept. Start is needed before Update runs anything.
    std::memset(static_cast<void*>(d->outputs), 0, (d->outputCount + 1) * sizeof(VadZufDmxOutput));
    d->inputEnded = 0;
    VadSj_Reset(d->outstanding);
    VadSj_Reset(d->catchAll);
    ZufRestoreCatchAll(d);
    d->oldest = {nullptr, 0};
    d->valid = 1;
}

void VadZufDmx_Execute(VadZufDmx* d) {
    if (!d || !d->valid || !d->input)
        return;
    // What went to the catch-all is consumed at once: discarded chunks in discard mode, and
    // padding (on the object's own catch-all) always, so that its space comes back even when
    // nothing is discarded.
    VadSj* catchAll = d->outputs[d->outputCount].joint;
    if (d->discardUnmatched && catchAll)
        ZufConsumeAll(catchAll);
    // Skipped only when the call above has already emptied this same joint.
    if (catchAll != d->catchAll || !d->discardUnmatched)
        ZufConsumeAll(d->catchAll);
    // Consuming comes first so that release finds the space in this same run, and release comes
    // before routing because it frees records that routing needs.
    if (ZufRelease(d))
        ZufRoute(d);
}

void VadZufDmx_Update(VadZufDmx* d) {
    if (!d)
        return;
    // Stopped, finished and error states do no work here, but the oldest outstanding piece is
    // still refreshed below.
    if (d->state == kVadZufDmxRunning || d->state == kVadZufDmxInputEnded)
        VadZufDmx_Execute(d);
    VadSjChunk c;
    // Taken and put straight back, just to look at it; the size is 0 when nothing is outstanding.
    VadSj_GetChunk(d->outstanding, 1, kDmxAll, &c);
    d->oldest = c;
    ZufUnget(d->outstanding, 1, c);
}

void VadZufDmx_ReturnOutstanding(VadZufDmx* d) {
    VadSjChunk pieces[kDmxNodes];
    int32_t n = 0;
    while (n < kDmxNodes) {
        VadSj_GetChunk(d->outstanding, 1, kDmxAll, &pieces[n]);
        if (pieces[n].size == 0)
            break;
        ++n;
    }
    // Newest first, since each piece goes to the head: A, B, C are put back as C, B, A and the
    // input reads A, B, C again. The outputs are not touched and keep whatever they still hold.
    while (n > 0)
        ZufUnget(d->input, 1, pieces[--n]);
}

} // namespace Rediduduv
