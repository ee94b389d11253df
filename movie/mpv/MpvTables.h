// The video decoder's code tables: lookups that peek a fixed number of bits and read one entry
// packing the decoded value with its code length (long codes through a second, long table), the
// coefficient orders (scan order and default intra matrix per routine set) and the library
// record's table area that receives copies of thirteen of them. Built once by library
// initialisation on one thread; read by every thread afterwards.
#pragma once

#include <cstdint>

namespace Rediduduv {

// Sizes of the library record's table layout.
inline constexpr int32_t kMpvTableAreaBytes = 1456;

// The parts of the library record the tables live in (the rest is the library's).
struct MpvTableRecord {
    alignas(16) uint8_t tableArea[kMpvTableAreaBytes];
    uint16_t bitMask16[16];
    uint8_t scanOrder[2][64]; // [0] the permuted order (set 1), [1] raster (set 2)
};

struct MpvVlcTables {
    const uint16_t* mbaTypeIShort; // next 6 bits
    const uint16_t* mbaTypeILong;  // 8 bits after 0000
    const uint16_t* mbaTypePShort; // next 5 bits
    const uint16_t* mbaTypePLong;  // 7 bits after 0000
    const uint16_t* mbaTypeBShort;
    const uint16_t* mbaTypeBLong;
    const uint16_t* mbTypeP; // next 5 bits
    const uint16_t* mbTypeB; // next 6 bits
    const uint16_t* motionCodeShort; // next 5 bits
    const uint16_t* motionCodeLong;  // 7 bits after 0000
    const uint16_t* cbpTable;        // next 9 bits
    const uint8_t* dcSizeLuma7;
    const uint8_t* dcSizeChroma7;
    const uint8_t* dcSizeLuma10;
    const uint8_t* dcSizeChroma10;
    const uint32_t* coefTable8; // 7 bits after a leading 0
    const uint8_t* coefLong10;  // byte pairs (run, level): 3 bits after 0000 001
    const uint8_t* coefLong12;  // 4 bits after 0000 0001
    const uint8_t* coefLong13;  // 4 bits after 0000 0000 1
    const uint8_t* coefLong14;  // 4 bits after 0000 0000 01
    const uint8_t* coefLong15;  // 4 bits after 0000 0000 001
    const uint8_t* coefLong16;  // 4 bits after 0000 0000 0001
    const uint16_t* bitMask16;
    const uint8_t* scanOrder[3];          // by routine set (1 and 2)
    const uint8_t* defaultIntraMatrix[3]; // by routine set (1 and 2)
};

// Entry marks.
inline constexpr uint16_t kMpvAddressInvalid = 0x240;  // increment 36, length 0
inline constexpr uint16_t kMpvAddressStuffing = 0x22B; // increment 34, length 11
inline constexpr uint16_t kMpvAddressEscape = 0x23B;   // increment 35, length 11
inline constexpr uint16_t kMpvTypeBInvalid = 0x1F00;
inline constexpr uint16_t kMpvMotionInvalid = 0x007F;
inline constexpr uint32_t kMpvCoefficientEscapeEntry = 0x64040;

const MpvVlcTables& MPV_GetVlcTables();

// Builds every table, copies thirteen into tableArea when it is given, and answers record.
MpvTableRecord* MPV_InitVlcTables(uint8_t* tableArea, MpvTableRecord* record);
// Scan orders, the mask table and the block decode routine sets.
void MPV_InitDecodeTables(MpvTableRecord* record);
void MPV_InitScanTables(MpvTableRecord* record);
void MPV_BuildScanAndIntraMatrix(const uint8_t order[64], uint8_t scan[64], uint8_t matrix[64]);
void MPV_InitMaskTable(MpvTableRecord* record);

int32_t MPV_CheckTableLayout();
// 0 for the version "2.108", a handle record of 6400 bytes and the alignment 128; else -1.
int32_t MPV_CheckVersion(const char* version, int32_t handleSize, int32_t alignment);

} // namespace Rediduduv
