// The inverse-transform library: the permuted order, the prescale table, the reference
// transforms against the transform's definition, the float transform's accuracy by the IEEE 1180
// procedure, and the macroblock transform's DC-only, pattern and saturation rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "movie/dct/DctLibrary.h"
#include "support/Ieee1180.h"

using namespace Rediduduv;

namespace {

struct Errors {
    std::vector<uint32_t> codes;
    static void Record(void* self, uint32_t code) { static_cast<Errors*>(self)->codes.push_back(code); }
};

struct DctTest : ::testing::Test {
    Errors errors;
    DctTest() {
        DCT_SetErrorCallback(&Errors::Record, &errors);
        DCT_Init();
        DCT_FillPermutedScaleTable(scale);
    }
    ~DctTest() override { DCT_SetErrorCallback(nullptr, nullptr); }

    // Raster coefficients prescaled into the permuted order the transform reads.
    void Prescale(const double raster[64], float out[64]) const {
        for (int i = 0; i < 64; ++i) {
            const int p = (i / 8) % 4 + 4 * (i % 8) + 32 * (i / 32);
            out[p] = float(raster[i]) * scale[p];
        }
    }

    float scale[64];
};

// The inverse transform written from its definition: f(x, y) = sum c(u) c(v) F(v, u)
// cos((2x + 1) u pi / 16) cos((2y + 1) v pi / 16), c(0) = 1 / (2 sqrt 2), c(k) = 1/2.
double DefinitionInverse(const double f[64], int y, int x) {
    const double pi = 3.14159265358979323846;
    double sum = 0.0;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            const double cu = u == 0 ? 1.0 / (2.0 * std::sqrt(2.0)) : 0.5;
            const double cv = v == 0 ? 1.0 / (2.0 * std::sqrt(2.0)) : 0.5;
            sum += cu * cv * f[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
        }
    return sum;
}

// The IEEE 1180 test's own generator: uniform integers in -l..h.
struct IeeeRandom {
    uint32_t state = 1;
    int32_t Next(int32_t l, int32_t h) {
        state = state * 1103515245u + 12345u;
        const uint32_t i = state & 0x7ffffffeu;
        const double x = double(i) / double(0x7fffffff) * double(l + h + 1);
        return int32_t(x) - l;
    }
};

} // namespace

TEST_F(DctTest, PermutedIndexAndItsErrors) {
    const struct {
        int32_t in, out;
        bool reported;
    } cases[] = {{0, 0, false},   {1, 4, false},     {7, 28, false},   {8, 1, false},    {9, 5, false},
                 {24, 3, false},  {32, 32, false},   {63, 63, false},  {64, 64, false},  {255, 255, false},
                 {256, 256, true}, {-1, -4, true}};
    for (const auto& c : cases) {
        errors.codes.clear();
        EXPECT_EQ(DCT_PermutedIndex(c.in), c.out) << c.in;
        EXPECT_EQ(errors.codes, c.reported ? std::vector<uint32_t>{kDctErrorIndexOutOfRange} : std::vector<uint32_t>{})
            << c.in;
    }
    EXPECT_EQ(DCT_GetLastError(), kDctErrorIndexOutOfRange);
    // Within a block the order is a permutation; a scan order is permuted entry by entry.
    std::vector<bool> seen(64);
    int8_t zigzag[64], permuted[64];
    for (int i = 0; i < 64; ++i) {
        seen[DCT_PermutedIndex(i)] = true;
        zigzag[i] = int8_t((i * 37) % 64);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 64);
    DCT_PermuteScanOrder(zigzag, permuted);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(permuted[i], DCT_PermutedIndex(zigzag[i]));
    // Without a callback the code is only kept.
    DCT_SetErrorCallback(nullptr, nullptr);
    errors.codes.clear();
    DCT_PermutedIndex(300);
    EXPECT_TRUE(errors.codes.empty());
    EXPECT_NE(DCT_GetVersionString(), nullptr);
}

TEST_F(DctTest, ScaleTableIsTheProductOfTheOneDimensionalFactors) {
    const double pi = 3.14159265358979323846;
    auto s = [&](int k) { return k == 0 || k == 4 ? 1.0 / (2.0 * std::sqrt(2.0)) : std::cos(k * pi / 16) / 2.0; };
    EXPECT_EQ(scale[0], 0.125f);
    EXPECT_NEAR(scale[1], 0.17338, 1e-5); // raster 8: v = 1, u = 0
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            EXPECT_EQ(scale[DCT_PermutedIndex(8 * v + u)], float(s(v) * s(u))) << v << "," << u;
}

