// PlaceRecord: executing a decoded placement on the container that plays the frame.
#include "rir/load/tags/place/PlaceRecord.h"

#include "kernel/log/Log.h"
#include "rir/string/ASStringPool.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/tags/place/TimelineSnapshot.h"

namespace Rediduduv {
namespace RIr {

namespace {
// Plays a stored placement: Execute unpacks the record into a PlaceRecordInfo on the stack and
// passes it to ExecutePlacement, which moves, replaces or adds an object on the target container.
// Decoding is repeated at each execution, so the record itself stays unchanged. Targets that are
// null or not containers are ignored.
constexpr uint32_t kPlaceRecordLogErrorType = 0x31000;
} // namespace

void PlaceRecord::Execute(DisplayObjectBase* target) {
    if (!target)
        return;
    PlaceRecordInfo info;
    // A failed Unpack may leave only some fields filled, so nothing is placed; the depth logged is
    // whatever could be read.
    if (!Unpack(&info)) {
        Log::LogMessage(target->GetLog(), &kPlaceRecordLogErrorType,
                        "PlaceObject - malformed record for depth %d; the placement is skipped",
                        int(info.place.depth));
        return;
    }
    ExecutePlacement(target, info);
}

void PlaceRecord::AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) {
    if (snapshot)
        snapshot->AddPlaceRecord(this, frame);
}

void PlaceRecord::ExecutePlacement(DisplayObjectBase* target, const PlaceRecordInfo& info) {
    if (!target || !target->IsContainer())
        return;
    auto* container = static_cast<DisplayObjContainer*>(target);
    // A move passes on neither name nor class name, so it is done before the string pool is
    // needed.
    if (info.placeType == PlaceRecordInfo::kPlaceMove) {
        container->MoveDisplayObject(info.place);
        return;
    }
    ASStringPool* pool = target->GetStringPool();
    if (!pool)
        return;
    ASString name = info.name ? pool->CreateStringRef(info.name) : pool->GetEmptyString();
    // Copied because info is const and the class name has to be added to the display list's
    // record.
    PlaceObjectInfo place = info.place;
    if (info.place.flags & PlaceRecordInfo::kHasClassName)
        place.className = info.className;
    if (info.placeType == PlaceRecordInfo::kPlaceReplace)
        container->ReplaceDisplayObject(place, name, nullptr);
    else
        container->AddDisplayObject(place, name);
}

} // namespace RIr
} // namespace Rediduduv
