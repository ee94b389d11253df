// The block decoders: one template over intra and non-intra blocks and over the store (floats
// prescaled in the float transform's layout, or int16 values in raster order through the block
// pointers). The nine-bit window actions decode up to three
// codes per step; codes that begin with six 0 bits go through the 17-bit table, escapes read
// their run and level after the window.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <xmmintrin.h>

#include "movie/m2v/M2vCodeLists.h"
#include "movie/m2v/M2vContext.h"
#include "movie/m2v/M2vTables.h"
#include "movie/m2v/blocks/M2vBitReader.h"
#include "movie/m2v/blocks/M2vWindowActions.h"

namespace Rediduduv {

namespace {

M2vWindowAction g_actions[3][512];
// The float transform's scale of each raster index (the scale at its transform position), so a
// coefficient's store needs no second look-up after its position.
alignas(64) float g_rasterScale[64];
int8_t g_rasterPosition[64];

// 64 floats of 16-byte alignment to 0: sixteen stores (a string store costs more to start).
inline void ClearFloats(float* p) {
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < 64; i += 4)
        _mm_store_ps(p + i, zero);
}

struct Code {
    uint32_t bits;
    int32_t length;
    int32_t run, level; // level 0: end of block
    bool escape;
};

Code Parse(const char* s, int32_t run, int32_t level, bool escape = false) {
    Code c{0, 0, run, level, escape};
    for (; *s; ++s)
        if (*s == '0' || *s == '1') {
            c.bits = (c.bits << 1) | uint32_t(*s == '1');
            ++c.length;
        }
    return c;
}

// Codes with their sign bits, as the state reads them.
std::vector<Code> CodesOf(int32_t state) {
    std::vector<Code> out;
    auto addSigned = [&](const char* bits, int32_t run, int32_t level) {
        const Code c = Parse(bits, run, level);
        out.push_back({c.bits << 1, c.length + 1, run, level, false});
        out.push_back({(c.bits << 1) | 1u, c.length + 1, run, -level, false});
    };
    if (state == kM2vWindowFirstB14) {
        addSigned("1", 0, 1);
    } else if (state == kM2vWindowNextB14) {
        out.push_back(Parse(kM2vEndOfBlock, 0, 0));
        addSigned(kM2vRunZeroLevelOne, 0, 1);
    } else {
        out.push_back(Parse(kM2vIntraEndOfBlock, 0, 0));
        addSigned(kM2vIntraRunZeroLevelOne, 0, 1);
    }
    if (state == kM2vWindowNextB15) {
        for (const MpvCoefficientCode& c : kM2vIntraCoefficientCodes)
            addSigned(c.bits, c.run, c.level);
    } else {
        for (const MpvCoefficientCode& c : kMpvCoefficientCodes)
            addSigned(c.bits, c.run, c.level);
    }
    out.push_back(Parse(kMpvCoefficientEscape, 0, 0, true));
    return out;
}

M2vWindowAction ActionOf(uint32_t window, const std::vector<Code>& first, const std::vector<Code>& next) {
    M2vWindowAction a{};
    if ((window >> 3) == 0) {
        a.kind = M2vWindowKind::LongCode;
        return a;
    }
    a.kind = M2vWindowKind::Codes;
    int32_t pos = 0;
    const std::vector<Code>* codes = &first;
    while (pos < 9 && a.count < 3) {
        const int32_t left = 9 - pos;
        const uint32_t rest = window & ((1u << left) - 1);
        if (left >= 6 && (rest >> (left - 6)) == 0)
            break; // a long code: the next window takes it through the 17-bit table
        const Code* found = nullptr;
        for (const Code& c : *codes)
            if (c.length <= left && (rest >> (left - c.length)) == c.bits) {
                found = &c;
                break;
            }
        if (!found)
            break;
        pos += found->length;
        codes = &next;
        if (found->escape) {
            a.escape = 1;
            break;
        }
        if (found->level == 0) {
            a.end = 1;
            break;
        }
        a.run[a.count] = uint8_t(found->run);
        a.level[a.count] = int8_t(found->level);
        a.magnitude[a.count] = uint8_t(found->level < 0 ? -found->level : found->level);
        ++a.count;
    }
    a.bits = uint8_t(pos);
    return a;
}

// The picture's scan with the float transform's slot and prescale of each position, and both
// matrices' weights times the quantiser, by scan position; the scan part only after a change.
void BuildScanTables(M2vContext* h) {
    M2vScanTables& t = h->scanTables;
    const M2vDecodeState& d = h->d;
    if (t.quantiser == 0)
        for (int32_t n = 0; n < 64; ++n) {
            t.position[n] = g_rasterPosition[d.scanTable[n]];
            t.scale[n] = g_rasterScale[d.scanTable[n]];
        }
    const int32_t q = int32_t(int8_t(d.quantiserScale)); // at most 255 x 128 in magnitude
    for (int32_t n = 0; n < 64; ++n) {
        t.weights[0][n] = int16_t(int32_t(d.nonIntraQuantMatrix[d.scanTable[n]]) * q);
        t.weights[1][n] = int16_t(int32_t(d.intraQuantMatrix[d.scanTable[n]]) * q);
    }
    t.quantiser = int32_t(d.quantiserScale) + 1;
}

// Where a coefficient goes and how it is reconstructed: prescaled floats in the float
// transform's layout, or int16 values in raster order for the integer transform. Coefficients
// are kept by scan position; the raster index is looked up once, for the block's last one.
template <bool Intra, bool Float> struct BlockState {
    float* floats;
    int16_t* ints;
    const M2vScanTables* t;
    const uint8_t* scan;
    const int16_t* weights; // by scan position, times the quantiser
    int32_t n;              // scan position of the last coefficient (-1 before any)
    int32_t count;          // coefficients stored
    int32_t lastValue, sum;

    void Put(int32_t at, int32_t v) {
        if constexpr (Float) {
            floats[t->position[at]] = float(v) * t->scale[at];
        } else {
            ints[scan[at]] = int16_t(v);
        }
    }
    void PutRaster(int32_t k, int32_t v) {
        if constexpr (Float) {
            floats[g_rasterPosition[k]] = float(v) * g_rasterScale[k];
        } else {
            ints[k] = int16_t(v);
        }
    }
    // false when the run goes past position 63.
    bool Apply(int32_t run, int32_t level) { return Apply(run, level < 0 ? -level : level, level); }
    bool Apply(int32_t run, int32_t magnitude, int32_t level) {
        n += run + 1;
        if (n > 63)
            return false;
        int32_t m;
        if constexpr (Intra)
            m = (int32_t(weights[n]) * magnitude) >> 4;
        else
            m = ((2 * magnitude + 1) * int32_t(weights[n])) >> 5;
        m = std::min(m, 2047);
        const int32_t v = level < 0 ? -m : m;
        sum += v;
        ++count;
        lastValue = v;
        Put(n, v);
        return true;
    }
    // Answers the block's descriptor: the raster index of its last coefficient, negated when
    // that is not its only one.
    int32_t MismatchControl() {
        int32_t last = scan[n];
        if (!(sum & 1)) {
            if (last != 63) {
                last = 63;
                lastValue = 1;
                ++count;
            } else {
                lastValue += (lastValue & 1) ? -1 : 1;
            }
            PutRaster(63, lastValue);
        }
        return count == 1 ? last : -last;
    }
};

constexpr int32_t kComponent[6] = {0, 0, 0, 0, 1, 2};

template <bool Intra, bool Float> int32_t DecodeBlocks(M2vContext* h) {
    M2vDecodeState& d = h->d;
    M2vBitCache r(M2vBitReader::From(d));
    const M2vVlcTables& tables = M2V_GetVlcTables();
    const bool b15 = Intra && d.hp.intraVlcFormat == 1;
    const M2vCoefficientEntry* lookup = b15 ? tables.dctCoefLookupB15 : tables.dctCoefLookupB14;
    const M2vWindowAction* nextActions = g_actions[b15 ? kM2vWindowNextB15 : kM2vWindowNextB14];
    const M2vWindowAction* firstActions = Intra ? nextActions : g_actions[kM2vWindowFirstB14];
    const int32_t type = std::clamp(d.hp.pictureCodingType, 0, 4);
    if (h->scanTables.quantiser != int32_t(d.quantiserScale) + 1)
        BuildScanTables(h);
    uint32_t pattern = 0;
    for (int32_t i = 0; i < 6; ++i) {
        if (!(d.blockMask & (1 << i)))
            continue;
        ++d.codedBlocksOfType[type];
        pattern |= 0x80000000u >> i;
        float* floats = h->floatCoefBlocks[i];
        int16_t* ints = h->coefBlockPtrs[i];
        if constexpr (Float)
            ClearFloats(floats);
        else
            std::memset(ints, 0, 64 * sizeof(int16_t));
        BlockState<Intra, Float> b{floats, ints, &h->scanTables, d.scanTable, h->scanTables.weights[Intra ? 1 : 0],
                                   -1, 0, 0, 0};
        if constexpr (Intra) {
            const int32_t cc = kComponent[i];
            const M2vShortEntry e = cc == 0 ? tables.dcSizeLuma[r.Peek(9)] : tables.dcSizeChroma[r.Peek(10)];
            if (e.value == kM2vValueInvalid) {
                ++d.errorCount;
                return -1;
            }
            r.Skip(e.length);
            const int32_t size = e.value;
            int32_t diff = 0;
            if (size > 0) {
                const int32_t bits = int32_t(r.Read(size));
                const int32_t half = 1 << (size - 1);
                diff = bits >= half ? bits : bits + 1 - 2 * half;
            }
            d.dcPredictor[cc] += diff;
            const int32_t v = std::clamp(d.intraDcMult * d.dcPredictor[cc], -2048, 2047);
            b.n = 0;
            b.count = 1;
            b.lastValue = b.sum = v;
            b.PutRaster(0, v);
        }
        // The window after this one is looked up before this one's codes are applied, so the
        // chain from window to window does not wait on the branches over the code count.
        const M2vWindowAction* a = &firstActions[r.Peek(9)];
        for (;;) {
            if (a->kind == M2vWindowKind::LongCode) {
                const M2vCoefficientEntry& e = lookup[r.Peek(17)];
                if (e.level == kM2vCoefficientInvalidLevel) {
                    d.errorFlag = 1;
                    ++d.errorCount;
                    return -1;
                }
                a = &nextActions[r.SkipPeek9(e.length)];
                if (!b.Apply(e.run, e.level))
                    return -1;
                continue;
            }
            const M2vWindowAction& w = *a;
            int32_t escapeRun = 0, escapeLevel = 0;
            if (w.escape) {
                r.Skip(w.bits);
                escapeRun = int32_t(r.Read(6));
                const int32_t raw = int32_t(r.Read(12));
                escapeLevel = raw >= 2048 ? raw - 4096 : raw;
                a = &nextActions[r.Peek(9)];
            } else {
                a = &nextActions[r.SkipPeek9(w.bits)];
            }
            for (int32_t j = 0; j < w.count; ++j)
                if (!b.Apply(w.run[j], w.magnitude[j], w.level[j]))
                    return -1;
            if (w.escape && !b.Apply(escapeRun, escapeLevel))
                return -1;
            if (w.end)
                break;
        }
        const int8_t result = int8_t(b.MismatchControl());
        if constexpr (Float)
            h->dctWork.acFlags[i] = uint8_t(result);
        else
            d.coefBlockLastIndex[i] = result;
    }
    if constexpr (Float)
        h->dctWork.pattern = pattern;
    r.StoreTo(d);
    return 0;
}

} // namespace

