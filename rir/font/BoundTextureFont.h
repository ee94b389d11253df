// BoundTextureFont: a font with pre-rendered texture glyphs as bound into one movie binding: it
// answers everything from the wrapped font except the texture glyphs, which it keeps in its own
// copy whose pending images were resolved through the binding.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/font/Font.h"
#include "render/font/TextureGlyphData.h"

namespace Rediduduv {
namespace RIr {

// Forwards metric, outline and raster queries to the wrapped font on each call, while texture
// glyph queries read the copy built by the constructor. The wrapped font must therefore be present
// for the whole life of the object, which holds a reference to it. Texture glyph data set on the
// wrapped font later is not picked up here.
class ResourceBinding;

// Made and finished on the binding thread; read-only afterwards.
class BoundTextureFont : public Font {
public:
    // wrapped must not be null, as it is read at once. A null binding is allowed and leaves the
    // pending image ids as they are; the binding is not kept.
    BoundTextureFont(Font* wrapped, const ResourceBinding* binding);
    ~BoundTextureFont() override;

    const char* GetName() const override { return wrapped_->GetName(); }
    int32_t GetGlyphIndex(uint16_t code) const override { return wrapped_->GetGlyphIndex(code); }
    float GetAdvance(int32_t glyph) const override { return wrapped_->GetAdvance(glyph); }
    float GetKerningAdjustment(uint16_t a, uint16_t b) const override {
        return wrapped_->GetKerningAdjustment(a, b);
    }
    float GetGlyphWidth(int32_t glyph) const override { return wrapped_->GetGlyphWidth(glyph); }
    float GetGlyphHeight(int32_t glyph) const override { return wrapped_->GetGlyphHeight(glyph); }
    Render::RectF& GetGlyphBounds(int32_t glyph, Render::RectF* out) const override {
        return wrapped_->GetGlyphBounds(glyph, out);
    }
    bool HasSizedOutline(int32_t glyph, uint32_t size) const override {
        return wrapped_->HasSizedOutline(glyph, size);
    }
    bool HasSizedRaster(int32_t glyph, uint32_t size) const override {
        return wrapped_->HasSizedRaster(glyph, size);
    }
    const TextureGlyph* GetTextureGlyph(int32_t glyph) const override;
    // Null when the wrapped font had no texture glyphs at construction. The pointer is borrowed
    // from this font.
    TextureGlyphData* GetTextureGlyphData() const override { return textureData_.Get(); }
    // Ignored on purpose of the design above: the bound copy cannot be swapped out, and the passed
    // data is not retained.
    void SetTextureGlyphData(TextureGlyphData*) override {}
    float GetTextureGlyphHeight() const override;
    SwfShapeDataNoStyles* GetGlyphShape(int32_t glyph) const override {
        return wrapped_->GetGlyphShape(glyph);
    }
    bool GetGlyphOutline(int32_t glyph, uint32_t size, Render::CompactPathWriter* path) const override {
        return wrapped_->GetGlyphOutline(glyph, size, path);
    }
    bool GetSizedRaster(int32_t glyph, uint32_t size, void* raster) const override {
        return wrapped_->GetSizedRaster(glyph, size, raster);
    }
    int32_t GetCharValue(int32_t glyph) const override { return wrapped_->GetCharValue(glyph); }
    uint32_t GetGlyphCount() const override { return wrapped_->GetGlyphCount(); }
    bool HasGlyphs() const override { return wrapped_->HasGlyphs(); }
    String& GetCharRanges(String* out) const override { return wrapped_->GetCharRanges(out); }
    float GetNominalGlyphWidth() const override { return wrapped_->GetNominalGlyphWidth(); }
    float GetNominalGlyphHeight() const override { return wrapped_->GetNominalGlyphHeight(); }

    // Borrowed; a caller that outlives this font needs its own reference.
    Font* GetWrappedFont() const { return wrapped_.Get(); }

private:
    // Keeps the font alive for the forwarded calls.
    Ptr<Font> wrapped_;
    Ptr<TextureGlyphData> textureData_;
};

} // namespace RIr
} // namespace Rediduduv
