// Movies of known content played by the game application headless and read back: the pixels
// expected at chosen points are worked out here from the movie's own numbers (a gradient's ramp
// at a point, a stroke's width, inside or outside a mask), never taken from an earlier render.
// The 550 x 400 stage is scaled by 1.8 into the 1280 x 720 window, 145 pixels from its left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "app/shell/AppImpl.h"
#include "app/render/FxRenderThread.h"
#include "app/game/GameApp.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterBitmaps.h"
#include "support/writer/MovieWriterButtons.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"
#include "tests/app/render/ShotApp.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// Plays the movie and reads its first picture back.
void PlayAndShoot(const std::vector<uint8_t>& movie, PngPixels* png) {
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

// The window pixel holding stage point (x, y) in stage pixels, and its centre back on the stage.
struct Probe {
    uint32_t px, py;
    double sx, sy;
};
Probe ProbeAt(double x, double y) {
    Probe p;
    p.px = uint32_t(std::floor(kShotLeft + x * kShotScale));
    p.py = uint32_t(std::floor(y * kShotScale));
    p.sx = (p.px + 0.5 - kShotLeft) / kShotScale;
    p.sy = (p.py + 0.5) / kShotScale;
    return p;
}

// Largest channel difference of two 0xRRGGBBAA values (alpha ignored: the window is opaque).
int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 8; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// 0xAARRGGBB stop colour to the screenshot's 0xRRGGBBAA.
uint32_t Rgba(uint32_t argb) {
    return (argb << 8) | 0xFF;
}

// A two-stop ramp's colour at ratio position t in 0..255, channel by channel.
uint32_t RampAt(uint32_t from, uint32_t to, double t) {
    t = std::clamp(t, 0.0, 255.0) / 255.0;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        out |= uint32_t(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

// Records of a rectangle path drawn with fill style `fill` as fill 1 (no line).
void Rect(ShapeWriter& shapes, MovieWriter& records, int32_t x, int32_t y, int32_t w, int32_t h,
          uint32_t fill, uint32_t line = 0) {
    ShapeWriter::StyleChange change{std::make_pair(x, y), 0u, fill, line};
    shapes.Change(records, change);
    ShapeWriter::Line(records, w, 0);
    ShapeWriter::Line(records, 0, h);
    ShapeWriter::Line(records, -w, 0);
    ShapeWriter::Line(records, 0, -h);
}

std::vector<uint8_t> FinishMovie(MovieWriter& tags) {
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    return BuildMovieFile(options, tags);
}

// A linear gradient whose ramp runs along x from x0 to x0 + width twips (the gradient square
// is -16384..16384), centred at y.
FillStyleRecord LinearAlongX(int32_t x0, int32_t width, int32_t y, uint32_t from, uint32_t to) {
    FillStyleRecord g;
    g.type = 0x10;
    g.matrix.hasScale = true;
    g.matrix.scaleX = g.matrix.scaleY = width / 32768.0;
    g.matrix.translateX = x0 + width / 2;
    g.matrix.translateY = y;
    g.stops = {{0, from}, {255, to}};
    return g;
}

} // namespace

// Several gradient fills in one shape: each rectangle shows its own gradient through its own
// matrix, whatever order the fills are met in.
TEST(MovieRenderCorrectness, EachGradientFillKeepsItsOwnRampAndMatrix) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0xFF, 0xFF, 0xFF);
    // Three bars 4000 x 1000 twips at y 0, 1500, 3000; the fills are listed in another order
    // than the bars use them, and the third bar's ramp covers only its left half.
    const uint32_t from[3] = {0xFFFF0000, 0xFF00FF00, 0xFF000000};
    const uint32_t to[3] = {0xFF0000FF, 0xFF000000, 0xFFFFFFFF};
    const int32_t rampX[3] = {0, 0, 0}, rampW[3] = {4000, 4000, 2000}, barY[3] = {0, 1500, 3000};
    const uint32_t styleOfBar[3] = {3, 1, 2};
    std::vector<FillStyleRecord> fills(3);
    for (int bar = 0; bar < 3; ++bar)
        fills[styleOfBar[bar] - 1] =
            LinearAlongX(rampX[bar], rampW[bar], barY[bar] + 500, from[bar], to[bar]);
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 2, 0);
    for (int bar = 0; bar < 3; ++bar)
        Rect(shapes, records, 0, barY[bar], 4000, 1000, styleOfBar[bar]);
    ShapeWriter::EndShape(records);
    tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 1, fills, {}, records, 4000));
    WritePlaceAt(tags, 1, 1, 1000, 1000);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    for (int bar = 0; bar < 3; ++bar) {
        for (double x : {5.0, 60.0, 110.0, 190.0}) {
            SCOPED_TRACE("bar " + std::to_string(bar) + " x " + std::to_string(x));
            // Stage x = 50 + shape x / 20; bars are 50 stage pixels high from 50 + barY / 20.
            Probe p = ProbeAt(50.0 + x, 50.0 + barY[bar] / 20.0 + 25.0);
            const double shapeX = (p.sx - 50.0) * 20.0;
            const double t = (shapeX - rampX[bar]) / rampW[bar] * 255.0;
            const uint32_t want = Rgba(RampAt(from[bar], to[bar], t));
            EXPECT_LE(ChannelDistance(png.At(p.px, p.py), want), 3)
                << std::hex << "got " << png.At(p.px, p.py) << " want " << want;
        }
    }
}

