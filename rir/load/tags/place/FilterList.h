// FilterList: reads a FILTERLIST (the bitmap filters of a PlaceObject3 record or a DefineButton2
// button record) into render filters, over the load's stream or over stored record bytes.
#pragma once

#include <cstdint>

namespace Rediduduv {

namespace Render {
struct FilterParams;
class FilterSet;
} // namespace Render

namespace RIr {

class SwfStream;
struct BitReader;

// Fields ReadFilterParams reads, in this order.
enum FilterFieldMask : uint32_t {
    kFilterFieldGradient = 0x01,
    kFilterFieldColor = 0x02,
    kFilterFieldSecondColor = 0x04, // with kFilterFieldColor
    kFilterFieldBlur = 0x08,
    kFilterFieldAngleDistance = 0x10,
    kFilterFieldStrength = 0x20
};

// Passes mask of the blur record: passes in bits 7-3 of the flags byte, no mode flags.
inline constexpr uint32_t kFilterPassesBlurForm = 0;

// Reads one FILTERLIST at the reader's position and appends each filter made to set (may be
// null). Non-zero when at least one filter was made. Filters and gradients live in the heap
// that holds set (the global heap without one). Convolution records are skipped; an unknown
// filter id makes nothing. Reading stops at the end of the data (the stored record for the
// bit reader, the open tag for the stream): a filter cut short is not made.
int32_t ReadFilterList(SwfStream* stream, Render::FilterSet* set);
int32_t ReadFilterList(BitReader* reader, Render::FilterSet* set);

// The common part of one filter record into params (mode, passes, blur, colours, strength,
// gradient); angle (radians) and distance (pixels) go to the out parameters. Gradients are
// made in the heap that holds set (global heap when null).
void ReadFilterParams(SwfStream* stream, Render::FilterParams* params, float* angle, float* distance,
                      uint32_t fieldMask, int32_t type, uint32_t passesMask,
                      const Render::FilterSet* set = nullptr);
void ReadFilterParams(BitReader* reader, Render::FilterParams* params, float* angle, float* distance,
                      uint32_t fieldMask, int32_t type, uint32_t passesMask,
                      const Render::FilterSet* set = nullptr);

} // namespace RIr
} // namespace Rediduduv
