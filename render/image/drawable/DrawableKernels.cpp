// DrawableKernels: the software pixel rules of the drawable image commands.

#include "render/image/drawable/DrawableKernels.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Guards both the AVX2 and the AVX-512 kernels. They are compiled through per-function target
// attributes and chosen at run time with __builtin_cpu_supports, so the build needs no global AVX
// flag, only a 64-bit x86 compiler that knows these GNU extensions.
#define RD_DRAWABLE_AVX2 1
#endif

#include "render/math/Color.h"

namespace Rediduduv {
namespace Render {

namespace {

// The alpha byte of a 0xAARRGGBB pixel. It is ORed in to force full opacity and ANDed to isolate
// the alpha bits.
constexpr uint32_t kDrawableOpaque = 0xFF000000u;

// The widest vector steps the blend may take, in bits (DrawableKernels::SetVectorLimit).
std::atomic<uint32_t> gDrawableVectorLimit{512};

// Channel code (1 red, 2 green, 4 blue, 8 alpha) to the bit shift of its byte; -1 when invalid.
int32_t DrawableChannelShift(int32_t code) {
    // Only a single channel bit is accepted. A combined code such as 3 (red and green) falls to
    // the default and yields -1, on which CopyChannel leaves the image unchanged.
    switch (code) {
    case 1:
        return 16;
    case 2:
        return 8;
    case 4:
        return 0;
    case 8:
        return 24;
    default:
        return -1;
    }
}

uint32_t DrawableByte(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}

// Visits the destination rectangle of a source-based command, calling
// fn(destRow, x, sourceRow, sourceX). When source and destination share pixels the walk runs
// so that every source pixel is read before it is overwritten, as from an unchanged copy.
template <class Fn>
void ForEachDrawableSourcePixel(const DrawableSurface& dest, const DrawableSurface& source,
                                const DrawableRect& sourceRect, DrawablePoint destPoint, Fn&& fn) {
    if (!dest.IsValid() || !source.IsValid())
        return;
    DrawableRect r;
    DrawablePoint off;
    // Gives the clipped destination rectangle and the offset between the images, so the source
    // pixel of (x, y) is (x - off.x, y - off.y). Both clips are already applied, so the loops
    // below need no bounds checks.
    if (!DrawableKernels::GetDestRect(source.width, source.height, dest.width, dest.height, sourceRect,
                                      destPoint, &r, &off))
        return;
    // GetDestRect also answers true for rectangles that merely touch an edge and are empty. Their
    // offset is left at its default, so the walk must stop here.
    if (r.x2 <= r.x1 || r.y2 <= r.y1)
        return;
    bool same = dest.SameAs(source);
    // When an image is copied onto itself and moves down, each row is read from a row above it, so
    // the rows run bottom up. With off.y = 1, a walk from the top would overwrite row 1 before row
    // 2 had read it.
    bool rowsUp = same && off.y > 0;
    // The column order matters only when the source and destination rows are the same row. A move
    // to the right then has to run from right to left, for the same reason as the rows; with a
    // vertical offset the two rows never overlap.
    bool columnsBack = same && off.y == 0 && off.x > 0;
    int32_t rows = r.y2 - r.y1;
    for (int32_t i = 0; i < rows; ++i) {
        int32_t y = rowsUp ? r.y2 - 1 - i : r.y1 + i;
        uint8_t* destRow = dest.Row(uint32_t(y));
        const uint8_t* sourceRow = source.Row(uint32_t(y - off.y));
        if (columnsBack) {
            for (int32_t x = r.x2 - 1; x >= r.x1; --x)
                fn(destRow, uint32_t(x), sourceRow, uint32_t(x - off.x));
        } else {
            for (int32_t x = r.x1; x < r.x2; ++x)
                fn(destRow, uint32_t(x), sourceRow, uint32_t(x - off.x));
        }
    }
}

// The rectangle clipped to the image; false when nothing is left.
bool ClipDrawableToImage(const DrawableSurface& s, const DrawableRect& rect, DrawableRect* out) {
    // The right and bottom edges are compared in 64 bits because the image size is unsigned and
    // may exceed int32_t; the minimum never exceeds the rectangle's own edge, so the cast back
    // fits. The output is written even when the answer is false, so callers must test the result
    // before using it.
    out->x1 = std::max(rect.x1, 0);
    out->y1 = std::max(rect.y1, 0);
    out->x2 = int32_t(std::min<int64_t>(rect.x2, s.width));
    out->y2 = int32_t(std::min<int64_t>(rect.y2, s.height));
    return out->x1 < out->x2 && out->y1 < out->y2;
}

// Applies v = add + c / 255 * mul on a 0 to 1 scale, then scales by 256 and truncates. With mul =
// 1 and add = 0 this is c + c / 255 cut down, so 128 gives 128.5 and stays 128, while 255 gives
// 256 and is clamped back to 255: the identity transform keeps each value.
uint8_t DrawableCxformChannel(uint32_t c, float mul, float add) {
    float v = (add + float(c) / 255.0f * mul) * 256.0f;
    // Both clamps must come before the cast, because converting a float outside the range of
    // uint8_t is undefined.
    v = v > 255.0f ? 255.0f : v;
    v = v >= 0.0f ? v : 0.0f; // also takes NaN to 0
    return uint8_t(v);
}

// Operands are compared as whole unsigned words, so among the bits the mask keeps, alpha weighs
// most, then red, green and blue. An unknown operation matches no pixel, which makes Threshold
// count zero.
bool DrawableThresholdTest(int32_t op, uint32_t a, uint32_t b) {
    switch (op) {
    case 0:
        return a < b;
    case 1:
        return a <= b;
    case 2:
        return a > b;
    case 3:
        return a >= b;
    case 4:
        return a == b;
    case 5:
        return a != b;
    default:
        return false;
    }
}

// The blend of LerpColor32 on four bytes at once, bit-exact: the same float steps per channel,
// then half-up rounding decided on the exact fraction (what the double addition gives).
#if defined(__SSE2__)
inline uint32_t DrawableLerpBytes(uint32_t a, uint32_t b, float t) {
    // Interleaving with zero twice widens the four bytes of each pixel to four 32-bit lanes, which
    // can then be converted to float without loss.
    const __m128i zero = _mm_setzero_si128();
    __m128i ai = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(a)), zero), zero);
    __m128i bi = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(b)), zero), zero);
    __m128 ca = _mm_cvtepi32_ps(ai);
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(bi), ca), _mm_set1_ps(t)), ca);
    // Truncation equals floor here because v stays between two byte values and is never negative
    // for t from 0 to 1. With a = 10, b = 20 and t = 0.25, v is 12.5: whole is 12, the fraction
    // reaches one half and the channel becomes 13.
    __m128i whole = _mm_cvttps_epi32(v);
    __m128 frac = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    // The mask is -1 where the fraction reaches one half: subtracting it adds one.
    whole = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f))));
    // The two saturating packs narrow the lanes back to bytes in their original order; the values
    // already lie in 0 to 255, so nothing is clipped.
    __m128i packed = _mm_packs_epi32(whole, zero);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(packed, zero)));
}
#else
// Without SSE2 the shared scalar function does the work, so callers can use one name on either
// build.
inline uint32_t DrawableLerpBytes(uint32_t a, uint32_t b, float t) {
    return LerpColor32(a, b, t);
}
#endif

#if defined(__SSE2__)
// LerpColor32 of four pixels at once, t per pixel (lane i of t for pixel i), bit-exact as
// DrawableLerpBytes.
template <int Lane>
inline __m128i DrawableLerpLane(__m128i d, __m128i s, __m128 t) {
    // Spreads this pixel's own t over its four channels. Lane has to be a template argument
    // because the shuffle takes an immediate operand.
    const __m128 tl = _mm_shuffle_ps(t, t, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
    const __m128 ca = _mm_cvtepi32_ps(d);
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(s), ca), tl), ca);
    const __m128i whole = _mm_cvttps_epi32(v);
    const __m128 frac = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    return _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f))));
}

