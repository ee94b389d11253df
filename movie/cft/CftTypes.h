// The records every colour converter takes: planes of 8-bit samples or pixels, the 4:2:0 source
// picture, the destination picture, the conversion parameters and the conversion tables. The
// converters read only the source's three pointers and pitches; the size comes from the
// destination.
#pragma once

#include <cstdint>

namespace Rediduduv {

struct CftPlane {
    uint8_t* data;
    int32_t width;  // samples (pixels) per row
    int32_t height; // rows
    int32_t pitch;  // bytes from one row's start to the next
};

struct CftYcc420Picture {
    int32_t planeCount; // 3; read by no converter
    CftPlane y;
    CftPlane cb;
    CftPlane cr;
};

struct CftPixelPicture {
    int32_t planeCount; // 1; read by no converter
    CftPlane pixels;
};

// Entries 0..255 by Y, 256..511 by Cb, 512..767 by Cr; value k is the sample's share of output
// byte k in 1/64ths: byte k = clamp((Y[k] + Cb[k] + Cr[k]) >> 6, 0, 255).
struct CftConvTable {
    int16_t entry[768][4];
};

struct CftConvParam {
    const void* table; // a CftConvTable (null: the default), or a CftFixedUserTable for the fixed family
    void* work;        // the interpolating members' work area, aligned up to 32 by them
    int32_t reserved[4];
    int32_t fieldOutput; // 1: only the top field, into consecutive rows
};

// The fixed-point family's own tables (units of 1/1048576, Y terms carrying the clip offset of
// 256), then an alpha byte per Y sample.
struct CftFixedUserTable {
    int32_t y[256];
    int32_t crToRed[256];
    int32_t cbToGreen[256];
    int32_t crToGreen[256];
    int32_t cbToBlue[256];
    uint8_t alpha[256];
};

} // namespace Rediduduv
