// The 2D affine matrix: two rows of four floats (x coefficient, y coefficient, z coefficient
// that is 0 in 2D, translation). Points are column vectors; A*B applies B first.
#pragma once

#include <algorithm>
#include <cmath>

#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

struct alignas(16) Matrix2x4 {
    float M[2][4];

    static const Matrix2x4 Identity;

    struct NoInitTag {};
    // Leaves the elements unset, for results that are written whole right away.
    explicit Matrix2x4(NoInitTag) {}
    constexpr Matrix2x4() : M{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}} {}
    constexpr Matrix2x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                        float m13)
        : M{{m00, m01, m02, m03}, {m10, m11, m12, m13}} {}
    // The usual six values: x' = a*x + b*y + tx, y' = c*x + d*y + ty.
    static constexpr Matrix2x4 FromAffine(float a, float b, float tx, float c, float d, float ty) {
        return Matrix2x4(a, b, 0.0f, tx, c, d, 0.0f, ty);
    }
    static constexpr Matrix2x4 Translation(float tx, float ty) { return FromAffine(1, 0, tx, 0, 1, ty); }
    static constexpr Matrix2x4 Scaling(float sx, float sy) { return FromAffine(sx, 0, 0, 0, sy, 0); }

    void SetIdentity() { *this = Matrix2x4(); }
    bool IsIdentity() const { return *this == Identity; }
    bool IsFinite() const {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j)
                if (!std::isfinite(M[i][j]))
                    return false;
        return true;
    }

    float Tx() const { return M[0][3]; }
    float Ty() const { return M[1][3]; }
    float GetDeterminant() const { return M[0][0] * M[1][1] - M[0][1] * M[1][0]; }

    // out = a*b (b applied first), third column 0. Every term is evaluated, so a NaN or an
    // infinity spreads into its row as in any full product. out may alias a or b.
    static void Multiply(Matrix2x4& out, const Matrix2x4& a, const Matrix2x4& b) {
        float r00 = a.M[0][0] * b.M[0][0] + a.M[0][1] * b.M[1][0];
        float r01 = a.M[0][0] * b.M[0][1] + a.M[0][1] * b.M[1][1];
        float r03 = a.M[0][0] * b.M[0][3] + a.M[0][1] * b.M[1][3] + a.M[0][3];
        float r10 = a.M[1][0] * b.M[0][0] + a.M[1][1] * b.M[1][0];
        float r11 = a.M[1][0] * b.M[0][1] + a.M[1][1] * b.M[1][1];
        float r13 = a.M[1][0] * b.M[0][3] + a.M[1][1] * b.M[1][3] + a.M[1][3];
        out.M[0][0] = r00;
        out.M[0][1] = r01;
        out.M[0][2] = 0.0f;
        out.M[0][3] = r03;
        out.M[1][0] = r10;
        out.M[1][1] = r11;
        out.M[1][2] = 0.0f;
        out.M[1][3] = r13;
    }

    // this = m*this: m applies after this matrix.
    void Append(const Matrix2x4& m) { Multiply(*this, m, *this); }
    // this = this*m: m applies first.
    void Prepend(const Matrix2x4& m) { Multiply(*this, *this, m); }
    // this = second*first: first applies first.
    void SetProduct(const Matrix2x4& first, const Matrix2x4& second) { Multiply(*this, second, first); }
    // this = third*second*first.
    void SetProduct3(const Matrix2x4& first, const Matrix2x4& second, const Matrix2x4& third) {
        Matrix2x4 ts(NoInitTag{});
        Multiply(ts, third, second);
        Multiply(*this, ts, first);
    }

    // A zero determinant (+0 or -0) gives the identity with the negated translation; a NaN
    // determinant is not zero. The third column is written only in the singular case.
    void SetInverse(const Matrix2x4& m) {
        float det = m.M[0][0] * m.M[1][1] - m.M[0][1] * m.M[1][0];
        float tx = m.M[0][3];
        float ty = m.M[1][3];
        if (det == 0.0f) {
            *this = Matrix2x4(1.0f, 0.0f, 0.0f, -tx, 0.0f, 1.0f, 0.0f, -ty);
            return;
        }
        float r = 1.0f / det;
        float i00 = m.M[1][1] * r;
        float i01 = -(m.M[0][1] * r);
        float i10 = -(m.M[1][0] * r);
        float i11 = m.M[0][0] * r;
        M[0][0] = i00;
        M[0][1] = i01;
        M[1][0] = i10;
        M[1][1] = i11;
        M[0][3] = -(tx * i00 + ty * i01);
        M[1][3] = -(ty * i11 + tx * i10);
    }
    void Invert() { SetInverse(*this); }
    Matrix2x4 GetInverse() const {
        Matrix2x4 inv;
        inv.SetInverse(*this);
        return inv;
    }

    PointF Transform(const PointF& p) const {
        return PointF(M[0][0] * p.x + M[0][1] * p.y + M[0][3], M[1][0] * p.x + M[1][1] * p.y + M[1][3]);
    }
    void Transform(PointF& out, const PointF& p) const { out = Transform(p); }
    // The inverse (zero-determinant rule of SetInverse) applied to p; a singular matrix only
    // subtracts its translation.
    void TransformByInverse(PointF& out, const PointF& p) const { out = GetInverse().Transform(p); }
    PointF TransformByInverse(const PointF& p) const { return GetInverse().Transform(p); }

    // Bounding rectangle of the four transformed corners, constant terms added per corner.
    // No corner order is assumed: x1 > x2 gives the bound of the normalised rectangle.
    void EncloseTransform(RectF& out, const RectF& r) const {
        float xs[4] = {r.x1, r.x2, r.x2, r.x1};
        float ys[4] = {r.y1, r.y1, r.y2, r.y2};
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (int i = 0; i < 4; ++i) {
            float px = M[0][0] * xs[i] + M[0][1] * ys[i] + M[0][2] + M[0][3];
            float py = M[1][0] * xs[i] + M[1][1] * ys[i] + M[1][2] + M[1][3];
            if (i == 0) {
                minX = maxX = px;
                minY = maxY = py;
            } else {
                minX = px < minX ? px : minX;
                maxX = px > maxX ? px : maxX;
                minY = py < minY ? py : minY;
                maxY = py > maxY ? py : maxY;
            }
        }
        out = RectF(minX, minY, maxX, maxY);
    }
    RectF EncloseTransform(const RectF& r) const {
        RectF out;
        EncloseTransform(out, r);
        return out;
    }

    // The same bound, the translation added once to the minima and maxima.
    void TransformRectBounds(RectF& out, const RectF& r) const {
        float ax1 = M[0][0] * r.x1, ax2 = M[0][0] * r.x2;
        float bx1 = M[0][1] * r.y1, bx2 = M[0][1] * r.y2;
        float ay1 = M[1][0] * r.x1, ay2 = M[1][0] * r.x2;
        float by1 = M[1][1] * r.y1, by2 = M[1][1] * r.y2;
        float x0 = ax1 + bx1, x1 = ax2 + bx1, x2 = ax2 + bx2, x3 = ax1 + bx2;
        float y0 = ay1 + by1, y1 = ay2 + by1, y2 = ay2 + by2, y3 = ay1 + by2;
        out.x1 = std::min(std::min(x0, x1), std::min(x2, x3)) + M[0][3];
        out.y1 = std::min(std::min(y0, y1), std::min(y2, y3)) + M[1][3];
        out.x2 = std::max(std::max(x0, x1), std::max(x2, x3)) + M[0][3];
        out.y2 = std::max(std::max(y0, y1), std::max(y2, y3)) + M[1][3];
    }
    RectF TransformRectBounds(const RectF& r) const {
        RectF out;
        TransformRectBounds(out, r);
        return out;
    }

    // this = R*this with R the rotation by angle radians (single-precision cos and sin).
    void AppendRotation(float angle) {
        float c = std::cos(angle);
        float s = std::sin(angle);
        Append(Matrix2x4(c, -s, 0.0f, 0.0f, s, c, 0.0f, 0.0f));
    }
    // this = this*S: columns 0 and 1 scaled, translation kept (full product).
    void PrependScale(float sx, float sy) { Prepend(Scaling(sx, sy)); }
    void PrependScaling(float sx, float sy) { PrependScale(sx, sy); }
    // this = S*this: rows scaled, translation included.
    void AppendScale(float sx, float sy) { Append(Scaling(sx, sy)); }
    void AppendTranslation(float tx, float ty) {
        M[0][3] += tx;
        M[1][3] += ty;
    }
    void PrependTranslation(float tx, float ty) { Prepend(Translation(tx, ty)); }
    // Columns scaled by (sx, sy), then the rotation by angle applied on the left; the
    // translation stays.
    void AppendScaleRotate(float sx, float sy, float angle) {
        float c = std::cos(angle);
        float s = std::sin(angle);
        float a = M[0][0], b = M[0][1], cc = M[1][0], d = M[1][1];
        M[0][0] = (a * c - cc * s) * sx;
        M[1][0] = (a * s + cc * c) * sx;
        M[0][1] = (b * c - d * s) * sy;
        M[1][1] = (b * s + d * c) * sy;
    }

    // The matrix that maps the source points p[0..2] onto q[0..2] (parallelogram corners).
    void SetParallelogramToParallelogram(const PointF p[3], const PointF q[3]) {
        Matrix2x4 s =
            FromAffine(p[1].x - p[0].x, p[2].x - p[0].x, p[0].x, p[1].y - p[0].y, p[2].y - p[0].y, p[0].y);
        Matrix2x4 d =
            FromAffine(q[1].x - q[0].x, q[2].x - q[0].x, q[0].x, q[1].y - q[0].y, q[2].y - q[0].y, q[0].y);
        SetInverse(s);
        Append(d);
    }

    bool operator==(const Matrix2x4& o) const {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j)
                if (M[i][j] != o.M[i][j])
                    return false;
        return true;
    }
    bool operator!=(const Matrix2x4& o) const { return !(*this == o); }
};

inline constexpr Matrix2x4 Matrix2x4::Identity{};

} // namespace Render
} // namespace Rediduduv
