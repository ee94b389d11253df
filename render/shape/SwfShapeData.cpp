// The walk over stored shape records, and the style block, clones and image binding of the shape
// data classes.
#include "render/shape/SwfShapeData.h"

#include <new>

#include "kernel/heap/Memory.h"
#include "render/resource/ResourceBinding.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Read from position 0, the first byte gives index widths of 0 and the second a clear type bit
// with five zero flags, so NextPath answers kPathEnd at once.
const uint8_t SwfShapeEmptyPath[2] = {0, 0};

// A bit reader over the stored bytes; past their end it reads zeros (an end record).
struct SwfShapeBits {
    const uint8_t* data;
    uint32_t size;
    uint32_t byte;
    uint32_t bit; // bits consumed of data[byte]

    uint32_t ByteAt(uint32_t i) const { return i < size ? data[i] : 0; }
    // Bits count from the top of the byte. Peeking consumes nothing, so the record stays whole for
    // whichever of NextPath and NextEdge has to read it.
    bool PeekBit() const { return ((ByteAt(byte) >> (7 - bit)) & 1) != 0; }
    // Takes the rest of each byte in turn, high bits first. With bit = 6, reading 5 bits from
    // xxxxxx10 110xxxxx takes 2 (value 2), then 3 more: 2 << 3 | 6 = 22, leaving bit = 3.
    uint32_t UBits(int32_t n) {
        uint32_t result = 0;
        while (n > 0) {
            int32_t avail = int32_t(8 - bit);
            uint32_t current = ByteAt(byte) & ((1u << avail) - 1);
            if (n >= avail) {
                result = (result << avail) | current;
                n -= avail;
                bit = 0;
                ++byte;
            } else {
                result = (result << n) | (current >> (avail - n));
                bit += uint32_t(n);
                n = 0;
            }
        }
        return result;
    }
    int32_t SBits(int32_t n) {
        uint32_t value = UBits(n);
        // Copies the top bit of the field upwards: 5 bits 11110 read as 30 become -2. The bounds
        // on n keep both shifts within the 32-bit width; a field of no bits is 0.
        if (n > 0 && n < 32 && (value & (1u << (n - 1))) != 0)
            value |= ~0u << n;
        return int32_t(value);
    }
    // NextByte and Next24 ignore the bit count, so this must come before them when a record has
    // ended inside a byte.
    void Align() {
        if (bit != 0) {
            bit = 0;
            ++byte;
        }
    }
    uint32_t NextByte() { return ByteAt(byte++); }
    uint32_t Next24() {
        uint32_t v = ByteAt(byte) << 16 | ByteAt(byte + 1) << 8 | ByteAt(byte + 2);
        byte += 3;
        return v;
    }
};

// Opens the cursor's walk; the first call on a cursor sets it up.
SwfShapeBits SwfShapeBeginWalk(const SwfShapeDataBase* shape, ShapePathCursor* cursor) {
    SwfShapeBits bits{shape->GetPathData(), shape->GetPathSize(), 0, 0};
    uint32_t position = cursor->position;
    if (!cursor->initialised) {
        cursor->scale = (shape->GetFlags() & SwfShapeDataBase::kScaledCoordinates) ? 0.05f : 1.0f;
        cursor->x = cursor->y = 0;
        cursor->fillBase = cursor->lineBase = 0;
        cursor->fill0 = cursor->fill1 = cursor->line = 0;
        // Position 0 means the data's own start, where a leading byte holds the widths: 0x21 gives
        // 2 fill bits and 1 line bit. A start elsewhere has no such byte, so its widths come
        // packed in the position.
        if (position == 0) {
            uint32_t first = bits.NextByte();
            cursor->fillBits = int32_t(first >> 4);
            cursor->lineBits = int32_t(first & 0x0F);
        } else {
            bits.byte = position >> 11;
            bits.bit = position & 7;
            cursor->fillBits = int32_t((position >> 7) & 0x0F);
            cursor->lineBits = int32_t((position >> 3) & 0x0F);
        }
        cursor->initialised = true;
    } else {
        bits.byte = position >> 11;
        bits.bit = position & 7;
    }
    return bits;
}

