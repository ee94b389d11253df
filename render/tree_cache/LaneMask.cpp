// The first-rectangle lane mask, built once on first use.
#include "render/tree_cache/LaneMask.h"

namespace Rediduduv {
namespace Render {

LaneMask FirstRectangleLaneMask() {
    // A function-local static: its initialisation is thread-safe.
    static const LaneMask mask = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u}};
    return mask;
}

} // namespace Render
} // namespace Rediduduv
