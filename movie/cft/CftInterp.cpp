/*
 * Converts planar 4:2:0 pictures to 32-bit ARGB, 24-bit RGB or packed 4:2:2, with chroma either
 * smoothed or taken from the nearest sample. The CFT_ entry points choose a member: some first
 * turn to a 1smp variant when one-sample mode is set, then SimdRuns decides between the cft_sse_
 * and cft_c_ functions. Both kinds walk the rows with ForEachRow and ask ChromaFor which chroma
 * rows to blend. OnePixel then forms pixels from pair tables, while Simd adds entries of the
 * default conversion table and keeps its intermediate chroma rows in the caller's work area.
 */
#include "movie/cft/CftInterp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "movie/cft/CftLibrary.h"
#include "movie/cft/CftTableArgb.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Rediduduv {

namespace {

// The kInt modes pair luma rows with chroma rows of the same parity, while the kPrg modes simply
// use row / 2. kPrg and kPrg1smp select the same rows; what separates them is the horizontal flag
// passed by the members. kInt1smpPackedRows departs from kInt1smp only after the last whole group
// of four rows.
enum class ChromaMode { kInt2smp, kInt1smp, kPrg, kPrg1smp, kInt1smpPackedRows };
enum class OutFormat { kArgb, kRgb888, kYcc422 };

// The chroma of one destination row: (wa x row a + wb x row b + 4) >> 3; wb = 0 takes row a.
struct ChromaRows {
    // a and b are chroma row indexes. The weights add up to 8 in each rule, which is what lets the
    // shift by 3 bring the result back to a byte.
    int32_t a, b, wa, wb;
};

// Rows the picture holds: a rule reaching past them (heights 4k + 2 and 4k + 3) takes the last.
ChromaRows ChromaFor(ChromaMode mode, int32_t row, int32_t height) {
    // Chroma rows are half the luma rows, rounded up: height 6 has rows 0 to 2, so last is 2.
    const int32_t last = (height + 1) / 2 - 1;
    auto at = [last](int32_t r) { return std::min(r, last); };
    auto direct = [&](int32_t r) { return ChromaRows{at(r), at(r), 8, 0}; };
    switch (mode) {
    case ChromaMode::kInt2smp: {
        if (row < 2)
            return direct(row);
        // Blending works on groups of four rows starting at row 2, and this counts the groups that
        // fit. Height 8 has one group, rows 2 to 5; height 10 has two, rows 2 to 9.
        const int32_t groups = height > 5 ? (height - 6) / 4 + 1 : 0;
        // Rows left after the last group have no further chroma pair to blend, so they take the
        // next rows directly. At height 8, rows 6 and 7 use chroma rows 2 and 3.
        if (row >= 2 + 4 * groups)
            return direct(2 * groups + row - (2 + 4 * groups));
        const int32_t j = (row - 2) / 4;
        // Even rows blend even chroma rows and odd rows blend odd ones, which keeps the two fields
        // apart unless the clamp to the last row steps in. If chroma rows 0 and 2 hold 80 and 160,
        // row 2 gets (400 + 480 + 4) >> 3 = 110 and row 4 gets (80 + 1120 + 4) >> 3 = 150.
        switch ((row - 2) % 4) {
        case 0:
            return ChromaRows{at(2 * j), at(2 * j + 2), 5, 3};
        case 1:
            return ChromaRows{at(2 * j + 1), at(2 * j + 3), 7, 1};
        case 2:
            return ChromaRows{at(2 * j), at(2 * j + 2), 1, 7};
        default:
            return ChromaRows{at(2 * j + 1), at(2 * j + 3), 3, 5};
        }
    }
    case ChromaMode::kInt1smp:
        // Each group of four luma rows shares two chroma rows by parity: rows 4 to 7 take 2, 3, 2,
        // 3.
        return direct(2 * (row / 4) + row % 2);
    case ChromaMode::kInt1smpPackedRows: {
        // Groups of four from row 0; the rows after the last whole group take the next rows in turn.
        const int32_t groups = height / 4;
        if (row < 4 * groups)
            return direct(2 * (row / 4) + row % 2);
        // At height 7, rows 4, 5 and 6 ask for chroma rows 2, 3 and 4, and the last is clamped to
        // 3. kInt1smp would give row 6 chroma row 2 instead.
        return direct(2 * groups + row - 4 * groups);
    }
    default:
        return direct(row / 2);
    }
}

// With weights 8 and 0 the result is exactly a[k], so direct rows need no separate path. Row b is
// still read in that case, which is why direct() points it at the same row as a. The largest
// result is (8 x 255 + 4) >> 3 = 255.
inline uint32_t Mix(const uint8_t* a, const uint8_t* b, const ChromaRows& c, int32_t k) {
    return uint32_t(c.wa * a[k] + c.wb * b[k] + 4) >> 3;
}

// A view over both pictures that owns nothing. Row offsets are computed in ptrdiff_t, so row times
// pitch is not limited to 32 bits where pointers are wider.
struct Planes {
    const CftYcc420Picture* src;
    const CftPixelPicture* dst;
    const uint8_t* ChromaRow(const CftPlane& p, int32_t r) const { return p.data + ptrdiff_t(r) * p.pitch; }
    const uint8_t* LumaRow(int32_t r) const { return src->y.data + ptrdiff_t(r) * src->y.pitch; }
    uint8_t* OutRow(int32_t r) const { return dst->pixels.data + ptrdiff_t(r) * dst->pixels.pitch; }
};

// The source rows a conversion writes and where: every row in place, or with the field flag the
// even rows (each with the chroma its frame conversion gives it) into consecutive rows.
template <typename RowFn> void ForEachRow(const Planes& p, bool field, RowFn&& rowFn) {
    const int32_t height = p.dst->pixels.height;
    // With the field flag a height of 5 reads rows 0, 2 and 4 and writes rows 0, 1 and 2, so the
    // output takes half the rows, rounded up.
    for (int32_t row = 0; row < height; row += field ? 2 : 1)
        rowFn(row, field ? row / 2 : row);
}

// One-pixel member of every mode and format: pair tables for RGB, the samples for packed 4:2:2.
void OnePixel(const CftYcc420Picture* src, const CftPixelPicture* dst, ChromaMode mode, OutFormat format,
              bool horizontal, bool field) {
    const CftPairTables& t = CftGetPairTables();
    const Planes p{src, dst};
    // n counts chroma samples and is rounded up, so an odd width ends with a pair that has only
    // one pixel.
    const int32_t width = dst->pixels.width, height = dst->pixels.height, n = (width + 1) / 2;
    ForEachRow(p, field, [&](int32_t row, int32_t outRow) {
        const ChromaRows c = ChromaFor(mode, row, height);
        const uint8_t* cbA = p.ChromaRow(src->cb, c.a);
        const uint8_t* cbB = p.ChromaRow(src->cb, c.b);
        const uint8_t* crA = p.ChromaRow(src->cr, c.a);
        const uint8_t* crB = p.ChromaRow(src->cr, c.b);
        const uint8_t* y = p.LumaRow(row);
        uint8_t* out = p.OutRow(outRow);
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t cb = Mix(cbA, cbB, c, k), cr = Mix(crA, crB, c, k);
            const bool odd = 2 * k + 1 < width;
            if (format == OutFormat::kYcc422) {
                // A 4:2:2 word always covers two pixels. For an odd width the last luma sample is
                // repeated and the whole word is still written, so a row of width 5 needs 12
                // output bytes.
                const uint32_t word =
                    y[2 * k] | cb << 8 | uint32_t(y[odd ? 2 * k + 1 : 2 * k]) << 16 | cr << 24;
                std::memcpy(out + 4 * ptrdiff_t(k), &word, 4);
                continue;
            }
            uint32_t cb1 = cb, cr1 = cr;
            // The first pixel of a pair sits on the chroma sample and uses it unchanged. The
            // second lies halfway to the next sample and takes the rounded average: 100 and 103
            // give 102. The last pair has no next sample and keeps its own value for both pixels.
            if (horizontal && k + 1 < n) {
                cb1 = (cb + Mix(cbA, cbB, c, k + 1) + 1) >> 1;
                cr1 = (cr + Mix(crA, crB, c, k + 1) + 1) >> 1;
            }
            // The zero only fills the slot; the loop below stops after one pixel when the pair has
            // no second one.
            const uint32_t px[2] = {CftPairArgb(t, y[2 * k], cb, cr),
                                    odd ? CftPairArgb(t, y[2 * k + 1], cb1, cr1) : 0};
            for (int i = 0; i < (odd ? 2 : 1); ++i) {
                if (format == OutFormat::kArgb) {
                    std::memcpy(out + 4 * ptrdiff_t(2 * k + i), &px[i], 4);
                } else {
                    uint8_t* o = out + 3 * ptrdiff_t(2 * k + i);
                    // Three separate byte stores keep the last pixel from writing past the end of
                    // a 24-bit row, which a 4-byte copy would do.
                    o[0] = uint8_t(px[i]);
                    o[1] = uint8_t(px[i] >> 8);
                    o[2] = uint8_t(px[i] >> 16);
                }
            }
        }
    });
}

