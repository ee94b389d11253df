// PlaceObject2: record allocation and the PlaceObject2/PlaceObject3 body decoder. Every read stays
// inside the stored bytes: a record whose flags announce more than it holds decodes as far as it
// can and reports false.
#include "rir/load/tags/place/PlaceObject2.h"

#include <cstring>
#include <new>

#include "rir/load/stream/BitReader.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/tags/place/FilterList.h"
#include "rir/load/tags/place/PlaceObject3.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Allocates PlaceObject2 records and decodes the body layout that PlaceObject2 and PlaceObject3
// share. One BitReader walks the fields in their stored order, so each optional field has to be
// consumed exactly when its flag is set, or the fields after it would be read from the wrong
// place. An overrun is remembered in readPastEnd and reported once, at the end of decoding.
// GetPlaceObjectBodyFlags answers from the flags bytes alone, without decoding the fields.
uint8_t PlaceObject2ReadU8(BitReader* r) {
    r->Align();
    return uint8_t(r->ReadUBits(8));
}

uint16_t PlaceObject2ReadU16(BitReader* r) {
    uint32_t lo = PlaceObject2ReadU8(r);
    uint32_t hi = PlaceObject2ReadU8(r);
    return uint16_t(lo | (hi << 8));
}

// The NUL-terminated string at the reader's byte, which moves past it; null (and the reader
// marked past its end) when the terminator is missing.
const char* PlaceObject2ReadString(BitReader* r) {
    r->Align();
    if (r->byteIndex >= uint64_t(r->size)) {
        r->readPastEnd = true;
        return nullptr;
    }
    const uint8_t* start = r->data + r->byteIndex;
    const size_t left = size_t(uint64_t(r->size) - r->byteIndex);
    // The search is limited to the bytes left in the record, so a missing terminator cannot lead
    // into the memory behind it.
    const void* end = memchr(start, 0, left);
    if (!end) {
        r->readPastEnd = true;
        r->byteIndex = uint64_t(r->size);
        return nullptr;
    }
    // The extra 1 steps over the terminator: a two-letter string at byte 10 leaves the reader at
    // byte 13.
    r->byteIndex += uint64_t(static_cast<const uint8_t*>(end) - start) + 1;
    return reinterpret_cast<const char*>(start);
}

// Position of the byte after the flags byte: the clip-action form keeps an eight-byte slot.
uint32_t PlaceObject2FieldStart(const uint8_t* body) {
    return (body[0] & kPlaceFlagHasClipActions) ? 1 + kPlaceClipActionSlot : 1;
}

} // namespace

PlaceObject2* PlaceObject2::Create(LoadProcess* process, uint32_t bodyLength, int32_t fileVersion) {
    void* memory = process->AllocTagData(sizeof(PlaceObject2) + size_t(bodyLength));
    return memory ? new (memory) PlaceObject2(bodyLength, uint8_t(fileVersion >= 6 ? 6 : 3)) : nullptr;
}

