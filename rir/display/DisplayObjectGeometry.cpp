// Display object geometry: matrix access, the script geometry record with its decomposition and
// recomposition (scale, rotation, skew kept from the base matrix), width and height, world matrices.
#include <cmath>
#include <vector>

#include "kernel/log/Log.h"
#include "render/context/tree/TreeNode.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Converts between the degrees kept in the geometry record and the radians that the trigonometry
// and the matrix calls take.
constexpr double kGeomPi = 3.141592653589793;

// Length of the first column, where the matrix sends the unit x axis. A column (0, 2) gives 2,
// which the record holds as 200 percent. The length is not negative, so a mirrored axis shows up
// in the angle or the base matrix instead of in the scale's sign.
double GeomColumnLengthX(const Render::Matrix2x4& m) {
    double a = m.M[0][0], c = m.M[1][0];
    return std::sqrt(a * a + c * c);
}

double GeomColumnLengthY(const Render::Matrix2x4& m) {
    double b = m.M[0][1], d = m.M[1][1];
    return std::sqrt(b * b + d * d);
}

// Direction of the transformed x axis in radians. The y column plays no part, so skew does not
// show here. For a = -1, c = 0 it answers pi, so a horizontal flip decomposes to scale 100 and
// rotation 180.
double GeomAngle(const Render::Matrix2x4& m) {
    return std::atan2(double(m.M[1][0]), double(m.M[0][0]));
}

// Into -180..180 by steps of 360.
// Truncation toward zero, saturated (a float translation may exceed the int32 range).
int32_t GeomTruncateToTwips(float v) {
    // The range checks come before the cast because converting NaN or an out-of-range float to
    // int32 is undefined in C++. The upper limit rounds to 2147483648 as a float, and the next
    // float below it still fits.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return int32_t(-2147483647 - 1);
    return int32_t(v);
}

// floor(pixels x 20) as int32, saturated: positions beyond the twip range have no exact form.
int32_t GeomPixelsToTwips(double pixels) {
    // Floor, not truncation: 1.26 pixels are 25.2 twips and give 25, while -0.01 pixels give -1.
    // NaN would pass both range checks below, so callers must reject it first, as SetX and SetY do
    // through PrepareGeomSetter.
    double twips = std::floor(pixels * 20.0);
    if (twips >= 2147483647.0)
        return 2147483647;
    if (twips <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(twips);
}

// Brings finite degrees into -180..180 with both ends kept: 270 becomes -90, -190 becomes 170, and
// 540 leaves 180, which stays 180. The remainder keeps the input's sign, so one correction of 360
// is enough.
double GeomWrapDegrees(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r > 180.0)
        r -= 360.0;
    else if (r < -180.0)
        r += 360.0;
    return r;
}

} // namespace

// Matrix access.

Render::Matrix2x4 DisplayObjectBase::GetNodeMatrix() const {
    // The indirect record wins over the node when both exist. Reading does not make a node; an
    // object with neither answers the identity.
    if (indirect_)
        return indirect_->matrix.ToMatrix2x4();
    if (renderNode_)
        return renderNode_->GetReadOnlyData()->GetMatrix();
    return Render::Matrix2x4::Identity;
}

Render::Matrix2x4 DisplayObjectBase::GetMatrix() const {
    return GetNodeMatrix();
}

void DisplayObjectBase::StoreMatrix(const Render::Matrix2x4& m) {
    if (indirect_) {
        indirect_->matrix = Render::Matrix3x4(m);
        indirect_->is3D = 0;
        // The matrix lives in the record here, so the node's writable data is requested only to
        // flag a matrix change. A missing node is not created for this.
        if (renderNode_)
            renderNode_->GetWritableData(Render::kChangeMatrix);
        return;
    }
    if (Render::TreeNode* node = GetRenderNode())
        node->SetMatrix(m);
}

