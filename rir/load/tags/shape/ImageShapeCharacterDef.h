// ImageShapeCharacterDef: the shape definition of an image file opened as a movie: one
// rectangle the image's size (in twips) filled with the image, built with the shape path
// builder, and the mesh provider over it.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {

class Log;

namespace RIr {

class ImageCreatorState;
class ImageResource;
class ResourceBinding;

// Made on the loading thread, read-only afterwards (any thread).
class ImageShapeCharacterDef : public CharacterDef {
public:
    RD_HEAP_NEW_DELETE(kStatMovieDefCharDefs)

    // Images larger than this many pixels on a side are refused (their twips would overflow).
    static constexpr float kMaxImageSide = float(0x7FFFFFFF / 20 / 16);

    // A render image is made from resource's image through creator when it is only an image
    // source. Without a usable image the definition has neither shape nor provider; the
    // reason is logged as a warning through log (the process-wide log when null).
    ImageShapeCharacterDef(ImageResource* resource, ImageCreatorState* creator, bool smoothing,
                           Log* log = nullptr);
    ~ImageShapeCharacterDef() override;

    uint32_t GetResourceTypeCode() const override { return kResourceTypeShapeDef; }
    int32_t GetCharacterType() const override { return kCharacterShape; }
    // The shape is its bounds rectangle: a fill test is the bounds test.
    bool DefPointTestLocal(const Render::PointF& point, bool testShape) const override;
    // The provider's bounds; without a provider the rectangle the shape was built with.
    Render::RectF GetBounds() const override;
    Render::RectF GetRectBounds() const override { return GetBounds(); }

    // Borrowed; null when the image was missing.
    ShapePathBuilder* GetShape() const { return shape_.Get(); }
    Render::ShapeMeshProvider* GetProvider() const { return provider_.Get(); }
    // The definition's own provider with a reference added: the image needs no binding.
    Render::ShapeMeshProvider* GetMeshProvider(const ResourceBinding* binding) const;
    bool NeedsImageBinding() const { return false; }
    // The image the shape's fill shows (borrowed), or null.
    Render::Image* GetImage() const { return image_.Get(); }

private:
    Ptr<Render::ShapeMeshProvider> provider_;
    Ptr<ShapePathBuilder> shape_;
    Ptr<Render::Image> image_;
    Render::RectF bounds_;
};

} // namespace RIr
} // namespace Rediduduv
