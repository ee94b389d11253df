// The rasteriser's work per frame on the real device, counted by the driver: a moving scene of
// rectangles on whole pixels shades exactly the pixels its rectangles cover inside the target
// (each overlap counted again), blends only the translucent ones and clears the target once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/d3d11/ShaderDescs.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace pixel_count_test {

class D3D1xPixelCountTest : public D3D1xDrawFixture {};

struct Placed {
    int32_t x, y, w, h;
};

// Pixels of a w x h rectangle at (x, y) inside the kSize square target.
uint64_t InsideArea(const Placed& r, int32_t size) {
    const int32_t x1 = std::max(r.x, 0), y1 = std::max(r.y, 0);
    const int32_t x2 = std::min(r.x + r.w, size), y2 = std::min(r.y + r.h, size);
    return x2 > x1 && y2 > y1 ? uint64_t(x2 - x1) * uint64_t(y2 - y1) : 0;
}

TEST_F(D3D1xPixelCountTest, AMovingSceneShadesWhatItsRectanglesCoverAndBlendsOnlyTheTranslucent) {
    device->SetPixelCounting(true);
    // An instanced run of 40 opaque 4 x 3 squares, some of them sliding off the target's right
    // edge; a batch of five translucent rectangles of different sizes; one opaque square made
    // half transparent by its colour transform (it must blend).
    Primitive* run = NewPrimitive(SolidFill(0xFF20C040u));
    Mesh* square = RectMesh({{0, 0, 4, 3}});
    std::vector<MatrixHandle> runPlaces;
    for (uint32_t i = 0; i < 40; ++i) {
        runPlaces.push_back(Handle(Matrix2x4::Identity));
        Add(run, square, runPlaces.back());
    }
    Primitive* glass = NewPrimitive(SolidFill(0x80FF4040u));
    const int32_t glassSizes[5][2] = {{5, 7}, {9, 2}, {3, 3}, {12, 6}, {1, 10}};
    std::vector<MatrixHandle> glassPlaces;
    for (const auto& size : glassSizes) {
        glassPlaces.push_back(Handle(Matrix2x4::Identity));
        Add(glass, RectMesh({{0, 0, float(size[0]), float(size[1])}}), glassPlaces.back());
    }
    Primitive* faded = NewPrimitive(SolidFill(0xFF4060FFu));
    Cxform half;
    half.M[Cxform::kMul][3] = 0.5f;
    MatrixHandle fadedPlace = Handle(Matrix2x4::Identity, &half);
    Add(faded, RectMesh({{0, 0, 6, 6}}), fadedPlace);

    const int32_t size = int32_t(kSize);
    for (uint32_t frame = 0; frame < 300; ++frame) {
        const int32_t step = int32_t(frame % 30);
        uint64_t opaque = 0, translucent = 0;
        for (uint32_t i = 0; i < runPlaces.size(); ++i) {
            const Placed r{int32_t(i % 8) * 9 + step, int32_t(i / 8) * 5, 4, 3};
            runPlaces[i].SetMatrix(Matrix2x4::Translation(float(r.x), float(r.y)));
            opaque += InsideArea(r, size);
        }
        for (uint32_t i = 0; i < glassPlaces.size(); ++i) {
            const Placed r{int32_t(i) * 11, 30 + step / 3, glassSizes[i][0], glassSizes[i][1]};
            glassPlaces[i].SetMatrix(Matrix2x4::Translation(float(r.x), float(r.y)));
            translucent += InsideArea(r, size);
        }
        const Placed f{50 - step, 50, 6, 6};
        fadedPlace.SetMatrix(Matrix2x4::Translation(float(f.x), float(f.y)));
        translucent += InsideArea(f, size);

        Begin(0xFF102030u);
        Draw(run);
        Draw(glass);
        Draw(faded);
        End();
        const Platform::Gpu::PixelCounts counts = device->TakePixelCounts();
        ASSERT_EQ(counts.shaded, opaque + translucent) << frame;
        ASSERT_EQ(counts.blended, translucent) << frame;
        ASSERT_EQ(counts.cleared, uint64_t(size) * size) << frame;
        ASSERT_EQ(counts.triangles, 2u * (40 + 5 + 1)) << frame;
    }
    // The picture of the last frame (step 29): the opaque squares replace the background, the
    // translucent rectangles cover it by half.
    std::vector<uint32_t> px = ReadPixels();
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    EXPECT_EQ(px[0 * kSize + 29], 0x20C040FFu);
    EXPECT_EQ(px[0 * kSize + 28], 0x102030FFu);
    EXPECT_TRUE(D3D1xNearColor(px[size_t(30 + 9) * kSize + 0], 0x883038FFu)) << std::hex << px[39 * kSize];
}

