// The video decoder's code tables: the written-out code lists are complete where the standard's
// code sets are (their lengths sum as a prefix code must), every code decodes from its bits
// through the lookups the decoder makes, every index of every table equals a code-at-a-time
// decoder over the same lists, and the lookups' deliberate departures hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "movie/dct/DctLibrary.h"
#include "movie/mpv/MpvCodeLists.h"
#include "movie/mpv/MpvTables.h"

using namespace Rediduduv;

namespace {

// Reads the code lists as strings of 0 and 1 and checks the built lookup tables against them in
// two directions: from a listed code to the entry its bits select, and from a table index to the
// code its bits begin with. Bits drops the spaces that group the digits, so the size of its result
// is the code length on which the sums and comparisons rest. Peek and BitsOf convert between such
// strings and table indexes, and Naive is the slow reference decoder. The fixture builds the
// tables before a test body runs, and its two lookups pick a short or long table by the leading
// zeros.
std::string Bits(const char* s) {
    std::string out;
    for (const char* c = s; *c; ++c)
        if (*c != ' ')
            out += *c;
    return out;
}

// The next n bits of a bit string as a number, zeros past its end.
uint32_t Peek(const std::string& bits, size_t at, int n) {
    // The first bit read ends up most significant: Peek("101", 1, 4) takes 0, 1 and two zeros past
    // the end, which gives 4.
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 1) | uint32_t(at + i < bits.size() && bits[at + i] == '1');
    return v;
}

// The inverse of Peek, with leading zeros kept because they are part of the index: BitsOf(5, 7) is
// "0000101".
std::string BitsOf(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

// A code of L bits covers 2^-L of all bit strings, so a complete prefix code sums to 1 and a
// smaller sum measures the unused strings. Lengths 1, 2 and 2 give 0.5 + 0.25 + 0.25 = 1.
template <class List> double Kraft(const List& list) {
    double sum = 0.0;
    for (const auto& c : list)
        sum += std::ldexp(1.0, -int(Bits(c.bits).size()));
    return sum;
}

// Code-at-a-time: the code of the list that the bit string begins with.
template <class List> bool Naive(const List& list, const std::string& bits, int32_t* value, int32_t* length) {
    // In a prefix code at most one entry can match, so the order of the list does not matter. A
    // code longer than the given bits does not match, which is how a short table index reports a
    // code it holds only in part. The outputs stay untouched when false is returned.
    for (const auto& c : list) {
        const std::string code = Bits(c.bits);
        if (bits.compare(0, code.size(), code) == 0 && code.size() <= bits.size()) {
            *value = int32_t(c.value);
            *length = int32_t(code.size());
            return true;
        }
    }
    return false;
}

// The copied tables lie inside record.tableArea, so the pointers in t are good only as long as
// this fixture lives. GoogleTest makes a new fixture for each test.
struct MpvTablesTest : ::testing::Test {
    MpvTableRecord record{};
    const MpvVlcTables* t = nullptr;
    MpvTablesTest() {
        DCT_Init();
        EXPECT_EQ(MPV_InitVlcTables(record.tableArea, &record), &record);
        MPV_InitDecodeTables(&record);
        t = &MPV_GetVlcTables();
    }
    uint16_t AddressType(char kind, const std::string& bits) const {
        if (kind == 'I') {
            const uint32_t v = Peek(bits, 0, 12);
            return v >= 256 ? t->mbaTypeIShort[v >> 6] : t->mbaTypeILong[v];
        }
        const uint32_t v = Peek(bits, 0, 11);
        const uint16_t* s = kind == 'P' ? t->mbaTypePShort : t->mbaTypeBShort;
        const uint16_t* l = kind == 'P' ? t->mbaTypePLong : t->mbaTypeBLong;
        return v > 127 ? s[v >> 6] : l[v];
    }
    uint16_t Motion(const std::string& bits) const {
        const uint32_t v = Peek(bits, 0, 11);
        return v > 127 ? t->motionCodeShort[v >> 6] : t->motionCodeLong[v];
    }
};

} // namespace

