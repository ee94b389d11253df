// TextFilter: the blur and drop-shadow parameters of a document view's text, passed to the
// renderer as the parameter block at the head of each layout and as the text field's filters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/context/tree/TreeTextSource.h"
#include "render/glyph/TextLayout.h"

namespace Rediduduv {

namespace Render {
class Filter;
}

// Game thread; embedded in the document view.
class TextFilter {
public:
    enum Flags : uint32_t { kNoShadow = 0x01, kKnockout = 0x20, kHideObject = 0x40, kQuality = 0x80 };

    TextFilter() { SetDefaults(); }
    void SetDefaults();
    // Blur (type 0), drop shadow (1) or glow (2); other types are ignored.
    void SetFromFilter(const Render::Filter& filter);
    // The filter part of the parameter block (text flags 0x80, blurs, shadow).
    void MakeLayoutParams(TextParams& params) const;
    // Up to capacity descriptions; returns how many.
    size_t GetRenderFilters(TextRenderFilterDesc* out, size_t capacity) const;

    float blurX = 0.0f;
    float blurY = 0.0f;
    float blurStrength = 1.0f;
    uint32_t reserved0 = 0;
    float shadowBlurX = 0.0f;
    float shadowBlurY = 0.0f;
    float shadowOffsetX = 0.0f;
    float shadowOffsetY = 0.0f;
    float shadowStrength = 1.0f;
    uint32_t shadowColor = 0;
    uint32_t reserved1 = 0;
    Ptr<RefCountImpl> held;
    uint32_t flags = 0x80;
    float shadowAngle = 0.7853982f;
    float shadowDistance = 4.0f;
    uint8_t shadowAlpha = 255;
};

} // namespace Rediduduv