// Two gradient bars sharing an edge that carries both fills (fill 1 the bar above it, fill 0 the
// one below, as a shape stores neighbours): each bar shows its own ramp, not its neighbour's.
TEST(MovieRenderCorrectness, NeighbouringGradientsKeepTheirOwnRamps) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0xFF, 0xFF, 0xFF);
    const uint32_t from[2] = {0xFFFF0000, 0xFF00FF00}, to[2] = {0xFF0000FF, 0xFF000000};
    const int32_t rampW[2] = {4000, 2000};
    std::vector<FillStyleRecord> fills = {LinearAlongX(0, rampW[0], 500, from[0], to[0]),
                                          LinearAlongX(0, rampW[1], 1500, from[1], to[1])};
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 2, 0);
    // The upper bar clockwise on screen (its fill on the right), the shared edge with the lower
    // bar's fill on its left, then the lower bar's other edges anticlockwise (fill on the left).
    shapes.Change(records, ShapeWriter::StyleChange{std::make_pair(0, 0), 0u, 1u, std::nullopt});
    ShapeWriter::Line(records, 4000, 0);
    ShapeWriter::Line(records, 0, 1000);
    shapes.Change(records, ShapeWriter::StyleChange{std::nullopt, 2u, std::nullopt, std::nullopt});
    ShapeWriter::Line(records, -4000, 0);
    shapes.Change(records, ShapeWriter::StyleChange{std::nullopt, 0u, std::nullopt, std::nullopt});
    ShapeWriter::Line(records, 0, -1000);
    shapes.Change(records, ShapeWriter::StyleChange{std::make_pair(0, 1000), 2u, 0u, std::nullopt});
    ShapeWriter::Line(records, 0, 1000);
    ShapeWriter::Line(records, 4000, 0);
    ShapeWriter::Line(records, 0, -1000);
    ShapeWriter::EndShape(records);
    tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 1, fills, {}, records, 4000));
    WritePlaceAt(tags, 1, 1, 1000, 1000);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    for (int bar = 0; bar < 2; ++bar) {
        for (double x : {5.0, 60.0, 110.0, 190.0}) {
            SCOPED_TRACE("bar " + std::to_string(bar) + " x " + std::to_string(x));
            Probe p = ProbeAt(50.0 + x, 50.0 + bar * 50.0 + 25.0);
            const double t = (p.sx - 50.0) * 20.0 / rampW[bar] * 255.0;
            const uint32_t want = Rgba(RampAt(from[bar], to[bar], t));
            EXPECT_LE(ChannelDistance(png.At(p.px, p.py), want), 3)
                << std::hex << "got " << png.At(p.px, p.py) << " want " << want;
        }
    }
}

namespace {

// Coverage of black on white summed over the window pixels of row py from x0 to x1: the width in
// pixels of a dark band crossed by the row.
double DarkWidth(const PngPixels& png, uint32_t py, uint32_t x0, uint32_t x1) {
    double sum = 0.0;
    for (uint32_t x = x0; x <= x1; ++x)
        sum += (255.0 - double((png.At(x, py) >> 16) & 0xFF)) / 255.0;
    return sum;
}

} // namespace

// Line scale modes: a normal stroke's width follows the matrix (and the stage's scale), a stroke
// scaled in neither direction keeps its width in pixels, a hairline is one pixel whatever the
// scale.
TEST(MovieRenderCorrectness, StrokeWidthFollowsItsScaleMode) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0xFF, 0xFF, 0xFF);
    LineStyleRecord normal, unscaled, hairline;
    normal.width = 100;
    unscaled.width = 200;
    unscaled.flags = 0x06; // neither horizontal nor vertical scaling
    hairline.width = 0;
    for (LineStyleRecord* s : {&normal, &unscaled, &hairline})
        s->colour = 0xFF000000;
    // Three 1000-twip squares 1500 twips apart, one per style.
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape4);
    shapes.BitCounts(records, 0, 2);
    for (uint32_t i = 0; i < 3; ++i) {
        ShapeWriter::StyleChange change{std::make_pair(int32_t(i) * 1500, 0), std::nullopt, std::nullopt,
                                        i + 1};
        shapes.Change(records, change);
        ShapeWriter::Line(records, 1000, 0);
        ShapeWriter::Line(records, 0, 1000);
        ShapeWriter::Line(records, -1000, 0);
        ShapeWriter::Line(records, 0, -1000);
    }
    ShapeWriter::EndShape(records);
    tags.Tag(TagCode::DefineShape4,
             ShapeTagBody(TagCode::DefineShape4, 1, {}, {normal, unscaled, hairline}, records, 4000));
    // Scaled by 2 at (500, 500) twips: the squares' left edges at stage x 25, 175 and 325, their
    // middle at stage y 75.
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 1;
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = m.scaleY = 2.0;
    m.translateX = m.translateY = 500;
    place.matrix = m;
    WritePlaceObject2(tags, place);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t row = ProbeAt(0, 75).py;
    struct Case {
        const char* name;
        double edgeX, width, tolerance;
    };
    const Case cases[] = {
        {"normal: 100 twips x 2 x 1.8 / 20", 25.0, 100 * 2.0 * kShotScale / 20.0, 1.0},
        {"no scale: 200 twips in pixels", 175.0, 200 / 20.0, 1.0},
        {"hairline", 325.0, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t x0 = ProbeAt(c.edgeX - 20.0, 0).px, x1 = ProbeAt(c.edgeX + 20.0, 0).px;
        EXPECT_NEAR(DarkWidth(png, row, x0, x1), c.width, c.tolerance);
        // The inside of the outline stays empty.
        EXPECT_EQ(png.At(ProbeAt(c.edgeX + 50.0, 75).px, row), 0xFFFFFFFFu);
    }
}

