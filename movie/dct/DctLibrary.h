// The video decoder's inverse-transform library: the permuted coefficient order the float block
// routines write and the transform reads, the prescale table folded into every coefficient, the
// single-precision 8x8 inverse transform of a block and of a macroblock's six blocks, the table of
// block decode routine sets, an error hook, and double-precision reference transforms.
// The tables are written by DCT_Init (and DCT_InitMacroblockRoutines) on the initialising thread
// and only read afterwards; the transforms keep no state outside their arguments.
#pragma once

#include <cstdint>

namespace Rediduduv {

// Codes of this library.
inline constexpr uint32_t kDctErrorIndexOutOfRange = 0xff040003u;

// A macroblock's blocks as the float transform receives them, one per decoder handle.
struct DctMacroblockRecord {
    uint8_t acFlags[6] = {};  // per block Y0, Y1, Y2, Y3, Cb, Cr: 0 = DC only
    uint32_t pattern = 0;     // coded blocks, bit 31 = block 0 ... bit 26 = block 5
    float* coefficients = nullptr; // six blocks of 64, permuted order, prescaled
    int16_t** outputs = nullptr;   // six pointers to 64 int16 samples each (raster)
    float* scratch = nullptr;      // 64 floats, 16-byte aligned
};

// The decoder's bit reader: the window holds the unread bits of the current word at its top
// (its low `used` bits are 0), `next` the following big-endian word, `pointer` the byte after it.
// Words are loaded only from [start, end): bytes outside read as 0.
struct DctBitReader {
    uint32_t window;
    uint32_t next;
    int32_t used;
    const uint8_t* pointer;
    const uint8_t* start;
    const uint8_t* end;
};

// A big-endian word at p, bytes outside [start, end) reading as 0.
inline uint32_t DctLoadWord(const DctBitReader& r, const uint8_t* p) {
    if (p >= r.start && p + 4 <= r.end)
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | (p + i >= r.start && p + i < r.end ? p[i] : 0u);
    return v;
}

// Skips n bits (n at most 31), refilling the next word from the data when the current one runs out.
inline void DctSkipBits(DctBitReader& r, int32_t n) {
    r.used += n;
    if (r.used < 32) {
        r.window <<= n;
        return;
    }
    r.used -= 32;
    r.window = r.used ? r.next << r.used : r.next;
    r.next = DctLoadWord(r, r.pointer);
    r.pointer += 4;
}

// The next n bits (1 to 32), the first most significant.
inline uint32_t DctPeekBits(const DctBitReader& r, int32_t n) {
    uint32_t v = r.window >> (32 - n);
    if (r.used > 32 - n)
        v |= r.next >> (64 - n - r.used);
    return v;
}

// What a block decode routine is given: the caller's fields for one block, the scratch and
// position fields it fills, and the decoder handle's fields it reads (the bit reader, the tables,
// the picture type) or sets (the damaged-macroblock flag).
struct DctBlockContext {
    int32_t run, level, sign, codeLength;
    int32_t firstPosition, lastPosition;
    void* coefficients;          // 64 float (set 1) or int16 (set 2)
    const uint8_t* matrix;       // in the set's coefficient order
    int32_t quantiserScale;
    int32_t* dcPredictor;        // intra routines
    const uint8_t* dcSizeTable;  // intra routines
    DctBitReader* reader;
    const uint32_t* coefTable8;
    const uint8_t* coefLong[6]; // byte pairs: 10, 12, 13, 14, 15, 16 bits
    const uint8_t* scanOrder;   // zig-zag index -> position
    const uint16_t* bitMask16;
    const float* scaleTable;    // set 1
    int32_t pictureType;
    int32_t* damagedFlag;
};
using DctBlockRoutine = int32_t (*)(DctBlockContext* context);

// The six block decode routines: set 1 stores prescaled floats in the permuted order, set 2
// int16 values in raster order; [0] intra 8-bit DC, [1] intra 11-bit DC, [2] non-intra. Each
// answers the last position stored, negated when it is not the first.
int32_t DCT_DecodeIntraBlockFloat(DctBlockContext* context);
int32_t DCT_DecodeIntraBlockFloatDc11(DctBlockContext* context);
int32_t DCT_DecodeNonIntraBlockFloat(DctBlockContext* context);
int32_t DCT_DecodeIntraBlock(DctBlockContext* context);
int32_t DCT_DecodeIntraBlockDc11(DctBlockContext* context);
int32_t DCT_DecodeNonIntraBlock(DctBlockContext* context);

// [0] intra, 8-bit DC precision; [1] intra, 11-bit DC precision; [2] non-intra.
struct DctRoutineSet {
    DctBlockRoutine routines[3];
};

using DctErrorCallback = void (*)(void* argument, uint32_t code);

void DCT_Init();
const char* DCT_GetVersionString();

// dst[P(i)] = s[v] s[u] for i = 8v + u, in single precision.
void DCT_FillPermutedScaleTable(float dst[64]);
void DCT_ClearWork(DctMacroblockRecord* record);

// (v mod 4) + 4u + 32 (v div 4) for i = 8v + u (truncating); reports an index whose result
// falls outside 0..255 and returns the result all the same.
int32_t DCT_PermutedIndex(int32_t i);
void DCT_PermuteScanOrder(const int8_t src[64], int8_t dst[64]);

// Inverse transform of one block: coefficients permuted and prescaled, samples rounded to
// nearest (ties to even) and saturated to int16; scratch is 64 floats, 16-byte aligned.
void DCT_IdctBlockFloat(const float coefficients[64], int16_t out[64], float scratch[64]);
// The four-lane form, which DCT_IdctBlockFloat runs where the eight-lane one cannot run.
void DctIdctBlockFloatSse(const float coefficients[64], int16_t out[64], float scratch[64]);
// The same transform one value at a time (the vector forms must give exactly its samples).
void DctIdctBlockScalar(const float coefficients[64], int16_t out[64], float scratch[64]);
// The blocks whose pattern bit is set, bit 31 first; a DC-only block is filled with its DC
// rounded half away from zero (its low 16 bits, unsaturated).
void DCT_IdctMacroblockFloat(DctMacroblockRecord* record, uint32_t pattern);
void DCT_IdctMacroblockAll(DctMacroblockRecord* record);
void DCT_IdctMacroblock(DctMacroblockRecord* record);

void DCT_SetErrorCallback(DctErrorCallback callback, void* argument);
void DCT_ReportError(uint32_t code);
uint32_t DCT_GetLastError();

// Slot 0 empty, 1 the float set, 2 the integer set. A routine not yet installed is null.
void DCT_InitMacroblockRoutines();
const DctRoutineSet* DCT_GetRoutineSet(int32_t slot);

// Double-precision references: dst = C^T src C (inverse) and C src C^T (forward), with
// C[u][x] = c(u) cos(pi/8 u (x + 1/2)); src and dst may be the same array. The block forms round
// with floor(x + 0.5) and clip to -256..255 (inverse) or -2048..2047 (forward).
void DCT_InitReferenceMatrix();
void DCT_RefInverse(const double src[64], double dst[64]);
void DCT_RefForward(const double src[64], double dst[64]);
void DCT_RefInverseBlock(const int16_t src[64], int16_t dst[64]);
void DCT_RefForwardBlock(const int16_t src[64], int16_t dst[64]);

} // namespace Rediduduv
