// The child-list operations of script containers: append, insert, remove at an index, move and
// swap, with the order of the "added" and "removed" events and the hand-over of timeline children
// to script. Every child change that script makes goes through here. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObjContainer.h"

namespace Rediduduv {
namespace AS3 {

class VM;

class DisplayContainerOps {
public:
    // Appends child, or moves it to the top when it is a child already (a move sends no events).
    // A child of another container leaves it first, with that container's "removed" events.
    static void AddChildInternal(RIr::DisplayObjContainer* container, RIr::DisplayObjectBase* child);
    // The same at min(index, count), the comparison unsigned.
    static void AddChildAtInternal(RIr::DisplayObjContainer* container, RIr::DisplayObjectBase* child,
                                   uint32_t index);
    // Removes the child at index: its "removed" events while it is still listed, then the mask
    // link, the top-most level, the entry and the parent. A timeline child becomes script's and
    // no longer follows the timeline. Null when index is out of range.
    static Ptr<RIr::DisplayObjectBase> RemoveChildAtInternal(RIr::DisplayObjContainer* container,
                                                             size_t index);
    // Nothing when child is not listed.
    static void RemoveChildInternal(RIr::DisplayObjContainer* container, RIr::DisplayObjectBase* child);
    // Moves a listed child to index (no events); false when index is out of range or it is not listed.
    static bool SetChildIndexInternal(RIr::DisplayObjContainer* container, RIr::DisplayObjectBase* child,
                                      size_t index);
    // False when an index is out of range or the list refuses (a top-most-level child).
    static bool SwapChildrenAtInternal(RIr::DisplayObjContainer* container, size_t a, size_t b);

    // child is container, or one of its ancestors: adding it would make the list cyclic.
    static bool WouldCycle(RIr::DisplayObjContainer* container, const RIr::DisplayObjectBase* child);
    // The display parent: the player parent.
    static RIr::DisplayObjectBase* GetDisplayParent(RIr::DisplayObjectBase* object);
    // object is container or lies inside it, through display parents.
    static bool IsInside(RIr::DisplayObjectBase* object, const RIr::DisplayObjectBase* container);
};

} // namespace AS3
} // namespace Rediduduv
