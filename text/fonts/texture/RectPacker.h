// RectPacker: places rectangles (glyph images with their padding) into as few fixed-size bins
// (font textures) as a greedy guillotine split achieves; the results are read bin by bin.
// Single thread: the glyph packer owns one for the length of one packing run.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"

namespace Rediduduv {
namespace RIr {

class RectPacker {
public:
    struct Rect {
        uint32_t width;
        uint32_t height;
        int32_t id; // the owner's id (>= 0); bit 31 marks a rectangle placed during Pack
    };
    struct Placement {
        int32_t x;
        int32_t y;
        int32_t id;
    };
    struct Bin {
        uint32_t firstPlacement;
        uint32_t placementCount;
    };

    static constexpr int32_t kPlacedBit = int32_t(0x80000000u);

    RectPacker() = default;
    RectPacker(const RectPacker&) = delete;
    RectPacker& operator=(const RectPacker&) = delete;

    void SetBinSize(uint32_t width, uint32_t height) {
        binWidth_ = width;
        binHeight_ = height;
    }
    uint32_t GetBinWidth() const { return binWidth_; }
    uint32_t GetBinHeight() const { return binHeight_; }

    // Empties the rectangle, placement, bin and node lists.
    void Clear();
    // False when memory ran out (nothing added).
    bool AddRect(uint32_t width, uint32_t height, int32_t id) {
        return rects_.PushBack(Rect{width, height, id});
    }

    // Places the rectangles; a rectangle larger than an empty bin stays unplaced, and the
    // rounds stop as soon as one places nothing, so Pack always ends.
    void Pack();

    uint32_t GetRectCount() const { return uint32_t(rects_.GetSize()); }
    uint32_t GetPlacedCount() const { return placedCount_; }
    uint32_t GetMinWidth() const { return minWidth_; }
    uint32_t GetMinHeight() const { return minHeight_; }
    uint32_t GetBinCount() const { return uint32_t(bins_.GetSize()); }
    const Bin& GetBin(uint32_t i) const { return bins_[i]; }
    uint32_t GetPlacementCount() const { return uint32_t(placements_.GetSize()); }
    const Placement& GetPlacement(uint32_t i) const { return placements_[i]; }

private:
    struct Node {
        int32_t x;
        int32_t y;
        uint32_t width;
        uint32_t height;
        int32_t rect;  // id of the rectangle placed here, -1 while free
        int32_t right; // node indices, -1 none
        int32_t below;
    };

    // Nodes are named by index: appending may move the list, never the meaning of an index.
    bool PlaceInto(uint32_t node, uint32_t start);
    int32_t AddNode(int32_t x, int32_t y, uint32_t width, uint32_t height);

    uint32_t binWidth_ = 1024;
    uint32_t binHeight_ = 1024;
    uint32_t placedCount_ = 0;
    uint32_t minWidth_ = 0;
    uint32_t minHeight_ = 0;
    Array<Rect> rects_;
    Array<Placement> placements_;
    Array<Bin> bins_;
    Array<Node> nodes_;
};

} // namespace RIr
} // namespace Rediduduv
