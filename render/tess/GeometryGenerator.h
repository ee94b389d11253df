// The interface through which points and paths go into the fill tessellator, the stroker and
// the collectors, and through which triangle meshes with 16-bit indices come back. A generator
// for which an operation means nothing does nothing in it and returns 0.
#pragma once

#include <cstdint>

#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

struct TessVertex {
    float x, y;
    // While meshes are built: the next copy of the same point (0xFFFFFFFF unclaimed, own
    // position for the last copy). Afterwards: the vertex's number within its mesh.
    uint32_t index;
    uint16_t style1, style2;
    // Bits 0-1 first factor, bits 2-3 second factor (0 none, 1 half, 2/3 full); 0x10 mixes the
    // two styles; 0x20 takes style2's colour; with kTessOwnWeight bits 6-13 give the first factor
    // in 255ths (bits 0-1 then hold the nearest of the three).
    uint16_t flags;
    uint16_t mesh; // 0xFFFF none
};
static_assert(sizeof(TessVertex) == 20, "20-byte vertex records");

constexpr uint16_t kTessOwnWeight = 0x4000;

// The first factor of a vertex in 255ths.
inline uint8_t TessFirstFactor(const TessVertex& v) {
    constexpr uint8_t kFactors[4] = {0, 127, 255, 255};
    return (v.flags & kTessOwnWeight) ? uint8_t(v.flags >> 6) : kFactors[v.flags & 3];
}

struct TessMesh {
    uint32_t index;
    uint32_t style1, style2;
    uint32_t flags; // 8 holds its own style's interior, 0x8000 drawn with style1's complex fill
    uint32_t pairFlags;
    uint32_t cursor;      // read position of GetVertices
    uint32_t vertexCount; // 0xFFFFFFFF marks the parts of a mesh being split
};
static_assert(sizeof(TessMesh) == 28, "28-byte mesh records");

class GeometryGenerator {
public:
    virtual ~GeometryGenerator() = default;
    virtual void Clear() = 0;
    virtual float GetLastX() const = 0;
    virtual float GetLastY() const = 0;
    virtual void AddVertex(float x, float y) = 0;
    virtual void ClosePath() = 0;
    virtual void FinalizePath(uint32_t leftStyle, uint32_t rightStyle, bool leftComplex,
                              bool rightComplex) = 0;
    virtual void Transform(const Matrix2x4& m) = 0;
    virtual Matrix2x4& StretchTo(Matrix2x4& result, float x1, float y1, float x2, float y2) = 0;
    virtual uint32_t GetVertexCount() const = 0;
    virtual uint32_t GetMeshCount() const = 0;
    virtual uint32_t GetMeshVertexCount(uint32_t mesh) const = 0;
    virtual uint32_t GetMeshTriCount(uint32_t mesh) const = 0;
    virtual uint32_t GetMesh(uint32_t mesh, TessMesh& out) const = 0;
    virtual uint32_t GetVertices(TessMesh& query, TessVertex* out, uint32_t max) const = 0;
    virtual void GetTrianglesI16(uint32_t mesh, uint16_t* out, uint32_t first, uint32_t count) const = 0;
};

} // namespace Render
} // namespace Rediduduv
