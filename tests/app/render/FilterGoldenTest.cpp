// Filters drawn by the game application headless, against references computed here: a movie of
// red squares over black, each with a filter list of one filter, is played, and so is the same
// movie without the filter lists; the plain picture gives each square's coverage, which the CPU
// reference of docs/filters.md filters (in window pixels, at the stage's scale of 1.8 into the
// 1280 x 720 window) and composites over black. The two must agree within the device tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "app/shell/AppImpl.h"
#include "app/render/FxRenderThread.h"
#include "app/game/GameApp.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"
#include "tests/app/render/ShotApp.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// Writes the movie to disk, plays it through ShotApp and reads back the resulting PNG. A failed
// ASSERT leaves only this function, so a caller must test HasFatalFailure() before it uses the
// picture.
void Shoot(const std::vector<uint8_t>& movie, PngPixels* png) {
    // Declared first so that it outlives the app and the PNG read: the movie and the frames
    // directory are both found through this directory.
    ScopedWorkingDirectory here;
    ASSERT_TRUE(here.IsReady());
    ASSERT_TRUE(WriteMovieFile("KeloLoader.swf", movie));
    const char* argv[] = {"host", "-st"};
    ShotApp app(4, 4);
    ASSERT_EQ(app.AppMain(2, argv), Rediduduv::Platform::AppBase::kResultOk);
    ASSERT_EQ(app.shots, 1);
    ASSERT_TRUE(ReadPng(here.Path() + "/frames/shot4.png", png));
    ASSERT_EQ(png->width, 1280u);
    ASSERT_EQ(png->height, 720u);
}

// FILTERLIST records of one filter each.
MovieWriter& Rgba(MovieWriter& w, uint32_t argb) {
    // Reorders 0xAARRGGBB into the bytes R, G, B, A: 0xFF00FF00 is written as 00 FF 00 FF.
    return w.U8(uint8_t(argb >> 16)).U8(uint8_t(argb >> 8)).U8(uint8_t(argb)).U8(uint8_t(argb >> 24));
}
// 16.16 fixed point, rounded to nearest: 4.0 gives 0x00040000. Going through int32_t keeps
// negative values in two's complement.
uint32_t Fixed(double v) {
    return uint32_t(int32_t(std::lround(v * 65536.0)));
}
// Shadow and glow flags: inner 0x80, knockout 0x40, the object composited 0x20, passes.
std::vector<uint8_t> ShadowList(uint32_t argb, double blur, double distance, double strength, uint8_t flags) {
    // Blur is written once for each axis. The zero after them is the angle, so the shadow is
    // thrown along +x, which the references rely on when they pass dy = 0. Strength is 8.8 fixed
    // point: 1 becomes 0x0100.
    MovieWriter w;
    w.U8(1).U8(0);
    Rgba(w, argb).U32(Fixed(blur)).U32(Fixed(blur)).U32(0).U32(Fixed(distance));
    w.U16(uint16_t(strength * 256)).U8(flags);
    return w.GetBytes();
}
std::vector<uint8_t> GlowList(uint32_t argb, double blur, double strength, uint8_t flags) {
    MovieWriter w;
    w.U8(1).U8(2);
    Rgba(w, argb).U32(Fixed(blur)).U32(Fixed(blur)).U16(uint16_t(strength * 256)).U8(flags);
    return w.GetBytes();
}
// Bevel flags: inner 0x80, knockout 0x40, composite 0x20, on top 0x10, passes.
std::vector<uint8_t> BevelList(uint32_t shadow, uint32_t highlight, double blur, double distance,
                               double strength, uint8_t flags) {
    // The shadow colour goes before the highlight colour; swapping them would swap the lit and the
    // dark sides. The angle is zero here too.
    MovieWriter w;
    w.U8(1).U8(3);
    Rgba(Rgba(w, shadow), highlight).U32(Fixed(blur)).U32(Fixed(blur)).U32(0).U32(Fixed(distance));
    w.U16(uint16_t(strength * 256)).U8(flags);
    return w.GetBytes();
}
struct Stop {
    uint8_t ratio;
    uint32_t argb;
};
// Shared by the gradient glow (id 4) and the gradient bevel (id 7), which have the same layout.
// The stop count is a single byte.
std::vector<uint8_t> GradientList(uint8_t id, const std::vector<Stop>& stops, double blur, double distance,
                                  double strength, uint8_t flags) {
    MovieWriter w;
    w.U8(1).U8(id).U8(uint8_t(stops.size()));
    // The colours of all stops come first and then all their ratios, hence two loops rather than
    // one that interleaves them.
    for (const Stop& s : stops)
        Rgba(w, s.argb);
    for (const Stop& s : stops)
        w.U8(s.ratio);
    w.U32(Fixed(blur)).U32(Fixed(blur)).U32(0).U32(Fixed(distance)).U16(uint16_t(strength * 256)).U8(flags);
    return w.GetBytes();
}
std::vector<uint8_t> ColorMatrixList(const float values[20]) {
    MovieWriter w;
    w.U8(1).U8(6);
    for (int i = 0; i < 20; ++i) {
        uint32_t bits;
        // The matrix is stored as raw IEEE float bits, not in the 16.16 form of the other lists;
        // memcpy reads the bits without breaking aliasing rules.
        std::memcpy(&bits, &values[i], 4);
        w.U32(bits);
    }
    return w.GetBytes();
}

