// Timeline snapshot folding and execution. Entries come from pages of 50 and are recycled
// through a free list; the depth array is searched by bisection.
#include "rir/load/tags/place/TimelineSnapshot.h"

#include "kernel/heap/Memory.h"
#include "rir/load/data/FrameTimeline.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Record flag bit of each source (the base has none).
constexpr uint16_t kSnapshotSourceBits[TimelineSnapshot::kSourceCount] = {
    0, 0x004, 0x008, 0x020, 0x080, 0x001, 0x040, 0x010, 0x002, 0x100, 0x200};

} // namespace

// Frees whole pages, not single entries: the depth array, the newest-to-oldest list and the free
// list only point into these pages, so no entry pointer outlives the snapshot. The next pointer is
// read before its page is freed.
TimelineSnapshot::~TimelineSnapshot() {
    for (Page* page = firstPage_; page;) {
        Page* next = page->next;
        Memory::Free(page);
        page = next;
    }
}

// Folds in playing order, frame by frame and tag by tag, because later records override or cancel
// earlier ones. Each tag calls back into one of the Add functions below. A null timeline, or a
// first frame above the last, adds nothing.
void TimelineSnapshot::Build(const FrameTimeline* timeline, uint32_t firstFrame, uint32_t lastFrame) {
    if (!timeline)
        return;
    for (uint32_t f = firstFrame; f <= lastFrame; ++f) {
        FrameTagList list = timeline->GetFrameTags(f);
        for (uint32_t i = 0; i < list.count; ++i)
            list.tags[i]->AddToTimelineSnapshot(this, f);
        // With lastFrame at UINT32_MAX the loop condition could never fail, since ++f would wrap
        // to 0.
        if (f == UINT32_MAX)
            break;
    }
}

TimelineSnapshot::Entry* TimelineSnapshot::FindEntry(int32_t depth, uint32_t* index) const {
    // Upper-bound search: lo ends as the number of entries whose depth is not above the wanted
    // one, so the candidate sits at lo - 1. With depths 1, 3, 3, 7, looking for 3 ends at lo = 3
    // and gives index 2, the newer of the two; looking for 2 ends at lo = 1, finds depth 1 and
    // returns null.
    size_t lo = 0, hi = byDepth_.GetSize();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (byDepth_[mid]->depth <= depth)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0 || byDepth_[lo - 1]->depth != depth)
        return nullptr;
    if (index)
        *index = uint32_t(lo - 1);
    return byDepth_[lo - 1];
}

TimelineSnapshot::Entry* TimelineSnapshot::AddEntry(int32_t depth) {
    // Recycled entries are used up before a page slot is taken, so ranges that add and remove the
    // same depths over and over need few pages. Free entries are chained through next alone.
    Entry* entry = freeEntries_;
    if (entry) {
        freeEntries_ = entry->next;
    } else {
        if (!currentPage_ || usedInPage_ == kEntriesPerPage) {
            Page* page = static_cast<Page*>(Memory::Alloc(sizeof(Page), kStatMemoryGeneral));
            if (!page)
                return nullptr;
            page->next = nullptr;
            (currentPage_ ? currentPage_->next : firstPage_) = page;
            currentPage_ = page;
            usedInPage_ = 0;
            ++pageCount_;
        }
        // Page memory is raw, and a recycled entry still holds its old values, so the fields are
        // all set below before the entry is returned.
        entry = &currentPage_->entries[usedInPage_++];
    }
    // The same upper bound as in FindEntry, so the new entry goes behind those of equal depth.
    // FindEntry relies on this to return the newest one.
    size_t lo = 0, hi = byDepth_.GetSize();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (byDepth_[mid]->depth <= depth)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (!byDepth_.InsertAt(lo, entry)) {
        // The entry is not in the list of live entries yet, so handing it to the free list is
        // enough to undo the allocation, whether it came from a page or was recycled.
        entry->next = freeEntries_;
        freeEntries_ = entry;
        return nullptr;
    }
    entry->frame = -1;
    entry->depth = depth;
    for (const PlaceRecord*& s : entry->sources)
        s = nullptr;
    entry->type = kNoType;
    entry->flags = 0;
    entry->previous = nullptr;
    // New entries go in at the head: next leads to older entries and previous to newer ones.
    // Execute depends on this order.
    entry->next = first_;
    if (first_)
        first_->previous = entry;
    else
        last_ = entry;
    first_ = entry;
    return entry;
}

