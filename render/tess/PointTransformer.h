// PointTransformer: how points are mapped while a layer is tessellated or a stroke measured:
// through a matrix, or through a scale-9 grid.
#pragma once

#include <cmath>

#include "render/image/Scale9Grid.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

class PointTransformer {
public:
    virtual ~PointTransformer() = default;
    virtual void Transform(float* x, float* y) const = 0;
    virtual float DiagonalScale() const = 0;
    virtual float HorizontalScale() const = 0;
    virtual float VerticalScale() const = 0;
};

class MatrixPointTransformer final : public PointTransformer {
public:
    explicit MatrixPointTransformer(const Matrix2x4& m) : m_(m) {}
    void Transform(float* x, float* y) const override {
        const float px = *x, py = *y;
        *x = m_.M[0][0] * px + m_.M[0][1] * py + m_.M[0][3];
        *y = m_.M[1][0] * px + m_.M[1][1] * py + m_.M[1][3];
    }
    // In double, so that a unit matrix gives exactly 1 (stroke widths are floored from it).
    float DiagonalScale() const override {
        const double k = 0.70710677;
        const double x = (double(m_.M[0][0]) + m_.M[0][1]) * k, y = (double(m_.M[1][0]) + m_.M[1][1]) * k;
        return float(std::sqrt(x * x + y * y));
    }
    float HorizontalScale() const override { return std::hypot(m_.M[0][0], m_.M[1][0]); }
    float VerticalScale() const override { return std::hypot(m_.M[0][1], m_.M[1][1]); }
    const Matrix2x4& GetMatrix() const { return m_; }

private:
    Matrix2x4 m_;
};

// Through a scale-9 grid, whose inverse matrices end in the tessellation frame; the scales are
// the frame's (they pick tolerances only).
class Scale9PointTransformer final : public PointTransformer {
public:
    Scale9PointTransformer(const Scale9Grid& grid, const Matrix2x4& frame) : grid_(grid), frame_(frame) {}
    void Transform(float* x, float* y) const override {
        PointF p;
        grid_.TransformPoint(*x, *y, &p);
        // A degenerate grid must not put NaN or infinite points into the tessellator.
        *x = std::isfinite(p.x) ? p.x : 0.0f;
        *y = std::isfinite(p.y) ? p.y : 0.0f;
    }
    float DiagonalScale() const override { return frame_.DiagonalScale(); }
    float HorizontalScale() const override { return frame_.HorizontalScale(); }
    float VerticalScale() const override { return frame_.VerticalScale(); }

private:
    const Scale9Grid& grid_;
    MatrixPointTransformer frame_;
};

} // namespace Render
} // namespace Rediduduv