// Packs the reader back into the cursor; each walk step must end here or the next would reread the
// same bits. Byte 3, bit 5 with widths 2 and 1 gives 6144 + 256 + 8 + 5 = 6413. The offset has 21
// bits, so it must stay below 2097152.
void SwfShapeEndWalk(const SwfShapeBits& bits, ShapePathCursor* cursor) {
    // Past the end the reads are zeros anyway: the offset stays representable.
    uint32_t byte = bits.byte < bits.size ? bits.byte : bits.size;
    uint32_t bit = bits.byte < bits.size ? bits.bit : 0;
    cursor->position = (byte << 11) | (uint32_t(cursor->fillBits & 0x0F) << 7) |
                       (uint32_t(cursor->lineBits & 0x0F) << 3) | bit;
}

} // namespace

SwfShapeDataBase::SwfShapeDataBase() : pathData_(SwfShapeEmptyPath), pathSize_(sizeof(SwfShapeEmptyPath)) {}

void SwfShapeDataBase::SetEmptyPath() {
    SetPathData(SwfShapeEmptyPath, sizeof(SwfShapeEmptyPath));
}

// Applies style-change records until an edge record is next, then hands out the pen and styles
// gathered so far. The edge is left for NextEdge, so a caller must use up or skip a path's edges
// before asking for the next one. At kPathEnd point and styles are not written.
int32_t SwfShapeDataBase::NextPath(ShapePathCursor* cursor, float point[2], uint32_t styles[3]) const {
    SwfShapeBits bits = SwfShapeBeginWalk(this, cursor);
    int32_t result = kPathNext;
    for (;;) {
        if (bits.PeekBit()) {
            styles[0] = uint32_t(cursor->fill0);
            styles[1] = uint32_t(cursor->fill1);
            styles[2] = uint32_t(cursor->line);
            point[0] = float(cursor->x) * cursor->scale;
            point[1] = float(cursor->y) * cursor->scale;
            break;
        }
        bits.UBits(1);
        uint32_t f = bits.UBits(5);
        if (f == 0) {
            result = kPathEnd;
            break;
        }
        if (f & 0x01) {
            int32_t n = int32_t(bits.UBits(5));
            // A move sets the pen outright, unlike edges, which add to it.
            cursor->x = bits.SBits(n);
            cursor->y = bits.SBits(n);
        }
        // With a width of 0 there is no index to read and the style keeps its value; reading 0
        // bits would wrongly clear it.
        if ((f & 0x02) && cursor->fillBits > 0) {
            int32_t d = int32_t(bits.UBits(cursor->fillBits));
            // Stored indices count within the current style set: with base 10, a stored 3 becomes
            // style 13, while 0 stays "none".
            cursor->fill0 = d > 0 ? d + cursor->fillBase : 0;
        }
        if ((f & 0x04) && cursor->fillBits > 0) {
            int32_t d = int32_t(bits.UBits(cursor->fillBits));
            cursor->fill1 = d > 0 ? d + cursor->fillBase : 0;
        }
        if ((f & 0x08) && cursor->lineBits > 0) {
            int32_t d = int32_t(bits.UBits(cursor->lineBits));
            cursor->line = d > 0 ? d + cursor->lineBase : 0;
        }
        if (f & 0x10) {
            // Runs after the index fields, which were read with the old widths and bases. The new
            // ones apply from the next record on.
            cursor->fill0 = cursor->fill1 = cursor->line = 0;
            bits.Align();
            uint32_t c = bits.NextByte();
            cursor->fillBase = c == 0 ? 0 : int32_t(bits.Next24());
            c = bits.NextByte();
            // Unlike the fill base, a line base below 255 is the byte itself; 0xFF announces a
            // three-byte value.
            cursor->lineBase = c != 0xFF ? int32_t(c) : int32_t(bits.Next24());
            cursor->fillBits = int32_t(bits.UBits(4));
            cursor->lineBits = int32_t(bits.UBits(4));
            result = kPathNewStyles;
        }
    }
    SwfShapeEndWalk(bits, cursor);
    return result;
}

