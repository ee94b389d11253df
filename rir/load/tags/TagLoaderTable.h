// TagLoaderTable: the process-wide table that names the loader of each tag code (0 to 91, and
// the extension codes 1000 to 1009), which the tag loops of the movie and of sprites consult.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace RIr {

class LoadProcess;
struct TagInfo;

// A tag loader reads the open tag through the load process's current stream; the loop closes
// the tag afterwards whatever the loader read.
using TagLoader = void (*)(LoadProcess* process, const TagInfo* info);

// Written only at start-up (before any load), read by every loading thread without a lock.
class TagLoaderTable {
public:
    static constexpr int32_t kCodeCount = 92;
    static constexpr int32_t kExtensionFirst = 1000;
    static constexpr int32_t kExtensionCount = 10;
    static constexpr int32_t kEntryCount = kCodeCount + kExtensionCount;

    // The loader of code, or null (also for every code outside the two ranges).
    static TagLoader GetTagLoader(int32_t code);
    // Installs the loaders of a subsystem, in either range; false for other codes.
    static bool Install(int32_t code, TagLoader loader);
};

// Replaces the loader of a code below 92 and answers true; other codes are refused (the
// extension loaders are fixed).
bool SetTagLoader(int32_t code, TagLoader loader);

} // namespace RIr
} // namespace Rediduduv