// Blends four pixels by widening them in stages: the low halves hold pixels 0 and 1, the high
// halves 2 and 3. The order p0 to p3 must match the lanes of t, and the packs at the end put the
// pixels back in that same order. The alpha byte is blended as well, so callers replace it with
// the alpha they want.
inline __m128i DrawableLerpFour(__m128i d, __m128i s, __m128 t) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i dl = _mm_unpacklo_epi8(d, zero), dh = _mm_unpackhi_epi8(d, zero);
    const __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
    const __m128i p0 = DrawableLerpLane<0>(_mm_unpacklo_epi16(dl, zero), _mm_unpacklo_epi16(sl, zero), t);
    const __m128i p1 = DrawableLerpLane<1>(_mm_unpackhi_epi16(dl, zero), _mm_unpackhi_epi16(sl, zero), t);
    const __m128i p2 = DrawableLerpLane<2>(_mm_unpacklo_epi16(dh, zero), _mm_unpacklo_epi16(sh, zero), t);
    const __m128i p3 = DrawableLerpLane<3>(_mm_unpackhi_epi16(dh, zero), _mm_unpackhi_epi16(sh, zero), t);
    return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
}
#endif

#if defined(RD_DRAWABLE_AVX2)
// The processor is asked once and the answer kept in a function static, whose initialisation is
// thread-safe. The AVX2 functions may run only after this has answered true, since the
// instructions fault on a processor without them.
bool DrawableHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// One colour channel (the byte at Shift) of the blend of eight pixels, left at its place. The
// kernel rounds v = (s - d) * t + d half up by comparing its fraction with 0.5; here the same
// float steps run on doubled operands, 2v = (s - d) * 2t + 2d (doubling is exact, so this is
// 2v to the bit), and floor(v + 1/2) = (trunc(2v) + 1) >> 1 for every v above -1/2. Built
// without FMA: the product and the sum round apart, as in the kernel.
template <int Shift>
__attribute__((target("avx2"))) inline __m256i DrawableBlendChannelAvx2(__m256i d, __m256i s, __m256 t2) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    // Brings the channel down to bits 0 to 7 of its 32-bit lane and drops the neighbours above it.
    const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(d, Shift), byte);
    const __m256i sc = _mm256_and_si256(_mm256_srli_epi32(s, Shift), byte);
    // The subtraction is done on integers, where it is exact, and a difference between -255 and
    // 255 converts to float exactly too. Rounding therefore begins only at the product, as it does
    // in the scalar steps.
    const __m256 diff = _mm256_cvtepi32_ps(_mm256_sub_epi32(sc, dc));
    const __m256 v2 = _mm256_add_ps(_mm256_mul_ps(diff, t2), _mm256_cvtepi32_ps(_mm256_add_epi32(dc, dc)));
    // Worked through for d = 10, s = 20 and t = 0.25: v2 = 10 * 0.5 + 20 = 25, n = 26, and half of
    // n is 13, the half-up rounding of 12.5.
    const __m256i n = _mm256_add_epi32(_mm256_cvttps_epi32(v2), _mm256_set1_epi32(1));
    // Halving n and moving it to its byte are joined into one shift by Shift - 1. The mask is then
    // needed to drop the low bit of n, which would otherwise land in the channel below: n = 27 at
    // Shift 8 gives 0xD80, of which only 0xD00 may stay. At Shift 0 a plain right shift discards
    // that bit, and n is at most 511, so the result fits the byte.
    if constexpr (Shift == 0)
        return _mm256_srli_epi32(n, 1);
    else
        return _mm256_and_si256(_mm256_slli_epi32(n, Shift - 1), _mm256_set1_epi32(0xFF << Shift));
}

// The colour bytes of the blend of eight pixels, each pixel with its own 2t.
__attribute__((target("avx2"))) inline __m256i DrawableBlendColourAvx2(__m256i d, __m256i s, __m256 t2) {
    // The top byte is left zero, so the caller can OR its own alpha in without masking first.
    return _mm256_or_si256(
        _mm256_or_si256(DrawableBlendChannelAvx2<0>(d, s, t2), DrawableBlendChannelAvx2<8>(d, s, t2)),
        DrawableBlendChannelAvx2<16>(d, s, t2));
}

// How CopyPixelsRGBA8 blends: onto an opaque image (t = B / 255), onto a transparent one without
// merging (C = B, so t = 1: the source, or 0 where B = 0), and merging (C from both alphas).
enum class DrawableBlendMode { Opaque, Transparent, Merge };

// The blend of CopyPixelsRGBA8 eight pixels a step; answers how many pixels it did (a multiple
// of 8). Steps whose source pixels are all opaque are plain copies (t = 1 gives the source).
// B, C and t are the kernel's float steps; they are reused while the alphas of a step repeat
// those of the step before (sprites mostly have runs of one alpha).
template <DrawableBlendMode Mode>
__attribute__((target("avx2"))) size_t DrawableBlendRowAvx2(uint8_t* destRow, const uint8_t* sourceRow,
                                                            size_t width) {
    const __m256 k255 = _mm256_set1_ps(255.0f);
    const __m256i opaque = _mm256_set1_epi32(int32_t(kDrawableOpaque));
    const __m256i zero = _mm256_setzero_si256();
    // No step's key is -1: keys are B, or B | destination alpha << 8.
    __m256i lastKey = _mm256_set1_epi32(-1);
    __m256 t2 = _mm256_setzero_ps();
    // These two belong to the Merge mode and are cached together with t2 under the one key. They
    // have to be refreshed in the same place, or a step would combine the t of one alpha pair with
    // the C of another.
    __m256i alphaOut = zero, clear = zero;
    size_t i = 0;
    // Only whole steps are taken, so no load or store reaches past the row. The pixels left over
    // are the caller's to finish.
    for (; i + 8 <= width; i += 8) {
        uint8_t* dp = destRow + 4 * i;
        const uint8_t* sp = sourceRow + 4 * i;
        // Unaligned loads and stores are required, since a rectangle may begin at any pixel of a
        // row.
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
        const __m256i bv = _mm256_srli_epi32(s, 24);
        // testc is true when no bit of the mask is missing from s, that is when the eight alpha
        // bytes are all 255. This path leaves the cached key and t2 untouched, so a later step can
        // still reuse them.
        if (_mm256_testc_si256(s, opaque)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), s);
            continue;
        }
        if constexpr (Mode == DrawableBlendMode::Transparent) {
            // C = 0 clears the pixel; otherwise t = B / B = 1 and the blend is the source.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp),
                                _mm256_andnot_si256(_mm256_cmpeq_epi32(bv, zero), s));
            // The destination is never read in this mode, because t is 1 wherever the pixel is not
            // cleared.
            continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp));
        if constexpr (Mode == DrawableBlendMode::Opaque) {
            // testz is true when s has no alpha bit set in any of the eight pixels. A step that
            // mixes zero and nonzero alphas goes through the blend, where the lanes with alpha 0
            // get t = 0 and keep the destination colour.
            if (_mm256_testz_si256(s, opaque)) {
                // t = 0: the destination, made opaque.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), _mm256_or_si256(d, opaque));
                continue;
            }
            // The compare gives all ones only in equal lanes, so a single differing alpha
            // recomputes the whole step. This saves the division, the slowest part, on runs of
            // equal alpha.
            if (!_mm256_testc_si256(_mm256_cmpeq_epi32(bv, lastKey), _mm256_set1_epi32(-1))) {
                lastKey = bv;
                const __m256 t = _mm256_div_ps(_mm256_cvtepi32_ps(bv), k255);
                // Adding t to itself doubles it without rounding, which the channel blend relies
                // on for its bit-exact result.
                t2 = _mm256_add_ps(t, t);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp),
                                _mm256_or_si256(DrawableBlendColourAvx2(d, s, t2), opaque));
        } else {
            const __m256i dav = _mm256_srli_epi32(d, 24);
            // C and t depend on both alphas, so both go into the key. Its largest value is 0xFFFF,
            // so it cannot equal the starting key.
            const __m256i key = _mm256_or_si256(bv, _mm256_slli_epi32(dav, 8));
            if (!_mm256_testc_si256(_mm256_cmpeq_epi32(key, lastKey), _mm256_set1_epi32(-1))) {
                lastKey = key;
                const __m256 bf = _mm256_cvtepi32_ps(bv);
                const __m256 da = _mm256_div_ps(_mm256_cvtepi32_ps(dav), k255);
                // C = trunc((255 - B) * A / 255 + B), with A the destination alpha. For B = 128
                // and A = 128 this is 127 * 0.502 + 128 = 191.7, so C is 191 and t = 128 / 191,
                // about 0.67. C is 0 only when both alphas are 0.
                const __m256i cv =
                    _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(k255, bf), da), bf));
                // Lanes with C = 0 divide by zero; their pixels become 0 below.
                const __m256 t = _mm256_div_ps(bf, _mm256_cvtepi32_ps(cv));
                t2 = _mm256_add_ps(t, t);
                // C is the alpha of the result, so it is kept already shifted to the top byte.
                alphaOut = _mm256_slli_epi32(cv, 24);
                clear = _mm256_cmpeq_epi32(cv, zero);
            }
            const __m256i out = _mm256_or_si256(DrawableBlendColourAvx2(d, s, t2), alphaOut);
            // andnot keeps the bits of out where clear is zero, which turns the lanes with C = 0
            // into 0 and discards whatever their 0 / 0 produced.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), _mm256_andnot_si256(clear, out));
        }
    }
    // i is relative to the pointers passed in, so a caller that starts in the middle of a row must
    // add it to its own position.
    return i;
}

