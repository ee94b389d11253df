// The MATRIX and CXFORM record layouts, read through any bit source with Align, ReadBit,
// ReadUBits and ReadSBits (the movie stream and the stored-bytes BitReader share them).
#pragma once

#include <cstdint>

#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"

namespace Rediduduv {
namespace RIr {

template <typename Reader> Render::Matrix2x4 ReadSwfMatrix(Reader& in) {
    constexpr float kFixed16 = 1.0f / 65536.0f;
    in.Align();
    Render::Matrix2x4 m;
    if (in.ReadBit()) {
        int32_t n = int32_t(in.ReadUBits(5));
        m.M[0][0] = float(in.ReadSBits(n)) * kFixed16;
        m.M[1][1] = float(in.ReadSBits(n)) * kFixed16;
    }
    if (in.ReadBit()) {
        int32_t n = int32_t(in.ReadUBits(5));
        m.M[1][0] = float(in.ReadSBits(n)) * kFixed16;
        m.M[0][1] = float(in.ReadSBits(n)) * kFixed16;
    }
    int32_t n = int32_t(in.ReadUBits(5));
    if (n > 0) {
        m.M[0][3] = float(in.ReadSBits(n));
        m.M[1][3] = float(in.ReadSBits(n));
    }
    return m;
}

// channels: 3 for CXFORM, 4 for CXFORMWITHALPHA.
template <typename Reader> Render::Cxform ReadSwfCxform(Reader& in, int channels) {
    constexpr float kFixed8 = 1.0f / 256.0f;
    in.Align();
    bool hasAdd = in.ReadBit();
    bool hasMul = in.ReadBit();
    int32_t n = int32_t(in.ReadUBits(4));
    Render::Cxform c;
    if (hasMul) {
        for (int i = 0; i < channels; ++i)
            c.M[Render::Cxform::kMul][i] = float(in.ReadSBits(n)) * kFixed8;
    }
    if (hasAdd) {
        for (int i = 0; i < channels; ++i)
            c.M[Render::Cxform::kAdd][i] = float(in.ReadSBits(n));
    }
    c.NormalizeAdditive();
    return c;
}

} // namespace RIr
} // namespace Rediduduv
