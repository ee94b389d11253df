// The MPEG adapter behind vadVdec and VadAlphaDec. Frames move between the lines of the frame
// joint by pointer (0 free, 1 decoded and waiting in display order, 2 lent to the engine, 3
// released but still a reference); input chunks move between the lines of the input joint (0
// the demultiplexer's free line, 1 written by it, 2 pictures waiting for decoding).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "movie/engine/base/SjLib.h"
#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"
#include "movie/engine/codecs/VadVdec.h"
#include "movie/engine/container/VadZuf.h"
#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvSlicePool.h"

namespace Rediduduv {

// Named rather than anonymous: the unity build joins this file with the decoder library's.
namespace vmpv {

// Turns MPEG video chunks into frames in display order, for the video and the alpha table alike.
// ProcessInput sorts the demultiplexer's chunks and moves the status on, ExecuteDecode decodes a
// queued picture into a free pool frame, FetchFrame numbers and lends the head of the display
// line, and ReleaseFrame takes it back. vadVmpv_SetupHandleWork has to come before
// InitializeLibrary, and Start has to follow Create, since Start is what fills the free line. Stop
// merely raises a flag; the next ProcessInput that finds the decoder idle does the clearing.
constexpr uint32_t kEntrySize = 216;
// Capacity of the input joint. CalcWorkSize and Create both use it, so the size reported matches
// the joint created.
constexpr int32_t kInputEntries = 32;
// Given to the decoder library in place of a thread setting the caller did not supply.
constexpr int32_t kKeepDefault = 0x5a5a5a5a;

// One picture buffer with its frame record. The entry's address travels through the frame joint as
// chunk data, so an entry must stay at its place in the pool array while the joint is in use.
struct PoolEntry {
    uint8_t* buffer;
    uint32_t bufferSize;
    uint32_t pad;
    VadMvDecodedFrame frame;
    // The frame line this entry goes to on release, 0 or 3. FetchFrame decides it when the frame
    // is lent.
    uint32_t releaseLine;
    uint32_t pad2;
};
static_assert(sizeof(PoolEntry) == kEntrySize, "pool entries are 216 bytes");

// The pictures field is a running total up to the section's end, start frame included, not the
// section's own length. Sections of 100 and 50 pictures are stored as 100 and 150.
struct Section {
    uint32_t index, pictures; // pictures 0: free
};

// State of one decoder, shared by the video and the alpha table. Create zeroes it, and
// DestroyParts relies on that to tell which parts exist.
struct Handle {
    int32_t created;
    VadMemAllocator* allocator;
    // 0 stopped, 1 started and waiting for a picture, 2 decoding, 3 all frames handed out, 4
    // error.
    int32_t status;
    // Raised by Stop and lowered by ProcessInput after the clearing. While it is up, decoding and
    // fetching answer 0 or null.
    std::atomic<int32_t> stopRequested;
    int32_t inputEnded;
    // Set while ExecuteDecode works on the lines and references, so that ProcessInput puts off its
    // clearing.
    std::atomic<int32_t> busy;
    uint32_t maxWidth, maxHeight;
    uint32_t poolCount, decodeMode;
    uint32_t rateNumerator, rateDenominator;
    PoolEntry* pool;
    uint32_t entrySize, frameBufferSize;
    VadSj* frameSj;
    PoolEntry* held;
    // The older of the two references. P pictures read from it, and B pictures read from it and
    // backwardRef.
    PoolEntry* forwardRef;
    PoolEntry* backwardRef;
    MpvFrame frameSet;
    MpvHandle* mpv;
    MpvPicAtr picAtr;
    VadSj* inputSj;
    uint32_t queued, received, handedOut, decoded, queuedForDisplay, skipRequests, pendingSkips, skipped,
        displayCount, sectionCount;
    // Kind of the last chunk before a section end: 1 header, 3 picture, 2 something else. It
    // decides what the section end closes.
    int32_t lastKind;
    int32_t sequenceEnd;
    Section sections[8];
    // Running total of the section last pushed out of the full table; it stands in for the entry
    // before sections[0].
    uint32_t sectionBase;
    VadVdecHeaderCallback headerCallback;
    void* headerUser;
    void (*headerEndCallback)(void* user);
    void* headerEndUser;
    // Ring joint laid over the engine's read buffer, present only when Create was given one.
    // DecodeData needs it for pictures that wrap round the buffer's end.
    SjObject* ringSj;
    int32_t ringWorkSize;
    void* ringWork;
    uint8_t* readBase;
    uint32_t readSize, readExtra;
    // startFrame is added to frame numbers and section totals; the sum of both is the picture
    // before which B pictures are dropped.
    int32_t startFrame, framesToTarget;
    VadVdecPictureHook pictureHook;
    void* pictureUser;
    int32_t skipBMode;
    uint8_t userData[64];
};
constexpr int32_t kHandleBytes = int32_t(sizeof(Handle));

// State common to the handles of both tables. The work area is borrowed from the caller of
// vadVmpv_SetupHandleWork and is not freed here.
struct Library {
    int32_t uses = 0;
    int32_t maxHandles = 0; // 0: not set
    void* work = nullptr;
    const char* banner = nullptr;
    const char* coreBanner = nullptr;
} g_lib;

void Report(const char* text, intptr_t p1 = 0, intptr_t p2 = 0) {
    vadErr_Notify(kVadErrLevelError, text, p1, p2);
}

// Rounds up to a multiple of m, which need not be a power of two but must not be 0.
uint32_t RoundUp(uint32_t v, uint32_t m) {
    return (v + m - 1) / m * m;
}

// Pitches and row counts of one frame buffer: a luminance plane followed by two chrominance planes
// of equal size.
struct Layout {
    uint32_t lumaPitch, chromaPitch, lumaRows, chromaRows;
    uint32_t Size() const { return lumaPitch * lumaRows + 2 * chromaPitch * chromaRows; }
};

// For 720x480 the luminance pitch is 768 and the chrominance pitch 384, with 480 and 240 rows,
// which makes 768 * 480 + 2 * 384 * 240 = 552960 bytes.
Layout LayoutFor(uint32_t width, uint32_t height) {
    const uint32_t w16 = RoundUp(width, 16), h32 = RoundUp(height, 32);
    return Layout{RoundUp(w16, 128), RoundUp(w16 / 2, 128), h32, h32 / 2};
}

// Finds the planes from the picture's size, not the pool's maximum. Decoding, fetching and copying
// must therefore pass the same width and height, or the chrominance planes would be looked for at
// the wrong offset. For 720x480, cb starts at 368640 and cr at 460800.
MpvPlanes PlanesOf(uint8_t* buffer, uint32_t width, uint32_t height) {
    const Layout l = LayoutFor(width, height);
    uint8_t* cb = buffer + size_t(l.lumaPitch) * l.lumaRows;
    uint8_t* cr = cb + size_t(l.chromaPitch) * l.chromaRows;
    return MpvPlanes{cb, cr, buffer, int16_t(l.chromaPitch), int16_t(l.lumaPitch)};
}

// Frame joint helpers: entries travel as (entry pointer, 216).
int32_t Count(VadSj* sj, int32_t line) {
    // Entries count as 216 bytes each in the joint, so a line holding 648 bytes has three of them.
    return int32_t(VadSj_GetTotalSize(sj, line) / kEntrySize);
}

// The entry is on no line after this. The caller must put it on one again or the pool loses a
// frame.
PoolEntry* TakeEntry(VadSj* sj, int32_t line) {
    VadSjChunk c;
    VadSj_GetChunk(sj, line, kEntrySize, &c);
    return c.size ? reinterpret_cast<PoolEntry*>(c.data) : nullptr;
}

void PutEntry(VadSj* sj, int32_t line, PoolEntry* e) {
    VadSjChunk c{reinterpret_cast<uint8_t*>(e), kEntrySize};
    VadSj_PutChunk(sj, line, &c);
}

// Returns the entry to the head of the line, so a peeked frame remains the next one.
void UngetEntry(VadSj* sj, int32_t line, PoolEntry* e) {
    VadSjChunk c{reinterpret_cast<uint8_t*>(e), kEntrySize};
    VadSj_UngetChunk(sj, line, &c);
}

// One ZUZ chunk as taken from the input joint: one piece, or two when the ring wrapped.
struct InputChunk {
    VadSjChunk first{}, second{};
    ZuzChunkHeader header{};
    bool parsed = false;
    bool split = false;
    bool shortPieces = false; // two pieces that hold less than the chunk
};

// Takes the head chunk of `line` with its second piece when it has one; false (nothing taken)
// when the line is empty or the second piece has not arrived.
bool TakeChunk(VadSj* sj, int32_t line, InputChunk* c) {
    *c = InputChunk();
    // The size limit is the largest possible, so the head piece comes out whole.
    VadSj_GetChunk(sj, line, 0xFFFFFFFFu, &c->first);
    if (!c->first.size)
        return false;
    // The header itself may be cut by the wrap, so its bytes are gathered here before parsing.
    uint8_t bytes[kZuzChunkHeaderSize] = {};
    uint32_t have = std::min(c->first.size, kZuzChunkHeaderSize);
    std::memcpy(bytes, c->first.data, have);
    // Fetches the piece after the wrap. If it has not arrived, the first piece goes back to the
    // head of the line and the chunk is tried again on a later call.
    const auto takeSecond = [&] {
        VadSj_GetChunk(sj, line, 0xFFFFFFFFu, &c->second);
        if (!c->second.size) {
            VadSj_UngetChunk(sj, line, &c->first);
            c->first = VadSjChunk{};
            return false;
        }
        c->split = true;
        return true;
    };
    if (have < kZuzChunkHeaderSize) {
        if (!takeSecond())
            return false;
        const uint32_t more = std::min(c->second.size, kZuzChunkHeaderSize - have);
        std::memcpy(bytes + have, c->second.data, more);
        have += more;
    }
    // An unreadable header still counts as taken. The caller sees parsed false and has to release
    // the piece.
    c->parsed = ZuzChunk_ParseHeader(bytes, have, &c->header) > 0;
    if (!c->parsed)
        return true;
    // The chunk size field leaves out the first 8 bytes; the sum is 64 bits wide so a huge field
    // cannot wrap. A field of 1000 means 1008 bytes, so a first piece of 600 needs 408 more from
    // the second.
    const uint64_t whole = uint64_t(c->header.chunkSize) + 8;
    if (!c->split && c->first.size < whole && !takeSecond())
        return false;
    c->shortPieces = c->split && uint64_t(c->first.size) + c->second.size < whole;
    return true;
}

// First piece before second, so the line keeps stream order. The pieces belong to the joint
// afterwards.
void PutPieces(VadSj* sj, int32_t line, InputChunk* c) {
    if (c->first.size)
        VadSj_PutChunk(sj, line, &c->first);
    if (c->second.size)
        VadSj_PutChunk(sj, line, &c->second);
}

// Second piece before first, the reverse of PutPieces, because each unget goes to the head of the
// line.
void UngetPieces(VadSj* sj, int32_t line, InputChunk* c) {
    if (c->second.size)
        VadSj_UngetChunk(sj, line, &c->second);
    if (c->first.size)
        VadSj_UngetChunk(sj, line, &c->first);
}

// The payload as at most two runs of bytes.
struct Runs {
    const uint8_t* a = nullptr;
    uint32_t aSize = 0;
    const uint8_t* b = nullptr;
    uint32_t bSize = 0;
};

// Cuts header and padding off the chunk. With chunk size 1000, payload offset 24 and padding 8 the
// payload is bytes 32 to 1000; pieces of 600 and 408 give runs of 568 and 400 bytes.
Runs PayloadOf(const InputChunk& c) {
    Runs r;
    const uint32_t start = 8u + c.header.payloadOffset;
    const uint64_t whole = uint64_t(c.header.chunkSize) + 8;
    const uint64_t end = whole > c.header.paddingSize ? whole - c.header.paddingSize : 0;
    if (end <= start)
        return r;
    uint32_t length = uint32_t(std::min<uint64_t>(end - start, uint64_t(c.first.size) + c.second.size - start));
    if (start < c.first.size) {
        r.a = c.first.data + start;
        r.aSize = std::min(length, c.first.size - start);
        length -= r.aSize;
        if (length) {
            r.b = c.second.data;
            r.bSize = std::min(length, c.second.size);
        }
    } else if (c.second.size > start - c.first.size) {
        // The first piece ended inside the header, so the payload is one run within the second
        // piece. With a first piece of 20 bytes and start 32 it begins at byte 12.
        r.a = c.second.data + (start - c.first.size);
        r.aSize = std::min(length, c.second.size - (start - c.first.size));
    }
    return r;
}

// A start code of the class mask in the runs, across their seam too: the run holding its first
// byte (0 or 1) and its offset there; false when there is none.
bool SearchRuns(const Runs& r, int32_t mask, int* run, uint32_t* offset) {
    // The runs are searched in stream order, so the earliest start code is the one reported.
    if (r.aSize)
        if (const uint8_t* p = MPV_SearchDelim(r.a, int32_t(r.aSize), mask)) {
            *run = 0;
            *offset = uint32_t(p - r.a);
            return true;
        }
    // An MPEG start code is 4 bytes long, so one that crosses the seam has 1 to 3 of them in the
    // first run. Three bytes from either side are enough to see it.
    if (r.bSize && r.aSize) {
        uint8_t seam[6] = {};
        const uint32_t left = std::min<uint32_t>(3, r.aSize), right = std::min<uint32_t>(3, r.bSize);
        std::memcpy(seam, r.a + r.aSize - left, left);
        std::memcpy(seam + left, r.b, right);
        // A hit must begin in the left part; anything later belongs to the second run's own
        // search. With a first run of 100 bytes, a hit at seam position 1 becomes offset 98.
        if (const uint8_t* p = MPV_SearchDelim(seam, int32_t(left + right), mask); p && p - seam < int32_t(left)) {
            *run = 0;
            *offset = r.aSize - left + uint32_t(p - seam);
            return true;
        }
    }
    if (r.bSize)
        if (const uint8_t* p = MPV_SearchDelim(r.b, int32_t(r.bSize), mask)) {
            *run = 1;
            *offset = uint32_t(p - r.b);
            return true;
        }
    return false;
}

// Used when a stop is carried out. displayCount is left for Start to reset.
void ClearCounters(Handle* h) {
    h->queued = h->received = h->handedOut = h->decoded = h->queuedForDisplay = 0;
    h->skipRequests = h->pendingSkips = h->skipped = 0;
}

// Called in display order. The number of pictures skipped so far is noted now, since more may be
// skipped before the frame is fetched and numbered.
void QueueForDisplay(Handle* h, PoolEntry* e) {
    e->frame.skippedBefore = h->skipped;
    PutEntry(h->frameSj, 1, e);
    ++h->queuedForDisplay;
}

// Closes the current section at the number of pictures received so far. Slots fill from the front,
// so the running totals rise through the table.
void RecordSection(Handle* h) {
    const Section s{h->sectionCount, h->received + uint32_t(std::max(h->startFrame, 0))};
    int free = -1;
    for (int i = 0; i < 8; ++i)
        if (h->sections[i].pictures == 0) {
            free = i;
            break;
        }
    // The table is full: the oldest section gives way, and its total is kept so that LocateSection
    // can still count from the start of the one after it.
    if (free < 0) {
        h->sectionBase = h->sections[0].pictures;
        std::memmove(h->sections, h->sections + 1, 7 * sizeof(Section));
        free = 7;
    }
    h->sections[free] = s;
    ++h->sectionCount;
}

// Finds the section a frame number lies in and its position there. With totals 100 and 150, frame
// 120 is number 20 of section 1.
void LocateSection(const Handle* h, uint32_t n, uint32_t* section, uint32_t* within) {
    for (int i = 0; i < 8; ++i) {
        const uint32_t before = i ? h->sections[i - 1].pictures : h->sectionBase;
        // A free slot means the section is still open, so its index is one past the last closed
        // one. With totals 100 and 150, frame 160 is number 10 of section 2.
        if (h->sections[i].pictures == 0) {
            *section = i ? h->sections[i - 1].index + 1 : 0;
            *within = n - before;
            return;
        }
        if (n < h->sections[i].pictures) {
            *section = h->sections[i].index;
            *within = n - before;
            return;
        }
    }
    *section = h->sections[7].index + 1;
    *within = n - h->sections[7].pictures;
}

// Serves Destroy as well as a Create that failed halfway, so each part is checked before it is
// released.
void DestroyParts(Handle* h) {
    VadMemAllocator* a = h->allocator;
    h->created = 0;
    h->status = 0;
    // The ring object goes before the work memory it was created in.
    if (h->ringSj)
        h->ringSj->ops->destroy(h->ringSj);
    h->ringSj = nullptr;
    if (h->ringWork)
        a->Free(h->ringWork);
    h->ringWork = nullptr;
    if (h->frameSj)
        VadSj_Destroy(h->frameSj);
    h->frameSj = nullptr;
    if (h->pool) {
        // The buffers are freed first, as their addresses are stored in the array freed after
        // them.
        for (uint32_t i = 0; i < h->poolCount; ++i)
            if (h->pool[i].buffer)
                a->Free(h->pool[i].buffer);
        a->Free(h->pool);
    }
    h->pool = nullptr;
    if (h->inputSj)
        VadSj_Destroy(h->inputSj);
    h->inputSj = nullptr;
    if (h->mpv)
        MPV_Destroy(h->mpv);
    h->mpv = nullptr;
    // The handle was built with placement new, so the destructor is called by hand. The allocator
    // was copied to a local before this because the handle is gone afterwards.
    h->~Handle();
    a->Free(h);
}

// Reports and no more. Whether the picture counts as failed is decided by the result of
// MPV_DecodeFrm.
void DecodeError(void*, uint32_t) {
    Report("E07111401M : An error occurred while decoding picture data in MPV module.");
}

// A request of 4 gives 6 frames, a request of 0 gives 3. The extra frames leave room for pictures
// kept as references while others are shown.
uint32_t PoolCountFor(uint32_t requested) {
    return requested ? requested + 2 : 3;
}

// Work size of a locked chunk joint of n entries.
int32_t JointSize(int32_t n) {
    const VadSjConfig config{1};
    return VadSjUni_CalcWorkSize(0, n, &config);
}

// --- library ---

int32_t InitializeLibrary() {
    // The first user brings up the libraries, later ones just raise the count.
    if (g_lib.uses == 0) {
        if (!g_lib.work) {
            Report("E10092150M : MPV libwork is not set.");
            return -1;
        }
        SJRBF_Init();
        SJMEM_Init();
        // Rounds the address up to a multiple of 4; an address ending in 1 moves on by 3 bytes.
        auto* area = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(g_lib.work) + 3) & ~uintptr_t(3));
        // On failure the two joint libraries are shut down again and the count stays 0, so a later
        // call can start afresh.
        if (MPV_Init(g_lib.maxHandles * 8, area) != 0) {
            SJMEM_Finish();
            SJRBF_Finish();
            return -1;
        }
    }
    ++g_lib.uses;
    return 0;
}

