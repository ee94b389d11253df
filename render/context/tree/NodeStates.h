// The counted objects held as node states (scale-9 grid, 3D view and projection matrices,
// renderer user data, unexpanded bounds). A stored object is never changed: data versions of
// earlier snapshots, which the render thread reads, share it; a setter stores a new one.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "render/math/Matrix3x4.h"
#include "render/math/Matrix4x4.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

constexpr uint32_t kNodeStateObjectStatId = 70; // "NodeData"

// Counted state values are stored as their RefCountImpl base.
inline void* ToStateValue(const RefCountImpl* object) {
    return const_cast<RefCountImpl*>(object);
}
template <class T> inline T* FromStateValue(void* value) {
    return static_cast<T*>(static_cast<RefCountImpl*>(value));
}
inline void* ToStateValue(int32_t plain) {
    return reinterpret_cast<void*>(intptr_t(plain));
}
inline int32_t StateValueToInt(void* value) {
    return int32_t(reinterpret_cast<intptr_t>(value));
}

class Scale9GridState : public RefCountBase<Scale9GridState, kNodeStateObjectStatId> {
public:
    explicit Scale9GridState(const RectF& r) : rect(r) {}
    RectF rect;
};

class ViewMatrixState : public RefCountBase<ViewMatrixState, kNodeStateObjectStatId> {
public:
    ViewMatrixState() = default;
    explicit ViewMatrixState(const Matrix3x4& m) : matrix(m) {}
    Matrix3x4 matrix;
};

class ProjectionMatrixState : public RefCountBase<ProjectionMatrixState, kNodeStateObjectStatId> {
public:
    ProjectionMatrixState() = default;
    explicit ProjectionMatrixState(const Matrix4x4& m) : matrix(m) {}
    Matrix4x4 matrix;
};

class UnexpandedBoundsState : public RefCountBase<UnexpandedBoundsState, kNodeStateObjectStatId> {
public:
    explicit UnexpandedBoundsState(const RectF& r) : rect(r) {}
    RectF rect;
};

// What script sets for the renderer on a display object ("rendererString", "rendererFloat",
// "disableBatching"); members says which of them were set.
class RendererUserData : public RefCountBase<RendererUserData, kNodeStateObjectStatId> {
public:
    enum : uint32_t { kHasString = 1, kHasFloat = 2, kHasBatchingFlag = 4 };

    RendererUserData() = default;
    RendererUserData(const RendererUserData& other)
        : RefCountBase(), string(other.string), floatValue(other.floatValue),
          batchingDisabled(other.batchingDisabled), members(other.members) {}

    String string;
    float floatValue = 0.0f;
    uint8_t batchingDisabled = 0;
    uint32_t members = 0;
};

} // namespace Render
} // namespace Rediduduv
