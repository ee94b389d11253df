// Vector glyphs of the glyph cache: the font's own shape for plain glyphs, cached copies with
// italic shear, bold widening and outline strokes (bounds worked by hand from the box glyph and
// the style parameters), the least-recently-used limit, eviction with the font, and the glyph's
// one-layer mesh fitted into the 16-bit square.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "render/glyph/FittedVertex.h"
#include "render/glyph/GlyphCache.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "render/shape/SwfShapeData.h"
#include "support/fakes/FakeFont.h"
#include "support/render/RecordingHAL.h"
#include "support/writer/MovieWriterShapes.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// The manager is made in the constructor, so it is there when InitHAL and the cache first ask for
// one. Adopt takes over the reference that new creates, so the manager lives as long as this HAL.
class VectorHAL : public Test::RecordingHAL {
public:
    VectorHAL() { textures.Adopt(new MemoryTextureManager); }
    TextureManager* GetTextureManager() override { return textures.Get(); }
    Ptr<MemoryTextureManager> textures;
};

struct VectorFixture {
    // The order matters: the parameters have to be on the HAL before InitHAL, and the cache takes
    // the fill manager from the initialised HAL. EXPECT is used because a fatal gtest assertion
    // cannot stand in a constructor.
    explicit VectorFixture(GlyphCacheParams params = GlyphCacheParams()) {
        hal.SetGlyphCacheParams(params);
        EXPECT_TRUE(hal.InitHAL(HALInitParams()));
        cache = AdoptRef(new GlyphCache);
        cache->Initialize(&hal, hal.GetPrimitiveFillManager());
    }
    // The cache was given pointers to the HAL and its fill manager, so its entries and then the
    // cache itself go while both still exist. Only then is the HAL shut down.
    ~VectorFixture() {
        cache->ReleaseAll();
        cache.Clear();
        hal.ShutdownHAL();
    }
    // Declared before the cache so that it is destroyed after it.
    VectorHAL hal;
    Ptr<GlyphCache> cache;
};

// The box (0, -800)-(512, 0) for every glyph, written clockwise or the other way; glyph 0 empty.
class VectorBoxFont : public Test::BoxFont {
public:
    // Builds both outlines once. They are edge records without styles, written by hand so that the
    // tests know each corner exactly.
    explicit VectorBoxFont(bool reversed = false, float descent = 224.0f) : BoxFont("VectorBox") {
        SetMetrics(800.0f, descent, 0.0f);
        Test::MovieWriter w;
        Test::ShapeWriter records(Test::TagCode::DefineShape);
        records.BitCounts(w, 1, 0);
        // Moves the pen to the top left corner. Y grows downwards and the baseline is y = 0, so
        // the top of the box is at -800.
        records.Change(w, {std::make_pair(0, -800), std::nullopt, 1u, std::nullopt});
        // The edges are relative steps. Down 800, right 512, up 800 and left 512 add up to zero
        // and close the box where it began. The other branch visits the same corners the other way
        // round, so only the winding differs and the bounds are equal.
        if (reversed) {
            Test::ShapeWriter::Line(w, 0, 800);
            Test::ShapeWriter::Line(w, 512, 0);
            Test::ShapeWriter::Line(w, 0, -800);
            Test::ShapeWriter::Line(w, -512, 0);
        } else {
            Test::ShapeWriter::Line(w, 512, 0);
            Test::ShapeWriter::Line(w, 0, 800);
            Test::ShapeWriter::Line(w, -512, 0);
            Test::ShapeWriter::Line(w, 0, -800);
        }
        Test::ShapeWriter::EndShape(w);
        bytes_ = w.GetBytes();
        shape_ = AdoptRef(new RIr::SwfShapeDataNoStyles);
        // The shape is given a pointer into a member, not into the writer's local buffer, so the
        // bytes last as long as the font.
        shape_->SetPathData(bytes_.data(), uint32_t(bytes_.size()));
        Test::MovieWriter e;
        // The empty glyph is a valid record stream with its bit counts and an end record but no
        // move or edge between them, so a cursor finds no path in it.
        Test::ShapeWriter none(Test::TagCode::DefineShape);
        none.BitCounts(e, 1, 0);
        Test::ShapeWriter::EndShape(e);
        emptyBytes_ = e.GetBytes();
        empty_ = AdoptRef(new RIr::SwfShapeDataNoStyles);
        empty_->SetPathData(emptyBytes_.data(), uint32_t(emptyBytes_.size()));
    }
    // A negative index has no shape at all, which differs from glyph 0, whose shape exists but is
    // empty. The remaining indices share the one box, so tests can make many cache entries from
    // it.
    RIr::SwfShapeDataNoStyles* GetGlyphShape(int32_t glyph) const override {
        return glyph < 0 ? nullptr : glyph == 0 ? empty_.Get() : shape_.Get();
    }
    const RIr::SwfShapeDataNoStyles* Shape() const { return shape_.Get(); }

private:
    // Declared before the shapes, so the byte buffers are destroyed after the font has dropped its
    // references to them.
    std::vector<uint8_t> bytes_, emptyBytes_;
    Ptr<RIr::SwfShapeDataNoStyles> shape_, empty_;
};

