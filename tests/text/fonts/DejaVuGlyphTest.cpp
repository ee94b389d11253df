// The DejaVu Sans corpus movie: its DefineFont3 font found by name through a bound definition,
// and the outlines of "Hg&" tessellated by the shape renderer's tessellator, filled at 48 px and
// compared with FreeType's rendering of the same glyphs from the TTF file.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/d3d11/D3D1xDrawSupport.h"
#include "render/math/Matrix2x4.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/shape/SwfShapeData.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/MeshGenerator.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/font/FontManager.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

constexpr const char* kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kCanvas = 64;
constexpr float kPixelsPerEm = 48.0f;
constexpr float kOriginX = 8.0f, kOriginY = 48.0f; // the baseline's left end

// Triangles written by the tessellator, in shape space.
class TriangleOutput : public Render::VertexOutput {
public:
    bool Begin(uint32_t vc, uint32_t ic, const Render::Matrix2x4& m) override {
        matrix = m;
        xy.assign(size_t(vc) * 2, 0);
        indices.assign(ic, 0);
        return true;
    }
    void End() override {}
    void SetVertices(uint32_t, uint32_t first, const void* data, uint32_t count) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < count && first + i < xy.size() / 2; ++i, p += 12) {
            int16_t v[2];
            std::memcpy(v, p, 4);
            xy[(first + i) * 2] = v[0];
            xy[(first + i) * 2 + 1] = v[1];
        }
    }
    void SetIndices(uint32_t, uint32_t first, const uint16_t* data, uint32_t count) override {
        for (uint32_t i = 0; i < count && first + i < indices.size(); ++i)
            indices[first + i] = data[i];
    }
    Render::Matrix2x4 matrix;
    std::vector<int16_t> xy;
    std::vector<uint16_t> indices;
};

// Coverage 0..1 per pixel of the triangles (font units) placed at the origin, 8 x 8 samples.
std::vector<float> FillTriangles(const TriangleOutput& t) {
    std::vector<float> coverage(size_t(kCanvas) * kCanvas, 0.0f);
    const float s = kPixelsPerEm / 1024.0f;
    for (size_t i = 0; i + 2 < t.indices.size(); i += 3) {
        Render::PointF p[3];
        for (int k = 0; k < 3; ++k) {
            const size_t v = t.indices[i + size_t(k)];
            Render::PointF shape =
                t.matrix.Transform(Render::PointF(float(t.xy[v * 2]), float(t.xy[v * 2 + 1])));
            p[k] = Render::PointF(kOriginX + shape.x * s, kOriginY + shape.y * s);
        }
        const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (area == 0.0f)
            continue;
        const int x0 = std::max(0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        const int x1 = std::min(kCanvas - 1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        const int y0 = std::max(0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        const int y1 = std::min(kCanvas - 1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                int inside = 0;
                for (int sy = 0; sy < 8; ++sy) {
                    for (int sx = 0; sx < 8; ++sx) {
                        const float px = float(x) + (float(sx) + 0.5f) / 8.0f;
                        const float py = float(y) + (float(sy) + 0.5f) / 8.0f;
                        float w[3];
                        for (int k = 0; k < 3; ++k) {
                            const Render::PointF& a = p[k];
                            const Render::PointF& b = p[(k + 1) % 3];
                            w[k] = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) *
                                   (area > 0 ? 1.0f : -1.0f);
                        }
                        // Half-open edges: a sample on a shared edge counts once.
                        if (w[0] >= 0 && w[1] >= 0 && w[2] >= 0 && !(w[0] == 0 && w[1] == 0))
                            ++inside;
                    }
                }
                coverage[size_t(y) * kCanvas + size_t(x)] += float(inside) / 64.0f;
            }
        }
    }
    for (float& c : coverage)
        c = std::min(c, 1.0f);
    return coverage;
}

// FreeType's unhinted anti-aliased rendering of a character at the same size and origin.
std::vector<float> FreeTypeGlyph(FT_Face face, char c) {
    std::vector<float> coverage(size_t(kCanvas) * kCanvas, 0.0f);
    if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
        return coverage;
    const FT_GlyphSlot g = face->glyph;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
            const int x = int(kOriginX) + g->bitmap_left + int(col);
            const int y = int(kOriginY) - g->bitmap_top + int(row);
            if (x < 0 || y < 0 || x >= kCanvas || y >= kCanvas)
                continue;
            coverage[size_t(y) * kCanvas + size_t(x)] =
                float(g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col]) / 255.0f;
        }
    }
    return coverage;
}

