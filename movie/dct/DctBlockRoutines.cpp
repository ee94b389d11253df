// The six block decode routines: the intra DC with its predictor, the run/level codes with their
// escape, MPEG-1 dequantisation (made odd towards zero) and the store of each set. One body
// serves all six; the differences are template switches.
#include <cstring>

#include "movie/dct/DctLibrary.h"

namespace Rediduduv {

namespace {

inline uint32_t Peek32(const DctBitReader& r) {
    return r.used ? r.window | (r.next >> (32 - r.used)) : r.window;
}

inline uint32_t Peek16(const DctBitReader& r) {
    uint32_t v = r.window >> 16;
    if (r.used > 16)
        v |= r.next >> (48 - r.used);
    return v;
}

inline void Consume(DctBitReader& r, int32_t n) {
    DctSkipBits(r, n);
}

inline uint32_t Bit(uint32_t w, int i) {
    return (w >> (31 - i)) & 1u;
}

struct Code {
    int32_t run = 0, level = 0, sign = 0, length = 0;
    bool endOfBlock = false;
    bool escape = false;
};

// The escape 0000 01: a 6-bit run, then an 8-bit level, or 0x00/0x80 and a second byte.
inline void DecodeEscape(uint32_t w, Code* out) {
    out->escape = true;
    out->run = int32_t((w >> 20) & 63);
    const int32_t b = int8_t((w >> 12) & 0xFF);
    int32_t level = b;
    out->length = 20;
    if ((b & 0x7F) == 0) {
        const int32_t second = int32_t((w >> 4) & 0xFF);
        level = b == 0 ? second : second - 256;
        out->length = 28;
    }
    out->sign = level < 0 ? 1 : 0;
    out->level = level < 0 ? -level : level;
}

// A code that begins with 0: coefTable8, the escape, or a long table by its leading zeros.
void DecodeZeroCode(const DctBlockContext& c, uint32_t w, Code* out) {
    const uint32_t first = w >> 24;
    if (first >= 0x04) {
        const uint32_t entry = c.coefTable8[first & 0x7F];
        if ((entry & 0xFF) == 64) {
            DecodeEscape(w, out);
            return;
        }
        out->run = int32_t(entry & 0xFF);
        out->level = int32_t((entry >> 8) & 0xFF);
        out->length = int32_t(entry >> 16);
    } else {
        const uint8_t* pair;
        if (first == 1) {
            pair = c.coefLong[1] + 2 * ((w >> 20) & 15);
            out->length = 13;
        } else if (first >= 2) {
            pair = c.coefLong[0] + 2 * ((w >> 22) & 7);
            out->length = 11;
        } else if (Bit(w, 8)) {
            pair = c.coefLong[2] + 2 * ((w >> 19) & 15);
            out->length = 14;
        } else if (Bit(w, 9)) {
            pair = c.coefLong[3] + 2 * ((w >> 18) & 15);
            out->length = 15;
        } else if (Bit(w, 10)) {
            pair = c.coefLong[4] + 2 * ((w >> 17) & 15);
            out->length = 16;
        } else {
            // Twelve or more zeros read as the 16-bit codes 0000 0000 0001 xxxx.
            pair = c.coefLong[5] + 2 * ((w >> 16) & 15);
            out->length = 17;
        }
        out->run = pair[0];
        out->level = pair[1];
    }
    out->sign = int32_t(Bit(w, out->length - 1));
}

// A code of the coefficient loop (dct_coeff_next).
void DecodeNextCode(const DctBlockContext& c, uint32_t w, Code* out) {
    if (Bit(w, 0)) {
        if (!Bit(w, 1)) {
            out->endOfBlock = true;
            out->length = 2;
            return;
        }
        out->run = 0;
        out->level = 1;
        out->sign = int32_t(Bit(w, 2));
        out->length = 3;
        return;
    }
    DecodeZeroCode(c, w, out);
}

// The first eleven bits of a code decide most codes alone: end of block, or one coefficient whose
// code and sign lie within them. Everything else (escape, the longest codes) takes the general
// decode. Built from the general decode itself, so both agree.
constexpr int kFastBits = 11;
struct FirstByte {
    uint8_t kind; // 0 coefficient, 1 end of block, 2 general decode, 3 escape
    uint8_t run, level, sign, length;
};

struct FirstByteTable {
    FirstByte entries[1 << kFastBits];
};

const FirstByteTable& FirstBytes(const DctBlockContext& c) {
    static const FirstByteTable table = [&c] {
        FirstByteTable t{};
        for (uint32_t b = 0; b < (1u << kFastBits); ++b) {
            Code code;
            DecodeNextCode(c, b << (32 - kFastBits), &code);
            FirstByte& e = t.entries[b];
            if (code.endOfBlock)
                e = FirstByte{1, 0, 0, 0, 2};
            else if (!code.escape && code.length <= kFastBits)
                e = FirstByte{0, uint8_t(code.run), uint8_t(code.level), uint8_t(code.sign), uint8_t(code.length)};
            else if (code.escape)
                e = FirstByte{3, 0, 0, 0, 0};
            else
                e = FirstByte{2, 0, 0, 0, 0};
        }
        return t;
    }();
    return table;
}

template <bool Float> void Store(DctBlockContext& c, int32_t q, int32_t v) {
    if constexpr (Float)
        static_cast<float*>(c.coefficients)[q] = float(v) * c.scaleTable[q];
    else
        static_cast<int16_t*>(c.coefficients)[q] = int16_t(uint16_t(uint32_t(v) & 0xFFFFu));
}

// Dequantised with the factor (2 level + add), made odd towards zero, signed.
inline int32_t Dequantise(const DctBlockContext& c, int32_t level, int32_t add, int32_t sign, int32_t q) {
    int32_t v = ((2 * level + add) * c.quantiserScale * int32_t(c.matrix[q])) >> 4;
    if (v != 0)
        v = (v - 1) | 1;
    return sign ? -v : v;
}

int32_t Finish(DctBlockContext& c) {
    const int32_t result = c.lastPosition == c.firstPosition ? c.lastPosition : -c.lastPosition;
    c.lastPosition = result;
    return result;
}

// The reader as one 64-bit cache for the coefficient loop: the unread bits at the top, more than
// 32 of them, so a code is a shift away and a word is loaded every 32 bits.
struct BitCache {
    uint64_t bits;
    int32_t valid;
    const uint8_t* pointer;

