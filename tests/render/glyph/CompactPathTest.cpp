// The compact path encoding: record choice by range, the variable-length numbers as bytes, and
// writer-reader round trips over seeded random paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/glyph/CompactPathReader.h"
#include "render/glyph/CompactPathWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// Checks that paths packed by the writer have the expected byte layout and read back unchanged.
// The first tests fix the layout with hand-chosen values: which record type a delta gets, and how
// variable-length numbers and marks look as bytes. The later ones send whole paths through a
// writer and hand its buffer to a reader, which must consume a path header before its edges and
// meet an end after the last edge. The reader works on the writer's own bytes, so each writer has
// to outlive its reader.
std::vector<uint8_t> Bytes(const CompactPathWriter& w) {
    return std::vector<uint8_t>(w.GetBytes().begin(), w.GetBytes().end());
}

} // namespace

// The low four bits of the first byte hold the type and the remaining bits hold the deltas. A
// 2-byte horizontal line has 12 bits left, so 2047 fits and 2048 moves to the 4-byte form. A
// general line splits its bits in two: 6 each in 2 bytes, 10 in 3 bytes, 14 in 4 bytes.
TEST(CompactPath, LineRecordsTakeTheSmallestTypeThatHoldsThem) {
    struct Case {
        int32_t dx, dy;
        uint8_t type;
        size_t bytes;
    };
    const Case cases[] = {
        {2047, 0, 0, 2},   {2048, 0, 1, 4},     {-2048, 0, 0, 2}, {0, -2049, 3, 4},
        {0, 5, 2, 2},      {31, -32, 4, 2},     {32, 0, 0, 2},    {32, 1, 5, 3},
        {-512, 511, 5, 3}, {8191, -8192, 6, 4}, {8192, 1, 7, 8},  {-1000000, 3, 7, 8},
    };
    for (const Case& c : cases) {
        CompactPathWriter w;
        w.WriteLineDelta(c.dx, c.dy);
        // The size is asserted first because the next check indexes the first byte.
        ASSERT_EQ(w.GetBytes().GetSize(), c.bytes) << c.dx << "," << c.dy;
        EXPECT_EQ(w.GetBytes()[0] & 0xF, c.type) << c.dx << "," << c.dy;
    }
}

// Four deltas share the bits left after the 4-bit type, and the widest one decides the record. In
// 3 bytes each gets (24 - 4) / 4 = 5 bits, a range of -16 to 15, so a single 16 pushes all four
// into the 4-byte record with 7 bits each.
TEST(CompactPath, CurveRecordsTakeTheSmallestTypeThatHoldsThem) {
    struct Case {
        int32_t v[4];
        uint8_t type;
        size_t bytes;
    };
    const Case cases[] = {
        {{-16, 15, 0, 1}, 8, 3},        {{16, 0, 0, 0}, 9, 4},      {{-64, 63, 0, 0}, 9, 4},
        {{255, 0, -256, 0}, 10, 5},     {{1023, 0, 0, 0}, 11, 6},   {{4095, 0, 0, 0}, 12, 7},
        {{16383, 0, 0, -16384}, 13, 8}, {{16384, 0, 0, 0}, 14, 16},
    };
    for (const Case& c : cases) {
        CompactPathWriter w;
        w.WriteCurveDelta(c.v[0], c.v[1], c.v[2], c.v[3]);
        ASSERT_EQ(w.GetBytes().GetSize(), c.bytes);
        EXPECT_EQ(w.GetBytes()[0] & 0xF, c.type);
    }
}