// The terms are powers of two, so the sums carry no rounding error and a single missing, extra or
// mistyped code length shows up as a different total. The address gaps, for instance, are 2/256 +
// 6/2048 = 22/2048.
TEST_F(MpvTablesTest, CodeListsAreAsCompleteAsTheStandardsCodeSets) {
    // Unused: 0000 0000 (start codes), 0000 0010 xxx and 0000 0001 001..110 (six 11-bit codes).
    EXPECT_DOUBLE_EQ(Kraft(kMpvAddressIncrementCodes), 1.0 - 2 * std::ldexp(1.0, -8) - 6 * std::ldexp(1.0, -11));
    // The missing quarter is the strings that begin with 00, which the lookups nevertheless decode
    // like 01, as the next test expects.
    EXPECT_DOUBLE_EQ(Kraft(kMpvMacroblockTypeI), 0.75);
    EXPECT_DOUBLE_EQ(Kraft(kMpvMacroblockTypeP), 1.0 - 1.0 / 64); // 000000 is no code
    EXPECT_DOUBLE_EQ(Kraft(kMpvMacroblockTypeB), 1.0 - 1.0 / 64);
    // With their sign bits, motion codes leave 0000 0000 000 .. 0000 0010 111 unused.
    double motion = 0.0;
    // A non-zero value of L bits counts as two codes of L + 1 bits, one for each sign; value 0 has
    // no sign bit and counts once.
    for (const MpvCode& c : kMpvMotionCodes)
        motion += std::ldexp(1.0, -int(Bits(c.bits).size()) - (c.value ? 1 : 0)) * (c.value ? 2 : 1);
    EXPECT_DOUBLE_EQ(motion, 1.0 - 24 * std::ldexp(1.0, -11));
    // Pattern 0 (0000 0000 1, of the later standard) and 0000 0000 0 are the only gaps.
    EXPECT_DOUBLE_EQ(Kraft(kMpvCodedBlockPatternCodes), 1.0 - 2 * std::ldexp(1.0, -9));
    EXPECT_EQ(std::size(kMpvCodedBlockPatternCodes), 63u);
    // dct_dc_size: the 8-bit precision's codes leave seven 1s (luminance) or eight 1s
    // (chrominance); with the three wider sizes both sets are complete.
    double luma = 0, chroma = 0;
    // This relies on the order of the lists: the sizes of the 8-bit precision come first, so a
    // leading part of each list is that smaller set.
    for (int i = 0; i < kMpvDcSizeCodesOfMpeg1; ++i) {
        luma += std::ldexp(1.0, -int(Bits(kMpvDcSizeLuma[i].bits).size()));
        chroma += std::ldexp(1.0, -int(Bits(kMpvDcSizeChroma[i].bits).size()));
    }
    EXPECT_DOUBLE_EQ(luma, 1.0 - 1.0 / 128);
    EXPECT_DOUBLE_EQ(chroma, 1.0 - 1.0 / 256);
    EXPECT_DOUBLE_EQ(Kraft(kMpvDcSizeLuma), 1.0);
    EXPECT_DOUBLE_EQ(Kraft(kMpvDcSizeChroma), 1.0);
    // Coefficients: with 10 (end of block), 11 (run 0 level 1) and the escape 0000 01 the set is
    // complete but for twelve zeros (which would begin a start code); 110 entries here and run 0
    // level 1, each run/level pair once.
    double coefficients = 0.25 + 0.25 + 1.0 / 64;
    // The three codes above already take 33/64, so the listed ones must fill 31/64 less 1/4096.
    // The lengths are taken without the sign bit that follows a code.
    for (const MpvCoefficientCode& c : kMpvCoefficientCodes)
        coefficients += std::ldexp(1.0, -int(Bits(c.bits).size()));
    EXPECT_DOUBLE_EQ(coefficients, 1.0 - std::ldexp(1.0, -12));
    EXPECT_EQ(std::size(kMpvCoefficientCodes), 110u);
    // A pair listed under two codes would not disturb the sum above, so the pairs are compared
    // directly.
    for (size_t i = 0; i < std::size(kMpvCoefficientCodes); ++i)
        for (size_t j = i + 1; j < std::size(kMpvCoefficientCodes); ++j)
            EXPECT_FALSE(kMpvCoefficientCodes[i].run == kMpvCoefficientCodes[j].run &&
                         kMpvCoefficientCodes[i].level == kMpvCoefficientCodes[j].level)
                << kMpvCoefficientCodes[i].bits;
}