// index must be a current position in the depth array, as FindEntry gives it; removing an entry
// shifts the positions behind it. The entry's memory stays in its page for AddEntry to reuse.
void TimelineSnapshot::RemoveEntry(uint32_t index) {
    Entry* entry = byDepth_[index];
    byDepth_.RemoveRange(index, 1);
    (entry->previous ? entry->previous->next : first_) = entry->next;
    (entry->next ? entry->next->previous : last_) = entry->previous;
    entry->next = freeEntries_;
    freeEntries_ = entry;
}

void TimelineSnapshot::MergeRecord(Entry* entry, const PlaceRecord* record) {
    uint16_t w = record->GetFlags();
    // Starts at 1 because the base has no flag bit: it stays the record that created the entry or
    // last set all sources. For example, a move with flags 0x00C takes over the matrix (0x004) and
    // the colour transform (0x008) and leaves the other sources as they were.
    for (int i = 1; i < kSourceCount; ++i) {
        if (w & kSnapshotSourceBits[i])
            entry->sources[i] = record;
    }
}

void TimelineSnapshot::SetAllSources(Entry* entry, const PlaceRecord* record) {
    for (const PlaceRecord*& s : entry->sources)
        s = record;
}

bool TimelineSnapshot::DecodeKind(const PlaceRecord* record, int32_t* depth, uint32_t* kind) {
    PlaceRecordInfo info;
    bool ok = record->Unpack(&info);
    *depth = info.place.depth;
    *kind = info.placeType;
    return ok;
}

void TimelineSnapshot::AddPlaceRecord(const PlaceRecord* record, uint32_t frame) {
    int32_t depth = 0;
    uint32_t kind = 0;
    if (!DecodeKind(record, &depth, &kind))
        return; // a malformed record is not executed when played either
    Entry* e = FindEntry(depth);
    // A remove entry is closed: a placement after it starts a new entry at that depth, so the
    // remove is still issued first and the placement follows.
    if (e && !(e->flags & kRemoveEntry)) {
        // A move keeps the entry's frame and type. An object added in frame 3 and moved in frame 7
        // is still one add, created in frame 3, with the moved properties.
        if (kind == PlaceRecordInfo::kPlaceMove) {
            MergeRecord(e, record);
        } else if (kind == PlaceRecordInfo::kPlaceReplace) {
            // An add stays an add, since the target has not seen the object yet; it simply arrives
            // with the replaced properties. A move entry becomes a replace, because its object is
            // already on the display list.
            if (e->type != kAdd)
                e->type = kReplace;
            MergeRecord(e, record);
            e->frame = int32_t(frame);
        } else {
            SetAllSources(e, record);
            e->frame = int32_t(frame);
        }
        return;
    }
    e = AddEntry(depth);
    if (!e)
        return;
    // The kind is stored as the entry type, so the record kinds for move and replace must match
    // the EntryType values that Execute switches on.
    e->type = uint8_t(kind);
    SetAllSources(e, record);
    e->frame = int32_t(frame);
}

void TimelineSnapshot::AddPlaceObjectRecord(const PlaceRecord* record, uint32_t frame) {
    int32_t depth = 0;
    uint32_t kind = 0;
    if (!DecodeKind(record, &depth, &kind))
        return;
    Entry* e = FindEntry(depth);
    if (!e || (e->flags & kRemoveEntry)) {
        e = AddEntry(depth);
        if (!e)
            return;
        e->type = kAdd;
    }
    // Such a record replaces all sources, so properties merged from earlier moves are dropped. An
    // entry that was already live keeps its type.
    SetAllSources(e, record);
    e->frame = int32_t(frame);
    e->flags |= kFromPlaceObject;
}

