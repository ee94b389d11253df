// DrawableFilter: applyFilter in software. The source area is filtered into a premultiplied
// working area grown by the filter's margins, which then replaces that area of the destination.
// The arithmetic follows the filter programs of docs/filters.md: box blur passes, colour matrix,
// and the shadow, glow and bevel composites.
#pragma once

#include <cstdint>

#include "render/context/filter/Filter.h"
#include "render/image/drawable/DrawableCommands.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace Render {

class DrawableFilter {
public:
    // Whether the software path knows the filter's type (blur, shadow, glow, bevel, colour matrix,
    // and a displacement map that has its map image).
    static bool IsSupported(const Filter* filter);
    // rect (twips) grown by the filter's margins; rect unchanged without a filter.
    static RectF FilterBounds(const RectF& rectTwips, const Filter* filter);
    // The pixels of the grown area of rect: x1 and y1 floored, x2 and y2 ceiled.
    static DrawableRect FilterRect(const DrawableRect& rect, const Filter* filter);
    // Filters rect of source into dest at point (the grown area moves with it). Source may be
    // dest itself; an unsupported filter or an empty area changes nothing. map: the mapped map
    // image of a displacement map filter (else unused).
    static void Apply(const DrawableSurface& dest, const DrawableSurface& source, const DrawableRect& rect,
                      DrawablePoint point, const Filter* filter, const DrawableSurface* map = nullptr);
};

class ApplyFilterCommand : public DrawableSourceCommand<ApplyFilterCommand, 4, kCommandCPU> {
public:
    ApplyFilterCommand(DrawableImage* image, ImageBase* source, const DrawableRect& rect, DrawablePoint point,
                       Filter* filter)
        : DrawableSourceCommand(image, source, rect, point), filter(filter) {}
    // The source, and a displacement map's map image.
    uint32_t GetSourceImages(ImageBase* out[2]) const override;
    void ExecuteCPU(const DrawableSurface& dest, const DrawableSurface* src,
                    const DrawableSurface* map) override {
        if (src)
            DrawableFilter::Apply(dest, *src, sourceRect, destPoint, filter.Get(), map);
    }
    Ptr<Filter> filter;
};

} // namespace Render
} // namespace Rediduduv