// Counting is off unless asked, and taking the counts starts them again from zero.
TEST_F(D3D1xPixelCountTest, CountsOnlyWhileAskedAndFromTheLastTake) {
    Primitive* p = NewPrimitive(SolidFill(0xFFFFFFFFu));
    Add(p, RectMesh({{2, 2, 12, 7}}), Handle(Matrix2x4::Identity));
    auto frame = [&] {
        Begin();
        Draw(p);
        End();
    };
    frame();
    EXPECT_EQ(device->TakePixelCounts().shaded, 0u);
    device->SetPixelCounting(true);
    frame();
    frame();
    Platform::Gpu::PixelCounts two = device->TakePixelCounts();
    EXPECT_EQ(two.shaded, 100u);
    EXPECT_EQ(two.blended, 0u);
    EXPECT_EQ(two.draws, 2u);
    EXPECT_EQ(device->TakePixelCounts().shaded, 0u);
    device->SetPixelCounting(false);
    frame();
    EXPECT_EQ(device->TakePixelCounts().draws, 0u);
}

// A large opaque inside is drawn apart from its edge band, without blending, in the painter's
// order: the band alone blends. A small one, or one made translucent by its colour transform,
// stays one blended draw. The picture is the same either way.
TEST_F(D3D1xPixelCountTest, ALargeOpaqueInsideIsShadedWithoutBlending) {
    constexpr int32_t kTarget = 256;
    BindTarget(kTarget);
    StartHAL(false);
    struct Case {
        int32_t w, h;
        bool faded, apart;
    };
    const Case cases[] = {{200, 200, false, true}, {240, 150, false, true}, {100, 100, false, false},
                          {200, 200, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.faded ? " faded" : ""));
        // Vertex colours with a factor: the band's outer corners fade out, so the run blends.
        Ptr<PrimitiveFill> fill = AdoptRef(new PrimitiveFill(
            PrimitiveFillData(FillVertexColourFactor, 0, &VertexFormat::DefaultFill), nullptr));
        fills.push_back(fill);
        Primitive* p = NewPrimitive(fill.Get());
        Cxform colour;
        colour.M[Cxform::kMul][0] = 0.25f;
        colour.M[Cxform::kMul][1] = 0.75f;
        colour.M[Cxform::kMul][2] = 0.5f;
        colour.M[Cxform::kMul][3] = c.faded ? 0.5f : 1.0f;
        Add(p, RectMesh({{0, 0, float(c.w), float(c.h)}}, Matrix2x4::Identity, true),
            Handle(Matrix2x4::Translation(8, 8), &colour));
        device->SetPixelCounting(true);
        ASSERT_TRUE(hal->BeginFrame());
        Viewport vp;
        vp.BufferWidth = vp.BufferHeight = vp.Width = vp.Height = kTarget;
        hal->BeginDisplay(Color(0xFF102030u), vp, false, Matrix2x4::Identity);
        HALStats stats;
        hal->GetStats(&stats, true);
        Draw(p);
        End();
        hal->GetStats(&stats, true);
        const Platform::Gpu::PixelCounts counts = device->TakePixelCounts();
        device->SetPixelCounting(false);
        // The band lies one pixel out of the rectangle, on whole pixels.
        const uint64_t inside = uint64_t(c.w) * uint64_t(c.h), all = uint64_t(c.w + 2) * uint64_t(c.h + 2);
        EXPECT_EQ(counts.shaded, all);
        EXPECT_EQ(counts.blended, c.apart ? all - inside : all);
        EXPECT_EQ(counts.draws, c.apart ? 2u : 1u);
        EXPECT_EQ(stats.UnblendedInsides, c.apart ? 1u : 0u);
        const std::vector<uint32_t> px = Gpu::ReadTextureRgba(device.Get(), immediate.Get(), target.Get());
        ASSERT_EQ(px.size(), size_t(kTarget) * kTarget);
        const uint32_t in = px[size_t(8 + c.h / 2) * kTarget + 8 + c.w / 2];
        // (0.25, 0.75, 0.5) of 255, alone or half over the background (16, 32, 48).
        EXPECT_TRUE(D3D1xNearColor(in, c.faded ? 0x287058FFu : 0x40BF80FFu)) << std::hex << in;
        EXPECT_EQ(px[size_t(8 + c.h / 2) * kTarget + 8 + c.w + 2], 0x102030FFu);
    }
}

