/*
 * Turns planar 4:2:0 pictures into 16-bit pixels. Each converter records its name, takes its
 * format's tables and passes them to Convert, which forms fixed-point red, green and blue sums for
 * a pixel and ORs together one lookup per component. The tables hold values already clipped,
 * reduced and shifted, so plain and dithered output differ just in which table is read. A format's
 * tables are built once, on first use or by its init function, and are read-only afterwards.
 */
#include "movie/cft/CftRgb16.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#include "movie/cft/CftLibrary.h"

namespace Rediduduv {

namespace {

// The dither matrix over a 2 x 2 block, in fifths of one output step.
constexpr int32_t kDither[4] = {3, 1, 2, 4};

struct PackTables {
    int32_t plain[3][768];     // red, green, blue
    int32_t dither[4][3][768]; // phase, component
};

struct PackFormat {
    int32_t bits[3], shift[3];
};
// Widths and shifts run red, green, blue, the component order of PackTables.
constexpr PackFormat kRgb555{{5, 5, 5}, {10, 5, 0}};
constexpr PackFormat kRgb565{{5, 6, 5}, {11, 5, 0}};

PackTables tables555, tables565;
std::once_flag once555, once565;

void Build(PackTables& t, const PackFormat& f) {
    for (int c = 0; c < 3; ++c) {
        CFT_MakePackTable(t.plain[c], f.bits[c], f.shift[c]);
        for (int phase = 0; phase < 4; ++phase)
            CFT_MakeDitherPackTable(t.dither[phase][c], f.bits[c], f.shift[c], phase);
    }
}

const PackTables& Tables555() {
    std::call_once(once555, [] { Build(tables555, kRgb555); });
    return tables555;
}

const PackTables& Tables565() {
    std::call_once(once565, [] { Build(tables565, kRgb565); });
    return tables565;
}

// Extreme colours leave the table at both ends: Y 255 with Cb 255 reaches index 790, Y 0 with Cb 0
// reaches -21. Both take the end entries.
inline uint32_t Index(int32_t sum) {
    const int32_t i = sum >> 20;
    return uint32_t(i < 0 ? 0 : (i > 767 ? 767 : i));
}

// Every pixel of a 2 x 2 block shares its chroma terms; each takes its own phase's tables when
// dithering. Widths of any size: the last column of an odd width forms only its even pixel.
int32_t Convert(const CftYcc420Picture* src, const CftPixelPicture* dst, const PackTables& t, bool dither) {
    const CftFixedTables& f = CftGetFixedTables();
    return CftForEachPairPixel(
        src, dst, [&](int32_t x, int32_t row, uint32_t y, uint32_t u, uint32_t v, uint8_t* d) {
            const int32_t r = f.crToRed[v], g = f.cbToGreen[u] + f.crToGreen[v], b = f.cbToBlue[u];
            const int32_t luma = f.y[y];
            // Row and column parity choose the phase, so the pattern repeats every two pixels both
            // ways.
            const int32_t(*p)[768] = dither ? t.dither[row * 2 + (x & 1)] : t.plain;
            const uint16_t pixel =
                uint16_t(p[2][Index(luma + b)] | p[1][Index(luma - g)] | p[0][Index(luma + r)]);
            std::memcpy(d + 2 * ptrdiff_t(x), &pixel, 2);
        });
}

} // namespace

// Drops the low bits without rounding: 200 at 5 bits gives 25. `bits` must not exceed 8, or the
// shift count turns negative.
void CFT_MakePackTable(int32_t* table, int32_t bits, int32_t shift) {
    const int32_t top = (1 << bits) - 1;
    for (int32_t i = 0; i < 768; ++i) {
        if (i < 256)
            table[i] = 0;
        else if (i < 512)
            table[i] = ((i - 256) >> (8 - bits)) << shift;
        else
            table[i] = top << shift;
    }
}

// Rounds up when the dropped bits exceed the phase's threshold. For 5 bits the thresholds are 4,
// 1, 3 and 6, so 204 (25 and a rest of 4) becomes 26 in phases 1 and 2 and stays 25 in phases 0
// and 3.
void CFT_MakeDitherPackTable(int32_t* table, int32_t bits, int32_t shift, int32_t phase) {
    const int32_t top = (1 << bits) - 1;
    const int32_t k = 8 - bits;
    const int32_t threshold = ((1 << k) * kDither[phase & 3]) / 5;
    for (int32_t i = 0; i < 768; ++i) {
        if (i < 256) {
            table[i] = 0;
        } else if (i < 512) {
            const int32_t v = i - 256;
            int32_t q = v >> k;
            // At the top level a further step would carry out of the component's own bits.
            if (q < top && (v & ((1 << k) - 1)) > threshold)
                ++q;
            table[i] = q << shift;
        } else {
            table[i] = top << shift;
        }
    }
}

void CFT_InitRgb555Tables() {
    Tables555();
}

void CFT_InitRgb565Tables() {
    Tables565();
}

int32_t CFT_Ycc420plnToRgb555(const CftYcc420Picture* src, const CftPixelPicture* dst, const void*) {
    CFT_SetCurrentFunctionName("CFT_Ycc420plnToRgb555");
    return Convert(src, dst, Tables555(), false);
}

int32_t CFT_Ycc420plnToRgb555WithDither(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                        const void*) {
    CFT_SetCurrentFunctionName("CFT_Ycc420plnToRgb555WithDither");
    return Convert(src, dst, Tables555(), true);
}

int32_t CFT_Ycc420plnToRgb565(const CftYcc420Picture* src, const CftPixelPicture* dst, const void*) {
    CFT_SetCurrentFunctionName("CFT_Ycc420plnToRgb565");
    return Convert(src, dst, Tables565(), false);
}

int32_t CFT_Ycc420plnToRgb565WithDither(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                        const void*) {
    CFT_SetCurrentFunctionName("CFT_Ycc420plnToRgb565WithDither");
    return Convert(src, dst, Tables565(), true);
}

} // namespace Rediduduv
