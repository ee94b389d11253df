// MorphCharacterDef: the character definition of the morph shape tags: a start and an end
// shape with paired styles, and one mesh provider holding both.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/shape/SwfShapeData.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;
class ResourceBinding;
struct TagInfo;

// Filled once by Read on the loading thread, read-only afterwards (any thread).
class MorphCharacterDef : public CharacterDef {
public:
    RD_HEAP_NEW_DELETE(kStatMovieDefCharDefs)

    MorphCharacterDef() = default;
    ~MorphCharacterDef() override;

    // Reads the tag after the character id. False when the edges were corrupted (the shapes are
    // then empty) or the offset to the end edges was unusable.
    bool Read(LoadProcess* process, const TagInfo& info);
    // One MORPHFILLSTYLE into a start and an end style; hasIndex is set when the bitmap comes
    // from the resource binding.
    static void ReadMorphFillStyle(LoadProcess* process, int32_t tagCode, ShapeFillStyle* start,
                                   ShapeFillStyle* end, bool* hasIndex);
    static void ReadMorphLineStyle(LoadProcess* process, int32_t tagCode, ShapeLineStyle* start,
                                   ShapeLineStyle* end, bool* hasIndex);

    uint32_t GetResourceTypeCode() const override { return kResourceTypeShapeDef; }
    int32_t GetCharacterType() const override { return kCharacterShape; }
    // Inside the stroke bounds at ratio 0; with testShape, inside the fills at ratio 0 (the
    // display object's ratio is for the player to pass through PointTest).
    bool DefPointTestLocal(const Render::PointF& point, bool testShape) const override {
        return PointTest(point, testShape, 0.0f);
    }
    bool PointTest(const Render::PointF& point, bool testShape, float ratio) const;
    Render::RectF GetBounds() const override { return GetBounds(0.0f); }
    Render::RectF GetRectBounds() const override { return GetBounds(0.0f); }
    // The provider's bounds with strokes at a morph ratio.
    Render::RectF GetBounds(float ratio) const;

    // Borrowed: the start shape.
    SwfShapeData* GetShape() const { return startShape_.Get(); }
    SwfShapeData* GetEndShape() const { return endShape_.Get(); }
    Render::ShapeMeshProvider* GetProvider() const { return provider_.Get(); }
    // A new provider (one reference) over clones of both shapes bound through binding.
    Render::ShapeMeshProvider* GetMeshProvider(const ResourceBinding* binding) const;
    bool NeedsImageBinding() const;

private:
    Ptr<Render::ShapeMeshProvider> provider_;
    Ptr<SwfShapeData> startShape_;
    Ptr<SwfShapeData> endShape_;
};

} // namespace RIr
} // namespace Rediduduv
