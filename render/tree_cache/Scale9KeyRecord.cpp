// Scale-9 key records: the key values a scale-9 mesh is found by.
#include "render/tree_cache/Scale9KeyRecord.h"

#include <cmath>

namespace Rediduduv {
namespace Render {

// NodeMatrix contributes only the lengths of its two linear columns: (3, 4) gives 5, so the node's
// rotation and translation do not count. KeyMatrix does not enter at all. The caller's array must
// have room for kValueCount floats.
void Scale9KeyRecord::CalcMeshKey(float* values) const {
    const float v[kValueCount] = {
        Grid.x1,
        Grid.y1,
        Grid.x2,
        Grid.y2,
        Bounds.x1,
        Bounds.y1,
        Bounds.x2,
        Bounds.y2,
        Accumulated.M[0][0],
        Accumulated.M[0][1],
        Accumulated.M[1][0],
        Accumulated.M[1][1],
        Accumulated.M[0][3],
        Accumulated.M[1][3],
        std::sqrt(NodeMatrix.M[0][0] * NodeMatrix.M[0][0] + NodeMatrix.M[1][0] * NodeMatrix.M[1][0]),
        std::sqrt(NodeMatrix.M[0][1] * NodeMatrix.M[0][1] + NodeMatrix.M[1][1] * NodeMatrix.M[1][1]),
    };
    for (uint32_t i = 0; i < kValueCount; ++i)
        values[i] = v[i];
}

} // namespace Render
} // namespace Rediduduv
