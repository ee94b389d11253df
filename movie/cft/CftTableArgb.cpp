/*
 * Converts planar 4:2:0 pictures to four-byte B, G, R, A pixels through a table of 16-bit terms in
 * 1/64ths. An entry point picks the table and two destination offsets; Dispatch packs them into a
 * job, tests size and alignment, and calls a member that records its name and runs a kernel. The
 * SIMD members choose by table: the built-in ones are computed in registers, others are looked up
 * if their chroma sums fit 16 bits, and the rest use 32-bit sums. Row placement lives in partner
 * and pairStep, so the same kernels serve interleaved and field-split output.
 */
#include "movie/cft/CftTableArgb.h"

#include <algorithm>
#include <cstdlib>

#include "movie/cft/CftLibrary.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RD_CFT_AVX2 1
#endif

namespace Rediduduv {

namespace {

// Nearest integer, halves away from zero.
constexpr int16_t RoundToInt16(double v) {
    return int16_t(v >= 0 ? int32_t(v + 0.5) : -int32_t(-v + 0.5));
}

// Fills 768 entries of four lanes, blue, green, red, alpha: 0-255 by Y, 256-511 by Cb, 512-767 by
// Cr. A pixel is the lane-wise sum of one entry from each group, shifted down by 6. `fullRange`
// selects luma that spans 0 to 255 instead of 16 to 235.
struct TableMaker {
    CftConvTable t{};
    constexpr TableMaker(bool fullRange) {
        for (int i = 0; i < 256; ++i) {
            const int c = i - 128;
            // The 32 is half of 64 and rounds the final shift; it sits in the Y entry alone so
            // that it counts once a pixel. Without full range, Y 235 gives 16320 + 32 = 16352, and
            // 16352 >> 6 = 255.
            int16_t luma =
                fullRange ? int16_t(64 * i + 32) : int16_t(RoundToInt16(64 * 1.16438 * (i - 16)) + 32);
            t.entry[i][0] = t.entry[i][1] = t.entry[i][2] = luma;
            // This is 255 * 64: with zero in both chroma entries, alpha comes out as 255.
            t.entry[i][3] = 16320;
            const double cbBlue = fullRange ? 1.772 : 2.01723, cbGreen = fullRange ? 0.344 : 0.39176;
            const double crGreen = fullRange ? 0.714 : 0.81297, crRed = fullRange ? 1.402 : 1.59603;
            t.entry[256 + i][0] = RoundToInt16(64 * cbBlue * c);
            t.entry[256 + i][1] = RoundToInt16(-64 * cbGreen * c);
            t.entry[256 + i][2] = 0;
            t.entry[256 + i][3] = 0;
            t.entry[512 + i][0] = 0;
            t.entry[512 + i][1] = RoundToInt16(-64 * crGreen * c);
            t.entry[512 + i][2] = RoundToInt16(64 * crRed * c);
            t.entry[512 + i][3] = 0;
        }
    }
};

// Built at compile time, so they are complete before any code runs. ConvertWide recognises them by
// address, so each must stay a single object.
constexpr TableMaker kDefault(false), kSecond(true);

// The shift comes before the clamp and keeps the sign, so a sum of -1 stays -1 and clamps to 0.
inline uint8_t ClampByte(int32_t v) {
    v >>= 6;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline void Pixel(const CftConvTable& t, uint32_t y, const int32_t c[4], uint8_t* out) {
    const int16_t* e = t.entry[y];
    out[0] = ClampByte(e[0] + c[0]);
    out[1] = ClampByte(e[1] + c[1]);
    out[2] = ClampByte(e[2] + c[2]);
    out[3] = ClampByte(e[3] + c[3]);
}

// One source row (luma row y) against one chroma row into one destination row.
void OneRow(const CftConvTable& t, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst,
            int32_t width) {
    const int32_t n = (width + 1) / 2;
    for (int32_t k = 0; k < n; ++k) {
        const int16_t* b = t.entry[256 + cb[k]];
        const int16_t* r = t.entry[512 + cr[k]];
        const int32_t c[4] = {b[0] + r[0], b[1] + r[1], b[2] + r[2], b[3] + r[3]};
        Pixel(t, y[2 * k], c, dst + 8 * k);
        // With an odd width the last chroma sample has no right pixel, and writing one would pass
        // the row's end.
        if (2 * k + 1 < width)
            Pixel(t, y[2 * k + 1], c, dst + 8 * k + 4);
    }
}

// Takes sizes and alignments that the SIMD kernels can't, and sums in 32 bits, so 16-bit entries
// can't overflow it.
void ConvertOnePixel(const CftArgbJob& job) {
    const CftConvTable& t = *job.table;
    const uint8_t* y = job.y;
    const uint8_t* cb = job.cb;
    const uint8_t* cr = job.cr;
    uint8_t* dst = job.dst;
    int32_t row = 0;
    for (; row + 1 < job.height; row += 2) {
        OneRow(t, y, cb, cr, dst, job.width);
        OneRow(t, y + job.yPitch, cb, cr, dst + job.partner, job.width);
        y += 2 * ptrdiff_t(job.yPitch);
        cb += job.cbPitch;
        cr += job.crPitch;
        // The offsets alone decide the layout. Interleaved output has partner = pitch and pairStep
        // = 2 * pitch. Field-split output of 5 rows has partner = 3 * pitch and pairStep = pitch,
        // which sends source rows 0 to 4 to rows 0, 3, 1, 4 and 2.
        dst += job.pairStep;
    }
    if (row < job.height)
        OneRow(t, y, cb, cr, dst, job.width);
}

// Whether Cb + Cr fits 16 bits in every lane: then a saturating 16-bit sum with the Y entry gives
// the exact clamped byte (a saturated sum lies beyond the clamp on the same side as the true one).
bool ChromaSumFits(const CftConvTable& t) {
    // Cb and Cr vary independently, so the two minima can meet in one pixel, as can the two
    // maxima; testing those two sums covers every pair.
    for (int k = 0; k < 4; ++k) {
        int32_t cbLo = 0x7FFF, cbHi = -0x8000, crLo = 0x7FFF, crHi = -0x8000;
        for (int i = 0; i < 256; ++i) {
            cbLo = std::min<int32_t>(cbLo, t.entry[256 + i][k]);
            cbHi = std::max<int32_t>(cbHi, t.entry[256 + i][k]);
            crLo = std::min<int32_t>(crLo, t.entry[512 + i][k]);
            crHi = std::max<int32_t>(crHi, t.entry[512 + i][k]);
        }
        if (cbLo + crLo < -0x8000 || cbHi + crHi > 0x7FFF)
            return false;
    }
    return true;
}

#if defined(__SSE2__)
// 16 pixels of both rows of a pair per step: the chroma sum once per 2 x 2 block, a saturating
// add of each pixel's Y entry, an arithmetic shift and a saturating pack to bytes.
void ConvertSimd(const CftArgbJob& job) {
    const CftConvTable& t = *job.table;
    const uint8_t* y = job.y;
    const uint8_t* cb = job.cb;
    const uint8_t* cr = job.cr;
    uint8_t* dst = job.dst;
    auto entry = [&t](uint32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.entry[i])); };
    for (int32_t pair = 0; pair < job.height / 2; ++pair) {
        const uint8_t* y0 = y;
        const uint8_t* y1 = y + job.yPitch;
        uint8_t* d0 = dst;
        uint8_t* d1 = dst + job.partner;
        // Steps by four pixels with no tail, so the width must be a multiple of 4 and the height
        // even; CFT_IsSimdConvertible asks for more than both.
        for (int32_t x = 0; x < job.width; x += 4) {
            const uint32_t k = uint32_t(x) / 2;
            const __m128i c0 = _mm_adds_epi16(entry(256 + cb[k]), entry(512 + cr[k]));
            const __m128i c1 = _mm_adds_epi16(entry(256 + cb[k + 1]), entry(512 + cr[k + 1]));
            const __m128i cc0 = _mm_unpacklo_epi64(c0, c0), cc1 = _mm_unpacklo_epi64(c1, c1);
            __m128i a = _mm_adds_epi16(_mm_unpacklo_epi64(entry(y0[x]), entry(y0[x + 1])), cc0);
            __m128i b = _mm_adds_epi16(_mm_unpacklo_epi64(entry(y0[x + 2]), entry(y0[x + 3])), cc1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + 4 * x),
                             _mm_packus_epi16(_mm_srai_epi16(a, 6), _mm_srai_epi16(b, 6)));
            a = _mm_adds_epi16(_mm_unpacklo_epi64(entry(y1[x]), entry(y1[x + 1])), cc0);
            b = _mm_adds_epi16(_mm_unpacklo_epi64(entry(y1[x + 2]), entry(y1[x + 3])), cc1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + 4 * x),
                             _mm_packus_epi16(_mm_srai_epi16(a, 6), _mm_srai_epi16(b, 6)));
        }
        y += 2 * ptrdiff_t(job.yPitch);
        cb += job.cbPitch;
        cr += job.crPitch;
        dst += job.pairStep;
    }
}
#endif

