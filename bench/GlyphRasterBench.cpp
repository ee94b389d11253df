// Glyph coverage: our rasterizer against FreeType's FT_Outline_Render on the same DejaVu Sans
// outlines (500 glyphs of the most used Latin characters, unhinted) at 12, 24 and 48 px. Ours
// flattens the quadratics, sorts the cells and sweeps every row; FreeType renders into a cleared
// bitmap of the glyph's box. Coverage only: no cache, no texture upload.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/glyph/Rasterizer.h"
#include "render/math/GeometryFlatten.h"

namespace {

using namespace Rediduduv::Render;

// The path is fixed, so on a machine without this font the fixture stays not ok and both
// benchmarks report an error and skip.
constexpr const char* kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Segment {
    enum Kind : uint8_t { Move, Line, Conic } kind;
    float x, y, cx, cy; // pixels, y down
};

// The same shape is kept in two forms: FreeType renders the outline, while our rasterizer replays
// the segments. The outline's arrays are freed by ~Fixture and not by a destructor here, so a
// copied or moved Glyph shares them.
struct Glyph {
    FT_Outline outline; // copied, y up, 26.6
    std::vector<Segment> segments;
    int w, h;     // box in pixels
    float ox, oy; // shift that puts the box at (0, 0)
};

struct Fixture {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::vector<Glyph> glyphs[3];
    // Set at the end of the constructor, so an early return leaves it false.
    bool ok = false;

    Fixture() {
        // FreeType calls return 0 on success. The short circuit keeps FT_New_Face from running
        // without a library, and the destructor checks both handles for null.
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, kDejaVuFile, 0, &face)) {
            std::fprintf(stderr, "GlyphRasterBench: cannot open %s\n", kDejaVuFile);
            return;
        }
        // Most used first: lower case, capitals, digits and punctuation, then Latin-1 and
        // Latin Extended, until 500 glyphs.
        std::vector<FT_ULong> codes;
        for (const char* c = "etaoinshrdlcumwfgypbvkjxqz"; *c; ++c)
            codes.push_back(FT_ULong(*c));
        for (FT_ULong c = 'A'; c <= 'Z'; ++c)
            codes.push_back(c);
        // Letters are left out here because the two loops above have already added them.
        for (FT_ULong c = 0x21; c < 0x7F; ++c)
            if (!std::isalpha(int(c)))
                codes.push_back(c);
        // The list is much longer than 500 because characters the font lacks, and glyphs with no
        // points, are skipped below.
        for (FT_ULong c = 0xA1; codes.size() < 2000 && c < 0x2000; ++c)
            codes.push_back(c);
        const int sizes[3] = {12, 24, 48};
        for (int s = 0; s < 3; ++s) {
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(sizes[s]));
            for (FT_ULong code : codes) {
                if (glyphs[s].size() == 500)
                    break;
                FT_UInt index = FT_Get_Char_Index(face, code);
                // Index 0 is the font's missing-glyph entry. It is skipped so that the same
                // placeholder box does not fill the set.
                if (!index || FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
                    continue;
                FT_Outline& src = face->glyph->outline;
                if (src.n_points == 0)
                    continue;
                Glyph g;
                FT_BBox box;
                // The control box also encloses the off-curve points, so it can be larger than the
                // visible shape but not smaller.
                FT_Outline_Get_CBox(&src, &box);
                // The shift by 6 rounds 26.6 down to whole pixels. With xMin = -70 and xMax = 500
                // this gives 7 - (-2) + 2 = 11: ten columns touched and one spare.
                g.w = int((box.xMax >> 6) - (box.xMin >> 6) + 2);
                g.h = int((box.yMax >> 6) - (box.yMin >> 6) + 2);
                // The face's glyph slot is overwritten by the next FT_Load_Glyph, so the outline
                // needs storage of its own, made with the same point and contour counts that
                // FT_Outline_Copy requires.
                FT_Outline_New(lib, FT_UInt(src.n_points), src.n_contours, &g.outline);
                FT_Outline_Copy(&src, &g.outline);
                // Moves by whole pixels, which keeps the position within the pixel and so the
                // coverage: xMin = -70 is shifted by 128 and becomes 58.
                FT_Outline_Translate(&g.outline, -((box.xMin >> 6) << 6), -((box.yMin >> 6) << 6));
                g.ox = 0;
                g.oy = float(g.h);
                // Must follow the translation and the setting of oy, since the segments are
                // computed from both.
                Collect(g);
                glyphs[s].push_back(std::move(g));
            }
        }
        ok = glyphs[0].size() == 500 && glyphs[2].size() == 500;
    }
    ~Fixture() {
        // Outlines go first, then the face, then the library that all of them were made from.
        for (auto& set : glyphs)
            for (Glyph& g : set)
                FT_Outline_Done(lib, &g.outline);
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }

    static void Collect(Glyph& g) {
        // Each callback turns 26.6 units into pixels and flips y about oy: with oy = 11, y = 64
        // becomes 10. Returning 0 tells FreeType to go on with the next segment.
        FT_Outline_Funcs funcs = {
            [](const FT_Vector* to, void* u) {
                Glyph* gl = static_cast<Glyph*>(u);
                gl->segments.push_back({Segment::Move, float(to->x) / 64, gl->oy - float(to->y) / 64, 0, 0});
                return 0;
            },
            [](const FT_Vector* to, void* u) {
                Glyph* gl = static_cast<Glyph*>(u);
                gl->segments.push_back({Segment::Line, float(to->x) / 64, gl->oy - float(to->y) / 64, 0, 0});
                return 0;
            },
            [](const FT_Vector* c, const FT_Vector* to, void* u) {
                Glyph* gl = static_cast<Glyph*>(u);
                gl->segments.push_back({Segment::Conic, float(to->x) / 64, gl->oy - float(to->y) / 64,
                                        float(c->x) / 64, gl->oy - float(c->y) / 64});
                return 0;
            },
            [](const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* u) {
                // A cubic is reduced to a line to its end point. TrueType outlines hold only lines
                // and quadratics, so this font does not depend on it.
                Glyph* gl = static_cast<Glyph*>(u);
                gl->segments.push_back({Segment::Line, float(to->x) / 64, gl->oy - float(to->y) / 64, 0, 0});
                return 0;
            },
            0,
            0};
        FT_Outline_Decompose(&g.outline, &funcs, &g);
    }
};

