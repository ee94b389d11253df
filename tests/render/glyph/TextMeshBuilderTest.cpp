// The text mesh builder over a glyph cache with memory textures: glyphs placed from cached
// images, boxes for glyphs without outlines, layers cut at 16,382 quads, quads written in batches
// of 64 and clipped with their texture, pixel snapping only for axis-aligned text, rebuild bands,
// and the tessellated layers (ring borders, highlight colours, dotted underlines). Expected values
// are worked by hand from the layout and the cache's sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "render/glyph/GlyphCache.h"
#include "render/glyph/TextLayout.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/shape/SwfShapeData.h"
#include "support/fakes/FakeFont.h"
#include "support/render/RecordingHAL.h"
#include "support/writer/MovieWriterShapes.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using Rediduduv::Test::BoxFont;

namespace {

// Stands in for a graphics backend: the glyph cache gets its textures from memory, so its packing
// and images can be tested without a device.
class CacheHAL : public Test::RecordingHAL {
public:
    // Adopt takes over the reference that new creates, so the manager is freed with the HAL and
    // needs no Release here.
    CacheHAL() { textures.Adopt(new MemoryTextureManager); }
    TextureManager* GetTextureManager() override { return textures.Get(); }
    Ptr<MemoryTextureManager> textures;
};

// Brings up a HAL and a glyph cache on it for one test. The order matters in both directions: the
// parameters are set before InitHAL, the cache is initialized on a running HAL, and it is torn
// down before the HAL shuts down.
struct CacheFixture {
    explicit CacheFixture(GlyphCacheParams params = GlyphCacheParams()) {
        hal.SetGlyphCacheParams(params);
        EXPECT_TRUE(hal.InitHAL(HALInitParams()));
        cache = AdoptRef(new GlyphCache);
        cache->Initialize(&hal, hal.GetPrimitiveFillManager());
    }
    ~CacheFixture() {
        // The cache lets go of its textures while the HAL and its texture manager still exist;
        // shutting the HAL down first would leave it releasing into a closed backend.
        cache->ReleaseAll();
        cache.Clear();
        hal.ShutdownHAL();
    }
    CacheHAL hal;
    Ptr<GlyphCache> cache;
};

// BoxFont's box (0, -800)-(512, 0) as an outline, or none.
class OutlineFont : public BoxFont {
public:
    // Without outlines shape_ stays null, so GetGlyphShape returns null for every glyph and the
    // builder has to use its fallback box. With outlines one closed rectangle serves all glyphs.
    explicit OutlineFont(bool outlines = true, uint32_t flags = 0) : BoxFont("Outline", flags) {
        if (!outlines)
            return;
        Test::MovieWriter w;
        Test::ShapeWriter records(Test::TagCode::DefineShape);
        records.BitCounts(w, 1, 0);
        records.Change(w, {std::make_pair(0, -800), std::nullopt, 1u, std::nullopt});
        // The edges are relative moves: from (0, -800) to (512, -800), (512, 0), (0, 0) and back
        // to the start. Negative y is above the baseline.
        Test::ShapeWriter::Line(w, 512, 0);
        Test::ShapeWriter::Line(w, 0, 800);
        Test::ShapeWriter::Line(w, -512, 0);
        Test::ShapeWriter::Line(w, 0, -800);
        Test::ShapeWriter::EndShape(w);
        bytes_ = w.GetBytes();
        shape_ = AdoptRef(new RIr::SwfShapeDataNoStyles);
        // The pointer refers to bytes_, which is not changed after this and, being declared before
        // shape_, is destroyed after it. Keep that member order.
        shape_->SetPathData(bytes_.data(), uint32_t(bytes_.size()));
    }
    RIr::SwfShapeDataNoStyles* GetGlyphShape(int32_t glyph) const override {
        // Every non-negative index has the same outline, so different character codes give
        // separate cache keys with images of equal size.
        return glyph < 0 ? nullptr : shape_.Get();
    }
    float GetGlyphWidth(int32_t glyph) const override { return glyph < 0 ? 0.0f : width; }
    // Public so that a test can report a width other than the outline's 512 units; the
    // supersampling test does so to steer the choice of slot.
    float width = 512.0f;

private:
    std::vector<uint8_t> bytes_;
    Ptr<RIr::SwfShapeDataNoStyles> shape_;
};

// Twips to pixels.
const Matrix2x4 kPixels = Matrix2x4::Scaling(0.05f, 0.05f);

// Takes over the reference returned by Create. The caller must keep the result while a builder
// reads the layout.
Ptr<TextLayout> Layout(const TextLayout::Builder& b) {
    return AdoptRef(TextLayout::Create(b));
}

// Keeps what a layer writes, vertices as raw bytes.
class RecordingOutput : public VertexOutput {
public:
    bool Begin(uint32_t vertexCount, uint32_t indexCount, const Matrix2x4& m) override {
        // A refusal leaves the counts and the matrix untouched, so a test can tell that nothing
        // was taken.
        if (refuse)
            return false;
        vertices = vertexCount, indices = indexCount, matrix = m;
        return true;
    }
    void End() override { ended = true; }
    // Appends the data in the order of the calls, whatever first says; first is only recorded, so
    // a test that cares about placement checks firstVertices. The stride must be set before the
    // layer is written.
    void SetVertices(uint32_t, uint32_t first, const void* data, uint32_t count) override {
        vertexCalls.push_back(count);
        firstVertices.push_back(first);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size_t(count) * stride);
    }
    void SetIndices(uint32_t, uint32_t first, const uint16_t* data, uint32_t count) override {
        indexCalls.push_back(count);
        // Index batches have to follow each other without gap or overlap, as they are appended to
        // one list that TriangleArea reads in threes.
        EXPECT_EQ(first, indexList.size());
        indexList.insert(indexList.end(), data, data + count);
    }
    // Tessellated (12-byte) vertices through the vertex matrix.
    PointF Fitted(size_t i) const {
        // The position is two 16-bit integers in the first 4 bytes, with the colour in the next 4.
        // This reads only the 12-byte vertices, not the 20-byte quads. Copying with memcpy avoids
        // any demand on the alignment of the byte buffer.
        int16_t xy[2];
        std::memcpy(xy, &bytes[i * 12], 4);
        return matrix.Transform(PointF(float(xy[0]), float(xy[1])));
    }
    uint32_t FittedColour(size_t i) const {
        uint32_t c;
        std::memcpy(&c, &bytes[i * 12 + 4], 4);
        return c;
    }
    // Twice the signed area of every triangle, summed as absolute values, in pixels.
    double TriangleArea() const {
        double sum = 0;
        // Written as t + 2 < size so that an empty list, whose size is an unsigned zero, runs no
        // pass instead of wrapping around.
        for (size_t t = 0; t + 2 < indexList.size(); t += 3) {
            const PointF a = Fitted(indexList[t]), b = Fitted(indexList[t + 1]), c = Fitted(indexList[t + 2]);
            // The cross product is twice a triangle's area, hence the half. The absolute value
            // makes the winding irrelevant, and triangles that overlap are counted twice, so the
            // sum also shows shapes drawn over each other.
            sum += std::fabs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y)) * 0.5;
        }
        return sum;
    }

    // Bytes per vertex: 12 for tessellated shapes, 20 for textured glyph quads.
    size_t stride = 12;
    bool refuse = false;
    bool ended = false;
    uint32_t vertices = 0, indices = 0;
    Matrix2x4 matrix;
    // One entry for each call, so that the tests can see how the output was cut into batches.
    std::vector<uint32_t> vertexCalls, indexCalls, firstVertices;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> indexList;
};

