// TreeTextSource: what a text node of the render tree formats its layout from; the text engine's
// document view answers it.
#pragma once

#include <cstddef>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "render/glyph/TextLayout.h"

namespace Rediduduv {

struct TextRenderFilterDesc;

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