namespace {

// DarkWidth down column px from row y0 to y1.
double DarkHeight(const PngPixels& png, uint32_t px, uint32_t y0, uint32_t y1) {
    double sum = 0.0;
    for (uint32_t y = y0; y <= y1; ++y)
        sum += (255.0 - double((png.At(px, y) >> 16) & 0xFF)) / 255.0;
    return sum;
}

} // namespace

// A normal stroke under a stretch follows the matrix like the outline it strokes: 10-pixel lines
// scaled (4, 1) are 40 stage pixels wide when vertical and 10 when horizontal (times the stage's
// 1.8 in the window). A stroke scaled in neither direction under a turned stretch keeps its
// pixel width across the shorter axis and is stretched along the longer one.
TEST(MovieRenderCorrectness, StrokeUnderAStretchIsStretchedWithIt) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0xFF, 0xFF, 0xFF);
    LineStyleRecord line;
    line.width = 200;
    line.colour = 0xFF000000;
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape4);
    shapes.BitCounts(records, 0, 1);
    // A vertical line at x 0 from y 0 to 2000 twips, a horizontal one at y 3000 from x 500 to 1500.
    ShapeWriter::StyleChange vertical{std::make_pair(0, 0), std::nullopt, std::nullopt, 1u};
    shapes.Change(records, vertical);
    ShapeWriter::Line(records, 0, 2000);
    ShapeWriter::StyleChange horizontal{std::make_pair(500, 3000), std::nullopt, std::nullopt, std::nullopt};
    shapes.Change(records, horizontal);
    ShapeWriter::Line(records, 1000, 0);
    ShapeWriter::EndShape(records);
    tags.Tag(TagCode::DefineShape4, ShapeTagBody(TagCode::DefineShape4, 1, {}, {line}, records, 4000));
    // The same 10-pixel style scaled in neither direction, on two diagonals: from (0, 0) by
    // (1000, 1000) twips and from (1000, 0) by (500, -500).
    LineStyleRecord unscaled = line;
    unscaled.flags = 0x06;
    MovieWriter records2;
    ShapeWriter shapes2(TagCode::DefineShape4);
    shapes2.BitCounts(records2, 0, 1);
    shapes2.Change(records2, vertical);
    ShapeWriter::Line(records2, 1000, 1000);
    ShapeWriter::StyleChange across{std::make_pair(1000, 0), std::nullopt, std::nullopt, std::nullopt};
    shapes2.Change(records2, across);
    ShapeWriter::Line(records2, 500, -500);
    ShapeWriter::EndShape(records2);
    tags.Tag(TagCode::DefineShape4, ShapeTagBody(TagCode::DefineShape4, 2, {}, {unscaled}, records2, 4000));
    // At stage (50, 50): the vertical line at stage x 50, y 50..150; the horizontal one at stage
    // y 200, x 150..350.
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 1;
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = 4.0;
    m.scaleY = 1.0;
    m.translateX = m.translateY = 1000;
    place.matrix = m;
    WritePlaceObject2(tags, place);
    // At stage (50, 250), turned by 45 degrees and then scaled (4, 1): the first diagonal becomes
    // a vertical line at x 50, y 250..320.7; the second a horizontal one at y 285.4, x 191..333.
    place.depth = 2;
    place.characterId = 2;
    const double k = std::sqrt(0.5);
    m.scaleX = 4.0 * k;
    m.scaleY = k;
    m.hasRotate = true;
    m.rotateSkew0 = k;
    m.rotateSkew1 = -4.0 * k;
    m.translateY = 5000;
    place.matrix = m;
    WritePlaceObject2(tags, place);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(DarkWidth(png, ProbeAt(0, 100).py, ProbeAt(0, 0).px, ProbeAt(120, 0).px), 40.0 * kShotScale,
                1.5);
    EXPECT_NEAR(DarkHeight(png, ProbeAt(250, 0).px, ProbeAt(0, 170).py, ProbeAt(0, 230).py),
                10.0 * kShotScale, 1.0);
    // After the turn, a 10-pixel stroke scaled in neither direction keeps 10 window pixels across
    // the stretch's shorter axis (the horizontal line) and is stretched 4 times along the longer
    // one (the vertical line): 40 and 10 window pixels.
    EXPECT_NEAR(DarkWidth(png, ProbeAt(0, 270).py, ProbeAt(0, 0).px, ProbeAt(90, 0).px), 40.0, 1.5);
    EXPECT_NEAR(DarkHeight(png, ProbeAt(260, 0).px, ProbeAt(0, 270).py, ProbeAt(0, 300).py), 10.0, 1.0);
}

