// PlaceObject: the frame record of a PlaceObject tag (code 4): the tag body kept as it is in the
// file (character id, depth, matrix, optional colour transform), decoded when played.
#pragma once

#include <cstdint>

#include "rir/load/tags/place/PlaceRecord.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;

// Written once by the loading thread, read-only afterwards (lives in tag memory).
class PlaceObject final : public PlaceRecord {
public:
    // Smallest body: character id, depth and one byte of matrix.
    static constexpr uint32_t kMinBodyLength = 5;

    // A record with room for bodyLength body bytes in the load's tag memory; null when out of
    // memory.
    static PlaceObject* Create(LoadProcess* process, uint32_t bodyLength);

    uint8_t* GetBody() { return reinterpret_cast<uint8_t*>(this) + sizeof(PlaceObject); }
    const uint8_t* GetBody() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(PlaceObject); }
    uint32_t GetBodyLength() const { return length_; }

    // Once the body is filled: whether a colour transform follows the matrix.
    void MeasureColourTransform();
    bool HasColourTransform() const { return hasCxform_ != 0; }

    bool Unpack(PlaceRecordInfo* out) const override;
    uint16_t GetFlags() const override { return hasCxform_ ? 0x0F : 0x07; }
    // Always an add: a PlaceObject takes every property of the depth.
    void AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) override;

private:
    explicit PlaceObject(uint32_t length) : length_(length) {}

    uint32_t length_;
    uint8_t hasCxform_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
