// Convex fills drawn on the real device in depth order: the inside opaque, hiding what lies
// behind it, and only the band of triangles along the outline blended.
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

TEST_F(D3D1xConvexFillTest, InsideOpaqueOnlyTheBandBlended) {
    // A rectangle off the pixel grid and a turned one, white over a red square.
    const std::vector<Loop> loops = {
        {{4.3f, 5.6f}, {30.8f, 5.6f}, {30.8f, 27.2f}, {4.3f, 27.2f}},
        {{36.0f, 30.0f}, {58.0f, 38.8f}, {51.0f, 56.3f}, {29.0f, 47.5f}},
    };
    primitives.clear();
    std::vector<Ptr<ShapeMeshProviderImpl>> shapes;
    std::vector<Ptr<Mesh>> shapeMeshes;
    Ptr<PrimitiveFill> vertexColours = AdoptRef(
        new PrimitiveFill(PrimitiveFillData(FillVertexColourFactor, 0, &VertexFormat::DefaultFill), nullptr));
    Primitive* back = NewPrimitive(SolidFill(0xFFFF0000u));
    Add(back, RectMesh({{2, 2, 62, 62}}));
    Primitive* front = NewPrimitive(vertexColours.Get());
    for (const Loop& loop : loops) {
        shapes.push_back(FillShape(loop, 0xFFFFFFFFu));
        shapeMeshes.push_back(AdoptRef(
            new Mesh(shapes.back().Get(), Matrix2x4::Identity, 0.0f, 0, ShapeMeshProviderImpl::kMeshEdgeAA)));
        Add(front, shapeMeshes.back().Get());
    }
    device->SetPixelCounting(true);
    Begin();
    Queue(back);
    Queue(front);
    hal->FlushRenderQueue();
    End();
    const std::vector<uint32_t> pixels = ReadPixels();
    const Platform::Gpu::PixelCounts counts = device->TakePixelCounts();
    device->SetPixelCounting(false);
    primitives.clear();
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    // Inside, the shape hides the red square entirely; outside both shapes the square shows.
    EXPECT_EQ(pixels[16 * kSize + 16], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[43 * kSize + 43], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[40 * kSize + 10], 0xFF0000FFu); // red, as 0xRRGGBBAA
    // Only the band blends: pixels within three quarters of a pixel of an outline (the band
    // spans half a pixel either side of it, its corner fans reach 0.71 out), and most of those
    // within half a pixel.
    const uint64_t ring = NearOutline(loops, 0.75f, kSize);
    EXPECT_LE(counts.blended, ring);
    EXPECT_GE(counts.blended * 2, NearOutline(loops, 0.5f, kSize));
}

} // namespace convex_fill_test
