// DrawingContext: the state behind script drawing (moveTo, lineTo, curveTo, fills, line styles,
// clear). Commands are recorded into a DrawingShape; each update freezes the recorded shape into a
// render-tree shape node under the context's container and recording goes on in a fresh shape.
// Game thread only; not thread-safe. Coordinates are twips.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"
#include "render/shape/ShapeDataStyles.h"
#include "rir/display/DrawingShape.h"
#include "rir/display/SpriteMovie.h"

namespace Rediduduv {

class Heap;
class Log;

namespace Render {
class Context;
class TreeContainer;
} // namespace Render

namespace RIr {

class DisplayObjectBase;
class ImageCreatorState;
class ImageResource;

class DrawingContext : public RefCountBaseNTS<DrawingContext, kStatMovieViewOther>, public SpriteDrawing {
public:
    enum Flags : uint8_t {
        kFlagNewLayer = 0x01,
        kFlagFreshLineStyle = 0x02,
        kFlagFillBegun = 0x04,
        kFlagPathOpen = 0x08,
        kFlagFillOpen = 0x10,
        kFlagDirty = 0x80,
    };
    // Bitmap fill types as the script classes pass them.
    enum BitmapFillType : int32_t {
        kBitmapFillRepeatSmooth = 64,
        kBitmapFillClipSmooth = 65,
        kBitmapFillRepeat = 66,
        kBitmapFillClip = 67,
    };

    // Takes a reference on imageCreator (may be null) and creates the render container (null when
    // the render context cannot make one: drawing is then recorded but never shown). log: where
    // warnings go (null: the global log).
    DrawingContext(Render::Context* renderContext, ImageCreatorState* imageCreator, Log* log = nullptr);
    ~DrawingContext() override;
    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;

    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    void CurveTo(float cx, float cy, float ax, float ay);

    // Answers the new fill's index.
    uint32_t BeginFill(uint32_t colour);
    // The first half of a gradient fill: closes an open fill and opens a new one.
    void StartFill();
    // A new fill entry with an empty complex fill the caller fills in (borrowed; the shape holds it).
    ComplexFill* CreateNewComplexFill();
    void BeginBitmapFill(int32_t fillType, ImageResource* resource, const Render::Matrix2x4& matrix);
    void EndFill();

    // Bits of flags are passed as the shape's line style flags want them.
    void SetLineStyle(float width, uint32_t colour, bool hinting, uint32_t scaleMode, uint32_t caps,
                      uint32_t joints, float miterLimit);
    // A complex fill for the current line style (borrowed).
    ComplexFill* CreateLineComplexFill();
    void ClearLineStyle();
    void ResetFillIndices();
    bool IsLineStyleEmpty() const;

    void Clear();
    // Ends the open path; with newLayer the next path starts a new layer. False without drawing.
    bool AcquirePath(bool newLayer);
    // Freezes what was drawn since the last update into a shape node.
    void UpdateRenderData();

    // Union of the frozen shapes' bounds; out is untouched when nothing was drawn.
    void GetBounds(Render::RectF* out) { GetDrawingBounds(out); }
    // With shapeTest the shape's fills decide, else the bounds of the first node holding the point.
    bool HitTest(const Render::PointF& point, bool shapeTest, DisplayObjectBase* owner);

    // What the owning sprite asks (SpriteDrawing).
    DrawingContext* GetDrawingContext() override { return this; }
    Render::TreeContainer* GetDrawingContainer() override { return renderContainer_.Get(); }
    bool GetDrawingBounds(Render::RectF* out) override;
    bool GetDrawingRectBounds(Render::RectF* out) override;
    bool HitTestDrawing(const Render::PointF& point, bool testShape, DisplayObjectBase* owner) override {
        return HitTest(point, testShape, owner);
    }
    void ReleaseDrawing() override { Release(); }

    // The container the owner inserts as the first child of its own node (borrowed; may be null).
    Render::TreeContainer* GetRenderContainer() const { return renderContainer_.Get(); }
    DrawingShape* GetShape() const { return shape_.Get(); }
    // The shape frozen into the container's child index (borrowed), or null.
    DrawingShape* GetFrozenShape(size_t index) const {
        return index < frozenShapes_.GetSize() ? frozenShapes_[index].Get() : nullptr;
    }
    size_t GetFrozenShapeCount() const { return frozenShapes_.GetSize(); }
    uint8_t GetFlags() const { return flags_; }
    bool IsDirty() const { return (flags_ & kFlagDirty) != 0; }
    uint32_t GetFill0Index() const { return fill0Index_; }
    uint32_t GetFill1Index() const { return fill1Index_; }
    uint32_t GetLineStyleIndex() const { return lineIndex_; }
    Render::PointF GetPen() const { return Render::PointF(penX_, penY_); }

    // Links of the movie's list of drawing contexts (the movie owns the list).
    DrawingContext* prevContext = nullptr;
    DrawingContext* nextContext = nullptr;

private:
    bool UniteShapeBounds(Render::RectF* out, bool pointsOnly);
    // Stored-unit cursor of the path being written; reset by every moveTo.
    struct PathCursor {
        int32_t unused = 0;
        int32_t startX = 0, startY = 0;
        int32_t currentX = 0, currentY = 0;
    };

    bool IsFillStartSet() const;
    void UnsetFillStart();
    void StartPath(float x, float y);
    void CloseFill();
    // Appends the end of the open path (when there is one) and marks the data dirty.
    void EndOpenPath();
    // Closes an open fill, resets the indices and freezes what was drawn.
    void FlushOpenFill();
    ComplexFill* NewComplexFill();

    Render::Context* renderContext_;
    Heap* heap_;
    Ptr<Render::TreeContainer> renderContainer_;
    Ptr<ImageCreatorState> imageCreator_;
    Log* log_;
    Ptr<DrawingShape> shape_;
    ShapeFillStyle currentFill_;
    ShapeLineStyle currentLine_;
    uint32_t lineIndex_ = 0;
    uint32_t fill0Index_ = 0;
    uint32_t fill1Index_ = 0;
    uint32_t staleNodeCount_ = 0;
    PathCursor cursor_;
    float penX_ = 0.0f, penY_ = 0.0f;
    float fillStartX_ = 0.0f, fillStartY_ = 0.0f;
    uint8_t flags_ = 0;
    // The shapes of the container's children, index for index.
    Array<Ptr<DrawingShape>> frozenShapes_;
};

} // namespace RIr
} // namespace Rediduduv
