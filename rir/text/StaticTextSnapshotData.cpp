// StaticTextSnapshotData: the snapshot text with its inserted line ends, the searches over it, and
// the selections kept in each static text's highlighter.
#include "rir/text/StaticTextSnapshotData.h"

#include <algorithm>
#include <cmath>

#include "kernel/string/StringBuilder.h"
#include "kernel/string/Utf8.h"
#include "render/font/Font.h"
#include "render/font/FontHandle.h"
#include "rir/text/StaticTextCharacter.h"
#include "text/layout/LineBuffer.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Folds only a to z, so 'k' (0x6B) becomes 'K' (0x4B) while accented letters stay distinct.
// FindText must fold both the pattern and the text with it, or equal letters would not compare
// equal.
uint32_t FoldAscii(uint32_t c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

} // namespace

// Walks the lines in buffer order and appends their characters to text_, then records the static
// text with its character count. Texts must be added in reading order, because an entry's first
// index is the sum of the counts before it.
bool StaticTextSnapshotData::Add(StaticTextCharacter* text) {
    if (!text)
        return false;
    const LineBuffer& lines = text->GetLines();
    // Inserted line ends are left out of this count, so it agrees with the character indices that
    // the other methods derive by skipping kLineEnd.
    uint64_t count = 0;
    bool haveFirst = false;
    int32_t firstX = 0;
    const LineBuffer::Line* firstLine = nullptr;
    for (size_t i = 0; i < lines.GetCount(); ++i) {
        const LineBuffer::Line* line = lines[i];
        LineBuffer::GlyphIterator it(line);
        // The font of the line's first glyph decodes the whole line. A line without one
        // contributes no characters.
        Font* font = nullptr;
        if (!it.IsFinished() && it.GetFontHandle())
            font = it.GetFontHandle()->GetFont();
        // The first line with a font fixes the reference x. With lines at x 0, 0 and 300, a line
        // end goes before the second, and the third is joined to it.
        if (font && !haveFirst) {
            haveFirst = true;
            firstX = line->GetX();
            firstLine = line;
        } else if (haveFirst && line != firstLine && line->GetX() == firstX) {
            // A line that starts at another x continues the one before it.
            if (!text_.PushBack(kLineEnd))
                return false;
        }
        for (; !it.IsFinished(); it.Next()) {
            const LineBuffer::GlyphEntry& e = it.GetGlyph();
            if (!font || e.index == LineBuffer::GlyphEntry::kNoGlyph)
                continue;
            // A glyph that maps to no character gives -1 and is neither stored nor counted.
            int32_t c = font->GetCharValue(int32_t(e.index));
            if (c == -1)
                continue;
            if (!text_.PushBack(uint32_t(c)))
                return false;
            ++count;
        }
    }
    return entries_.PushBack(Entry{Ptr<StaticTextCharacter>(text), count});
}

void StaticTextSnapshotData::Release() {
    for (size_t i = entries_.GetSize(); i > 0; --i)
        entries_[i - 1].text.Clear();
    entries_.SetCapacity(0);
    text_.SetCapacity(0);
}

// This sum is the exclusive upper limit of a character index. It is smaller than text_.GetSize()
// once line ends have been inserted.
uint64_t StaticTextSnapshotData::GetCharCount() const {
    uint64_t n = 0;
    for (const Entry& e : entries_)
        n += e.count;
    return n;
}

// Two counters run side by side: at walks text_ including line ends, index counts characters only.
// In A, B, line end, C, D the pattern "BC" matches at index 1, because the inner scan steps over
// the line end.
int64_t StaticTextSnapshotData::FindText(uint64_t start, const char* pattern, bool caseSensitive) const {
    // Rejecting an empty pattern here guarantees that wanted[0] exists below.
    if (!pattern || !*pattern)
        return -1;
    Array<uint32_t> wanted;
    for (const char* p = pattern; *p;) {
        uint32_t c = Utf8DecodeNext(p);
        if (!wanted.PushBack(caseSensitive ? c : FoldAscii(c)))
            return -1;
    }
    const size_t size = text_.GetSize();
    uint64_t index = 0;
    for (size_t at = 0; at < size; ++at) {
        uint32_t c = text_[at];
        if (c == kLineEnd)
            continue;
        if (index >= start && (caseSensitive ? c : FoldAscii(c)) == wanted[0]) {
            size_t k = 1;
            size_t scan = at + 1;
            while (k < wanted.GetSize()) {
                while (scan < size && text_[scan] == kLineEnd)
                    ++scan;
                // Any later start has even fewer characters left, so the search can end here
                // instead of trying the next position.
                if (scan >= size)
                    return -1; // the text ran out first
                uint32_t d = caseSensitive ? text_[scan] : FoldAscii(text_[scan]);
                if (d != wanted[k])
                    break;
                ++k;
                ++scan;
            }
            if (k == wanted.GetSize())
                return int64_t(index);
        }
        ++index;
    }
    return -1;
}

