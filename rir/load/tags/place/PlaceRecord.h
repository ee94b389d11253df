// PlaceRecord: the base of the placement frame tags (PlaceObject, PlaceObject2, PlaceObject3 and
// prebuilt placements). A record keeps its tag's bytes and decodes them each time it is played
// or replayed by a timeline snapshot.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/context/filter/FilterSet.h"
#include "rir/display/DisplayList.h"
#include "rir/load/tags/place/FrameTag.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {
namespace RIr {

// A decoded placement: the display list's record plus what only the timeline uses. Lives on the
// stack for one execution or one snapshot entry; the strings point into the record, so it must
// not outlive the movie data.
struct PlaceRecordInfo {
    // Which fields were given (same bit positions as the record flag word).
    enum Flags : uint16_t {
        kHasDepth = 0x001,
        kHasCharacter = 0x002,
        kHasMatrix = 0x004,
        kHasCxform = 0x008,
        kHasRatio = 0x010,
        kHasFilters = 0x020,
        kHasClipDepth = 0x040,
        kHasBlendMode = 0x080,
        kHasClassName = 0x100,
        kHasVisible = 0x200
    };
    enum PlaceType : uint32_t { kPlaceAdd = 0, kPlaceMove = 1, kPlaceReplace = 2 };

    PlaceRecordInfo() { place.characterId = uint32_t(CharacterDef::kNoCharacterId); }

    PlaceObjectInfo place;
    // place.filters, writable for the tag readers.
    Ptr<Render::FilterSet> filters;
    const char* name = nullptr;
    const char* className = nullptr;
    const void* clipActions = nullptr;
    uint32_t placeType = kPlaceAdd;

    // Keeps set as the placement's filters.
    void SetFilters(Render::FilterSet* set) {
        filters = set;
        place.filters = set;
    }
};

// Records live in the movie data's tag memory and are read-only once loaded: any number of
// players may decode one at the same time.
class PlaceRecord : public FrameTag {
public:
    // Decodes the record into out (which holds the initial values); false when the stored bytes
    // do not hold what the flags announce (out then holds what could be read).
    virtual bool Unpack(PlaceRecordInfo* out) const = 0;
    // Always null here: clip actions are not supported.
    virtual const void* GetClipActions() const { return nullptr; }
    // Which properties the record sets (PlaceRecordInfo::Flags).
    virtual uint16_t GetFlags() const = 0;

    // Unpacks and hands the placement to the container that plays the frame; a malformed record
    // is logged and not executed.
    void Execute(DisplayObjectBase* target) override;
    // Folds the record as a PlaceObject2/PlaceObject3 (add, move or replace by its flags).
    void AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) override;

    // Executes an unpacked placement on target (add, move or replace by its place type).
    static void ExecutePlacement(DisplayObjectBase* target, const PlaceRecordInfo& info);
};

} // namespace RIr
} // namespace Rediduduv