// A surplus call is ignored. The last user shuts the libraries down in the reverse order of their
// start.
void FinalizeLibrary() {
    if (g_lib.uses <= 0)
        return;
    if (--g_lib.uses == 0) {
        MPV_Finish();
        SJMEM_Finish();
        SJRBF_Finish();
    }
}

// The frame pool is reported as 0 because its frames are included in the work size.
void CalcWorkSize(const VadVdecCreateParams* params, int32_t* workSize, int32_t* framePoolSize) {
    if (framePoolSize)
        *framePoolSize = 0;
    if (!workSize)
        return;
    *workSize = 0;
    if (!params)
        return;
    // Worked out in 64 bits, since frame size times pool count can pass the 32-bit range; the
    // result is capped at INT32_MAX. Four requested frames of 720x480 count as 6 * (552960 + 2084)
    // = 3330264 bytes for the buffers alone.
    const int64_t p = PoolCountFor(params->framePoolCount);
    const int64_t frame = LayoutFor(params->maxWidth, params->maxHeight).Size();
    const int64_t size = JointSize(kInputEntries) + p * kEntrySize + 624 + p * (frame + 2084) +
                         JointSize(int32_t(p)) + 116 + 4;
    *workSize = int32_t(std::min<int64_t>(size, INT32_MAX));
}

