// FontCompactor: canonical contours, glyph bounds, the record writers and the sharing of edge
// lists and glyph records.
#include "text/fonts/outline/FontCompactor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/fonts/outline/PagedFontBuffer.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Turns glyph outlines into a compacted font record, appended to one output buffer. StartFont
// writes the header with zero counts; each glyph then runs through StartGlyph, MoveTo, LineTo and
// QuadTo, which collect points, and EndGlyph, which writes its record and patches the counts.
// Codes, advances and kerning pairs are held in memory until EndFont writes them as tables behind
// the shapes. With merge set, edge lists and glyph records that repeat earlier bytes are stored as
// positions of those bytes.
int32_t FontCompactorClamp15(int32_t v) {
    return v < -16384 ? -16384 : v > 16383 ? 16383 : v;
}

// The two's complement range of width bits: -16 to 15 for width 5.
bool FontCompactorFits(int32_t v, int width) {
    const int32_t hi = (1 << (width - 1)) - 1;
    return v >= -hi - 1 && v <= hi;
}

// Puts the type in the low 4 bits and the values behind it, low bits first, the layout that
// CompactedDecodeEdge reads.
void FontCompactorPack(Array<uint8_t>* out, uint32_t type, const int32_t* values, int count, int width) {
    uint64_t low = type, high = 0;
    int position = 4;
    const uint64_t mask = (uint64_t(1) << width) - 1;
    for (int i = 0; i < count; ++i) {
        // The mask drops the copies of the sign bit above the field, which would otherwise
        // overwrite the values that follow.
        const uint64_t field = uint64_t(int64_t(values[i])) & mask;
        if (position < 64) {
            low |= field << position;
            // The part that does not fit goes to the second word: a 19-bit value at bit 61 leaves
            // 3 bits in low and 16 in high.
            if (position + width > 64)
                high |= field >> (64 - position);
        } else {
            high |= field << (position - 64);
        }
        position += width;
    }
    const int bytes = (position + 7) / 8;
    for (int i = 0; i < bytes; ++i)
        out->PushBack(uint8_t(i < 8 ? low >> (8 * i) : high >> (8 * (i - 8))));
}

int32_t FontCompactorRound(float v) {
    return int32_t(std::floor(v) + 0.5f);
}

} // namespace

// Values below 128 take one byte. 300 becomes 0x59, its low 7 bits with the flag bit set, then
// 0x02.
void FontCompactor::WriteUInt15(Array<uint8_t>* out, uint32_t v) {
    v &= 0x7FFF;
    if (v < 128) {
        out->PushBack(uint8_t(v << 1));
        return;
    }
    out->PushBack(uint8_t((v << 1) | 1));
    out->PushBack(uint8_t(v >> 7));
}

// Values outside 15 signed bits are held at the nearest limit, so 20000 is written as 16383. From
// -64 to 63 one byte is enough.
void FontCompactor::WriteSInt15(Array<uint8_t>* out, int32_t v) {
    v = FontCompactorClamp15(v);
    if (v >= -64 && v <= 63) {
        out->PushBack(uint8_t(uint32_t(v) << 1));
        return;
    }
    out->PushBack(uint8_t(((uint32_t(v) & 0x7F) << 1) | 1));
    out->PushBack(uint8_t(uint32_t(v) >> 7));
}

// Two bits of the word hold the extra byte count, leaving 6, 14, 22 or 30 bits for the value; the
// limits follow from that. 100 needs one extra byte: (100 << 2) | 1 is 0x191, written as 0x91
// 0x01.
void FontCompactor::WriteUInt30(Array<uint8_t>* out, uint32_t v) {
    const uint32_t extra = v < 64 ? 0 : v <= 0x3FFF ? 1 : v <= 0x3FFFFF ? 2 : 3;
    const uint32_t word = (v << 2) | extra;
    for (uint32_t i = 0; i <= extra; ++i)
        out->PushBack(uint8_t(word >> (8 * i)));
}

