// Paragraph formats: tab-stop blocks, merge, intersection, equality and the interning hash.
#include "text/engine/ParagraphFormat.h"

#include <cstring>

#include "text/ParagraphFormatCopy.h"
#include "text/engine/TextAllocator.h"

namespace Rediduduv {

namespace {

// Copies, combines, compares and hashes paragraph formats in which a flag bit tells whether a
// value is set. Tab stops sit in one heap block owned by the format, count first and values after
// it, and the tab-stop setters update both the block and its bit. Merge and Intersect build a
// fresh format through the setters, so presence bits follow the values. Equals and GetHash must
// agree: what the hash reads is also compared.
bool SameTabStops(const uint32_t* a, const uint32_t* b) {
    if (a == b)
        return true;
    // A null block differs from a block whose count is 0.
    if (!a || !b || a[0] != b[0])
        return false;
    return std::memcmp(a + 1, b + 1, size_t(a[0]) * sizeof(uint32_t)) == 0;
}

} // namespace

ParagraphFormat::~ParagraphFormat() {
    // The allocator is told first, while the tab stops are still allocated and readable.
    if (allocator)
        allocator->ForgetParagraphFormat(this);
    ParagraphFormatFreeTabStops(tabStops);
}

void ParagraphFormat::Assign(const ParagraphFormat& other) {
    if (this == &other)
        return;
    blockIndent = other.blockIndent;
    indent = other.indent;
    leading = other.leading;
    leftMargin = other.leftMargin;
    rightMargin = other.rightMargin;
    flags = other.flags;
    // Must follow the flags copy: a null block clears the kTabStops bit that was just copied.
    SetTabStops(other.tabStops);
}

void ParagraphFormat::SetDefaults() {
    blockIndent = 0;
    indent = 0;
    leading = 0;
    leftMargin = 0;
    rightMargin = 0;
    // The mask keeps the display bits and drops bullet, alignment, indent, margin and leading;
    // left alignment is then marked as set. Flags 0x0904 (block display, indent) become 0x0901.
    flags = uint16_t((flags & 0x7940) | kAlignment);
    ClearTabStops();
}

void ParagraphFormat::AllocTabStops(uint32_t n) {
    ParagraphFormatFreeTabStops(tabStops);
    // One extra word holds the count, so n = 3 takes 16 bytes. The values stay unset until the
    // caller fills them.
    tabStops = static_cast<uint32_t*>(Memory::Alloc((size_t(n) + 1) * sizeof(uint32_t)));
    if (tabStops) {
        tabStops[0] = n;
        flags |= kTabStops;
    }
}

void ParagraphFormat::SetTabStop(uint32_t index, uint32_t value) {
    if (tabStops && index < tabStops[0])
        tabStops[index + 1] = value;
}

void ParagraphFormat::SetTabStops(const uint32_t* block) {
    if (!block) {
        ClearTabStops();
        return;
    }
    if (block == tabStops)
        return;
    if (!tabStops || tabStops[0] != block[0])
        AllocTabStops(block[0]);
    if (tabStops) {
        std::memcpy(tabStops + 1, block + 1, size_t(block[0]) * sizeof(uint32_t));
        // A block reused because its count matched never went through AllocTabStops, so the bit is
        // set here too.
        flags |= kTabStops;
    }
}

const uint32_t* ParagraphFormat::GetTabStops(uint32_t* count) const {
    if (!tabStops)
        return nullptr;
    if (count)
        *count = tabStops[0];
    return tabStops + 1;
}

void ParagraphFormat::ClearTabStops() {
    ParagraphFormatFreeTabStops(tabStops);
    tabStops = nullptr;
    flags &= uint16_t(~kTabStops);
}

// Values present in other win, even when they are 0; the rest come from this format.
ParagraphFormat* ParagraphFormat::Merge(const ParagraphFormat& other) const {
    ParagraphFormat* result = new ParagraphFormat;
    if (!result)
        return nullptr;
    result->Assign(*this);
    uint16_t f = other.flags;
    if (f & kAlignment)
        result->SetAlignment(other.GetAlignment());
    if (f & kBullet)
        result->SetBullet((f & kBulletOn) != 0);
    if (f & kBlockIndent)
        result->SetBlockIndent(other.blockIndent);
    if (f & kIndent)
        result->SetIndent(other.indent);
    if (f & kLeading)
        result->SetLeading(other.leading);
    if (f & kLeftMargin)
        result->SetLeftMargin(other.leftMargin);
    if (f & kRightMargin)
        result->SetRightMargin(other.rightMargin);
    if (f & kTabStops) {
        // Tab stops that are present but empty in other remove the ones inherited from this
        // format.
        if (other.tabStops && other.tabStops[0] > 0)
            result->SetTabStops(other.tabStops);
        else
            result->ClearTabStops();
    }
    if (f & kDisplay)
        result->SetDisplay(other.GetDisplay());
    return result;
}

ParagraphFormat* ParagraphFormat::Intersect(const ParagraphFormat& other) const {
    ParagraphFormat* result = new ParagraphFormat;
    if (!result)
        return nullptr;
    uint16_t both = flags & other.flags;
    if ((both & kAlignment) && GetAlignment() == other.GetAlignment())
        result->SetAlignment(GetAlignment());
    if ((both & kBullet) && (flags & kBulletOn) == (other.flags & kBulletOn))
        result->SetBullet((flags & kBulletOn) != 0);
    if ((both & kBlockIndent) && blockIndent == other.blockIndent)
        result->SetBlockIndent(blockIndent);
    if ((both & kIndent) && indent == other.indent)
        result->SetIndent(indent);
    if ((both & kLeading) && leading == other.leading)
        result->SetLeading(leading);
    if ((both & kLeftMargin) && leftMargin == other.leftMargin)
        result->SetLeftMargin(leftMargin);
    if ((both & kRightMargin) && rightMargin == other.rightMargin)
        result->SetRightMargin(rightMargin);
    if ((both & kTabStops) && SameTabStops(tabStops, other.tabStops)) {
        result->SetTabStops(tabStops);
        // When both formats have the bit but no block, SetTabStops(null) has just cleared it;
        // setting it again records that they agree on having none.
        result->flags |= kTabStops;
    }
    if ((both & kDisplay) && GetDisplay() == other.GetDisplay())
        result->SetDisplay(GetDisplay());
    return result;
}

bool ParagraphFormat::Equals(const ParagraphFormat& other) const {
    return flags == other.flags && blockIndent == other.blockIndent && indent == other.indent &&
           leading == other.leading && leftMargin == other.leftMargin && rightMargin == other.rightMargin &&
           SameTabStops(tabStops, other.tabStops);
}

uint64_t ParagraphFormat::GetHash() const {
    uint64_t h = 0;
    if ((flags & kTabStops) && tabStops) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(tabStops);
        h = 5381;
        // Runs backwards over the bytes of the values and then of the count word, so the result
        // depends on the machine's byte order.
        for (size_t i = (size_t(tabStops[0]) + 1) * sizeof(uint32_t); i > 0; --i)
            h = h * 65599 + bytes[i - 1];
    }
    if (flags & kBlockIndent)
        h ^= blockIndent;
    if (flags & kIndent)
        h ^= uint64_t(int64_t(indent) * 256);
    if (flags & kLeading)
        h ^= uint64_t(int64_t(leading) * 4096);
    if (flags & kLeftMargin)
        h ^= uint64_t(leftMargin) * 65536;
    if (flags & kRightMargin)
        h ^= uint64_t(rightMargin) * 262144;
    // Flags go up nine bits, alignment lands in bits 1 and 2, the bullet in bit 0. Centered text
    // alone, flags 0x0601, gives 0xC0206.
    uint64_t packed = (uint64_t(flags) * 512) | ((flags & kAlignMask) >> 8) | (IsBullet() ? 1 : 0);
    return h ^ packed ^ ((uint64_t(flags) >> 1) & 0xC00);
}

} // namespace Rediduduv