#if defined(__SSE2__)
// The built-in tables' entries computed in 16-bit lanes instead of looked up, eight samples per
// step: entry(v) = a v + ((v m + d) g >> 16) + c, wrapping (the true value fits 16 bits). The
// constants reproduce every entry exactly (the exhaustive test compares every triple).
struct Form {
    // `a` is the whole-number slope, `m`, `d` and `g` supply its fraction, and `c` is the offset.
    // In the default luma, v = 235 gives 17390 + (14356 * 559 >> 16 = 122) - 1160 = 16352, the
    // table's entry.
    int16_t a, m, g, d, c;
};

struct BuiltInForms {
    bool plainLuma; // the second table's luma is 64 y + 32
    Form luma, cbBlue, cbGreen, crGreen, crRed;
};

constexpr BuiltInForms kDefaultForms{false,
                                     {74, 61, 559, 21, -1160},
                                     {129, 17, 396, 58, -16525},
                                     {-26, 55, 1105, 166, 3207},
                                     {-53, 58, 1096, 200, 6657},
                                     {102, 32, 299, 178, -13075}};
// The luma form stays zero: with plainLuma set, the kernels use a shift and an add in its place.
constexpr BuiltInForms kSecondForms{true,
                                    {0, 0, 0, 0, 0},
                                    {113, 9, 2971, 6, -14516},
                                    {-23, 19, 3394, 30, 2817},
                                    {-46, 40, 498, 78, 5849},
                                    {89, 56, 852, 24, -11485}};

