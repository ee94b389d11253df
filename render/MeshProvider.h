// The interface through which a shape node reaches the shape it draws: counted, and able to give
// the shape's bounds in its own coordinates. The tessellation side implements it and adds the
// operations that describe layers, fills and meshes.
#pragma once

#include "render/Types2D.h"

namespace Rediduduv {
namespace Render {

class MeshProvider {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Computed once and kept by the provider; any thread.
    virtual RectF GetIdentityBounds() = 0;

protected:
    virtual ~MeshProvider() = default;
};

} // namespace Render
} // namespace Rediduduv