void DisplayObjectBase::SetMatrix(const Render::Matrix2x4& m) {
    StoreMatrix(m);
    // Runs after the store so that the update works with the new matrix. StoreMatrix alone leaves
    // this step out.
    UpdateViewAndProjection();
}

Render::Matrix3x4 DisplayObjectBase::GetStoredMatrix3D() const {
    if (indirect_)
        return indirect_->matrix;
    if (renderNode_)
        return renderNode_->GetReadOnlyData()->matrix;
    return Render::Matrix3x4::Identity;
}

Render::Matrix3x4 DisplayObjectBase::GetMatrix3D() const {
    return GetStoredMatrix3D();
}

void DisplayObjectBase::StoreMatrix3D(const Render::Matrix3x4& m) {
    if (indirect_) {
        indirect_->matrix = m;
        indirect_->is3D = 1;
        if (renderNode_)
            renderNode_->GetWritableData(Render::kChangeMatrix);
        return;
    }
    if (Render::TreeNode* node = GetRenderNode())
        node->SetMatrix3D(m);
}

void DisplayObjectBase::SetMatrix3D(const Render::Matrix3x4& m) {
    StoreMatrix3D(m);
    UpdateViewAndProjection();
}

// The record.

void DisplayObjectBase::GetGeomData(GeomData* out) const {
    // Once a record exists it is the answer, even if SetMatrix has changed the matrix since.
    if (geom_) {
        *out = *geom_;
        return;
    }
    // Without a record the 2D values are derived from the matrix: first column (0, 2) gives xScale
    // 200 and rotation 90. The z, zScale, xRotation and yRotation fields are not written, so out
    // should arrive freshly constructed to carry their defaults.
    Render::Matrix2x4 m = GetMatrix();
    out->x = GeomTruncateToTwips(m.Tx());
    out->y = GeomTruncateToTwips(m.Ty());
    out->xScale = GeomColumnLengthX(m) * 100.0;
    out->yScale = GeomColumnLengthY(m) * 100.0;
    out->rotation = GeomAngle(m) * 180.0 / kGeomPi;
    out->baseMatrix = m;
}

// Replaces the record only; the matrix stays as it is until a setter or UpdateMatrixFromGeom
// applies the values.
void DisplayObjectBase::SetGeomData(const GeomData& data) {
    if (GeomData* g = GetOrCreateGeomData())
        *g = data;
}

GeomData* DisplayObjectBase::GetOrCreateGeomData() {
    if (!geom_) {
        // Decomposed before geom_ is assigned, because GetGeomData would otherwise copy the new
        // record instead of reading the matrix. The matrix of this moment becomes baseMatrix, from
        // which later scales and rotations start. The result can be null, so callers check it.
        GeomData decomposed;
        GetGeomData(&decomposed);
        geom_ = new (RdNear, this) GeomData(decomposed);
        if (!geom_)
            Log::LogError(GetLog(), "DisplayObject: cannot allocate the geometry record\n");
    }
    return geom_;
}

void DisplayObjectBase::EnsureGeomData() {
    GetOrCreateGeomData();
}

// Ignores NaN; otherwise script takes the geometry over.
bool DisplayObjectBase::PrepareGeomSetter(double value) {
    if (std::isnan(value))
        return false;
    SetAcceptTimelineMoves(false);
    return true;
}

// A matrix with NaN or infinite entries is dropped and the object keeps its previous one. The
// setters write the record first, so the record can then hold a value the matrix does not show.
void DisplayObjectBase::ApplyMatrixIfFinite(const Render::Matrix2x4& m) {
    if (m.IsFinite())
        SetMatrix(m);
}

// Scale and rotation restart from the base matrix on each change, so skew is kept and rounding
// does not build up over repeated calls. The translation comes from the current matrix, since the
// base still holds the position from when the record was made.
Render::Matrix2x4 DisplayObjectBase::GetBaseWithTranslation(const GeomData& g) const {
    Render::Matrix2x4 current = GetMatrix();
    Render::Matrix2x4 m = g.baseMatrix;
    m.M[0][3] = current.M[0][3];
    m.M[1][3] = current.M[1][3];
    return m;
}

