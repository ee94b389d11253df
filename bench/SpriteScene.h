// The sprite scene of the frame benchmark: a 1280x720 movie without script whose 10-frame sprite
// moves N instances of eight shape kinds every frame (every 8th instance also turns). The same
// description gives the movie file (through the tests' movie writer) and a cairo drawing.
// Variants: "filtered" adds a still container of 50 shapes with a glow over the moving ones;
// "mostly still" moves only 20 of the instances and leaves the rest where they are.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterButtons.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"

namespace Rediduduv::Bench {

// Generates a fixed set of moving shapes from a constant seed and renders it in two ways: as the
// bytes of a movie file and as a cairo drawing of one frame. The constructor fills the instance
// lists, and the drawing methods only read them, so one object can produce the movie and then any
// frame in any order. Both outputs take positions from Place and loop over the instances in the
// same order, which keeps depth and paint order equal. Shape geometry, however, is written twice,
// once in DrawKindCairo and once in ShapeTag, so a change to a kind has to be made in both.
class SpriteScene {
public:
    static constexpr int kWidth = 1280, kHeight = 720;
    static constexpr int kFrames = 10;
    // Used as a modulus for kinds and as the base of the character ids: shapes take 1 to 8, the
    // sprite 9 and the glowing container 10. A ninth kind needs its own case in both switches,
    // since kind 7 is their default.
    static constexpr int kKinds = 8;
    static constexpr uint32_t kBackground = 0xFF283848;
    enum Variant : uint32_t { kMoving = 0, kFiltered = 1, kMostlyStill = 2 };
    static constexpr uint32_t kStillShapes = 50; // in the filtered variant's container
    static constexpr uint32_t kMovers = 20;      // of the mostly still variant
    // The glow of the filtered variant: colour, blur (pixels, one box pass), strength 1.
    static constexpr uint32_t kGlowColour = 0xFFFFE040;
    static constexpr int kGlowBlur = 8;
    // This area has to hold the still shapes plus the spread of their blur. Their origins span
    // 460..820 by 260..460, so with 40 pixels of shape bounds around them 20 pixels remain on
    // every side.
    static constexpr int kGlowLeft = 400, kGlowTop = 200, kGlowWidth = 480, kGlowHeight = 320;

    // Instances are laid out kind after kind in depth order (kind = index * 8 / count), as a game
    // places its particles or tiles; `interleaved` puts kind = index % 8 instead, which leaves no
    // two neighbours with the same fill.
    explicit SpriteScene(uint32_t count, bool interleaved = false, Variant variant = kMoving) : variant_(variant) {
        uint32_t seed = 0x2468ACE1u;
        // The low bits of a generator modulo a power of two repeat after short periods, so the
        // lowest eight are dropped before the remainder is taken.
        auto next = [&seed](uint32_t range) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % range;
        };
        instances_.resize(count);
        // RD_SPRITE_KIND=k makes every instance kind k, to count one kind's triangles and pixels.
        const char* only = std::getenv("RD_SPRITE_KIND");
        // Text that is not a number, or an empty value, parses as 0 and so selects kind 0; larger
        // numbers wrap, so 9 means kind 1.
        const uint32_t onlyKind = only ? uint32_t(std::strtoul(only, nullptr, 10)) % kKinds : 0;
        for (uint32_t i = 0; i < count; ++i) {
            Instance& in = instances_[i];
            // The product is taken in 64 bits so that it cannot overflow for large counts. With
            // count 100, index 12 gives 96 / 100 = kind 0 and index 13 gives 104 / 100 = kind 1.
            in.kind = only ? onlyKind : interleaved ? i % kKinds : uint32_t(uint64_t(i) * kKinds / count);
            // Each instance takes four numbers in a fixed order: x, y, vx, vy. They are drawn even
            // for instances that are stopped below, so every variant of the same count starts from
            // the same positions. Adding or reordering a draw changes the whole scene.
            in.x = 40.0 + next(kWidth - 80);
            in.y = 40.0 + next(kHeight - 80);
            // Whole pixels per frame from -6 to 6, zero included, so an instance can stand still
            // in any variant.
            in.vx = double(int(next(13)) - 6);
            in.vy = double(int(next(13)) - 6);
            in.turns = i % 8 == 0;
            // Every (count / 20)th instance keeps its motion: 1000 instances give a step of 50 and
            // 20 movers. The step is rounded down, so 50 instances give a step of 2 and 25 movers.
            // Below 20 the quotient is 0, and the step of 1 used instead avoids a division by zero
            // and leaves all of them moving.
            if (variant == kMostlyStill && i % (count / kMovers ? count / kMovers : 1) != 0) {
                in.vx = in.vy = 0;
                in.turns = false;
            }
        }
        // Five rows of ten, placed without drawing random numbers, so the moving instances match
        // those of the plain variant.
        if (variant == kFiltered) {
            for (uint32_t i = 0; i < kStillShapes; ++i) {
                Instance& in = still_.emplace_back();
                in.kind = i % kKinds;
                in.x = kGlowLeft + 60 + (i % 10) * 40.0;
                in.y = kGlowTop + 60 + (i / 10) * 50.0;
                in.vx = in.vy = 0;
                in.turns = false;
            }
        }
    }

