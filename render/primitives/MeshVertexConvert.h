// Vertex conversion between interleaved formats (element by usage, with converters for position,
// colour order and the batch index) and index copies rebased for batching. Plain functions.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

struct VertexFormat;

inline constexpr int32_t kNoBatchIndex = -1;

// Converts count vertices of source format at src into dest format at dst. Destination elements
// without a source are left unwritten; batchIndex (0-255) goes into a writer-supplied batch-index
// element, kNoBatchIndex leaves it unwritten.
void ConvertVertices(const VertexFormat& source, const void* src, const VertexFormat& dest, void* dst,
                     uint32_t count, int32_t batchIndex = kNoBatchIndex);

// The same through an 8192-byte local buffer, written to dst in sequential chunks (mapped GPU
// memory is written once, in order).
void ConvertVerticesBuffered(const VertexFormat& source, const void* src, const VertexFormat& dest, void* dst,
                             uint32_t count, int32_t batchIndex = kNoBatchIndex);

// dst[k] = src[k] + base in 16-bit arithmetic.
void CopyIndicesWithBase(uint16_t* dst, const uint16_t* src, uint32_t count, uint16_t base);

// Bytes of one component of the attribute's type (0 for unknown types).
uint32_t VertexComponentSize(uint32_t attribute);

} // namespace Render
} // namespace Rediduduv