// --- handles ---

VadCodecHandle Create(VadMemAllocator* allocator, const VadVdecCreateParams* params) {
    if (!allocator || !params)
        return nullptr;
    void* memory = allocator->Allocate(kHandleBytes, "VadVmpv: HnObj", 8);
    if (!memory) {
        Report("E05070701M : Can't allocate vmpv handle object memory.", kHandleBytes);
        return nullptr;
    }
    // Must come before the first use of fail, which tells existing parts from missing ones by
    // their null pointers.
    std::memset(memory, 0, size_t(kHandleBytes));
    // Constructs the atomics properly; zeroed memory alone does not begin their lifetime.
    auto* h = new (memory) Handle();
    h->allocator = allocator;
    // Releases what has been built so far, the handle included, so h must not be touched after it.
    const auto fail = [&] {
        DestroyParts(h);
        return nullptr;
    };
    h->mpv = MPV_Create();
    if (!h->mpv) {
        Report("E05070103M : Can't create the internal decoder handle (MPV). You may need to increase the maximum "
               "number of handle resources.");
        h->status = 4;
        return fail();
    }
    MPV_SetCond(h->mpv, 6, 3);
    MPV_SetCond(h->mpv, 1, 0);
    MPV_SetErrorCallback(h->mpv, DecodeError, h);
    h->inputSj = VadSjUni_Create(allocator, 0, kInputEntries);
    if (!h->inputSj) {
        Report("E05070702M : Can't create SJ for input video.");
        return fail();
    }
    h->maxWidth = params->maxWidth;
    h->maxHeight = params->maxHeight;
    h->poolCount = PoolCountFor(params->framePoolCount);
    h->decodeMode = 3;
    h->rateNumerator = 29970;
    h->rateDenominator = 1000;
    // Buffers are made for the largest picture announced. DecodeOnePicture rejects bigger ones,
    // and smaller ones use the front part of the buffer.
    h->frameBufferSize = LayoutFor(h->maxWidth, h->maxHeight).Size();
    h->entrySize = kEntrySize;
    const int32_t arraySize = int32_t(h->poolCount * kEntrySize);
    h->pool = static_cast<PoolEntry*>(allocator->Allocate(arraySize, "VadVmpv: FrmPoolInfoAry", 8));
    if (!h->pool) {
        Report("E05092801M : Can't allocate frame pool info array memory.", arraySize);
        return fail();
    }
    // Cleared before the buffers are allocated, so that a failure partway leaves null in the rest
    // and DestroyParts skips them.
    std::memset(static_cast<void*>(h->pool), 0, size_t(arraySize));
    for (uint32_t i = 0; i < h->poolCount; ++i) {
        h->pool[i].buffer =
            static_cast<uint8_t*>(allocator->Allocate(int32_t(h->frameBufferSize), "VadVmpv: FrmPoolBuf", 2048));
        if (!h->pool[i].buffer) {
            Report("E05070902M : Can't allocate frame pool memory.", int32_t(h->frameBufferSize));
            return fail();
        }
        h->pool[i].bufferSize = h->frameBufferSize;
    }
    // One place per pool entry, since Start puts the whole pool on the free line at once.
    h->frameSj = VadSjUni_Create(allocator, 0, int32_t(h->poolCount));
    if (!h->frameSj) {
        Report("E05070903M : Can't create frame pool SJ.");
        return fail();
    }
    // An engine that reads from memory has no read buffer and therefore needs no ring.
    if (params->readBufferBase) {
        h->ringWorkSize = SJRBF_CalcWorkSize();
        h->ringWork = allocator->Allocate(h->ringWorkSize, "VadVmpv: mpv_decfrm_sj", 4);
        if (!h->ringWork) {
            Report("E2015050700M : Can't allocate SJRBF handle work memory.");
            return fail();
        }
        h->ringSj = SJRBF_Create(h->ringWork, h->ringWorkSize);
        if (!h->ringSj) {
            Report("E2014031001M : Failed to create SJRBF object due to exceeding the resource limit.");
            return fail();
        }
        SJRBF_SetBuffer(h->ringSj, params->readBufferBase, int32_t(params->readBufferSize),
                        int32_t(params->readBufferExtraSize));
        h->ringSj->ops->reset(h->ringSj);
    }
    h->readBase = params->readBufferBase;
    h->readSize = params->readBufferSize;
    h->readExtra = params->readBufferExtraSize;
    h->skipBMode = int32_t(params->skipBMode);
    // The frame lines are still empty at this point and nothing can be decoded until Start has
    // run.
    h->status = 0;
    h->created = 1;
    return h;
}

