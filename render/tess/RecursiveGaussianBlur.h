// A separable Gaussian blur of a one-byte-per-pixel region whose cost does not depend on the
// radius: a third-order recursive filter runs forwards and then backwards along every line.
// Pixels outside the region count as 0.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"

namespace Rediduduv {
namespace Render {

struct RecursiveGaussianBlur {
    uint8_t* image = nullptr; // first byte of the image
    uint32_t pitch = 0;       // bytes from one row to the next
    uint32_t xOffset = 0, yOffset = 0;
    int32_t width = 0, height = 0;

    struct Params {
        float padding; // whole samples, as a float for the callers' arithmetic
        uint32_t pad;
        float b1, b2, b3; // normalised by b0
        float gain;
        float q;
    };
    static Params ParamsFor(float radius);

    // Blur every row (column) of the region in place. The work buffers belong to the caller
    // and are reused between blurs. False when the region is empty or a buffer cannot grow.
    bool BlurHorizontal(float radius, Array<float>& floats, Array<uint8_t>& bytes) const;
    bool BlurVertical(float radius, Array<float>& floats, Array<uint8_t>& bytes) const;

private:
    bool Blur(float radius, bool rows, Array<float>& floats, Array<uint8_t>& bytes) const;
};

} // namespace Render
} // namespace Rediduduv