std::vector<uint32_t> LayerKinds(const TextMeshBuilder& b) {
    std::vector<uint32_t> kinds;
    // GetLayerCount cannot be called on a const builder. The cast is valid here because the
    // builders passed in are themselves not const.
    for (uint32_t i = 0; i < const_cast<TextMeshBuilder&>(b).GetLayerCount(); ++i)
        kinds.push_back(b.GetLayer(i).kind);
    return kinds;
}

} // namespace

// The first part checks where one quad lies, the second how many quads fit a layer. Record
// coordinates are in layout units, twips, and not in pixels.
TEST(TextMeshBuilder, CachedGlyphQuadsSitOnTheGlyphBoxAndLayersSplitAt16382) {
    CacheFixture f;
    Ptr<OutlineFont> font = AdoptRef(new OutlineFont);
    {
        // One 20 px glyph at (100, 200) px: the 512 x 800 unit box is 10 x 15.625 px.
        TextLayout::Builder b;
        // 400 twips are 20 px. With 1024 font units to the em, 512 units become 200 twips and 800
        // units 312.5 twips, the sizes used in the bounds below.
        b.SetFont(font.Get(), 400.0f);
        b.SetColor(0xFF102030u);
        b.SetPosition(2000.0f, 4000.0f);
        b.AddGlyph(65, 200.0f, false, false, false);
        Ptr<TextLayout> layout = Layout(b);
        TextMeshBuilder builder(f.cache.Get());
        ASSERT_TRUE(builder.BuildLayers(&f.hal, *layout, kPixels, 0));
        ASSERT_EQ(LayerKinds(builder), std::vector<uint32_t>{TextMeshBuilder::kKindRasterGlyph});
        const TextMeshRecord& r = builder.GetRecord(0);
        EXPECT_EQ(r.colour, 0xFF102030u);
        EXPECT_EQ(r.fill.Get(), f.cache->GetFill(4, 0));
        // The image's texels (border excluded) lie on whole pixels around the box.
        EXPECT_LE(r.x1, 2000.0f);
        EXPECT_GE(r.x2, 2000.0f + 200.0f);
        EXPECT_LE(r.y1, 4000.0f - 312.5f);
        EXPECT_GE(r.y2, 4000.0f);
        // The image may exceed the box by 2 pixels, or 40 twips, on each side.
        EXPECT_LE(r.x2 - r.x1, 200.0f + 2 * 20.0f * 2);
        // The height is allowed one more pixel than the width, as 15.625 px does not fill whole
        // pixels.
        EXPECT_LE(r.y2 - r.y1, 312.5f + 2 * 20.0f * 2 + 20.0f);
        EXPECT_EQ(builder.GetSlotCount(), 1u);
    }
    {
        // 20,000 glyphs from one texture: two layers of 16,382 and 3,618 quads.
        TextLayout::Builder b;
        b.SetFont(font.Get(), 240.0f);
        b.SetPosition(0.0f, 300.0f);
        // Three codes in turn, so the 20,000 records share a few cached images and the split comes
        // from the quad limit, not from a change of texture.
        for (int i = 0; i < 20000; ++i)
            b.AddGlyph(uint16_t(65 + i % 3), 1.0f, false, false, false);
        Ptr<TextLayout> layout = Layout(b);
        TextMeshBuilder builder(f.cache.Get());
        builder.BuildLayers(&f.hal, *layout, kPixels, 0);
        ASSERT_EQ(builder.GetLayerCount(), 2u);
        // 16,382 quads have 65,528 vertices, which 16-bit indices can still address.
        EXPECT_EQ(builder.GetLayer(0).count, 16382u);
        EXPECT_EQ(builder.GetLayer(1).count, 3618u);
        // first counts through all records of the builder, so record 16382 opens the second layer.
        // As 16382 % 3 is 2, its glyph is 67.
        EXPECT_EQ(builder.GetLayer(1).first, 16382u);
        // Records keep the order they were made in within a layer.
        EXPECT_EQ(builder.GetRecord(16382).rect->key.glyph, 65 + 16382 % 3);
        RecordingOutput out;
        // Position, colour and texture coordinates: five 4-byte values.
        out.stride = 20;
        ASSERT_TRUE(builder.TessellateLayer(&f.hal, 0, &out, 0));
        EXPECT_EQ(out.vertices, 16382u * 4);
        EXPECT_EQ(*std::max_element(out.indexList.begin(), out.indexList.end()), 16382 * 4 - 1);
    }
}

