// DisplayNesting: how deep display objects nest, and whether an object (with everything under
// it) may go under another within DisplayObjectBase::kMaxNestingDepth levels. Some walks of a
// display tree still take a call per level (the timeline's unloading, the render thread's
// tree cache), so no way of nesting may pass that depth: the timeline's
// placements, script's children, button states and loaded movies are all held to it.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace RIr {

class DisplayObjectBase;

// Game thread only; reads the tree, changes nothing.
class DisplayNesting {
public:
    // Objects on the parent chain from object to the top, object included (0 for null), that count
    // as nesting levels (a stage above the root clip does not), counted up to kMaxNestingDepth + 1.
    static uint32_t ChainLevels(const DisplayObjectBase* object);
    // Levels of the tree under object, its own included (1 without children, 0 for null): the
    // children of containers and the state objects of buttons. The walk takes no call per level
    // and stops once it finds more than limit levels (the answer is then limit + 1), so a tree
    // that holds itself ends too.
    static uint32_t SubtreeLevels(const DisplayObjectBase* object, uint32_t limit);
    // Whether child, with its tree, may go under container (null child: one new object) without
    // an object deeper than kMaxNestingDepth levels.
    static bool Fits(const DisplayObjectBase* container, const DisplayObjectBase* child);
    // Whether object has anything under it: container children or a button's state objects.
    static bool HasChildren(const DisplayObjectBase* object);
    // Whether candidate is one of object's ancestors. A candidate with nothing under it is
    // answered at once, so a chain built downwards takes no walk per level.
    static bool IsAncestor(const DisplayObjectBase* candidate, const DisplayObjectBase* object);
};

} // namespace RIr
} // namespace Rediduduv
