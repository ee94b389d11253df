// ShapeCharacterDef: provider creation, bounds and point tests of shape definitions.
#include "rir/load/tags/shape/ShapeCharacterDef.h"

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace RIr {

// Holds shape data together with the mesh provider built over it, and answers bounds and hit tests
// from the two. Bounds come from the tag's data first and from the provider when those are empty,
// while point tests begin with the provider. Without a shape there is no provider either: point
// tests fail and the bounds are empty.
ShapeCharacterDef::ShapeCharacterDef(SwfShapeDataBase* shape) : shape_(shape) {
    if (shape)
        provider_ = AdoptRef(Render::ShapeMeshProvider::Create(Memory::HeapOfAddress(this), shape, nullptr));
}

ShapeCharacterDef::~ShapeCharacterDef() = default;

bool ShapeCharacterDef::DefPointTestLocal(const Render::PointF& point, bool testShape) const {
    if (!provider_)
        return false;
    Render::RectF bounds = provider_->GetIdentityBounds();
    // The box test comes first, so the walk over the fills is spared for points outside it.
    if (!bounds.Contains(point))
        return false;
    if (!testShape)
        return true;
    return Render::ShapeMeshProvider::HitTestShapeFill(shape_.Get(), Render::Matrix2x4::Identity, point.x,
                                                       point.y);
}

Render::RectF ShapeCharacterDef::GetBounds() const {
    if (shape_) {
        Render::RectF bounds = shape_->GetBounds();
        if (!bounds.IsEmpty())
            return bounds;
    }
    return provider_ ? provider_->GetIdentityBounds() : Render::RectF();
}

Render::RectF ShapeCharacterDef::GetRectBounds() const {
    if (shape_) {
        Render::RectF bounds = shape_->GetEdgeBounds();
        if (!bounds.IsEmpty())
            return bounds;
    }
    return GetBounds();
}

Render::ShapeMeshProvider* ShapeCharacterDef::GetMeshProvider(const ResourceBinding* binding) const {
    if (!shape_)
        return nullptr;
    // Binding writes images into the shape data, so it works on a clone; the original stays
    // unchanged for the own provider and for other bindings.
    Ptr<SwfShapeDataBase> clone = AdoptRef(shape_->Clone());
    if (!clone)
        return nullptr;
    clone->BindImages(binding);
    return Render::ShapeMeshProvider::Create(Memory::HeapOfAddress(this), clone.Get(), nullptr);
}

} // namespace RIr
} // namespace Rediduduv
