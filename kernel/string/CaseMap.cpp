// Case-table look-up; the tables themselves are generated into CaseMapTables.cpp.
#include "kernel/string/CaseMap.h"

namespace Rediduduv {

uint16_t CaseMapLookup(const CaseTable& table, uint16_t c) {
    const uint16_t* index = table.index;
    uint16_t v = index[c >> 8];
    if (v == 0)
        return c;
    if (v != 1 && !(index[v + ((c >> 4) & 15)] & (1u << (c & 15))))
        return c;
    const CasePair* pairs = table.pairs;
    uint32_t first = 0;
    uint32_t count = table.pairCount;
    while (count > 0) {
        uint32_t half = count / 2;
        if (pairs[first + half].from < c) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    // A page marked 1 may hold characters without a pair; never read past the array.
    if (first >= table.pairCount || pairs[first].from != c)
        return c;
    return pairs[first].to;
}

} // namespace Rediduduv