// Script setters, 2D.

void DisplayObjectBase::SetX(double pixels) {
    if (!PrepareGeomSetter(pixels))
        return;
    if (std::isinf(pixels))
        pixels = 0.0;
    // The stored position is whole twips, so 1.26 pixels read back as 1.25. Infinity has already
    // become 0.
    int32_t x = GeomPixelsToTwips(pixels);
    if (GeomData* g = GetOrCreateGeomData())
        g->x = x;
    Render::Matrix2x4 m = GetMatrix();
    m.M[0][3] = float(x);
    ApplyMatrixIfFinite(m);
}

void DisplayObjectBase::SetY(double pixels) {
    if (!PrepareGeomSetter(pixels))
        return;
    if (std::isinf(pixels))
        pixels = 0.0;
    int32_t y = GeomPixelsToTwips(pixels);
    if (GeomData* g = GetOrCreateGeomData())
        g->y = y;
    Render::Matrix2x4 m = GetMatrix();
    m.M[1][3] = float(y);
    ApplyMatrixIfFinite(m);
}

void DisplayObjectBase::SetXScale(double percent) {
    if (std::isinf(percent) || !PrepareGeomSetter(percent))
        return;
    GeomData* g = GetOrCreateGeomData();
    if (!g)
        return;
    g->xScale = percent;
    // A 3D node is rebuilt from the whole record, which is why the new percentage is stored before
    // this branch.
    if (renderNode_ && renderNode_->GetReadOnlyData()->Is3D()) {
        UpdateMatrixFromGeom();
        return;
    }
    Render::Matrix2x4 m = GetBaseWithTranslation(*g);
    // The factor is relative to the base column: with a base length of 2 (200 percent), a request
    // for 50 gives 50 / 200 = 0.25 and a final length of 0.5. A zero-length column cannot be
    // scaled up, so it takes factor 0 with divisor 1 instead of dividing by zero. The record keeps
    // the requested percentage.
    double gl = GeomColumnLengthX(g->baseMatrix);
    if (gl == 0.0 || percent > 1e16) {
        percent = 0.0;
        gl = 1.0;
    }
    double l = GeomColumnLengthY(g->baseMatrix);
    // Only the turn still missing from the base is applied: a recorded rotation of 90 over a base
    // angle of 30 adds 60 degrees.
    double angle = g->rotation * kGeomPi / 180.0 - GeomAngle(g->baseMatrix);
    m.AppendScaleRotate(float(percent / (gl * 100.0)), float(g->yScale / (l * 100.0)), float(angle));
    ApplyMatrixIfFinite(m);
}

void DisplayObjectBase::SetYScale(double percent) {
    if (std::isinf(percent) || !PrepareGeomSetter(percent))
        return;
    GeomData* g = GetOrCreateGeomData();
    if (!g)
        return;
    g->yScale = percent;
    if (renderNode_ && renderNode_->GetReadOnlyData()->Is3D()) {
        UpdateMatrixFromGeom();
        return;
    }
    Render::Matrix2x4 m = GetBaseWithTranslation(*g);
    double f = GeomColumnLengthY(g->baseMatrix);
    // Same guard as in SetXScale, for the y column: a collapsed base or a huge percentage yields
    // factor 0, while the record keeps the request.
    if (f == 0.0 || percent > 1e16) {
        percent = 0.0;
        f = 1.0;
    }
    double gl = GeomColumnLengthX(g->baseMatrix);
    double angle = g->rotation * kGeomPi / 180.0 - GeomAngle(g->baseMatrix);
    m.AppendScaleRotate(float(g->xScale / (gl * 100.0)), float(percent / (f * 100.0)), float(angle));
    ApplyMatrixIfFinite(m);
}

