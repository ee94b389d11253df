// The mesh cache's outputs: for single-fill meshes the large-mesh rule, staging writes and direct
// item writes; for complex meshes fill records and per-range writes into their item. Every range a
// provider writes is checked against the counts it announced.
#include "render/primitives/MeshVertexOutput.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "render/primitives/ComplexMesh.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshCache.h"
#include "render/primitives/VertexFormat.h"

namespace Rediduduv {
namespace Render {

// Takes tessellated vertices and indices from a provider and puts them where drawing will read
// them. Begin picks the destination and records it in a status. The later writes, the opaque count
// and the ramp flag check that status first and do nothing if Begin did not succeed. A small
// single-fill mesh is copied to the staging buffer in its source format, while a large one goes
// into a mapped cache item of its own. A complex mesh has one mapped item shared by its fill
// ranges, each placed by its fill record. End unmaps what Begin mapped, so it must follow the last
// write.
bool MeshVertexOutput::Begin(uint32_t vertexCount, uint32_t indexCount, const Matrix2x4& vertexMatrix) {
    const MeshCacheParams& params = cache_->GetParams();
    vertexCount_ = vertexCount;
    indexCount_ = indexCount;
    // A mesh is large if it is already unbatchable, has a single format but no batch format, or
    // exceeds the byte or index limit of a batch. The product is taken in 64 bits so that a huge
    // vertex count cannot wrap below the limit.
    bool large = mesh_->IsUnbatchable() || (!batch_ && single_) ||
                 (batch_ && uint64_t(vertexCount) * batch_->Size > params.MaxVerticesSizeInBatch) ||
                 indexCount > params.MaxIndexCount;
    mesh_->SetVertexMatrix(vertexMatrix);
    mesh_->OpaqueIndexCount = 0;
    mesh_->DistanceRamps = true;
    if (large) {
        mesh_->SetUnbatchable(true);
        mesh_->VertexCount = vertexCount;
        mesh_->IndexCount = indexCount;
        // An own item needs both formats: the source to read from and the single format to size
        // and fill the item.
        if (!single_ || !source_) {
            status_ = kNothing;
            return false;
        }
        MeshBase* key0 = mesh_;
        MeshCacheItemKey key(&key0, 1, sizeof(MeshBase*));
        uint32_t answer = cache_->AllocCacheItem(&item_, MeshCacheItem::kStateMeshList, key,
                                                 uint64_t(vertexCount) * single_->Size, wait_ != 0,
                                                 vertexCount, indexCount, single_);
        switch (answer) {
        case kAllocSuccess:
            cache_->MoveItemToList(item_, MeshCacheListSet::kListDrawn);
            // On failure item_ stays set but the status becomes kNothing, and this is what keeps
            // End from unmapping a buffer that was not mapped.
            if (!cache_->MapItemBuffers(item_, &vertices_, &indices_)) {
                Log::LogMessageById(&kLogTypeError, "MeshCache: cannot map a mesh item\n");
                status_ = kNothing;
                return false;
            }
            status_ = kOwnItem;
            return true;
        case kAllocNoRoom:
            status_ = kNoCacheRoom;
            break;
        case kAllocResult1:
            status_ = kAllocAnswer1;
            break;
        case kAllocResult2:
            status_ = kAllocAnswer2;
            break;
        default:
            status_ = kNothing;
            break;
        }
        // No item was obtained, so GetItem must answer null while GetStatus tells why.
        item_ = nullptr;
        return false;
    }
    if (!source_) {
        status_ = kNothing;
        return false;
    }
    // On success the later writes add the mesh's VertexOffset and IndexOffset to the staging base.
    status_ = cache_->GetStagingBuffer().StageMesh(mesh_, vertexCount, source_->Size, indexCount)
                  ? kStaged
                  : kNoStagingRoom;
    return status_ == kStaged;
}

void MeshVertexOutput::SetVertices(uint32_t fillIndex, uint32_t firstVertex, const void* data,
                                   uint32_t count) {
    (void)fillIndex;
    if (status_ != kStaged && status_ != kOwnItem)
        return;
    // The count is compared with the room left, since firstVertex + count could wrap in 32 bits.
    // With 100 vertices, a write of 20 at 90 is refused because 20 > 10.
    if (firstVertex > vertexCount_ || count > vertexCount_ - firstVertex) {
        Log::LogMessageById(&kLogTypeError, "MeshCache: vertices %u+%u beyond the mesh's %u\n", firstVertex,
                            count, vertexCount_);
        return;
    }
    if (status_ == kStaged) {
        // Staged vertices keep the source format, so both offset and length use its stride. The
        // own-item branch instead hands over both formats for the write.
        uint8_t* base = cache_->GetStagingBuffer().GetBuffer();
        std::memcpy(base + mesh_->VertexOffset + size_t(firstVertex) * source_->Size, data,
                    size_t(count) * source_->Size);
    } else {
        cache_->WriteVertices(item_, source_, firstVertex, data, count, single_, vertices_);
    }
}

void MeshVertexOutput::SetIndices(uint32_t fillIndex, uint32_t firstIndex, const uint16_t* data,
                                  uint32_t count) {
    (void)fillIndex;
    if (status_ != kStaged && status_ != kOwnItem)
        return;
    // Same wrap-free test as for vertices: the room left is computed only after firstIndex is
    // known to be within the count.
    if (firstIndex > indexCount_ || count > indexCount_ - firstIndex) {
        Log::LogMessageById(&kLogTypeError, "MeshCache: indices %u+%u beyond the mesh's %u\n", firstIndex,
                            count, indexCount_);
        return;
    }
    if (status_ == kStaged) {
        uint8_t* base = cache_->GetStagingBuffer().GetBuffer();
        std::memcpy(base + mesh_->IndexOffset + size_t(firstIndex) * 2, data, size_t(count) * 2);
    } else {
        cache_->WriteIndices(item_, firstIndex, data, count, indices_);
    }
}

void MeshVertexOutput::SetOpaqueIndexCount(uint32_t fillIndex, uint32_t count, float area) {
    (void)fillIndex;
    if (status_ != kStaged && status_ != kOwnItem)
        return;
    // A partial count is rounded down to whole triangles, and a count at or above the total
    // becomes the total. Of 300 indices, 100 gives 99 and 400 gives 300.
    count = count < indexCount_ ? count - count % 3 : indexCount_;
    mesh_->OpaqueIndexCount = count;
    mesh_->OpaqueArea = count ? area : 0.0f;
    if (status_ == kOwnItem && item_) {
        // The item's indices split into an opaque head and the rest: with 99 opaque of 300, the
        // rest starts at 99 and has 201. A staged mesh has no item yet, so only the mesh carries
        // the values.
        item_->OpaqueIndexCount = item_->RestIndexStart = count;
        item_->OpaqueArea = mesh_->OpaqueArea;
        item_->RestIndexCount = indexCount_ - count;
    }
}

void MeshVertexOutput::SetNoDistanceRamps(uint32_t fillIndex) {
    (void)fillIndex;
    if (status_ != kStaged && status_ != kOwnItem)
        return;
    // Begin set this to true, so a provider that says nothing leaves the mesh marked as possibly
    // using ramps.
    mesh_->DistanceRamps = false;
    if (status_ == kOwnItem && item_)
        item_->DistanceRamps = false;
}

void MeshVertexOutput::End() {
    // The status is tested as well as the item, because a failed mapping leaves item_ set.
    if (item_ && status_ == kOwnItem)
        cache_->UnmapItemBuffers(item_);
}

// ---- Complex meshes ----

bool ComplexMeshVertexOutput::Begin(uint32_t vertexCount, uint32_t indexCount,
                                    const Matrix2x4& vertexMatrix) {
    // Wraps the layer as one range in the default fill format; the fill indices and merge flags
    // stay 0.
    VertexFillRange range;
    range.VertexCount = vertexCount;
    range.IndexCount = indexCount;
    range.pFormat = &VertexFormat::DefaultFill;
    return BeginFills(&range, 1, vertexMatrix);
}

bool ComplexMeshVertexOutput::BeginFills(const VertexFillRange* fills, uint32_t fillCount,
                                         const Matrix2x4& vertexMatrix) {
    // One output serves one layer: a second call is refused even if the first failed, and leaves
    // the first call's status and item as they are.
    if (begun_)
        return false;
    begun_ = true;
    uint64_t vertexBytes = 0;
    uint32_t vertexCount = 0, indexCount = 0;
    // Builds the per-range records and returns the totals over the ranges, which size the single
    // item allocated below.
    if (!mesh_->InitFillRecords(hal_, fills, fillCount, vertexMatrix, &vertexBytes, &vertexCount,
                                &indexCount)) {
        mesh_->SetNotDrawable();
        return false;
    }
    MeshBase* key0 = mesh_;
    MeshCacheItemKey key(&key0, 1, sizeof(MeshBase*));
    status_ = cache_->AllocCacheItem(&item_, MeshCacheItem::kStateComplex, key, vertexBytes, wait_ != 0,
                                     vertexCount, indexCount, nullptr);
    // Only this answer and a failed record setup mark the mesh as not drawable; the other failures
    // leave that state alone.
    if (status_ == kAllocResult1)
        mesh_->SetNotDrawable();
    if (status_ != kAllocSuccess) {
        item_ = nullptr;
        return false;
    }
    // mapped_ is kept apart from the status because it also ends the writing: after End the status
    // is still kAllocSuccess, but writes are refused.
    mapped_ = cache_->MapItemBuffers(item_, &vertices_, &indices_);
    if (!mapped_) {
        Log::LogMessageById(&kLogTypeError, "MeshCache: cannot map a complex mesh item\n");
        status_ = kAllocFailed;
        return false;
    }
    return true;
}

void ComplexMeshVertexOutput::SetVertices(uint32_t fillIndex, uint32_t firstVertex, const void* data,
                                          uint32_t count) {
    if (status_ != kAllocSuccess || !mapped_)
        return;
    if (fillIndex >= mesh_->GetFillRecordCount()) {
        Log::LogMessageById(&kLogTypeError, "MeshCache: vertices for fill %u of %u\n", fillIndex,
                            mesh_->GetFillRecordCount());
        return;
    }
    const ComplexFillRecord& record = mesh_->GetFillRecord(fillIndex);
    // Checked against this range's own count and not the item's total, so that one range cannot
    // run into the next.
    if (firstVertex > record.VertexCount || count > record.VertexCount - firstVertex) {
        Log::LogMessageById(&kLogTypeError, "MeshCache: vertices %u+%u beyond the range's %u\n", firstVertex,
                            count, record.VertexCount);
        return;
    }
    // firstVertex counts within the range, so the base pointer is moved to the range's first byte.
    // Each range converts from its fill's format to its record's single format.
    cache_->WriteVertices(item_, record.pFill->GetFormat(), firstVertex, data, count,
                          record.pFormats[ComplexFillRecord::kSingle], vertices_ + record.VertexByteOffset);
}

void ComplexMeshVertexOutput::SetIndices(uint32_t fillIndex, uint32_t firstIndex, const uint16_t* data,
                                         uint32_t count) {
    if (status_ != kAllocSuccess || !mapped_)
        return;
    if (fillIndex >= mesh_->GetFillRecordCount()) {
        Log::LogMessageById(&kLogTypeError, "MeshCache: indices for fill %u of %u\n", fillIndex,
                            mesh_->GetFillRecordCount());
        return;
    }
    const ComplexFillRecord& record = mesh_->GetFillRecord(fillIndex);
    if (firstIndex > record.IndexCount || count > record.IndexCount - firstIndex) {
        Log::LogMessageById(&kLogTypeError, "MeshCache: indices %u+%u beyond the range's %u\n", firstIndex,
                            count, record.IndexCount);
        return;
    }
    // Unlike the vertices, the base stays at the item's first index and the range's start is added
    // to the position: StartIndex 300 and firstIndex 6 write at 306.
    cache_->WriteIndices(item_, record.StartIndex + firstIndex, data, count, indices_);
}

void ComplexMeshVertexOutput::End() {
    // Clearing the flag makes a repeated End harmless and an End after a failed Begin do nothing.
    if (mapped_) {
        cache_->UnmapItemBuffers(item_);
        mapped_ = false;
    }
}

} // namespace Render
} // namespace Rediduduv
