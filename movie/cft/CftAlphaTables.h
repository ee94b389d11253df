// Alpha-plane insertion into 32-bit pixels, palette mapping of 8-bit planes, and the builders of
// conversion tables for the table-driven converter (luminance key, banded alpha, tone curves) and
// of the packed 4:2:2 adjust table.
#pragma once

#include <cstdint>

#include "movie/cft/CftTypes.h"

namespace Rediduduv {

// The alpha plane comes as the source's Y plane; param's table, when not null, is 256 bytes
// mapping each sample first.
void CFT_InsertAlphaPlane(const CftYcc420Picture* alpha, const CftPixelPicture* dst,
                          const CftConvParam* param);
// The same into byte 0 of each pixel; returns the rows written.
int32_t CFT_InsertAlphaPlaneFirstByte(const CftYcc420Picture* alpha, const CftPixelPicture* dst,
                                      const CftConvParam* param);

// width x height samples, one after another, to as many 16- or 32-bit palette values; both
// return width x height.
int32_t CFT_MapPlaneTo16(const CftPlane* src, const CftPixelPicture* dst, const int32_t* palette);
int32_t CFT_MapPlaneTo32(const CftPlane* src, const CftPixelPicture* dst, const int32_t* palette);
// Hands back its third argument.
const void* CFT_PassTable(const void* a, const void* b, const void* table);

// mode 1: dark opaque, bright clear; any other: dark clear, bright opaque; a ramp from low to high.
int32_t CFT_MakeLumaKeyTable(int32_t mode, int32_t low, int32_t high, CftConvTable* table);
void CFT_MakeBandTableA(CftConvTable* table, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3);
void CFT_MakeBandTableB(CftConvTable* table, uint8_t alpha1, uint8_t alpha2, uint8_t alpha3);
void CFT_MakeCurveTable(CftConvTable* table);
void CFT_MakeYcc422AdjustTable(uint64_t out[1024]);

} // namespace Rediduduv