TEST(TextMeshBuilder, QuadsGoOutInBatchesOf64WithTheTextureRectangleInsideTheBorder) {
    CacheFixture f;
    Ptr<OutlineFont> font = AdoptRef(new OutlineFont);
    TextLayout::Builder b;
    b.SetFont(font.Get(), 240.0f);
    b.SetColor(0xFFAABBCCu);
    b.SetPosition(0.0f, 300.0f);
    // One glyph more than a full batch, so the remainder is written too: 64 quads give 256
    // vertices and 384 indices, the last one 4 and 6.
    for (int i = 0; i < 65; ++i)
        b.AddGlyph(65, 240.0f, false, false, false);
    Ptr<TextLayout> layout = Layout(b);
    TextMeshBuilder builder(f.cache.Get());
    builder.BuildLayers(&f.hal, *layout, kPixels, 0);
    ASSERT_EQ(builder.GetLayerCount(), 1u);
    RecordingOutput out;
    out.stride = 20;
    ASSERT_TRUE(builder.TessellateLayer(&f.hal, 0, &out, 0));
    EXPECT_EQ(out.vertices, 260u);
    EXPECT_EQ(out.indices, 390u);
    EXPECT_EQ(out.vertexCalls, (std::vector<uint32_t>{256, 4}));
    EXPECT_EQ(out.firstVertices, (std::vector<uint32_t>{0, 256}));
    EXPECT_EQ(out.indexCalls, (std::vector<uint32_t>{384, 6}));
    EXPECT_TRUE(out.ended);
    // The last quad: corners in order, indices 0 1 2 2 3 0 from its first vertex.
    EXPECT_EQ(std::vector<uint16_t>(out.indexList.end() - 6, out.indexList.end()),
              (std::vector<uint16_t>{256, 257, 258, 258, 259, 256}));
    const GlyphRect* rect = builder.GetRecord(64).rect;
    // Mirrors the 20-byte quad vertex. All its members are 4 bytes wide, so there is no padding
    // and the four corners can be copied in one go.
    struct V {
        float x, y;
        uint32_t c;
        float u, v;
    };
    V v[4];
    std::memcpy(v, &out.bytes[256 * 20], sizeof(v));
    // The size of one texel in texture coordinates.
    const float du = 1.0f / float(f.cache->GetTextureWidth()), dv = 1.0f / float(f.cache->GetTextureHeight());
    // The cached rectangle includes a border of one texel on every side. The quad starts one texel
    // in and spans w - 2 by h - 2 texels, so the border is not part of the drawn rectangle.
    EXPECT_FLOAT_EQ(v[0].u, (rect->x + 1) * du);
    EXPECT_FLOAT_EQ(v[0].v, (rect->y + 1) * dv);
    EXPECT_FLOAT_EQ(v[2].u, (rect->x + 1) * du + (rect->w - 2) * du);
    EXPECT_FLOAT_EQ(v[2].v, (rect->y + 1) * dv + (rect->h - 2) * dv);
    EXPECT_EQ(v[1].c, 0xFFAABBCCu);
    // Corners run top left, top right, bottom right, bottom left: corner 1 has the right edge and
    // corner 3 the bottom one.
    EXPECT_EQ(v[1].x, builder.GetRecord(64).x2);
    EXPECT_EQ(v[3].y, builder.GetRecord(64).y2);
    // A refused output stops the layer.
    RecordingOutput refused;
    refused.refuse = true;
    EXPECT_FALSE(builder.TessellateLayer(&f.hal, 0, &refused, 0));
    EXPECT_TRUE(refused.bytes.empty());
}

