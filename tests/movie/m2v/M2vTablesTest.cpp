// The plug-in's code tables against a code-at-a-time decoder over the written-out lists, the
// counts the lists must give, the scans and quantiser scales, and the per-picture choice of
// transform and block decoders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "movie/dct/DctLibrary.h"
#include "movie/m2v/M2vCodeLists.h"
#include "movie/m2v/M2vContext.h"
#include "movie/m2v/M2vTables.h"

using namespace Rediduduv;

namespace {

// The bits sit right-aligned, the last one read in bit 0. Leading zeros leave no trace in the
// number, so the length is part of the code: "11" and "0011" both give bits 3 and differ only in
// length, 2 against 4.
struct Code {
    uint32_t bits;
    int32_t length;
    int32_t value;
};

// Characters other than 0 and 1 are skipped, so spaces in a written code do not count towards its
// length. "00 10" gives bits 2 and length 4. An empty string gives length 0.
Code Parse(const char* s, int32_t value) {
    Code c{0, 0, value};
    for (; *s; ++s)
        if (*s == '0' || *s == '1') {
            c.bits = (c.bits << 1) | uint32_t(*s == '1');
            ++c.length;
        }
    return c;
}

// The optional map turns a list's value into the one the table holds; the macroblock type lists
// shared with MPEG-1 need it, since the plug-in's tables keep their own flag layout. Lists whose
// entries carry a run and a level have no value field and are parsed elsewhere.
template <class List> std::vector<Code> Codes(const List& list, int32_t (*map)(int32_t) = nullptr) {
    std::vector<Code> out;
    for (const auto& e : list)
        out.push_back(Parse(e.bits, map ? map(e.value) : e.value));
    return out;
}

// The code the n bits of index begin with, tried one by one; {0, invalid} when none does.
M2vShortEntry Naive(const std::vector<Code>& codes, uint32_t index, int32_t n, int8_t invalid) {
    // The first match wins, which is a fair reference only for a prefix code. Codes longer than n
    // are passed over before the shift, since n - length would be negative for them.
    for (const Code& c : codes)
        if (c.length <= n && (index >> (n - c.length)) == c.bits)
            return {uint8_t(c.length), int8_t(c.value)};
    return {0, invalid};
}

// The table is taken by reference so that its real extent N is known and can be held against the
// index width. A failing ASSERT leaves this helper only; the calling test goes on with its next
// table.
template <size_t N>
void ExpectShortTable(const M2vShortEntry (&table)[N], int32_t n, int8_t invalid, const std::vector<Code>& codes,
                      const char* name) {
    ASSERT_EQ(N, size_t(1) << n) << name;
    // Every code decodes from its own bit string followed by anything.
    for (const Code& c : codes) {
        // The code is moved to the top of the n-bit index and the free low bits run through all
        // their values. A 3-bit code 011 in a 6-bit table starts at 3 << 3 = 24 and must fill
        // entries 24 to 31. Codes must not be longer than n.
        const uint32_t first = c.bits << (n - c.length);
        for (uint32_t tail = 0; tail < (1u << (n - c.length)); ++tail) {
            ASSERT_EQ(table[first | tail].length, c.length) << name << " code " << c.bits;
            ASSERT_EQ(table[first | tail].value, c.value) << name << " code " << c.bits;
        }
    }
    // And over the whole index width the table is the naive decoder.
    for (uint32_t i = 0; i < N; ++i) {
        // This pass adds what the first cannot see: the indices no code begins. They must hold
        // length 0 and the table's invalid value rather than something left over.
        const M2vShortEntry want = Naive(codes, i, n, invalid);
        ASSERT_EQ(table[i].length, want.length) << name << " index " << i;
        ASSERT_EQ(table[i].value, want.value) << name << " index " << i;
    }
}

// A code-at-a-time coefficient decoder over the 17 bits of an index.
M2vCoefficientEntry NaiveCoefficient(uint32_t index, const char* eob, const char* one,
                                     const std::vector<Code>& runLevels, const std::vector<int32_t>& runs) {
    // Compares the top bits of the 17-bit index with a code, so the bits after the code play no
    // part.
    auto begins = [&](const Code& c) { return (index >> (17 - c.length)) == c.bits; };
    const Code end = Parse(eob, 0);
    if (begins(end))
        return {uint8_t(end.length), 0, 0, 0};
    // The escape is 6 bits and its run the next 6, which are bits 10 to 5 of the index. The last 5
    // bits already belong to the level and are ignored. The level -127 marks the entry as an
    // escape, and its length counts the 6 code bits alone, without the run.
    const Code escape = Parse(kMpvCoefficientEscape, 0);
    if (begins(escape))
        return {6, uint8_t((index >> 5) & 63), -127, 0};
    // The lists hold neither end of block, the escape nor run 0 level 1, because those differ
    // between the tables or need their own treatment. The last of them joins the others here, each
    // code beside its run.
    std::vector<std::pair<Code, int32_t>> all;
    all.push_back({Parse(one, 1), 0});
    for (size_t i = 0; i < runLevels.size(); ++i)
        all.push_back({runLevels[i], runs[i]});
    for (const auto& [c, run] : all) {
        if (!begins(c))
            continue;
        // The sign bit right after the code is counted in the length, so the reader skips both at
        // once. For the code 11 the length becomes 3 and the sign is bit 14 of the index: 110 is
        // level +1, 111 is -1.
        const int32_t length = c.length + 1;
        const bool negative = (index >> (17 - length)) & 1u;
        return {uint8_t(length), uint8_t(run), int8_t(negative ? -c.value : c.value), 0};
    }
    // No code begins this index. Length 0 is the sign of it; run 128 lies beyond what a 6-bit run
    // can say.
    return {0, 128, -128, 0};
}

// The table comes as a plain pointer, so its size is not checked: it must have 1 << 17 entries,
// one for each 17-bit index.
template <size_t N>
void ExpectCoefficientTable(const M2vCoefficientEntry* table, const char* eob, const char* one,
                            const MpvCoefficientCode (&list)[N], const char* name) {
    std::vector<Code> codes;
    std::vector<int32_t> runs;
    for (const MpvCoefficientCode& c : list) {
        codes.push_back(Parse(c.bits, c.level));
        runs.push_back(c.run);
    }
    for (uint32_t i = 0; i < (1u << 17); ++i) {
        const M2vCoefficientEntry want = NaiveCoefficient(i, eob, one, codes, runs);
        const M2vCoefficientEntry& got = table[i];
        // All fields are tested in one condition so that a mismatch prints the whole entry beside
        // the wanted one.
        ASSERT_TRUE(got.length == want.length && got.run == want.run && got.level == want.level && got.zero == 0)
            << name << " index " << i << ": " << int(got.length) << "/" << int(got.run) << "/" << int(got.level)
            << " want " << int(want.length) << "/" << int(want.run) << "/" << int(want.level);
    }
}

// No code of a list is the beginning of another.
void ExpectPrefixFree(const std::vector<Code>& codes, const char* name) {
    // Both orders of each pair are visited, and only the shorter or equal code is tried as the
    // beginning of the other. Equal lengths count as well, so a code listed twice is reported.
    for (size_t i = 0; i < codes.size(); ++i)
        for (size_t j = 0; j < codes.size(); ++j) {
            if (i == j)
                continue;
            const Code& a = codes[i];
            const Code& b = codes[j];
            if (a.length <= b.length) {
                EXPECT_NE(b.bits >> (b.length - a.length), a.bits) << name << ": " << i << " begins " << j;
            }
        }
}

// The tables are library-wide, so they are built once for the whole suite and read by each of its
// tests. Tests outside this fixture have to build them on their own.
struct M2vTables : ::testing::Test {
    static void SetUpTestSuite() {
        M2V_BuildInverseScanTables();
        M2V_InitVlcTables();
        M2V_InitIdctTables();
    }
};

} // namespace