void TimelineSnapshot::AddRemoveRecord(int32_t depth) {
    uint32_t index = 0;
    Entry* e = FindEntry(depth, &index);
    if (e && !(e->flags & kRemoveEntry)) {
        // The type is read before RemoveEntry puts the entry on the free list. An object added and
        // removed within the range leaves nothing to issue. A moved or replaced one was there
        // before the range, so its entry gives way to a remove.
        bool addedHere = e->type == kAdd;
        RemoveEntry(index);
        if (addedHere)
            return;
    }
    if (backward_)
        return;
    e = AddEntry(depth);
    if (!e)
        return;
    // The entry has no sources; Execute needs just its depth. The flag closes it to later records
    // of the same depth.
    e->type = kRemove;
    e->flags |= kRemoveEntry;
}

void TimelineSnapshot::UnpackEntry(const Entry* entry, PlaceRecordInfo* info) {
    *info = PlaceRecordInfo();
    // The base supplies the whole record first, then newer sources overwrite single properties.
    // Without a base, info stays at its defaults.
    const PlaceRecord* base = entry->sources[kSourceBase];
    if (!base)
        return;
    base->Unpack(info);
    // Each distinct record is decoded once.
    const PlaceRecord* decodedFrom[kSourceCount] = {};
    PlaceRecordInfo decoded[kSourceCount];
    uint32_t decodedCount = 0;
    // Several sources often share one record, such as a move that changed matrix and colour
    // transform. The arrays cannot overflow, as there are fewer non-base sources than slots.
    auto lookup = [&](const PlaceRecord* record) -> const PlaceRecordInfo* {
        for (uint32_t i = 0; i < decodedCount; ++i) {
            if (decodedFrom[i] == record)
                return &decoded[i];
        }
        decodedFrom[decodedCount] = record;
        record->Unpack(&decoded[decodedCount]);
        return &decoded[decodedCount++];
    };
    static constexpr Source kCopyOrder[] = {
        kSourceDepth,     kSourceCharacter, kSourceMatrix, kSourceClassName, kSourceCxform,
        kSourceBlendMode, kSourceClipDepth, kSourceRatio,  kSourceFilters,   kSourceVisible};
    for (Source s : kCopyOrder) {
        const PlaceRecord* record = entry->sources[s];
        // A source equal to the base is already in info, so an entry that was never merged into
        // costs a single decode.
        if (!record || record == base)
            continue;
        const PlaceRecordInfo& t = *lookup(record);
        PlaceObjectInfo& p = info->place;
        switch (s) {
        case kSourceDepth:
            p.depth = t.place.depth;
            break;
        case kSourceCharacter:
            p.characterId = t.place.characterId;
            break;
        case kSourceMatrix:
            p.matrix = t.place.matrix;
            break;
        case kSourceClassName:
            info->className = t.className;
            break;
        case kSourceCxform:
            p.cxform = t.place.cxform;
            break;
        case kSourceBlendMode:
            p.blendMode = t.place.blendMode;
            break;
        case kSourceClipDepth:
            p.clipDepth = t.place.clipDepth;
            break;
        case kSourceRatio:
            p.ratio = t.place.ratio;
            break;
        case kSourceFilters:
            info->SetFilters(t.filters.Get());
            break;
        case kSourceVisible:
            p.visible = t.place.visible;
            break;
        default:
            break;
        }
        // Marks the property as present, since the base's own flags may lack it: an add without a
        // matrix that was moved later must report one.
        p.flags |= kSnapshotSourceBits[s];
    }
}

void TimelineSnapshot::Execute(TimelineSnapshotTarget* target) {
    if (!target)
        return;
    // Starts at the oldest entry and follows previous towards the newest. A remove thus reaches
    // the target before the add that reuses its depth.
    for (Entry* e = last_; e; e = e->previous) {
        PlaceRecordInfo info;
        switch (e->type) {
        case kAdd:
            UnpackEntry(e, &info);
            target->AddDisplayObject(info, e->frame, uint32_t(e->flags & kRemoveEntry) | 4);
            break;
        case kMove:
            UnpackEntry(e, &info);
            target->MoveDisplayObject(info);
            break;
        case kReplace:
            UnpackEntry(e, &info);
            target->ReplaceDisplayObject(info);
            break;
        case kRemove:
            target->RemoveDisplayObject(e->depth, CharacterDef::kNoCharacterId);
            break;
        default:
            break;
        }
    }
}

} // namespace RIr
} // namespace Rediduduv
