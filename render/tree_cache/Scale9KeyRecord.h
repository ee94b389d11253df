// What names the mesh of a shape layer drawn under a scale-9 grid: the grid, the bounds of the
// scale-9 node, the matrices between the layer and that node, and the key matrix. New scale-9
// meshes carry a copy as their attachment, from which the tessellation side maps the geometry.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

class Scale9KeyRecord : public RefCountBase<Scale9KeyRecord, 2> {
public:
    static constexpr uint32_t kValueCount = 16;

    Scale9KeyRecord() = default;
    Scale9KeyRecord(const Scale9KeyRecord& o)
        : RefCountBase(), Grid(o.Grid), Bounds(o.Bounds), Accumulated(o.Accumulated),
          NodeMatrix(o.NodeMatrix), KeyMatrix(o.KeyMatrix) {}

    // The 16 leading values of a scale-9 mesh key: grid, bounds, the accumulated matrix (linear
    // part and translation) and the axis scales of the scale-9 node's matrix.
    void CalcMeshKey(float* values) const;

    RectF Grid;
    RectF Bounds;          // the scale-9 node's unexpanded bounds when it has them
    Matrix2x4 Accumulated; // the nodes between the layer and the scale-9 node
    Matrix2x4 NodeMatrix;  // the scale-9 node's own matrix
    Matrix2x4 KeyMatrix;
};

} // namespace Render
} // namespace Rediduduv
