// Matrix3D's pose arithmetic: random poses composed and taken apart again, quaternion slerp at its
// ends and across the double cover, and the inverse and determinant against hand-worked matrices.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "as3/classes/geom/Pose3D.h"

using namespace Rediduduv::AS3;

namespace {

// The rotation of a unit quaternion applied to v, by the textbook formula v' = q v q*.
Vec3 Turn(const Quat& q, const Vec3& v) {
    // q * (v, 0)
    const double w = -q.x * v.x - q.y * v.y - q.z * v.z;
    const double x = q.w * v.x + q.y * v.z - q.z * v.y;
    const double y = q.w * v.y + q.z * v.x - q.x * v.z;
    const double z = q.w * v.z + q.x * v.y - q.y * v.x;
    // ... * conjugate(q)
    return {-w * q.x + x * q.w - y * q.z + z * q.y, -w * q.y + y * q.w - z * q.x + x * q.z,
            -w * q.z + z * q.w - x * q.y + y * q.x};
}

Quat RandomUnitQuat(std::mt19937& rng) {
    std::normal_distribution<double> n(0.0, 1.0);
    Quat q{n(rng), n(rng), n(rng), n(rng)};
    const double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

void ExpectSameRotation(const Quat& a, const Quat& b, double tol) {
    // q and -q are the same rotation.
    const double sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(a.x, sign * b.x, tol);
    EXPECT_NEAR(a.y, sign * b.y, tol);
    EXPECT_NEAR(a.z, sign * b.z, tol);
    EXPECT_NEAR(a.w, sign * b.w, tol);
}

TEST(Pose3D, ComposeDecomposeRoundTripsRandomPoses) {
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> trans(-100.0, 100.0), scale(0.25, 4.0), skew(-0.5, 0.5);
    for (int i = 0; i < 200; ++i) {
        Pose3D pose;
        pose.t = {trans(rng), trans(rng), trans(rng)};
        pose.s = {scale(rng), scale(rng), scale(rng)};
        pose.k = {skew(rng), skew(rng), skew(rng)};
        pose.p[3] = 1.0;
        pose.q = RandomUnitQuat(rng);
        const Mat4 m = pose.Compose();

        // The composed matrix maps the x axis to R (sx, 0, 0) + t, independent of the code's path.
        const Vec3 x = Turn(pose.q, {pose.s.x, 0, 0});
        EXPECT_NEAR(m.m[0] + m.m[3], x.x + pose.t.x, 1e-9);
        EXPECT_NEAR(m.m[4] + m.m[7], x.y + pose.t.y, 1e-9);
        EXPECT_NEAR(m.m[8] + m.m[11], x.z + pose.t.z, 1e-9);

        Pose3D back;
        ASSERT_TRUE(back.Decompose(m)) << i;
        EXPECT_NEAR(back.t.x, pose.t.x, 1e-9);
        EXPECT_NEAR(back.t.y, pose.t.y, 1e-9);
        EXPECT_NEAR(back.t.z, pose.t.z, 1e-9);
        EXPECT_NEAR(back.s.x, pose.s.x, 1e-9);
        EXPECT_NEAR(back.s.y, pose.s.y, 1e-9);
        EXPECT_NEAR(back.s.z, pose.s.z, 1e-9);
        EXPECT_NEAR(back.k.x, pose.k.x, 1e-9);
        EXPECT_NEAR(back.k.y, pose.k.y, 1e-9);
        EXPECT_NEAR(back.k.z, pose.k.z, 1e-9);
        ExpectSameRotation(back.q, pose.q, 1e-9);
        EXPECT_DOUBLE_EQ(back.p[3], 1.0);
    }
}

TEST(Pose3D, DecomposeRefusesWhatIsNoPose) {
    Mat4 singular = Mat4Ops::Scale(1, 0, 1);
    Mat4 nan = Mat4Ops::Identity();
    nan.m[5] = NAN;
    Mat4 noW = Mat4Ops::Identity();
    noW.m[15] = 0.0;
    for (const Mat4& m : {singular, nan, noW}) {
        Pose3D pose;
        EXPECT_FALSE(pose.Decompose(m));
        EXPECT_EQ(pose.s.x, 0.0);
        EXPECT_EQ(pose.q.w, 0.0);
    }
}

TEST(Pose3D, SlerpEndsHalfwayAndDoubleCover) {
    const Quat id{0, 0, 0, 1};
    const double h = std::sqrt(0.5);
    const Quat z90{0, 0, h, h};
    ExpectSameRotation(Mat4Ops::Slerp(id, z90, 0.0), id, 1e-12);
    ExpectSameRotation(Mat4Ops::Slerp(id, z90, 1.0), z90, 1e-12);
    // Halfway is 45 degrees about z: (0, 0, sin 22.5, cos 22.5).
    const double half = 22.5 * M_PI / 180.0;
    ExpectSameRotation(Mat4Ops::Slerp(id, z90, 0.5), Quat{0, 0, std::sin(half), std::cos(half)}, 1e-12);
    // -z90 is the same rotation: the slerp goes the short way and lands on the same quarter turn.
    const Quat minus{0, 0, -h, -h};
    ExpectSameRotation(Mat4Ops::Slerp(id, minus, 0.5), Quat{0, 0, std::sin(half), std::cos(half)}, 1e-12);
    // Nearly equal quaternions blend linearly without dividing by a vanishing sine.
    const Quat near{0, 0, 1e-9, 1};
    const Quat mid = Mat4Ops::Slerp(id, near, 0.5);
    EXPECT_NEAR(mid.z, 0.5e-9, 1e-18);
    EXPECT_NEAR(mid.w, 1.0, 1e-15);
}

TEST(Pose3D, InvertAndDeterminantOfHandWorkedMatrices) {
    // T(1, 2, 3) S(2, 4, 8): x' = 2x + 1, y' = 4y + 2, z' = 8z + 3.
    Mat4 m;
    Mat4Ops::Multiply(m, Mat4Ops::Translation(1, 2, 3), Mat4Ops::Scale(2, 4, 8));
    EXPECT_DOUBLE_EQ(Mat4Ops::Determinant(m), 64.0);
    const Mat4 inv = Mat4Ops::Invert(m);
    const double expected[16] = {0.5, 0, 0, -0.5, 0, 0.25, 0, -0.5, 0, 0, 0.125, -0.375, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(inv.m[i], expected[i]) << i;
    // A singular matrix gives the identity with the negated translation.
    Mat4 flat = Mat4Ops::Translation(5, 6, 7);
    flat.m[0] = flat.m[5] = flat.m[10] = 0.0;
    const Mat4 back = Mat4Ops::Invert(flat);
    const double identityBack[16] = {1, 0, 0, -5, 0, 1, 0, -6, 0, 0, 1, -7, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(back.m[i], identityBack[i]) << i;
}

TEST(Pose3D, QuaternionMatrixAgreesWithAxisAngleRotation) {
    // 90 degrees about z both ways; the axis-angle form takes its cosine in float.
    const double h = std::sqrt(0.5);
    const Mat4 fromQuat = Mat4Ops::QuatMatrix(Quat{0, 0, h, h});
    const Mat4 fromAxis = Mat4Ops::Rotation(90, 0, 0, 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(fromQuat.m[i], fromAxis.m[i], 1e-7) << i;
    EXPECT_NEAR(fromQuat.m[4], 1.0, 1e-15); // x turns onto y
}

} // namespace