// A radial gradient's ramp runs from its centre (ratio 0) to the edge of the gradient square's
// inscribed circle (ratio 255): at distance d of a radius R the colour is the ramp at 255 d / R.
TEST(MovieRenderCorrectness, RadialGradientReachesItsLastStopAtTheRadius) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x80, 0x80, 0x80);
    // Radius 4000 twips (200 stage pixels... at scale 4000 / 16384), centred in a 9000-twip square.
    constexpr double kRadius = 4000.0;
    FillStyleRecord radial;
    radial.type = 0x12;
    radial.matrix.hasScale = true;
    radial.matrix.scaleX = radial.matrix.scaleY = kRadius / 16384.0;
    radial.matrix.translateX = radial.matrix.translateY = 4500;
    radial.stops = {{0, 0xFFFFFFFF}, {255, 0xFF000000}};
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 1, 0);
    Rect(shapes, records, 0, 0, 9000, 9000, 1);
    ShapeWriter::EndShape(records);
    tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 1, {radial}, {}, records, 9000));
    WritePlaceAt(tags, 1, 1, 0, 0);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    // The centre at stage (225, 225); probes along x and along a diagonal.
    for (double f : {0.2, 0.4, 0.6, 0.8, 0.95, 1.1}) {
        for (double angle : {0.0, 0.7853981633974483}) {
            SCOPED_TRACE("fraction " + std::to_string(f) + " angle " + std::to_string(angle));
            Probe p = ProbeAt(225.0 + f * kRadius / 20.0 * std::cos(angle),
                              225.0 + f * kRadius / 20.0 * std::sin(angle));
            const double d = std::hypot(p.sx - 225.0, p.sy - 225.0) * 20.0;
            const uint32_t want = Rgba(RampAt(0xFFFFFFFF, 0xFF000000, 255.0 * d / kRadius));
            EXPECT_LE(ChannelDistance(png.At(p.px, p.py), want), 3)
                << std::hex << "got " << png.At(p.px, p.py) << " want " << want;
        }
    }
}

// Reflect and repeat continue a radial gradient past its radius in rings (not a grid of copies of
// the swept square): at distance d the ramp position is d / R reflected (1 - |d / R mod 2 - 1|)
// or repeated (d / R mod 1). A focal gradient's position is the distance from the focal point
// over the distance from it to the circle along the same ray, solved here as a quadratic.
TEST(MovieRenderCorrectness, RadialGradientSpreadsInRings) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x80, 0x80, 0x80);
    // Three 3600-twip squares at stage x 0, 185 and 370, each with a gradient of radius 900
    // twips (45 stage pixels) at its centre: reflect, repeat, and focal (ratio 0.5) reflect.
    constexpr double kRadius = 900.0, kSide = 3600.0;
    struct Style {
        uint8_t type, spread;
        int16_t focal;
    };
    const Style styles[] = {{0x12, 1, 0}, {0x12, 2, 0}, {0x13, 1, 128}};
    const uint32_t from = 0xFF0000FFu, to = 0xFFFFFF00u; // blue to yellow
    for (uint16_t i = 0; i < 3; ++i) {
        FillStyleRecord radial;
        radial.type = styles[i].type;
        radial.spread = styles[i].spread;
        radial.focal = styles[i].focal;
        radial.matrix.hasScale = true;
        radial.matrix.scaleX = radial.matrix.scaleY = kRadius / 16384.0;
        radial.matrix.translateX = radial.matrix.translateY = int32_t(kSide / 2);
        radial.stops = {{0, from}, {255, to}};
        MovieWriter records;
        ShapeWriter shapes(TagCode::DefineShape3);
        shapes.BitCounts(records, 1, 0);
        Rect(shapes, records, 0, 0, int32_t(kSide), int32_t(kSide), 1);
        ShapeWriter::EndShape(records);
        tags.Tag(TagCode::DefineShape3,
                 ShapeTagBody(TagCode::DefineShape3, uint16_t(i + 1), {radial}, {}, records, int32_t(kSide)));
        WritePlaceAt(tags, uint16_t(i + 1), uint16_t(i + 1), int32_t(3700 * i), 0);
    }
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 3; ++i) {
        const double cx = 185.0 * i + kSide / 40.0, cy = kSide / 40.0, r = kRadius / 20.0;
        const double focal = styles[i].focal / 256.0;
        // Fractions of the radius away from the repeat's seams, along x and the diagonal.
        for (double f : {0.3, 0.7, 1.3, 1.6, 2.3, 2.6}) {
            for (double angle : {0.0, 0.7853981633974483, 2.356194490192345}) {
                const double px = cx + f * r * std::cos(angle), py = cy + f * r * std::sin(angle);
                if (std::fabs(px - cx) > kSide / 40.0 - 2.0 || std::fabs(py - cy) > kSide / 40.0 - 2.0)
                    continue;
                Probe p = ProbeAt(px, py);
                const double x = (p.sx - cx) / r, y = (p.sy - cy) / r;
                double t = std::hypot(x, y);
                if (focal != 0.0) {
                    // |F + (P - F) / t| = 1 for u = 1 / t: |D|^2 u^2 + 2 (F.D) u + |F|^2 - 1 = 0.
                    const double dx = x - focal, dy = y, dd = dx * dx + dy * dy, fd = focal * dx;
                    const double u = (-fd + std::sqrt(fd * fd + dd * (1.0 - focal * focal))) / dd;
                    t = 1.0 / u;
                }
                const double s = styles[i].spread == 1 ? 1.0 - std::fabs(std::fmod(t, 2.0) - 1.0)
                                                       : t - std::floor(t);
                if (styles[i].spread == 2 && (s < 0.05 || s > 0.95))
                    continue; // a pixel may straddle the seam
                SCOPED_TRACE("style " + std::to_string(i) + " fraction " + std::to_string(f) + " angle " +
                             std::to_string(angle));
                const uint32_t want = Rgba(RampAt(from, to, 255.0 * s));
                EXPECT_LE(ChannelDistance(png.At(p.px, p.py), want), 4)
                    << std::hex << "got " << png.At(p.px, p.py) << " want " << want;
            }
        }
    }
}

