// MouseDragState: the record script startDrag fills for one mouse: the dragged object, how it
// follows the pointer and the rectangle it is kept in. The movie keeps one per mouse. Game thread.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/math/Types2D.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/InteractiveObjectMovie.h"

namespace Rediduduv {
namespace RIr {

struct MouseDragState {
    // Raw: the object clears every drag slot naming it when it dies.
    DisplayObjectBase* target = nullptr;
    Ptr<DisplayObjectHandle> handle;
    uint8_t lockCenter = 0;
    uint8_t constrain = 0;
    Render::RectF constraint; // left, top, right, bottom
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    int32_t mouseIndex = -1;

    // Records the mouse and lock-centre; without lock-centre the object keeps its distance to
    // the pointer (its translation minus the pointer in its parent's space).
    void Init(bool lockCentre, uint32_t mouse, const Render::PointF& mouseTwips) {
        mouseIndex = int32_t(mouse);
        lockCenter = lockCentre ? 1 : 0;
        offsetX = offsetY = 0.0f;
        if (lockCentre || !target)
            return;
        Render::PointF p = mouseTwips;
        if (DisplayObjectBase* parent = target->GetParent()) {
            Render::Matrix2x4 world;
            parent->GetWorldMatrix(&world);
            p = world.TransformByInverse(mouseTwips);
        }
        Render::Matrix2x4 m = target->GetMatrix();
        offsetX = m.Tx() - p.x;
        offsetY = m.Ty() - p.y;
    }

    InteractiveDragInfo ToDragInfo() const {
        InteractiveDragInfo info;
        info.target = target;
        info.constrain = constrain != 0;
        info.constraint = constraint;
        info.offsetX = offsetX;
        info.offsetY = offsetY;
        return info;
    }
};

} // namespace RIr
} // namespace Rediduduv
