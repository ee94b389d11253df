// The inverse-transform library: tables, the float 8x8 transform in its fixed operation order, the
// macroblock transform, the routine-set table and the reference transforms.
#include "movie/dct/DctLibrary.h"

#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace Rediduduv {

namespace {

const char kVersion[] = "\nVAD DCT/PCx64 Ver.2.043 Build:Jun  1 2016 13:19:11\n";

// One-dimensional prescale factors: s[0] = s[4] = 1 / (2 sqrt 2), s[k] = cos(k pi / 16) / 2.
constexpr double kScale1D[8] = {0.3535533905932738,  0.4903926402016152, 0.46193976625564337,
                                0.4157348061512726,  0.3535533905932738, 0.2777851165098011,
                                0.1913417161825449,  0.09754516100806414};

// Copies the bits with memcpy, which C++ allows where a pointer cast would break the aliasing
// rules. The kernel constants are thus given to the last bit, with no decimal rounding in between.
float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// State shared by the whole library. Everything is zero or null until the Init functions run, so a
// transform before DCT_Init would multiply by zero constants, and a routine set taken before
// DCT_InitMacroblockRoutines is still empty.
struct Library {
    const char* version = nullptr;
    // The same constant four times, one per SSE lane. The alignment is required by the aligned
    // loads in DctIdctBlockFloatSse; the AVX and scalar forms read only element 0.
    alignas(16) float k1[4] = {};
    alignas(16) float k2[4] = {};
    alignas(16) float k3[4] = {};
    alignas(16) float k4[4] = {};
    // Natural order, row v and column u at 8v + u, kept in double. Narrowing to float happens
    // once, in DCT_FillPermutedScaleTable.
    double scale[64] = {};
    double basis[64] = {};      // C[u][x] at 8u + x
    double transposed[64] = {}; // C[x][u]
    DctRoutineSet sets[3] = {};
    uint32_t lastError = 0;
    DctErrorCallback callback = nullptr;
    void* argument = nullptr;
};

// Built on first use, so it does not depend on the order of static initialisation. The fields are
// written without a lock, so the Init calls must finish before other threads start to transform.
Library& Lib() {
    static Library lib;
    return lib;
}

// The one-dimensional kernel, each step one single-precision operation in this order.
inline void Kernel(const float x[8], float y[8], float k1, float k2, float k3, float k4) {
    // Even inputs 0, 2, 4 and 6 feed the a terms and odd inputs the b terms. Every input is read
    // before the first output is written. The inputs must already carry the prescale factors,
    // which is why so few multiplications remain. With only x[0] = 100, all b terms are 0, a7 to
    // a10 are 100, and each output is 100.
    const float a1 = x[2] - x[6];
    const float a2 = x[6] + x[2];
    const float a3 = a1 * k1;
    const float a4 = x[0] - x[4];
    const float a5 = x[4] + x[0];
    const float a6 = a3 - a2;
    const float a7 = a5 - a2;
    const float a8 = a2 + a5;
    const float a9 = a4 - a6;
    const float a10 = a6 + a4;
    const float b1 = x[5] - x[3];
    const float b2 = x[3] + x[5];
    const float b3 = x[1] - x[7];
    const float b4 = x[7] + x[1];
    const float b5 = b4 - b2;
    const float b6 = b2 + b4;
    // This product is shared by b9 and b12, which saves a multiplication. Regrouping it, or any
    // sum here, changes the float rounding, and the scalar form would no longer match the vector
    // forms.
    const float b7 = (b1 - b3) * k4;
    const float b8 = b5 * k1;
    const float b9 = b3 * k3 - b7;
    const float b10 = b9 - b6;
    const float b11 = b8 - b10;
    const float b12 = (b1 * k2 - b7) - b11;
    // Outputs i and 7 - i are the sum and the difference of the same even and odd part, so y[0]
    // pairs with y[7] and y[3] with y[4].
    y[0] = b6 + a8;
    y[1] = b10 + a10;
    y[2] = b11 + a9;
    y[3] = b12 + a7;
    y[4] = a7 - b12;
    y[5] = a9 - b11;
    y[6] = a10 - b10;
    y[7] = a8 - b6;
}

// The same kernel on four lanes at once; each lane sees the scalar kernel's operations.
struct Lanes {
    __m128 k1, k2, k3, k4;
};

inline void Kernel4(const __m128 x[8], __m128 y[8], const Lanes& k) {
    const __m128 a1 = _mm_sub_ps(x[2], x[6]);
    const __m128 a2 = _mm_add_ps(x[6], x[2]);
    const __m128 a3 = _mm_mul_ps(a1, k.k1);
    const __m128 a4 = _mm_sub_ps(x[0], x[4]);
    const __m128 a5 = _mm_add_ps(x[4], x[0]);
    const __m128 a6 = _mm_sub_ps(a3, a2);
    const __m128 a7 = _mm_sub_ps(a5, a2);
    const __m128 a8 = _mm_add_ps(a2, a5);
    const __m128 a9 = _mm_sub_ps(a4, a6);
    const __m128 a10 = _mm_add_ps(a6, a4);
    const __m128 b1 = _mm_sub_ps(x[5], x[3]);
    const __m128 b2 = _mm_add_ps(x[3], x[5]);
    const __m128 b3 = _mm_sub_ps(x[1], x[7]);
    const __m128 b4 = _mm_add_ps(x[7], x[1]);
    const __m128 b5 = _mm_sub_ps(b4, b2);
    const __m128 b6 = _mm_add_ps(b2, b4);
    const __m128 b7 = _mm_mul_ps(_mm_sub_ps(b1, b3), k.k4);
    const __m128 b8 = _mm_mul_ps(b5, k.k1);
    const __m128 b9 = _mm_sub_ps(_mm_mul_ps(b3, k.k3), b7);
    const __m128 b10 = _mm_sub_ps(b9, b6);
    const __m128 b11 = _mm_sub_ps(b8, b10);
    const __m128 b12 = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(b1, k.k2), b7), b11);
    y[0] = _mm_add_ps(b6, a8);
    y[1] = _mm_add_ps(b10, a10);
    y[2] = _mm_add_ps(b11, a9);
    y[3] = _mm_add_ps(b12, a7);
    y[4] = _mm_sub_ps(a7, b12);
    y[5] = _mm_sub_ps(a9, b11);
    y[6] = _mm_sub_ps(a10, b10);
    y[7] = _mm_sub_ps(a8, b6);
}

