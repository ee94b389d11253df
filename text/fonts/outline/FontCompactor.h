// FontCompactor: turns glyph outlines into one compacted font record while a DefineFont2/3 tag is
// read: contours are made canonical (closing point dropped, started at their lowest point),
// each glyph record is written as soon as the glyph ends, identical edge lists and glyph records
// are stored once, and the glyph and kerning tables close the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashSet.h"
#include "kernel/container/HashTable.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class PagedFontBuffer;

// The loader state (type 30) that asks fonts to be compacted while they load. Nothing in the
// player installs one; a host or a test does.
class FontCompactorParams : public State {
public:
    static constexpr int32_t kStateType = 30;

    FontCompactorParams(int32_t size, bool merge)
        : State(kStateType), nominalSize(size), mergeContours(merge) {}

    int32_t nominalSize; // units per em of the records written
    bool mergeContours;  // share identical edge lists and glyph records
};

// A local of one tag reader (loading thread). Coordinates are ints in record units.
class FontCompactor {
public:
    explicit FontCompactor(PagedFontBuffer* output) : out_(output) {}
    FontCompactor(const FontCompactor&) = delete;
    FontCompactor& operator=(const FontCompactor&) = delete;

    void StartFont(const char* name, uint32_t flags, int32_t nominalSize, int32_t ascent, int32_t descent,
                   int32_t leading);
    void StartGlyph();
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    void QuadTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    void EndGlyph(bool merge);
    void SetGlyphCode(uint32_t glyph, uint16_t code);
    void SetFontMetrics(int32_t ascent, int32_t descent, int32_t leading);
    void SetGlyphAdvance(uint32_t glyph, int32_t advance);
    void AddKerningPair(uint16_t first, uint16_t second, int32_t adjustment);
    void EndFont();

    uint32_t GetGlyphCount() const { return uint32_t(glyphs_.GetSize()); }
    uint32_t GetShapeBytes() const { return shapeBytes_; }

    // The record's number writers (shortest forms), also used by tests that build records.
    static void WriteUInt15(Array<uint8_t>* out, uint32_t v);
    static void WriteSInt15(Array<uint8_t>* out, int32_t v);
    static void WriteUInt30(Array<uint8_t>* out, uint32_t v);
    // One edge record with the smallest type that holds its values.
    static void WriteLine(Array<uint8_t>* out, int32_t dx, int32_t dy, bool horizontalOrVertical);
    static void WriteCurve(Array<uint8_t>* out, int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    static uint32_t EdgeListHash(const uint8_t* bytes, size_t n);

private:
    struct Contour {
        uint32_t first;
        uint32_t count;
    };
    struct GlyphEntry {
        uint16_t code;
        int16_t advance;
        uint32_t offset;
    };
    struct KerningPair {
        uint16_t first;
        uint16_t second;
        int16_t adjustment;
    };
    // Records already written, found by content hash and confirmed by comparing bytes.
    struct StoredBlock {
        uint32_t hash;
        uint32_t offset;
        uint32_t length;
        int32_t next; // the next block with the same hash, -1 at the end
    };

    static uint32_t MakePoint(int32_t x, int32_t y, bool control) {
        return (uint32_t(uint16_t(x * 2 + (control ? 1 : 0)))) | (uint32_t(uint16_t(y)) << 16);
    }
    static int32_t PointX(uint32_t p) { return int32_t(int16_t(uint16_t(p))) >> 1; }
    static int32_t PointY(uint32_t p) { return int32_t(int16_t(uint16_t(p >> 16))); }
    static bool IsControl(uint32_t p) { return (p & 1) != 0; }
    static bool SamePlace(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFFFFFFFEu) == 0; }

    void FinishContour();
    void ComputeGlyphBounds(int32_t bounds[4]) const;
    // The contour's edges into out; the edge count.
    uint32_t WriteContourEdges(const Contour& c, Array<uint8_t>* out) const;
    // An earlier block with this hash and these bytes, or -1; the new one added when absent.
    int64_t FindOrAddBlock(Array<StoredBlock>* blocks, HashTable<uint32_t, int32_t>* heads, uint32_t hash,
                           const uint8_t* bytes, size_t n, uint32_t offset, bool add);
    bool SameBytes(uint32_t offset, const uint8_t* bytes, size_t n) const;

    PagedFontBuffer* out_;
    Array<uint32_t> points_;
    Array<Contour> contours_;
    Array<uint32_t> scratch_;
    Array<StoredBlock> edgeLists_;
    HashTable<uint32_t, int32_t> edgeListHeads_;
    Array<StoredBlock> glyphRecords_;
    HashTable<uint32_t, int32_t> glyphRecordHeads_;
    HashSet<uint16_t> codes_;
    Array<GlyphEntry> glyphs_;
    Array<KerningPair> kerning_;
    size_t flagsPosition_ = 0;
    size_t glyphCountPosition_ = 0;
    uint32_t shapeBytes_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
