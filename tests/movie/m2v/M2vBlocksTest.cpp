// The block bit reader and the float pair of block decoders against a code-at-a-time decoder
// written here from the same code lists: every nine-bit window in every state, random blocks
// encoded by a writer here, the arm counts, and the edge cases of the coefficient store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "movie/dct/DctLibrary.h"
#include "movie/engine/base/SjLib.h"
#include "movie/m2v/M2vCodeLists.h"
#include "movie/m2v/M2vContext.h"
#include "movie/m2v/M2vTables.h"
#include "movie/m2v/blocks/M2vBitReader.h"
#include "movie/m2v/blocks/M2vWindowActions.h"
#include "support/FfmpegStreams.h"

using namespace Rediduduv;

namespace {

// Bits most significant first.
struct Bits {
    // Holds just enough bytes for count bits. The unused low bits of the last byte stay 0, so a
    // stream that ends inside a byte is padded with zeros.
    std::vector<uint8_t> bytes;
    size_t count = 0;
    // Writes the low n bits of v. With n = 0 nothing is written, which the random tests rely on
    // for a lead of 0 bits.
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            Bit((v >> i) & 1u);
    }
    void Bit(uint32_t b) {
        if (count % 8 == 0)
            bytes.push_back(0);
        // The bit goes below those already in the byte: with count = 10 the mask is 0x80 >> 2 =
        // 0x20 in the second byte.
        if (b)
            bytes.back() |= uint8_t(0x80 >> (count % 8));
        ++count;
    }
    // Characters other than 0 and 1 are skipped, so the tests can group the bits of a code with
    // spaces.
    void Str(const char* s) {
        for (; *s; ++s)
            if (*s == '0' || *s == '1')
                Bit(*s == '1');
    }
};

// The coefficient codes of a state as strings with their sign bit, read one at a time.
struct RefCode {
    std::string bits;
    int32_t run, level; // level 0 with !escape: end of block
    bool escape;
};

// The spacing has to go because the length of the result is used as the number of bits to move on
// by.
std::string Clean(const char* s) {
    std::string out;
    for (; *s; ++s)
        if (*s == '0' || *s == '1')
            out += *s;
    return out;
}

std::vector<RefCode> RefCodes(bool b15, bool first) {
    std::vector<RefCode> out;
    // The lists give a code without its sign, so each entry becomes two codes: a trailing 0 for
    // the positive level, a trailing 1 for the negative one.
    auto add = [&](const char* bits, int32_t run, int32_t level) {
        out.push_back({Clean(bits) + "0", run, level, false});
        out.push_back({Clean(bits) + "1", run, -level, false});
    };
    // At the start of a non-intra block a 1 and a sign bit mean run 0, level 1, and there is no
    // end-of-block code. From the second code on, 10 ends a B-14 block and the same coefficient
    // takes the longer code. Hence 10 10 is one coefficient and the end, not two ends.
    if (first) {
        add("1", 0, 1);
    } else {
        out.push_back({Clean(b15 ? kM2vIntraEndOfBlock : kM2vEndOfBlock), 0, 0, false});
        add(b15 ? kM2vIntraRunZeroLevelOne : kM2vRunZeroLevelOne, 0, 1);
    }
    if (b15) {
        for (const MpvCoefficientCode& c : kM2vIntraCoefficientCodes)
            add(c.bits, c.run, c.level);
    } else {
        for (const MpvCoefficientCode& c : kMpvCoefficientCodes)
            add(c.bits, c.run, c.level);
    }
    // The escape gets no sign bit here, since the 6-bit run and the signed 12-bit level that
    // follow it are read by RefDecode.
    out.push_back({Clean(kMpvCoefficientEscape), 0, 0, true});
    return out;
}

struct Reference {
    const std::vector<uint8_t>* data;
    size_t pos = 0;
    int Bit(size_t i) const {
        // Bits past the end read as 0, like the library reader's refills, so both sides see the
        // same stream when data run out.
        return i / 8 < data->size() ? ((*data)[i / 8] >> (7 - i % 8)) & 1 : 0;
    }
    uint32_t Read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | uint32_t(Bit(pos++));
        return v;
    }
    // Compares without moving pos. The caller adds the length of the code once it has found a
    // match.
    bool Begins(const std::string& s) const {
        for (size_t i = 0; i < s.size(); ++i)
            if (Bit(pos + i) != s[i] - '0')
                return false;
        return true;
    }
};

// What the reference makes of one macroblock: the blocks' coefficients as reconstructed values,
// descriptors, pattern, the error counts and the bit position, or the failure.
struct RefBlock {
    // Raster 63 can occur twice, because the mismatch step appends its new value after the old
    // one. The comparisons store the pairs in order, so the later value wins.
    std::vector<std::pair<int32_t, int32_t>> coefficients; // (raster, value) as stored, in order
    int32_t descriptor = 0;
};
struct RefResult {
    int32_t result = 0;
    std::vector<RefBlock> blocks; // coded blocks, the failing one last
    size_t pos = 0;
    // A failure at an unknown code raises both by one. A run past position 63 fails with both left
    // at 0.
    int32_t errorIncrease = 0, flag = 0;
    int32_t predictors[3] = {};
};

struct Params {
    bool intra = false, b15 = false;
    int32_t mask = 1, quantiser = 2, dcMult = 8;
    // The weights and the scan have no default. Flat fills them, and a Params made in another way
    // must do so before Load copies them.
    uint8_t weights[64];
    uint8_t scan[64];
    int32_t predictors[3] = {};
};

// Decodes the blocks of the mask one code at a time, by searching the code lists, with no tables
// shared with the library's window actions. It stops at the first failing block and still returns
// what that block had stored, because the library's partly filled block is compared too.
RefResult RefDecode(const std::vector<uint8_t>& data, size_t startBit, const Params& p) {
    RefResult out;
    Reference r{&data, startBit};
    std::copy(p.predictors, p.predictors + 3, out.predictors);
    // An intra block begins with its DC, so its first AC code already uses the later list. Only a
    // non-intra block starts with the special first one.
    const std::vector<RefCode> first = RefCodes(p.b15, !p.intra), next = RefCodes(p.b15, false);
    for (int i = 0; i < 6; ++i) {
        if (!(p.mask & (1 << i)))
            continue;
        RefBlock block;
        // The scan position starts at -1, so a first coefficient of run 0 lands on position 0. For
        // intra blocks the DC sets it to 0 and the same run lands on 1.
        int32_t n = -1, firstK = -1, last = -1, lastValue = 0, sum = 0;
        auto apply = [&](int32_t run, int32_t level) {
            n += run + 1;
            // Position 63 is the last one. From the DC at 0, a run of 62 gives 0 + 63 = 63 and
            // fits, while a run of 63 gives 64 and fails before anything is stored.
            if (n > 63)
                return false;
            const int32_t k = p.scan[n];
            const int64_t mag = std::abs(level);
            // With weight 16, an intra level of 1 at quantiser 1 gives 16 x 1 x 1 / 16 = 1, and a
            // non-intra level of 1 at quantiser 2 gives 3 x 16 x 2 / 32 = 3. The division works on
            // the magnitude, so both signs round towards zero.
            int64_t m = p.intra ? (p.weights[k] * mag * p.quantiser) / 16 : ((2 * mag + 1) * p.weights[k] * p.quantiser) / 32;
            // The magnitude is limited before the sign is put back, so an AC value stops at -2047.
            // It can become -2048 only in the mismatch step.
            m = std::min<int64_t>(m, 2047);
            const int32_t v = int32_t(level < 0 ? -m : m);
            sum += v;
            if (firstK < 0)
                firstK = k;
            // A value that came out as 0 still moves last, so a zero coefficient takes part in the
            // descriptor and in the choice of the mismatch case.
            last = k;
            lastValue = v;
            block.coefficients.push_back({k, v});
            return true;
        };
        if (p.intra) {
            // Blocks 0 to 3 share predictor 0, block 4 uses predictor 1 and block 5 predictor 2.
            const int cc = i < 4 ? 0 : i - 3;
            int32_t size = -1;
            for (const MpvCode& c : cc == 0 ? std::vector<MpvCode>(std::begin(kMpvDcSizeLuma), std::end(kMpvDcSizeLuma))
                                            : std::vector<MpvCode>(std::begin(kMpvDcSizeChroma), std::end(kMpvDcSizeChroma)))
                if (r.Begins(Clean(c.bits))) {
                    r.pos += Clean(c.bits).size();
                    size = c.value;
                    break;
                }
            int32_t diff = 0;
            if (size > 0) {
                const int32_t bits = int32_t(r.Read(size));
                // A raw value with its top bit set is the difference itself, others are negative.
                // For size 3, raw 4 gives 4 and raw 0 gives 0 - 8 + 1 = -7.
                diff = bits >= (1 << (size - 1)) ? bits : bits - (1 << size) + 1;
            }
            out.predictors[cc] += diff;
            // The clamp applies to the stored value alone. The predictor keeps the full sum, so a
            // clamped block does not change what the next one starts from.
            const int32_t v = std::clamp(p.dcMult * out.predictors[cc], -2048, 2047);
            n = 0;
            firstK = last = 0;
            lastValue = sum = v;
            block.coefficients.push_back({0, v});
        }
        const std::vector<RefCode>* codes = &first;
        for (;;) {
            const RefCode* found = nullptr;
            for (const RefCode& c : *codes)
                if (r.Begins(c.bits)) {
                    found = &c;
                    break;
                }
            // Switched right after the first search, whatever it found: the special meaning of a
            // leading 1 holds for a single code.
            codes = &next;
            if (!found) {
                out.result = -1;
                out.errorIncrease = 1;
                out.flag = 1;
                out.blocks.push_back(block);
                return out;
            }
            r.pos += found->bits.size();
            int32_t run = found->run, level = found->level;
            if (found->escape) {
                run = int32_t(r.Read(6));
                const int32_t raw = int32_t(r.Read(12));
                // The 12 bits are two's complement: 0xFFF is -1 and 0x800 is -2048. An escape may
                // carry level 0, which is a coefficient here and not the end of block.
                level = raw >= 2048 ? raw - 4096 : raw;
            } else if (level == 0) {
                break;
            }
            // A run past the block fails without the error count and flag that an unknown code
            // sets.
            if (!apply(run, level)) {
                out.result = -1;
                out.blocks.push_back(block);
                return out;
            }
        }
        // Mismatch control: an even sum of the values is made odd through raster 63. If the last
        // coefficient is not there, 63 takes the value 1. Otherwise its lowest bit is flipped: 4
        // becomes 5, 2047 becomes 2046, and -2047, odd as well, becomes -2048.
        if (sum % 2 == 0) {
            if (last != 63) {
                last = 63;
                lastValue = 1;
            } else {
                lastValue += (lastValue & 1) ? -1 : 1;
            }
            block.coefficients.push_back({63, lastValue});
        }
        // A block with a single position gives that raster index as it is, others give the last
        // index negated. A lone odd DC gives 0, a lone coefficient at raster 1 gives 1, and an
        // even DC, which also sets 63, gives -63.
        block.descriptor = last == firstK ? last : -last;
        out.blocks.push_back(block);
    }
    out.pos = r.pos;
    return out;
}

