// The VAD heap: a heap laid over one caller-supplied region, with blocks taken from the head
// (below one middle free area) or from the tail (above it), and the allocator object every
// engine module allocates through. Layouts are byte-exact: a 36-byte packed heap header, 38-byte
// packed block headers, and the distance from header to data in the 4 bytes before every data
// pointer. Locked operations share one global heap lock.
#pragma once

#include <cstdint>

namespace Rediduduv {

struct VadMemAllocator;

// Allocate from the head, from the tail, dynamically; free a pointer (the freed block's size).
struct VadMemOps {
    void* (*allocateHead)(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment);
    void* (*allocateTail)(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment);
    void* (*allocateDynamic)(VadMemAllocator* self, int32_t size, const char* name, int32_t alignment);
    int32_t (*free)(VadMemAllocator* self, void* pointer);
};

// An object whose first word points to its operations.
struct VadMemAllocator {
    const VadMemOps* ops;

    void* Allocate(int32_t size, const char* name, int32_t alignment);
    void* AllocateTail(int32_t size, const char* name, int32_t alignment);
    // kind 1: head, 2: tail.
    void* AllocateKind(int32_t size, const char* name, int32_t alignment, int32_t kind);
    int32_t Free(void* pointer);
};

#pragma pack(push, 1)
struct VadHeapHeader {
    const VadMemOps* ops; // the heap's 8 slots: locked operations, then the same unlocked
    int32_t regionSize;
    uint32_t peak;
    uint32_t used;
    uint8_t* first;
    uint8_t* last;
};

struct VadBlockHeader {
    uint8_t* prev;
    uint8_t* next;
    uint32_t size;
    uint8_t used;
    uint8_t kind; // 0 the middle free area, 1 from the head, 2 from the tail
    uint16_t frontGap;
    uint16_t backGap;
    const char* name;
    int32_t backOffset;
};
#pragma pack(pop)

static_assert(sizeof(VadHeapHeader) == 36 && sizeof(VadBlockHeader) == 38, "packed layouts");

constexpr int32_t kVadHeapHeaderSize = 36;
constexpr int32_t kVadBlockHeaderSize = 38;

int32_t vadHeap_InitializeLibrary();
void vadHeap_FinalizeLibrary();
// Null for a region too small for the header, the skip to an 8-byte boundary and a first block.
VadMemAllocator* vadHeap_Create(void* region, int32_t size);
void vadHeap_Destroy(VadMemAllocator* heap);
int32_t vadHeap_CalcOverhead(int32_t alignment);
void* vadHeap_AllocateBlock(VadMemAllocator* heap, int32_t kind, int32_t size, const char* name,
                            int32_t alignment);
// The freed block's data size; 0 (and a report) for a pointer the heap did not hand out.
int32_t vadHeap_FreePointer(VadMemAllocator* heap, void* pointer);
const char* vadHeap_GetBanner();

inline VadHeapHeader* VadHeapHeaderOf(VadMemAllocator* heap) {
    return reinterpret_cast<VadHeapHeader*>(heap);
}
inline VadBlockHeader* VadBlockAt(uint8_t* block) {
    return reinterpret_cast<VadBlockHeader*>(block);
}

} // namespace Rediduduv