// Objects with a blend mode, a filter list or cacheAsBitmap are drawn: a multiplied red square
// over grey is (128 x 255 / 255, 0, 0); a blurred square keeps its colour in its middle; a cached
// square looks like a plain one.
TEST(MovieRenderCorrectness, BlendModesFiltersAndCachedObjectsAreDrawn) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x80, 0x80, 0x80);
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 1, 0);
    Rect(shapes, records, 0, 0, 2000, 2000, 1);
    ShapeWriter::EndShape(records);
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFFFF0000)}, {}, records));
    // Squares 100 stage pixels wide at stage x 20, 170 and 320, y 50.
    auto place = [&](uint16_t depth, int32_t x, auto&& extra) {
        PlaceSpec p;
        p.depth = depth;
        p.characterId = 1;
        MatrixRecord at;
        at.translateX = x;
        at.translateY = 1000;
        p.matrix = at;
        extra(p);
        WritePlaceObject3(tags, p);
    };
    place(1, 400, [](PlaceSpec& p) { p.blendMode = 3; }); // multiply
    place(2, 3400, [](PlaceSpec& p) { p.filterList = BlurFilterList(4.0, 4.0, 1); });
    place(3, 6400, [](PlaceSpec& p) { p.cacheAsBitmap = 1; });
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* name;
        double x;
        uint32_t want;
    };
    const Case cases[] = {
        {"multiply", 70.0, 0x800000FFu},
        {"blur", 220.0, 0xFF0000FFu},
        {"cacheAsBitmap", 370.0, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe p = ProbeAt(c.x, 100.0);
        EXPECT_LE(ChannelDistance(png.At(p.px, p.py), c.want), 2) << std::hex << png.At(p.px, p.py);
    }
    // The blur (4 pixels) spreads the square's left edge at stage x 170: one pixel outside it is
    // partly red, one pixel inside partly grey; the plain square has a sharp edge.
    for (double dx : {-1.0, 1.0}) {
        SCOPED_TRACE(dx);
        Probe p = ProbeAt(170.0 + dx, 100.0);
        const uint32_t green = (png.At(p.px, p.py) >> 16) & 0xFF;
        EXPECT_GT(green, 8u) << std::hex << png.At(p.px, p.py);
        EXPECT_LT(green, 120u) << std::hex << png.At(p.px, p.py);
    }
}

// A clip layer masks the depths above it: inside the mask the content shows, outside it the
// stage does, and the mask's own colour shows nowhere, also when the mask is a sprite drawn
// with cacheAsBitmap or a filter.
TEST(MovieRenderCorrectness, MaskSpritesClipAndAreNotDrawn) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x80, 0x80, 0x80);
    auto square = [&](uint16_t id, uint32_t colour, int32_t side) {
        MovieWriter records;
        ShapeWriter shapes(TagCode::DefineShape3);
        shapes.BitCounts(records, 1, 0);
        Rect(shapes, records, 0, 0, side, side, 1);
        ShapeWriter::EndShape(records);
        tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, id,
                                                     {FillStyleRecord::Solid(colour)}, {}, records, side));
    };
    square(1, 0xFF0000FF, 1000); // the mask: blue, 50 stage pixels
    square(2, 0xFFFF0000, 3000); // the content: red, 150 stage pixels
    // Mask sprites 3, 4 and 5 hold the blue square plainly, with cacheAsBitmap and with a blur.
    for (uint16_t id = 3; id <= 5; ++id) {
        MovieWriter inner;
        PlaceSpec child;
        child.depth = 1;
        child.characterId = 1;
        child.matrix = MatrixRecord();
        if (id == 4)
            child.cacheAsBitmap = 1;
        if (id == 5)
            child.filterList = BlurFilterList(4.0, 4.0, 1);
        WritePlaceObject3(inner, child);
        inner.ShowFrame().End();
        tags.DefineSprite(id, 1, inner);
    }
    // Three columns at stage x 20, 200 and 380, one per mask sprite; in the third the mask clip
    // itself is cached as well.
    for (int column = 0; column < 3; ++column) {
        const int32_t x = 400 + column * 3600;
        const uint16_t base = uint16_t(1 + column * 2);
        PlaceSpec mask;
        mask.depth = base;
        mask.characterId = uint16_t(3 + column);
        MatrixRecord at;
        at.translateX = x + 1000;
        at.translateY = 2000;
        mask.matrix = at;
        mask.clipDepth = uint16_t(base + 1);
        if (column == 2)
            mask.cacheAsBitmap = 1;
        WritePlaceObject3(tags, mask);
        WritePlaceAt(tags, uint16_t(base + 1), 2, x, 1000);
    }
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE("column " + std::to_string(column));
        const double left = 20.0 + column * 180.0;
        // The mask covers stage (left + 50 .. left + 100, 100 .. 150) of the content's
        // (left .. left + 150, 50 .. 200).
        const Probe inside = ProbeAt(left + 75.0, 125.0), outside = ProbeAt(left + 20.0, 70.0),
                    below = ProbeAt(left + 130.0, 180.0);
        EXPECT_LE(ChannelDistance(png.At(inside.px, inside.py), 0xFF0000FFu), 2)
            << std::hex << png.At(inside.px, inside.py);
        EXPECT_LE(ChannelDistance(png.At(outside.px, outside.py), 0x808080FFu), 2)
            << std::hex << png.At(outside.px, outside.py);
        EXPECT_LE(ChannelDistance(png.At(below.px, below.py), 0x808080FFu), 2)
            << std::hex << png.At(below.px, below.py);
    }
}

