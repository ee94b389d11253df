// The plug-in's library frame: registration in MPV's table, initialisation over MPV's work area,
// the handle pool and its conditions, the error records and the table's small operations.
#include <atomic>
#include <cstring>

#include "movie/m2v/M2vContext.h"
#include "movie/m2v/M2vTables.h"
#include "movie/m2v/blocks/M2vWindowActions.h"
#include "movie/mpv/MpvPlugin.h"

namespace Rediduduv {

namespace {

// Runs the decoder behind MPV's plug-in table: registration fills in the routines, and
// initialisation cuts the caller's work memory into contexts, eight to a handle. One static
// record, g_m2v, holds the pool, the default conditions and the library's own error record. A
// handle's first context carries the state: 1 is free, 2 is in use, and M2V_Create and M2V_Destroy
// move it between the two. M2V_Init must succeed before M2V_Create can find a handle. Calls
// refused for a bad handle are recorded in g_m2v.error, since there is no valid handle to hold the
// code.
constexpr const char* kM2vBanner = "\nVAD M2V/PCx64 Ver.2.079 Build:Jun  1 2016 13:19:10\n";

struct M2vLibraryState {
    const char* banner = nullptr;
    int32_t defaults[16] = {};
    uint8_t* base = nullptr; // context 0, 128-aligned
    int32_t count = 0;       // contexts in the pool
    MpvErrorRecord error = {};
};

// Static, so count is 0 before M2V_Init: M2V_Create and M2V_GetContext then return nullptr instead
// of touching a null base.
M2vLibraryState g_m2v;
std::atomic<int32_t> g_mpeg2Attached{0};

// The index counts contexts, so the second handle is Slot(8). There is no range check here;
// callers keep i below g_m2v.count.
M2vContext* Slot(int32_t i) {
    return reinterpret_cast<M2vContext*>(g_m2v.base + size_t(i) * kM2vContextBytes);
}

// A code of 0 is stored too but does not reach the callback.
void RecordError(MpvErrorRecord& record, int32_t code) {
    record.lastCode = code;
    if (code != 0 && record.callback)
        record.callback(record.argument, uint32_t(code));
}

} // namespace

void M2V_RegisterPlugin() {
    MpvPluginTable& t = MPV_GetPluginTable();
    t.skipToPictureStart = M2V_SkipToPicture;
    t.setErrorCallback = M2V_SetErrorCallback;
    t.decodeFrm = M2V_DecodePicture;
    t.getBitRate = M2V_GetBitRate;
    t.canDecodeSequence = M2V_IsMpeg2Stream;
    t.setCond = M2V_SetCond;
    t.requestStop = M2V_RequestStop;
    t.getGopFlags = M2V_GetGopFlags;
    t.getUserData = M2V_GetUserData;
    t.decodeHeaders = M2V_DecodeHeaders;
    t.destroy = M2V_Destroy;
    t.create = M2V_Create;
    t.getVersionString = M2V_GetVersionString;
    t.getErrorInfo = M2V_GetErrorRecord;
    t.setUserDataBuffer = M2V_SetUserDataBuffer;
    t.finish = M2V_Finish;
    t.init = M2V_Init;
    t.registered = 1;
    t.setMacroblockCallback = M2V_SetMacroblockCallback;
    t.setUserDataSink = M2V_SetUserDataSink;
    t.getPicAtr = M2V_GetPicAtr;
    t.getVbvInfo = M2V_GetVbvParams;
}

// The table is filled before the flag's release store, so a thread that reads 1 with acquire also
// sees the finished entries.
void vadMvPly_AttachMpeg2Decoder() {
    M2V_RegisterPlugin();
    g_mpeg2Attached.store(1, std::memory_order_release);
}

int32_t vadMvPly_IsMpeg2Attached() {
    // Attached while MPV still holds the plug-in (a test may clear MPV's table).
    return g_mpeg2Attached.load(std::memory_order_acquire) && MPV_IsPluginRegistered() ? 1 : 0;
}

// count is a number of contexts and must be a positive multiple of 8. The pool may come out
// smaller than asked, even empty, with a return of 0; M2V_GetHandleCount tells how many handles
// there are.
int32_t M2V_Init(int32_t count, void* work, int32_t size) {
    // The plug-in reads multi-byte values in host order only on little-endian machines.
    const uint32_t probe = 0x01020304u;
    // The byte at the lowest address is 4 on a little-endian machine and 1 on a big-endian one.
    // This test comes before g_m2v's pool is touched.
    uint8_t lowest;
    std::memcpy(&lowest, &probe, 1);
    if (lowest != 4)
        return M2V_ReportError(nullptr, int32_t(kM2vErrInitArguments));
    g_m2v.banner = kM2vBanner;
    M2V_ClearLibraryErrorRecord();
    M2V_BuildInverseScanTables();
    M2V_InitVlcTables();
    M2V_InitIdctTables();
    M2V_BuildWindowActions();
    // The pool: none at all for arguments that cannot describe one.
    g_m2v.base = nullptr;
    // Emptied before the arguments are tested, so a refused call leaves no pool from an earlier
    // initialisation in use.
    g_m2v.count = 0;
    if (count <= 0 || count % 8 != 0 || !work || size < kM2vAlignment)
        return M2V_ReportError(nullptr, int32_t(kM2vErrInitArguments));
    // 64 bits wide, so the product with kM2vContextBytes does not overflow as an int32_t could.
    int64_t n = count;
    while (n > 0 && n * kM2vContextBytes + kM2vAlignment > size)
        --n;
    // If 21 contexts fit, 16 remain, which is two handles.
    n -= n % 8; // whole handles only
    // Rounds the address up to the alignment, which must be a power of two: with 128, 0x1001
    // becomes 0x1080. The extra kM2vAlignment bytes counted in the loop above pay for the bytes
    // skipped.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(work) + kM2vAlignment - 1) & ~uintptr_t(kM2vAlignment - 1);
    g_m2v.base = reinterpret_cast<uint8_t*>(aligned);
    g_m2v.count = int32_t(n);
    std::memset(g_m2v.base, 0, size_t(n) * kM2vContextBytes);
    // The other seven contexts of a handle keep state 0 from the memset, so M2V_CheckHandle
    // refuses them as handles.
    for (int32_t i = 0; i < g_m2v.count; i += 8)
        Slot(i)->state = 1;
    return 0;
}

// The pool lies in the caller's memory, so there is none of it to free; base and count stay set
// until the next M2V_Init.
void M2V_Finish() {}

const char* M2V_GetVersionString() {
    return kM2vBanner;
}

int32_t M2V_GetHandleCount() {
    return g_m2v.count / 8;
}

// Takes a context index, not a handle index, and does not look at the state, so free and inner
// contexts are returned as well.
M2vContext* M2V_GetContext(int32_t index) {
    return index >= 0 && index < g_m2v.count ? Slot(index) : nullptr;
}

// Takes the first free handle. A full or empty pool gives nullptr and records no error.
M2vContext* M2V_Create(void* workerPool) {
    for (int32_t i = 0; i < g_m2v.count; i += 8) {
        M2vContext* h = Slot(i);
        if (h->state == 1) {
            M2V_ResetHandle(h);
            h->workerPool = workerPool;
            return h;
        }
    }
    return nullptr;
}

// Marks the handle free and leaves its contents until M2V_Create resets them. A second call fails
// because the state is no longer 2.
int32_t M2V_Destroy(M2vContext* h) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrDestroyBadHandle));
    h->state = 1;
    return 0;
}

