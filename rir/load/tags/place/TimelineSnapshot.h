// TimelineSnapshot: folds the placement and remove records of a range of frames into a few
// entries per depth, so a jump over frames issues one add, move, replace or remove per entry
// instead of replaying every frame.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "rir/load/tags/place/PlaceRecord.h"

namespace Rediduduv {
namespace RIr {

class FrameTimeline;

// What the snapshot issues its entries to: the container that jumps (the sprite adapts its
// display-list operations; the name is the record's, interned by the sprite).
class TimelineSnapshotTarget {
public:
    virtual ~TimelineSnapshotTarget() = default;
    // flags: 2 when the entry stands for a remove, plus 4 (a display-list record).
    virtual void AddDisplayObject(const PlaceRecordInfo& info, int32_t creationFrame, uint32_t flags) = 0;
    virtual void MoveDisplayObject(const PlaceRecordInfo& info) = 0;
    virtual void ReplaceDisplayObject(const PlaceRecordInfo& info) = 0;
    virtual void RemoveDisplayObject(int32_t depth, int32_t characterId) = 0;
};

// Advance thread only; lives for one jump. Entries point to records of the movie data.
class TimelineSnapshot {
public:
    enum EntryType : uint8_t { kAdd = 0, kMove = 1, kReplace = 2, kRemove = 3, kNoType = 0xFF };
    enum EntryFlags : uint8_t { kFromPlaceObject = 0x1, kRemoveEntry = 0x2 };
    enum Source : int32_t {
        kSourceBase = 0,
        kSourceMatrix,
        kSourceCxform,
        kSourceFilters,
        kSourceBlendMode,
        kSourceDepth,
        kSourceClipDepth,
        kSourceRatio,
        kSourceCharacter,
        kSourceClassName,
        kSourceVisible,
        kSourceCount
    };
    static constexpr uint32_t kEntriesPerPage = 50;

    struct Entry {
        Entry* next;
        Entry* previous;
        int32_t frame;
        int32_t depth;
        const PlaceRecord* sources[kSourceCount];
        uint8_t type;
        uint8_t flags;
    };

    // backward: the sprite was cleared to its first frame (removes of unknown depths ignored).
    explicit TimelineSnapshot(bool backward) : backward_(backward) {}
    ~TimelineSnapshot();
    TimelineSnapshot(const TimelineSnapshot&) = delete;
    TimelineSnapshot& operator=(const TimelineSnapshot&) = delete;

    // Folds the tags of frames first to last (inclusive) of timeline.
    void Build(const FrameTimeline* timeline, uint32_t firstFrame, uint32_t lastFrame);
    // Issues the entries, oldest first.
    void Execute(TimelineSnapshotTarget* target);

    // --- folding, called by the records' AddToTimelineSnapshot ---

    // PlaceObject2 / PlaceObject3: the kind comes from the record (add, move, replace).
    void AddPlaceRecord(const PlaceRecord* record, uint32_t frame);
    // PlaceObject and prebuilt placements.
    void AddPlaceObjectRecord(const PlaceRecord* record, uint32_t frame);
    // RemoveObject / RemoveObject2.
    void AddRemoveRecord(int32_t depth);

    // --- entries ---

    // The last entry of depth in the sorted array, or null; index out gets its position.
    Entry* FindEntry(int32_t depth, uint32_t* index = nullptr) const;
    // A new entry (null when memory runs out), sorted after the entries of equal depth.
    Entry* AddEntry(int32_t depth);
    void RemoveEntry(uint32_t index);
    static void MergeRecord(Entry* entry, const PlaceRecord* record);
    // Decodes an entry's sources into info.
    static void UnpackEntry(const Entry* entry, PlaceRecordInfo* info);

    uint32_t GetEntryCount() const { return uint32_t(byDepth_.GetSize()); }
    Entry* GetEntry(uint32_t i) const { return byDepth_[i]; }
    uint32_t GetPageCount() const { return pageCount_; }

private:
    struct Page {
        Page* next;
        Entry entries[kEntriesPerPage];
    };

    static void SetAllSources(Entry* entry, const PlaceRecord* record);
    // Depth and kind of a stored placement; false when it cannot be decoded.
    static bool DecodeKind(const PlaceRecord* record, int32_t* depth, uint32_t* kind);

    Page* firstPage_ = nullptr;
    Page* currentPage_ = nullptr;
    uint32_t usedInPage_ = 0;
    uint32_t pageCount_ = 0;
    Entry* freeEntries_ = nullptr;
    Array<Entry*> byDepth_;
    Entry* first_ = nullptr; // newest
    Entry* last_ = nullptr;  // oldest
    bool backward_;
};

} // namespace RIr
} // namespace Rediduduv