Handle* H(VadCodecHandle c) {
    return static_cast<Handle*>(c);
}

void Destroy(VadCodecHandle c) {
    if (Handle* h = H(c))
        DestroyParts(h);
}

VadSj* GetInputSj(VadCodecHandle c) {
    return H(c) ? H(c)->inputSj : nullptr;
}

int32_t GetStatus(VadCodecHandle c) {
    return H(c) ? H(c)->status : 0;
}

// Begins a new run: clears the counters listed here, forgets the references and puts the whole
// pool on the free line. Frames still lent from an earlier run are taken back by this, so their
// pointers must no longer be used.
void Start(VadCodecHandle c) {
    Handle* h = H(c);
    if (!h)
        return;
    h->handedOut = h->decoded = h->queuedForDisplay = h->skipRequests = h->pendingSkips = h->skipped = 0;
    h->queued = h->displayCount = 0;
    h->status = 1;
    h->inputEnded = 0;
    h->stopRequested = 0;
    h->busy = 0;
    // The reset comes before the puts, otherwise an entry could be on two lines at once.
    VadSj_Reset(h->frameSj);
    h->held = nullptr;
    for (uint32_t i = 0; i < h->poolCount; ++i) {
        // Clears the frame record but not the entry's own buffer pointer, which lasts as long as
        // the handle.
        std::memset(static_cast<void*>(&h->pool[i].frame), 0, sizeof(VadMvDecodedFrame));
        PutEntry(h->frameSj, 0, &h->pool[i]);
    }
    h->forwardRef = h->backwardRef = nullptr;
    h->lastKind = 0;
    h->sequenceEnd = 0;
}

// Asks the decoder to stop and returns at once. The status changes when ProcessInput next finds
// the handle not busy, so the caller has to go on calling it.
void Stop(VadCodecHandle c) {
    Handle* h = H(c);
    if (!h)
        return;
    h->stopRequested = 1;
    MPV_RequestStop(h->mpv);
}

// No more chunks will come. This lets ExecuteDecode bring out the held picture and ProcessInput
// reach status 3.
void SetInputEnd(VadCodecHandle c) {
    if (Handle* h = H(c))
        h->inputEnded = 1;
}

// One chunk of input line 1; false when the step ends.
bool ClassifyOne(Handle* h) {
    InputChunk c;
    // Nothing complete is waiting, so the caller's loop ends too.
    if (!TakeChunk(h->inputSj, 1, &c))
        return false;
    // Its space goes straight back to the demultiplexer and the step goes on with the next chunk.
    if (!c.parsed) {
        Report("E07111401M : Video chunk might not be demuxed properly..\n");
        PutPieces(h->inputSj, 0, &c);
        return true;
    }
    switch (c.header.dataType) {
    case kZuzStreamData:
        h->lastKind = 3;
        if (c.shortPieces) {
            // Nothing of it can be decoded; its space goes back in order and it counts as skipped,
            // so the end of the stream is still reached.
            Report("E07111401M : Video chunk might not be demuxed properly..\n");
            PutPieces(h->inputSj, 0, &c);
            ++h->received;
            ++h->skipped;
            return true;
        }
        PutPieces(h->inputSj, 2, &c);
        ++h->queued;
        ++h->received;
        return true;
    case kZuzHeader:
        h->lastKind = 1;
        // An answer other than 1 puts the header back and ends the step, so the same header is
        // offered again on the next ProcessInput. Chunks behind it wait as well.
        if (h->headerCallback && h->headerCallback(h->headerUser, &c.first, 0) != 1) {
            UngetPieces(h->inputSj, 1, &c);
            return false;
        }
        break;
    case kZuzSectionEnd:
        // After a header this marks the header's end; after pictures it closes a section.
        // Following other chunks it has no effect.
        if (h->lastKind == 1) {
            h->sequenceEnd = 0;
            if (h->headerEndCallback)
                h->headerEndCallback(h->headerEndUser);
        } else if (h->lastKind == 3) {
            RecordSection(h);
        }
        break;
    default:
        // Makes a section end that follows this chunk count neither as a header end nor as a
        // picture section.
        h->lastKind = 2;
        if (c.shortPieces)
            Report("E08121601M : Video meta chunk might not be demuxed properly.\n");
        break;
    }
    PutPieces(h->inputSj, h->queued ? 2 : 0, &c);
    return true;
}

// Carries out a pending stop, or sorts new input and moves the status from 1 to 2 to 3.
void ProcessInput(VadCodecHandle c) {
    Handle* h = H(c);
    if (!h)
        return;
    if (h->stopRequested) {
        // ExecuteDecode is still using the lines and references; the clearing is left to a later
        // call.
        if (h->busy)
            return;
        VadSjChunk piece;
        for (;;) {
            VadSj_GetChunk(h->inputSj, 2, 0xFFFFFFFFu, &piece);
            if (!piece.size)
                break;
            VadSj_PutChunk(h->inputSj, 0, &piece);
        }
        VadSj_Reset(h->inputSj);
        ClearCounters(h);
        h->held = h->forwardRef = h->backwardRef = nullptr;
        h->status = 0;
        // Lowered last, after lines, counters and status are back in the stopped state, because
        // the other calls test this flag first.
        h->stopRequested = 0;
        return;
    }
    // At most 6 chunks per call, which bounds the time one call takes.
    if (h->status == 1 || h->status == 2)
        for (int i = 0; i < 6 && ClassifyOne(h); ++i) {
        }
    // The end of input also counts, so a stream without pictures can go on to status 3.
    if (h->status == 1 && (h->queued > 0 || h->inputEnded))
        h->status = 2;
    if (h->status == 2 && h->inputEnded && VadSj_GetTotalSize(h->inputSj, 1) == 0 &&
        h->received <= h->handedOut + h->skipped)
        h->status = 3;
}

