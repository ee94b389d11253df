// Building the code tables from the code lists: each index is decoded by finding the code its
// bits begin with; the address/type tables take the macroblock type along where it fits.
#include "movie/mpv/MpvTables.h"

#include <cstddef>
#include <cstring>

#include "movie/dct/DctLibrary.h"
#include "movie/mpv/MpvCodeLists.h"

namespace Rediduduv {

namespace {

// Builds the video decoder's lookup tables by finding, for each index, the written code that its
// bits begin with. Most entries pack a value with its code length, so that one peek gives both.
// Storage owns the built tables and g_tables the pointers handed to readers: MPV_InitVlcTables
// builds, points g_tables at Storage, then turns some pointers to copies in the caller's area.
// MPV_InitDecodeTables separately fills the scan orders, default matrices and bit masks, which
// live partly in the caller's record.
struct Storage {
    uint16_t mbaTypeIShort[64], mbaTypeILong[256];
    uint16_t mbaTypePShort[32], mbaTypePLong[128];
    uint16_t mbaTypeBShort[32], mbaTypeBLong[128];
    uint16_t mbTypeP[32], mbTypeB[64];
    uint16_t motionCodeShort[32], motionCodeLong[128];
    uint16_t cbpTable[512];
    uint8_t dcSizeLuma7[128], dcSizeChroma7[128], dcSizeLuma10[1024], dcSizeChroma10[1024];
    uint32_t coefTable8[128];
    uint8_t coefLong10[8][2], coefLong12[16][2], coefLong13[16][2], coefLong14[16][2], coefLong15[16][2],
        coefLong16[16][2];
    uint8_t defaultIntraMatrix[2][64]; // [0] permuted order, [1] raster
};

Storage g_storage;
// Its pointers are null until the two initialisation calls have run.
MpvVlcTables g_tables;

// A code written as '0'/'1' characters (spaces ignored): its value and length.
struct Parsed {
    uint32_t code = 0;
    int32_t length = 0;
};

// Leading zeros show only in the length: "0000 01" gives code 1 and length 6, so the two must be
// compared together.
Parsed Parse(const char* bits) {
    Parsed p;
    for (const char* c = bits; *c; ++c) {
        if (*c == ' ')
            continue;
        p.code = (p.code << 1) | uint32_t(*c == '1');
        ++p.length;
    }
    return p;
}

// Whether a code of the list begins the available bits (the first of avail bits most
// significant); the first such code, or false.
template <class List> bool Find(const List& list, uint32_t bits, int32_t avail, int32_t* value, int32_t* length) {
    for (const auto& entry : list) {
        const Parsed p = Parse(entry.bits);
        // Codes longer than the available bits are passed over, which also keeps the shift from
        // going negative. With avail 5, the bits 01011 shifted right by 2 give 010 and match that
        // three-bit code.
        if (p.length <= avail && (bits >> (avail - p.length)) == p.code) {
            *value = entry.value;
            *length = p.length;
            return true;
        }
    }
    return false;
}

// Position 0 is the most significant of the avail bits; position must stay below avail.
uint32_t BitAt(uint32_t bits, int32_t avail, int32_t position) {
    return (bits >> (avail - 1 - position)) & 1u;
}

// Packs the length into bits 0-3, the address increment into bits 4-9 and the type flags from bit
// 10. For kinds P and B, bit 15 says that the type was decoded too and that the length covers both
// codes.
uint16_t AddressTypeEntry(char kind, uint32_t bits, int32_t avail) {
    int32_t increment = 0, length = 0;
    if (!Find(kMpvAddressIncrementCodes, bits, avail, &increment, &length))
        return kMpvAddressInvalid;
    // From 34 up the values are marks, not increments, and no type is joined to them: 34 with
    // length 11 gives 0x22B, the stuffing entry.
    if (increment >= 34)
        return uint16_t((increment << 4) | length);
    if (kind == 'I') {
        // A 1 is intra; a 0 is taken as the code 01 (intra with quant) unseen.
        const bool one = BitAt(bits, avail, length) != 0;
        const int32_t flags = one ? kMpvIntra : (kMpvIntra | kMpvQuant);
        return uint16_t((length + (one ? 1 : 2)) | (increment << 4) | (flags << 10));
    }
    // Only the bits after the address code may be matched against the type codes.
    const int32_t rest = avail - length;
    const uint32_t restBits = bits & ((1u << rest) - 1u);
    int32_t flags = 0, typeLength = 0;
    const bool found = kind == 'P' ? Find(kMpvMacroblockTypeP, restBits, rest, &flags, &typeLength)
                                   : Find(kMpvMacroblockTypeB, restBits, rest, &flags, &typeLength);
    // The type code does not fit in the peeked bits. The entry then covers the address alone and
    // leaves bit 15 clear, so the type has to be looked up separately.
    if (!found)
        return uint16_t(length | (increment << 4));
    return uint16_t((length + typeLength) | (increment << 4) | (flags << 10) | 0x8000);
}

void BuildAddressTypeTable(char kind, uint16_t* shortPart, int32_t shortBits, uint16_t* longPart, int32_t longBits) {
    for (uint32_t i = 0; i < (1u << shortBits); ++i)
        shortPart[i] = AddressTypeEntry(kind, i, shortBits);
    for (uint32_t i = 0; i < (1u << longBits); ++i)
        longPart[i] = AddressTypeEntry(kind, i, 4 + longBits); // four zero bits in front
}

// Entries hold the code length in the low byte and the flags from bit 8. In the B table, an index
// that no code begins gets the invalid mark.
void BuildMacroblockTypeTables() {
    for (uint32_t i = 0; i < 32; ++i) {
        int32_t flags = 0, length = 0;
        if (Find(kMpvMacroblockTypeP, i, 5, &flags, &length))
            g_storage.mbTypeP[i] = uint16_t(length | (flags << 8));
        else // 00000: the six-bit 000001 (intra with quant), whatever the sixth bit
            g_storage.mbTypeP[i] = uint16_t(6 | ((kMpvIntra | kMpvQuant) << 8));
    }
    for (uint32_t i = 0; i < 64; ++i) {
        int32_t flags = 0, length = 0;
        g_storage.mbTypeB[i] =
            Find(kMpvMacroblockTypeB, i, 6, &flags, &length) ? uint16_t(length | (flags << 8)) : kMpvTypeBInvalid;
    }
}

// The low byte is the signed value, the high byte the length with the sign bit counted. Magnitude
// 3 with a four-bit code and sign bit 1 gives FD and 5, so 0x05FD.
uint16_t MotionEntry(uint32_t bits, int32_t avail) {
    int32_t magnitude = 0, length = 0;
    if (!Find(kMpvMotionCodes, bits, avail, &magnitude, &length))
        return kMpvMotionInvalid;
    // Zero has a one-bit code and no sign bit after it.
    if (magnitude == 0)
        return uint16_t(1 << 8);
    // The sign would lie beyond the peeked bits, so the value cannot be settled from this index.
    if (length + 1 > avail)
        return kMpvMotionInvalid;
    const int32_t value = BitAt(bits, avail, length) ? -magnitude : magnitude;
    return uint16_t(uint8_t(int8_t(value)) | ((length + 1) << 8));
}

void BuildMotionCodeTables() {
    for (uint32_t i = 0; i < 32; ++i)
        g_storage.motionCodeShort[i] = MotionEntry(i, 5);
    // Eleven bits are the four zeros that lead to the long table plus its seven index bits.
    for (uint32_t i = 0; i < 128; ++i)
        g_storage.motionCodeLong[i] = MotionEntry(i, 11);
}

// The length sits in the low bits and the six-bit pattern in bits 8-13. Pattern bits 1 and 0 are
// repeated in bits 15 and 14, just above it. Pattern 1 with a five-bit code gives 0x4105.
void BuildCodedBlockPatternTable() {
    for (uint32_t i = 0; i < 512; ++i) {
        int32_t pattern = 0, length = 0;
        if (!Find(kMpvCodedBlockPatternCodes, i, 9, &pattern, &length)) {
            // Length 0 marks an index that no code begins.
            g_storage.cbpTable[i] = 0;
            continue;
        }
        g_storage.cbpTable[i] = uint16_t(length | (pattern << 8) | ((pattern & 2) ? 0x8000 : 0) |
                                         ((pattern & 1) ? 0x4000 : 0));
    }
}

// An entry holds the size in its high four bits and the code length in the low four: size 3 with a
// three-bit code is 0x33. Only the first count codes of the list take part, and allOnes stays at
// each index that none of them begins.
template <size_t N>
void BuildDcSizeTable(const MpvCode (&codes)[N], int32_t count, int32_t bits, uint8_t* table, uint8_t allOnes) {
    for (uint32_t i = 0; i < (1u << bits); ++i) {
        table[i] = allOnes;
        for (int32_t k = 0; k < count; ++k) {
            const Parsed p = Parse(codes[k].bits);
            if (p.length <= bits && (i >> (bits - p.length)) == p.code) {
                table[i] = uint8_t((codes[k].value << 4) | p.length);
                break;
            }
        }
    }
}

void BuildDcSizeTables() {
    // Seven 1 bits are no code of the 8-bit precision's lists: size 8, length 7 (luminance) or
    // 8 (chrominance, whose size 8 code is 1111 1110 and cannot be seen in seven bits).
    BuildDcSizeTable(kMpvDcSizeLuma, kMpvDcSizeCodesOfMpeg1, 7, g_storage.dcSizeLuma7, uint8_t((8 << 4) | 7));
    BuildDcSizeTable(kMpvDcSizeChroma, kMpvDcSizeCodesOfMpeg1, 7, g_storage.dcSizeChroma7, uint8_t((8 << 4) | 8));
    // These tables use twelve codes and ten bits; the fallback 0 would mean size 0 with length 0.
    BuildDcSizeTable(kMpvDcSizeLuma, 12, 10, g_storage.dcSizeLuma10, 0);
    BuildDcSizeTable(kMpvDcSizeChroma, 12, 10, g_storage.dcSizeChroma10, 0);
}

// Like Find, but answers the list entry itself, since a coefficient carries two values, run and
// level.
bool FindCoefficient(uint32_t bits, int32_t avail, const MpvCoefficientCode** found) {
    for (const MpvCoefficientCode& c : kMpvCoefficientCodes) {
        const Parsed p = Parse(c.bits);
        if (p.length <= avail && (bits >> (avail - p.length)) == p.code) {
            *found = &c;
            return true;
        }
    }
    return false;
}

// Each long table serves one code length, which is why its pairs hold no length. With prefix 1 in
// seven bits and three index bits, i = 5 stands for the ten bits 0000001101.
void BuildLongTable(uint8_t (*table)[2], int32_t entries, uint32_t prefix, int32_t prefixBits, int32_t indexBits) {
    for (int32_t i = 0; i < entries; ++i) {
        const MpvCoefficientCode* c = nullptr;
        const int32_t avail = prefixBits + indexBits;
        // A shorter code could also begin these bits, but the pair could not tell its length, so
        // only codes of exactly avail bits are entered; other indices get run 0 and level 0.
        if (FindCoefficient((prefix << indexBits) | uint32_t(i), avail, &c) && Parse(c->bits).length == avail) {
            table[i][0] = c->run;
            table[i][1] = c->level;
        } else {
            table[i][0] = table[i][1] = 0;
        }
    }
}

// Run is in bits 0-7, level in bits 8-15 and the length from bit 16, with one added for the sign
// bit that follows the code. Run 1, level 1 with a three-bit code gives 0x40101. Since i stays
// below 128, codes that begin with 1 are not covered.
void BuildCoefficientTable() {
    const Parsed escape = Parse(kMpvCoefficientEscape);
    for (uint32_t i = 0; i < 128; ++i) {
        const uint32_t bits = i; // eight bits with the leading 0
        const MpvCoefficientCode* c = nullptr;
        if ((bits >> (8 - escape.length)) == escape.code)
            g_storage.coefTable8[i] = kMpvCoefficientEscapeEntry;
        else if (FindCoefficient(bits, 8, &c))
            g_storage.coefTable8[i] = uint32_t(c->run) | (uint32_t(c->level) << 8) |
                                      (uint32_t(Parse(c->bits).length + 1) << 16);
        else
            g_storage.coefTable8[i] = 0; // 0000 00: a long code
    }
    BuildLongTable(g_storage.coefLong10, 8, 0x01, 7, 3);  // 0000 001
    BuildLongTable(g_storage.coefLong12, 16, 0x01, 8, 4); // 0000 0001
    BuildLongTable(g_storage.coefLong13, 16, 0x01, 9, 4); // 0000 0000 1
    BuildLongTable(g_storage.coefLong14, 16, 0x01, 10, 4);
    BuildLongTable(g_storage.coefLong15, 16, 0x01, 11, 4);
    BuildLongTable(g_storage.coefLong16, 16, 0x01, 12, 4);
}

void PointVlcTables() {
    Storage& s = g_storage;
    MpvVlcTables& t = g_tables;
    t.mbaTypeIShort = s.mbaTypeIShort;
    t.mbaTypeILong = s.mbaTypeILong;
    t.mbaTypePShort = s.mbaTypePShort;
    t.mbaTypePLong = s.mbaTypePLong;
    t.mbaTypeBShort = s.mbaTypeBShort;
    t.mbaTypeBLong = s.mbaTypeBLong;
    t.mbTypeP = s.mbTypeP;
    t.mbTypeB = s.mbTypeB;
    t.motionCodeShort = s.motionCodeShort;
    t.motionCodeLong = s.motionCodeLong;
    t.cbpTable = s.cbpTable;
    t.dcSizeLuma7 = s.dcSizeLuma7;
    t.dcSizeChroma7 = s.dcSizeChroma7;
    t.dcSizeLuma10 = s.dcSizeLuma10;
    t.dcSizeChroma10 = s.dcSizeChroma10;
    t.coefTable8 = s.coefTable8;
    // Taking row 0 turns the rows of pairs into one run of bytes: pair i has its run at 2 * i and
    // its level at 2 * i + 1.
    t.coefLong10 = s.coefLong10[0];
    t.coefLong12 = s.coefLong12[0];
    t.coefLong13 = s.coefLong13[0];
    t.coefLong14 = s.coefLong14[0];
    t.coefLong15 = s.coefLong15[0];
    t.coefLong16 = s.coefLong16[0];
    t.defaultIntraMatrix[1] = s.defaultIntraMatrix[0];
    t.defaultIntraMatrix[2] = s.defaultIntraMatrix[1];
}

// Copies a table to the area's current end, moving towards its start, and answers the copy.
template <class T> const T* CopyDown(uint8_t* area, size_t* end, const T* table, size_t bytes) {
    *end -= bytes;
    std::memcpy(area + *end, table, bytes);
    return reinterpret_cast<const T*>(area + *end);
}

void CopyVlcTables(uint8_t* area) {
    Storage& s = g_storage;
    MpvVlcTables& t = g_tables;
    // The thirteen copies fill the 1456 bytes exactly: coefTable8 takes 944 to 1455, and mbTypeB,
    // the last, ends up at offset 0. Nothing checks for room, so a larger or additional table
    // needs a larger kMpvTableAreaBytes.
    size_t end = kMpvTableAreaBytes;
    t.coefTable8 = CopyDown(area, &end, s.coefTable8, sizeof s.coefTable8);
    t.coefLong10 = CopyDown(area, &end, s.coefLong10[0], sizeof s.coefLong10);
    t.coefLong12 = CopyDown(area, &end, s.coefLong12[0], sizeof s.coefLong12);
    t.coefLong13 = CopyDown(area, &end, s.coefLong13[0], sizeof s.coefLong13);
    t.coefLong14 = CopyDown(area, &end, s.coefLong14[0], sizeof s.coefLong14);
    t.coefLong15 = CopyDown(area, &end, s.coefLong15[0], sizeof s.coefLong15);
    t.coefLong16 = CopyDown(area, &end, s.coefLong16[0], sizeof s.coefLong16);
    t.dcSizeLuma7 = CopyDown(area, &end, s.dcSizeLuma7, sizeof s.dcSizeLuma7);
    t.dcSizeChroma7 = CopyDown(area, &end, s.dcSizeChroma7, sizeof s.dcSizeChroma7);
    t.motionCodeLong = CopyDown(area, &end, s.motionCodeLong, sizeof s.motionCodeLong);
    t.motionCodeShort = CopyDown(area, &end, s.motionCodeShort, sizeof s.motionCodeShort);
    t.mbTypeP = CopyDown(area, &end, s.mbTypeP, sizeof s.mbTypeP);
    t.mbTypeB = CopyDown(area, &end, s.mbTypeB, sizeof s.mbTypeB);
}

} // namespace

const MpvVlcTables& MPV_GetVlcTables() {
    return g_tables;
}

// The order matters: the builders fill Storage, PointVlcTables sets the pointers to it, and the
// copy then replaces thirteen of them. Tables that are not copied go on being read from Storage. A
// given tableArea must hold kMpvTableAreaBytes, be aligned for uint32_t and outlive the readers.
MpvTableRecord* MPV_InitVlcTables(uint8_t* tableArea, MpvTableRecord* record) {
    BuildAddressTypeTable('I', g_storage.mbaTypeIShort, 6, g_storage.mbaTypeILong, 8);
    BuildAddressTypeTable('P', g_storage.mbaTypePShort, 5, g_storage.mbaTypePLong, 7);
    BuildAddressTypeTable('B', g_storage.mbaTypeBShort, 5, g_storage.mbaTypeBLong, 7);
    BuildMacroblockTypeTables();
    BuildMotionCodeTables();
    BuildCodedBlockPatternTable();
    BuildDcSizeTables();
    BuildCoefficientTable();
    PointVlcTables();
    if (tableArea)
        CopyVlcTables(tableArea);
    return record;
}

// order maps a raster position to the place where a routine set keeps that coefficient. If the
// third zigzag position is raster 8, scan[2] becomes order[8]. The matrix goes through the same
// map, so one position indexes both the coefficient and its weight.
void MPV_BuildScanAndIntraMatrix(const uint8_t order[64], uint8_t scan[64], uint8_t matrix[64]) {
    for (int i = 0; i < 64; ++i) {
        scan[i] = order[kMpvZigZag[i]];
        matrix[order[i]] = kMpvDefaultIntraMatrix[i];
    }
}

void MPV_InitScanTables(MpvTableRecord* record) {
    uint8_t identity[64];
    int8_t permuted[64];
    for (int i = 0; i < 64; ++i)
        identity[i] = uint8_t(i);
    MPV_BuildScanAndIntraMatrix(identity, record->scanOrder[1], g_storage.defaultIntraMatrix[1]);
    DCT_PermuteScanOrder(reinterpret_cast<const int8_t*>(identity), permuted);
    MPV_BuildScanAndIntraMatrix(reinterpret_cast<const uint8_t*>(permuted), record->scanOrder[0],
                                g_storage.defaultIntraMatrix[0]);
    // Routine sets count from 1 and the record's orders from 0, hence the shift by one; entry 0 is
    // not set here.
    g_tables.scanOrder[1] = record->scanOrder[0];
    g_tables.scanOrder[2] = record->scanOrder[1];
    g_tables.defaultIntraMatrix[1] = g_storage.defaultIntraMatrix[0];
    g_tables.defaultIntraMatrix[2] = g_storage.defaultIntraMatrix[1];
}

// Mask n clears the top n of 16 bits: n = 3 gives 0x1FFF.
void MPV_InitMaskTable(MpvTableRecord* record) {
    for (int n = 0; n < 16; ++n)
        record->bitMask16[n] = uint16_t(0xFFFFu >> n);
    g_tables.bitMask16 = record->bitMask16;
}

// g_tables keeps pointers into record afterwards, so it must not be null and must outlive the
// decoding.
void MPV_InitDecodeTables(MpvTableRecord* record) {
    MPV_InitScanTables(record);
    MPV_InitMaskTable(record);
    DCT_InitMacroblockRoutines();
}

// Checks that the masks follow the table area at once, with no padding between them.
int32_t MPV_CheckTableLayout() {
    return sizeof(MpvTableRecord::tableArea) == size_t(kMpvTableAreaBytes) &&
                   offsetof(MpvTableRecord, bitMask16) == size_t(kMpvTableAreaBytes)
               ? 0
               : -1;
}

int32_t MPV_CheckVersion(const char* version, int32_t handleSize, int32_t alignment) {
    return version && std::strcmp(version, "2.108") == 0 && handleSize == 6400 && alignment == 128 ? 0 : -1;
}

} // namespace Rediduduv
