// BoundMovieKey: the resource-library key of a bound movie definition: the movie data and the
// seven binding states, all compared by identity, so one file bound under the same states is
// shared.
#pragma once

#include "render/resource/ResourceKey.h"

namespace Rediduduv {
namespace RIr {

class BindStates;
class MovieDataDef;

// Key data is immutable and counted across threads.
class BoundMovieKey {
public:
    static constexpr int32_t kKeyType = 1;

    // A key over a new counted record; empty when the record cannot be made.
    static ResourceKey Create(MovieDataDef* movieData, BindStates* bindStates);
    static const ResourceKeyInterface* GetInterface();
};

} // namespace RIr
} // namespace Rediduduv