TEST(CompactPath, NumbersAndMarksHaveTheirByteForms) {
    CompactPathWriter w;
    // The set low bit marks a path: 200 * 2 + 1 = 0x191, stored low byte first. The end of a
    // shape, checked below, is a zero byte with that bit clear.
    w.WritePathStart(200);
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0x91, 0x01}));
    w.Clear();
    w.WriteVarSInt30(-1);
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0xFC}));
    w.Clear();
    // The low two bits give the number of extra bytes. One byte leaves six signed bits, up to 31,
    // so 32 takes two: 32 * 4 + 1 = 0x81, then 0x00.
    w.WriteVarSInt30(32);
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0x81, 0x00}));
    w.Clear();
    w.EndShape();
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0x00}));

    // Low byte first this is 0x0105; dropping the two length bits leaves 0x41, which is 65.
    const uint8_t twoBytes[] = {0x05, 0x01};
    uint32_t length = 0;
    EXPECT_EQ(CompactPathReader::ReadVarUInt30(twoBytes, 2, 0, &length), 65u);
    EXPECT_EQ(length, 2u);
    const uint8_t zero[] = {0x00};
    EXPECT_EQ(CompactPathReader::ReadVarUInt30(zero, 1, 0, &length), 0u);
    EXPECT_EQ(length, 1u);
}

TEST(CompactPath, VarIntsRoundTripAtTheirRangeEdges) {
    // Values on both sides of the 6, 14 and 22-bit signed limits, then the two ends of the 30-bit
    // range.
    const int32_t signedValues[] = {0,       -32,      31,      -33,           32,
                                    -8192,   8191,     -8193,   8192,          -2097152,
                                    2097151, -2097153, 2097152, (1 << 29) - 1, -(1 << 29)};
    for (int32_t v : signedValues) {
        CompactPathWriter w;
        w.WriteVarSInt30(v);
        uint32_t length = 0;
        EXPECT_EQ(
            CompactPathReader::ReadVarSInt30(w.GetBytes().GetData(), w.GetBytes().GetSize(), 0, &length), v);
        EXPECT_EQ(length, w.GetBytes().GetSize());
    }
    const uint32_t unsignedValues[] = {0, 63, 64, 0x3FFF, 0x4000, 0x3FFFFF, 0x400000, (1u << 30) - 1};
    for (uint32_t v : unsignedValues) {
        CompactPathWriter w;
        w.WriteVarUInt30(v);
        uint32_t length = 0;
        EXPECT_EQ(
            CompactPathReader::ReadVarUInt30(w.GetBytes().GetData(), w.GetBytes().GetSize(), 0, &length), v);
    }
}

