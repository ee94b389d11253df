// "Hamburgefonts" from DejaVu Sans rasterised by our rasterizer and by FreeType from the same
// TTF outlines (unhinted) at 12, 24 and 48 px: coverage images must agree within a tolerance.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/glyph/Rasterizer.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

constexpr const char* kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Collects an FT outline (26.6, y up) as polygons in pixels, y down, shifted by (ox, oy); conics
// split evenly into 16 lines, every point kept to 1/64 px so both rasterizers get the same one.
struct Feeder {
    struct P {
        float x, y;
    };
    std::vector<std::vector<P>> contours;
    float ox, oy, lx = 0, ly = 0;
    void Add(float x, float y) {
        contours.back().push_back({std::round(x * 64) / 64, std::round(y * 64) / 64});
    }
    float X(const FT_Vector* v) const { return float(v->x) / 64.0f + ox; }
    float Y(const FT_Vector* v) const { return -float(v->y) / 64.0f + oy; }
};

int MoveTo(const FT_Vector* to, void* user) {
    Feeder* f = static_cast<Feeder*>(user);
    f->lx = f->X(to);
    f->ly = f->Y(to);
    f->contours.emplace_back();
    f->Add(f->lx, f->ly);
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    Feeder* f = static_cast<Feeder*>(user);
    f->lx = f->X(to);
    f->ly = f->Y(to);
    f->Add(f->lx, f->ly);
    return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    Feeder* f = static_cast<Feeder*>(user);
    float x0 = f->lx, y0 = f->ly, x1 = f->X(c), y1 = f->Y(c), x2 = f->X(to), y2 = f->Y(to);
    for (int i = 1; i <= 16; ++i) {
        float t = i / 16.0f, u = 1 - t;
        f->Add(u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2);
    }
    f->lx = x2;
    f->ly = y2;
    return 0;
}
int CubicTo(const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user) {
    return LineTo(to, user); // TrueType outlines have no cubics
}

struct Diff {
    int maxDiff = 0;
    double meanDiff = 0;
    int64_t inked = 0;
};

// Both renderings into a w x h canvas with the pen at (ox, oy).
Diff CompareGlyph(FT_Face face, Rasterizer& r, FT_ULong ch, int px) {
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)), 0);
    EXPECT_EQ(FT_Load_Char(face, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    const int w = px * 2, h = px * 2;
    const float ox = float(px) / 2, oy = float(px) * 1.5f;
    // FreeType's own rendering of the outline into a canvas at the same origin.
    std::vector<uint8_t> ft(size_t(w * h), 0);
    FT_Bitmap bmp;
    FT_Bitmap_Init(&bmp);
    bmp.rows = unsigned(h);
    bmp.width = unsigned(w);
    bmp.pitch = w; // row 0 is the top row
    bmp.buffer = ft.data();
    bmp.num_grays = 256;
    bmp.pixel_mode = FT_PIXEL_MODE_GRAY;
    Feeder feeder;
    feeder.ox = ox;
    feeder.oy = oy;
    FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    EXPECT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &feeder), 0);
    // The same polygons as a line-only outline for FreeType (26.6, y up in the canvas).
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const auto& c : feeder.contours) {
        for (const Feeder::P& p : c) {
            points.push_back({FT_Pos(std::lround(p.x * 64)), FT_Pos(std::lround((float(h) - p.y) * 64))});
            tags.push_back(FT_CURVE_TAG_ON);
        }
        ends.push_back(short(points.size() - 1));
    }
    FT_Outline poly = {};
    poly.n_contours = short(ends.size());
    poly.n_points = short(points.size());
    poly.points = points.data();
    poly.tags = tags.data();
    poly.contours = ends.data();
    poly.flags = FT_OUTLINE_NONE;
    EXPECT_EQ(FT_Outline_Get_Bitmap(face->glyph->library, &poly, &bmp), 0);

    r.Clear();
    for (const auto& c : feeder.contours) {
        r.MoveTo(c[0].x, c[0].y);
        for (size_t i = 1; i < c.size(); ++i)
            r.LineTo(c[i].x, c[i].y);
        r.ClosePath();
    }
    std::vector<uint8_t> ours(size_t(w * h), 0);
    if (r.SortCells()) {
        std::vector<uint8_t> row(size_t(r.GetMaxX() - r.GetMinX() + 1));
        for (uint32_t y = 0; y < r.GetRowCount(); ++y) {
            int cy = r.GetMinY() + int(y);
            std::fill(row.begin(), row.end(), 0);
            r.SweepScanline(y, row.data(), 1, 0);
            for (size_t x = 0; x < row.size(); ++x) {
                int cx = r.GetMinX() + int(x);
                if (cx >= 0 && cx < w && cy >= 0 && cy < h)
                    ours[size_t(cy * w + cx)] = row[x];
                else
                    EXPECT_EQ(row[x], 0) << "ink outside the canvas";
            }
        }
    }
    Diff d;
    int64_t sum = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        int diff = std::abs(int(ours[i]) - int(ft[i]));
        d.maxDiff = std::max(d.maxDiff, diff);
        if (ours[i] || ft[i]) {
            ++d.inked;
            sum += diff;
        }
    }
    d.meanDiff = d.inked ? double(sum) / double(d.inked) : 0.0;
    return d;
}

} // namespace

TEST(RasterizerFreeType, HamburgefontsMatchesFreeTypeCoverage) {
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, kDejaVuFile, 0, &face), 0) << kDejaVuFile;
    Rasterizer r;
    for (int px : {12, 24, 48}) {
        for (const char* c = "Hamburgefonts"; *c; ++c) {
            Diff d = CompareGlyph(face, r, FT_ULong(*c), px);
            // The same polygons: only the rasterizers' rounding may differ (ours floors
            // the swept area, so most edge pixels sit one below).
            EXPECT_LE(d.maxDiff, 2) << "'" << *c << "' at " << px << " px";
            EXPECT_LE(d.meanDiff, 1.25) << "'" << *c << "' at " << px << " px";
            EXPECT_GT(d.inked, px) << "'" << *c << "' drew nothing";
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}
