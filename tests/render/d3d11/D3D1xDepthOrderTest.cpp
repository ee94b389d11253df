// Consecutive primitives drawn in depth order on the real device: the opaque insides nearest
// first with their depth written, then every edge band and translucent part in order, tested
// against it. The driver's counts must show no hidden pixel shaded and only bands and translucent
// parts blended (worked out from the scene's rectangles here), and the picture must be the one
// the plain painter's order draws into a target without depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/image/ImageFormat.h"
#include "render/math/Cxform.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace depth_order_test {

class D3D1xDepthOrderTest : public D3D1xDrawFixture {
protected:
    // These tests look at the ordered drawing itself: it is taken wherever it can be (by default
    // only where it takes fewer draws than the painter's order; DefaultOrder* below).
    void SetUp() override {
        D3D1xDrawFixture::SetUp();
        hal->SetDepthOrder(D3D1x::HAL::kDepthOrderAlways);
    }

    // One entry of the scene in drawing order: a w x h rectangle at (x, y) with its one-pixel
    // band. Translucent entries are drawn whole after the opaque insides and hide nothing.
    struct Entry {
        int32_t x, y, w, h;
        bool translucent, batched;
        bool Whole() const { return translucent; }
    };
    struct Frame {
        std::vector<uint32_t> pixels;
        Platform::Gpu::PixelCounts counts;
        HALStats stats;
    };

    // Restarts the HAL (drawing through a deferred context when asked) on a fresh target (with or
    // without depth) and draws the scene: a
    // translucent rectangle, an instanced run of six squares, another translucent rectangle, a
    // batch of three meshes and a square over them all, each entry in a colour of its own.
    Frame DrawScene(bool depth, const std::vector<Entry>& entries, bool deferred = false) {
        Restart(depth, deferred);

        Mesh* square = RectMesh({{0, 0, 12, 12}}, Matrix2x4::Identity, true);
        std::vector<Primitive*> order;
        Primitive* current = nullptr;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            // Entry 0: translucent; 1-6: the instanced run; 7: translucent; 8-10: the batch; 11:
            // the top square.
            if (i == 0 || i == 1 || i == 7 || i == 8 || i == 11) {
                current = NewPrimitive(VertexColourFactorFill());
                order.push_back(current);
            }
            Cxform cx;
            cx.M[Cxform::kMul][0] = float((i * 37) % 11) / 10.0f;
            cx.M[Cxform::kMul][1] = float((i * 53) % 7) / 6.0f;
            cx.M[Cxform::kMul][2] = float(i % 3) / 2.0f;
            cx.M[Cxform::kMul][3] = e.translucent ? 0.5f : 1.0f;
            Mesh* mesh = i >= 1 && i <= 6
                             ? square
                             : RectMesh({{0, 0, float(e.w), float(e.h)}}, Matrix2x4::Identity, true);
            Add(current, mesh, Handle(Matrix2x4::Translation(float(e.x), float(e.y)), &cx));
        }
        return DrawInOrder(order);
    }

    // Restarts the HAL (drawing through a deferred context when asked) on a fresh target, with or
    // without depth, counting pixels.
    void Restart(bool depth, bool deferred = false) {
        primitives.clear();
        meshes.clear();
        if (hal)
            hal->ShutdownHAL();
        providers.clear();
        fills.clear();
        BindTarget(kSize, depth);
        StartHAL(deferred);
        hal->SetDepthOrder(order);
        device->SetPixelCounting(true);
    }
    D3D1x::HAL::DepthOrder order = D3D1x::HAL::kDepthOrderAlways;

    // Draws the primitives in order as one scene: its stats, the driver's counts, the picture.
    Frame DrawInOrder(const std::vector<Primitive*>& order) {
        Frame out;
        Begin(0xFF102030u);
        hal->GetStats(&out.stats, true);
        for (Primitive* p : order)
            Queue(p);
        End();
        hal->GetStats(&out.stats, true);
        out.counts = device->TakePixelCounts();
        out.pixels = ReadPixels();
        return out;
    }

    // Squares (even places, one shared fill) and 30 x 10 rectangles (odd places, a fill each),
    // each a primitive, in colours of their own.
    Frame DrawAlternating(const std::vector<Entry>& places, bool depth, bool stretch) {
        Restart(depth);
        PrimitiveFill* shared = VertexColourFactorFill();
        Mesh* square = RectMesh({{0, 0, 12, 12}}, Matrix2x4::Identity, true, stretch);
        Mesh* wide = RectMesh({{0, 0, 30, 10}}, Matrix2x4::Identity, true, stretch);
        std::vector<Primitive*> order;
        for (size_t i = 0; i < places.size(); ++i) {
            Primitive* p = NewPrimitive(i % 2 ? VertexColourFactorFill() : shared);
            Cxform cx;
            cx.M[Cxform::kMul][0] = float(i % 2);
            cx.M[Cxform::kMul][1] = float(i) / 4.0f;
            cx.M[Cxform::kMul][2] = float(4 - i) / 4.0f;
            Add(p, i % 2 ? wide : square,
                Handle(Matrix2x4::Translation(float(places[i].x), float(places[i].y)), &cx));
            order.push_back(p);
        }
        return DrawInOrder(order);
    }

    PrimitiveFill* VertexColourFactorFill() {
        Ptr<PrimitiveFill> fill = AdoptRef(new PrimitiveFill(
            PrimitiveFillData(FillVertexColourFactor, 0, &VertexFormat::DefaultFill), nullptr));
        fills.push_back(fill);
        return fill.Get();
    }
};

