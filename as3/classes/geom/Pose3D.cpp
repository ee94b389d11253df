// Matrix3D's double arithmetic. The tolerances are those script movies were written against: a pose
// that differs from the identity by less than float precision is treated as the identity.
#include "as3/classes/geom/Pose3D.h"

#include <cmath>

namespace Rediduduv {
namespace AS3 {

namespace Mat4Ops {
namespace {

// Splits 4x4 matrices into translation, scale, skew, perspective and a quaternion, and builds them
// again. Matrices are row-major and act on column vectors, so a composed pose is perspective x
// translation x rotation x skew x scale, with scale acting first; decomposition peels the factors
// off from the outside in. Interpolate decomposes two matrices, mixes the parts and composes the
// result. PointAt decomposes one, replaces its rotation and composes again, or uses FromRotation
// for half turns. Nothing is kept between calls.
double Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Mul(const Vec3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
// Unchanged when too short to have a direction.
Vec3 Normalized(const Vec3& v) {
    // n is the squared length, so the limit corresponds to a length of 1e-12.
    const double n = Dot(v, v);
    if (n < 1e-24)
        return v;
    return Mul(v, 1.0 / std::sqrt(n));
}
// The signed volume spanned by three columns: near 0 when they are flattened, negative when they
// form a mirrored basis.
double Det3(const Vec3& a, const Vec3& b, const Vec3& c) {
    return Dot(a, Cross(b, c));
}
// v turned by a unit quaternion.
Vec3 Rotate(const Vec3& v, const Quat& q) {
    // Computes v + 2w(u x v) + 2u x (u x v), which avoids building a matrix. For q = (0, 0,
    // 0.7071, 0.7071) the vector (1, 0, 0) becomes (0, 1, 0). A quaternion that is not of unit
    // length would distort v.
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 c = Cross(u, v);
    const Vec3 cc = Cross(u, c);
    return {v.x + 2 * q.w * c.x + 2 * cc.x, v.y + 2 * q.w * c.y + 2 * cc.y, v.z + 2 * q.w * c.z + 2 * cc.z};
}
// The skew matrix when a skew component is noticeable, else null.
bool SkewMatrix(const Vec3& k, Mat4& out) {
    // out is left unwritten on false, so callers must skip the product in that case.
    if (std::fabs(k.x) <= kFltEpsilon && std::fabs(k.y) <= kFltEpsilon && std::fabs(k.z) <= kFltEpsilon)
        return false;
    out = Identity();
    out.m[1] = k.x;
    out.m[2] = k.y;
    out.m[6] = k.z;
    return true;
}
// T(m's translation) x rotation x K x S, the form pointAt uses when it turns by half a turn.
Mat4 FromRotation(const Mat4& m, const Mat4& rotation, const Pose3D& pose) {
    // Each product puts the next factor on the left, so scale acts first and translation last. The
    // bottom row stays (0, 0, 0, 1): the pose's perspective is not used here.
    Mat4 r = Scale(pose.s.x, pose.s.y, pose.s.z);
    Mat4 k;
    if (SkewMatrix(pose.k, k))
        Multiply(r, k, r);
    Multiply(r, rotation, r);
    Multiply(r, Translation(m.m[3], m.m[7], m.m[11]), r);
    return r;
}

} // namespace

// False means the matrix has no usable pose, and what the pose then holds depends on where it
// stopped: defaults after the first check, t and p filled in after the later ones, with s, k and q
// zeroed by fail().
bool DecomposePose(Pose3D& pose, const Mat4& M) {
    pose = Pose3D();
    Vec3& t = pose.t;
    Vec3& s = pose.s;
    Vec3& k = pose.k;
    double* p = pose.p;
    Quat& q = pose.q;
    const double* m = M.m;
    if (!IsFinite(M) || std::fabs(m[15]) < kFltEpsilon || std::fabs(Determinant(M)) < 1e-12)
        return false;
    double L[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    if (std::fabs(1.0 - m[15]) > kFltEpsilon)
        for (double& v : L)
            v /= m[15];
    t = {m[3], m[7], m[11]};

    p[3] = 1.0;
    // The matrix is perspective x affine, so its bottom row is p times the affine part;
    // multiplying by the inverse transpose recovers p.
    if (m[12] * m[12] + m[13] * m[13] + m[14] * m[14] >= 1e-12) {
        Mat4 affine = Identity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                affine.m[4 * r + c] = L[3 * r + c];
        const Mat4 inv = Invert(affine);
        // The transpose of the inverse times the bottom row.
        for (int c = 0; c < 3; ++c)
            p[c] = inv.m[c] * m[12] + inv.m[4 + c] * m[13] + inv.m[8 + c] * m[14];
        // Chosen so that p applied to t gives 1 again. With an identity 3x3 part, t.z = 10 and a
        // bottom row of (0, 0, 0.002, 1), p[3] is 1 - 0.02 = 0.98.
        p[3] = 1.0 - (t.x * p[0] + t.y * p[1] + t.z * p[2]);
    }

    Vec3 c0{L[0], L[3], L[6]}, c1{L[1], L[4], L[7]}, c2{L[2], L[5], L[8]};
    // The 4x4 check does not cover this. A z row of (0, 0, 0, 1) over a bottom row of (0, 0, 1, 1)
    // can give determinant -1 although the 3x3 part is flat.
    if (std::fabs(Det3(c0, c1, c2)) < 1e-12)
        return false;
    s = {1, 1, 1};
    k = {0, 0, 0};
    q = {0, 0, 0, 1};
    auto fail = [&]() {
        s = {0, 0, 0};
        k = {0, 0, 0};
        q = {0, 0, 0, 0};
        return false;
    };

    // From here the columns are made orthonormal one after another: measure the overlap with the
    // finished columns, subtract it, take the remaining length as scale. The order x, y, z
    // matters, because each step relies on the earlier columns being unit length.
    s.x = std::sqrt(Dot(c0, c0));
    if (s.x < kFltEpsilon)
        return fail();
    if (std::fabs(1.0 - s.x) > kFltEpsilon)
        c0 = Normalized(c0);

    k.x = Dot(c1, c0);
    if (std::fabs(k.x) > kFltEpsilon)
        c1 = Sub(c1, Mul(c0, k.x));
    s.y = std::sqrt(Dot(c1, c1));
    if (s.y < kFltEpsilon)
        return fail();
    if (std::fabs(1.0 - s.y) > kFltEpsilon) {
        c1 = Normalized(c1);
        // Composition applies scale before skew, so the overlap has to be expressed per unit of
        // scale. Columns (1, 0, 0) and (1, 2, 0) give an overlap of 1 and s.y = 2, hence k.x =
        // 0.5, and 2 x (0.5, 1) restores (1, 2).
        k.x /= s.y;
    }

    k.y = Dot(c2, c0);
    if (std::fabs(k.y) > kFltEpsilon)
        c2 = Sub(c2, Mul(c0, k.y));
    k.z = Dot(c2, c1);
    if (std::fabs(k.z) > kFltEpsilon)
        c2 = Sub(c2, Mul(c1, k.z));
    s.z = std::sqrt(Dot(c2, c2));
    if (s.z < kFltEpsilon)
        return fail();
    if (std::fabs(1.0 - s.z) > kFltEpsilon) {
        c2 = Normalized(c2);
        k.y /= s.z;
        k.z /= s.z;
    }

    // A quaternion cannot hold a mirror. Negating all three columns makes the determinant
    // positive, and negating the scale cancels that in the product. A mirror in x thus becomes
    // scale (-1, -1, -1) with a half turn about x.
    if (Det3(c0, c1, c2) < 0) {
        s = Mul(s, -1.0);
        c0 = Mul(c0, -1.0);
        c1 = Mul(c1, -1.0);
        c2 = Mul(c2, -1.0);
    }
    // R[r][c] is column c at row r.
    const double R00 = c0.x, R11 = c1.y, R22 = c2.z;
    // The diagonal gives only the magnitudes; fmax keeps a slightly negative rounding result out
    // of the square root.
    q.x = 0.5 * std::sqrt(std::fmax(1 + R00 - R11 - R22, 0.0));
    q.y = 0.5 * std::sqrt(std::fmax(1 - R00 + R11 - R22, 0.0));
    q.z = 0.5 * std::sqrt(std::fmax(1 - R00 - R11 + R22, 0.0));
    q.w = 0.5 * std::sqrt(std::fmax(1 + R00 + R11 + R22, 0.0));
    // w is taken as non-negative, and R21 - R12 equals 4wx, so its sign is the sign of x. The next
    // two tests do the same for y and z.
    if (c1.z < c2.y) // R21 < R12
        q.x = -q.x;
    if (c2.x < c0.z) // R02 < R20
        q.y = -q.y;
    if (c1.x > c0.y) // R01 > R10
        q.z = -q.z;
    return true;
}

Mat4 ComposePose(const Pose3D& pose) {
    const Vec3& t = pose.t;
    const Vec3& s = pose.s;
    const Vec3& k = pose.k;
    const double* p = pose.p;
    const Quat& q = pose.q;
    Mat4 n = Scale(s.x, s.y, s.z);
    Mat4 skew;
    if (SkewMatrix(k, skew))
        Multiply(n, skew, n);
    // A rotation too small to notice is skipped, which also covers the zero quaternion left by a
    // failed decomposition. The copy keeps the caller's pose unchanged.
    if (q.x * q.x + q.y * q.y + q.z * q.z > 1.4210854715202004e-14) {
        Quat unit = q;
        NormalizeQuat(unit);
        Multiply(n, QuatMatrix(unit), n);
    }
    // n is still purely linear here, so writing the last column equals multiplying by the
    // translation on the left.
    n.m[3] = t.x;
    n.m[7] = t.y;
    n.m[11] = t.z;
    n.m[12] = n.m[13] = n.m[14] = 0.0;
    n.m[15] = 1.0;
    Mat4 persp = Identity();
    for (int c = 0; c < 4; ++c)
        persp.m[12 + c] = p[c];
    Multiply(n, persp, n);
    // A pose fresh from DecomposePose gives 1 here by the choice of p[3], but one whose t or p was
    // mixed may not: p = (0, 0, 0.002, 0.98) with t.z = 0 would leave 0.98.
    n.m[15] = 1.0;
    return n;
}

Mat4 Identity() {
    return Mat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// The offsets sit in the last column, where they are added to a column vector whose w is 1.
Mat4 Translation(double x, double y, double z) {
    Mat4 r = Identity();
    r.m[3] = x;
    r.m[7] = y;
    r.m[11] = z;
    return r;
}

Mat4 Scale(double x, double y, double z) {
    Mat4 r = Identity();
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// out = a x b, so b acts first. The product is gathered in a local because callers pass the same
// matrix as out and as an operand.
void Multiply(Mat4& out, const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r.m[4 * row + c] = a.m[4 * row] * b.m[c] + a.m[4 * row + 1] * b.m[4 + c] +
                               a.m[4 * row + 2] * b.m[8 + c] + a.m[4 * row + 3] * b.m[12 + c];
    out = r;
}

// The axis must have unit length, or the result is not a pure rotation. A positive angle about z
// turns x towards y. The angle is narrowed to float, so the cosine of 90 degrees comes out around
// -4e-8 instead of 0.
Mat4 Rotation(double degrees, double x, double y, double z) {
    const float phi = float(degrees * kPi / 180.0);
    const double c = double(std::cos(phi)), s = double(std::sin(phi));
    const double g = 1.0 - c;
    return Mat4{{x * x * g + c, x * y * g - z * s, z * x * g + y * s, 0, //
                 z * s + x * y * g, y * y * g + c, z * y * g - x * s, 0, //
                 z * x * g - y * s, x * s + z * y * g, z * z * g + c, 0, //
                 0, 0, 0, 1}};
}

Mat4 RotationAbout(double degrees, const Vec3& axis, const Vec3& pivot) {
    Mat4 r = Rotation(degrees, axis.x, axis.y, axis.z);
    Multiply(r, r, Translation(pivot.x, pivot.y, pivot.z));
    Multiply(r, Translation(-pivot.x, -pivot.y, -pivot.z), r);
    return r;
}

double Determinant(const Mat4& a) {
    const double* m = a.m;
    // 2x2 minors of rows 2 and 3.
    const double s01 = m[8] * m[13] - m[9] * m[12], s02 = m[8] * m[14] - m[10] * m[12];
    const double s03 = m[8] * m[15] - m[11] * m[12], s12 = m[9] * m[14] - m[10] * m[13];
    const double s13 = m[9] * m[15] - m[11] * m[13], s23 = m[10] * m[15] - m[11] * m[14];
    // c0 to c3 are the 3x3 minors left after striking row 0 and one column; the return combines
    // them with alternating signs.
    const double c0 = m[5] * s23 - m[6] * s13 + m[7] * s12;
    const double c1 = m[4] * s23 - m[6] * s03 + m[7] * s02;
    const double c2 = m[4] * s13 - m[5] * s03 + m[7] * s01;
    const double c3 = m[4] * s12 - m[5] * s02 + m[6] * s01;
    return m[0] * c0 - m[1] * c1 + m[2] * c2 - m[3] * c3;
}

Mat4 Invert(const Mat4& a) {
    const double* m = a.m;
    const double det = Determinant(a);
    if (det == 0.0) {
        Mat4 r = Identity();
        r.m[3] = -m[3];
        r.m[7] = -m[7];
        r.m[11] = -m[11];
        return r;
    }
    // Adjugate: inv[c][r] = cofactor(r, c) / det.
    Mat4 r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            double sub[9];
            int n = 0;
            for (int i = 0; i < 4; ++i) {
                if (i == row)
                    continue;
                for (int j = 0; j < 4; ++j)
                    if (j != col)
                        sub[n++] = m[4 * i + j];
            }
            // sub holds the remaining nine entries in row-major order, so this is the ordinary 3x3
            // determinant along its first row.
            const double minor = sub[0] * (sub[4] * sub[8] - sub[5] * sub[7]) -
                                 sub[1] * (sub[3] * sub[8] - sub[5] * sub[6]) +
                                 sub[2] * (sub[3] * sub[7] - sub[4] * sub[6]);
            r.m[4 * col + row] = ((row + col) & 1 ? -minor : minor) / det;
        }
    }
    return r;
}

void Transpose(Mat4& a) {
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            const double t = a.m[4 * r + c];
            a.m[4 * r + c] = a.m[4 * c + r];
            a.m[4 * c + r] = t;
        }
}

bool IsFinite(const Mat4& a) {
    for (double v : a.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

Quat Slerp(const Quat& qa, const Quat& qb, double t) {
    const double ea = qa.x * qa.x + qa.y * qa.y + qa.z * qa.z + qa.w * qa.w;
    const double eb = qb.x * qb.x + qb.y * qb.y + qb.z * qb.z + qb.w * qb.w;
    // A zero quaternion comes from a failed decomposition and has no angle to work with, so the
    // other one is faded by its own weight instead.
    if (ea <= 1e-24) {
        if (eb <= 1e-24)
            return {0, 0, 0, 0};
        return {qb.x * t, qb.y * t, qb.z * t, qb.w * t};
    }
    if (eb <= 1e-24)
        return {qa.x * (1 - t), qa.y * (1 - t), qa.z * (1 - t), qa.w * (1 - t)};
    Quat a = qa;
    double u = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
    const double la = std::sqrt(ea), lb = std::sqrt(eb);
    if (std::fabs(la - 1.0) > 1e-12)
        u /= la;
    if (std::fabs(lb - 1.0) > 1e-12)
        u /= lb;
    // q and -q are the same rotation, so flipping one side takes the shorter way round.
    if (u < 0) {
        a = {-a.x, -a.y, -a.z, -a.w};
        u = -u;
    }
    double wa = 1 - t, wb = t;
    // Below this difference the angle is small and dividing by its sine loses accuracy, so the
    // linear weights are kept. At 90 degrees and t = 0.5 both weights are 0.7071. The result may
    // be off unit length; Interpolate normalizes it.
    if (1 - u >= 0.05) {
        const double theta = std::acos(u), st = std::sin(theta);
        wa = std::sin((1 - t) * theta) / st;
        wb = std::sin(t * theta) / st;
    }
    return {wa * a.x + wb * qb.x, wa * a.y + wb * qb.y, wa * a.z + wb * qb.z, wa * a.w + wb * qb.w};
}

void NormalizeQuat(Quat& q) {
    const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // A nearly zero quaternion is left alone, since it has no direction to preserve.
    if (n <= 1e-12 || std::fabs(n - 1.0) <= 1e-12)
        return;
    const double k = 1.0 / std::sqrt(n);
    q = {q.x * k, q.y * k, q.z * k, q.w * k};
}

Mat4 QuatMatrix(const Quat& q) {
    const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Dividing by the squared length makes the result a rotation for a quaternion that is not
    // normalized; a zero one gives the identity.
    const double f = n <= 1e-12 ? 0.0 : 2.0 / n;
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return Mat4{{1 - f * (y * y + z * z), f * (x * y - w * z), f * (x * z + w * y), 0, //
                 f * (x * y + w * z), 1 - f * (x * x + z * z), f * (y * z - w * x), 0, //
                 f * (x * z - w * y), f * (y * z + w * x), 1 - f * (x * x + y * y), 0, //
                 0, 0, 0, 1}};
}

Quat FromTo(Vec3 a, Vec3 b) {
    a = Normalized(a);
    b = Normalized(b);
    const double c = Dot(a, b);
    if (c + 1e-12 >= 1.0)
        return {0, 0, 0, 1};
    // r / 2 is the cosine of half the angle. From x to y the dot product is 0, r is 1.4142 and the
    // result is (0, 0, 0.7071, 0.7071). Opposite vectors make r 0, so PointAt rules them out
    // before calling.
    const double r = std::sqrt(2 * (c + 1));
    const Vec3 x = Cross(a, b);
    return {x.x / r, x.y / r, x.z / r, r / 2};
}

// The arguments read like a matrix product: a turns first, then b.
Quat Product(const Quat& b, const Quat& a) {
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y + b.y * a.w + b.z * a.x - b.x * a.z,
            b.w * a.z + b.z * a.w + b.x * a.y - b.y * a.x, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

bool Interpolate(const Mat4& a, const Mat4& b, double t, Mat4& out) {
    if (!IsFinite(a) || !IsFinite(b))
        return false;
    Pose3D pa, pb;
    // The results are not checked: a matrix that fails to decompose takes part with whatever
    // DecomposePose left in the pose.
    pa.Decompose(a);
    pb.Decompose(b);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    // NaN passes through both comparisons of the clamp, so it needs its own test. out is untouched
    // on every false return.
    if (std::isnan(t))
        return false;
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    Pose3D r;
    r.q = Slerp(pa.q, pb.q, t);
    NormalizeQuat(r.q);
    r.t = {mix(pa.t.x, pb.t.x), mix(pa.t.y, pb.t.y), mix(pa.t.z, pb.t.z)};
    r.s = {mix(pa.s.x, pb.s.x), mix(pa.s.y, pb.s.y), mix(pa.s.z, pb.s.z)};
    r.k = {mix(pa.k.x, pb.k.x), mix(pa.k.y, pb.k.y), mix(pa.k.z, pb.k.z)};
    for (int i = 0; i < 4; ++i)
        r.p[i] = mix(pa.p[i], pb.p[i]);
    out = r.Compose();
    return true;
}

// Turns m so that its own direction at faces the target and up leans towards the top of the
// screen, keeping position, scale and skew. On false m is unchanged; that includes a target less
// than 0.002 from the position.
bool PointAt(Mat4& m, const Vec3& target, const Vec3* atArg, const Vec3* upArg) {
    Vec3 at = atArg ? *atArg : Vec3{0, 0, -1};
    Vec3 up = upArg ? *upArg : Vec3{0, -1, 0};
    Vec3 d = Sub(target, Vec3{m.m[3], m.m[7], m.m[11]});
    if (Dot(d, d) < 4e-6 || Dot(at, at) <= 1e-8 || Dot(up, up) <= 1e-8)
        return false;
    at = Normalized(at);
    up = Normalized(up);
    const double j = Dot(up, at);
    // Removes the part of up that lies along at. For at = (0, 0, -1) and up = (0, -1, 1), what is
    // left points along (0, -1, 0).
    if (std::fabs(j) > 1e-4) {
        up = Sub(up, Mul(at, j));
        if (Dot(up, up) <= 1e-8)
            up = std::fabs(at.y) + 0.002 < 1 ? Vec3{-at.x * at.y, -1 - at.y * at.y, -at.z * at.y}
                                             : Vec3{-at.x * at.z, -at.z * at.y, 1 - at.z * at.z};
    }
    up = Normalized(up);
    d = Normalized(d);

    Pose3D pose;
    // A matrix without a usable pose still supplies its position and column lengths; the old
    // rotation is not needed because it is replaced below.
    if (!pose.Decompose(m)) {
        pose.t = {m.m[3], m.m[7], m.m[11]};
        pose.s = {std::sqrt(m.m[0] * m.m[0] + m.m[4] * m.m[4] + m.m[8] * m.m[8]),
                  std::sqrt(m.m[1] * m.m[1] + m.m[5] * m.m[5] + m.m[9] * m.m[9]),
                  std::sqrt(m.m[2] * m.m[2] + m.m[6] * m.m[6] + m.m[10] * m.m[10])};
        pose.k = {0, 0, 0};
        pose.p[0] = pose.p[1] = pose.p[2] = 0;
        pose.p[3] = 1;
    }
    const Vec3 screenUp{0, -1, 0};
    Mat4 result;
    // The sum nears 0 when d is opposite to at, within about 0.8 degrees, where FromTo would
    // divide by almost nothing.
    if (Dot(d, at) + 1 > 1e-4) {
        Quat q1 = FromTo(at, d);
        Vec3 u = Rotate(up, q1);
        u = Normalized(Sub(u, Mul(d, Dot(u, d))));
        // Both u and w are at right angles to d, so turning u onto w only rolls about the viewing
        // direction. When d is parallel to the screen's up, w vanishes and the roll is skipped.
        const Vec3 w = Normalized(Sub(screenUp, Mul(d, Dot(screenUp, d))));
        if (Dot(w, u) + 1 > 1e-4) {
            if (Dot(u, u) > 1e-8 && Dot(w, w) > 1.4210854715202004e-14) {
                q1 = Product(FromTo(u, w), q1);
                NormalizeQuat(q1);
            }
            pose.q = q1;
            result = pose.Compose();
        } else {
            Mat4 rotation;
            Multiply(rotation, Rotation(-180, d.x, d.y, d.z), QuatMatrix(q1));
            result = FromRotation(m, rotation, pose);
        }
    } else {
        // up is perpendicular to at, so half a turn about it reverses at and leaves up where it
        // was. That is why up itself is compared with w below.
        Mat4 rotation = Rotation(-180, up.x, up.y, up.z);
        const double* r = rotation.m;
        const Vec3 d2 = Normalized({r[0] * at.x + r[1] * at.y + r[2] * at.z, r[4] * at.x + r[5] * at.y + r[6] * at.z,
                                    r[8] * at.x + r[9] * at.y + r[10] * at.z});
        const Vec3 w = Normalized(Sub(screenUp, Mul(d2, Dot(screenUp, d2))));
        if (Dot(w, w) > 1e-8) {
            const Mat4 x = Dot(w, up) + 1 > 1e-4 ? QuatMatrix(FromTo(up, w)) : Rotation(-180, d2.x, d2.y, d2.z);
            Multiply(rotation, x, rotation);
        }
        result = FromRotation(m, rotation, pose);
    }
    if (!IsFinite(result))
        return false;
    // Written only after the finite check, so a failed calculation never reaches the caller's
    // matrix.
    m = result;
    return true;
}

} // namespace Mat4Ops

bool Pose3D::Decompose(const Mat4& M) {
    return Mat4Ops::DecomposePose(*this, M);
}

Mat4 Pose3D::Compose() const {
    return Mat4Ops::ComposePose(*this);
}

} // namespace AS3
} // namespace Rediduduv
