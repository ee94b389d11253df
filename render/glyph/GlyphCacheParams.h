// The glyph cache's parameter record: texture sizes, packing, vector-shape limit, synthetic
// style strengths and three switches. A plain value the render thread keeps and hands on.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Render {

struct GlyphCacheParams {
    int32_t CacheTextureWidth = 1024;
    int32_t CacheTextureHeight = 1024;
    int32_t CacheTextureCount = 1; // at most 32 are used; 0 disables raster glyphs
    int32_t MaxSlotHeight = 48;    // the tallest glyph image, padding included
    int32_t GlyphPadding = 2;
    int32_t StagingWidth = 256;
    int32_t StagingHeight = 512;
    float RasterSizeFactor = 1.0f;
    int32_t VectorShapeLimit = 500;
    float ItalicSkewAngle = 0.25f; // radians
    float BoldStrokeRatio = 0.045f;
    float OutlineStrokeRatio = 0.01f;
    float EffectHeightFactor = 1.0f;
    bool AutoHinting = true;
    bool VectorWhenFull = true;
    bool WaitForFences = true;

    bool operator==(const GlyphCacheParams&) const = default;
};

static_assert(sizeof(GlyphCacheParams) == 13 * 4 + 4, "thirteen 32-bit fields and three flags");

} // namespace Render
} // namespace Rediduduv
