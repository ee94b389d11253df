// PrebuiltPlaceRecord: executing a ready placement on the container that plays the frame.
#include "rir/load/tags/place/PrebuiltPlaceRecord.h"

#include "rir/string/ASStringPool.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/tags/place/TimelineSnapshot.h"

namespace Rediduduv {
namespace RIr {

// Plays a placement that is already decoded, so Unpack copies the stored info and cannot fail.
// Execute hands that info straight to the container, without going through Unpack or
// ExecutePlacement.
bool PrebuiltPlaceRecord::Unpack(PlaceRecordInfo* out) const {
    out->place = info_;
    // Points at the record's own filter set, not a copy. The cast only satisfies the writable
    // field: changing the set through it would change the shared record.
    out->filters = const_cast<Render::FilterSet*>(info_.filters.Get());
    out->name = nullptr;
    out->className = nullptr;
    out->clipActions = nullptr;
    out->placeType = PlaceRecordInfo::kPlaceAdd;
    return true;
}

void PrebuiltPlaceRecord::AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) {
    if (snapshot)
        snapshot->AddPlaceObjectRecord(this, frame);
}

void PrebuiltPlaceRecord::Execute(DisplayObjectBase* target) {
    if (!target || !target->IsContainer())
        return;
    ASStringPool* pool = target->GetStringPool();
    if (!pool)
        return;
    static_cast<DisplayObjContainer*>(target)->AddDisplayObject(info_, pool->GetEmptyString());
}

} // namespace RIr
} // namespace Rediduduv
