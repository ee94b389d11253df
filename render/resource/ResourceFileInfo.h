// ResourceFileInfo: the file record of a resource kept in a file of its own (an external image
// or sound): its format code and file name. The tag readers fill it in.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

// Single-thread count: a key holds a copy made for it.
class ResourceFileInfo : public RefCountBaseNTS<ResourceFileInfo, kStatMemoryGeneral> {
public:
    ResourceFileInfo() = default;
    // A copy starts with a count of its own.
    ResourceFileInfo(const ResourceFileInfo& other) = default;
    ~ResourceFileInfo() override = default;

    int32_t formatCode = 1;
    const void* extraInfo = nullptr; // filled in by the readers that have more to say
    String fileName;
};

} // namespace RIr
} // namespace Rediduduv
