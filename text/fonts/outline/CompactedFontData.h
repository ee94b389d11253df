// CompactedFontData: the view through which compacted fonts read their record in place (name,
// metrics, the glyph table with its glyph records, the kerning table), over one contiguous byte
// array or over 4096-byte pages. ReadFont checks every count, offset and edge list against the
// bytes present before any query reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/math/Types2D.h"

namespace Rediduduv {

namespace Render {
class CompactPathWriter;
}

namespace RIr {

// The bytes a record lives in: contiguous, or pages of kPageSize bytes. Reads past the size
// answer 0.
struct CompactedFontBytes {
    static constexpr uint32_t kPageShift = 12;
    static constexpr size_t kPageSize = size_t(1) << kPageShift;

    const uint8_t* data = nullptr;
    uint8_t* const* pages = nullptr;
    size_t size = 0;

    uint8_t At(size_t p) const {
        if (p >= size)
            return 0;
        return data ? data[p] : pages[p >> kPageShift][p & (kPageSize - 1)];
    }
    uint16_t U16(size_t p) const { return uint16_t(At(p) | (At(p + 1) << 8)); }
    uint32_t U32(size_t p) const { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }
};

// Single-thread count; made and filled on the loading thread, read-only afterwards.
class CompactedFontData : public RefCountBaseNTS<CompactedFontData, kStatMovieDefFonts> {
public:
    // ReadFont outcomes beyond the record length.
    enum Status : int32_t { kNotRead = 0, kRead = 1, kTooShort = 2, kCorrupt = 3 };

    CompactedFontData() = default;

    // Parses the record at start: the record length, or 0 when the bytes hold none (too short,
    // or counts, offsets or edge lists outside the bytes: the view then stays empty).
    size_t ReadFont(const CompactedFontBytes& bytes, size_t start);
    Status GetStatus() const { return status_; }

    // The variable-length numbers of the record format; the byte count goes to *length.
    static uint32_t ReadUInt15(const CompactedFontBytes& b, size_t p, uint32_t* length);
    static int32_t ReadSInt15(const CompactedFontBytes& b, size_t p, uint32_t* length);
    static uint32_t ReadVarUInt30(const CompactedFontBytes& b, size_t p, uint32_t* length);

    const char* GetName() const { return name_.IsEmpty() ? nullptr : name_.GetData(); }
    uint32_t GetFlags() const { return flags_; }
    int32_t GetNominalSize() const { return nominalSize_; }
    float GetAscent() const { return ascent_; }
    float GetDescent() const { return descent_; }
    float GetLeading() const { return leading_; }
    // Glyphs the queries see: 0 when the record could not be used (nominal size 0 included).
    uint32_t GetGlyphCount() const { return nominalSize_ > 0 ? glyphCount_ : 0; }
    uint32_t GetKerningCount() const { return kerningCount_; }
    bool HasSortedCodes() const { return sortedCodes_.IsEmpty(); }

    // The Font answers in font units (record units times 1024 / NominalSize).
    int32_t GetGlyphIndex(uint16_t code) const;
    float GetAdvance(int32_t glyph) const;
    float GetGlyphWidth(int32_t glyph) const;
    float GetGlyphHeight(int32_t glyph) const;
    Render::RectF GetGlyphBounds(int32_t glyph) const;
    float GetKerningAdjustment(uint16_t first, uint16_t second) const;
    int32_t GetCharValue(int32_t glyph) const;
    // The glyph table's codes in table order.
    void GetCodes(Array<uint16_t>* out) const;
    bool GetGlyphOutline(int32_t glyph, Render::CompactPathWriter* path) const;

private:
    struct GlyphBounds {
        int32_t xMin, yMin, xMax, yMax;
        bool IsProper() const { return xMin < xMax && yMin < yMax; }
    };

    bool InRange(int32_t glyph) const { return glyph >= 0 && uint32_t(glyph) < GetGlyphCount(); }
    size_t EntryAt(uint32_t glyph) const { return glyphTable_ + size_t(glyph) * 8; }
    uint32_t OffsetOf(uint32_t glyph) const { return bytes_.U32(EntryAt(glyph) + 4); }
    int16_t AdvanceOf(uint32_t glyph) const { return int16_t(bytes_.U16(EntryAt(glyph) + 2)); }
    GlyphBounds BoundsOf(uint32_t glyph) const;
    // Every glyph record and its edge lists inside the shape block.
    bool CheckGlyphRecords() const;
    bool CheckEdgeList(size_t header, size_t limit) const;
    // Records whose codes do not rise get a sorted (code, glyph) side table.
    void BuildCodeIndex();
    float Scale() const { return 1024.0f / float(nominalSize_); }

    CompactedFontBytes bytes_;
    Status status_ = kNotRead;
    Array<char> name_; // with its 0 byte
    uint32_t flags_ = 0;
    int32_t nominalSize_ = 0;
    float ascent_ = 0.0f, descent_ = 0.0f, leading_ = 0.0f;
    uint32_t glyphCount_ = 0;
    size_t shapeStart_ = 0;
    size_t glyphTable_ = 0;
    uint32_t kerningCount_ = 0;
    size_t kerningTable_ = 0;
    // (code << 16 | glyph), ascending; empty while the glyph table's codes rise.
    Array<uint32_t> sortedCodes_;
};

} // namespace RIr
} // namespace Rediduduv