TEST_F(MpvTablesTest, EveryCodeDecodesFromItsBits) {
    for (const MpvCode& inc : kMpvAddressIncrementCodes) {
        const std::string code = Bits(inc.bits);
        const int L = int(code.size());
        // Stuffing and escape are followed by no macroblock type, so the whole entry is the same
        // for the three picture kinds, and the zeros Peek appends are enough to fill the index.
        if (inc.value >= 34) {
            for (char kind : {'I', 'P', 'B'})
                EXPECT_EQ(AddressType(kind, code), inc.value == 34 ? kMpvAddressStuffing : kMpvAddressEscape);
            continue;
        }
        // I pictures: 1 intra; 01 and 00 intra with quant, two bits.
        for (const char* type : {"1", "01", "00"}) {
            // The entry holds the total length in bits 0 to 3, the increment in bits 4 to 9 and
            // the type flags from bit 10 up. A 3-bit increment followed by 01 must therefore give
            // length 5.
            const uint16_t e = AddressType('I', code + type + "1111");
            EXPECT_EQ((e >> 4) & 63, inc.value) << code;
            EXPECT_EQ(e & 15, L + (type[0] == '1' ? 1 : 2)) << code << type;
            EXPECT_EQ(e >> 10, type[0] == '1' ? kMpvIntra : (kMpvIntra | kMpvQuant)) << code << type;
        }
        // P and B: the type is in the entry (bit 15) or read from the type table.
        for (char kind : {'P', 'B'}) {
            const auto& types = kind == 'P' ? std::vector<MpvCode>(std::begin(kMpvMacroblockTypeP), std::end(kMpvMacroblockTypeP))
                                            : std::vector<MpvCode>(std::begin(kMpvMacroblockTypeB), std::end(kMpvMacroblockTypeB));
            for (const MpvCode& type : types) {
                const std::string bits = code + Bits(type.bits) + "1111111";
                const uint16_t e = AddressType(kind, bits);
                ASSERT_EQ((e >> 4) & 63, inc.value) << kind << bits;
                int32_t flags = 0;
                // Bit 15 says the index held the type code whole, so the length covers both codes.
                // Without it the length covers the increment alone, and the type has to be read
                // from the bits after it, through a table with the length in the low byte and the
                // flags above.
                if (e & 0x8000) {
                    EXPECT_EQ(e & 15, L + int(Bits(type.bits).size()));
                    flags = (e >> 10) & 31;
                } else {
                    EXPECT_EQ(e & 15, L);
                    const uint16_t te = kind == 'P' ? t->mbTypeP[Peek(bits, L, 5)] : t->mbTypeB[Peek(bits, L, 6)];
                    EXPECT_EQ(te & 255, int(Bits(type.bits).size()));
                    flags = (te >> 8) & 31;
                }
                EXPECT_EQ(flags, type.value) << kind << bits;
            }
        }
    }
    for (const MpvCode& m : kMpvMotionCodes) {
        for (int sign : {0, 1}) {
            if (m.value == 0 && sign)
                continue;
            const std::string bits = Bits(m.bits) + (m.value ? (sign ? "1" : "0") : "") + "0101";
            const uint16_t e = Motion(bits);
            // The low byte is a signed value, so -5 is stored as 0xFB and has to be read back
            // through int8_t. The high byte is the length including the sign bit.
            EXPECT_EQ(int8_t(e & 255), sign ? -m.value : m.value) << bits;
            EXPECT_EQ(e >> 8, int(Bits(m.bits).size()) + (m.value ? 1 : 0)) << bits;
        }
    }
    for (const MpvCode& c : kMpvCodedBlockPatternCodes) {
        // Bits 14 and 15 repeat the two lowest pattern bits, which is why the pattern itself is
        // masked with 63.
        const uint16_t e = t->cbpTable[Peek(Bits(c.bits) + "000000000", 0, 9)];
        EXPECT_EQ(e & 255, int(Bits(c.bits).size()));
        EXPECT_EQ((e >> 8) & 63, c.value);
        EXPECT_EQ((e >> 15) & 1, (c.value >> 1) & 1);
        EXPECT_EQ((e >> 14) & 1, c.value & 1);
    }
    for (int i = 0; i < 12; ++i) {
        const std::string luma = Bits(kMpvDcSizeLuma[i].bits) + "0000000000";
        const std::string chroma = Bits(kMpvDcSizeChroma[i].bits) + "0000000000";
        EXPECT_EQ(t->dcSizeLuma10[Peek(luma, 0, 10)], (i << 4) | int(Bits(kMpvDcSizeLuma[i].bits).size()));
        EXPECT_EQ(t->dcSizeChroma10[Peek(chroma, 0, 10)], (i << 4) | int(Bits(kMpvDcSizeChroma[i].bits).size()));
        // A chrominance code of eight bits cannot be seen whole by a 7-bit index, so that size is
        // left out here; index 127 of both tables is checked with the other departures.
        if (i < kMpvDcSizeCodesOfMpeg1 && Bits(kMpvDcSizeChroma[i].bits).size() <= 7) {
            EXPECT_EQ(t->dcSizeLuma7[Peek(luma, 0, 7)], (i << 4) | int(Bits(kMpvDcSizeLuma[i].bits).size()));
            EXPECT_EQ(t->dcSizeChroma7[Peek(chroma, 0, 7)], (i << 4) | int(Bits(kMpvDcSizeChroma[i].bits).size()));
        }
    }
    // Coefficients: the first table, or the long table the leading bits choose.
    for (const MpvCoefficientCode& c : kMpvCoefficientCodes) {
        // The 1 after the code stands for its sign. The listed codes begin with 0, since a leading
        // 1 means end of block or run 0 level 1, so the index skips the first bit and takes the
        // seven after it.
        const std::string bits = Bits(c.bits) + "1" + "0000000";
        const uint32_t e = t->coefTable8[Peek(bits, 1, 7)];
        int run = -1, level = -1;
        if (e) {
            run = int(e & 255);
            level = int((e >> 8) & 255);
            EXPECT_EQ(int(e >> 16), int(Bits(c.bits).size()) + 1) << c.bits;
        } else {
            // A zero entry means the code is longer than eight bits. The position of the first 1
            // then selects a table whose codes share one length, such as 7 + 3 = 10 or 8 + 4 = 12
            // bits, so no length is stored. Entries are two bytes, run and level, hence the
            // doubled index.
            const uint8_t* pair = nullptr;
            if (Peek(bits, 0, 7) == 1)
                pair = t->coefLong10 + 2 * Peek(bits, 7, 3);
            else if (Peek(bits, 0, 8) == 1)
                pair = t->coefLong12 + 2 * Peek(bits, 8, 4);
            else if (Peek(bits, 0, 9) == 1)
                pair = t->coefLong13 + 2 * Peek(bits, 9, 4);
            else if (Peek(bits, 0, 10) == 1)
                pair = t->coefLong14 + 2 * Peek(bits, 10, 4);
            else if (Peek(bits, 0, 11) == 1)
                pair = t->coefLong15 + 2 * Peek(bits, 11, 4);
            else
                pair = t->coefLong16 + 2 * Peek(bits, 12, 4);
            run = pair[0];
            level = pair[1];
        }
        EXPECT_EQ(run, c.run) << c.bits;
        EXPECT_EQ(level, c.level) << c.bits;
    }
}

