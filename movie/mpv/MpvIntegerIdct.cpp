// The integer path's block transform: a row pass with 14-bit weights in 32-bit sums, then a
// column pass in saturating 16-bit steps with high-half multiplies; and the DC-only value. The
// SSE2 form runs the decoders; the scalar form computes the same lanes one by one and checks it.
#include <algorithm>
#include <array>
#include <cstdint>

#include <emmintrin.h>

#include "movie/mpv/MpvDecoder.h"

namespace Rediduduv {

namespace {

// Weights per row pair (rows 0/4, 1/7, 2/6, 3/5): C_0, C_1, C_2, C_3, C_4, C_5, C_6, C_7.
constexpr int32_t kWeights[4][8] = {
    {16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
    {22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
    {21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
    {19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315},
};
// Rows that mirror each other share weights: row 7 uses those of row 1, row 6 those of row 2, row
// 5 those of row 3.
constexpr int kPairOfRow[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Factors in units of 1/65536 for M. The negative ones stand for factors too large for 16 bits,
// and the caller adds the value back: v + M(v, kT3) is v * 43790 / 65536, and v + M(v, kK4) is v *
// 46341 / 65536.
constexpr int16_t kT1 = 13036, kT2 = 27146, kT3 = -21746, kK4 = -19195;

// Clamps as the SSE2 saturating instructions do; plain 16-bit wrap-around would make the two forms
// differ.
inline int16_t Sat(int32_t v) {
    return int16_t(std::clamp(v, -32768, 32767));
}
inline int16_t Add(int16_t a, int16_t b) {
    return Sat(int32_t(a) + b);
}
inline int16_t Sub(int16_t a, int16_t b) {
    return Sat(int32_t(a) - b);
}
// The high half of the signed 32-bit product.
inline int16_t M(int16_t v, int16_t c) {
    // The shift rounds toward minus infinity, as _mm_mulhi_epi16 does: M(-1, 13036) is -1, not 0.
    return int16_t((int32_t(v) * c) >> 16);
}

// Sums wrap modulo 2^32, as the 32-bit lanes do; done in unsigned arithmetic.
inline int32_t Wrap(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

// Divides by 8 and rounds halves away from zero: 12 gives 2, -12 gives -2, 11 gives 1. The value
// is widened first so that -32768 can be negated.
int16_t DcValue(int16_t d) {
    const int32_t v = d;
    return int16_t(v >= 0 ? (v + 4) >> 3 : -((-v + 4) >> 3));
}

} // namespace

// Writes the first sample only; spreading the value over the block is left to the caller.
int32_t MPV_IdctDcValue(const int16_t* coefficients, int16_t* samples, int32_t) {
    samples[0] = DcValue(coefficients[0]);
    return samples[0];
}

void MPV_IdctBlockScalar(const int16_t* coefficients, int16_t* samples, int32_t flag) {
    // A flag of 0 means only the DC coefficient counts; the other 63 are not looked at.
    if (flag == 0) {
        const int16_t r = DcValue(coefficients[0]);
        std::fill(samples, samples + 64, r);
        return;
    }
    // The row results go into samples, which serves as the working store for the column pass.
    for (int row = 0; row < 8; ++row) {
        const int32_t* C = kWeights[kPairOfRow[row]];
        int64_t x[8];
        for (int i = 0; i < 8; ++i)
            x[i] = coefficients[8 * row + i];
        // Sums over the even coefficients. The 2048 is half of the 4096 removed by the later shift
        // by 12; as it sits in a alone, it enters both a + b and a - b exactly once.
        const int32_t a[4] = {
            Wrap(C[0] * x[0] + C[2] * x[2] + C[4] * x[4] + C[6] * x[6] + 2048),
            Wrap(C[0] * x[0] + C[6] * x[2] - C[4] * x[4] - C[2] * x[6] + 2048),
            Wrap(C[0] * x[0] - C[6] * x[2] - C[4] * x[4] + C[2] * x[6] + 2048),
            Wrap(C[0] * x[0] - C[2] * x[2] + C[4] * x[4] - C[6] * x[6] + 2048),
        };
        // Sums over the odd coefficients. They change sign between mirrored outputs, which is why
        // four sums serve eight samples.
        const int32_t b[4] = {
            Wrap(C[1] * x[1] + C[3] * x[3] + C[5] * x[5] + C[7] * x[7]),
            Wrap(C[3] * x[1] - C[7] * x[3] - C[1] * x[5] - C[5] * x[7]),
            Wrap(C[5] * x[1] - C[1] * x[3] + C[7] * x[5] + C[3] * x[7]),
            Wrap(C[7] * x[1] - C[5] * x[3] + C[3] * x[5] - C[1] * x[7]),
        };
        int16_t* out = samples + 8 * row;
        for (int i = 0; i < 4; ++i) {
            // Outputs i and 7 - i share their sums. A lone DC of 8 gives (16384 * 8 + 2048) >> 12
            // = 32 across row 0, four times the input; the column pass brings it down to 1.
            out[i] = Sat(Wrap(int64_t(a[i]) + b[i]) >> 12);
            out[7 - i] = Sat(Wrap(int64_t(a[i]) - b[i]) >> 12);
        }
    }
    // Each column is copied out before its results are written over it. The order of the
    // saturating steps matters, since regrouping them can change the result once one clips; the
    // SSE2 form follows the same order.
    for (int col = 0; col < 8; ++col) {
        int16_t x[8];
        for (int r = 0; r < 8; ++r)
            x[r] = samples[8 * r + col];
        // The product is added back to x[5] before x[3] joins, which completes the factor 43790 /
        // 65536.
        const int16_t p35 = Add(Add(x[5], M(x[5], kT3)), x[3]);
        const int16_t m35 = Sub(x[5], Add(x[3], M(x[3], kT3)));
        const int16_t p17 = Add(x[1], M(x[7], kT1));
        const int16_t m17 = Sub(M(x[1], kT1), x[7]);
        const int16_t B0 = Add(Add(p17, p35), 1);
        const int16_t B3 = Add(m17, m35);
        const int16_t t = Sub(p17, p35);
        const int16_t d = Add(Sub(m17, m35), 1);
        // Scales the sum by 46341 / 65536: for s = 1000, M gives -293 and the result is 707.
        // Forcing the lowest bit on is part of the defined rounding, so it must stay the same in
        // both forms.
        const int16_t s = Add(t, d);
        const int16_t B1 = int16_t(Add(s, M(s, kK4)) | 1);
        const int16_t e = Sub(t, d);
        const int16_t B2 = int16_t(Add(e, M(e, kK4)) | 1);
        const int16_t p26 = Add(x[2], M(x[6], kT2));
        const int16_t m26 = Sub(M(x[2], kT2), x[6]);
        const int16_t p04 = Add(x[0], x[4]);
        const int16_t m04 = Sub(x[0], x[4]);
        // Half of the 32 divided out by the final shift by 5. Two of the four sums take 15 instead
        // of 16, and changing either constant changes output bits.
        const int16_t A0 = Add(Add(p04, p26), 16);
        const int16_t A3 = Add(Sub(p04, p26), 15);
        const int16_t A1 = Add(Add(m04, m26), 16);
        const int16_t A2 = Add(Sub(m04, m26), 15);
        const int16_t rows[8] = {int16_t(Add(A0, B0) >> 5), int16_t(Add(A1, B1) >> 5), int16_t(Add(A2, B2) >> 5),
                                 int16_t(Add(A3, B3) >> 5), int16_t(Sub(A3, B3) >> 5), int16_t(Sub(A2, B2) >> 5),
                                 int16_t(Sub(A1, B1) >> 5), int16_t(Sub(A0, B0) >> 5)};
        for (int r = 0; r < 8; ++r)
            samples[8 * r + col] = rows[r];
    }
}

namespace {

// The row pass's weights as pmaddwd pairs, per row: (x0, x2) and (x4, x6) give the even sums
// a0..a3, (x1, x3) and (x5, x7) the odd sums b0..b3.
struct alignas(16) RowWeights {
    // Aligned to 16 bytes because RowPass reads these with aligned loads.
    int16_t w02[8], w46[8], w13[8], w57[8];
};

constexpr std::array<RowWeights, 8> MakeRowWeights() {
    std::array<RowWeights, 8> out{};
    for (int row = 0; row < 8; ++row) {
        const int32_t* C = kWeights[kPairOfRow[row]];
        // Each pair of lanes belongs to one sum: lanes 2 and 3 hold C[0] and C[6], the weights of
        // x0 and x2 in a1. All weights, negated or not, fit in 16 bits, so the narrowing below
        // loses nothing.
        const int32_t w02[8] = {C[0], C[2], C[0], C[6], C[0], -C[6], C[0], -C[2]};
        const int32_t w46[8] = {C[4], C[6], -C[4], -C[2], -C[4], C[2], C[4], -C[6]};
        const int32_t w13[8] = {C[1], C[3], C[3], -C[7], C[5], -C[1], C[7], -C[5]};
        const int32_t w57[8] = {C[5], C[7], -C[1], -C[5], C[7], C[3], C[3], -C[1]};
        for (int i = 0; i < 8; ++i) {
            out[size_t(row)].w02[i] = int16_t(w02[i]);
            out[size_t(row)].w46[i] = int16_t(w46[i]);
            out[size_t(row)].w13[i] = int16_t(w13[i]);
            out[size_t(row)].w57[i] = int16_t(w57[i]);
        }
    }
    return out;
}

// Built at compile time, so no set-up call has to come before the transform.
constexpr std::array<RowWeights, 8> kRowWeights = MakeRowWeights();

// One row: no weight is -32768, so no pmaddwd pair overflows; the 32-bit adds wrap as the
// scalar form's sums do.
inline __m128i RowPass(__m128i x, const RowWeights& w) {
    __m128i t = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)); // x0 x2 x1 x3
    t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(3, 1, 2, 0));          // x4 x6 x5 x7
    // Copies one coefficient pair into all four 32-bit lanes, so that a single multiply-add yields
    // its share of four sums.
    const __m128i v02 = _mm_shuffle_epi32(t, 0x00), v13 = _mm_shuffle_epi32(t, 0x55);
    const __m128i v46 = _mm_shuffle_epi32(t, 0xAA), v57 = _mm_shuffle_epi32(t, 0xFF);
    const auto load = [](const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(v02, load(w.w02)), _mm_madd_epi16(v46, load(w.w46))),
                                    _mm_set1_epi32(2048));
    const __m128i b = _mm_add_epi32(_mm_madd_epi16(v13, load(w.w13)), _mm_madd_epi16(v57, load(w.w57)));
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(a, b), 12);                            // out 0..3
    // The differences come out as outputs 7, 6, 5, 4; the 0x1B shuffle reverses them.
    const __m128i high = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(a, b), 12), 0x1B); // out 4..7
    // The pack saturates to 16 bits, which matches Sat in the scalar form.
    return _mm_packs_epi32(low, high);
}

} // namespace

