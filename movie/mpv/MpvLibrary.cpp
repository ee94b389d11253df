// The decoder library's frame: set-up over the caller's work area, the handle pool, conditions,
// the error path and the per-picture routine tables.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

#include "movie/mpv/MpvDecoder.h"
#include "movie/mpv/MpvPlugin.h"
#include "movie/mpv/MpvSlicePool.h"

namespace Rediduduv {

namespace {

const char kBanner[] = "\nVAD MPV/PCx64 Ver.2.108 Build:Jun  1 2016 13:19:08\n";
constexpr int32_t kHandleRecordSize = 6400; // the record size the tables were built against
constexpr int32_t kAlignment = 128;
constexpr uint32_t kSentinel = 0x5a5a5a5a;
// Volatile, so the comparison in MPV_Init reads memory and is not settled at compile time.
const volatile uint32_t g_sentinel = kSentinel;

constexpr int32_t kBuiltInConditions[16] = {0, 1, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The handle plus at least 128 spare bytes, rounded up to a multiple of 128 so that every slot
// keeps the pool's alignment. A 6400-byte handle would take 6528.
constexpr size_t kSlotSize = (sizeof(MpvHandle) + 128 + 127) / 128 * 128;
static_assert(kSlotSize <= 8192, "a handle slot fits the caller's 8192 bytes per slot");

// Lives in the caller's work area right behind the last slot and is shared by all handles, which
// point into it.
struct LibraryContext {
    MpvTableRecord tables;
    alignas(16) float scale[64]; // the transform's prescale factors, permuted order
    // Filled by MPV_Init so that entry i holds i - 384 limited to 0..255. Handles point at entry
    // 384 and may index it from -384 to 639.
    uint8_t clip[1024];
};
static_assert(sizeof(LibraryContext) <= 8192, "the library context fits the caller's extra 8192 bytes");

struct Library {
    const char* banner = nullptr;
    uint8_t* pool = nullptr;
    int32_t count = 0;
    int32_t defaults[16] = {};
    MpvErrorRecord defaultError = {};
    LibraryContext* context = nullptr;
    int32_t unsupportedCalls = 0;
    bool poolStarted = false;
};

Library g_lib;

// Does no range check; callers keep slot below the count.
MpvHandle* HandleAt(int32_t slot) {
    return reinterpret_cast<MpvHandle*>(g_lib.pool + size_t(slot) * kSlotSize);
}

// Transform errors carry no handle, so they land in the library's default record.
void OnDctError(void*, uint32_t code) {
    MPV_ReportError(nullptr, int32_t(code));
}

void SetPicAtrDefaults(MpvPicAtr* a) {
    *a = MpvPicAtr{};
    a->plugin15 = 3;
    a->plugin16 = a->plugin17 = a->plugin18 = 1;
    a->plugin21 = a->plugin22 = -1;
    for (uint8_t& b : a->plugin24)
        b = 255;
    a->aspectRatio = 1;
    for (uint8_t& b : a->plugin32)
        b = 255;
    for (uint8_t& b : a->plugin37)
        b = 255;
}

} // namespace

const char* MPV_GetVersionString() {
    return kBanner;
}

// The code is stored before the callback runs, so a callback that asks for the error info sees it.
// Code 0 clears the last error without a call. The code is handed back so that callers can report
// and return in one statement.
int32_t MPV_ReportError(MpvHandle* handle, int32_t code) {
    MpvErrorRecord& record = handle ? handle->error : g_lib.defaultError;
    record.lastCode = code;
    if (code != 0 && record.callback)
        record.callback(record.argument, uint32_t(code));
    return code;
}

int32_t MPV_GetUnsupportedCount() {
    return g_lib.unsupportedCalls;
}

void MPV_CountUnsupported() {
    ++g_lib.unsupportedCalls;
}

// Handles sit in every eighth slot, and index 1 to 7 picks one of the slots between. A handle in
// slot 8 with index 3 gives slot 11, or null if the pool ends before it.
MpvHandle* MPV_GetHandleSlot(MpvHandle* handle, int32_t index) {
    const auto* base = reinterpret_cast<const uint8_t*>(handle);
    if (!g_lib.pool || base < g_lib.pool || index < 1 || index > 7)
        return nullptr;
    const size_t slot = size_t(base - g_lib.pool) / kSlotSize + size_t(index);
    return slot < size_t(g_lib.count) ? HandleAt(int32_t(slot)) : nullptr;
}

const float* MPV_GetLibraryScaleTable() {
    return g_lib.context ? g_lib.context->scale : nullptr;
}

int32_t MPV_Init(int32_t count, void* work) {
    g_lib.banner = kBanner;
    const struct {
        bool failed;
        uint32_t code;
    } checks[] = {
        {MPV_CheckTableLayout() != 0, kMpvErrTableLayout},
        {g_sentinel != kSentinel, kMpvErrSentinel},
        {MPV_CheckVersion("2.108", kHandleRecordSize, kAlignment) != 0, kMpvErrVersion},
        {MPV_CheckStartCodeTable() != 0, kMpvErrStartCodeTable},
    };
    // The first failure in table order is reported, before any of the library's memory is touched.
    for (const auto& c : checks)
        if (c.failed)
            return MPV_ReportError(nullptr, int32_t(c.code));
    static_assert(std::endian::native == std::endian::little, "the decoder reads little-endian words");
    if (count <= 0 || !work)
        return MPV_ReportError(nullptr, int32_t(kMpvErrInitArguments));

    // Rounds up to a 128-byte boundary and clears (count + 1) * 8192 bytes from there, so the
    // caller's area must have room for up to 127 bytes more than that.
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(work) + 127) & ~uintptr_t(127));
    std::memset(base, 0, (size_t(count) + 1) * 8192);
    g_lib.pool = base;
    g_lib.count = count;
    std::memcpy(g_lib.defaults, kBuiltInConditions, sizeof g_lib.defaults);
    // The slots are no larger than 8192 bytes each, so the context behind them still falls within
    // the cleared area.
    g_lib.context = new (base + size_t(count) * kSlotSize) LibraryContext();

