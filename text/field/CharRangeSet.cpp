// CharRangeSet: range merging and splitting, and the restrict pattern reader.
#include "text/field/CharRangeSet.h"

#include "kernel/string/CaseMap.h"
#include "text/WideStringBuffer.h"

namespace Rediduduv {

namespace {

// Keeps a set of code units as ranges in ascending order and builds it from a restrict pattern.
// SetPattern reads the pattern from left to right and passes each character or range to Add or
// Remove. Both keep the ranges sorted and apart, which the binary search in Contains relies on.
// Filter sits on top of Contains and also tries the other letter case.
constexpr int64_t kLastUnit = 0xFFFF;

} // namespace

bool CharRangeSet::Contains(int64_t c) const {
    size_t lo = 0;
    size_t hi = ranges_.GetSize();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const Range& r = ranges_[mid];
        if (c < r.first)
            hi = mid;
        else if (c > r.Last())
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

char16_t CharRangeSet::Filter(char16_t c) const {
    if (Contains(c))
        return c;
    // The lower case is tried first; only a character that is its own lower case is tried as upper
    // case. With only "a-z" allowed, 'Q' becomes 'q'.
    const uint16_t lower = UnicodeToLower(c);
    const uint16_t other = lower != c ? lower : UnicodeToUpper(c);
    if (other != c && Contains(other))
        return char16_t(other);
    return 0;
}

void CharRangeSet::Add(int64_t first, int64_t last) {
    if (last < first)
        return;
    // The ranges that overlap or touch [first, last] are replaced by their union.
    size_t i = 0;
    // The + 1 keeps a range that merely touches: with [1, 3] stored, adding [4, 6] leaves i on it
    // and gives [1, 6].
    while (i < ranges_.GetSize() && ranges_[i].Last() + 1 < first)
        ++i;
    size_t j = i;
    while (j < ranges_.GetSize() && ranges_[j].first <= last + 1) {
        if (ranges_[j].first < first)
            first = ranges_[j].first;
        if (ranges_[j].Last() > last)
            last = ranges_[j].Last();
        ++j;
    }
    ranges_.RemoveRange(i, j - i);
    ranges_.InsertAt(i, Range{first, last - first + 1, 0});
}

void CharRangeSet::Remove(int64_t first, int64_t last) {
    if (last < first)
        return;
    for (size_t i = 0; i < ranges_.GetSize();) {
        Range r = ranges_[i];
        if (r.Last() < first || r.first > last) {
            ++i;
            continue;
        }
        ranges_.RemoveAt(i);
        if (r.first < first) {
            ranges_.InsertAt(i, Range{r.first, first - r.first, 0});
            ++i;
        }
        // A removal from the middle leaves two pieces: [1, 9] without [4, 6] becomes [1, 3] and
        // [7, 9].
        if (r.Last() > last) {
            ranges_.InsertAt(i, Range{last + 1, r.Last() - last, 0});
            ++i;
        }
    }
}

bool CharRangeSet::SetPattern(const String& pattern) {
    ranges_.Clear();
    pattern_ = pattern;
    WideStringBuffer wide;
    if (!wide.SetUtf8(pattern.ToCStr(), ptrdiff_t(pattern.GetSize())))
        return false;
    const char16_t* s = wide.GetData();
    const size_t n = wide.GetLength();
    bool adding = true;
    auto apply = [this, &adding](int64_t first, int64_t last) {
        if (adding) {
            Add(first, last);
        } else {
            // Removing from an empty set starts from all code units, so "^a" accepts everything
            // but 'a'.
            if (ranges_.IsEmpty())
                Add(0, kLastUnit);
            Remove(first, last);
        }
    };
    size_t i = 0;
    while (i < n) {
        char16_t c = s[i++];
        if (c == u'^') {
            adding = !adding;
            continue;
        }
        if (c == u'-')
            continue; // a hyphen with no character before it adds nothing
        if (c == u'\\') {
            if (i >= n)
                break;
            // An escaped character skips the tests above, so "\^" and "\-" add the signs
            // themselves.
            c = s[i++];
        }
        int64_t first = c;
        int64_t last = c;
        if (i < n && s[i] == u'-') {
            ++i;
            if (i < n) {
                char16_t end = s[i++];
                if (end == u'\\' && i < n)
                    end = s[i++];
                if (end < first)
                    first = c; // a reversed range is only its larger end
                else
                    last = end;
            }
        }
        apply(first, last);
    }
    return true;
}

} // namespace Rediduduv