int32_t SwfShapeDataBase::NextEdge(ShapePathCursor* cursor, float coordinates[6]) const {
    SwfShapeBits bits = SwfShapeBeginWalk(this, cursor);
    if (!bits.PeekBit()) {
        // Needed even though no edge was read: on a fresh cursor the width byte has been consumed,
        // and the position must move past it.
        SwfShapeEndWalk(bits, cursor);
        return kEdgeEnd;
    }
    bits.UBits(1);
    bool straight = bits.UBits(1) != 0;
    // The stored 0 to 15 stands for delta widths of 2 to 17 bits.
    int32_t n = int32_t(bits.UBits(4)) + 2;
    float scale = cursor->scale;
    int32_t result;
    if (straight) {
        int32_t dx = 0, dy = 0;
        // A first bit of 1 means both deltas follow; otherwise a second bit picks vertical (1) or
        // horizontal (0) and the other delta stays 0.
        if (bits.UBits(1)) {
            dx = bits.SBits(n);
            dy = bits.SBits(n);
        } else if (bits.UBits(1)) {
            dy = bits.SBits(n);
        } else {
            dx = bits.SBits(n);
        }
        // The pen adds up in whole stored units and only the output is scaled, so rounding does
        // not build up along a path.
        cursor->x += dx;
        cursor->y += dy;
        coordinates[0] = float(cursor->x) * scale;
        coordinates[1] = float(cursor->y) * scale;
        result = kEdgeLine;
    } else {
        // The end point is relative to the control point, not the pen: from (10, 10), deltas (5,
        // 0) and (5, 5) give control (15, 10) and end (20, 15).
        int32_t cdx = bits.SBits(n);
        int32_t cdy = bits.SBits(n);
        int32_t adx = bits.SBits(n);
        int32_t ady = bits.SBits(n);
        coordinates[0] = float(cursor->x + cdx) * scale;
        coordinates[1] = float(cursor->y + cdy) * scale;
        cursor->x += cdx + adx;
        cursor->y += cdy + ady;
        coordinates[2] = float(cursor->x) * scale;
        coordinates[3] = float(cursor->y) * scale;
        result = kEdgeQuad;
    }
    SwfShapeEndWalk(bits, cursor);
    return result;
}

// --- SwfShapeData ---

SwfShapeData::~SwfShapeData() {
    FreeStyles();
}

// Both arrays live in one block, so elements are destroyed by hand, releasing their fills, before
// the single free.
void SwfShapeData::FreeStyles() {
    for (uint32_t i = 0; i < fillCount_; ++i)
        fills_[i].~ShapeFillStyle();
    for (uint32_t i = 0; i < lineCount_; ++i)
        lines_[i].~ShapeLineStyle();
    Memory::Free(styles_);
    styles_ = nullptr;
    fills_ = nullptr;
    lines_ = nullptr;
    fillCount_ = lineCount_ = 0;
}