// Premultiplied float pixels of a window region.
using Px = std::array<float, 4>;
struct Region {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<Px> px;
    // Coordinates outside the region read the nearest edge pixel, so a box that reaches past the
    // border needs no special case. The region must not be empty, since clamp needs h - 1 and w -
    // 1 to be at least 0.
    Px At(int x, int y) const { return px[size_t(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))]; }
};

// Linear sampling at (fx, fy) in region pixels (pixel centres at k + 0.5), edges clamped.
Px Sample(const Region& r, float fx, float fy) {
    // Shifting by half a pixel makes whole numbers fall on pixel centres. At fx = 3.2, x is 2.7,
    // so pixel 2 weighs 0.3 and pixel 3 weighs 0.7; at a centre such as 3.5 the pixel comes back
    // unchanged.
    float x = fx - 0.5f, y = fy - 0.5f;
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float ax = x - float(xi), ay = y - float(yi);
    Px out{};
    for (int c = 0; c < 4; ++c) {
        float top = r.At(xi, yi)[c] * (1 - ax) + r.At(xi + 1, yi)[c] * ax;
        float bottom = r.At(xi, yi + 1)[c] * (1 - ax) + r.At(xi + 1, yi + 1)[c] * ax;
        out[c] = top * (1 - ay) + bottom * ay;
    }
    return out;
}

// The box of the docs around (fx, fy): floor(2r + 1) taps per axis at offsets k - r.
Px Box(const Region& r, float fx, float fy, float rx, float ry) {
    // With r = 2.7 this is floor(6.4) = 6 taps at offsets -2.7 to 2.3, so the box is not symmetric
    // about its centre and the order of signs matters. With r = 0 it is one tap at offset 0, which
    // leaves that axis unblurred.
    const int nx = int(std::floor(2 * rx + 1)), ny = int(std::floor(2 * ry + 1));
    Px sum{};
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            Px s = Sample(r, fx + (float(i) - rx), fy + (float(j) - ry));
            for (int c = 0; c < 4; ++c)
                sum[c] += s[c];
        }
    for (float& v : sum)
        v /= float(nx * ny);
    return sum;
}

// Builds a new region of the same origin and size by calling f for each pixel. The input stays
// untouched, so f may read neighbours of a pixel that has already been computed.
Region Map(const Region& in, const std::function<Px(int, int)>& f) {
    Region out = in;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            out.px[size_t(y * in.w + x)] = f(x, y);
    return out;
}

// Rounds to the steps of an 8-bit channel: 0.5 becomes 128 / 255.
void Quantise(Region& r) {
    for (Px& p : r.px)
        for (float& c : p)
            c = std::round(std::clamp(c, 0.0f, 1.0f) * 255) / 255;
}

