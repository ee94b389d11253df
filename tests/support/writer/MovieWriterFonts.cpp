// Font tag builders: glyph records, DefineFont-family bodies and compacted records.
#include "support/writer/MovieWriterFonts.h"

#include "support/writer/MovieWriterShapes.h"

namespace Rediduduv {
namespace Test {

// Turns plain glyph and font specs into the byte bodies of font tags and into compacted font
// records. Outlines hold absolute points; GlyphShapeRecords encodes them as relative edges through
// ShapeWriter, and the DefineFont and DefineFont2 builders encode the glyphs first because the
// offset table stands ahead of the shapes it measures. CompactedFontRecord takes a separate path:
// it appends to one byte vector with the Record helpers and uses positions in that vector as
// offsets. Nothing is kept between calls.
GlyphOutline SquareGlyph(int32_t x, int32_t y, int32_t size) {
    GlyphContour c{x, y, {}};
    c.edges = {{false, 0, 0, x + size, y},
               {false, 0, 0, x + size, y + size},
               {false, 0, 0, x, y + size},
               {false, 0, 0, x, y}};
    return {c};
}

GlyphOutline TriangleGlyph(int32_t x, int32_t y, int32_t size) {
    GlyphContour c{x, y, {}};
    // The apex uses integer division, so a size of 5 puts it at x + 2. The last edge returns to
    // the start to close the contour.
    c.edges = {{false, 0, 0, x + size, y}, {false, 0, 0, x + size / 2, y + size}, {false, 0, 0, x, y}};
    return {c};
}

std::vector<uint8_t> GlyphShapeRecords(const GlyphOutline& outline) {
    MovieWriter w;
    // Tag code 2 has no effect here, since only records and no style arrays are written.
    ShapeWriter shapes(2);
    // Has to precede the first Change, which writes its fill index with the width stored here (one
    // bit).
    shapes.BitCounts(w, 1, 0);
    bool first = true;
    for (const GlyphContour& c : outline) {
        ShapeWriter::StyleChange change;
        change.moveTo = std::make_pair(c.x, c.y);
        // The fill stays selected for later contours, so only the first one names it; the others
        // just move the pen.
        if (first)
            change.fill0 = 1;
        first = false;
        shapes.Change(w, change);
        // Edges are stored as deltas, so the pen position is tracked here. A curve's end is
        // relative to its control point: from (0, 0) with control (50, 100) and end (100, 0), the
        // deltas are 50, 100, 50, -100.
        int32_t px = c.x, py = c.y;
        for (const GlyphEdge& e : c.edges) {
            if (e.curve)
                ShapeWriter::Curve(w, e.cx - px, e.cy - py, e.x - e.cx, e.y - e.cy);
            else
                ShapeWriter::Line(w, e.x - px, e.y - py);
            px = e.x;
            py = e.y;
        }
    }
    // Whole bytes are needed because callers take offsets from the vector's size. An empty outline
    // still gives two bytes: 8 bits of counts and 6 of end record, padded.
    ShapeWriter::EndShape(w);
    w.Align();
    return w.GetBytes();
}

std::vector<uint8_t> DefineFontBody(uint16_t id, const std::vector<GlyphOutline>& glyphs) {
    std::vector<std::vector<uint8_t>> shapes;
    for (const GlyphOutline& g : glyphs)
        shapes.push_back(GlyphShapeRecords(g));
    MovieWriter w;
    w.U16(id);
    // Offsets count from the start of the table, after the id, so the first equals the table's
    // size: three glyphs start at 6.
    uint32_t offset = uint32_t(glyphs.size() * 2);
    for (const auto& s : shapes) {
        w.U16(uint16_t(offset));
        offset += uint32_t(s.size());
    }
    for (const auto& s : shapes)
        w.Bytes(s);
    return w.GetBytes();
}

std::vector<uint8_t> DefineFont2Body(uint16_t tagCode, uint16_t id, const FontTagSpec& spec) {
    const bool wideOffsets = (spec.flags & kTagFontWideOffsets) != 0;
    const bool wideCodes = (spec.flags & kTagFontWideCodes) != 0;
    // Without shapes the codes set the glyph count, as spec.glyphs is then ignored.
    const size_t count = spec.noShapes ? spec.codes.size() : spec.glyphs.size();
    std::vector<std::vector<uint8_t>> shapes;
    if (!spec.noShapes)
        for (const GlyphOutline& g : spec.glyphs)
            shapes.push_back(GlyphShapeRecords(g));
    MovieWriter w;
    w.U16(id).U8(spec.flags).U8(0).LengthPrefixedString(spec.name).U16(uint16_t(count));
    auto entry = [&](uint32_t v) { wideOffsets ? w.U32(v) : w.U16(uint16_t(v)); };
    // The extra entry is the code-table offset. Two glyphs of 10 and 12 bytes with narrow offsets
    // give a table of 6 bytes, glyph offsets 6 and 16, and a code table at 28.
    const uint32_t table = uint32_t((count + 1) * (wideOffsets ? 4 : 2));
    uint32_t offset = table;
    std::vector<uint32_t> offsets;
    for (const auto& s : shapes) {
        offsets.push_back(offset);
        offset += uint32_t(s.size());
    }
    // Replaces only the entries written. The shapes keep their place, and the running offset still
    // yields the true code-table position.
    if (spec.offsets)
        offsets = *spec.offsets;
    if (spec.noShapes) {
        // A single zero glyph offset is written whatever the count, followed by a code-table
        // offset that equals the size of these two entries. With no glyphs, the code-table offset
        // stands alone and holds its own size.
        if (count != 0) {
            entry(0);
            entry(uint32_t(wideOffsets ? 8 : 4)); // the code table right after
        } else {
            entry(uint32_t(wideOffsets ? 4 : 2));
        }
    } else {
        for (uint32_t o : offsets)
            entry(o);
        entry(offset);
        for (const auto& s : shapes)
            w.Bytes(s);
    }
    // Writes the codes as supplied, not padded to count; narrow codes keep the low byte only.
    for (uint16_t code : spec.codes)
        wideCodes ? w.U16(code) : w.U8(uint8_t(code));
    if (spec.flags & kTagFontHasLayout) {
        w.S16(spec.ascent).S16(spec.descent).S16(spec.leading);
        // Advances and bounds get exactly count entries: missing advances become 0 and the bounds
        // are empty rectangles.
        for (size_t i = 0; i < count; ++i)
            w.U16(i < spec.advances.size() ? spec.advances[i] : 0);
        for (size_t i = 0; i < count; ++i)
            w.Rect(0, 0, 0, 0);
        w.U16(spec.kerningCount ? *spec.kerningCount : uint16_t(spec.kerning.size()));
        for (const KerningRecord& k : spec.kerning) {
            wideCodes ? w.U16(k.first) : w.U8(uint8_t(k.first));
            wideCodes ? w.U16(k.second) : w.U8(uint8_t(k.second));
            w.S16(k.adjustment);
        }
    }
    (void)tagCode;
    return w.GetBytes();
}

std::vector<uint8_t> DefineFontInfoBody(uint16_t tagCode, uint16_t id, const std::string& name,
                                        uint8_t infoFlags, const std::vector<uint16_t>& codes) {
    MovieWriter w;
    w.U16(id).LengthPrefixedString(name).U8(infoFlags);
    // DefineFontInfo2 has one more byte, the language code, ahead of the character codes.
    if (tagCode == TagCode::DefineFontInfo2)
        w.U8(0);
    for (uint16_t code : codes)
        (infoFlags & 0x01) ? w.U16(code) : w.U8(uint8_t(code));
    return w.GetBytes();
}

namespace {

// The low bit of the first byte tells the length: 0 for one byte, 1 for two. 300 becomes 0x59
// 0x02, and 0x0259 >> 1 gives 300 back. Values must fit in 15 bits.
void RecordUInt15(std::vector<uint8_t>& out, uint32_t v) {
    if (v < 128) {
        out.push_back(uint8_t(v << 1));
    } else {
        out.push_back(uint8_t((v << 1) | 1));
        out.push_back(uint8_t(v >> 7));
    }
}

// Same length bit as RecordUInt15, with a two's complement value from -16384 to 16383. -100
// becomes 0x39 0xFF.
void RecordSInt15(std::vector<uint8_t>& out, int32_t v) {
    if (v >= -64 && v <= 63) {
        out.push_back(uint8_t(v * 2));
    } else {
        out.push_back(uint8_t(((v & 0x7F) << 1) | 1));
        out.push_back(uint8_t((v >> 7) & 0xFF));
    }
}

// The low two bits hold the number of extra bytes and the value sits above them, so it must stay
// below 2^30. 100 needs one extra byte: (100 << 2) | 1 = 0x191, written as 0x91 0x01.
void RecordUInt30(std::vector<uint8_t>& out, uint32_t v) {
    uint32_t extra = v < 64 ? 0 : v <= 0x3FFF ? 1 : v <= 0x3FFFFF ? 2 : 3;
    uint32_t word = (v << 2) | extra;
    for (uint32_t i = 0; i <= extra; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}

// Widths and byte counts of the record's edge types.
constexpr int kRecordWidth[16] = {12, 20, 12, 20, 6, 10, 14, 18, 5, 7, 9, 11, 13, 15, 17, 19};
// Four type bits plus the values fill these bytes exactly: types 0 to 3 take one value, 4 to 7 two
// and 8 to 15 four. Type 8 is 4 + 4 * 5 = 24 bits, or 3 bytes.
constexpr int kRecordBytes[16] = {2, 3, 2, 3, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 9, 10};

// Packs bits from the lowest upwards, so type 2 with value 100 gives 0x42 0x06. The buffer is
// sized by type, so the caller must pass just as many values as that type takes.
void RecordEdge(std::vector<uint8_t>& out, const CompactedEdgeSpec& e) {
    std::vector<uint8_t> bits(size_t(kRecordBytes[e.type]), 0);
    auto put = [&](int position, uint32_t v, int width) {
        for (int i = 0; i < width; ++i)
            if ((v >> i) & 1)
                bits[size_t((position + i) / 8)] |= uint8_t(1 << ((position + i) % 8));
    };
    put(0, e.type, 4);
    int position = 4;
    for (int32_t v : e.values) {
        put(position, uint32_t(v), kRecordWidth[e.type]);
        position += kRecordWidth[e.type];
    }
    out.insert(out.end(), bits.begin(), bits.end());
}

} // namespace

CompactedGlyphSpec CompactedSquare(int32_t size) {
    CompactedGlyphSpec g;
    g.xMin = 0;
    g.yMin = 0;
    g.xMax = size;
    g.yMax = size;
    CompactedContourSpec c;
    // Three edges suffice: the side back to the start is left out. The size must fit a signed
    // 12-bit value, the width of types 0 and 2.
    c.edges = {{0, {size}}, {2, {size}}, {0, {-size}}};
    g.contours.push_back(c);
    return g;
}

std::vector<uint8_t> CompactedFontRecord(const CompactedFontSpec& spec) {
    std::vector<uint8_t> out(spec.name.begin(), spec.name.end());
    out.push_back(0);
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u16(spec.flags);
    u16(spec.nominalSize);
    u16(uint16_t(spec.ascent));
    u16(uint16_t(spec.descent));
    u16(uint16_t(spec.leading));
    u32(uint32_t(spec.glyphs.size()));
    // The size of the shape data is known only after the glyphs are written, so its place is kept
    // as an index, which stays valid when the vector grows, and is filled in below.
    const size_t shapeBytesAt = out.size();
    u32(0);
    const size_t shapeStart = out.size();
    std::vector<uint32_t> offsets;
    std::vector<std::vector<uint32_t>> listHeaders;
    for (const CompactedGlyphSpec& g : spec.glyphs) {
        // Offsets count from the start of the record, name included: with a one-letter name, 2
        // bytes of name and 18 of header put the first glyph at 20.
        offsets.push_back(uint32_t(out.size()));
        RecordSInt15(out, g.xMin);
        RecordSInt15(out, g.yMin);
        RecordSInt15(out, g.xMax);
        RecordSInt15(out, g.yMax);
        RecordUInt15(out, uint32_t(g.contours.size()));
        listHeaders.emplace_back();
        for (const CompactedContourSpec& c : g.contours) {
            RecordSInt15(out, c.x);
            RecordSInt15(out, c.y);
            // A shared contour stores the position of an earlier edge list with the low bit set: a
            // list at 40 is written as 81. The target must already be written. Its position is
            // also noted for this contour, so a later reference to the copy leads to the original
            // list.
            if (c.sharedGlyph >= 0) {
                const uint32_t header = listHeaders[size_t(c.sharedGlyph)][size_t(c.sharedContour)];
                listHeaders.back().push_back(header);
                RecordUInt30(out, header * 2 + 1);
                continue;
            }
            listHeaders.back().push_back(uint32_t(out.size()));
            // Doubling the count leaves the low bit 0, which marks an edge list stored in place;
            // three edges are written as 6.
            RecordUInt30(out, uint32_t(c.edges.size() * 2));
            for (const CompactedEdgeSpec& e : c.edges)
                RecordEdge(out, e);
        }
    }
    const uint32_t shapeBytes = uint32_t(out.size() - shapeStart);
    for (size_t i = 0; i < 4; ++i)
        out[shapeBytesAt + i] = uint8_t(shapeBytes >> (8 * i));
    // The glyph table follows the shapes, 8 bytes per glyph, and is not part of the shape size
    // patched above.
    for (size_t i = 0; i < spec.glyphs.size(); ++i) {
        u16(i < spec.codes.size() ? spec.codes[i] : 0);
        u16(uint16_t(i < spec.advances.size() ? spec.advances[i] : 0));
        u32(offsets[i]);
    }
    RecordUInt30(out, uint32_t(spec.kerning.size()));
    for (const KerningRecord& k : spec.kerning) {
        u16(k.first);
        u16(k.second);
        u16(uint16_t(k.adjustment));
    }
    return out;
}

} // namespace Test
} // namespace Rediduduv
