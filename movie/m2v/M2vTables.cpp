// Building the plug-in's tables from the code lists: a code of length L fills the 2^(N-L)
// entries its bits begin; entries no code covers keep the table's invalid value.
#include "movie/m2v/M2vTables.h"

#include <atomic>
#include <cstring>

#include "movie/dct/DctLibrary.h"
#include "movie/m2v/M2vCodeLists.h"
#include "movie/mpv/MpvDecoder.h"

namespace Rediduduv {

namespace {

// Holds zeros until M2V_InitVlcTables has run. A zero entry is not one of the invalid values, so
// look-ups before then would not be recognised as failures.
M2vVlcTables g_tables;
// Set only after all the code tables are filled.
std::atomic<bool> g_built{false};
uint8_t g_scans[2][64];
alignas(16) float g_scale[64];
int8_t g_positions[64];

// A code as a right-aligned number with its length. The length is needed because leading zeros
// don't show in the number: "0001 1" is code 3 of length 5.
struct Parsed {
    uint32_t code = 0;
    int32_t length = 0;
};

constexpr Parsed Parse(const char* bits) {
    Parsed p;
    for (const char* c = bits; *c; ++c) {
        if (*c == ' ')
            continue;
        p.code = (p.code << 1) | uint32_t(*c == '1');
        ++p.length;
    }
    return p;
}

// Length 0 marks an entry that no code has claimed.
template <size_t N> void Clear(M2vShortEntry (&table)[N], int8_t invalid) {
    for (M2vShortEntry& e : table)
        e = {0, invalid};
}

// Fills the entries of one code (code of length bits, index width n).
template <size_t N> void Put(M2vShortEntry (&table)[N], int32_t n, uint32_t code, int32_t length, int32_t value) {
    // The free low bits run through all their values. With n = 6, code 011 of length 3 starts at 3
    // << 3 = 24 and fills 8 entries, 24 to 31. The length must not exceed n.
    const uint32_t first = code << (n - length), count = 1u << (n - length);
    for (uint32_t i = 0; i < count; ++i)
        table[first + i] = {uint8_t(length), int8_t(value)};
}

// Clears the table and then enters the whole list, so codes added by hand have to come after this
// call. A null map stores the list's values as they are.
template <size_t N, class List>
void Fill(M2vShortEntry (&table)[N], int32_t n, int8_t invalid, const List& list, int32_t (*map)(int32_t)) {
    Clear(table, invalid);
    for (const auto& c : list) {
        const Parsed p = Parse(c.bits);
        Put(table, n, p.code, p.length, map ? map(c.value) : c.value);
    }
}

int32_t MapMpvFlags(int32_t f) {
    return M2vFlagsOfMpv(f);
}

// The same fill with 17-bit indexes: a two-bit code 10 starts at 2 << 15 = 65536 and takes 32768
// entries. The caller includes the sign bit in code and length.
void PutCoefficient(M2vCoefficientEntry* table, uint32_t code, int32_t length, int32_t run, int32_t level) {
    const uint32_t count = 1u << (kM2vCoefficientBits - length), first = code << (kM2vCoefficientBits - length);
    for (uint32_t i = 0; i < count; ++i)
        table[first + i] = {uint8_t(length), uint8_t(run), int8_t(level), 0};
}

// A run/level code with its sign bit: the positive half, then the negated half.
void PutSigned(M2vCoefficientEntry* table, const char* bits, int32_t run, int32_t level) {
    // Code 011 becomes 0110 for the positive level and 0111 for the negative, so one look-up
    // yields the sign as well.
    const Parsed p = Parse(bits);
    PutCoefficient(table, p.code << 1, p.length + 1, run, level);
    PutCoefficient(table, (p.code << 1) | 1u, p.length + 1, run, -level);
}

// The escape: six bits, then the run in the next six, stored already decoded (length stays 6).
void PutEscape(M2vCoefficientEntry* table) {
    // Escape and run take 12 of the 17 index bits, so each run fills 32 entries. Since the stored
    // length covers the escape alone, a decoder has to step over the six run bits itself.
    const Parsed p = Parse(kMpvCoefficientEscape);
    for (uint32_t run = 0; run < 64; ++run) {
        const uint32_t first = ((p.code << 6) | run) << (kM2vCoefficientBits - 12);
        for (uint32_t i = 0; i < (1u << (kM2vCoefficientBits - 12)); ++i)
            table[first + i] = {uint8_t(p.length), uint8_t(run), kM2vCoefficientEscapeLevel, 0};
    }
}

// The initial level -128 differs from the escape's -127 and from the end of block's 0, so a
// decoder can tell all three cases apart by level.
void ClearCoefficients(M2vCoefficientEntry* table) {
    for (uint32_t i = 0; i < (1u << kM2vCoefficientBits); ++i)
        table[i] = {0, kM2vCoefficientInvalidRun, kM2vCoefficientInvalidLevel, 0};
}

} // namespace

// Doesn't build anything: M2V_InitVlcTables has to have run before the tables are used.
const M2vVlcTables& M2V_GetVlcTables() {
    return g_tables;
}

void M2V_BuildAddressIncrementTable(M2vVlcTables* t) {
    Fill(t->addressIncrement, kM2vAddressIncrementBits, kM2vAddressInvalid, kMpvAddressIncrementCodes, nullptr);
}

// The I, P and B lists are shared with the MPEG-1 decoder and carry its flag layout, so they pass
// through MapMpvFlags. The other lists already hold the flags as the macroblock decoder tests
// them.
void M2V_BuildMacroblockTypeTables(M2vVlcTables* t) {
    Fill(t->typeI, kM2vTypeIBits, kM2vTypeInvalid, kMpvMacroblockTypeI, MapMpvFlags);
    Fill(t->typeP, kM2vTypePBits, kM2vTypeInvalid, kMpvMacroblockTypeP, MapMpvFlags);
    Fill(t->typeB, kM2vTypeBBits, kM2vTypeInvalid, kMpvMacroblockTypeB, MapMpvFlags);
    Fill(t->typeD, kM2vTypeDBits, kM2vTypeInvalid, kM2vMacroblockTypeD, nullptr);
    Fill(t->typeSpatialI, kM2vTypeSpatialIBits, kM2vTypeInvalid, kM2vMacroblockTypeSpatialI, nullptr);
    Fill(t->typeSpatialP, kM2vTypeSpatialPBits, kM2vTypeInvalid, kM2vMacroblockTypeSpatialP, nullptr);
    Fill(t->typeSpatialB, kM2vTypeSpatialBBits, kM2vTypeInvalid, kM2vMacroblockTypeSpatialB, nullptr);
    Fill(t->typeSnr, kM2vTypeSnrBits, kM2vTypeInvalid, kM2vMacroblockTypeSnr, nullptr);
}

void M2V_BuildMotionTables(M2vVlcTables* t) {
    // The sign bit belongs to the code here: 0 positive, 1 negative; the code of 0 has none.
    Clear(t->motionCode, kM2vValueInvalid);
    for (const MpvCode& c : kMpvMotionCodes) {
        const Parsed p = Parse(c.bits);
        if (c.value == 0) {
            Put(t->motionCode, kM2vMotionCodeBits, p.code, p.length, 0);
            continue;
        }
        // A code 01 for value 1 becomes 010 for 1 and 011 for -1.
        Put(t->motionCode, kM2vMotionCodeBits, p.code << 1, p.length + 1, c.value);
        Put(t->motionCode, kM2vMotionCodeBits, (p.code << 1) | 1u, p.length + 1, -c.value);
    }
    Fill(t->dmvector, kM2vDmvectorBits, kM2vValueInvalid, kM2vDmvectorCodes, nullptr);
}

void M2V_BuildCodedBlockPatternTable(M2vVlcTables* t) {
    Fill(t->codedBlockPattern, kM2vCodedBlockPatternBits, kM2vValueInvalid, kMpvCodedBlockPatternCodes, nullptr);
    // The pattern 0 has a code of its own outside the shared list. It goes in after Fill, which
    // would otherwise clear it.
    const Parsed zero = Parse(kM2vCodedBlockPatternZero.bits);
    Put(t->codedBlockPattern, kM2vCodedBlockPatternBits, zero.code, zero.length, kM2vCodedBlockPatternZero.value);
}

void M2V_BuildDcSizeTables(M2vVlcTables* t) {
    Fill(t->dcSizeLuma, kM2vDcSizeLumaBits, kM2vValueInvalid, kMpvDcSizeLuma, nullptr);
    Fill(t->dcSizeChroma, kM2vDcSizeChromaBits, kM2vValueInvalid, kMpvDcSizeChroma, nullptr);
}

void M2V_BuildCoefficientTables(M2vVlcTables* t) {
    M2vCoefficientEntry* b14 = t->dctCoefLookupB14;
    ClearCoefficients(b14);
    // The end of block has no sign bit, so it is entered directly, with run 0 and level 0.
    const Parsed eob14 = Parse(kM2vEndOfBlock);
    PutCoefficient(b14, eob14.code, eob14.length, 0, 0);
    // This is the form used after a block's first coefficient; the first one's shorter code for
    // the same pair would collide with the end of block.
    PutSigned(b14, kM2vRunZeroLevelOne, 0, 1);
    for (const MpvCoefficientCode& c : kMpvCoefficientCodes)
        PutSigned(b14, c.bits, c.run, c.level);
    PutEscape(b14);

    // Laid out exactly like the first table, with the same escape, so a decoder can work with
    // either through one pointer type.
    M2vCoefficientEntry* b15 = t->dctCoefLookupB15;
    ClearCoefficients(b15);
    const Parsed eob15 = Parse(kM2vIntraEndOfBlock);
    PutCoefficient(b15, eob15.code, eob15.length, 0, 0);
    PutSigned(b15, kM2vIntraRunZeroLevelOne, 0, 1);
    for (const MpvCoefficientCode& c : kM2vIntraCoefficientCodes)
        PutSigned(b15, c.bits, c.run, c.level);
    PutEscape(b15);
}

void M2V_InitVlcTables() {
    if (g_built.load(std::memory_order_acquire))
        return;
    M2V_BuildAddressIncrementTable(&g_tables);
    M2V_BuildMacroblockTypeTables(&g_tables);
    M2V_BuildMotionTables(&g_tables);
    M2V_BuildCodedBlockPatternTable(&g_tables);
    M2V_BuildDcSizeTables(&g_tables);
    M2V_BuildCoefficientTables(&g_tables);
    // The release store pairs with the acquire load above: a thread that sees true also sees the
    // finished tables.
    g_built.store(true, std::memory_order_release);
}

const uint8_t (&M2V_GetScanTables())[2][64] {
    return g_scans;
}

// Inverts the matrices, which give the scan position of each raster index. Raster index 8 is third
// in the zigzag, so entry 2 of the first table becomes 8.
void M2V_BuildInverseScanTables() {
    for (int i = 0; i < 64; ++i) {
        g_scans[0][kM2vZigzagScanMatrix[i]] = uint8_t(i);
        g_scans[1][kM2vAlternateScanMatrix[i]] = uint8_t(i);
    }
}

int32_t M2V_QuantiserScale(int32_t qScaleType, int32_t code) {
    // Keeps the index inside the 32-entry table for any input. The linear scale is twice the code,
    // so code 10 gives 20.
    code &= 31;
    return qScaleType ? kM2vNonLinearQuantiserScale[code] : code * 2;
}

const float* M2V_GetDctScaleTable() {
    return g_scale;
}

const int8_t* M2V_GetDctPositionTable() {
    return g_positions;
}

// Has to run before the scale and position tables are read; until then both hold zeros.
void M2V_InitDctTables() {
    MPV_PrepareSse2Idct();
    DCT_Init();
    DCT_FillPermutedScaleTable(g_scale);
    // Permuting the identity order records where each raster index ends up, which is the position
    // table itself.
    int8_t natural[64];
    for (int i = 0; i < 64; ++i)
        natural[i] = int8_t(i);
    DCT_PermuteScanOrder(natural, g_positions);
}

void M2V_InitIdctTables() {
    M2V_InitDctTables();
}

} // namespace Rediduduv
