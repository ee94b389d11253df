// Growth of the quadratic segment run: in place, then a heap block of 64, then doubling.
#include "render/math/QuadraticSegmentList.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

namespace {
constexpr uint32_t kQuadSegmentStatId = 2;
}

void QuadraticSegmentList::Clear() {
    // The in-place array is part of the object, so only a heap block may be freed. The resets
    // below make a repeated call, such as the destructor's after an explicit Clear, free nothing.
    if (data_ != inPlace_)
        Memory::Free(data_);
    data_ = inPlace_;
    count_ = 0;
    capacity_ = kInPlaceCount;
}

bool QuadraticSegmentList::Grow() {
    // Capacities run 32, 64, 128 and so on, so growth stops at exactly 0x10000000 segments, well
    // before the doubling below could wrap 32 bits.
    if (capacity_ >= 0x10000000u) {
        Log::LogMessageById(&kLogTypeError, "QuadraticSegmentList: too many segments (%u)", count_);
        return false;
    }
    if (data_ == inPlace_) {
        Heap* heap = heap_ ? heap_ : GetGlobalHeap();
        auto* block = static_cast<QuadraticSegment*>(
            Memory::AllocInHeap(heap, kFirstHeapCount * sizeof(QuadraticSegment), kQuadSegmentStatId));
        if (!block) {
            Log::LogMessageById(&kLogTypeError, "QuadraticSegmentList: out of memory for %u segments",
                                kFirstHeapCount);
            return false;
        }
        // Add calls Grow only when the list is full, so this moves all 32 segments into the first
        // half of the new block.
        std::memcpy(block, inPlace_, count_ * sizeof(QuadraticSegment));
        data_ = block;
        capacity_ = kFirstHeapCount;
        return true;
    }
    uint32_t newCapacity = capacity_ * 2;
    auto* block =
        static_cast<QuadraticSegment*>(Memory::Realloc(data_, newCapacity * sizeof(QuadraticSegment)));
    if (!block) {
        Log::LogMessageById(&kLogTypeError, "QuadraticSegmentList: out of memory for %u segments",
                            newCapacity);
        return false;
    }
    // Both members change only after success, so a failed Add leaves the list as it was.
    data_ = block;
    capacity_ = newCapacity;
    return true;
}

} // namespace Render
} // namespace Rediduduv
