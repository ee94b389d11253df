// A render list seen as a pattern of sort keys: sibling lists with the same pattern share their
// bundles by chaining their entries onto the pattern's (merge), and are cut apart again (split).
// Render thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

struct BundleEntry;

struct BundlePattern {
    static constexpr uint32_t kSizeMask = 0x7FFFFFFF;
    static constexpr uint32_t kMaxRemembered = 8;
    static constexpr uint32_t kMaxOpenRanges = 6;

    BundleEntry* First = nullptr;
    BundleEntry* Last = nullptr;
    uint32_t Size = 0; // entry count; the top bit is the owner's flag
    // The entry last chained at each of the first positions, so chains grow at their end.
    BundleEntry* Remembered[kMaxRemembered] = {};
    uint32_t RememberedCount = 0;

    // Chains other's entries onto this pattern's equal mergeable entries. False, with nothing
    // changed, when other is longer, nests more than six ranges or does not fit.
    bool Merge(BundlePattern& other, uint32_t depthBase);
    // Marks every bundle of the pattern for rebuilding and cuts each entry's chain at its first
    // link made by a container shallower than depth (the links its descendants made stay).
    void Split(uint32_t depth);

private:
    bool Walk(BundlePattern& other, uint32_t depthBase, bool apply);
};

} // namespace Render
} // namespace Rediduduv
