// TextFilter: defaults, taking a render filter's values, the layout parameter block and the
// text field's render filters.
#include "text/layout/TextFilter.h"

#include <cmath>

#include "render/context/filter/Filter.h"

namespace Rediduduv {

namespace {
// Keeps one blur and one shadow or glow for text and hands them out in two forms. SetFromFilter
// replaces one of the two from a render filter and leaves the other as it was. MakeLayoutParams
// packs both into the layout block, with blurs and strengths in sixteenths, while GetRenderFilters
// describes them as scaled floats. The shadow offsets are derived from angle and distance, so code
// that changes either must recompute them.
uint16_t Sixteenths(float v) {
    float s = v * 16.0f + 0.5f;
    // The added 0.5 rounds to nearest: 1.3 gives 21.3 and is stored as 21. Clamping comes before
    // the cast because a float outside the 16-bit range has no defined conversion; 4096 and above
    // become 65535.
    return s <= 0.0f ? 0 : s >= 65535.0f ? 65535 : uint16_t(s);
}
constexpr float kPi = 3.14159265358979f;
} // namespace

void TextFilter::SetDefaults() {
    blurX = blurY = 0.0f;
    blurStrength = 1.0f;
    reserved0 = 0;
    shadowBlurX = shadowBlurY = 0.0f;
    shadowStrength = 1.0f;
    shadowColor = 0;
    reserved1 = 0;
    held = nullptr;
    flags = 0x80;
    shadowAngle = 0.7853982f;
    shadowDistance = 4.0f;
    shadowAlpha = 255;
    shadowOffsetX = shadowDistance * std::cos(shadowAngle);
    shadowOffsetY = shadowDistance * std::sin(shadowAngle);
}

void TextFilter::SetFromFilter(const Render::Filter& filter) {
    int32_t type = filter.GetType();
    if (type != Render::kFilterBlur && type != Render::kFilterShadow && type != Render::kFilterGlow)
        return;
    // The type test above is what makes this downcast valid.
    const auto& blur = static_cast<const Render::BlurFilterBase&>(filter);
    if (type == Render::kFilterBlur) {
        blurX = blur.params.blurX;
        blurY = blur.params.blurY;
        blurStrength = blur.params.strength;
        return;
    }
    // A shadow that has both a colour and a distance stays, and later shadows or glows are
    // ignored. The defaults have colour 0, so the first one gets in.
    if (shadowColor != 0 && shadowDistance != 0.0f)
        return;
    int32_t mode = blur.params.mode;
    // Rebuilt from nothing, so earlier bits, kNoShadow included, are dropped: knockout with one
    // pass gives 0xA0.
    flags = ((mode & Render::kFilterModeKnockout) ? uint32_t(kKnockout) : 0u) |
            ((mode & Render::kFilterModeHideObject) ? uint32_t(kHideObject) : 0u) |
            (blur.params.passes >= 1 ? uint32_t(kQuality) : 0u);
    reserved0 = 0;
    shadowBlurX = blur.params.blurX;
    shadowBlurY = blur.params.blurY;
    shadowStrength = blur.params.strength;
    shadowColor = blur.params.color;
    reserved1 = blur.params.color2;
    shadowAlpha = uint8_t(blur.params.color >> 24);
    shadowAngle = blur.angle;
    shadowDistance = blur.distance;
    shadowOffsetX = shadowDistance * std::cos(shadowAngle);
    shadowOffsetY = shadowDistance * std::sin(shadowAngle);
}

void TextFilter::MakeLayoutParams(TextParams& params) const {
    params.textFlags = 0x80;
    params.blurX = Sixteenths(blurX);
    params.blurY = Sixteenths(blurY);
    params.blurStrength = Sixteenths(blurStrength);
    // With kNoShadow set, the shadow fields of params keep whatever the caller had in them.
    if (flags & kNoShadow)
        return;
    params.shadowFlags = uint16_t(flags & ~kNoShadow);
    params.shadowBlurX = Sixteenths(shadowBlurX);
    params.shadowBlurY = Sixteenths(shadowBlurY);
    params.shadowStrength = Sixteenths(shadowStrength);
    params.shadowColor = shadowColor;
    params.shadowOffsetX = shadowOffsetX;
    params.shadowOffsetY = shadowOffsetY;
}

size_t TextFilter::GetRenderFilters(TextRenderFilterDesc* out, size_t capacity) const {
    size_t n = 0;
    // The blur goes first, so with room for one description the shadow is the one left out.
    if ((blurX != 0.0f || blurY != 0.0f) && n < capacity) {
        TextRenderFilterDesc& d = out[n++];
        d = TextRenderFilterDesc();
        d.type = TextRenderFilterDesc::kBlur;
        d.blurX = blurX * 0.05f;
        d.blurY = blurY * 0.05f;
        d.strength = blurStrength * 100.0f;
    }
    if ((shadowBlurX != 0.0f || shadowBlurY != 0.0f) && n < capacity) {
        TextRenderFilterDesc& d = out[n++];
        d = TextRenderFilterDesc();
        // The filter's type is not kept, so a glow is recognised by having neither angle nor
        // distance.
        bool glow = shadowAngle == 0.0f && shadowDistance == 0.0f;
        d.type = glow ? TextRenderFilterDesc::kGlow : TextRenderFilterDesc::kDropShadow;
        d.blurX = shadowBlurX * 0.05f;
        d.blurY = shadowBlurY * 0.05f;
        d.strength = shadowStrength * 100.0f;
        // shadowAlpha replaces the colour's own top byte: 0x80112233 with alpha 255 gives
        // 0xFF112233.
        d.color = (shadowColor & 0x00FFFFFFu) | (uint32_t(shadowAlpha) << 24);
        d.flags = uint8_t(flags);
        if (!glow) {
            d.angle = shadowAngle * 180.0f / kPi;
            d.distance = shadowDistance * 0.05f;
        }
    }
    return n;
}

} // namespace Rediduduv