    MPV_InitRoutineTables();
    // The worker pool: only the first set-up creates it (it keeps its own use count).
    if (!g_lib.poolStarted) {
        MPV_CreateWorkerPool();
        g_lib.poolStarted = true;
    }
    // Set before DCT_Init so that errors raised during its set-up are already reported.
    DCT_SetErrorCallback(OnDctError, nullptr);
    DCT_Init();
    DCT_FillPermutedScaleTable(g_lib.context->scale);
    MPV_InitVlcTables(g_lib.context->tables.tableArea, &g_lib.context->tables);
    MPV_InitDecodeTables(&g_lib.context->tables);
    // Entries 0 to 384 are 0, entry 484 is 100, and entries from 639 on are 255.
    for (int i = 0; i < 1024; ++i)
        g_lib.context->clip[i] = uint8_t(std::clamp(i - 384, 0, 255));

    // Only every eighth slot becomes a handle: a count of 16 yields two, in slots 0 and 8. State 1
    // means free.
    for (int32_t slot = 0; slot < count; slot += 8) {
        MpvHandle* h = new (HandleAt(slot)) MpvHandle();
        h->state = 1;
    }
    MPV_InitPlugin();
    return 0;
}

void MPV_Finish() {
    if (g_lib.poolStarted) {
        // Clearing the flag lets a later MPV_Init create the workers again.
        MPV_DestroyWorkerPool();
        g_lib.poolStarted = false;
    }
    MPV_FinishPlugin();
}

MpvHandle* MPV_Create() {
    if (!g_lib.pool)
        return nullptr;
    // Takes the first free handle, and gives null when all are taken. The record is reset
    // completely before it is filled, so nothing of its last use remains.
    for (int32_t slot = 0; slot < g_lib.count; slot += 8) {
        MpvHandle* h = HandleAt(slot);
        if (h->state != 1)
            continue;
        *h = MpvHandle();
        h->tables = &MPV_GetVlcTables();
        // Points into the middle of the table, so that negative values can be used as an index
        // directly.
        h->clip = g_lib.context->clip + 384;
        std::memcpy(h->conditions, g_lib.defaults, sizeof h->conditions);
        h->macroblockInterval = 0x7FFFFFFF;
        DCT_ClearWork(&h->transform);
        SetPicAtrDefaults(&h->picAtr);
        h->scanOrder = h->tables->scanOrder[1];
        h->scaleTable = g_lib.context->scale;
        MPV_PrepareHandleBuffers(h);
        h->sliceContext = MPV_TakeSliceContext();
        // The handle is still handed out when no slice context could be had.
        if (h->sliceContext)
            MPV_SetWorkerCpuMask(static_cast<MpvSliceContext*>(h->sliceContext), h->conditions[13]);
        h->pluginObject = MPV_CreatePluginHandle(h);
        // Marks the handle as taken, once everything it owns is in place.
        h->state = 2;
        return h;
    }
    return nullptr;
}

int32_t MPV_Destroy(MpvHandle* handle) {
    if (!MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrDestroyBadHandle));
    // The plug-in handle and the slice context are given up before the state returns to 1, because
    // from then on MPV_Create may hand the slot out again.
    MPV_DestroyPluginHandle(handle);
    MPV_ReleaseSliceContext(static_cast<MpvSliceContext*>(handle->sliceContext));
    handle->sliceContext = nullptr;
    handle->state = 1;
    return 0;
}