struct M2vBlocks : ::testing::Test {
    static void SetUpTestSuite() {
        // Static, because the tests decode after this function has returned and the memory handed
        // to M2V_Init must still be there.
        static std::vector<uint8_t> work(8 * 8192 + 128);
        ASSERT_EQ(M2V_Init(8, work.data(), int32_t(work.size())), 0);
    }
};

// A context set up for one macroblock of data placed at the end of its own allocation.
struct Block {
    std::unique_ptr<M2vContext> h = std::make_unique<M2vContext>();
    // Sized to the data exactly, so a read of even one byte too many leaves the allocation and a
    // memory checker can report it.
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    Params p;

    // Fills in the fields that slice and macroblock parsing would have set. Whatever a test
    // changes by hand, such as the intra format, the pattern or the block pointers, has to be set
    // after this call.
    void Load(const std::vector<uint8_t>& bytes, const Params& params, size_t startBit = 0) {
        p = params;
        size = bytes.size();
        // At least one byte is allocated, so the pointer is usable for empty data, while the
        // reader still gets size as its end.
        data.reset(new uint8_t[std::max<size_t>(size, 1)]);
        if (size)
            std::memcpy(data.get(), bytes.data(), size);
        M2vDecodeState& d = h->d;
        d.blockMask = p.mask;
        d.quantiserScale = uint8_t(p.quantiser);
        std::memcpy(p.intra ? d.intraQuantMatrix : d.nonIntraQuantMatrix, p.weights, 64);
        std::memcpy(d.scanTable, p.scan, 64);
        d.intraDcMult = p.dcMult;
        d.hp.intraVlcFormat = p.b15 ? 1 : 0;
        // The type also picks the counter the coded blocks are added to: index 1 for intra blocks
        // here, index 2 for the others.
        d.hp.pictureCodingType = p.intra ? 1 : 2;
        std::copy(p.predictors, p.predictors + 3, d.dcPredictor);
        M2vBitReader r{};
        r.Start(data.get(), data.get() + size);
        // The start bit is reached in skips of at most 17 bits. A start of 71, for example, takes
        // four skips of 17 and one of 3.
        for (size_t s = startBit; s > 0;) {
            const int step = int(std::min<size_t>(s, 17));
            r.Skip(step);
            s -= size_t(step);
        }
        // The decoders take the reader's state from the decode state and put it back there, so the
        // position reached by the skips has to be stored before a decode.
        r.StoreTo(d);
        d.bitEndPtr = data.get() + size;
    }
    int32_t Decode() { return p.intra ? M2V_DecodeIntraBlocksFloat(h.get()) : M2V_DecodeInterBlocksFloat(h.get()); }
    // The bit position the reader stands at.
    size_t Position() const {
        // The reader holds two 32-bit words, so its pointer stands 64 bits past the start of the
        // current word. Right after Start it is at byte 8 with no bits used: 64 - 64 + 0 = 0. At
        // byte 12 with 5 bits used the position is 96 - 64 + 5 = 37.
        return size_t(h->d.bitReadPtr - data.get()) * 8 - 64 + size_t(h->d.bitsUsed);
    }
};

// Weight 16 everywhere keeps the values easy to work out: an intra level L gives L x quantiser,
// and a non-intra level L at quantiser 2 gives 2|L| + 1 with its sign. The scan is the zigzag
// order.
Params Flat(bool intra, bool b15 = false) {
    Params p;
    p.intra = intra;
    p.b15 = b15;
    std::fill(std::begin(p.weights), std::end(p.weights), uint8_t(16));
    std::copy(std::begin(kMpvZigZag), std::end(kMpvZigZag), p.scan);
    return p;
}

// The library's outputs against the reference's, for a decode that both made.
void ExpectSame(Block& b, const RefResult& want, int32_t got, const M2vDecodeState& before, uint32_t patternBefore,
                const std::string& what) {
    ASSERT_EQ(got, want.result) << what;
    float scale[64];
    DCT_FillPermutedScaleTable(scale);
    size_t coded = 0;
    for (int i = 0; i < 6; ++i) {
        if (!(b.p.mask & (1 << i)))
            continue;
        // After a failure the reference's list ends with the failing block, and the blocks behind
        // it are not compared here.
        if (coded >= want.blocks.size())
            break;
        const RefBlock& rb = want.blocks[coded++];
        float expect[64] = {};
        for (const auto& [k, v] : rb.coefficients) {
            // The float store keeps a coefficient in the transform's own order and already
            // multiplied by the scale of that slot, so the reference's raster index is mapped
            // first.
            const int32_t slot = DCT_PermutedIndex(k);
            expect[slot] = float(v) * scale[slot];
        }
        // Compared as bytes, so a difference in the last bit of a float, or a -0 in place of a 0,
        // fails.
        ASSERT_EQ(std::memcmp(expect, b.h->floatCoefBlocks[i], sizeof expect), 0) << what << " block " << i;
        // The failing block is the last in the list. Its coefficients are checked above, but it
        // has no descriptor to compare.
        if (want.result == 0 || coded < want.blocks.size()) {
            ASSERT_EQ(int8_t(b.h->dctWork.acFlags[i]), rb.descriptor) << what << " block " << i;
        }
    }
    if (want.result == 0) {
        ASSERT_EQ(b.Position(), want.pos) << what;
        uint32_t pattern = 0;
        // Block i sets bit 31 - i, so a mask with blocks 0 and 5 gives 0x84000000.
        for (int i = 0; i < 6; ++i)
            if (b.p.mask & (1 << i))
                pattern |= 0x80000000u >> i;
        ASSERT_EQ(b.h->dctWork.pattern, pattern) << what;
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(b.h->d.dcPredictor[c], want.predictors[c]) << what;
        }
    } else {
        // On failure the whole reader state must equal the one before the call, however many
        // blocks had been decoded, and the pattern keeps its old value.
        ASSERT_EQ(b.h->d.bitsUsed, before.bitsUsed) << what;
        ASSERT_EQ(b.h->d.bitWord, before.bitWord) << what;
        ASSERT_EQ(b.h->d.bitNextWord, before.bitNextWord) << what;
        ASSERT_EQ(b.h->d.bitReadPtr, before.bitReadPtr) << what;
        ASSERT_EQ(b.h->dctWork.pattern, patternBefore) << what;
    }
    ASSERT_EQ(b.h->d.errorCount - before.errorCount, want.errorIncrease) << what;
    ASSERT_EQ(b.h->d.errorFlag, want.flag) << what;
}

// The integer decoders' outputs: int16 values in raster order through the block pointers.
void ExpectSameInt(Block& b, const RefResult& want, int32_t got, const M2vDecodeState& before, const std::string& what) {
    ASSERT_EQ(got, want.result) << what;
    size_t coded = 0;
    for (int i = 0; i < 6; ++i) {
        if (!(b.p.mask & (1 << i)))
            continue;
        if (coded >= want.blocks.size())
            break;
        const RefBlock& rb = want.blocks[coded++];
        // This store holds plain values by raster index, neither permuted nor scaled. Positions
        // without a coefficient must be 0, so the decoder has to clear a block before it fills it.
        int16_t expect[64] = {};
        for (const auto& [k, v] : rb.coefficients)
            expect[k] = int16_t(v);
        ASSERT_EQ(std::memcmp(expect, b.h->intCoefBlocks[i], sizeof expect), 0) << what << " int block " << i;
        if (want.result == 0 || coded < want.blocks.size()) {
            ASSERT_EQ(b.h->d.coefBlockLastIndex[i], rb.descriptor) << what << " int block " << i;
        }
    }
    if (want.result == 0) {
        ASSERT_EQ(b.Position(), want.pos) << what;
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(b.h->d.dcPredictor[c], want.predictors[c]) << what;
        }
    } else {
        ASSERT_EQ(b.h->d.bitReadPtr, before.bitReadPtr) << what;
        ASSERT_EQ(b.h->d.bitsUsed, before.bitsUsed) << what;
        ASSERT_EQ(b.h->d.bitWord, before.bitWord) << what;
        ASSERT_EQ(b.h->d.bitNextWord, before.bitNextWord) << what;
    }
    ASSERT_EQ(b.h->d.errorCount - before.errorCount, want.errorIncrease) << what;
    ASSERT_EQ(b.h->d.errorFlag, want.flag) << what;
}

// Decodes bytes with the library's decoders of both stores and the reference, and compares
// everything.
void Compare(const std::vector<uint8_t>& bytes, const Params& p, const std::string& what, size_t startBit = 0) {
    const RefResult want = RefDecode(bytes, startBit, p);
    {
        Block b;
        b.Load(bytes, p, startBit);
        // An arbitrary mark: after a failure it must still be there, and after a success the
        // pattern has to replace it.
        b.h->dctWork.pattern = 0xDEAD0000u;
        const M2vDecodeState before = b.h->d;
        const int32_t got = b.Decode();
        ExpectSame(b, want, got, before, 0xDEAD0000u, what);
    }
    // A second context from the same bytes, so the integer decoders cannot profit from anything
    // the float run left behind.
    Block b;
    b.Load(bytes, p, startBit);
    // The integer decoders write through these pointers, so they must be set before the call. Load
    // leaves them alone.
    for (int i = 0; i < 6; ++i)
        b.h->coefBlockPtrs[i] = b.h->intCoefBlocks[i];
    const M2vDecodeState before = b.h->d;
    const int32_t got = p.intra ? M2V_DecodeIntraBlocksInt(b.h.get()) : M2V_DecodeInterBlocksInt(b.h.get());
    ExpectSameInt(b, want, got, before, what + " (int16 store)");
}