TEST(TextMeshBuilder, AGlyphWithoutOutlineIsABoxOfTheTextColourAndCastsNoShadow) {
    CacheFixture f;
    Ptr<OutlineFont> font = AdoptRef(new OutlineFont(false));
    TextLayout::Builder b;
    // A shadow is asked for, yet the single highlight layer expected below shows that a box
    // produces none.
    b.params.shadowColor = 0xFF000000u;
    b.SetFont(font.Get(), 400.0f); // e = 20 px
    b.SetColor(0xFF00FF00u);
    b.SetPosition(1000.0f, 2000.0f);
    b.AddGlyph(65, 200.0f, false, false, false);
    Ptr<TextLayout> layout = Layout(b);
    TextMeshBuilder builder(f.cache.Get());
    builder.BuildLayers(&f.hal, *layout, kPixels, 0);
    ASSERT_EQ(LayerKinds(builder), std::vector<uint32_t>{TextMeshBuilder::kKindHighlight});
    const TextMeshRecord& r = builder.GetRecord(0);
    // 0.25 e wide, 0.5 e high, ending 0.125 e above the baseline (e = 400 twips).
    EXPECT_FLOAT_EQ(r.x1, 1000.0f + 50.0f);
    // With e at 400 twips the box is 100 wide, from 1050 to 1150, which leaves 50 twips on both
    // sides of the 200 twip advance.
    EXPECT_FLOAT_EQ(r.x2, 1000.0f + 150.0f);
    // The baseline is at 2000; the box ends 50 twips above it and is 200 high, so it runs from
    // 1750 to 1950.
    EXPECT_FLOAT_EQ(r.y1, 2000.0f - 250.0f);
    EXPECT_FLOAT_EQ(r.y2, 2000.0f - 50.0f);
    EXPECT_EQ(r.colour, 0xFF00FF00u);
}

TEST(TextMeshBuilder, LinesSnapOnlyForAxisAlignedText) {
    CacheFixture f;
    Ptr<OutlineFont> font = AdoptRef(new OutlineFont(false));
    struct Case {
        const char* name;
        Matrix2x4 m;
        bool snaps;
    };
    // Sine and cosine of 45 degrees times the twip scale: the size stays that of the other cases
    // and only the axes turn.
    const float c45 = 0.05f * std::sqrt(0.5f);
    const Case cases[] = {
        {"scale", kPixels, true},
        {"half turn", Matrix2x4::FromAffine(-0.05f, 0.0f, 300.0f, 0.0f, -0.05f, 300.0f), true},
        {"eighth turn", Matrix2x4::FromAffine(c45, -c45, 0.0f, c45, c45, 0.0f), false},
    };
    for (const Case& c : cases) {
        // The baseline at 10.35 px; with snapping it lands on 10 px.
        TextLayout::Builder b;
        // Bit 1 asks for pixel snapping; the matrix then decides whether it takes effect.
        b.params.textFlags = 1;
        b.SetFont(font.Get(), 400.0f);
        b.SetPosition(0.0f, 207.0f);
        b.AddGlyph(65, 200.0f, false, false, false);
        Ptr<TextLayout> layout = Layout(b);
        TextMeshBuilder builder(f.cache.Get());
        builder.BuildLayers(&f.hal, *layout, c.m, 0);
        ASSERT_EQ(builder.GetRecordCount(), 1u) << c.name;
        // The fallback box ends 0.125 e, here 50 twips, above the baseline, so adding 50 recovers
        // the baseline the builder used.
        const float baseline = builder.GetRecord(0).y2 + 50.0f;
        // Snapping is judged on the screen, not in twips. The half turn would put the unsnapped
        // baseline at 300 - 10.35 = 289.65 px, so a whole number there can only come from
        // snapping.
        const float screenY = c.m.Transform(PointF(0.0f, baseline)).y;
        if (c.snaps)
            EXPECT_NEAR(screenY, std::floor(screenY + 0.5f), 1e-3f) << c.name;
        else
            EXPECT_FLOAT_EQ(baseline, 207.0f) << c.name;
    }
}

