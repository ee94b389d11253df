// CompactedFontData: parsing and checking of a compacted font record, the glyph, code and
// kerning look-ups, and the outline of a glyph written as a compact path.
#include "text/fonts/outline/CompactedFontData.h"

#include <algorithm>

#include "kernel/container/HashSet.h"
#include "render/glyph/CompactPathWriter.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Edge records: bytes after the first, and the width of each value.
constexpr uint8_t kCompactedEdgeExtra[16] = {1, 2, 1, 2, 1, 2, 3, 4, 2, 3, 4, 5, 6, 7, 8, 9};
// With the 4 type bits in front, the values of each type fill whole bytes. Type 9 holds four 7-bit
// values: 4 + 28 = 32 bits, the first byte and 3 more.
constexpr uint8_t kCompactedEdgeWidth[16] = {12, 20, 12, 20, 6, 10, 14, 18, 5, 7, 9, 11, 13, 15, 17, 19};

// One decoded edge: kind 0 horizontal, 1 vertical, 2 line, 3 curve.
struct CompactedEdge {
    uint32_t kind;
    // Differences, not positions. A line uses two of them; a curve uses four: the control point
    // from the current point, then the end point from the control point.
    int32_t v[4];
    uint32_t length;
};

// Cuts a signed field of width bits out of a 128-bit value held in two words.
int32_t CompactedField(uint64_t low, uint64_t high, int position, int width) {
    uint64_t v = position < 64 ? low >> position : high >> (position - 64);
    // A field can lie across both words: the last value of type 15 starts at bit 61, so 3 bits
    // come from low and 16 from high.
    if (position < 64 && position + width > 64)
        v |= high << (64 - position);
    v &= (uint64_t(1) << width) - 1;
    // Flipping the sign bit and then subtracting it extends the sign: with width 5, the bits of 31
    // become 15 - 16 = -1.
    const uint64_t sign = uint64_t(1) << (width - 1);
    return int32_t(int64_t(v ^ sign) - int64_t(sign));
}

// The type in the low 4 bits of the first byte settles both the edge's length and its value width,
// so the caller steps to the next edge by length alone.
CompactedEdge CompactedDecodeEdge(const CompactedFontBytes& b, size_t p) {
    CompactedEdge e{};
    const uint32_t type = b.At(p) & 0xF;
    const uint32_t extra = kCompactedEdgeExtra[type];
    uint64_t low = 0, high = 0;
    // Type 15 takes 10 bytes, so its bytes 8 and 9 go to the second word.
    for (uint32_t i = 0; i <= extra; ++i) {
        const uint64_t byte = b.At(p + i);
        if (i < 8)
            low |= byte << (8 * i);
        else
            high |= byte << (8 * (i - 8));
    }
    e.length = extra + 1;
    const int w = kCompactedEdgeWidth[type];
    if (type <= 1) {
        e.kind = 0;
        e.v[0] = CompactedField(low, high, 4, w);
    } else if (type <= 3) {
        e.kind = 1;
        e.v[0] = CompactedField(low, high, 4, w);
    } else if (type <= 7) {
        e.kind = 2;
        e.v[0] = CompactedField(low, high, 4, w);
        e.v[1] = CompactedField(low, high, 4 + w, w);
    } else {
        e.kind = 3;
        for (int i = 0; i < 4; ++i)
            e.v[i] = CompactedField(low, high, 4 + i * w, w);
    }
    return e;
}

} // namespace

// Bit 0 of the first byte says whether a second one follows; the other 7 bits are the low part.
// 300 is stored as 0x59 0x02 and read back as (2 << 7) | 44.
uint32_t CompactedFontData::ReadUInt15(const CompactedFontBytes& b, size_t p, uint32_t* length) {
    const uint32_t first = b.At(p);
    if (!(first & 1)) {
        *length = 1;
        return first >> 1;
    }
    *length = 2;
    return (uint32_t(b.At(p + 1)) << 7) | (first >> 1);
}

