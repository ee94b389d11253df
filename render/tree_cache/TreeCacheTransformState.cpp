// Building a 3D transform state and the lazily recomputed view-projection product.
#include "render/tree_cache/TreeCacheTransformState.h"

#include "render/context/tree/NodeStates.h"

namespace Rediduduv {
namespace Render {

// Derives the transform state for 3D nodes and caches the view-projection product. The copy takes
// over both the product and its dirty flag, so a product that is still current is not computed
// again below a 3D node. The setters only mark the product dirty; GetViewProjection does the
// multiplication when it is next asked for.
TreeCacheTransformState::TreeCacheTransformState(const TreeCacheTransformState& source,
                                                 const Matrix3x4& full3D)
    : visibleRect(source.visibleRect), matrix3D(full3D), viewState(source.viewState),
      projectionState(source.projectionState), viewProjection(source.viewProjection),
      viewProjectionDirty(source.viewProjectionDirty), matrix2D(Matrix2x4::Identity), cxform(source.cxform) {}

void TreeCacheTransformState::SetViewState(const ViewMatrixState* state) {
    // Compared by pointer: setting the same state object again keeps the cached product.
    if (state != viewState) {
        viewState = state;
        viewProjectionDirty = 1;
    }
}

void TreeCacheTransformState::SetProjectionState(const ProjectionMatrixState* state) {
    if (state != projectionState) {
        projectionState = state;
        viewProjectionDirty = 1;
    }
}

const Matrix4x4& TreeCacheTransformState::GetViewProjection() {
    if (viewProjectionDirty) {
        if (viewState && projectionState)
            viewProjection.MultiplyByMatrix3x4(projectionState->matrix, viewState->matrix);
        else
            viewProjection = Matrix4x4::Identity;
        viewProjectionDirty = 0;
    }
    return viewProjection;
}

} // namespace Render
} // namespace Rediduduv