// Drops the old styles first, so the arguments must not point into this object's own arrays. When
// the block cannot be allocated it answers false and the shape is left without styles.
bool SwfShapeData::SetStyles(const ShapeFillStyle* fills, uint32_t fillCount, const ShapeLineStyle* lines,
                             uint32_t lineCount, bool copyFills) {
    FreeStyles();
    if (fillCount == 0 && lineCount == 0)
        return true;
    static_assert(alignof(ShapeLineStyle) <= alignof(ShapeFillStyle) ||
                      sizeof(ShapeFillStyle) % alignof(ShapeLineStyle) == 0,
                  "line styles follow fill styles in one block");
    size_t size = sizeof(ShapeFillStyle) * fillCount + sizeof(ShapeLineStyle) * lineCount;
    Heap* heap = Memory::HeapOfAddress(this);
    void* block = heap ? Memory::AllocInHeap(heap, size, kStatMovieDefShapeData)
                       : Memory::Alloc(size, kStatMovieDefShapeData);
    if (!block)
        return false;
    styles_ = block;
    fills_ = static_cast<ShapeFillStyle*>(block);
    lines_ = reinterpret_cast<ShapeLineStyle*>(fills_ + fillCount);
    for (uint32_t i = 0; i < fillCount; ++i) {
        // Copy construction shares the fill object; copyFills then replaces it with a separate
        // one, so later changes to it do not reach the source.
        ShapeFillStyle* style = new (fills_ + i) ShapeFillStyle(fills[i]);
        if (copyFills && style->fill)
            style->fill = AdoptRef(style->fill->Copy(heap));
    }
    fillCount_ = fillCount;
    for (uint32_t i = 0; i < lineCount; ++i) {
        ShapeLineStyle* style = new (lines_ + i) ShapeLineStyle(lines[i]);
        if (copyFills && style->fill)
            style->fill = AdoptRef(style->fill->Copy(heap));
    }
    lineCount_ = lineCount;
    return true;
}

void SwfShapeData::GetFillStyle(uint32_t index, ShapeFillStyle* out) const {
    if (index >= 1 && index <= fillCount_)
        *out = fills_[index - 1];
}

void SwfShapeData::GetLineStyle(uint32_t index, ShapeLineStyle* out) const {
    if (index >= 1 && index <= lineCount_)
        *out = lines_[index - 1];
}

SwfShapeDataBase* SwfShapeData::Clone() const {
    Heap* heap = Memory::HeapOfAddress(this);
    SwfShapeData* clone = heap ? new (heap) SwfShapeData : new SwfShapeData;
    if (!clone)
        return nullptr;
    clone->SetPathData(pathData_, pathSize_);
    clone->flags_ = flags_;
    // Fills are copied because BindImages changes fill objects in place, which must not show in
    // the original.
    if (!clone->SetStyles(fills_, fillCount_, lines_, lineCount_, true)) {
        clone->Release();
        return nullptr;
    }
    return clone;
}

void SwfShapeData::BindImages(const ResourceBinding* binding) {
    auto bind = [binding](Ptr<ComplexFill>& fill, uint32_t* colour) {
        // Fills without an imported bitmap, and those bound by an earlier call, have index -1 and
        // are passed over.
        if (!fill || fill->imageIndex == -1)
            return;
        ResourceBindData entry;
        if (binding)
            binding->GetResourceData(&entry, uint32_t(fill->imageIndex));
        const Resource* resource = entry.resource.Get();
        if (resource && (resource->GetResourceTypeCode() & kResourceTypeKindMask) == kResourceTypeImage) {
            fill->image = resource->GetResourceImage();
            fill->imageIndex = -1;
        } else {
            // Without a fill object the style counts as solid, which is what makes the replacement
            // colour take effect.
            fill.Clear();
            *colour = kMissingImageColour;
        }
    };
    for (uint32_t i = 0; i < fillCount_; ++i)
        bind(fills_[i].fill, &fills_[i].colour);
    for (uint32_t i = 0; i < lineCount_; ++i)
        bind(lines_[i].fill, &lines_[i].colour);
}

// --- SwfShapeDataNoStyles ---

SwfShapeDataBase* SwfShapeDataNoStyles::Clone() const {
    // The clone is made in the heap that holds this shape, if there is one. With no styles to
    // copy, the allocation is the only step checked for failure, giving null.
    Heap* heap = Memory::HeapOfAddress(this);
    SwfShapeDataNoStyles* clone = heap ? new (heap) SwfShapeDataNoStyles : new SwfShapeDataNoStyles;
    if (clone) {
        clone->SetPathData(pathData_, pathSize_);
        clone->flags_ = flags_;
    }
    return clone;
}

} // namespace RIr
} // namespace Rediduduv