// A horizontal or vertical line stores one value instead of two: dx 5 with dy 0 is type 0, bytes
// 0x50 0x00. Types 1 and 3 are the 20-bit forms for long ones.
void FontCompactor::WriteLine(Array<uint8_t>* out, int32_t dx, int32_t dy, bool horizontalOrVertical) {
    if (horizontalOrVertical && (dx == 0 || dy == 0)) {
        const bool vertical = dx == 0;
        const int32_t d = vertical ? dy : dx;
        const bool small = FontCompactorFits(d, 12);
        FontCompactorPack(out, (vertical ? 2u : 0u) + (small ? 0u : 1u), &d, 1, small ? 12 : 20);
        return;
    }
    const int32_t values[2] = {dx, dy};
    static constexpr int kWidths[4] = {6, 10, 14, 18};
    // Takes the narrowest width that holds both values: 20 and -3 fit 6 bits, type 4. The 18-bit
    // form takes whatever the narrower ones cannot.
    for (int i = 0; i < 4; ++i) {
        if (i == 3 || (FontCompactorFits(dx, kWidths[i]) && FontCompactorFits(dy, kWidths[i]))) {
            FontCompactorPack(out, uint32_t(4 + i), values, 2, kWidths[i]);
            return;
        }
    }
}

// One width serves all four values, so the largest decides: if that is 40, 5 bits are too few and
// type 9 with 7 bits is used.
void FontCompactor::WriteCurve(Array<uint8_t>* out, int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    const int32_t values[4] = {cx, cy, ax, ay};
    for (int type = 8; type <= 15; ++type) {
        const int width = 5 + 2 * (type - 8);
        bool fits = type == 15;
        if (!fits) {
            fits = true;
            for (int32_t v : values)
                fits = fits && FontCompactorFits(v, width);
        }
        if (fits) {
            FontCompactorPack(out, uint32_t(type), values, 4, width);
            return;
        }
    }
}

// The hash only picks the candidates; FindOrAddBlock compares the bytes before it shares anything.
uint32_t FontCompactor::EdgeListHash(const uint8_t* bytes, size_t n) {
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h = (h * 33) ^ bytes[i];
    return h;
}

// Must come first for a font: it notes where the metrics and counts lie in the output, so that
// later calls can patch them. A null name is written as an empty one.
void FontCompactor::StartFont(const char* name, uint32_t flags, int32_t nominalSize, int32_t ascent,
                              int32_t descent, int32_t leading) {
    if (name)
        out_->Append(name, std::strlen(name));
    out_->AppendU8(0);
    flagsPosition_ = out_->GetSize();
    out_->AppendU16(uint16_t(flags));
    out_->AppendU16(uint16_t(nominalSize));
    out_->AppendU16(uint16_t(ascent));
    out_->AppendU16(uint16_t(descent));
    out_->AppendU16(uint16_t(leading));
    glyphCountPosition_ = out_->GetSize();
    // Glyph count and shape byte count, patched by EndGlyph.
    out_->AppendU32(0);
    out_->AppendU32(0);
    codes_.Clear();
    glyphs_.Clear();
    kerning_.Clear();
    shapeBytes_ = 0;
}

// EndGlyph leaves the points in place, so without this call the next glyph would start with the
// contours of the last.
void FontCompactor::StartGlyph() {
    points_.ClearKeepCapacity();
    contours_.ClearKeepCapacity();
}

// The open contour is finished first, because FinishContour works on the last contour and expects
// its points at the end of the array.
void FontCompactor::MoveTo(int32_t x, int32_t y) {
    if (!contours_.IsEmpty())
        FinishContour();
    contours_.PushBack(Contour{uint32_t(points_.GetSize()), 1});
    points_.PushBack(MakePoint(x, y, false));
}

void FontCompactor::LineTo(int32_t x, int32_t y) {
    if (contours_.IsEmpty())
        return; // callers start with MoveTo
    Contour& c = contours_.Back();
    const uint32_t p = MakePoint(x, y, false);
    // A line to the place already reached would be an edge of no length, so it is dropped.
    if (c.count != 0 && SamePlace(points_.Back(), p))
        return;
    points_.PushBack(p);
    ++c.count;
}

void FontCompactor::QuadTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    if (contours_.IsEmpty() || points_.IsEmpty())
        return;
    const int64_t x0 = PointX(points_.Back());
    const int64_t y0 = PointY(points_.Back());
    // Twice the area of the triangle of start, control and end point. At 5 or less the curve is
    // nearly flat and becomes a line: from (0, 0) by (2, 1) to (4, 0) gives -4.
    const int64_t d = int64_t(cx - ax) * (ay - y0) - int64_t(cy - ay) * (ax - x0);
    if (std::llabs(d) <= 5) {
        LineTo(ax, ay);
        return;
    }
    points_.PushBack(MakePoint(cx, cy, true));
    points_.PushBack(MakePoint(ax, ay, false));
    contours_.Back().count += 2;
}