TEST_F(DctTest, ReferenceTransformsFollowTheDefinitionAndInvertEachOther) {
    IeeeRandom random;
    for (int round = 0; round < 20; ++round) {
        double f[64], spatial[64], back[64];
        for (double& v : f)
            v = random.Next(300, 300);
        DCT_RefInverse(f, spatial);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_NEAR(spatial[8 * y + x], DefinitionInverse(f, y, x), 1e-9);
        DCT_RefForward(spatial, back);
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(back[i], f[i], 1e-9);
        // In place.
        DCT_RefInverse(f, f);
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(f[i], spatial[i], 1e-12);
    }
    // The block forms round with floor(x + 0.5) and clip.
    int16_t dc[64] = {}, out[64];
    dc[0] = 8 * 300; // a flat 300
    DCT_RefInverseBlock(dc, out);
    EXPECT_EQ(out[0], 255);
    dc[0] = -10; // a flat -1.25: floor(-0.75) = -1
    DCT_RefInverseBlock(dc, out);
    EXPECT_EQ(out[63], -1);
    dc[0] = -8 * 300; // clipped at -256
    DCT_RefInverseBlock(dc, out);
    EXPECT_EQ(out[9], -256);
    int16_t flat[64];
    for (int16_t& v : flat)
        v = 255;
    DCT_RefForwardBlock(flat, out);
    EXPECT_EQ(out[0], 2040);
    EXPECT_EQ(out[1], 0);
}

// The float transform through the IEEE 1180 procedure, in three ranges and both signs.
TEST_F(DctTest, FloatTransformMeetsTheIeee1180Limits) {
    alignas(16) float scratch[64];
    const struct {
        int32_t l, h;
    } ranges[] = {{256, 255}, {5, 5}, {300, 300}};
    for (const auto& range : ranges) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(std::to_string(range.l) + " sign " + std::to_string(sign));
            const Rediduduv::Test::Ieee1180Figures f =
                Rediduduv::Test::RunIeee1180(range.l, range.h, sign, 10000, [&](const int16_t coefficients[64], int16_t out[64]) {
                    double raster[64];
                    for (int i = 0; i < 64; ++i)
                        raster[i] = coefficients[i];
                    alignas(16) float prescaled[64];
                    Prescale(raster, prescaled);
                    DCT_IdctBlockFloat(prescaled, out, scratch);
                });
            EXPECT_LE(f.peak, 1);
            EXPECT_LE(f.worstSquare, 0.06);
            EXPECT_LE(f.overallSquare, 0.02);
            EXPECT_LE(f.worstMean, 0.015);
            EXPECT_LE(f.overallMean, 0.0015);
        }
    }
    // Zero in, zero out.
    alignas(16) float zero[64] = {};
    int16_t out[64];
    DCT_IdctBlockFloat(zero, out, scratch);
    for (int16_t v : out)
        EXPECT_EQ(v, 0);
}