// Edges at a fraction of a pixel: an anti-aliased fill covers the edge pixel by the part of it
// inside the shape, and so does an anti-aliased clip layer with what it clips.
TEST(MovieRenderCorrectness, EdgesBetweenPixelCentres) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x80, 0x80, 0x80);
    auto rect = [&](uint16_t id, uint32_t colour, int32_t w, int32_t h) {
        MovieWriter records;
        ShapeWriter shapes(TagCode::DefineShape3);
        shapes.BitCounts(records, 1, 0);
        Rect(shapes, records, 0, 0, w, h, 1);
        ShapeWriter::EndShape(records);
        tags.Tag(TagCode::DefineShape3,
                 ShapeTagBody(TagCode::DefineShape3, id, {FillStyleRecord::Solid(colour)}, {}, records, w));
    };
    rect(1, 0xFFFF0000, 2000, 1000); // content, 100 x 50 stage pixels
    rect(2, 0xFF0000FF, 2000, 1000); // mask
    // A plain fill whose left edge is at twips 1730: window x 145 + 1730 x 0.09 = 300.7.
    WritePlaceAt(tags, 1, 1, 1730, 1000);
    // A clip layer with the same left edge over content that starts 10 pixels further left.
    PlaceSpec mask;
    mask.depth = 2;
    mask.characterId = 2;
    MatrixRecord at;
    at.translateX = 1730;
    at.translateY = 3000;
    mask.matrix = at;
    mask.clipDepth = 3;
    WritePlaceObject2(tags, mask);
    WritePlaceAt(tags, 3, 1, 1500, 3000);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    // Rows in the middle of each: stage y 75 and 175 (window 135, 315).
    const uint32_t fillRow = 135, clipRow = 315;
    // The fill: pixel 300 is 0.3 covered, so red = 128 + 0.3 x 127, green = 0.7 x 128.
    const uint32_t edge = png.At(300, fillRow);
    EXPECT_NEAR(double((edge >> 24) & 0xFF), 128.0 + 0.3 * 127.0, 12.0) << std::hex << edge;
    EXPECT_NEAR(double((edge >> 16) & 0xFF), 0.7 * 128.0, 12.0) << std::hex << edge;
    EXPECT_EQ(png.At(299, fillRow), 0x808080FFu);
    EXPECT_EQ(png.At(302, fillRow), 0xFF0000FFu);
    // The clip: the same 0.3 of pixel 300 shows the content, the pixels beside it wholly.
    const uint32_t clipEdge = png.At(300, clipRow);
    EXPECT_NEAR(double((clipEdge >> 24) & 0xFF), 128.0 + 0.3 * 127.0, 12.0) << std::hex << clipEdge;
    EXPECT_NEAR(double((clipEdge >> 16) & 0xFF), 0.7 * 128.0, 12.0) << std::hex << clipEdge;
    EXPECT_EQ(png.At(299, clipRow), 0x808080FFu) << std::hex << png.At(299, clipRow);
    EXPECT_EQ(png.At(302, clipRow), 0xFF0000FFu) << std::hex << png.At(302, clipRow);
}

// Edges through pixel centres: an anti-aliased fill covers a pixel its edge halves by half, a
// pixel its corner quarters by a quarter (the area of the pixel inside the shape), and a pixel
// at a corner's inside by three quarters. A stroke's edges cover their pixels by the part inside
// the stroke as well.
TEST(MovieRenderCorrectness, EdgesAndCornersThroughPixelCentres) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x80, 0x80, 0x80);
    {
        MovieWriter records;
        ShapeWriter shapes(TagCode::DefineShape3);
        shapes.BitCounts(records, 1, 0);
        Rect(shapes, records, 0, 0, 2000, 1000, 1);
        ShapeWriter::EndShape(records);
        tags.Tag(
            TagCode::DefineShape3,
            ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFFFF0000)}, {}, records, 2000));
        // A square with a square hole: the hole's corners point into the fill.
        MovieWriter ring;
        ShapeWriter ringShapes(TagCode::DefineShape3);
        ringShapes.BitCounts(ring, 1, 0);
        Rect(ringShapes, ring, 0, 0, 2700, 2700, 1);
        Rect(ringShapes, ring, 900, 900, 900, 900, 1);
        ShapeWriter::EndShape(ring);
        tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 2,
                                                     {FillStyleRecord::Solid(0xFFFF0000)}, {}, ring, 2700));
    }
    {
        // A square outline 100 twips (9 pixels) wide round a 2000-twip square.
        LineStyleRecord line;
        line.width = 100;
        line.colour = 0xFFFF0000;
        MovieWriter records;
        ShapeWriter shapes(TagCode::DefineShape4);
        shapes.BitCounts(records, 0, 1);
        ShapeWriter::StyleChange change{std::make_pair(0, 0), std::nullopt, std::nullopt, 1u};
        shapes.Change(records, change);
        ShapeWriter::Line(records, 2000, 0);
        ShapeWriter::Line(records, 0, 2000);
        ShapeWriter::Line(records, -2000, 0);
        ShapeWriter::Line(records, 0, -2000);
        ShapeWriter::EndShape(records);
        tags.Tag(TagCode::DefineShape4, ShapeTagBody(TagCode::DefineShape4, 3, {}, {line}, records, 2100));
    }
    // Window x = 145 + 0.09 t and y = 0.09 t: twips 1750 and 1150 fall on pixel centres 302.5
    // and 103.5, and every 900 twips (81 pixels) later ones.
    WritePlaceAt(tags, 1, 1, 1750, 1150);
    WritePlaceAt(tags, 2, 2, 1750, 3850); // window y 346.5
    // The outline's centre line at twips (4500, 1000): window (550, 90), moved a quarter pixel
    // right and down as strokes are; its edges 4.5 pixels either side, a quarter pixel past the
    // pixel centres.
    WritePlaceAt(tags, 3, 3, 4500, 1000);
    // A clip layer of the rectangle at twips (1750, 6600) (window x 302.5 to 482.5, y 594 to
    // 684) over the rectangle at (2500, 6400), which runs past the clip's right edge.
    PlaceSpec clip;
    clip.depth = 4;
    clip.characterId = 1;
    MatrixRecord clipAt;
    clipAt.translateX = 1750;
    clipAt.translateY = 6600;
    clip.matrix = clipAt;
    clip.clipDepth = 5;
    WritePlaceObject2(tags, clip);
    WritePlaceAt(tags, 5, 1, 2500, 6400);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* what;
        uint32_t x, y;
        double covered;
    } cases[] = {
        {"left edge", 302, 120, 0.5},
        {"top edge", 320, 103, 0.5},
        {"right edge", 482, 120, 0.5},  // twips 3750: 482.5
        {"bottom edge", 320, 193, 0.5}, // twips 2150: 193.5
        {"top left corner", 302, 103, 0.25},
        {"bottom right corner", 482, 193, 0.25},
        {"inside", 303, 104, 1.0},
        {"hole's corner", 383, 427, 0.75}, // twips (2650, 4750): window (383.5, 427.5)
        {"hole's edge", 400, 427, 0.5},
        {"inside the hole", 420, 450, 0.0},
        {"outline's outer edge", 545, 150, 0.25}, // 545.75
        {"outline's inner edge", 554, 150, 0.75}, // 554.75
        {"outline's top outer edge", 600, 85, 0.25},
        {"outline's middle", 550, 150, 1.0},
        {"clip's right edge", 482, 640, 0.5},
        {"clipped content", 400, 640, 1.0},
        {"clip's top edge", 400, 594, 1.0}, // 594 on a pixel boundary
        {"above the clip", 400, 593, 0.0},
        {"right of the clip", 484, 640, 0.0},
    };
    for (const Case& c : cases) {
        const uint32_t px = png.At(c.x, c.y);
        EXPECT_NEAR(double((px >> 24) & 0xFF), 128.0 + c.covered * 127.0, 6.0) << c.what << std::hex << " " << px;
        EXPECT_NEAR(double((px >> 16) & 0xFF), (1.0 - c.covered) * 128.0, 6.0) << c.what << std::hex << " " << px;
    }
}