void DisplayObjectBase::SetRotation(double degrees) {
    if (!PrepareGeomSetter(degrees))
        return;
    GeomData* g = GetOrCreateGeomData();
    if (!g)
        return;
    double r = GeomWrapDegrees(degrees);
    // For ActionScript 2 the record holds the wrapped angle, otherwise the angle as given. The 2D
    // matrix uses the wrapped one either way: 450 may read back as 450 but turns the object by 90.
    g->rotation = (movie_ && movie_->GetAVMVersion() == 1) ? r : degrees;
    if (renderNode_ && renderNode_->GetReadOnlyData()->Is3D()) {
        UpdateMatrixFromGeom();
        return;
    }
    Render::Matrix2x4 m = GetBaseWithTranslation(*g);
    float angle = float(r * kGeomPi / 180.0 - GeomAngle(g->baseMatrix));
    m.AppendScaleRotate(float(g->xScale / (GeomColumnLengthX(g->baseMatrix) * 100.0)),
                        float(g->yScale / (GeomColumnLengthY(g->baseMatrix) * 100.0)), angle);
    ApplyMatrixIfFinite(m);
}

void DisplayObjectBase::SetWidthOrHeight(double pixels, bool width) {
    // Negative infinity is ignored like NaN, whereas positive infinity counts as zero size below.
    // PrepareGeomSetter tests only for NaN, so it is not used here.
    if (std::isnan(pixels) || (std::isinf(pixels) && pixels < 0.0))
        return;
    SetAcceptTimelineMoves(false);
    if (std::isinf(pixels))
        pixels = 0.0;
    GeomData* g = GetOrCreateGeomData();
    if (!g)
        return;
    // The size is measured with the base matrix turned to the recorded rotation, before the
    // recorded scales are applied. The result is therefore a scale relative to the base and does
    // not depend on the current one.
    Render::Matrix2x4 m = GetBaseWithTranslation(*g);
    double angle = g->rotation * kGeomPi / 180.0 - GeomAngle(m);
    Render::Matrix2x4 m2 = m;
    m2.AppendRotation(float(angle));
    Render::RectF bounds = GetBounds(m2);
    double extent = width ? bounds.Width() : bounds.Height();
    double t = width ? GeomColumnLengthX(m) : GeomColumnLengthY(m);
    double other = width ? GeomColumnLengthY(m) : GeomColumnLengthX(m);
    // Pixels become twips and are compared with the measured extent: 50 pixels over 2000 twips is
    // 0.5, so a base column of length 2 gets 0.5 x 2 x 100 = 100 percent. An extent of practically
    // zero gives scale 0 instead of a division by zero.
    double scale = (std::fabs(extent) > 1e-6 ? pixels * 20.0 / extent : 0.0) * t * 100.0;
    if (t == 0.0) {
        scale = 0.0;
        t = 1.0;
    }
    if (width)
        g->xScale = scale;
    else
        g->yScale = scale;
    double otherScale = width ? g->yScale : g->xScale;
    float own = float(std::fabs(scale / (t * 100.0)));
    float rest = float(std::fabs(otherScale / (other * 100.0)));
    if (width)
        m.AppendScaleRotate(own, rest, float(angle));
    else
        m.AppendScaleRotate(rest, own, float(angle));
    // The matrix above was built from absolute factors, so the record drops its signs too. Setting
    // a width or height thus clears negative scales on both axes.
    g->xScale = std::fabs(g->xScale);
    g->yScale = std::fabs(g->yScale);
    ApplyMatrixIfFinite(m);
}

void DisplayObjectBase::SetWidth(double pixels) {
    SetWidthOrHeight(pixels, true);
}

void DisplayObjectBase::SetHeight(double pixels) {
    SetWidthOrHeight(pixels, false);
}

// Script setters, 3D properties.

