// Scale9Grid: the nine region matrices of a scale-9 grid, which keep the margins of content at
// their unscaled size while the middle stretches, and the point, bounds and scale queries built
// on them.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

class Scale9KeyRecord;

// An image-filled rectangle cut along a grid's lines into triangles.
struct Scale9Mesh {
    static constexpr uint32_t kMaxVertices = 24;
    // At most 52 vertex records in nine runs give at most 50 triangles.
    static constexpr uint32_t kMaxIndices = 156;
    struct Vertex {
        float x, y, u, v;
    };
    Vertex vertices[kMaxVertices];
    uint32_t vertexCount = 0;
    uint16_t indices[kMaxIndices];
    uint32_t indexCount = 0;
};

// Computed once at construction, then read only (any thread).
class Scale9Grid : public RefCountBase<Scale9Grid, kStatImage> {
public:
    // Regions row by row from the top-left (0 top-left ... 4 centre ... 8 bottom-right).
    static constexpr uint32_t kRegionCount = 9;

    // The display object's form: grid rectangle and bounds in grid space, view matrix (grid
    // space to the world), shape matrix (content to grid space).
    Scale9Grid(const RectF& rect, const Matrix2x4& viewMatrix, const Matrix2x4& shapeMatrix,
               const RectF& bounds);
    // The mesh provider's form: the grid and bounds of the record, its accumulated matrix as the
    // shape matrix and its node matrix as the view matrix; extra applies after the inverses.
    Scale9Grid(const Scale9KeyRecord& record, const Matrix2x4& extra);

    // Region code of a grid-space point: 8 above, 2 below, 4 left, 1 right of the inner rectangle
    // (a point on a line belongs to the inner side).
    uint32_t GetRegionCode(float x, float y) const;
    // The region a code names (codes that name none give 0).
    static uint32_t GetRegionOfCode(uint32_t code);
    // Content space to the final position (before the caller's own transforms); out may be
    // null. Returns the region code.
    uint32_t TransformPoint(float x, float y, PointF* out) const;
    // Bounds of the four transformed corners.
    RectF TransformBounds(const RectF& rect) const;
    float GetAverageScale() const;
    float GetAverageXScale() const;
    float GetAverageYScale() const;

    // Cuts rect (content space) along the grid lines into mesh: texture coordinates from the fill
    // matrix (with the image matrix's axis flips), positions through the region matrices.
    void BuildMesh(Scale9Mesh* mesh, const RectF& rect, const Matrix2x4& fillMatrix,
                   const Matrix2x4& imageMatrix) const;

    const Matrix2x4& GetRegionMatrix(uint32_t region) const {
        return regionMatrices_[region < 9 ? region : 4];
    }
    const Matrix2x4& GetInverseMatrix() const { return inverseMatrix_; }
    const RectF& GetRect() const { return rect_; }

private:
    void Setup(const Matrix2x4* extra);
    void ComputeRegions();

    RectF rect_;
    Matrix2x4 viewMatrix_;
    Matrix2x4 shapeMatrix_;
    RectF bounds_;
    RectF innerRect_;
    Matrix2x4 inverseMatrix_;
    Matrix2x4 regionMatrices_[kRegionCount];
};

} // namespace Render
} // namespace Rediduduv
