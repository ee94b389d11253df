// Shape, morph shape and bitmap tag builders over the movie writer: style records, the shape
// record bits, and whole DefineShape / DefineMorphShape tags, malformed ones included.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace Test {

namespace TagCode {
inline constexpr uint16_t DefineShape = 2;
inline constexpr uint16_t DefineShape2 = 22;
inline constexpr uint16_t DefineShape3 = 32;
inline constexpr uint16_t DefineMorphShape = 46;
inline constexpr uint16_t DefineFont3 = 75;
inline constexpr uint16_t DefineShape4 = 83;
inline constexpr uint16_t DefineMorphShape2 = 84;
} // namespace TagCode

// Colours are 0xAARRGGBB; RGB forms write the low three bytes.
struct FillStyleRecord {
    uint8_t type = 0x00;
    uint32_t colour = 0xFF000000;
    MatrixRecord matrix;
    uint8_t spread = 0, interpolation = 0;
    std::vector<std::pair<uint8_t, uint32_t>> stops; // ratio, colour
    int16_t focal = 0;                               // 8.8
    uint16_t bitmapId = 0;

    static FillStyleRecord Solid(uint32_t colour) {
        FillStyleRecord r;
        r.colour = colour;
        return r;
    }
};

struct LineStyleRecord {
    uint16_t width = 20;
    uint32_t colour = 0xFF000000;
    uint16_t flags = 0;                  // LINESTYLE2 flags, written for DefineShape4 only
    uint16_t miterLimit = 0;             // 8.8, written when the join style is miter
    std::optional<FillStyleRecord> fill; // written when flags has HasFillFlag (0x8)
};

// The same two style records for the start and end of a morph.
struct MorphFillStyleRecord {
    uint8_t type = 0x00;
    uint32_t startColour = 0xFF000000, endColour = 0xFF000000;
    MatrixRecord startMatrix, endMatrix;
    uint8_t header = 0; // gradient header byte, written as is
    std::vector<std::pair<uint8_t, uint32_t>> startStops, endStops;
    int16_t startFocal = 0, endFocal = 0;
    uint16_t bitmapId = 0;
};

struct MorphLineStyleRecord {
    uint16_t startWidth = 20, endWidth = 40;
    uint32_t startColour = 0xFF000000, endColour = 0xFF000000;
    uint16_t flags = 0; // DefineMorphShape2 only
    uint16_t miterLimit = 0;
    std::optional<MorphFillStyleRecord> fill;
};

// Writes style arrays and SHAPE records for one tag code.
class ShapeWriter {
public:
    explicit ShapeWriter(uint16_t tagCode) : tagCode_(tagCode) {}

    void FillStyle(MovieWriter& w, const FillStyleRecord& s) const;
    void LineStyle(MovieWriter& w, const LineStyleRecord& s) const;
    // Count (with the extended form where the tag allows it) then the styles.
    void FillStyles(MovieWriter& w, const std::vector<FillStyleRecord>& styles) const;
    void LineStyles(MovieWriter& w, const std::vector<LineStyleRecord>& styles) const;
    static void MorphFillStyle(MovieWriter& w, const MorphFillStyleRecord& s);
    void MorphLineStyle(MovieWriter& w, const MorphLineStyleRecord& s) const;

    // SHAPE records; the bit counts of the current style set come from BitCounts/NewStyles.
    void BitCounts(MovieWriter& w, int fillBits, int lineBits);
    struct StyleChange {
        std::optional<std::pair<int32_t, int32_t>> moveTo;
        std::optional<uint32_t> fill0, fill1, line;
    };
    void Change(MovieWriter& w, const StyleChange& c);
    // A style change with StateNewStyles: the arrays, then the new bit counts.
    void NewStyles(MovieWriter& w, const StyleChange& c, const std::vector<FillStyleRecord>& fills,
                   const std::vector<LineStyleRecord>& lines, int fillBits, int lineBits);
    static void Line(MovieWriter& w, int32_t dx, int32_t dy); // general, vertical or horizontal
    static void Curve(MovieWriter& w, int32_t cdx, int32_t cdy, int32_t adx, int32_t ady);
    static void EndShape(MovieWriter& w);

private:
    // A style-change record; newStyles announces the style arrays that follow it.
    void ChangeRecord(MovieWriter& w, const StyleChange& c, bool newStyles);
    uint16_t tagCode_;
    int fillBits_ = 0, lineBits_ = 0;
};

// A DefineShape-family tag body after the id: bounds (edge bounds and flags for DefineShape4),
// styles, then the records the caller wrote (starting with their bit counts).
std::vector<uint8_t> ShapeTagBody(uint16_t tagCode, uint16_t id, const std::vector<FillStyleRecord>& fills,
                                  const std::vector<LineStyleRecord>& lines, const MovieWriter& records,
                                  int32_t boundsMax = 2000);
// A morph tag body; offset unset means the true offset to the end edges.
std::vector<uint8_t> MorphTagBody(uint16_t tagCode, uint16_t id,
                                  const std::vector<MorphFillStyleRecord>& fills,
                                  const std::vector<MorphLineStyleRecord>& lines,
                                  const MovieWriter& startEdges, const MovieWriter& endEdges,
                                  std::optional<uint32_t> offset = std::nullopt);

} // namespace Test
} // namespace Rediduduv