namespace {

// The 2 x 2 picture of the bitmap tests, 0xRRGGBB by row: red, green / blue, white.
constexpr uint32_t kPicture[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};

// Channel `shift` of the picture sampled at image point (u, v) in pixels: the nearest pixel, or
// the bilinear mix of the four pixel centres around it; outside the picture a repeating fill
// wraps, a clipped one takes the edge pixel.
double PictureChannel(double u, double v, bool repeat, bool smooth, int shift) {
    auto at = [&](int x, int y) {
        if (repeat) {
            x = ((x % 2) + 2) % 2;
            y = ((y % 2) + 2) % 2;
        } else {
            x = std::clamp(x, 0, 1);
            y = std::clamp(y, 0, 1);
        }
        return double((kPicture[y][x] >> shift) & 0xFF);
    };
    if (!smooth)
        return at(int(std::floor(u)), int(std::floor(v)));
    const double x = u - 0.5, y = v - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

} // namespace

// Bitmap fills show their image: a 2 x 2 lossless picture stretched to 1000-twip pixels in
// four 2500-twip squares, one per fill kind (repeating or clipped, smoothed or not). Probes sit
// on the pixel centres, across the pixel seams and in the strip past the picture's edge, where
// a repeating fill starts the picture again and a clipped one keeps its edge pixels.
TEST(MovieRenderCorrectness, BitmapFillsShowTheirImage) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x80, 0x80, 0x80);
    std::vector<uint8_t> pixels;
    for (const auto& row : kPicture)
        for (uint32_t rgb : row)
            pixels.insert(pixels.end(), {0xFF, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
    tags.Tag(BitmapTagCode::DefineBitsLossless, LosslessTagBody(10, 5, 2, 2, ZlibCompress(pixels)));
    constexpr int32_t kCell = 1000, kSide = 2500, kGap = 250, kTop = 1000;
    const uint8_t kinds[4] = {0x40, 0x41, 0x42, 0x43};
    std::vector<FillStyleRecord> fills;
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 3, 0);
    for (int i = 0; i < 4; ++i) {
        FillStyleRecord f;
        f.type = kinds[i];
        f.bitmapId = 10;
        f.matrix.hasScale = true;
        f.matrix.scaleX = f.matrix.scaleY = kCell; // image pixels to twips
        f.matrix.translateX = i * (kSide + kGap);
        f.matrix.translateY = kTop;
        fills.push_back(f);
        Rect(shapes, records, i * (kSide + kGap), kTop, kSide, kSide, uint32_t(i + 1));
    }
    ShapeWriter::EndShape(records);
    tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 1, fills, {}, records, 11000));
    WritePlaceAt(tags, 1, 1, 0, 0);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    // Image coordinates of the probes (in picture pixels from the square's corner).
    const double spots[][2] = {{0.5, 0.5}, {1.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}, {1.0, 0.5},
                               {0.5, 1.0}, {2.2, 0.5}, {0.5, 2.3}, {2.3, 2.2}};
    for (int i = 0; i < 4; ++i) {
        const bool smooth = (kinds[i] & 2) == 0, repeat = (kinds[i] & 1) == 0;
        for (const auto& spot : spots) {
            const double x0 = i * (kSide + kGap);
            Probe p = ProbeAt((x0 + spot[0] * kCell) / 20.0, (kTop + spot[1] * kCell) / 20.0);
            const double u = (p.sx * 20.0 - x0) / kCell, v = (p.sy * 20.0 - kTop) / kCell;
            uint32_t want = 0xFF;
            for (int shift = 0; shift < 24; shift += 8)
                want |= uint32_t(std::lround(PictureChannel(u, v, repeat, smooth, shift))) << (shift + 8);
            SCOPED_TRACE("fill kind " + std::to_string(kinds[i]) + " at " + std::to_string(u) + ", " +
                         std::to_string(v));
            EXPECT_LE(ChannelDistance(png.At(p.px, p.py), want), 4)
                << std::hex << "got " << png.At(p.px, p.py) << " want " << want;
        }
    }
}

