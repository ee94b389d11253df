// Software applyFilter over a premultiplied float working area.
#include "render/image/drawable/DrawableFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/log/Log.h"
#include "render/image/Image.h"

namespace Rediduduv {
namespace Render {

namespace {

// Working areas above this many pixels are refused (16 bytes each).
constexpr int64_t kFilterMaxWorkPixels = int64_t(1) << 24;

// One premultiplied pixel, with colour already multiplied by alpha, so pixels can be summed,
// averaged and weighted channel by channel. The default is transparent black, which the code also
// uses as an empty accumulator and as the zero operand of a mix.
struct FilterPx {
    float r = 0, g = 0, b = 0, a = 0;
};

// Takes a straight colour with alpha in the top byte, then red, green and blue. 0x80FF0000 gives a
// = 128/255 = 0.502 and r = 1.0 * 0.502 = 0.502, so a half-transparent full red carries 0.502 in
// both.
FilterPx FilterPremultiplied(uint32_t c) {
    const float a = float(c >> 24) / 255.0f;
    return FilterPx{float((c >> 16) & 0xFF) / 255.0f * a, float((c >> 8) & 0xFF) / 255.0f * a,
                    float(c & 0xFF) / 255.0f * a, a};
}

// Rounds to nearest by adding one half before the truncating cast: 0.5 becomes 127.5 + 0.5 = 128.
// The clamps must come before the cast, because converting a float outside the integer's range is
// undefined.
uint32_t FilterToByte(float v) {
    v = v * 255.0f + 0.5f;
    v = v > 255.0f ? 255.0f : v;
    // A NaN passes the upper clamp unchanged, since every comparison with it is false, and the
    // same rule makes this test choose 0.
    v = v >= 0.0f ? v : 0.0f; // NaN to 0 as well
    return uint32_t(v);
}

uint32_t FilterStraight(const FilterPx& p) {
    // Written as a negated test so that a NaN alpha also ends here, and so that the divisions
    // below never see zero.
    if (!(p.a > 0.0f))
        return 0;
    // Alpha is limited to 1 before it is used as the divisor; colours that still end above 1 are
    // cut in FilterToByte. With a = 0.5 and r = 0.25 the straight red is 0.5, stored as 128.
    const float a = std::min(p.a, 1.0f);
    return FilterToByte(a) << 24 | FilterToByte(p.r / a) << 16 | FilterToByte(p.g / a) << 8 |
           FilterToByte(p.b / a);
}

// The order of the two tests matters: NaN falls through the first and becomes 0 in the second.
float FilterClamp01(float v) {
    v = v > 1.0f ? 1.0f : v;
    return v >= 0.0f ? v : 0.0f;
}

// The working image, stored row by row. Index (0, 0) stands for source pixel (x, y), so callers
// subtract that corner before they index. Copying the struct copies the pixels, which the filters
// rely on when they need the unmodified input.
struct FilterArea {
    int32_t x = 0, y = 0; // source coordinates of the first pixel
    int32_t w = 0, h = 0;
    std::vector<FilterPx> px;
    // No range check: ax must lie in [0, w) and ay in [0, h). Use Get for positions that may fall
    // outside.
    FilterPx& At(int32_t ax, int32_t ay) { return px[size_t(ay) * size_t(w) + size_t(ax)]; }
    // Outside, the nearest edge pixel (the samplers clamp).
    FilterPx Get(int32_t ax, int32_t ay) const {
        // Needs w and h of at least 1, as clamp requires its lower bound not to exceed the upper
        // one. Apply returns before building an empty area.
        ax = std::clamp(ax, 0, w - 1);
        ay = std::clamp(ay, 0, h - 1);
        return px[size_t(ay) * size_t(w) + size_t(ax)];
    }
    // Bilinear at a fractional position (pixel centres at integers).
    FilterPx Sample(float fx, float fy) const {
        // Floor, not truncation, keeps the weights in [0, 1) left of zero: fx = -0.25 gives x0 =
        // -1 and wx = 0.75. Columns -1 and 0 then both read edge column 0, so the result is that
        // edge pixel.
        const float x0f = std::floor(fx), y0f = std::floor(fy);
        const int32_t x0 = int32_t(x0f), y0 = int32_t(y0f);
        const float wx = fx - x0f, wy = fy - y0f;
        const FilterPx p00 = Get(x0, y0), p10 = Get(x0 + 1, y0), p01 = Get(x0, y0 + 1),
                       p11 = Get(x0 + 1, y0 + 1);
        // The four weights add up to 1. Mixing premultiplied values means a transparent neighbour
        // lowers the alpha without bleeding its colour in.
        const float w00 = (1 - wx) * (1 - wy), w10 = wx * (1 - wy), w01 = (1 - wx) * wy, w11 = wx * wy;
        return FilterPx{p00.r * w00 + p10.r * w10 + p01.r * w01 + p11.r * w11,
                        p00.g * w00 + p10.g * w10 + p01.g * w01 + p11.g * w11,
                        p00.b * w00 + p10.b * w10 + p01.b * w01 + p11.b * w11,
                        p00.a * w00 + p10.a * w10 + p01.a * w01 + p11.a * w11};
    }
};

// One box pass along one axis: n taps (the blur in pixels, at least 1); an even n reaches half a
// texel further on each side, the end texels weighing one half.
void FilterBoxPass(FilterArea& area, int32_t n, bool horizontal, std::vector<FilterPx>& line) {
    // One tap is the identity, so an axis without blur costs nothing.
    if (n <= 1)
        return;
    const int32_t len = horizontal ? area.w : area.h, count = horizontal ? area.h : area.w;
    const bool even = (n & 1) == 0;
    // For n = 5 the reach is 2 and five texels weigh 1 each. For n = 4 the reach is also 2, but
    // inner below is 1: three full texels plus two halves make 4. Either way the weights total n,
    // so scale keeps a flat area unchanged.
    const int32_t reach = n / 2; // whole texels on each side (the half ones for even n)
    const float scale = 1.0f / float(n);
    // The caller passes the same buffer to all passes to save allocations; resize fits it to the
    // current axis.
    line.resize(size_t(len));
    for (int32_t k = 0; k < count; ++k) {
        // The row or column is copied out first because the results are written back into area
        // while later positions still need the unfiltered values.
        for (int32_t i = 0; i < len; ++i)
            line[size_t(i)] = horizontal ? area.At(i, k) : area.At(k, i);
        // Past the ends the end pixels repeat.
        auto get = [&](int32_t i) -> FilterPx { return line[size_t(std::clamp(i, 0, len - 1))]; };
        // Running sum of the full-weight texels [i - inner, i + inner].
        const int32_t inner = even ? reach - 1 : reach;
        // Builds the window around position 0. The negative positions repeat the first pixel, so
        // with inner = 2 that pixel is counted three times. Only this step depends on n; the loop
        // below costs the same per pixel for any blur size.
        FilterPx sum;
        for (int32_t j = -inner; j <= inner; ++j) {
            const FilterPx p = get(j);
            sum.r += p.r, sum.g += p.g, sum.b += p.b, sum.a += p.a;
        }
        for (int32_t i = 0; i < len; ++i) {
            FilterPx out = sum;
            // The half-weight texels sit just outside the running sum, so they are added to a copy
            // and never enter the sum itself.
            if (even) {
                const FilterPx l = get(i - reach), r = get(i + reach);
                out.r += 0.5f * (l.r + r.r), out.g += 0.5f * (l.g + r.g);
                out.b += 0.5f * (l.b + r.b), out.a += 0.5f * (l.a + r.a);
            }
            FilterPx& dst = horizontal ? area.At(i, k) : area.At(k, i);
            dst = FilterPx{out.r * scale, out.g * scale, out.b * scale, out.a * scale};
            // Slides the window to i + 1. With inner = 2 at i = 2 the sum covers 0 to 4, loses
            // texel 0 and gains texel 5. Near the ends both may be the repeated edge pixel, and
            // the sum stays right because get clamps in the same way as when the window was built.
            const FilterPx leaving = get(i - inner), entering = get(i + inner + 1);
            sum.r += entering.r - leaving.r, sum.g += entering.g - leaving.g;
            sum.b += entering.b - leaving.b, sum.a += entering.a - leaving.a;
        }
    }
}

// Repeated box passes approach a smooth bell-shaped blur. Both axes are filtered in each pass;
// zero passes leave the area as it is.
void FilterBlur(FilterArea& area, const FilterParams& p) {
    if (p.passes == 0)
        return;
    // Twips to whole pixels: 110 twips give 5.5, floored to 5 taps. The cap of 1e6 keeps the cast
    // to int in range, and anything below one pixel becomes 1, which FilterBoxPass skips.
    const int32_t nx = int32_t(std::max(1.0f, std::floor(std::min(p.blurX, 1e6f) * 0.05f)));
    const int32_t ny = int32_t(std::max(1.0f, std::floor(std::min(p.blurY, 1e6f) * 0.05f)));
    std::vector<FilterPx> line;
    // At most 15 passes run, whatever the parameter says, which bounds the work.
    for (uint32_t pass = 0; pass < p.passes && pass < 15; ++pass) {
        FilterBoxPass(area, nx, true, line);
        FilterBoxPass(area, ny, false, line);
    }
}

FilterPx FilterPremultipliedColour(uint32_t argb) {
    return FilterPremultiplied(argb);
}

// The shadow, glow and bevel composites of object o and effect e, by the mode's flags.
FilterPx FilterComposite(const FilterPx& o, const FilterPx& e, int32_t mode) {
    // The flags are tested below in a fixed order: hide object, inner, knockout, on top. An
    // earlier one hides the later ones, so knockout has no influence once the object is hidden.
    const bool inner = (mode & kFilterModeInner) != 0, knockout = (mode & kFilterModeKnockout) != 0;
    auto mix = [](const FilterPx& a, float fa, const FilterPx& b, float fb) {
        return FilterPx{a.r * fa + b.r * fb, a.g * fa + b.g * fb, a.b * fa + b.b * fb, a.a * fa + b.a * fb};
    };
    if (mode & kFilterModeHideObject)
        return inner ? mix(e, o.a, FilterPx(), 0) : e;
    // Weighting the effect by the object's alpha confines it to the object's shape. Without
    // knockout the resulting alpha is e.a * o.a + o.a * (1 - e.a) = o.a, so an inner effect
    // recolours the object but leaves its outline alone.
    if (inner)
        return knockout ? mix(e, o.a, FilterPx(), 0) : mix(e, o.a, o, 1 - e.a);
    // The effect remains only where the object does not cover: full strength at o.a = 0, nothing
    // at o.a = 1.
    if (knockout)
        return mix(e, 1 - o.a, FilterPx(), 0);
    // Effect over object, the reverse of the default below.
    if (mode & kFilterModeOnTop)
        return mix(e, 1, o, 1 - e.a);
    // Object over effect. With both alphas at 0.5 the result has 0.5 + 0.5 * 0.5 = 0.75.
    return mix(o, 1, e, 1 - o.a);
}

// Blurs a copy and keeps area as the sharp object for the composite. Only the alpha of the blurred
// copy is used; the colours come from the parameters. Glow takes the same path as shadow.
void FilterShadowOrBevel(FilterArea& area, const BlurFilterBase& f) {
    const FilterParams& p = f.params;
    FilterArea blurred = area;
    FilterBlur(blurred, p);
    const float ox = p.offsetX * 0.05f, oy = p.offsetY * 0.05f;
    const FilterPx colour = FilterPremultipliedColour(p.color), colour2 = FilterPremultipliedColour(p.color2);
    const bool bevel = f.GetType() == kFilterBevel;
    const float s = p.strength;
    for (int32_t y = 0; y < area.h; ++y)
        for (int32_t x = 0; x < area.w; ++x) {
            FilterPx e;
            if (bevel) {
                // The bevel compares the blurred alpha on two opposite sides of the pixel. Deep
                // inside or far outside the shape both samples agree and the effect vanishes; it
                // appears only around edges.
                const float as = blurred.Sample(float(x) - ox, float(y) - oy).a;
                const float ah = blurred.Sample(float(x) + ox, float(y) + oy).a;
                // The two differences are opposites, so with a positive strength at most one
                // factor is above zero. With as = 0.75, ah = 0.25 and s = 2, k1 is 1 and k2 is
                // clamped from -1 to 0.
                const float k1 = FilterClamp01((as - ah) * s), k2 = FilterClamp01((ah - as) * s);
                e = FilterPx{colour.r * k1 + colour2.r * k2, colour.g * k1 + colour2.g * k2,
                             colour.b * k1 + colour2.b * k2, colour.a * k1 + colour2.a * k2};
            } else {
                // Subtracting the offset when reading moves the shape forward: with 80 twips, ox
                // is 4 and column 10 reads column 6, so the shadow lies 4 pixels to the right.
                const float a = blurred.Sample(float(x) - ox, float(y) - oy).a;
                // An inner effect starts from the inverse of the alpha, so it is strongest near
                // the shape's border. Strength is applied before the clamp: a = 0.3 with s = 2
                // gives 0.6, while a = 0.7 saturates at 1.
                const float k = FilterClamp01(((p.mode & kFilterModeInner) ? 1 - a : a) * s);
                e = FilterPx{colour.r * k, colour.g * k, colour.b * k, colour.a * k};
            }
            FilterPx& o = area.At(x, y);
            // Writing in place is possible because each pixel needs only its own object value
            // here; the neighbours were read from the blurred copy.
            o = FilterComposite(o, e, p.mode);
        }
}

// The first 16 values are a 4 by 4 matrix by rows, and values 16 to 19 are added to red, green,
// blue and alpha, on a scale where 1 is full intensity. The matrix is applied to straight colours,
// so each pixel is divided by its alpha first and multiplied by the new alpha afterwards.
void FilterColourMatrix(FilterArea& area, const ColorMatrixFilter& f) {
    const float* m = f.values;
    for (FilterPx& p : area.px) {
        FilterPx c;
        // A fully transparent pixel goes in as all zeros, which avoids dividing by zero. The added
        // values still apply, so it can come out visible.
        if (p.a > 0)
            c = FilterPx{p.r / p.a, p.g / p.a, p.b / p.a, p.a};
        const float in[4] = {c.r, c.g, c.b, c.a};
        float out[4];
        for (int row = 0; row < 4; ++row)
            out[row] = FilterClamp01(m[row * 4] * in[0] + m[row * 4 + 1] * in[1] + m[row * 4 + 2] * in[2] +
                                     m[row * 4 + 3] * in[3] + m[16 + row]);
        p = FilterPx{out[0] * out[3], out[1] * out[3], out[2] * out[3], out[3]};
    }
}

// The 8-bit component a selector picks (1 red, 2 green, 4 blue, 8 alpha) of a straight colour.
uint32_t FilterMapComponent(uint32_t argb, uint32_t selector) {
    // Exactly one selector bit is expected; a combination such as 3 falls into the default. There
    // 128 makes the caller's (128 - 128) / 256 equal to zero.
    switch (selector) {
    case 1:
        return (argb >> 16) & 0xFF;
    case 2:
        return (argb >> 8) & 0xFF;
    case 4:
        return argb & 0xFF;
    case 8:
        return argb >> 24;
    default:
        return 128; // no displacement
    }
}

// Displaces the pixels of area by the map, placed with its point at the source area's corner
// (ox, oy: the source area's corner in area coordinates; [0, rw) x [0, rh): the source area).
void FilterDisplace(FilterArea& area, const DisplacementMapFilter& f, const DrawableSurface& map, int32_t ox,
                    int32_t oy, int32_t rw, int32_t rh) {
    // Pixels are read from anywhere in the area while others are being written, so the reads need
    // an untouched copy.
    const FilterArea source = area;
    const FilterPx fill = FilterPremultiplied(f.fillColor);
    // A NaN or infinite parameter counts as 0. It would otherwise spread into the positions, which
    // are later cast to integers.
    const float mapX = std::isfinite(f.mapPointX) ? f.mapPointX : 0.0f;
    const float mapY = std::isfinite(f.mapPointY) ? f.mapPointY : 0.0f;
    const float sx = std::isfinite(f.scaleX) ? f.scaleX : 0.0f,
                sy = std::isfinite(f.scaleY) ? f.scaleY : 0.0f;
    for (int32_t y = 0; y < area.h; ++y)
        for (int32_t x = 0; x < area.w; ++x) {
            // Position in the source area, and in the map.
            const float px = float(x - ox), py = float(y - oy);
            const float mx = std::floor(px - mapX), my = std::floor(py - mapY);
            float dx = 0.0f, dy = 0.0f;
            // The range is checked in float before the casts to uint32_t, where a negative value
            // would be undefined. Positions the map does not cover are not displaced.
            if (mx >= 0 && my >= 0 && mx < float(map.width) && my < float(map.height)) {
                const uint32_t m = map.ReadSource(map.Row(uint32_t(my)), uint32_t(mx));
                // Components run from -0.5 (value 0) to 127/256 (value 255), times the scale in
                // pixels. With a scale of 10, value 0 reads from 5 pixels further left and value
                // 192 from 2.5 pixels further right.
                dx = (float(FilterMapComponent(m, f.componentX)) - 128.0f) / 256.0f * sx;
                dy = (float(FilterMapComponent(m, f.componentY)) - 128.0f) / 256.0f * sy;
            }
            float ux = px + dx, uy = py + dy;
            // Tested against the source area, not the larger working area, so margin pixels
            // without displacement also go through the mode below.
            const bool outside = ux < 0 || uy < 0 || ux >= float(rw) || uy >= float(rh);
            FilterPx out;
            if (!outside) {
                out = source.Sample(ux + float(ox), uy + float(oy));
            } else if (f.mode == 0) { // wrap
                // fmod keeps the sign of its first operand, hence the correction after it. With rw
                // = 100, 230 becomes 30, while -30 stays -30 and is then raised to 70.
                ux = std::fmod(ux, float(rw));
                uy = std::fmod(uy, float(rh));
                ux += ux < 0 ? float(rw) : 0.0f;
                uy += uy < 0 ? float(rh) : 0.0f;
                out = source.Sample(ux + float(ox), uy + float(oy));
            } else if (f.mode == 1) { // clamp: the edge pixel
                // The limit is rw - 1, the centre of the last pixel, so the bilinear sample lands
                // on the edge pixel itself.
                ux = std::clamp(ux, 0.0f, float(rw - 1));
                uy = std::clamp(uy, 0.0f, float(rh - 1));
                out = source.Sample(ux + float(ox), uy + float(oy));
            } else if (f.mode == 3) { // colour
                out = fill;
            } else { // ignore: the undisplaced pixel
                out = source.Get(x, y);
            }
            area.At(x, y) = out;
        }
}

} // namespace

// Apply casts the filter by its type after this check, so a type accepted here needs a matching
// case in Apply's switch; otherwise the call ends there without writing.
bool DrawableFilter::IsSupported(const Filter* filter) {
    if (!filter)
        return false;
    switch (filter->GetType()) {
    case kFilterBlur:
    case kFilterShadow:
    case kFilterGlow:
    case kFilterBevel:
    case kFilterColorMatrix:
        return true;
    case kFilterDisplacementMap:
        return static_cast<const DisplacementMapFilter*>(filter)->mapImage.Get() != nullptr;
    default:
        return false;
    }
}

// The source goes in slot 0 and the map in slot 1. A map without a render image is not counted,
// and slot 1 is then null.
uint32_t ApplyFilterCommand::GetSourceImages(ImageBase* out[2]) const {
    out[0] = source.Get();
    out[1] = nullptr;
    if (filter && filter->GetType() == kFilterDisplacementMap) {
        Image* map = static_cast<const DisplacementMapFilter*>(filter.Get())->mapImage.Get();
        out[1] = map ? map->GetRenderImage() : nullptr;
        return out[1] ? 2 : 1;
    }
    return 1;
}

RectF DrawableFilter::FilterBounds(const RectF& rectTwips, const Filter* filter) {
    // ExpandBounds grows the rectangle in place, so it works on a copy of the caller's.
    RectF r = rectTwips;
    Filter::ExpandBounds(filter, r);
    return r;
}

// Pixels become twips (times 20), grow, and return rounded outward. Columns 10 to 20 with a margin
// of 50 twips go 200..400, 150..450, 7.5..22.5 and end as 7..23.
DrawableRect DrawableFilter::FilterRect(const DrawableRect& rect, const Filter* filter) {
    const RectF twips(float(rect.x1) * 20.0f, float(rect.y1) * 20.0f, float(rect.x2) * 20.0f,
                      float(rect.y2) * 20.0f);
    const RectF grown = FilterBounds(twips, filter);
    auto clampInt = [](double v) {
        // Limits the value before the cast, as a huge rectangle or margin may leave the range of
        // int32_t.
        v = v < -2147483647.0 ? -2147483647.0 : (v > 2147483647.0 ? 2147483647.0 : v);
        return int32_t(v);
    };
    return DrawableRect{
        clampInt(std::floor(double(grown.x1) * 0.05)), clampInt(std::floor(double(grown.y1) * 0.05)),
        clampInt(std::ceil(double(grown.x2) * 0.05)), clampInt(std::ceil(double(grown.y2) * 0.05))};
}

void DrawableFilter::Apply(const DrawableSurface& dest, const DrawableSurface& source,
                           const DrawableRect& rect, DrawablePoint point, const Filter* filter,
                           const DrawableSurface* map) {
    // IsSupported also rejects a null filter, so the code below may use it freely. An inverted
    // rectangle counts as empty.
    if (!dest.IsValid() || !source.IsValid() || !IsSupported(filter) || rect.x2 <= rect.x1 ||
        rect.y2 <= rect.y1)
        return;
    const DrawableRect grown = FilterRect(rect, filter);
    // Destination minus source.
    const int64_t dx = int64_t(point.x) - rect.x1, dy = int64_t(point.y) - rect.y1;
    // What of the grown area lands in the destination, in source coordinates.
    const int64_t ox1 = std::max<int64_t>(grown.x1, -dx), oy1 = std::max<int64_t>(grown.y1, -dy);
    // Computed in 64 bits, since the sum of two extreme 32-bit coordinates would overflow.
    // Subtracting dx turns a destination column into a source column: with rect.x1 = 10 and
    // point.x = 0, dx is -10 and a destination 100 wide ends at source column 110.
    const int64_t ox2 = std::min<int64_t>(grown.x2, int64_t(dest.width) - dx);
    const int64_t oy2 = std::min<int64_t>(grown.y2, int64_t(dest.height) - dy);
    if (ox2 <= ox1 || oy2 <= oy1)
        return;
    // The pixels read: the landing area widened by twice the filter's margins (its blur and
    // offset), within the grown area.
    const int64_t mx = 2 * std::max<int64_t>(int64_t(rect.x1) - grown.x1, int64_t(grown.x2) - rect.x2);
    const int64_t my = 2 * std::max<int64_t>(int64_t(rect.y1) - grown.y1, int64_t(grown.y2) - rect.y2);
    // For rows 10 to 20 grown to 7..23 the margin is 3 and my is 6. If only rows 12 to 15 land in
    // the destination, rows 7 to 21 are processed: 12 - 6 is raised to 7, and 15 + 6 is 21.
    const int64_t wx1 = std::max<int64_t>(grown.x1, ox1 - mx), wy1 = std::max<int64_t>(grown.y1, oy1 - my);
    const int64_t wx2 = std::min<int64_t>(grown.x2, ox2 + mx), wy2 = std::min<int64_t>(grown.y2, oy2 + my);
    // The limit itself is still accepted, so 4096 by 4096 pixels pass. A refused call leaves the
    // destination untouched.
    if ((wx2 - wx1) * (wy2 - wy1) > kFilterMaxWorkPixels) {
        Log::LogMessageById(&kLogTypeWarning, "DrawableImage: applyFilter area of %lldx%lld pixels refused\n",
                            static_cast<long long>(wx2 - wx1), static_cast<long long>(wy2 - wy1));
        return;
    }
    FilterArea area;
    area.x = int32_t(wx1);
    area.y = int32_t(wy1);
    area.w = int32_t(wx2 - wx1);
    area.h = int32_t(wy2 - wy1);
    area.px.resize(size_t(area.w) * size_t(area.h));
    // The source area only, its edge pixels repeated outward (as a clamping sampler reads them):
    // the rest of the source stays outside the filter.
    const int64_t sx1 = std::max<int64_t>(rect.x1, 0), sy1 = std::max<int64_t>(rect.y1, 0);
    const int64_t sx2 = std::min<int64_t>(rect.x2, int64_t(source.width));
    const int64_t sy2 = std::min<int64_t>(rect.y2, int64_t(source.height));
    // When the rectangle misses the source altogether, the area keeps its transparent pixels and
    // most filters still run on them. The test also guarantees the ordered bounds that the clamps
    // inside need.
    if (sx2 > sx1 && sy2 > sy1) {
        for (int64_t y = wy1; y < wy2; ++y) {
            const uint8_t* row = source.Row(uint32_t(std::clamp(y, sy1, sy2 - 1)));
            for (int64_t x = wx1; x < wx2; ++x)
                area.At(int32_t(x - wx1), int32_t(y - wy1)) =
                    FilterPremultiplied(source.ReadSource(row, uint32_t(std::clamp(x, sx1, sx2 - 1))));
        }
    }
    // The source has been read completely by now, and the destination is written only after the
    // filter has finished. This order is what allows both to be the same surface.
    switch (filter->GetType()) {
    case kFilterBlur:
        FilterBlur(area, static_cast<const BlurFilterBase*>(filter)->params);
        break;
    case kFilterShadow:
    case kFilterGlow:
    case kFilterBevel:
        FilterShadowOrBevel(area, *static_cast<const BlurFilterBase*>(filter));
        break;
    case kFilterColorMatrix:
        FilterColourMatrix(area, *static_cast<const ColorMatrixFilter*>(filter));
        break;
    case kFilterDisplacementMap:
        // Returns before the final loop, so a missing map or an empty source area leaves the
        // destination as it was.
        if (!map || !map->IsValid() || sx2 <= sx1 || sy2 <= sy1)
            return;
        // The corner is passed relative to the working area. It can be negative when clipping made
        // that area start beyond the source area's corner.
        FilterDisplace(area, *static_cast<const DisplacementMapFilter*>(filter), *map, int32_t(sx1 - wx1),
                       int32_t(sy1 - wy1), int32_t(sx2 - sx1), int32_t(sy2 - sy1));
        break;
    default:
        return;
    }
    // Only the landing area is written, and it replaces the old pixels without blending. With wx1
    // = 7 and dx = -10, source column 12 is read from area column 5 and written to destination
    // column 2.
    for (int64_t y = oy1; y < oy2; ++y) {
        uint8_t* row = dest.Row(uint32_t(y + dy));
        for (int64_t x = ox1; x < ox2; ++x)
            dest.Write(row, uint32_t(x + dx),
                       dest.Fix(FilterStraight(area.At(int32_t(x - wx1), int32_t(y - wy1)))));
    }
}

} // namespace Render
} // namespace Rediduduv
