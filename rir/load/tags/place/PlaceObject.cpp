// PlaceObject: decoding the stored body of a PlaceObject tag.
#include "rir/load/tags/place/PlaceObject.h"

#include <new>

#include "rir/load/stream/BitReader.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/tags/place/TimelineSnapshot.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Allocates a record with the tag body stored directly behind the object, and decodes that body
// when the placement is played. After Create, the body must be filled through GetBody and then
// MeasureColourTransform run, because Unpack and GetFlags rely on hasCxform_, which starts at 0.
// Character id and depth are byte-aligned, low byte first.
uint16_t PlaceObjectReadU16(BitReader* r) {
    r->Align();
    uint32_t lo = r->ReadUBits(8);
    uint32_t hi = r->ReadUBits(8);
    return uint16_t(lo | (hi << 8));
}

} // namespace

PlaceObject* PlaceObject::Create(LoadProcess* process, uint32_t bodyLength) {
    void* memory = process->AllocTagData(sizeof(PlaceObject) + size_t(bodyLength));
    return memory ? new (memory) PlaceObject(bodyLength) : nullptr;
}

void PlaceObject::MeasureColourTransform() {
    BitReader r(GetBody(), length_);
    // Skips the character id and the depth, two bytes each, to reach the matrix.
    r.byteIndex = 4;
    Render::Matrix2x4 m;
    r.ReadMatrix(&m);
    // At least two bytes must remain from byteIndex: in a 10-byte body, index 8 means a transform
    // follows and 9 does not. The length_ test keeps length_ - 1 from wrapping for an empty body.
    hasCxform_ = !r.readPastEnd && length_ >= 1 && r.byteIndex < uint64_t(length_) - 1 ? 1 : 0;
}

void PlaceObject::AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) {
    if (snapshot)
        snapshot->AddPlaceObjectRecord(this, frame);
}

bool PlaceObject::Unpack(PlaceRecordInfo* out) const {
    BitReader r(GetBody(), length_);
    out->place.characterId = PlaceObjectReadU16(&r);
    out->place.depth = PlaceObjectReadU16(&r);
    r.ReadMatrix(&out->place.matrix);
    uint16_t flags =
        PlaceRecordInfo::kHasCharacter | PlaceRecordInfo::kHasDepth | PlaceRecordInfo::kHasMatrix;
    if (hasCxform_) {
        r.ReadCxformRgb(&out->place.cxform);
        flags |= PlaceRecordInfo::kHasCxform;
    }
    out->place.flags = flags;
    out->name = nullptr;
    out->clipActions = nullptr;
    out->placeType = PlaceRecordInfo::kPlaceAdd;
    return !r.readPastEnd;
}

} // namespace RIr
} // namespace Rediduduv