// Pixels of [x1, x2) x [y1, y2) inside the target, as a mask.
void Mark(std::vector<uint8_t>& mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t size) {
    for (int32_t y = std::max(y1, 0); y < std::min(y2, size); ++y)
        for (int32_t x = std::max(x1, 0); x < std::min(x2, size); ++x)
            mask[size_t(y) * size + x] = 1;
}

// Worked from the rectangles: a pixel of an entry's one-pixel ring is shaded where no later
// opaque entry's rectangle covers it, and blended there too where it lies outside the entry's
// rectangle or the entry is translucent (drawn whole).
template <class Entries>
void CountVisible(const Entries& entries, int32_t size, uint64_t& shaded, uint64_t& blended) {
    shaded = blended = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        std::vector<uint8_t> later(size_t(size) * size, 0), inside(later), ring(later);
        for (size_t j = i + 1; j < entries.size(); ++j)
            if (!entries[j].Whole())
                Mark(later, entries[j].x, entries[j].y, entries[j].x + entries[j].w,
                     entries[j].y + entries[j].h, size);
        Mark(inside, e.x, e.y, e.x + e.w, e.y + e.h, size);
        Mark(ring, e.x - 1, e.y - 1, e.x + e.w + 1, e.y + e.h + 1, size);
        for (size_t p = 0; p < ring.size(); ++p) {
            if (!ring[p] || later[p])
                continue;
            ++shaded;
            if (e.Whole() || !inside[p])
                ++blended;
        }
    }
}

size_t DifferingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t differing = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (size_t p = 0; p < std::min(a.size(), b.size()); ++p)
        differing += a[p] != b[p];
    return differing;
}