// Non-picture chunks at the head of line 2 go back to line 0.
void DropLeadingChunks(Handle* h) {
    for (;;) {
        InputChunk c;
        if (!TakeChunk(h->inputSj, 2, &c))
            return;
        // The picture was taken just to look at its header, so it goes back to the head untouched.
        if (c.parsed && c.header.dataType == kZuzStreamData) {
            UngetPieces(h->inputSj, 2, &c);
            return;
        }
        if (c.shortPieces)
            Report("E08121602M : Video chunk might not be demuxed properly.\n");
        PutPieces(h->inputSj, 0, &c);
    }
}

void FlushReference(Handle* h) {
    if (!h->backwardRef)
        return;
    h->forwardRef = h->backwardRef;
    h->backwardRef = nullptr;
    if (!h->held) {
        Report("E06100910M : Failed in vadvmpv_FlushReferencePictureInPool()");
        h->status = 4;
        return;
    }
    QueueForDisplay(h, h->held);
    h->held = nullptr;
    h->forwardRef = nullptr;
    // A frame the engine has already released was being kept as a reference; that reason is gone,
    // so it becomes free.
    if (PoolEntry* e = TakeEntry(h->frameSj, 3))
        PutEntry(h->frameSj, 0, e);
}

// The size test comes first because byte 23 is read at the end.
bool UserDataTagged(const uint8_t* data, int32_t size) {
    return size >= 24 && std::memcmp(data + 4, "<SUDPS_>", 8) == 0 && data[23] == 'C';
}

// Decodes the picture data (`rest`, possibly running on through the wrap for secondSize bytes) into the frame set;
// answers the bytes consumed, or -1.
int32_t DecodeData(Handle* h, const uint8_t* rest, uint32_t restSize, uint32_t secondSize) {
    SjObject* sj = nullptr;
    bool memory = false;
    const uint32_t total = restSize + secondSize;
    // Data in one run is wrapped in a memory joint that lives for this call only. Data in two runs
    // needs the ring, because the decoder takes a single joint.
    if (!secondSize) {
        sj = SJMEM_Create(rest, int32_t(restSize));
        memory = true;
    } else if (h->ringSj && rest >= h->readBase && rest < h->readBase + h->readSize + h->readExtra) {
        // The ring over the read buffer, its data line running from `rest` through the wrap.
        sj = h->ringSj;
        const auto& ops = *sj->ops;
        ops.reset(sj);
        // A start inside the extra area is the same byte as its mirror at the ring's start.
        int32_t at = int32_t(rest - h->readBase);
        // With a read size of 65536, offset 65540 becomes 4.
        if (uint32_t(at) >= h->readSize)
            at -= int32_t(h->readSize);
        VadSjChunk c;
        // Passing this many bytes from the free line to the data line and back moves the ring's
        // position forward, so the next free byte is the one at rest.
        if (at > 0) {
            ops.getChunk(sj, 0, at, &c);
            ops.putChunk(sj, 1, &c);
            ops.getChunk(sj, 1, at, &c);
            ops.putChunk(sj, 0, &c);
        }
        // Marks the picture's bytes as data. One request may give less than asked for at the wrap,
        // so it is repeated, with guard limiting the rounds.
        for (int32_t left = int32_t(total), guard = 0; left > 0 && guard < 4; ++guard) {
            ops.getChunk(sj, 0, left, &c);
            if (!c.size)
                break;
            left -= int32_t(c.size);
            ops.putChunk(sj, 1, &c);
        }
    }
    // sj is also null when the data is split but there is no ring, or the data lies outside the
    // read buffer. The ring itself is kept, as it belongs to the handle.
    if (!sj || MPV_DecodeFrm(h->mpv, sj, &h->frameSet) != 0) {
        if (memory && sj)
            sj->ops->destroy(sj);
        return -1;
    }
    // What the decoder left on the data line was not consumed: of 5000 bytes with 120 left, 4880
    // were used.
    const int32_t left = sj->ops->getNumData(sj, 1);
    if (memory)
        sj->ops->destroy(sj);
    return int32_t(total) - left;
}

// The frame goes back, the pieces too; a discard un-counts the picture, other drops count it as
// skipped.
void Drop(Handle* h, PoolEntry* frame, InputChunk* c, bool discard, bool forSkipRequest) {
    // The frame was taken before the picture's type was known, so it is returned unused.
    PutEntry(h->frameSj, 0, frame);
    PutPieces(h->inputSj, 0, c);
    --h->queued;
    if (discard) {
        // A discarded picture must not appear in the end-of-stream balance or in the frame
        // numbers, so it is taken out of received instead of being added to skipped.
        --h->received;
        return;
    }
    ++h->skipped;
    if (forSkipRequest && h->pendingSkips)
        --h->pendingSkips;
}