TEST_F(M2vTables, ShortTablesAreTheCodeListsOverTheirWholeIndexWidth) {
    const M2vVlcTables& t = M2V_GetVlcTables();
    // The increment table has 2048 entries. Its invalid value is 36 because 34 and 35 are taken by
    // stuffing and escape, so a reader can tell the three apart by value.
    ExpectShortTable(t.addressIncrement, 11, 36, Codes(kMpvAddressIncrementCodes), "address increment");
    ExpectShortTable(t.typeD, 1, 127, Codes(kM2vMacroblockTypeD), "type D");
    // The I, P and B types come from the MPEG-1 lists with their values mapped to the plug-in's
    // flags; the D, spatial and SNR types come from lists of their own and are taken as written.
    ExpectShortTable(t.typeI, 2, 127, Codes(kMpvMacroblockTypeI, M2vFlagsOfMpv), "type I");
    ExpectShortTable(t.typeP, 6, 127, Codes(kMpvMacroblockTypeP, M2vFlagsOfMpv), "type P");
    ExpectShortTable(t.typeB, 6, 127, Codes(kMpvMacroblockTypeB, M2vFlagsOfMpv), "type B");
    ExpectShortTable(t.typeSpatialI, 4, 127, Codes(kM2vMacroblockTypeSpatialI), "type I spatial");
    ExpectShortTable(t.typeSpatialP, 7, 127, Codes(kM2vMacroblockTypeSpatialP), "type P spatial");
    ExpectShortTable(t.typeSpatialB, 9, 127, Codes(kM2vMacroblockTypeSpatialB), "type B spatial");
    ExpectShortTable(t.typeSnr, 3, 127, Codes(kM2vMacroblockTypeSnr), "type SNR");
    std::vector<Code> cbp = Codes(kMpvCodedBlockPatternCodes);
    // The MPEG-1 list has no code for a pattern of 0, so that code is added by hand. As 0 is then
    // a real value, the invalid value has to be something else, -128.
    cbp.push_back(Parse(kM2vCodedBlockPatternZero.bits, 0));
    ExpectShortTable(t.codedBlockPattern, 9, -128, cbp, "coded block pattern");
    ExpectShortTable(t.dmvector, 2, -128, Codes(kM2vDmvectorCodes), "dmvector");
    ExpectShortTable(t.dcSizeLuma, 9, -128, Codes(kMpvDcSizeLuma), "dc size luma");
    ExpectShortTable(t.dcSizeChroma, 10, -128, Codes(kMpvDcSizeChroma), "dc size chroma");
    // motion_code: the sign bit belongs to the code (1 negative), none after the code of 0.
    std::vector<Code> motion;
    for (const MpvCode& c : kMpvMotionCodes) {
        const Code m = Parse(c.bits, c.value);
        if (c.value == 0) {
            motion.push_back(m);
            continue;
        }
        // Each magnitude gives two table codes one bit longer than the listed one: with a 0
        // appended the vector is positive, with a 1 negative. The table can then answer the signed
        // value in one lookup.
        motion.push_back({m.bits << 1, m.length + 1, c.value});
        motion.push_back({(m.bits << 1) | 1u, m.length + 1, -c.value});
    }
    // 16 magnitudes with two signs each, and the single code of 0, make 33.
    EXPECT_EQ(motion.size(), 33u);
    ExpectShortTable(t.motionCode, 11, -128, motion, "motion code");

    // Stuffing and escape are values, not errors; every list is a prefix code.
    EXPECT_EQ(t.addressIncrement[0b00000001111].value, 34);
    EXPECT_EQ(t.addressIncrement[0b00000001111].length, 11);
    EXPECT_EQ(t.addressIncrement[0b00000001000].value, 35);
    // Eleven 0 bits begin no code, so entry 0 is invalid and has length 0; a reader that skipped
    // by length alone would stand still here.
    EXPECT_EQ(t.addressIncrement[0].value, 36);
    EXPECT_EQ(t.addressIncrement[0].length, 0);
    EXPECT_EQ(t.codedBlockPattern[1].value, 0);
    EXPECT_EQ(t.codedBlockPattern[1].length, 9);
    EXPECT_EQ(t.codedBlockPattern[0].value, -128);
    EXPECT_EQ(t.typeP[0].value, 127);
    // The comparison with the naive decoder rests on these lists being prefix codes: were one code
    // the beginning of another, the order of the list would decide the result.
    ExpectPrefixFree(Codes(kM2vMacroblockTypeSpatialI), "I spatial");
    ExpectPrefixFree(Codes(kM2vMacroblockTypeSpatialP), "P spatial");
    ExpectPrefixFree(Codes(kM2vMacroblockTypeSpatialB), "B spatial");
    ExpectPrefixFree(Codes(kM2vMacroblockTypeSnr), "SNR");
    ExpectPrefixFree(cbp, "cbp");
    ExpectPrefixFree(motion, "motion");
}

