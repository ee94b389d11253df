// Font tag builders over the movie writer: glyph outlines (squares, triangles, curves), the
// bodies of DefineFont, DefineFont2/3, DefineFontInfo/2 and DefineCompactedFont, and an
// independent encoder of compacted font records for fixtures, corrupt variants included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterShapes.h"

namespace Rediduduv {
namespace Test {

namespace TagCode {
inline constexpr uint16_t DefineFont = 10;
inline constexpr uint16_t DefineFontInfo = 13;
inline constexpr uint16_t DefineFont2 = 48;
inline constexpr uint16_t DefineFontInfo2 = 62;
inline constexpr uint16_t DefineCompactedFont = 1005;
} // namespace TagCode

// An outline in stored units (absolute points): contours of lines and quadratic curves.
struct GlyphEdge {
    bool curve = false;
    int32_t cx = 0, cy = 0; // control point of a curve
    int32_t x = 0, y = 0;   // end point
};
struct GlyphContour {
    int32_t x = 0, y = 0;
    std::vector<GlyphEdge> edges;
};
using GlyphOutline = std::vector<GlyphContour>;

GlyphOutline SquareGlyph(int32_t x, int32_t y, int32_t size);
GlyphOutline TriangleGlyph(int32_t x, int32_t y, int32_t size);
// A SHAPE without styles (fill bits 1, line bits 0) drawing the outline with fill style 0 = 1.
std::vector<uint8_t> GlyphShapeRecords(const GlyphOutline& outline);

// DefineFont2/3 flag bits.
inline constexpr uint8_t kTagFontHasLayout = 0x80;
inline constexpr uint8_t kTagFontShiftJis = 0x40;
inline constexpr uint8_t kTagFontSmallText = 0x20;
inline constexpr uint8_t kTagFontAnsi = 0x10;
inline constexpr uint8_t kTagFontWideOffsets = 0x08;
inline constexpr uint8_t kTagFontWideCodes = 0x04;
inline constexpr uint8_t kTagFontItalic = 0x02;
inline constexpr uint8_t kTagFontBold = 0x01;

struct KerningRecord {
    uint16_t first, second;
    int16_t adjustment;
};

struct FontTagSpec {
    std::string name;
    uint8_t flags = 0;
    std::vector<GlyphOutline> glyphs;
    std::vector<uint16_t> codes;
    bool noShapes = false; // first offset 0: codes and layout only
    int16_t ascent = 0, descent = 0, leading = 0;
    std::vector<uint16_t> advances;
    std::vector<KerningRecord> kerning;
    std::optional<uint16_t> kerningCount; // a count that differs from the records written
    // Offsets as written when set (count entries); the code-table offset is computed.
    std::optional<std::vector<uint32_t>> offsets;
};

// Tag bodies including the font id.
std::vector<uint8_t> DefineFontBody(uint16_t id, const std::vector<GlyphOutline>& glyphs);
std::vector<uint8_t> DefineFont2Body(uint16_t tagCode, uint16_t id, const FontTagSpec& spec);
std::vector<uint8_t> DefineFontInfoBody(uint16_t tagCode, uint16_t id, const std::string& name,
                                        uint8_t infoFlags, const std::vector<uint16_t>& codes);

// A compacted record written field by field, for fixtures. Edges are given by record type.
struct CompactedEdgeSpec {
    uint8_t type;
    std::vector<int32_t> values;
};
struct CompactedContourSpec {
    int32_t x = 0, y = 0;
    std::vector<CompactedEdgeSpec> edges;
    // Refers to the edge list of contour `sharedWith` of glyph `sharedGlyph` written earlier.
    int sharedGlyph = -1, sharedContour = -1;
};
struct CompactedGlyphSpec {
    int32_t xMin = 16383, yMin = 16383, xMax = -16383, yMax = -16383;
    std::vector<CompactedContourSpec> contours;
};
struct CompactedFontSpec {
    std::string name;
    uint16_t flags = 0;
    uint16_t nominalSize = 1024;
    int16_t ascent = 0, descent = 0, leading = 0;
    std::vector<CompactedGlyphSpec> glyphs;
    std::vector<uint16_t> codes;
    std::vector<int16_t> advances;
    std::vector<KerningRecord> kerning;
};
std::vector<uint8_t> CompactedFontRecord(const CompactedFontSpec& spec);
// A unit square glyph of the given size at (0, 0) written with types 0 and 2.
CompactedGlyphSpec CompactedSquare(int32_t size);

} // namespace Test
} // namespace Rediduduv