void DisplayObjectBase::SetZ(double z) {
    if (!PrepareGeomSetter(z))
        return;
    if (std::isinf(z))
        z = 0.0;
    // z is stored as given, without the twip conversion of x and y. The matrix is rebuilt through
    // the 3D path even when z is 0.
    if (GeomData* g = GetOrCreateGeomData()) {
        g->z = z;
        UpdateMatrixFromGeom();
    }
}

void DisplayObjectBase::SetZScale(double percent) {
    if (std::isinf(percent) || !PrepareGeomSetter(percent))
        return;
    if (GeomData* g = GetOrCreateGeomData()) {
        g->zScale = percent;
        UpdateMatrixFromGeom();
    }
}

void DisplayObjectBase::SetXRotation(double degrees) {
    if (!PrepareGeomSetter(degrees))
        return;
    if (GeomData* g = GetOrCreateGeomData()) {
        g->xRotation = (movie_ && movie_->GetAVMVersion() == 1) ? GeomWrapDegrees(degrees) : degrees;
        UpdateMatrixFromGeom();
    }
}

void DisplayObjectBase::SetYRotation(double degrees) {
    if (!PrepareGeomSetter(degrees))
        return;
    if (GeomData* g = GetOrCreateGeomData()) {
        g->yRotation = (movie_ && movie_->GetAVMVersion() == 1) ? GeomWrapDegrees(degrees) : degrees;
        UpdateMatrixFromGeom();
    }
}

// Composes scale, then the x, y and z rotations, then the translation. The order matters because
// rotations do not commute. baseMatrix is not used, so skew held there does not reach the 3D
// matrix.
void DisplayObjectBase::UpdateMatrixFromGeom() {
    GeomData g;
    GetGeomData(&g);
    using Render::Matrix3x4;
    Matrix3x4 s(float(g.xScale / 100.0), 0, 0, 0, 0, float(g.yScale / 100.0), 0, 0, 0, 0,
                float(g.zScale / 100.0), 0);
    Matrix3x4 m = s;
    float ax = float(g.xRotation * kGeomPi / 180.0);
    if (ax != 0.0f) {
        float c = std::cos(ax), sn = std::sin(ax);
        m.Append(Matrix3x4(1, 0, 0, 0, 0, c, -sn, 0, 0, sn, c, 0));
    }
    float ay = float(g.yRotation * kGeomPi / 180.0);
    if (ay != 0.0f) {
        float c = std::cos(ay), sn = std::sin(ay);
        m.Append(Matrix3x4(c, 0, sn, 0, 0, 1, 0, 0, -sn, 0, c, 0));
    }
    float az = float(g.rotation * kGeomPi / 180.0);
    if (az != 0.0f) {
        float c = std::cos(az), sn = std::sin(az);
        m.Append(Matrix3x4(c, -sn, 0, 0, sn, c, 0, 0, 0, 0, 1, 0));
    }
    // Added after the rotations so that the position itself is not rotated. x and y are twips, z
    // is the unconverted value.
    m.M[0][3] += float(g.x);
    m.M[1][3] += float(g.y);
    m.M[2][3] += float(g.z);
    if (m.IsFinite())
        SetMatrix3D(m);
}

// Script getters.

double DisplayObjectBase::GetX() const {
    GeomData g;
    GetGeomData(&g);
    // Twenty twips make a pixel: 25 twips read as 1.25. The getters work on a local copy and do
    // not create a record.
    return g.x * 0.05;
}

double DisplayObjectBase::GetY() const {
    GeomData g;
    GetGeomData(&g);
    return g.y * 0.05;
}

double DisplayObjectBase::GetZ() const {
    GeomData g;
    GetGeomData(&g);
    return g.z;
}

double DisplayObjectBase::GetXScale() const {
    GeomData g;
    GetGeomData(&g);
    return g.xScale;
}

double DisplayObjectBase::GetYScale() const {
    GeomData g;
    GetGeomData(&g);
    return g.yScale;
}