    Variant GetVariant() const { return variant_; }

    uint32_t GetCount() const { return uint32_t(instances_.size()); }

    // Position and angle (radians) of instance i on frame f (0-based).
    void Place(uint32_t i, int f, double* x, double* y, double* angle) const {
        // Computed from the start position instead of being accumulated, so a frame doesn't depend
        // on the ones before it. A turning instance gains 18 degrees a frame and stands at 162 on
        // frame 9, after which the sprite loops back to 0.
        const Instance& in = instances_[i];
        *x = in.x + in.vx * f;
        *y = in.y + in.vy * f;
        *angle = in.turns ? f * (M_PI / 10.0) : 0.0;
    }

    // The movie: shapes 1..8, the sprite 9 holding the instances, placed once on the stage.
    std::vector<uint8_t> BuildMovie() const {
        using namespace Test;
        // Tag order matters here: the file attributes come first, and each shape and sprite is
        // defined before a tag places it.
        MovieWriter tags;
        tags.FileAttributes(kFileAttributeAS3);
        tags.SetBackgroundColor(uint8_t(kBackground >> 16), uint8_t(kBackground >> 8), uint8_t(kBackground));
        for (uint32_t k = 0; k < kKinds; ++k)
            tags.Tag(TagCode::DefineShape3, ShapeTag(k));
        MovieWriter sprite;
        for (int f = 0; f < kFrames; ++f) {
            for (uint32_t i = 0; i < GetCount(); ++i) {
                const Instance& in = instances_[i];
                // Frame 0 has already placed it at this depth, and an object stays on the display
                // list until it is changed or removed. Skipping it keeps still instances from
                // costing a tag per frame.
                if (f > 0 && in.vx == 0 && in.vy == 0 && !in.turns)
                    continue; // a still instance is placed once
                PlaceSpec place;
                // Depths start at 1 and are 16 bits wide, so instances have distinct depths only
                // for counts up to 65535.
                place.depth = uint16_t(i + 1);
                // The first frame names the character to put at the depth. Later frames set only
                // the move flag, which changes the matrix of the object already there instead of
                // creating a new one.
                if (f == 0)
                    place.characterId = uint16_t(instances_[i].kind + 1);
                else
                    place.move = true;
                double x, y, angle;
                Place(i, f, &x, &y, &angle);
                MatrixRecord m;
                // Without rotation the matrix carries a translation only, which makes a shorter
                // record. That also covers turning instances on frame 0, where the angle is 0.
                if (angle != 0.0) {
                    m.hasScale = m.hasRotate = true;
                    m.scaleX = m.scaleY = std::cos(angle);
                    // The first skew term feeds x into y and the second feeds y into x, so the
                    // signs give the same turn as cairo_rotate: clockwise on screen, because y
                    // points down in both.
                    m.rotateSkew0 = std::sin(angle);
                    m.rotateSkew1 = -std::sin(angle);
                }
                // Movie coordinates are in twips, 20 to a pixel.
                m.translateX = int32_t(std::lround(x * 20));
                m.translateY = int32_t(std::lround(y * 20));
                place.matrix = m;
                WritePlaceObject2(sprite, place);
            }
            sprite.ShowFrame();
        }
        sprite.End();
        const uint16_t spriteId = kKinds + 1;
        // The frame count in the header has to equal the number of ShowFrame tags written by the
        // loop above.
        tags.DefineSprite(spriteId, kFrames, sprite);
        PlaceSpec place;
        place.depth = 1;
        place.characterId = spriteId;
        WritePlaceObject2(tags, place);
        // The list is filled only for the filtered variant, so its being non-empty stands for the
        // variant here and in DrawCairo.
        if (!still_.empty()) {
            MovieWriter container;
            for (uint32_t i = 0; i < still_.size(); ++i) {
                PlaceSpec p;
                p.depth = uint16_t(i + 1);
                p.characterId = uint16_t(still_[i].kind + 1);
                MatrixRecord m;
                m.translateX = Tw(still_[i].x);
                m.translateY = Tw(still_[i].y);
                p.matrix = m;
                WritePlaceObject2(container, p);
            }
            container.ShowFrame().End();
            const uint16_t containerId = spriteId + 1;
            tags.DefineSprite(containerId, 1, container);
            FilterRecordSpec glow;
            glow.id = 2;
            glow.color = kGlowColour;
            glow.blurX = glow.blurY = kGlowBlur;
            glow.strength = 1.0;
            glow.flags = 0x20 | 1; // composite source, one pass
            MovieWriter filters;
            WriteFilterList(filters, {glow});
            PlaceSpec over;
            // Depth 2 puts the container above the sprite of moving shapes at depth 1.
            over.depth = 2;
            over.characterId = containerId;
            over.filterList = filters.GetBytes();
            // The filter list needs the newer place tag; PlaceObject2 has no field for it.
            WritePlaceObject3(tags, over);
        }
        tags.ShowFrame().End();
        MovieHeaderOptions options;
        options.xMax = kWidth * 20;
        options.yMax = kHeight * 20;
        // The rate is 8.8 fixed point, so the shift puts 255 in the whole part.
        options.frameRate = 255 << 8; // the fastest a header allows: every host frame moves the shapes
        return BuildMovieFile(options, tags);
    }

