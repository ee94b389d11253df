// Format runs: lookup by binary search, and the insert, remove and set operations that keep
// them sorted, disjoint and merged where neighbours share a format.
#include "text/engine/FormatRunArray.h"

#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {

namespace {

// Maintains an array of format intervals over paragraph offsets, in step with edits of the text.
// ExpandRun and RemoveRange shift and resize runs when text comes or goes, and SetRun cuts an
// interval free before placing its new run. Structural changes go through InsertAt and EraseAt,
// which also handle the format references and the capacity, so a pointer or reference to a run
// does not survive them. The rounding here takes a capacity up to a multiple of 4, so 11 becomes
// 12.
size_t RunCapacityRound(size_t n) {
    return (n + 3) & ~size_t(3);
}

} // namespace

// Finds the first run starting after offset and steps back one. With runs starting at 0, 5 and 9,
// offset 7 ends with lo = 2 and gives index 1. The run found may end before offset, which
// FindRunAt checks.
size_t FormatRunArray::FindRunIndex(int64_t offset) const {
    size_t lo = 0, hi = count_;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (data_[mid].start <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? 0 : lo - 1;
}

const FormatRun* FormatRunArray::FindRunAt(int64_t offset) const {
    if (count_ == 0)
        return nullptr;
    const FormatRun& run = data_[FindRunIndex(offset)];
    return run.start <= offset && offset < run.End() ? &run : nullptr;
}

bool FormatRunArray::Reserve(size_t n) {
    if (n <= capacity_)
        return true;
    // A quarter of slack keeps repeated inserts from reallocating each time: n = 9 gives 11,
    // rounded to 12.
    size_t capacity = RunCapacityRound(n + n / 4);
    auto* fresh = static_cast<FormatRun*>(Memory::Realloc(data_, capacity * sizeof(FormatRun)));
    if (!fresh)
        return false;
    data_ = fresh;
    capacity_ = capacity;
    return true;
}

// Takes over the reference held in run. The argument must not be an element of data_, since
// Reserve may move the array before it is copied.
void FormatRunArray::InsertAt(size_t index, const FormatRun& run) {
    if (!Reserve(count_ + 1)) {
        // The run is not stored, so the reference that came with it is dropped here.
        run.format->Release();
        return;
    }
    std::memmove(data_ + index + 1, data_ + index, (count_ - index) * sizeof(FormatRun));
    data_[index] = run;
    ++count_;
}

void FormatRunArray::EraseAt(size_t index) {
    if (data_[index].format)
        data_[index].format->Release();
    std::memmove(data_ + index, data_ + index + 1, (count_ - index - 1) * sizeof(FormatRun));
    --count_;
    // Shrinks once less than half is used: at capacity 12, falling to 5 runs gives 6, rounded to
    // 8. When Realloc yields null the larger block simply stays in use.
    if (capacity_ > 8 && count_ < capacity_ / 2) {
        size_t capacity = RunCapacityRound(count_ + count_ / 4);
        if (auto* fresh = static_cast<FormatRun*>(Memory::Realloc(data_, capacity * sizeof(FormatRun)))) {
            data_ = fresh;
            capacity_ = capacity;
        }
    }
}

void FormatRunArray::ExpandRun(int64_t offset, int64_t n) {
    if (n <= 0 || count_ == 0)
        return;
    size_t grow = count_;
    for (size_t i = 0; i < count_; ++i) {
        if (data_[i].start <= offset && offset < data_[i].End()) {
            grow = i;
            break;
        }
    }
    if (grow == count_) {
        // No run contains offset, so text typed at the end of a run extends that run. With [0, 5)
        // and [8, 10), 2 units at 5 give [0, 7) and [10, 12).
        for (size_t i = 0; i < count_; ++i) {
            if (data_[i].End() == offset) {
                grow = i;
                break;
            }
        }
    }
    for (size_t i = 0; i < count_; ++i) {
        if (i == grow)
            data_[i].length += n;
        else if (data_[i].start > offset || (data_[i].start == offset && grow < i))
            data_[i].start += n;
    }
}

void FormatRunArray::RemoveRange(int64_t offset, int64_t n) {
    if (n < 0)
        n = INT64_MAX - offset;
    if (n == 0)
        return;
    int64_t end = offset + n;
    for (size_t i = 0; i < count_;) {
        FormatRun& run = data_[i];
        int64_t s = run.start, e = run.End();
        // The overlap is negative for a run wholly outside the range. Removing [4, 7) from a run
        // [5, 12) takes 2 units off and moves its start to 4, which leaves [4, 9).
        int64_t overlap = (e < end ? e : end) - (s > offset ? s : offset);
        if (overlap > 0)
            run.length -= overlap;
        if (s >= end)
            run.start = s - n;
        else if (s > offset)
            run.start = offset;
        if (run.length <= 0) {
            EraseAt(i);
            // The next run has moved into slot i, so the index stays.
            continue;
        }
        ++i;
    }
    // Closing the gap can bring two runs together at offset and nowhere else, so one join is
    // enough.
    for (size_t i = 0; i + 1 < count_; ++i) {
        if (data_[i].End() == offset && data_[i + 1].start == offset && data_[i].format == data_[i + 1].format) {
            data_[i].length += data_[i + 1].length;
            EraseAt(i + 1);
            break;
        }
    }
}

void FormatRunArray::SetRun(int64_t start, int64_t length, TextFormat* format) {
    if (length <= 0 || !format)
        return;
    int64_t end = start + length;
    // Cut the interval out of the older runs, splitting one that covers it on both sides.
    size_t insertAt = SIZE_MAX;
    for (size_t i = 0; i < count_;) {
        FormatRun& run = data_[i];
        int64_t s = run.start, e = run.End();
        if (e <= start) {
            ++i;
            continue;
        }
        if (s >= end) {
            if (insertAt == SIZE_MAX)
                insertAt = i;
            ++i;
            continue;
        }
        // Setting [3, 6) inside [0, 10) leaves [0, 3) and adds [6, 10) after it. The tail needs
        // its own reference, and no later run can overlap because runs are disjoint.
        if (s < start && e > end) {
            run.length = start - s;
            run.format->AddRef();
            InsertAt(i + 1, FormatRun{end, e - end, run.format});
            insertAt = i + 1;
            break;
        }
        if (s < start) {
            run.length = start - s;
            ++i;
        } else if (e > end) {
            run.start = end;
            run.length = e - end;
            if (insertAt == SIZE_MAX)
                insertAt = i;
            ++i;
        } else {
            EraseAt(i);
        }
    }
    if (insertAt == SIZE_MAX)
        insertAt = count_;
    format->AddRef();
    InsertAt(insertAt, FormatRun{start, length, format});
    size_t at = insertAt;
    // Joins with the left neighbour first and moves at to the surviving run, so that the check on
    // the right sees the grown interval. Filling [3, 6) between [0, 3) and [6, 10) of the same
    // format ends as one run [0, 10).
    if (at > 0 && data_[at - 1].End() == start) {
        if (data_[at - 1].length == 0) {
            EraseAt(at - 1);
            --at;
        } else if (data_[at - 1].format == format) {
            data_[at - 1].length += length;
            EraseAt(at);
            --at;
        }
    }
    if (at + 1 < count_ && data_[at + 1].start == data_[at].End() && data_[at + 1].format == data_[at].format) {
        data_[at].length += data_[at + 1].length;
        EraseAt(at + 1);
    }
}

void FormatRunArray::Clear() {
    for (size_t i = 0; i < count_; ++i)
        data_[i].format->Release();
    Memory::Free(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
}

} // namespace Rediduduv