TEST_F(D3D1xDepthOrderTest, HiddenPixelsAreNotShadedAndOnlyBandsAndTranslucentPartsBlend) {
    const std::vector<Entry> entries = {
        {30, 2, 20, 20, true, false}, // translucent, first: its depth is the segment's first
        // The instanced run, the last one past the right edge.
        {4, 4, 12, 12, false, false},
        {10, 7, 12, 12, false, false},
        {16, 10, 12, 12, false, false},
        {22, 13, 12, 12, false, false},
        {28, 16, 12, 12, false, false},
        {55, 19, 12, 12, false, false},
        {8, 12, 30, 14, true, false}, // translucent, over the run
        {2, 30, 20, 9, false, true},  // the batch
        {12, 34, 6, 20, false, true},
        {14, 40, 40, 5, false, true},
        {20, 8, 10, 30, false, false}, // over everything
    };
    const int32_t size = int32_t(kSize);
    // Worked from the rectangles: an opaque inside is shaded where no later inside covers it; a
    // band (and a translucent entry whole) is shaded and blended where no later opaque inside
    // covers it.
    uint64_t shaded = 0, blended = 0;
    CountVisible(entries, size, shaded, blended);

    const Frame ordered = DrawScene(true, entries);
    EXPECT_EQ(ordered.counts.shaded, shaded);
    EXPECT_EQ(ordered.counts.blended, blended);
    EXPECT_EQ(ordered.counts.cleared, uint64_t(size) * size);
    // Each run of opaque insides takes a draw of its insides and one of the rest; the translucent
    // entries draw once each.
    EXPECT_EQ(ordered.counts.draws, 8u);
    EXPECT_EQ(ordered.counts.triangles, uint64_t(10) * 12);
    EXPECT_EQ(ordered.stats.DepthOrderedEmits, 1u);
    EXPECT_EQ(ordered.stats.OpaqueInsideRuns, 3u);

    // Without a depth buffer the scene is drawn as before, in the painter's order: it shades
    // every pixel of every entry and blends every one (the band's fill carries the edge factor).
    const Frame plain = DrawScene(false, entries);
    EXPECT_EQ(plain.stats.DepthOrderedEmits, 0u);
    EXPECT_EQ(plain.counts.draws, 5u);
    EXPECT_GT(plain.counts.shaded, shaded);
    EXPECT_EQ(plain.counts.blended, plain.counts.shaded);
    EXPECT_EQ(DifferingPixels(ordered.pixels, plain.pixels), 0u);
    // Recorded on a deferred context and run at the scene's end: the same.
    const Frame recorded = DrawScene(true, entries, true);
    EXPECT_EQ(recorded.stats.DepthOrderedEmits, 1u);
    EXPECT_EQ(recorded.counts.shaded, shaded);
    EXPECT_EQ(recorded.counts.blended, blended);
    EXPECT_TRUE(recorded.pixels == ordered.pixels);
    // The top square's inside shows its own colour; the background shows where nothing is.
    EXPECT_NE(ordered.pixels[size_t(20) * kSize + 25], 0x102030FFu);
    EXPECT_EQ(ordered.pixels[size_t(60) * kSize + 2], 0x102030FFu);
}

// Opaque insides of one fill and one mesh are drawn in one instanced draw whatever primitives hold
// them (depth makes their order free), the bands still in order: three squares of one fill,
// each a primitive of its own, between two rectangles of one mesh and two fills. The picture is
// the painter's order's and the bands blend where no inside covers them.
TEST_F(D3D1xDepthOrderTest, InsidesOfOneFillAndMeshShareADrawAcrossPrimitives) {
    const std::vector<Entry> places = {{4, 4, 12, 12, false, false},
                                       {10, 8, 30, 10, false, false},
                                       {20, 12, 12, 12, false, false},
                                       {24, 2, 30, 10, false, false},
                                       {30, 6, 12, 12, false, false}};
    // Bands blend where no later inside covers them; insides are shaded at least where no later
    // inside covers them.
    uint64_t leastShaded = 0, blended = 0;
    CountVisible(places, int32_t(kSize), leastShaded, blended);
    auto draw = [&](bool depth) { return DrawAlternating(places, depth, false); };
    const Frame ordered = draw(true);
    EXPECT_EQ(ordered.stats.DepthOrderedEmits, 1u);
    EXPECT_EQ(ordered.stats.OpaqueInsideRuns, 5u);
    // One draw for the three squares' insides, one each for the rectangles' (two fills), then the
    // five primitives' bands: 8 where a draw per run's insides takes 10.
    EXPECT_EQ(ordered.counts.draws, 8u);
    EXPECT_EQ(ordered.counts.blended, blended);
    EXPECT_GE(ordered.counts.shaded, leastShaded);
    const Frame plain = draw(false);
    EXPECT_EQ(plain.counts.draws, 5u);
    EXPECT_LT(ordered.counts.shaded, plain.counts.shaded);
    EXPECT_EQ(DifferingPixels(ordered.pixels, plain.pixels), 0u);
}

