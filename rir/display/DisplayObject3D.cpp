// Display object 3D: perspective settings, view and projection matrices (own or inherited),
// local/global conversion through the projection and the pick-ray unprojection.
#include <cmath>

#include "kernel/log/Log.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeNode.h"
#include "rir/display/DisplayObject.h"

namespace Rediduduv {
namespace RIr {

namespace {

// A missing node counts as 2D, so callers may pass a node that has not been made yet.
bool ThreeDNodeIs3D(const Render::TreeNode* node) {
    return node && node->GetReadOnlyData()->Is3D();
}

bool ThreeDNodeHasFlag(const Render::TreeNode* node, uint16_t flag) {
    return node && (node->GetReadOnlyData()->flags & flag) != 0;
}

// On false out is left untouched, so callers choose their own default; the conversions below use
// the identity.
bool ThreeDNodeProjection(const Render::TreeNode* node, Render::Matrix4x4* out) {
    if (!node)
        return false;
    const Render::NodeState* s = node->GetState(Render::kStateProjectionMatrix);
    if (!s)
        return false;
    *out = Render::FromStateValue<Render::ProjectionMatrixState>(s->value)->matrix;
    return true;
}

bool ThreeDNodeView(const Render::TreeNode* node, Render::Matrix3x4* out) {
    if (!node)
        return false;
    const Render::NodeState* s = node->GetState(Render::kStateViewMatrix);
    if (!s)
        return false;
    *out = Render::FromStateValue<Render::ViewMatrixState>(s->value)->matrix;
    return true;
}

// Infinity counts as 0; NaN is filtered by the callers.
double ThreeDFiniteOrZero(double v) {
    // In the field of view and the focal length 0 means "not set", so setting infinity is the same
    // as taking the setting away.
    return std::isinf(v) ? 0.0 : v;
}

} // namespace

// The record is made on the first write. Its mere presence counts as having own settings, both for
// ParentBlocksViewProjection and for GetViewMatrix3D, so read-only code must test geom3D_ instead
// of calling this.
Geom3DData* DisplayObjectBase::GetOrCreateGeom3DData() {
    if (!geom3D_) {
        geom3D_ = new (RdNear, this) Geom3DData();
        if (!geom3D_)
            Log::LogError(GetLog(), "DisplayObject: cannot allocate the 3D record\n");
    }
    return geom3D_;
}

bool DisplayObjectBase::Is3D() const {
    return ThreeDNodeIs3D(renderNode_);
}

// Perspective properties.

void DisplayObjectBase::SetFieldOfView(double degrees) {
    // NaN is turned away before the record is made, so a bad value does not give the object
    // settings of its own.
    if (std::isnan(degrees))
        return;
    degrees = ThreeDFiniteOrZero(degrees);
    Geom3DData* d = GetOrCreateGeom3DData();
    // An unchanged value stops here and saves rebuilding both matrices.
    if (!d || d->fieldOfView == degrees)
        return;
    d->fieldOfView = degrees;
    UpdateOwnViewAndProjection();
}

double DisplayObjectBase::GetFieldOfView() const {
    return geom3D_ ? geom3D_->fieldOfView : 0.0;
}

void DisplayObjectBase::SetFocalLength(double value) {
    if (std::isnan(value))
        return;
    value = ThreeDFiniteOrZero(value);
    Geom3DData* d = GetOrCreateGeom3DData();
    if (!d || d->focalLength == value)
        return;
    d->focalLength = value;
    UpdateOwnViewAndProjection();
}

double DisplayObjectBase::GetFocalLength() const {
    return geom3D_ ? geom3D_->focalLength : 0.0;
}

void DisplayObjectBase::SetProjectionCenter(const Render::PointF& center) {
    if (std::isnan(center.x) || std::isnan(center.y))
        return;
    Geom3DData* d = GetOrCreateGeom3DData();
    // A stored NaN is unequal to every number, so the first real centre always gets past this
    // test.
    if (!d || (d->projectionCenterX == center.x && d->projectionCenterY == center.y))
        return;
    d->projectionCenterX = center.x;
    d->projectionCenterY = center.y;
    // Has no visible effect while field of view and focal length are both 0; the centre is then
    // only stored, and used once one of them is set.
    UpdateOwnViewAndProjection();
}

Render::PointF DisplayObjectBase::GetProjectionCenter() const {
    // A stored NaN, which makes the matrices use the middle of the frame, is handed out as it is.
    return geom3D_ ? Render::PointF(geom3D_->projectionCenterX, geom3D_->projectionCenterY)
                   : Render::PointF();
}

// Clears the node's state only. The settings in the record stay, so the next update can put a
// projection back.
void DisplayObjectBase::ClearProjectionMatrix3D() {
    if (Render::TreeNode* node = GetRenderNode())
        node->ClearProjectionMatrix3D();
}

void DisplayObjectBase::ClearViewMatrix3D() {
    if (Render::TreeNode* node = GetRenderNode())
        node->ClearViewMatrix3D();
}

// View and projection.

void DisplayObjectBase::UpdateViewAndProjection() {
    UpdateOwnViewAndProjection();
}

// Builds both matrices from the record and hands them to the setters. When a precondition fails it
// returns early and the node keeps the matrices it has.
void DisplayObjectBase::UpdateOwnViewAndProjection() {
    if (!movie_ || !geom3D_)
        return;
    if (geom3D_->fieldOfView == 0.0 && geom3D_->focalLength == 0.0)
        return;
    Render::RectF frame = movie_->GetVisibleFrameRect();
    // Only a frame with neither width nor height is refused.
    if (frame.Width() == 0.0f && frame.Height() == 0.0f)
        return;
    float cx, cy;
    // A centre that is not set falls back to the middle of the visible frame: x from 0 to 11000
    // gives 5500.
    if (std::isnan(geom3D_->projectionCenterX) || std::isnan(geom3D_->projectionCenterY)) {
        cx = (frame.x1 + frame.x2) / 2;
        cy = (frame.y1 + frame.y2) / 2;
    } else {
        cx = geom3D_->projectionCenterX;
        cy = geom3D_->projectionCenterY;
        const Geom3DData* parent3D = parent_ ? parent_->geom3D_ : nullptr;
        bool parentCentre =
            parent3D && !std::isnan(parent3D->projectionCenterX) && !std::isnan(parent3D->projectionCenterY);
        // A centre of the object's own is given in its local space and moved to the stage by the
        // world matrix. The exception is a 3D object whose parent has no centre set: its values
        // are used as they stand.
        if (geom_ && (!ThreeDNodeIs3D(renderNode_) || parentCentre)) {
            Render::Matrix2x4 world;
            GetWorldMatrix(&world);
            Render::PointF p = world.Transform(Render::PointF(cx, cy));
            cx = p.x;
            cy = p.y;
        }
    }
    // With only a focal length set, the field of view falls back to 55 degrees. A focal length
    // that is not set is passed on as 0.
    float fov = geom3D_->fieldOfView == 0.0 ? 55.0f : float(geom3D_->fieldOfView);
    float focal = float(geom3D_->focalLength);
    Render::Matrix3x4 view;
    Render::Matrix4x4 projection;
    movie_->MakeViewAndProjection(&view, &projection, frame, cx, cy, fov, focal, false);
    SetViewMatrix3D(view);
    SetProjectionMatrix3D(projection);
}

// A 3D parent without its own settings keeps the child from taking one until it has its own.
bool DisplayObjectBase::ParentBlocksViewProjection(uint16_t nodeFlag) const {
    // All three conditions must hold. A child that already has a matrix of this kind on its node
    // can therefore still replace it.
    return parent_ && ThreeDNodeIs3D(parent_->renderNode_) && !parent_->geom3D_ &&
           !ThreeDNodeHasFlag(renderNode_, nodeFlag);
}

void DisplayObjectBase::SetProjectionMatrix3D(const Render::Matrix4x4& m) {
    if (ParentBlocksViewProjection(Render::kNodeHasProjectionMatrix))
        return;
    if (Render::TreeNode* node = GetRenderNode())
        node->SetProjectionMatrix3D(m);
    // The level 0 object's projection also goes to the movie's root node. GetProjectionMatrix3D
    // falls back to that node, so objects with no projection in their own chain still find one.
    if (movie_ && movie_->GetLevel0Object() == this) {
        if (Render::TreeNode* root = movie_->GetRootTreeNode())
            root->SetProjectionMatrix3D(m);
        if (Render::TreeNode* levels = movie_->GetLevelsContainerNode())
            levels->SetProjectionMatrix3D(m);
    }
}

void DisplayObjectBase::SetViewMatrix3D(const Render::Matrix3x4& m) {
    if (ParentBlocksViewProjection(Render::kNodeHasViewMatrix))
        return;
    // Made even when the caller never set a perspective property, so from here on the object
    // counts as having settings of its own.
    Geom3DData* d = GetOrCreateGeom3DData();
    if (!d)
        return;
    // The record keeps the plain matrix, while the node gets the one with the viewport scale
    // below. Without a movie only the record is written.
    d->viewMatrix = m;
    if (!movie_)
        return;
    Render::RectF frame = movie_->GetVisibleFrameRect();
    float w = 0, h = 0;
    movie_->GetViewportSize(&w, &h);
    Render::Matrix3x4 stage = m;
    // V x T(left, top) x S(frame / viewport): viewport pixels into the stage first.
    if (w != 0.0f && h != 0.0f) {
        // A frame 11000 twips wide from x = 0 on a viewport of 550 pixels gives a factor of 20, so
        // pixel 275 becomes 5500. A viewport side of 0 skips this step and with it a division by
        // zero.
        Render::Matrix3x4 ts(frame.Width() / w, 0, 0, frame.x1, 0, frame.Height() / h, 0, frame.y1, 0, 0, 1,
                             0);
        stage.Prepend(ts);
    }
    if (Render::TreeNode* node = GetRenderNode())
        node->SetViewMatrix3D(stage);
    if (movie_->GetLevel0Object() == this) {
        if (Render::TreeNode* root = movie_->GetRootTreeNode())
            root->SetViewMatrix3D(stage);
        if (Render::TreeNode* levels = movie_->GetLevelsContainerNode())
            levels->SetViewMatrix3D(stage);
    }
}

bool DisplayObjectBase::GetProjectionMatrix3D(Render::Matrix4x4* out, bool inherit) const {
    // Inherited: the nearest object up the parents that has one, else the movie's root node.
    for (const DisplayObjectBase* o = this;; o = o->parent_) {
        if (ThreeDNodeProjection(o->renderNode_, out))
            return true;
        // Without inherit only the object's own node counts; the movie's root is not asked either.
        if (!inherit)
            return false;
        if (!o->parent_)
            return o->movie_ && ThreeDNodeProjection(o->movie_->GetRootTreeNode(), out);
    }
}

bool DisplayObjectBase::GetViewMatrix3D(Render::Matrix3x4* out, bool inherit) const {
    for (const DisplayObjectBase* o = this;; o = o->parent_) {
        if (ThreeDNodeHasFlag(o->renderNode_, Render::kNodeHasViewMatrix)) {
            // The record is preferred because it holds the view matrix without the viewport scale,
            // which LocalToGlobal applies itself. A node with the flag but no record answers from
            // its state.
            if (o->geom3D_) {
                *out = o->geom3D_->viewMatrix;
                return true;
            }
            return ThreeDNodeView(o->renderNode_, out);
        }
        if (!inherit)
            return false;
        if (!o->parent_)
            return o->movie_ && ThreeDNodeView(o->movie_->GetRootTreeNode(), out);
    }
}

// One 3D node on the way up is enough: a flat child of a 3D parent must still be converted through
// the projection.
bool DisplayObjectBase::IsIn3DChain(bool includeAncestors) const {
    if (ThreeDNodeIs3D(renderNode_))
        return true;
    if (includeAncestors)
        for (const DisplayObjectBase* p = parent_; p; p = p->parent_)
            if (ThreeDNodeIs3D(p->renderNode_))
                return true;
    return false;
}

void DisplayObjectBase::ResetTo2D(bool includeAncestors) {
    // Ancestors are reset first, from the top down, because the update at the end may read the
    // world matrix, which should already be flat above this object.
    if (includeAncestors && parent_)
        parent_->ResetTo2D(true);
    SetGeomData(GeomData());
    if (Render::TreeNode* node = GetRenderNode())
        node->ClearMatrix3D();
    // The perspective settings survive the reset, so the matrices are rebuilt for the object's
    // flat placement.
    UpdateViewAndProjection();
}

Render::RectF DisplayObjectBase::GetProjectedBounds() const {
    // Two opposite corners of the local bounds go out to the stage and from there into the
    // parent's space. Without a display object as parent the result stays in stage coordinates.
    Render::RectF local = GetBounds(Render::Matrix2x4::Identity);
    if (!IsDisplayObject())
        return local;
    // Conversions write only the movie's scratch record, not this object.
    auto* self = const_cast<DisplayObject*>(static_cast<const DisplayObject*>(this));
    Render::PointF a, b;
    self->LocalToGlobal(&a, local.x1, local.y1, 0.0f);
    self->LocalToGlobal(&b, local.x2, local.y2, 0.0f);
    if (parent_ && parent_->IsDisplayObject()) {
        auto* parent = static_cast<DisplayObject*>(parent_);
        // Copies keep the input apart from the output, which the call takes by reference and by
        // pointer.
        Render::PointF pa = a, pb = b;
        parent->TransformPointToLocal(&a, pa, false, nullptr);
        parent->TransformPointToLocal(&b, pb, false, nullptr);
    }
    return Render::RectF(a.x, a.y, b.x, b.y);
}

// Matrix inverse by cofactors.
void DisplayObjectBase::SetInverse4x4(Render::Matrix4x4* out, const Render::Matrix4x4& mm) {
    // The matrix is read as 16 floats row by row, so m[4 * row + column]. All cofactors go into a
    // local array first, which lets out be the same matrix as the input.
    const float* m = &mm.M[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row times the first column of the cofactor result. For a diagonal of 2, 4, 5, 1
    // inv[0] is 20 and det is 40, so the first element becomes 20 / 40 = 0.5.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A matrix without an inverse gets the negated translation instead, which keeps the result
    // free of a division by zero. A translation of (3, 4, 5) becomes (-3, -4, -5).
    if (det == 0.0f) {
        *out =
            Render::Matrix4x4(1, 0, 0, -mm.M[0][3], 0, 1, 0, -mm.M[1][3], 0, 0, 1, -mm.M[2][3], 0, 0, 0, 1);
        return;
    }
    float r = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        (&out->M[0][0])[i] = inv[i] * r;
}

// Turns the stored pick coordinates into a ray in the object's local space and returns the point
// where it meets the plane z = 0. Projection, view, world and pick coordinates must be in the
// record beforehand.
void UnprojectionRecord::Unproject(float out[3]) {
    // With no pick stored out keeps what the caller put there, which serves as the fallback.
    if (pickX == kNotSet || pickY == kNotSet)
        return;
    DisplayObjectBase::SetInverse4x4(&inverseProjection, projection);
    Render::Matrix3x4 vw;
    // The inverse of view times world leads from view space straight back to the object's local
    // space.
    vw.SetProduct(view, world);
    Render::Matrix4x4 invVW;
    DisplayObjectBase::SetInverse4x4(&invVW, Render::Matrix4x4(vw));

    float pts[2][3];
    // Two view depths give two points on the ray. Only the line through them matters for the
    // result.
    const float depths[2] = {-0.5f, -100.0f};
    for (int k = 0; k < 2; ++k) {
        float d = depths[k];
        // Row 3 gives the clip-space w at this depth, from its z and constant terms alone.
        // Multiplying the pick x and y by it undoes the perspective division: 0.5 at w = 100 is
        // 50.
        float w = projection.M[3][2] * d + projection.M[3][3];
        float z = projection.M[2][2] * d + projection.M[2][3];
        float v[4] = {pickX * w, pickY * w, z * w, w};
        float r[4];
        for (int i = 0; i < 4; ++i) {
            const float* row = inverseProjection.M[i];
            r[i] = row[0] * v[0] + row[1] * v[1] + row[2] * v[2] + row[3] * v[3];
        }
        float viewPoint[3] = {r[0] * r[3], r[1] * r[3], r[2] * r[3]};
        for (int i = 0; i < 3; ++i)
            pts[k][i] = invVW.M[i][0] * viewPoint[0] + invVW.M[i][1] * viewPoint[1] +
                        invVW.M[i][2] * viewPoint[2] + invVW.M[i][3];
    }
    float dz = pts[1][2] - pts[0][2];
    // Where the line crosses z = 0: from z = 10 to z = -30, dz is -40 and t is 0.25, and 10 + 0.25
    // * -40 = 0. A ray parallel to the plane takes the first point.
    float t = dz == 0.0f ? 0.0f : -(pts[0][2] / dz);
    for (int i = 0; i < 3; ++i)
        out[i] = pts[0][i] + t * (pts[1][i] - pts[0][i]);
    resultX = out[0];
    resultY = out[1];
}

// Conversions.

void DisplayObject::LocalToGlobal(Render::PointF* out, float x, float y, float z) {
    // With nothing 3D in the chain the world matrix is enough and z is ignored.
    if (!IsIn3DChain(true)) {
        Render::Matrix2x4 world;
        GetWorldMatrix(&world);
        *out = world.Transform(Render::PointF(x, y));
        return;
    }
    // The projection needs the movie's viewport, so without a movie out stays as it was.
    if (!movie_)
        return;
    Render::Matrix4x4 p;
    if (!GetProjectionMatrix3D(&p, true))
        p = Render::Matrix4x4::Identity;
    Render::Matrix3x4 v;
    if (!GetViewMatrix3D(&v, true))
        v = Render::Matrix3x4::Identity;
    Render::Matrix3x4 w;
    GetWorldMatrix3D(&w);
    Render::Matrix3x4 vw;
    vw.SetProduct(v, w);
    Render::Matrix4x4 m;
    // Projection times view times world: a local point goes through the world matrix first and
    // ends in clip space.
    m.MultiplyByMatrix3x4(p, vw);
    float c[4];
    m.Transform(x, y, z, c);
    float width = 0, height = 0;
    movie_->GetViewportSize(&width, &height);
    // After the division by w, -1 to 1 spans the viewport: x = 0 on 550 pixels is 275. Clip y
    // points up and stage y down, hence the 1 - y, which puts y = 1 at the top.
    float sx = (c[0] / c[3] + 1.0f) * width * 0.5f;
    float sy = (1.0f - c[1] / c[3]) * height * 0.5f;
    Render::PointF scale(1, 1), offset;
    // Takes viewport pixels to stage pixels; the factor 20 below makes them twips. With scale 1
    // and no offset, 275 pixels become 5500.
    movie_->GetViewTransform(&scale, &offset);
    *out = Render::PointF((sx * scale.x + offset.x) * 20.0f, (sy * scale.y + offset.y) * 20.0f);
}

void DisplayObject::SetPickCoordinates(const Render::PointF& stagePoint) {
    UnprojectionRecord* record = movie_ ? movie_->GetUnprojectionRecord() : nullptr;
    if (!record)
        return;
    Render::RectF frame = movie_->GetVisibleFrameRect();
    Render::PointF scale(1, 1), offset;
    movie_->GetViewTransform(&scale, &offset);
    // On a frame 11000 twips wide with no offset, x = 5500 gives 0 and x = 11000 gives 1. The
    // offset is in pixels, so it is multiplied by 20 first.
    record->pickX = (stagePoint.x - 20.0f * offset.x) / frame.Width() * 2.0f - 1.0f;
    // Negated because stage y grows downwards: y = 0, the top, gives 1.
    record->pickY = -((stagePoint.y - 20.0f * offset.y) / frame.Height() * 2.0f - 1.0f);
}

void DisplayObject::GlobalToLocal(Render::PointF* out, const Render::PointF& stagePoint) {
    if (!movie_)
        return;
    // Must come before the conversion: on the 3D path the ray is built from these coordinates and
    // not from stagePoint.
    SetPickCoordinates(stagePoint);
    TransformPointToLocal(out, stagePoint, false, nullptr);
}

void DisplayObject::GlobalToLocal3D(float out[3], const Render::PointF& stagePoint) {
    // The caller's x and y go in as the fallback that remains when no conversion is possible. The
    // z that comes back is always 0, as the point lies in the object's own plane.
    Render::PointF p(out[0], out[1]);
    GlobalToLocal(&p, stagePoint);
    out[0] = p.x;
    out[1] = p.y;
    out[2] = 0.0f;
}

// Takes one of three ways: the inverse of the object's own matrix for a point in its parent's
// space, the inverse world matrix when the whole chain is flat, or the pick ray. The last does not
// read point, so SetPickCoordinates must have run for it.
void DisplayObject::TransformPointToLocal(Render::PointF* out, const Render::PointF& point, bool own,
                                          const Render::Matrix2x4* m) {
    if (own && !ThreeDNodeIs3D(renderNode_)) { // the own node, not the children containers ask
        *out = (m ? *m : GetMatrix()).TransformByInverse(point);
        return;
    }
    if (!own && !IsIn3DChain(true)) {
        Render::Matrix2x4 world;
        GetWorldMatrix(&world);
        *out = world.TransformByInverse(point);
        return;
    }
    UnprojectionRecord* record = movie_ ? movie_->GetUnprojectionRecord() : nullptr;
    if (!record)
        return;
    Render::Matrix3x4 w;
    // The record is shared by the whole movie and holds the last conversion's values, so world,
    // view and projection are all filled again for this object.
    GetWorldMatrix3D(&w);
    // Missing matrices count as the identity rather than whatever the last conversion left.
    if (!GetProjectionMatrix3D(&record->projection, true))
        record->projection = Render::Matrix4x4::Identity;
    if (!GetViewMatrix3D(&record->view, true))
        record->view = Render::Matrix3x4::Identity;
    record->world = w;
    // Starts from the current out, which Unproject leaves alone when no pick is stored.
    float r[3] = {out->x, out->y, 0.0f};
    record->Unproject(r);
    *out = Render::PointF(r[0], r[1]);
}

double DisplayObject::GetMouseCoordinate(bool y) const {
    // Without a movie there is no mouse, and the answer is NaN rather than a position that looks
    // real.
    if (!movie_)
        return std::numeric_limits<double>::quiet_NaN();
    auto* self = const_cast<DisplayObject*>(this);
    Render::PointF mouse = movie_->GetMousePosition(0);
    self->SetPickCoordinates(mouse);
    Render::PointF local;
    self->TransformPointToLocal(&local, mouse, false, nullptr);
    // Rounds to whole twips, then converts to pixels at 20 to the pixel: 1234.4 becomes 1234 and
    // then 61.7.
    return std::floor(double(y ? local.y : local.x) + 0.5) * 0.05;
}

double DisplayObject::GetMouseX() const {
    return GetMouseCoordinate(false);
}

double DisplayObject::GetMouseY() const {
    return GetMouseCoordinate(true);
}

} // namespace RIr
} // namespace Rediduduv
