// Unicode case mapping of 16-bit characters through two generated tables (lower, upper):
// a page index with per-page bit sets, then a binary search over sorted pairs.
#pragma once

#include <cstdint>

namespace Rediduduv {

struct CasePair {
    uint16_t from;
    uint16_t to;
};

// index: 256 page entries (0: no mapping on the page, 1: any character may have one, else the
// position of the page's 16-word bit set in the same array), then the bit sets.
struct CaseTable {
    const uint16_t* index;
    const CasePair* pairs;
    uint32_t pairCount;
};

extern const CaseTable kCaseMapLowerTable;
extern const CaseTable kCaseMapUpperTable;

// The character unchanged when the table has no pair for it.
uint16_t CaseMapLookup(const CaseTable& table, uint16_t c);

inline uint16_t UnicodeToLower(uint16_t c) {
    return CaseMapLookup(kCaseMapLowerTable, c);
}
inline uint16_t UnicodeToUpper(uint16_t c) {
    return CaseMapLookup(kCaseMapUpperTable, c);
}

} // namespace Rediduduv
