// CompactedFontBase: the Font answers of the two compacted font classes, read in place from
// their record through a CompactedFontData view.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/font/Font.h"
#include "text/fonts/outline/CompactedFontData.h"

namespace Rediduduv {
namespace RIr {

// Read-only once its reader returns; any thread.
class CompactedFontBase : public Font {
public:
    CompactedFontBase();
    ~CompactedFontBase() override = default;

    const char* GetName() const override { return view_->GetName(); }
    int32_t GetGlyphIndex(uint16_t code) const override { return view_->GetGlyphIndex(code); }
    float GetAdvance(int32_t glyph) const override { return view_->GetAdvance(glyph); }
    float GetKerningAdjustment(uint16_t first, uint16_t second) const override {
        return view_->GetKerningAdjustment(first, second);
    }
    float GetGlyphWidth(int32_t glyph) const override { return view_->GetGlyphWidth(glyph); }
    float GetGlyphHeight(int32_t glyph) const override { return view_->GetGlyphHeight(glyph); }
    Render::RectF& GetGlyphBounds(int32_t glyph, Render::RectF* out) const override {
        *out = view_->GetGlyphBounds(glyph);
        return *out;
    }
    SwfShapeDataNoStyles* GetGlyphShape(int32_t) const override { return nullptr; }
    // The glyph size is not used: the record has one outline per glyph.
    bool GetGlyphOutline(int32_t glyph, uint32_t glyphSize, Render::CompactPathWriter* path) const override;
    int32_t GetCharValue(int32_t glyph) const override { return view_->GetCharValue(glyph); }
    uint32_t GetGlyphCount() const override { return view_->GetGlyphCount(); }
    bool HasGlyphs() const override { return GetGlyphCount() != 0; }
    String& GetCharRanges(String* out) const override;

    CompactedFontData* GetView() const { return view_.Get(); }

protected:
    Ptr<CompactedFontData> view_;
};

} // namespace RIr
} // namespace Rediduduv