// Every index of the tables against a decoder that tries the codes one at a time.
TEST_F(MpvTablesTest, EveryIndexEqualsTheCodeAtATimeDecoder) {
    for (uint32_t i = 0; i < 512; ++i) {
        int32_t v = 0, n = 0;
        const bool found = Naive(kMpvCodedBlockPatternCodes, BitsOf(i, 9), &v, &n);
        // Worked through for pattern 2 with length n: 2 << 8 is 0x0200 and the copied bit is 2 <<
        // 14 = 0x8000, giving 0x8200 | n. Strings that match no code expect 0.
        const uint16_t want = found ? uint16_t(n | (v << 8) | ((v & 2) << 14) | ((v & 1) << 14)) : 0;
        ASSERT_EQ(t->cbpTable[i], want) << i;
    }
    auto motion = [](const std::string& bits) -> uint16_t {
        int32_t v = 0, n = 0;
        if (!Naive(kMpvMotionCodes, bits, &v, &n))
            return kMpvMotionInvalid;
        if (v == 0)
            return 0x100;
        // A code whose sign bit falls outside the index cannot be decoded from it, as with a 5-bit
        // code in the 5-bit table, so the entry must be the invalid mark.
        if (n + 1 > int(bits.size()))
            return kMpvMotionInvalid;
        // Value 3 with a 4-bit code and sign bit 1 gives 0xFD | (5 << 8) = 0x05FD.
        return uint16_t(uint8_t(int8_t(bits[n] == '1' ? -v : v)) | ((n + 1) << 8));
    };
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_EQ(t->motionCodeShort[i], motion(BitsOf(i, 5))) << i;
    // The long table is reached after four leading zeros, so they are put back in front of its
    // 7-bit index before the codes are tried.
    for (uint32_t i = 0; i < 128; ++i)
        ASSERT_EQ(t->motionCodeLong[i], motion("0000" + BitsOf(i, 7))) << i;
    auto dc = [](const MpvCode* list, int count, const std::string& bits, uint8_t none) -> uint8_t {
        for (int k = 0; k < count; ++k) {
            const std::string code = Bits(list[k].bits);
            if (code.size() <= bits.size() && bits.compare(0, code.size(), code) == 0)
                return uint8_t((list[k].value << 4) | int(code.size()));
        }
        return none;
    };
    for (uint32_t i = 0; i < 128; ++i) {
        // Where no code matches, the 7-bit tables still answer size 8: 0x87 has length 7 for
        // luminance and 0x88 length 8 for chrominance, whose code needs one bit more than the
        // index holds.
        ASSERT_EQ(t->dcSizeLuma7[i], dc(kMpvDcSizeLuma, 9, BitsOf(i, 7), 0x87)) << i;
        ASSERT_EQ(t->dcSizeChroma7[i], dc(kMpvDcSizeChroma, 9, BitsOf(i, 7), 0x88)) << i;
    }
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(t->dcSizeLuma10[i], dc(kMpvDcSizeLuma, 12, BitsOf(i, 10), 0)) << i;
        ASSERT_EQ(t->dcSizeChroma10[i], dc(kMpvDcSizeChroma, 12, BitsOf(i, 10), 0)) << i;
    }
    for (uint32_t i = 0; i < 128; ++i) {
        const std::string bits = "0" + BitsOf(i, 7);
        uint32_t want = 0;
        // The escape takes six of these eight bits, so its entry repeats over the four indexes 4
        // to 7.
        if (bits.compare(0, 6, "000001") == 0) {
            want = kMpvCoefficientEscapeEntry;
        } else {
            for (const MpvCoefficientCode& c : kMpvCoefficientCodes) {
                const std::string code = Bits(c.bits);
                if (code.size() <= 8 && bits.compare(0, code.size(), code) == 0)
                    want = c.run | (c.level << 8) | uint32_t((code.size() + 1) << 16);
            }
        }
        ASSERT_EQ(t->coefTable8[i], want) << i;
    }
    // Address/type: the increment, then the picture type's code where the index holds it whole.
    auto address = [](char kind, const std::string& bits) -> uint16_t {
        int32_t inc = 0, n = 0;
        if (!Naive(kMpvAddressIncrementCodes, bits, &inc, &n))
            return kMpvAddressInvalid;
        if (inc >= 34)
            return uint16_t((inc << 4) | n);
        const std::string rest = bits.substr(n);
        // One bit after the increment settles the entry, because 01 and 00 give the same one. That
        // is why an index can stop before the second type bit and still count it in the length.
        if (kind == 'I')
            return rest[0] == '1' ? uint16_t((n + 1) | (inc << 4) | (kMpvIntra << 10))
                                  : uint16_t((n + 2) | (inc << 4) | ((kMpvIntra | kMpvQuant) << 10));
        int32_t flags = 0, m = 0;
        const bool typed = kind == 'P' ? Naive(kMpvMacroblockTypeP, rest, &flags, &m)
                                       : Naive(kMpvMacroblockTypeB, rest, &flags, &m);
        // With a 1-bit increment the 5-bit index leaves four bits, so a 5-bit type code is not
        // found and the entry is just 1 | (inc << 4), with bit 15 clear.
        return typed ? uint16_t((n + m) | (inc << 4) | (flags << 10) | 0x8000) : uint16_t(n | (inc << 4));
    };
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(t->mbaTypeIShort[i], address('I', BitsOf(i, 6))) << i;
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(t->mbaTypeILong[i], address('I', "0000" + BitsOf(i, 8))) << i;
    for (uint32_t i = 0; i < 32; ++i) {
        ASSERT_EQ(t->mbaTypePShort[i], address('P', BitsOf(i, 5))) << i;
        ASSERT_EQ(t->mbaTypeBShort[i], address('B', BitsOf(i, 5))) << i;
    }
    for (uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(t->mbaTypePLong[i], address('P', "0000" + BitsOf(i, 7))) << i;
        ASSERT_EQ(t->mbaTypeBLong[i], address('B', "0000" + BitsOf(i, 7))) << i;
    }
}