// A form's constants in registers, made once per conversion.
struct FormVec {
    __m128i a, m, g, d, c;
    explicit FormVec(const Form& f)
        : a(_mm_set1_epi16(f.a)), m(_mm_set1_epi16(f.m)), g(_mm_set1_epi16(f.g)), d(_mm_set1_epi16(f.d)),
          c(_mm_set1_epi16(f.c)) {}
    // Products keep their low 16 bits, and the offset brings them back in range: for default blue,
    // v = 255 makes 129 * 255 = 32895, past 32767, yet 32895 + 26 - 16525 = 16396 is right. The
    // high multiply is unsigned, which fits because v m + d is never negative for these constants.
    __m128i operator()(__m128i v) const {
        const __m128i h = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v, m), d), g);
        return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(v, a), h), c);
    }
};

// Both rows of a pair, 16 pixels a step: chroma terms once per 2 x 2 block, each component's
// saturating sum shifted and packed, then interleaved into B, G, R, A bytes (alpha 255).
void ConvertBuiltIn(const CftArgbJob& job, const BuiltInForms& f, int32_t firstColumn = 0) {
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi8(-1), half = _mm_set1_epi16(32);
    const FormVec luma(f.luma), cbBlue(f.cbBlue), cbGreen(f.cbGreen), crGreen(f.crGreen), crRed(f.crRed);
    const bool plainLuma = f.plainLuma;
    auto lumaOf = [&](__m128i v) { return plainLuma ? _mm_add_epi16(_mm_slli_epi16(v, 6), half) : luma(v); };
    const uint8_t* y = job.y;
    const uint8_t* cb = job.cb;
    const uint8_t* cr = job.cr;
    uint8_t* dst = job.dst;
    auto component = [](__m128i lumaLo, __m128i lumaHi, __m128i cLo, __m128i cHi) {
        // The add must saturate: in the default table, Y 255 and Cb 255 sum to 17842 + 16396 =
        // 34238 in blue. It stops at 32767, which shifts to 511 and packs to 255, the same byte as
        // the true sum; a wrapping add would go negative and give 0.
        return _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(lumaLo, cLo), 6),
                                _mm_srai_epi16(_mm_adds_epi16(lumaHi, cHi), 6));
    };
    // A frame is written once and read by someone else (the texture upload): stores that go
    // around the cache spare reading every destination line first. They need 16-byte aligned rows.
    const bool stream =
        ((reinterpret_cast<uintptr_t>(dst) | uintptr_t(job.partner) | uintptr_t(job.pairStep)) & 15) == 0;
    for (int32_t pair = 0; pair < job.height / 2; ++pair) {
        const uint8_t* rows[2] = {y, y + job.yPitch};
        uint8_t* outs[2] = {dst, dst + job.partner};
        // Writes 16 pixels at a time with no tail, so the width less firstColumn must be a
        // multiple of 16, and firstColumn must be even for x / 2 to find its chroma.
        for (int32_t x = firstColumn; x < job.width; x += 16) {
            const __m128i u =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)), zero);
            const __m128i v =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)), zero);
            const __m128i blue = cbBlue(u), red = crRed(v);
            // A wrapping add is enough here: for the built-in tables the two green terms together
            // stay within 10000 of zero.
            const __m128i green = _mm_add_epi16(cbGreen(u), crGreen(v));
            // Doubles each term so that lanes line up with pixels: samples 0-3 become 0 0 1 1 2 2
            // 3 3 for columns 0-7, and samples 4-7 serve columns 8-15 likewise.
            const __m128i bLo = _mm_unpacklo_epi16(blue, blue), bHi = _mm_unpackhi_epi16(blue, blue);
            const __m128i gLo = _mm_unpacklo_epi16(green, green), gHi = _mm_unpackhi_epi16(green, green);
            const __m128i rLo = _mm_unpacklo_epi16(red, red), rHi = _mm_unpackhi_epi16(red, red);
            for (int r = 0; r < 2; ++r) {
                const __m128i luma8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x));
                const __m128i lLo = lumaOf(_mm_unpacklo_epi8(luma8, zero));
                const __m128i lHi = lumaOf(_mm_unpackhi_epi8(luma8, zero));
                const __m128i b = component(lLo, lHi, bLo, bHi), g = component(lLo, lHi, gLo, gHi),
                              rr = component(lLo, lHi, rLo, rHi);
                // Interleaving bytes gives B G and R A pairs; interleaving those as 16-bit units
                // gives whole pixels in column order, p0 holding the first four.
                const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
                const __m128i raLo = _mm_unpacklo_epi8(rr, opaque), raHi = _mm_unpackhi_epi8(rr, opaque);
                __m128i* out = reinterpret_cast<__m128i*>(outs[r] + 4 * ptrdiff_t(x));
                const __m128i p0 = _mm_unpacklo_epi16(bgLo, raLo), p1 = _mm_unpackhi_epi16(bgLo, raLo),
                              p2 = _mm_unpacklo_epi16(bgHi, raHi), p3 = _mm_unpackhi_epi16(bgHi, raHi);
                if (stream) {
                    // This store faults on an address that isn't 16-byte aligned, so `stream`
                    // tests the start and both row offsets; a step of 16 pixels is 64 bytes and
                    // keeps the alignment.
                    _mm_stream_si128(out, p0);
                    _mm_stream_si128(out + 1, p1);
                    _mm_stream_si128(out + 2, p2);
                    _mm_stream_si128(out + 3, p3);
                } else {
                    _mm_storeu_si128(out, p0);
                    _mm_storeu_si128(out + 1, p1);
                    _mm_storeu_si128(out + 2, p2);
                    _mm_storeu_si128(out + 3, p3);
                }
            }
        }
        y += 2 * ptrdiff_t(job.yPitch);
        cb += job.cbPitch;
        cr += job.crPitch;
        dst += job.pairStep;
    }
    // Streaming stores are weakly ordered. The fence puts them ahead of later stores, so a thread
    // told that the frame is ready sees its pixels.
    if (stream)
        _mm_sfence();
}

