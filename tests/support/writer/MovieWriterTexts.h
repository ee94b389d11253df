// DefineText / DefineText2 tag bodies for the movie writer: glyph runs with font, colour, pen
// position and height, glyph indices in 8 bits and advances in 16.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace Test {

struct TextRunRecord {
    bool setFont = true;
    uint16_t fontId = 1;
    uint16_t height = 240;        // twips
    uint32_t colour = 0xFF102030; // 0xAARRGGBB; DefineText writes the RGB part
    bool setX = true, setY = true;
    int16_t x = 0, y = 0;
    std::vector<std::pair<uint8_t, int16_t>> glyphs; // index, advance
};

struct TextTagContent {
    int32_t x1 = 0, x2 = 2000, y1 = -300, y2 = 100; // bounds
    MatrixRecord matrix;
    std::vector<TextRunRecord> runs;
};

// The body after the tag header, character id first; tagCode 11 (RGB) or 33 (RGBA).
std::vector<uint8_t> TextTagBody(uint16_t tagCode, uint16_t id, const TextTagContent& content);

} // namespace Test
} // namespace Rediduduv
