// Shape and morph tag builders.
#include "support/writer/MovieWriterShapes.h"

namespace Rediduduv {
namespace Test {

namespace {

// Writes fill and line styles, shape record bits and whole shape or morph tag bodies into a
// MovieWriter. The tag code given to ShapeWriter decides whether colours carry alpha, which count
// form is used and how line styles are laid out. Index widths are state: BitCounts stores them,
// directly or through NewStyles, and Change relies on them, so the widths must be set before a
// style is selected. The tag body functions write the header and styles themselves and append
// records that the caller has already encoded.
void ShapeWriterColour(MovieWriter& w, uint32_t argb, bool withAlpha) {
    if (withAlpha)
        w.Rgba(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
    else
        w.Rgb(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb));
}

int ShapeWriterBits(std::initializer_list<int32_t> values) {
    return MovieWriter::SBitCount(values);
}

} // namespace

void ShapeWriter::FillStyle(MovieWriter& w, const FillStyleRecord& s) const {
    // Colours gain an alpha byte from DefineShape3 on, as the tag codes grow with the format.
    bool alpha = tagCode_ > TagCode::DefineShape2;
    w.U8(s.type);
    if (s.type == 0x00) {
        ShapeWriterColour(w, s.colour, alpha);
    } else if (s.type & 0x10) {
        w.Matrix(s.matrix);
        // Spread takes the top two bits, interpolation the next two and the stop count the low
        // four: spread 1, interpolation 1 and three stops give 0x53.
        w.U8(uint8_t((s.spread << 6) | (s.interpolation << 4) | (s.stops.size() & 0x0F)));
        for (const auto& [ratio, colour] : s.stops) {
            w.U8(ratio);
            ShapeWriterColour(w, colour, alpha);
        }
        // Only the focal gradient type carries a focal point, after the stops.
        if (s.type == 0x13)
            w.S16(s.focal);
    } else if (s.type & 0x40) {
        w.U16(s.bitmapId);
        w.Matrix(s.matrix);
    }
}

void ShapeWriter::LineStyle(MovieWriter& w, const LineStyleRecord& s) const {
    w.U16(s.width);
    if (tagCode_ == TagCode::DefineShape4) {
        w.U16(s.flags);
        if (s.flags & 0x20)
            w.U16(s.miterLimit);
        // The fill takes the place of the colour, hence the early return. An unset fill is written
        // as the default record, solid opaque black.
        if (s.flags & 0x08) {
            FillStyle(w, s.fill.value_or(FillStyleRecord()));
            return;
        }
    }
    ShapeWriterColour(w, s.colour, tagCode_ > TagCode::DefineShape2);
}

void ShapeWriter::FillStyles(MovieWriter& w, const std::vector<FillStyleRecord>& styles) const {
    // 0xFF announces a 16-bit count, so 255 styles already need the long form. DefineShape has
    // only the one-byte count, where 300 styles would be written as 44.
    if (styles.size() >= 0xFF && tagCode_ > TagCode::DefineShape) {
        w.U8(0xFF).U16(uint16_t(styles.size()));
    } else {
        w.U8(uint8_t(styles.size()));
    }
    for (const FillStyleRecord& s : styles)
        FillStyle(w, s);
}

void ShapeWriter::LineStyles(MovieWriter& w, const std::vector<LineStyleRecord>& styles) const {
    // Unlike the fill count, the long form is used here for DefineShape as well.
    if (styles.size() >= 0xFF)
        w.U8(0xFF).U16(uint16_t(styles.size()));
    else
        w.U8(uint8_t(styles.size()));
    for (const LineStyleRecord& s : styles)
        LineStyle(w, s);
}

void ShapeWriter::MorphFillStyle(MovieWriter& w, const MorphFillStyleRecord& s) {
    w.U8(s.type);
    if (s.type == 0x00) {
        // Morph colours carry alpha under both morph tag codes, so no tag code is consulted.
        ShapeWriterColour(w, s.startColour, true);
        ShapeWriterColour(w, s.endColour, true);
    } else if (s.type & 0x10) {
        w.Matrix(s.startMatrix);
        w.Matrix(s.endMatrix);
        // The header byte is not derived from the stops, so its count may differ from the number
        // of pairs that follow.
        w.U8(s.header);
        // Start and end stops alternate, pair by pair. startStops sets the number, and endStops
        // must hold at least as many.
        for (size_t i = 0; i < s.startStops.size(); ++i) {
            w.U8(s.startStops[i].first);
            ShapeWriterColour(w, s.startStops[i].second, true);
            w.U8(s.endStops[i].first);
            ShapeWriterColour(w, s.endStops[i].second, true);
        }
        if (s.type == 0x13)
            w.S16(s.startFocal).S16(s.endFocal);
    } else if (s.type & 0x40) {
        w.U16(s.bitmapId);
        w.Matrix(s.startMatrix);
        w.Matrix(s.endMatrix);
    }
}

void ShapeWriter::MorphLineStyle(MovieWriter& w, const MorphLineStyleRecord& s) const {
    w.U16(s.startWidth).U16(s.endWidth);
    if (tagCode_ == TagCode::DefineMorphShape2) {
        w.U16(s.flags);
        if (s.flags & 0x20)
            w.U16(s.miterLimit);
        // As in LineStyle, a fill replaces both colours, and an unset one becomes solid black at
        // both ends.
        if (s.flags & 0x08) {
            MorphFillStyle(w, s.fill.value_or(MorphFillStyleRecord()));
            return;
        }
    }
    ShapeWriterColour(w, s.startColour, true);
    ShapeWriterColour(w, s.endColour, true);
}

void ShapeWriter::BitCounts(MovieWriter& w, int fillBits, int lineBits) {
    // Kept for later Change calls, which write style indices with these widths. The fields have
    // four bits, so a width can be at most 15.
    fillBits_ = fillBits;
    lineBits_ = lineBits;
    w.UBits(uint32_t(fillBits), 4).UBits(uint32_t(lineBits), 4);
}

void ShapeWriter::Change(MovieWriter& w, const StyleChange& c) {
    ChangeRecord(w, c, false);
}

// The flags tell a reader which fields follow, and these come in fixed order: move, fill 0, fill
// 1, line. With nothing set and newStyles false, the six zero bits are the same as the end record,
// so an empty change would end the shape.
void ShapeWriter::ChangeRecord(MovieWriter& w, const StyleChange& c, bool newStyles) {
    w.Bit(false);
    w.Bit(newStyles).Bit(c.line.has_value()).Bit(c.fill1.has_value()).Bit(c.fill0.has_value());
    w.Bit(c.moveTo.has_value());
    if (c.moveTo) {
        // Both coordinates share one width, stored in five bits. They are a position, not a delta
        // from the pen.
        int n = ShapeWriterBits({c.moveTo->first, c.moveTo->second});
        w.UBits(uint32_t(n), 5).SBits(c.moveTo->first, n).SBits(c.moveTo->second, n);
    }
    if (c.fill0)
        w.UBits(*c.fill0, fillBits_);
    if (c.fill1)
        w.UBits(*c.fill1, fillBits_);
    if (c.line)
        w.UBits(*c.line, lineBits_);
}

void ShapeWriter::NewStyles(MovieWriter& w, const StyleChange& c, const std::vector<FillStyleRecord>& fills,
                            const std::vector<LineStyleRecord>& lines, int fillBits, int lineBits) {
    // The order matters: indices in this record are still written with the old widths, and the new
    // ones take effect only after the arrays.
    ChangeRecord(w, c, true);
    FillStyles(w, fills); // aligns first
    LineStyles(w, lines);
    BitCounts(w, fillBits, lineBits);
}

void ShapeWriter::Line(MovieWriter& w, int32_t dx, int32_t dy) {
    int n = ShapeWriterBits({dx, dy, 2}); // at least 2 bits: the field holds n - 2
    w.Bit(true).Bit(true).UBits(uint32_t(n - 2), 4);
    // A move along one axis stores only that delta. A zero-length line falls into the vertical
    // case with dy 0.
    if (dx != 0 && dy != 0) {
        w.Bit(true).SBits(dx, n).SBits(dy, n);
    } else if (dx == 0) {
        w.Bit(false).Bit(true).SBits(dy, n);
    } else {
        w.Bit(false).Bit(false).SBits(dx, n);
    }
}

void ShapeWriter::Curve(MovieWriter& w, int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
    int n = ShapeWriterBits({cdx, cdy, adx, ady, 2});
    // The second bit, false, marks a curve. The four deltas share one width, with the end point
    // relative to the control point.
    w.Bit(true).Bit(false).UBits(uint32_t(n - 2), 4);
    w.SBits(cdx, n).SBits(cdy, n).SBits(adx, n).SBits(ady, n);
}

void ShapeWriter::EndShape(MovieWriter& w) {
    // A non-edge record with all five flags clear ends the shape; the padding lets the next data
    // start on a byte.
    w.Bit(false).UBits(0, 5).Align();
}

std::vector<uint8_t> ShapeTagBody(uint16_t tagCode, uint16_t id, const std::vector<FillStyleRecord>& fills,
                                  const std::vector<LineStyleRecord>& lines, const MovieWriter& records,
                                  int32_t boundsMax) {
    MovieWriter w;
    ShapeWriter styles(tagCode);
    w.U16(id);
    w.Rect(0, boundsMax, 0, boundsMax);
    if (tagCode == TagCode::DefineShape4) {
        // DefineShape4 adds edge bounds and a flags byte. The edges lie 10 twips inside the
        // bounds, half the default line width of 20: 2000 gives 10 to 1990.
        w.Rect(10, boundsMax - 10, 10, boundsMax - 10);
        w.U8(0);
    }
    styles.FillStyles(w, fills);
    styles.LineStyles(w, lines);
    w.Append(records);
    return w.GetBytes();
}

std::vector<uint8_t> MorphTagBody(uint16_t tagCode, uint16_t id,
                                  const std::vector<MorphFillStyleRecord>& fills,
                                  const std::vector<MorphLineStyleRecord>& lines,
                                  const MovieWriter& startEdges, const MovieWriter& endEdges,
                                  std::optional<uint32_t> offset) {
    ShapeWriter styles(tagCode);
    // Styles and start edges are built apart because the offset written before them is their total
    // size.
    MovieWriter rest;
    if (fills.size() >= 0xFF)
        rest.U8(0xFF).U16(uint16_t(fills.size()));
    else
        rest.U8(uint8_t(fills.size()));
    for (const MorphFillStyleRecord& s : fills)
        ShapeWriter::MorphFillStyle(rest, s);
    if (lines.size() >= 0xFF)
        rest.U8(0xFF).U16(uint16_t(lines.size()));
    else
        rest.U8(uint8_t(lines.size()));
    for (const MorphLineStyleRecord& s : lines)
        styles.MorphLineStyle(rest, s);
    rest.Append(startEdges);

    MovieWriter w;
    w.U16(id);
    w.Rect(0, 1000, 0, 1000).Rect(0, 2000, 0, 2000);
    // The second morph tag adds a pair of edge bounds, here equal to the shape bounds, and a flags
    // byte.
    if (tagCode == TagCode::DefineMorphShape2) {
        w.Rect(0, 1000, 0, 1000).Rect(0, 2000, 0, 2000);
        w.U8(0);
    }
    // The offset counts from just after this field to the end edges. A given value changes the
    // field only, not where the end edges are placed.
    w.U32(offset.value_or(uint32_t(rest.GetSize())));
    w.Append(rest);
    w.Append(endEdges);
    return w.GetBytes();
}

} // namespace Test
} // namespace Rediduduv