int32_t M2V_CheckHandle(const M2vContext* h) {
    return h && h->state == 2 ? 0 : -1;
}

// Starts from a fresh state and then sets the values a stream may leave unsaid. Until other code
// writes them, M2V_GetGopFlags reports closedGop 0 and brokenLink 1.
void M2V_ResetDecodeState(M2vContext* h) {
    h->d = M2vDecodeState{};
    M2vHeaderParams& hp = h->d.hp;
    hp.chromaFormat = 1;
    hp.colourDescription = 0;
    hp.colourPrimaries = hp.transferCharacteristics = hp.matrixCoefficients = 255;
    hp.closedGop = 0;
    hp.brokenLink = 1;
}

void M2V_ResetHandle(M2vContext* h) {
    // A copy, so later changes to this handle's conditions leave the defaults alone.
    std::memcpy(h->conditions, g_m2v.defaults, sizeof h->conditions);
    h->macroblockCallback = nullptr;
    h->macroblockArgument = nullptr;
    h->macroblockInterval = 0x7fffffff;
    M2V_ResetDecodeState(h);
    M2V_ResetPicAtr(&h->picAtr);
    M2V_InitHandleIdct(h);
    std::atomic_ref<int32_t>(h->stopFlag).store(0, std::memory_order_relaxed);
    // Set last: from here on M2V_CheckHandle accepts the handle.
    h->state = 2;
}

// With a handle, changes that handle alone; with null, changes the defaults and the handles in
// use. Success returns the value itself, not 0.
int32_t M2V_SetCond(M2vContext* h, int32_t index, int32_t value) {
    if (h && M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrSetCondBadHandle));
    if (index < 0 || index >= 16)
        return M2V_ReportError(h, int32_t(kM2vErrBadArgument));
    if (h) {
        h->conditions[index] = value;
        return value;
    }
    // Free handles are passed over because M2V_ResetHandle copies the defaults when they are
    // created.
    for (int32_t i = 0; i < g_m2v.count; i += 8)
        if (Slot(i)->state == 2)
            Slot(i)->conditions[index] = value;
    g_m2v.defaults[index] = value;
    return value;
}

int32_t M2V_GetDefaultCond(int32_t index) {
    return index >= 0 && index < 16 ? g_m2v.defaults[index] : 0;
}

// Null selects the library's record. The code is handed back so that callers can report and return
// in one statement.
int32_t M2V_ReportError(M2vContext* h, int32_t code) {
    RecordError(h ? h->error : g_m2v.error, code);
    return code;
}

int32_t M2V_SetErrorCallback(M2vContext* h, MpvErrorCallback callback, void* argument) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrSetCallbackBadHandle));
    h->error.callback = callback;
    h->error.argument = argument;
    return 0;
}