// The glyph's outline with one solid white fill, as a shape the shape renderer takes.
Ptr<ShapePathBuilder> GlyphShape(Font* font, char c) {
    const int32_t glyph = font->GetGlyphIndex(uint16_t(c));
    SwfShapeDataNoStyles* outline = glyph >= 0 ? font->GetGlyphShape(glyph) : nullptr;
    if (!outline)
        return nullptr;
    Ptr<ShapePathBuilder> shape = AdoptRef(new ShapePathBuilder);
    shape->AddFillStyle(0xFFFFFFFF);
    ShapePathCursor cursor;
    float point[2], e[6];
    uint32_t styles[3];
    int32_t kind;
    while ((kind = outline->NextPath(&cursor, point, styles)) != ShapeData::kPathEnd) {
        if (kind == ShapeData::kPathNewStyles)
            continue;
        shape->BeginPath(1, 0, 0);
        shape->MoveTo(point[0], point[1]);
        int32_t edge;
        while ((edge = outline->NextEdge(&cursor, e)) != ShapeData::kEdgeEnd) {
            if (edge == ShapeData::kEdgeLine)
                shape->LineTo(e[0], e[1]);
            else
                shape->QuadTo(e[0], e[1], e[2], e[3]);
        }
        shape->EndPath();
    }
    shape->EndShape();
    return shape;
}

// Summed coverage difference and the pixels off by more than half, against the reference.
struct Comparison {
    double ink = 0.0, difference = 0.0;
    int farOff = 0;
};
Comparison Compare(const std::vector<float>& ours, const std::vector<float>& reference) {
    Comparison r;
    for (size_t i = 0; i < ours.size(); ++i) {
        r.ink += reference[i];
        r.difference += std::fabs(ours[i] - reference[i]);
        if (std::fabs(ours[i] - reference[i]) > 0.5f)
            ++r.farOff;
    }
    return r;
}

// Loads the corpus movie through a binding with the font readers installed.
class DejaVuLoad {
public:
    void Load() {
        InstallAllTagLoaders();
        InstallFontSupport();
        harness.AddState(MakePtr<ZlibSupport>().Get()); // the compiler compresses its movies
        std::ifstream in(std::string(RD_MOVIE_CORPUS_DIR) + "/fonts.swf", std::ios::binary);
        ASSERT_TRUE(in.good()) << "the fonts corpus movie is built with the tests";
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(harness.Begin(bytes, 0, "movies/fonts.swf"));
        def = AdoptRef(new MovieDefImpl(harness.def.Get(), harness.states->GetBindStates(), nullptr, 0,
                                        nullptr, nullptr, false, 0));
        bind = AdoptRef(new MovieBindProcess(harness.states.Get(), def.Get(), nullptr));
        harness.process->SetBindProcess(bind.Get());
        harness.process->Execute();
        manager = AdoptRef(new FontManager(nullptr, def.Get(), nullptr));
    }
    ~DejaVuLoad() { SetFontTagSupport(nullptr); }

    SavedTagLoaders saved;
    LoadHarness harness;
    Ptr<MovieDefImpl> def;
    Ptr<MovieBindProcess> bind;
    Ptr<FontManager> manager;
};

class DejaVuMovie : public ::testing::Test, public DejaVuLoad {
protected:
    void SetUp() override { Load(); }
};

// The same glyphs drawn through the HAL on the OpenGL-backed device into a 64 x 64 target.
class DejaVuDeviceDraw : public Render::D3D1x::Testing::D3D1xDrawFixture, public DejaVuLoad {
protected:
    void SetUp() override {
        D3D1xDrawFixture::SetUp();
        Load();
    }
    std::vector<Ptr<Render::ShapeMeshProviderImpl>> glyphProviders;
};

} // namespace

TEST_F(DejaVuMovie, FontIsFoundByNameWithItsGlyphsAndRanges) {
    Ptr<FontHandle> handle = AdoptRef(manager->FindFont("DejaVu Sans", 0, false, nullptr));
    ASSERT_NE(handle, nullptr);
    Font* font = handle->GetFont();
    EXPECT_STREQ(font->GetName(), "DejaVu Sans");
    // The embedded range "A-Za-z0-9&" (63 characters) and the three glyphs every TrueType font
    // begins with, which the compiler embeds under codes 0 to 2.
    EXPECT_EQ(font->GetGlyphCount(), 66u);
    String ranges;
    EXPECT_STREQ(font->GetCharRanges(&ranges).ToCStr(), "0x0-0x2, 0x26, 0x30-0x39, 0x41-0x5a, 0x61-0x7a");
    EXPECT_TRUE(font->HasLayout());
    // DejaVu Sans's ascent is 0.928 em; the movie gives it in 1024 units.
    EXPECT_NEAR(font->GetAscent(), 0.928f * 1024.0f, 2.0f);
}