// A writer of run/level lists in a table's codes (escape where no code exists).
void WriteCoefficient(Bits& w, bool b15, bool first, int32_t run, int32_t level) {
    const int32_t mag = std::abs(level);
    // Must come before the next test, which catches the same run and level but writes the code
    // used from the second coefficient on. Callers pass first for the opening coefficient of a
    // non-intra block.
    if (first && run == 0 && mag == 1) {
        w.Str("1");
        w.Bit(level < 0);
        return;
    }
    if (run == 0 && mag == 1) {
        w.Str(b15 ? kM2vIntraRunZeroLevelOne : kM2vRunZeroLevelOne);
        w.Bit(level < 0);
        return;
    }
    auto find = [&](const auto& list) -> const char* {
        for (const MpvCoefficientCode& c : list)
            if (c.run == run && c.level == mag)
                return c.bits;
        return nullptr;
    };
    const char* bits = b15 ? find(kM2vIntraCoefficientCodes) : find(kMpvCoefficientCodes);
    // Level 0 has no code of its own and goes to the escape, as does a run and level pair missing
    // from the chosen list.
    if (bits && level != 0) {
        w.Str(bits);
        w.Bit(level < 0);
        return;
    }
    w.Str(kMpvCoefficientEscape);
    w.Put(uint32_t(run), 6);
    // The mask keeps the two's complement of a negative level: -1 is written as 0xFFF. Levels from
    // -2048 to 2047 fit.
    w.Put(uint32_t(level) & 0xFFF, 12);
}

// The inverse of the DC reading in RefDecode. The size is the bit length of the magnitude: 5 takes
// 3 bits and is written as 5, -7 takes 3 bits and is written as -7 + 8 - 1 = 0. A difference of 0
// has size 0 and no further bits.
void WriteDc(Bits& w, bool luma, int32_t diff) {
    int32_t size = 0;
    while ((std::abs(diff) >> size) != 0)
        ++size;
    const auto& list = luma ? kMpvDcSizeLuma : kMpvDcSizeChroma;
    for (const MpvCode& c : list)
        if (c.value == size)
            w.Str(c.bits);
    if (size > 0)
        w.Put(uint32_t(diff >= 0 ? diff : diff + (1 << size) - 1), size);
}

} // namespace

TEST(M2vBitReader, PeekSkipAndReadAcrossTheWordBoundary) {
    std::vector<uint8_t> bytes(32);
    std::mt19937 random(26105);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    bytes[8] = 0x80; // a refilled word whose first byte has its top bit set
    bytes[9] = 0xFF;
    // Counts bits straight from the bytes, with no words or refills, and serves as the reference
    // for the values the reader returns.
    auto bitsAt = [&](size_t pos, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | ((bytes[(pos + size_t(i)) / 8] >> (7 - (pos + size_t(i)) % 8)) & 1u);
        return v;
    };
    // With used = 0 the skip is left out, so the state straight after Start is tested as well.
    auto at = [&](int32_t used) {
        M2vBitReader r{};
        r.Start(bytes.data(), bytes.data() + bytes.size());
        if (used)
            r.Skip(used);
        return r;
    };
    // Every peek, skip and read of 1 to 17 bits (and the 32-bit read) from every bit position of
    // the first word: the values of a plain bit count, and peek + skip equals read.
    for (int32_t used = 0; used < 32; ++used)
        for (int32_t n : {1, 5, 6, 9, 10, 12, 17, 32}) {
            M2vBitReader a = at(used), b = at(used);
            ASSERT_EQ(a.Peek(n), bitsAt(size_t(used), n)) << used << " " << n;
            const uint32_t peeked = a.Peek(n);
            a.Skip(n);
            ASSERT_EQ(b.Read(n), peeked) << used << " " << n;
            ASSERT_EQ(a.bitsUsed, b.bitsUsed);
            ASSERT_EQ(a.bitWord, b.bitWord);
            ASSERT_EQ(a.bitNextWord, b.bitNextWord);
            ASSERT_EQ(a.bitReadPtr, b.bitReadPtr);
            // The invariants: used bits below 32, their low bits clear, the next bit where it belongs.
            ASSERT_LT(a.bitsUsed, 32);
            // Consumed bits are shifted out at the top and zeros come in below. A shift by 32 is
            // undefined in C++, so a fresh word is handled apart.
            ASSERT_EQ(a.bitsUsed ? a.bitWord << (32 - a.bitsUsed) : 0u, 0u);
            ASSERT_EQ(a.Peek(1), bitsAt(size_t(used + n), 1));
        }
    // The named cases.
    M2vBitReader r = at(20);
    // 20 + 12 = 32 ends exactly on the word. The count goes back to 0, not to 32, and the pointer
    // has moved from byte 8 to byte 12.
    EXPECT_EQ(r.Read(12), bitsAt(20, 12));
    EXPECT_EQ(r.bitsUsed, 0);
    EXPECT_EQ(r.bitReadPtr, bytes.data() + 12);
    r = at(25);
    // 25 + 12 = 37, so 5 bits of the second word are used.
    EXPECT_EQ(r.Read(12), bitsAt(25, 12));
    EXPECT_EQ(r.bitsUsed, 5);
    r = at(26);
    r.Read(6);
    EXPECT_EQ(r.bitsUsed, 0);
    r = at(25);
    r.Read(6);
    EXPECT_EQ(r.bitsUsed, 31);
    r = at(23);
    const uint32_t oldNext = r.bitNextWord;
    r.Skip(9);
    EXPECT_EQ(r.bitsUsed, 0);
    EXPECT_EQ(r.bitWord, oldNext) << "a skip ending on the word's end takes the next word unshifted";
    // The refill takes bytes 8 to 11 with the first one on top: 0x80, 0xFF and then two random
    // bytes.
    EXPECT_EQ(r.bitNextWord, 0x80FF0000u | uint32_t(bytes[10]) << 8 | bytes[11]);
    // Nine bits from 23 end exactly at the word's end, from 24 they need one bit of the next word,
    // and from 31 they need eight.
    for (int32_t used : {23, 24, 31}) {
        EXPECT_EQ(at(used).Peek(9), bitsAt(size_t(used), 9)) << used;
    }
    EXPECT_EQ(at(31).Peek(17), bitsAt(31, 17));
    // Past the end of the data, zero bytes.
    M2vBitReader end{};
    // With five bytes of data the second word has one real byte on top and three zeros. The two
    // skips of 32 then pass the 40 real bits, so the last peek sees supplied zeros alone.
    end.Start(bytes.data(), bytes.data() + 5);
    EXPECT_EQ(end.bitNextWord, uint32_t(bytes[4]) << 24);
    end.Skip(32);
    end.Skip(32);
    EXPECT_EQ(end.Peek(32), 0u);
}

TEST_F(M2vBlocks, WindowActionsAndTheirArmCounts) {
    // The number of different actions among the 512 windows of each state. A change to a code list
    // or to how windows are cut into codes would show here, even if single windows below still
    // hold.
    const int want[3] = {204, 165, 193};
    for (int state = 0; state < 3; ++state) {
        const M2vWindowAction* a = M2V_GetWindowActions(state);
        std::vector<M2vWindowAction> distinct;
        for (int w = 0; w < 512; ++w)
            if (std::find(distinct.begin(), distinct.end(), a[w]) == distinct.end())
                distinct.push_back(a[w]);
        EXPECT_EQ(int(distinct.size()), want[state]) << state;
    }
    struct Telling {
        int state;
        const char* window;
        std::vector<std::pair<int, int>> codes;
        int bits;
        bool end, escape;
    };
    // Worked windows. 101010101 in the first state is 1 0 for (0, 1) and then 10 for the end, 4
    // bits in all. 100000010 is 1 0 and the escape 000001, 8 bits. 010100101 is 0101 0 for (2, 1),
    // and the 0101 behind it lacks its sign bit, so only 5 bits are taken.
    const Telling cases[] = {
        {kM2vWindowFirstB14, "111111111", {{0, -1}, {0, -1}, {0, -1}}, 8, false, false},
        {kM2vWindowFirstB14, "101010101", {{0, 1}}, 4, true, false},
        {kM2vWindowFirstB14, "100000010", {{0, 1}}, 8, false, true},
        {kM2vWindowFirstB14, "001001100", {{0, 5}}, 9, false, false},
        {kM2vWindowNextB14, "110110110", {{0, 1}, {0, 1}, {0, 1}}, 9, false, false},
        {kM2vWindowNextB14, "011010111", {{1, 1}}, 6, true, false},
        {kM2vWindowNextB14, "010100101", {{2, 1}}, 5, false, false},
        {kM2vWindowNextB14, "101111111", {}, 2, true, false},
        {kM2vWindowNextB15, "011011111", {}, 4, true, false},
        {kM2vWindowNextB15, "100110000", {{0, 1}, {0, 2}}, 7, false, false},
    };
    for (const Telling& t : cases) {
        const M2vWindowAction& a = M2V_GetWindowActions(t.state)[std::stoi(t.window, nullptr, 2)];
        SCOPED_TRACE(t.window);
        EXPECT_EQ(a.kind, M2vWindowKind::Codes);
        ASSERT_EQ(a.count, t.codes.size());
        for (size_t j = 0; j < t.codes.size(); ++j) {
            EXPECT_EQ(a.run[j], t.codes[j].first);
            EXPECT_EQ(a.level[j], t.codes[j].second);
        }
        EXPECT_EQ(a.bits, t.bits);
        EXPECT_EQ(a.end, t.end);
        EXPECT_EQ(a.escape, t.escape);
    }
    // Windows 0 to 7 begin with six zero bits. No action can settle these within nine bits, so
    // they are passed on to the long-code path.
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(M2V_GetWindowActions(kM2vWindowNextB14)[w].kind, M2vWindowKind::LongCode);
    }
}