// Brings the last contour into one standard form: no repeated closing point and a fixed choice of
// start. Equal shapes that were begun at different corners then give the same edge bytes and can
// be shared.
void FontCompactor::FinishContour() {
    Contour& c = contours_.Back();
    const uint32_t* first = points_.GetData() + c.first;
    // The contour closes by itself, so an end point on top of the start is removed. If a curve
    // ended there, its control point is now last and its end point is the first point, which is
    // why later code wraps its index.
    if (c.count > 1 && !IsControl(first[c.count - 1]) && SamePlace(first[c.count - 1], first[0])) {
        --c.count;
        points_.PopBack(); // may shrink the array: the points are looked up again below
    }
    uint32_t* p = points_.GetData() + c.first;
    // Fewer than three points make no shape, so the contour and its points are taken out again.
    if (c.count < 3) {
        points_.Resize(c.first);
        contours_.PopBack();
        return;
    }
    // The lowest candidate start: the first point or an on-curve point that does not end a curve.
    uint32_t best = 0;
    for (uint32_t j = 1; j < c.count; ++j) {
        if (IsControl(p[j])) {
            ++j; // its end point is no candidate
            continue;
        }
        // Lowest y wins, then lowest x. The square (10,10), (0,10), (0,0), (10,0) is turned to
        // start at (0,0).
        const int32_t y = PointY(p[j]), by = PointY(p[best]);
        if (y < by || (y == by && PointX(p[j]) < PointX(p[best])))
            best = j;
    }
    if (best == 0)
        return;
    // The turned order is built aside, since writing it in place would overwrite points still to
    // be read.
    scratch_.ClearKeepCapacity();
    scratch_.PushBack(p[best]);
    for (uint32_t j = 1; j < c.count;) {
        const uint32_t point = p[(best + j) % c.count];
        if (IsControl(point)) {
            // A control point and its end point are copied as a pair, so a curve never loses its
            // end to the same-place test below.
            scratch_.PushBack(point);
            scratch_.PushBack(p[(best + j + 1) % c.count]);
            j += 2;
            continue;
        }
        if (!SamePlace(point, scratch_.Back()))
            scratch_.PushBack(point);
        ++j;
    }
    // This is the last contour, so cutting the array at its first point removes no other contour's
    // points.
    points_.Resize(c.first);
    points_.Append(scratch_.GetData(), scratch_.GetSize());
    c.count = uint32_t(scratch_.GetSize());
}

// Bounds of the curves themselves, not of their control points.
void FontCompactor::ComputeGlyphBounds(int32_t bounds[4]) const {
    // The box starts inverted. A glyph without contours keeps it that way, which the reading side
    // takes as no proper box.
    bounds[0] = bounds[1] = 16383;
    bounds[2] = bounds[3] = -16383;
    auto include = [bounds](int32_t x, int32_t y) {
        bounds[0] = std::min(bounds[0], x);
        bounds[1] = std::min(bounds[1], y);
        bounds[2] = std::max(bounds[2], x);
        bounds[3] = std::max(bounds[3], y);
    };
    for (const Contour& c : contours_) {
        const uint32_t* p = points_.GetData() + c.first;
        include(PointX(p[0]), PointY(p[0]));
        for (uint32_t i = 1; i < c.count; ++i) {
            if (!IsControl(p[i])) {
                include(PointX(p[i]), PointY(p[i]));
                continue;
            }
            const uint32_t prev = p[i - 1];
            const uint32_t end = p[(i + 1) % c.count];
            const float px = float(PointX(prev)), py = float(PointY(prev));
            const float cx = float(PointX(p[i])), cy = float(PointY(p[i]));
            const float ax = float(PointX(end)), ay = float(PointY(end));
            for (int axis = 0; axis < 2; ++axis) {
                const float p0 = axis ? py : px, c0 = axis ? cy : cx, a0 = axis ? ay : ax;
                // The curve turns back on this axis where its derivative is 0, at t = (c0 - p0) /
                // den. For 0, 10, 0 that is 10 / 20 = 0.5, where the curve reaches 5. A den of 0
                // means there is no turning point.
                const float den = 2.0f * c0 - p0 - a0;
                if (den == 0.0f)
                    continue;
                const float t = (c0 - p0) / den;
                // Turns outside the curve do not count, and its two ends are included anyway.
                if (!(t > 0.0f && t < 1.0f))
                    continue;
                // Two steps of interpolation give the point on the curve at t.
                const float q0x = px + (cx - px) * t, q0y = py + (cy - py) * t;
                const float q1x = cx + (ax - cx) * t, q1y = cy + (ay - cy) * t;
                include(FontCompactorRound(q0x + (q1x - q0x) * t), FontCompactorRound(q0y + (q1y - q0y) * t));
            }
            include(PointX(end), PointY(end));
            ++i;
        }
    }
}

