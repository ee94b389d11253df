// The variable-length codes of the MPEG-2 video syntax that the MPEG-1 lists (MpvCodeLists.h) do
// not already hold, written out once as plain lists (bit strings as the standard prints them;
// spaces only group the bits). The table builders read these lists and the MPEG-1 ones, and so do
// the tests, which decode every code one at a time against the built tables.
#pragma once

#include <cstdint>

#include "movie/mpv/MpvCodeLists.h"

namespace Rediduduv {

// macroblock_type flags as the plug-in's tables pack them.
inline constexpr int32_t kM2vQuant = 0x40;
inline constexpr int32_t kM2vForward = 0x20;
inline constexpr int32_t kM2vBackward = 0x10;
inline constexpr int32_t kM2vPattern = 0x08;
inline constexpr int32_t kM2vIntra = 0x04;
inline constexpr int32_t kM2vWeightCode = 0x02;   // spatial_temporal_weight_code_flag
inline constexpr int32_t kM2vNoTemporal = 0x01;   // predicted from the lower layer only

// The MPEG-1 flag bits of MpvCodeLists.h in this packing (I, P and B macroblock types are the same
// codes in both standards).
constexpr int32_t M2vFlagsOfMpv(int32_t f) {
    return (f & kMpvIntra ? kM2vIntra : 0) | (f & kMpvPattern ? kM2vPattern : 0) |
           (f & kMpvBackward ? kM2vBackward : 0) | (f & kMpvForward ? kM2vForward : 0) |
           (f & kMpvQuant ? kM2vQuant : 0);
}

// macroblock_type of D pictures (the MPEG-1 form): the one code is an intra macroblock.
inline constexpr MpvCode kM2vMacroblockTypeD[] = {{"1", kM2vIntra}};

// macroblock_type with spatial scalability: I, P and B pictures.
inline constexpr MpvCode kM2vMacroblockTypeSpatialI[] = {
    {"1", kM2vPattern},
    {"01", kM2vQuant | kM2vPattern},
    {"0011", kM2vIntra | kM2vNoTemporal},
    {"0010", kM2vQuant | kM2vIntra | kM2vNoTemporal},
    {"0001", 0},
};
inline constexpr MpvCode kM2vMacroblockTypeSpatialP[] = {
    {"10", kM2vForward | kM2vPattern},
    {"011", kM2vForward | kM2vPattern | kM2vWeightCode},
    {"0000 100", kM2vPattern},
    {"0000 111", kM2vPattern | kM2vWeightCode},
    {"010", kM2vForward},
    {"11", kM2vForward | kM2vWeightCode},
    {"0011", kM2vQuant | kM2vForward | kM2vPattern},
    {"0010 1", kM2vQuant | kM2vForward | kM2vPattern | kM2vWeightCode},
    {"0010 0", kM2vQuant | kM2vPattern | kM2vWeightCode},
    {"0001 11", kM2vQuant | kM2vPattern},
    {"0001 10", kM2vIntra},
    {"0001 01", kM2vQuant | kM2vIntra},
    {"0001 00", kM2vWeightCode},
    {"0000 110", kM2vQuant | kM2vForward | kM2vWeightCode},
    {"0000 101", kM2vPattern | kM2vNoTemporal},
    {"0000 010", kM2vQuant | kM2vPattern | kM2vNoTemporal},
    {"0000 011", kM2vNoTemporal},
};
inline constexpr MpvCode kM2vMacroblockTypeSpatialB[] = {
    {"10", kM2vForward | kM2vBackward},
    {"11", kM2vForward | kM2vBackward | kM2vPattern},
    {"010", kM2vBackward},
    {"011", kM2vBackward | kM2vPattern},
    {"0010", kM2vForward},
    {"0011", kM2vForward | kM2vPattern},
    {"0001 10", kM2vBackward | kM2vWeightCode},
    {"0001 11", kM2vBackward | kM2vPattern | kM2vWeightCode},
    {"0001 00", kM2vForward | kM2vWeightCode},
    {"0001 01", kM2vForward | kM2vPattern | kM2vWeightCode},
    {"0000 110", kM2vIntra},
    {"0000 111", kM2vQuant | kM2vForward | kM2vBackward | kM2vPattern},
    {"0000 100", kM2vQuant | kM2vForward | kM2vPattern},
    {"0000 101", kM2vQuant | kM2vBackward | kM2vPattern},
    {"0000 0100 0", kM2vQuant | kM2vIntra},
    {"0000 0100 1", kM2vQuant | kM2vForward | kM2vPattern | kM2vWeightCode},
    {"0000 0101 0", kM2vQuant | kM2vBackward | kM2vPattern | kM2vWeightCode},
    {"0000 0101 1", kM2vPattern | kM2vWeightCode},
    {"0000 0110 0", kM2vQuant | kM2vPattern | kM2vWeightCode},
    {"0000 0110 1", kM2vQuant | kM2vPattern | kM2vNoTemporal},
    {"0000 0111 0", kM2vNoTemporal},
    {"0000 0111 1", kM2vPattern | kM2vNoTemporal},
};
// macroblock_type with SNR scalability.
inline constexpr MpvCode kM2vMacroblockTypeSnr[] = {
    {"1", kM2vPattern},
    {"01", kM2vQuant | kM2vPattern},
    {"001", 0},
};

// coded_block_pattern 0, which MPEG-1 does not have (the other 63 are kMpvCodedBlockPatternCodes).
inline constexpr MpvCode kM2vCodedBlockPatternZero = {"0000 0000 1", 0};

// dmvector.
inline constexpr MpvCode kM2vDmvectorCodes[] = {{"0", 0}, {"10", 1}, {"11", -1}};

// DCT coefficients of intra blocks with intra_vlc_format 1, as run and level; a sign bit follows
// each. End of block (0110), run 0 level 1 (10s) and the escape (0000 01) are separate. The other
// table is the MPEG-1 one: kMpvCoefficientCodes with end of block 10, 11s and the escape.
inline constexpr MpvCoefficientCode kM2vIntraCoefficientCodes[] = {
    {"010", 1, 1},
    {"110", 0, 2},
    {"0010 1", 2, 1},
    {"0111", 0, 3},
    {"0011 1", 3, 1},
    {"0001 10", 4, 1},
    {"0011 0", 1, 2},
    {"0001 11", 5, 1},
    {"0000 110", 6, 1},
    {"0000 100", 7, 1},
    {"1110 0", 0, 4},
    {"0000 111", 2, 2},
    {"0000 101", 8, 1},
    {"1111 000", 9, 1},
    {"1110 1", 0, 5},
    {"0001 01", 0, 6},
    {"1111 001", 1, 3},
    {"0010 0110", 3, 2},
    {"1111 010", 10, 1},
    {"0010 0001", 11, 1},
    {"0010 0101", 12, 1},
    {"0010 0100", 13, 1},
    {"0001 00", 0, 7},
    {"0010 0111", 1, 4},
    {"1111 1100", 2, 3},
    {"1111 1101", 4, 2},
    {"0000 0010 0", 5, 2},
    {"0000 0010 1", 14, 1},
    {"0000 0011 1", 15, 1},
    {"0000 0011 01", 16, 1},
    {"1111 011", 0, 8},
    {"1111 100", 0, 9},
    {"0010 0011", 0, 10},
    {"0010 0010", 0, 11},
    {"0010 0000", 1, 5},
    {"0000 0011 00", 2, 4},
    {"0000 0001 1100", 3, 3},
    {"0000 0001 0010", 4, 3},
    {"0000 0001 1110", 6, 2},
    {"0000 0001 0101", 7, 2},
    {"0000 0001 0001", 8, 2},
    {"0000 0001 1111", 17, 1},
    {"0000 0001 1010", 18, 1},
    {"0000 0001 1001", 19, 1},
    {"0000 0001 0111", 20, 1},
    {"0000 0001 0110", 21, 1},
    {"1111 1010", 0, 12},
    {"1111 1011", 0, 13},
    {"1111 1110", 0, 14},
    {"1111 1111", 0, 15},
    {"0000 0000 1011 0", 1, 6},
    {"0000 0000 1010 1", 1, 7},
    {"0000 0000 1010 0", 2, 5},
    {"0000 0000 1001 1", 3, 4},
    {"0000 0000 1001 0", 5, 3},
    {"0000 0000 1000 1", 9, 2},
    {"0000 0000 1000 0", 10, 2},
    {"0000 0000 1111 1", 22, 1},
    {"0000 0000 1111 0", 23, 1},
    {"0000 0000 1110 1", 24, 1},
    {"0000 0000 1110 0", 25, 1},
    {"0000 0000 1101 1", 26, 1},
    {"0000 0000 0111 11", 0, 16},
    {"0000 0000 0111 10", 0, 17},
    {"0000 0000 0111 01", 0, 18},
    {"0000 0000 0111 00", 0, 19},
    {"0000 0000 0110 11", 0, 20},
    {"0000 0000 0110 10", 0, 21},
    {"0000 0000 0110 01", 0, 22},
    {"0000 0000 0110 00", 0, 23},
    {"0000 0000 0101 11", 0, 24},
    {"0000 0000 0101 10", 0, 25},
    {"0000 0000 0101 01", 0, 26},
    {"0000 0000 0101 00", 0, 27},
    {"0000 0000 0100 11", 0, 28},
    {"0000 0000 0100 10", 0, 29},
    {"0000 0000 0100 01", 0, 30},
    {"0000 0000 0100 00", 0, 31},
    {"0000 0000 0011 000", 0, 32},
    {"0000 0000 0010 111", 0, 33},
    {"0000 0000 0010 110", 0, 34},
    {"0000 0000 0010 101", 0, 35},
    {"0000 0000 0010 100", 0, 36},
    {"0000 0000 0010 011", 0, 37},
    {"0000 0000 0010 010", 0, 38},
    {"0000 0000 0010 001", 0, 39},
    {"0000 0000 0010 000", 0, 40},
    {"0000 0000 0011 111", 1, 8},
    {"0000 0000 0011 110", 1, 9},
    {"0000 0000 0011 101", 1, 10},
    {"0000 0000 0011 100", 1, 11},
    {"0000 0000 0011 011", 1, 12},
    {"0000 0000 0011 010", 1, 13},
    {"0000 0000 0011 001", 1, 14},
    {"0000 0000 0001 0011", 1, 15},
    {"0000 0000 0001 0010", 1, 16},
    {"0000 0000 0001 0001", 1, 17},
    {"0000 0000 0001 0000", 1, 18},
    {"0000 0000 0001 0100", 6, 3},
    {"0000 0000 0001 1010", 11, 2},
    {"0000 0000 0001 1001", 12, 2},
    {"0000 0000 0001 1000", 13, 2},
    {"0000 0000 0001 0111", 14, 2},
    {"0000 0000 0001 0110", 15, 2},
    {"0000 0000 0001 0101", 16, 2},
    {"0000 0000 0001 1111", 27, 1},
    {"0000 0000 0001 1110", 28, 1},
    {"0000 0000 0001 1101", 29, 1},
    {"0000 0000 0001 1100", 30, 1},
    {"0000 0000 0001 1011", 31, 1},
};
inline constexpr const char* kM2vIntraEndOfBlock = "0110";
inline constexpr const char* kM2vIntraRunZeroLevelOne = "10"; // sign follows
inline constexpr const char* kM2vEndOfBlock = "10";
inline constexpr const char* kM2vRunZeroLevelOne = "11"; // sign follows; "1" + sign first in a non-intra block

// quantiser_scale by quantiser_scale_code for q_scale_type 1 (code 0 is forbidden and gives 0);
// q_scale_type 0 gives twice the code.
inline constexpr uint8_t kM2vNonLinearQuantiserScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12,
                                                            14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 44,
                                                            48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// The scan position of each raster position (8 x row + column), as the standard draws the two
// scans: zigzag and alternate.
inline constexpr uint8_t kM2vZigzagScanMatrix[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
inline constexpr uint8_t kM2vAlternateScanMatrix[64] = {
    0,  4,  6,  20, 22, 36, 38, 52, 1,  5,  7,  21, 23, 37, 39, 53, 2,  8,  19, 24, 34, 40,
    50, 54, 3,  9,  18, 25, 35, 41, 51, 55, 10, 17, 26, 30, 42, 46, 56, 60, 11, 16, 27, 31,
    43, 47, 57, 61, 12, 15, 28, 32, 44, 48, 58, 62, 13, 14, 29, 33, 45, 49, 59, 63};

} // namespace Rediduduv
