// The staging ring's allocation: free gaps between the newest and the oldest entry, dropping
// unpinned entries and moving pinned ones down until a gap fits.
#include "render/primitives/MeshStagingBuffer.h"

#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/primitives/Mesh.h"

namespace Rediduduv {
namespace Render {

// Keeps variable-sized entries in one block, in a list whose order from oldest to newest is also
// their order around the ring. StageMesh unlinks a mesh, gets a range from Allocate, records the
// offsets and appends it as newest; Allocate alone reserves nothing. Making room takes entries
// from the oldest end, evicting them or, if pinned, moving them and appending them again. The
// pinned byte total covers listed entries with a nonzero pin count, so linking and pinning both
// update it.
bool MeshStagingBuffer::Init(Heap* heap, uint64_t size) {
    if (base_ && size_ == size)
        return true;
    Reset();
    if (size == 0)
        return false;
    base_ = static_cast<uint8_t*>(
        heap ? Memory::AllocAlignedInHeap(heap, size, 16, kStatRendererMeshStagingBuffer)
             : Memory::AllocAligned(size, 16, kStatRendererMeshStagingBuffer));
    if (!base_) {
        Log::LogMessageById(&kLogTypeError, "MeshStagingBuffer: cannot allocate %llu bytes\n",
                            (unsigned long long)size);
        return false;
    }
    size_ = size;
    // A request may take at most half the block: with 1024 bytes, 512 can pass and 513 is refused.
    largest_ = size / 2;
    ++blocksMade_;
    return true;
}

void MeshStagingBuffer::Reset() {
    while (MeshStagingEntry* e = oldest_) {
        // Unlinking first means OnEvicted sees an entry that is already off the list, and it
        // advances oldest_ so that the loop ends.
        Unlink(e);
        e->VertexOffset = 0;
        e->IndexOffset = 0;
        e->OnEvicted();
    }
    pinnedBytes_ = 0;
    Memory::Free(base_);
    base_ = nullptr;
    size_ = 0;
    largest_ = 0;
}

// The entry must not be listed already, and its range must follow the newest one in ring order,
// because Allocate measures gaps from the two list ends only.
void MeshStagingBuffer::Append(MeshStagingEntry* entry) {
    entry->StagingOwner = this;
    entry->StagingNext = nullptr;
    entry->StagingPrev = newest_;
    if (newest_)
        newest_->StagingNext = entry;
    else
        oldest_ = entry;
    newest_ = entry;
    ++entryCount_;
}

void MeshStagingBuffer::Unlink(MeshStagingEntry* entry) {
    if (entry->StagingOwner != this)
        return;
    if (entry->StagingPrev)
        entry->StagingPrev->StagingNext = entry->StagingNext;
    else
        oldest_ = entry->StagingNext;
    if (entry->StagingNext)
        entry->StagingNext->StagingPrev = entry->StagingPrev;
    else
        newest_ = entry->StagingPrev;
    entry->StagingPrev = entry->StagingNext = nullptr;
    entry->StagingOwner = nullptr;
    // Relies on StagedSize still being the size that was counted, so unlink before changing it.
    if (entry->PinCount)
        pinnedBytes_ -= entry->StagedSize;
    --entryCount_;
}

bool MeshStagingBuffer::Allocate(uint64_t size, uint64_t* offset) {
    if (!base_ || size == 0 || size > largest_)
        return false;
    // Pinned entries only move; past this they could never leave room.
    if (pinnedBytes_ + size > size_)
        return false;
    // Each pass over only pinned entries moves them closer together; a full round of moves
    // without a fit means none will come.
    uint32_t pinnedMoves = 0;
    for (;;) {
        uint64_t gapStart = 0, gap = size_;
        if (oldest_) {
            uint64_t end = newest_->VertexOffset + newest_->StagedSize;
            uint64_t start = oldest_->VertexOffset;
            // The entries have wrapped, so the only free range lies between newest and oldest: an
            // end of 320 and a start of 768 leave 448 bytes at 320.
            if (end <= start) {
                gapStart = end;
                gap = start - end;
            } else if (size_ - end >= size) {
                gapStart = end;
                gap = size_ - end;
            } else {
                // The tail is too short and is skipped. With 1024 bytes, an end of 960 and an
                // oldest start of 256, a request for 128 gets offset 0.
                gapStart = 0;
                gap = start;
            }
        }
        if (gap >= size) {
            *offset = gapStart;
            return true;
        }
        MeshStagingEntry* e = oldest_;
        Unlink(e);
        if (e->PinCount) {
            if (++pinnedMoves > 2 * (entryCount_ + 1))
                return false;
            uint8_t* from = base_ + e->VertexOffset;
            // The ranges overlap when the gap is smaller than the entry, hence memmove. Staged
            // data changes address here, so pointers into the buffer must be rebuilt from the
            // offsets after an allocation.
            std::memmove(from - gap, from, e->StagedSize);
            e->VertexOffset -= gap;
            e->IndexOffset -= gap;
            // Unlink took these bytes off the total; the entry is still pinned, so they go back.
            pinnedBytes_ += e->StagedSize;
            Append(e);
        } else {
            e->OnEvicted();
        }
    }
}

bool MeshStagingBuffer::StageMesh(MeshBase* mesh, uint32_t vertexCount, uint32_t vertexSize,
                                  uint32_t indexCount) {
    uint64_t vertexBytes = uint64_t(vertexCount) * vertexSize;
    // Ten vertices of 8 bytes and nine indices need 80 + 18 = 98 bytes, rounded up to 112; the
    // indices start 80 bytes in.
    uint64_t size = (uint64_t(indexCount) * 2 + vertexBytes + 15) & ~uint64_t(15);
    uint64_t offset = 0;
    if (mesh->StagingOwner)
        Unlink(mesh);
    if (!Allocate(size, &offset))
        return false;
    mesh->VertexOffset = offset;
    mesh->IndexOffset = offset + vertexBytes;
    mesh->StagedSize = size;
    mesh->VertexCount = vertexCount;
    mesh->IndexCount = indexCount;
    mesh->OpaqueIndexCount = 0;
    mesh->OpaqueArea = 0;
    mesh->DistanceRamps = true;
    Append(mesh);
    // Pins taken while the mesh was unlisted were not counted, so they are counted now.
    if (mesh->PinCount)
        pinnedBytes_ += size;
    return true;
}

// Pins nest, and only the first one on a listed entry adds its bytes.
void MeshStagingBuffer::Pin(MeshStagingEntry* entry) {
    if (entry->PinCount++ == 0 && entry->StagingOwner == this)
        pinnedBytes_ += entry->StagedSize;
}

void MeshStagingBuffer::Unpin(MeshStagingEntry* entry) {
    if (entry->PinCount == 0)
        return;
    if (--entry->PinCount == 0 && entry->StagingOwner == this)
        pinnedBytes_ -= entry->StagedSize;
}

} // namespace Render
} // namespace Rediduduv
