// Text layers drawn from the glyph cache.
#include "render/tree_cache/TreeCacheTextLayer.h"

#include "kernel/log/Log.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/hal/HAL.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/tree_cache/TreeCacheTransformState.h"

namespace Rediduduv {
namespace Render {

// Creates the drawing layers of a text and keeps their matrices current. Create ties a mesh, fill
// and kind to an owner node. UpdateChildSubtree culls the layer, takes over the text's bounds and
// hands on to UpdateMeshMatrix, which stores the placed transform and, for clip layers, a second
// matrix for the mask. At draw time GetMesh and OnEntryDrawn report to the builder, so its glyph
// slots are not reused while they are needed.
TreeCacheTextLayer* TreeCacheTextLayer::Create(TreeCacheNode* owner, TextMeshBuilder* builder, uint32_t kind,
                                               PrimitiveFill* fill, Mesh* mesh, const Matrix2x4* placement,
                                               uint32_t colour) {
    if (!owner || !fill || !mesh)
        return nullptr;
    const bool in3D = (owner->GetFlags() & kCache3D) != 0;
    auto* made =
        new (RdNear, owner) TreeCacheTextLayer(TextBundle::Key(in3D), uint16_t(owner->GetFlags() | 1));
    if (!made) {
        Log::LogMessageById(&kLogTypeError, "Render::TreeCacheTextLayer: cannot allocate a text layer\n");
        return nullptr;
    }
    made->builder_ = builder;
    made->kind_ = kind;
    made->fill_ = fill;
    made->mesh_ = mesh;
    if (placement) {
        made->placement_ = *placement;
        made->hasPlacement_ = true;
        const float k = 1.0f / 255.0f;
        // The packed colour is ARGB, while the transform takes red, green, blue, alpha: 0x80FF0000
        // gives multipliers 1, 0, 0 and about 0.5, with nothing added.
        made->colour_ = Cxform(float((colour >> 16) & 0xFF) * k, float((colour >> 8) & 0xFF) * k,
                               float(colour & 0xFF) * k, float(colour >> 24) * k, 0, 0, 0, 0);
    }
    return made;
}

void TreeCacheTextLayer::UpdateChildSubtree(HAL* hal, const NodeData* data, TreeCacheTransformState& state,
                                            uint32_t flags) {
    flags = UpdateCulling(this, hal, data, state, flags | kTraverseLeaf);
    // The layer has no bounds of its own and takes those of the text data, so the changed flag can
    // be cleared straight away.
    bounds_ = data->parentBounds;
    flags_ &= uint16_t(~kCacheBoundsChanged);
    UpdateMeshMatrix(state, hal ? hal->GetMatrixPool() : nullptr, flags);
}

void TreeCacheTextLayer::UpdateMeshMatrix(const TreeCacheTransformState& state, MatrixPool* pool, uint32_t flags) {
    // The handle may first be created by the update below. A block given to SetUserData before
    // that was only kept in userData_, so it is written to the matrix here, once.
    const bool fresh = matrix_.IsNull();
    UpdatePlacedMatrix(state, pool, flags);
    if (fresh && hasUserData_ && !matrix_.IsNull())
        matrix_.SetUserData(userData_, sizeof(userData_));
}

void TreeCacheTextLayer::UpdatePlacedMatrix(const TreeCacheTransformState& state, MatrixPool* pool, uint32_t flags) {
    if (kind_ == TextMeshBuilder::kKindClip && builder_) {
        // The stencil is cleared over the content the clip can cut, not the whole view; text
        // with underlines alone has no content bounds, and the clip's own rectangle serves.
        Matrix2x4 area;
        if (builder_->GetFlags() & TextMeshBuilder::kFlagContentBounds) {
            area = builder_->GetMaskMatrix(state.matrix2D);
        } else {
            const RectF& c = builder_->GetClipRect();
            // Maps the unit square onto the clip: for x from 10 to 110 the scale is 100 and the
            // offset 10, so 0 goes to 10 and 1 to 110.
            area = Matrix2x4::FromAffine(c.x2 - c.x1, 0.0f, c.x1, 0.0f, c.y2 - c.y1, c.y1);
            area.Append(state.matrix2D);
        }
        // Without a pool a missing mask stays null, and a later update that has one creates it.
        if (mask_.IsNull()) {
            if (pool)
                mask_ = pool->CreateMatrix(area);
        } else {
            mask_.SetMatrix(area);
        }
    }
    if (!hasPlacement_) {
        TreeCacheMeshBase::UpdateMeshMatrix(state, pool, flags);
        return;
    }
    // Works on a copy, because the caller's state must not pick up this layer's placement and
    // colour.
    TreeCacheTransformState placed = state;
    if (flags & kTraverse2D) {
        placed.matrix2D = placement_;
        placed.matrix2D.Append(state.matrix2D);
    } else {
        placed.matrix2D = placement_;
        flags |= kTraverse2D;
    }
    // The layer's own colour is part of the product, so the colour flag is forced on even if the
    // caller did not pass it.
    placed.cxform.SetProduct(colour_, state.cxform);
    TreeCacheMeshBase::UpdateMeshMatrix(placed, pool, flags | kTraverseCxform);
}

void TreeCacheTextLayer::SetUserData(const float block[16]) {
    for (int i = 0; i < 16; ++i)
        userData_[i] = block[i];
    hasUserData_ = true;
    if (!matrix_.IsNull())
        matrix_.SetUserData(userData_, sizeof(userData_));
}

void TreeCacheTextLayer::OnEntryDrawn() {
    if (builder_)
        builder_->MarkDrawn();
}

Mesh* TreeCacheTextLayer::GetMesh(HAL*) {
    if (builder_)
        builder_->Pin();
    return mesh_.Get();
}

} // namespace Render
} // namespace Rediduduv