// Writes each edge as differences from the point before it, so the bytes do not depend on where
// the contour lies. The straight edge back to the start is not written or counted; a curve counts
// as one edge.
uint32_t FontCompactor::WriteContourEdges(const Contour& c, Array<uint8_t>* out) const {
    const uint32_t* p = points_.GetData() + c.first;
    int32_t px = PointX(p[0]), py = PointY(p[0]);
    uint32_t edges = 0;
    for (uint32_t i = 1; i < c.count; ++i, ++edges) {
        if (!IsControl(p[i])) {
            const int32_t x = PointX(p[i]), y = PointY(p[i]);
            WriteLine(out, x - px, y - py, true);
            px = x;
            py = y;
            continue;
        }
        const uint32_t end = p[(i + 1) % c.count];
        const int32_t cx = PointX(p[i]), cy = PointY(p[i]);
        const int32_t ax = PointX(end), ay = PointY(end);
        WriteCurve(out, cx - px, cy - py, ax - cx, ay - cy);
        px = ax;
        py = ay;
        ++i;
    }
    return edges;
}

// Compares through the byte view, because a stored block may cross a page boundary of the output.
bool FontCompactor::SameBytes(uint32_t offset, const uint8_t* bytes, size_t n) const {
    if (size_t(offset) + n > out_->GetSize())
        return false;
    const CompactedFontBytes view = out_->GetBytes();
    for (size_t i = 0; i < n; ++i)
        if (view.At(offset + i) != bytes[i])
            return false;
    return true;
}

// Returns the position of an equal earlier block, or -1 when there is none. With add set, a new
// block is then recorded at offset, and the caller must write its bytes exactly there.
int64_t FontCompactor::FindOrAddBlock(Array<StoredBlock>* blocks, HashTable<uint32_t, int32_t>* heads,
                                      uint32_t hash, const uint8_t* bytes, size_t n, uint32_t offset,
                                      bool add) {
    int32_t* head = heads->Get(hash);
    for (int32_t i = head ? *head : -1; i >= 0; i = (*blocks)[size_t(i)].next) {
        const StoredBlock& b = (*blocks)[size_t(i)];
        if (b.length == n && SameBytes(b.offset, bytes, n))
            return b.offset;
    }
    if (add) {
        // The new block goes to the front of its hash chain. The old head is read before Set
        // changes the table.
        blocks->PushBack(StoredBlock{hash, offset, uint32_t(n), head ? *head : -1});
        heads->Set(hash, int32_t(blocks->GetSize() - 1));
    }
    return -1;
}