#if defined(RD_CFT_AVX2)
// The same arithmetic as ConvertBuiltIn, 32 pixels a step in 256-bit registers; it covers the
// columns below the last multiple of 32 and answers where the 16-pixel kernel takes over.
// Each 128-bit half works on its own pixels (0-7 and 16-23 low, 8-15 and 24-31 high), so the
// stores put the halves back in order.
struct FormVec256 {
    __m256i a, m, g, d, c;
    __attribute__((target("avx2"))) explicit FormVec256(const Form& f)
        : a(_mm256_set1_epi16(f.a)), m(_mm256_set1_epi16(f.m)), g(_mm256_set1_epi16(f.g)),
          d(_mm256_set1_epi16(f.d)), c(_mm256_set1_epi16(f.c)) {}
    __attribute__((target("avx2"))) __m256i operator()(__m256i v) const {
        const __m256i h = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(v, m), d), g);
        return _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, a), h), c);
    }
};

// Packing works within each 128-bit half, so lumaLo with columns 0-7 and 16-23 and lumaHi with
// 8-15 and 24-31 yield 32 bytes in column order.
__attribute__((target("avx2"))) inline __m256i Component256(__m256i lumaLo, __m256i lumaHi, __m256i cLo,
                                                            __m256i cHi) {
    return _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(lumaLo, cLo), 6),
                               _mm256_srai_epi16(_mm256_adds_epi16(lumaHi, cHi), 6));
}