// The same steps sixteen pixels at a time. The zero-masked forms with every lane chosen are the
// plain instructions; GCC 12 warns of the undefined lanes the unmasked forms pass through.
constexpr __mmask16 kDrawableAll16 = 0xFFFF;

// Only the foundation subset is asked for, so the functions marked avx512f below must not use
// intrinsics of other AVX-512 extensions.
bool DrawableHasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

// Same doubled-operand arithmetic as DrawableBlendChannelAvx2. The two must change together,
// because a row can be split between them and a difference would show as a seam in the image.
template <int Shift>
__attribute__((target("avx512f"))) inline __m512i DrawableBlendChannelAvx512(__m512i d, __m512i s,
                                                                             __m512 t2) {
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i dc = _mm512_and_si512(_mm512_maskz_srli_epi32(kDrawableAll16, d, Shift), byte);
    const __m512i sc = _mm512_and_si512(_mm512_maskz_srli_epi32(kDrawableAll16, s, Shift), byte);
    const __m512 diff = _mm512_maskz_cvtepi32_ps(kDrawableAll16, _mm512_sub_epi32(sc, dc));
    const __m512 v2 = _mm512_add_ps(_mm512_mul_ps(diff, t2),
                                    _mm512_maskz_cvtepi32_ps(kDrawableAll16, _mm512_add_epi32(dc, dc)));
    const __m512i n = _mm512_add_epi32(_mm512_maskz_cvttps_epi32(kDrawableAll16, v2), _mm512_set1_epi32(1));
    if constexpr (Shift == 0)
        return _mm512_maskz_srli_epi32(kDrawableAll16, n, 1);
    else
        return _mm512_and_si512(_mm512_maskz_slli_epi32(kDrawableAll16, n, Shift - 1),
                                _mm512_set1_epi32(0xFF << Shift));
}

__attribute__((target("avx512f"))) inline __m512i DrawableBlendColourAvx512(__m512i d, __m512i s, __m512 t2) {
    return _mm512_or_si512(
        _mm512_or_si512(DrawableBlendChannelAvx512<0>(d, s, t2), DrawableBlendChannelAvx512<8>(d, s, t2)),
        DrawableBlendChannelAvx512<16>(d, s, t2));
}

// Follows DrawableBlendRowAvx2 step by step, but comparisons yield one bit per pixel in a 16-bit
// mask instead of full lanes. Selection is therefore written as a zero-masked move rather than an
// andnot.
template <DrawableBlendMode Mode>
__attribute__((target("avx512f"))) size_t DrawableBlendRowAvx512(uint8_t* destRow, const uint8_t* sourceRow,
                                                                 size_t width) {
    const __m512 k255 = _mm512_set1_ps(255.0f);
    const __m512i opaque = _mm512_set1_epi32(int32_t(kDrawableOpaque));
    const __m512i zero = _mm512_setzero_si512();
    __m512i lastKey = _mm512_set1_epi32(-1);
    __m512 t2 = _mm512_setzero_ps();
    __m512i alphaOut = zero;
    // One bit per pixel whose C is nonzero, the opposite sense of clear in the AVX2 version. It is
    // set together with t2 and alphaOut before its first use, since the starting key matches
    // nothing.
    __mmask16 keep = 0;
    size_t i = 0;
    for (; i + 16 <= width; i += 16) {
        uint8_t* dp = destRow + 4 * i;
        const uint8_t* sp = sourceRow + 4 * i;
        const __m512i s = _mm512_loadu_si512(sp);
        const __m512i bv = _mm512_maskz_srli_epi32(kDrawableAll16, s, 24);
        // Sets one bit for each pixel whose alpha is 255; 0xFFFF then means that the whole step is
        // opaque and can be copied.
        const __mmask16 full = _mm512_cmpeq_epi32_mask(bv, _mm512_set1_epi32(255));
        if (full == 0xFFFF) {
            _mm512_storeu_si512(dp, s);
            continue;
        }
        if constexpr (Mode == DrawableBlendMode::Transparent) {
            // The test sets a bit where any alpha bit is present. The other lanes are written as
            // 0, colour included, just as the scalar loop does for c = 0.
            _mm512_storeu_si512(dp, _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(s, opaque), s));
            continue;
        }
        const __m512i d = _mm512_loadu_si512(dp);
        if constexpr (Mode == DrawableBlendMode::Opaque) {
            if (_mm512_test_epi32_mask(s, opaque) == 0) {
                _mm512_storeu_si512(dp, _mm512_or_si512(d, opaque));
                continue;
            }
            if (_mm512_cmpeq_epi32_mask(bv, lastKey) != 0xFFFF) {
                lastKey = bv;
                const __m512 t = _mm512_div_ps(_mm512_maskz_cvtepi32_ps(kDrawableAll16, bv), k255);
                t2 = _mm512_add_ps(t, t);
            }
            _mm512_storeu_si512(dp, _mm512_or_si512(DrawableBlendColourAvx512(d, s, t2), opaque));
        } else {
            const __m512i dav = _mm512_maskz_srli_epi32(kDrawableAll16, d, 24);
            const __m512i key = _mm512_or_si512(bv, _mm512_maskz_slli_epi32(kDrawableAll16, dav, 8));
            // Anything but 0xFFFF means that at least one pixel has a new pair of alphas, and the
            // values for the whole step are worked out again.
            if (_mm512_cmpeq_epi32_mask(key, lastKey) != 0xFFFF) {
                lastKey = key;
                const __m512 bf = _mm512_maskz_cvtepi32_ps(kDrawableAll16, bv);
                const __m512 da = _mm512_div_ps(_mm512_maskz_cvtepi32_ps(kDrawableAll16, dav), k255);
                const __m512i cv = _mm512_maskz_cvttps_epi32(
                    kDrawableAll16, _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(k255, bf), da), bf));
                const __m512 t = _mm512_div_ps(bf, _mm512_maskz_cvtepi32_ps(kDrawableAll16, cv));
                t2 = _mm512_add_ps(t, t);
                alphaOut = _mm512_maskz_slli_epi32(kDrawableAll16, cv, 24);
                // Testing cv against itself picks the lanes where C is nonzero. The division above
                // gave 0 / 0 in the others, and the masked move below replaces them with 0.
                keep = _mm512_test_epi32_mask(cv, cv);
            }
            const __m512i out = _mm512_or_si512(DrawableBlendColourAvx512(d, s, t2), alphaOut);
            _mm512_storeu_si512(dp, _mm512_maskz_mov_epi32(keep, out));
        }
    }
    return i;
}
#endif

// copyPixels between two distinct RGBA8 images without an alpha image: the kernel's rules on
// raw pixels (alpha is the top byte of a little-endian load, as in 0xAARRGGBB).
void CopyPixelsRGBA8(const DrawableSurface& dest, const DrawableSurface& source, const DrawableRect& r,
                     DrawablePoint off, bool mergeAlpha) {
    // c for mergeAlpha by (b, destination alpha): the kernel's float expression, made once.
    static const std::vector<uint8_t> mergeTable = [] {
        // Laid out as 256 rows of source alpha by 256 columns of destination alpha. The largest
        // entry is 255, reached when either alpha is 255, so the narrowing to a byte loses
        // nothing. The lookup in the scalar loop must use the same b * 256 + da order.
        std::vector<uint8_t> t(256 * 256);
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t da = 0; da < 256; ++da)
                t[b * 256 + da] = uint8_t(uint32_t(float(255 - b) * (float(da) / 255.0f) + float(b)));
        return t;
    }();
    // t of an opaque destination by source alpha: the kernel's float(b) / 255.
    static const std::vector<float> tOpaque = [] {
        std::vector<float> t(256);
        for (uint32_t b = 0; b < 256; ++b)
            t[b] = float(b) / 255.0f;
        return t;
    }();
    // A source without transparency counts as fully opaque whatever its alpha bytes hold. The
    // value is nonzero exactly then, and selects the plain copy below.
    const uint32_t force = source.transparent ? 0u : kDrawableOpaque;
    const bool destTransparent = dest.transparent;
    const size_t width = size_t(r.x2 - r.x1);
    // Read once for the whole copy, so a change of the limit on another thread cannot switch paths
    // halfway through. Relaxed order is enough because no other data is published through this
    // variable.
    [[maybe_unused]] const uint32_t vectorBits = gDrawableVectorLimit.load(std::memory_order_relaxed);