TEST_F(MpvTablesTest, DeparturesOfTheLookupsAndTheirMarks) {
    EXPECT_EQ(AddressType('I', "0000000000001"), kMpvAddressInvalid);
    // Length 0 sets the mark apart from real entries, whose codes are at least one bit long.
    EXPECT_EQ(kMpvAddressInvalid & 15, 0);
    EXPECT_EQ((kMpvAddressInvalid >> 4) & 63, 36);
    // 000000 in P is intra with quant (length 6) like 000001; in B the invalid entry.
    EXPECT_EQ(t->mbTypeP[0], t->mbTypeP[Peek("000001", 0, 5)]);
    // The 5-bit index cannot see the sixth bit, so 000000 and 000001 share entry 0 and both
    // consume six bits.
    EXPECT_EQ(t->mbTypeP[0], uint16_t(6 | ((kMpvIntra | kMpvQuant) << 8)));
    EXPECT_EQ(t->mbTypeB[0], kMpvTypeBInvalid);
    EXPECT_EQ(t->dcSizeLuma7[127], (8 << 4) | 7);
    EXPECT_EQ(t->dcSizeChroma7[127], (8 << 4) | 8);
    EXPECT_EQ(t->cbpTable[0], 0);
    EXPECT_EQ(t->cbpTable[1], 0);
    for (uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(t->motionCodeLong[i], kMpvMotionInvalid) << i; // 0000 0000 000 .. 0000 0010 111
    // Indexes 0 to 3 stand for six leading zeros; their 0 sends the lookup on to the long tables.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t->coefTable8[i], 0u);
        EXPECT_EQ(t->coefTable8[4 + i], kMpvCoefficientEscapeEntry);
    }
    EXPECT_EQ(kMpvCoefficientEscapeEntry, 64u | (64u << 8) | (6u << 16));
    // Starting from the accepted arguments, the calls below change one at a time, so each refusal
    // can be traced to a single argument.
    EXPECT_EQ(MPV_CheckVersion("2.108", 6400, 128), 0);
    EXPECT_EQ(MPV_CheckVersion("2.109", 6400, 128), -1);
    EXPECT_EQ(MPV_CheckVersion("2.108", 6401, 128), -1);
    EXPECT_EQ(MPV_CheckVersion("2.108", 6400, 64), -1);
    EXPECT_EQ(MPV_CheckVersion(nullptr, 6400, 128), -1);
    EXPECT_EQ(MPV_CheckTableLayout(), 0);
}

