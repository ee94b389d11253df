// The shape data classes over stored SWF shape records: SwfShapeDataBase (the walk), SwfShapeData
// (with a style block and bounds) and SwfShapeDataNoStyles (glyph outlines). Reading them from
// tags (ReadSwfShape) belongs to the player (rir/load/tags/shape/SwfShapeDataRead.cpp).
#pragma once

#include <cstdint>

#include "render/math/Types2D.h"
#include "render/shape/ShapeData.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class ResourceBinding;

// Filled once by Read on the loading thread, read-only afterwards. The path bytes live in the
// movie data's tag memory and are shared by clones; they go with the movie data.
class SwfShapeDataBase : public ShapeData {
public:
    enum Flags : uint8_t {
        kHasImageFill = 0x1,      // some style has an image or an image index
        kScaledCoordinates = 0x2, // glyph outlines of DefineFont3: coordinates times 0.05
        kNeedsImageBinding = 0x4, // some style has an image index
        kReadWithStyles = 0x10
    };
    // Stored records stay below this size: the cursor keeps a 21-bit byte offset.
    static constexpr uint32_t kMaxPathSize = 0x200000;

    SwfShapeDataBase();
    ~SwfShapeDataBase() override = default;

    int32_t NextPath(ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const override;
    int32_t NextEdge(ShapePathCursor* cursor, float coordinates[6]) const override;

    virtual Render::RectF GetBounds() const { return Render::RectF(); }
    virtual void SetBounds(const Render::RectF& bounds) { (void)bounds; }
    virtual Render::RectF GetEdgeBounds() const { return Render::RectF(); }
    virtual void SetEdgeBounds(const Render::RectF& bounds) { (void)bounds; }
    // A new shape in the heap of this one sharing the path bytes; null when memory runs out.
    virtual SwfShapeDataBase* Clone() const = 0;
    // Resolves the image indices of the styles through binding (clones only).
    virtual void BindImages(const ResourceBinding* binding) { (void)binding; }

    uint8_t GetFlags() const { return flags_; }
    void SetFlags(uint8_t flags) { flags_ = flags; }
    const uint8_t* GetPathData() const { return pathData_; }
    uint32_t GetPathSize() const { return pathSize_; }
    // The stored records (not owned); they must end with an end record.
    void SetPathData(const uint8_t* data, uint32_t size) {
        pathData_ = data;
        pathSize_ = size;
    }
    // Back to the empty shape (no bits, an end record).
    void SetEmptyPath();

protected:
    const uint8_t* pathData_;
    // Walks read zeros (an end record) past it, so a walk always ends.
    uint32_t pathSize_;
    uint8_t flags_ = 0;
};

// A shape with its styles: one block of fill styles then line styles, in the heap of the
// shape.
class SwfShapeData : public SwfShapeDataBase {
public:
    SwfShapeData() = default;
    ~SwfShapeData() override;

    uint32_t GetFillStyleCount() const override { return fillCount_; }
    uint32_t GetLineStyleCount() const override { return lineCount_; }
    void GetFillStyle(uint32_t index, ShapeFillStyle* out) const override;
    void GetLineStyle(uint32_t index, ShapeLineStyle* out) const override;

    Render::RectF GetBounds() const override { return bounds_; }
    void SetBounds(const Render::RectF& bounds) override { bounds_ = bounds; }
    Render::RectF GetEdgeBounds() const override { return edgeBounds_; }
    void SetEdgeBounds(const Render::RectF& bounds) override { edgeBounds_ = bounds; }
    SwfShapeDataBase* Clone() const override;
    void BindImages(const ResourceBinding* binding) override;

    // Replaces the styles by copies of the given ones (fills added references, or copied fill
    // objects when copyFills); false, with no styles, when memory runs out.
    bool SetStyles(const ShapeFillStyle* fills, uint32_t fillCount, const ShapeLineStyle* lines,
                   uint32_t lineCount, bool copyFills);
    const ShapeFillStyle* GetFillStyles() const { return fills_; }
    const ShapeLineStyle* GetLineStyles() const { return lines_; }

private:
    void FreeStyles();

    void* styles_ = nullptr;
    ShapeFillStyle* fills_ = nullptr;
    ShapeLineStyle* lines_ = nullptr;
    uint32_t fillCount_ = 0;
    uint32_t lineCount_ = 0;
    Render::RectF bounds_;
    Render::RectF edgeBounds_;
};

// Outlines without styles (glyphs): styles read from the records are dropped.
class SwfShapeDataNoStyles : public SwfShapeDataBase {
public:
    uint32_t GetFillStyleCount() const override { return 0; }
    uint32_t GetLineStyleCount() const override { return 0; }
    void GetFillStyle(uint32_t index, ShapeFillStyle* out) const override {
        (void)index;
        (void)out;
    }
    void GetLineStyle(uint32_t index, ShapeLineStyle* out) const override {
        (void)index;
        (void)out;
    }
    SwfShapeDataBase* Clone() const override;
};

} // namespace RIr
} // namespace Rediduduv