#if defined(RD_DRAWABLE_AVX2)
    // Each path needs a row wide enough for one step, a limit that allows it and a processor that
    // has the instructions. The width is tested first, so narrow copies skip the other checks.
    const bool wide = width >= 8 && vectorBits >= 256 && DrawableHasAvx2();
    const bool widest = width >= 16 && vectorBits >= 512 && DrawableHasAvx512();
#endif
    for (int32_t y = r.y1; y < r.y2; ++y) {
        // Both pointers are moved to the first pixel of the clipped rectangle at four bytes a
        // pixel, so the loops below index from 0 to width in either image.
        uint8_t* destRow = dest.Row(uint32_t(y)) + 4 * size_t(r.x1);
        const uint8_t* sourceRow = source.Row(uint32_t(y - off.y)) + 4 * size_t(r.x1 - off.x);
        if (force) {
            // memcpy requires that the ranges do not overlap, which is why CopyPixels sends only
            // distinct surfaces here. The alpha byte is then set afterwards, at offset 3 of each
            // pixel in little-endian order.
            std::memcpy(destRow, sourceRow, 4 * width);
            for (size_t i = 0; i < width; ++i)
                destRow[4 * i + 3] = 0xFF;
            continue;
        }
        size_t i = 0;
#if defined(RD_DRAWABLE_AVX2)
        // The choice of mode sits outside the pixel loop, so each template instance runs without
        // testing the transparency or merge flags per pixel.
        if (widest) {
            if (!destTransparent)
                i = DrawableBlendRowAvx512<DrawableBlendMode::Opaque>(destRow, sourceRow, width);
            else if (mergeAlpha)
                i = DrawableBlendRowAvx512<DrawableBlendMode::Merge>(destRow, sourceRow, width);
            else
                i = DrawableBlendRowAvx512<DrawableBlendMode::Transparent>(destRow, sourceRow, width);
        }
        // After the 16-pixel steps at most 15 pixels remain, and each narrower loop takes what it
        // can. With all paths enabled, a row of 31 goes as 16, then 8, then 4, and the last 3 go
        // through the scalar loop.
        if (wide && i + 8 <= width) {
            uint8_t* d = destRow + 4 * i;
            const uint8_t* s = sourceRow + 4 * i;
            // The function counts from d, not from the start of the row, so its answer is added to
            // i.
            if (!destTransparent)
                i += DrawableBlendRowAvx2<DrawableBlendMode::Opaque>(d, s, width - i);
            else if (mergeAlpha)
                i += DrawableBlendRowAvx2<DrawableBlendMode::Merge>(d, s, width - i);
            else
                i += DrawableBlendRowAvx2<DrawableBlendMode::Transparent>(d, s, width - i);
        }
#endif
#if defined(__SSE2__)
        // Four pixels at a time need no branch: a source alpha of 255 gives t = 1, whose blend is
        // the source exactly, and 0 gives t = 0, the destination.
        for (; vectorBits >= 128 && i + 4 <= width; i += 4) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destRow + 4 * i));
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sourceRow + 4 * i));
            // The kernel's float steps on four lanes: B, C and t as it computes them.
            const __m128i bv = _mm_srli_epi32(s, 24);
            const __m128 bf = _mm_cvtepi32_ps(bv);
            __m128i out;
            if (!destTransparent) {
                const __m128 t = _mm_div_ps(bf, _mm_set1_ps(255.0f));
                out = _mm_or_si128(DrawableLerpFour(d, s, t), _mm_set1_epi32(int32_t(kDrawableOpaque)));
            } else {
                // Without merging the result's alpha is the source alpha, so t = B / B = 1 and the
                // colour is taken from the source.
                __m128i cv = bv;
                if (mergeAlpha) {
                    const __m128 da = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(d, 24)), _mm_set1_ps(255.0f));
                    cv = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(255.0f), bf), da), bf));
                }
                // Lanes with C = 0 divide by zero; their pixels become 0 below.
                const __m128 t = _mm_div_ps(bf, _mm_cvtepi32_ps(cv));
                // The blend also mixed the alpha bytes, and that value is not the wanted one. It
                // is masked off before C is put in its place.
                out = _mm_and_si128(DrawableLerpFour(d, s, t), _mm_set1_epi32(0xFFFFFF));
                out = _mm_or_si128(out, _mm_slli_epi32(cv, 24));
                out = _mm_andnot_si128(_mm_cmpeq_epi32(cv, _mm_setzero_si128()), out);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destRow + 4 * i), out);
        }
#endif
        // Finishes the pixels the vector steps left over, or does the entire row when they are
        // unavailable or the limit rules them out. Its results must equal theirs bit for bit, or
        // the right edge of a copy would differ from the rest.
        for (; i < width; ++i) {
            uint32_t s, d;
            // Copying through memcpy avoids both an unaligned 32-bit access and a type-punned
            // pointer; compilers reduce it to a plain load.
            std::memcpy(&s, sourceRow + 4 * i, 4);
            uint32_t b = s >> 24;
            if (b == 255) {
                std::memcpy(destRow + 4 * i, &s, 4);
                continue;
            }
            std::memcpy(&d, destRow + 4 * i, 4);
            uint32_t out;
            if (destTransparent) {
                // c is 0 only if b is 0 and, when merging, the destination alpha is 0 too. That
                // case is taken out below before the division by c.
                uint32_t c = mergeAlpha ? mergeTable[b * 256 + (d >> 24)] : b;
                if (c == 0)
                    out = 0;
                else
                    out = (DrawableLerpBytes(d, s, float(b) / float(c)) & 0xFFFFFFu) | (c << 24);
            } else {
                // The blended alpha needs no masking here, since ORing 0xFF into the top byte
                // overrides any value.
                out = DrawableLerpBytes(d, s, tOpaque[b]) | kDrawableOpaque;
            }
            std::memcpy(destRow + 4 * i, &out, 4);
        }
    }
}

} // namespace

// Returns the previous limit so that a caller can put it back. CopyPixelsRGBA8 compares it with
// 128, 256 and 512, so 0 leaves only its scalar loop, while a value between two steps, such as
// 300, permits the smaller one.
uint32_t DrawableKernels::SetVectorLimit(uint32_t bits) {
    return gDrawableVectorLimit.exchange(bits);
}

// Clips sourceRect to the source, moves it by the offset and clips it again to the destination.
// The offset is measured from the unclipped corner, so cutting the left side also shifts where the
// rest lands. A source rectangle from x = -5 to 10 placed at x = 20 has offset 25 and covers 25 to
// 35, provided both images are wide enough.
bool DrawableKernels::GetDestRect(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t destWidth,
                                  uint32_t destHeight, const DrawableRect& sourceRect,
                                  DrawablePoint destPoint, DrawableRect* outRect, DrawablePoint* outOffset) {
    *outRect = DrawableRect();
    *outOffset = DrawablePoint();
    // Sums and differences of 32-bit coordinates can overflow 32 bits, so the arithmetic is done
    // in int64_t and narrowed only after clamping.
    int64_t sw = sourceWidth, sh = sourceHeight, dw = destWidth, dh = destHeight;
    int64_t x1 = sourceRect.x1, y1 = sourceRect.y1, x2 = sourceRect.x2, y2 = sourceRect.y2;
    // Rejects a rectangle only when it lies strictly beyond an edge. One that just touches it,
    // such as x1 equal to the source width, passes and produces an empty rectangle, so a true
    // answer does not promise any pixels.
    if (sh < y1 || y2 < 0 || x2 < 0 || sw < x1)
        return false;
    int64_t cx1 = std::max<int64_t>(x1, 0), cy1 = std::max<int64_t>(y1, 0);
    int64_t cx2 = std::min<int64_t>(x2, sw), cy2 = std::min<int64_t>(y2, sh);
    int64_t ox = int64_t(destPoint.x) - x1, oy = int64_t(destPoint.y) - y1;
    int64_t mx1 = cx1 + ox, my1 = cy1 + oy, mx2 = cx2 + ox, my2 = cy2 + oy;
    if (my2 < 0 || dh < my1 || dw < mx1 || mx2 < 0)
        return false;
    // A clamp also catches edges beyond the opposite side, so each result stays between 0 and the
    // image size and can be stored as int32_t.
    mx1 = std::clamp<int64_t>(mx1, 0, dw);
    my1 = std::clamp<int64_t>(my1, 0, dh);
    mx2 = std::clamp<int64_t>(mx2, 0, dw);
    my2 = std::clamp<int64_t>(my2, 0, dh);
    *outRect = DrawableRect{int32_t(mx1), int32_t(my1), int32_t(mx2), int32_t(my2)};
    // The offset only matters for a non-empty rectangle, where both ends lie inside images.
    if (mx1 < mx2 && my1 < my2)
        *outOffset = DrawablePoint{int32_t(ox), int32_t(oy)};
    return true;
}

