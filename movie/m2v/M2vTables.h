// The MPEG-2 plug-in's process-wide tables: every variable-length code table of the video syntax
// (one look-up of a fixed number of peeked bits per code), the two scans, quantiser_scale, and
// the float transform's scale and position tables. Built once by library initialisation on one
// thread and only read afterwards, by every decoding thread at once.
#pragma once

#include <cstdint>

namespace Rediduduv {

// A short entry: code length (0 where no code begins) and the value.
struct M2vShortEntry {
    uint8_t length;
    int8_t value;
};

// A coefficient entry: code length with the sign bit, run, signed level, a zero byte. Level 0 is
// the end of block; the escape has level -127, length 6 and the run of the six bits after it.
struct M2vCoefficientEntry {
    uint8_t length;
    uint8_t run;
    int8_t level;
    uint8_t zero;
};
static_assert(sizeof(M2vCoefficientEntry) == 4);

// Invalid values of the short tables and the coefficient tables' initial entry.
inline constexpr int8_t kM2vAddressInvalid = 36;
inline constexpr int8_t kM2vAddressStuffing = 34;
inline constexpr int8_t kM2vAddressEscape = 35;
inline constexpr int8_t kM2vTypeInvalid = 127;
inline constexpr int8_t kM2vValueInvalid = -128;
inline constexpr uint8_t kM2vCoefficientInvalidRun = 128;
inline constexpr int8_t kM2vCoefficientInvalidLevel = -128;
inline constexpr int8_t kM2vCoefficientEscapeLevel = -127;

// Index widths in bits.
inline constexpr int32_t kM2vAddressIncrementBits = 11;
inline constexpr int32_t kM2vTypeDBits = 1;
inline constexpr int32_t kM2vTypeIBits = 2;
inline constexpr int32_t kM2vTypePBits = 6;
inline constexpr int32_t kM2vTypeBBits = 6;
inline constexpr int32_t kM2vTypeSpatialIBits = 4;
inline constexpr int32_t kM2vTypeSpatialPBits = 7;
inline constexpr int32_t kM2vTypeSpatialBBits = 9;
inline constexpr int32_t kM2vTypeSnrBits = 3;
inline constexpr int32_t kM2vCodedBlockPatternBits = 9;
inline constexpr int32_t kM2vMotionCodeBits = 11;
inline constexpr int32_t kM2vDmvectorBits = 2;
inline constexpr int32_t kM2vDcSizeLumaBits = 9;
inline constexpr int32_t kM2vDcSizeChromaBits = 10;
inline constexpr int32_t kM2vCoefficientBits = 17;

struct M2vVlcTables {
    M2vShortEntry addressIncrement[1 << kM2vAddressIncrementBits];
    M2vShortEntry typeD[1 << kM2vTypeDBits];
    M2vShortEntry typeI[1 << kM2vTypeIBits];
    M2vShortEntry typeP[1 << kM2vTypePBits];
    M2vShortEntry typeB[1 << kM2vTypeBBits];
    M2vShortEntry typeSpatialI[1 << kM2vTypeSpatialIBits];
    M2vShortEntry typeSpatialP[1 << kM2vTypeSpatialPBits];
    M2vShortEntry typeSpatialB[1 << kM2vTypeSpatialBBits];
    M2vShortEntry typeSnr[1 << kM2vTypeSnrBits];
    M2vShortEntry codedBlockPattern[1 << kM2vCodedBlockPatternBits];
    M2vShortEntry motionCode[1 << kM2vMotionCodeBits];
    M2vShortEntry dmvector[1 << kM2vDmvectorBits];
    M2vShortEntry dcSizeLuma[1 << kM2vDcSizeLumaBits];     // B-12
    M2vShortEntry dcSizeChroma[1 << kM2vDcSizeChromaBits]; // B-13
    // B-14 (subsequent-coefficient form) and B-15 (intra_vlc_format 1), 17 bits each.
    M2vCoefficientEntry dctCoefLookupB14[1 << kM2vCoefficientBits];
    M2vCoefficientEntry dctCoefLookupB15[1 << kM2vCoefficientBits];
};

const M2vVlcTables& M2V_GetVlcTables();

// Builds every table once; later calls return at once.
void M2V_InitVlcTables();
void M2V_BuildAddressIncrementTable(M2vVlcTables* t);
void M2V_BuildMacroblockTypeTables(M2vVlcTables* t);
void M2V_BuildMotionTables(M2vVlcTables* t);
void M2V_BuildCodedBlockPatternTable(M2vVlcTables* t);
void M2V_BuildDcSizeTables(M2vVlcTables* t);
void M2V_BuildCoefficientTables(M2vVlcTables* t);

// Scan position -> raster index, zigzag ([0]) and alternate ([1]).
const uint8_t (&M2V_GetScanTables())[2][64];
void M2V_BuildInverseScanTables();

// quantiser_scale by q_scale_type and quantiser_scale_code.
int32_t M2V_QuantiserScale(int32_t qScaleType, int32_t code);

// The float transform's tables: the scale of each coefficient at its transform position, and the
// transform position of each raster index.
const float* M2V_GetDctScaleTable();
const int8_t* M2V_GetDctPositionTable();
void M2V_InitDctTables();
void M2V_InitIdctTables();

} // namespace Rediduduv
