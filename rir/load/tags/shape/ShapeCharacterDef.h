// ShapeCharacterDef: the character definition of the shape tags: the shape data and the mesh
// provider made over it, with bounds, point tests and per-binding providers.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/shape/SwfShapeData.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {
namespace RIr {

class ResourceBinding;

// Made on the loading thread, read-only afterwards (any thread).
class ShapeCharacterDef : public CharacterDef {
public:
    RD_HEAP_NEW_DELETE(kStatMovieDefCharDefs)

    // Keeps a reference to shape and makes the provider over it in the heap of the definition.
    explicit ShapeCharacterDef(SwfShapeDataBase* shape);
    ~ShapeCharacterDef() override;

    uint32_t GetResourceTypeCode() const override { return kResourceTypeShapeDef; }
    int32_t GetCharacterType() const override { return kCharacterShape; }
    // Inside the provider's bounds (inclusive); with testShape, inside the fills.
    bool DefPointTestLocal(const Render::PointF& point, bool testShape) const override;
    // The tag's bounds unless empty, else the provider's.
    Render::RectF GetBounds() const override;
    // The edge bounds unless empty, else GetBounds.
    Render::RectF GetRectBounds() const override;

    // Borrowed.
    SwfShapeDataBase* GetShape() const { return shape_.Get(); }
    Render::ShapeMeshProvider* GetProvider() const { return provider_.Get(); }
    // A new provider (one reference) over a clone whose image indices are bound through binding;
    // null when it cannot be made.
    Render::ShapeMeshProvider* GetMeshProvider(const ResourceBinding* binding) const;
    bool NeedsImageBinding() const {
        return shape_ && (shape_->GetFlags() & SwfShapeDataBase::kNeedsImageBinding) != 0;
    }
    void SetEdgeBounds(const Render::RectF& bounds) {
        if (shape_)
            shape_->SetEdgeBounds(bounds);
    }

private:
    Ptr<Render::ShapeMeshProvider> provider_;
    Ptr<SwfShapeDataBase> shape_;
};

} // namespace RIr
} // namespace Rediduduv
