// TreeTextSource: what a text node of the render tree formats its layout from; the text engine's
// document view answers it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "render/glyph/TextLayout.h"

namespace Rediduduv {

// A render filter as the text field hands it on (pixels, strength x 100, degrees).
struct TextRenderFilterDesc {
    enum Type : uint32_t { kDropShadow = 1, kBlur = 2, kGlow = 3 };
    uint32_t type = 0;
    float blurX = 0.0f;
    float blurY = 0.0f;
    float strength = 0.0f;
    uint32_t color = 0;
    uint8_t flags = 0;
    float angle = 0.0f;
    float distance = 0.0f;
};

namespace Render {

// Counted across threads (snapshots of a node hold it); called on the thread that captures.
class TreeTextSource : public RefCountBase<TreeTextSource, kStatMemoryGeneral> {
public:
    // Formats the text again when it changed since it was last formatted.
    virtual void FormatForNode() = 0;
    // Writes what the source shows into builder.
    virtual void WriteNodeLayout(TextLayout::Builder& builder) = 0;
    // Up to capacity descriptions of the text's filters; returns how many.
    virtual size_t GetNodeFilters(TextRenderFilterDesc* out, size_t capacity) const = 0;
};

} // namespace Render
} // namespace Rediduduv