// Bits are added to place.flags with |=, so out must be freshly constructed. On false, out may be
// partly filled.
bool DecodePlaceObjectBody(const uint8_t* body, uint32_t length, bool withFlags2, PlaceRecordInfo* out) {
    if (!body || length == 0)
        return false;
    BitReader r(body, length);
    const uint8_t flags = PlaceObject2ReadU8(&r);
    // Without clip actions the next field is at byte 1; with them it is at byte 9, after the
    // eight-byte slot.
    r.byteIndex = PlaceObject2FieldStart(body);
    // A zero flags2 turns off the class name, filter, blend mode, caching and visibility branches
    // for a PlaceObject2 body.
    const uint8_t flags2 = withFlags2 ? PlaceObject2ReadU8(&r) : 0;
    PlaceObjectInfo& place = out->place;
    place.depth = PlaceObject2ReadU16(&r);

    // The class name is stored ahead of the character id, so it must be consumed first.
    if (flags2 & kPlaceFlagHasClassName) {
        out->className = PlaceObject2ReadString(&r);
        place.flags |= PlaceRecordInfo::kHasClassName;
    }
    if (flags & kPlaceFlagHasCharacter) {
        place.characterId = PlaceObject2ReadU16(&r);
        place.flags |= PlaceRecordInfo::kHasCharacter;
    }
    if (flags & kPlaceFlagHasMatrix) {
        r.ReadMatrix(&place.matrix);
        place.flags |= PlaceRecordInfo::kHasMatrix;
    }
    if (flags & kPlaceFlagHasCxform) {
        r.ReadCxformRgba(&place.cxform);
        place.flags |= PlaceRecordInfo::kHasCxform;
    }
    if (flags & kPlaceFlagHasRatio) {
        // Maps the stored 0 to 65535 onto 0.0 to 1.0; 32768 gives about 0.5.
        place.ratio = float(PlaceObject2ReadU16(&r)) / 65535.0f;
        place.flags |= PlaceRecordInfo::kHasRatio;
    }
    out->name = (flags & kPlaceFlagHasName) ? PlaceObject2ReadString(&r) : nullptr;
    if (flags & kPlaceFlagHasClipDepth) {
        place.clipDepth = PlaceObject2ReadU16(&r);
        place.flags |= PlaceRecordInfo::kHasClipDepth;
    }

    // The flag records that a list was given, even if no filter comes out of it; out->filters then
    // stays null and the local Ptr releases the unused set.
    if (flags2 & kPlaceFlagHasFilterList) {
        place.flags |= PlaceRecordInfo::kHasFilters;
        Ptr<Render::FilterSet> set = AdoptRef(new Render::FilterSet);
        if (set) {
            // The list is read from a byte boundary, whatever bit position the matrix or colour
            // transform left behind.
            r.Align();
            if (ReadFilterList(&r, set.Get()) != 0)
                out->SetFilters(set.Get());
        } else {
            r.readPastEnd = true; // cannot tell where the list ends
        }
    }
    if (flags2 & kPlaceFlagHasBlendMode) {
        place.flags |= PlaceRecordInfo::kHasBlendMode;
        uint8_t mode = PlaceObject2ReadU8(&r);
        // Values outside 1 to 14 fall back to mode 1, so both 0 and 15 become 1.
        place.blendMode = (mode >= 1 && mode <= 14) ? mode : 1;
    }
    if (flags2 & kPlaceFlagHasCacheAsBitmap) {
        uint8_t cache = PlaceObject2ReadU8(&r);
        if (cache == 1) {
            // The caching switch is kept in the filter set, so a placement without filters gets an
            // empty set to carry it. Any value but 1 clears the switch, but only on a set that
            // already exists.
            if (!out->filters)
                out->SetFilters(AdoptRef(new Render::FilterSet).Get());
            if (out->filters)
                out->filters->SetCacheAsBitmap(true);
        } else if (out->filters) {
            out->filters->SetCacheAsBitmap(false);
        }
    }
    if (flags2 & kPlaceFlagHasVisible) {
        place.visible = PlaceObject2ReadU8(&r);
        place.flags |= PlaceRecordInfo::kHasVisible;
    }

    // Clip actions are not supported: the slot is never filled.
    out->clipActions = nullptr;
    // Character and move bits together (0x03) mean replace, move alone (0x01) means move, and
    // without the move bit the placement is an add.
    const bool move = (flags & kPlaceFlagMove) != 0;
    if (flags & kPlaceFlagHasCharacter)
        out->placeType = move ? PlaceRecordInfo::kPlaceReplace : PlaceRecordInfo::kPlaceAdd;
    else
        out->placeType = move ? PlaceRecordInfo::kPlaceMove : PlaceRecordInfo::kPlaceAdd;
    return !r.readPastEnd;
}

uint16_t GetPlaceObjectBodyFlags(const uint8_t* body, uint32_t length, bool withFlags2) {
    if (!body || length == 0)
        return 0;
    // The mask drops the name bit (0x20) and the clip-action bit (0x80), because in the result
    // these positions mean filters and blend mode. A flags byte of 0x26 gives 0x06.
    uint16_t result = uint16_t(body[0] & 0x5F);
    if (withFlags2) {
        const uint32_t at = PlaceObject2FieldStart(body);
        // A body too short to reach its second flags byte counts as having none of those
        // properties.
        const uint8_t flags2 = at < length ? body[at] : 0;
        if (flags2 & kPlaceFlagHasFilterList)
            result |= PlaceRecordInfo::kHasFilters;
        if (flags2 & kPlaceFlagHasBlendMode)
            result |= PlaceRecordInfo::kHasBlendMode;
        if (flags2 & kPlaceFlagHasVisible)
            result |= PlaceRecordInfo::kHasVisible;
    }
    return result;
}

} // namespace RIr
} // namespace Rediduduv