// The rest (bands) of a run joins an earlier run of the same fill and mesh in one instanced draw
// when nothing drawn between them covers it, and stays in its place when something does: squares
// of one fill at 0, 2 and 4, rectangles of fills of their own at 1 and 3. Square 2 clears
// rectangle 1 and joins square 0; rectangle 3 meets rectangle 1 and square 4 meets rectangle 3.
TEST_F(D3D1xDepthOrderTest, BandsOfOneStateShareADrawWhereNothingBetweenCoversThem) {
    const std::vector<Entry> places = {{2, 2, 12, 12, false, false},
                                       {30, 30, 30, 10, false, false},
                                       {2, 44, 12, 12, false, false},
                                       {10, 20, 30, 10, false, false},
                                       {20, 16, 12, 12, false, false}};
    uint64_t shaded = 0, blended = 0;
    CountVisible(places, int32_t(kSize), shaded, blended);
    auto draw = [&](bool depth) { return DrawAlternating(places, depth, true); };
    const Frame ordered = draw(true);
    EXPECT_EQ(ordered.stats.DepthOrderedEmits, 1u);
    // Insides: the squares' in one draw, each rectangle's in its own; bands: squares 0 and 2 in one
    // draw, then rectangle 1, rectangle 3 and square 4 each in their place.
    EXPECT_EQ(ordered.counts.draws, 3u + 4u);
    EXPECT_EQ(ordered.counts.blended, blended);
    const Frame plain = draw(false);
    EXPECT_EQ(DifferingPixels(ordered.pixels, plain.pixels), 0u);
}

// A crowd of squares and rectangles in primitives of two shared fills and one of its own, some
// single, some instanced, at places from a fixed sequence, frame after frame as they move: the
// merged draws give the painter's picture, blend exactly the bands no later inside covers, and
// take fewer draws than a draw per run's insides and one per run's rest.
TEST_F(D3D1xDepthOrderTest, MergedDrawsKeepThePaintersPictureInACrowd) {
    struct Item {
        uint32_t fill;  // 0, 1 shared, 2 its own
        uint32_t count; // entries: more than one is an instanced run of one mesh
        bool wide;
    };
    const Item items[] = {{0, 1, false}, {1, 1, true},  {0, 1, false}, {2, 1, false},
                          {0, 6, false}, {1, 1, true},  {0, 1, false}, {1, 1, true},
                          {2, 1, true},  {0, 1, false}, {1, 6, true},  {0, 1, false}};
    using Placed = Entry;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 16) % range);
    };
    for (uint32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<Placed> placed;
        for (const Item& item : items)
            for (uint32_t k = 0; k < item.count; ++k)
                placed.push_back(item.wide ? Placed{next(50) - 4, next(58), 16, 6, false, false}
                                           : Placed{next(58), next(58), 6, 6, false, false});
        auto draw = [&](bool depth) {
            Restart(depth);
            PrimitiveFill* shared[2] = {VertexColourFactorFill(), VertexColourFactorFill()};
            Mesh* square = RectMesh({{0, 0, 6, 6}}, Matrix2x4::Identity, true, true);
            Mesh* wide = RectMesh({{0, 0, 16, 6}}, Matrix2x4::Identity, true, true);
            std::vector<Primitive*> order;
            size_t at = 0;
            for (size_t i = 0; i < std::size(items); ++i) {
                const Item& item = items[i];
                Primitive* p = NewPrimitive(item.fill < 2 ? shared[item.fill] : VertexColourFactorFill());
                for (uint32_t k = 0; k < item.count; ++k, ++at) {
                    Cxform cx;
                    cx.M[Cxform::kMul][0] = float(at % 5) / 4.0f;
                    cx.M[Cxform::kMul][1] = float(at % 3) / 2.0f;
                    cx.M[Cxform::kMul][2] = float(at % 7) / 6.0f;
                    Add(p, item.wide ? wide : square,
                        Handle(Matrix2x4::Translation(float(placed[at].x), float(placed[at].y)), &cx));
                }
                order.push_back(p);
            }
            return DrawInOrder(order);
        };
        uint64_t shaded = 0, blended = 0;
        CountVisible(placed, int32_t(kSize), shaded, blended);
        const Frame ordered = draw(true);
        const Frame plain = draw(false);
        EXPECT_EQ(ordered.stats.DepthOrderedEmits, 1u);
        EXPECT_EQ(ordered.stats.OpaqueInsideRuns, uint32_t(std::size(items)));
        EXPECT_EQ(ordered.counts.blended, blended);
        // The insides take six draws (each shared fill's singles of one mesh together, its
        // instanced run, the two of their own fills), the rests at most one a run: at most 18
        // where a draw a run in each pass takes 24.
        EXPECT_LE(ordered.counts.draws, 6u + uint32_t(std::size(items)));
        EXPECT_EQ(DifferingPixels(ordered.pixels, plain.pixels), 0u);
    }
}

