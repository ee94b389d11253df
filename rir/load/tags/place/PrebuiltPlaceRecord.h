// PrebuiltPlaceRecord: a placement frame tag that holds a ready PlaceObjectInfo instead of tag
// bytes; made for movies that are not read from a movie file (an image file opened as a movie).
#pragma once

#include <cstdint>

#include "rir/display/DisplayList.h"
#include "rir/load/tags/place/PlaceRecord.h"

namespace Rediduduv {
namespace RIr {

// Written once on the loading thread, read-only afterwards (lives in tag memory).
class PrebuiltPlaceRecord : public PlaceRecord {
public:
    explicit PrebuiltPlaceRecord(const PlaceObjectInfo& info) : info_(info) {}

    // Adds a new object as a PlaceObject2 add would, with an empty name.
    void Execute(DisplayObjectBase* target) override;

    // The stored placement, with no name and place type add.
    bool Unpack(PlaceRecordInfo* out) const override;
    uint16_t GetFlags() const override { return info_.flags; }
    void AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) override;

    // A copy of the stored placement.
    void Unpack(PlaceObjectInfo* out) const { *out = info_; }
    const PlaceObjectInfo& GetInfo() const { return info_; }

private:
    PlaceObjectInfo info_;
};

} // namespace RIr
} // namespace Rediduduv
