// Products, inverses and bounds of the 2D, affine 3D and homogeneous matrices against
// hand-computed values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "render/math/Matrix4x4.h"

using namespace Rediduduv::Render;

namespace {

// Comparison is exact, so callers use values that floats hold without rounding. 0 and -0 count as
// equal, while a NaN element would fail. Taking the table by array reference makes the compiler
// reject one of the wrong size.
void ExpectRows(const Matrix2x4& m, const float (&e)[2][4]) {
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m.M[i][j], e[i][j]) << "row " << i << " col " << j;
}

void ExpectRows(const Matrix3x4& m, const float (&e)[3][4]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m.M[i][j], e[i][j]) << "row " << i << " col " << j;
}

void ExpectRows(const Matrix4x4& m, const float (&e)[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m.M[i][j], e[i][j]) << "row " << i << " col " << j;
}

// EXPECT_FLOAT_EQ allows a few units in the last place, which is next to no tolerance for an
// expected 0.
void ExpectRect(const RectF& r, float x1, float y1, float x2, float y2) {
    EXPECT_FLOAT_EQ(r.x1, x1);
    EXPECT_FLOAT_EQ(r.y1, y1);
    EXPECT_FLOAT_EQ(r.x2, x2);
    EXPECT_FLOAT_EQ(r.y2, y2);
}

// Scale (2, 3) then translate (10, 20).
const Matrix2x4 kScaleMove = Matrix2x4::FromAffine(2, 0, 10, 0, 3, 20);
// Quarter turn then translate (5, -5).
const Matrix2x4 kTurnMove = Matrix2x4::FromAffine(0, -1, 5, 1, 0, -5);

} // namespace

// Append applies its argument after the matrix and Prepend applies it before. Turn first: x
// becomes 2 * (-y + 5) + 10 = -2y + 20 and y becomes 3 * (x - 5) + 20 = 3x + 5. Scale first: -(3y
// + 20) + 5 = -3y - 15 and (2x + 10) - 5 = 2x + 5.
TEST(Matrix2x4Product, EveryEntryPointNamesItsOrder) {
    // kScaleMove * kTurnMove: the turn first.
    const float turnThenScale[2][4] = {{0, -2, 0, 20}, {3, 0, 0, 5}};
    // kTurnMove * kScaleMove: the scale first.
    const float scaleThenTurn[2][4] = {{0, -3, 0, -15}, {2, 0, 0, 5}};

    Matrix2x4 m = kTurnMove;
    m.Append(kScaleMove);
    ExpectRows(m, turnThenScale);

    m = kScaleMove;
    m.Prepend(kTurnMove);
    ExpectRows(m, turnThenScale);

    // For Matrix2x4 the first argument is the one applied first. SetProduct of Matrix3x4 and
    // Matrix4x4 reads the other way, as left times right with the right factor applied first, so
    // arguments can't be carried over between the types unchanged.
    m.SetProduct(kTurnMove, kScaleMove);
    ExpectRows(m, turnThenScale);

    m.SetProduct(kScaleMove, kTurnMove);
    ExpectRows(m, scaleThenTurn);

    m = kScaleMove;
    m.Append(kTurnMove);
    ExpectRows(m, scaleThenTurn);

    // The product applied to a point equals the two matrices applied in turn.
    PointF p = kScaleMove.Transform(kTurnMove.Transform(PointF(1, 1)));
    // The turn takes (1, 1) to (4, -4), and the scale takes that to (2 * 4 + 10, 3 * -4 + 20) =
    // (18, 8).
    EXPECT_EQ(p, PointF(18, 8));
    Matrix2x4 c;
    c.SetProduct(kTurnMove, kScaleMove);
    EXPECT_EQ(c.Transform(PointF(1, 1)), p);
}

TEST(Matrix2x4Product, ProductOfThreeAppliesFirstFirst) {
    Matrix2x4 m;
    m.SetProduct3(Matrix2x4::Translation(1, 2), Matrix2x4::Scaling(2, 3), Matrix2x4::Translation(-1, 0));
    // In order, x gives (x + 1) * 2 - 1 = 2x + 1 and y gives (y + 2) * 3 = 3y + 6.
    const float expected[2][4] = {{2, 0, 0, 1}, {0, 3, 0, 6}};
    ExpectRows(m, expected);
}