int32_t DecodeOnePicture(Handle* h) {
    // Goes round again after a dropped picture, so one call either decodes a picture, runs out of
    // them or fails. It answers 1 only for a decoded one.
    for (;;) {
        InputChunk c;
        if (!TakeChunk(h->inputSj, 2, &c))
            return 0;
        // The hook sees the picture while its pieces are still held, before anything is decoded or
        // dropped.
        if (h->pictureHook)
            h->pictureHook(h->pictureUser, &c.first, &c.second);
        const Runs payload = PayloadOf(c);
        int run = 0;
        uint32_t at = 0;
        if (!SearchRuns(payload, 0x4C, &run, &at)) {
            Report("E06100901M : Failed MPV_SearchDelim().", int32_t(h->decoded));
            h->status = 4;
            PutPieces(h->inputSj, 0, &c);
            --h->queued;
            return 0;
        }
        const uint8_t* start = (run ? payload.b : payload.a) + at;
        // The headers are parsed from this one run, from the start code to the run's end.
        const uint32_t pieceLeft = (run ? payload.bSize : payload.aSize) - at;
        // Set up anew for each picture, so the tag found below cannot come from an earlier one.
        MPV_SetUserDataBuffer(h->mpv, h->userData, int32_t(sizeof h->userData));
        std::memset(h->userData, 0, sizeof h->userData);
        MpvChunk headers{start, int32_t(pieceLeft)};
        int32_t consumed = 0;
        const auto failHeaders = [&](const char* text) {
            Report(text);
            h->status = 4;
            PutPieces(h->inputSj, 0, &c);
            --h->queued;
            return 0;
        };
        if (MPV_DecodePicAtr(h->mpv, &headers, &consumed) != 0)
            return failHeaders("E06100902M : failed MPV_DecodePicAtr().");
        uint8_t attributes[128];
        if (MPV_GetPicAtr(h->mpv, attributes) != 0)
            return failHeaders("E06100903M : MPV_GetPicAtr().");
        std::memcpy(&h->picAtr, attributes, sizeof h->picAtr);
        const uint8_t* userData = nullptr;
        int32_t userSize = 0;
        MPV_GetUserData(h->mpv, &userData, &userSize);
        const uint32_t tagged = userData && UserDataTagged(userData, userSize) ? 1 : 0;
        const uint32_t width = uint32_t(h->picAtr.horizontalSize), height = uint32_t(h->picAtr.verticalSize);
        if (width > h->maxWidth || height > h->maxHeight || width == 0 || height == 0) {
            // The pool's frames are sized from the movie header; a larger picture would be written
            // past them.
            Report("E2026121301M : The picture is larger than the frame pool's frames.", int32_t(width),
                   int32_t(height));
            h->status = 4;
            PutPieces(h->inputSj, 0, &c);
            --h->queued;
            return 0;
        }
        PoolEntry* current = TakeEntry(h->frameSj, 0);
        if (!current) {
            Report("E06100904M : Can't get chunk data from frame buffer Sj.");
            h->status = 4;
            UngetPieces(h->inputSj, 2, &c);
            return 0;
        }
        h->frameSet.destination = PlanesOf(current->buffer, width, height);
        const int32_t type = h->picAtr.pictureCodingType;
        bool discard = false, drop = false, skipRequest = false;
        // Types 1, 2 and 3 are the I, P and B pictures of the MPEG standard. References are
        // shifted before decoding, and display order follows: with I1 P4 B2 B3 P7 arriving, P4
        // brings out I1, B2 and B3 go straight out, and P7 brings out P4.
        if (type == 1 || type == 2) {
            if (!h->backwardRef && !h->forwardRef) {
                if (type == 1) {
                    h->backwardRef = current;
                    h->held = nullptr; // set after decoding
                } else {
                    // A P picture without a reference cannot be decoded, which happens when
                    // playback starts in the middle of a group.
                    discard = true;
                }
            } else {
                const bool both = h->forwardRef && h->backwardRef;
                if (both) {
                    if (Count(h->frameSj, 3) > 0) {
                        PoolEntry* old = TakeEntry(h->frameSj, 3);
                        if (!old) {
                            Report("E06100906M : Failed in vadvmpv_DecodeOnePictureInPool() [IP-2a]");
                            h->status = 4;
                        } else {
                            PutEntry(h->frameSj, 0, old);
                        }
                    }
                }
                h->forwardRef = h->backwardRef;
                h->backwardRef = current;
                // The previous reference is due for display now, as the B pictures shown before it
                // have arrived by this time.
                if (!h->held) {
                    Report(both ? "E06100907M : Failed in vadvmpv_DecodeOnePictureInPool() [IP-2b]"
                                         : "E06100905M : Failed in vadvmpv_DecodeOnePictureInPool() [IP-1]");
                    h->status = 4;
                } else {
                    QueueForDisplay(h, h->held);
                    h->held = nullptr;
                }
            }
            if (!discard)
                ++h->displayCount;
        } else if (type == 3) {
            if (h->forwardRef && h->backwardRef) {
                ++h->displayCount;
            } else if (h->backwardRef) {
                drop = true;
                ++h->displayCount;
            } else {
                discard = true;
            }
        } else {
            Report("E06100908M : Found D Picture.");
            h->status = 4;
            PutEntry(h->frameSj, 0, current);
            PutPieces(h->inputSj, 0, &c);
            --h->queued;
            return 0;
        }
        if (!discard && !drop && type == 3) {
            const int32_t target = h->startFrame + h->framesToTarget;
            // With startFrame 100 and framesToTarget 10 the target is 110. The fifth picture
            // counted has position 104 and is dropped.
            const int32_t position = h->startFrame + int32_t(h->displayCount) - 1;
            if (target > 0 && position < target) {
                drop = true; // short of the seek target
            } else if (h->skipBMode) {
                drop = true;
            } else if (h->pendingSkips > 0) {
                drop = skipRequest = true;
            }
        }
        if (discard || drop) {
            Drop(h, current, &c, discard, skipRequest);
            DropLeadingChunks(h);
            continue;
        }
        // The references of this picture.
        if (type == 2) {
            h->frameSet.forward = PlanesOf(h->forwardRef->buffer, width, height);
            h->frameSet.backward = h->frameSet.destination;
        } else if (type == 3) {
            h->frameSet.forward = PlanesOf(h->forwardRef->buffer, width, height);
            h->frameSet.backward = PlanesOf(h->backwardRef->buffer, width, height);
        } else {
            h->frameSet.forward = h->frameSet.backward = h->frameSet.destination;
        }
        h->frameSet.attributes = nullptr;
        const uint8_t* rest = start + consumed;
        const uint32_t restSize = pieceLeft - uint32_t(consumed);
        // The second run follows only if the start code was found in the first; otherwise rest
        // already lies in the last run.
        const uint8_t* second = run == 0 ? payload.b : nullptr;
        const uint32_t secondSize = run == 0 ? payload.bSize : 0;
        const int32_t used = DecodeData(h, rest, restSize, secondSize);
        if (used < 0) {
            Report("E06100909M : Failed MPV_DecodeFrm().");
            h->status = 4;
            // The frame is about to become free, so it must not stay behind as a reference.
            if (h->backwardRef == current)
                h->backwardRef = nullptr;
            PutEntry(h->frameSj, 0, current);
            PutPieces(h->inputSj, 0, &c);
            --h->queued;
            return 0;
        }
        VadMvDecodedFrame& f = current->frame;
        // Cleared before QueueForDisplay runs, which writes skippedBefore into this record.
        std::memset(static_cast<void*>(&f), 0, sizeof f);
        f.buffer = current->buffer;
        f.width = width;
        f.height = height;
        f.rateNumerator = h->rateNumerator;
        f.rateDenominator = h->rateDenominator;
        // Frames per second times 1000: 30000 / 1001 gives 29970. The product is formed in 64
        // bits, and a zero denominator gives 1.
        f.frameRate1000 = h->rateDenominator ? uint32_t(uint64_t(h->rateNumerator) * 1000 / h->rateDenominator) : 1;
        // FetchFrame sets time to the frame number times the denominator, so time / timeUnit is in
        // seconds: frame 30 at 30000 / 1001 is 30030 / 30000 = 1.001.
        f.timeUnit = h->rateNumerator;
        f.userDataFlag = tagged;
        ++h->decoded;
        if (type == 3)
            QueueForDisplay(h, current);
        else
            h->held = current;
        // A sequence end after the picture flushes the held reference.
        Runs after;
        // The bytes behind the picture, which may begin in either run. With restSize 3000,
        // secondSize 500 and 3200 bytes used, 300 bytes remain from byte 200 of the second run.
        if (uint32_t(used) <= restSize) {
            after.a = rest + used;
            after.aSize = restSize - uint32_t(used);
            after.b = second;
            after.bSize = secondSize;
        } else if (uint32_t(used) - restSize < secondSize) {
            after.a = second + (uint32_t(used) - restSize);
            after.aSize = secondSize - (uint32_t(used) - restSize);
        }
        int endRun = 0;
        uint32_t endAt = 0;
        if (SearchRuns(after, 0x80, &endRun, &endAt)) {
            h->sequenceEnd = 1;
            FlushReference(h);
        }
        // The pieces are released only now, since the decoder and the search above read from them
        // in place.
        PutPieces(h->inputSj, 0, &c);
        --h->queued;
        DropLeadingChunks(h);
        return 1;
    }
}