// The bounds of every point of a shape's paths, and the number of paths.
RectF PointBounds(const RIr::ShapeData& shape, int* paths = nullptr) {
    // Starts inside out so that the first point sets all four sides: (0, -800) gives (0, -800, 0,
    // -800). A shape without points leaves the box inverted.
    RectF b(1e30f, 1e30f, -1e30f, -1e30f);
    auto grow = [&](float x, float y) {
        b = RectF(std::min(b.x1, x), std::min(b.y1, y), std::max(b.x2, x), std::max(b.y2, y));
    };
    RIr::ShapePathCursor cursor;
    cursor.position = shape.GetPathStart();
    float p[2], c[6];
    uint32_t styles[3];
    int n = 0;
    // Both loops move the same cursor, so the edges of one path are read up to kEdgeEnd before the
    // next path is asked for.
    while (shape.NextPath(&cursor, p, styles) != RIr::ShapeData::kPathEnd) {
        ++n;
        grow(p[0], p[1]);
        for (int32_t e; (e = shape.NextEdge(&cursor, c)) != RIr::ShapeData::kEdgeEnd;) {
            grow(c[0], c[1]);
            // A line has one point, its end. Other edges bring a second pair, and taking in both
            // may make the box larger than the curve but never smaller.
            if (e != RIr::ShapeData::kEdgeLine)
                grow(c[2], c[3]);
        }
    }
    if (paths)
        *paths = n;
    return b;
}

// Sets only the font. GetVectorGlyph fills in the outline and the glyph top, which the tests read
// back from the run.
GlyphRun RunOf(const RIr::Font* font) {
    GlyphRun run;
    run.font = font;
    return run;
}

// Keeps a fitted mesh.
class FittedOutput : public VertexOutput {
public:
    // Must come before the two setters, which copy into the storage sized here. The matrix is kept
    // because the 16-bit vertices mean nothing without it.
    bool Begin(uint32_t vertexCount, uint32_t indexCount, const Matrix2x4& m) override {
        vertices.resize(vertexCount);
        indices.resize(indexCount);
        matrix = m;
        return true;
    }
    void End() override {}
    // The data may arrive in pieces: first is the position of the piece and count its length in
    // vertices, hence the multiplication for the byte copy. The piece has to lie within the count
    // given to Begin.
    void SetVertices(uint32_t, uint32_t first, const void* data, uint32_t count) override {
        std::memcpy(&vertices[first], data, count * sizeof(FittedVertex));
    }
    void SetIndices(uint32_t, uint32_t first, const uint16_t* data, uint32_t count) override {
        std::copy(data, data + count, indices.begin() + first);
    }
    // Takes each triangle back through the matrix and adds half the absolute cross product. The
    // corners (0,0), (512,0), (0,800) give 204800, and two such triangles make the whole box,
    // 409600. The absolute value makes the winding irrelevant, but overlapping triangles would
    // count twice.
    double Area() const {
        double sum = 0;
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            auto at = [&](uint16_t i) {
                return matrix.Transform(PointF(float(vertices[i].x), float(vertices[i].y)));
            };
            const PointF a = at(indices[t]), b = at(indices[t + 1]), c = at(indices[t + 2]);
            sum += std::fabs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y)) * 0.5;
        }
        return sum;
    }
    std::vector<FittedVertex> vertices;
    std::vector<uint16_t> indices;
    Matrix2x4 matrix;
};

} // namespace

