// Stage transform maths: frame-to-viewport fitting per scale mode, the stage matrix, the
// fit-rectangle zoom and the stage's 3D camera.
#include "rir/movie/StageTransform.h"

#include <algorithm>
#include <cmath>

namespace Rediduduv {
namespace RIr {

namespace {

// Viewport extent in twips, computed as (start + size) * 20 - start * 20 without overflow.
float StageTransformTwipsExtent(int32_t start, int32_t size) {
    // The start cancels exactly in 64-bit integers, so a size of 1280 gives 25600 whatever the
    // start. Converting to float before the subtraction could lose low digits for large starts.
    return float((int64_t(start) + size) * 20 - int64_t(start) * 20);
}

// Turns division by an exact zero into 0, which is how an empty viewport or frame yields zero
// scales instead of infinities.
float StageTransformSafeDivide(float num, float den) {
    return den != 0.0f ? num / den : 0.0f;
}

// 1 / scale, a zero scale counting as 0.005.
float StageTransformInverseScale(float scale) {
    // A zero scale therefore yields 200, which keeps the pixel scale finite.
    return 1.0f / (scale != 0.0f ? scale : 0.005f);
}

// Where the visible rectangle sits along one axis of the frame: from 0, centred, or ending at the
// frame's far edge.
enum StageTransformPlace { kPlaceStart, kPlaceCentre, kPlaceEnd };

void StageTransformAlignmentPlaces(uint32_t alignment, StageTransformPlace* h, StageTransformPlace* v) {
    // Both tables are indexed by the alignment value, one per axis: value 1 is centred
    // horizontally and at the start vertically, value 6 at the end horizontally and at the start
    // vertically. A new alignment needs an entry in both, and the range check below moved with
    // them.
    static const StageTransformPlace kH[9] = {kPlaceCentre, kPlaceCentre, kPlaceCentre,
                                              kPlaceStart,  kPlaceEnd,    kPlaceStart,
                                              kPlaceEnd,    kPlaceStart,  kPlaceEnd};
    static const StageTransformPlace kV[9] = {kPlaceCentre, kPlaceStart,  kPlaceEnd,
                                              kPlaceCentre, kPlaceCentre, kPlaceStart,
                                              kPlaceStart,  kPlaceEnd,    kPlaceEnd};
    if (alignment > 8)
        alignment = kViewAlignCenter;
    *h = kH[alignment];
    *v = kV[alignment];
}

// out must not be the same array as a or b, since its elements are written while the inputs are
// still being read.
void StageTransformCross(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float StageTransformDot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

// Maps the visible rectangle's left and top edges to pixel 0 and its extent to the viewport's
// size. A rectangle from x = -3200 to 28800 in a 1280 pixel viewport gives a scale of 0.04 and a
// translation of 128, so the frame's x = 0 lands on pixel 128.
Render::Matrix2x4 ComputeStageMatrix(const Render::RectF& visible, const Viewport& viewport) {
    float w = visible.x2 - visible.x1;
    float h = visible.y2 - visible.y1;
    float a = 1.0f, d = 1.0f;
    if (w != 0.0f && std::isfinite(w))
        a = float(viewport.Width) / w;
    if (h != 0.0f && std::isfinite(h))
        d = float(viewport.Height) / h;
    return Render::Matrix2x4::FromAffine(a, 0.0f, -visible.x1 * a, 0.0f, d, -visible.y1 * d);
}

bool ComputeStageTransform(StageTransform* out, const Viewport& viewport, const Render::RectF* frameRect,
                           uint32_t scaleMode, uint32_t alignment) {
    // Works on a copy of the old results: the visible rectangle survives a null frame, and the old
    // values remain for the comparison at the end.
    StageTransform t = *out;
    if (!frameRect) {
        t.viewScaleX = t.viewScaleY = 1.0f;
        t.viewOffsetX = t.viewOffsetY = 0.0f;
        t.pixelScale = 1.0f;
    } else {
        const float W = frameRect->x2 - frameRect->x1;
        const float H = frameRect->y2 - frameRect->y1;
        const float Vw = StageTransformTwipsExtent(viewport.Left, viewport.Width);
        const float Vh = StageTransformTwipsExtent(viewport.Top, viewport.Height);
        const float aspect = viewport.AspectRatio;
        Render::RectF r;
        switch (scaleMode) {
        case kViewScaleNoScale: {
            // The visible size follows from the viewport, not the frame: 1280 pixels at scale 1
            // and aspect 1 show 25600 twips, 0.05 pixels per twip. At scale 2 they show 51200
            // twips at half that size.
            const float s = viewport.Scale;
            const float w = Vw * aspect * s;
            const float h = Vh * s;
            // This is the only mode that uses the alignment. A centred offset of -2790 twips is
            // -139.5 pixels, truncated toward zero to -139, so it becomes -2780 twips.
            StageTransformPlace hp, vp;
            StageTransformAlignmentPlaces(alignment, &hp, &vp);
            // Centred placement snaps to whole pixels.
            r.x1 = hp == kPlaceStart ? 0.0f
                   : hp == kPlaceEnd ? W - w
                                     : std::trunc((W * 0.5f - w * 0.5f) * 0.05f) * 20.0f;
            r.y1 = vp == kPlaceStart ? 0.0f
                   : vp == kPlaceEnd ? H - h
                                     : std::trunc((H * 0.5f - h * 0.5f) * 0.05f) * 20.0f;
            r.x2 = r.x1 + w;
            r.y2 = r.y1 + h;
            t.viewOffsetX = r.x1 * 0.05f;
            t.viewOffsetY = r.y1 * 0.05f;
            t.viewScaleY = s;
            t.viewScaleX = s * aspect;
            break;
        }
        case kViewScaleExactFit:
            // The whole frame is visible and each axis gets its own scale, so the picture
            // stretches when the proportions differ; the viewport's aspect and scale play no part.
            r = Render::RectF(0.0f, 0.0f, W, H);
            t.viewOffsetX = t.viewOffsetY = 0.0f;
            t.viewScaleX = StageTransformSafeDivide(W, Vw);
            t.viewScaleY = StageTransformSafeDivide(H, Vh);
            break;
        case kViewScaleShowAll:
        case kViewScaleNoBorder:
        default: {
            const float B = Vw * aspect;
            // The ratios say how much the frame could grow along each axis. A 20000 x 10000 frame
            // in a 20000 x 20000 viewport has a height ratio of 2 and a width ratio of 1. Show-all
            // takes the smaller, so y runs from -5000 to 15000 with empty bands above and below;
            // no-border takes the larger, so x runs from 5000 to 15000 and the sides are cropped.
            const float heightRatio = StageTransformSafeDivide(Vh, H);
            const float widthRatio = StageTransformSafeDivide(B, W);
            // An unknown mode arrives here through the default label and behaves as show-all.
            const bool showAll = scaleMode != kViewScaleNoBorder;
            if ((showAll && heightRatio > widthRatio) || (!showAll && heightRatio < widthRatio)) {
                const float shown = StageTransformSafeDivide(W * Vh, B);
                r.x1 = 0.0f;
                r.x2 = W;
                r.y1 = H * 0.5f - shown * 0.5f;
                r.y2 = r.y1 + shown;
                t.viewOffsetX = 0.0f;
                t.viewOffsetY = r.y1 * 0.05f;
                t.viewScaleX = StageTransformSafeDivide(W, Vw);
                // Dividing by the aspect gives the same value as shown / Vh, so the scales agree
                // with the rectangle just computed.
                t.viewScaleY = StageTransformSafeDivide(t.viewScaleX, aspect);
            } else {
                const float shown = StageTransformSafeDivide(B * H, Vh);
                r.y1 = 0.0f;
                r.y2 = H;
                r.x1 = W * 0.5f - shown * 0.5f;
                r.x2 = r.x1 + shown;
                t.viewOffsetX = r.x1 * 0.05f;
                t.viewOffsetY = 0.0f;
                t.viewScaleY = StageTransformSafeDivide(H, Vh);
                t.viewScaleX = t.viewScaleY * aspect;
            }
            break;
        }
        }
        t.visibleFrameRect = r;
        // The larger magnification of the two axes wins: view scales of 0.5 and 0.8 give max(2,
        // 1.25) = 2.
        t.pixelScale =
            std::max(StageTransformInverseScale(t.viewScaleX), StageTransformInverseScale(t.viewScaleY));
    }
    t.stageMatrix = ComputeStageMatrix(t.visibleFrameRect, viewport);
    // The comparison has to come before out is overwritten, or it would always find the results
    // equal.
    bool changed = !t.SameResults(*out);
    *out = t;
    return changed;
}

bool ViewportChangeNeedsNotify(const Viewport& before, const Viewport& after, uint32_t scaleMode,
                               bool visibleRectChanged) {
    if (visibleRectChanged)
        return true;
    // With exact fit the visible rectangle is the whole frame at any viewport size, so a resize
    // alone is not reported.
    if (scaleMode == kViewScaleExactFit)
        return false;
    bool sameSize = before.Width == after.Width && before.Height == after.Height &&
                    before.AspectRatio == after.AspectRatio;
    // Without scaling, a moved viewport or a new scale counts as a change too; in the other modes
    // a move at the same size does not.
    if (sameSize && scaleMode == kViewScaleNoScale)
        sameSize = before.Left == after.Left && before.Top == after.Top && before.Scale == after.Scale;
    return !sameSize;
}

bool FitRectangleInView(Render::Matrix2x4* out, const Render::Matrix2x4& stage, const Render::RectF& screen,
                        const Render::RectF& target, uint32_t flags) {
    const Render::RectF& S = screen;
    const Render::RectF& T = target;
    if (S.x2 >= T.x2 && S.y2 >= T.y2 && T.x1 >= S.x1 && T.y1 >= S.y1)
        return false;
    // P is the area of the stage that the screen rectangle covers and Q is the target, both in
    // twips. The rest of the fit is done in these units, before the stage matrix applies.
    Render::RectF P = stage.GetInverse().EncloseTransform(S);
    Render::RectF Q(T.x1 * 20.0f, T.y1 * 20.0f, T.x2 * 20.0f, T.y2 * 20.0f);
    const float qw = Q.Width(), qh = Q.Height();
    // A target without area has no scale to fit.
    if (!(qw > 0.0f) || !(qh > 0.0f))
        return false;
    const float pw = P.Width(), ph = P.Height();
    // The factors that would make the target exactly as wide or as high as P: a 20000 twip target
    // in a 10000 twip P gives 0.5.
    const float kx = pw / qw, ky = ph / qh;
    float gx = 1.0f, gy = 1.0f;
    bool shrunk = false;
    if (!(flags & kFitNoShrink)) {
        if (qw > pw) {
            gx = kx;
            shrunk = true;
        }
        if (qh > ph) {
            gy = ky;
            shrunk = true;
        }
    }
    const float pArea = pw * ph;
    // Growing applies only if neither axis had to shrink and the target covers less than half of
    // P. m is the width that gives half of P's area at the target's proportions: for P 400 x 200
    // and Q 100 x 50, m = sqrt(2 * 40000), about 283, so both factors are about 2.83.
    if ((flags & kFitZoomIn) && !shrunk && pArea > 2.0f * qw * qh) {
        const float m = std::sqrt(qw / qh * pArea * 0.5f);
        gx = m / qw;
        gy = pArea * 0.5f / m / qh;
        // A long, thin target can outgrow P before it reaches half the area. For Q 100 x 10 in the
        // same P, m is about 632, so gx is cut back to 400 / 100 = 4.
        if (pw < qw * gx)
            gx = kx;
        if (ph < qh * gy)
            gy = ky;
    }
    // One factor serves both axes to keep the proportions; the smaller one fits both.
    const float g = std::min(gx, gy);
    // Scaling by g about Q's top-left corner.
    Render::Matrix2x4 zoom =
        Render::Matrix2x4::FromAffine(g, 0.0f, Q.x1 - g * Q.x1, 0.0f, g, Q.y1 - g * Q.y1);
    // R is the target after scaling, its top-left corner unmoved. An axis on which R already lies
    // inside P is not shifted.
    Render::RectF R(Q.x1, Q.y1, Q.x1 + g * qw, Q.y1 + g * qh);
    float shiftX = 0.0f, shiftY = 0.0f;
    // With P from 0 to 400 and R from 300 to 500, centring shifts by 400 - 200 = 200 and leaves R
    // at 100 to 300; aligning starts shifts by 300 and leaves it at 0 to 200.
    if (!(R.x1 >= P.x1 && R.x2 <= P.x2))
        shiftX = (flags & kFitAlignStart) ? R.x1 - P.x1 : (R.x1 + R.x2) * 0.5f - (P.x1 + P.x2) * 0.5f;
    if (!(R.y1 >= P.y1 && R.y2 <= P.y2))
        shiftY = (flags & kFitAlignStart) ? R.y1 - P.y1 : (R.y1 + R.y2) * 0.5f - (P.y1 + P.y2) * 0.5f;
    zoom.M[0][3] -= shiftX;
    zoom.M[1][3] -= shiftY;
    Render::Matrix2x4 result(Render::Matrix2x4::NoInitTag{});
    // The zoom is expressed in twips, so it must act before the stage matrix; swapping the
    // operands would apply its shifts in window pixels.
    Render::Matrix2x4::Multiply(result, stage, zoom);
    // Checked before out is written, so a failed fit leaves the caller's matrix untouched.
    if (!result.IsFinite())
        return false;
    *out = result;
    return true;
}

void MakeLookAt(Render::Matrix3x4* view, const float eye[3], const float direction[3], const float up[3]) {
    constexpr float kDegenerate = 1.0f / 70368744177664.0f; // 2^-46
    float right[3], upOut[3];
    StageTransformCross(right, up, direction);
    float len2 = StageTransformDot(right, right);
    // A shorter vector is left unscaled, which avoids dividing by almost zero; the degenerate test
    // below then rejects it. This happens when up and direction are parallel.
    if (len2 >= 1e-24f) {
        float inv = 1.0f / std::sqrt(len2);
        right[0] *= inv;
        right[1] *= inv;
        right[2] *= inv;
    }
    // direction is never normalised here, so callers must pass a unit vector; otherwise this row
    // and the third take on its length.
    StageTransformCross(upOut, direction, right);
    if (StageTransformDot(right, right) <= kDegenerate || StageTransformDot(upOut, upOut) <= kDegenerate)
        return;
    const float* rows[3] = {right, upOut, direction};
    for (int i = 0; i < 3; ++i) {
        view->M[i][0] = rows[i][0];
        view->M[i][1] = rows[i][1];
        view->M[i][2] = rows[i][2];
        // Subtracting the eye's projection on each row puts the eye at the origin of view space.
        view->M[i][3] = -StageTransformDot(rows[i], eye);
    }
}

void MakeViewAndProjection(Render::Matrix3x4* view, Render::Matrix4x4* projection, const Render::RectF& R,
                           float centerX, float centerY, float fov, float focalLength, bool rightHanded) {
    const float width = std::fabs(R.x2 - R.x1);
    float nearZ, farZ, distance;
    if (focalLength != 0.0f) {
        // A focal length of 500 gives a near plane at 5 and a far plane at 50000. fov then no
        // longer affects the distance, only the choice of projection below.
        nearZ = focalLength / 100.0f;
        farZ = focalLength * 100.0f;
        distance = focalLength;
    } else {
        nearZ = 1.0f;
        farZ = std::max(width, 100000.0f);
        // The distance at which the rectangle's width fills the field of view: 20000 twips at 90
        // degrees gives 10000 / tan(45) = 10000. An orthographic camera keeps half the width.
        distance = width / 2.0f;
        if (fov > 0.0f)
            distance /= std::tan(fov * 3.14159265358979f / 180.0f / 2.0f);
    }
    if (view) {
        // Capping at farZ keeps the stage plane from falling beyond the far plane when a narrow
        // field of view asks for a very long distance.
        const float eye[3] = {centerX, centerY, -std::min(farZ, distance)};
        // This pair still yields a right vector of +x but flips y, and the stage plane lies at
        // view z = -distance; the front pair keeps y and puts the plane at +distance, barring the
        // cap above.
        const float dirBack[3] = {0.0f, 0.0f, -1.0f}, upBack[3] = {0.0f, -1.0f, 0.0f};
        const float dirFront[3] = {0.0f, 0.0f, 1.0f}, upFront[3] = {0.0f, 1.0f, 0.0f};
        MakeLookAt(view, eye, rightHanded ? dirFront : dirBack, rightHanded ? upFront : upBack);
    }
    if (!projection)
        return;
    // The edges are taken relative to the centre, so a rectangle centred on it has l + r = 0 and b
    // + t = 0, and the off-centre terms below vanish.
    const float l = R.x1 - centerX, r = R.x2 - centerX;
    const float b = centerY - R.y2, t = centerY - R.y1;
    Render::Matrix4x4 p(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Orthographic: w stays 1 and depth is linear, 0 at the near plane and 1 at the far plane in
    // either handedness.
    if (fov <= 0.0f) {
        p.M[0][0] = 2.0f / (r - l);
        p.M[1][1] = 2.0f / (t - b);
        p.M[0][3] = (l + r) / (l - r);
        p.M[1][3] = (b + t) / (b - t);
        p.M[3][3] = 1.0f;
        p.M[2][2] = rightHanded ? 1.0f / (farZ - nearZ) : 1.0f / (nearZ - farZ);
        p.M[2][3] = nearZ / (nearZ - farZ);
    } else {
        // Using the uncapped distance as the focal factor makes the visible rectangle span the
        // full -1 to 1 range on a plane that far from the eye.
        const float f = distance;
        p.M[0][0] = 2.0f * f / (r - l);
        p.M[1][1] = 2.0f * f / (t - b);
        p.M[2][3] = nearZ * farZ / (nearZ - farZ);
        if (rightHanded) {
            p.M[0][2] = (l + r) / (l - r);
            p.M[1][2] = (b + t) / (b - t);
            p.M[2][2] = farZ / (farZ - nearZ);
            // w becomes the view z, which is positive in front of this camera. The other branch
            // looks along -z, so it needs -1 here and opposite signs in the third column for w to
            // be positive and depth to run from 0 to 1 as well.
            p.M[3][2] = 1.0f;
        } else {
            p.M[0][2] = (l + r) / (r - l);
            p.M[1][2] = (b + t) / (t - b);
            p.M[2][2] = farZ / (nearZ - farZ);
            p.M[3][2] = -1.0f;
        }
    }
    *projection = p;
}

} // namespace RIr
} // namespace Rediduduv