// Answers 1 when a picture was decoded. It works in status 2 only, so ProcessInput must have seen
// a picture or the end of input.
int32_t ExecuteDecode(VadCodecHandle c) {
    Handle* h = H(c);
    if (!h || h->stopRequested || h->status != 2)
        return 0;
    // A released frame becomes free once it is no longer the forward reference. Testing forwardRef
    // is enough, because a picture reaches the display line after it has moved there from
    // backwardRef.
    if (Count(h->frameSj, 3) > 0) {
        PoolEntry* e = TakeEntry(h->frameSj, 3);
        if (e && (!h->forwardRef || e->buffer != h->forwardRef->buffer))
            PutEntry(h->frameSj, 0, e);
        else if (e)
            PutEntry(h->frameSj, 3, e);
    }
    // The engine holds too many frames or the display line is full of them; the picture stays
    // queued until a frame is released.
    if (Count(h->frameSj, 0) == 0)
        return 0;
    h->busy = 1;
    int32_t n = 0;
    // The input is used up but a decoded picture has not been handed out: the held one is sent to
    // display. This answers 0, as nothing was decoded.
    if (h->queued == 0 && h->inputEnded && VadSj_GetTotalSize(h->inputSj, 1) == 0 && h->handedOut < h->decoded) {
        FlushReference(h);
    } else {
        DropLeadingChunks(h);
        n = DecodeOnePicture(h);
    }
    h->busy = 0;
    return n;
}

// Asks for one B picture to be left out, done when DecodeOnePicture next meets one. With skipBMode
// set they are dropped anyway, so the request is ignored.
void SkipFrame(VadCodecHandle c) {
    Handle* h = H(c);
    if (!h || h->skipBMode)
        return;
    ++h->skipRequests;
    ++h->pendingSkips;
}

int32_t GetNumQueuedPictures(VadCodecHandle c) {
    return H(c) ? int32_t(H(c)->queued) : 0;
}

// Frames the engine can fetch now. The held picture is not among them.
int32_t GetNumReadyFrames(VadCodecHandle c) {
    return H(c) && H(c)->frameSj ? Count(H(c)->frameSj, 1) : 0;
}

// The head of frame line 1, completed into `out`; taken when `take`.
uint8_t* FetchFrame(Handle* h, VadMvDecodedFrame* out, bool take) {
    if (!h || h->stopRequested || h->status != 2)
        return nullptr;
    PoolEntry* e = TakeEntry(h->frameSj, 1);
    if (!e)
        return nullptr;
    // Works on a copy, so that peeking leaves the entry as it was.
    VadMvDecodedFrame f = e->frame;
    // Frames lent, start frame and pictures skipped before this one: 10 + 100 + 2 gives 112.
    f.frameNumber = h->handedOut + uint32_t(std::max(h->startFrame, 0)) + f.skippedBefore;
    LocateSection(h, f.frameNumber, &f.sectionIndex, &f.frameInSection);
    // Skips asked for but not yet carried out are counted in, so the time runs ahead of the frame
    // number by that many frames.
    f.time = (uint64_t(f.frameNumber) + h->pendingSkips) * f.rateDenominator;
    f.planeCount = 3;
    const MpvPlanes p = PlanesOf(e->buffer, f.width, f.height);
    f.y = VadMvPlane{p.y, f.width, f.height, uint32_t(p.lumaPitch)};
    f.cb = VadMvPlane{p.cb, f.width / 2, f.height / 2, uint32_t(p.chromaPitch)};
    f.cr = VadMvPlane{p.cr, f.width / 2, f.height / 2, uint32_t(p.chromaPitch)};
    if (out)
        *out = f;
    if (!take) {
        UngetEntry(h->frameSj, 1, e);
        return e->buffer;
    }
    e->frame = f;
    PutEntry(h->frameSj, 2, e);
    ++h->handedOut;
    e->releaseLine = h->decodeMode == 3 && h->forwardRef && e->buffer == h->forwardRef->buffer ? 3 : 0;
    return e->buffer;
}

uint8_t* PeekFrame(VadCodecHandle c, VadMvDecodedFrame* out) {
    return FetchFrame(H(c), out, false);
}

uint8_t* GetFrame(VadCodecHandle c, VadMvDecodedFrame* out) {
    return FetchFrame(H(c), out, true);
}

// Matches by buffer address, so frames can be returned in another order than they were lent.
void ReleaseFrame(VadCodecHandle c, const VadMvDecodedFrame* frame) {
    Handle* h = H(c);
    if (!h || !frame)
        return;
    // Turns the line once round: entries that do not match go to the tail, and the count taken at
    // the start ends the search after one full turn.
    for (int32_t n = Count(h->frameSj, 2); n > 0; --n) {
        PoolEntry* e = TakeEntry(h->frameSj, 2);
        if (!e)
            break;
        if (e->buffer == frame->buffer) {
            PutEntry(h->frameSj, int32_t(e->releaseLine), e);
            return;
        }
        PutEntry(h->frameSj, 2, e);
    }
    Report("E11120202M : Failed vadVdec_ReleaseFramePointer().");
}

// Copies row by row because the pitches of source and destination may differ. The bytes between
// row end and pitch are not written.
void CopyRows(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch, uint32_t rows, uint32_t bytes) {
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(dst + size_t(r) * dstPitch, src + size_t(r) * srcPitch, bytes);
}

int32_t CopyFrameToBuffers(VadCodecHandle c, VadMvPlaneBuffers* out, const VadMvDecodedFrame* frame) {
    Handle* h = H(c);
    if (!h || h->stopRequested || !out || !frame || !frame->buffer)
        return 0;
    const MpvPlanes p = PlanesOf(frame->buffer, frame->width, frame->height);
    const uint32_t lp = uint32_t(p.lumaPitch), cp = uint32_t(p.chromaPitch);
    const uint32_t width = out->width, height = out->height;
    // The destination's size decides how much is copied, with the row length limited to the source
    // pitch.
    CopyRows(out->y, out->yPitch, p.y, lp, height, std::min(width, lp));
    // Odd sizes are rounded up, so a width of 101 copies 51 chrominance bytes per row.
    const uint32_t cw = std::min((width + 1) / 2, cp), ch = (height + 1) / 2;
    CopyRows(out->cb, out->cbPitch, p.cb, cp, ch, cw);
    CopyRows(out->cr, out->crPitch, p.cr, cp, ch, cw);
    return 1;
}

// This adapter has no such values; the two are set to 0 so the caller does not read old contents.
void GetExtraInfo(VadCodecHandle, uint32_t out[2]) {
    if (out)
        out[0] = out[1] = 0;
}

// A section starts where the one before it ended. With totals 100 and 150 and the rate 30000 /
// 1001, section 2 starts at 150150 / 30000 = 5.005 seconds.
void GetSectionStartTime(VadCodecHandle c, int32_t section, uint64_t* time, uint64_t* unit) {
    Handle* h = H(c);
    if (!h)
        return;
    if (unit)
        *unit = h->rateNumerator;
    uint64_t t = 0;
    if (section != 0) {
        // Used when the section before is not in the table. This last slot counts 0 pictures until
        // the table has filled up.
        const Section* found = &h->sections[7];
        for (const Section& s : h->sections)
            if (s.pictures && int32_t(s.index) == section - 1) {
                found = &s;
                break;
            }
        t = uint64_t(found->pictures) * h->rateDenominator;
    }
    if (time)
        *time = t;
}

// In order: pictures waiting to be decoded, frames ready, frames kept back as references or held,
// frames lent, frames free.
void GetPoolCounts(VadCodecHandle c, int32_t out[5]) {
    Handle* h = H(c);
    if (!h || !out)
        return;
    out[0] = int32_t(h->queued);
    out[1] = Count(h->frameSj, 1);
    out[2] = Count(h->frameSj, 3) + (h->held ? 1 : 0);
    out[3] = Count(h->frameSj, 2);
    out[4] = Count(h->frameSj, 0);
}

// Applies to frames decoded from now on; those already decoded keep the rate stamped on them.
void SetFrameRate(VadCodecHandle c, uint32_t numerator, uint32_t denominator) {
    if (Handle* h = H(c)) {
        h->rateNumerator = numerator;
        h->rateDenominator = denominator;
    }
}

