// RemoveRecord: reading and executing the RemoveObject and RemoveObject2 records.
#include "rir/load/tags/place/RemoveRecord.h"

#include <new>

#include "rir/display/DisplayList.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/tags/place/TimelineSnapshot.h"

namespace Rediduduv {
namespace RIr {

namespace {

// The container that plays the frame, or null.
DisplayObjContainer* RemoveRecordContainer(DisplayObjectBase* target) {
    // The IsContainer test is what makes the downcast valid; other targets give null and the
    // removal does nothing.
    return target && target->IsContainer() ? static_cast<DisplayObjContainer*>(target) : nullptr;
}

} // namespace

// A removal is folded by depth alone: the frame is not used, and RemoveObject's character id is
// not passed on.
void RemoveRecord::AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) {
    (void)frame;
    if (snapshot)
        snapshot->AddRemoveRecord(depth_);
}

// The new record holds zero for both fields until Read succeeds, so it should be executed only
// after that. Null means the tag memory could not be allocated.
RemoveObject* RemoveObject::Create(LoadProcess* process) {
    void* memory = process->AllocTagData(sizeof(RemoveObject));
    return memory ? new (memory) RemoveObject : nullptr;
}

bool RemoveObject::Read(LoadProcess* process) {
    SwfStream* stream = process->GetStream();
    // Both 16-bit fields are checked for together, so a 3-byte tag is rejected before anything is
    // read and the record keeps its zeros.
    if (stream->GetTagBytesLeft() < 4) {
        process->LogError("RIr_RemoveObjectLoader - tag holds %d bytes, 4 needed; tag is skipped",
                          int(stream->GetTagBytesLeft()));
        return false;
    }
    // The character id comes first in the tag; swapping these two reads would exchange id and
    // depth.
    characterId_ = stream->ReadU16();
    depth_ = stream->ReadU16();
    return true;
}

// Passes the stored character id along with the depth, unlike RemoveObject2, which names no
// character.
void RemoveObject::Execute(DisplayObjectBase* target) {
    if (DisplayObjContainer* container = RemoveRecordContainer(target))
        container->RemoveDisplayObjectAtDepth(depth_, characterId_);
}

RemoveObject2* RemoveObject2::Create(LoadProcess* process) {
    void* memory = process->AllocTagData(sizeof(RemoveObject2));
    return memory ? new (memory) RemoveObject2 : nullptr;
}

bool RemoveObject2::Read(LoadProcess* process) {
    SwfStream* stream = process->GetStream();
    // Only the depth is stored, so two bytes are enough.
    if (stream->GetTagBytesLeft() < 2) {
        process->LogError("RIr_RemoveObject2Loader - tag holds %d bytes, 2 needed; tag is skipped",
                          int(stream->GetTagBytesLeft()));
        return false;
    }
    depth_ = stream->ReadU16();
    return true;
}

void RemoveObject2::Execute(DisplayObjectBase* target) {
    // kAnyId stands in for the character id that this tag does not carry.
    if (DisplayObjContainer* container = RemoveRecordContainer(target))
        container->RemoveDisplayObjectAtDepth(depth_, DisplayList::kAnyId);
}

} // namespace RIr
} // namespace Rediduduv