TEST(Matrix2x4Product, IdentityProductsClearTheThirdColumn) {
    // This constructor takes whole rows, third column included, unlike FromAffine. The 5 and the 7
    // sit in that column, so a shortcut that returned early on an identity operand would keep them
    // and fail here.
    const Matrix2x4 withZ(1, 2, 5, 3, 4, 6, 7, 8);
    const float expected[2][4] = {{1, 2, 0, 3}, {4, 6, 0, 8}};
    Matrix2x4 m = withZ;
    m.Append(Matrix2x4::Identity);
    ExpectRows(m, expected);
    m = withZ;
    m.Prepend(Matrix2x4::Identity);
    ExpectRows(m, expected);
}

TEST(Matrix2x4Product, AliasedOperandsGiveTheSquare) {
    Matrix2x4 m = kScaleMove;
    // The argument is the matrix being written, so its old elements must be read before they are
    // replaced. The x offset is 2 * 10 + 10 = 30; with the new scale of 4 already stored it would
    // be 50.
    m.Append(m);
    const float expected[2][4] = {{4, 0, 0, 30}, {0, 9, 0, 80}};
    ExpectRows(m, expected);
}

TEST(Matrix2x4Product, PrependEvaluatesZeroTermsSoNaNSpreads) {
    Matrix2x4 m = Matrix2x4::FromAffine(1, std::numeric_limits<float>::infinity(), 0, 0, 1, 0);
    // Scaling the columns directly would give 2 in the first element. The full product is expected
    // instead, zero terms included, so an infinity next to it turns that element into NaN.
    m.PrependScale(2, 3);
    EXPECT_TRUE(std::isnan(m.M[0][0])); // 1*2 + inf*0
    EXPECT_TRUE(std::isinf(m.M[0][1]));
    EXPECT_EQ(m.M[1][0], 0.0f);
    EXPECT_EQ(m.M[1][1], 3.0f);
}

