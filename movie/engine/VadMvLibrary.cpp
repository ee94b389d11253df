/*
 * Starts and stops the movie library for the whole process, and keeps its codec table, lock and
 * decode-thread settings in one static state. VadMv::Initialize gives the MPEG decoder its handle
 * memory and worker settings, registers the MPEG codec and then starts the engine library, which
 * initialises the codecs it finds in the table. Two use counts nest: the first Initialize takes
 * one use of the engine and the last Finalize gives it back. A codec has to be in the table before
 * the engine starts to be initialised with it, and ending the engine empties the table.
 */
#include "movie/engine/VadMvLibrary.h"

#include <algorithm>
#include <cstring>

#include "movie/engine/base/VadCs.h"
#include "movie/engine/base/VadErr.h"
#include "movie/engine/codecs/VadAdec.h"
#include "movie/engine/codecs/VadVdec.h"
#include "movie/engine/container/VadZuf.h"
#include "movie/m2v/M2vContext.h"
#include "movie/mpv/MpvSlicePool.h"

namespace Rediduduv {

namespace mvlib {

// Fills every affinity and priority slot for which the caller gave no value, and is handed on to
// MPV as it is.
constexpr int32_t kKeepDefault = 0x5a5a5a5a;

struct PlayerLibrary {
    int32_t uses;
    alignas(8) uint8_t lockWork[72];
    VadCs* lock;
};

// This uses counts VadMv::Initialize calls and player.uses the engine's own starts; they can
// differ, because vadMvPly_InitializeLibrary is callable directly.
struct State {
    int32_t uses = 0; // VadMv's
    PlayerLibrary player{};
    uint16_t codecCount = 0;
    VadMvCodecEntry codecs[kVadMvCodecSlots]{};
    VadMvDecodeThreadSettings threads{};
    const char* banner = nullptr;
    const char* codecBanners[2] = {};
} g;

// The area for 16 handles used when the caller set none.
alignas(64) uint8_t g_internalWork[(16 << 16) + 8324];

void Notify(const char* text, intptr_t parameter = 0) {
    vadErr_Notify(kVadErrLevelError, text, parameter, 0);
}

VadMvDecodeThreadSettings Defaults() {
    VadMvDecodeThreadSettings s{};
    s.count = 7;
    s.processorMask = -1;
    std::fill(std::begin(s.affinities), std::end(s.affinities), uint64_t(kKeepDefault));
    std::fill(std::begin(s.priorities), std::end(s.priorities), kKeepDefault);
    return s;
}

const VadMvDecodeThreadSettings& Settings() {
    // Until explicit settings arrive the defaults are written again on each call; the zeroed
    // static state would otherwise read as a thread count of 0.
    if (!g.threads.explicitlySet)
        g.threads = Defaults();
    return g.threads;
}

void Clear(int32_t* error) {
    if (error)
        *error = 0;
}

void Fail(int32_t* error) {
    if (error)
        *error = -1;
}

// Registration replaces an entry of the same id, so ids stay unique and the first match is the
// only one.
int32_t Find(int32_t id) {
    if (id == 0)
        id = 1;
    for (int32_t i = 0; i < g.codecCount; ++i)
        if (g.codecs[i].id == id)
            return i;
    return -1;
}

} // namespace mvlib

const VadMvDecodeThreadSettings& VadMv_GetDecodeThreadSettings() {
    return mvlib::Settings();
}

int32_t VadMv::CalcHandleWorkSize(int32_t n) {
    return vadVmpv_CalcHandleWorkSize(n);
}

void VadMv::SetupMovieHandleWork(int32_t n, void* work, int32_t size, int32_t* error) {
    mvlib::Clear(error);
    if (!vadVmpv_SetupHandleWork(n, work, size))
        mvlib::Fail(error);
}

int32_t VadMv::GetMaxHandles() {
    return vadVmpv_GetMaxHandles();
}

void VadMv::SetDecodeThreadParameters(int32_t count, const uint64_t* affinities, const int32_t* priorities) {
    auto& s = mvlib::g.threads;
    // Starting from the defaults drops what an earlier call stored: slots from count upwards, and
    // all slots of a null array, hold kKeepDefault.
    s = mvlib::Defaults();
    s.count = std::clamp(count, 0, 8);
    // A count of 3 gives (1 << 3) - 1 = 7; counts of 7 and 8 both give 127.
    s.processorMask = int32_t((1u << std::min(s.count, 7)) - 1);
    for (int32_t i = 0; i < s.count; ++i) {
        if (affinities)
            s.affinities[i] = affinities[i];
        if (priorities)
            s.priorities[i] = priorities[i];
    }
    s.explicitlySet = 1;
}

void VadMv::Initialize(int32_t* error) {
    mvlib::Clear(error);
    // The internal area is used only while MPV is idle and has no area yet, so one the caller set
    // up beforehand stays in force.
    if (vadVmpv_GetLibraryUses() == 0 && !vadVmpv_IsHandleWorkSet()) {
        int32_t e = 0;
        SetupMovieHandleWork(16, mvlib::g_internalWork, int32_t(sizeof mvlib::g_internalWork), &e);
        if (e) {
            mvlib::Fail(error);
            return;
        }
    }
    const VadMvDecodeThreadSettings& s = mvlib::Settings();
    MpvWorkerThreadSetting workers[7];
    // There are seven worker places, so of a stored count of 8 the last setting is not passed on.
    // Affinities are cut to their low 32 bits.
    const int32_t n = std::min(s.count, 7);
    for (int32_t i = 0; i < n; ++i)
        workers[i] = MpvWorkerThreadSetting{int32_t(uint32_t(s.affinities[i])), s.priorities[i], mvlib::kKeepDefault};
    MPV_SetThreadParameters(n, workers);
    // Ending the engine clears the codec table, so the MPEG codec is registered again before each
    // new start.
    if (!vadMvPly_IsLibraryInitialized()) {
        const VadMvCodecEntry mpeg{1, vadVmpv_GetInterface(), vadVmpv_GetAlphaInterface()};
        vadMvPly_RegisterCodec(&mpeg);
    }
    // Only the first use starts the engine. A failure takes the count back, so the next call tries
    // again.
    if (mvlib::g.uses++ == 0 && vadMvPly_InitializeLibrary() != 0) {
        --mvlib::g.uses;
        mvlib::Fail(error);
    }
}

void VadMv::Finalize(int32_t* error) {
    mvlib::Clear(error);
    // A surplus call is ignored and reports no error, which keeps the count from going below 0.
    if (mvlib::g.uses <= 0)
        return;
    if (--mvlib::g.uses == 0)
        vadMvPly_FinalizeLibrary();
}

bool VadMv::IsInitialized() {
    return mvlib::g.uses != 0;
}

int32_t vadMvPly_InitializeLibrary() {
    using namespace mvlib;
    g.banner = "\nvadMvPly/PCx64 Ver.4.05.11 Build:Jun  1 2016 13:19:17\n";
    if (g.player.uses == 0) {
        g.player = PlayerLibrary{};
        VadZufDmx_InitializeLibrary();
        // This is where codecs are initialised, so the table must already be filled; later uses
        // only raise the count.
        for (int32_t i = 0; i < g.codecCount; ++i) {
            vadVdec_InitializeLibrary(g.codecs[i].video);
            VadAlphaDec_InitializeLibrary(g.codecs[i].alpha);
        }
        vadAdec_InitializeLibrary();
        g.player.lock = vadCs_Create(g.player.lockWork, int32_t(sizeof g.player.lockWork));
        // The library starts even without its lock: this is a warning, the result stays 0, and
        // vadMvPly_GetLibraryLock answers null.
        if (!g.player.lock)
            vadErr_Notify(kVadErrLevelWarning, "E07020200M:Can't create critical section handle for library work.", 0, 0);
    }
    ++g.player.uses;
    return 0;
}

void vadMvPly_FinalizeLibrary() {
    using namespace mvlib;
    if (g.player.uses <= 0 || --g.player.uses > 0)
        return;
    vadAdec_FinalizeLibrary();
    // The loop needs the interfaces in the table, so the table is cleared only after it.
    for (int32_t i = 0; i < g.codecCount; ++i) {
        VadAlphaDec_FinalizeLibrary(g.codecs[i].alpha);
        vadVdec_FinalizeLibrary(g.codecs[i].video);
    }
    g.codecCount = 0;
    std::memset(g.codecs, 0, sizeof g.codecs);
    VadZufDmx_FinalizeLibrary();
    if (g.player.lock)
        vadCs_Destroy(g.player.lock);
    g.player.lock = nullptr;
}

bool vadMvPly_IsLibraryInitialized() {
    return mvlib::g.player.uses > 0;
}

bool vadMvPly_RegisterCodec(const VadMvCodecEntry* entry) {
    using namespace mvlib;
    if (!entry)
        return false;
    int32_t at = -1;
    for (int32_t i = 0; i < g.codecCount; ++i)
        if (g.codecs[i].id == entry->id)
            at = i;
    if (at < 0) {
        if (g.codecCount >= kVadMvCodecSlots) {
            // The table has ten entries; an eleventh id would be written past it.
            Notify("E2026121302M:The codec table is full.", entry->id);
            return false;
        }
        at = g.codecCount++;
    }
    g.codecs[at] = *entry;
    // The banners follow the interface, not the id, so the MPEG codec sets them under whatever id
    // it is registered.
    if (entry->video == vadVmpv_GetInterface()) {
        g.codecBanners[0] = "\nvadVmpv/PCx64 Ver.3.57 Build:Jun  1 2016 13:19:15\n";
        g.codecBanners[1] = "\nVAD MvCore/PCx64 Ver.1.26.02 Build:Jun  1 2016 13:19:14\n";
    }
    return true;
}

int32_t vadMvPly_GetCodecCount() {
    return mvlib::g.codecCount;
}

namespace mvlib {

// MPEG-2 movies (codec 2) go through the MPEG adapter once the MPEG-2 plug-in is attached: MPV
// hands their pictures to it. A codec registered under 2 comes first.
int32_t FindWithMpeg2(int32_t id) {
    const int32_t i = Find(id);
    return i < 0 && id == 2 && vadMvPly_IsMpeg2Attached() ? Find(1) : i;
}

} // namespace mvlib

const VadVdecInterface* vadMvPly_FindVideoCodec(int32_t id) {
    const int32_t i = mvlib::FindWithMpeg2(id);
    return i < 0 ? nullptr : mvlib::g.codecs[i].video;
}

const VadAlphaInterface* vadMvPly_FindAlphaCodec(int32_t id) {
    const int32_t i = mvlib::FindWithMpeg2(id);
    return i < 0 ? nullptr : mvlib::g.codecs[i].alpha;
}

VadCs* vadMvPly_GetLibraryLock() {
    return mvlib::g.player.lock;
}

const char* vadMvPly_GetBanner() {
    return mvlib::g.banner;
}

} // namespace Rediduduv
