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
template <class Comparator> bool SortRange(const Value** cells, size_t start, size_t end, const Comparator& cmp);

extern template bool SortRange<ArraySortComparator>(const Value**, size_t, size_t, const ArraySortComparator&);
extern template bool SortRange<ArraySortOnComparator>(const Value**, size_t, size_t, const ArraySortOnComparator&);

} // namespace AS2
} // namespace Rediduduv
