// The integer path's block transform: a row pass with 14-bit weights in 32-bit sums, then a
// column pass in saturating 16-bit steps with high-half multiplies, as the vector form computes
// it lane by lane; and the DC-only value.
#include <algorithm>
#include <cstdint>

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
constexpr int kPairOfRow[8] = {0, 1, 2, 3, 0, 3, 2, 1};

constexpr int16_t kT1 = 13036, kT2 = 27146, kT3 = -21746, kK4 = -19195;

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
    return int16_t((int32_t(v) * c) >> 16);
}

// Sums wrap modulo 2^32, as the 32-bit lanes do; done in unsigned arithmetic.
inline int32_t Wrap(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

int16_t DcValue(int16_t d) {
    const int32_t v = d;
    return int16_t(v >= 0 ? (v + 4) >> 3 : -((-v + 4) >> 3));
}

} // namespace

int32_t MPV_IdctDcValue(const int16_t* coefficients, int16_t* samples, int32_t) {
    samples[0] = DcValue(coefficients[0]);
    return samples[0];
}

void MPV_IdctBlockSse2(const int16_t* coefficients, int16_t* samples, int32_t flag) {
    if (flag == 0) {
        const int16_t r = DcValue(coefficients[0]);
        std::fill(samples, samples + 64, r);
        return;
    }
    for (int row = 0; row < 8; ++row) {
        const int32_t* C = kWeights[kPairOfRow[row]];
        int64_t x[8];
        for (int i = 0; i < 8; ++i)
            x[i] = coefficients[8 * row + i];
        const int32_t a[4] = {
            Wrap(C[0] * x[0] + C[2] * x[2] + C[4] * x[4] + C[6] * x[6] + 2048),
            Wrap(C[0] * x[0] + C[6] * x[2] - C[4] * x[4] - C[2] * x[6] + 2048),
            Wrap(C[0] * x[0] - C[6] * x[2] - C[4] * x[4] + C[2] * x[6] + 2048),
            Wrap(C[0] * x[0] - C[2] * x[2] + C[4] * x[4] - C[6] * x[6] + 2048),
        };
        const int32_t b[4] = {
            Wrap(C[1] * x[1] + C[3] * x[3] + C[5] * x[5] + C[7] * x[7]),
            Wrap(C[3] * x[1] - C[7] * x[3] - C[1] * x[5] - C[5] * x[7]),
            Wrap(C[5] * x[1] - C[1] * x[3] + C[7] * x[5] + C[3] * x[7]),
            Wrap(C[7] * x[1] - C[5] * x[3] + C[3] * x[5] - C[1] * x[7]),
        };
        int16_t* out = samples + 8 * row;
        for (int i = 0; i < 4; ++i) {
            out[i] = Sat(Wrap(int64_t(a[i]) + b[i]) >> 12);
            out[7 - i] = Sat(Wrap(int64_t(a[i]) - b[i]) >> 12);
        }
    }
    for (int col = 0; col < 8; ++col) {
        int16_t x[8];
        for (int r = 0; r < 8; ++r)
            x[r] = samples[8 * r + col];
        const int16_t p35 = Add(Add(x[5], M(x[5], kT3)), x[3]);
        const int16_t m35 = Sub(x[5], Add(x[3], M(x[3], kT3)));
        const int16_t p17 = Add(x[1], M(x[7], kT1));
        const int16_t m17 = Sub(M(x[1], kT1), x[7]);
        const int16_t B0 = Add(Add(p17, p35), 1);
        const int16_t B3 = Add(m17, m35);
        const int16_t t = Sub(p17, p35);
        const int16_t d = Add(Sub(m17, m35), 1);
        const int16_t s = Add(t, d);
        const int16_t B1 = int16_t(Add(s, M(s, kK4)) | 1);
        const int16_t e = Sub(t, d);
        const int16_t B2 = int16_t(Add(e, M(e, kK4)) | 1);
        const int16_t p26 = Add(x[2], M(x[6], kT2));
        const int16_t m26 = Sub(M(x[2], kT2), x[6]);
        const int16_t p04 = Add(x[0], x[4]);
        const int16_t m04 = Sub(x[0], x[4]);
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

void MPV_PrepareSse2Idct() {}

} // namespace Rediduduv