// An opaque inside drawn apart from its band (a large one in the painter's order, every one in
// depth order) has a full edge factor everywhere: its program leaves out the edge coverage, and
// only the blended band's keeps it. Draw timing splits the frame's pixels by program: the
// classes add up to the frame's counts, and the insides' class shades exactly their pixels (in
// depth order less what the nearer inside hides).
TEST_F(D3D1xPixelCountTest, AnInsideDrawnApartIsShadedWithoutEdgeCoverage) {
    constexpr int32_t kTarget = 256;
    struct Case {
        const char* name;
        D3D1x::HAL::DepthOrder order;
        std::vector<Placed> rects; // in drawing order, each its own primitive
        uint64_t insides;          // pixels the insides' draws shade
    };
    const Case cases[] = {
        {"one large, painter's order", D3D1x::HAL::kDepthOrderWhereFewerDraws, {{8, 8, 200, 200}}, 200 * 200},
        {"two small overlapping, depth order",
         D3D1x::HAL::kDepthOrderAlways,
         {{8, 8, 100, 100}, {58, 58, 100, 100}},
         2 * 100 * 100 - 50 * 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh HAL for each case: what the last one drew goes with it.
        primitives.clear();
        meshes.clear();
        hal->ShutdownHAL();
        providers.clear();
        fills.clear();
        BindTarget(kTarget);
        StartHAL(false);
        hal->SetDepthOrder(c.order);
        hal->SetDrawTiming(true);
        ASSERT_TRUE(hal->IsDrawTiming());
        std::vector<Primitive*> order;
        for (size_t i = 0; i < c.rects.size(); ++i) {
            // Vertex colours with a factor: the band's outer corners fade out, so the run blends.
            Ptr<PrimitiveFill> fill = AdoptRef(new PrimitiveFill(
                PrimitiveFillData(FillVertexColourFactor, 0, &VertexFormat::DefaultFill), nullptr));
            fills.push_back(fill);
            Primitive* p = NewPrimitive(fill.Get());
            Cxform colour;
            colour.M[Cxform::kMul][0] = i == 0 ? 1.0f : 0.0f;
            colour.M[Cxform::kMul][1] = 0.0f;
            colour.M[Cxform::kMul][2] = i == 0 ? 0.0f : 1.0f;
            const Placed& r = c.rects[i];
            Add(p, RectMesh({{0, 0, float(r.w), float(r.h)}}, Matrix2x4::Identity, true),
                Handle(Matrix2x4::Translation(float(r.x), float(r.y)), &colour));
            order.push_back(p);
        }
        device->SetPixelCounting(true);
        ASSERT_TRUE(hal->BeginFrame());
        Viewport vp;
        vp.BufferWidth = vp.BufferHeight = vp.Width = vp.Height = kTarget;
        hal->BeginDisplay(Color(0xFF102030u), vp, false, Matrix2x4::Identity);
        for (Primitive* p : order)
            Queue(p);
        End();
        const Platform::Gpu::PixelCounts counts = device->TakePixelCounts();
        device->SetPixelCounting(false);
        const Array<D3D1x::HAL::DrawClassTime> classes = hal->TakeDrawTimes();
        hal->SetDrawTiming(false);
        uint64_t shaded = 0, blended = 0, insides = 0;
        for (const D3D1x::HAL::DrawClassTime& t : classes) {
            SCOPED_TRACE(testing::Message() << std::hex << t.ShaderType << (t.Blend ? " blend" : " opaque"));
            EXPECT_EQ((t.ShaderType & D3D1x::ShaderType_EdgeAA) != 0, t.Blend);
            EXPECT_EQ(t.Blended, t.Blend ? t.Shaded : 0u);
            shaded += t.Shaded;
            blended += t.Blended;
            insides += t.Blend ? 0 : t.Shaded;
        }
        EXPECT_EQ(shaded, counts.shaded);
        EXPECT_EQ(blended, counts.blended);
        EXPECT_EQ(insides, c.insides);
        // The picture: the first inside red at its top left corner, the later one blue on top.
        const std::vector<uint32_t> px = Gpu::ReadTextureRgba(device.Get(), immediate.Get(), target.Get());
        ASSERT_EQ(px.size(), size_t(kTarget) * kTarget);
        for (size_t i = 0; i < c.rects.size(); ++i) {
            const Placed& r = c.rects[i];
            const size_t x = size_t(i == 0 ? r.x : r.x + r.w - 1), y = size_t(i == 0 ? r.y : r.y + r.h - 1);
            EXPECT_EQ(px[y * kTarget + x], i == 0 ? 0xFF0000FFu : 0x0000FFFFu) << i;
        }
        EXPECT_EQ(px[size_t(4) * kTarget + 4], 0x102030FFu);
    }
}

// Shapes through the tessellator: a fill's edges are the band's alone, a round-joined stroke of
// a few pixels takes its coverage from distance ramps. A run whose meshes carry no ramps takes
// the band-edge program: its class shades every pixel of a fill-only frame, and none where a
// mesh of the draw (a stroke, or a batch mixing fills and outlines) carries ramps. Either way
// the picture is the one the full edge program draws, to the bit.
TEST_F(D3D1xPixelCountTest, MeshesWithoutDistanceRampsTakeTheBandEdgeProgram) {
    constexpr int32_t kTarget = 128;
    const uint32_t keptCoverage = ShapeMeshProviderImpl::GetDistanceCoverage();
    ShapeMeshProviderImpl::SetDistanceCoverage(ShapeMeshProviderImpl::kDistanceStrokes);
    // A fill, an outline or both of the same path (a zigzag closed into a polygon).
    auto shape = [](bool filled, bool outlined, float width) {
        Ptr<RIr::ShapePathBuilder> b = AdoptRef(new RIr::ShapePathBuilder);
        const uint32_t fill = filled ? b->AddFillStyle(0xFF3366CCu) : 0;
        const uint32_t line = outlined ? b->AddLineStyle(width, 3.0f) : 0;
        b->BeginPath(fill, 0, line);
        b->MoveTo(0, 0);
        b->LineTo(30, 6);
        b->LineTo(44, 0);
        b->LineTo(40, 30);
        b->LineTo(6, 36);
        b->LineTo(0, 0);
        b->EndShape();
        return AdoptRef(new ShapeMeshProviderImpl(b.Get(), nullptr));
    };
    struct Case {
        const char* name;
        bool filled, outlined;
        uint32_t copies;  // side by side in one primitive (its layers alternating: one batch)
        bool rotated;     // the copies turned, so that no edge lies along the pixels
        bool bandProgram; // the draws take the band-edge program
    };
    const Case cases[] = {
        {"a fill", true, false, 1, false, true},
        {"fills turned, a batch", true, false, 4, true, true},
        {"a 3 px outline", false, true, 1, false, false},
        {"fills with outlines, a batch", true, true, 4, true, false},
    };
    BindTarget(kTarget);
    StartHAL(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<ShapeMeshProviderImpl> provider = shape(c.filled, c.outlined, 3.0f);
        const uint32_t layers = provider->GetLayerCount();
        ASSERT_EQ(layers, (c.filled ? 1u : 0u) + (c.outlined ? 1u : 0u));
        std::vector<Ptr<Mesh>> layerMeshes;
        for (uint32_t layer = 0; layer < layers; ++layer)
            layerMeshes.push_back(AdoptRef(new Mesh(provider.Get(), Matrix2x4::Identity, 0.0f, layer,
                                                    ShapeMeshProviderImpl::kMeshEdgeAA)));
        Ptr<PrimitiveFill> vertexColours = AdoptRef(new PrimitiveFill(
            PrimitiveFillData(FillVertexColourFactor, 0, &VertexFormat::DefaultFill), nullptr));
        fills.push_back(vertexColours);
        Primitive* p = NewPrimitive(vertexColours.Get());
        for (uint32_t i = 0; i < c.copies; ++i) {
            Matrix2x4 at =
                c.rotated ? Matrix2x4::FromAffine(0.8f, -0.6f, 0, 0.6f, 0.8f, 0) : Matrix2x4::Identity;
            at.M[0][3] = 10.5f + float(i % 2) * 60;
            at.M[1][3] = 20.25f + float(i / 2) * 55;
            for (Ptr<Mesh>& m : layerMeshes)
                Add(p, m.Get(), Handle(at));
        }
        std::vector<uint32_t> pictures[2];
        for (int band = 1; band >= 0; --band) {
            hal->SetBandEdgePrograms(band != 0);
            hal->SetDrawTiming(true);
            ASSERT_TRUE(hal->IsDrawTiming());
            device->SetPixelCounting(true);
            ASSERT_TRUE(hal->BeginFrame());
            Viewport vp;
            vp.BufferWidth = vp.BufferHeight = vp.Width = vp.Height = kTarget;
            hal->BeginDisplay(Color(0xFF102030u), vp, false, Matrix2x4::Identity);
            Draw(p);
            End();
            const Platform::Gpu::PixelCounts counts = device->TakePixelCounts();
            device->SetPixelCounting(false);
            const Array<D3D1x::HAL::DrawClassTime> classes = hal->TakeDrawTimes();
            hal->SetDrawTiming(false);
            uint64_t shaded = 0, bandShaded = 0, draws = 0;
            for (const D3D1x::HAL::DrawClassTime& t : classes) {
                const bool bandClass = (t.ShaderType & D3D1x::HAL::kDrawClassBandEdges) != 0;
                EXPECT_NE(t.ShaderType & D3D1x::ShaderType_EdgeAA, 0u) << std::hex << t.ShaderType;
                shaded += t.Shaded;
                bandShaded += bandClass ? t.Shaded : 0;
                draws += t.Draws;
            }
            EXPECT_EQ(draws, 1u) << "band " << band;
            EXPECT_GT(counts.shaded, 0u);
            EXPECT_EQ(shaded, counts.shaded);
            EXPECT_EQ(bandShaded, band && c.bandProgram ? counts.shaded : 0u) << "band " << band;
            pictures[band] = Gpu::ReadTextureRgba(device.Get(), immediate.Get(), target.Get());
            ASSERT_EQ(pictures[band].size(), size_t(kTarget) * kTarget);
        }
        size_t differing = 0, partial = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i) {
            differing += pictures[0][i] != pictures[1][i];
            // Edge pixels: neither the background nor the fill's colour.
            partial += pictures[0][i] != 0x102030FFu && pictures[0][i] != 0x3366CCFFu;
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(partial, 50u); // the edges are anti-aliased, not hard
        primitives.clear();
    }
    hal->SetBandEdgePrograms(true);
    ShapeMeshProviderImpl::SetDistanceCoverage(keptCoverage);
}

} // namespace pixel_count_test
