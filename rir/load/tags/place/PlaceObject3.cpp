// PlaceObject3: record allocation (the body decoder is shared with PlaceObject2).
#include "rir/load/tags/place/PlaceObject3.h"

#include <new>

#include "rir/load/LoadProcess.h"

namespace Rediduduv {
namespace RIr {

PlaceObject3* PlaceObject3::Create(LoadProcess* process, uint32_t bodyLength) {
    void* memory = process->AllocTagData(sizeof(PlaceObject3) + size_t(bodyLength));
    return memory ? new (memory) PlaceObject3(bodyLength) : nullptr;
}

} // namespace RIr
} // namespace Rediduduv