// Same layout as ReadUInt15, but the last byte carries the sign: 0x39 0xFF gives -128 | 28 = -100.
int32_t CompactedFontData::ReadSInt15(const CompactedFontBytes& b, size_t p, uint32_t* length) {
    const uint32_t first = b.At(p);
    if (!(first & 1)) {
        *length = 1;
        // The byte is made signed before the shift so that the sign survives: 0xFA is -6 and gives
        // -3.
        return int32_t(int8_t(uint8_t(first))) >> 1;
    }
    *length = 2;
    return (int32_t(int8_t(b.At(p + 1))) * 128) | int32_t((first >> 1) & 0x7F);
}

// The low two bits count the extra bytes and the rest is the value, low byte first: 0x91 0x01 is
// the word 0x191 with one extra byte, and 0x191 >> 2 is 100.
uint32_t CompactedFontData::ReadVarUInt30(const CompactedFontBytes& b, size_t p, uint32_t* length) {
    const uint32_t first = b.At(p);
    const uint32_t extra = first & 3;
    uint32_t word = first;
    for (uint32_t i = 1; i <= extra; ++i)
        word |= uint32_t(b.At(p + i)) << (8 * i);
    *length = extra + 1;
    return word >> 2;
}

// Works out where each table lies from the header counts and checks those places before it fills
// the view. Table positions, glyph offsets and shared list positions all count from the start of
// bytes, not from the record's start.
size_t CompactedFontData::ReadFont(const CompactedFontBytes& bytes, size_t start) {
    if (bytes.size < start + 15) {
        status_ = kTooShort;
        return 0;
    }
    size_t p = start;
    while (p < bytes.size && bytes.At(p) != 0)
        ++p;
    const size_t nameEnd = p; // the 0 byte
    // Name, 0 byte, five uint16 and two uint32 fields.
    if (nameEnd >= bytes.size || nameEnd + 1 + 18 > bytes.size) {
        status_ = kCorrupt;
        return 0;
    }
    p = nameEnd + 1;
    const uint32_t flags = bytes.U16(p);
    const int32_t nominal = bytes.U16(p + 2);
    const int16_t ascent = int16_t(bytes.U16(p + 4));
    const int16_t descent = int16_t(bytes.U16(p + 6));
    const int16_t leading = int16_t(bytes.U16(p + 8));
    const uint32_t glyphCount = bytes.U32(p + 10);
    const uint32_t shapeBytes = bytes.U32(p + 14);
    const size_t shapeStart = p + 18;
    // Summed in 64 bits, because a 32-bit glyph count times 8 can exceed 32 bits and a wrapped sum
    // would pass the size check.
    const uint64_t glyphTable = uint64_t(shapeStart) + shapeBytes;
    const uint64_t glyphTableEnd = glyphTable + uint64_t(glyphCount) * 8;
    if (glyphTableEnd >= bytes.size) { // the kerning count follows
        status_ = kCorrupt;
        return 0;
    }
    uint32_t length = 0;
    const uint32_t kerningCount = ReadVarUInt30(bytes, size_t(glyphTableEnd), &length);
    const uint64_t kerningTable = glyphTableEnd + length;
    const uint64_t recordEnd = kerningTable + uint64_t(kerningCount) * 6;
    if (recordEnd > bytes.size) {
        status_ = kCorrupt;
        return 0;
    }

    // CheckGlyphRecords reads through these members, so they are set before it runs, and a failure
    // empties the view again. Only pointers and a size are copied: the bytes must stay in place
    // while the view is queried.
    bytes_ = bytes;
    shapeStart_ = shapeStart;
    glyphTable_ = size_t(glyphTable);
    glyphCount_ = glyphCount;
    if (!CheckGlyphRecords()) {
        bytes_ = CompactedFontBytes();
        glyphCount_ = 0;
        status_ = kCorrupt;
        return 0;
    }
    name_.Clear();
    // The 0 byte is copied too, since GetName hands out this array as a C string.
    for (size_t i = start; i <= nameEnd; ++i)
        name_.PushBack(char(bytes.At(i)));
    flags_ = flags;
    nominalSize_ = nominal;
    ascent_ = float(ascent);
    descent_ = float(descent);
    leading_ = float(leading);
    kerningCount_ = kerningCount;
    kerningTable_ = size_t(kerningTable);
    status_ = kRead;
    // Reads codes through the glyph table, so it must come after the table's position and count
    // are set.
    BuildCodeIndex();
    return size_t(recordEnd - start);
}