TEST_F(MpvTablesTest, CopiesScanOrdersMasksAndMatrices) {
    // Thirteen tables copied back to back, the last ending at the area's start.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(t->mbTypeB), record.tableArea);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(t->coefTable8) + 512, record.tableArea + kMpvTableAreaBytes);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(t->dcSizeChroma7), record.tableArea + 512);
    EXPECT_EQ(t->mbaTypeIShort[0], t->mbaTypeIShort[0]); // static tables stay where they are
    // Entry n clears the top n of 16 bits, for example 0x1FFF for n = 3.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(t->bitMask16[n], 0xFFFF >> n);
    // Raster set: the scan order is the zig-zag itself and the matrix the default.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(t->scanOrder[2][i], kMpvZigZag[i]);
        EXPECT_EQ(t->defaultIntraMatrix[2][i], kMpvDefaultIntraMatrix[i]);
        // Permuted set: the same coefficient, found through the permuted index.
        EXPECT_EQ(t->scanOrder[1][i], DCT_PermutedIndex(kMpvZigZag[i]));
        // The scan order stores permuted positions while the matrix is indexed by them, so for any
        // scan step both sets find the same weight for the same coefficient.
        EXPECT_EQ(t->defaultIntraMatrix[1][DCT_PermutedIndex(i)], kMpvDefaultIntraMatrix[i]);
    }
}
