// Font: the interface every font of the player answers (glyph index of a code, advances,
// kerning, bounds, outlines and texture glyphs) in font units of a 1024-unit em square; glyph
// index -1 (0xFFFF as a 16-bit value) stands for no glyph. The base keeps the metrics, the flags
// and the glyph cache's record of the font.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
class Log;

namespace Render {
class CompactPathWriter;
class FontLinkRegistry;
struct FontLink;
} // namespace Render

namespace RIr {

class SwfShapeDataNoStyles;
class TextureGlyph;
class TextureGlyphData;

// Font style bits used by requests, handles and fonts.
enum FontStyleFlags : uint32_t {
    kFontItalic = 0x0001,
    kFontBold = 0x0002,
    kFontDevice = 0x0010,
    kFontCodePageAnsi = 0x0100,
    kFontCodePageShiftJis = 0x0200,
    kFontStyleMask = kFontItalic | kFontBold,
    kFontMatchMask = 0x0313
};

// Immutable once its reader returns (apart from the texture data, the hinting heights and the
// glyph-cache record), then read from the loading, game and render threads; counted across
// threads.
class Font : public RefCountBase<Font, kStatMovieDefFonts> {
public:
    enum FontFlags : uint32_t {
        kItalic = 0x0001,
        kBold = 0x0002,
        kDevice = 0x0010,
        kSizedGlyphs = 0x0020, // the font has outlines or rasters made for particular sizes
        kPlaceholder = 0x0040, // no glyphs of its own: stands for a font found by name
        kSnapPositions = 0x0080,
        kCodePageAnsi = 0x0100,
        kCodePageShiftJis = 0x0200,
        kNoGlyphShapes = 0x1000,
        kHasLayout = 0x2000,
        kWideCodes = 0x4000,
        kSmallText = 0x8000,
        kDistanceFieldGlyphs = 0x10000,
        kCodePageMask = kCodePageAnsi | kCodePageShiftJis
    };
    static constexpr int32_t kNoGlyph = -1;

    Font() = default;
    // Hands the glyph-cache record back to the glyph cache.
    ~Font() override;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // NUL-terminated; null when the font has no name.
    virtual const char* GetName() const = 0;
    virtual int32_t GetGlyphIndex(uint16_t code) const = 0;
    virtual float GetAdvance(int32_t glyph) const = 0;
    // Adjustment between the codes of two neighbouring characters; 0 when none.
    virtual float GetKerningAdjustment(uint16_t first, uint16_t second) const = 0;
    virtual float GetGlyphWidth(int32_t glyph) const = 0;
    virtual float GetGlyphHeight(int32_t glyph) const = 0;
    virtual Render::RectF& GetGlyphBounds(int32_t glyph, Render::RectF* out) const = 0;
    virtual bool HasSizedOutline(int32_t glyph, uint32_t glyphSize) const;
    virtual bool HasSizedRaster(int32_t glyph, uint32_t glyphSize) const;
    virtual const TextureGlyph* GetTextureGlyph(int32_t glyph) const;
    virtual TextureGlyphData* GetTextureGlyphData() const;
    virtual void SetTextureGlyphData(TextureGlyphData* data);
    virtual float GetTextureGlyphHeight() const;
    virtual SwfShapeDataNoStyles* GetGlyphShape(int32_t glyph) const = 0;
    // Writes the glyph's outline into path (compact path encoding); false without one.
    virtual bool GetGlyphOutline(int32_t glyph, uint32_t glyphSize, Render::CompactPathWriter* path) const;
    virtual bool GetSizedRaster(int32_t glyph, uint32_t glyphSize, void* raster) const;
    // The code that maps to the glyph, -1 when none does.
    virtual int32_t GetCharValue(int32_t glyph) const;
    virtual uint32_t GetGlyphCount() const;
    virtual bool HasGlyphs() const;
    // Diagnostics: the font's code ranges ("0x20-0x7e, 0xa0").
    virtual String& GetCharRanges(String* out) const;
    virtual float GetNominalGlyphWidth() const { return 512.0f; }
    virtual float GetNominalGlyphHeight() const { return 1024.0f; }

    uint32_t GetFontFlags() const { return fontFlags_; }
    void SetFontFlags(uint32_t flags) { fontFlags_ = flags; }
    float GetAscent() const { return ascent_; }
    float GetDescent() const { return descent_; }
    float GetLeading() const { return leading_; }
    void SetMetrics(float ascent, float descent, float leading) {
        ascent_ = ascent;
        descent_ = descent;
        leading_ = leading;
    }
    bool IsItalic() const { return (fontFlags_ & kItalic) != 0; }
    bool IsBold() const { return (fontFlags_ & kBold) != 0; }
    bool IsDevice() const { return (fontFlags_ & kDevice) != 0; }
    bool HasLayout() const { return (fontFlags_ & kHasLayout) != 0; }
    bool IsPlaceholder() const { return (fontFlags_ & kPlaceholder) != 0; }

    // Hinting heights: 0 not computed yet, -1 the font has none.
    int16_t GetLowerCaseTop() const { return lowerCaseTop_; }
    int16_t GetUpperCaseTop() const { return upperCaseTop_; }
    void SetLowerCaseTop(int16_t v) { lowerCaseTop_ = v; }
    void SetUpperCaseTop(int16_t v) { upperCaseTop_ = v; }
    // Measures the cap height and x-height from fixed character lists (once a height is
    // non-zero nothing is measured). A font with none of them gets -1 in both and, when
    // logWarning is set, one warning through `log` (null: the global log).
    void CalcHintingHeights(bool logWarning, Log* log = nullptr);
    // Height above the baseline of a character's glyph (negated top edge); 0 without a glyph.
    int16_t GetCharHeight(uint16_t code) const;

    // The glyph cache's record: set once it first caches a glyph of the font.
    void SetGlyphCacheLink(Render::FontLinkRegistry* registry, Render::FontLink* link);
    Render::FontLink* GetGlyphCacheLink() const { return cacheLink_; }
    Render::FontLinkRegistry* GetGlyphCacheRegistry() const { return cacheRegistry_; }

    static bool IsNoGlyph(int32_t glyph) { return glyph < 0 || glyph == 0xFFFF; }
    // The match rule of a request: style bits (code-page bits only when the request has one,
    // Device only when it asks for it) and the name ignoring ASCII case.
    static bool MatchesRequest(uint32_t fontFlags, const char* fontName, const char* name, uint32_t flags);
    bool MatchesRequest(const char* name, uint32_t flags) const {
        return MatchesRequest(fontFlags_, GetName(), name, flags);
    }

protected:
    // The character ranges text of codes visited in the font's own order.
    static String& FormatCharRanges(const uint16_t* codes, size_t count, String* out);
    // Copies the metrics, flags and hinting heights of another font (not its glyph-cache record).
    void CopyBaseFields(const Font& other);
    // Moves the glyph-cache link to the registry's released list (under its lock) and forgets it.
    void ReleaseGlyphCacheLink();

    float ascent_ = 0.0f;
    float descent_ = 0.0f;
    float leading_ = 0.0f;
    uint32_t fontFlags_ = 0;
    int16_t lowerCaseTop_ = 0;
    int16_t upperCaseTop_ = 0;

private:
    Render::FontLinkRegistry* cacheRegistry_ = nullptr; // counted
    Render::FontLink* cacheLink_ = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