    explicit BitCache(const DctBitReader& r)
        : bits(uint64_t(r.window) << 32 | uint64_t(r.next) << r.used), valid(64 - r.used), pointer(r.pointer) {}
    uint32_t Peek32() const { return uint32_t(bits >> 32); }
    void Consume(const DctBitReader& r, int32_t n) {
        bits <<= n;
        valid -= n;
        if (valid <= 32) {
            bits |= uint64_t(DctLoadWord(r, pointer)) << (32 - valid);
            pointer += 4;
            valid += 32;
        }
    }
    // Back into the window, next word and bits used of the handle's reader.
    void Store(DctBitReader& r) const {
        const int32_t used = 64 - valid;
        r.used = used;
        r.window = uint32_t(bits >> 32) & ~((uint32_t(1) << used) - 1u);
        r.next = uint32_t(bits >> used);
        r.pointer = pointer;
    }
};

// The coefficient loop from scan index k; add is 0 for intra blocks and 1 for non-intra ones.
// The reader lives in a local cache for the whole block (the stores to the block could otherwise
// make the compiler write it back after every coefficient) and goes back to the handle at the end.
template <bool Float> void CoefficientLoop(DctBlockContext& c, DctBitReader& reader, int32_t k, int32_t add) {
    BitCache r(reader);
    const FirstByte* fast = FirstBytes(c).entries;
    const uint8_t* const scan = c.scanOrder;
    const uint8_t* const matrix = c.matrix;
    const float* const scale = c.scaleTable;
    const int32_t qs = c.quantiserScale;
    void* const block = c.coefficients;
    int32_t last = c.lastPosition;
    int32_t run = 0, level = 0, sign = 0, length = 0;
    for (;;) {
        const uint32_t w = r.Peek32();
        const FirstByte& e = fast[w >> (32 - kFastBits)];
        bool escape = false;
        if (e.kind == 0) {
            run = e.run;
            level = e.level;
            sign = e.sign;
            length = e.length;
        } else if (e.kind == 1) {
            r.Consume(reader, 2);
            break;
        } else {
            Code code;
            if (e.kind == 3)
                DecodeEscape(w, &code);
            else
                DecodeNextCode(c, w, &code);
            run = code.run;
            level = code.level;
            sign = code.sign;
            length = code.length;
            escape = code.escape;
        }
        r.Consume(reader, length);
        k += run + 1;
        if (k > 63 || (escape && level == 0)) {
            *c.damagedFlag = 1;
            break;
        }
        const int32_t q = int8_t(scan[k]);
        last = q;
        int32_t v = ((2 * level + add) * qs * int32_t(matrix[q])) >> 4;
        if (v != 0)
            v = (v - 1) | 1;
        if (sign)
            v = -v;
        if constexpr (Float)
            static_cast<float*>(block)[q] = float(v) * scale[q];
        else
            static_cast<int16_t*>(block)[q] = int16_t(uint16_t(uint32_t(v) & 0xFFFFu));
    }
    c.run = run;
    c.level = level;
    c.sign = sign;
    c.codeLength = length;
    c.lastPosition = last;
    r.Store(reader);
}

template <bool Float, bool Wide> int32_t DecodeIntra(DctBlockContext* context) {
    DctBlockContext& c = *context;
    DctBitReader& r = *c.reader;
    int32_t differential = 0;
    if constexpr (!Wide) {
        const uint32_t w = Peek16(r);
        const uint32_t entry = c.dcSizeTable[w >> 9];
        const int32_t size = int32_t(entry >> 4), length = int32_t(entry & 15);
        if (size) {
            int32_t x = int32_t((w & c.bitMask16[length]) >> (16 - length - size));
            if (!((x >> (size - 1)) & 1))
                x = x + 1 - (1 << size);
            differential = x * 8;
        }
        Consume(r, length + size);
    } else {
        const uint32_t w = Peek32(r);
        const uint32_t entry = c.dcSizeTable[w >> 22];
        const int32_t size = int32_t(entry >> 4), length = int32_t(entry & 15);
        if (size) {
            const int32_t x = int32_t((w << length) >> (32 - size));
            differential = (x >> (size - 1)) & 1 ? x : x - ((1 << size) - 1);
        }
        Consume(r, length + size);
    }
    const int32_t p = *c.dcPredictor + differential;
    *c.dcPredictor = p;
    if constexpr (Float)
        static_cast<float*>(c.coefficients)[0] = float(p) * 0.125f;
    else
        static_cast<int16_t*>(c.coefficients)[0] = int16_t(uint16_t(uint32_t(p) & 0xFFFFu));
    c.firstPosition = c.lastPosition = 0;
    if (!Wide && c.pictureType == 4)
        return Finish(c); // D pictures: the DC alone
    CoefficientLoop<Float>(c, r, 0, 0);
    return Finish(c);
}

template <bool Float> int32_t DecodeNonIntra(DctBlockContext* context) {
    DctBlockContext& c = *context;
    DctBitReader& r = *c.reader;
    std::memset(c.coefficients, 0, Float ? 64 * sizeof(float) : 64 * sizeof(int16_t));
    const uint32_t w = Peek32(r);
    Code code;
    if (Bit(w, 0)) {
        code.run = 0;
        code.level = 1;
        code.sign = int32_t(Bit(w, 1));
        code.length = 2;
    } else if (const FirstByte& e = FirstBytes(c).entries[w >> (32 - kFastBits)]; e.kind == 0) {
        // A code beginning with 0 reads the same as in the coefficient loop.
        code.run = e.run;
        code.level = e.level;
        code.sign = e.sign;
        code.length = e.length;
    } else {
        DecodeZeroCode(c, w, &code);
    }
    Consume(r, code.length);
    c.run = code.run;
    c.level = code.level;
    c.sign = code.sign;
    c.codeLength = code.length;
    const int32_t q = int8_t(c.scanOrder[code.run]);
    c.firstPosition = c.lastPosition = q;
    Store<Float>(c, q, Dequantise(c, code.level, 1, code.sign, q));
    CoefficientLoop<Float>(c, r, code.run, 1);
    return Finish(c);
}

} // namespace

int32_t DCT_DecodeIntraBlockFloat(DctBlockContext* context) {
    return DecodeIntra<true, false>(context);
}

int32_t DCT_DecodeIntraBlockFloatDc11(DctBlockContext* context) {
    return DecodeIntra<true, true>(context);
}

int32_t DCT_DecodeNonIntraBlockFloat(DctBlockContext* context) {
    return DecodeNonIntra<true>(context);
}

int32_t DCT_DecodeIntraBlock(DctBlockContext* context) {
    return DecodeIntra<false, false>(context);
}

int32_t DCT_DecodeIntraBlockDc11(DctBlockContext* context) {
    return DecodeIntra<false, true>(context);
}

int32_t DCT_DecodeNonIntraBlock(DctBlockContext* context) {
    return DecodeNonIntra<false>(context);
}

} // namespace Rediduduv