// The same kernel on eight lanes (each lane the scalar kernel's operations; no fused steps).
struct DctLanes8 {
    __m256 k1, k2, k3, k4;
};

// The target attribute lets this compile without AVX enabled for the whole program. It and the
// other functions marked so may run only after g_dctHasAvx has been found true.
__attribute__((target("avx"))) inline void DctKernel8(const __m256 x[8], __m256 y[8], const DctLanes8& k) {
    const __m256 a1 = _mm256_sub_ps(x[2], x[6]);
    const __m256 a2 = _mm256_add_ps(x[6], x[2]);
    const __m256 a3 = _mm256_mul_ps(a1, k.k1);
    const __m256 a4 = _mm256_sub_ps(x[0], x[4]);
    const __m256 a5 = _mm256_add_ps(x[4], x[0]);
    const __m256 a6 = _mm256_sub_ps(a3, a2);
    const __m256 a7 = _mm256_sub_ps(a5, a2);
    const __m256 a8 = _mm256_add_ps(a2, a5);
    const __m256 a9 = _mm256_sub_ps(a4, a6);
    const __m256 a10 = _mm256_add_ps(a6, a4);
    const __m256 b1 = _mm256_sub_ps(x[5], x[3]);
    const __m256 b2 = _mm256_add_ps(x[3], x[5]);
    const __m256 b3 = _mm256_sub_ps(x[1], x[7]);
    const __m256 b4 = _mm256_add_ps(x[7], x[1]);
    const __m256 b5 = _mm256_sub_ps(b4, b2);
    const __m256 b6 = _mm256_add_ps(b2, b4);
    const __m256 b7 = _mm256_mul_ps(_mm256_sub_ps(b1, b3), k.k4);
    const __m256 b8 = _mm256_mul_ps(b5, k.k1);
    const __m256 b9 = _mm256_sub_ps(_mm256_mul_ps(b3, k.k3), b7);
    const __m256 b10 = _mm256_sub_ps(b9, b6);
    const __m256 b11 = _mm256_sub_ps(b8, b10);
    const __m256 b12 = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(b1, k.k2), b7), b11);
    y[0] = _mm256_add_ps(b6, a8);
    y[1] = _mm256_add_ps(b10, a10);
    y[2] = _mm256_add_ps(b11, a9);
    y[3] = _mm256_add_ps(b12, a7);
    y[4] = _mm256_sub_ps(a7, b12);
    y[5] = _mm256_sub_ps(a9, b11);
    y[6] = _mm256_sub_ps(a10, b10);
    y[7] = _mm256_sub_ps(a8, b6);
}

