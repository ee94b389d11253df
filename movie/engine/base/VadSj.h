// Stream joints: producers and consumers of bytes hand chunks (a pointer and a size) back and
// forth without copying. Line 0 holds free space, line 1 data; a producer gets free space,
// fills it and puts it as data, a consumer gets data and puts the space back as free (or ungets
// what it did not use to the head of its line). VadSjUni keeps chunk records over memory owned
// by others; VadSjRbf is a ring whose extra area mirrors the ring's start, so a chunk may run
// past the ring's end and stay contiguous. Either may carry its own lock.
#pragma once

#include <cstdint>

#include "movie/engine/base/VadCs.h"

namespace Rediduduv {

struct VadMemAllocator;

struct VadSjChunk {
    uint8_t* data;
    uint32_t size;
};

struct VadSj;
struct VadSjOps {
    void (*destroy)(VadSj* joint);
    void (*reset)(VadSj* joint);
    // n: the largest size wanted (all bits set: what there is). An empty chunk when nothing is.
    void (*getChunk)(VadSj* joint, int32_t line, uint32_t n, VadSjChunk* out);
    void (*ungetChunk)(VadSj* joint, int32_t line, VadSjChunk* chunk);
    void (*putChunk)(VadSj* joint, int32_t line, VadSjChunk* chunk);
    uint32_t (*getTotalSize)(VadSj* joint, int32_t line);
};

struct VadSj {
    const VadSjOps* ops;
};

void VadSj_Destroy(VadSj* joint);
void VadSj_Reset(VadSj* joint);
void VadSj_GetChunk(VadSj* joint, int32_t line, uint32_t n, VadSjChunk* out);
void VadSj_UngetChunk(VadSj* joint, int32_t line, VadSjChunk* chunk);
void VadSj_PutChunk(VadSj* joint, int32_t line, VadSjChunk* chunk);
uint32_t VadSj_GetTotalSize(VadSj* joint, int32_t line);
const char* VadSj_GetBanner();

// head: the first min(n, size) bytes; tail: the rest (null pointer when empty).
void VadSjChunk_Split(const VadSjChunk* chunk, uint32_t n, VadSjChunk* head, VadSjChunk* tail);
// The whole first chunk of free space.
void VadSj_GetFreeChunk(VadSj* joint, VadSjChunk* out);
// After filling the first n bytes of a free chunk: those become data, the rest goes back.
void VadSj_CommitFreeChunk(VadSj* joint, const VadSjChunk* chunk, uint32_t n);

struct VadSjConfig {
    int32_t lockFlag; // 1: the joint has its own lock
};

constexpr int32_t kVadSjByteStream = 1;

// Chunk nodes: 32 bytes each of the joint's memory, fixed at creation.
int32_t VadSjUni_CalcWorkSize(int32_t chunkMode, int32_t nodeCount, const VadSjConfig* config);
VadSj* VadSjUni_CreateInWork(const VadSjConfig* config, int32_t chunkMode, int32_t nodeCount, void* work,
                             int32_t size);
VadSj* VadSjUni_CreateWithConfig(const VadSjConfig* config, int32_t chunkMode, int32_t nodeCount,
                                 VadMemAllocator* allocator, int32_t kind);
VadSj* VadSjUni_Create(VadMemAllocator* allocator, int32_t chunkMode, int32_t nodeCount);
int32_t VadSjUni_CountFreeNodes(VadSj* joint);

int32_t VadSjRbf_CalcWorkSize(uint32_t ringSize, uint32_t extraSize, int32_t alignment,
                              const VadSjConfig* config);
// Null for a ring of size 0 (its positions are taken modulo the ring size).
VadSj* VadSjRbf_CreateInWork(const VadSjConfig* config, uint32_t ringSize, uint32_t extraSize,
                             int32_t alignment, const char* bufferName, void* work, int32_t size);
VadSj* VadSjRbf_CreateWithConfig(const VadSjConfig* config, uint32_t ringSize, uint32_t extraSize,
                                 int32_t alignment, const char* bufferName, VadMemAllocator* allocator,
                                 int32_t kind);
VadSj* VadSjRbf_Create(VadMemAllocator* allocator, uint32_t ringSize, uint32_t extraSize, int32_t alignment,
                       const char* bufferName);
struct VadSjKind {
    int32_t lockFlag;
    int32_t kind; // 1 head, 2 tail
};
VadSj* VadSjRbf_CreateByKind(const VadSjKind* kind, VadMemAllocator* allocator, uint32_t ringSize,
                             uint32_t extraSize, int32_t alignment, const char* bufferName);
// Bytes got from and put to free space, got from and put to data.
void VadSjRbf_GetFlowCounts(VadSj* joint, uint32_t out[4]);
// The ring's memory (ring size plus extra area): the read buffer the video adapter reads a
// wrapped picture from.
uint8_t* VadSjRbf_GetBuffer(VadSj* joint);

// What a joint can take whatever its kind: nodes free for new chunk records (a ring records
// none: INT32_MAX), and the most bytes it can ever hold (a ring's size; all bits set for a
// VadSjUni, which records memory of others).
int32_t VadSj_CountFreeNodes(VadSj* joint);
uint32_t VadSj_GetCapacity(VadSj* joint);

} // namespace Rediduduv