// Returns the first column it did not write: 720 columns give 704, leaving 16 to the narrower
// kernel, and a width of 16 gives 0. The target attribute lets the compiler use 256-bit
// instructions here, so it may run just where HasAvx2 is true; elsewhere the processor would stop
// on an illegal instruction.
__attribute__((target("avx2"))) int32_t ConvertBuiltInAvx2(const CftArgbJob& job, const BuiltInForms& f) {
    const int32_t wide = job.width / 32 * 32;
    if (wide == 0)
        return 0;
    const __m256i zero = _mm256_setzero_si256(), opaque = _mm256_set1_epi8(-1), half = _mm256_set1_epi16(32);
    const FormVec256 luma(f.luma), cbBlue(f.cbBlue), cbGreen(f.cbGreen), crGreen(f.crGreen), crRed(f.crRed);
    const bool plainLuma = f.plainLuma;
    const uint8_t* y = job.y;
    const uint8_t* cb = job.cb;
    const uint8_t* cr = job.cr;
    uint8_t* dst = job.dst;
    const bool stream =
        ((reinterpret_cast<uintptr_t>(dst) | uintptr_t(job.partner) | uintptr_t(job.pairStep)) & 31) == 0;
    for (int32_t pair = 0; pair < job.height / 2; ++pair) {
        const uint8_t* rows[2] = {y, y + job.yPitch};
        uint8_t* outs[2] = {dst, dst + job.partner};
        for (int32_t x = 0; x < wide; x += 32) {
            // Widening puts samples 0-7 in the low half and 8-15 in the high half, so the doubling
            // below lands on the same columns as the luma unpack: 0-7 with 16-23, then 8-15 with
            // 24-31.
            const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2)));
            const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2)));
            const __m256i blue = cbBlue(u), red = crRed(v);
            const __m256i green = _mm256_add_epi16(cbGreen(u), crGreen(v));
            const __m256i bLo = _mm256_unpacklo_epi16(blue, blue), bHi = _mm256_unpackhi_epi16(blue, blue);
            const __m256i gLo = _mm256_unpacklo_epi16(green, green), gHi = _mm256_unpackhi_epi16(green, green);
            const __m256i rLo = _mm256_unpacklo_epi16(red, red), rHi = _mm256_unpackhi_epi16(red, red);
            for (int r = 0; r < 2; ++r) {
                const __m256i luma8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + x));
                __m256i lLo = _mm256_unpacklo_epi8(luma8, zero), lHi = _mm256_unpackhi_epi8(luma8, zero);
                if (plainLuma) {
                    lLo = _mm256_add_epi16(_mm256_slli_epi16(lLo, 6), half);
                    lHi = _mm256_add_epi16(_mm256_slli_epi16(lHi, 6), half);
                } else {
                    lLo = luma(lLo);
                    lHi = luma(lHi);
                }
                const __m256i b = Component256(lLo, lHi, bLo, bHi), g = Component256(lLo, lHi, gLo, gHi),
                              rr = Component256(lLo, lHi, rLo, rHi);
                const __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
                const __m256i raLo = _mm256_unpacklo_epi8(rr, opaque), raHi = _mm256_unpackhi_epi8(rr, opaque);
                const __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo), p1 = _mm256_unpackhi_epi16(bgLo, raLo),
                              p2 = _mm256_unpacklo_epi16(bgHi, raHi), p3 = _mm256_unpackhi_epi16(bgHi, raHi);
                __m256i* out = reinterpret_cast<__m256i*>(outs[r] + 4 * ptrdiff_t(x));
                // 0x20 joins the low halves of both sources and 0x31 the high halves. p0 holds
                // columns 0-3 and 16-19, p1 holds 4-7 and 20-23, so q0 becomes columns 0-7 and q2
                // becomes 16-23.
                const __m256i q0 = _mm256_permute2x128_si256(p0, p1, 0x20),
                              q1 = _mm256_permute2x128_si256(p2, p3, 0x20),
                              q2 = _mm256_permute2x128_si256(p0, p1, 0x31),
                              q3 = _mm256_permute2x128_si256(p2, p3, 0x31);
                if (stream) {
                    _mm256_stream_si256(out, q0);
                    _mm256_stream_si256(out + 1, q1);
                    _mm256_stream_si256(out + 2, q2);
                    _mm256_stream_si256(out + 3, q3);
                } else {
                    _mm256_storeu_si256(out, q0);
                    _mm256_storeu_si256(out + 1, q1);
                    _mm256_storeu_si256(out + 2, q2);
                    _mm256_storeu_si256(out + 3, q3);
                }
            }
        }
        y += 2 * ptrdiff_t(job.yPitch);
        cb += job.cbPitch;
        cr += job.crPitch;
        dst += job.pairStep;
    }
    if (stream)
        _mm_sfence();
    return wide;
}