// A texture whose format keeps alpha but whose texels are all opaque (a gradient of opaque stops)
// has its inside drawn with the opaque insides; without that knowledge it blends whole.
TEST_F(D3D1xDepthOrderTest, TexturesKnownOpaqueDrawTheirInsidesWithoutBlending) {
    for (bool known : {true, false}) {
        SCOPED_TRACE(known);
        Ptr<Render::Texture> texture = FourTexelTexture();
        ASSERT_TRUE(texture);
        PrimitiveFillData data(FillTextureFactor, 0, &VertexFormat::DefaultFill);
        data.Textures[0] = texture;
        data.Modes[0] = FillMode{1, 0};
        data.OpaqueTextures = known;
        Ptr<PrimitiveFill> fill = AdoptRef(new PrimitiveFill(data, nullptr));
        fills.push_back(fill);
        Primitive* p = NewPrimitive(fill.Get());
        MatrixHandle h = Handle(Matrix2x4::Translation(16, 16));
        ASSERT_TRUE(h.SetElement(Matrix2x4::Scaling(1.0f / 32, 1.0f / 32), 0));
        Add(p, RectMesh({{0, 0, 32, 32}}, Matrix2x4::Identity, true), h);
        device->SetPixelCounting(true);
        HALStats stats;
        Begin();
        hal->GetStats(&stats, true);
        Queue(p);
        End();
        hal->GetStats(&stats, true);
        const Platform::Gpu::PixelCounts counts = device->TakePixelCounts();
        // The 32 x 32 inside and its one-pixel band.
        EXPECT_EQ(counts.shaded, 34u * 34u);
        EXPECT_EQ(counts.blended, known ? 34u * 34u - 32u * 32u : 34u * 34u);
        EXPECT_EQ(stats.OpaqueInsideRuns, known ? 1u : 0u);
        EXPECT_EQ(Pixel(20, 20), 0xFF0000FFu);
        EXPECT_EQ(Pixel(40, 40), 0xFFFFFFFFu);
    }
}

// Depths go down from entry to entry over the frames of a moving scene, and a new frame starts
// them again: the counts stay those of the geometry frame after frame.
TEST_F(D3D1xDepthOrderTest, MovingRunsKeepTheirOrderFrameAfterFrame) {
    device->SetPixelCounting(true);
    Primitive* back = NewPrimitive(VertexColourFactorFill());
    Primitive* front = NewPrimitive(VertexColourFactorFill());
    Mesh* square = RectMesh({{0, 0, 10, 10}}, Matrix2x4::Identity, true);
    std::vector<MatrixHandle> places;
    for (uint32_t i = 0; i < 12; ++i) {
        places.push_back(Handle(Matrix2x4::Identity));
        Add(i < 6 ? back : front, square, places.back());
    }
    const int32_t size = int32_t(kSize);
    for (uint32_t frame = 0; frame < 60; ++frame) {
        std::vector<Entry> at;
        for (uint32_t i = 0; i < places.size(); ++i) {
            const int32_t x = int32_t((i * 5 + frame) % 50), y = int32_t((i * 7 + frame * 3) % 50);
            places[i].SetMatrix(Matrix2x4::Translation(float(x), float(y)));
            at.push_back({x, y, 10, 10, false, false});
        }
        uint64_t shaded = 0, blended = 0;
        CountVisible(at, size, shaded, blended);
        Begin(0xFF000000u);
        Queue(back);
        Queue(front);
        End();
        const Platform::Gpu::PixelCounts counts = device->TakePixelCounts();
        ASSERT_EQ(counts.shaded, shaded) << frame;
        ASSERT_EQ(counts.blended, blended) << frame;
    }
}

