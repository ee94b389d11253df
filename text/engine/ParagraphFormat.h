// The paragraph format of styled text: alignment, indents, margins, leading, tab stops, bullet
// and display, each optional behind a flag bit. Interned by a TextAllocator like TextFormat.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {

class TextAllocator;

class ParagraphFormat {
public:
    enum Flags : uint16_t {
        kAlignment = 0x0001,
        kBlockIndent = 0x0002,
        kIndent = 0x0004,
        kLeading = 0x0008,
        kLeftMargin = 0x0010,
        kRightMargin = 0x0020,
        kTabStops = 0x0040,
        kBullet = 0x0080,
        kDisplay = 0x0100,
        kAlignMask = 0x0600,
        kDisplayMask = 0x1800,
        kBulletOn = 0x8000,
    };
    enum Align : uint8_t { kAlignLeft = 0, kAlignRight = 1, kAlignJustify = 2, kAlignCenter = 3 };
    enum Display : uint8_t { kDisplayInline = 0, kDisplayBlock = 1, kDisplayNone = 2 };

    ParagraphFormat() = default;
    ~ParagraphFormat();
    ParagraphFormat(const ParagraphFormat&) = delete;
    ParagraphFormat& operator=(const ParagraphFormat&) = delete;
    void Assign(const ParagraphFormat& other);

    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    void AddRef() { ++refCount; }
    void Release() {
        if (--refCount == 0)
            delete this;
    }

    void SetDefaults();

    void SetAlignment(Align a) { flags = uint16_t((flags & ~kAlignMask) | (uint16_t(a) << 9) | kAlignment); }
    Align GetAlignment() const { return Align((flags >> 9) & 3); }
    void SetDisplay(Display d) { flags = uint16_t((flags & ~kDisplayMask) | (uint16_t(d) << 11) | kDisplay); }
    Display GetDisplay() const { return Display((flags >> 11) & 3); }
    void SetBullet(bool on) {
        flags = uint16_t(on ? (flags | kBulletOn | kBullet) : ((flags & ~kBulletOn) | kBullet));
    }
    bool IsBullet() const { return (flags & (kBullet | kBulletOn)) == (kBullet | kBulletOn); }
    void SetBlockIndent(uint16_t v) { blockIndent = v, flags |= kBlockIndent; }
    void SetIndent(int16_t v) { indent = v, flags |= kIndent; }
    void SetLeading(int16_t v) { leading = v, flags |= kLeading; }
    void SetLeftMargin(uint16_t v) { leftMargin = v, flags |= kLeftMargin; }
    void SetRightMargin(uint16_t v) { rightMargin = v, flags |= kRightMargin; }
    bool Has(uint16_t bits) const { return (flags & bits) != 0; }

    // A block of n + 1 words, the first n; sets the presence bit.
    void AllocTabStops(uint32_t n);
    void SetTabStop(uint32_t index, uint32_t value);
    // A counted block {n; values}, copied; null frees the tab stops.
    void SetTabStops(const uint32_t* block);
    // The values, count in *count; null (count untouched) when there are none.
    const uint32_t* GetTabStops(uint32_t* count) const;
    void ClearTabStops();

    // New formats (count 1) that the caller releases.
    ParagraphFormat* Merge(const ParagraphFormat& other) const;
    ParagraphFormat* Intersect(const ParagraphFormat& other) const;
    bool Equals(const ParagraphFormat& other) const;
    uint64_t GetHash() const;

    TextAllocator* allocator = nullptr;
    int32_t refCount = 1;
    uint32_t* tabStops = nullptr;
    uint16_t blockIndent = 0;
    int16_t indent = 0;
    int16_t leading = 0;
    uint16_t leftMargin = 0;
    uint16_t rightMargin = 0;
    uint16_t flags = 0;
};

} // namespace Rediduduv