TEST_F(M2vTables, TheNoTemporalFlagIsOnExactlyEightSpatialCodes) {
    const M2vVlcTables& t = M2V_GetVlcTables();
    struct Case {
        const M2vShortEntry* table;
        int32_t n;
        const char* bits;
        int32_t value;
    };
    // Two I, three P and three B codes, with the value the table must hold for each. The number
    // beside the table is its index width, needed to move the code to the top of the index.
    const Case cases[] = {
        {t.typeSpatialI, 4, "0011", 0x05},      {t.typeSpatialI, 4, "0010", 0x45},
        {t.typeSpatialP, 7, "0000101", 0x09},   {t.typeSpatialP, 7, "0000010", 0x49},
        {t.typeSpatialP, 7, "0000011", 0x01},   {t.typeSpatialB, 9, "000001101", 0x49},
        {t.typeSpatialB, 9, "000001110", 0x01}, {t.typeSpatialB, 9, "000001111", 0x09},
    };
    for (const Case& c : cases) {
        const Code code = Parse(c.bits, 0);
        const M2vShortEntry e = c.table[code.bits << (c.n - code.length)];
        EXPECT_EQ(e.value, c.value) << c.bits;
        EXPECT_EQ(e.length, code.length) << c.bits;
    }
    // Counting over the source lists shows that no other code carries the flag. The SNR list is
    // counted too, though none of the cases above comes from it.
    int flagged = 0;
    for (const MpvCode& c : kM2vMacroblockTypeSpatialI)
        flagged += (c.value & kM2vNoTemporal) != 0;
    for (const MpvCode& c : kM2vMacroblockTypeSpatialP)
        flagged += (c.value & kM2vNoTemporal) != 0;
    for (const MpvCode& c : kM2vMacroblockTypeSpatialB)
        flagged += (c.value & kM2vNoTemporal) != 0;
    for (const MpvCode& c : kM2vMacroblockTypeSnr)
        flagged += (c.value & kM2vNoTemporal) != 0;
    EXPECT_EQ(flagged, 8);
}