// By default the order is taken only where it takes fewer draws than the painter's order (a draw
// a run). The first scene above takes the painter's five draws and picture; twelve squares of two
// shared fills, spread apart, take four draws in depth order (each fill's insides in one draw, each
// fill's bands in one, since no band meets a square drawn between) against the painter's twelve.
TEST_F(D3D1xDepthOrderTest, DefaultOrderIsTakenOnlyWhereItTakesFewerDraws) {
    order = D3D1x::HAL::kDepthOrderWhereFewerDraws;
    const std::vector<Entry> scene = {
        {30, 2, 20, 20, true, false},  {4, 4, 12, 12, false, false},  {10, 7, 12, 12, false, false},
        {16, 10, 12, 12, false, false}, {22, 13, 12, 12, false, false}, {28, 16, 12, 12, false, false},
        {55, 19, 12, 12, false, false}, {8, 12, 30, 14, true, false},   {2, 30, 20, 9, false, true},
        {12, 34, 6, 20, false, true},   {14, 40, 40, 5, false, true},   {20, 8, 10, 30, false, false},
    };
    const Frame byDefault = DrawScene(true, scene);
    const Frame plain = DrawScene(false, scene);
    EXPECT_EQ(byDefault.stats.DepthOrderedEmits, 0u);
    EXPECT_EQ(plain.counts.draws, 5u);
    EXPECT_EQ(byDefault.counts.draws, plain.counts.draws);
    EXPECT_EQ(DifferingPixels(byDefault.pixels, plain.pixels), 0u);

    std::vector<Entry> spread;
    for (int32_t i = 0; i < 12; ++i)
        spread.push_back({2 + (i % 4) * 15, 2 + (i / 4) * 15, 10, 10, false, false});
    auto draw = [&](bool depth) {
        Restart(depth);
        PrimitiveFill* shared[2] = {VertexColourFactorFill(), VertexColourFactorFill()};
        // Stretched to the 16-bit range, so that each entry's bounds are its own square's.
        Mesh* square = RectMesh({{0, 0, 10, 10}}, Matrix2x4::Identity, true, true);
        std::vector<Primitive*> primitives;
        for (size_t i = 0; i < spread.size(); ++i) {
            Primitive* p = NewPrimitive(shared[i % 2]);
            Cxform cx;
            cx.M[Cxform::kMul][0] = float(i % 3) / 2.0f;
            cx.M[Cxform::kMul][1] = float(i % 5) / 4.0f;
            Add(p, square, Handle(Matrix2x4::Translation(float(spread[i].x), float(spread[i].y)), &cx));
            primitives.push_back(p);
        }
        return DrawInOrder(primitives);
    };
    const Frame ordered = draw(true);
    const Frame painter = draw(false);
    EXPECT_EQ(painter.counts.draws, 12u);
    EXPECT_EQ(ordered.stats.DepthOrderedEmits, 1u);
    EXPECT_EQ(ordered.stats.OpaqueInsideRuns, 12u);
    EXPECT_EQ(ordered.counts.draws, 4u);
    uint64_t shaded = 0, blended = 0;
    CountVisible(spread, int32_t(kSize), shaded, blended);
    EXPECT_EQ(ordered.counts.blended, blended);
    EXPECT_EQ(DifferingPixels(ordered.pixels, painter.pixels), 0u);
}

} // namespace depth_order_test
