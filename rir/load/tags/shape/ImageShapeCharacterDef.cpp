// ImageShapeCharacterDef: building the image rectangle and answering bounds and point tests.
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"

#include <cmath>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/shape/ShapeDataStyles.h"
#include "rir/load/image/ImageResource.h"
#include "rir/state/ImageCreatorState.h"

namespace Rediduduv {
namespace RIr {

// Runs in three stages: get a drawable image, check its size, then build the rectangle and its
// provider. Each failing step returns early with shape_ and provider_ still null, which the point
// test and the getters allow for.
ImageShapeCharacterDef::ImageShapeCharacterDef(ImageResource* resource, ImageCreatorState* creator,
                                               bool smoothing, Log* log) {
    if (!log)
        log = GetGlobalLog();
    if (!resource) {
        Log::LogMessage(log, &kLogTypeWarning, "Image is null in ImageShapeCharacterDef ctor.");
        return;
    }
    Render::Image* held = resource->GetDelegateImage();
    if (resource->GetImage() && held->GetImageType() != Render::Image::kImageTypeSource) {
        image_ = held; // counting the delegate keeps the resource
    } else if (!creator) {
        Log::LogMessage(log, &kLogTypeWarning, "ImageCreator is null in ImageShapeCharacterDef ctor");
        return;
    } else {
        Render::ImageCreateParams params;
        // The new image is allocated from the heap that holds this definition.
        params.heap = Memory::HeapOfAddress(this);
        params.log = log;
        // The created image arrives with a reference that AdoptRef takes over. A resource without
        // an image gives null here and is reported by the check below.
        image_ =
            AdoptRef(resource->GetImage() ? creator->CreateImage(params, resource->GetImage()) : nullptr);
    }
    if (!image_) {
        Log::LogMessage(log, &kLogTypeWarning, "Image is not created.");
        return;
    }

    Render::ImageRect rect = image_->GetRect();
    Render::Matrix2x4 imageMatrix;
    image_->GetMatrix(&imageMatrix);
    // The size is measured after the image's own matrix, so one stored as 100 x 50 and turned by a
    // quarter gives a rectangle of 50 x 100.
    Render::RectF pixels = imageMatrix.EncloseTransform(
        Render::RectF(float(rect.x1), float(rect.y1), float(rect.x2), float(rect.y2)));
    // The test below is written as a negated conjunction because comparisons with NaN are false.
    // The limit works out at 6710886 pixels: times 20 that is 134217720 twips, and 16 times as
    // much still fits in 32 signed bits.
    float w = pixels.Width();
    float h = pixels.Height();
    // A zero, negative, NaN or huge side would give a shape no one can draw or hit.
    if (!(w > 0.0f && h > 0.0f && w <= kMaxImageSide && h <= kMaxImageSide)) {
        Log::LogMessage(log, &kLogTypeWarning, "Image size is out of range in ImageShapeCharacterDef ctor.");
        // GetImage then returns null too, in line with the missing shape.
        image_.Clear();
        return;
    }

    Ptr<ComplexFill> fill = AdoptRef(new (RdNear, this) ComplexFill);
    Ptr<ShapePathBuilder> shape = AdoptRef(new (RdNear, this) ShapePathBuilder);
    if (!fill || !shape)
        return;
    fill->image = image_;
    // The inverse of the factor 20 used for the corners: for an image 100 pixels wide the right
    // edge lies at 2000 twips, and 2000 * 0.05 is 100 again.
    fill->matrix = Render::Matrix2x4::Scaling(0.05f, 0.05f); // twips to image pixels
    fill->fillMode = uint16_t(ComplexFill::kFillClamp | (smoothing ? ComplexFill::kFillSmooth : 0));

    float right = 20.0f * w;
    float bottom = 20.0f * h;
    shape->AddFillStyle(0, fill.Get());
    shape->BeginPath(1, 0, 0);
    shape->MoveTo(0.0f, 0.0f);
    shape->LineTo(right, 0.0f);
    shape->LineTo(right, bottom);
    shape->LineTo(0.0f, bottom);
    shape->LineTo(0.0f, 0.0f);
    shape->EndPath();
    shape->EndShape();
    // The builder reports failure at the end rather than at each call, so the shape is checked
    // once, before it is published in shape_.
    if (shape->HasFailed() || shape->GetFillStyleCount() != 1)
        return;
    shape_ = shape;
    // Kept as well as the provider, because GetBounds falls back to it when no provider could be
    // created.
    bounds_ = Render::RectF(0.0f, 0.0f, right, bottom);
    provider_ =
        AdoptRef(Render::ShapeMeshProvider::Create(Memory::HeapOfAddress(this), shape_.Get(), nullptr));
}

ImageShapeCharacterDef::~ImageShapeCharacterDef() = default;

// The shape is tested first, so a definition whose image failed is never hit.
bool ImageShapeCharacterDef::DefPointTestLocal(const Render::PointF& point, bool) const {
    return shape_ && GetBounds().Contains(point);
}

Render::RectF ImageShapeCharacterDef::GetBounds() const {
    return provider_ ? provider_->GetIdentityBounds() : bounds_;
}

// The caller gets its own reference to the shared provider and must release it. The binding is
// ignored, as the image is already in the fill.
Render::ShapeMeshProvider* ImageShapeCharacterDef::GetMeshProvider(const ResourceBinding*) const {
    if (provider_)
        provider_->AddRef();
    return provider_.Get();
}

} // namespace RIr
} // namespace Rediduduv
