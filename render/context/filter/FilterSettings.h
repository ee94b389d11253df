// The script-facing settings of the blur-based filters (blur, drop shadow, glow, bevel), stored
// in their record's units: the two script versions convert their values and share these.
#pragma once

#include <cstdint>

#include "render/context/filter/Filter.h"

namespace Rediduduv::Render {

// Pixels, stored in twips; a negative value is 0, NaN stays NaN.
void SetFilterBlur(BlurFilterBase* r, bool vertical, double pixels);
// Passes, at most 15.
void SetFilterQuality(BlurFilterBase* r, uint32_t passes);
void SetFilterStrength(BlurFilterBase* r, double strength);
// Pixels, stored in twips; the offsets follow.
void SetFilterDistance(BlurFilterBase* r, double pixels);
// Degrees; a bevel's record holds the script's angle + 180 degrees. The offsets follow.
void SetFilterAngle(BlurFilterBase* r, double degrees, bool bevel);
// 0..1 into the alpha byte of the first colour, or of the highlight colour.
void SetFilterAlpha(BlurFilterBase* r, bool highlight, double alpha);
// The low 24 bits of the first colour, or of the highlight colour.
void SetFilterColor(BlurFilterBase* r, bool highlight, uint32_t rgb);
void SetFilterModeBit(BlurFilterBase* r, int32_t bit, bool on);
// A bevel's type: "inner" inside, "outer" outside, anything else (null included) on top.
void SetFilterType(BlurFilterBase* r, bool isNull, const char* text, size_t length);
// An alpha of 0..1 as a byte: NaN and below 0 are 0, 1 and above 255.
uint8_t FilterAlphaByte(double alpha);

} // namespace Rediduduv::Render
