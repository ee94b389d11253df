// DrawingContext: recording of drawing commands and freezing them into shape nodes.
#include "rir/display/DrawingContext.h"

#include <cfloat>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeShape.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/load/image/ImageResource.h"
#include "rir/state/ImageCreatorState.h"

namespace Rediduduv {
namespace RIr {

namespace {

// In the context's own heap when it lives in one (the movie's), else in the global heap.
template <class T, class... Args> T* DrawingNew(Heap* heap, Args&&... args) {
    return heap ? new (heap) T(static_cast<Args&&>(args)...) : new T(static_cast<Args&&>(args)...);
}

} // namespace

// The heap is looked up from the object's own address, so shapes and fills made later land in the
// heap this context was allocated from.
DrawingContext::DrawingContext(Render::Context* renderContext, ImageCreatorState* imageCreator, Log* log)
    : renderContext_(renderContext), heap_(Memory::HeapOfAddress(this)), imageCreator_(imageCreator),
      log_(log) {
    if (renderContext_)
        renderContainer_ = AdoptRef(renderContext_->CreateContainerNode());
    if (!renderContainer_)
        Log::LogError(log_, "DrawingContext: no render container; drawing will not be shown");
    // Has to come last: it allocates the first shape from heap_ and counts the children of
    // renderContainer_.
    Clear();
}

// Joins the two list neighbours to each other, so neither keeps a pointer to this context. Both
// links may be null.
DrawingContext::~DrawingContext() {
    if (prevContext)
        prevContext->nextContext = nextContext;
    if (nextContext)
        nextContext->prevContext = prevContext;
    prevContext = nextContext = nullptr;
}

// FLT_MIN in both coordinates marks "no start point". It is a tiny positive number rather than
// zero, so a fill that starts at (0, 0) still counts as set.
bool DrawingContext::IsFillStartSet() const {
    return !(fillStartX_ == FLT_MIN && fillStartY_ == FLT_MIN);
}

void DrawingContext::UnsetFillStart() {
    fillStartX_ = FLT_MIN;
    fillStartY_ = FLT_MIN;
}

// Old nodes are not removed here. Their number is noted and the next UpdateRenderData takes them
// away, so the old picture stays in the container until then. With three frozen children
// staleNodeCount_ becomes 3 and children 0 to 2 go at that update. A second Clear before it counts
// the children afresh instead of adding up.
void DrawingContext::Clear() {
    shape_ = AdoptRef(DrawingNew<DrawingShape>(heap_, heap_));
    flags_ = kFlagNewLayer | kFlagDirty;
    penX_ = penY_ = 0.0f;
    UnsetFillStart();
    lineIndex_ = fill0Index_ = fill1Index_ = 0;
    staleNodeCount_ = renderContainer_ ? uint32_t(renderContainer_->GetChildCount()) : 0;
}

bool DrawingContext::AcquirePath(bool newLayer) {
    if (!shape_ || shape_->IsEmpty())
        return false;
    flags_ |= kFlagDirty;
    // The fill is closed before the end byte is written, because the closing line still belongs to
    // the open path.
    if (newLayer && (flags_ & kFlagFillOpen))
        CloseFill();
    if (flags_ & kFlagPathOpen) {
        shape_->AppendEndOfPath();
        flags_ &= ~kFlagPathOpen;
    }
    if (newLayer)
        flags_ |= kFlagNewLayer;
    else
        flags_ &= ~kFlagNewLayer;
    return true;
}

void DrawingContext::StartPath(float x, float y) {
    if (!shape_)
        return;
    // Passing the current kFlagNewLayer leaves that flag as it was, so the call serves only to end
    // what came before. The kind below is chosen from the flag afterwards.
    AcquirePath((flags_ & kFlagNewLayer) != 0);
    uint32_t kind = (flags_ & (kFlagNewLayer | kFlagFillBegun)) ? DrawingShape::kPathKindNewLayer
                                                                : DrawingShape::kPathKindPath;
    int32_t sx = shape_->ToStored(x), sy = shape_->ToStored(y);
    // The header holds the fill and line indices for the whole path and the absolute start point;
    // the edges after it are stored relative to the cursor. A changed index therefore takes effect
    // only with the next header.
    shape_->AppendPathHeader(kind, fill0Index_, fill1Index_, lineIndex_, sx, sy);
    cursor_.startX = cursor_.currentX = sx;
    cursor_.startY = cursor_.currentY = sy;
    flags_ = uint8_t((flags_ & ~kFlagNewLayer) | kFlagPathOpen | kFlagDirty);
    penX_ = x;
    penY_ = y;
}

// Draws the line back to where the fill started. With the start at (0, 0) and the pen at (100,
// 100) it appends a line to (0, 0) and leaves the pen there; a pen already at the start adds
// nothing.
void DrawingContext::CloseFill() {
    if (!(flags_ & kFlagFillOpen))
        return;
    if (!IsFillStartSet() && !(flags_ & kFlagPathOpen))
        return;
    // Cleared before LineTo, which may start a path and so come back here through AcquirePath. The
    // cleared flag ends that recursion.
    flags_ &= ~kFlagFillOpen;
    if (penX_ != fillStartX_ || penY_ != fillStartY_)
        LineTo(fillStartX_, fillStartY_);
}

void DrawingContext::EndOpenPath() {
    flags_ |= kFlagDirty;
    // An end byte outside a path would be read as the next path's kind.
    if (flags_ & kFlagPathOpen) {
        shape_->AppendEndOfPath();
        flags_ &= ~kFlagPathOpen;
    }
    // The next path goes on in the same layer, unless a fill has just begun, since StartPath also
    // looks at kFlagFillBegun.
    flags_ &= ~kFlagNewLayer;
}

void DrawingContext::MoveTo(float x, float y) {
    cursor_ = PathCursor();
    if (!(flags_ & kFlagFillBegun) && (flags_ & kFlagFillOpen) &&
        (penX_ != fillStartX_ || penY_ != fillStartY_))
        LineTo(fillStartX_, fillStartY_);
    StartPath(x, y);
    // Cleared only after StartPath, which reads it to give the first path of a fill the new-layer
    // kind.
    flags_ &= ~kFlagFillBegun;
    fillStartX_ = x;
    fillStartY_ = y;
}

void DrawingContext::LineTo(float x, float y) {
    if (!shape_)
        return;
    if (!(flags_ & kFlagPathOpen))
        StartPath(penX_, penY_);
    // Both ends are converted from absolute positions and then subtracted as integers, so
    // conversion loss does not add up along a path.
    int32_t sx = shape_->ToStored(x), sy = shape_->ToStored(y);
    shape_->AppendLine(sx - cursor_.currentX, sy - cursor_.currentY, sx, sy);
    cursor_.currentX = sx;
    cursor_.currentY = sy;
    // Once an edge uses the line style it is no longer fresh, and CreateLineComplexFill will add a
    // new record instead of changing this one.
    flags_ = uint8_t((flags_ & ~kFlagFreshLineStyle) | kFlagDirty);
    penX_ = x;
    penY_ = y;
}

void DrawingContext::CurveTo(float cx, float cy, float ax, float ay) {
    if (!shape_)
        return;
    if (!(flags_ & kFlagPathOpen))
        StartPath(penX_, penY_);
    int32_t scx = shape_->ToStored(cx), scy = shape_->ToStored(cy);
    int32_t sax = shape_->ToStored(ax), say = shape_->ToStored(ay);
    // Control and anchor are both relative to the current point, not to each other, and the last
    // two arguments are the absolute start of the curve, where AppendLine takes the end. In stored
    // units, from (100, 100) with control (150, 100) and anchor (200, 200), the values are 50, 0,
    // 100, 100, 100, 100.
    shape_->AppendCurve(scx - cursor_.currentX, scy - cursor_.currentY, sax - cursor_.currentX,
                        say - cursor_.currentY, cursor_.currentX, cursor_.currentY);
    cursor_.currentX = sax;
    cursor_.currentY = say;
    flags_ = uint8_t((flags_ & ~kFlagFreshLineStyle) | kFlagDirty);
    penX_ = ax;
    penY_ = ay;
}

void DrawingContext::FlushOpenFill() {
    if (flags_ & kFlagFillOpen) {
        CloseFill();
        // Zeroed before the update, which would otherwise copy the finished fill into the fresh
        // shape.
        fill0Index_ = fill1Index_ = 0;
        UnsetFillStart();
        UpdateRenderData();
    }
    flags_ |= kFlagFillBegun | kFlagFillOpen;
}

uint32_t DrawingContext::BeginFill(uint32_t colour) {
    FlushOpenFill();
    currentFill_.colour = colour;
    currentFill_.fill = nullptr;
    // Added after the flush, because that may replace shape_ and an index is valid only in the
    // shape that issued it. Index 0 stands for no fill.
    fill0Index_ = shape_ ? shape_->AddFillStyle(currentFill_) : 0;
    fill1Index_ = 0;
    return fill0Index_;
}

void DrawingContext::StartFill() {
    FlushOpenFill();
}

// Adds a style entry first and then hangs a new ComplexFill on it. The entry and currentFill_
// share that one object, so what the caller sets through the returned pointer reaches both. Null
// when there is no shape or an allocation fails.
ComplexFill* DrawingContext::NewComplexFill() {
    currentFill_.colour = 0;
    currentFill_.fill = nullptr;
    fill0Index_ = shape_ ? shape_->AddFillStyle(currentFill_) : 0;
    fill1Index_ = 0;
    ShapeFillStyle* entry = shape_ ? shape_->GetFillStyleRecord(fill0Index_) : nullptr;
    if (!entry)
        return nullptr;
    Ptr<ComplexFill> fill = AdoptRef(DrawingNew<ComplexFill>(heap_));
    if (!fill)
        return nullptr;
    entry->fill = fill;
    // The fill carries on into the next shape after an update.
    currentFill_.fill = fill;
    return fill.Get();
}

// Does not close an open fill; StartFill does that and belongs before this call, as in
// BeginBitmapFill.
ComplexFill* DrawingContext::CreateNewComplexFill() {
    return NewComplexFill();
}

void DrawingContext::BeginBitmapFill(int32_t fillType, ImageResource* resource,
                                     const Render::Matrix2x4& matrix) {
    StartFill();
    ComplexFill* fill = NewComplexFill();
    if (!fill)
        return;
    Render::Matrix2x4 scaled(Render::Matrix2x4::NoInitTag{});
    // The shift is scaled along with the rest, and the inverse then leads from shape coordinates
    // back to the image. A matrix with scale 1 and shift 10 becomes 20x + 200, so shape position
    // 220 maps to image position 1.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            scaled.M[r][c] = matrix.M[r][c] * 20.0f;
    fill->matrix.SetInverse(scaled);

    Render::Image* image = resource ? resource->GetImage() : nullptr;
    // An image that is not of the source type is shared as it is. A source image first goes
    // through the image creator, whose result is adopted. Without a resource or a creator the fill
    // simply has no image.
    if (image && image->GetImageType() != Render::Image::kImageTypeSource) {
        fill->image = image;
    } else if (image) {
        if (!imageCreator_) {
            Log::LogMessage(log_, &kLogTypeWarning, "ImageCreator is null in BeginBitmapFill");
        } else {
            Render::ImageCreateParams params;
            params.heap = heap_;
            params.log = log_;
            fill->image = AdoptRef(imageCreator_->CreateImage(params, image));
        }
    }
    // kBitmapFillRepeat and unknown values take the default: repeating, without smoothing.
    switch (fillType) {
    case kBitmapFillRepeatSmooth:
        fill->fillMode = ComplexFill::kFillSmooth;
        break;
    case kBitmapFillClipSmooth:
        fill->fillMode = ComplexFill::kFillSmooth | ComplexFill::kFillClamp;
        break;
    case kBitmapFillClip:
        fill->fillMode = ComplexFill::kFillClamp;
        break;
    default:
        fill->fillMode = 0;
        break;
    }
}

// The order matters: CloseFill needs the start point and the indices, and the update must find the
// indices at zero so that the fill does not carry on into the next shape.
void DrawingContext::EndFill() {
    CloseFill();
    UnsetFillStart();
    fill0Index_ = fill1Index_ = 0;
    UpdateRenderData();
}

// Widths and miter limits are compared in whole twentieths: 1.0 and 1.04 both give 20 and count as
// equal, while 1.06 gives 21 and makes a new style. A current style with a complex fill never
// matches, so a plain style always replaces it.
void DrawingContext::SetLineStyle(float width, uint32_t colour, bool hinting, uint32_t scaleMode,
                                  uint32_t caps, uint32_t joints, float miterLimit) {
    if (!shape_)
        return;
    // The top byte is alpha; at zero no line is drawn. The open path is ended so that later edges
    // get a header with line index 0.
    if ((colour >> 24) == 0) {
        if (shape_->GetLineStyleCount() != 0 && lineIndex_ != 0) {
            if (!shape_->IsEmpty())
                EndOpenPath();
            flags_ &= ~kFlagFreshLineStyle;
            lineIndex_ = 0;
        }
        return;
    }
    // Written as a negated test so that NaN is caught together with zero and negative widths.
    if (!(width > 0.0f))
        width = 0.05f;
    uint32_t flags = scaleMode | caps | joints | (hinting ? ShapeLineStyle::kPixelHinting : 0);
    // The same style as the current entry changes nothing, after an alpha-0 style too. A shape
    // without line styles (after a clear or a frozen update) has no current entry to match.
    if (shape_->GetLineStyleCount() != 0 && !currentLine_.fill && currentLine_.colour == colour &&
        currentLine_.flags == flags && int32_t(currentLine_.width * 20.0f) == int32_t(width * 20.0f) &&
        int32_t(currentLine_.miterLimit * 20.0f) == int32_t(miterLimit * 20.0f))
        return;
    if (!shape_->IsEmpty())
        EndOpenPath();
    // Starting from an empty style drops a complex fill left by the previous line.
    currentLine_ = ShapeLineStyle();
    currentLine_.width = width;
    currentLine_.unitScale = 0.05f;
    currentLine_.flags = flags;
    currentLine_.miterLimit = miterLimit;
    currentLine_.colour = colour;
    lineIndex_ = shape_->AddLineStyle(currentLine_);
    flags_ |= kFlagFreshLineStyle;
}

ComplexFill* DrawingContext::CreateLineComplexFill() {
    if (!shape_)
        return nullptr;
    // A record that edges already use must not change, so the current style is added again unless
    // it is still fresh.
    if (!(flags_ & kFlagFreshLineStyle) || lineIndex_ == 0)
        lineIndex_ = shape_->AddLineStyle(currentLine_);
    ShapeLineStyle* entry = shape_->GetLineStyleRecord(lineIndex_);
    if (!entry)
        return nullptr;
    Ptr<ComplexFill> fill = AdoptRef(DrawingNew<ComplexFill>(heap_));
    if (!fill)
        return nullptr;
    entry->fill = fill;
    // Kept here too, so that the style copied into the next shape after an update has the same
    // fill.
    currentLine_.fill = fill;
    return fill.Get();
}

// The open path is not ended. The index is read only when a path header is written, so edges added
// to the open path keep their line style.
void DrawingContext::ClearLineStyle() {
    lineIndex_ = 0;
    flags_ &= ~kFlagFreshLineStyle;
}

void DrawingContext::ResetFillIndices() {
    fill0Index_ = fill1Index_ = 0;
}

bool DrawingContext::IsLineStyleEmpty() const {
    return !shape_ || shape_->GetLineStyleCount() == 0 || lineIndex_ == 0;
}

// Freezing replaces shape_, so style indices and borrowed shape pointers taken before this call
// may no longer fit the shape being recorded.
void DrawingContext::UpdateRenderData() {
    flags_ &= ~kFlagDirty;
    // Runs before the check for an empty shape, so a clear with no drawing after it still removes
    // the old picture. New nodes are appended, so the stale ones are the first in both lists.
    if (staleNodeCount_ != 0) {
        if (renderContainer_) {
            size_t count = staleNodeCount_ <= renderContainer_->GetChildCount()
                               ? staleNodeCount_
                               : renderContainer_->GetChildCount();
            renderContainer_->Remove(0, count);
        }
        size_t shapes =
            staleNodeCount_ <= frozenShapes_.GetSize() ? staleNodeCount_ : frozenShapes_.GetSize();
        frozenShapes_.RemoveRange(0, shapes);
        staleNodeCount_ = 0;
    }
    if (!shape_ || shape_->IsEmpty())
        return;
    // Stays set after a freeze; a later update that finds nothing recorded leaves it clear.
    flags_ |= kFlagDirty;
    CloseFill();
    if (flags_ & kFlagPathOpen) {
        shape_->AppendEndOfPath();
        flags_ &= ~kFlagPathOpen;
    }
    flags_ |= kFlagNewLayer;
    // Written last, after the closing line and the end of the path; from here on this shape
    // receives no more commands.
    shape_->AppendShapeEnd();

    if (renderContainer_ && renderContext_) {
        Ptr<Render::ShapeMeshProvider> provider =
            AdoptRef(Render::ShapeMeshProvider::Create(heap_, shape_.Get(), nullptr));
        Ptr<Render::TreeShape> node = AdoptRef(renderContext_->CreateShapeNode());
        if (node) {
            node->SetShape(provider.Get());
            if (renderContainer_->AddChild(node.Get()) && !frozenShapes_.PushBack(shape_)) {
                // Keep the two lists in step: without the shape the node cannot be tested.
                renderContainer_->Remove(renderContainer_->GetChildCount() - 1, 1);
            }
        }
    }

    // The frozen shape may now be held by the node's provider and frozenShapes_, so recording
    // moves to a new one.
    shape_ = AdoptRef(DrawingNew<DrawingShape>(heap_, heap_));
    if (!shape_)
        return;
    // Indices belong to one shape, so the active fill and line are added again and renumbered.
    // CloseFill may have cleared the open flag; setting it again lets the fill go on, and
    // kFlagFillBegun gives its next path a new layer.
    if (fill0Index_ != 0) {
        fill0Index_ = shape_->AddFillStyle(currentFill_);
        flags_ |= kFlagFillBegun | kFlagFillOpen;
    }
    if (lineIndex_ != 0) {
        lineIndex_ = shape_->AddLineStyle(currentLine_);
        flags_ |= kFlagFreshLineStyle;
    }
}

namespace {

// A frozen shape's bounds: the mesh side's when it made a provider, else the drawn points.
Render::RectF DrawingNodeBounds(Render::TreeContainer* container, size_t index, DrawingShape* shape) {
    Render::TreeNode* node = container->GetChild(index);
    const Render::NodeData* data = node ? node->GetReadOnlyData() : nullptr;
    if (data && data->kind == Render::kNodeShape) {
        Render::MeshProvider* provider = static_cast<const Render::TreeShapeData*>(data)->provider;
        if (provider)
            return provider->GetIdentityBounds();
    }
    if (!shape)
        return Render::RectF();
    // Without a mesh yet the lines still count: half the widest line around the drawn points, as
    // the mesh's bounds give for round joins.
    Render::RectF r = shape->GetPointBounds();
    float half = 0.0f;
    for (uint32_t i = 1; i <= shape->GetLineStyleCount(); ++i) { // line styles count from 1
        ShapeLineStyle line;
        shape->GetLineStyle(i, &line);
        half = std::max(half, line.width * 0.5f);
    }
    // Skipped for a shape without real bounds, where widening would invent an area. With a widest
    // line of 4, bounds from 0 to 10 become -2 to 12.
    if (half > 0.0f && r.IsNormal()) {
        r.x1 -= half;
        r.y1 -= half;
        r.x2 += half;
        r.y2 += half;
    }
    return r;
}

} // namespace

// Counts line thickness, unlike GetDrawingRectBounds, which unites the drawn points alone.
bool DrawingContext::GetDrawingBounds(Render::RectF* out) {
    return UniteShapeBounds(out, false);
}

bool DrawingContext::GetDrawingRectBounds(Render::RectF* out) {
    return UniteShapeBounds(out, true);
}

// The union of the frozen shapes' bounds, or of their drawn points alone with pointsOnly.
bool DrawingContext::UniteShapeBounds(Render::RectF* out, bool pointsOnly) {
    // A bounds query is not passive: it freezes pending commands first, so that they are counted.
    UpdateRenderData();
    if (!out || !renderContainer_)
        return false;
    bool any = false;
    Render::RectF result;
    size_t count = renderContainer_->GetChildCount();
    // Node and shape are matched by index, so the loop stops at the end of the shorter list.
    for (size_t i = 0; i < count && i < frozenShapes_.GetSize(); ++i) {
        DrawingShape* shape = frozenShapes_[i].Get();
        Render::RectF r = pointsOnly ? (shape ? shape->GetPointBounds() : Render::RectF())
                                     : DrawingNodeBounds(renderContainer_.Get(), i, shape);
        if (!r.IsNormal())
            continue;
        // The first usable rectangle is taken whole; merging it with the default one could pull in
        // an area nobody drew.
        if (!any) {
            result = r;
            any = true;
            continue;
        }
        result.x1 = r.x1 < result.x1 ? r.x1 : result.x1;
        result.y1 = r.y1 < result.y1 ? r.y1 : result.y1;
        result.x2 = r.x2 > result.x2 ? r.x2 : result.x2;
        result.y2 = r.y2 > result.y2 ? r.y2 : result.y2;
    }
    if (any)
        *out = result;
    return any;
}

// The point is in the drawing's own coordinates: it is compared with the bounds directly and the
// fill test gets the identity matrix. Pending commands are frozen first, so they can be hit too.
bool DrawingContext::HitTest(const Render::PointF& point, bool shapeTest, DisplayObjectBase* owner) {
    (void)owner;
    UpdateRenderData();
    if (!renderContainer_)
        return false;
    size_t count = renderContainer_->GetChildCount();
    for (size_t i = 0; i < count && i < frozenShapes_.GetSize(); ++i) {
        Render::RectF r = DrawingNodeBounds(renderContainer_.Get(), i, frozenShapes_[i].Get());
        // The borders are inclusive, so a point exactly on an edge of the bounds counts as inside.
        if (!(point.x >= r.x1 && point.x <= r.x2 && point.y >= r.y1 && point.y <= r.y2))
            continue;
        if (!shapeTest)
            return true;
        return Render::ShapeMeshProvider::HitTestShapeFill(frozenShapes_[i].Get(),
                                                           Render::Matrix2x4::Identity, point.x, point.y);
    }
    return false;
}

} // namespace RIr
} // namespace Rediduduv
