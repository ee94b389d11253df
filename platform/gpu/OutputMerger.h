// The output merger of a draw: depth and stencil tests, stencil operations, depth writes,
// blending and colour write masks, applied a span of pixels at a time. Configured once per
// draw; used by the drawing thread only.
#pragma once

#include <cstdint>

#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/GpuTypes.h"

namespace Rediduduv::Platform::Gpu {

struct MergerTarget {
    uint8_t* data = nullptr; // null: no target
    uint32_t rowPitch = 0;
    FormatClass cls = FormatClass::None;
};

class OutputMerger {
public:
    // blend/depthStencil null mean the default states.
    void Configure(const BlendDesc* blend, const float blendFactor[4], const DepthStencilDesc* depthStencil,
                   uint32_t stencilRef, const MergerTarget& color, const MergerTarget& depth);

    bool HasDepthStencilWork() const { return depthTest_ || depthWrite_ || stencil_; }
    bool WritesColor() const { return color_.data && writeMask_ != 0; }

    // Clears `live` for pixels failing the stencil or depth test and applies their stencil
    // fail or depth-fail operations. z: one depth in [0, 1] per pixel.
    void TestDepthStencil(int32_t x, int32_t y, uint32_t count, const float* z, bool front, uint8_t* live);
    // Stencil pass operations and depth writes for the pixels still live after shading.
    void CommitDepthStencil(int32_t x, int32_t y, uint32_t count, const float* z, bool front,
                            const uint8_t* live);
    // Blends and writes the shaded colours (RGBA floats) of the live pixels.
    void WriteColor(int32_t x, int32_t y, uint32_t count, const float* rgba, const uint8_t* live);

private:
    template <FormatClass C>
    void TestSpan(uint8_t* row, uint32_t count, const float* z, bool front, uint8_t* live);
    template <FormatClass C>
    void CommitSpan(uint8_t* row, uint32_t count, const float* z, bool front, const uint8_t* live);
    template <FormatClass C>
    void BlendSpan(uint8_t* row, uint32_t count, const float* rgba, const uint8_t* live);

    MergerTarget color_;
    MergerTarget depth_;
    // Depth and stencil
    bool depthTest_ = false;
    bool depthWrite_ = false;
    Comparison depthFunc_ = Comparison::Less;
    bool stencil_ = false;
    uint8_t stencilRef_ = 0;
    uint8_t readMask_ = 0xFF;
    uint8_t stencilWriteMask_ = 0xFF;
    DepthStencilOpDesc faces_[2]; // 0 front, 1 back
    // Blend
    bool blend_ = false;
    // Source-over blending (straight or premultiplied colour), all channels written.
    bool sourceOver_ = false;
    bool premultiplied_ = false;
    uint8_t writeMask_ = kColorWriteAll;
    Blend srcColor_ = Blend::One, dstColor_ = Blend::Zero, srcAlpha_ = Blend::One, dstAlpha_ = Blend::Zero;
    BlendOp opColor_ = BlendOp::Add, opAlpha_ = BlendOp::Add;
    float factor_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Rediduduv::Platform::Gpu
