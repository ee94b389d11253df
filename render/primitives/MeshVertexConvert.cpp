// Element-wise vertex conversion and index rebasing for the mesh cache's batches.
#include "render/primitives/MeshVertexConvert.h"

#include <cstring>

#include "render/primitives/VertexFormat.h"

namespace Rediduduv {
namespace Render {

namespace {

// Converts vertices one destination element at a time, pairing each with the source element of the
// same usage bits, then rebases indices so that several meshes can share one vertex range. An
// attribute packs the component count in bits 0 to 3, a type code in bits 4 to 7 and the usage
// from bit 8; an attribute of 0 ends an element list. A pair listed in the converter table is
// transformed, and other pairs are copied as raw bytes. The buffered variant runs the same
// conversion through a local block, chunk by chunk.
constexpr uint32_t kVertexUsagePosition = 1;
constexpr uint32_t kVertexUsageColor = 2;
constexpr uint32_t kVertexUsageBatch = 4;
constexpr uint32_t kVertexWriterSupplied = 0x10000;
constexpr uint32_t kVertexSecondEdge = 0x3211;
constexpr size_t kVertexConvertChunk = 8192;

// Component bytes by type code.
constexpr uint8_t kVertexComponentBytes[16] = {0, 1, 1, 2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};

enum VertexConverterOp { kConvPos2To3, kConvPosToFloat, kConvSwapColor, kConvBatchIndex };

struct VertexConverter {
    uint32_t usage;
    uint32_t source;
    uint32_t dest;
    uint32_t mask;
    VertexConverterOp op;
};

// The first matching row wins. A row needs the exact source attribute, unless the destination has
// the writer-supplied bit, and compares the destination under its mask. Thus 0x132, two 2-byte
// components, can become 0x133 with three, or 0x162 with two 4-byte ones.
const VertexConverter kVertexConverters[] = {
    {kVertexUsagePosition, 0x132, 0x133, 0xFFFF, kConvPos2To3},
    {kVertexUsagePosition, 0x132, 0x162, 0xFFFF, kConvPosToFloat},
    {kVertexUsageColor, 0x251, 0x214, 0xFFF, kConvSwapColor},
    {kVertexUsageColor, 0x214, 0x251, 0xFFF, kConvSwapColor},
    {kVertexUsageBatch, 0x400, 0x10421, 0x1FFFF, kConvBatchIndex},
};

inline uint32_t VertexUsageOf(uint32_t attribute) {
    return (attribute >> 8) & 0xF;
}

inline bool VertexElementSkipped(uint32_t attribute) {
    uint32_t type = (attribute >> 4) & 0xF;
    return type == 7 || type == 8;
}

const VertexElement* VertexFindSource(const VertexFormat& source, uint32_t attribute) {
    if (!source.pElements)
        return nullptr;
    // Bits 8 to 15 must agree while type and count may differ, so 0x132 is found for 0x162, but
    // 0x211 is not found for 0x3211.
    for (const VertexElement* e = source.pElements; e->Attribute != 0; ++e)
        if (!VertexElementSkipped(e->Attribute) && ((e->Attribute ^ attribute) & 0xFF00) == 0)
            return e;
    return nullptr;
}

} // namespace

uint32_t VertexComponentSize(uint32_t attribute) {
    // The mask keeps the index within the table's 16 entries; type codes without a size give 0.
    return kVertexComponentBytes[(attribute >> 4) & 0xF];
}

void ConvertVertices(const VertexFormat& source, const void* src, const VertexFormat& dest, void* dst,
                     uint32_t count, int32_t batchIndex) {
    if (!dest.pElements || count == 0)
        return;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint32_t ss = source.Size, ds = dest.Size;
    for (const VertexElement* de = dest.pElements; de->Attribute != 0; ++de) {
        if (VertexElementSkipped(de->Attribute))
            continue;
        const VertexElement* se = VertexFindSource(source, de->Attribute);
        const VertexConverter* conv = nullptr;
        for (const VertexConverter& c : kVertexConverters) {
            if (c.usage != VertexUsageOf(de->Attribute))
                continue;
            bool sourceOk = (de->Attribute & kVertexWriterSupplied) || (se && se->Attribute == c.source);
            if (sourceOk && (de->Attribute & c.mask) == c.dest) {
                conv = &c;
                break;
            }
        }
        if (conv && conv->op == kConvBatchIndex) {
            // Without a batch index the byte keeps what the destination held. Otherwise only the
            // low eight bits are stored, so 258 would be written as 2.
            if (batchIndex != kNoBatchIndex)
                for (uint32_t v = 0; v < count; ++v)
                    d[size_t(v) * ds + de->Offset] = uint8_t(batchIndex);
            continue;
        }
        // Checked before the converters run, since a writer-supplied destination can match a row
        // without having a source element.
        if (!se) {
            // The second edge ramp is read as a flag too: a source without it gives 0, never
            // what the buffer held.
            if ((de->Attribute & 0xFFFF) == kVertexSecondEdge)
                for (uint32_t v = 0; v < count; ++v)
                    d[size_t(v) * ds + de->Offset] = 0;
            continue;
        }
        const uint8_t* sp = s + se->Offset;
        uint8_t* dp = d + de->Offset;
        if (conv) {
            for (uint32_t v = 0; v < count; ++v, sp += ss, dp += ds) {
                switch (conv->op) {
                case kConvPos2To3: {
                    // Reads two 16-bit values and writes three, the third being 0. Copying through
                    // locals avoids any alignment demand on either vertex layout.
                    int16_t xyz[3];
                    std::memcpy(xyz, sp, 4);
                    xyz[2] = 0;
                    std::memcpy(dp, xyz, 6);
                    break;
                }
                case kConvPosToFloat: {
                    int16_t xy[2];
                    std::memcpy(xy, sp, 4);
                    float f[2] = {float(xy[0]), float(xy[1])};
                    std::memcpy(dp, f, 8);
                    break;
                }
                case kConvSwapColor: {
                    uint8_t c[4];
                    std::memcpy(c, sp, 4);
                    // Swapping bytes 0 and 2 is its own inverse, so one case serves both colour
                    // rows: 10 20 30 40 becomes 30 20 10 40, and back.
                    uint8_t t = c[0];
                    c[0] = c[2];
                    c[2] = t;
                    std::memcpy(dp, c, 4);
                    break;
                }
                case kConvBatchIndex:
                    break;
                }
            }
            continue;
        }
        // The length comes from the source element, so formats that reach this copy must agree on
        // type and count. For 0x214 it is 4 components of 1 byte, 4 bytes per vertex.
        uint32_t bytes = (se->Attribute & 0xF) * VertexComponentSize(se->Attribute);
        for (uint32_t v = 0; v < count; ++v, sp += ss, dp += ds)
            std::memcpy(dp, sp, bytes);
    }
}

void ConvertVerticesBuffered(const VertexFormat& source, const void* src, const VertexFormat& dest, void* dst,
                             uint32_t count, int32_t batchIndex) {
    // A size of 0 would divide by zero below, and a vertex larger than the block would give chunks
    // of no vertices and a loop that never ends.
    if (dest.Size == 0 || dest.Size > kVertexConvertChunk) {
        ConvertVertices(source, src, dest, dst, count, batchIndex);
        return;
    }
    alignas(16) uint8_t local[kVertexConvertChunk];
    // Whole vertices only: at 12 bytes each, 682 fit in 8192, so 1000 vertices take one pass of
    // 682 and one of 318.
    const uint32_t perChunk = uint32_t(kVertexConvertChunk / dest.Size);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    while (count > 0) {
        uint32_t n = count < perChunk ? count : perChunk;
        // Elements without a source keep what the destination held.
        std::memcpy(local, d, size_t(n) * dest.Size);
        ConvertVertices(source, s, dest, local, n, batchIndex);
        std::memcpy(d, local, size_t(n) * dest.Size);
        s += size_t(n) * source.Size;
        d += size_t(n) * dest.Size;
        count -= n;
    }
}

// The sum is cut to 16 bits, so base plus the largest index must not exceed 65535. With base 100,
// indices 0, 1, 2 become 100, 101, 102.
void CopyIndicesWithBase(uint16_t* dst, const uint16_t* src, uint32_t count, uint16_t base) {
    for (uint32_t k = 0; k < count; ++k)
        dst[k] = uint16_t(src[k] + base);
}

} // namespace Render
} // namespace Rediduduv