#if defined(__SSE2__)
// Vertically mixed chroma at half width, 8 samples per step with 16-bit lanes.
void MixRow(const uint8_t* a, const uint8_t* b, const ChromaRows& c, int32_t n, uint8_t* out) {
    // The 16-bit lanes are wide enough: the largest sum is 8 x 255 + 4 = 2044, so the saturating
    // additions give exact results and match Mix.
    const __m128i zero = _mm_setzero_si128(), wa = _mm_set1_epi16(int16_t(c.wa)),
                  wb = _mm_set1_epi16(int16_t(c.wb)), four = _mm_set1_epi16(4);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i va = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + k)), zero);
        const __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + k)), zero);
        __m128i v = _mm_adds_epu16(_mm_adds_epu16(_mm_mullo_epi16(va, wa), _mm_mullo_epi16(vb, wb)), four);
        v = _mm_srli_epi16(v, 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(v, v));
    }
    // The remaining samples go through Mix, so no load reaches beyond the n samples of a row.
    for (; k < n; ++k)
        out[k] = uint8_t(Mix(a, b, c, k));
}

// Half width to full width: even positions the sample, odd ones the rounded average with the
// next (the last sample repeated at the row's end).
void WidenRow(const uint8_t* half, int32_t n, int32_t width, uint8_t* out) {
    int32_t k = 0;
    // The comparison is strict because the second load starts one sample later and reads up to
    // half[k + 16]. With n = 16 the scalar loop does the whole row; with n = 32 it does the second
    // half.
    for (; k + 16 < n; k += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(half + k));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(half + k + 1));
        // This average rounds up just as (a + b + 1) >> 1 does, so the vector and scalar parts
        // agree.
        const __m128i avg = _mm_avg_epu8(s, next);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_unpacklo_epi8(s, avg));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 16), _mm_unpackhi_epi8(s, avg));
    }
    for (; k < n; ++k) {
        out[2 * k] = half[k];
        if (2 * k + 1 < width)
            out[2 * k + 1] = k + 1 < n ? uint8_t((half[k] + half[k + 1] + 1) >> 1) : half[k];
    }
}