bool HasAvx2() {
    // Probed on the first call and kept; C++ makes concurrent first callers wait for the result.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The built-in tables' kernel: the wide one where the processor has it, the 16-pixel one for the
// rest of each row (and everywhere when `allowWide` is off, so both are exercised).
void ConvertBuiltInBest(const CftArgbJob& job, const BuiltInForms& f, bool allowWide) {
    int32_t done = 0;
#if defined(RD_CFT_AVX2)
    if (allowWide && HasAvx2())
        done = ConvertBuiltInAvx2(job, f);
#else
    (void)allowWide;
#endif
    if (done < job.width)
        ConvertBuiltIn(job, f, done);
}
#endif

void ConvertWide(const CftArgbJob& job, bool allowWide) {
    (void)allowWide;
#if defined(__SSE2__)
    // Compared by address, not by content, because the forms reproduce these two tables and no
    // other. A copy of one at another address goes to the lookup path.
    if (job.table == &kDefault.t || job.table == &kSecond.t) {
        ConvertBuiltInBest(job, job.table == &kDefault.t ? kDefaultForms : kSecondForms, allowWide);
        return;
    }
    if (ChromaSumFits(*job.table)) {
        ConvertSimd(job);
        return;
    }
#endif
    // A table whose chroma sums leave 16 bits takes the exact 32-bit sums.
    ConvertOnePixel(job);
}

// The size comes from the destination, so the source planes must hold samples for that many
// pixels. The job borrows its pointers, and the table must outlive the call.
CftArgbJob MakeJob(const CftYcc420Picture* src, const CftPixelPicture* dst, const CftConvTable* table,
                   ptrdiff_t partner, ptrdiff_t pairStep) {
    return CftArgbJob{src->y.data,        src->y.pitch,  src->cb.data,     src->cb.pitch,
                      src->cr.data,       src->cr.pitch, dst->pixels.data, dst->pixels.width,
                      dst->pixels.height, table,         partner,          pairStep};
}

void Dispatch(const CftYcc420Picture* src, const CftPixelPicture* dst, const CftConvTable* table,
              ptrdiff_t partner, ptrdiff_t pairStep) {
    const CftArgbJob job = MakeJob(src, dst, table, partner, pairStep);
    // The SIMD kernels have no tail code, so a picture that fails this test goes to the one-pixel
    // member whatever the processor offers.
    const bool simd = CFT_IsSimdConvertible(src, dst, 4);
    if (CFT_IsSseAvailable() && simd)
        cft_sse_Ycc420plnToArgb8888UserTable(job);
    else if (CFT_IsMmxAvailable() && simd)
        cft_mmx_Ycc420plnToArgb8888UserTable(job);
    else
        cft_c_Ycc420plnToArgb8888UserTable(job);
}

} // namespace