    // Frame f drawn by cairo into an ARGB32 surface of kWidth x kHeight.
    void DrawCairo(cairo_t* cr, int f) const {
        cairo_identity_matrix(cr);
        SetColour(cr, kBackground);
        cairo_paint(cr);
        for (uint32_t i = 0; i < GetCount(); ++i) {
            double x, y, angle;
            Place(i, f, &x, &y, &angle);
            // Translation and rotation accumulate in the context, so each instance starts again
            // from identity. Translating before rotating makes the shape turn about its own
            // origin; the other order would swing it around the corner of the surface.
            cairo_identity_matrix(cr);
            cairo_translate(cr, x, y);
            if (angle != 0.0)
                cairo_rotate(cr, angle);
            DrawKindCairo(cr, instances_[i].kind);
        }
        if (!still_.empty())
            DrawGlowingContainerCairo(cr);
    }

private:
    // Position on frame 0 in pixels, and velocity in pixels per frame.
    struct Instance {
        uint32_t kind;
        double x, y, vx, vy;
        bool turns;
    };

    // The container drawn into a layer of the glow's area, its alpha blurred by one box pass
    // each way, tinted, under the layer; the whole composited over the frame.
    void DrawGlowingContainerCairo(cairo_t* cr) const {
        const int w = kGlowWidth, h = kGlowHeight;
        // A new image surface starts fully transparent, so its alpha is exactly the coverage of
        // the shapes drawn into it.
        cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* lc = cairo_create(layer);
        for (const Instance& in : still_) {
            cairo_identity_matrix(lc);
            cairo_translate(lc, in.x - kGlowLeft, in.y - kGlowTop);
            DrawKindCairo(lc, in.kind);
        }
        cairo_destroy(lc);
        // Pending drawing has to reach memory before the pixels are read directly.
        cairo_surface_flush(layer);
        const uint8_t* px = cairo_image_surface_get_data(layer);
        const int stride = cairo_image_surface_get_stride(layer);
        // Two buffers, because a running sum still needs source values that an in-place pass would
        // already have overwritten. An ARGB32 pixel is a native-endian word, so its alpha is byte
        // 3 on a little-endian machine.
        std::vector<uint16_t> a(size_t(w) * h), b(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                a[size_t(y) * w + x] = px[size_t(y) * stride + x * 4 + 3];
        // A blur of 8 gives a radius of 4 and a window of 9 pixels centred on the output pixel.
        const int r = kGlowBlur / 2;
        const int n = 2 * r + 1;
        for (int y = 0; y < h; ++y) { // running sums along rows, then columns
            int sum = 0;
            // Starting r pixels early fills the window before the first output: at x = 0 the sum
            // covers pixels 0 to 4. Pixels outside the row count as zero while the divisor stays
            // 9, so alpha fades at the borders. A lone alpha of 255 at x = 10 becomes 28 at x = 6
            // to 14.
            for (int x = -r; x < w + r; ++x) {
                if (x + r < w)
                    sum += a[size_t(y) * w + (x + r)];
                if (x - r - 1 >= 0)
                    sum -= a[size_t(y) * w + (x - r - 1)];
                if (x >= 0 && x < w)
                    b[size_t(y) * w + x] = uint16_t(sum / n);
            }
        }
        // Reads the row result and writes back into the first buffer, whose source values are no
        // longer needed. Continuing the example, a column with a single 28 becomes 3 over nine
        // rows, so one opaque pixel ends as a 9 by 9 square of alpha 3.
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int y = -r; y < h + r; ++y) {
                if (y + r < h)
                    sum += b[size_t(y + r) * w + x];
                if (y - r - 1 >= 0)
                    sum -= b[size_t(y - r - 1) * w + x];
                if (y >= 0 && y < h)
                    a[size_t(y) * w + x] = uint16_t(sum / n);
            }
        }
        cairo_surface_t* glow = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        uint8_t* g = cairo_image_surface_get_data(glow);
        const int gs = cairo_image_surface_get_stride(glow);
        // Cairo's ARGB32 is premultiplied, so each colour channel is scaled by the blurred alpha.
        // For alpha 128 the green 224 is stored as 224 * 128 / 255 = 112.
        const uint32_t cr8 = (kGlowColour >> 16) & 0xFF, cg8 = (kGlowColour >> 8) & 0xFF, cb8 = kGlowColour & 0xFF;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t al = a[size_t(y) * w + x];
                // The stride is in bytes, so the row offset is applied before the cast to 32-bit
                // pixels.
                uint32_t* d = reinterpret_cast<uint32_t*>(g + size_t(y) * gs) + x;
                *d = (al << 24) | ((cr8 * al / 255) << 16) | ((cg8 * al / 255) << 8) | (cb8 * al / 255);
            }
        // Tells cairo that the pixels were changed behind its back, before the surface is used as
        // a source.
        cairo_surface_mark_dirty(glow);
        // The context still carries the transform of the last moving instance.
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, glow, kGlowLeft, kGlowTop);
        cairo_paint(cr);
        cairo_set_source_surface(cr, layer, kGlowLeft, kGlowTop);
        cairo_paint(cr);
        // The context keeps its own reference to the layer, which is still its current source, so
        // dropping ours here is fine.
        cairo_surface_destroy(glow);
        cairo_surface_destroy(layer);
    }

    // Takes unpremultiplied 0xAARRGGBB, the form the movie's colours use too; cairo does the
    // premultiplying.
    static void SetColour(cairo_t* cr, uint32_t argb) {
        cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                              (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    }

    // Shape geometry in pixels around the shape's origin.
    static constexpr double kRectW = 56, kRectH = 36, kRadius = 22;

    // The eight kinds: 0 solid rectangle, 1 linear gradient rectangle, 2 radial gradient disc,
    // 3 a 1.5 px zigzag stroke, 4 a 3 px curved stroke, 5 a curved solid blob, 6 a translucent
    // rectangle, 7 a filled square with a 2 px outline.
    static void DrawKindCairo(cairo_t* cr, uint32_t kind) {
        // Filling or stroking clears the path, so each kind starts from an empty one and leaves
        // nothing behind for the next instance.
        switch (kind) {
        case 0:
        case 6:
            cairo_rectangle(cr, -kRectW / 2, -kRectH / 2, kRectW, kRectH);
            SetColour(cr, kind == 0 ? 0xFF3070C0u : 0x80FF4040u);
            cairo_fill(cr);
            break;
        case 1: {
            cairo_rectangle(cr, -kRectW / 2, -kRectH / 2, kRectW, kRectH);
            // The gradient line is in the shape's own coordinates, so the colours move and turn
            // with the rectangle.
            cairo_pattern_t* p = cairo_pattern_create_linear(-kRectW / 2, 0, kRectW / 2, 0);
            cairo_pattern_add_color_stop_rgb(p, 0, 1, 0, 0);
            cairo_pattern_add_color_stop_rgb(p, 1, 1, 1, 0);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            break;
        }
        case 2: {
            DiscPath(cr);
            cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, kRadius);
            cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
            cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 1);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            break;
        }
        case 3:
            cairo_move_to(cr, -25, 0);
            // The steps are relative: y goes to -14, back to 0 and so on, ending at (25, -14).
            for (int s = 0; s < 5; ++s)
                cairo_rel_line_to(cr, 10, s % 2 ? 14 : -14);
            cairo_set_line_width(cr, 1.5);
            SetColour(cr, 0xFF40E040u);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_stroke(cr);
            break;
        case 4:
            cairo_move_to(cr, -24, 10);
            QuadTo(cr, -24, 10, -12, -20, 0, 10);
            QuadTo(cr, 0, 10, 12, -20, 24, 10);
            cairo_set_line_width(cr, 3);
            SetColour(cr, 0xFFFF9020u);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_stroke(cr);
            break;
        case 5:
            cairo_move_to(cr, -26, 0);
            QuadTo(cr, -26, 0, 0, -30, 26, 0);
            QuadTo(cr, 26, 0, 0, 30, -26, 0);
            cairo_close_path(cr);
            SetColour(cr, 0xFFA040D0u);
            cairo_fill(cr);
            break;
        default:
            cairo_rectangle(cr, -22, -22, 44, 44);
            SetColour(cr, 0xFF909090u);
            // Keeps the path for the outline. The 2 pixel stroke straddles the edge, so the square
            // measures 46 pixels outside.
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 2);
            SetColour(cr, 0xFF000000u);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
            break;
        }
    }

    // Cairo has only cubic curves; a quadratic one is reproduced exactly by control points two
    // thirds of the way from each end to its control point. From (-24, 10) through (-12, -20) to
    // (0, 10) they are (-16, -10) and (-8, -10). The current point must already be (x0, y0), since
    // these arguments only feed the formula.
    static void QuadTo(cairo_t* cr, double x0, double y0, double cx, double cy, double x1, double y1) {
        cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x1 + 2.0 / 3.0 * (cx - x1),
                       y1 + 2.0 / 3.0 * (cy - y1), x1, y1);
    }

    // Eight quadratic arcs, as the movie's disc.
    static void DiscPath(cairo_t* cr) {
        // Distance of the control points from the centre: the tangents at the two ends of a 45
        // degree arc meet there, at 22 / cos(22.5 degrees), about 23.8.
        const double c = kRadius / std::cos(M_PI / 8);
        cairo_move_to(cr, kRadius, 0);
        for (int s = 0; s < 8; ++s) {
            double a0 = s * M_PI / 4, am = a0 + M_PI / 8, a1 = a0 + M_PI / 4;
            QuadTo(cr, kRadius * std::cos(a0), kRadius * std::sin(a0), c * std::cos(am), c * std::sin(am),
                   kRadius * std::cos(a1), kRadius * std::sin(a1));
        }
        cairo_close_path(cr);
    }

    // Pixels to twips, rounded to the nearest: 1.5 pixels become 30.
    static int32_t Tw(double px) { return int32_t(std::lround(px * 20)); }

    // The DefineShape3 body of kind k (id k + 1), bounds around the origin.
    static std::vector<uint8_t> ShapeTag(uint32_t k) {
        using namespace Test;
        std::vector<FillStyleRecord> fills;
        std::vector<LineStyleRecord> lines;
        // The edges are collected apart from the body because the style lists come before them in
        // the tag.
        MovieWriter records;
        ShapeWriter shapes(TagCode::DefineShape3);
        // Looks at the style lists when called, so styles must be pushed first. Style indices
        // count from 1. The outline runs clockwise on screen, as the disc and the blob do, which
        // keeps the interior on the same side for the one fill slot used.
        auto rect = [&](double w, double h) {
            shapes.Change(records, {std::make_pair(Tw(-w / 2), Tw(-h / 2)), std::nullopt,
                                    fills.empty() ? std::nullopt : std::optional<uint32_t>(1u),
                                    lines.empty() ? std::nullopt : std::optional<uint32_t>(1u)});
            ShapeWriter::Line(records, Tw(w), 0);
            ShapeWriter::Line(records, 0, Tw(h));
            ShapeWriter::Line(records, -Tw(w), 0);
            ShapeWriter::Line(records, 0, -Tw(h));
        };
        switch (k) {
        case 0:
        case 6:
            fills.push_back(FillStyleRecord::Solid(k == 0 ? 0xFF3070C0u : 0x80FF4040u));
            // Widths in bits of the fill and line indices, written ahead of the records that use
            // them. One bit is enough for index 1, and 0 is for a kind without that sort of style.
            shapes.BitCounts(records, 1, 0);
            rect(kRectW, kRectH);
            break;
        case 1: {
            FillStyleRecord g;
            g.type = 0x10;
            g.matrix.hasScale = true;
            // A movie gradient is defined on a square 32768 units wide centred on the origin.
            // Scaling by 1120 / 32768 makes it span the rectangle's 56 pixels exactly.
            g.matrix.scaleX = g.matrix.scaleY = Tw(kRectW) / 32768.0;
            g.stops = {{0, 0xFFFF0000u}, {255, 0xFFFFFF00u}};
            fills.push_back(g);
            shapes.BitCounts(records, 1, 0);
            rect(kRectW, kRectH);
            break;
        }
        case 2: {
            FillStyleRecord g;
            g.type = 0x12;
            g.matrix.hasScale = true;
            // The same square scaled to the diameter, so the last colour falls on the disc's edge,
            // 22 pixels out.
            g.matrix.scaleX = g.matrix.scaleY = Tw(2 * kRadius) / 32768.0;
            g.stops = {{0, 0xFFFFFFFFu}, {255, 0xFF0000FFu}};
            fills.push_back(g);
            shapes.BitCounts(records, 1, 0);
            const double c = kRadius / std::cos(M_PI / 8);
            // The pen position in rounded twips. Each delta is taken between rounded points, so
            // rounding errors don't add up around the circle.
            int32_t px = Tw(kRadius), py = 0;
            shapes.Change(records, {std::make_pair(px, py), std::nullopt, 1u, std::nullopt});
            for (int s = 0; s < 8; ++s) {
                double am = s * M_PI / 4 + M_PI / 8, a1 = (s + 1) * M_PI / 4;
                int32_t cx = Tw(c * std::cos(am)), cy = Tw(c * std::sin(am));
                // The last arc ends on the starting point itself, so the outline closes exactly
                // whatever the trigonometry rounds to.
                int32_t ax = s == 7 ? Tw(kRadius) : Tw(kRadius * std::cos(a1));
                int32_t ay = s == 7 ? 0 : Tw(kRadius * std::sin(a1));
                ShapeWriter::Curve(records, cx - px, cy - py, ax - cx, ay - cy);
                px = ax, py = ay;
            }
            break;
        }
        case 3: {
            LineStyleRecord l;
            l.width = uint16_t(Tw(1.5));
            l.colour = 0xFF40E040u;
            lines.push_back(l);
            shapes.BitCounts(records, 0, 1);
            shapes.Change(records, {std::make_pair(Tw(-25), 0), std::nullopt, std::nullopt, 1u});
            for (int s = 0; s < 5; ++s)
                ShapeWriter::Line(records, Tw(10), Tw(s % 2 ? 14 : -14));
            break;
        }
        case 4: {
            LineStyleRecord l;
            l.width = uint16_t(Tw(3));
            l.colour = 0xFFFF9020u;
            lines.push_back(l);
            shapes.BitCounts(records, 0, 1);
            shapes.Change(records, {std::make_pair(Tw(-24), Tw(10)), std::nullopt, std::nullopt, 1u});
            // Deltas from the pen to the control point, then from there to the end: (-24, 10) to
            // (-12, -20) to (0, 10), the first curve of the cairo version.
            ShapeWriter::Curve(records, Tw(12), Tw(-30), Tw(12), Tw(30));
            ShapeWriter::Curve(records, Tw(12), Tw(-30), Tw(12), Tw(30));
            break;
        }
        case 5:
            fills.push_back(FillStyleRecord::Solid(0xFFA040D0u));
            shapes.BitCounts(records, 1, 0);
            shapes.Change(records, {std::make_pair(Tw(-26), 0), std::nullopt, 1u, std::nullopt});
            ShapeWriter::Curve(records, Tw(26), Tw(-30), Tw(26), Tw(30));
            ShapeWriter::Curve(records, Tw(-26), Tw(30), Tw(-26), Tw(-30));
            break;
        default: {
            fills.push_back(FillStyleRecord::Solid(0xFF909090u));
            LineStyleRecord l;
            l.width = uint16_t(Tw(2));
            l.colour = 0xFF000000u;
            lines.push_back(l);
            shapes.BitCounts(records, 1, 1);
            rect(44, 44);
            break;
        }
        }
        ShapeWriter::EndShape(records);
        MovieWriter body;
        ShapeWriter styles(TagCode::DefineShape3);
        body.U16(uint16_t(k + 1));
        // One box for all kinds, in the order x min, x max, y min, y max. It has to enclose the
        // strokes as well; the widest shape reaches 28 pixels from the origin.
        body.Rect(Tw(-40), Tw(40), Tw(-40), Tw(40));
        styles.FillStyles(body, fills);
        styles.LineStyles(body, lines);
        body.Append(records);
        return body.GetBytes();
    }

    Variant variant_;
    // The index is also the paint order, and depth is index + 1.
    std::vector<Instance> instances_;
    std::vector<Instance> still_; // the filtered variant's container
};

} // namespace Rediduduv::Bench