// An alpha of zero gives zero in all four channels, so the colour bits of a transparent stop have
// no effect.
Px Premultiplied(uint32_t argb) {
    float a = float(argb >> 24) / 255;
    return {float((argb >> 16) & 0xFF) / 255 * a, float((argb >> 8) & 0xFF) / 255 * a,
            float(argb & 0xFF) / 255 * a, a};
}

// The composite table of the docs: inner (atop), knockout, on top, hidden object.
Px Composite(Px e, Px o, bool inner, bool knockout, bool onTop, bool hide) {
    // The order of the tests matters: hide wins over everything, and inner over knockout alone.
    // Both colours are premultiplied, so a plain 1 - alpha weight is enough, and the last case is
    // the object over the effect.
    Px r;
    for (int c = 0; c < 4; ++c) {
        if (hide)
            r[c] = e[c];
        else if (inner)
            r[c] = knockout ? e[c] * o[3] : e[c] * o[3] + o[c] * (1 - e[3]);
        else if (knockout)
            r[c] = e[c] * (1 - o[3]);
        else if (onTop)
            r[c] = e[c] + o[c] * (1 - e[3]);
        else
            r[c] = o[c] + e[c] * (1 - o[3]);
    }
    return r;
}

// One square of the movie: the list given to the application and the CPU calculation it must
// match. The two are written separately, so flags, distances and strengths have to be changed in
// both.
struct Slot {
    const char* what;
    std::vector<uint8_t> list;
    // The filtered region from the object's (premultiplied) region.
    std::function<Region(const Region&)> reference;
    int allowed = 0; // pixels past the tolerance (gradient look-ups at a step)
};

constexpr float kBlurPixels = 4.0f;
// The blur radius of a 4-pixel blur in window pixels: (4 - 1) / 2 stage pixels, scaled.
constexpr float kRadius = 1.5f * float(kShotScale);

Region Blur(const Region& o, int quality) {
    Region r = o;
    for (int pass = 0; pass < quality; ++pass) {
        // In a blur of several passes the last one is vertical only, as its horizontal radius is
        // 0. Quality 3 is therefore two full boxes and one column of 6 taps, while quality 1 is a
        // single full box.
        const bool last = pass + 1 == quality && quality > 1;
        Region next =
            Map(r, [&](int x, int y) { return Box(r, x + 0.5f, y + 0.5f, last ? 0.0f : kRadius, kRadius); });
        r = next;
        // Intermediate results are rounded to 8 bits before the next pass reads them; the final
        // one stays in float for the comparison.
        if (pass + 1 < quality)
            Quantise(r);
    }
    return r;
}

// Shadow, glow, bevel and their gradient forms: a single final pass over the object.
Region Final(const Region& o, float dx, float dy, float strength, bool bevel, bool inner, bool knockout,
             bool onTop, bool hide, const std::function<Px(float)>& colour) {
    // Sampling at minus the offset moves the effect by plus the offset. The strength argument is
    // used only in the branch without bevel; a bevel's colour function must apply its own. The
    // inner flag inverts the coverage for shadows and glows, but for a bevel it affects only the
    // composite.
    return Map(o, [&](int x, int y) {
        const float cx = x + 0.5f, cy = y + 0.5f;
        float t;
        if (bevel) {
            // Just inside the square's left edge the first box falls mostly outside and the second
            // inside, so the difference is negative there; at the right edge it is positive.
            float as = Box(o, cx - dx, cy - dy, kRadius, kRadius)[3];
            float ah = Box(o, cx + dx, cy + dy, kRadius, kRadius)[3];
            t = as - ah; // the caller's colour function reads the difference
        } else {
            float a = Box(o, cx - dx, cy - dy, kRadius, kRadius)[3];
            t = std::clamp((inner ? 1 - a : a) * strength, 0.0f, 1.0f);
        }
        return Composite(colour(t), o.At(x, y), inner, knockout, onTop, hide);
    });
}

Px Scaled(Px c, float k) {
    return {c[0] * k, c[1] * k, c[2] * k, c[3] * k};
}

} // namespace

