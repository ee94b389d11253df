// The older stream joint library, still used by the video decoder adapter and the MPEG decoder:
// SJMEM reads one finished block of memory as a stream, SJRBF is a ring with a mirrored extra
// area (as VadSjRbf) and a callback before every put of data. Objects answer through a 12-slot
// table; each operation checks its object first and reports a null or retired one through
// VRW_ReportError. Objects with the lock flag take the VRW global lock.
#pragma once

#include <cstdint>

#include "movie/engine/base/VadSj.h"

namespace Rediduduv {

struct SjObject;
// code: -1 fatal, -2 internal, -3 parameter error (the only one raised).
using SjErrFunc = void (*)(void* user, int32_t code);
using SjPutFunc = void (*)(void* user, VadSjChunk* chunk);

enum : int32_t { kSjErrFatal = -1, kSjErrInternal = -2, kSjErrParameter = -3 };

struct SjOps {
    void* unused[3];
    void (*destroy)(SjObject* sj);
    const uint8_t* (*getUuid)(SjObject* sj);
    void (*reset)(SjObject* sj);
    void (*getChunk)(SjObject* sj, int32_t line, int32_t n, VadSjChunk* out);
    void (*ungetChunk)(SjObject* sj, int32_t line, VadSjChunk* chunk);
    void (*putChunk)(SjObject* sj, int32_t line, VadSjChunk* chunk);
    int32_t (*getNumData)(SjObject* sj, int32_t line);
    // 1 when n bytes can be got in one chunk; *available gets what can.
    int32_t (*isGetChunk)(SjObject* sj, int32_t line, int32_t n, int32_t* available);
    void (*entryErrFunc)(SjObject* sj, SjErrFunc callback, void* user);
};

// Packed to 4: an SJRBF sits at the first 4-byte boundary of its work area.
#pragma pack(push, 4)
struct SjObject {
    const SjOps* ops;
};
#pragma pack(pop)

extern const uint8_t kSjMemUuid[16];
extern const uint8_t kSjRbfUuid[16];

constexpr int32_t kSjMemPoolSize = 128;
constexpr int32_t kSjRbfWorkSize = 116;

void SJMEM_Init();
void SJMEM_Finish();
// Null when all pool objects are in use.
SjObject* SJMEM_Create(const uint8_t* data, int32_t size);
SjObject* SJMEM_CreateWithLock(const uint8_t* data, int32_t size);
const uint8_t* SJMEM_GetBufPtr(SjObject* sj);
int32_t SJMEM_GetBufSize(SjObject* sj);

void SJRBF_Init();
void SJRBF_Finish();
int32_t SJRBF_CalcWorkSize();
// Null (reported) for a missing work area or one under 116 bytes.
SjObject* SJRBF_Create(void* work, int32_t size);
void SJRBF_SetBuffer(SjObject* sj, uint8_t* buffer, int32_t ringSize, int32_t extraSize);
void SJRBF_DisableLock(SjObject* sj);
uint8_t* SJRBF_GetBufPtr(SjObject* sj);
int32_t SJRBF_GetBufSize(SjObject* sj);
int32_t SJRBF_GetXtrSize(SjObject* sj);
// direction 0: bytes got, 1: bytes put.
void SJRBF_SetFlowCount(SjObject* sj, int32_t line, int32_t direction, int32_t count);
int32_t SJRBF_GetFlowCount(SjObject* sj, int32_t line, int32_t direction);
// Called before data is put to line 1; other lines are a parameter error.
void SJRBF_EntryPutFunc(SjObject* sj, int32_t line, SjPutFunc callback, void* user);
const char* SJ_GetBanner();

} // namespace Rediduduv