TEST(VectorGlyph, PlainGlyphsUseTheFontShapeAndForcedOnesAreCachedOnce) {
    VectorFixture f;
    Ptr<VectorBoxFont> font = AdoptRef(new VectorBoxFont);
    GlyphRun run = RunOf(font.Get());
    // With no style and no force there is nothing to cache: the call returns null, yet the run
    // still gets the font's own outline.
    EXPECT_FALSE(f.cache->GetVectorGlyph(&run, 65, 40.0f, false, false, 0, false));
    EXPECT_EQ(run.outline, font->Shape());
    EXPECT_FLOAT_EQ(run.glyphTop, -800.0f);
    EXPECT_EQ(f.cache->GetVectorGlyphCount(), 0u);

    Ptr<VectorGlyph> forced = f.cache->GetVectorGlyph(&run, 65, 40.0f, false, false, 0, true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(run.outline, forced->shape.Get());
    EXPECT_EQ(PointBounds(*forced->shape), RectF(0.0f, -800.0f, 512.0f, 0.0f));
    // Asking again at size 80 instead of 40 finds the same entry, so a plain forced glyph is not
    // stored once per size.
    EXPECT_EQ(f.cache->GetVectorGlyph(&run, 65, 80.0f, false, false, 0, true), forced);
    EXPECT_EQ(f.cache->GetVectorGlyphCount(), 1u);
    // Index 0xFFFF yields no glyph even when a style is asked for.
    EXPECT_FALSE(f.cache->GetVectorGlyph(&run, 0xFFFF, 40.0f, true, false, 0, false));
}

TEST(VectorGlyph, StylesShearWidenAndOutline) {
    VectorFixture f;
    const GlyphCacheParams& p = f.cache->GetParams();
    const float shear = std::tan(p.ItalicSkewAngle); // x grows by this per unit above the line
    // A stroke lies centred on the contour, so only half of its width reaches beyond the edge on
    // each side.
    const float bold = 0.5f * p.BoldStrokeRatio * 1024.0f;
    struct Case {
        const char* name;
        float descent;
        bool bold, italic, reversed;
        uint32_t outline;
        RectF expected;
    };
    const float o3 = 0.5f * 3 * p.OutlineStrokeRatio * 1024.0f;
    const float o15 = 0.5f * 15 * p.OutlineStrokeRatio * 1024.0f;
    // With a skew of 0.25 the tangent is about 0.2553. With descent 0 the right side becomes 512 +
    // 204.3, cut to 716. With descent 224 the left side becomes -57 and the right 512 + 147.1, cut
    // to 659. Bold widens only sideways, while an outline grows all four sides.
    const Case cases[] = {
        // About the baseline: the bottom stays, the top moves right by 800 x tan(0.25).
        {"italic, descent 0", 0.0f, false, true, false, 0,
         RectF(0.0f, -800.0f, std::trunc(512.0f + 800.0f * shear), 0.0f)},
        // About the line 224 above the baseline: the bottom moves left by 224 x tan(0.25).
        {"italic, descent 224", 224.0f, false, true, false, 0,
         RectF(std::trunc(-224.0f * shear), -800.0f, std::trunc(512.0f + 576.0f * shear), 0.0f)},
        {"bold", 224.0f, true, false, false, 0, RectF(std::trunc(-bold), -800.0f, std::trunc(512.0f + bold), 0.0f)},
        {"bold, other winding", 224.0f, true, false, true, 0,
         RectF(std::trunc(-bold), -800.0f, std::trunc(512.0f + bold), 0.0f)},
        {"outline 3", 224.0f, false, false, false, 3,
         RectF(std::trunc(-o3), std::trunc(-800.0f - o3), std::trunc(512.0f + o3), std::trunc(o3))},
        {"outline 20 clamps to 15", 224.0f, false, false, false, 20,
         RectF(std::trunc(-o15), std::trunc(-800.0f - o15), std::trunc(512.0f + o15), std::trunc(o15))},
    };
    for (const Case& c : cases) {
        // Descent and winding belong to the font, so each case makes its own.
        Ptr<VectorBoxFont> font = AdoptRef(new VectorBoxFont(c.reversed, c.descent));
        GlyphRun run = RunOf(font.Get());
        Ptr<VectorGlyph> g = f.cache->GetVectorGlyph(&run, 65, 40.0f, c.bold, c.italic, c.outline, false);
        ASSERT_TRUE(g) << c.name;
        const RectF b = PointBounds(*g->shape);
        // One unit of slack covers the rounding of stroked and sheared points to whole
        // coordinates.
        EXPECT_NEAR(b.x1, c.expected.x1, 1.0f) << c.name;
        EXPECT_NEAR(b.y1, c.expected.y1, 1.0f) << c.name;
        EXPECT_NEAR(b.x2, c.expected.x2, 1.0f) << c.name;
        EXPECT_NEAR(b.y2, c.expected.y2, 1.0f) << c.name;
        // The stored bounds stay the font's.
        EXPECT_EQ(g->bounds, RectF(0.0f, -800.0f, 512.0f, 0.0f)) << c.name;
        // Bold or outline of an empty contour makes no path.
        GlyphRun emptyRun = RunOf(font.Get());
        Ptr<VectorGlyph> e = f.cache->GetVectorGlyph(&emptyRun, 0, 40.0f, c.bold, c.italic, c.outline, false);
        ASSERT_TRUE(e) << c.name;
        EXPECT_TRUE(e->shape->IsEmpty()) << c.name;
    }
    // Both windings of the box give opposite orientations.
    Ptr<VectorBoxFont> a = AdoptRef(new VectorBoxFont(false)), b = AdoptRef(new VectorBoxFont(true));
    // Bold needs this difference: the same widening applied without regard to winding would shrink
    // one of the two boxes.
    EXPECT_NE(GlyphCache::ShapeOrientation(*a->Shape()), GlyphCache::ShapeOrientation(*b->Shape()));
}

TEST(VectorGlyph, OldEntriesGoPastTheLimitUnlessHeldAndWithTheirFont) {
    GlyphCacheParams params;
    params.VectorShapeLimit = 5;
    VectorFixture f(params);
    Ptr<VectorBoxFont> font = AdoptRef(new VectorBoxFont);
    GlyphRun run = RunOf(font.Get());
    // Eight entries held, so none can go yet.
    std::vector<Ptr<VectorGlyph>> held;
    // The references in the vector keep the entries alive, so the cache grows to 8 despite the
    // limit of 5. Glyph 1 is the oldest.
    for (uint16_t g = 1; g <= 8; ++g)
        held.push_back(f.cache->GetVectorGlyph(&run, g, 40.0f, true, false, 0, false));
    ASSERT_EQ(f.cache->GetVectorGlyphCount(), 8u);
    // Keeps glyph 1 alone in use, while clearing the vector leaves the other seven to the cache.
    Ptr<VectorGlyph> oldest = held[0];
    held.clear();
    // 8 entries over a limit of 5: the next miss walks the 3 oldest; the held one stays.
    f.cache->GetVectorGlyph(&run, 9, 40.0f, true, false, 0, false);
    // Glyphs 1, 2 and 3 are looked at, 2 and 3 go, and glyph 9 comes in: 8 - 2 + 1 = 7. Glyph 4
    // then follows glyph 1 in the list.
    EXPECT_EQ(f.cache->GetVectorGlyphCount(), 7u);
    EXPECT_EQ(f.cache->GetOldestVectorGlyph(), oldest.Get());
    EXPECT_EQ(oldest->lruNext->key.glyphIndex, 4);
    // A hit moves the entry to the newest end.
    f.cache->GetVectorGlyph(&run, 1, 40.0f, true, false, 0, false);
    EXPECT_EQ(f.cache->GetOldestVectorGlyph()->key.glyphIndex, 4);
    // Evicting the font drops all of its entries; the held one lives on.
    f.cache->EvictFont(f.cache->GetFontLink(font.Get()));
    EXPECT_EQ(f.cache->GetVectorGlyphCount(), 0u);
    EXPECT_FALSE(oldest->shape->IsEmpty());
}

TEST(VectorGlyph, OneMeshFittedIntoTheSixteenBitSquare) {
    VectorFixture f;
    Ptr<VectorBoxFont> font = AdoptRef(new VectorBoxFont);
    GlyphRun run = RunOf(font.Get());
    Ptr<VectorGlyph> g = f.cache->GetVectorGlyph(&run, 65, 40.0f, false, true, 0, false);
    ASSERT_TRUE(g);
    FittedOutput out;
    // The placement scales by 0.04, which would shrink the area to about 655. The area below is
    // still expected in font units, so the matrix given to Begin must not contain the placement.
    const Matrix2x4 placement = Matrix2x4::FromAffine(0.04f, 0.0f, 100.0f, 0.0f, 0.04f, 50.0f);
    ASSERT_TRUE(g->TessellateLayer(&f.hal, placement, &out, 0));
    ASSERT_GE(out.vertices.size(), 4u);
    for (const FittedVertex& v : out.vertices) {
        EXPECT_LE(std::abs(int(v.x)), 32764);
        EXPECT_LE(std::abs(int(v.y)), 32764);
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    }
    // The shear keeps the area: 512 x 800 font units (coordinates were truncated to integers).
    EXPECT_NEAR(out.Area(), 512.0 * 800.0, 512.0 * 800.0 * 0.003);
    // An empty glyph writes the empty mesh.
    GlyphRun emptyRun = RunOf(font.Get());
    // Forced, because a plain glyph would return null and leave no entry to tessellate.
    Ptr<VectorGlyph> e = f.cache->GetVectorGlyph(&emptyRun, 0, 40.0f, false, false, 0, true);
    FittedOutput none;
    ASSERT_TRUE(e->TessellateLayer(&f.hal, placement, &none, 0));
    // One vertex with three zero indices is a single triangle without area, so the output is never
    // given zero counts.
    EXPECT_EQ(none.vertices.size(), 1u);
    EXPECT_EQ(none.indices, (std::vector<uint16_t>{0, 0, 0}));
}