void DrawableKernels::Fill(const DrawableSurface& dest, uint32_t colour) {
    if (!dest.IsValid())
        return;
    for (uint32_t y = 0; y < dest.height; ++y) {
        uint8_t* row = dest.Row(y);
        for (uint32_t x = 0; x < dest.width; ++x)
            dest.Write(row, x, colour);
    }
}

void DrawableKernels::FillRect(const DrawableSurface& dest, const DrawableRect& rect, uint32_t colour) {
    if (!dest.IsValid())
        return;
    if (int64_t(dest.height) < rect.y1 || rect.y2 < 0 || rect.x2 < 0 || int64_t(dest.width) < rect.x1)
        return;
    DrawableRect r;
    if (!ClipDrawableToImage(dest, rect, &r))
        return;
    // Adjusted to the surface's form once, rather than for each pixel in the loop.
    colour = dest.Fix(colour);
    for (int32_t y = r.y1; y < r.y2; ++y) {
        uint8_t* row = dest.Row(uint32_t(y));
        for (int32_t x = r.x1; x < r.x2; ++x)
            dest.Write(row, uint32_t(x), colour);
    }
}

// Fills the region of equal pixels connected to (x, y) through shared edges, one horizontal span
// at a time. Each seed taken from the stack is widened to its full run, the run is painted, and
// the rows above and below are searched for further runs.
void DrawableKernels::FloodFill(const DrawableSurface& dest, int32_t x, int32_t y, uint32_t colour) {
    if (!dest.IsValid() || !dest.Contains(x, y))
        return;
    // The colour must be in its stored form before it is compared with the target. Otherwise two
    // colours that store alike would look different, and the painted pixels would still match the
    // target.
    uint32_t fill = dest.Fix(colour);
    uint32_t target = dest.Get(uint32_t(x), uint32_t(y));
    // Filling with the target colour changes nothing; the region walk would never end.
    if (fill == target)
        return;
    // Seeds of spans still to fill; one seed per run of target pixels found above or below a
    // filled span, so the stack stays near the region's outline rather than its area.
    struct Seed {
        uint32_t x, y;
    };
    // The explicit stack on the heap replaces recursion, so a large region cannot exhaust the call
    // stack.
    std::vector<Seed> stack;
    stack.push_back({uint32_t(x), uint32_t(y)});
    while (!stack.empty()) {
        Seed s = stack.back();
        stack.pop_back();
        uint8_t* row = dest.Row(s.y);
        // Several seeds can belong to the same run, for instance when a span above and one below
        // both reach it. The first one paints the run, and the later ones find the fill colour and
        // are dropped.
        if (dest.Read(row, s.x) != target)
            continue;
        // left and right are both inclusive. Each loop tests the image edge before it reads the
        // neighbour, so no pixel outside the row is touched.
        uint32_t left = s.x, right = s.x;
        while (left > 0 && dest.Read(row, left - 1) == target)
            --left;
        while (right + 1 < dest.width && dest.Read(row, right + 1) == target)
            ++right;
        // Painting the span also marks it as visited. It has to happen before the spans next to it
        // are handled, because those look back at this row and would seed it again.
        for (uint32_t i = left; i <= right; ++i)
            dest.Write(row, i, fill);
        for (int side = 0; side < 2; ++side) {
            if ((side == 0 && s.y == 0) || (side == 1 && s.y + 1 >= dest.height))
                continue;
            uint32_t ny = side == 0 ? s.y - 1 : s.y + 1;
            const uint8_t* nrow = dest.Row(ny);
            bool inRun = false;
            // Only the columns of the span itself are searched, so the fill does not leak across a
            // diagonal. For a span over columns 2 to 8 with target pixels at 3, 4 and 7 in the
            // next row, seeds are pushed at 3 and 7.
            for (uint32_t i = left; i <= right; ++i) {
                bool match = dest.Read(nrow, i) == target;
                if (match && !inRun)
                    stack.push_back({i, ny});
                inRun = match;
            }
        }
    }
}

// Two distinct RGBA8 images without an alpha image go to CopyPixelsRGBA8. All other cases, such as
// another pixel format, a copy within one image or an alpha image, use the per-pixel walk below.
// Both paths follow the same blending rules, so a change to one has to be made in the other.
void DrawableKernels::CopyPixels(const DrawableSurface& dest, const DrawableSurface& source,
                                 const DrawableRect& sourceRect, DrawablePoint destPoint,
                                 const DrawableSurface* alpha, DrawablePoint alphaPoint, bool mergeAlpha) {
    if (alpha && !alpha->IsValid())
        return;
    // The SameAs test matters for correctness, not only for speed: the fast path runs forwards and
    // reads several pixels at once, so it would read overlapping pixels after overwriting them.
    if (!alpha && dest.rgba8 && source.rgba8 && dest.IsValid() && source.IsValid() && !dest.SameAs(source)) {
        DrawableRect r;
        DrawablePoint off;
        if (GetDestRect(source.width, source.height, dest.width, dest.height, sourceRect, destPoint, &r, &off) &&
            r.x1 < r.x2 && r.y1 < r.y2)
            CopyPixelsRGBA8(dest, source, r, off, mergeAlpha);
        return;
    }
    const bool destTransparent = dest.transparent;
    // Where the alpha image's pixel for source (sx, sy) lies: sx - x1 + alphaPoint.x.
    const int64_t ax = int64_t(alphaPoint.x) - sourceRect.x1;
    const int64_t ay = int64_t(alphaPoint.y) - sourceRect.y1;
    // The alpha row is remembered between pixels and looked up again only when its number changes.
    // The starting value -1 matches no valid row, so the first pixel always sets the pointer.
    const uint8_t* alphaRow = nullptr;
    int64_t alphaRowY = -1;
    ForEachDrawableSourcePixel(dest, source, sourceRect, destPoint,
                               [&](uint8_t* destRow, uint32_t x, const uint8_t* sourceRow, uint32_t sx) {
                                   uint32_t s = source.ReadSource(sourceRow, sx);
                                   // A factor of 256 cancels the shift by 8 below, so without an
                                   // alpha image b is simply the source alpha.
                                   uint32_t k = 256;
                                   if (alpha) {
                                       // The source row is the same for the whole destination row.
                                       int64_t sy = (sourceRow - source.pixels) / int64_t(source.pitch);
                                       int64_t py = sy + ay, px = int64_t(sx) + ax;
                                       // A source pixel that has no counterpart in the alpha image
                                       // is skipped, and its destination pixel keeps its value.
                                       if (py < 0 || py >= alpha->height || px < 0 || px >= alpha->width)
                                           return;
                                       if (py != alphaRowY) {
                                           alphaRow = alpha->Row(uint32_t(py));
                                           alphaRowY = py;
                                       }
                                       // Adding 1 maps alpha 0 to 255 onto factors 1 to 256, so
                                       // that 255 keeps the source alpha unchanged. With a source
                                       // alpha of 255, an alpha pixel of 127 gives 255 * 128 >> 8
                                       // = 127, and one of 0 gives 255 >> 8 = 0.
                                       k = (alpha->Read(alphaRow, uint32_t(px)) >> 24) + 1;
                                   }
                                   uint32_t b = ((s >> 24) * k) >> 8;
                                   // Full coverage: C = 255 and t = 1, so the lerp gives the source.
                                   if (b == 255) {
                                       dest.Write(destRow, x, s | kDrawableOpaque);
                                       return;
                                   }
                                   uint32_t d = dest.Read(destRow, x);
                                   // Unless alphas are merged, c stays equal to b, and on a
                                   // transparent destination t becomes 1: the source colour
                                   // replaces the old one together with its alpha.
                                   uint32_t c = b;
                                   if (mergeAlpha)
                                       c = uint32_t(float(255 - b) * (float(d >> 24) / 255.0f) + float(b));
                                   uint32_t out;
                                   if (destTransparent) {
                                       // Nothing visible remains, so the pixel is written as 0.
                                       // This also keeps the division by c below from dividing by
                                       // zero.
                                       if (c == 0) {
                                           dest.Write(destRow, x, 0);
                                           return;
                                       }
                                       out = (LerpColor32(d, s, float(b) / float(c)) & 0xFFFFFFu) | (c << 24);
                                   } else {
                                       // An opaque destination ignores c: b alone sets how far the
                                       // colour moves towards the source, and the alpha stays
                                       // full.
                                       out = LerpColor32(d, s, float(b) / 255.0f) | kDrawableOpaque;
                                   }
                                   dest.Write(destRow, x, out);
                               });
}

