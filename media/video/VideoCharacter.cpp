/*
 * Shows a stream's picture as a filled rectangle in the render tree. refreshImage() takes the
 * image and its size from the bridge, and rebuildRenderNode() swaps the shape inside the container
 * that CreateRenderNode() made. A shape is built from the bounds, image and settings of that
 * moment, so a change to them shows only after a rebuild. The bridge is held weakly and locked for
 * each use.
 */
#include "media/video/VideoCharacter.h"

#include "media/video/VideoStreamDef.h"
#include "media/video/VideoTextureImage.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeShape.h"
#include "render/shape/ShapeDataStyles.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/ShapeMeshProvider.h"

namespace Rediduduv {
namespace Media {

VideoCharacter::VideoCharacter(RIr::MovieDefImpl* resourceDef, RIr::InteractiveObjectMovie* movie,
                               RIr::DisplayObjectBase* parent, int32_t id, VideoStreamDef* definition)
    : InteractiveObject(resourceDef, movie, parent, id), definition_(definition) {
    // Pixels to twips, 20 to the pixel: 320 by 240 becomes 6400 by 4800.
    if (definition)
        bounds_ =
            Render::RectF(0.0f, 0.0f, float(definition->width) * 20.0f, float(definition->height) * 20.0f);
}

VideoCharacter::~VideoCharacter() {
    image_.Clear();
    bridge_.Clear();
}

RIr::CharacterDef* VideoCharacter::GetCharacterDef() const {
    return definition_.Get();
}

Render::RectF VideoCharacter::GetBounds(const Render::Matrix2x4& m) const {
    // A rotated rectangle gives the upright box around it.
    return m.EncloseTransform(bounds_);
}

void VideoCharacter::setSize(double width, double height) {
    bounds_ = Render::RectF(0.0f, 0.0f, float(width * 20.0), float(height * 20.0));
    rebuildRenderNode();
}

// Null means that an allocation or a path step failed. A missing picture is no failure: it gives a
// shape that draws nothing. Only the size of bounds is used, as the path starts at 0, 0.
Ptr<RIr::ShapePathBuilder> VideoCharacter::BuildShape(Heap* heap, const Render::RectF& bounds,
                                                      Render::Image* image, int32_t pictureWidth,
                                                      int32_t pictureHeight, bool smoothing) {
    Ptr<RIr::ShapePathBuilder> shape =
        AdoptRef(heap ? new (heap) RIr::ShapePathBuilder : new RIr::ShapePathBuilder);
    if (!shape)
        return nullptr;
    const float width = bounds.x2 - bounds.x1, height = bounds.y2 - bounds.y1;
    // The fill's matrix divides by the sides: a rectangle without area shows nothing.
    if (image && width > 0.0f && height > 0.0f && pictureWidth > 0 && pictureHeight > 0) {
        Ptr<RIr::ComplexFill> fill = AdoptRef(heap ? new (heap) RIr::ComplexFill : new RIr::ComplexFill);
        if (!fill)
            return nullptr;
        fill->image = image;
        // Twips of the rectangle onto the picture's pixels.
        fill->matrix = Render::Matrix2x4::Scaling(float(pictureWidth) * 20.0f / width * 0.05f,
                                                  float(pictureHeight) * 20.0f / height * 0.05f);
        fill->fillMode = smoothing ? kFillFlagsSmoothed : kFillFlags;
        if (!shape->AddFillStyle(0, fill.Get()))
            return nullptr;
        // Fill 1 is the style just added; 0 stands for no style, as in SWF shapes.
        shape->BeginPath(1, 0, 0);
        shape->MoveTo(0.0f, 0.0f);
        shape->LineTo(width, 0.0f);
        shape->LineTo(width, height);
        shape->LineTo(0.0f, height);
        shape->LineTo(0.0f, 0.0f);
    } else {
        // A tiny line with neither fill nor stroke keeps the shape valid but invisible.
        shape->BeginPath(0, 0, 0);
        shape->MoveTo(0.0f, 0.0f);
        shape->LineTo(1.0f, 1.0f);
    }
    shape->EndPath();
    shape->EndShape();
    // One test at the end covers the path calls above, whose results are not looked at singly.
    if (shape->HasFailed())
        return nullptr;
    return shape;
}

// Also keeps the built shape in shape_. Callers adopt the returned node. Without a movie the heap
// is null and BuildShape() uses plain new.
Render::TreeNode* VideoCharacter::CreateShapeNode(Render::Context* context) {
    Heap* heap = GetMovie() ? GetMovie()->GetHeap() : nullptr;
    shape_ = BuildShape(heap, bounds_, image_.Get(), settings_.pictureWidth, settings_.pictureHeight,
                        settings_.smoothing);
    if (!shape_ || !context)
        return nullptr;
    Ptr<Render::ShapeMeshProvider> provider =
        AdoptRef(Render::ShapeMeshProvider::Create(heap, shape_.Get(), nullptr));
    Render::TreeShape* node = context->CreateShapeNode();
    if (node)
        node->SetShape(provider.Get());
    return node;
}

// The shape sits in a container so that a new picture replaces the child while the character's own
// node stays. If the shape fails, the empty container is still returned.
Render::TreeNode* VideoCharacter::CreateRenderNode(Render::Context* context) {
    Render::TreeContainer* container = context ? context->CreateContainerNode() : nullptr;
    if (!container)
        return nullptr;
    Ptr<Render::TreeNode> shape = AdoptRef(CreateShapeNode(context));
    if (shape)
        container->AddChild(shape.Get());
    return container;
}

void VideoCharacter::rebuildRenderNode() {
    // The cast relies on CreateRenderNode() making a container. Before that node exists there is
    // nothing to do, as it will be built from the current members.
    auto* container = static_cast<Render::TreeContainer*>(PeekRenderNode());
    if (!container)
        return;
    if (container->GetChildCount() > 0)
        container->Remove(0, container->GetChildCount());
    Ptr<Render::TreeNode> shape = AdoptRef(CreateShapeNode(GetRenderContext()));
    if (shape)
        container->AddChild(shape.Get());
}

// Attaching the same bridge again keeps the picture. Another one, or null, drops it, and
// refreshImage() fetches the next.
void VideoCharacter::attachProvider(NetStreamBridge* bridge) {
    Ptr<RIr::MediaObject> held = bridge_.Lock();
    if (held.Get() == bridge)
        return;
    bridge_ = bridge;
    if (image_) {
        image_.Clear();
        rebuildRenderNode();
    }
}

void VideoCharacter::refreshImage() {
    Ptr<RIr::MediaObject> held = bridge_.Lock();
    auto* bridge = static_cast<NetStreamBridge*>(held.Get());
    // An inactive bridge, or one without an image, leaves the last picture and its size in place;
    // the node is rebuilt either way.
    if (bridge && bridge->IsActive()) {
        int32_t width = 0, height = 0;
        if (VideoTextureImage* image = bridge->getImage(&width, &height)) {
            image_ = image;
            settings_.pictureWidth = width;
            settings_.pictureHeight = height;
        }
    }
    rebuildRenderNode();
}

// Removes the picture but keeps the bridge, so a later refreshImage() can bring it back.
void VideoCharacter::clear() {
    if (!image_)
        return;
    image_.Clear();
    rebuildRenderNode();
}

} // namespace Media
} // namespace Rediduduv
