// The 4x4 double matrices of Matrix3D (row-major, points as column vectors) and their pose
// arithmetic: products, rotations, inversion, the decomposition into translation, scale, skew,
// perspective and quaternion, slerp, interpolation and pointAt. Plain functions, no VM.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

struct Mat4 {
    double m[16];
};

struct Vec3 {
    double x, y, z;
};

struct Quat {
    double x, y, z, w;
};

// A matrix taken apart: translation, scale, skew (xy, xz, yz), perspective row and rotation.
struct Pose3D {
    Vec3 t{0, 0, 0};
    Vec3 s{0, 0, 0};
    Vec3 k{0, 0, 0};
    double p[4] = {0, 0, 0, 0};
    Quat q{0, 0, 0, 0};

    // False when M cannot be taken apart; the parts not found by then are left zero (the
    // translation and perspective are found before the 3x3 part is examined).
    bool Decompose(const Mat4& M);
    // The matrix of scale, skew, rotation and translation with the perspective row applied.
    Mat4 Compose() const;
};

namespace Mat4Ops {

inline constexpr double kFltEpsilon = 1.1920928955078125e-7;
inline constexpr double kPi = 3.141592653589793;

bool DecomposePose(Pose3D& pose, const Mat4& m);
Mat4 ComposePose(const Pose3D& pose);
Mat4 Identity();
Mat4 Translation(double x, double y, double z);
Mat4 Scale(double x, double y, double z);
// out = a x b (b applied first); out may alias either.
void Multiply(Mat4& out, const Mat4& a, const Mat4& b);
// The rotation by degrees about an axis that is not normalized (so a long axis also scales); cosine
// and sine are taken in float.
Mat4 Rotation(double degrees, double ax, double ay, double az);
// That rotation about a pivot: v' = R(v + p) - p.
Mat4 RotationAbout(double degrees, const Vec3& axis, const Vec3& pivot);
double Determinant(const Mat4& a);
// The cofactor inverse; a determinant of exactly 0 gives the identity with the negated translation.
Mat4 Invert(const Mat4& a);
void Transpose(Mat4& a);
bool IsFinite(const Mat4& a);

// Quaternion slerp; the shorter way round.
Quat Slerp(const Quat& a, const Quat& b, double t);
void NormalizeQuat(Quat& q);
// The rotation matrix of q (scaled by 2 / |q|^2).
Mat4 QuatMatrix(const Quat& q);
// The rotation turning a onto b (identity when they already agree).
Quat FromTo(Vec3 a, Vec3 b);
// b applied after a.
Quat Product(const Quat& b, const Quat& a);

// a moved toward b by t (clamped to 0..1); false, out untouched, when either holds a non-finite value.
bool Interpolate(const Mat4& a, const Mat4& b, double t, Mat4& out);
// m turned so that at points toward target (in m's units) with up toward screen up (null at and up
// take (0, 0, -1) and (0, -1, 0)); false, m untouched, when nothing changes.
bool PointAt(Mat4& m, const Vec3& target, const Vec3* at, const Vec3* up);

} // namespace Mat4Ops

} // namespace AS3
} // namespace Rediduduv