TEST(TextMeshBuilder, ScaleAndRebuildBands) {
    EXPECT_FLOAT_EQ(TextMeshBuilder::CalcTextScale(kPixels), 0.05f);
    // A quarter turn that doubles the size: neither the rotation nor the translation changes the
    // scale.
    EXPECT_FLOAT_EQ(TextMeshBuilder::CalcTextScale(Matrix2x4::FromAffine(0.0f, -2.0f, 5.0f, 2.0f, 0.0f, 1.0f)), 2.0f);
    // A shear keeps the height of the unit square.
    EXPECT_FLOAT_EQ(TextMeshBuilder::CalcTextScale(Matrix2x4::FromAffine(1.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f)), 1.0f);
    // The scale is held between 1e-8 and 10, so a collapsed matrix still gives a positive value.
    EXPECT_FLOAT_EQ(TextMeshBuilder::CalcTextScale(Matrix2x4::Scaling(100.0f, 100.0f)), 10.0f);
    EXPECT_FLOAT_EQ(TextMeshBuilder::CalcTextScale(Matrix2x4::Scaling(0.0f, 0.0f)), 1e-8f);

    // The layout has no glyphs, so neither a cache nor a HAL is needed; the build only sets the
    // scale of 1 that later matrices are compared with.
    TextMeshBuilder builder(nullptr);
    TextLayout::Builder b;
    Ptr<TextLayout> layout = Layout(b);
    builder.BuildLayers(nullptr, *layout, Matrix2x4::Identity, 0);
    const Matrix2x4 smaller = Matrix2x4::Scaling(0.9f, 0.9f);
    // The second argument selects the band. With 1 it is narrow: 0.9 forces a rebuild and 1.005
    // does not. With 0 it is wider: 0.9 is tolerated, while 0.8 and 1.2 are not.
    EXPECT_TRUE(builder.NeedsRebuild(smaller, 1));
    EXPECT_FALSE(builder.NeedsRebuild(smaller, 0));
    EXPECT_TRUE(builder.NeedsRebuild(Matrix2x4::Scaling(0.8f, 0.8f), 0));
    EXPECT_FALSE(builder.NeedsRebuild(Matrix2x4::Scaling(1.005f, 1.005f), 1));
    EXPECT_TRUE(builder.NeedsRebuild(Matrix2x4::Scaling(1.2f, 1.2f), 0));
}

