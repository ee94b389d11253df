// PlaceObject3: the frame record of a PlaceObject3 tag (code 70): a PlaceObject2 body with a
// second flags byte, class name, filter list, blend mode, bitmap caching and visibility.
#pragma once

#include <cstdint>

#include "rir/load/tags/place/PlaceObject2.h"

namespace Rediduduv {
namespace RIr {

// Second flags byte bits of PlaceObject3.
enum PlaceObject3Flag : uint8_t {
    kPlaceFlagHasFilterList = 0x01,
    kPlaceFlagHasBlendMode = 0x02,
    kPlaceFlagHasCacheAsBitmap = 0x04,
    kPlaceFlagHasClassName = 0x08,
    kPlaceFlagHasImage = 0x10,
    kPlaceFlagHasVisible = 0x20,
    kPlaceFlagOpaqueBackground = 0x40
};

// Written once by the loading thread, read-only afterwards (lives in tag memory).
class PlaceObject3 final : public PlaceRecord {
public:
    // Two flags bytes and depth.
    static constexpr uint32_t kMinBodyLength = 4;

    static PlaceObject3* Create(LoadProcess* process, uint32_t bodyLength);

    uint8_t* GetBody() { return reinterpret_cast<uint8_t*>(this) + sizeof(PlaceObject3); }
    const uint8_t* GetBody() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(PlaceObject3); }
    uint32_t GetBodyLength() const { return length_; }

    bool Unpack(PlaceRecordInfo* out) const override {
        return DecodePlaceObjectBody(GetBody(), length_, true, out);
    }
    uint16_t GetFlags() const override { return GetPlaceObjectBodyFlags(GetBody(), length_, true); }

private:
    explicit PlaceObject3(uint32_t length) : length_(length) {}

    uint32_t length_;
};

} // namespace RIr
} // namespace Rediduduv
