// Interleaved vertex layouts shared by fills, meshes and the mesh cache, and the static formats
// every drawing path uses. Plain constant data.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

// Attribute word: bits 0-3 component count, 4-7 component type, 8-11 usage, 12-15 usage index,
// bit 16 supplied by the writer.
struct VertexElement {
    uint32_t Offset;
    uint32_t Attribute; // 0 ends a list
};

struct VertexFormat {
    uint32_t Size;
    const VertexElement* pElements;
    const void* pSysFormat = nullptr;

    // Same offsets and attributes in the same order, ending together; elements of component
    // type 7 or 8 are stepped over on either side, sizes are not compared.
    bool Equals(const VertexFormat& other) const;

    static const VertexFormat PositionOnly; // mask fills
    static const VertexFormat DefaultFill;  // position, colour, three factor bytes
    static const VertexFormat Factor;       // position, factor byte
    static const VertexFormat UV;           // float position, texture coordinates
    static const VertexFormat UVColor;      // float position, colour, texture coordinates
};

} // namespace Render
} // namespace Rediduduv