TEST(CompactPath, RandomPathsReadBackExactly) {
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may give other values in another one.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        // Deltas of every record family: small, medium and near the 28/30-bit limits.
        std::uniform_int_distribution<int32_t> magnitude(0, 3);
        // Picks a magnitude class first, so small deltas come up as often as huge ones. With at
        // most seven edges of up to 50000000 each, a coordinate stays below 2^29.
        auto value = [&](int32_t limit) {
            static const int32_t kLimits[4] = {30, 1000, 100000, 50000000};
            int32_t m = std::min(kLimits[magnitude(rng)], limit);
            return std::uniform_int_distribution<int32_t>(-m, m)(rng);
        };
        struct Step {
            int kind; // 1 line, 2 curve
            int32_t p[4];
        };
        std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<Step>>> paths;
        CompactPathWriter w(1.0f);
        const int pathCount = 1 + round % 4;
        for (int p = 0; p < pathCount; ++p) {
            int32_t x = value(100000), y = value(100000);
            w.BeginPathInt(p == 0 ? 2 : 1, uint32_t(p), 0, 0, x, y);
            std::vector<Step> steps;
            for (int e = 0; e < 1 + round % 7; ++e) {
                Step s{};
                if (rng() % 3 == 0) {
                    s.kind = 2;
                    s.p[0] = x + value(1 << 28);
                    s.p[1] = y + value(1 << 28);
                    s.p[2] = x + value(1 << 28);
                    s.p[3] = y + value(1 << 28);
                    w.CurveToInt(s.p[0], s.p[1], s.p[2], s.p[3]);
                    x = s.p[2];
                    y = s.p[3];
                } else {
                    s.kind = 1;
                    // Shape 1 keeps x and shape 2 keeps y, to reach the vertical and horizontal
                    // records; 0 moves both.
                    const int shape = int(rng() % 3);
                    s.p[0] = shape == 1 ? x : x + value(1 << 27);
                    s.p[1] = shape == 2 ? y : y + value(1 << 27);
                    w.LineToInt(s.p[0], s.p[1]);
                    x = s.p[0];
                    y = s.p[1];
                }
                steps.push_back(s);
            }
            w.EndPath();
            paths.push_back({{w.GetCurrentX(), w.GetCurrentY()}, steps});
        }
        w.EndShape();

        CompactPathReader r(w.GetBytes().GetData(), w.GetBytes().GetSize());
        for (int p = 0; p < pathCount; ++p) {
            uint32_t styles[3];
            float start[2];
            ASSERT_EQ(r.ReadPath(styles, start), p == 0 ? 2u : 1u);
            EXPECT_EQ(styles[0], uint32_t(p));
            for (const Step& s : paths[size_t(p)].second) {
                float c[4];
                ASSERT_EQ(r.ReadEdge(c), s.kind);
                if (s.kind == 1) {
                    EXPECT_EQ(r.GetCurrentX(), s.p[0]);
                    EXPECT_EQ(r.GetCurrentY(), s.p[1]);
                } else {
                    // Control points come back only as floats, which cannot hold every integer
                    // above 2^24, so they are compared approximately while the current point is
                    // compared exactly.
                    EXPECT_FLOAT_EQ(c[0], float(s.p[0]));
                    EXPECT_FLOAT_EQ(c[1], float(s.p[1]));
                    EXPECT_EQ(r.GetCurrentX(), s.p[2]);
                    EXPECT_EQ(r.GetCurrentY(), s.p[3]);
                }
            }
            float c[4];
            EXPECT_EQ(r.ReadEdge(c), CompactPathReader::kEdgeEnd);
        }
        uint32_t styles[3];
        float start[2];
        EXPECT_EQ(r.ReadPath(styles, start), 0u);
    }
}

TEST(CompactPath, ScalesAndClosesAndStopsAtACutStream) {
    CompactPathWriter w(2.0f);
    w.BeginPath(1, 1, 0, 0, 1.75f, 0.0f); // 3.5 truncates to 3
    w.LineTo(10.0f, 0.0f);
    w.ClosePath();
    w.EndPath();
    w.EndShape();
    CompactPathReader r(w.GetBytes().GetData(), w.GetBytes().GetSize(), 0.5f);
    uint32_t styles[3];
    float p[2], c[4];
    ASSERT_EQ(r.ReadPath(styles, p), 1u);
    // The stored 3 times the reader's 0.5 gives 1.5, so the fraction lost in writing stays lost.
    EXPECT_FLOAT_EQ(p[0], 1.5f);
    ASSERT_EQ(r.ReadEdge(c), CompactPathReader::kEdgeLine);
    EXPECT_FLOAT_EQ(c[0], 10.0f);
    ASSERT_EQ(r.ReadEdge(c), CompactPathReader::kEdgeLine); // the closing line
    EXPECT_FLOAT_EQ(c[0], 1.5f);
    EXPECT_EQ(r.ReadEdge(c), CompactPathReader::kEdgeEnd);

    // The same bytes cut inside the first edge: the walk ends at the last byte.
    CompactPathReader cut(w.GetBytes().GetData(), 7);
    ASSERT_EQ(cut.ReadPath(styles, p), 1u);
    // The limit turns a reader that never reports an end into a failure instead of a hang.
    int guard = 0;
    while (cut.ReadEdge(c) != CompactPathReader::kEdgeEnd && ++guard < 100) {
    }
    EXPECT_LT(guard, 100);
    EXPECT_EQ(cut.ReadPath(styles, p), 0u);
}
