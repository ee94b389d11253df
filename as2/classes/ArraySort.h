// The element comparators of Array.sort and Array.sortOn and the quicksort both run.
// Script thread only: a compare function or an element's conversion may run script.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as2/object/Object.h"
#include "as2/value/Value.h"

namespace Rediduduv {
namespace AS2 {

class Environment;

enum ArraySortOption : int32_t {
    kSortCaseInsensitive = 1,
    kSortDescending = 2,
    kSortUnique = 4,
    kSortReturnCopy = 8,
    kSortNumeric = 16,
    kSortLocale = 1024,
};

struct ArraySortComparator {
    ObjectInterface* thisObject = nullptr; // this of the compare function
    int32_t options = 0;
    FunctionRef compare; // empty: by value
    Environment* env = nullptr;

    // Negative when a sorts before b; null (a hole) reads as undefined.
    int32_t Compare(const Value* a, const Value* b) const;
};

struct ArraySortOnComparator {
    const RIr::ASString* names = nullptr; // one per field
    const ArraySortComparator* fields = nullptr;
    size_t count = 0;
    Environment* env = nullptr;

    // The first field both elements have and that differs decides; elements that are no
    // objects compare equal.
    int32_t Compare(const Value* a, const Value* b) const;
};

// Sorts cells[start, end) in place: a quicksort over an explicit stack of 40 ranges, insertion
// sort below 10 elements. False when the comparator proved inconsistent (a partition scan ran
// off the range); the cells are then in some order of the same elements.
template <class Comparator> bool SortRange(const Value** p, size_t start, size_t end, const Comparator& cmp) {
    struct Range {
        size_t start;
        size_t end;
    };
    constexpr size_t kStackSize = 40;
    Range stack[kStackSize];
    size_t depth = 0;
    if (end - start < 2)
        return true;
    auto swap = [p](size_t x, size_t y) {
        const Value* t = p[x];
        p[x] = p[y];
        p[y] = t;
    };
    for (;;) {
        if (end - start < 10) {
            for (size_t i = start; i + 1 < end; ++i) {
                for (size_t j = i + 1; j > start && cmp.Compare(p[j], p[j - 1]) < 0; --j)
                    swap(j, j - 1);
            }
            if (depth == 0)
                return true;
            --depth;
            start = stack[depth].start;
            end = stack[depth].end;
            continue;
        }
        swap(start, start + (end - start) / 2);
        // Median of three: p[start + 1] <= pivot <= p[end - 1] stop the scans of a sound order.
        if (cmp.Compare(p[end - 1], p[start + 1]) < 0)
            swap(end - 1, start + 1);
        if (cmp.Compare(p[start], p[start + 1]) < 0)
            swap(start, start + 1);
        if (cmp.Compare(p[end - 1], p[start]) < 0)
            swap(end - 1, start);
        const Value* pivot = p[start];
        size_t i = start + 1;
        size_t j = end - 1;
        for (;;) {
            // An inconsistent comparator runs a scan off the range: the sort gives up there.
            while (cmp.Compare(p[i], pivot) < 0) {
                if (++i >= end)
                    return false;
            }
            while (cmp.Compare(pivot, p[j]) < 0) {
                if (j == start)
                    return false;
                --j;
            }
            if (i >= j)
                break;
            swap(i, j);
            ++i;
            --j;
        }
        swap(start, j);
        // The larger part waits on the stack; the smaller goes on.
        Range wait;
        if (j - start > end - i) {
            wait = {start, j};
            start = i;
        } else {
            wait = {i, end};
            end = j;
        }
        if (wait.end - wait.start >= 2) {
            if (depth == kStackSize)
                return false;
            stack[depth++] = wait;
        }
        if (end - start < 2) {
            if (depth == 0)
                return true;
            --depth;
            start = stack[depth].start;
            end = stack[depth].end;
        }
    }
}

} // namespace AS2
} // namespace Rediduduv
