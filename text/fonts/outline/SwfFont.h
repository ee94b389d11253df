// SwfFont: the outline font read from DefineFont, DefineFont2 and DefineFont3: a glyph shape per
// glyph, a code table, the advance table with bounds in twentieths of a font unit, and kerning.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "kernel/ref/Ptr.h"
#include "render/font/Font.h"
#include "render/font/TextureGlyphData.h"
#include "render/shape/SwfShapeData.h"

namespace Rediduduv {

class Heap;

namespace RIr {

// The code table hashes a code by its own value.
struct SwfFontCodeHash {
    uint64_t operator()(uint16_t code) const { return code; }
};

// Filled by one tag reader on the loading thread, read-only afterwards (see Font).
class SwfFont : public Font {
public:
    // One advance-table entry: the advance in font units and the outline bounds in twentieths
    // of a font unit (x, y the top-left corner).
    struct AdvanceEntry {
        float advance = 0.0f;
        int16_t x = 0;
        int16_t y = 0;
        uint16_t width = 0;
        uint16_t height = 0;
    };
    using CodeTable = HashTable<uint16_t, uint16_t, SwfFontCodeHash>;
    // Key: first code in the low 16 bits, second code in the high 16 bits.
    using KerningTable = HashTable<uint32_t, float>;

    SwfFont() = default;
    // A font made by name (placeholders): the name copied, HasLayout added to flags.
    SwfFont(const char* name, uint32_t flags);
    ~SwfFont() override;

    const char* GetName() const override { return name_; }
    int32_t GetGlyphIndex(uint16_t code) const override;
    float GetAdvance(int32_t glyph) const override;
    float GetKerningAdjustment(uint16_t first, uint16_t second) const override;
    float GetGlyphWidth(int32_t glyph) const override;
    float GetGlyphHeight(int32_t glyph) const override;
    Render::RectF& GetGlyphBounds(int32_t glyph, Render::RectF* out) const override;
    const TextureGlyph* GetTextureGlyph(int32_t glyph) const override;
    TextureGlyphData* GetTextureGlyphData() const override { return textureData_.Get(); }
    void SetTextureGlyphData(TextureGlyphData* data) override { textureData_ = data; }
    float GetTextureGlyphHeight() const override;
    SwfShapeDataNoStyles* GetGlyphShape(int32_t glyph) const override;
    int32_t GetCharValue(int32_t glyph) const override;
    uint32_t GetGlyphCount() const override { return uint32_t(shapes_.GetSize()); }
    bool HasGlyphs() const override { return !codeTable_.IsEmpty(); }
    String& GetCharRanges(String* out) const override;

    // --- what the tag readers fill ---

    // Takes a name in the global heap (or null), freeing the old one.
    void AdoptName(char* name);
    void SetName(const char* name);
    Array<Ptr<SwfShapeDataNoStyles>>& GetShapes() { return shapes_; }
    Array<AdvanceEntry>& GetAdvanceTable() { return advances_; }
    const Array<AdvanceEntry>& GetAdvanceTable() const { return advances_; }
    CodeTable& GetCodeTable() { return codeTable_; }
    KerningTable& GetKerningTable() { return kerning_; }
    // Reserves the code table for count glyphs (count * 5 / 4 entries).
    void ReserveCodes(uint32_t count) { codeTable_.SetCapacity(size_t(count) * 5 / 4); }
    // Plain insertion: a later code equal to an earlier one is found first.
    bool AddCode(uint16_t code, uint16_t glyph) { return codeTable_.Add(code, glyph); }
    bool AddKerningPair(uint16_t first, uint16_t second, float adjustment) {
        return kerning_.Set(uint32_t(first) | (uint32_t(second) << 16), adjustment);
    }

    // The outline bounds of a glyph shape, curve extremes included; inverted (x1 > x2) for a
    // shape without edges.
    static Render::RectF ComputeShapeBounds(const ShapeData& shape);

private:
    bool HasEntry(int32_t glyph) const { return glyph >= 0 && size_t(glyph) < advances_.GetSize(); }

    char* name_ = nullptr;
    Ptr<TextureGlyphData> textureData_;
    Array<Ptr<SwfShapeDataNoStyles>> shapes_;
    CodeTable codeTable_;
    Array<AdvanceEntry> advances_;
    KerningTable kerning_;
};

} // namespace RIr
} // namespace Rediduduv
