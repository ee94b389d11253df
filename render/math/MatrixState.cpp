// The matrix state: viewport orientation, user matrices in pixel and clip units, and the lazy
// 4x4 product of user, view-rectangle correction, orientation, projection and view matrices.
#include "render/math/MatrixState.h"

#include <algorithm>
#include <cmath>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

// Keeps two products ready for drawing. Combined2D is rebuilt at once by the setters for viewport,
// user matrix and 2D view, while Combined3D waits until Recalculate finds Dirty set. The matrices
// and rectangles are public fields, so code that writes ViewRect, RootViewRect, Projection,
// ViewMatrix3D or StereoEye directly must also set Dirty, or the old Combined3D stays in use.
// ViewRect has to be in place before UpdateUserMatrix, which converts the user translation by its
// size.
MatrixState::MatrixState() : UnitToClip(2.0f, 0.0f, 0.0f, -1.0f, 0.0f, -2.0f, 0.0f, 1.0f) {}

// The base is default-constructed, so the new object starts its own reference count. Unlike Copy,
// this takes UnitToClip too and keeps Dirty as it was, so a copy of an up-to-date state can use
// its Combined3D without a rebuild.
MatrixState::MatrixState(const MatrixState& other)
    : RefCountBase<MatrixState, kStatRenderer>(), ViewMatrix2D(other.ViewMatrix2D),
      ViewMatrix3D(other.ViewMatrix3D), Projection(other.Projection), ProjectionLeft(other.ProjectionLeft),
      ProjectionRight(other.ProjectionRight), UserMatrix(other.UserMatrix),
      UserMatrixClip(other.UserMatrixClip), Orientation2D(other.Orientation2D),
      Orientation3D(other.Orientation3D), RootViewRect(other.RootViewRect), ViewRect(other.ViewRect),
      Combined2D(other.Combined2D), Combined3D(other.Combined3D),
      ViewRectCorrection(other.ViewRectCorrection), Dirty(other.Dirty), Oriented(other.Oriented),
      StereoEye(other.StereoEye), Stereo(other.Stereo), UnitToClip(other.UnitToClip) {}

void MatrixState::SetViewMatrix2D(const Matrix2x4& m) {
    ViewMatrix2D = m;
    UpdateCombined2D();
}

Viewport MatrixState::SetViewport(const Viewport& vp) {
    Dirty = true;
    Oriented = false;
    switch (vp.Flags & Viewport::kOrientationMask) {
    case 0x00:
        Orientation2D = Matrix2x4::Identity;
        Orientation3D = Matrix4x4::Identity;
        break;
    case Viewport::kOrientationR90:
        Oriented = true;
        // The buffer sizes are those of the turned buffer: x' = BufferWidth - y, y' = x. With
        // BufferWidth 600, the rectangle from (0,0) to (800,100) has its corners at (600,0) and
        // (500,800), giving left 500, top 0, width 100, height 800.
        Orientation2D = Matrix2x4(0, -1, 0, float(vp.BufferWidth), 1, 0, 0, 0);
        // Clip space is centred on the origin, so the turn needs no translation here. Both turned
        // cases write all four cells, so nothing of an earlier turn is left in them.
        Orientation3D.M[0][0] = 0;
        Orientation3D.M[0][1] = 1;
        Orientation3D.M[1][0] = -1;
        Orientation3D.M[1][1] = 0;
        break;
    case Viewport::kOrientationL90:
        Oriented = true;
        Orientation2D = Matrix2x4(0, 1, 0, 0, -1, 0, 0, float(vp.BufferHeight));
        Orientation3D.M[0][0] = 0;
        Orientation3D.M[0][1] = -1;
        Orientation3D.M[1][0] = 1;
        Orientation3D.M[1][1] = 0;
        break;
    default: // 0x20 has no defined turn: the previous matrices stay
        break;
    }
    UpdateCombined2D();

    Viewport out;
    out.BufferWidth = vp.BufferWidth;
    out.BufferHeight = vp.BufferHeight;
    out.Flags = vp.Flags;
    auto turn = [this](float x1, float y1, float x2, float y2, int32_t* left, int32_t* top, int32_t* w,
                       int32_t* h) {
        // A turn can swap which corner is the upper left, hence the minimum for the position and
        // the absolute difference for the size.
        PointF p1 = Orientation2D.Transform(PointF(x1, y1));
        PointF p2 = Orientation2D.Transform(PointF(x2, y2));
        *left = int32_t(std::ceil(std::min(p1.x, p2.x)));
        *top = int32_t(std::ceil(std::min(p1.y, p2.y)));
        *w = int32_t(std::ceil(std::fabs(p1.x - p2.x)));
        *h = int32_t(std::ceil(std::fabs(p1.y - p2.y)));
    };
    turn(float(vp.Left), float(vp.Top), float(vp.Left) + float(vp.Width), float(vp.Top) + float(vp.Height),
         &out.Left, &out.Top, &out.Width, &out.Height);
    if (vp.Flags & Viewport::kUseScissor) {
        turn(float(vp.ScissorLeft), float(vp.ScissorTop), float(vp.ScissorLeft) + float(vp.ScissorWidth),
             float(vp.ScissorTop) + float(vp.ScissorHeight), &out.ScissorLeft, &out.ScissorTop,
             &out.ScissorWidth, &out.ScissorHeight);
    }
    return out;
}

