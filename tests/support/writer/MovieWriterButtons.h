// Filter list, button and sound tag builders over the movie writer: FILTER records of every
// type, BUTTONRECORDs, DefineButton / DefineButton2 / DefineButtonSound and SOUNDINFO.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace Test {

namespace TagCode {
inline constexpr uint16_t DefineButton = 7;
inline constexpr uint16_t DefineButtonSound = 17;
inline constexpr uint16_t DefineButton2 = 34;
} // namespace TagCode

// One FILTER record; which fields are written depends on id (0 drop shadow, 1 blur, 2 glow,
// 3 bevel, 4 gradient glow, 5 convolution, 6 colour matrix, 7 gradient bevel).
struct FilterRecordSpec {
    uint8_t id = 1;
    uint32_t color = 0xFF000000;  // ARGB, written R, G, B, A
    uint32_t color2 = 0xFFFFFFFF; // bevel highlight
    double blurX = 4.0, blurY = 4.0;
    double angle = 0.0, distance = 0.0; // FIXED 16.16
    double strength = 1.0;              // FIXED8
    uint8_t flags = 0x01;
    std::vector<std::pair<uint8_t, uint32_t>> stops; // ratio, ARGB
    uint8_t matrixX = 3, matrixY = 3;                // convolution
    float colorMatrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
};

void WriteFilterRecord(MovieWriter& w, const FilterRecordSpec& f);
void WriteFilterList(MovieWriter& w, const std::vector<FilterRecordSpec>& filters);

struct ButtonRecordSpec {
    uint8_t stateFlags = 0x01; // bits 3-0: hit test, down, over, up
    uint16_t characterId = 1;
    uint16_t depth = 1;
    MatrixRecord matrix;
    CxformRecord cxform; // DefineButton2 only
    std::optional<std::vector<FilterRecordSpec>> filters;
    std::optional<uint8_t> blendMode;
};

struct SoundInfoSpec {
    bool syncStop = false, syncNoMultiple = false;
    std::optional<uint32_t> inPoint, outPoint;
    std::optional<uint16_t> loopCount;
    std::optional<std::vector<std::array<uint32_t, 3>>> envelope; // pos44, left, right
};

void WriteSoundInfo(MovieWriter& w, const SoundInfoSpec& info);

// Whole tags (the zero terminator of the record list is written).
MovieWriter& DefineButton(MovieWriter& w, uint16_t id, const std::vector<ButtonRecordSpec>& records,
                          const std::vector<uint8_t>& actions = {0});
MovieWriter& DefineButton2(MovieWriter& w, uint16_t id, bool trackAsMenu,
                           const std::vector<ButtonRecordSpec>& records,
                           const std::vector<uint8_t>& actions = {});
// Four entries: a sound id and, when it is not 0, its SOUNDINFO.
MovieWriter& DefineButtonSound(MovieWriter& w, uint16_t buttonId,
                               const std::vector<std::pair<uint16_t, SoundInfoSpec>>& entries);

} // namespace Test
} // namespace Rediduduv