TEST_F(M2vTables, CoefficientTablesAreTheCodeListsOverSeventeenBits) {
    const M2vVlcTables& t = M2V_GetVlcTables();
    // 113 codes each: end of block, run 0 level 1, the escape and 110 more.
    EXPECT_EQ(std::size(kMpvCoefficientCodes) + 3, 113u);
    EXPECT_EQ(std::size(kM2vIntraCoefficientCodes) + 3, 113u);
    ExpectCoefficientTable(t.dctCoefLookupB14, kM2vEndOfBlock, kM2vRunZeroLevelOne, kMpvCoefficientCodes, "B-14");
    ExpectCoefficientTable(t.dctCoefLookupB15, kM2vIntraEndOfBlock, kM2vIntraRunZeroLevelOne,
                           kM2vIntraCoefficientCodes, "B-15");
    // Invalid entries: B-14 only where twelve 0 bits begin the index; B-15 also where the ten
    // codes it has in a shorter form leave their B-14 place empty.
    int b14 = 0, b15 = 0, b15Low = 0, b15Zeros = 0;
    for (uint32_t i = 0; i < (1u << 17); ++i) {
        const M2vCoefficientEntry& a = t.dctCoefLookupB14[i];
        // Twelve leading 0 bits leave 17 - 12 = 5 free bits, hence the 32 lowest indices and no
        // others.
        if (a.length == 0) {
            ++b14;
            EXPECT_LT(i, 32u);
            EXPECT_EQ(a.run, 128);
            EXPECT_EQ(a.level, -128);
        }
        const M2vCoefficientEntry& b = t.dctCoefLookupB15[i];
        if (b.length == 0) {
            ++b15;
            // An index below 2048 begins with six 0 bits. Of the 288 invalid B-15 entries all lie
            // there: 32 under twelve 0 bits, as in B-14, and 256 in the places left empty.
            b15Low += i < 2048;
            b15Zeros += i < 32;
        }
    }
    EXPECT_EQ(b14, 32);
    EXPECT_EQ(b15, 288);
    EXPECT_EQ(b15Low, 288);
    EXPECT_EQ(b15Zeros, 32);
    // Edges: the escape carries its run; end of block is level 0; a sign bit negates.
    const M2vCoefficientEntry esc = t.dctCoefLookupB14[(0b000001u << 11) | (37u << 5) | 5u];
    EXPECT_EQ(esc.length, 6);
    EXPECT_EQ(esc.run, 37);
    EXPECT_EQ(esc.level, -127);
    EXPECT_EQ(t.dctCoefLookupB14[0b10u << 15].level, 0);
    EXPECT_EQ(t.dctCoefLookupB14[0b10u << 15].length, 2);
    EXPECT_EQ(t.dctCoefLookupB15[0b0110u << 13].level, 0);
    EXPECT_EQ(t.dctCoefLookupB15[0b0110u << 13].length, 4);
    EXPECT_EQ(t.dctCoefLookupB14[0b111u << 14].level, -1);
    EXPECT_EQ(t.dctCoefLookupB15[0b101u << 14].level, -1);
    // An 8-bit code of all ones followed by sign bit 0: level +15, and 9 bits to skip.
    EXPECT_EQ(t.dctCoefLookupB15[0b11111111u << 9].level, 15);
    EXPECT_EQ(t.dctCoefLookupB15[0b11111111u << 9].length, 9);
}