void DrawableKernels::CopyChannel(const DrawableSurface& dest, const DrawableSurface& source,
                                  const DrawableRect& sourceRect, DrawablePoint destPoint,
                                  int32_t sourceChannel, int32_t destChannel) {
    // Both codes have to name exactly one channel. If either does not, nothing is written.
    int32_t from = DrawableChannelShift(sourceChannel), to = DrawableChannelShift(destChannel);
    if (from < 0 || to < 0)
        return;
    ForEachDrawableSourcePixel(dest, source, sourceRect, destPoint,
                               [&](uint8_t* destRow, uint32_t x, const uint8_t* sourceRow, uint32_t sx) {
                                   uint32_t s = source.ReadSource(sourceRow, sx);
                                   uint32_t d = dest.Read(destRow, x);
                                   // Clears the receiving byte and puts the source byte there,
                                   // leaving the other three channels alone. Copying red to alpha
                                   // with s = 0xFF804020 and d = 0xFF000000 gives 0x80000000
                                   // before Fix.
                                   d = (d & ~(0xFFu << to)) | (DrawableByte(s, from) << to);
                                   dest.Write(destRow, x, dest.Fix(d));
                               });
}

void DrawableKernels::FoldOpaqueCxform(float cx[8]) {
    // Must be taken before the alpha entries are reset at the end. The array is changed in place,
    // so a second call multiplies by 1 and does no further harm.
    float f = cx[3] + cx[7];
    for (int i : {0, 1, 2, 4, 5, 6})
        cx[i] *= f;
    cx[3] = 1.0f;
    cx[7] = 0.0f;
}

void DrawableKernels::ColorTransform(const DrawableSurface& dest, const DrawableRect& rect,
                                     const float cxform[8]) {
    // Works on a copy because folding rewrites the array, and the caller's transform has to stay
    // as it was.
    float cx[8];
    std::copy(cxform, cxform + 8, cx);
    if (!dest.transparent)
        FoldOpaqueCxform(cx);
    // Giving the rectangle's own corner as the destination makes the offset zero, so each pixel is
    // read from and written to the same place. The walk is used here only for its clipping.
    ForEachDrawableSourcePixel(dest, dest, rect, DrawablePoint{rect.x1, rect.y1},
                               [&](uint8_t* destRow, uint32_t x, const uint8_t*, uint32_t) {
                                   uint32_t s = dest.ReadSource(destRow, x);
                                   uint32_t r = DrawableCxformChannel(DrawableByte(s, 16), cx[0], cx[4]);
                                   uint32_t g = DrawableCxformChannel(DrawableByte(s, 8), cx[1], cx[5]);
                                   uint32_t b = DrawableCxformChannel(DrawableByte(s, 0), cx[2], cx[6]);
                                   // The transformed alpha has already been folded into the
                                   // colours of an opaque image, so the stored alpha is simply
                                   // 255.
                                   uint32_t a = dest.transparent
                                                    ? DrawableCxformChannel(DrawableByte(s, 24), cx[3], cx[7])
                                                    : 255u;
                                   dest.Write(destRow, x, (a << 24) | (r << 16) | (g << 8) | b);
                               });
}

void DrawableKernels::Compare(const DrawableSurface& result, const DrawableSurface& first,
                              const DrawableSurface& second) {
    if (!result.IsValid() || !first.IsValid() || !second.IsValid())
        return;
    // Only the area common to the three images is compared; pixels of the result outside it keep
    // their values.
    uint32_t w = std::min({result.width, first.width, second.width});
    uint32_t h = std::min({result.height, first.height, second.height});
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* rowA = first.Row(y);
        const uint8_t* rowB = second.Row(y);
        uint8_t* rowOut = result.Row(y);
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t a = first.ReadSource(rowA, x), b = second.ReadSource(rowB, x);
            // The differences are unsigned and reduced modulo 256, so 10 - 20 is stored as 246
            // rather than as a magnitude or a clamped 0.
            uint32_t dr = (DrawableByte(a, 16) - DrawableByte(b, 16)) & 0xFF,
                     dg = (DrawableByte(a, 8) - DrawableByte(b, 8)) & 0xFF;
            uint32_t db = (DrawableByte(a, 0) - DrawableByte(b, 0)) & 0xFF,
                     da = (DrawableByte(a, 24) - DrawableByte(b, 24)) & 0xFF;
            // Two forms of result: where only alpha differs, white with the alpha difference as
            // its alpha; otherwise the colour differences with full alpha. Identical pixels
            // therefore come out as opaque black, 0xFF000000.
            uint32_t out = (dr | dg | db) == 0 && da != 0 ? (da << 24) | 0xFFFFFFu
                                                          : kDrawableOpaque | (dr << 16) | (dg << 8) | db;
            result.Write(rowOut, x, result.Fix(out));
        }
    }
}

void DrawableKernels::Merge(const DrawableSurface& dest, const DrawableSurface& source,
                            const DrawableRect& sourceRect, DrawablePoint destPoint,
                            const uint32_t multipliers[4]) {
    // Bytes: red 16, green 8, blue 0, alpha 24.
    const int shifts[4] = {16, 8, 0, 24};
    uint32_t m[4];
    // Multipliers are capped at 256, since 256 - m is unsigned and would wrap to a huge weight for
    // anything larger.
    for (int i = 0; i < 4; ++i)
        m[i] = std::min<uint32_t>(multipliers[i], 256);
    ForEachDrawableSourcePixel(
        dest, source, sourceRect, destPoint,
        [&](uint8_t* destRow, uint32_t x, const uint8_t* sourceRow, uint32_t sx) {
            uint32_t s = source.ReadSource(sourceRow, sx);
            uint32_t d = dest.ReadSource(destRow, x);
            uint32_t out = 0;
            for (int i = 0; i < 4; ++i) {
                // A weighted mean in 1/256 steps, cut down rather than rounded. With d = 100, s =
                // 200 and m = 64 it gives (19200 + 12800) >> 8 = 125. A multiplier of 0 keeps the
                // destination channel, and 256 takes the source exactly.
                uint32_t v =
                    (DrawableByte(d, shifts[i]) * (256 - m[i]) + DrawableByte(s, shifts[i]) * m[i]) >> 8;
                out |= (v & 0xFF) << shifts[i];
            }
            dest.Write(destRow, x, dest.Fix(out));
        });
}

void DrawableKernels::PaletteMap(const DrawableSurface& dest, const DrawableSurface& source,
                                 const DrawableRect& sourceRect, DrawablePoint destPoint,
                                 const uint32_t tables[4][256], uint32_t tableFlags) {
    ForEachDrawableSourcePixel(dest, source, sourceRect, destPoint,
                               [&](uint8_t* destRow, uint32_t x, const uint8_t* sourceRow, uint32_t sx) {
                                   uint32_t s = source.ReadSource(sourceRow, sx);
                                   uint32_t r = DrawableByte(s, 16), g = DrawableByte(s, 8),
                                            b = DrawableByte(s, 0), a = DrawableByte(s, 24);
                                   // Each flag bit selects a table for one channel, and a channel
                                   // without its flag keeps its value and place. Table entries are
                                   // whole 32-bit words, so a single channel can feed any byte of
                                   // the result.
                                   uint32_t tr = tableFlags & 1 ? tables[0][r] : r << 16;
                                   uint32_t tg = tableFlags & 2 ? tables[1][g] : g << 8;
                                   uint32_t tb = tableFlags & 4 ? tables[2][b] : b;
                                   uint32_t ta = tableFlags & 8 ? tables[3][a] : a << 24;
                                   // The parts are added, not ORed, so bytes can carry into their
                                   // neighbour: entries 0x80 and 0x90 from two tables sum to
                                   // 0x110, which raises green by one. Overflow past bit 31 is
                                   // lost.
                                   dest.Write(destRow, x, dest.Fix(tr + tg + tb + ta));
                               });
}

