// The list of rectangles a container gathers while it merges its children's render lists, with
// the overlap test against all of them. Rectangles are stored two to a 32-byte block (x1, y1 of
// both, then x2, y2 of both) so that one block is tested at once. Render thread, stack-local;
// its grown storage can be handed back to a Store that its owner keeps for the next frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

class TreeCacheRectList {
public:
    static constexpr size_t kInlineRects = 32;

    // Grown storage kept between lists: a container with many children gathers their
    // rectangles every frame, and would otherwise allocate and free the same blocks each time.
    class Store {
    public:
        Store() = default;
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;
        ~Store();
        size_t GetCapacity() const { return capacity_; }

    private:
        friend class TreeCacheRectList;
        void* blocks_ = nullptr;
        size_t capacity_ = 0; // rectangles
    };

    TreeCacheRectList() = default;
    // Starts with the store's storage and leaves its own (the larger) there when it ends.
    explicit TreeCacheRectList(Store* store);
    TreeCacheRectList(const TreeCacheRectList&) = delete;
    TreeCacheRectList& operator=(const TreeCacheRectList&) = delete;
    ~TreeCacheRectList();

    // Empty rectangles are not stored. False when the list cannot grow (nothing added).
    bool Add(const RectF& r);
    // Whether r overlaps a stored rectangle; touching edges do not overlap, and an empty r
    // overlaps nothing.
    bool Overlaps(const RectF& r) const;
    void Clear() { count_ = 0; }
    size_t GetCount() const { return count_; }

private:
    struct alignas(16) Block {
        float lo[4]; // x1a, y1a, x1b, y1b
        float hi[4]; // x2a, y2a, x2b, y2b
    };

    Block inline_[kInlineRects / 2];
    Block* blocks_ = inline_;
    size_t capacity_ = kInlineRects;
    size_t count_ = 0;
    Store* store_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