TEST_F(DejaVuMovie, OutlinesMatchFreeTypeWithinTheCoverageTolerance) {
    Ptr<FontHandle> handle = AdoptRef(manager->FindFont("DejaVu Sans", 0, false, nullptr));
    ASSERT_NE(handle, nullptr);
    Font* font = handle->GetFont();
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kDejaVuFile, 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(kPixelsPerEm)), 0);
    for (char c : std::string("Hg&")) {
        Ptr<ShapePathBuilder> shape = GlyphShape(font, c);
        ASSERT_NE(shape, nullptr) << c;
        Ptr<Render::ShapeMeshProviderImpl> provider =
            AdoptRef(new Render::ShapeMeshProviderImpl(shape.Get(), nullptr));
        ASSERT_GE(provider->GetLayerCount(), 1u) << c;
        Render::MeshGenerator generator;
        TriangleOutput triangles;
        const float s = kPixelsPerEm / 1024.0f;
        ASSERT_TRUE(provider->TessellateLayer(&generator, Render::ToleranceParams(), 0,
                                              Render::Matrix2x4::Scaling(s, s), 0.0f, &triangles, 0))
            << c;
        const Comparison r = Compare(FillTriangles(triangles), FreeTypeGlyph(face, c));
        // The tolerance: the summed coverage difference stays under 5% of the glyph's ink, and no
        // more than 2 pixels differ by more than half a pixel's coverage.
        ASSERT_GT(r.ink, 100.0) << c;
        EXPECT_LT(r.difference, 0.05 * r.ink) << c << ": difference " << r.difference << " of ink " << r.ink;
        EXPECT_LE(r.farOff, 2) << c;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(DejaVuDeviceDraw, GlyphsDrawnThroughTheDeviceMatchFreeType) {
    Ptr<FontHandle> handle = AdoptRef(manager->FindFont("DejaVu Sans", 0, false, nullptr));
    ASSERT_NE(handle, nullptr);
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kDejaVuFile, 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(kPixelsPerEm)), 0);
    const float s = kPixelsPerEm / 1024.0f;
    const Render::Matrix2x4 placement = Render::Matrix2x4::FromAffine(s, 0, kOriginX, 0, s, kOriginY);
    for (char c : std::string("Hg&")) {
        Ptr<ShapePathBuilder> shape = GlyphShape(handle->GetFont(), c);
        ASSERT_NE(shape, nullptr) << c;
        glyphProviders.push_back(AdoptRef(new Render::ShapeMeshProviderImpl(shape.Get(), nullptr)));
        Begin(0xFF000000u);
        Ptr<Render::Mesh> mesh = AdoptRef(new Render::Mesh(glyphProviders.back().Get(), placement, 0.0f, 0));
        meshes.push_back(mesh);
        Render::Primitive* p = NewPrimitive(SolidFill(0xFFFFFFFFu));
        Add(p, mesh.Get(), Handle(placement));
        Draw(p);
        End();
        const std::vector<uint32_t> pixels = ReadPixels();
        ASSERT_EQ(pixels.size(), size_t(kCanvas) * kCanvas);
        std::vector<float> drawn(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            drawn[i] = float(pixels[i] >> 24) / 255.0f; // red
        const Comparison r = Compare(drawn, FreeTypeGlyph(face, c));
        // The device samples pixel centres where the reference anti-aliases every edge (the edge
        // pixels of a stem differ by up to a half): the summed difference stays under 20% of the
        // ink, and pixels off by more than a half stay under 3% of it. A glyph one pixel off its
        // place, or scaled wrongly, fails both by far.
        ASSERT_GT(r.ink, 100.0) << c;
        EXPECT_LT(r.difference, 0.20 * r.ink) << c << ": difference " << r.difference << " of ink " << r.ink;
        EXPECT_LT(r.farOff, int(0.03 * r.ink)) << c << ": " << r.farOff;
        RecordProperty(std::string("device_difference_") + c, std::to_string(r.difference / r.ink));
        RecordProperty(std::string("device_far_") + c, std::to_string(r.farOff));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
