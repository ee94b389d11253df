// The deferred release of player display objects held by script objects.
#include "as3/classes/display/DisplayObjectReleaseHolder.h"

namespace Rediduduv {
namespace AS3 {

void DisplayObjectReleaseHolder::ReleaseLater(GCCollector& collector, Ptr<RIr::DisplayObjectBase>& slot) {
    if (!slot)
        return;
    if (!(collector.GetFlags() & GCCollector::kFlagCollecting)) {
        slot = nullptr;
        return;
    }
    auto* holder = new DisplayObjectReleaseHolder;
    if (!holder) {
        slot = nullptr;
        return;
    }
    holder->Hold(slot.Get());
    slot = nullptr;
    // The collector takes its own reference and drops it after the collection.
    collector.DeferRelease(holder);
    holder->Release();
}

} // namespace AS3
} // namespace Rediduduv