TEST(TextMeshBuilder, ClippedQuadsKeepTheirVisibleTexture) {
    TextMeshBuilder builder(nullptr);
    TextLayout::Builder b;
    b.clip = RectF(0.0f, 0.0f, 100.0f, 100.0f);
    Ptr<TextLayout> layout = Layout(b);
    builder.BuildLayers(nullptr, *layout, Matrix2x4::Identity, 0);
    ASSERT_TRUE(builder.GetFlags() & TextMeshBuilder::kFlagClip);
    // Half of the quad is visible in each direction: 20 of 40 units across and 10 of 20 down. The
    // texture range is cut in the same proportion, so u ends at 0.2 + 0.4 / 2 = 0.4 and v at 0.4 +
    // 0.4 / 2 = 0.6.
    RectF q(80.0f, 90.0f, 120.0f, 110.0f), uv(0.2f, 0.4f, 0.6f, 0.8f);
    EXPECT_TRUE(builder.ClipQuad(&q, &uv));
    EXPECT_EQ(q, RectF(80.0f, 90.0f, 100.0f, 100.0f));
    EXPECT_FLOAT_EQ(uv.x1, 0.2f);
    EXPECT_FLOAT_EQ(uv.x2, 0.4f);
    EXPECT_FLOAT_EQ(uv.y1, 0.4f);
    EXPECT_FLOAT_EQ(uv.y2, 0.6f);
    // Wholly outside: a point at the clip's corner sampling the texture's corner.
    q = RectF(150.0f, 0.0f, 160.0f, 10.0f), uv = RectF(0.2f, 0.4f, 0.6f, 0.8f);
    // False reports that nothing is visible, but both rectangles are overwritten all the same, so
    // a caller must not reuse the original quad after the call.
    EXPECT_FALSE(builder.ClipQuad(&q, &uv));
    EXPECT_EQ(q, RectF(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(uv, RectF(0.2f, 0.4f, 0.2f, 0.4f));

    // An empty clip leaves clipping off.
    TextLayout::Builder open;
    // The left and right edges are both 5, so the clip has no width. It counts as no clip at all,
    // not as one that hides everything.
    open.clip = RectF(5.0f, 0.0f, 5.0f, 100.0f);
    Ptr<TextLayout> openLayout = Layout(open);
    builder.BuildLayers(nullptr, *openLayout, Matrix2x4::Identity, 0);
    EXPECT_FALSE(builder.GetFlags() & TextMeshBuilder::kFlagClip);
    q = RectF(150.0f, 0.0f, 160.0f, 10.0f);
    EXPECT_TRUE(builder.ClipQuad(&q, &uv));
    EXPECT_EQ(q, RectF(150.0f, 0.0f, 160.0f, 10.0f));
}

// These layers draw plain shapes, so the builders work without a cache or a HAL. Areas are
// compared with a tolerance because the vertices are stored as 16-bit integers and scaled back.
TEST(TextMeshBuilder, TessellatedLayersDrawRingsHighlightsAndDottedUnderlines) {
    // Layout units are pixels here (identity matrix).
    {
        // No background colour, a border: only the ring, 1 pixel wide.
        TextLayout::Builder b;
        b.bounds = RectF(10.0f, 20.0f, 50.0f, 40.0f);
        b.SetBackground(0, 0xFF0000FFu);
        Ptr<TextLayout> layout = Layout(b);
        TextMeshBuilder builder(nullptr);
        builder.BuildLayers(nullptr, *layout, Matrix2x4::Identity, 0);
        ASSERT_EQ(LayerKinds(builder), std::vector<uint32_t>{TextMeshBuilder::kKindBackground});
        RecordingOutput out;
        ASSERT_TRUE(builder.TessellateLayer(nullptr, 0, &out, 0));
        // The outer rectangle less the inner one: 800 - 684 = 116 square pixels. A filled
        // background would show up as a much larger area.
        EXPECT_NEAR(out.TriangleArea(), 40.0 * 20.0 - 38.0 * 18.0, 0.5);
        for (uint32_t i = 0; i < out.vertices; ++i)
            EXPECT_EQ(out.FittedColour(i), 0xFF0000FFu);
    }
    {
        // Two highlights, the first outside the clip: the second keeps its own colour.
        TextLayout::Builder b;
        b.bounds = RectF(0.0f, 0.0f, 200.0f, 200.0f);
        b.clip = RectF(0.0f, 0.0f, 100.0f, 100.0f);
        // Starts at x = 120, past the clip's edge at 100, so it adds no triangles. Colours must
        // follow the record and not the position among the visible shapes, or the second highlight
        // would turn red.
        b.AddSelection(RectF(120.0f, 0.0f, 150.0f, 10.0f), 0xFFFF0000u);
        b.AddSelection(RectF(10.0f, 10.0f, 30.0f, 20.0f), 0xFF00FF00u);
        Ptr<TextLayout> layout = Layout(b);
        TextMeshBuilder builder(nullptr);
        builder.BuildLayers(nullptr, *layout, Matrix2x4::Identity, 0);
        ASSERT_EQ(builder.GetLayerCount(), 1u);
        RecordingOutput out;
        ASSERT_TRUE(builder.TessellateLayer(nullptr, 0, &out, 0));
        EXPECT_NEAR(out.TriangleArea(), 200.0, 0.5);
        // Keeps the colour loop from passing on an empty output.
        ASSERT_GT(out.vertices, 0u);
        for (uint32_t i = 0; i < out.vertices; ++i)
            EXPECT_EQ(out.FittedColour(i), 0xFF00FF00u);
    }
    {
        // A dotted underline from 10.3 to 30.6: dashes 2 wide from 9.5, 14.5, 19.5, 24.5 and 29.5.
        TextLayout::Builder b;
        // Starts at 10.3 and is 20.3 long. The dashes repeat every 5 pixels, and the last keeps
        // its full width although it runs to 31.5, past the line's end at 30.6.
        b.AddUnderline(10.3f, 50.2f, 20.3f, 2, 0xFF000000u);
        Ptr<TextLayout> layout = Layout(b);
        TextMeshBuilder builder(nullptr);
        builder.BuildLayers(nullptr, *layout, Matrix2x4::Identity, 0);
        ASSERT_EQ(LayerKinds(builder), std::vector<uint32_t>{TextMeshBuilder::kKindUnderline});
        RecordingOutput out;
        ASSERT_TRUE(builder.TessellateLayer(nullptr, 0, &out, 0));
        std::set<float> xs, ys;
        for (uint32_t i = 0; i < out.vertices; ++i) {
            const PointF p = out.Fitted(i);
            // Rounding to hundredths merges corners that differ only by the error of the 16-bit
            // coordinates; otherwise the set would hold near duplicates.
            xs.insert(std::round(p.x * 100.0f) / 100.0f);
            ys.insert(std::round(p.y * 100.0f) / 100.0f);
        }
        EXPECT_EQ(xs, (std::set<float>{9.5f, 11.5f, 14.5f, 16.5f, 19.5f, 21.5f, 24.5f, 26.5f, 29.5f, 31.5f}));
        // The line's y of 50.2 is moved to 50, and the dashes are 1 pixel high.
        EXPECT_EQ(ys, (std::set<float>{50.0f, 51.0f}));
        EXPECT_NEAR(out.TriangleArea(), 5 * 2.0, 0.05);
    }
}

TEST(TextMeshBuilder, SupersamplingShadowsAndKnockout) {
    CacheFixture f;
    Ptr<OutlineFont> font = AdoptRef(new OutlineFont);
    // Wider than the outline, so that three times the width falls on either side of the slot limit
    // at the two sizes tested.
    font->width = 600.0f;
    // The pen starts a quarter pixel past x = 10 (whole pixels when x is 200).
    auto build = [&](float px, uint16_t textFlags, uint32_t shadow, uint16_t shadowFlags, float x = 205.0f) {
        TextLayout::Builder b;
        b.params.textFlags = textFlags;
        b.params.shadowColor = shadow;
        b.params.shadowFlags = shadowFlags;
        b.params.shadowBlurX = b.params.shadowBlurY = shadow ? 32 : 0;
        b.params.shadowOffsetX = 40.0f;
        b.SetFont(font.Get(), px * 20.0f);
        b.SetColor(0xFF0000FFu);
        b.SetPosition(x, 600.0f);
        // The advance is 240 twips, exactly 12 px, so both pens have the same fraction of a pixel:
        // 10.25 and 22.25 by default, or 10 and 22 when x is 200.
        b.AddGlyph(65, 240.0f, false, false, false);
        b.AddGlyph(66, 240.0f, false, false, false);
        Ptr<TextLayout> layout = Layout(b);
        // The builder is returned after the local layout reference is gone; the checks then read
        // only its layers and records.
        auto builder = std::make_unique<TextMeshBuilder>(f.cache.Get());
        builder->BuildLayers(&f.hal, *layout, kPixels, 0);
        return builder;
    };
    // 3 x 600 x 20 / 1024 = 35.2 is below the 48-texel slots: supersampled; at 30 px (52.7) not.
    {
        auto b = build(20.0f, 1, 0, 0);
        ASSERT_EQ(b->GetRecordCount(), 2u);
        // The flag is part of the cache key, which keeps a supersampled image apart from the plain
        // one of the same glyph in the shared cache.
        EXPECT_TRUE(b->GetRecord(0).rect->key.flags & GlyphCache::kKeyOversample);
        auto c = build(30.0f, 1, 0, 0);
        ASSERT_EQ(c->GetRecordCount(), 2u);
        EXPECT_FALSE(c->GetRecord(0).rect->key.flags & GlyphCache::kKeyOversample);
        // Without the layout's snapping bit there is no supersampling.
        auto d = build(20.0f, 0, 0, 0);
        EXPECT_FALSE(d->GetRecord(0).rect->key.flags & GlyphCache::kKeyOversample);
        // Pens on whole pixels (10 and 22): each glyph is drawn 1:1 on its pixel instead, its
        // quad's left edge on a whole pixel.
        auto w = build(20.0f, 1, 0, 0, 200.0f);
        ASSERT_EQ(w->GetRecordCount(), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(w->GetRecord(i).rect->key.flags & GlyphCache::kKeyOversample);
            // Record coordinates are twips, so dividing by 20 gives pixels.
            const float left = w->GetRecord(i).x1 / 20.0f;
            EXPECT_FLOAT_EQ(left, std::round(left));
        }
    }
    {
        // A shadow: its quads form the layer under the glyphs', offset and in its colour.
        auto b = build(20.0f, 0, 0x80000000u, 0);
        ASSERT_EQ(LayerKinds(*b), (std::vector<uint32_t>{TextMeshBuilder::kKindShadow, TextMeshBuilder::kKindRasterGlyph}));
        EXPECT_EQ(b->GetLayer(0).count, 2u);
        EXPECT_EQ(b->GetRecord(0).colour, 0x80000000u);
        EXPECT_TRUE(b->GetRecord(0).rect->key.HasEffect());
        // Two shadow records come first, so record 2 is the first glyph and pairs with shadow
        // record 0. The offset of 40 twips moves the shadow 2 px to the right.
        EXPECT_EQ(b->GetRecord(2).colour, 0xFF0000FFu);
        // The shadow's blurred image is larger, and it is moved by the offset.
        EXPECT_GT(b->GetRecord(0).x2, b->GetRecord(2).x2 + 40.0f - 1.0f);
        // Knockout: only the shadow.
        auto k = build(20.0f, 0, 0x80000000u, GlyphCache::kKeyKnockout);
        // The glyph layer disappears altogether, and the knockout bit travels from the layout's
        // shadow flags into the image's key.
        EXPECT_EQ(LayerKinds(*k), std::vector<uint32_t>{TextMeshBuilder::kKindShadow});
        EXPECT_TRUE(k->GetRecord(0).rect->key.flags & GlyphCache::kKeyKnockout);
    }
}

TEST(TextMeshBuilder, LargeGlyphsAreVectorLayersAndStyledSmallOnesRasterTheirStyledOutline) {
    CacheFixture f;
    Ptr<OutlineFont> font = AdoptRef(new OutlineFont);
    auto build = [&](float px, bool italic) {
        TextLayout::Builder b;
        b.SetFont(font.Get(), px * 20.0f);
        b.SetColor(0xFF123456u);
        b.SetPosition(100.0f, 2000.0f);
        // The advance is half the font size, the same as the box's 512 of 1024 units, so
        // neighbouring boxes touch.
        b.AddGlyph(65, px * 10.0f, false, false, italic);
        b.AddGlyph(66, px * 10.0f, false, false, italic);
        Ptr<TextLayout> layout = Layout(b);
        auto builder = std::make_unique<TextMeshBuilder>(f.cache.Get());
        builder->BuildLayers(&f.hal, *layout, kPixels, 0);
        return builder;
    };
    // 96 px is past the slots: one vector layer a glyph, each placing the box at its pen.
    auto big = build(96.0f, false);
    // Raster glyphs of one texture share a layer, but each vector glyph needs its own because the
    // placement is stored in the layer.
    ASSERT_EQ(LayerKinds(*big), (std::vector<uint32_t>{8, 8}));
    EXPECT_TRUE(big->GetFlags() & TextMeshBuilder::kFlagVectorGlyphs);
    for (uint32_t i = 0; i < 2; ++i) {
        const TextMeshLayer& layer = big->GetLayer(i);
        ASSERT_TRUE(layer.vectorGlyph);
        ASSERT_TRUE(layer.mesh);
        // The vector glyph itself supplies the geometry of the layer's mesh.
        EXPECT_EQ(layer.mesh->GetProvider(), static_cast<MeshProvider*>(layer.vectorGlyph.Get()));
        // 1920 twips over 1024 units, or 1.875 twips for one font unit.
        EXPECT_FLOAT_EQ(layer.glyphScale, 96.0f * 20.0f / 1024.0f);
        // The box's top-right corner (512, -800) in pixels: pen (100 + i x 960) twips.
        const PointF corner = layer.placement.Transform(PointF(512.0f, -800.0f));
        // 512 units are 960 twips, or 48 px. The pens are at 5 and 53 px, so the corners come to
        // 53 and 101.
        EXPECT_NEAR(corner.x, (100.0f + i * 960.0f) / 20.0f + 48.0f, 1e-3f);
        // The baseline is at 100 px and 800 units are 75 px, which puts the top at 25.
        EXPECT_NEAR(corner.y, 100.0f - 75.0f, 1e-3f);
        EXPECT_EQ(big->GetRecord(layer.first).colour, 0xFF123456u);
    }
    // Faux italic at 20 px: raster quads of the sheared outline, wider than the upright ones.
    auto upright = build(20.0f, false);
    auto slanted = build(20.0f, true);
    ASSERT_EQ(LayerKinds(*slanted), std::vector<uint32_t>{TextMeshBuilder::kKindRasterGlyph});
    // The style bit in the key separates the slanted image from the upright one of the same glyph
    // and size, which the build just before used.
    EXPECT_TRUE(slanted->GetRecord(0).rect->key.flags & TextMeshBuilder::kKeyFauxItalic);
    // Widths are in twips. The shear of about 204 units comes to some 80 twips at this size, so
    // the limit of 60 leaves one pixel for rounding.
    const float wide = slanted->GetRecord(0).x2 - slanted->GetRecord(0).x1;
    const float narrow = upright->GetRecord(0).x2 - upright->GetRecord(0).x1;
    // The shear adds 800 x tan(0.25) font units: 4 px at 20 px, less a pixel of rounding.
    EXPECT_GT(wide - narrow, 3.0f * 20.0f);
}