// Neither pointer needs alignment: blocks are loaded and stored with the unaligned forms.
void MPV_IdctBlockSse2(const int16_t* coefficients, int16_t* samples, int32_t flag) {
    if (flag == 0) {
        const __m128i r = _mm_set1_epi16(DcValue(coefficients[0]));
        for (int i = 0; i < 64; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), r);
        return;
    }
    __m128i x[8];
    // The row results stay in the eight vectors, one per row, so lane k of each belongs to column
    // k and no transpose is needed.
    for (int row = 0; row < 8; ++row)
        x[row] = RowPass(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * row)),
                         kRowWeights[size_t(row)]);
    // The columns, eight at once.
    const __m128i t1 = _mm_set1_epi16(kT1), t2 = _mm_set1_epi16(kT2), t3 = _mm_set1_epi16(kT3);
    const __m128i k4 = _mm_set1_epi16(kK4), one = _mm_set1_epi16(1);
    const __m128i c15 = _mm_set1_epi16(15), c16 = _mm_set1_epi16(16);
    // The counterparts of Add, Sub and M. From here on each line mirrors one line of the scalar
    // column pass, so a change to one form has to be made in the other.
    auto add = [](__m128i a, __m128i b) { return _mm_adds_epi16(a, b); };
    auto sub = [](__m128i a, __m128i b) { return _mm_subs_epi16(a, b); };
    auto mul = [](__m128i v, __m128i c) { return _mm_mulhi_epi16(v, c); };
    const __m128i p35 = add(add(x[5], mul(x[5], t3)), x[3]);
    const __m128i m35 = sub(x[5], add(x[3], mul(x[3], t3)));
    const __m128i p17 = add(x[1], mul(x[7], t1));
    const __m128i m17 = sub(mul(x[1], t1), x[7]);
    const __m128i B0 = add(add(p17, p35), one);
    const __m128i B3 = add(m17, m35);
    const __m128i t = sub(p17, p35);
    const __m128i d = add(sub(m17, m35), one);
    const __m128i s = add(t, d);
    const __m128i B1 = _mm_or_si128(add(s, mul(s, k4)), one);
    const __m128i e = sub(t, d);
    const __m128i B2 = _mm_or_si128(add(e, mul(e, k4)), one);
    const __m128i p26 = add(x[2], mul(x[6], t2));
    const __m128i m26 = sub(mul(x[2], t2), x[6]);
    const __m128i p04 = add(x[0], x[4]);
    const __m128i m04 = sub(x[0], x[4]);
    const __m128i A0 = add(add(p04, p26), c16);
    const __m128i A3 = add(sub(p04, p26), c15);
    const __m128i A1 = add(add(m04, m26), c16);
    const __m128i A2 = add(sub(m04, m26), c15);
    const __m128i rows[8] = {add(A0, B0), add(A1, B1), add(A2, B2), add(A3, B3),
                             sub(A3, B3), sub(A2, B2), sub(A1, B1), sub(A0, B0)};
    // The shift comes after the saturating add or subtract, as in the scalar form.
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 8 * r), _mm_srai_epi16(rows[r], 5));
}

// Empty because the weights are compile-time constants.
void MPV_PrepareSse2Idct() {}

} // namespace Rediduduv
