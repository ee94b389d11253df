// RectPacker: sorting, bin rounds and the recursive guillotine placement.
#include "text/fonts/texture/RectPacker.h"

#include <algorithm>

namespace Rediduduv {
namespace RIr {

void RectPacker::Clear() {
    rects_.ClearKeepCapacity();
    placements_.ClearKeepCapacity();
    bins_.ClearKeepCapacity();
    nodes_.ClearKeepCapacity();
    placedCount_ = 0;
}

// Returns the new node's index, or -1 when memory ran out. The node starts free, with no children.
int32_t RectPacker::AddNode(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    if (!nodes_.PushBack(Node{x, y, width, height, -1, -1, -1}))
        return -1;
    return int32_t(nodes_.GetSize() - 1);
}

// Fills the node and all space split off it: recursion handles the strip to the right, the loop
// handles the space below. False means only that memory ran out; a node that stays free still
// counts as success.
bool RectPacker::PlaceInto(uint32_t node, uint32_t start) {
    const uint32_t count = uint32_t(rects_.GetSize());
    for (;;) {
        uint32_t nodeWidth = nodes_[node].width;
        uint32_t nodeHeight = nodes_[node].height;
        if (nodeWidth < minWidth_ || nodeHeight < minHeight_)
            return true;
        // Earlier rectangles are larger and did not fit this node's parent.
        uint32_t i = start;
        for (; i < count; ++i) {
            const Rect& r = rects_[i];
            if ((r.id & kPlacedBit) == 0 && r.width <= nodeWidth && r.height <= nodeHeight)
                break;
        }
        if (i == count)
            return true;
        Rect& r = rects_[i];
        // A copy, because AddNode may move the node list; for the same reason the node is looked
        // up again before it is written.
        const Node n = nodes_[node];
        // A 30x20 rectangle in a 100x50 node leaves 70x20 to its right and the full-width 100x30
        // below.
        int32_t right = AddNode(n.x + int32_t(r.width), n.y, n.width - r.width, r.height);
        int32_t below = right < 0 ? -1 : AddNode(n.x, n.y + int32_t(r.height), n.width, n.height - r.height);
        if (below < 0)
            return false;
        Node& split = nodes_[node];
        split.width = r.width;
        split.height = r.height;
        split.rect = r.id;
        split.right = right;
        split.below = below;
        // Set after the unmarked id went into the node. The mark keeps later scans, in this bin
        // and the following ones, from placing the rectangle twice.
        r.id |= kPlacedBit;
        ++placedCount_;
        start = i;
        if (!PlaceInto(uint32_t(right), start))
            return false;
        node = uint32_t(below);
    }
}

void RectPacker::Pack() {
    placedCount_ = 0;
    placements_.ClearKeepCapacity();
    bins_.ClearKeepCapacity();
    nodes_.ClearKeepCapacity();
    const uint32_t count = uint32_t(rects_.GetSize());
    if (count == 0)
        return;
    // Marks left by an earlier Pack come off, so the same rectangles can be packed again.
    for (uint32_t i = 0; i < count; ++i)
        rects_[i].id &= ~kPlacedBit;
    std::sort(rects_.GetData(), rects_.GetData() + count, [](const Rect& a, const Rect& b) {
        return a.height != b.height ? a.height > b.height : a.width > b.width;
    });
    // The sort leaves the lowest rectangle last, but widths are ordered only among equal heights,
    // so the minimum width needs a loop.
    minWidth_ = rects_[0].width;
    for (uint32_t i = 1; i < count; ++i)
        minWidth_ = std::min(minWidth_, rects_[i].width);
    minHeight_ = rects_[count - 1].height;

    // A rectangle that an empty bin cannot hold would never be placed: it is left out of the
    // rounds from the start, and a round that places nothing ends them.
    uint32_t placeable = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (rects_[i].width <= binWidth_ && rects_[i].height <= binHeight_)
            ++placeable;
    }
    // Each round fills one bin from a fresh node tree; the placed marks carry over between rounds.
    while (placedCount_ < placeable) {
        nodes_.ClearKeepCapacity();
        uint32_t before = placedCount_;
        if (AddNode(0, 0, binWidth_, binHeight_) < 0 || !PlaceInto(0, 0))
            return;
        if (placedCount_ == before)
            return;
        uint32_t first = uint32_t(placements_.GetSize());
        // Occupied nodes are copied out before the next round clears the tree. They are appended
        // together, so a start and a count describe the bin.
        for (const Node& n : nodes_) {
            if (n.rect != -1 && !placements_.PushBack(Placement{n.x, n.y, n.rect}))
                return;
        }
        if (!bins_.PushBack(Bin{first, uint32_t(placements_.GetSize()) - first}))
            return;
    }
}

} // namespace RIr
} // namespace Rediduduv