// Walks one edge list from its header and tells whether it ends by limit.
bool CompactedFontData::CheckEdgeList(size_t header, size_t limit) const {
    uint32_t length = 0;
    const uint32_t v = ReadVarUInt30(bytes_, header, &length);
    // An odd header is a reference, not a list. Refusing it here means that a shared list is
    // reached in one step, with no chains or loops to follow.
    if ((v & 1) || header + length > limit)
        return false;
    size_t p = header + length;
    for (uint32_t i = 0, n = v >> 1; i < n; ++i) {
        if (p >= limit)
            return false;
        p += kCompactedEdgeExtra[bytes_.At(p) & 0xF] + 1;
        if (p > limit)
            return false;
    }
    return true;
}

// Walks the glyph records as GetGlyphOutline does, so that the outline code can follow offsets and
// counts without checks of its own.
bool CompactedFontData::CheckGlyphRecords() const {
    const size_t limit = glyphTable_;
    HashSet<uint64_t> checkedLists; // shared list headers already walked
    for (uint32_t g = 0; g < glyphCount_; ++g) {
        size_t p = OffsetOf(g);
        // Glyphs may share an offset or lie in any order; what counts is that each starts inside
        // the shape block.
        if (p < shapeStart_ || p >= limit)
            return false;
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) {
            ReadSInt15(bytes_, p, &length);
            p += length;
        }
        const uint32_t contours = ReadUInt15(bytes_, p, &length);
        p += length;
        // Checking after the reads is enough, because a read past the bytes answers 0 instead of
        // touching memory.
        if (p > limit)
            return false;
        for (uint32_t c = 0; c < contours; ++c) {
            for (int i = 0; i < 2; ++i) {
                ReadSInt15(bytes_, p, &length);
                p += length;
            }
            const size_t at = p;
            const uint32_t v = ReadVarUInt30(bytes_, p, &length);
            if (p + length > limit)
                return false;
            if (v & 1) {
                // A shared list: an earlier header inside the shape block.
                const size_t target = v >> 1;
                // References point backwards only, to a list header before the one being read.
                if (target < shapeStart_ || target >= at)
                    return false;
                // Many contours can refer to one list, so each target is walked once.
                if (!checkedLists.Contains(uint64_t(target))) {
                    if (!CheckEdgeList(target, limit))
                        return false;
                    checkedLists.Add(uint64_t(target));
                }
                p += length;
                continue;
            }
            if (!CheckEdgeList(at, limit))
                return false;
            p += length;
            // The list has passed its check, so this second walk only moves p past its edges to
            // the next contour.
            for (uint32_t i = 0, n = v >> 1; i < n; ++i)
                p += kCompactedEdgeExtra[bytes_.At(p) & 0xF] + 1;
        }
    }
    return true;
}

// Equal neighbours still count as rising. With rising codes the side table stays empty, which
// tells GetGlyphIndex to search the glyph table itself.
void CompactedFontData::BuildCodeIndex() {
    sortedCodes_.Clear();
    bool rising = true;
    for (uint32_t g = 1; g < glyphCount_ && rising; ++g)
        rising = bytes_.U16(EntryAt(g - 1)) <= bytes_.U16(EntryAt(g));
    if (rising)
        return;
    if (!sortedCodes_.Reserve(glyphCount_))
        return;
    // With the code in the high half, a plain integer sort orders by code, then by glyph. Codes 66
    // and 65 for glyphs 0 and 1 sort to (65, 1), (66, 0).
    for (uint32_t g = 0; g < glyphCount_; ++g)
        sortedCodes_.PushBack((uint32_t(bytes_.U16(EntryAt(g))) << 16) | (g & 0xFFFF));
    std::sort(sortedCodes_.begin(), sortedCodes_.end());
}

