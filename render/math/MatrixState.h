// The view, projection, user and orientation matrices of the display being drawn, and the two
// combined matrices every vertex transform is built from (2D for flat content, 4x4 for 3D).
// Render thread only; the object itself is counted thread-safely.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/hal/Viewport.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Matrix3x4.h"
#include "render/math/Matrix4x4.h"
#include "render/math/Types2D.h"

namespace Rediduduv {

class Heap;

namespace Render {

// Parameters a stereo implementation derives its eye projections from.
struct StereoParams {
    float EyeSeparation = 0.0f;
    float Convergence = 0.0f;
};

// Installed through the HAL: turns the projection into per-eye projections.
class StereoImpl : public RefCountBase<StereoImpl, kStatRenderer> {
public:
    virtual StereoParams GetParams() const = 0;
    virtual void SetParams(const StereoParams& params) = 0;
    // Either result may be null; screenDistance is the view's distance to the screen.
    virtual void GetEyeProjections(const Matrix4x4& projection, float screenDistance, Matrix4x4* left,
                                   Matrix4x4* right, float factor) = 0;
};

class MatrixState : public RefCountBase<MatrixState, kStatRenderer> {
public:
    MatrixState();
    MatrixState(const MatrixState& other);
    MatrixState& operator=(const MatrixState&) = delete;
    ~MatrixState() override = default;

    virtual const Matrix2x4& GetUnitToClipMatrix(const PointF* size) const {
        (void)size;
        return UnitToClip;
    }
    // Places the unit square over the whole current viewport in clip space, for drawing a layer
    // that was rendered at the viewport's size back over it. The size is not needed: the caller's
    // texture-coordinate matrix picks the used part of a larger texture.
    virtual const Matrix2x4& GetFullViewportMatrix(const PointF& size) const {
        (void)size;
        return UnitToClip;
    }
    virtual void SetUserMatrix(const Matrix2x4& user, const Matrix2x4& userClip) {
        UpdateUserMatrix(user, userClip);
    }
    virtual void SetUserMatrix(const Matrix2x4& user) { UpdateUserMatrix(user); }
    // Combined3D does not depend on the 2D view matrix, so Dirty stays as it is.
    virtual void SetViewMatrix2D(const Matrix2x4& m);
    // Installs the viewport's orientation and answers the viewport as seen in the turned buffer.
    virtual Viewport SetViewport(const Viewport& viewport);
    virtual void CopyFrom(const MatrixState& src) { Copy(*this, src); }
    virtual void CopyTo(MatrixState& dst) const { Copy(dst, *this); }
    virtual void UpdateUserMatrix(const Matrix2x4& user, const Matrix2x4& userClip);
    virtual void UpdateUserMatrix(const Matrix2x4& user) { UpdateUserMatrix(user, user); }
    virtual void Recalculate();

    // Copies src's matrices and rectangles into dst (not UnitToClip), marking dst changed.
    static void Copy(MatrixState& dst, const MatrixState& src);

    const Matrix4x4& GetCombined3D() {
        Recalculate();
        return Combined3D;
    }
    Matrix4x4 GetProjectionForEye(float factor);
    void SetStereo(StereoImpl* stereo) { Stereo = stereo; }

    Matrix2x4 ViewMatrix2D;
    Matrix3x4 ViewMatrix3D;
    Matrix4x4 Projection;
    Matrix4x4 ProjectionLeft;
    Matrix4x4 ProjectionRight;
    Matrix2x4 UserMatrix;
    Matrix2x4 UserMatrixClip;
    Matrix2x4 Orientation2D;
    Matrix4x4 Orientation3D;
    RectF RootViewRect;
    RectF ViewRect;
    Matrix2x4 Combined2D;
    Matrix4x4 Combined3D;
    Matrix4x4 ViewRectCorrection;
    bool Dirty = false;
    bool Oriented = false;
    int32_t StereoEye = 0; // 0 both, 1 left, 2 right
    Ptr<StereoImpl> Stereo;
    Matrix2x4 UnitToClip;

private:
    void UpdateCombined2D() { Combined2D.SetProduct3(Orientation2D, UserMatrix, ViewMatrix2D); }
};

// Makes the HAL's matrix state in the HAL's heap.
class MatrixStateFactory {
public:
    explicit MatrixStateFactory(Heap* heap) : heap_(heap) {}
    virtual ~MatrixStateFactory() = default;
    // A new state with one reference, or null when memory runs out.
    virtual MatrixState* CreateMatrixState();

    RD_HEAP_NEW_DELETE(kStatRenderer)

private:
    Heap* heap_;
};

} // namespace Render
} // namespace Rediduduv