void MatrixState::UpdateUserMatrix(const Matrix2x4& user, const Matrix2x4& userClip) {
    Dirty = true;
    UserMatrix = user;
    UpdateCombined2D();
    UserMatrixClip = userClip;
    float w = ViewRect.x2 - ViewRect.x1;
    float h = ViewRect.y2 - ViewRect.y1;
    const auto& c = userClip.M;
    // The linear part of userClip is kept and only the translation is rewritten. In an 800 by 600
    // view, a shift of (80,30) pixels becomes (0.2,-0.1), and a scale of 0.5 about the pixel
    // origin becomes (-0.5,0.5).
    if (w > 0 && h > 0) {
        // How far userClip moves the view centre, in clip units with y pointing up.
        UserMatrixClip.M[0][3] = (w / 2 * c[0][0] + h / 2 * c[0][1] + c[0][3] - w / 2) * 2 / w;
        UserMatrixClip.M[1][3] = (w / 2 * c[1][0] + h / 2 * c[1][1] + c[1][3] - h / 2) * -2 / h;
    } else {
        // Without an area there is nothing to divide by, so the pixel translation is dropped
        // rather than left in clip units.
        UserMatrixClip.M[0][3] = 0;
        UserMatrixClip.M[1][3] = 0;
    }
}

void MatrixState::Recalculate() {
    if (!Dirty)
        return;
    float vw = ViewRect.Width(), vh = ViewRect.Height();
    bool sameRect = ViewRect == RootViewRect;
    bool noRoot = RootViewRect.x1 == RootViewRect.x2 && RootViewRect.y1 == RootViewRect.y2;
    // An empty view rectangle (a display that shows nothing) has no scale to correct by.
    if (sameRect || noRoot || !(vw > 0) || !(vh > 0)) {
        ViewRectCorrection = Matrix4x4::Identity;
    } else {
        // Stretches the view rectangle's part of the root over the whole clip range. For a root
        // 800 wide and a view covering its left 400, the scale is 2 and the shift 1, so clip x -1
        // stays at -1 and 0 goes to 1.
        Matrix4x4 s;
        s.M[0][0] = RootViewRect.Width() / vw;
        s.M[1][1] = RootViewRect.Height() / vh;
        Matrix4x4 t;
        float vcx = (ViewRect.x1 + ViewRect.x2) * 0.5f, vcy = (ViewRect.y1 + ViewRect.y2) * 0.5f;
        float rcx = (RootViewRect.x1 + RootViewRect.x2) * 0.5f,
              rcy = (RootViewRect.y1 + RootViewRect.y2) * 0.5f;
        t.M[0][3] = -2.0f * (vcx - rcx) / vw;
        t.M[1][3] = 2.0f * (vcy - rcy) / vh;
        ViewRectCorrection.SetProduct(t, s);
    }
    Matrix4x4 p = GetProjectionForEye(1.0f);
    Matrix4x4 a(Matrix4x4::NoInitTag{}), b(Matrix4x4::NoInitTag{}), d(Matrix4x4::NoInitTag{});
    // The rightmost factor acts first: view, projection, orientation, view-rectangle correction,
    // then user matrix.
    a.SetProduct(Matrix4x4(UserMatrixClip), ViewRectCorrection);
    b.SetProduct(Orientation3D, p);
    d.SetProduct(a, b);
    Combined3D.SetProduct(d, Matrix4x4(ViewMatrix3D));
    Dirty = false;
}

Matrix4x4 MatrixState::GetProjectionForEye(float factor) {
    if (!Stereo)
        return Projection;
    // Only the requested eye is computed; its field is overwritten on each call. The screen
    // distance is the negated z translation of the view, so -1000 there gives 1000.
    if (StereoEye == 1) {
        Stereo->GetEyeProjections(Projection, -ViewMatrix3D.M[2][3], &ProjectionLeft, nullptr, factor);
        return ProjectionLeft;
    }
    if (StereoEye == 2) {
        Stereo->GetEyeProjections(Projection, -ViewMatrix3D.M[2][3], nullptr, &ProjectionRight, factor);
        return ProjectionRight;
    }
    return Projection;
}

void MatrixState::Copy(MatrixState& dst, const MatrixState& src) {
    if (&dst == &src)
        return;
    dst.ViewMatrix2D = src.ViewMatrix2D;
    dst.ViewMatrix3D = src.ViewMatrix3D;
    dst.Projection = src.Projection;
    dst.ProjectionLeft = src.ProjectionLeft;
    dst.ProjectionRight = src.ProjectionRight;
    dst.UserMatrix = src.UserMatrix;
    dst.UserMatrixClip = src.UserMatrixClip;
    dst.Orientation2D = src.Orientation2D;
    dst.Orientation3D = src.Orientation3D;
    dst.RootViewRect = src.RootViewRect;
    dst.ViewRect = src.ViewRect;
    dst.Combined2D = src.Combined2D;
    dst.Combined3D = src.Combined3D;
    dst.ViewRectCorrection = src.ViewRectCorrection;
    // Forces a rebuild at the next Recalculate, even though Combined3D was copied.
    dst.Dirty = true;
    dst.Oriented = src.Oriented;
    // A source without a stereo implementation leaves dst's own in place; otherwise both states
    // share one object.
    if (src.Stereo) {
        dst.Stereo = src.Stereo;
        dst.Stereo->SetParams(dst.Stereo->GetParams());
    }
    dst.StereoEye = src.StereoEye;
}

MatrixState* MatrixStateFactory::CreateMatrixState() {
    return new (heap_ ? heap_ : GetGlobalHeap()) MatrixState();
}

} // namespace Render
} // namespace Rediduduv
