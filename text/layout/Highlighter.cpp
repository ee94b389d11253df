// Highlighter: entries by id, range merging and removal, the composition shift and the two
// iterators over the merged highlights.
#include "text/layout/Highlighter.h"

#include <algorithm>

namespace Rediduduv {

// Binary search for the first entry whose id is not below the given one; with ids 1, 4 and 9,
// looking up 5 gives index 2. The result equals the entry count when every id is smaller, so
// callers check the bound before they read the entry. It relies on entries_ staying sorted by id.
size_t Highlighter::LowerBound(int32_t id) const {
    size_t lo = 0;
    size_t hi = entries_.GetSize();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (entries_[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

HighlightDesc* Highlighter::FindById(int32_t id) {
    size_t i = LowerBound(id);
    return i < entries_.GetSize() && entries_[i].id == id ? &entries_[i] : nullptr;
}

// Add and CreateNew both insert through here, after making sure the id is free; this method does
// not check for duplicates itself. A failed insertion returns null and leaves the cached state
// untouched. The returned pointer leads into the array, so a later insertion or removal can make
// it stale.
HighlightDesc* Highlighter::InsertSorted(const HighlightDesc& desc) {
    size_t i = LowerBound(desc.id);
    if (!entries_.InsertAt(i, desc))
        return nullptr;
    Invalidate();
    // Keep the new entry's adjusted range in step with the composition now shown.
    uint64_t position = compositionPosition_;
    uint64_t length = compositionLength_;
    UpdateForComposition(position, length);
    upToDate_ = false;
    return &entries_[i];
}

HighlightDesc* Highlighter::Add(const HighlightDesc& desc) {
    if (FindById(desc.id))
        return nullptr;
    return InsertSorted(desc);
}

HighlightDesc* Highlighter::CreateNew(const HighlightDesc& desc) {
    // Ids given to Add by callers share the same number space, so the counter steps over those
    // already taken.
    do
        ++lastId_;
    while (FindById(int32_t(lastId_)));
    HighlightDesc copy = desc;
    copy.id = int32_t(lastId_);
    return InsertSorted(copy);
}

bool Highlighter::Remove(int32_t id) {
    size_t i = LowerBound(id);
    if (i >= entries_.GetSize() || entries_[i].id != id)
        return false;
    // The adjusted ranges of the other entries depend only on their own fields and the
    // composition, so they need no recomputing here.
    entries_.RemoveAt(i);
    Invalidate();
    return true;
}

void Highlighter::RemoveAll() {
    entries_.Clear();
    Invalidate();
}

// Widens entries that meet the range instead of adding one: with an entry over [5, 10), including
// [10, 15) gives [5, 15), and including [2, 7) gives [2, 10). A widened entry keeps its own id,
// colours and flags; those of desc count only when a new entry is created.
void Highlighter::IncludeRange(const HighlightDesc& desc) {
    const uint64_t r = desc.start;
    const uint64_t e = desc.start + desc.length;
    bool changed = false;
    for (HighlightDesc& entry : entries_) {
        uint64_t s = entry.start;
        uint64_t t = entry.End();
        if (r >= s && t >= r) {
            if (t < e) {
                entry.length = e - s;
                changed = true;
            }
        } else if (r < s && s < e) {
            entry.start = r;
            entry.length = (e >= t ? e : t) - r;
            changed = true;
        }
    }
    if (changed) {
        Invalidate();
        UpdateForComposition(compositionPosition_, compositionLength_);
        upToDate_ = false;
    } else {
        CreateNew(desc);
    }
}

// Cuts the range out of every entry. Excluding [3, 6) from an entry over [0, 10) shortens it to
// [0, 3) and makes a new entry over [6, 10) with the same colours.
void Highlighter::ExcludeRange(const HighlightDesc& desc) {
    const uint64_t r = desc.start;
    const uint64_t e = desc.start + desc.length;
    // Right-hand remainders wait here until the loop ends, since inserting them at once would move
    // the entries being walked and invalidate the reference in use.
    Array<HighlightDesc> pieces;
    bool changed = false;
    for (size_t i = 0; i < entries_.GetSize();) {
        HighlightDesc& entry = entries_[i];
        uint64_t s = entry.start;
        uint64_t t = entry.End();
        if (s < r) {
            if (r < t) {
                entry.length = r - s;
                changed = true;
                if (e < t) {
                    // The copy carries over colours, flags and composition offset; CreateNew later
                    // replaces its id.
                    HighlightDesc piece = entry;
                    piece.start = e;
                    piece.length = t - e;
                    pieces.PushBack(piece);
                }
            }
        } else if (s < e) {
            changed = true;
            if (t > e) {
                entry.start = e;
                entry.length = t - e;
            } else {
                entries_.RemoveAt(i);
                // The next entry has moved into slot i, so the index must not advance.
                continue;
            }
        }
        ++i;
    }
    if (changed) {
        Invalidate();
        UpdateForComposition(compositionPosition_, compositionLength_);
        upToDate_ = false;
    }
    for (const HighlightDesc& piece : pieces)
        CreateNew(piece);
}

// Leaves the flags alone, so an entry without kBackground stores the colour but still shows no
// background.
void Highlighter::SetBackgroundColorForAll(uint32_t color) {
    for (HighlightDesc& entry : entries_)
        entry.backgroundColor = color;
    Invalidate();
}

// Adjusted ranges are rebuilt from start and length each time, so repeated calls do not
// accumulate. It leaves upToDate_ as it is; callers that need it cleared do so themselves.
void Highlighter::UpdateForComposition(uint64_t position, uint64_t length) {
    compositionPosition_ = position;
    compositionLength_ = length;
    for (HighlightDesc& entry : entries_) {
        entry.adjustedStart = entry.start;
        entry.adjustedLength = entry.length;
        if (length == 0)
            continue;
        // For an entry over [5, 10) and 3 units composed at 7, offset -1 gives [5, 13), while
        // offset 2 gives [7, 12). A composition exactly at the start counts as inside, one at 10
        // changes nothing, and one at 3 moves the entry to [8, 13).
        if (entry.length != 0 && position >= entry.start && position - entry.start < entry.length) {
            if (entry.compositionOffset == -1)
                entry.adjustedLength = entry.length + length;
            else
                entry.adjustedStart = entry.start + uint64_t(entry.compositionOffset);
        } else if (position < entry.start) {
            entry.adjustedStart = entry.start + length;
        }
    }
}

bool Highlighter::HasUnderline() {
    if (underlineCache_ == 0) {
        // Assume none until an entry with a style is found; the answer then holds until Invalidate
        // resets it to 0.
        underlineCache_ = 0xFF;
        for (const HighlightDesc& entry : entries_)
            if (entry.flags & HighlightDesc::kUnderlineStyleMask) {
                underlineCache_ = 1;
                break;
            }
    }
    return underlineCache_ == 1;
}

// Tests the unadjusted text ranges, so the composition plays no part.
bool Highlighter::IsRangeHighlighted(uint64_t first, uint64_t end) const {
    for (const HighlightDesc& entry : entries_) {
        if (entry.start <= first && entry.End() > first)
            return true;
        if (entry.start >= first && entry.start < end)
            return true;
    }
    return false;
}

Highlighter::PositionIterator::PositionIterator(const Highlighter* highlighter, uint64_t position,
                                                uint64_t end)
    : highlighter_(highlighter), position_(position), end_(end) {
    Merge();
}

// Each attribute is merged separately: a later entry overrides only what its flags provide, so a
// selection with just a background keeps an underline set by an earlier entry.
void Highlighter::PositionIterator::Merge() {
    info_ = HighlightInfo();
    if (!highlighter_ || position_ >= end_) {
        valid_ = false;
        return;
    }
    valid_ = true;
    for (const HighlightDesc& entry : highlighter_->entries_) {
        if (!entry.AdjustedContains(position_))
            continue;
        if (uint8_t style = entry.flags & HighlightDesc::kUnderlineStyleMask)
            info_.flags = uint8_t((info_.flags & ~HighlightDesc::kUnderlineStyleMask) | style);
        if (entry.flags & HighlightDesc::kBackground) {
            info_.backgroundColor = entry.backgroundColor;
            info_.flags |= HighlightDesc::kBackground;
        }
        if (entry.flags & HighlightDesc::kTextColor) {
            info_.textColor = entry.textColor;
            info_.flags |= HighlightDesc::kTextColor;
        }
        if (entry.flags & HighlightDesc::kUnderlineColor) {
            info_.underlineColor = entry.underlineColor;
            info_.flags |= HighlightDesc::kUnderlineColor;
        }
    }
}

void Highlighter::PositionIterator::Advance(uint64_t n) {
    if (!valid_ || n == 0)
        return;
    position_ += n;
    Merge();
}

Highlighter::RangeIterator::RangeIterator(const Highlighter* highlighter, uint64_t position, uint8_t mask)
    : highlighter_(highlighter), position_(position), mask_(mask) {
    Find();
}

// Takes the run starting at position_, or jumps to the nearest later entry and tries again. With
// entries over [2, 8) and [5, 10), starting from 0, the runs are [2, 5), [5, 8) and [8, 10).
void Highlighter::RangeIterator::Find() {
    // Set first, so that every return without a run leaves the iterator finished.
    finished_ = true;
    if (!highlighter_)
        return;
    for (;;) {
        const HighlightDesc* first = nullptr;
        uint64_t runEnd = uint64_t(-1);
        uint64_t nextStart = uint64_t(-1);
        for (const HighlightDesc& entry : highlighter_->entries_) {
            if (!(entry.flags & mask_) || entry.adjustedLength == 0)
                continue;
            uint64_t end = entry.adjustedStart + entry.adjustedLength;
            if (entry.adjustedStart > position_) {
                nextStart = std::min(nextStart, entry.adjustedStart);
                // A run must stop where another entry begins, because the merged look may change
                // there.
                runEnd = std::min(runEnd, entry.adjustedStart);
                continue;
            }
            if (end <= position_)
                continue;
            if (!first) {
                first = &entry;
                run_ = entry;
                runEnd = std::min(runEnd, end);
            } else if ((entry.flags & mask_) != mask_) {
                if (uint8_t style = entry.flags & HighlightDesc::kUnderlineStyleMask)
                    run_.flags = uint8_t((run_.flags & ~HighlightDesc::kUnderlineStyleMask) | style);
                if (entry.flags & HighlightDesc::kBackground)
                    run_.backgroundColor = entry.backgroundColor;
                if (entry.flags & HighlightDesc::kTextColor)
                    run_.textColor = entry.textColor;
                if (entry.flags & HighlightDesc::kUnderlineColor)
                    run_.underlineColor = entry.underlineColor;
                run_.flags |= entry.flags & ~HighlightDesc::kUnderlineStyleMask;
                runEnd = std::min(runEnd, end);
            }
        }
        if (first) {
            // Replaces the range copied from the first entry, which may have begun before
            // position_.
            run_.adjustedStart = position_;
            run_.adjustedLength = runEnd - position_;
            finished_ = false;
            return;
        }
        if (nextStart == uint64_t(-1))
            return;
        // Some entry starts exactly here, so the next pass is sure to find a run.
        position_ = nextStart;
    }
}

void Highlighter::RangeIterator::Next() {
    if (finished_)
        return;
    position_ = run_.adjustedStart + run_.adjustedLength;
    Find();
}

} // namespace Rediduduv
