// Highlighter: the coloured ranges drawn over a text (a field's selection, input-method clauses,
// static-text selections), each with optional background, text and underline colours and an
// underline style; shifted by an inline composition string so they stay on their characters.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"

namespace Rediduduv {

struct HighlightDesc {
    enum Flags : uint8_t {
        kUnderlineStyleMask = 0x07,
        kBackground = 0x08,
        kTextColor = 0x10,
        kUnderlineColor = 0x20,
    };
    static constexpr int32_t kSelectionId = 0x7FFFFFFF;

    bool AdjustedContains(uint64_t position) const {
        return adjustedLength != 0 && position >= adjustedStart && position - adjustedStart < adjustedLength;
    }
    uint64_t End() const { return start + length; }

    uint64_t start = uint64_t(-1);
    uint64_t length = 0;
    // -1: the range grows by the composition when the composition lies inside it; otherwise the
    // range moves by this offset then.
    int64_t compositionOffset = -1;
    uint64_t adjustedStart = 0;
    uint64_t adjustedLength = 0;
    int32_t id = 0;
    uint32_t backgroundColor = 0;
    uint32_t textColor = 0;
    uint32_t underlineColor = 0;
    uint8_t flags = 0;
};

// The merged highlight at one text position.
struct HighlightInfo {
    uint32_t backgroundColor = 0;
    uint32_t textColor = 0;
    uint32_t underlineColor = 0;
    uint8_t flags = 0;
    uint8_t GetUnderlineStyle() const { return flags & HighlightDesc::kUnderlineStyleMask; }
    bool HasBackground() const { return (flags & HighlightDesc::kBackground) != 0; }
    bool HasTextColor() const { return (flags & HighlightDesc::kTextColor) != 0; }
    bool HasUnderlineColor() const { return (flags & HighlightDesc::kUnderlineColor) != 0; }
};

// Advance thread only. Entries are kept sorted by id; the selection's id sorts last and wins.
class Highlighter {
public:
    Highlighter() = default;
    Highlighter(const Highlighter&) = delete;
    Highlighter& operator=(const Highlighter&) = delete;

    // Pointers stay valid until the next change of the entry set.
    HighlightDesc* FindById(int32_t id);
    // Null when an entry with desc's id exists.
    HighlightDesc* Add(const HighlightDesc& desc);
    // Gives desc the next free id and inserts it.
    HighlightDesc* CreateNew(const HighlightDesc& desc);
    bool Remove(int32_t id);
    void RemoveAll();
    void IncludeRange(const HighlightDesc& desc);
    void ExcludeRange(const HighlightDesc& desc);
    void SetBackgroundColorForAll(uint32_t color);
    // Recomputes every adjusted range; length 0 means no composition.
    void UpdateForComposition(uint64_t position, uint64_t length);
    bool HasUnderline();
    bool IsRangeHighlighted(uint64_t first, uint64_t end) const;

    size_t GetCount() const { return entries_.GetSize(); }
    const HighlightDesc& GetEntry(size_t i) const { return entries_[i]; }
    // Call after changing an entry in place.
    void Invalidate() {
        upToDate_ = false;
        underlineCache_ = 0;
    }
    bool IsUpToDate() const { return upToDate_; }
    void SetUpToDate() { upToDate_ = true; }
    uint64_t GetCompositionPosition() const { return compositionPosition_; }
    uint64_t GetCompositionLength() const { return compositionLength_; }

    // Not read here; its other users keep their state in them.
    float userX = -1.0f;
    float userY = -1.0f;
    uint32_t userValue = 0;

    // The merged highlight at one position, moved on by character counts.
    class PositionIterator {
    public:
        PositionIterator() = default;
        // end uint64_t(-1): never finishes by position.
        PositionIterator(const Highlighter* highlighter, uint64_t position, uint64_t end = uint64_t(-1));
        bool IsFinished() const { return !valid_; }
        const HighlightInfo& Get() const { return info_; }
        uint64_t GetPosition() const { return position_; }
        void Advance(uint64_t n);

    private:
        void Merge();
        const Highlighter* highlighter_ = nullptr;
        uint64_t position_ = 0;
        uint64_t end_ = 0;
        HighlightInfo info_;
        bool valid_ = false;
    };

    // Successive runs of constant highlight among the entries whose flags meet the mask.
    class RangeIterator {
    public:
        RangeIterator(const Highlighter* highlighter, uint64_t position, uint8_t mask);
        bool IsFinished() const { return finished_; }
        // The run: start and length (adjusted positions), the first containing entry's id and
        // offset, and the merged colours and flags.
        const HighlightDesc& Get() const { return run_; }
        void Next();

    private:
        void Find();
        const Highlighter* highlighter_;
        uint64_t position_;
        uint8_t mask_;
        HighlightDesc run_;
        bool finished_ = false;
    };

private:
    size_t LowerBound(int32_t id) const;
    HighlightDesc* InsertSorted(const HighlightDesc& desc);

    Array<HighlightDesc> entries_;
    uint32_t lastId_ = 0;
    uint64_t compositionPosition_ = 0;
    uint64_t compositionLength_ = 0;
    bool upToDate_ = false;
    uint8_t underlineCache_ = 0; // 0 unknown, 1 some entry underlines, 0xFF none
};

} // namespace Rediduduv
