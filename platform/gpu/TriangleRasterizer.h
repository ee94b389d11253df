// Triangle set-up and scan conversion: clipping in homogeneous space, the viewport
// transform, 8-bit sub-pixel snapping, the top-left fill rule at pixel centres, and
// perspective-correct varyings handed to the pixel program a span at a time.
// Used by the drawing thread only.
#pragma once

#include <cstdint>

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/OutputMerger.h"
#include "platform/gpu/ShaderProgram.h"

namespace Rediduduv::Platform::Gpu {

struct RasterSetup {
    Viewport viewport;
    // Pixels that may be drawn: [clipX0, clipX1) x [clipY0, clipY1) (viewport, scissor and targets).
    int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    CullMode cull = CullMode::Back;
    bool frontCounterClockwise = false;
    FillMode fill = FillMode::Solid;
    bool depthClip = true;
    const PixelProgram* pixelProgram = nullptr; // null: no pixel stage (depth and stencil only)
    const ShaderStageState* pixelStage = nullptr;
    OutputMerger* merger = nullptr;
};

class TriangleRasterizer {
public:
    void Begin(const RasterSetup& setup);
    // Vertices in clip space, in the order the primitive gives them.
    void DrawTriangle(const VertexOutput& a, const VertexOutput& b, const VertexOutput& c);

private:
    struct ScreenVertex {
        float x, y, z, invW;
        float v[kMaxVaryings]; // varyings divided by w
    };
    struct Plane {
        double a, b, c; // value = a * x + b * y + c at pixel coordinates (x, y)
    };

    void DrawClipped(const VertexOutput& a, const VertexOutput& b, const VertexOutput& c);
    void Project(const VertexOutput& in, ScreenVertex& out) const;
    void Rasterize(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2);
    void Wireframe(const ScreenVertex* v);
    // Shades pixels [x, x + count) of row y (count <= kMaxSpan).
    void ShadeSpan(int32_t y, int32_t x, uint32_t count);

    RasterSetup setup_;
    uint32_t varyingCount_ = 0;
    bool shade_ = false;
    bool depthWork_ = false;
    float guard_ = 1.0f;
    float minDepth_ = 0.0f, maxDepth_ = 1.0f;

    // Current triangle
    bool front_ = true;
    Plane z_{}, w_{};
    Plane varyings_[kMaxVaryings];

    // Span scratch
    alignas(16) float depth_[kMaxSpan];
    alignas(16) float values_[kMaxSpan * kMaxVaryings];
    alignas(16) float color_[kMaxSpan * 4];
    float ddx_[kMaxVaryings];
    float ddy_[kMaxVaryings];
    uint8_t live_[kMaxSpan];
};

} // namespace Rediduduv::Platform::Gpu
