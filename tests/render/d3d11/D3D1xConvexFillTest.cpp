// Convex fills drawn on the real device as their opaque inside and a frame of the band's edges
// without its corner fans. Against the band of triangles: the same picture within a few levels
// (the corners differ), fewer triangles, and only the frame blended (what lies behind the
// inside is hidden as the band's inside hides it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "tests/render/d3d11/D3D1xDrawSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;
using namespace Rediduduv::Render::D3D1x::Testing;

namespace convex_fill_test {

class D3D1xConvexFillTest : public D3D1xDrawFixture {
protected:
    // Blended pixels are those of the depth-ordered drawing (insides apart, without blending).
    void SetUp() override {
        D3D1xDrawFixture::SetUp();
        hal->SetDepthOrder(D3D1x::HAL::kDepthOrderAlways);
    }
};

using Loop = std::vector<PointF>;

Ptr<ShapeMeshProviderImpl> FillShape(const Loop& loop, uint32_t argb) {
    Ptr<RIr::ShapePathBuilder> b = AdoptRef(new RIr::ShapePathBuilder);
    const uint32_t fill = b->AddFillStyle(argb);
    b->BeginPath(fill, 0, 0);
    b->MoveTo(loop[0].x, loop[0].y);
    for (size_t i = 1; i <= loop.size(); ++i)
        b->LineTo(loop[i % loop.size()].x, loop[i % loop.size()].y);
    b->EndShape();
    return AdoptRef(new ShapeMeshProviderImpl(b.Get(), nullptr));
}

// Pixels whose centre lies within r of the outline of any of the loops.
uint64_t NearOutline(const std::vector<Loop>& loops, float r, uint32_t size) {
    uint64_t n = 0;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            bool near = false;
            for (const Loop& loop : loops)
                for (size_t i = 0; i < loop.size() && !near; ++i) {
                    const PointF a = loop[i], b = loop[(i + 1) % loop.size()];
                    const float dx = b.x - a.x, dy = b.y - a.y;
                    const float t =
                        std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
                    near = std::hypot(px - a.x - t * dx, py - a.y - t * dy) <= r;
                }
            n += near;
        }
    return n;
}

TEST_F(D3D1xConvexFillTest, InsideOpaqueFrameBlendedPictureOfTheBand) {
    // A rectangle off the pixel grid and a turned one, white over a red square.
    const std::vector<Loop> loops = {
        {{4.3f, 5.6f}, {30.8f, 5.6f}, {30.8f, 27.2f}, {4.3f, 27.2f}},
        {{36.0f, 30.0f}, {58.0f, 38.8f}, {51.0f, 56.3f}, {29.0f, 47.5f}},
    };
    struct Result {
        std::vector<uint32_t> pixels;
        Platform::Gpu::PixelCounts counts;
    };
    auto frame = [&](uint32_t kinds) {
        const uint32_t kept = ShapeMeshProviderImpl::GetDistanceCoverage();
        ShapeMeshProviderImpl::SetDistanceCoverage(kinds);
        primitives.clear();
        std::vector<Ptr<ShapeMeshProviderImpl>> shapes;
        std::vector<Ptr<Mesh>> shapeMeshes;
        Ptr<PrimitiveFill> vertexColours = AdoptRef(new PrimitiveFill(
            PrimitiveFillData(FillVertexColourFactor, 0, &VertexFormat::DefaultFill), nullptr));
        Primitive* back = NewPrimitive(SolidFill(0xFFFF0000u));
        Add(back, RectMesh({{2, 2, 62, 62}}));
        Primitive* front = NewPrimitive(vertexColours.Get());
        for (const Loop& loop : loops) {
            shapes.push_back(FillShape(loop, 0xFFFFFFFFu));
            shapeMeshes.push_back(AdoptRef(new Mesh(shapes.back().Get(), Matrix2x4::Identity, 0.0f, 0,
                                                    ShapeMeshProviderImpl::kMeshEdgeAA)));
            Add(front, shapeMeshes.back().Get());
        }
        device->SetPixelCounting(true);
        Begin();
        Queue(back);
        Queue(front);
        hal->FlushRenderQueue();
        End();
        Result r{ReadPixels(), device->TakePixelCounts()};
        device->SetPixelCounting(false);
        primitives.clear();
        ShapeMeshProviderImpl::SetDistanceCoverage(kept);
        return r;
    };
    const Result band = frame(ShapeMeshProviderImpl::kDistanceStrokes);
    const Result inset =
        frame(ShapeMeshProviderImpl::kDistanceStrokes | ShapeMeshProviderImpl::kDistanceFills);
    ASSERT_EQ(band.pixels.size(), size_t(kSize) * kSize);
    ASSERT_EQ(inset.pixels.size(), band.pixels.size());
    int worst = 0, over = 0;
    for (size_t i = 0; i < band.pixels.size(); ++i) {
        int d = 0;
        for (int s = 8; s < 32; s += 8)
            d = std::max(d, std::abs(int((band.pixels[i] >> s) & 0xFF) - int((inset.pixels[i] >> s) & 0xFF)));
        worst = std::max(worst, d);
        over += d > 24;
    }
    EXPECT_LE(worst, 40);
    EXPECT_LE(over, 3);
    // Inside, the shape hides the red square entirely.
    EXPECT_EQ(inset.pixels[16 * kSize + 16], 0xFFFFFFFFu);
    EXPECT_EQ(inset.pixels[43 * kSize + 43], 0xFFFFFFFFu);
    // The red square's two triangles and the shapes': fewer than the band's.
    EXPECT_LT(inset.counts.triangles, band.counts.triangles);
    // Only the frame blends: pixels within three quarters of a pixel of an outline (the ramp
    // spans half a pixel either side of it, the frame's outer corners reach 0.71 out).
    const uint64_t ring = NearOutline(loops, 0.75f, kSize);
    EXPECT_LE(inset.counts.blended, ring);
    EXPECT_GE(inset.counts.blended * 2, NearOutline(loops, 0.5f, kSize));
    EXPECT_LE(band.counts.blended, ring);
    // Shaded: the shapes' pixels and the red square's that they do not hide, much as the band's.
    EXPECT_LE(inset.counts.shaded, band.counts.shaded + ring / 10);
}

} // namespace convex_fill_test
