// The transform state the tree cache carries down its update walk: visible rectangle, 3D and 2D
// matrices, nearest view and projection states, and colour transform. Plain value, render thread.
#pragma once

#include <cstdint>

#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Matrix3x4.h"
#include "render/math/Matrix4x4.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

class ProjectionMatrixState;
class ViewMatrixState;

struct alignas(16) TreeCacheTransformState {
    RectF visibleRect;
    Matrix3x4 matrix3D;
    // Not owned: the displayed data holds both.
    const ViewMatrixState* viewState = nullptr;
    const ProjectionMatrixState* projectionState = nullptr;
    Matrix4x4 viewProjection;
    uint8_t viewProjectionDirty = 0;
    Matrix2x4 matrix2D;
    Cxform cxform;

    TreeCacheTransformState() = default;
    // The state of a node drawn in 3D: the whole transform goes into matrix3D, the 2D matrix
    // restarts from the identity; everything else is the source's.
    TreeCacheTransformState(const TreeCacheTransformState& source, const Matrix3x4& full3D);

    // Replacing either state makes the next GetViewProjection recompute the product.
    void SetViewState(const ViewMatrixState* state);
    void SetProjectionState(const ProjectionMatrixState* state);
    // Projection times view when both states are present, else the identity.
    const Matrix4x4& GetViewProjection();
};

} // namespace Render
} // namespace Rediduduv