// Rows 0 to 7 of eight vectors become its columns.
__attribute__((target("avx"))) inline void DctTranspose8(__m256 v[8]) {
    // The unpack and shuffle steps work inside each 128-bit half. After them s0 holds element 0 of
    // v[0] to v[3] in its low half and element 4 in its high half; s4 holds the same for v[4] to
    // v[7].
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    // 0x20 joins the two low halves, giving columns 0 to 3, and 0x31 the two high halves, giving
    // columns 4 to 7. All sources are already in temporaries, so working in place is fine.
    v[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    v[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    v[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    v[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    v[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    v[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    v[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    v[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// The transform with all eight rows, then all eight columns, in one pass each.
__attribute__((target("avx"))) void DctIdctBlockAvx(const float coefficients[64], int16_t out[64]) {
    const Library& lib = Lib();
    const DctLanes8 k{_mm256_set1_ps(lib.k1[0]), _mm256_set1_ps(lib.k2[0]), _mm256_set1_ps(lib.k3[0]),
                   _mm256_set1_ps(lib.k4[0])};
    // x[u]: column u of rows 0 to 3 (the first half) and rows 4 to 7 (the second).
    __m256 x[8], y[8];
    // Unaligned loads, so the caller's blocks need no particular alignment. Each lane is one row,
    // and the first kernel pass therefore runs along u.
    for (int u = 0; u < 8; ++u)
        x[u] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(coefficients + 4 * u)),
                                    _mm_loadu_ps(coefficients + 32 + 4 * u), 1);
    DctKernel8(x, y, k);
    // y[i]: sample i of every row; turned, row v of samples.
    DctTranspose8(y);
    DctKernel8(y, x, k);
    for (int j = 0; j < 8; ++j) {
        const __m256i n = _mm256_cvtps_epi32(x[j]); // the default rounding: to nearest, ties to even
        // Packing the two 128-bit halves keeps the eight samples in order and needs no more than
        // AVX. The pack saturates to int16, so 40000 becomes 32767.
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(n), _mm256_extractf128_si256(n, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * j), packed);
    }
}

bool DctHasAvx() {
    // This runs during static initialisation, so the processor data is set up explicitly before it
    // is queried.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

// Asked once at start-up and then read for each block by DCT_IdctBlockFloat.
const bool g_dctHasAvx = DctHasAvx();

// Round to nearest, ties to even (the default rounding mode), saturated to int16.
inline int16_t SaturateRound(float v) {
    const float r = std::nearbyint(v);
    if (!(r > -32768.0f))
        return -32768; // NaN included, as the processor's conversion gives
    if (r > 32767.0f)
        return 32767;
    return int16_t(r);
}

// A float converted toward zero as the processor does: out of range (or NaN) gives INT32_MIN.
inline int32_t TruncateToInt32(float v) {
    // The lower bound is the next float below -2147483648, so -2147483648 itself still converts.
    // NaN fails both comparisons and takes the INT32_MIN path, which avoids an undefined cast.
    if (!(v > -2147483904.0f && v < 2147483648.0f))
        return INT32_MIN;
    return int32_t(v);
}

// Computes transpose(m) x src x m for row-major 8x8 matrices. The first product goes to t and src
// is not read after that, so src and dst may be the same array, as they are in BlockThrough.
void Multiply(const double src[64], double dst[64], const double m[64]) {
    double t[64];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 8; ++k)
                sum += src[8 * i + k] * m[8 * k + j];
            t[8 * i + j] = sum;
        }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 8; ++k)
                sum += m[8 * k + i] * t[8 * k + j];
            dst[8 * i + j] = sum;
        }
}

// Runs a block in natural row-major order, not the permuted order of the float transform, through
// a reference transform in double, then rounds and clamps to lo..hi.
void BlockThrough(const int16_t src[64], int16_t dst[64], bool inverse, double lo, double hi) {
    double d[64];
    for (int i = 0; i < 64; ++i)
        d[i] = src[i];
    if (inverse)
        DCT_RefInverse(d, d);
    else
        DCT_RefForward(d, d);
    for (int i = 0; i < 64; ++i) {
        // Halves go up here: 2.5 gives 3 and -2.5 gives -2. The float transform rounds ties to
        // even, so the two can differ by one on an exact half.
        double v = std::floor(d[i] + 0.5);
        v = v < lo ? lo : v > hi ? hi : v;
        dst[i] = int16_t(v);
    }
}

} // namespace

// Must run before any transform or DCT_FillPermutedScaleTable. It does not fill the routine sets;
// DCT_InitMacroblockRoutines does that.
void DCT_Init() {
    Library& lib = Lib();
    lib.version = kVersion;
    for (int i = 0; i < 4; ++i) {
        lib.k1[i] = FloatOfBits(0x3fb504f3u);
        lib.k2[i] = FloatOfBits(0x40273d75u);
        lib.k3[i] = FloatOfBits(0x3f8a8bd4u);
        lib.k4[i] = FloatOfBits(0x3f43ef15u);
    }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            lib.scale[8 * v + u] = kScale1D[v] * kScale1D[u];
    DCT_InitReferenceMatrix();
}

// Null until DCT_Init or DCT_InitReferenceMatrix has run.
const char* DCT_GetVersionString() {
    return Lib().version;
}

// Puts each factor at the index its coefficient has in the block, so the block decoder can use one
// index for both. Natural index 8 (row 1, column 0) lands at 1 with 0.4904 x 0.3536, about 0.1734.
void DCT_FillPermutedScaleTable(float dst[64]) {
    const Library& lib = Lib();
    for (int i = 0; i < 64; ++i)
        dst[DCT_PermutedIndex(i)] = float(lib.scale[i]);
}

void DCT_ClearWork(DctMacroblockRecord* record) {
    if (record)
        *record = DctMacroblockRecord();
}

// Maps natural index 8v + u to the order the transform loads: four rows of one column side by
// side, rows 0 to 3 in the first 32 places and rows 4 to 7 in the last. Index 43 is v = 5, u = 3
// and gives 1 + 12 + 32 = 45. Inputs 0 to 63 map one to one onto 0 to 63.
int32_t DCT_PermutedIndex(int32_t i) {
    const int32_t v = i / 8, u = i % 8;
    const int32_t p = v % 4 + 4 * u + 32 * (v / 4);
    // The error is only reported; p is returned all the same, so callers must keep i within 0 to
    // 63.
    if (p < 0 || p >= 256)
        DCT_ReportError(kDctErrorIndexOutOfRange);
    return p;
}

// Turns a scan table of natural indices into one of permuted indices. An entry of 1 becomes 4 and
// an entry of 8 becomes 1.
void DCT_PermuteScanOrder(const int8_t src[64], int8_t dst[64]) {
    for (int k = 0; k < 64; ++k)
        dst[k] = int8_t(DCT_PermutedIndex(src[k]));
}

// Coefficients must be prescaled and in permuted order. Scratch is written only on the SSE path,
// so its contents mean nothing to the caller afterwards.
void DCT_IdctBlockFloat(const float coefficients[64], int16_t out[64], float scratch[64]) {
    if (g_dctHasAvx) {
        DctIdctBlockAvx(coefficients, out);
        return;
    }
    DctIdctBlockFloatSse(coefficients, out, scratch);
}

void DctIdctBlockFloatSse(const float coefficients[64], int16_t out[64], float scratch[64]) {
    const Library& lib = Lib();
    const Lanes k{_mm_load_ps(lib.k1), _mm_load_ps(lib.k2), _mm_load_ps(lib.k3), _mm_load_ps(lib.k4)};
    // Rows, four at a time: the permuted order keeps one column of four rows in four floats.
    // Each half's outputs are turned so that scratch holds them by column of four rows.
    __m128 x[8], y[8];
    for (int half = 0; half < 2; ++half) {
        for (int u = 0; u < 8; ++u)
            x[u] = _mm_loadu_ps(coefficients + 32 * half + 4 * u);
        Kernel4(x, y, k);
        // y[i] holds sample i of rows 4h .. 4h + 3; scratch row r, sample i at 8r + i.
        _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
        _MM_TRANSPOSE4_PS(y[4], y[5], y[6], y[7]);
        // After the two transposes y[r] holds samples 0 to 3 of row r in this half and y[4 + r]
        // samples 4 to 7, so scratch ends up in plain row order.
        for (int r = 0; r < 4; ++r) {
            _mm_storeu_ps(scratch + 8 * (4 * half + r), y[r]);
            _mm_storeu_ps(scratch + 8 * (4 * half + r) + 4, y[4 + r]);
        }
    }
    // Columns, four at a time: x[v] = samples col .. col + 3 of row v.
    for (int col = 0; col < 8; col += 4) {
        for (int v = 0; v < 8; ++v)
            x[v] = _mm_loadu_ps(scratch + 8 * v + col);
        Kernel4(x, y, k);
        for (int j = 0; j < 8; ++j) {
            const __m128i n = _mm_cvtps_epi32(y[j]); // the default rounding: to nearest, ties to even
            // The pack doubles the four values and only its low 64 bits are stored, so the other
            // four columns of the output row are left alone.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * j + col), _mm_packs_epi32(n, n));
        }
    }
}

// The one-value form of the transform (plain loops, the same operations per value).
void DctIdctBlockScalar(const float coefficients[64], int16_t out[64], float scratch[64]) {
    const Library& lib = Lib();
    const float k1 = lib.k1[0], k2 = lib.k2[0], k3 = lib.k3[0], k4 = lib.k4[0];
    float x[8], y[8];
    for (int v = 0; v < 8; ++v) {
        // The same place DCT_PermutedIndex gives: row v starts at 32 (v / 4) + v % 4 and its
        // columns lie four floats apart.
        const float* half = coefficients + 32 * (v / 4) + v % 4;
        for (int u = 0; u < 8; ++u)
            x[u] = half[4 * u];
        Kernel(x, y, k1, k2, k3, k4);
        for (int i = 0; i < 8; ++i)
            scratch[8 * v + i] = y[i];
    }
    for (int col = 0; col < 8; ++col) {
        for (int v = 0; v < 8; ++v)
            x[v] = scratch[8 * v + col];
        Kernel(x, y, k1, k2, k3, k4);
        for (int j = 0; j < 8; ++j)
            out[8 * j + col] = SaturateRound(y[j]);
    }
}

// Block 0 is the top bit of pattern and block 5 is bit 26. A block whose bit is clear keeps its
// output buffer untouched.
void DCT_IdctMacroblockFloat(DctMacroblockRecord* record, uint32_t pattern) {
    for (int b = 0; b < 6; ++b, pattern <<= 1) {
        if (!(pattern & 0x80000000u))
            continue;
        const float* coefficients = record->coefficients + 64 * b;
        int16_t* out = record->outputs[b];
        if (record->acFlags[b]) {
            DCT_IdctBlockFloat(coefficients, out, record->scratch);
            continue;
        }
        // With no AC flag only coefficient 0 is read, since a lone DC passes through both kernel
        // passes unchanged. It is rounded with halves away from zero, so 2.5 fills the block with
        // 3, where the full transform would give 2.
        const float d = coefficients[0];
        const int32_t n = TruncateToInt32(d < 0.0f ? d - 0.5f : d + 0.5f);
        // Keeps the low 16 bits, so a value outside int16 wraps here instead of saturating: 40000
        // becomes -25536.
        const int16_t sample = int16_t(uint16_t(uint32_t(n) & 0xFFFFu));
        for (int i = 0; i < 64; ++i)
            out[i] = sample;
    }
}

void DCT_IdctMacroblockAll(DctMacroblockRecord* record) {
    DCT_IdctMacroblockFloat(record, 0xFFFFFFFFu);
}

void DCT_IdctMacroblock(DctMacroblockRecord* record) {
    DCT_IdctMacroblockFloat(record, record->pattern);
}

// The argument is stored as given and handed back as the callback's first parameter, so what it
// points to must live as long as the callback is set. A null callback turns notification off.
void DCT_SetErrorCallback(DctErrorCallback callback, void* argument) {
    Library& lib = Lib();
    lib.callback = callback;
    lib.argument = argument;
}

void DCT_ReportError(uint32_t code) {
    Library& lib = Lib();
    // Stored before the call, so a callback that asks DCT_GetLastError sees this code. It stays
    // until the next error; reading does not clear it.
    lib.lastError = code;
    if (lib.callback)
        lib.callback(lib.argument, code);
}

uint32_t DCT_GetLastError() {
    return Lib().lastError;
}

// Slot 0 is an empty set, slot 1 writes prescaled floats for the float transform, and slot 2
// writes unscaled int16 coefficients. The order inside a set is positional: intra, intra with the
// Dc11 form, non-intra.
void DCT_InitMacroblockRoutines() {
    Library& lib = Lib();
    lib.sets[0] = DctRoutineSet{};
    lib.sets[1] = DctRoutineSet{{DCT_DecodeIntraBlockFloat, DCT_DecodeIntraBlockFloatDc11, DCT_DecodeNonIntraBlockFloat}};
    lib.sets[2] = DctRoutineSet{{DCT_DecodeIntraBlock, DCT_DecodeIntraBlockDc11, DCT_DecodeNonIntraBlock}};
}

// Null for a slot outside 0 to 2. Slot 0 gives a valid pointer to an empty set, so callers must
// check its entries too. The pointer refers to static storage and is never to be freed.
const DctRoutineSet* DCT_GetRoutineSet(int32_t slot) {
    return slot >= 0 && slot < 3 ? &Lib().sets[slot] : nullptr;
}

void DCT_InitReferenceMatrix() {
    Library& lib = Lib();
    lib.version = kVersion;
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
            // The smaller factor for row 0 gives every row unit length: 8 x 0.3536 squared is 1.
            // The matrix is then orthonormal, and its transpose undoes it.
            const double c = u == 0 ? 0.3535533905932738 : 0.5;
            const double value = c * std::cos(0.39269908169872414 * u * (x + 0.5));
            lib.basis[8 * u + x] = value;
            lib.transposed[8 * x + u] = value;
        }
}

// With the basis as m, Multiply turns coefficients into samples: a lone DC of 8 gives 8 x 0.125 =
// 1 in every sample. DCT_RefForward uses the transpose and goes the other way, 64 samples of 1
// giving a DC of 8.
void DCT_RefInverse(const double src[64], double dst[64]) {
    Multiply(src, dst, Lib().basis);
}

void DCT_RefForward(const double src[64], double dst[64]) {
    Multiply(src, dst, Lib().transposed);
}

void DCT_RefInverseBlock(const int16_t src[64], int16_t dst[64]) {
    BlockThrough(src, dst, true, -256.0, 255.0);
}

void DCT_RefForwardBlock(const int16_t src[64], int16_t dst[64]) {
    BlockThrough(src, dst, false, -2048.0, 2047.0);
}

} // namespace Rediduduv