// With a null handle the value becomes the default for later handles and is also written to each
// one in use. MPV_Init puts the built-in defaults back, so library-wide settings have to follow
// it.
int32_t MPV_SetCond(MpvHandle* handle, int32_t index, int32_t value) {
    if (handle && !MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrSetCondBadHandle));
    if (index < 0 || index >= 16)
        return MPV_ReportError(handle, int32_t(kMpvErrConditionIndex));
    if (handle) {
        handle->conditions[index] = value;
    } else {
        g_lib.defaults[index] = value;
        for (int32_t slot = 0; g_lib.pool && slot < g_lib.count; slot += 8)
            if (MpvIsInUse(HandleAt(slot)))
                HandleAt(slot)->conditions[index] = value;
    }
    // The plug-in keeps its own settings and is told in both cases, with a null handle for the
    // library-wide one.
    MPV_SetPluginCond(handle, index, value);
    return 0;
}

int32_t MPV_GetCond(MpvHandle* handle, int32_t index, int32_t* value) {
    if (handle && !MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrGetCondBadHandle));
    if (index < 0 || index >= 16)
        return MPV_ReportError(handle, int32_t(kMpvErrConditionIndex));
    if (value)
        *value = handle ? handle->conditions[index] : g_lib.defaults[index];
    return 0;
}

// A null handle sets the callback of the default record, which also receives the errors of calls
// made with an invalid handle.
int32_t MPV_SetErrorCallback(MpvHandle* handle, MpvErrorCallback callback, void* argument) {
    if (handle && !MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrSetCallbackBadHandle));
    MpvErrorRecord& record = handle ? handle->error : g_lib.defaultError;
    record.callback = callback;
    record.argument = argument;
    return 0;
}

int32_t MPV_GetErrorInfo(MpvHandle* handle, MpvErrorRecord* out) {
    if (handle && !MpvIsInUse(handle))
        return MPV_ReportError(nullptr, int32_t(kMpvErrGetErrorInfoBadHandle));
    // Hands out a copy; later errors do not change it.
    if (out)
        *out = handle ? handle->error : g_lib.defaultError;
    return 0;
}

void MPV_SetMacroblockCallback(MpvHandle* handle, int32_t interval, MpvMacroblockCallback callback, void* argument) {
    if (!handle)
        return;
    handle->macroblockInterval = interval;
    handle->macroblockCallback = callback;
    handle->macroblockArgument = argument;
    MPV_SetPluginMacroblockCallback(handle, interval, callback, argument);
}

int32_t MPV_CanDecodeSequence(const uint8_t* data, int32_t size) {
    const uint8_t* sequence = data ? MPV_SearchDelim(data, size, kMpvClassSequence) : nullptr;
    if (!sequence)
        return 0;
    // Bytes left after the four-byte sequence code. If no further start code lies within them, the
    // kind of stream cannot be told and the answer is 0.
    const int32_t rest = size - int32_t(sequence + 4 - data);
    const uint8_t* next = rest > 0 ? MPV_SearchDelim(sequence + 4, rest, -1) : nullptr;
    if (!next)
        return 0;
    // An extension right after the sequence header needs the plug-in; without one the built-in
    // path is enough.
    return MPV_IsPluginAvailable() || MPV_GetStartCodeClass(next) != kMpvClassExtension ? 1 : 0;
}

int32_t MPV_GetBlockStateValues(MpvHandle*, int32_t* a, int32_t* b) {
    // Two values of the transform record that nothing in this decoder sets.
    if (a)
        *a = 0;
    if (b)
        *b = 0;
    return 0;
}

void MPV_SetUserDataBuffer(MpvHandle* handle, uint8_t* buffer, int32_t size) {
    if (!handle)
        return;
    // The pointer is kept, not the bytes, so the buffer must stay valid while headers are decoded.
    // A null buffer or a negative size counts as size 0.
    handle->userDataBuffer = buffer;
    handle->userDataSize = buffer ? std::max(size, 0) : 0;
    handle->userDataStored = 0;
}

// The size is what the last MPV_DecodeHeaders call stored, and 0 if it met no picture-level user
// data.
int32_t MPV_GetUserData(MpvHandle* handle, const uint8_t** data, int32_t* size) {
    if (!handle)
        return -1;
    if (data)
        *data = handle->userDataBuffer;
    if (size)
        *size = handle->userDataStored;
    return 0;
}

} // namespace Rediduduv