const CftConvTable& CftGetDefaultTable() {
    return kDefault.t;
}

const CftConvTable& CftGetSecondTable() {
    return kSecond.t;
}

bool CFT_IsSimdConvertible(const CftYcc420Picture* src, const CftPixelPicture* dst, int32_t bytesPerPixel) {
    auto aligned = [](const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; };
    const int32_t width = dst->pixels.width, height = dst->pixels.height;
    // Computed in 64 bits so that a width near the int32 limit can't overflow. At 4 bytes a pixel,
    // 720 columns need a pitch of at least 2880 in magnitude; llabs lets a negative, bottom-up
    // pitch pass.
    const int64_t rounded = (int64_t(width) + 15) / 16 * 16;
    return aligned(src->y.data) && aligned(src->cb.data) && aligned(src->cr.data) &&
           aligned(dst->pixels.data) && height % 4 == 0 && width % 16 == 0 &&
           std::llabs(int64_t(dst->pixels.pitch)) >= bytesPerPixel * rounded;
}

void CFT_Ycc420plnToArgb8888UserTable(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                      const CftConvParam* param) {
    // A null table selects the default one, but `param` itself must not be null.
    const auto* table = static_cast<const CftConvTable*>(param->table);
    const ptrdiff_t pitch = dst->pixels.pitch;
    CFT_Ycc420plnToArgb8888UserTableDispatch(src, dst, table ? table : &kDefault.t, pitch, 2 * pitch);
}

void CFT_Ycc420plnToArgb8888Table2(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                   const CftConvParam* param) {
    // Works on a copy so that the caller's parameters keep their own table, which this entry point
    // ignores.
    CftConvParam copy = *param;
    copy.table = &kSecond.t;
    CFT_Ycc420plnToArgb8888UserTable(src, dst, &copy);
}

void CFT_Ycc420plnToArgb8888UserTableFieldSplit(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                                const CftConvParam* param) {
    const auto* table = static_cast<const CftConvTable*>(param->table);
    const ptrdiff_t pitch = dst->pixels.pitch;
    // The bottom field starts after the top field's (h + 1) / 2 rows: with an odd height the last
    // (top-field) row keeps a row of its own.
    const ptrdiff_t partner = ptrdiff_t((dst->pixels.height + 1) / 2) * pitch;
    // Each field's rows are adjacent, so the next pair is one pitch on. With 480 rows, source rows
    // 0 and 1 go to rows 0 and 240, and rows 2 and 3 to rows 1 and 241.
    CFT_Ycc420plnToArgb8888UserTableFieldSplitDispatch(src, dst, table ? table : &kDefault.t, partner, pitch);
}

// Both offsets are in bytes from the first row of a pair: `partner` to its second row, `pairStep`
// to the next pair's first.
void CFT_Ycc420plnToArgb8888UserTableDispatch(const CftYcc420Picture* src, const CftPixelPicture* dst,
                                              const CftConvTable* table, ptrdiff_t partner,
                                              ptrdiff_t pairStep) {
    Dispatch(src, dst, table, partner, pairStep);
}

void CFT_Ycc420plnToArgb8888UserTableFieldSplitDispatch(const CftYcc420Picture* src,
                                                        const CftPixelPicture* dst, const CftConvTable* table,
                                                        ptrdiff_t partner, ptrdiff_t pairStep) {
    Dispatch(src, dst, table, partner, pairStep);
}

void cft_c_Ycc420plnToArgb8888UserTable(const CftArgbJob& job) {
    CFT_SetCurrentFunctionName("cft_c_Ycc420plnToArgb8888UserTable");
    ConvertOnePixel(job);
}

// Size and alignment are not tested from here down, so a direct caller must first have a true
// answer from CFT_IsSimdConvertible.
void cft_sse_Ycc420plnToArgb8888UserTable(const CftArgbJob& job) {
    CFT_SetCurrentFunctionName("cft_sse_Ycc420plnToArgb8888UserTable");
    ConvertWide(job, true);
}

void cft_mmx_Ycc420plnToArgb8888UserTable(const CftArgbJob& job) {
    CFT_SetCurrentFunctionName("cft_mmx_Ycc420plnToArgb8888UserTable");
    // Narrower registers here: this member stays on the 16-pixel kernel.
    ConvertWide(job, false);
}

} // namespace Rediduduv
