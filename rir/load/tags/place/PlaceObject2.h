// PlaceObject2: the frame record of a PlaceObject2 tag (code 26), and the decoder of the
// PlaceObject2/PlaceObject3 body both records share. The body is kept as in the file; a body
// with clip actions is kept with an eight-byte slot after its flags byte.
#pragma once

#include <cstdint>

#include "rir/load/tags/place/PlaceRecord.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;

// Flags byte bits of PlaceObject2 and PlaceObject3.
enum PlaceObject2Flag : uint8_t {
    kPlaceFlagMove = 0x01,
    kPlaceFlagHasCharacter = 0x02,
    kPlaceFlagHasMatrix = 0x04,
    kPlaceFlagHasCxform = 0x08,
    kPlaceFlagHasRatio = 0x10,
    kPlaceFlagHasName = 0x20,
    kPlaceFlagHasClipDepth = 0x40,
    kPlaceFlagHasClipActions = 0x80
};
// Bytes of the clip-action slot after the flags byte.
inline constexpr uint32_t kPlaceClipActionSlot = 8;

// Decodes a stored PlaceObject2 (withFlags2 false) or PlaceObject3 body of length bytes into out;
// false when the flags announce more than the bytes hold (decoding never leaves them).
bool DecodePlaceObjectBody(const uint8_t* body, uint32_t length, bool withFlags2, PlaceRecordInfo* out);
// The flag word of a stored body (PlaceRecordInfo::Flags bits).
uint16_t GetPlaceObjectBodyFlags(const uint8_t* body, uint32_t length, bool withFlags2);

// Written once by the loading thread, read-only afterwards (lives in tag memory).
class PlaceObject2 final : public PlaceRecord {
public:
    // Flags byte and depth.
    static constexpr uint32_t kMinBodyLength = 3;

    // A record with room for bodyLength stored bytes in the load's tag memory, of the kind for
    // fileVersion (6 for movies of version 6 and later, else 3); null when out of memory.
    static PlaceObject2* Create(LoadProcess* process, uint32_t bodyLength, int32_t fileVersion);

    uint8_t* GetBody() { return reinterpret_cast<uint8_t*>(this) + sizeof(PlaceObject2); }
    const uint8_t* GetBody() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(PlaceObject2); }
    uint32_t GetBodyLength() const { return length_; }
    // The version the clip-action reader would be given: 3 or 6.
    uint8_t GetRecordVersion() const { return version_; }

    bool Unpack(PlaceRecordInfo* out) const override {
        return DecodePlaceObjectBody(GetBody(), length_, false, out);
    }
    uint16_t GetFlags() const override { return GetPlaceObjectBodyFlags(GetBody(), length_, false); }

private:
    PlaceObject2(uint32_t length, uint8_t version) : length_(length), version_(version) {}

    uint32_t length_;
    uint8_t version_;
};

} // namespace RIr
} // namespace Rediduduv