TEST(FilterGolden, EachFilterKindMatchesItsReference) {
    const uint32_t green = 0xFF00FF00u, blue = 0xFF0000FFu;
    // Stops one ratio apart make hard steps, so no ramp entry holds a blended colour and glowEntry
    // and bevelEntry can give the ramp as plain ranges. Change a stop and its function together.
    const std::vector<Stop> glowStops = {{0, 0x0000FF00u}, {64, 0x0000FF00u}, {65, green},
                                         {160, green},     {161, blue},       {255, blue}};
    const std::vector<Stop> bevelStops = {{0, green},         {101, green}, {102, 0x000000FFu},
                                          {157, 0x000000FFu}, {158, blue},  {255, blue}};
    auto glowEntry = [&](int i) { return i <= 64 ? 0u : i <= 160 ? green : blue; };
    auto bevelEntry = [&](int i) { return i <= 101 ? green : i <= 157 ? 0u : blue; };
    // Rounds to the nearest of 256 entries: 0.5 gives floor(128.0) = 128, which is green in the
    // glow ramp and transparent in the bevel ramp.
    auto entryAt = [](float t) { return int(std::floor(std::clamp(t, 0.0f, 1.0f) * 255 + 0.5f)); };
    // 4 stage pixels are 7.2 window pixels and 2 are 3.6, because the references work in window
    // pixels while the filter lists hold stage pixels.
    const float d = 4.0f * float(kShotScale), bd = 2.0f * float(kShotScale); // shadow and bevel offsets
    // Four rows of five, for red, green, blue and alpha, each ending in an added constant on the 0
    // to 255 scale. Red takes blue plus 51, and blue takes red.
    float matrix[20] = {0, 0, 1, 0, 51, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    // The index of a slot sets its depth and its place in the grid. The window shows 720 / 1.8 =
    // 400 stage pixels in height, and a fourth row would start at 400, so at most 15 slots fit.
    std::vector<Slot> slots = {
        {"blur, quality 1", BlurFilterList(kBlurPixels, kBlurPixels, 1),
         [](const Region& o) { return Blur(o, 1); }},
        {"blur, quality 3", BlurFilterList(kBlurPixels, kBlurPixels, 3),
         [](const Region& o) { return Blur(o, 3); }},
        {"drop shadow", ShadowList(green, kBlurPixels, 4, 1, 0x21),
         [&](const Region& o) {
             return Final(o, d, 0, 1, false, false, false, false, false,
                          [&](float t) { return Scaled(Premultiplied(green), t); });
         }},
        {"inner drop shadow", ShadowList(green, kBlurPixels, 4, 1, 0xA1),
         [&](const Region& o) {
             // The inverted coverage is highest where the shifted square does not reach, so the
             // green lies along the inner left side and is clipped to the object.
             return Final(o, d, 0, 1, false, true, false, false, false,
                          [&](float t) { return Scaled(Premultiplied(green), t); });
         }},
        {"knockout drop shadow", ShadowList(green, kBlurPixels, 4, 1, 0x61),
         [&](const Region& o) {
             // Knockout drops the object and keeps only the part of the shadow outside it.
             return Final(o, d, 0, 1, false, false, true, false, false,
                          [&](float t) { return Scaled(Premultiplied(green), t); });
         }},
        {"drop shadow hiding its object", ShadowList(green, kBlurPixels, 4, 1, 0x01),
         [&](const Region& o) {
             return Final(o, d, 0, 1, false, false, false, false, true,
                          [&](float t) { return Scaled(Premultiplied(green), t); });
         }},
        {"glow", GlowList(blue, kBlurPixels, 2, 0x21),
         [&](const Region& o) {
             // Strength 2 saturates the glow wherever the blurred coverage is 0.5 or more.
             return Final(o, 0, 0, 2, false, false, false, false, false,
                          [&](float t) { return Scaled(Premultiplied(blue), t); });
         }},
        {"inner bevel", BevelList(green, blue, kBlurPixels, 2, 1, 0xA1),
         [&](const Region& o) {
             // A positive difference takes the shadow colour and a negative one the highlight. One
             // of the two terms is always zero, so their sum cannot exceed 1.
             return Final(o, bd, 0, 1, true, true, false, false, false, [&](float diff) {
                 Px a = Scaled(Premultiplied(green), std::clamp(diff, 0.0f, 1.0f));
                 Px b = Scaled(Premultiplied(blue), std::clamp(-diff, 0.0f, 1.0f));
                 return Px{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
             });
         }},
        {"outer bevel", BevelList(green, blue, kBlurPixels, 2, 1, 0x21),
         [&](const Region& o) {
             return Final(o, bd, 0, 1, true, false, false, false, false, [&](float diff) {
                 Px a = Scaled(Premultiplied(green), std::clamp(diff, 0.0f, 1.0f));
                 Px b = Scaled(Premultiplied(blue), std::clamp(-diff, 0.0f, 1.0f));
                 return Px{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
             });
         }},
        {"full bevel", BevelList(green, blue, kBlurPixels, 2, 1, 0x31),
         [&](const Region& o) {
             // Drawn over the object, the effect shows on both sides of each vertical edge; the
             // outer bevel shows only beyond the object.
             return Final(o, bd, 0, 1, true, false, false, true, false, [&](float diff) {
                 Px a = Scaled(Premultiplied(green), std::clamp(diff, 0.0f, 1.0f));
                 Px b = Scaled(Premultiplied(blue), std::clamp(-diff, 0.0f, 1.0f));
                 return Px{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
             });
         }},
        {"gradient glow", GradientList(4, glowStops, kBlurPixels, 0, 1, 0x21),
         [&](const Region& o) {
             return Final(o, 0, 0, 1, false, false, false, false, false,
                          [&](float t) { return Premultiplied(glowEntry(entryAt(t))); });
         },
         12},
        {"inner gradient bevel", GradientList(7, bevelStops, kBlurPixels, 2, 2, 0xA1),
         [&](const Region& o) {
             // Maps the difference to the ramp with 0.5 as the neutral middle; the factor 2 is the
             // strength. A difference of 0.25 gives 0.25, entry 64, green; -0.25 gives 0.75, entry
             // 191, blue; 0 gives entry 128, transparent.
             return Final(o, bd, 0, 2, true, true, false, false, false, [&](float diff) {
                 return Premultiplied(bevelEntry(entryAt(0.5f - 0.5f * diff * 2)));
             });
         },
         12},
        {"colour matrix", ColorMatrixList(matrix),
         [](const Region& o) {
             return Map(o, [&](int x, int y) {
                 Px p = o.At(x, y);
                 // Red becomes blue, 51 / 255 of red is added: (0.2, 0, 1) times the coverage.
                 return Px{0.2f * p[3], 0, p[0], p[3]};
             });
         }},
    };

    // Squares of 40 stage pixels, five to a row, 100 stage pixels apart.
    auto build = [&](bool withFilters) {
        MovieWriter tags;
        tags.FileAttributes(kFileAttributeAS3);
        tags.SetBackgroundColor(0, 0, 0);
        MovieWriter records;
        ShapeWriter shapes(TagCode::DefineShape3);
        shapes.BitCounts(records, 1, 0);
        ShapeWriter::StyleChange change{std::make_pair(0, 0), 0u, 1u, 0u};
        shapes.Change(records, change);
        // Shape units are twentieths of a pixel, so 800 is 40 stage pixels. The four lines return
        // to the start and close the square.
        ShapeWriter::Line(records, 800, 0);
        ShapeWriter::Line(records, 0, 800);
        ShapeWriter::Line(records, -800, 0);
        ShapeWriter::Line(records, 0, -800);
        ShapeWriter::EndShape(records);
        tags.Tag(TagCode::DefineShape3,
                 ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFFFF0000)}, {}, records));
        for (size_t i = 0; i < slots.size(); ++i) {
            PlaceSpec p;
            p.depth = uint16_t(i + 1);
            p.characterId = 1;
            MatrixRecord at;
            // Slot 7 lands at (240, 160) stage pixels, written as (4800, 3200). The comparison
            // loop repeats this grid formula, so the two must stay equal.
            at.translateX = int32_t(40 + 100 * (i % 5)) * 20;
            at.translateY = int32_t(40 + 120 * (i / 5)) * 20;
            p.matrix = at;
            if (withFilters)
                p.filterList = slots[i].list;
            WritePlaceObject3(tags, p);
        }
        tags.ShowFrame().End();
        MovieHeaderOptions options;
        // The frame rate is 8.8 fixed point: 30 frames per second.
        options.frameRate = 30 << 8;
        return BuildMovieFile(options, tags);
    };
    PngPixels plain, filtered;
    Shoot(build(false), &plain);
    ASSERT_FALSE(HasFatalFailure());
    Shoot(build(true), &filtered);
    ASSERT_FALSE(HasFatalFailure());

    for (size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(slots[i].what);
        // The square and 24 stage pixels around it, in window pixels.
        const double sx = 40 + 100 * double(i % 5), sy = 40 + 120 * double(i / 5);
        Region o;
        o.x0 = int(std::floor(kShotLeft + (sx - 24) * kShotScale));
        o.y0 = int(std::floor((sy - 24) * kShotScale));
        // 88 is the 40-pixel square plus 24 on either side, 159 window pixels after rounding up.
        // Squares are at least 60 stage pixels apart, so two such margins do not meet.
        o.w = int(std::ceil(88 * kShotScale));
        o.h = o.w;
        // Red over black: the red channel is the coverage.
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x) {
                float a = float(plain.At(uint32_t(o.x0 + x), uint32_t(o.y0 + y)) >> 24) / 255;
                o.px.push_back({a, 0, 0, a});
            }
        // The square covers 72 x 72 window pixels of the region.
        float covered = 0;
        for (const Px& p : o.px)
            covered += p[3];
        // Checks the input before it is trusted as coverage: 5184 pixels, give or take one whole
        // pixel along each of the four sides. A wrong scale or position shows up here.
        EXPECT_NEAR(covered, 72.0f * 72.0f, 72.0f * 4);
        Region want = slots[i].reference(o);
        // The filter shows: many pixels differ from the plain picture.
        int changed = 0;
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x) {
                const uint32_t a = plain.At(uint32_t(o.x0 + x), uint32_t(o.y0 + y));
                const uint32_t b = filtered.At(uint32_t(o.x0 + x), uint32_t(o.y0 + y));
                // Starts at bit 8 to skip alpha, which is the low byte. The break counts a pixel
                // once however many channels differ.
                for (int c = 8; c < 32; c += 8)
                    if (std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)) > 16) {
                        ++changed;
                        break;
                    }
            }
        // Without this, a filter that had no effect could be mistaken for a tolerance problem in
        // the comparison below.
        EXPECT_GT(changed, 200);
        int bad = 0;
        std::string first;
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x) {
                const Px& e = want.px[size_t(y * o.w + x)];
                const uint32_t got = filtered.At(uint32_t(o.x0 + x), uint32_t(o.y0 + y));
                bool near = true;
                for (int c = 0; c < 3; ++c) {
                    // Over black: the premultiplied colour is the pixel.
                    int w = int(std::lround(std::clamp(e[c], 0.0f, 1.0f) * 255));
                    // The shift goes 24, 16, 8 for red, green and blue; each may be off by 3 of
                    // 255.
                    int g = int((got >> (24 - 8 * c)) & 0xFF);
                    near = near && std::abs(w - g) <= 3;
                }
                // The short circuit means bad grows only for mismatches. All of them are counted,
                // but only the first four are described in the message.
                if (!near && bad++ < 4) {
                    char line[128];
                    std::snprintf(line, sizeof(line), " (%d, %d): got %08x want %.3f %.3f %.3f;", x, y, got,
                                  e[0], e[1], e[2]);
                    first += line;
                }
            }
        EXPECT_LE(bad, slots[i].allowed) << first;
    }
}