int32_t M2V_GetErrorRecord(M2vContext* h, MpvErrorRecord* out) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrGetErrorRecordBadHandle));
    if (out)
        *out = h->error;
    return 0;
}

void M2V_ClearLibraryErrorRecord() {
    // The callback a host set before initialisation stays: only the counts and code go.
    g_m2v.error.lastCode = 0;
    g_m2v.error.errorCount = 0;
    g_m2v.error.resumedCount = 0;
}

// A live reference, so later errors show through it; copy it to keep a snapshot.
const MpvErrorRecord& M2V_GetLibraryErrorRecord() {
    return g_m2v.error;
}

// May be called before M2V_Init, whose own failures then reach this callback.
void M2V_SetLibraryErrorCallback(MpvErrorCallback callback, void* argument) {
    g_m2v.error.callback = callback;
    g_m2v.error.argument = argument;
}

int32_t M2V_GetBitRate(M2vContext* h, int32_t* out) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrBitRateBadHandle));
    if (out)
        *out = h->d.bitRate;
    return 0;
}

int32_t M2V_GetGopFlags(M2vContext* h, int32_t* closedGop, int32_t* brokenLink) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrGopFlagsBadHandle));
    if (closedGop)
        *closedGop = h->d.hp.closedGop;
    if (brokenLink)
        *brokenLink = h->d.hp.brokenLink;
    return 0;
}

int32_t M2V_GetVbvParams(M2vContext* h, int32_t* size, int32_t* delay, int32_t* third) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrVbvBadHandle));
    // The MPEG-2 field counts units of 16384 bits, which is 2048 bytes: 112 gives 229376 bytes.
    if (size)
        *size = int32_t(uint32_t(h->d.vbvBufferSize) * 2048u);
    if (delay)
        *delay = h->d.hp.vbvDelay;
    if (third)
        *third = -1;
    return 0;
}

// Tells MPEG-2 by the sequence extension that must follow its sequence header. A buffer that ends
// too early to show it also gives 0.
int32_t M2V_IsMpeg2Stream(const uint8_t* buffer, int32_t length) {
    if (!buffer || length <= 0)
        return 0;
    const uint8_t* seq = MPV_SearchDelim(buffer, length, kMpvClassSequence);
    if (!seq)
        return 0;
    const int32_t rest = length - int32_t(seq + 4 - buffer);
    if (rest <= 0)
        return 0;
    // The class is tested after the search, so a different start code found behind the sequence
    // header answers 0.
    const uint8_t* next = MPV_SearchDelim(seq + 4, rest, -1);
    if (!next || MPV_GetStartCodeClass(next) != kMpvClassExtension)
        return 0;
    // The identifier is the high nibble of the byte after the start code.
    if (next + 4 >= buffer + length)
        return 0;
    return (next[4] >> 4) == kM2vExtSequence ? 1 : 0;
}

// Tests for null but not for the state. M2V_ResetHandle clears these fields, so set them after
// M2V_Create.
int32_t M2V_SetMacroblockCallback(M2vContext* h, int32_t interval, MpvMacroblockCallback callback, void* argument) {
    if (!h)
        return M2V_ReportError(nullptr, int32_t(kM2vErrBadArgument));
    h->macroblockInterval = interval;
    h->macroblockCallback = callback;
    h->macroblockArgument = argument;
    return 0;
}

// level picks one of four sinks, 0 to 3. A bad level is recorded in the handle, a null handle in
// the library's record.
int32_t M2V_SetUserDataSink(M2vContext* h, int32_t level, SjObject* sj, MpvUserDataCallback callback,
                            void* argument) {
    if (!h || level < 0 || level > 3)
        return M2V_ReportError(h, int32_t(kM2vErrBadArgument));
    h->sinks[level] = {sj, callback, argument};
    return 0;
}

// Keeps the pointer and copies nothing, so the buffer has to outlive its use by the handle.
int32_t M2V_SetUserDataBuffer(M2vContext* h, uint8_t* buffer, int32_t size) {
    if (!h)
        return M2V_ReportError(nullptr, int32_t(kM2vErrBadArgument));
    h->userDataBuffer = buffer;
    h->userDataSize = size;
    return 0;
}

int32_t M2V_GetUserData(M2vContext* h, uint8_t** buffer, int32_t* stored) {
    if (!h)
        return M2V_ReportError(nullptr, int32_t(kM2vErrBadArgument));
    if (buffer)
        *buffer = h->userDataBuffer;
    if (stored)
        *stored = h->userDataStored;
    return 0;
}

int32_t M2V_GetPicAtr(M2vContext* h, uint8_t out[128]) {
    if (M2V_CheckHandle(h) != 0)
        return M2V_ReportError(nullptr, int32_t(kM2vErrHeadersBadHandle));
    // Clears all 128 bytes first, so those past the end of picAtr read as zero.
    std::memset(out, 0, 128);
    std::memcpy(out, &h->picAtr, sizeof h->picAtr);
    return 0;
}

} // namespace Rediduduv
