// DrawableKernels: the software implementations of the drawable image commands, pixel-exact
// rules over mapped surfaces. Plain functions; every kernel clips to its rectangles.
#pragma once

#include <cstdint>

#include "render/image/drawable/DrawableSurface.h"

namespace Rediduduv {
namespace Render {

// Stateless but for the vector limit; the caller holds the mappings (the queue lock or the
// render thread).
class DrawableKernels {
public:
    // The widest vector steps the copy blend may take: 512, 256 or 128 bits, or 0 for one pixel
    // at a time (the processor's own limit still holds; 512 at start). Answers the previous
    // limit. For tests and benchmarks that compare the paths; every path gives the same pixels.
    static uint32_t SetVectorLimit(uint32_t bits);

    // The destination rectangle a source-based command changes and the offset destination minus
    // source (destination pixel (x, y) takes source pixel (x - offset.x, y - offset.y)). False
    // when nothing overlaps; a zero-sized result counts as not empty.
    static bool GetDestRect(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t destWidth,
                            uint32_t destHeight, const DrawableRect& sourceRect, DrawablePoint destPoint,
                            DrawableRect* outRect, DrawablePoint* outOffset);

    static void Fill(const DrawableSurface& dest, uint32_t colour);
    static void FillRect(const DrawableSurface& dest, const DrawableRect& rect, uint32_t colour);
    // Fills the 4-connected region of pixels equal to the one at (x, y), span by span.
    static void FloodFill(const DrawableSurface& dest, int32_t x, int32_t y, uint32_t colour);

    // alpha may be null (no alpha image).
    static void CopyPixels(const DrawableSurface& dest, const DrawableSurface& source,
                           const DrawableRect& sourceRect, DrawablePoint destPoint,
                           const DrawableSurface* alpha, DrawablePoint alphaPoint, bool mergeAlpha);
    // Channel codes 1 red, 2 green, 4 blue, 8 alpha; others change nothing.
    static void CopyChannel(const DrawableSurface& dest, const DrawableSurface& source,
                            const DrawableRect& sourceRect, DrawablePoint destPoint, int32_t sourceChannel,
                            int32_t destChannel);
    // cxform: multipliers red, green, blue, alpha, then additive terms in 0..1 units.
    static void ColorTransform(const DrawableSurface& dest, const DrawableRect& rect, const float cxform[8]);
    // The opaque fold: alpha's multiplier and term moved into the colour channels.
    static void FoldOpaqueCxform(float cxform[8]);
    static void Compare(const DrawableSurface& result, const DrawableSurface& first,
                        const DrawableSurface& second);
    // multipliers: red, green, blue, alpha.
    static void Merge(const DrawableSurface& dest, const DrawableSurface& source,
                      const DrawableRect& sourceRect, DrawablePoint destPoint, const uint32_t multipliers[4]);
    // tables: red, green, blue, alpha, 256 entries each; flags bit 1 red, 2 green, 4 blue, 8 alpha.
    static void PaletteMap(const DrawableSurface& dest, const DrawableSurface& source,
                           const DrawableRect& sourceRect, DrawablePoint destPoint,
                           const uint32_t tables[4][256], uint32_t tableFlags);
    // Operations 0 "<", 1 "<=", 2 ">", 3 ">=", 4 "==", 5 "!=". Returns the matching pixels.
    static uint32_t Threshold(const DrawableSurface& dest, const DrawableSurface& source,
                              const DrawableRect& sourceRect, DrawablePoint destPoint, int32_t operation,
                              uint32_t threshold, uint32_t colour, uint32_t mask, bool copySource);
    // As a copy from an unchanged copy of the image; the uncovered band keeps its pixels.
    static void Scroll(const DrawableSurface& dest, int32_t dx, int32_t dy);

    // Inside the image only; useAlpha false keeps the pixel's alpha.
    static void SetPixel(const DrawableSurface& dest, int32_t x, int32_t y, uint32_t colour, bool useAlpha);
    // 0 outside the image.
    static uint32_t GetPixel(const DrawableSurface& dest, int32_t x, int32_t y);
    static void GetPixels(const DrawableSurface& dest, const DrawableRect& rect, DrawablePixelOutput* out);
    // False when the input ran out before the rectangle was complete.
    static bool SetPixels(const DrawableSurface& dest, const DrawableRect& rect, DrawablePixelInput* in);
    static DrawableRect GetColorBoundsRect(const DrawableSurface& dest, uint32_t mask, uint32_t colour,
                                           bool findColour);
    // counts: 1024 entries (red, green, blue, alpha), added to.
    static void Histogram(const DrawableSurface& dest, const DrawableRect& rect, uint32_t counts[1024]);
    static bool HitTestRect(const DrawableSurface& first, DrawablePoint firstPoint, const DrawableRect& rect,
                            uint32_t firstAlpha);
    static bool HitTestImage(const DrawableSurface& first, DrawablePoint firstPoint,
                             const DrawableSurface& second, DrawablePoint secondPoint, uint32_t firstAlpha,
                             uint32_t secondAlpha);
    // The feedback mask for a region of n pixels (n >= 1).
    static uint32_t GetDissolveMask(uint32_t n);
    // sameImage: fill the picked pixels of the rectangle with fillColour; else copy them from
    // source. Returns the next seed (0 for an empty region).
    static int32_t PixelDissolve(const DrawableSurface& dest, const DrawableSurface& source, bool sameImage,
                                 const DrawableRect& sourceRect, DrawablePoint destPoint, int32_t seed,
                                 int32_t numPixels, uint32_t fillColour);
};

} // namespace Render
} // namespace Rediduduv
