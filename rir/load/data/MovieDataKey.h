// MovieDataKey: the resource-library key of a movie data: the file path, the modification time
// the file opener reported, the file opener and the image creator (both compared by identity).
#pragma once

#include <cstdint>

#include "kernel/string/String.h"
#include "render/resource/ResourceKey.h"

namespace Rediduduv {
namespace RIr {

class State;

// Key data is immutable and counted across threads.
class MovieDataKey {
public:
    // A key over a new counted record (opener and image creator may be null).
    static ResourceKey Create(const String& path, int64_t modifyTime, State* fileOpener, State* imageCreator);
    static const ResourceKeyInterface* GetInterface();

    // The record's fields, for a key made by Create (null for any other key).
    static const String* GetPath(const ResourceKey& key);
    static int64_t GetModifyTime(const ResourceKey& key);
};

} // namespace RIr
} // namespace Rediduduv
