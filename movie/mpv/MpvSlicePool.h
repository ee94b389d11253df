// The decoder's worker pool and parallel slice decoding (see MpvSlicePool.cpp). The pool exists
// only on machines with more than one processor; each handle owns one of 32 slice contexts, whose
// processor mask (condition 13) chooses the workers that take part.
#pragma once

#include <cstdint>

#include "movie/mpv/MpvDecoder.h"

namespace Rediduduv {

struct MpvSliceContext;

struct MpvWorkerThreadSetting {
    int32_t affinity; // 0x5a5a5a5a keeps the default
    int32_t priority; // 0x5a5a5a5a keeps the default
    int32_t unused;
};

struct MpvSliceResult {
    int32_t errors, resumed, clamped, firstReached, highestReached, complete;
};

struct MpvParallelRoutines {
    int32_t (*decodeGroup)(MpvHandle* handle, SjObject* sj, MpvSliceResult* out);
    MpvHandle* (*threadContext)(MpvHandle* handle, int32_t index);
    void (*stop)(MpvHandle* handle);
    void (*conceal)(MpvHandle* handle, int32_t highestReached, int32_t address);
};

struct MpvParallelRequest {
    MpvHandle* handle;
    const MpvParallelRoutines* routines;
    int32_t lastMacroblockAddress;
    int32_t handled, errors, resumed;
    int16_t startCodes;
};

// The byte copy of a memory joint: an independent read position over the same bytes.
struct SjMemCopy {
    alignas(8) uint8_t bytes[72];
};

int32_t MPV_GetProcessorCount();
int32_t MPV_CreateWorkerPool();
void MPV_DestroyWorkerPool();
int32_t MPV_GetWorkerPoolUses();
int32_t MPV_SetThreadParameters(int32_t n, const MpvWorkerThreadSetting* settings);
MpvSliceContext* MPV_TakeSliceContext();
void MPV_ReleaseSliceContext(MpvSliceContext* context);
void MPV_SetWorkerCpuMask(MpvSliceContext* context, int32_t mask);
int32_t MPV_GetWorkerProcessorIndex(int32_t worker);
int32_t MPV_AbortParallelSlices(MpvSliceContext* context);
// Clears an abort: a new picture's headers mean the caller has moved on.
void MPV_ResumeParallelSlices(MpvSliceContext* context);
// Always 0; request->handled tells whether the slices were decoded here (else the caller
// decodes them itself).
int32_t MPV_DecodeSlicesParallel(MpvSliceContext* context, SjObject* sj, MpvParallelRequest* request);

} // namespace Rediduduv
