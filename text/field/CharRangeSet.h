// CharRangeSet: the characters a restricted field accepts, as sorted non-overlapping ranges, with
// the pattern text it was built from.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/string/String.h"

namespace Rediduduv {

// Game thread; owned by one editor kit.
class CharRangeSet {
public:
    struct Range {
        int64_t first = 0;
        int64_t count = 0;
        int64_t reserved = 0;
        int64_t Last() const { return first + count - 1; }
    };

    // Builds the set of a restrict pattern: "^" toggles removing, "\" makes the next character
    // literal, "a-z" is a range (a reversed one is only its larger end). An empty pattern gives an
    // empty set.
    bool SetPattern(const String& pattern);
    const String& GetPattern() const { return pattern_; }

    // Adds [first, last], merging with overlapping and adjacent ranges.
    void Add(int64_t first, int64_t last);
    // Removes [first, last], splitting ranges.
    void Remove(int64_t first, int64_t last);
    bool Contains(int64_t c) const;
    // c when allowed, else its other letter case when that is allowed, else 0.
    char16_t Filter(char16_t c) const;

    size_t GetRangeCount() const { return ranges_.GetSize(); }
    const Range& GetRange(size_t i) const { return ranges_[i]; }
    bool IsEmpty() const { return ranges_.IsEmpty(); }

private:
    Array<Range> ranges_;
    String pattern_;
};

} // namespace Rediduduv
