// ShapePathBuilder: a simple shape made at run time (focus rectangles, image rectangles,
// cursors): paths packed as command bytes with float coordinates, beside its fill and line
// styles, read back through the ShapeData interface. One thread at a time.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "render/shape/ShapeData.h"

namespace Rediduduv {
namespace RIr {

class ShapePathBuilder : public ShapeData {
public:
    // Command bytes of the packed stream.
    enum Command : uint8_t {
        kCmdBeginShape = 0,
        kCmdBeginPath = 1,
        kCmdMoveTo = 2,
        kCmdLineTo = 3,
        kCmdQuadTo = 4,
        kCmdCubicTo = 5,
        kCmdEndPath = 6,
        kCmdEndShape = 7,
    };

    ShapePathBuilder() = default;
    ~ShapePathBuilder() override;
    ShapePathBuilder(const ShapePathBuilder&) = delete;
    ShapePathBuilder& operator=(const ShapePathBuilder&) = delete;

    // Writing. The order of calls is not checked; only BeginPath and EndShape look at the state.
    void BeginShape();
    // Begins a layer first when nothing was written; answers the byte count of the last number.
    uint32_t BeginPath(uint32_t fill0, uint32_t fill1, uint32_t line);
    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    void QuadTo(float cx, float cy, float ax, float ay);
    void CubicTo(float c1x, float c1y, float c2x, float c2y, float ax, float ay);
    void EndPath();
    // Closes an open path, then ends the data; nothing when empty or already ended.
    void EndShape();
    // A solid or complex fill style; answers its 1-based index (0 when memory ran out).
    uint32_t AddFillStyle(uint32_t colour, ComplexFill* fill = nullptr);
    // {width, unit scale 1, flags 0, miterLimit, colour 0xFFFF0000}; answers its 1-based index.
    uint32_t AddLineStyle(float width, float miterLimit);
    ShapeLineStyle* GetLineStyleRecord(uint32_t index) {
        return index >= 1 && index <= lineStyles_.GetSize() ? &lineStyles_[index - 1] : nullptr;
    }
    void Clear();
    // Replaces the stream by a copy of packed bytes (read as they are; the state becomes ended).
    bool AssignCommands(const uint8_t* bytes, size_t length);

    int32_t GetState() const { return state_; }
    float GetPathStartX() const { return pathStartX_; }
    float GetPathStartY() const { return pathStartY_; }
    float GetCurrentX() const { return currentX_; }
    float GetCurrentY() const { return currentY_; }
    const uint8_t* GetCommandBytes() const { return commands_.GetData(); }
    size_t GetCommandLength() const { return commands_.GetSize(); }
    // True once an append could not get memory (the stream is then incomplete).
    bool HasFailed() const { return failed_; }

    // Shape data. A builder is never empty in the sense of IsEmpty.
    bool IsEmpty() const { return false; }
    uint32_t GetFillStyleCount() const override { return uint32_t(fillStyles_.GetSize()); }
    uint32_t GetLineStyleCount() const override { return uint32_t(lineStyles_.GetSize()); }
    void GetFillStyle(uint32_t index, ShapeFillStyle* out) const override;
    void GetLineStyle(uint32_t index, ShapeLineStyle* out) const override;
    uint32_t GetPathStart() const override { return startPos_; }
    // The cursor's position is the byte offset in the stream. Reads stop at the end of the data
    // even when a path lacks its end command; a layer without a path (begin-layer followed by
    // anything but begin-path) ends the data.
    int32_t NextPath(ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const override;
    int32_t NextEdge(ShapePathCursor* cursor, float coordinates[6]) const override;

private:
    void AppendByte(uint8_t byte);
    void AppendFloat(float value);
    uint32_t AppendVarUInt(uint32_t value);
    bool ReadByte(uint32_t* pos, uint8_t* out) const;
    bool ReadFloat(uint32_t* pos, float* out) const;
    bool ReadVarUInt(uint32_t* pos, uint32_t* out) const;

    int32_t state_ = 0;
    Array<ShapeFillStyle> fillStyles_;
    Array<ShapeLineStyle> lineStyles_;
    uint32_t startPos_ = 0;
    float pathStartX_ = 0.0f, pathStartY_ = 0.0f;
    float currentX_ = 0.0f, currentY_ = 0.0f;
    Array<uint8_t> commands_;
    bool failed_ = false;
};

} // namespace RIr
} // namespace Rediduduv
