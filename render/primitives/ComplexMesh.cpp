// Complex meshes: fill records built from the provider's fill descriptions, fill matrices and
// image refreshes.
#include "render/primitives/ComplexMesh.h"

#include "kernel/log/Log.h"
#include "render/hal/HAL.h"
#include "render/image/gradient/GradientImage.h"
#include "render/primitives/MeshCache.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/primitives/PrimitiveFillManager.h"
#include "render/primitives/VertexFormat.h"

namespace Rediduduv {
namespace Render {

// The fill manager may be null: InitFillRecords and UpdateFills then use the HAL's own. It is kept
// as a plain pointer, with no reference taken here.
ComplexMesh::ComplexMesh(MeshProvider* provider, PrimitiveFillManager* fillManager, const Matrix2x4& matrix,
                         float morphRatio, uint32_t layer, uint32_t flags)
    : MeshBase(provider, matrix, morphRatio, layer, flags), fillManager_(fillManager) {}

ComplexMesh::~ComplexMesh() {
    // An item that no longer belongs to a cache is only forgotten; otherwise the cache evicts it
    // and is told which mesh is going away.
    if (MeshCacheItem* item = cacheItem_) {
        if (MeshCache* cache = item->GetCache())
            cache->EvictItem(item, nullptr, this);
        cacheItem_ = nullptr;
    }
    // Stop image refreshes before the fills go.
    LeaveImageFillList();
    ReleaseGradientImages();
    fillMatrices_.Clear();
    fillRecords_.Clear();
}

// Gives back one reference per array entry, so an image listed twice is released twice. The
// emptied array makes a repeated call do nothing.
void ComplexMesh::ReleaseGradientImages() {
    for (size_t i = 0; i < gradientImages_.GetSize(); ++i)
        gradientImages_[i]->Release();
    gradientImages_.Clear();
}

// Zero also covers an item whose cache is gone.
uint32_t ComplexMesh::GetCacheUseLevel() const {
    MeshCache* cache = cacheItem_ ? cacheItem_->GetCache() : nullptr;
    return cache ? cache->GetItemUseLevel(cacheItem_) : 0;
}

// Lays the ranges end to end and records where each one starts. With a 12-byte single format,
// ranges of 4 and 3 vertices with 6 and 3 indices put the second record at byte 48 and index 6,
// and the totals are 84 bytes, 7 vertices and 9 indices. The outputs are written only after the
// last range, so a failure leaves them zero, though records built before it remain.
bool ComplexMesh::InitFillRecords(HAL* hal, const VertexFillRange* fills, uint32_t fillCount,
                                  const Matrix2x4& vertexMatrix, uint64_t* vertexBytes, uint32_t* vertexCount,
                                  uint32_t* indexCount) {
    *vertexBytes = 0;
    *vertexCount = 0;
    *indexCount = 0;
    if (!hal || (fillCount && !fills) || !provider_) {
        Log::LogMessageById(&kLogTypeError, "ComplexMesh: fill records without HAL, ranges or provider\n");
        return false;
    }
    if (!fillRecords_.Resize(fillCount)) {
        Log::LogMessageById(&kLogTypeError, "ComplexMesh: out of memory for %u fill records\n", fillCount);
        return false;
    }
    PrimitiveFillManager* manager = fillManager_ ? fillManager_ : hal->GetPrimitiveFillManager();
    if (!manager) {
        Log::LogMessageById(&kLogTypeError, "ComplexMesh: no fill manager\n");
        return false;
    }
    TextureManager* textures = hal->GetTextureManager();
    // Both are rebuilt from the new ranges: without this, a mesh that lost its last image fill
    // would stay registered, and the old gradient references would pile up.
    LeaveImageFillList();
    ReleaseGradientImages();

    // Totals in 64 bits: the counts come from content and must not wrap.
    uint64_t bytes = 0, vertices = 0, indices = 0;
    for (uint32_t i = 0; i < fillCount; ++i) {
        const VertexFillRange& range = fills[i];
        ComplexFillRecord& record = fillRecords_[i];
        const VertexFormat* rangeFormat = range.pFormat ? range.pFormat : &VertexFormat::DefaultFill;
        FillDescription first(FillDescription::kVertexColor);
        FillDescription second(FillDescription::kVertexColor);
        // Without the merge bit the second description stays a plain vertex colour and FillIndex1
        // is never looked up.
        bool hasSecond = (range.MergeFlags & kMergeSecondFill) != 0;
        if (!provider_->GetFillData(&first, layer_, range.FillIndex0, flags_) ||
            (hasSecond && !provider_->GetFillData(&second, layer_, range.FillIndex1, flags_))) {
            Log::LogMessageById(&kLogTypeError, "ComplexMesh: no description for fill %u of layer %u\n",
                                range.FillIndex0, layer_);
            return false;
        }
        GradientImage* holders[2] = {nullptr, nullptr};
        PrimitiveFill* fill = manager->CreateMergedFill(range.MergeFlags, rangeFormat, first, second,
                                                        &holders[0], &holders[1], textures, morphRatio_);
        record.pFill.Adopt(fill);
        if (!fill)
            return false;
        // The first image fill registers the mesh; the stored HAL pointer keeps later ranges from
        // registering it again.
        if (!imageFillHal_ && (first.Kind == FillDescription::kImage ||
                               (hasSecond && second.Kind == FillDescription::kImage))) {
            hal->RegisterImageFillUser(this);
            imageFillHal_ = hal;
        }
        for (GradientImage* g : holders)
            if (g && !gradientImages_.PushBack(g))
                g->Release(); // its texture stays in the fill

        const VertexFormat* single = nullptr;
        const VertexFormat* batch = nullptr;
        const VertexFormat* instanced = nullptr;
        hal->MapVertexFormat(fill->GetType(), rangeFormat, &single, &batch, &instanced, 1);
        // Only the single format is required, since the byte offsets are computed from its size.
        // The instanced one is stored as it comes, even null.
        if (!single) {
            Log::LogMessageById(&kLogTypeError, "ComplexMesh: fill type %u has no vertex format\n",
                                fill->GetType());
            return false;
        }
        record.pFormats[ComplexFillRecord::kSingle] = single;
        record.pFormats[ComplexFillRecord::kInstanced] = instanced;
        // The cast loses nothing, because the check ending the previous pass has already refused
        // totals above 32 bits.
        record.StartIndex = uint32_t(indices);
        record.IndexCount = range.IndexCount;
        record.VertexByteOffset = bytes;
        record.VertexCount = range.VertexCount;
        record.FillIndex0 = range.FillIndex0;
        record.FillIndex1 = range.FillIndex1;
        record.MergeFlags = range.MergeFlags;
        bytes += uint64_t(single->Size) * range.VertexCount;
        vertices += range.VertexCount;
        indices += range.IndexCount;
        // Checked after each range on the 64-bit sums: 3,000,000,000 and 2,000,000,000 vertices
        // give 5,000,000,000 and are refused, where a 32-bit sum would wrap to 705,032,704.
        if (vertices > UINT32_MAX || indices > UINT32_MAX) {
            Log::LogMessageById(&kLogTypeError, "ComplexMesh: layer %u has too many vertices or indices\n",
                                layer_);
            return false;
        }
    }
    *vertexBytes = bytes;
    *vertexCount = uint32_t(vertices);
    *indexCount = uint32_t(indices);
    // Kept so that UpdateFills can recompute the fill matrices later without the caller supplying
    // it again.
    vertexMatrix_ = vertexMatrix;
    UpdateFillMatrices(hal, vertexMatrix);
    return true;
}

void ComplexMesh::UpdateFillMatrices(HAL* hal, const Matrix2x4& vertexMatrix) {
    (void)hal;
    if (!provider_)
        return;
    // There is one matrix per fill of the layer, in the provider's numbering, not one per record;
    // a record finds its own through FillIndex0.
    uint32_t n = provider_->GetFillCount(layer_, flags_);
    if (!fillMatrices_.Resize(n)) {
        Log::LogMessageById(&kLogTypeError, "ComplexMesh: out of memory for %u fill matrices\n", n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        Matrix2x4& m = fillMatrices_[i];
        provider_->GetFillMatrix(this, &m, layer_, i, flags_);
        // Lets the result take vertex coordinates directly. If vertexMatrix doubles x and the fill
        // matrix adds 10, x = 3 becomes 16; the other order would give 26.
        m.Prepend(vertexMatrix);
    }
}

void ComplexMesh::LeaveImageFillList() {
    if (imageFillHal_) {
        // A HAL destroyed before the mesh unlinked it already and must not be touched.
        if (IsImageFillLinked())
            imageFillHal_->UnregisterImageFillUser(this);
        // Cleared in both cases, so a second call does nothing and InitFillRecords can register
        // again.
        imageFillHal_ = nullptr;
    }
}

void ComplexMesh::UpdateFills(HAL* hal) {
    // The provider's answer decides whether any work is done, so an unchanged mesh keeps its fills
    // and matrices.
    if (!provider_ || !provider_->UpdateFills())
        return;
    PrimitiveFillManager* manager =
        fillManager_ ? fillManager_ : (hal ? hal->GetPrimitiveFillManager() : nullptr);
    TextureManager* textures = hal ? hal->GetTextureManager() : nullptr;
    if (manager) {
        for (ComplexFillRecord& record : fillRecords_) {
            if (!record.pFill)
                continue;
            FillDescription first(FillDescription::kVertexColor);
            FillDescription second(FillDescription::kVertexColor);
            bool hasSecond = (record.MergeFlags & kMergeSecondFill) != 0;
            // A range whose description cannot be had keeps its present fill, and the others are
            // still refreshed.
            if (!provider_->GetFillData(&first, layer_, record.FillIndex0, flags_) ||
                (hasSecond && !provider_->GetFillData(&second, layer_, record.FillIndex1, flags_)))
                continue;
            GradientImage* holders[2] = {nullptr, nullptr};
            // The present fill's format is passed on because the record's mapped formats and byte
            // offsets are not recomputed here and must still match the vertices already laid out.
            PrimitiveFill* fill =
                manager->CreateMergedFill(record.MergeFlags, record.pFill->GetFormat(), first, second,
                                          &holders[0], &holders[1], textures, morphRatio_);
            // Unlike in InitFillRecords, a failed creation is not an error: the old fill stays in
            // use.
            if (fill)
                record.pFill.Adopt(fill);
            for (GradientImage* g : holders)
                if (g && (gradientImages_.IndexOf(g) >= 0 || !gradientImages_.PushBack(g)))
                    g->Release(); // held already (or no room): the fill keeps the texture
        }
    }
    // Runs even without a manager, as the matrices need only the provider.
    UpdateFillMatrices(hal, vertexMatrix_);
}

} // namespace Render
} // namespace Rediduduv