TEST(Matrix2x4Product, ScaleAndRotationHelpers) {
    Matrix2x4 m = Matrix2x4::FromAffine(1, 2, 5, 3, 4, 6);
    m.PrependScale(2, 3);
    // A scale applied first multiplies the two linear columns and leaves the translation 5, 6
    // alone.
    const float scaled[2][4] = {{2, 6, 0, 5}, {6, 12, 0, 6}};
    ExpectRows(m, scaled);

    const float halfPi = float(M_PI / 2);
    Matrix2x4 r;
    r.AppendRotation(halfPi);
    const float c = std::cos(halfPi);
    // The expected table therefore holds c and not 0, or the exact comparison would fail.
    EXPECT_NE(c, 0.0f); // single precision leaves a tiny cosine
    const float turned[2][4] = {{c, -1, 0, 0}, {1, c, 0, 0}};
    ExpectRows(r, turned);

    // The rotation acts after the matrix: the translation turns too.
    Matrix2x4 t = Matrix2x4::Translation(10, 0);
    t.AppendRotation(halfPi);
    EXPECT_NEAR(t.M[0][3], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(t.M[1][3], 10.0f);

    // Columns scaled, then turned on the left; translation kept.
    Matrix2x4 sr = Matrix2x4::Translation(7, 8);
    // Unlike AppendRotation, this leaves the translation at 7, 8. The scale acts before the turn:
    // the x axis, scaled by 2, ends up along y as 2; turning first would put 3 there.
    sr.AppendScaleRotate(2, 3, halfPi);
    EXPECT_NEAR(sr.M[0][0], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(sr.M[1][0], 2.0f);
    EXPECT_FLOAT_EQ(sr.M[0][1], -3.0f);
    EXPECT_NEAR(sr.M[1][1], 0.0f, 1e-5f);
    EXPECT_EQ(sr.M[0][3], 7.0f);
    EXPECT_EQ(sr.M[1][3], 8.0f);
}

// A regular matrix gets its true inverse: x' = 2x + 10 gives x = 0.5x' - 5. When the determinant
// is zero, the linear part falls back to identity and the translation is just negated. The
// rank-one row has 1 * 4 - 2 * 2 = 0 without holding a zero, and -0 must count as zero as well.
TEST(Matrix2x4Inverse, RegularAndSingularCases) {
    struct Case {
        const char* name;
        Matrix2x4 m;
        float expected[2][4];
    };
    const Case cases[] = {
        {"scale and move", Matrix2x4::FromAffine(2, 0, 10, 0, 4, -8), {{0.5f, 0, 0, -5}, {0, 0.25f, 0, 2}}},
        {"quarter turn", Matrix2x4::FromAffine(0, -1, 3, 1, 0, 4), {{0, 1, 0, -4}, {-1, 0, 0, 3}}},
        {"zero linear part", Matrix2x4::FromAffine(0, 0, 5, 0, 0, -3), {{1, 0, 0, -5}, {0, 1, 0, 3}}},
        {"rank one", Matrix2x4::FromAffine(1, 2, 1, 2, 4, 1), {{1, 0, 0, -1}, {0, 1, 0, -1}}},
        {"negative zero determinant",
         Matrix2x4::FromAffine(-0.0f, 0, 7, 0, 1, 9),
         {{1, 0, 0, -7}, {0, 1, 0, -9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix2x4 inv;
        inv.SetInverse(c.m);
        ExpectRows(inv, c.expected);
        // Invert works in place and must agree with SetInverse, singular fallback included.
        Matrix2x4 self = c.m;
        self.Invert();
        ExpectRows(self, c.expected);
    }
    // This makes sure that the last row really produces -0, without which it would merely repeat
    // the ordinary zero case.
    EXPECT_TRUE(std::signbit(Matrix2x4::FromAffine(-0.0f, 0, 7, 0, 1, 9).GetDeterminant()));
}

TEST(Matrix2x4Inverse, TransformByInverseOfSingularOnlyRemovesTranslation) {
    const Matrix2x4 singular = Matrix2x4::FromAffine(0, 0, 5, 0, 0, -3);
    PointF out;
    // The singular fallback applies here too: (10 - 5, 10 + 3) = (5, 13).
    singular.TransformByInverse(out, PointF(10, 10));
    EXPECT_EQ(out, PointF(5, 13));

    // The determinant is 2 * 4 - 1 * -1 = 9, and ninths are not exact in binary, hence the
    // tolerant comparison on the way back.
    const Matrix2x4 m = Matrix2x4::FromAffine(2, 1, 3, -1, 4, 5);
    PointF back = m.TransformByInverse(m.Transform(PointF(7, -2)));
    EXPECT_FLOAT_EQ(back.x, 7.0f);
    EXPECT_FLOAT_EQ(back.y, -2.0f);
}

TEST(Matrix2x4Inverse, NaNDeterminantIsNotTreatedAsZero) {
    Matrix2x4 inv;
    // The element M[0][0] of the inverse is the finite 1 divided by the NaN determinant. Taking
    // the singular fallback would put a plausible 1 there and hide the bad input.
    inv.SetInverse(Matrix2x4::FromAffine(std::nanf(""), 0, 1, 0, 1, 2));
    EXPECT_TRUE(std::isnan(inv.M[0][0]));
    EXPECT_TRUE(std::isnan(inv.M[1][1]));
}

TEST(Matrix2x4Bounds, BothEntryPointsGiveTheSameBound) {
    struct Case {
        const char* name;
        Matrix2x4 m;
        RectF in;
        RectF expected;
    };
    // The bound must be rebuilt from minimum and maximum, since a matrix can swap or flip the
    // edges. The turn maps y in 0..5 to x in 5..0 and x in 0..10 to y in -5..5, and corners given
    // in reverse yield the same box. Under the shear the right edge is 4 + 0.5 * 2 = 5.
    const Case cases[] = {
        {"scale and move", kScaleMove, RectF(0, 0, 10, 5), RectF(10, 20, 30, 35)},
        {"quarter turn", kTurnMove, RectF(0, 0, 10, 5), RectF(0, -5, 5, 5)},
        {"reversed corners", kTurnMove, RectF(10, 5, 0, 0), RectF(0, -5, 5, 5)},
        {"shear", Matrix2x4::FromAffine(1, 0.5f, 0, 0, 1, 0), RectF(0, 0, 4, 2), RectF(0, 0, 5, 2)},
        {"mirror", Matrix2x4::FromAffine(-1, 0, 0, 0, -2, 1), RectF(1, 1, 3, 2), RectF(-3, -3, -1, -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectF a, b;
        c.m.EncloseTransform(a, c.in);
        c.m.TransformRectBounds(b, c.in);
        ExpectRect(a, c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2);
        ExpectRect(b, c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2);
    }
}

// Three corners that are not on one line fix an affine map. Here it is x' = -y + 1, y' = x - 1,
// which takes (4, 3) to (-2, 3). Input points on one line would leave the map undetermined.
TEST(Matrix2x4Bounds, ParallelogramMappingHitsTheThreeCorners) {
    const PointF p[3] = {{1, 1}, {3, 1}, {4, 3}};
    const PointF q[3] = {{0, 0}, {0, 2}, {-2, 3}};
    Matrix2x4 m;
    m.SetParallelogramToParallelogram(p, q);
    for (int i = 0; i < 3; ++i) {
        PointF r = m.Transform(p[i]);
        EXPECT_NEAR(r.x, q[i].x, 1e-5f) << i;
        EXPECT_NEAR(r.y, q[i].y, 1e-5f) << i;
    }
    // The unused third column has to be written as zero as well.
    EXPECT_EQ(m.M[0][2], 0.0f);
    EXPECT_EQ(m.M[1][2], 0.0f);
}

TEST(Matrix3x4Product, PlainAndMixedProducts) {
    const Matrix3x4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    const Matrix3x4 b(1, 0, 0, 1, 0, 2, 0, 2, 0, 0, 3, 3);
    const Matrix2x4 m = Matrix2x4::FromAffine(2, 0, 1, 0, 3, 2);

    Matrix3x4 r;
    // Here b acts first: the first row's offset is 1 * 1 + 2 * 2 + 3 * 3 + 4 = 18.
    r.SetProduct(a, b);
    const float ab[3][4] = {{1, 4, 9, 18}, {5, 12, 21, 46}, {9, 20, 33, 74}};
    ExpectRows(r, ab);

    // m applied first: a's third column and translation are kept.
    r.MultiplyByMatrix2x4(a, m);
    const float am[3][4] = {{2, 6, 3, 9}, {10, 18, 7, 25}, {18, 30, 11, 41}};
    ExpectRows(r, am);

    // a applied first: row 2 of a passes through.
    r.PremultiplyByMatrix2x4(m, a);
    const float ma[3][4] = {{2, 4, 6, 9}, {15, 18, 21, 26}, {9, 10, 11, 12}};
    ExpectRows(r, ma);

    r = a;
    // The destination is also the left operand, so the product must not overwrite elements it
    // still has to read.
    r.SetProduct(r, Matrix3x4::Identity);
    EXPECT_EQ(r, a);
}

TEST(Matrix3x4Product, IsFiniteAcceptsTheLargestFloats) {
    Matrix3x4 m;
    EXPECT_TRUE(m.IsFinite());
    // Values are judged one by one: a check that summed magnitudes would overflow on two FLT_MAX
    // elements and reject a finite matrix.
    m.M[1][2] = FLT_MAX;
    m.M[2][3] = -FLT_MAX;
    EXPECT_TRUE(m.IsFinite());
    m.M[0][0] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(m.IsFinite());
    // The infinity is taken out again so that the NaN alone has to cause the refusal.
    m.M[0][0] = 1;
    m.M[2][1] = std::nanf("");
    EXPECT_FALSE(m.IsFinite());
}

TEST(Matrix3x4Rotations, DecomposesScaledRotations) {
    struct Case {
        const char* name;
        Matrix3x4 m;
        float x, y, z;
    };
    Matrix3x4 pole; // m[1][0] = 1: sin z = 1, the pole
    pole.M[1][0] = 1.0f;
    pole.M[0][0] = 0.0f;
    Matrix3x4 poleNegative = pole;
    poleNegative.M[1][0] = -1.0f;
    Matrix3x4 turnY; // 30 degrees about y, scaled by 2 on every axis
    // Both terms carry the factor 2, so their ratio is still the tangent of 30 degrees; the scale
    // must not change the angle found.
    const float c = 2.0f * std::cos(0.5235988f), s = 2.0f * std::sin(0.5235988f);
    turnY.M[0][0] = c;
    turnY.M[0][2] = s;
    turnY.M[1][1] = 2.0f;
    turnY.M[2][0] = -s;
    turnY.M[2][2] = c;
    Matrix3x4 turnX; // 0.25 radians about x
    turnX.M[1][1] = std::cos(0.25f);
    turnX.M[1][2] = -std::sin(0.25f);
    turnX.M[2][1] = std::sin(0.25f);
    turnX.M[2][2] = std::cos(0.25f);
    const Case cases[] = {
        {"identity", Matrix3x4(), 0.0f, 0.0f, 0.0f},
        {"pole", pole, 0.0f, 0.0f, 1.5707964f},
        {"negative pole", poleNegative, 0.0f, 0.0f, -1.5707964f},
        {"about y", turnY, 0.0f, 0.5235988f, 0.0f},
        {"about x", turnX, 0.25f, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The start value 9 differs from the expected angles, so a result that was not written
        // shows up.
        float x = 9, y = 9, z = 9;
        k.m.GetRotations(&x, &y, &z);
        EXPECT_NEAR(x, k.x, 1e-6f);
        EXPECT_NEAR(y, k.y, 1e-6f);
        EXPECT_NEAR(z, k.z, 1e-6f);
        // Each result may be left out.
        float only = 9;
        // Null pointers are skipped, and the remaining result must match the full call exactly.
        k.m.GetRotations(nullptr, nullptr, &only);
        EXPECT_EQ(only, z);
        k.m.GetRotations(&only, nullptr, nullptr);
        EXPECT_EQ(only, x);
    }
}

TEST(Matrix4x4Product, PlainAndMixedProducts) {
    const Matrix4x4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // As the right factor this swaps the first two columns and doubles the fourth, so 1, 2, 3, 4
    // becomes 2, 1, 3, 8.
    const Matrix4x4 swapXY(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2);
    Matrix4x4 r;
    r.SetProduct(a, swapXY);
    const float as[4][4] = {{2, 1, 3, 8}, {6, 5, 7, 16}, {10, 9, 11, 24}, {14, 13, 15, 32}};
    ExpectRows(r, as);

    // The 3x4 factor counts as having 0, 0, 0, 1 for a bottom row, which gives 13 + 28 + 45 + 16 =
    // 102 in the last element.
    r.MultiplyByMatrix3x4(a, Matrix3x4(1, 0, 0, 1, 0, 2, 0, 2, 0, 0, 3, 3));
    const float a3[4][4] = {{1, 4, 9, 18}, {5, 12, 21, 46}, {9, 20, 33, 74}, {13, 28, 45, 102}};
    ExpectRows(r, a3);

    // The 2x4 offsets multiply the bottom row, which is not 0, 0, 0, 1 here: 2 * 1 + 1 * 13 = 15.
    // The lower two rows pass through.
    r.PremultiplyByMatrix2x4(Matrix2x4::FromAffine(2, 0, 1, 0, 3, 2), a);
    const float ma[4][4] = {{15, 18, 21, 24}, {41, 46, 51, 56}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    ExpectRows(r, ma);
}

TEST(Matrix4x4Bounds, PerspectiveDivideAndViewportMapping) {
    Matrix4x4 halve;
    halve.M[3][3] = 2;
    ExpectRect(halve.EncloseTransform(RectF(0, 0, 10, 20)), 0, 0, 5, 10);

    // W grows with x: the right side shrinks towards the origin.
    Matrix4x4 persp;
    persp.M[3][0] = 0.1f;
    // At x = 10, w is 1 + 0.1 * 10 = 2, so (10, 10) lands on (5, 5) while (0, 10) stays. Dividing
    // corner by corner gives the box 5 wide and 10 high.
    ExpectRect(persp.EncloseTransform(RectF(0, 0, 10, 10)), 0, 0, 5, 10);

    Matrix4x4 flat;
    flat.M[3][3] = 0;
    // With w at 0 the division is not guarded, so the caller gets non-finite edges and has to
    // check for them.
    RectF inf = flat.EncloseTransform(RectF(1, 1, 2, 2));
    EXPECT_FALSE(std::isfinite(inf.x1));
    EXPECT_FALSE(std::isfinite(inf.y2));

    float out[8];
    // Corners are written as x, y pairs starting at (-1, -1). The y axis flips: (-1, -1) becomes
    // (0, 100) and (1, 1) becomes (200, 0).
    Matrix4x4::Identity.TransformRectToViewport(RectF(-1, -1, 1, 1), 200, 100, out);
    const float expected[6] = {0, 100, 200, 100, 200, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}