TEST_F(M2vTables, BuildingAgainChangesNothing) {
    // The tables are compared as raw bytes, so even a changed byte that no lookup would reach
    // counts as a difference.
    std::vector<uint8_t> before(sizeof(M2vVlcTables));
    std::memcpy(before.data(), &M2V_GetVlcTables(), before.size());
    M2V_InitVlcTables();
    EXPECT_EQ(std::memcmp(before.data(), &M2V_GetVlcTables(), before.size()), 0);
    // The builders themselves are deterministic too: a fresh build equals the library's.
    auto fresh = std::make_unique<M2vVlcTables>();
    // The fill makes bytes that no builder writes visible: they would stay 0x5a and show up in the
    // comparison. The six builders together therefore have to cover the whole structure, whatever
    // it held before.
    std::memset(fresh.get(), 0x5a, sizeof *fresh);
    M2V_BuildAddressIncrementTable(fresh.get());
    M2V_BuildMacroblockTypeTables(fresh.get());
    M2V_BuildMotionTables(fresh.get());
    M2V_BuildCodedBlockPatternTable(fresh.get());
    M2V_BuildDcSizeTables(fresh.get());
    M2V_BuildCoefficientTables(fresh.get());
    EXPECT_EQ(std::memcmp(fresh.get(), &M2V_GetVlcTables(), sizeof *fresh), 0);
}

