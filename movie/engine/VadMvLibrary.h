// The movie playback library as a whole: its process-wide start and end, the engine library
// (vadMvPly) with its codec registry and lock, and the decode-thread settings handed to the MPEG
// decoder's workers. The video layer calls the VadMv functions; each clears its error
// out-parameter and sets it to -1 on failure.
#pragma once

#include <cstdint>

namespace Rediduduv {

struct VadVdecInterface;
struct VadAlphaInterface;
struct VadCs;

struct VadMvCodecEntry {
    int32_t id;
    const VadVdecInterface* video;
    const VadAlphaInterface* alpha;
};

constexpr int32_t kVadMvCodecSlots = 10;

namespace VadMv {
int32_t CalcHandleWorkSize(int32_t n);
void SetupMovieHandleWork(int32_t n, void* work, int32_t size, int32_t* error);
void Initialize(int32_t* error);
void Finalize(int32_t* error);
bool IsInitialized();
// 16 without a set-up.
int32_t GetMaxHandles();
// Explicit settings: at most 8 threads stored, the processor mask the lowest min(count, 7) bits.
void SetDecodeThreadParameters(int32_t count, const uint64_t* affinities, const int32_t* priorities);
} // namespace VadMv

struct VadMvDecodeThreadSettings {
    int32_t count;
    int32_t processorMask;
    uint64_t affinities[8];
    int32_t priorities[8];
    int32_t explicitlySet;
};
// The process-wide settings (defaults unless set): copied into each handle at creation.
const VadMvDecodeThreadSettings& VadMv_GetDecodeThreadSettings();

int32_t vadMvPly_InitializeLibrary();
void vadMvPly_FinalizeLibrary();
bool vadMvPly_IsLibraryInitialized();
// Replaces the entry of the same id (the last one in table order) or appends; false (reported)
// when the table is full.
bool vadMvPly_RegisterCodec(const VadMvCodecEntry* entry);
int32_t vadMvPly_GetCodecCount();
// Id 0 is looked up as 1; the first entry of the id wins; null when there is none.
const VadVdecInterface* vadMvPly_FindVideoCodec(int32_t id);
const VadAlphaInterface* vadMvPly_FindAlphaCodec(int32_t id);
// Serialises the picture decoding of every handle.
VadCs* vadMvPly_GetLibraryLock();
const char* vadMvPly_GetBanner();

} // namespace Rediduduv