// 16 pixels a step from a luma row and full-width chroma rows through the default table's sums.
void SumRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* argb) {
    const CftConvTable& t = CftGetDefaultTable();
    auto entry = [&t](uint32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.entry[i])); };
    auto pixel = [&](int32_t x) {
        // An entry is four 16-bit terms, so one addition handles all components of a pixel. The
        // additions saturate, so very large sums stop at the 16-bit limit instead of changing
        // sign.
        return _mm_adds_epi16(entry(y[x]), _mm_adds_epi16(entry(256 + cb[x]), entry(512 + cr[x])));
    };
    // Each step reads four samples and stores 16 bytes, so width must be a multiple of 4, or the
    // last step runs past the row.
    for (int32_t x = 0; x < width; x += 4) {
        // The shift by 6 removes the scale of 64 and keeps the sign, which lets the pack clamp
        // both ends: a sum of -640 becomes -10 and then 0, and 17000 becomes 265 and then 255.
        const __m128i a = _mm_srai_epi16(_mm_unpacklo_epi64(pixel(x), pixel(x + 1)), 6);
        const __m128i b = _mm_srai_epi16(_mm_unpacklo_epi64(pixel(x + 2), pixel(x + 3)), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(argb + 4 * ptrdiff_t(x)), _mm_packus_epi16(a, b));
    }
}