bool operator==(const M2vWindowAction& a, const M2vWindowAction& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const M2vWindowAction* M2V_GetWindowActions(int32_t state) {
    return g_actions[state];
}

void M2V_BuildWindowActions() {
    for (int32_t k = 0; k < 64; ++k) {
        g_rasterPosition[k] = M2V_GetDctPositionTable()[k];
        g_rasterScale[k] = M2V_GetDctScaleTable()[g_rasterPosition[k]];
    }
    const std::vector<Code> first = CodesOf(kM2vWindowFirstB14), next14 = CodesOf(kM2vWindowNextB14),
                            next15 = CodesOf(kM2vWindowNextB15);
    for (uint32_t w = 0; w < 512; ++w) {
        g_actions[kM2vWindowFirstB14][w] = ActionOf(w, first, next14);
        g_actions[kM2vWindowNextB14][w] = ActionOf(w, next14, next14);
        g_actions[kM2vWindowNextB15][w] = ActionOf(w, next15, next15);
    }
}

int32_t M2V_DecodeIntraBlocksFloat(M2vContext* h) {
    return DecodeBlocks<true, true>(h);
}

int32_t M2V_DecodeInterBlocksFloat(M2vContext* h) {
    return DecodeBlocks<false, true>(h);
}

int32_t M2V_DecodeIntraBlocksInt(M2vContext* h) {
    return DecodeBlocks<true, false>(h);
}

int32_t M2V_DecodeInterBlocksInt(M2vContext* h) {
    return DecodeBlocks<false, false>(h);
}

} // namespace Rediduduv