// A line end is written only when a character of the range precedes it and another follows. For A,
// line end, B: [0, 2) gives A, newline, B, while [1, 2) gives just B and [0, 1) just A.
void StaticTextSnapshotData::AppendRange(StringBuilder* out, uint64_t start, uint64_t end,
                                         bool withLineEnds) const {
    uint64_t index = 0;
    for (size_t at = 0; at < text_.GetSize() && index < end; ++at) {
        uint32_t c = text_[at];
        if (c == kLineEnd) {
            if (withLineEnds && index > start)
                out->AppendChar('\n');
            continue;
        }
        if (index >= start)
            out->AppendChar(c);
        ++index;
    }
}

// An empty or reversed range gives an empty string, and an end beyond the text stops at the last
// character.
String StaticTextSnapshotData::GetSubString(uint64_t start, uint64_t end, bool withLineEnds) const {
    StringBuilder out;
    if (start < end)
        AppendRange(&out, start, end, withLineEnds);
    return String(out.ToCStr(), out.GetSize());
}

// Highlights are stored relative to their static text, so o shifts them to snapshot indices.
// copiedTo stops overlaps from being copied twice: after [0, 4), a highlight [2, 6) adds only [4,
// 6).
String StaticTextSnapshotData::GetSelectedText(bool withLineEnds) const {
    StringBuilder out;
    uint64_t copiedTo = 0;
    uint64_t o = 0;
    for (const Entry& entry : entries_) {
        // Peeking avoids creating a highlighter just to read it; a text without one has no
        // selection.
        if (const Highlighter* h = entry.text->PeekHighlighter()) {
            for (size_t i = 0; i < h->GetCount(); ++i) {
                const HighlightDesc& d = h->GetEntry(i);
                uint64_t from = std::max(o + d.start, copiedTo);
                uint64_t to = o + d.start + d.length;
                if (from < to) {
                    AppendRange(&out, from, to, withLineEnds);
                    copiedTo = to;
                }
            }
        }
        o += entry.count;
    }
    return String(out.ToCStr(), out.GetSize());
}

bool StaticTextSnapshotData::IsSelected(uint64_t start, uint64_t end) const {
    uint64_t o = 0;
    for (const Entry& entry : entries_) {
        // An entry without characters would fail the usual overlap test when it sits exactly at
        // start, so it is tested as a point. The overlap also ensures o < end, which keeps end - o
        // from wrapping below.
        bool overlaps = entry.count == 0 ? (o >= start && o < end) : (o < end && o + entry.count > start);
        const Highlighter* h = entry.text->PeekHighlighter();
        if (overlaps && h && h->IsRangeHighlighted(start > o ? start - o : 0, end - o))
            return true;
        o += entry.count;
    }
    return false;
}

void StaticTextSnapshotData::SetSelectColor(uint32_t color) {
    selectColor_ = color;
    for (const Entry& entry : entries_) {
        // Texts that have no highlighter yet need nothing here, since SetSelected passes
        // selectColor_ with each new range.
        if (Highlighter* h = entry.text->PeekHighlighter())
            h->SetBackgroundColorForAll(color);
    }
}

// Splits the range over the static texts it crosses. With entries of 5 and 4 characters, [3, 7)
// becomes start 3, length 2 in the first and start 0, length 2 in the second.
void StaticTextSnapshotData::SetSelected(uint64_t start, uint64_t end, bool select) {
    if (end <= start)
        return;
    uint64_t left = end - start;
    uint64_t o = 0;
    for (const Entry& entry : entries_) {
        bool overlaps = entry.count == 0 ? (o >= start && o < end) : (o < end && o + entry.count > start);
        if (overlaps && left > 0) {
            uint64_t p = start > o ? start - o : 0;
            // The inner min keeps the unsigned subtraction from wrapping if p lies past the
            // entry's end.
            uint64_t n = std::min(left, entry.count - std::min(p, entry.count));
            HighlightDesc desc;
            desc.start = p;
            desc.length = n;
            desc.backgroundColor = selectColor_;
            desc.flags = HighlightDesc::kBackground;
            Highlighter* h = entry.text->GetHighlighter();
            if (select)
                h->IncludeRange(desc);
            else
                h->ExcludeRange(desc);
            // The static text does not watch its highlighter, so the changed highlight reaches the
            // render node through this call.
            entry.text->UpdateLayout();
            left -= n;
        }
        o += entry.count;
    }
}

