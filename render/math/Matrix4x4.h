// The full homogeneous matrix: projections and combined view-projection matrices. A point
// (x, y, z) maps to (X, Y, Z, W); its screen position is (X/W, Y/W).
#pragma once

#include <cmath>

#include "render/math/Matrix3x4.h"

namespace Rediduduv {
namespace Render {

struct alignas(16) Matrix4x4 {
    float M[4][4];

    static const Matrix4x4 Identity;

    struct NoInitTag {};
    explicit Matrix4x4(NoInitTag) {}
    constexpr Matrix4x4() : M{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}
    constexpr Matrix4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                        float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                        float m32, float m33)
        : M{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}
    // Promotions: a 3x4 gains (0, 0, 0, 1); a 2x4 gains (0, 0, 1, 0) and (0, 0, 0, 1).
    constexpr explicit Matrix4x4(const Matrix3x4& m)
        : M{{m.M[0][0], m.M[0][1], m.M[0][2], m.M[0][3]},
            {m.M[1][0], m.M[1][1], m.M[1][2], m.M[1][3]},
            {m.M[2][0], m.M[2][1], m.M[2][2], m.M[2][3]},
            {0, 0, 0, 1}} {}
    constexpr explicit Matrix4x4(const Matrix2x4& m)
        : M{{m.M[0][0], m.M[0][1], m.M[0][2], m.M[0][3]},
            {m.M[1][0], m.M[1][1], m.M[1][2], m.M[1][3]},
            {0, 0, 1, 0},
            {0, 0, 0, 1}} {}

    void SetIdentity() { *this = Matrix4x4(); }
    bool IsIdentity() const { return *this == Identity; }
    bool IsFinite() const {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (!std::isfinite(M[i][j]))
                    return false;
        return true;
    }

    // out = a*b (b applied first), the plain 4x4 sum. out may alias a or b.
    static void Multiply(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b) {
        Matrix4x4 r(NoInitTag{});
        for (int i = 0; i < 4; ++i) {
            float a0 = a.M[i][0], a1 = a.M[i][1], a2 = a.M[i][2], a3 = a.M[i][3];
            for (int j = 0; j < 4; ++j)
                r.M[i][j] = a0 * b.M[0][j] + a1 * b.M[1][j] + a2 * b.M[2][j] + a3 * b.M[3][j];
        }
        out = r;
    }

    void SetProduct(const Matrix4x4& a, const Matrix4x4& b) { Multiply(*this, a, b); }
    // this = a*m with m promoted (m applied first).
    void MultiplyByMatrix3x4(const Matrix4x4& a, const Matrix3x4& m) { Multiply(*this, a, Matrix4x4(m)); }
    // this = m*a with m promoted (a applied first); rows 2 and 3 of a pass through.
    void PremultiplyByMatrix2x4(const Matrix2x4& m, const Matrix4x4& a) {
        Matrix4x4 r(NoInitTag{});
        for (int i = 0; i < 2; ++i) {
            float m0 = m.M[i][0], m1 = m.M[i][1], m2 = m.M[i][2], m3 = m.M[i][3];
            for (int j = 0; j < 4; ++j)
                r.M[i][j] = m0 * a.M[0][j] + m1 * a.M[1][j] + m2 * a.M[2][j] + m3 * a.M[3][j];
        }
        for (int i = 2; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.M[i][j] = a.M[i][j];
        *this = r;
    }
    void Append(const Matrix4x4& m) { Multiply(*this, m, *this); }
    void Prepend(const Matrix4x4& m) { Multiply(*this, *this, m); }

    // Homogeneous image of (x, y, z, 1).
    void Transform(float x, float y, float z, float out[4]) const {
        for (int i = 0; i < 4; ++i)
            out[i] = M[i][0] * x + M[i][1] * y + M[i][2] * z + M[i][3];
    }
    // Screen position of (x, y, 0): (X/W, Y/W), the division unguarded.
    PointF ProjectXY(float x, float y) const {
        float X = M[0][0] * x + M[0][1] * y + M[0][3];
        float Y = M[1][0] * x + M[1][1] * y + M[1][3];
        float W = M[3][0] * x + M[3][1] * y + M[3][3];
        return PointF(X / W, Y / W);
    }

    // Bound of the four corners of r (z = 0) after the perspective divide; a corner with
    // W = 0 gives infinities or NaNs, which pass through.
    void EncloseTransform(RectF& out, const RectF& r) const {
        PointF c[4] = {ProjectXY(r.x1, r.y1), ProjectXY(r.x2, r.y1), ProjectXY(r.x2, r.y2),
                       ProjectXY(r.x1, r.y2)};
        RectF b(c[0].x, c[0].y, c[0].x, c[0].y);
        for (int i = 1; i < 4; ++i) {
            b.x1 = c[i].x < b.x1 ? c[i].x : b.x1;
            b.y1 = c[i].y < b.y1 ? c[i].y : b.y1;
            b.x2 = c[i].x > b.x2 ? c[i].x : b.x2;
            b.y2 = c[i].y > b.y2 ? c[i].y : b.y2;
        }
        out = b;
    }
    RectF EncloseTransform(const RectF& r) const {
        RectF out;
        EncloseTransform(out, r);
        return out;
    }

    // Corners (x1, y1), (x2, y1), (x2, y2) projected to viewport pixels (y flipped), as six
    // floats; out has room for eight and its last two are set to 0.
    void TransformRectToViewport(const RectF& r, float width, float height, float out[8]) const {
        PointF c[3] = {ProjectXY(r.x1, r.y1), ProjectXY(r.x2, r.y1), ProjectXY(r.x2, r.y2)};
        for (int i = 0; i < 3; ++i) {
            out[2 * i] = (c[i].x + 1.0f) * 0.5f * width;
            out[2 * i + 1] = (1.0f - c[i].y) * 0.5f * height;
        }
        out[6] = 0.0f;
        out[7] = 0.0f;
    }

    bool operator==(const Matrix4x4& o) const {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (M[i][j] != o.M[i][j])
                    return false;
        return true;
    }
    bool operator!=(const Matrix4x4& o) const { return !(*this == o); }
};

inline constexpr Matrix4x4 Matrix4x4::Identity{};

} // namespace Render
} // namespace Rediduduv