// A binary search over the side table if there is one, else over the glyph table. An unknown code
// gives -1; for a code held by several glyphs, whichever entry the search meets first wins.
int32_t CompactedFontData::GetGlyphIndex(uint16_t code) const {
    const uint32_t n = GetGlyphCount();
    if (n == 0)
        return -1;
    if (!sortedCodes_.IsEmpty()) {
        int64_t lo = 0, hi = int64_t(sortedCodes_.GetSize()) - 1;
        while (lo <= hi) {
            const int64_t mid = (lo + hi) / 2;
            const uint16_t c = uint16_t(sortedCodes_[size_t(mid)] >> 16);
            if (c == code)
                return int32_t(sortedCodes_[size_t(mid)] & 0xFFFF);
            if (code < c)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        return -1;
    }
    // Signed 64-bit bounds let hi drop to -1 when the code is below the first entry.
    int64_t lo = 0, hi = int64_t(n) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const uint16_t c = bytes_.U16(EntryAt(uint32_t(mid)));
        if (c == code)
            return int32_t(mid);
        if (code < c)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// A glyph record opens with its four bounds in this order, each one or two bytes long, so they can
// only be read one after another.
CompactedFontData::GlyphBounds CompactedFontData::BoundsOf(uint32_t glyph) const {
    size_t p = OffsetOf(glyph);
    GlyphBounds b{};
    uint32_t length = 0;
    int32_t* fields[4] = {&b.xMin, &b.yMin, &b.xMax, &b.yMax};
    for (int32_t* f : fields) {
        *f = ReadSInt15(bytes_, p, &length);
        p += length;
    }
    return b;
}

// InRange fails for every glyph when the nominal size is 0, so Scale never divides by it. With
// nominal size 2048, a stored advance of 1000 gives 500.
float CompactedFontData::GetAdvance(int32_t glyph) const {
    if (!InRange(glyph))
        return 512.0f;
    return float(AdvanceOf(uint32_t(glyph))) * Scale();
}

// A glyph without contours is stored with an inverted box, so its width comes from the advance.
float CompactedFontData::GetGlyphWidth(int32_t glyph) const {
    if (!InRange(glyph))
        return 512.0f;
    const GlyphBounds b = BoundsOf(uint32_t(glyph));
    return b.IsProper() ? float(b.xMax - b.xMin) * Scale() : float(AdvanceOf(uint32_t(glyph))) * Scale();
}

float CompactedFontData::GetGlyphHeight(int32_t glyph) const {
    if (!InRange(glyph))
        return 1024.0f;
    const GlyphBounds b = BoundsOf(uint32_t(glyph));
    return b.IsProper() ? float(b.yMax - b.yMin) * Scale() : 0.0f;
}

// An inverted or flat box is replaced by one of zero height that is as wide as the advance.
Render::RectF CompactedFontData::GetGlyphBounds(int32_t glyph) const {
    if (!InRange(glyph))
        return Render::RectF(0, 0, 512, 1024);
    const GlyphBounds b = BoundsOf(uint32_t(glyph));
    const float s = Scale();
    if (b.IsProper())
        return Render::RectF(float(b.xMin) * s, float(b.yMin) * s, float(b.xMax) * s, float(b.yMax) * s);
    return Render::RectF(0, 0, float(AdvanceOf(uint32_t(glyph))) * s, 0);
}

// The binary search relies on entries rising by first code, then second, the order in which
// FontCompactor::EndFont writes them. A pair that is not listed gives 0.
float CompactedFontData::GetKerningAdjustment(uint16_t first, uint16_t second) const {
    if (GetGlyphCount() == 0 || kerningCount_ == 0)
        return 0.0f;
    const uint32_t key = (uint32_t(first) << 16) | second;
    int64_t lo = 0, hi = int64_t(kerningCount_) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        // An entry is 6 bytes: first code, second code and a signed adjustment in record units.
        const size_t e = kerningTable_ + size_t(mid) * 6;
        const uint32_t k = (uint32_t(bytes_.U16(e)) << 16) | bytes_.U16(e + 2);
        if (k == key)
            return float(int16_t(bytes_.U16(e + 4))) * Scale();
        if (key < k)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0.0f;
}

int32_t CompactedFontData::GetCharValue(int32_t glyph) const {
    return InRange(glyph) ? int32_t(bytes_.U16(EntryAt(uint32_t(glyph)))) : -1;
}

// Codes are added behind whatever out already holds.
void CompactedFontData::GetCodes(Array<uint16_t>* out) const {
    const uint32_t n = GetGlyphCount();
    out->Reserve(n);
    for (uint32_t g = 0; g < n; ++g)
        out->PushBack(bytes_.U16(EntryAt(g)));
}

// Replays the glyph's contours into path. The result is false for a glyph out of range, a null
// path or a glyph that leaves the path empty.
bool CompactedFontData::GetGlyphOutline(int32_t glyph, Render::CompactPathWriter* path) const {
    if (!InRange(glyph) || !path)
        return false;
    path->Clear();
    const float k = path->GetScale();
    const float unit = 1024.0f / float(nominalSize_);
    // Positions are summed in record units and converted whole, so the loss from cutting to an
    // integer does not build up from edge to edge.
    auto convert = [k, unit](int32_t v) { return int32_t(k * (float(v) * unit)); };

    size_t p = OffsetOf(uint32_t(glyph));
    uint32_t length = 0;
    // The bounds are read only to get past them.
    for (int i = 0; i < 4; ++i) {
        ReadSInt15(bytes_, p, &length);
        p += length;
    }
    const uint32_t contours = ReadUInt15(bytes_, p, &length);
    p += length;
    for (uint32_t c = 0; c < contours; ++c) {
        const int32_t x0 = ReadSInt15(bytes_, p, &length);
        p += length;
        const int32_t y0 = ReadSInt15(bytes_, p, &length);
        p += length;
        uint32_t v = ReadVarUInt30(bytes_, p, &length);
        p += length;
        size_t edges = p;
        const bool shared = (v & 1) != 0;
        // Only the edges come from the earlier list; the start point is the contour's own, so one
        // shape can be drawn at several places. p stays behind the reference, where the next
        // contour begins.
        if (shared) {
            const size_t header = v >> 1;
            v = ReadVarUInt30(bytes_, header, &length);
            edges = header + length;
        }
        path->BeginPathInt(Render::CompactPathWriter::kPathContinue, 1, 0, 0, convert(x0), convert(y0));
        int32_t x = x0, y = y0;
        size_t e = edges;
        for (uint32_t i = 0, n = v >> 1; i < n; ++i) {
            const CompactedEdge edge = CompactedDecodeEdge(bytes_, e);
            e += edge.length;
            switch (edge.kind) {
            case 0:
                x += edge.v[0];
                break;
            case 1:
                y += edge.v[0];
                break;
            case 2:
                x += edge.v[0];
                y += edge.v[1];
                break;
            default: {
                // The end point is relative to the control point: from (10, 10), the values 5, 0,
                // 0, 5 give control (15, 10) and end (15, 15).
                const int32_t cx = x + edge.v[0];
                const int32_t cy = y + edge.v[1];
                x = cx + edge.v[2];
                y = cy + edge.v[3];
                path->CurveToInt(convert(cx), convert(cy), convert(x), convert(y));
                // Goes on to the next edge, past the LineToInt below that serves the three
                // straight kinds.
                continue;
            }
            }
            path->LineToInt(convert(x), convert(y));
        }
        // After an inline list the next contour starts where its edges ended.
        if (!shared)
            p = e;
        // Records from FontCompactor leave out a straight closing edge, so closing the path draws
        // it.
        path->ClosePath();
        path->EndPath();
    }
    if (path->IsEmpty())
        return false;
    path->EndShape();
    return true;
}

} // namespace RIr
} // namespace Rediduduv
