/*
 * Holds what the colour converters share: cached processor flags, the last converter name, the
 * one-sample switch, and two sets of colour tables. Flags and settings are relaxed atomics, since
 * each is a lone value that publishes no other data. Tables are filled behind a once flag by their
 * accessor, so converters work without CFT_Initialize; calling it moves the cost of building
 * forward and stores the version text.
 */
#include "movie/cft/CftLibrary.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "movie/cft/CftRgb16.h"

namespace Rediduduv {

namespace {

// Written from any converter's thread: the last name written wins, as callers expect.
std::atomic<const char*> currentName{"This CFT function doesn't support the function to get own name"};
// -1 means not probed yet. Two threads may probe at once, but both store the same answer, so no
// lock is needed.
std::atomic<int32_t> sse2Flag{-1}, sseFlag{-1}, mmxFlag{-1};
std::atomic<int32_t> oneSampleMode{0};
std::atomic<const char*> versionText{nullptr};

const char kBanner[] = "\nVAD CFT/PCx64 Ver.2.31 Build:Jun  1 2016 13:19:06\n";

CftFixedTables fixedTables;
CftPairTables pairTables;
std::once_flag fixedOnce, pairOnce;

// Base instructions of every x86-64 processor; nothing to probe elsewhere, where the one-pixel
// members run.
int32_t Probe(std::atomic<int32_t>& flag, int which) {
    int32_t v = flag.load(std::memory_order_relaxed);
    if (v != -1)
        return v;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    v = which == 0 ? __builtin_cpu_supports("sse2")
                   : (which == 1 ? __builtin_cpu_supports("sse") : __builtin_cpu_supports("mmx"));
    v = v ? 1 : 0;
#else
    (void)which;
    v = 0;
#endif
    flag.store(v, std::memory_order_relaxed);
    return v;
}

void BuildFixedTables() {
    constexpr double kScale = 1048576.0;
    for (int i = 0; i < 256; ++i) {
        // Y 235 gives 254.916 + 256.5 = 511.416, so the shift by 20 yields index 511 and the clip
        // table gives 255; Y 16 lands on index 256, which is 0.
        fixedTables.y[i] = int32_t((1.164 * (i - 16) + 0.5 + 256) * kScale);
        fixedTables.crToRed[i] = int32_t(1.596 * (i - 128) * kScale);
        fixedTables.cbToGreen[i] = int32_t(0.392 * (i - 128) * kScale);
        fixedTables.crToGreen[i] = int32_t(0.813 * (i - 128) * kScale);
        fixedTables.cbToBlue[i] = int32_t(2.017 * (i - 128) * kScale);
    }
    for (int i = 0; i < 768; ++i)
        fixedTables.clip[i] = uint8_t(i < 256 ? 0 : (i < 512 ? i - 256 : 255));
}

uint32_t ClampRound(double v) {
    if (v < 0)
        return 0;
    if (v > 255)
        return 255;
    return uint32_t(v + 0.5);
}

void BuildPairTables() {
    for (int cb = 0; cb < 256; ++cb) {
        for (int cr = 0; cr < 256; ++cr) {
            // The offset 308 brings the lowest value to 0: Cb = Cr = 0 gives floor(-308.48 + 0.5)
            // = -308. The highest, at 255 and 255, is 614, inside the 1024 green entries.
            pairTables.greenIndex[cb][cr] =
                uint16_t(int32_t(std::floor(0.392 * (cb - 128) * 2 + 0.813 * (cr - 128) * 2 + 0.5)) + 308);
        }
    }
    for (int y = 0; y < 256; ++y) {
        const double luma = 1.164 * (y - 16);
        for (int c = 0; c < 256; ++c) {
            pairTables.blue[y][c] = uint8_t(ClampRound(luma + 2.017 * (c - 128)));
            pairTables.red[y][c] = ClampRound(luma + 1.596 * (c - 128)) << 16;
        }
        // Undoes the offset and the half steps; index 308 is neutral chroma and leaves luma as it
        // is.
        for (int index = 0; index < 1024; ++index)
            pairTables.green[y][index] = uint16_t(ClampRound((2 * luma - (index - 308)) / 2) << 8);
    }
}

} // namespace

int32_t CFT_IsSse2Available() {
    return Probe(sse2Flag, 0);
}

int32_t CFT_IsSseAvailable() {
    return Probe(sseFlag, 1);
}

int32_t CFT_IsMmxAvailable() {
    return Probe(mmxFlag, 2);
}

// Keeps the pointer, not a copy, so the text must stay alive, as a string literal does.
void CFT_SetCurrentFunctionName(const char* name) {
    currentName.store(name, std::memory_order_relaxed);
}

const char* CFT_GetCurrentFunctionName() {
    return currentName.load(std::memory_order_relaxed);
}

int32_t CFT_SetOneSampleMode(int32_t mode) {
    oneSampleMode.store(mode, std::memory_order_relaxed);
    return mode;
}

int32_t CFT_GetOneSampleMode() {
    return oneSampleMode.load(std::memory_order_relaxed);
}

void CFT_Initialize() {
    versionText.store(kBanner, std::memory_order_relaxed);
    CFT_InitNoop();
    CftGetPairTables();
    CFT_Reserved();
    CFT_InitBt601Tables();
    CFT_InitRgb565Tables();
    CFT_InitRgb555Tables();
}

void CFT_InitNoop() {}

// Built once: a second call (the engine's ARGB set-up, a second initialisation) would rewrite
// the same values under converters already reading them.
void CFT_InitBt601Tables() {
    CftGetFixedTables();
}

const char* CFT_GetVersionText() {
    return versionText.load(std::memory_order_relaxed);
}

void CFT_Reserved() {}

int32_t CFT_ReservedZero() {
    return 0;
}

// A thread that arrives during the build waits in call_once until the tables are complete.
const CftFixedTables& CftGetFixedTables() {
    std::call_once(fixedOnce, BuildFixedTables);
    return fixedTables;
}

const CftPairTables& CftGetPairTables() {
    std::call_once(pairOnce, BuildPairTables);
    return pairTables;
}

} // namespace Rediduduv
