// The affine 3D matrix: three rows of four floats with the implied fourth row (0, 0, 0, 1).
// View matrices and 3D node matrices; a Matrix2x4 promotes to it with the row (0, 0, 1, 0).
#pragma once

#include <cmath>

#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

struct alignas(16) Matrix3x4 {
    float M[3][4];

    static const Matrix3x4 Identity;

    struct NoInitTag {};
    explicit Matrix3x4(NoInitTag) {}
    constexpr Matrix3x4() : M{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}} {}
    constexpr Matrix3x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                        float m13, float m20, float m21, float m22, float m23)
        : M{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}} {}
    // The 2D matrix promoted: its two rows, then (0, 0, 1, 0).
    constexpr explicit Matrix3x4(const Matrix2x4& m)
        : M{{m.M[0][0], m.M[0][1], m.M[0][2], m.M[0][3]},
            {m.M[1][0], m.M[1][1], m.M[1][2], m.M[1][3]},
            {0, 0, 1, 0}} {}

    void SetIdentity() { *this = Matrix3x4(); }
    bool IsIdentity() const { return *this == Identity; }
    // All twelve elements within [-FLT_MAX, FLT_MAX].
    bool IsFinite() const {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                if (!std::isfinite(M[i][j]))
                    return false;
        return true;
    }

    // out = a*b (b applied first); each row is the sum of b's rows scaled by a's elements,
    // plus a's translation. out may alias a or b.
    static void Multiply(Matrix3x4& out, const Matrix3x4& a, const Matrix3x4& b) {
        Matrix3x4 r(NoInitTag{});
        for (int i = 0; i < 3; ++i) {
            float a0 = a.M[i][0], a1 = a.M[i][1], a2 = a.M[i][2];
            for (int j = 0; j < 4; ++j)
                r.M[i][j] = a0 * b.M[0][j] + a1 * b.M[1][j] + a2 * b.M[2][j];
            r.M[i][3] += a.M[i][3];
        }
        out = r;
    }

    // this = a*b (b applied first).
    void SetProduct(const Matrix3x4& a, const Matrix3x4& b) { Multiply(*this, a, b); }
    // this = a*m with m promoted (m applied first); a's third column and translation stay in.
    void MultiplyByMatrix2x4(const Matrix3x4& a, const Matrix2x4& m) { Multiply(*this, a, Matrix3x4(m)); }
    // this = m*a with m promoted (a applied first); row 2 of a passes through.
    void PremultiplyByMatrix2x4(const Matrix2x4& m, const Matrix3x4& a) {
        Matrix3x4 r(NoInitTag{});
        for (int i = 0; i < 2; ++i) {
            float m0 = m.M[i][0], m1 = m.M[i][1], m2 = m.M[i][2];
            for (int j = 0; j < 4; ++j)
                r.M[i][j] = m0 * a.M[0][j] + m1 * a.M[1][j] + m2 * a.M[2][j];
            r.M[i][3] += m.M[i][3];
        }
        for (int j = 0; j < 4; ++j)
            r.M[2][j] = a.M[2][j];
        *this = r;
    }
    void Append(const Matrix3x4& m) { Multiply(*this, m, *this); }
    void Prepend(const Matrix3x4& m) { Multiply(*this, *this, m); }

    void Transform(float x, float y, float z, float out[3]) const {
        for (int i = 0; i < 3; ++i)
            out[i] = M[i][0] * x + M[i][1] * y + M[i][2] * z + M[i][3];
    }
    // The 2D part (rows 0 and 1 without the z column), as used for flat content.
    Matrix2x4 ToMatrix2x4() const {
        return Matrix2x4(M[0][0], M[0][1], 0.0f, M[0][3], M[1][0], M[1][1], 0.0f, M[1][3]);
    }

    // The inverse of the affine matrix (false, and the identity with the negated translation, when
    // the upper 3x3 part is singular).
    bool GetInverse(Matrix3x4* out) const {
        const float a = M[0][0], b = M[0][1], c = M[0][2], d = M[1][0], e = M[1][1], f = M[1][2];
        const float g = M[2][0], h = M[2][1], i = M[2][2];
        const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
        const float det = a * c00 + b * c01 + c * c02;
        if (det == 0.0f) {
            *out = Matrix3x4(1, 0, 0, -M[0][3], 0, 1, 0, -M[1][3], 0, 0, 1, -M[2][3]);
            return false;
        }
        const float k = 1.0f / det;
        Matrix3x4 r(NoInitTag{});
        r.M[0][0] = c00 * k;
        r.M[0][1] = (c * h - b * i) * k;
        r.M[0][2] = (b * f - c * e) * k;
        r.M[1][0] = c01 * k;
        r.M[1][1] = (a * i - c * g) * k;
        r.M[1][2] = (c * d - a * f) * k;
        r.M[2][0] = c02 * k;
        r.M[2][1] = (b * g - a * h) * k;
        r.M[2][2] = (a * e - b * d) * k;
        for (int row = 0; row < 3; ++row)
            r.M[row][3] = -(r.M[row][0] * M[0][3] + r.M[row][1] * M[1][3] + r.M[row][2] * M[2][3]);
        *out = r;
        return true;
    }

    // Rotations (radians) of a scaled rotation matrix about x, y and z, in float; near the poles
    // (|sin z| above 0.998) the x rotation is 0 and z is a quarter turn. Any out pointer may be
    // null.
    void GetRotations(float* xRot, float* yRot, float* zRot) const {
        const float sx = std::sqrt(M[0][0] * M[0][0] + M[1][0] * M[1][0] + M[2][0] * M[2][0]);
        const float sy = std::sqrt(M[0][1] * M[0][1] + M[1][1] * M[1][1] + M[2][1] * M[2][1]);
        const float sz = std::sqrt(M[0][2] * M[0][2] + M[1][2] * M[1][2] + M[2][2] * M[2][2]);
        const float s = M[1][0] / sx;
        float x, y, z;
        if (s > 0.998f || s < -0.998f) {
            y = std::atan2(M[0][2] / sz, M[2][2] / sz);
            z = s > 0 ? 1.5707964f : -1.5707964f;
            x = 0.0f;
        } else {
            y = std::atan2(-M[2][0] / sx, M[0][0] / sx);
            x = std::atan2(-M[1][2] / sz, M[1][1] / sy);
            z = std::asin(s);
        }
        if (xRot)
            *xRot = x;
        if (yRot)
            *yRot = y;
        if (zRot)
            *zRot = z;
    }

    bool operator==(const Matrix3x4& o) const {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                if (M[i][j] != o.M[i][j])
                    return false;
        return true;
    }
    bool operator!=(const Matrix3x4& o) const { return !(*this == o); }
};

inline constexpr Matrix3x4 Matrix3x4::Identity{};

} // namespace Render
} // namespace Rediduduv