TEST_F(DctTest, MacroblockTransformDcOnlyPatternAndSaturation) {
    alignas(16) float coefficients[6 * 64] = {};
    alignas(16) float scratch[64];
    int16_t samples[6][64];
    int16_t* outputs[6];
    for (int b = 0; b < 6; ++b)
        outputs[b] = samples[b];
    DctMacroblockRecord record;
    record.coefficients = coefficients;
    record.outputs = outputs;
    record.scratch = scratch;
    auto fill = [&](int16_t v) {
        for (auto& block : samples)
            for (int16_t& s : block)
                s = v;
    };
    auto all = [&](int b, int16_t v) {
        for (int16_t s : samples[b])
            if (s != v)
                return false;
        return true;
    };
    // A DC of 1016 prescaled is 127: 127 everywhere, by the DC path and by the full transform.
    coefficients[0] = 1016.0f * scale[0];
    for (uint8_t ac : {0, 1}) {
        fill(7);
        record.acFlags[0] = ac;
        DCT_IdctMacroblockFloat(&record, 0x80000000u);
        EXPECT_TRUE(all(0, 127)) << int(ac);
        for (int b = 1; b < 6; ++b)
            EXPECT_TRUE(all(b, 7)) << "pattern 0x80000000 writes block 0 alone";
    }
    // -0.5: half away from zero on the DC path, to even through the transform.
    coefficients[0] = -0.5f;
    record.acFlags[0] = 0;
    DCT_IdctMacroblockAll(&record);
    EXPECT_TRUE(all(0, -1));
    record.acFlags[0] = 1;
    DCT_IdctMacroblockAll(&record);
    EXPECT_TRUE(all(0, 0));
    // Beyond int16: the transform saturates, the DC path keeps the low 16 bits.
    coefficients[64] = 70000.0f;
    record.acFlags[1] = 1;
    coefficients[128] = 70000.0f;
    record.acFlags[2] = 0;
    coefficients[192] = -70000.0f;
    record.acFlags[3] = 1;
    DCT_IdctMacroblockAll(&record);
    EXPECT_TRUE(all(1, 32767));
    EXPECT_TRUE(all(2, int16_t(70000 & 0xFFFF)));
    EXPECT_TRUE(all(3, -32768));
    // The record's own pattern: blocks 4 and 5 only.
    fill(9);
    record.pattern = 0x0C000000u;
    coefficients[256] = 2.0f;
    record.acFlags[4] = 0;
    coefficients[320] = 3.0f;
    record.acFlags[5] = 0;
    DCT_IdctMacroblock(&record);
    EXPECT_TRUE(all(0, 9) && all(3, 9));
    EXPECT_TRUE(all(4, 2));
    EXPECT_TRUE(all(5, 3));
    DCT_ClearWork(&record);
    EXPECT_EQ(record.pattern, 0u);
    EXPECT_EQ(record.coefficients, nullptr);
    DCT_InitMacroblockRoutines();
    ASSERT_NE(DCT_GetRoutineSet(1), nullptr);
    EXPECT_EQ(DCT_GetRoutineSet(3), nullptr);
}

// Sparse blocks as decoders give them: one half of the permuted layout all zero (which the vector
// form passes over), or a few coefficients alone, still give the one-value form's samples exactly.
TEST_F(DctTest, SparseBlocksEqualTheOneValueForm) {
    IeeeRandom random;
    alignas(16) float coefficients[64], scratch[64];
    int16_t a[64], b[64];
    for (int round = 0; round < 3000; ++round) {
        for (float& c : coefficients)
            c = 0.0f;
        const int kind = round % 3;
        if (kind == 0) { // the lower half (rows 4 to 7) empty
            for (int i = 0; i < 32; ++i)
                coefficients[i] = float(random.Next(2048, 2048)) * 0.37f;
        } else if (kind == 1) { // the upper half empty
            for (int i = 32; i < 64; ++i)
                coefficients[i] = float(random.Next(2048, 2048)) * 0.37f;
        } else { // one to four coefficients anywhere
            const int n = 1 + round % 4;
            for (int j = 0; j < n; ++j)
                coefficients[random.Next(0, 63) & 63] = float(random.Next(300, 300)) * 0.37f;
        }
        DCT_IdctBlockFloat(coefficients, a, scratch);
        DctIdctBlockScalar(coefficients, b, scratch);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << round;
        DctIdctBlockFloatSse(coefficients, a, scratch);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "four lanes, " << round;
    }
}

// The vector transforms (the one the processor runs and the four-lane one) give exactly the
// samples of the one-value form, saturation included.
TEST_F(DctTest, VectorTransformEqualsTheOneValueForm) {
    IeeeRandom random;
    alignas(16) float coefficients[64], scratch[64];
    int16_t a[64], b[64];
    for (int round = 0; round < 5000; ++round) {
        const int32_t range = round % 3 == 0 ? 40000 : round % 3 == 1 ? 2048 : 20;
        for (float& c : coefficients)
            c = float(random.Next(range, range)) * (round % 2 ? 0.37f : 1.0f);
        DCT_IdctBlockFloat(coefficients, a, scratch);
        DctIdctBlockScalar(coefficients, b, scratch);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << round;
        DctIdctBlockFloatSse(coefficients, a, scratch);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "four lanes, " << round;
    }
}
