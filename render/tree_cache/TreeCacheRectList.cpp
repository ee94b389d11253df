// Rectangle list storage and its two-rectangles-at-a-time overlap test.
#include "render/tree_cache/TreeCacheRectList.h"

#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/tree_cache/LaneMask.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Rediduduv {
namespace Render {

namespace {
constexpr uint32_t kTreeCacheRectStatId = 71; // "TreeCache"
}

TreeCacheRectList::Store::~Store() {
    Memory::Free(blocks_);
}

TreeCacheRectList::TreeCacheRectList(Store* store) : store_(store) {
    if (store && store->blocks_ && store->capacity_ > kInlineRects) {
        blocks_ = static_cast<Block*>(store->blocks_);
        capacity_ = store->capacity_;
        store->blocks_ = nullptr;
        store->capacity_ = 0;
    }
}

TreeCacheRectList::~TreeCacheRectList() {
    if (blocks_ == inline_)
        return;
    if (store_ && capacity_ > store_->capacity_) {
        Memory::Free(store_->blocks_);
        store_->blocks_ = blocks_;
        store_->capacity_ = capacity_;
        return;
    }
    Memory::Free(blocks_);
}

bool TreeCacheRectList::Add(const RectF& r) {
    if (r.IsEmpty())
        return true;
    if (count_ == capacity_) {
        // Doubling: a list of n rectangles copies O(n) of them in all, not O(n^2).
        size_t newCapacity = capacity_ * 2;
        auto* grown =
            static_cast<Block*>(Memory::Alloc(sizeof(Block) * (newCapacity / 2), kTreeCacheRectStatId));
        if (!grown) {
            Log::LogMessageById(&kLogTypeError,
                                "Render::TreeCacheRectList: cannot grow the rectangle list\n");
            return false;
        }
        std::memcpy(static_cast<void*>(grown), blocks_, sizeof(Block) * (capacity_ / 2));
        if (blocks_ != inline_)
            Memory::Free(blocks_);
        blocks_ = grown;
        capacity_ = newCapacity;
    }
    Block& b = blocks_[count_ / 2];
    size_t half = (count_ & 1) * 2;
    b.lo[half] = r.x1;
    b.lo[half + 1] = r.y1;
    b.hi[half] = r.x2;
    b.hi[half + 1] = r.y2;
    if (half == 0) {
        // The second half stays defined (and meets nothing) until a rectangle fills it.
        b.lo[2] = b.lo[3] = 1e30f;
        b.hi[2] = b.hi[3] = -1e30f;
    }
    ++count_;
    return true;
}

bool TreeCacheRectList::Overlaps(const RectF& r) const {
    if (!(r.x1 < r.x2) || !(r.y1 < r.y2))
        return false;
    size_t full = count_ / 2;
#if defined(__SSE2__)
    const LaneMask first = FirstRectangleLaneMask();
    const __m128 firstMask = _mm_load_ps(reinterpret_cast<const float*>(first.lanes));
    const __m128 qlo = _mm_setr_ps(r.x1, r.y1, r.x1, r.y1);
    const __m128 qhi = _mm_setr_ps(r.x2, r.y2, r.x2, r.y2);
    // A lane is "apart" when the query lies on or beyond that side of the stored rectangle.
    auto apart = [&](const Block& b) {
        __m128 lo = _mm_load_ps(b.lo);
        __m128 hi = _mm_load_ps(b.hi);
        return _mm_or_ps(_mm_cmple_ps(qhi, lo), _mm_cmple_ps(hi, qlo));
    };
    for (size_t i = 0; i < full; ++i) {
        int bits = _mm_movemask_ps(apart(blocks_[i]));
        if ((bits & 0x3) == 0 || (bits & 0xC) == 0)
            return true;
    }
    if (count_ & 1) {
        // Only the first half of the last block is stored: keep its lanes alone.
        if ((_mm_movemask_ps(_mm_and_ps(apart(blocks_[full]), firstMask)) & 0x3) == 0)
            return true;
    }
    return false;
#else
    for (size_t i = 0; i < count_; ++i) {
        const Block& b = blocks_[i / 2];
        size_t h = (i & 1) * 2;
        if (!(r.x2 <= b.lo[h] || r.y2 <= b.lo[h + 1] || b.hi[h] <= r.x1 || b.hi[h + 1] <= r.y1))
            return true;
    }
    (void)full;
    return false;
#endif
}

} // namespace Render
} // namespace Rediduduv