// First picks a static text, then the line and glyph inside it. A text whose bounds contain the
// point wins at once; otherwise the nearest one strictly closer than maxDistance is taken, and on
// a tie the earlier one stays.
int64_t StaticTextSnapshotData::HitTestTextNearPos(float x, float y, float maxDistance) const {
    if (entries_.IsEmpty())
        return -1;
    const Entry* chosen = nullptr;
    uint64_t chosenStart = 0;
    Render::PointF chosenPoint;
    float best = maxDistance;
    uint64_t o = 0;
    for (const Entry& entry : entries_) {
        Render::PointF local = entry.text->GetMatrix().TransformByInverse(Render::PointF(x, y));
        const Render::RectF& r = entry.text->GetTextBounds();
        if (local.x >= r.x1 && local.x <= r.x2 && local.y >= r.y1 && local.y <= r.y2) {
            chosen = &entry;
            chosenStart = o;
            chosenPoint = local;
            break;
        }
        // Clamping gives the closest point of the rectangle: for x from 0 to 100 and a point at
        // (130, 40) it is (100, 40), 30 away. The distance is measured in the text's own space.
        Render::PointF nearest(std::clamp(local.x, r.x1, r.x2), std::clamp(local.y, r.y1, r.y2));
        float d = std::hypot(local.x - nearest.x, local.y - nearest.y);
        if (d < best) {
            best = d;
            chosen = &entry;
            chosenStart = o;
            chosenPoint = nearest;
        }
        o += entry.count;
    }
    if (!chosen)
        return -1;
    const LineBuffer& lines = chosen->text->GetLines();
    const Render::RectF& r = chosen->text->GetTextBounds();
    // Line positions are compared relative to the top left corner of the bounds, so the point is
    // moved there first.
    float px = chosenPoint.x - r.x1, py = chosenPoint.y - r.y1;
    ptrdiff_t found = lines.FindLineAtPoint(px, py);
    if (found < 0)
        return -1;
    const LineBuffer::Line* line = lines[size_t(found)];
    if (px < float(line->GetX()) || px > float(line->GetX() + line->GetWidth()))
        return -1;
    float relative = px - float(line->GetX());
    float pen = 0;
    uint64_t count = 0;
    for (LineBuffer::GlyphIterator it(line); !it.IsFinished(); it.Next()) {
        const LineBuffer::GlyphEntry& e = it.GetGlyph();
        // Stops at the glyph whose right edge passes the point. With advances 100, 120 and 90 and
        // a point at 150, the sum reaches 220 on the second glyph, so one glyph has been counted.
        pen += float(e.GetAdvance());
        if (pen > relative)
            break;
        count += e.GetLength();
    }
    if (line->IsRemoved())
        return -1;
    return int64_t(line->GetTextPos()) + int64_t(chosenStart) + int64_t(count);
}

void StaticTextSnapshotData::GetTextRunInfo(StaticTextRunVisitor* visitor, uint64_t start,
                                            uint64_t end) const {
    if (!visitor)
        return;
    uint64_t i = 0;
    for (const Entry& entry : entries_) {
        const Render::Matrix2x4 own = entry.text->GetMatrix();
        const float tx = own.M[0][3], ty = own.M[1][3];
        // Only the angle is kept, so a scale in the text's matrix does not appear in the reported
        // one.
        const float a = std::atan2(own.M[1][0], own.M[0][0]);
        const float cosA = std::cos(a), sinA = std::sin(a);
        const LineBuffer& lines = entry.text->GetLines();
        for (size_t l = 0; l < lines.GetCount(); ++l) {
            const LineBuffer::Line* line = lines[l];
            // Each line starts at its own x offset, where its glyphs are drawn.
            float pen = float(line->GetX());
            // Counts reported characters, not positions on the line: a range that begins in
            // mid-line still starts at 0.
            int32_t reported = 0;
            LineBuffer::GlyphIterator it(line);
            StaticTextRunInfo info;
            if (!it.IsFinished()) {
                info.font = it.GetFontHandle() ? it.GetFontHandle()->GetFont() : nullptr;
                info.color = it.GetColor();
            }
            for (; !it.IsFinished(); it.Next(), ++i) {
                const LineBuffer::GlyphEntry& e = it.GetGlyph();
                if (i >= start && i < end) {
                    info.indexInRun = reported++;
                    info.size = e.GetFontSize();
                    info.matrix = Render::Matrix2x4(cosA, -sinA, 0.0f, tx + pen, sinA, cosA, 0.0f,
                                                    ty + float(line->GetY()) + float(line->GetLeading()));
                    Render::RectF glyphBounds;
                    if (info.font && e.index != LineBuffer::GlyphEntry::kNoGlyph)
                        info.font->GetGlyphBounds(int32_t(e.index), &glyphBounds);
                    info.bounds = info.matrix.EncloseTransform(glyphBounds);
                    info.selected = IsSelected(i, i + 1);
                    // The same info object is refilled for the line's next character, so a visitor
                    // that wants to keep it must copy it.
                    visitor->OnRun(info);
                }
                // The pen also moves past glyphs outside the range; otherwise the first reported
                // one would be placed at the line's start.
                pen += float(e.GetAdvance());
            }
        }
    }
}

} // namespace RIr
} // namespace Rediduduv
