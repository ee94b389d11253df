// MemoryParams: how a playing movie's memory is set up: the descriptor of its movie-view heap, the
// heap limit multiplier and the settings of its script memory context.
#pragma once

#include <cstdint>

#include "kernel/heap/Heap.h"

namespace Rediduduv {
namespace RIr {

struct MemoryParams {
    // Indices of the script memory context settings; -1 in a setting keeps the script side's
    // default.
    enum ContextSetting : uint32_t {
        kMaxCollectionRoots = 0,
        kFramesBetweenCollections = 1,
        kInitialDynamicLimit = 2, // the movie-view heap's limit
        kContextSettingCount = 6
    };

    HeapDesc desc;
    float heapLimitMultiplier = 0.25f;
    int32_t contextSettings[kContextSettingCount] = {-1, -1, -1, -1, -1, -1};
};

} // namespace RIr
} // namespace Rediduduv