double DisplayObjectBase::GetZScale() const {
    GeomData g;
    GetGeomData(&g);
    return g.zScale;
}

double DisplayObjectBase::GetRotation() const {
    GeomData g;
    GetGeomData(&g);
    return g.rotation;
}

double DisplayObjectBase::GetXRotation() const {
    GeomData g;
    GetGeomData(&g);
    return g.xRotation;
}

double DisplayObjectBase::GetYRotation() const {
    GeomData g;
    GetGeomData(&g);
    return g.yRotation;
}

double DisplayObjectBase::GetWidth() const {
    Render::RectF r = (renderNode_ && renderNode_->GetReadOnlyData()->Is3D()) ? GetProjectedBounds()
                                                                              : GetBounds(GetMatrix());
    // Rounded to the nearest whole twip before conversion, so 1999.6 twips read as 100 pixels. A
    // 3D object is measured by its projected bounds.
    return std::floor(double(r.Width()) + 0.5) * 0.05;
}

double DisplayObjectBase::GetHeight() const {
    Render::RectF r = (renderNode_ && renderNode_->GetReadOnlyData()->Is3D()) ? GetProjectedBounds()
                                                                              : GetBounds(GetMatrix());
    return std::floor(double(r.Height()) + 0.5) * 0.05;
}

// World matrices.

namespace {

// The parent chain from object to the top, in a list kept between walks. A matrix read during a
// walk may start one of its own: it works above the first's entries and takes them off again.
struct ParentChain {
    static std::vector<const DisplayObjectBase*>& List() {
        // One list per thread, kept for its capacity so that repeated walks seldom allocate.
        static thread_local std::vector<const DisplayObjectBase*> list;
        return list;
    }
    // base is taken before the pushes and marks where this walk begins. Entries are reached by
    // index from it, because a nested walk may grow the vector and move its storage.
    explicit ParentChain(const DisplayObjectBase* object) : base(List().size()) {
        for (const DisplayObjectBase* o = object; o; o = o->GetParent())
            List().push_back(o);
    }
    // Cuts the list back to where this walk began. This relies on chains ending in reverse order
    // of creation, which holds while they are local variables.
    ~ParentChain() { List().resize(base); }
    size_t Count() const { return List().size() - base; }
    // 0: the object, Count() - 1: the top.
    const DisplayObjectBase* At(size_t i) const { return List()[base + i]; }
    size_t base;
};

} // namespace

// Each level's matrix prepended from the top down, as a call per level would, without one.
void DisplayObjectBase::GetWorldMatrix(Render::Matrix2x4* out) const {
    const ParentChain chain(this);
    // The chain holds at least the object itself, so Count() - 1 cannot wrap below zero.
    size_t i = chain.Count() - 1;
    *out = chain.At(i)->GetWorldStepMatrix();
    while (i-- > 0)
        out->Prepend(chain.At(i)->GetWorldStepMatrix());
}

void DisplayObjectBase::GetMatrixToRoot(Render::Matrix2x4* out) const {
    const ParentChain chain(this);
    *out = Render::Matrix2x4::Identity;
    // The decrement in the condition skips the top entry, so the root's own matrix is left out,
    // unlike in GetWorldMatrix. An object without parent gets the identity.
    for (size_t i = chain.Count() - 1; i-- > 0;)
        out->Prepend(chain.At(i)->GetMatrix());
}

// The same walk as GetWorldMatrix with the 3D matrices, top level included; each level's matrix
// comes from the virtual GetMatrix3D, not from GetWorldStepMatrix.
void DisplayObjectBase::GetWorldMatrix3D(Render::Matrix3x4* out) const {
    const ParentChain chain(this);
    size_t i = chain.Count() - 1;
    *out = chain.At(i)->GetMatrix3D();
    while (i-- > 0)
        out->Prepend(chain.At(i)->GetMatrix3D());
}

} // namespace RIr
} // namespace Rediduduv
