// The format runs of one paragraph: sorted, non-overlapping intervals of paragraph offsets, each
// holding a reference to an interned text format. Positions no run covers have no format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/engine/TextFormat.h"

namespace Rediduduv {

struct FormatRun {
    int64_t start;
    int64_t length;
    TextFormat* format; // one reference
    int64_t End() const { return start + length; }
};

class FormatRunArray {
public:
    FormatRunArray() = default;
    ~FormatRunArray() { Clear(); }
    FormatRunArray(const FormatRunArray&) = delete;
    FormatRunArray& operator=(const FormatRunArray&) = delete;

    size_t GetCount() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    FormatRun& operator[](size_t i) { return data_[i]; }
    const FormatRun& operator[](size_t i) const { return data_[i]; }

    // The run containing offset, else the last run ending before it; 0 before every run.
    size_t FindRunIndex(int64_t offset) const;
    // The run covering offset, or null.
    const FormatRun* FindRunAt(int64_t offset) const;
    // n units inserted at offset: the run containing offset (else the one ending there) grows,
    // later runs move.
    void ExpandRun(int64_t offset, int64_t n);
    // Removes [offset, offset + n) (n -1: to the end), then joins equal runs meeting at offset.
    void RemoveRange(int64_t offset, int64_t n);
    // [start, start + length) becomes one run of format (a reference is taken).
    void SetRun(int64_t start, int64_t length, TextFormat* format);
    void Clear();

private:
    bool Reserve(size_t n);
    void InsertAt(size_t index, const FormatRun& run);
    void EraseAt(size_t index);

    FormatRun* data_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

} // namespace Rediduduv