// Should be set before pictures arrive, since frame numbers, section totals and the dropping of B
// pictures all use these values as they go.
void SetStartFrame(VadCodecHandle c, int32_t first, int32_t framesToTarget) {
    if (Handle* h = H(c)) {
        h->startFrame = first;
        h->framesToTarget = framesToTarget;
    }
}

void SetHeaderCallback(VadCodecHandle c, VadVdecHeaderCallback callback, void* user) {
    if (Handle* h = H(c)) {
        h->headerCallback = callback;
        h->headerUser = user;
    }
}

void SetCpuMask(VadCodecHandle c, int32_t mask) {
    MPV_SetCond(H(c) ? H(c)->mpv : nullptr, 13, mask);
}

// The handle is unused: the settings go to the decoder library as a whole. At most 7 threads are
// set, and the low 32 bits of each affinity are passed on.
void SetThreadParams(VadCodecHandle, int32_t count, const uint64_t* affinities, const int32_t* priorities) {
    MpvWorkerThreadSetting settings[7];
    const int32_t n = std::clamp(count, 0, 7);
    for (int32_t i = 0; i < n; ++i)
        settings[i] = MpvWorkerThreadSetting{affinities ? int32_t(uint32_t(affinities[i])) : kKeepDefault,
                                             priorities ? priorities[i] : kKeepDefault, kKeepDefault};
    MPV_SetThreadParameters(n, settings);
}

void SetPictureHook(VadCodecHandle c, VadVdecPictureHook hook, void* user) {
    if (Handle* h = H(c)) {
        h->pictureHook = hook;
        h->pictureUser = user;
    }
}

// --- the alpha side: the same handle, frames reduced to their luminance plane ---

uint8_t* FetchAlpha(VadCodecHandle c, VadMvAlphaFrame* out, bool take) {
    // The frame goes through the same numbering and lending as a video frame. It is taken even
    // when out is null, and the buffer is still returned.
    VadMvDecodedFrame f;
    uint8_t* buffer = FetchFrame(H(c), &f, take);
    if (!buffer || !out)
        return buffer;
    out->buffer = f.buffer;
    out->frameNumber = f.frameNumber;
    out->width = f.width;
    out->height = f.height;
    out->pitch = f.y.pitch;
    out->frameRate1000 = f.frameRate1000;
    out->rateNumerator = f.rateNumerator;
    out->rateDenominator = f.rateDenominator;
    out->time = f.time;
    out->format = 1;
    return buffer;
}

uint8_t* PeekAlphaFrame(VadCodecHandle c, VadMvAlphaFrame* out) {
    return FetchAlpha(c, out, false);
}

uint8_t* GetAlphaFrame(VadCodecHandle c, VadMvAlphaFrame* out) {
    return FetchAlpha(c, out, true);
}

int32_t CopyAlphaPlane(VadCodecHandle c, VadMvPlaneBuffer* out, const VadMvAlphaFrame* source) {
    Handle* h = H(c);
    if (!h || h->stopRequested || !out || !source || !source->buffer)
        return 0;
    // Must agree with the luminance pitch of LayoutFor, since the decoder wrote the plane with it.
    // A width of 360 becomes 368 and then 384.
    const uint32_t pitch = RoundUp(RoundUp(source->width, 16), 128);
    CopyRows(out->data, out->pitch, source->buffer, pitch, out->height, std::min(out->width, pitch));
    return 1;
}

void ReleaseAlphaFrame(VadCodecHandle c, const VadMvAlphaFrame* frame) {
    if (!frame)
        return;
    // ReleaseFrame looks at the buffer address alone, so a record with little more than that is
    // enough.
    VadMvDecodedFrame f{};
    f.buffer = frame->buffer;
    f.frameNumber = frame->frameNumber;
    ReleaseFrame(c, &f);
}

// Filled by position, so the order has to follow VadVdecInterface exactly. The null entries are
// operations this adapter does not offer.
const VadVdecInterface kVideo = {
    InitializeLibrary, FinalizeLibrary, CalcWorkSize, Create, Destroy, GetInputSj, GetStatus,
    ProcessInput, ExecuteDecode, SkipFrame, Start, Stop, SetInputEnd, GetNumQueuedPictures,
    GetNumReadyFrames, PeekFrame, nullptr, CopyFrameToBuffers, GetFrame, ReleaseFrame, GetExtraInfo,
    GetSectionStartTime, GetPoolCounts, SetFrameRate, SetStartFrame, SetHeaderCallback, SetCpuMask,
    SetThreadParams, SetPictureHook, nullptr, nullptr, nullptr, nullptr,
};

// Shares its functions with kVideo apart from the frame operations. The order differs from the
// video table after GetNumReadyFrames.
const VadAlphaInterface kAlpha = {
    InitializeLibrary, FinalizeLibrary, CalcWorkSize, Create, Destroy, GetInputSj, GetStatus,
    ProcessInput, ExecuteDecode, SkipFrame, Start, Stop, SetInputEnd, GetNumQueuedPictures,
    GetNumReadyFrames, PeekAlphaFrame, CopyAlphaPlane, nullptr, GetAlphaFrame, ReleaseAlphaFrame,
    SetFrameRate, SetStartFrame, SetHeaderCallback, SetCpuMask, SetThreadParams, SetPictureHook,
    nullptr, nullptr, nullptr, nullptr,
};

} // namespace vmpv


const VadVdecInterface* vadVmpv_GetInterface() {
    vmpv::g_lib.banner = "\nvadVmpv/PCx64 Ver.3.57 Build:Jun  1 2016 13:19:15\n";
    vmpv::g_lib.coreBanner = "\nVAD MvCore/PCx64 Ver.1.26.02 Build:Jun  1 2016 13:19:14\n";
    return &vmpv::kVideo;
}

// Leaves the banners alone; they are recorded by vadVmpv_GetInterface.
const VadAlphaInterface* vadVmpv_GetAlphaInterface() {
    return &vmpv::kAlpha;
}

const char* vadVmpv_GetBanner() {
    return vmpv::g_lib.banner;
}

// For 8 handles this is 524288 + 8324 = 532612 bytes.
int32_t vadVmpv_CalcHandleWorkSize(int32_t n) {
    return (n << 16) + 8324;
}

// Remembers the area for InitializeLibrary, which hands it to the decoder. The caller keeps
// ownership and must leave it in place while the library is in use.
bool vadVmpv_SetupHandleWork(int32_t n, void* work, int32_t size) {
    // Comes before the null case too, so an area in use can be neither replaced nor cleared.
    if (vmpv::g_lib.uses > 0) {
        vmpv::Report("E08102801M : SetupMovieHandleWork() was called after handle creation.", vmpv::g_lib.uses);
        return false;
    }
    if (!work) {
        vmpv::g_lib.work = nullptr;
        vmpv::g_lib.maxHandles = 0;
        return true;
    }
    // The count is checked first, so the size formula sees positive counts only. For 16 handles
    // the area needs 1056900 bytes.
    if (n <= 0 || size < vadVmpv_CalcHandleWorkSize(n)) {
        vmpv::Report("E08102802M : SetupMovieHandleWork(): worksize is short.", size);
        return false;
    }
    vmpv::g_lib.work = work;
    vmpv::g_lib.maxHandles = n;
    return true;
}

int32_t vadVmpv_GetMaxHandles() {
    return vmpv::g_lib.maxHandles ? vmpv::g_lib.maxHandles : 16;
}

bool vadVmpv_IsHandleWorkSet() {
    return vmpv::g_lib.work != nullptr;
}

// Counts successful initialisations not yet finalised, through either table.
int32_t vadVmpv_GetLibraryUses() {
    return vmpv::g_lib.uses;
}

} // namespace Rediduduv