// The same with half-width chroma, each sample serving two pixels.
void SumRowNearest(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* argb) {
    const CftConvTable& t = CftGetDefaultTable();
    auto entry = [&t](uint32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.entry[i])); };
    for (int32_t x = 0; x < width; x += 4) {
        const int32_t k = x / 2;
        // Each chroma sum is formed once and copied into both halves of the register below,
        // because two neighbouring pixels share it. This saves half of the chroma lookups compared
        // with SumRow.
        __m128i c0 = _mm_adds_epi16(entry(256 + cb[k]), entry(512 + cr[k]));
        __m128i c1 = _mm_adds_epi16(entry(256 + cb[k + 1]), entry(512 + cr[k + 1]));
        c0 = _mm_unpacklo_epi64(c0, c0);
        c1 = _mm_unpacklo_epi64(c1, c1);
        const __m128i a =
            _mm_srai_epi16(_mm_adds_epi16(_mm_unpacklo_epi64(entry(y[x]), entry(y[x + 1])), c0), 6);
        const __m128i b =
            _mm_srai_epi16(_mm_adds_epi16(_mm_unpacklo_epi64(entry(y[x + 2]), entry(y[x + 3])), c1), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(argb + 4 * ptrdiff_t(x)), _mm_packus_epi16(a, b));
    }
}

// Rounds up to a 32-byte boundary, for example 0x1001 to 0x1020. Up to 31 bytes at the start may
// be skipped, so the caller's area needs that much beyond what the rows use. param must not be
// null here.
uint8_t* AlignedWork(const CftConvParam* param) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(param->work);
    return reinterpret_cast<uint8_t*>((p + 31) & ~uintptr_t(31));
}

// SSE member of every mode and format. Only pictures that pass the size check come here, so the
// width is a multiple of 16 and the height of 4.
void Simd(const CftYcc420Picture* src, const CftPixelPicture* dst, const CftConvParam* param, ChromaMode mode,
          OutFormat format, bool horizontal, bool field) {
    const Planes p{src, dst};
    const int32_t width = dst->pixels.width, height = dst->pixels.height, n = width / 2;
    const size_t rounded = size_t(width + 15) / 16 * 16;
    // Only the interpolating modes have (and need) a work area.
    uint8_t* work = param && param->work ? AlignedWork(param) : nullptr;
    ForEachRow(p, field, [&](int32_t row, int32_t outRow) {
        const ChromaRows c = ChromaFor(mode, row, height);
        // The work area holds four slots for each kind of row. In units of the rounded width,
        // mixed Cb starts at 0, mixed Cr at 2, widened Cb at 4 and widened Cr at 8, ending at 12.
        // A width of 1920 therefore needs 23040 bytes plus the alignment allowance. The regions
        // must stay apart, since WidenRow reads a mixed row while writing a widened one.
        const size_t slot = size_t(row % 4);
        const uint8_t* cbHalf = p.ChromaRow(src->cb, c.a);
        const uint8_t* crHalf = p.ChromaRow(src->cr, c.a);
        // Unblended rows are read straight from the source planes. The 1smp modes always come out
        // this way and skip widening too, so they run with a null work pointer.
        if (c.wb != 0) {
            uint8_t* cbMixed = work + slot * (rounded / 2);
            uint8_t* crMixed = work + (4 + slot) * (rounded / 2);
            MixRow(cbHalf, p.ChromaRow(src->cb, c.b), c, n, cbMixed);
            MixRow(crHalf, p.ChromaRow(src->cr, c.b), c, n, crMixed);
            cbHalf = cbMixed;
            crHalf = crMixed;
        }
        const uint8_t* y = p.LumaRow(row);
        uint8_t* out = p.OutRow(outRow);
        if (format == OutFormat::kYcc422) {
            for (int32_t k = 0; k < n; ++k) {
                // No check for a missing second pixel is needed, as the width is even here.
                const uint32_t word = y[2 * k] | uint32_t(cbHalf[k]) << 8 | uint32_t(y[2 * k + 1]) << 16 |
                                      uint32_t(crHalf[k]) << 24;
                std::memcpy(out + 4 * ptrdiff_t(k), &word, 4);
            }
            return;
        }
        // SumRowNearest stores 4 bytes per pixel whatever the format, so kRgb888 must be requested
        // with horizontal set, as the members below do.
        if (!horizontal) {
            SumRowNearest(y, cbHalf, crHalf, width, out);
            return;
        }
        uint8_t* cbFull = work + 4 * rounded + slot * rounded;
        uint8_t* crFull = work + 8 * rounded + slot * rounded;
        WidenRow(cbHalf, n, width, cbFull);
        WidenRow(crHalf, n, width, crFull);
        if (format == OutFormat::kArgb) {
            SumRow(y, cbFull, crFull, width, out);
            return;
        }
        // For 24-bit output 16 pixels at a time are built in a local buffer and three bytes of
        // each are copied. Letting SumRow write to the row directly would store 4 bytes per pixel
        // and overrun it.
        uint8_t argb[64];
        for (int32_t x = 0; x < width; x += 16) {
            SumRow(y + x, cbFull + x, crFull + x, 16, argb);
            for (int32_t i = 0; i < 16; ++i)
                std::memcpy(out + 3 * ptrdiff_t(x + i), argb + 4 * i, 3);
        }
    });
}
#endif

