// Turns a TextLayout into a vector shape: the background, selections, inline images, glyph
// outlines, underlines and the caret as fill layers of one shape, tessellated like any other shape.
#pragma once

#include <cstdint>

namespace Rediduduv {

class Heap;
class TextLayout;

namespace RIr {
class ShapePathBuilder;
}

namespace Render {

class MeshProvider;

class TextShapeBuilder {
public:
    // Height of underlines, the caret's minimum width and the border ring, in layout units.
    static constexpr float kLineWidth = 20.0f;

    // The shape of layout (one reference; heap null: the global heap), or null when memory ran
    // out. Layers, bottom to top: background and border, selections, one per inline image (a
    // bitmap fill), glyphs, underlines, caret; a layer with nothing to draw is left out.
    static RIr::ShapePathBuilder* BuildShape(const TextLayout& layout, Heap* heap);
    // A mesh provider over BuildShape's shape (one reference), or null.
    static MeshProvider* CreateProvider(const TextLayout& layout, Heap* heap);
};

} // namespace Render
} // namespace Rediduduv
