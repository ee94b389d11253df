// The parameter block drawn with distance-field glyphs, worked by hand from the layout's filter
// parameters: zero but for the spread (9) unless the shadow is blurred; then its colour in 0..1,
// a 1 marking it on, its offset in pixels against the light (at most 2 long) and its width.
#include <gtest/gtest.h>

#include <cmath>

#include "render/glyph/TextLayout.h"
#include "render/tree_cache/TreeCacheText.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

TEST(DistanceFieldParams, BlockFromTheShadowParameters) {
    struct Case {
        const char* name;
        uint16_t blurX; // sixteenths of a twip
        uint32_t colour;
        float dx, dy;
        float expected[16];
    };
    const float a = 128.0f / 255.0f;
    const Case cases[] = {
        {"no shadow blur", 0, 0xFF00FF00u, 40, 40, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
        // 40 twips: width 2 x 18; offset (20, 0) twips is one pixel, against the light.
        {"narrow", 40 * 16, 0x80FF0000u, 20, 0, {1, 0, 0, a, 1, 0, 0, 0, -1, 0, 0, 0, 36, 0, 0, 9}},
        // 200 twips: the width stops at 3 x 18; offset (-3, -4) pixels is cut to length 2.
        {"wide and far", 200 * 16, 0xFF0000FFu, 60, 80, {0, 0, 1, 1, 1, 0, 0, 0, -1.2f, -1.6f, 0, 0, 54, 0, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextParams params{};
        params.shadowBlurX = c.blurX;
        params.shadowColor = c.colour;
        params.shadowOffsetX = c.dx;
        params.shadowOffsetY = c.dy;
        float block[16];
        TreeCacheText::MakeDistanceFieldParams(params, block);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(block[i], c.expected[i], 1e-5f) << "float " << i << " (byte " << i * 4 << ")";
    }
}