bool SimdRuns(const CftYcc420Picture* src, const CftPixelPicture* dst, const CftConvParam* param,
              int32_t bytesPerPixel, bool needsWork) {
#if defined(__SSE2__)
    // Smoothing members write their chroma rows to the work area, so a null param or null work
    // sends the call to the one-pixel member instead of failing.
    return CFT_IsSseAvailable() && CFT_IsSimdConvertible(src, dst, bytesPerPixel) &&
           (!needsWork || (param && param->work));
#else
    (void)src, (void)dst, (void)param, (void)bytesPerPixel, (void)needsWork;
    // A build without SSE2 always answers no, so the entry points take the cft_c_ members.
    return false;
#endif
}

// Keeps the cft_sse_ functions present in every build; without SSE2 they run the one-pixel code.
// Nothing is checked here, so a direct caller must itself meet the size and work area conditions
// that SimdRuns tests.
void RunSimd(const CftYcc420Picture* src, const CftPixelPicture* dst, const CftConvParam* param,
             ChromaMode mode, OutFormat format, bool horizontal, bool field) {
#if defined(__SSE2__)
    Simd(src, dst, param, mode, format, horizontal, field);
#else
    OnePixel(src, dst, mode, format, horizontal, field);
#endif
}

// Only the value 1 turns field output on; a null param or another value means full frames.
bool FieldOutput(const CftConvParam* param) {
    return param && param->fieldOutput == 1;
}

// The work area a member without interpolation does not need: the 1smp modes form pixels from
// the nearest sample.
constexpr bool kNeedsWork = true, kNoWork = false;

} // namespace