TEST_F(M2vBlocks, EveryWindowDecodesAsTheCodeAtATimeReference) {
    std::mt19937 random(119);
    for (int state = 0; state < 3; ++state) {
        for (uint32_t w = 0; w < 512; ++w) {
            for (int tail = 0; tail < 6; ++tail) {
                Params p = Flat(state == 2, state == 2);
                p.intra = state == 2;
                p.mask = 1;
                Bits bits;
                // The nine bits have to meet the decoder in the state under test. State 2 needs a
                // DC before them, the later B-14 state needs one coefficient, and the first state
                // needs nothing.
                if (p.intra)
                    WriteDc(bits, true, 3);
                else if (state == kM2vWindowNextB14)
                    WriteCoefficient(bits, false, true, 0, 2); // puts the window in the next state
                if (state == kM2vWindowNextB14)
                    p.intra = false;
                bits.Put(w, 9);
                if (tail == 0) {
                    bits.Str(p.b15 ? kM2vIntraEndOfBlock : kM2vEndOfBlock);
                } else if (tail == 1) {
                    bits.Put(0, 17); // an invalid long code, or a run of zeros
                } else if (tail == 2) {
                    // If the window ended with an escape, these are its run and level. Otherwise
                    // they are read as further codes, which may also fail, and then both sides
                    // must fail alike.
                    bits.Put(uint32_t(random() % 64), 6);
                    bits.Put(uint32_t(random()) & 0xFFF, 12);
                    bits.Str(p.b15 ? kM2vIntraEndOfBlock : kM2vEndOfBlock);
                } else {
                    // Random codes of the table, then the end of block.
                    for (int k = 0; k < 3; ++k)
                        WriteCoefficient(bits, p.b15, false, int32_t(random() % 4), int32_t(random() % 5) - 2);
                    bits.Str(p.b15 ? kM2vIntraEndOfBlock : kM2vEndOfBlock);
                    for (int k = 0; k < 4; ++k)
                        bits.Put(uint32_t(random()), 16);
                }
                Compare(bits.bytes, p, "state " + std::to_string(state) + " window " + std::to_string(w) + " tail " +
                                           std::to_string(tail));
                // A failed ASSERT inside Compare returns from that helper alone, so the loop has
                // to ask and stop by itself.
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST_F(M2vBlocks, RandomBlocksDecodeBitExactly) {
    std::mt19937 random(100000);
    int blocks = 0;
    // Counts coded blocks and not rounds, since a mask can name anything from no block to six.
    for (int round = 0; blocks < 100000; ++round) {
        Params p = Flat(random() % 2 == 0, false);
        // Table B-15 is used with intra blocks alone, so a non-intra block keeps B-14.
        p.b15 = p.intra && random() % 2;
        p.mask = int32_t(random() % 64);
        p.quantiser = 1 + int32_t(random() % 112);
        p.dcMult = 1 << (random() % 4);
        for (uint8_t& w : p.weights)
            w = uint8_t(1 + random() % 255);
        if (random() % 2)
            std::memcpy(p.scan, M2V_GetScanTables()[1], 64);
        for (int32_t& pr : p.predictors)
            pr = int32_t(random() % 512) - 100;
        Bits bits;
        // Up to 31 random bits go first, and Compare is told to skip them, so the macroblock can
        // begin at any bit of the reader's first word.
        const size_t lead = random() % 32;
        bits.Put(uint32_t(random()), int(lead));
        for (int i = 0; i < 6; ++i) {
            if (!(p.mask & (1 << i)))
                continue;
            ++blocks;
            if (p.intra)
                WriteDc(bits, i < 4, int32_t(random() % 2047) - 1023);
            int32_t pos = p.intra ? 0 : -1;
            bool first = !p.intra;
            const int count = int(random() % 12);
            // A non-intra block cannot be empty, because its first code has no end of block. The
            // second condition forces one coefficient even when count is 0.
            for (int k = 0; k < count || (first && k == 0); ++k) {
                const int32_t run = random() % 3 == 0 ? int32_t(random() % 20) : int32_t(random() % 3);
                // Mostly small levels, now and then one only an escape can carry.
                int32_t level = random() % 8 == 0 ? int32_t(random() % 4095) - 2047 : int32_t(random() % 9) - 4;
                if (level == 0)
                    level = 1;
                if (pos + run + 1 > 63 && random() % 50 != 0)
                    break; // past 63 only now and then
                pos += run + 1;
                WriteCoefficient(bits, p.b15, first, run, level);
                first = false;
            }
            bits.Str(p.b15 ? kM2vIntraEndOfBlock : kM2vEndOfBlock);
        }
        Compare(bits.bytes, p, "round " + std::to_string(round), lead);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(M2vBlocks, CoefficientStoreEdgeCases) {
    struct Case {
        const char* name;
        bool intra;
        const char* bits; // the block's codes
        int32_t quantiser, weight;
        int32_t result, descriptor;
        float dc;
    };
    // The floats are the value times the scale of 0.125 at position 0. Level 1 gives 3 and 0.375,
    // level -2 gives -5 and -0.625. At quantiser 4 the value is 6, which is even, so 63 is set and
    // the descriptor is -63. Level 40 at weight 255 and quantiser 112 passes the limit: 2047 x
    // 0.125 = 255.875.
    const Case cases[] = {
        {"10 then 10: one coefficient, not the end", false, "10 10", 2, 16, 0, 0, 0.375f},
        {"level -2 alone", false, "0100 1 10", 2, 16, 0, 0, -0.625f},
        {"level +1 at quantiser 4: even sum", false, "10 10", 4, 16, 0, -63, 0.75f},
        {"weight 255, quantiser 112, level +40", false, "0000 0000 0010 000 0 10", 112, 255, 0, 0, 255.875f},
        {"level -40", false, "0000 0000 0010 000 1 10", 112, 255, 0, 0, -255.875f},
        {"escape level 0 at run 0", false, "0000 01 000000 000000000000 10", 2, 16, 0, 0, 0.125f},
        {"seventeen zero bits", false, "0000 0000 0000 0000 0", 2, 16, -1, 0, 0.f},
        {"intra weight 8 quantiser 1 level 1: 0 stored, not DC-only", true, "100 11 0 10", 1, 8, 0, -63, 16.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params p = Flat(c.intra);
        std::fill(std::begin(p.weights), std::end(p.weights), uint8_t(c.weight));
        p.quantiser = c.quantiser;
        p.predictors[0] = 16; // intra: DC size code 100 (0) keeps it, so the DC is 8 x 16
        p.dcMult = 8;
        Bits bits;
        bits.Str(c.bits);
        Block b;
        b.Load(bits.bytes, p);
        const int32_t before = b.h->d.errorCount;
        EXPECT_EQ(b.Decode(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(int8_t(b.h->dctWork.acFlags[0]), c.descriptor);
            // For the intra case the DC is 8 x 16 = 128. The AC level gives 8 x 1 x 1 / 16 = 0,
            // which leaves the sum even, so 63 is set as well.
            EXPECT_EQ(b.h->floatCoefBlocks[0][0], c.intra ? std::min(128, 2047) * 0.125f : c.dc);
        } else {
            EXPECT_EQ(b.h->d.errorCount, before + 1);
            EXPECT_EQ(b.h->d.errorFlag, 1);
        }
        Compare(bits.bytes, p, c.name);
    }
    // A block mask of 0 reads nothing and writes the pattern 0; blocks 0 and 5 give bits 31 and 26.
    Params p = Flat(false);
    p.mask = 0;
    Bits bits;
    bits.Str("10 10");
    Block none;
    none.Load(bits.bytes, p);
    none.h->dctWork.pattern = 7;
    EXPECT_EQ(none.Decode(), 0);
    EXPECT_EQ(none.h->dctWork.pattern, 0u);
    EXPECT_EQ(none.Position(), 0u);
    // Bits 0 and 5 of the mask. The second block's codes follow the first one's directly, as the
    // blocks between them take no bits.
    p.mask = 0x21;
    Bits two;
    two.Str("10 10 0100 1 10");
    Block b;
    b.Load(two.bytes, p);
    EXPECT_EQ(b.Decode(), 0);
    EXPECT_EQ(b.h->dctWork.pattern, 0x84000000u);
    EXPECT_EQ(b.h->floatCoefBlocks[5][0], -0.625f);
    // 64 coefficients of run 0 pass; a 65th fails, the reader as it was.
    for (int count : {64, 65}) {
        // The first coefficient uses the short code 1 0, the others 11 0 with run 0, so they fill
        // the scan positions one by one. The 65th would land on position 64.
        Bits run0;
        run0.Str("10");
        for (int k = 1; k < count; ++k)
            run0.Str("110");
        run0.Str("10");
        Params q = Flat(false);
        Compare(run0.bytes, q, std::to_string(count) + " coefficients");
        Block c;
        c.Load(run0.bytes, q);
        EXPECT_EQ(c.Decode(), count == 64 ? 0 : -1);
    }
}

TEST_F(M2vBlocks, DataRunningOutReadsZerosAndNothingBeyond) {
    // Blocks whose codes run into the end of the data: the refills supply zeros, which end the
    // block as an invalid code; nothing past the allocation is touched (ASan).
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        Params p = Flat(round % 2 == 0, round % 4 == 0);
        p.mask = 0x3f;
        std::vector<uint8_t> bytes(1 + random() % 24);
        for (uint8_t& b : bytes)
            b = uint8_t(random() | 0x11); // few long zero runs inside the data
        Block b;
        b.Load(bytes, p);
        // Random data may decode or fail, so this checks that the result is one of the two. What
        // came out is then compared with the reference.
        const int32_t r = b.Decode();
        EXPECT_TRUE(r == 0 || r == -1);
        Compare(bytes, p, "round " + std::to_string(round));
        if (HasFatalFailure())
            return;
    }
}

TEST_F(M2vBlocks, IntraBlocksDcPredictorsClampsAndMismatch) {
    float scale[64];
    DCT_FillPermutedScaleTable(scale);
    const int32_t p63 = DCT_PermutedIndex(63);
    // Six DC-only blocks: luminance shares one predictor in block order, Cb and Cr their own.
    Params p = Flat(true);
    p.mask = 0x3f;
    p.dcMult = 1;
    p.predictors[0] = 100;
    p.predictors[1] = 7;
    p.predictors[2] = -8;
    Bits bits;
    const int32_t diffs[6] = {1, 0, -3, 2, 0, 5};
    for (int i = 0; i < 6; ++i) {
        WriteDc(bits, i < 4, diffs[i]);
        bits.Str(kM2vEndOfBlock);
    }
    Compare(bits.bytes, p, "six DC-only blocks");
    Block six;
    six.Load(bits.bytes, p);
    ASSERT_EQ(six.Decode(), 0);
    // Luminance runs on from 100: 100 + 1 = 101, + 0 = 101, - 3 = 98, + 2 = 100. Cb is 7 + 0 and
    // Cr is -8 + 5 = -3.
    const int32_t dc[6] = {101, 101, 98, 100, 7, -3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(six.h->floatCoefBlocks[i][0], float(dc[i]) * scale[0]) << i;
        // An odd DC alone needs no correction and is a DC-only block with descriptor 0. An even
        // one gets the value 1 at raster 63, stored as that slot's scale.
        const bool odd = dc[i] & 1;
        EXPECT_EQ(int8_t(six.h->dctWork.acFlags[i]), odd ? 0 : -63) << i;
        EXPECT_EQ(six.h->floatCoefBlocks[i][p63], odd ? 0.f : scale[p63]) << i;
    }
    EXPECT_EQ(six.h->dctWork.pattern, 0xFC000000u);
    EXPECT_EQ(six.h->d.dcPredictor[0], 100);
    EXPECT_EQ(six.h->d.codedBlocksOfType[1], 6);

    // The DC clamps to -2048..2047 while the predictor keeps the sum.
    for (int32_t predictor : {300, -300}) {
        Params q = Flat(true);
        q.predictors[0] = predictor;
        Bits b;
        WriteDc(b, true, 0);
        b.Str(kM2vEndOfBlock);
        Block k;
        k.Load(b.bytes, q);
        ASSERT_EQ(k.Decode(), 0);
        EXPECT_EQ(k.h->floatCoefBlocks[0][0], float(predictor > 0 ? 2047 : -2048) * scale[0]);
        EXPECT_EQ(k.h->d.dcPredictor[0], predictor);
        Compare(b.bytes, q, "clamp");
    }
    // Mismatch on coefficient 63 itself: 2047 becomes 2046, -2047 becomes -2048.
    for (int32_t level : {2047, -2047}) {
        Params q = Flat(true);
        // At quantiser 1 and weight 16 the escape level is stored as it stands. The DC of 1 makes
        // the sums 2048 and -2046, both even, and a run of 62 from the DC lands on 63, so the
        // correction applies to that coefficient.
        q.quantiser = 1;
        q.dcMult = 1;
        q.predictors[0] = 0;
        Bits b;
        WriteDc(b, true, 1);
        b.Str(kMpvCoefficientEscape);
        b.Put(62, 6);
        b.Put(uint32_t(level) & 0xFFF, 12);
        b.Str(kM2vEndOfBlock);
        Block k;
        k.Load(b.bytes, q);
        ASSERT_EQ(k.Decode(), 0);
        EXPECT_EQ(k.h->floatCoefBlocks[0][p63], float(level > 0 ? 2046 : -2048) * scale[p63]);
        EXPECT_EQ(int8_t(k.h->dctWork.acFlags[0]), -63);
        Compare(b.bytes, q, "mismatch on 63");
    }
    // An escape level of -2048 saturates to -2047.
    {
        Params q = Flat(true);
        q.dcMult = 1;
        Bits b;
        WriteDc(b, true, 0);
        b.Str(kMpvCoefficientEscape);
        b.Put(0, 6);
        // 0x800 is -2048 as a 12-bit level. The magnitude is limited to 2047 before the sign
        // returns, which gives -2047.
        b.Put(0x800, 12);
        b.Str(kM2vEndOfBlock);
        Block k;
        k.Load(b.bytes, q);
        ASSERT_EQ(k.Decode(), 0);
        const int32_t p1 = DCT_PermutedIndex(1);
        EXPECT_EQ(k.h->floatCoefBlocks[0][p1], -2047.f * scale[p1]);
    }
    // A run past 63 in block 3: blocks 0 to 2 stay decoded, the reader and the pattern as before.
    Params q = Flat(true);
    q.mask = 0x3f;
    Bits b;
    for (int i = 0; i < 3; ++i) {
        WriteDc(b, true, 4);
        b.Str("011 0"); // run 1 level 1
        b.Str(kM2vEndOfBlock);
    }
    WriteDc(b, true, 4);
    b.Str(kMpvCoefficientEscape);
    // A run of 63 after the DC asks for scan position 64. The three blocks before it are complete,
    // which shows that a failure undoes the reader but not the coefficients.
    b.Put(63, 6);
    b.Put(5, 12);
    Block f;
    f.Load(b.bytes, q);
    f.h->dctWork.pattern = 0x12345678;
    const M2vDecodeState before = f.h->d;
    EXPECT_EQ(f.Decode(), -1);
    EXPECT_EQ(f.h->dctWork.pattern, 0x12345678u);
    EXPECT_EQ(f.h->d.bitReadPtr, before.bitReadPtr);
    EXPECT_EQ(f.h->d.bitsUsed, before.bitsUsed);
    EXPECT_EQ(f.h->d.errorCount, before.errorCount) << "a run past 63 is not counted here";
    EXPECT_EQ(f.h->d.errorFlag, 0);
    // Run 1 after the DC at scan position 0 lands on scan position 2, so the raster index comes
    // from the zigzag table.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(f.h->floatCoefBlocks[i][DCT_PermutedIndex(kMpvZigZag[2])], 0.f) << i;
    Compare(b.bytes, q, "failure in block 3");
}

// The intra slices of ffmpeg's I pictures, macroblock by macroblock: every block decodes and each
// slice ends exactly where its data end, with either coefficient table and DC precision.
TEST_F(M2vBlocks, FfmpegIntraSlicesDecodeToTheirLastBit) {
    struct StreamCase {
        const char* name;
        std::vector<std::string> extra;
    };
    const StreamCase cases[] = {
        {"B-14", {}},
        {"B-15", {"-intra_vlc", "1"}},
        {"B-15, alternate scan, DC 10, non-linear", {"-intra_vlc", "1", "-alternate_scan", "1", "-dc", "10",
                                                      "-non_linear_quant", "1", "-qmax", "28"}},
        {"fine quantiser", {"-qscale:v", "1", "-dc", "9"}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-f",       "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "1",
                                         "-c:v",     "mpeg2video"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"-f", "mpeg2video"});
        std::string error;
        const std::vector<uint8_t> stream = VadTest::FfmpegStream(args, &error);
        ASSERT_FALSE(stream.empty()) << error;
        // One context serves a whole stream. The headers fill the matrices, the scan and the
        // picture fields, so the loop has to set just the block mask, the quantiser, the
        // predictors and the reader.
        M2vContext* h = M2V_Create(nullptr);
        ASSERT_NE(h, nullptr);
        SjObject* sj = SJMEM_Create(stream.data(), int32_t(stream.size()));
        ASSERT_EQ(M2V_DecodeHeaders(h, sj), 0);
        VadSjChunk rest;
        // Header decoding has consumed its part of the stream, so the chunk fetched here starts at
        // the first slice.
        sj->ops->getChunk(sj, 1, 0x7fffffff, &rest);
        const uint8_t* at = rest.data;
        const uint8_t* end = rest.data + rest.size;
        M2vDecodeState& d = h->d;
        d.blockMask = 0x3f;
        int slices = 0, total = 0;
        // A slice starts with a four-byte start code whose last byte runs from 1 to 0xAF. Any
        // other code ends the loop.
        while (at && at + 4 <= end && at[3] >= 1 && at[3] <= 0xAF) {
            // The search starts behind the slice's own start code, or it would find that one
            // again. With no further code the slice runs to the end of the stream.
            const uint8_t* next = MPV_SearchDelim(at + 4, int32_t(end - at - 4), -1);
            const uint8_t* sliceEnd = next ? next : end;
            M2vBitReader r{};
            r.Start(at + 4, sliceEnd);
            d.quantiserScale = uint8_t(M2V_QuantiserScale(d.hp.qScaleType, int32_t(r.Read(5))));
            ASSERT_EQ(r.Read(1), 0u) << "extra_bit_slice";
            // DC prediction starts afresh in each slice. Carrying predictors over from the slice
            // before would give wrong values without a decode error.
            for (int32_t& p : d.dcPredictor)
                p = d.intraDcReset;
            int macroblocks = 0;
            // No macroblock begins with 23 zero bits. Past sliceEnd the reader supplies zeros, so
            // this also stops after the last slice.
            while (r.Peek(23) != 0) {
                const M2vShortEntry inc = M2V_GetVlcTables().addressIncrement[r.Peek(11)];
                ASSERT_EQ(inc.value, 1) << "macroblock " << macroblocks;
                r.Skip(inc.length);
                const M2vShortEntry type = M2V_GetVlcTables().typeI[r.Peek(2)];
                ASSERT_GT(type.length, 0);
                r.Skip(type.length);
                // The bit is present only in frame pictures (structure 3) that do not promise
                // frame prediction and frame DCT throughout. Missing it would shift all later
                // codes by one bit.
                if (d.hp.pictureStructure == 3 && d.hp.framePredFrameDct == 0)
                    r.Skip(1); // dct_type
                if (type.value & kM2vQuant)
                    d.quantiserScale = uint8_t(M2V_QuantiserScale(d.hp.qScaleType, int32_t(r.Read(5))));
                // The parser's reader and the decoder's state are separate copies. The position is
                // stored before the blocks and read back after them. Without the second step the
                // parser would go on inside block data.
                r.StoreTo(d);
                d.bitEndPtr = sliceEnd;
                ASSERT_EQ(M2V_DecodeIntraBlocksFloat(h), 0) << "slice " << slices << " macroblock " << macroblocks;
                r = M2vBitReader::From(d);
                ++macroblocks;
            }
            // The slice's last bit is in its last byte: only zero bits pad it.
            const size_t bit = size_t(r.bitReadPtr - (at + 4)) * 8 - 64 + size_t(r.bitsUsed);
            EXPECT_EQ((bit + 7) / 8, size_t(sliceEnd - (at + 4))) << "slice " << slices;
            total += macroblocks;
            ++slices;
            at = next;
        }
        // An interlaced sequence codes whole frame rows of 32 lines: 10 rows for 144 lines.
        EXPECT_EQ(slices, d.hp.progressiveSequence ? 9 : 10);
        // The picture is 176 pixels wide, which makes 176 / 16 = 11 macroblocks in each slice.
        EXPECT_EQ(total, 11 * slices) << "every macroblock of the picture";
        EXPECT_EQ(total, d.mbWidth * d.mbHeight);
        sj->ops->destroy(sj);
        M2V_Destroy(h);
    }
}

TEST_F(M2vBlocks, NamedIntraWindowsAndTheirBlocks) {
    struct Window {
        int state, window;
        std::vector<int> levels; // run 0 each
        int bits;
        bool end, escape, longCode;
    };
    // Window numbers in binary show the codes. 292 is 100 100 100, three times (0, 1) in B-15. 230
    // is 01110 0110, level 3 and the end of block. 257 is 100 000001, one code and an escape, all
    // nine bits used.
    const Window windows[] = {
        {kM2vWindowNextB15, 292, {1, 1, 1}, 9, false, false, false},
        {kM2vWindowNextB15, 365, {-1, -1, -1}, 9, false, false, false},
        {kM2vWindowNextB15, 230, {3}, 9, true, false, false},
        {kM2vWindowNextB15, 257, {1}, 9, false, true, false},
        {kM2vWindowNextB15, 321, {-1}, 9, false, true, false},
        {kM2vWindowNextB15, 4, {}, 0, false, false, true},
        {kM2vWindowNextB15, 5, {}, 0, false, false, true},
        {kM2vWindowNextB15, 7, {}, 0, false, false, true},
        {kM2vWindowNextB14, 511, {-1, -1, -1}, 9, false, false, false},
        {kM2vWindowNextB14, 385, {1}, 9, false, true, false},
        {kM2vWindowNextB14, 449, {-1}, 9, false, true, false},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.window);
        const M2vWindowAction& a = M2V_GetWindowActions(w.state)[w.window];
        EXPECT_EQ(a.kind == M2vWindowKind::LongCode, w.longCode);
        if (w.longCode)
            continue;
        ASSERT_EQ(a.count, w.levels.size());
        for (size_t j = 0; j < w.levels.size(); ++j) {
            EXPECT_EQ(a.run[j], 0);
            EXPECT_EQ(a.level[j], w.levels[j]);
        }
        EXPECT_EQ(a.bits, w.bits);
        EXPECT_EQ(bool(a.end), w.end);
        EXPECT_EQ(bool(a.escape), w.escape);
    }
    // Escapes at the edge of the block, a code only B-14 has, and twelve zero bits, in both tables.
    struct Case {
        const char* name;
        bool b15;
        // A plain function pointer, so the case writers must be lambdas without captures. The flag
        // tells them which end-of-block code to write.
        void (*write)(Bits& b, bool b15);
        int32_t result;
    };
    const Case cases[] = {
        {"escape run 63 from the DC", true, [](Bits& b, bool) { b.Str("0000 01 111111 000000000001"); }, -1},
        {"escape run 62 to position 63", true,
         [](Bits& b, bool e) {
             b.Str("0000 01 111110 000000000001");
             b.Str(e ? kM2vIntraEndOfBlock : kM2vEndOfBlock);
         },
         0},
        {"after position 63 only the end of block", false,
         [](Bits& b, bool) { b.Str("0000 01 111110 000000000001 110"); }, -1},
        {"a code only B-14 has", true, [](Bits& b, bool) { b.Str("0000 0001 0000 0"); }, -1},
        {"the same code in B-14", false,
         [](Bits& b, bool) {
             b.Str("0000 0001 0000 0");
             b.Str(kM2vEndOfBlock);
         },
         0},
        {"twelve zero bits", false, [](Bits& b, bool) { b.Str("0000 0000 0000 10000"); }, -1},
        {"escape level 0 is the last coefficient", true,
         [](Bits& b, bool e) {
             b.Str("0000 01 000011 000000000000");
             b.Str(e ? kM2vIntraEndOfBlock : kM2vEndOfBlock);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params p = Flat(true, c.b15);
        p.dcMult = 1;
        Bits b;
        // A DC difference of 1 with multiplier 1 gives an odd DC, and the case's codes begin at
        // scan position 1.
        WriteDc(b, true, 1);
        c.write(b, c.b15);
        Block k;
        k.Load(b.bytes, p);
        EXPECT_EQ(k.Decode(), c.result);
        Compare(b.bytes, p, c.name);
    }
}

namespace {

// 0x1234 is 4660, outside the range of -2048 to 2047 that a decoder stores, so it cannot be
// mistaken for a coefficient.
constexpr int16_t kIntUntouched = 0x1234;
constexpr float kFloatUntouched = -0.5f;
// 0x55 is 85, outside the -63 to 63 of the result bytes, so an unwritten result can be told from a
// written one.
constexpr int8_t kResultUntouched = 0x55;

// A context whose blocks go to the integer store, every block and result byte marked so that
// what a decoder leaves alone shows.
void MarkAndPointAtIntBlocks(Block& b) {
    // Both stores and both result arrays are marked, whichever pair runs next, so a write to the
    // wrong store shows too. Call it after Load and before the decode.
    for (int i = 0; i < 6; ++i) {
        b.h->coefBlockPtrs[i] = b.h->intCoefBlocks[i];
        std::fill(std::begin(b.h->intCoefBlocks[i]), std::end(b.h->intCoefBlocks[i]), kIntUntouched);
        std::fill(std::begin(b.h->floatCoefBlocks[i]), std::end(b.h->floatCoefBlocks[i]), kFloatUntouched);
        b.h->d.coefBlockLastIndex[i] = kResultUntouched;
        b.h->dctWork.acFlags[i] = uint8_t(kResultUntouched);
    }
}

// Needs the block pointers to be set first, as MarkAndPointAtIntBlocks does.
int32_t DecodeInt(Block& b) {
    return b.p.intra ? M2V_DecodeIntraBlocksInt(b.h.get()) : M2V_DecodeInterBlocksInt(b.h.get());
}

bool Untouched(const int16_t* block) {
    return std::all_of(block, block + 64, [](int16_t v) { return v == kIntUntouched; });
}

// Writes an escape even where the table has a shorter code, so the tests can reach levels such as
// 0 and small values through the escape path.
void WriteEscape(Bits& w, int32_t run, int32_t level) {
    w.Str(kMpvCoefficientEscape);
    w.Put(uint32_t(run), 6);
    w.Put(uint32_t(level) & 0xFFF, 12);
}

} // namespace

// Both pairs on the same random macroblocks: the integer pair's int16 values are the float pair's
// floats divided by their scale factors, position by position, and everything else they leave
// (result bytes, blocks left alone, reader, predictors, counters) is the same.
TEST_F(M2vBlocks, IntegerAndFloatPairsDecodeTheSameCoefficients) {
    float scale[64];
    DCT_FillPermutedScaleTable(scale);
    std::mt19937 random(2718);
    int blocks = 0, failures = 0, escapes = 0, extremes = 0;
    for (int round = 0; blocks < 100000; ++round) {
        Params p = Flat(random() % 2 == 0);
        p.b15 = p.intra && random() % 2;
        p.mask = int32_t(random() % 64);
        const uint32_t q = random() % 8;
        // One round in eight uses quantiser 1 and another one 112, and the weights below are
        // treated alike with 255 and 1. This makes both saturation and values rounded to 0 common.
        p.quantiser = q == 0 ? 1 : q == 1 ? 112 : 1 + int32_t(random() % 112);
        const uint32_t wk = random() % 8;
        for (uint8_t& w : p.weights)
            w = wk == 0 ? 255 : wk == 1 ? 1 : uint8_t(1 + random() % 255);
        if (random() % 2)
            std::memcpy(p.scan, M2V_GetScanTables()[1], 64);
        p.dcMult = 1 << (random() % 4);
        for (int32_t& pr : p.predictors)
            pr = int32_t(random() % 801) - 400;
        Bits bits;
        const size_t lead = random() % 32;
        bits.Put(uint32_t(random()), int(lead));
        for (int i = 0; i < 6; ++i) {
            if (!(p.mask & (1 << i)))
                continue;
            ++blocks;
            if (p.intra)
                WriteDc(bits, i < 4, int32_t(random() % 4095) - 2047);
            int32_t pos = p.intra ? 0 : -1;
            bool first = !p.intra;
            const int count = int(random() % 24);
            for (int k = 0; k < count || (first && k == 0); ++k) {
                const int32_t run = random() % 4 == 0 ? int32_t(random() % 64) : int32_t(random() % 3);
                const uint32_t kind = random() % 16;
                int32_t level;
                if (kind == 0) {
                    // The edges of the level range, with 0 and the smallest levels of either sign.
                    // -2048 can be written but has to decode as -2047.
                    const int32_t extreme[] = {2047, -2047, -2048, 0, 1, -1};
                    level = extreme[random() % 6];
                    ++extremes;
                } else if (kind < 4) {
                    level = int32_t(random() % 4096) - 2048;
                } else if (kind < 8) {
                    level = int32_t(random() % 81) - 40;
                } else {
                    level = int32_t(random() % 9) - 4;
                }
                if (pos + run + 1 > 63 && random() % 40 != 0)
                    break; // past 63 only now and then
                pos += run + 1;
                // Level 0 has to go through the escape. One in ten of the other levels does so
                // too, although it may have a code of its own.
                if (level == 0 || random() % 10 == 0) {
                    WriteEscape(bits, run, level);
                    ++escapes;
                } else {
                    WriteCoefficient(bits, p.b15, first, run, level);
                }
                first = false;
            }
            if (random() % 60 == 0)
                bits.Put(0, 17); // no code begins with these
            bits.Str(p.b15 ? kM2vIntraEndOfBlock : kM2vEndOfBlock);
        }
        // Random bits behind the last block, so the windows that look ahead find something other
        // than supplied zeros, and using them by mistake would show.
        for (int k = 0; k < 3; ++k)
            bits.Put(uint32_t(random()), 16);
        const std::string what = "round " + std::to_string(round);

        Block f, n;
        f.Load(bits.bytes, p, lead);
        n.Load(bits.bytes, p, lead);
        // Any intra format other than 1 reads table B-14.
        const int32_t format = p.b15 ? 1 : int32_t(random() % 3) * 2;
        f.h->d.hp.intraVlcFormat = n.h->d.hp.intraVlcFormat = format;
        MarkAndPointAtIntBlocks(f);
        MarkAndPointAtIntBlocks(n);
        f.h->dctWork.pattern = 0xDEAD0000u;
        const int32_t gotFloat = f.Decode();
        const int32_t gotInt = DecodeInt(n);
        ASSERT_EQ(gotInt, gotFloat) << what;
        failures += gotInt != 0;
        for (int i = 0; i < 6; ++i) {
            const int16_t* ints = n.h->intCoefBlocks[i];
            const float* floats = f.h->floatCoefBlocks[i];
            const bool floatsUntouched =
                std::all_of(floats, floats + 64, [](float v) { return v == kFloatUntouched; });
            // Both pairs must leave the same blocks alone, those outside the mask and those behind
            // a failure.
            ASSERT_EQ(Untouched(ints), floatsUntouched) << what << " block " << i;
            if (!floatsUntouched) {
                for (int k = 0; k < 64; ++k) {
                    const int32_t slot = DCT_PermutedIndex(k);
                    // The float is the integer times the slot's scale, so dividing gives it back
                    // up to rounding error, which lround removes.
                    ASSERT_EQ(ints[k], int16_t(std::lround(floats[slot] / scale[slot])))
                        << what << " block " << i << " raster " << k;
                }
            }
            ASSERT_EQ(n.h->d.coefBlockLastIndex[i], int8_t(f.h->dctWork.acFlags[i])) << what << " block " << i;
            ASSERT_TRUE(Untouched(f.h->intCoefBlocks[i])) << "the float pair writes no int16 block";
        }
        uint32_t pattern = 0;
        for (int i = 0; i < 6; ++i)
            if (p.mask & (1 << i))
                pattern |= 0x80000000u >> i;
        ASSERT_EQ(f.h->dctWork.pattern, gotFloat == 0 ? pattern : 0xDEAD0000u) << what;
        const M2vDecodeState& a = f.h->d;
        const M2vDecodeState& b = n.h->d;
        ASSERT_EQ(b.bitsUsed, a.bitsUsed) << what;
        ASSERT_EQ(b.bitWord, a.bitWord) << what;
        ASSERT_EQ(b.bitNextWord, a.bitNextWord) << what;
        // The two contexts own separate copies of the data, so the pointers are compared as
        // offsets.
        ASSERT_EQ(b.bitReadPtr - n.data.get(), a.bitReadPtr - f.data.get()) << what;
        ASSERT_EQ(b.blockMask, a.blockMask) << what;
        ASSERT_EQ(b.errorCount, a.errorCount) << what;
        ASSERT_EQ(b.errorFlag, a.errorFlag) << what;
        for (int t = 0; t < 5; ++t) {
            ASSERT_EQ(b.codedBlocksOfType[t], a.codedBlocksOfType[t]) << what;
        }
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(b.dcPredictor[c], a.dcPredictor[c]) << what;
        }
    }
    // The blocks reach what they were made for.
    EXPECT_GT(failures, 500);
    EXPECT_GT(escapes, 10000);
    EXPECT_GT(extremes, 10000);
}

namespace {

// One macroblock of block 0 through the integer pair, with values worked by hand.
struct IntCase {
    const char* name;
    const char* bits;
    int32_t result;
    std::vector<std::pair<int32_t, int32_t>> coefficients; // block 0's non-zero (raster, value)
    int32_t lastIndex;                                     // block 0's result byte (on success)
    int32_t consumed;                                      // bits (on success)
    // One number serves for both, as a failure with an unknown code raises the count by 1 and sets
    // the flag to 1, while a run past 63 leaves both at 0.
    int32_t flag = 0;                                      // errorFlag and the error count's increase
    int32_t quantiser = 0, weight = 16; // quantiser 0: 1 for intra blocks, 2 for the others
    // With multiplier 1 the predictor of 15 gives an odd DC, so a block with no other odd values
    // needs no mismatch correction. The cases fill these fields by position, so their order
    // matters.
    int32_t predictor = 15, dcMult = 1, format = 0;
};

void RunIntCase(const IntCase& c, bool intra) {
    SCOPED_TRACE(c.name);
    // Format 1 alone stands for B-15. The reference gets its table from this flag and not from the
    // format number.
    Params p = Flat(intra, intra && c.format == 1);
    std::fill(std::begin(p.weights), std::end(p.weights), uint8_t(c.weight));
    p.quantiser = c.quantiser ? c.quantiser : intra ? 1 : 2;
    p.predictors[0] = c.predictor;
    p.dcMult = c.dcMult;
    Bits bits;
    bits.Str(c.bits);
    for (int k = 0; k < 4; ++k)
        bits.Put(0xA5C3u, 16); // what follows the block is not read
    Block b;
    b.Load(bits.bytes, p);
    // Load has set the format to 0 or 1. It is overwritten here so that values such as 2 and 255
    // reach the decoder.
    b.h->d.hp.intraVlcFormat = c.format;
    MarkAndPointAtIntBlocks(b);
    const M2vDecodeState before = b.h->d;
    ASSERT_EQ(DecodeInt(b), c.result);
    int16_t want[64] = {};
    for (const auto& [k, v] : c.coefficients)
        want[k] = int16_t(v);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(b.h->intCoefBlocks[0][k], want[k]) << "raster " << k;
    }
    const M2vDecodeState& d = b.h->d;
    if (c.result == 0) {
        EXPECT_EQ(d.coefBlockLastIndex[0], c.lastIndex);
        EXPECT_EQ(b.Position(), size_t(c.consumed));
    } else {
        // A failing block may have stored coefficients, which are checked above, but its result
        // byte stays unwritten and the reader goes back to where it was.
        EXPECT_EQ(d.coefBlockLastIndex[0], kResultUntouched);
        EXPECT_EQ(d.bitsUsed, before.bitsUsed);
        EXPECT_EQ(d.bitWord, before.bitWord);
        EXPECT_EQ(d.bitNextWord, before.bitNextWord);
        EXPECT_EQ(d.bitReadPtr, before.bitReadPtr);
    }
    EXPECT_EQ(d.errorFlag, c.flag);
    EXPECT_EQ(d.errorCount - before.errorCount, c.flag);
    // Expected for failing cases as well: a block is counted even when its codes turn out to be
    // bad.
    EXPECT_EQ(d.codedBlocksOfType[intra ? 1 : 2] - before.codedBlocksOfType[intra ? 1 : 2], 1);
    for (int i = 1; i < 6; ++i) {
        EXPECT_TRUE(Untouched(b.h->intCoefBlocks[i])) << i;
    }
    // And the code-at-a-time reference agrees.
    if (c.format == 0 || c.format == 1)
        Compare(bits.bytes, p, c.name);
}

} // namespace

// Examples of the sums behind the table: 3 x 255 x 112 / 32 = 2677, limited to 2047. 3 x 1 x 10 /
// 32 gives 0, an even sum, so 63 is set to 1. With 5 at raster 0 and -2047 at 63 the sum is -2042,
// so -2047 becomes -2048.
TEST_F(M2vBlocks, NonIntraIntegerBlocksWorkedByHand) {
    // Weight 16 and quantiser 2 unless a case says otherwise: level L stores 2|L| + 1.
    const IntCase cases[] = {
        {"1 with sign 0, then 10: one coefficient, not the end", "10 10", 0, {{0, 3}}, 0, 4},
        {"an odd single coefficient at raster 0 is DC-only", "0100 1 10", 0, {{0, -5}}, 0, 7},
        {"a single coefficient elsewhere is not", "011 0 10", 0, {{1, 3}}, 1, 6},
        {"an even single value: 63 becomes 1", "10 10", 0, {{0, 6}, {63, 1}}, -63, 4, 0, 4},
        {"escape run 63 first lands on 63, its even value made odd", "0000 01 111111 000000000001 10", 0,
         {{63, 7}}, 63, 26, 0, 4},
        {"after position 63 any code fails", "0000 01 111111 000000000001 110 10", -1, {{63, 3}}, 0, 0},
        {"window 259: 1, then an escape of run 62", "10 0000 01 111110 000000000010 10", 0, {{0, 3}, {63, 4}},
         -63, 28},
        {"window 259 with run 63 fails, no error counted", "10 0000 01 111111 000000000010 10", -1, {{0, 3}}, 0, 0},
        {"window 387: -1, then an escape", "11 0000 01 000000 000000000001 10", 0, {{0, -3}, {1, 3}, {63, 1}}, -63,
         28},
        {"escape level 0 first: (W x scale) >> 5", "0000 01 000000 000000000000 10", 0, {{0, 1}}, 0, 26},
        {"escape level -2048 first: -2047, never -2048", "0000 01 000000 100000000000 10", 0, {{0, -2047}}, 0,
         26},
        {"weight 255, scale 112, +1: 2677 saturates to 2047", "10 10", 0, {{0, 2047}}, 0, 4, 0, 112, 255},
        {"weight 255, scale 112, -1: -2047", "11 10", 0, {{0, -2047}}, 0, 4, 0, 112, 255},
        {"weight 1, scale 10: 30 >> 5 stores 0", "10 10", 0, {{63, 1}}, -63, 4, 0, 10, 1},
        {"-2047 on 63 with an even sum becomes -2048", "0100 0 0000 01 111110 100000000000 10", 0,
         {{0, 5}, {63, -2048}}, -63, 31},
        {"a long code first through the 17-bit table", "0000 0000 1100 0 0 10", 0, {{0, 29}}, 0, 16},
        {"twelve zero bits first", "0000 0000 0000 1000 0", -1, {}, 0, 0, 1},
        {"twelve zero bits after a coefficient", "10 0000 0000 0000 1000", -1, {{0, 3}}, 0, 0, 1},
    };
    for (const IntCase& c : cases)
        RunIntCase(c, false);

    // Windows 320 to 351 (1 0, 10, then five bits): (0, +1) and the end, in 4 bits.
    for (uint32_t w = 320; w <= 351; ++w) {
        SCOPED_TRACE(w);
        Bits bits;
        bits.Put(w, 9);
        bits.Put(0x1FFFF, 17);
        Block b;
        b.Load(bits.bytes, Flat(false));
        MarkAndPointAtIntBlocks(b);
        ASSERT_EQ(DecodeInt(b), 0);
        EXPECT_EQ(b.h->intCoefBlocks[0][0], 3);
        // The value 3 is odd, so no correction is due and the other 63 positions are 0.
        EXPECT_EQ(std::count(b.h->intCoefBlocks[0], b.h->intCoefBlocks[0] + 64, int16_t(0)), 63);
        EXPECT_EQ(b.h->d.coefBlockLastIndex[0], 0);
        EXPECT_EQ(b.Position(), 4u);
    }
}

TEST_F(M2vBlocks, NonIntraIntegerBlockLoop) {
    // Pattern 0: nothing read or written, the reader stored back as it was, result 0.
    {
        Params p = Flat(false);
        p.mask = 0;
        Bits bits;
        bits.Str("10 10 10 10");
        Block b;
        // The macroblock starts at bit 3, so a decoder that reset the reader instead of storing it
        // back would show.
        b.Load(bits.bytes, p, 3);
        MarkAndPointAtIntBlocks(b);
        const M2vDecodeState before = b.h->d;
        EXPECT_EQ(DecodeInt(b), 0);
        EXPECT_EQ(b.h->d.bitsUsed, before.bitsUsed);
        EXPECT_EQ(b.h->d.bitWord, before.bitWord);
        EXPECT_EQ(b.h->d.bitNextWord, before.bitNextWord);
        EXPECT_EQ(b.h->d.bitReadPtr, before.bitReadPtr);
        EXPECT_EQ(std::memcmp(b.h->d.codedBlocksOfType, before.codedBlocksOfType, sizeof before.codedBlocksOfType),
                  0);
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(Untouched(b.h->intCoefBlocks[i])) << i;
            EXPECT_EQ(b.h->d.coefBlockLastIndex[i], kResultUntouched) << i;
        }
    }
    // Blocks 0 and 2 coded: blocks 1, 3, 4, 5 keep everything, two blocks counted.
    {
        Params p = Flat(false);
        p.mask = 0b000101;
        Bits bits;
        // 4 bits for block 0 and 7 for block 2 give the position 11 expected below.
        bits.Str("10 10  0100 1 10");
        Block b;
        b.Load(bits.bytes, p);
        MarkAndPointAtIntBlocks(b);
        EXPECT_EQ(DecodeInt(b), 0);
        EXPECT_EQ(b.h->d.codedBlocksOfType[2], 2);
        EXPECT_EQ(b.h->intCoefBlocks[0][0], 3);
        EXPECT_EQ(b.h->intCoefBlocks[2][0], -5);
        EXPECT_EQ(b.Position(), 11u);
        for (int i : {1, 3, 4, 5}) {
            EXPECT_TRUE(Untouched(b.h->intCoefBlocks[i])) << i;
            EXPECT_EQ(b.h->d.coefBlockLastIndex[i], kResultUntouched) << i;
        }
    }
    // Twelve zero bits at the start of block 2: blocks 0 and 1 stay decoded, block 2 is cleared
    // without a result, blocks 3 to 5 are untouched, the reader is as before the call.
    {
        Params p = Flat(false);
        p.mask = 0x3f;
        Bits bits;
        bits.Str("10 10  011 0 10  0000 0000 0000 1111 1111");
        Block b;
        b.Load(bits.bytes, p);
        MarkAndPointAtIntBlocks(b);
        const M2vDecodeState before = b.h->d;
        EXPECT_EQ(DecodeInt(b), -1);
        EXPECT_EQ(b.h->d.errorFlag, 1);
        EXPECT_EQ(b.h->d.errorCount, before.errorCount + 1);
        // Blocks 0, 1 and the failing block 2 are counted, while blocks 3 to 5 are not reached.
        EXPECT_EQ(b.h->d.codedBlocksOfType[2], before.codedBlocksOfType[2] + 3);
        EXPECT_EQ(b.h->d.bitReadPtr, before.bitReadPtr);
        EXPECT_EQ(b.h->d.bitsUsed, before.bitsUsed);
        EXPECT_EQ(b.h->d.bitWord, before.bitWord);
        EXPECT_EQ(b.h->intCoefBlocks[0][0], 3);
        EXPECT_EQ(b.h->d.coefBlockLastIndex[0], 0);
        EXPECT_EQ(b.h->intCoefBlocks[1][1], 3);
        EXPECT_EQ(b.h->d.coefBlockLastIndex[1], 1);
        EXPECT_EQ(std::count(b.h->intCoefBlocks[2], b.h->intCoefBlocks[2] + 64, int16_t(0)), 64);
        EXPECT_EQ(b.h->d.coefBlockLastIndex[2], kResultUntouched);
        for (int i : {3, 4, 5}) {
            EXPECT_TRUE(Untouched(b.h->intCoefBlocks[i])) << i;
            EXPECT_EQ(b.h->d.coefBlockLastIndex[i], kResultUntouched) << i;
        }
    }
}

// Codes that run into the end of the data, the data ending its allocation: the refills give zero
// bits, which end the block at an invalid code; nothing past the data is read (ASan).
TEST_F(M2vBlocks, IntegerBlocksRunningIntoTheEndOfTheDataFailCleanly) {
    struct Case {
        bool intra;
        std::vector<uint8_t> bytes;
        std::vector<std::pair<int32_t, int32_t>> coefficients; // block 0's non-zero (raster, value)
    };
    const Case cases[] = {
        // 10 (0, +1), then 0000 10 and the zeros: 0000 100 (2, +2) at scan position 3.
        {false, {0x82}, {{0, 3}, {16, 5}}},
        {false, {0x82, 0x00, 0x00, 0x00, 0x00}, {{0, 3}, {16, 5}}},
        // An escape cut after its run of 0: level 0 from the zeros, then zeros again.
        {false, {0x04, 0x00}, {{0, 1}}},
        // DC size 0, then zeros.
        {true, {0x80}, {{0, 15}}},
        {true, {0x80, 0x00, 0x00}, {{0, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.intra ? "intra " : "non-intra ") << c.bytes.size() << " bytes");
        Params p = Flat(c.intra);
        p.quantiser = c.intra ? 1 : 2;
        p.dcMult = 1;
        p.predictors[0] = 15;
        // Six blocks are asked for, but block 0 fails, so blocks 1 to 5 must keep their marks.
        p.mask = 0x3f;
        Block b;
        b.Load(c.bytes, p);
        MarkAndPointAtIntBlocks(b);
        const M2vDecodeState before = b.h->d;
        // The zeros supplied after the data never form an end of block, so even a block whose real
        // codes were good ends in an error. What it had stored before stays and is compared below.
        EXPECT_EQ(DecodeInt(b), -1);
        EXPECT_EQ(b.h->d.errorFlag, 1);
        EXPECT_EQ(b.h->d.errorCount, before.errorCount + 1);
        EXPECT_EQ(b.h->d.bitReadPtr, before.bitReadPtr);
        EXPECT_EQ(b.h->d.bitsUsed, before.bitsUsed);
        int16_t want[64] = {};
        for (const auto& [k, v] : c.coefficients)
            want[k] = int16_t(v);
        EXPECT_EQ(std::memcmp(want, b.h->intCoefBlocks[0], sizeof want), 0);
        for (int i = 1; i < 6; ++i) {
            EXPECT_TRUE(Untouched(b.h->intCoefBlocks[i])) << i;
        }
        Compare(c.bytes, p, "end of the data");
    }
}

// Examples: DC size 3 with raw 0 is -7, and 10 - 7 = 3. An escape of run 62 with level 1 at 63
// makes the sum 15 + 1 = 16, even, so the 1 becomes 0 and 63 still counts as the last position. At
// quantiser 2 the value is 2, the sum 17 is odd and nothing changes.
TEST_F(M2vBlocks, IntraIntegerBlocksWorkedByHand) {
    // Weight 16, quantiser 1: AC level L stores L. Block 0 (luminance), predictor 15, DC
    // multiplier 1 unless a case says otherwise; 100 is DC size 0.
    const IntCase cases[] = {
        {"DC, then the end: an odd DC alone", "100 10", 0, {{0, 15}}, 0, 5},
        {"an even DC: 63 becomes 1", "100 10", 0, {{0, 128}, {63, 1}}, -63, 5, 0, 1, 16, 16, 8},
        {"DC size 1, raw 0: -1", "00 0 10", 0, {{0, 9}}, 0, 5, 0, 1, 16, 10},
        {"DC size 1, raw 1: +1", "00 1 10", 0, {{0, 11}}, 0, 5, 0, 1, 16, 10},
        {"DC size 3, raw 0: -7", "101 000 10", 0, {{0, 3}}, 0, 8, 0, 1, 16, 10},
        {"predictor 300 times 8 clamps to 2047", "100 10", 0, {{0, 2047}}, 0, 5, 0, 1, 16, 300, 8},
        {"predictor -300 times 8 clamps to -2048", "100 10", 0, {{0, -2048}, {63, 1}}, -63, 5, 0, 1, 16, -300, 8},
        {"B-15 window 101100100: three coefficients", "100 101100100 0110", 0,
         {{0, 15}, {1, -1}, {8, 1}, {16, 1}, {63, 1}}, -63, 16, 0, 1, 16, 15, 1, 1},
        {"B-14 window 011011110: two coefficients and the end", "100 011011110", 0, {{0, 15}, {8, 1}, {16, -1}},
         -16, 12},
        {"B-14 window 110000001: a code, then an escape", "100 110 0000 01 000101 111111111001 10", 0,
         {{0, 15}, {1, 1}, {10, -7}}, -10, 32},
        {"B-14 window 111000001", "100 111 0000 01 000000 011111111111 10", 0, {{0, 15}, {1, -1}, {8, 2047}}, -8,
         32},
        {"B-14 window 110000101: one code, the longer one next", "100 110 0001 01 0 10", 0,
         {{0, 15}, {1, 1}, {17, 1}}, -17, 15},
        {"seventeen zero bits, B-14", "100 0000 0000 0000 0000 0", -1, {{0, 15}}, 0, 0, 1},
        {"seventeen zero bits, B-15", "100 0000 0000 0000 0000 0", -1, {{0, 15}}, 0, 0, 1, 1, 16, 15, 1, 1},
        {"0000 0000 1100 0 has no B-15 code", "100 0000 0000 1100 0 0 0110", -1, {{0, 15}}, 0, 0, 1, 1, 16, 15, 1,
         1},
        {"0000 0000 1100 0 is (0, 14) in B-14", "100 0000 0000 1100 0 0 10", 0, {{0, 15}, {1, 14}}, -1, 19},
        {"escape run 63 from the DC fails", "100 0000 01 111111 000000000001 10", -1, {{0, 15}}, 0, 0},
        {"escape run 62 reaches 63; 1 made even", "100 0000 01 111110 000000000001 10", 0, {{0, 15}}, -63, 29},
        {"the same at quantiser 2: 2 with an odd sum", "100 0000 01 111110 000000000001 10", 0, {{0, 15}, {63, 2}},
         -63, 29, 0, 2},
        {"escape level -2048 at W x scale 16: -2047", "100 0000 01 000000 100000000000 10", 0,
         {{0, 15}, {1, -2047}, {63, 1}}, -63, 29},
        {"escape level 2047", "100 0000 01 000000 011111111111 10", 0, {{0, 15}, {1, 2047}, {63, 1}}, -63, 29},
        {"escape level 0 stores 0 and is still the last", "100 0000 01 000011 000000000000 10", 0, {{0, 15}}, -9,
         29},
        {"-2047 on 63 with an even sum: -2048", "100 0000 01 111110 100000000000 10", 0, {{0, 15}, {63, -2048}},
         -63, 29},
        {"2047 on 63 with an even sum: 2046", "100 0000 01 111110 011111111111 10", 0, {{0, 15}, {63, 2046}}, -63,
         29},
        {"intra format 2 reads B-14", "100 110 10", 0, {{0, 15}, {1, 1}, {63, 1}}, -63, 8, 0, 1, 16, 15, 1, 2},
        {"intra format 255 reads B-14", "100 0100 1 10", 0, {{0, 15}, {1, -2}}, -1, 10, 0, 1, 16, 15, 1, 255},
    };
    for (const IntCase& c : cases)
        RunIntCase(c, true);

    // A DC size code, a differential and an escape that straddle the reader's words, from
    // every bit position: DC size 11, differential 1500; escape run 0, level -1000.
    Bits tail;
    // Nine bits of size code, 11 of difference, 24 of escape (6 + 6 + 12) and 2 for the end make
    // the 46 bits checked at the bottom.
    tail.Str("1111 1111 1");
    tail.Put(1500, 11);
    WriteEscape(tail, 0, -1000);
    tail.Str(kM2vEndOfBlock);
    std::mt19937 random(28);
    // 72 starts cover more than two 32-bit words, so the refill falls at each possible place
    // inside the codes.
    for (size_t lead = 0; lead < 72; ++lead) {
        SCOPED_TRACE(lead);
        Params p = Flat(true);
        p.quantiser = 1;
        p.dcMult = 1;
        Bits bits;
        for (size_t k = 0; k < lead; ++k)
            bits.Bit(random() & 1);
        // Copied bit by bit, because the lead moves the codes off the byte boundaries of tail.
        for (size_t k = 0; k < tail.count; ++k)
            bits.Bit((tail.bytes[k / 8] >> (7 - k % 8)) & 1);
        Block b;
        b.Load(bits.bytes, p, lead);
        MarkAndPointAtIntBlocks(b);
        ASSERT_EQ(DecodeInt(b), 0);
        EXPECT_EQ(b.h->intCoefBlocks[0][0], 1500);
        EXPECT_EQ(b.h->intCoefBlocks[0][1], -1000);
        // 1500 - 1000 = 500 is even, so raster 63 becomes 1 and the result is -63.
        EXPECT_EQ(b.h->intCoefBlocks[0][63], 1) << "an even sum";
        EXPECT_EQ(b.h->d.coefBlockLastIndex[0], -63);
        EXPECT_EQ(b.h->d.dcPredictor[0], 1500);
        EXPECT_EQ(b.Position(), lead + 46);
    }
}