// Writes bounds, contour count and, for each contour, its start point with an edge list or a
// reference to one.
void FontCompactor::EndGlyph(bool merge) {
    const uint32_t d = uint32_t(out_->GetSize());
    if (!contours_.IsEmpty())
        FinishContour();
    Array<uint8_t> bytes;
    int32_t bounds[4];
    ComputeGlyphBounds(bounds);
    for (int32_t b : bounds)
        WriteSInt15(&bytes, b);
    WriteUInt15(&bytes, uint32_t(contours_.GetSize()));
    out_->Append(bytes.GetData(), bytes.GetSize());

    bool wroteNewList = false;
    Array<uint8_t> list;
    for (const Contour& c : contours_) {
        const uint32_t* p = points_.GetData() + c.first;
        bytes.ClearKeepCapacity();
        WriteSInt15(&bytes, PointX(p[0]));
        WriteSInt15(&bytes, PointY(p[0]));
        out_->Append(bytes.GetData(), bytes.GetSize());
        // Taken after the start point is written, because references lead to the list's header.
        const uint32_t v = uint32_t(out_->GetSize());
        Array<uint8_t> edges;
        const uint32_t edgeCount = WriteContourEdges(c, &edges);
        list.ClearKeepCapacity();
        // An even header means that the edges follow, an odd one that they are elsewhere: 4 edges
        // give 8, a list at position 200 gives 401.
        WriteUInt30(&list, edgeCount * 2);
        list.Append(edges.GetData(), edges.GetSize());
        if (merge) {
            // The header carries the edge count, so equal lists also have equal counts.
            const uint32_t h = EdgeListHash(edges.GetData(), edges.GetSize());
            const int64_t match =
                FindOrAddBlock(&edgeLists_, &edgeListHeads_, h, list.GetData(), list.GetSize(), v, true);
            if (match >= 0) {
                bytes.ClearKeepCapacity();
                WriteUInt30(&bytes, uint32_t(match) * 2 + 1);
                out_->Append(bytes.GetData(), bytes.GetSize());
                continue;
            }
            wroteNewList = true;
        }
        out_->Append(list.GetData(), list.GetSize());
    }

    GlyphEntry entry{0, 0, d};
    // A record with a new edge list cannot equal an earlier one. The first repeat of an outline
    // differs too, with references where the original has lists, so whole records are shared from
    // the third on.
    if (merge && !wroteNewList) {
        const size_t n = out_->GetSize() - d;
        Array<uint8_t> record;
        record.Reserve(n);
        const CompactedFontBytes view = out_->GetBytes();
        for (size_t i = 0; i < n; ++i)
            record.PushBack(view.At(d + i));
        const uint32_t h = EdgeListHash(record.GetData(), n);
        const int64_t match =
            FindOrAddBlock(&glyphRecords_, &glyphRecordHeads_, h, record.GetData(), n, d, true);
        if (match >= 0) {
            // The record just written is cut off again and the glyph points at the earlier one, so
            // it adds nothing to the shape bytes.
            out_->Truncate(d);
            entry.offset = uint32_t(match);
        }
    }
    shapeBytes_ += uint32_t(out_->GetSize() - d);
    glyphs_.PushBack(entry);
    out_->PatchU32(glyphCountPosition_, uint32_t(glyphs_.GetSize()));
    out_->PatchU32(glyphCountPosition_ + 4, shapeBytes_);
}

// The glyph must have been ended already; other indexes are ignored. The code is also remembered
// for AddKerningPair.
void FontCompactor::SetGlyphCode(uint32_t glyph, uint16_t code) {
    if (glyph >= glyphs_.GetSize())
        return;
    glyphs_[glyph].code = code;
    if (!codes_.Contains(code))
        codes_.Add(code);
}

// The offsets skip flags and nominal size, two bytes each.
void FontCompactor::SetFontMetrics(int32_t ascent, int32_t descent, int32_t leading) {
    out_->PatchU16(flagsPosition_ + 4, uint16_t(ascent));
    out_->PatchU16(flagsPosition_ + 6, uint16_t(descent));
    out_->PatchU16(flagsPosition_ + 8, uint16_t(leading));
}

void FontCompactor::SetGlyphAdvance(uint32_t glyph, int32_t advance) {
    if (glyph < glyphs_.GetSize())
        glyphs_[glyph].advance = int16_t(advance);
}

// A pair is kept only if both codes belong to glyphs, so the codes must be set before the pairs
// are added.
void FontCompactor::AddKerningPair(uint16_t first, uint16_t second, int32_t adjustment) {
    if (!codes_.Contains(first) || !codes_.Contains(second))
        return;
    kerning_.PushBack(KerningPair{first, second, int16_t(adjustment)});
}

// The reader finds the glyph table at the end of the shape bytes, so nothing may be written
// between the last glyph and this call.
void FontCompactor::EndFont() {
    for (const GlyphEntry& g : glyphs_) {
        out_->AppendU16(g.code);
        out_->AppendU16(uint16_t(g.advance));
        out_->AppendU32(g.offset);
    }
    // The reader searches the pairs by halving, so they must rise by first code, then second.
    std::stable_sort(kerning_.begin(), kerning_.end(), [](const KerningPair& a, const KerningPair& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    Array<uint8_t> count;
    WriteUInt30(&count, uint32_t(kerning_.GetSize()));
    out_->Append(count.GetData(), count.GetSize());
    for (const KerningPair& k : kerning_) {
        out_->AppendU16(k.first);
        out_->AppendU16(k.second);
        out_->AppendU16(uint16_t(k.adjustment));
    }
}

} // namespace RIr
} // namespace Rediduduv
