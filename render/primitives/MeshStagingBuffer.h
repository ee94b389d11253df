// The staging ring: system memory where freshly tessellated meshes wait in the format their
// provider writes until batches convert them. Oldest entries are dropped for room unless pinned
// by a batch in preparation, which are moved down instead. Render thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {

class Heap;

namespace Render {

class MeshBase;
class MeshStagingEntry;

class MeshStagingBuffer {
public:
    MeshStagingBuffer() = default;
    MeshStagingBuffer(const MeshStagingBuffer&) = delete;
    MeshStagingBuffer& operator=(const MeshStagingBuffer&) = delete;
    ~MeshStagingBuffer() { Reset(); }

    // Allocates size bytes (keeping memory of that size); false when it cannot be had.
    bool Init(Heap* heap, uint64_t size);
    // Drops every staged mesh (telling each) and frees the memory.
    void Reset();

    // A free range of size bytes, making room by dropping or moving the oldest entries. False
    // for sizes over half the buffer or beyond what the pinned entries leave.
    bool Allocate(uint64_t size, uint64_t* offset);
    // Reserves the mesh's vertices and 16-bit indices (rounded up to 16 bytes) and lists it as
    // the newest entry. False when there is no room.
    bool StageMesh(MeshBase* mesh, uint32_t vertexCount, uint32_t vertexSize, uint32_t indexCount);
    // Takes an entry off the list without telling it.
    void Unlink(MeshStagingEntry* entry);

    void Pin(MeshStagingEntry* entry);
    void Unpin(MeshStagingEntry* entry);

    uint8_t* GetBuffer() const { return base_; }
    uint64_t GetSize() const { return size_; }
    uint64_t GetPinnedBytes() const { return pinnedBytes_; }
    uint64_t GetLargestAllocation() const { return largest_; }
    MeshStagingEntry* GetOldest() const { return oldest_; }
    MeshStagingEntry* GetNewest() const { return newest_; }
    uint32_t GetEntryCount() const { return entryCount_; }
    // Blocks allocated by Init so far (for tests of memory kept across frames).
    uint64_t GetBlocksMade() const { return blocksMade_; }

private:
    void Append(MeshStagingEntry* entry);

    uint8_t* base_ = nullptr;
    uint64_t size_ = 0;
    uint64_t pinnedBytes_ = 0;
    uint64_t largest_ = 0;
    MeshStagingEntry* oldest_ = nullptr;
    MeshStagingEntry* newest_ = nullptr;
    uint32_t entryCount_ = 0;
    uint64_t blocksMade_ = 0;
};

} // namespace Render
} // namespace Rediduduv