// This and the following members only record their name and fix the mode, format and flags for the
// shared routines. Each cft_c_ function has a cft_sse_ partner with the same settings, apart from
// the row rule of the 4:2:2 Int1smp pair.
void cft_c_Ycc420plnToArgb8888Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_c_Ycc420plnToArgb8888Int2smp");
    OnePixel(src, dst, ChromaMode::kInt2smp, OutFormat::kArgb, true, FieldOutput(param));
}
void cft_sse_Ycc420plnToArgb8888Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                        const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_sse_Ycc420plnToArgb8888Int2smp");
    RunSimd(src, dst, param, ChromaMode::kInt2smp, OutFormat::kArgb, true, FieldOutput(param));
}
void cft_c_Ycc420plnToRgb888Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam*) {
    CFT_SetCurrentFunctionName("cft_c_Ycc420plnToRgb888Int2smp");
    // Field output exists only in the smoothing ARGB members; this one writes every row in place.
    OnePixel(src, dst, ChromaMode::kInt2smp, OutFormat::kRgb888, true, false);
}
void cft_sse_Ycc420plnToRgb888Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_sse_Ycc420plnToRgb888Int2smp");
    RunSimd(src, dst, param, ChromaMode::kInt2smp, OutFormat::kRgb888, true, false);
}
void cft_c_Ycc420plnToArgb8888Prg(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                  const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_c_Ycc420plnToArgb8888Prg");
    OnePixel(src, dst, ChromaMode::kPrg, OutFormat::kArgb, true, FieldOutput(param));
}
void cft_sse_Ycc420plnToArgb8888Prg(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_sse_Ycc420plnToArgb8888Prg");
    RunSimd(src, dst, param, ChromaMode::kPrg, OutFormat::kArgb, true, FieldOutput(param));
}
void cft_c_Ycc420plnToRgb888Prg(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                const CftConvParam*) {
    CFT_SetCurrentFunctionName("cft_c_Ycc420plnToRgb888Prg");
    OnePixel(src, dst, ChromaMode::kPrg, OutFormat::kRgb888, true, false);
}
void cft_sse_Ycc420plnToRgb888Prg(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                  const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_sse_Ycc420plnToRgb888Prg");
    RunSimd(src, dst, param, ChromaMode::kPrg, OutFormat::kRgb888, true, false);
}
void cft_c_Ycc420plnToYcc422pix2Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                        const CftConvParam*) {
    CFT_SetCurrentFunctionName("cft_c_Ycc420plnToYcc422pix2Int2smp");
    // Packed 4:2:2 keeps chroma at half width, so there is no horizontal smoothing, but rows are
    // still blended vertically.
    OnePixel(src, dst, ChromaMode::kInt2smp, OutFormat::kYcc422, false, false);
}
void cft_sse_Ycc420plnToYcc422pix2Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                          const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_sse_Ycc420plnToYcc422pix2Int2smp");
    RunSimd(src, dst, param, ChromaMode::kInt2smp, OutFormat::kYcc422, false, false);
}
void cft_c_Ycc420plnToArgb8888Int1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam*) {
    CFT_SetCurrentFunctionName("cft_c_Ycc420plnToArgb8888Int1smp");
    OnePixel(src, dst, ChromaMode::kInt1smp, OutFormat::kArgb, false, false);
}
void cft_sse_Ycc420plnToArgb8888Int1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                        const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_sse_Ycc420plnToArgb8888Int1smp");
    RunSimd(src, dst, param, ChromaMode::kInt1smp, OutFormat::kArgb, false, false);
}
void cft_c_Ycc420plnToArgb8888Prg1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam*) {
    CFT_SetCurrentFunctionName("cft_c_Ycc420plnToArgb8888Prg1smp");
    // Takes the same chroma rows as the Prg member, without averaging between neighbouring
    // samples.
    OnePixel(src, dst, ChromaMode::kPrg1smp, OutFormat::kArgb, false, false);
}
void cft_sse_Ycc420plnToArgb8888Prg1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                        const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_sse_Ycc420plnToArgb8888Prg1smp");
    RunSimd(src, dst, param, ChromaMode::kPrg1smp, OutFormat::kArgb, false, false);
}
void cft_c_Ycc420plnToYcc422pix2Int1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                        const CftConvParam*) {
    CFT_SetCurrentFunctionName("cft_c_Ycc420plnToYcc422pix2Int1smp");
    OnePixel(src, dst, ChromaMode::kInt1smpPackedRows, OutFormat::kYcc422, false, false);
}
void cft_sse_Ycc420plnToYcc422pix2Int1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                          const CftConvParam* param) {
    CFT_SetCurrentFunctionName("cft_sse_Ycc420plnToYcc422pix2Int1smp");
    // The plain kInt1smp rule is enough here: when the height is a multiple of 4 there are no
    // leftover rows, and both rules pick the same chroma.
    RunSimd(src, dst, param, ChromaMode::kInt1smp, OutFormat::kYcc422, false, false);
}

