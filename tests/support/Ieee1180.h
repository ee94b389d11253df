// The IEEE 1180 accuracy procedure for 8x8 inverse transforms: random blocks from that
// standard's own generator, through the reference forward transform (rounded, clipped to
// -2048..2047), then the reference inverse and the transform under test, both clipped to
// -256..255, compared sample by sample.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "movie/dct/DctLibrary.h"

namespace Rediduduv::Test {

struct Ieee1180Figures {
    int peak = 0;               // largest error
    double worstSquare = 0;     // largest per-sample mean square error
    double overallSquare = 0;   // mean square error over all samples
    double worstMean = 0;       // largest per-sample mean error (absolute)
    double overallMean = 0;     // mean error over all samples (absolute)
};

// transform: the raster coefficients of one block to 64 samples.
inline Ieee1180Figures RunIeee1180(int32_t l, int32_t h, int sign, int blocks,
                                   const std::function<void(const int16_t coefficients[64], int16_t out[64])>& transform) {
    uint32_t state = 1;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return int32_t(double(state & 0x7ffffffeu) / double(0x7fffffff) * double(l + h + 1)) - l;
    };
    double sum[64] = {}, squares[64] = {};
    Ieee1180Figures f;
    for (int n = 0; n < blocks; ++n) {
        int16_t pixels[64], coefficients[64], reference[64], got[64];
        for (int16_t& p : pixels)
            p = int16_t(next() * sign);
        DCT_RefForwardBlock(pixels, coefficients);
        DCT_RefInverseBlock(coefficients, reference);
        transform(coefficients, got);
        for (int i = 0; i < 64; ++i) {
            const int e = std::clamp(int(got[i]), -256, 255) - reference[i];
            f.peak = std::max(f.peak, std::abs(e));
            sum[i] += e;
            squares[i] += double(e) * e;
        }
    }
    double total = 0, totalSquares = 0;
    for (int i = 0; i < 64; ++i) {
        total += sum[i];
        totalSquares += squares[i];
        f.worstMean = std::max(f.worstMean, std::fabs(sum[i]) / blocks);
        f.worstSquare = std::max(f.worstSquare, squares[i] / blocks);
    }
    f.overallSquare = totalSquares / (64.0 * blocks);
    f.overallMean = std::fabs(total) / (64.0 * blocks);
    return f;
}

// The standard's limits.
inline bool MeetsIeee1180(const Ieee1180Figures& f) {
    return f.peak <= 1 && f.worstSquare <= 0.06 && f.overallSquare <= 0.02 && f.worstMean <= 0.015 &&
           f.overallMean <= 0.0015;
}

} // namespace Rediduduv::Test
