// An ordered run of quadratic segments {control, end}, each starting where the previous one
// ended: the output of cubic-to-quadratic conversion. Holds 32 segments in place and uses
// the heap only for longer runs. One thread at a time.
#pragma once

#include <cstdint>

namespace Rediduduv {

class Heap;

namespace Render {

struct QuadraticSegment {
    float cx, cy; // control point
    float ex, ey; // end point
};

class QuadraticSegmentList {
public:
    static constexpr uint32_t kInPlaceCount = 32;
    static constexpr uint32_t kFirstHeapCount = 64;

    // Blocks come from heap, or from the global heap when none is given.
    explicit QuadraticSegmentList(Heap* heap = nullptr) : heap_(heap) {}
    ~QuadraticSegmentList() { Clear(); }
    QuadraticSegmentList(const QuadraticSegmentList&) = delete;
    QuadraticSegmentList& operator=(const QuadraticSegmentList&) = delete;

    // False (list unchanged, logged) when the heap cannot give a larger block.
    bool Add(const QuadraticSegment& segment) {
        if (count_ == capacity_ && !Grow())
            return false;
        data_[count_++] = segment;
        return true;
    }
    bool Add(float cx, float cy, float ex, float ey) { return Add(QuadraticSegment{cx, cy, ex, ey}); }

    uint32_t GetCount() const { return count_; }
    uint32_t GetCapacity() const { return capacity_; }
    bool IsInPlace() const { return data_ == inPlace_; }
    const QuadraticSegment& operator[](uint32_t i) const { return data_[i]; }
    const QuadraticSegment* GetData() const { return data_; }

    // Frees the heap block, if any, and leaves the list empty with its in-place room.
    void Clear();

private:
    bool Grow();

    Heap* heap_;
    uint32_t count_ = 0;
    uint32_t capacity_ = kInPlaceCount;
    QuadraticSegment inPlace_[kInPlaceCount];
    QuadraticSegment* data_ = inPlace_;
};

} // namespace Render
} // namespace Rediduduv