Fixture& GetFixture() {
    // Built on the first call and shared by both benchmarks; they call it before their timed
    // loops, so loading the font is not measured.
    static Fixture f;
    return f;
}

void Ours(benchmark::State& state) {
    Fixture& f = GetFixture();
    if (!f.ok) {
        state.SkipWithError("DejaVu Sans not available");
        return;
    }
    const std::vector<Glyph>& set = f.glyphs[state.range(0)];
    Rasterizer r;
    ToleranceParams tol;
    tol.curveTolerance = 0.5f;
    tol.curveFlatness = 0.5f;
    std::vector<uint8_t> buffer(256 * 256);
    for (auto _ : state) {
        for (const Glyph& g : set) {
            r.Clear();
            bool open = false;
            for (const Segment& s : g.segments) {
                if (s.kind == Segment::Move) {
                    // A new contour starts with a Move, so the previous one is closed here; the
                    // last contour has no Move after it and is closed after the loop.
                    if (open)
                        r.ClosePath();
                    r.MoveTo(s.x, s.y);
                    open = true;
                } else if (s.kind == Segment::Line) {
                    r.LineTo(s.x, s.y);
                } else {
                    FlattenQuadraticCurve(r, tol, s.cx, s.cy, s.x, s.y);
                }
            }
            r.ClosePath();
            // Sorting has to come before the bounds and the sweep are used; when it returns false
            // the glyph is passed over.
            if (!r.SortCells())
                continue;
            // Both bounds are inclusive: columns 3 to 9 give a pitch of 7. Rows are packed at this
            // width, so just pitch times the row count has to be cleared.
            uint32_t pitch = uint32_t(r.GetMaxX() - r.GetMinX() + 1);
            std::memset(buffer.data(), 0, size_t(pitch) * r.GetRowCount());
            for (uint32_t y = 0; y < r.GetRowCount(); ++y)
                r.SweepScanline(y, buffer.data() + y * pitch, 1, 0);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    // Counts glyphs, so the reported rate is glyphs per second for either rasterizer.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void FreeType(benchmark::State& state) {
    Fixture& f = GetFixture();
    if (!f.ok) {
        state.SkipWithError("DejaVu Sans not available");
        return;
    }
    std::vector<Glyph>& set = f.glyphs[state.range(0)];
    std::vector<uint8_t> buffer(256 * 256);
    for (auto _ : state) {
        for (Glyph& g : set) {
            // Clearing is inside the timed loop, as it is in Ours, so both sides pay for it.
            std::memset(buffer.data(), 0, size_t(g.w * g.h));
            FT_Bitmap bmp = {};
            bmp.rows = unsigned(g.h);
            bmp.width = unsigned(g.w);
            // A positive pitch makes the first row in memory the top one, although the outline
            // itself has y up.
            bmp.pitch = g.w;
            bmp.buffer = buffer.data();
            bmp.num_grays = 256;
            bmp.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Raster_Params params = {};
            params.target = &bmp;
            params.source = &g.outline;
            params.flags = FT_RASTER_FLAG_AA;
            FT_Outline_Render(f.lib, &g.outline, &params);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

} // namespace

// Argument: 0 = 12 px, 1 = 24 px, 2 = 48 px.
BENCHMARK(Ours)->Arg(0)->Arg(1)->Arg(2);
// The same arguments as Ours, so results pair up by size.
BENCHMARK(FreeType)->Arg(0)->Arg(1)->Arg(2);

BENCHMARK_MAIN();