TEST_F(M2vTables, ScansQuantiserScalesAndTransformTables) {
    const auto& scans = M2V_GetScanTables();
    // Zigzag as the MPEG-1 decoder writes it out.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(scans[0][i], kMpvZigZag[i]) << i;
    // Alternate: each column pair of the first row comes early; scan positions of raster row 0.
    const int firstRow[8] = {0, 4, 6, 20, 22, 36, 38, 52};
    // A scan table maps a scan position to a raster index, so this reads: position 4 holds raster
    // 1, position 6 raster 2, position 20 raster 3, and so on along the top row.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(scans[1][firstRow[c]], c);
    // 64 positions that reach all 64 raster indices reach each one once, so the scan neither drops
    // nor repeats a coefficient.
    std::vector<bool> seen(64);
    for (int i = 0; i < 64; ++i)
        seen[scans[1][i]] = true;
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(seen[i]) << i;
    // Table 7-6.
    for (int code = 1; code < 32; ++code)
        EXPECT_EQ(M2V_QuantiserScale(0, code), 2 * code);
    // The steps double along the table: by 1 up to 8, by 2 up to 24, by 4 up to 56, then by 8 up
    // to 112. Code 0 is tried here but not in the linear loop.
    const int nonLinear[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
                               24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
    for (int code = 0; code < 32; ++code)
        EXPECT_EQ(M2V_QuantiserScale(1, code), nonLinear[code]);
    // The transform tables are the DCT library's: positions and scales.
    float scale[64];
    DCT_FillPermutedScaleTable(scale);
    for (int k = 0; k < 64; ++k) {
        // Rows 0 to 3 fill places 0 to 31 and rows 4 to 7 the rest, four values of one column side
        // by side. Raster 42 is row 5, column 2: 32 + 8 + 1 = 41.
        EXPECT_EQ(M2V_GetDctPositionTable()[k], 32 * (k / 8 / 4) + 4 * (k % 8) + (k / 8) % 4) << k;
        EXPECT_EQ(M2V_GetDctScaleTable()[k], scale[k]) << k;
    }
}

TEST(M2vIdctChoice, ConditionsAndProcessorFlagsPickTheTransform) {
    using C = M2vIdctChoice;
    struct Case {
        int32_t c10, c11;
        bool sse, sse2;
        C want;
    };
    // Any value of condition 10 but 0, negative ones too, asks for DC only and outranks the rest.
    // With condition 11 at 0 the float transform is taken when SSE is there, else the SSE2 one
    // when it can be had. A 2 asks for SSE2 but falls back to float without it, and other values
    // give float.
    const Case cases[] = {
        {0, 0, true, true, C::Float},    {0, 1, true, true, C::Float},    {0, 2, true, true, C::Sse2},
        {0, 7, true, true, C::Float},    {0, 1, false, false, C::Float},  {0, 2, true, false, C::Float},
        {0, 2, false, false, C::Float},  {0, 0, false, true, C::Sse2},    {0, 0, false, false, C::Float},
        {0, 1, false, true, C::Float},   {1, 2, true, true, C::DcOnly},   {5, 1, true, true, C::DcOnly},
        {-1, 0, false, false, C::DcOnly},
    };
    for (const Case& c : cases)
        EXPECT_EQ(M2V_ChooseIdct(c.c10, c.c11, c.sse, c.sse2), c.want)
            << c.c10 << " " << c.c11 << " " << c.sse << c.sse2;
}

TEST(M2vIdctChoice, EachConditionInstallsItsPairAndBlockPointers) {
    M2V_BuildInverseScanTables();
    M2V_InitVlcTables();
    M2V_InitIdctTables();
    auto h = std::make_unique<M2vContext>();
    // This machine has SSE2, so condition 11 = 2 reaches the integer transform.
    struct Case {
        int32_t c10, c11;
        M2vRoutine idct;
        M2vBlockDecoder intra, inter;
    };
    // One context goes through all the cases in turn, so a pointer left over from the case before
    // would be noticed. The DC-only transform goes with the integer block decoders, whatever
    // condition 11 says.
    const Case cases[] = {
        {0, 0, M2V_IdctFloat, M2V_DecodeIntraBlocksFloat, M2V_DecodeInterBlocksFloat},
        {0, 1, M2V_IdctFloat, M2V_DecodeIntraBlocksFloat, M2V_DecodeInterBlocksFloat},
        {0, 2, M2V_IdctSse2, M2V_DecodeIntraBlocksInt, M2V_DecodeInterBlocksInt},
        {1, 1, M2V_IdctDcOnly, M2V_DecodeIntraBlocksInt, M2V_DecodeInterBlocksInt},
        {1, 0, M2V_IdctDcOnly, M2V_DecodeIntraBlocksInt, M2V_DecodeInterBlocksInt},
    };
    for (const Case& c : cases) {
        h->conditions[10] = c.c10;
        h->conditions[11] = c.c11;
        // A junk value, so that the clearing done for the float transform can be seen.
        h->dctWork.pattern = 0x12345678;
        M2V_PrepareIdct(h.get());
        M2V_SelectBlockDecoders(h.get());
        EXPECT_EQ(h->idctRoutine, c.idct) << c.c10 << c.c11;
        EXPECT_EQ(h->intraBlockDecoder, c.intra) << c.c10 << c.c11;
        EXPECT_EQ(h->nonIntraBlockDecoder, c.inter) << c.c10 << c.c11;
        EXPECT_EQ(M2V_IsSse2IdctSelected(h.get()), c.idct == M2V_IdctSse2 ? 1 : 0);
        EXPECT_EQ(M2V_IsFloatIdctSelected(h.get()), c.idct == M2V_IdctFloat ? 1 : 0);
        // Only the SSE2 transform reads its coefficients from the separate integer blocks;
        // otherwise these pointers lead straight to the output blocks. The float transform takes
        // the same pointers as its outputs and has its coefficients elsewhere.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(h->coefBlockPtrs[i], c.idct == M2V_IdctSse2 ? h->intCoefBlocks[i] : h->idctOutBlocks[i]);
        if (c.idct == M2V_IdctFloat) {
            EXPECT_EQ(h->dctWork.pattern, 0u) << "cleared";
            EXPECT_EQ(h->dctWork.coefficients, &h->floatCoefBlocks[0][0]);
            EXPECT_EQ(h->dctWork.outputs, h->coefBlockPtrs);
            EXPECT_EQ(static_cast<void*>(h->dctWork.scratch), static_cast<void*>(&h->intCoefBlocks[0][0]));
        }
    }
    // The DC-only transform: sample 0 of each coded block divided by 8, halves away from zero,
    // only while the picture's flag is set.
    h->conditions[10] = 1;
    M2V_PrepareIdct(h.get());
    // Divided by 8 these are -0.5, 0.375, 0.5, -0.625, 12.5 and -125, which covers both signs of a
    // half, a value below it and one that divides evenly.
    const int16_t dc[6] = {-4, 3, 4, -5, 100, -1000};
    const int16_t want[6] = {-1, 0, 1, -1, 13, -125};
    for (int i = 0; i < 6; ++i)
        h->idctOutBlocks[i][0] = dc[i];
    h->d.blockMask = 0x3f;
    h->d.dcOnly = 0;
    h->idctRoutine(h.get());
    EXPECT_EQ(h->idctOutBlocks[0][0], -4) << "not in a DC-only picture";
    h->d.dcOnly = 1;
    // Bit 2 is taken out of the mask, so block 2 counts as not coded and must keep its 4, where
    // the others are divided.
    h->d.blockMask = 0x3f & ~0x04;
    h->idctRoutine(h.get());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(h->idctOutBlocks[i][0], i == 2 ? dc[i] : want[i]) << i;
    // The integer transform of a DC-only block fills all 64 samples.
    h->conditions[10] = 0;
    h->conditions[11] = 2;
    M2V_PrepareIdct(h.get());
    std::memset(h->intCoefBlocks, 0, sizeof h->intCoefBlocks);
    h->intCoefBlocks[1][0] = -12;
    // A last index of 0 says that the block holds a DC alone. -12 / 8 is -1.5, which rounds away
    // from zero to -2 in every sample.
    h->d.coefBlockLastIndex[1] = 0;
    h->d.blockMask = 0x02;
    h->idctRoutine(h.get());
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(h->idctOutBlocks[1][k], -2) << k;
}