uint32_t DrawableKernels::Threshold(const DrawableSurface& dest, const DrawableSurface& source,
                                    const DrawableRect& sourceRect, DrawablePoint destPoint,
                                    int32_t operation, uint32_t threshold, uint32_t colour, uint32_t mask,
                                    bool copySource) {
    uint32_t count = 0;
    // The mask applies to both sides of the comparison, so threshold bits outside it have no
    // influence.
    const uint32_t limit = threshold & mask;
    const uint32_t fill = dest.Fix(colour);
    ForEachDrawableSourcePixel(dest, source, sourceRect, destPoint,
                               [&](uint8_t* destRow, uint32_t x, const uint8_t* sourceRow, uint32_t sx) {
                                   uint32_t p = source.Read(sourceRow, sx);
                                   // Pixels that pass are counted and filled. Those that fail are
                                   // left alone unless copySource asks for the source pixel in
                                   // their place.
                                   if (DrawableThresholdTest(operation, p & mask, limit)) {
                                       ++count;
                                       dest.Write(destRow, x, fill);
                                   } else if (copySource) {
                                       dest.Write(destRow, x,
                                                  dest.Fix(source.transparent ? p : p | kDrawableOpaque));
                                   }
                               });
    return count;
}

// Moves the image over itself by (dx, dy). The walk picks an order that reads each pixel before it
// is overwritten. Pixels that nothing moves onto keep their old values: after a scroll by dx = 3
// the columns 0 to 2 are unchanged. A move past the image's size changes nothing.
void DrawableKernels::Scroll(const DrawableSurface& dest, int32_t dx, int32_t dy) {
    // The rectangle holds signed coordinates, so an image size above INT32_MAX has to be capped
    // before the conversion.
    DrawableRect all{0, 0, int32_t(std::min<uint32_t>(dest.width, INT32_MAX)),
                     int32_t(std::min<uint32_t>(dest.height, INT32_MAX))};
    ForEachDrawableSourcePixel(dest, dest, all, DrawablePoint{dx, dy},
                               [&](uint8_t* destRow, uint32_t x, const uint8_t* sourceRow, uint32_t sx) {
                                   dest.Write(destRow, x, dest.Fix(dest.Read(sourceRow, sx)));
                               });
}

void DrawableKernels::SetPixel(const DrawableSurface& dest, int32_t x, int32_t y, uint32_t colour,
                               bool useAlpha) {
    if (!dest.IsValid() || !dest.Contains(x, y))
        return;
    uint8_t* row = dest.Row(uint32_t(y));
    // Without useAlpha only the colour bits are replaced, and the alpha already in the pixel is
    // carried over.
    if (!useAlpha)
        colour = (colour & 0xFFFFFFu) | (dest.Read(row, uint32_t(x)) & kDrawableOpaque);
    dest.Write(row, uint32_t(x), dest.Fix(colour));
}

// Returns 0 outside the image, which a caller cannot tell apart from a pixel whose value is 0.
uint32_t DrawableKernels::GetPixel(const DrawableSurface& dest, int32_t x, int32_t y) {
    if (!dest.IsValid() || !dest.Contains(x, y))
        return 0;
    return dest.Get(uint32_t(x), uint32_t(y));
}

void DrawableKernels::GetPixels(const DrawableSurface& dest, const DrawableRect& rect,
                                DrawablePixelOutput* out) {
    DrawableRect r;
    if (!out || !dest.IsValid() || !ClipDrawableToImage(dest, rect, &r))
        return;
    // Values go out row by row from the top, left to right, and only for the clipped area. A
    // rectangle that hangs over an edge therefore yields fewer values than its own size suggests.
    // SetPixels consumes values in the same order.
    for (int32_t y = r.y1; y < r.y2; ++y) {
        const uint8_t* row = dest.Row(uint32_t(y));
        for (int32_t x = r.x1; x < r.x2; ++x)
            out->WriteValue(dest.Read(row, uint32_t(x)));
    }
}

bool DrawableKernels::SetPixels(const DrawableSurface& dest, const DrawableRect& rect,
                                DrawablePixelInput* in) {
    if (!in || !dest.IsValid())
        return false;
    DrawableRect r;
    // A rectangle wholly outside the image needs no values, so this counts as success and nothing
    // is read from the input.
    if (!ClipDrawableToImage(dest, rect, &r))
        return true;
    // Taken once before the loop as the total number of values on hand. The count of values read
    // is compared with it, so ReadValue is never called more often than that.
    const uint32_t available = in->GetValueCount();
    uint32_t read = 0;
    for (int32_t y = r.y1; y < r.y2; ++y) {
        uint8_t* row = dest.Row(uint32_t(y));
        for (int32_t x = r.x1; x < r.x2; ++x) {
            // The input ran out before the area was full. Pixels written up to this point stay
            // changed although the answer is false.
            if (read >= available)
                return false;
            ++read;
            dest.Write(row, uint32_t(x), dest.Fix(in->ReadValue()));
        }
    }
    return true;
}

DrawableRect DrawableKernels::GetColorBoundsRect(const DrawableSurface& dest, uint32_t mask, uint32_t colour,
                                                 bool findColour) {
    DrawableRect out;
    if (!dest.IsValid())
        return out;
    // The starting limits lie beyond any pixel, so the first match sets all four. maxX staying at
    // -1 is the sign that nothing matched.
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = -1, maxY = -1;
    for (uint32_t y = 0; y < dest.height; ++y) {
        const uint8_t* row = dest.Row(y);
        for (uint32_t x = 0; x < dest.width; ++x) {
            // Only the pixel is masked, not the colour. A colour with bits outside the mask can
            // never be equal to the result, so callers should pass one that lies within it.
            uint32_t v = dest.Read(row, x) & mask;
            // With findColour set the matching pixels are enclosed, otherwise the pixels that
            // differ from the colour.
            if (findColour ? v != colour : v == colour)
                continue;
            minX = std::min<int64_t>(minX, x);
            maxX = std::max<int64_t>(maxX, x);
            minY = std::min<int64_t>(minY, y);
            // Rows are visited in rising order, so the latest match is always the lowest one and
            // no maximum is needed.
            maxY = y;
        }
    }
    // The right and bottom edges are exclusive, hence the added 1: a single match at (4, 7) gives
    // the rectangle 4, 7, 5, 8. Without a match the default rectangle is returned.
    if (maxX >= 0)
        out = DrawableRect{int32_t(minX), int32_t(minY), int32_t(maxX + 1), int32_t(maxY + 1)};
    return out;
}

void DrawableKernels::Histogram(const DrawableSurface& dest, const DrawableRect& rect,
                                uint32_t counts[1024]) {
    DrawableRect r;
    if (!dest.IsValid() || !ClipDrawableToImage(dest, rect, &r))
        return;
    for (int32_t y = r.y1; y < r.y2; ++y) {
        const uint8_t* row = dest.Row(uint32_t(y));
        for (int32_t x = r.x1; x < r.x2; ++x) {
            uint32_t c = dest.Read(row, uint32_t(x));
            // counts holds four blocks of 256 in the order red, green, blue, alpha. The totals are
            // only added to, never cleared, so the caller sets them to zero first or gathers
            // several images into one table.
            ++counts[DrawableByte(c, 16)];
            ++counts[256 + DrawableByte(c, 8)];
            ++counts[512 + DrawableByte(c, 0)];
            ++counts[768 + DrawableByte(c, 24)];
        }
    }
}