// A timeline button shows its up state: a red square (moved by its record's matrix) where the
// button is placed, while the blue square of its over and down states and the green one of its
// hit area are not drawn.
TEST(MovieRenderCorrectness, TimelineButtonShowsItsUpState) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x80, 0x80, 0x80);
    const uint32_t colours[3] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00};
    for (uint16_t id = 1; id <= 3; ++id) {
        MovieWriter records;
        ShapeWriter shapes(TagCode::DefineShape3);
        shapes.BitCounts(records, 1, 0);
        Rect(shapes, records, 0, 0, 2000, 2000, 1);
        ShapeWriter::EndShape(records);
        tags.Tag(TagCode::DefineShape3,
                 ShapeTagBody(TagCode::DefineShape3, id, {FillStyleRecord::Solid(colours[id - 1])}, {},
                              records, 2000));
    }
    ButtonRecordSpec up, overDown, hit;
    up.stateFlags = 0x01;
    up.characterId = 1;
    up.depth = 1;
    up.matrix.translateX = 1000; // the record's own offset: 50 stage pixels right
    overDown.stateFlags = 0x06;
    overDown.characterId = 2;
    overDown.depth = 2;
    overDown.matrix.translateX = 4000;
    hit.stateFlags = 0x08;
    hit.characterId = 3;
    hit.depth = 3;
    hit.matrix.translateX = 6000;
    DefineButton2(tags, 4, false, {up, overDown, hit});
    WritePlaceAt(tags, 1, 4, 2000, 2000);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    // The button at stage (100, 100): the up square spans stage x 150..250, y 100..200.
    const Probe inside = ProbeAt(200.0, 150.0), left = ProbeAt(125.0, 150.0);
    const Probe overArea = ProbeAt(350.0, 150.0), hitArea = ProbeAt(440.0, 150.0);
    EXPECT_EQ(png.At(inside.px, inside.py), 0xFF0000FFu) << std::hex << png.At(inside.px, inside.py);
    EXPECT_EQ(png.At(left.px, left.py), 0x808080FFu) << std::hex << png.At(left.px, left.py);
    EXPECT_EQ(png.At(overArea.px, overArea.py), 0x808080FFu) << std::hex << png.At(overArea.px, overArea.py);
    EXPECT_EQ(png.At(hitArea.px, hitArea.py), 0x808080FFu) << std::hex << png.At(hitArea.px, hitArea.py);
}

// Linear gradients past their square: pad keeps the end colours, reflect runs the ramp back and
// forth, repeat starts it again, all along the gradient's own x. Three bars, a 2000-twip ramp
// from black to white in a 7000-twip bar.
TEST(MovieRenderCorrectness, LinearGradientSpreadRepeatsAlongItsAxis) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.SetBackgroundColor(0x80, 0x80, 0x80);
    constexpr int32_t kRamp = 2000, kWidth = 7000;
    const uint8_t spreads[3] = {0, 1, 2}; // pad, reflect, repeat
    std::vector<FillStyleRecord> fills;
    MovieWriter records;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(records, 2, 0);
    for (int bar = 0; bar < 3; ++bar) {
        FillStyleRecord g = LinearAlongX(0, kRamp, bar * 1500 + 500, 0xFF000000, 0xFFFFFFFF);
        g.spread = spreads[bar];
        fills.push_back(g);
        Rect(shapes, records, 0, bar * 1500, kWidth, 1000, uint32_t(bar + 1));
    }
    ShapeWriter::EndShape(records);
    tags.Tag(TagCode::DefineShape3, ShapeTagBody(TagCode::DefineShape3, 1, fills, {}, records, kWidth));
    WritePlaceAt(tags, 1, 1, 1000, 1000);
    PngPixels png;
    PlayAndShoot(FinishMovie(tags), &png);
    ASSERT_FALSE(HasFatalFailure());
    for (int bar = 0; bar < 3; ++bar) {
        // Ramp positions away from the seams (0, 1, 2, 3).
        for (double r : {0.3, 0.7, 1.2, 1.6, 2.25, 2.8, 3.3}) {
            SCOPED_TRACE("spread " + std::to_string(spreads[bar]) + " at " + std::to_string(r));
            Probe p = ProbeAt(50.0 + r * kRamp / 20.0, 50.0 + bar * 75.0 + 25.0);
            const double u = (p.sx - 50.0) * 20.0 / kRamp;
            double t = std::clamp(u, 0.0, 1.0);
            if (spreads[bar] == 2)
                t = u - std::floor(u);
            else if (spreads[bar] == 1)
                t = 1.0 - std::fabs(std::fmod(u, 2.0) - 1.0);
            const uint32_t want = Rgba(RampAt(0xFF000000, 0xFFFFFFFF, 255.0 * t));
            EXPECT_LE(ChannelDistance(png.At(p.px, p.py), want), 3)
                << std::hex << "got " << png.At(p.px, p.py) << " want " << want;
        }
    }
}
