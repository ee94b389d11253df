// ResourceKey: the hash of file records, which the loader's file keys mix with their fields.
#include "render/resource/ResourceKey.h"

#include "kernel/string/StringHash.h"
#include "render/resource/ResourceFileInfo.h"

namespace Rediduduv {
namespace RIr {

uint64_t ResourceKey::GetHashCode(const ResourceFileInfo& fileInfo) {
    const String& name = fileInfo.fileName;
    // The format code stays out: keys compare names only, and equal keys must hash alike.
    return StringHash(name.ToCStr(), name.GetSize(), kStringHashSeed);
}

} // namespace RIr
} // namespace Rediduduv