void CFT_Ycc420plnToArgb8888Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param) {
    // One-sample mode is looked at before the processor and size checks, and the 1smp entry point
    // then makes its own choice of member.
    if (CFT_GetOneSampleMode() != 0)
        return CFT_Ycc420plnToArgb8888Int1smp(src, dst, param);
    if (SimdRuns(src, dst, param, 4, kNeedsWork))
        cft_sse_Ycc420plnToArgb8888Int2smp(src, dst, param);
    else
        cft_c_Ycc420plnToArgb8888Int2smp(src, dst, param);
}

void CFT_Ycc420plnToRgb888Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                  const CftConvParam* param) {
    // The 24-bit entry points do not consult one-sample mode, so they smooth chroma regardless of
    // it.
    if (SimdRuns(src, dst, param, 3, kNeedsWork))
        cft_sse_Ycc420plnToRgb888Int2smp(src, dst, param);
    else
        cft_c_Ycc420plnToRgb888Int2smp(src, dst, param);
}

void CFT_Ycc420plnToArgb8888Prg(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                const CftConvParam* param) {
    if (CFT_GetOneSampleMode() != 0)
        return CFT_Ycc420plnToArgb8888Prg1smp(src, dst, param);
    if (SimdRuns(src, dst, param, 4, kNeedsWork))
        cft_sse_Ycc420plnToArgb8888Prg(src, dst, param);
    else
        cft_c_Ycc420plnToArgb8888Prg(src, dst, param);
}

void CFT_Ycc420plnToRgb888Prg(const CftYcc420Picture* src, const CftPixelPicture* dst,
                              const CftConvParam* param) {
    if (SimdRuns(src, dst, param, 3, kNeedsWork))
        cft_sse_Ycc420plnToRgb888Prg(src, dst, param);
    else
        cft_c_Ycc420plnToRgb888Prg(src, dst, param);
}

void CFT_Ycc420plnToYcc422pix2Int2smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam* param) {
    if (CFT_GetOneSampleMode() != 0)
        return CFT_Ycc420plnToYcc422pix2Int1smp(src, dst, param);
    // The work area is required even without horizontal smoothing, because the vertically blended
    // rows are stored there.
    if (SimdRuns(src, dst, param, 2, kNeedsWork))
        cft_sse_Ycc420plnToYcc422pix2Int2smp(src, dst, param);
    else
        cft_c_Ycc420plnToYcc422pix2Int2smp(src, dst, param);
}

void CFT_Ycc420plnToArgb8888Int1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param) {
    // No work area is needed, so the SSE member can run with a null param.
    if (SimdRuns(src, dst, param, 4, kNoWork))
        cft_sse_Ycc420plnToArgb8888Int1smp(src, dst, param);
    else
        cft_c_Ycc420plnToArgb8888Int1smp(src, dst, param);
}

void CFT_Ycc420plnToArgb8888Prg1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                    const CftConvParam* param) {
    if (SimdRuns(src, dst, param, 4, kNoWork))
        cft_sse_Ycc420plnToArgb8888Prg1smp(src, dst, param);
    else
        cft_c_Ycc420plnToArgb8888Prg1smp(src, dst, param);
}

void CFT_Ycc420plnToYcc422pix2Int1smp(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam* param) {
    if (SimdRuns(src, dst, param, 2, kNoWork))
        cft_sse_Ycc420plnToYcc422pix2Int1smp(src, dst, param);
    else
        cft_c_Ycc420plnToYcc422pix2Int1smp(src, dst, param);
}

// Always takes the one-pixel path, so it needs no size check or work area and handles odd widths.
// The third argument is ignored.
void CFT_Ycc420plnToRgb888(const CftYcc420Picture* src, const CftPixelPicture* dst, const void*) {
    CFT_SetCurrentFunctionName("CFT_Ycc420plnToRgb888");
    OnePixel(src, dst, ChromaMode::kPrg1smp, OutFormat::kRgb888, false, false);
}

} // namespace Rediduduv