bool DrawableKernels::HitTestRect(const DrawableSurface& first, DrawablePoint firstPoint,
                                  const DrawableRect& rect, uint32_t firstAlpha) {
    if (!first.IsValid())
        return false;
    int64_t h1 = first.height, w1 = first.width;
    // The rectangle's corner is moved into the image's own coordinates, in 64 bits because the
    // difference of two int32_t values may not fit.
    int64_t top = int64_t(rect.y1) - firstPoint.y, left = int64_t(rect.x1) - firstPoint.x;
    int64_t rowEnd = std::min(top + std::min<int64_t>(h1, int64_t(rect.y2) - rect.y1), h1);
    int64_t colEnd = std::min(left + std::min<int64_t>(w1, int64_t(rect.x2) - rect.x1), w1);
    for (int64_t i = std::max<int64_t>(top, 0); i < rowEnd; ++i) {
        const uint8_t* row = first.Row(uint32_t(i));
        for (int64_t j = std::max<int64_t>(left, 0); j < colEnd; ++j) {
            // The threshold is inclusive, so firstAlpha = 0 lets even fully transparent pixels
            // count. The search ends at the first hit.
            if ((first.Read(row, uint32_t(j)) >> 24) >= firstAlpha)
                return true;
        }
    }
    return false;
}

bool DrawableKernels::HitTestImage(const DrawableSurface& first, DrawablePoint firstPoint,
                                   const DrawableSurface& second, DrawablePoint secondPoint,
                                   uint32_t firstAlpha, uint32_t secondAlpha) {
    if (!first.IsValid() || !second.IsValid())
        return false;
    int64_t h1 = first.height, w1 = first.width, h2 = second.height, w2 = second.width;
    // The position of the second image relative to the first. Pixel (j, i) of the first lies over
    // pixel (j - ox, i - oy) of the second.
    int64_t oy = int64_t(secondPoint.y) - firstPoint.y, ox = int64_t(secondPoint.x) - firstPoint.x;
    int64_t rowEnd = std::min(oy + std::min(h1, h2), h1);
    int64_t colEnd = std::min(ox + std::min(w1, w2), w1);
    for (int64_t i = std::max<int64_t>(oy, 0); i < rowEnd; ++i) {
        int64_t i2 = i - oy;
        // i2 only grows with i, so once it has left the second image no later row can match and
        // the loop may end. The same holds for j2 and the columns.
        if (i2 < 0 || i2 >= h2)
            break;
        const uint8_t* row1 = first.Row(uint32_t(i));
        const uint8_t* row2 = second.Row(uint32_t(i2));
        for (int64_t j = std::max<int64_t>(ox, 0); j < colEnd; ++j) {
            int64_t j2 = j - ox;
            if (j2 < 0 || j2 >= w2)
                break;
            // A hit needs one position at which both images reach their own threshold; overlapping
            // areas alone are not enough.
            if ((first.Read(row1, uint32_t(j)) >> 24) >= firstAlpha &&
                (second.Read(row2, uint32_t(j2)) >> 24) >= secondAlpha)
                return true;
        }
    }
    return false;
}

uint32_t DrawableKernels::GetDissolveMask(uint32_t n) {
    // Galois feedback masks of maximal period; entry k serves regions of up to 2^k pixels.
    // Entry 16 has 17 bits: a 16-bit sequence never reaches index 65535.
    static const uint32_t kMasks[24] = {0x1,     0x3,     0x6,      0xC,      0x14,     0x30,
                                        0x60,    0xB8,    0x110,    0x240,    0x500,    0xE08,
                                        0x1C80,  0x3802,  0x6000,   0xB400,   0x12000,  0x20400,
                                        0x72000, 0x90000, 0x140000, 0x300000, 0x420000, 0xE10000};
    // Finds the smallest k with 2^k >= n, held at the last table entry. For n = 100 it stops at 7,
    // since 64 < 100 <= 128, and the mask is 0xB8.
    uint32_t k = 0;
    while (k < 23 && (uint64_t(1) << k) < n)
        ++k;
    return kMasks[k];
}

// Writes the pixels of a region in a scattered order that needs no record of what was done. The
// whole progress is the state of a shift register, returned at the end for the caller to pass as
// the next seed. Continuing works only while the region's size stays the same, since that decides
// the mask and the range of states.
int32_t DrawableKernels::PixelDissolve(const DrawableSurface& dest, const DrawableSurface& source,
                                       bool sameImage, const DrawableRect& sourceRect,
                                       DrawablePoint destPoint, int32_t seed, int32_t numPixels,
                                       uint32_t fillColour) {
    if (!dest.IsValid() || (!sameImage && !source.IsValid()))
        return 0;
    const DrawableSurface& from = sameImage ? dest : source;
    DrawableRect clipped;
    if (!ClipDrawableToImage(from, sourceRect, &clipped))
        return 0;
    int64_t w = int64_t(clipped.x2) - clipped.x1, h = int64_t(clipped.y2) - clipped.y1;
    // The region is placed at destPoint for both forms (the image's own form fills there) and
    // clipped to the destination on every side before the sequence is sized by it.
    if (destPoint.x < 0) {
        // Cutting the part left of the destination moves the source's left edge by the same
        // amount: destPoint.x = -3 skips three source columns and takes 3 off the width. The
        // minimum keeps the edge from passing x2, and a width that drops below 1 is caught further
        // down.
        clipped.x1 = int32_t(std::min<int64_t>(int64_t(clipped.x1) - destPoint.x, clipped.x2));
        w += destPoint.x;
        destPoint.x = 0;
    }
    if (destPoint.y < 0) {
        clipped.y1 = int32_t(std::min<int64_t>(int64_t(clipped.y1) - destPoint.y, clipped.y2));
        h += destPoint.y;
        destPoint.y = 0;
    }
    // A destination point beyond the right or bottom edge makes the size zero or negative here,
    // and the test below then returns 0.
    w = std::min<int64_t>(w, int64_t(dest.width) - destPoint.x);
    h = std::min<int64_t>(h, int64_t(dest.height) - destPoint.y);
    if (w < 1 || h < 1)
        return 0;
    const uint64_t n = uint64_t(w) * uint64_t(h);
    const uint32_t mask = GetDissolveMask(uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu)));
    // A seed of 0 or below never leaves its value (0) or never falls into the region (negative).
    uint32_t state = seed > 0 ? uint32_t(seed) : 1u;
    const uint32_t fill = dest.Fix(fillColour);
    // Advances a Galois shift register and skips states above n, so the result is always a pixel
    // number from 1 to n. With n = 6 the mask is 0xC, and starting from 1 the states kept are 6,
    // 3, 5, 4, 2 and then 1 again: each pixel once per round. The state never becomes 0, from
    // which the register could not leave.
    auto step = [&] {
        do {
            state = (state >> 1) ^ ((state & 1) ? mask : 0u);
        } while (state > n);
    };
    // One period of the sequence visits every pixel of the region once, and writing a pixel
    // again changes nothing: past n pixels only the state moves on, by the count modulo n.
    const uint64_t written = std::min<uint64_t>(uint64_t(std::max(numPixels, 0)), n);
    // With n = 6 and numPixels = 20, six pixels are written and the other 14 reduce to 14 % 6 = 2
    // steps, made before the writing starts. The returned state is the one that 20 single steps
    // would have reached.
    for (uint64_t skip = (uint64_t(std::max(numPixels, 0)) - written) % n; skip > 0; --skip)
        step();
    // The seed's own pixel is written first, so a call continuing from the last one's result
    // rewrites that call's last pixel and a count of 0 still writes one.
    const bool seedInside = state <= n;
    // Round 0 writes the seed's own pixel without stepping, and each later round steps first. A
    // seed above n has no pixel, so its loop begins at 1, where the first step brings the state
    // into the region.
    for (uint64_t i = seedInside ? 0 : 1; i <= written; ++i) {
        if (i > 0)
            step();
        // States start at 1, so 1 is subtracted before the number is split into row and column. In
        // a region 3 wide, state 6 is index 5, which is column 2 of row 1.
        uint64_t index = state - 1;
        uint32_t column = uint32_t(index % uint64_t(w)), row = uint32_t(index / uint64_t(w));
        int64_t dx = int64_t(destPoint.x) + column, dy = int64_t(destPoint.y) + row;
        if (dx < 0 || dy < 0 || dx >= dest.width || dy >= dest.height)
            continue;
        // The image's own form has no second picture to reveal, so it fills with the fixed colour.
        // The other form copies the source pixel at the same place within the clipped region.
        if (sameImage) {
            dest.Set(uint32_t(dx), uint32_t(dy), fill);
        } else {
            uint32_t c = from.ReadSource(from.Row(uint32_t(clipped.y1) + row), uint32_t(clipped.x1) + column);
            dest.Set(uint32_t(dx), uint32_t(dy), dest.Fix(c));
        }
    }
    return int32_t(state);
}

} // namespace Render
} // namespace Rediduduv
