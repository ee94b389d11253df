// DocView operations: scrolling, metrics, hit tests, line and character queries, text and
// format setters, the edit commands, the selection and the view rectangle.
#include "text/layout/DocView.h"

#include <algorithm>
#include <cmath>

#include "render/font/Font.h"
#include "render/font/FontHandle.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {

using GlyphEntry = LineBuffer::GlyphEntry;

// ---- scrolling and metrics

bool DocView::SetVScroll(uint32_t line) {
    uint32_t max = GetMaxVScroll();
    if (line > max)
        line = max;
    if (line == lines_.GetFirstVisibleLine())
        return false;
    lines_.SetFirstVisibleLine(line);
    if (listener_)
        listener_->OnVScrollChanged(this, line);
    return true;
}

// Scrolls so that the given line becomes the lowest one shown, by finding how many lines above it
// still fit. Returns true only if the first visible line changed.
bool DocView::SetBottomVScroll(uint32_t line) {
    ReformatIfNeeded();
    size_t n = lines_.GetCount();
    if (n == 0)
        return false;
    if (line >= n)
        line = uint32_t(n - 1);
    const LineBuffer::Line* last = lines_[line];
    float target =
        float(last->GetY() + last->GetHeight() + (last->GetLeading() > 0 ? last->GetLeading() : 0));
    float limit = target - lines_.GetVisibleHeight();
    uint32_t first = line;
    while (first > 0 && float(lines_[first - 1]->GetY()) >= limit)
        --first;
    first = std::min(first, GetMaxVScroll());
    if (first == lines_.GetFirstVisibleLine())
        return false;
    lines_.SetFirstVisibleLine(first);
    if (listener_)
        listener_->OnVScrollChanged(this, first);
    return true;
}

// Reads the lines as they stand, so it can run where formatting must not be triggered. The result
// is 0 when the first visible line is out of range.
uint32_t DocView::GetBottomVScrollNoFormat() const {
    size_t n = lines_.GetCount();
    uint32_t first = lines_.GetFirstVisibleLine();
    if (first >= n)
        return 0;
    if (lines_.IsStatic())
        return uint32_t(n - 1);
    float shift = -float(lines_.GetVScrollOffset());
    uint32_t bottom = 0;
    // Visible lines are contiguous, so the scan can stop at the first hidden one.
    for (size_t i = first; i < n && lines_.IsLineVisible(i, shift); ++i)
        bottom = uint32_t(i);
    return bottom;
}

uint32_t DocView::GetBottomVScroll() {
    ReformatIfNeeded();
    return GetBottomVScrollNoFormat();
}

// Follows the same contract as SetVScroll: the request is clamped, and the listener hears only of
// a real change.
bool DocView::SetHScroll(uint32_t twips) {
    uint32_t max = GetMaxHScroll();
    if (twips > max)
        twips = max;
    if (twips == lines_.GetHScroll())
        return false;
    lines_.SetHScroll(twips);
    if (listener_)
        listener_->OnHScrollChanged(this, twips);
    return true;
}

// The stored sizes are valid only after formatting, which is why this and the getters below are
// not const and may do layout work.
uint32_t DocView::GetTextWidth() {
    ReformatIfNeeded();
    return textWidth_;
}

uint32_t DocView::GetTextHeight() {
    ReformatIfNeeded();
    return textHeight_;
}

// Returns a reference to the live member, so a later SetViewRect shows through it; copy it if the
// old value is needed.
const Render::RectF& DocView::GetViewRect() {
    ReformatIfNeeded();
    return viewRect_;
}

size_t DocView::GetLinesCount() {
    ReformatIfNeeded();
    return lines_.GetCount();
}

// ---- hit tests

ptrdiff_t DocView::GetCharIndexAtPoint(float x, float y) {
    ReformatIfNeeded();
    const Render::RectF& vis = lines_.GetVisibleRect();
    // The view's top is removed and the scroll offset added to reach buffer coordinates: y 140
    // with top 40 and offset 500 looks up 600.
    ptrdiff_t index = lines_.FindLineAtY(y - vis.y1 + float(lines_.GetVScrollOffset()));
    if (index < 0)
        return -1;
    const LineBuffer::Line* line = lines_[size_t(index)];
    float local = x - vis.x1;
    if (local < float(line->GetX()) || local > float(line->GetX() + line->GetWidth()))
        return -1;
    float p = local - float(line->GetX());
    float sum = 0.0f;
    uint64_t count = 0;
    for (LineBuffer::GlyphIterator it(line); !it.IsFinished(); it.Next()) {
        sum += float(it.GetGlyph().GetAdvance());
        // The first entry whose right edge passes p holds the point, so only the entries before it
        // are counted. The count adds entry lengths, because one glyph need not be one character.
        if (sum > p)
            break;
        count += it.GetGlyph().GetLength();
    }
    return ptrdiff_t(line->GetTextPos() + count);
}

// Unlike GetCharIndexAtPoint, this does not reject a point outside the text: above the lines it
// uses the first line, below them the last, and an empty buffer gives 0.
ptrdiff_t DocView::GetNearestCharIndexAtPoint(float x, float y) {
    ReformatIfNeeded();
    size_t n = lines_.GetCount();
    if (n == 0)
        return 0;
    const Render::RectF& vis = lines_.GetVisibleRect();
    ptrdiff_t index = lines_.FindLineAtY(y - vis.y1 + float(lines_.GetVScrollOffset()));
    if (index < 0)
        index = y <= vis.y1 ? 0 : ptrdiff_t(n - 1);
    return GetCharIndexOnLine(size_t(index), x - vis.x1);
}

// Counts the characters that lie before distance p on a line. With nearest set, a point past the
// middle of a glyph counts that glyph too: for two advances of 100, p = 140 gives one glyph and p
// = 160 gives two. A negative p gives 0.
ptrdiff_t DocView::GlyphWalkCount(const LineBuffer::Line* line, float p, bool nearest) const {
    float s = 0.0f;
    uint64_t count = 0;
    for (LineBuffer::GlyphIterator it(line); !it.IsFinished(); it.Next()) {
        const GlyphEntry& e = it.GetGlyph();
        float advance = float(e.GetAdvance());
        if (s + advance > p) {
            if (nearest && p - s > advance / 2 && !e.IsEndOfParagraph())
                count += e.GetLength();
            break;
        }
        // The paragraph end is never counted, so a click far to the right lands before the line
        // break rather than after it.
        if (!e.IsEndOfParagraph())
            count += e.GetLength();
        s += advance;
    }
    return ptrdiff_t(count);
}

ptrdiff_t DocView::GetCharIndexOnLine(size_t index, float x) {
    ReformatIfNeeded();
    const LineBuffer::Line* line = lines_.GetLine(index);
    if (!line)
        return -1;
    // Here x is relative to the view's left edge. Horizontal scroll is added because glyph
    // positions on the line are unscrolled.
    float p = x - float(line->GetX()) + float(lines_.GetHScroll());
    return ptrdiff_t(line->GetTextPos()) + GlyphWalkCount(line, p, true);
}

ptrdiff_t DocView::GetLineIndexAtPoint(float y) {
    ReformatIfNeeded();
    return lines_.FindLineAtY(y + float(lines_.GetVScrollOffset()));
}

// The result comes from the glyph's link flag alone; the document is consulted only to find the
// range. It can therefore return true with a range of 0, 0 when no matching format is found.
bool DocView::IsUrlAtPoint(float x, float y, uint64_t* rangeStart, uint64_t* rangeLength) {
    ReformatIfNeeded();
    // Cleared before any early return, so callers never read leftover values.
    if (rangeStart)
        *rangeStart = 0;
    if (rangeLength)
        *rangeLength = 0;
    const Render::RectF& vis = lines_.GetVisibleRect();
    ptrdiff_t index = lines_.FindLineAtY(y - vis.y1 + float(lines_.GetVScrollOffset()));
    if (index < 0)
        return false;
    const LineBuffer::Line* line = lines_[size_t(index)];
    float local = x - vis.x1;
    if (local < float(line->GetX()) || local > float(line->GetX() + line->GetWidth()))
        return false;
    float p = local - float(line->GetX()) + float(lines_.GetHScroll());
    float sum = 0.0f;
    uint64_t count = 0;
    bool url = false;
    for (LineBuffer::GlyphIterator it(line); !it.IsFinished(); it.Next()) {
        const GlyphEntry& e = it.GetGlyph();
        sum += float(e.GetAdvance());
        if (sum > p) {
            url = (e.flags & GlyphEntry::kUrl) != 0;
            break;
        }
        count += e.GetLength();
    }
    // The range search is skipped when the caller passed neither output.
    if (!url || !document_ || (!rangeStart && !rangeLength))
        return url;
    uint64_t position = line->GetTextPos() + count;
    size_t offset = 0;
    ptrdiff_t pi = document_->GetParagraphAt(size_t(position), &offset);
    if (pi < 0)
        return url;
    const StyledText::Paragraph& para = *document_->GetParagraph(size_t(pi));
    const TextFormat* own = para.GetTextFormatAt(offset);
    if (!own || !own->HasUrl())
        return url;
    // Runs with the same link that touch the character's run are one link.
    auto sameLink = [&](size_t at) {
        const TextFormat* f = para.GetTextFormatAt(at);
        return f && f->HasUrl() && f->url == own->url;
    };
    // Widens one character at a time in both directions but stays inside this paragraph. With the
    // same link on offsets 5 to 9 and the hit at 7, first becomes 5 and end 10; a paragraph
    // starting at 100 then reports start 105, length 5.
    size_t first = offset;
    while (first > 0 && sameLink(first - 1))
        --first;
    size_t end = offset + 1;
    while (end < para.GetLength() && sameLink(end))
        ++end;
    if (rangeStart)
        *rangeStart = uint64_t(para.start) + first;
    if (rangeLength)
        *rangeLength = end - first;
    return url;
}

// ---- line and character queries

ptrdiff_t DocView::GetLineOfPos(uint64_t position) {
    ReformatIfNeeded();
    return lines_.FindLineByTextPos(position);
}

ptrdiff_t DocView::GetLineIndexOfChar(uint64_t index) {
    ReformatIfNeeded();
    // Unlike a caret position, a character index equal to a line's end is not on that line.
    ptrdiff_t found = lines_.FindLineByTextPos(index);
    if (found < 0)
        return -1;
    const LineBuffer::Line* line = lines_.GetLine(size_t(found));
    if (line && index < line->GetTextPos() + line->GetCharCount())
        return found;
    line = lines_.GetLine(size_t(found) + 1);
    return line && line->GetTextPos() <= index && index < line->GetTextPos() + line->GetCharCount()
               ? found + 1
               : -1;
}

ptrdiff_t DocView::GetLineOffset(size_t index) {
    ReformatIfNeeded();
    const LineBuffer::Line* line = lines_.GetLine(index);
    return line ? ptrdiff_t(line->GetTextPos()) : -1;
}

ptrdiff_t DocView::GetLineLength(size_t index, bool* endsWithNewline) {
    ReformatIfNeeded();
    const LineBuffer::Line* line = lines_.GetLine(index);
    // Written even when the line does not exist, in which case it is false.
    if (endsWithNewline)
        *endsWithNewline = line && line->EndsWithNewLine();
    return line ? ptrdiff_t(line->GetCharCount()) : -1;
}

// Returns a pointer into the paragraph's own text, not a copy. It does not end where the line
// ends, so use the length output, and do not hold the pointer across edits. On a null return the
// length is left untouched.
const char16_t* DocView::GetLineText(size_t index, size_t* length) {
    ReformatIfNeeded();
    const LineBuffer::Line* line = lines_.GetLine(index);
    if (!line || !document_)
        return nullptr;
    size_t offset = 0;
    ptrdiff_t pi = document_->GetParagraphAt(line->GetTextPos(), &offset);
    if (pi < 0)
        return nullptr;
    if (length)
        *length = line->GetCharCount();
    return document_->GetParagraph(size_t(pi))->text + offset;
}

bool DocView::GetLineMetrics(size_t index, LineMetrics* out) {
    ReformatIfNeeded();
    const LineBuffer::Line* line = lines_.GetLine(index);
    if (!line)
        return false;
    out->width = line->GetWidth();
    // Height includes leading while descent does not: height 280, leading 40 and baseline 220
    // report height 320, ascent 220 and descent 60.
    out->height = line->GetHeight() + line->GetLeading();
    out->ascent = line->GetBaseline();
    out->descent = line->GetHeight() - line->GetBaseline();
    out->x = line->GetX();
    out->leading = line->GetLeading();
    return true;
}

// Finds the layout entry holding a character, with its x offset from the start of the line. It
// does not format, so callers must do that first, and the entry pointer refers to the line's own
// data, so use it before the lines change.
bool DocView::FindGlyphAt(uint64_t position, size_t* lineIndex, int32_t* glyphX, const GlyphEntry** entry,
                          Ptr<RIr::FontHandle>* handle, Ptr<ImageDesc>* image) {
    ptrdiff_t index = lines_.FindLineByTextPos(position);
    if (index < 0)
        return false;
    // A position on a boundary belongs to the later line; step back when it is past the line.
    const LineBuffer::Line* line = lines_[size_t(index)];
    uint64_t pos = line->GetTextPos();
    int32_t x = 0;
    for (LineBuffer::GlyphIterator it(line); !it.IsFinished(); it.Next()) {
        const GlyphEntry& e = it.GetGlyph();
        uint32_t n = e.GetLength();
        // An entry covers a span of positions: with lengths 1, 2 and 1 starting at 20, position 22
        // belongs to the second entry, which covers 21 and 22.
        if (n > 0 && position >= pos && position < pos + n) {
            *lineIndex = size_t(index);
            *glyphX = x;
            *entry = &e;
            if (handle)
                *handle = it.GetFontHandle();
            if (image)
                *image = it.GetImage();
            return true;
        }
        // A paragraph end with no length covers no span, so it matches only its exact position.
        // The handle and image outputs are not written here, so callers should pass them in empty.
        if (n == 0 && e.IsEndOfParagraph() && position == pos) {
            *lineIndex = size_t(index);
            *glyphX = x;
            *entry = &e;
            return true;
        }
        pos += n;
        // Entries that do not match still add their advance, even those with no length, or later
        // offsets would drift.
        x += e.GetAdvance();
    }
    return false;
}

// Gives the layout cell: full advance by line height, with the gutter added and scrolling not
// applied. A glyph that stands for several characters returns the same cell for each. Paragraph
// ends are refused.
bool DocView::GetCharBoundaries(uint64_t position, Render::RectF* out) {
    ReformatIfNeeded();
    if (!document_ || position >= document_->GetLength())
        return false;
    size_t index;
    int32_t gx;
    const GlyphEntry* e;
    if (!FindGlyphAt(position, &index, &gx, &e, nullptr, nullptr) || e->IsEndOfParagraph())
        return false;
    const LineBuffer::Line* line = lines_[index];
    float left = float(line->GetX() + gx + int32_t(kGutter));
    float top = float(line->GetY() + int32_t(kGutter));
    *out = Render::RectF(left, top, left + float(e->GetAdvance()), top + float(line->GetHeight()));
    return true;
}

// Gives the box of the drawn shape instead of the cell, and accepts paragraph ends too. The box is
// first built relative to the glyph's origin and the line's top, then moved by dx and dy.
bool DocView::GetExactCharBoundaries(uint64_t position, Render::RectF* out) {
    ReformatIfNeeded();
    if (!document_ || position >= document_->GetLength())
        return false;
    size_t index;
    int32_t gx;
    const GlyphEntry* e;
    Ptr<RIr::FontHandle> handle;
    Ptr<ImageDesc> image;
    if (!FindGlyphAt(position, &index, &gx, &e, &handle, &image))
        return false;
    const LineBuffer::Line* line = lines_[index];
    float dx = float(line->GetX() + gx + int32_t(kGutter));
    float dy = float(line->GetY() + int32_t(kGutter));
    Render::RectF box;
    if (image) {
        // Offsets are multiplied by 20 but width and height are not, because the two pairs are
        // stored in different units.
        box = Render::RectF(image->offsetX * 20.0f, image->offsetY * 20.0f,
                            image->offsetX * 20.0f + image->width, image->offsetY * 20.0f + image->height);
    } else {
        RIr::Font* font = handle ? handle->GetFont() : nullptr;
        // Font units to twips: at size 12 the scale is 240 / 1024, so a bound of 512 becomes 120.
        float scale = e->GetFontSize() * 20.0f / 1024.0f;
        float advance = float(e->GetAdvance());
        if (font && e->index != GlyphEntry::kNoGlyph && !e->IsEndOfParagraph()) {
            Render::RectF bounds;
            font->GetGlyphBounds(e->index, &bounds);
            box.x1 = bounds.x1 * scale;
            box.x2 = bounds.x2 * scale;
        } else {
            box.x1 = 0.0f;
            // A paragraph end has no shape to measure, so a third of its advance stands in as a
            // narrow box.
            box.x2 = e->IsEndOfParagraph() ? advance / 3.0f : advance;
        }
        float ascent = font ? font->GetAscent() * scale : 0.0f;
        float descent = font ? font->GetDescent() * scale : 0.0f;
        // The box runs from ascent above the baseline to descent below it. Without a font both are
        // 0 and the box is flat, on the baseline.
        box.y1 = float(line->GetBaseline()) - ascent;
        box.y2 = box.y1 + ascent + descent;
    }
    *out = Render::RectF(box.x1 + dx, box.y1 + dy, box.x2 + dx, box.y2 + dy);
    return true;
}

// Asks only the document, not the lines, so no formatting is needed; the same holds for
// GetParagraphLength.
ptrdiff_t DocView::GetFirstCharInParagraph(uint64_t position) {
    if (!document_)
        return -1;
    size_t offset = 0;
    ptrdiff_t pi = document_->GetParagraphAt(size_t(position), &offset);
    return pi < 0 ? -1 : ptrdiff_t(document_->GetParagraph(size_t(pi))->start);
}

ptrdiff_t DocView::GetParagraphLength(uint64_t position) {
    if (!document_)
        return -1;
    size_t offset = 0;
    ptrdiff_t pi = document_->GetParagraphAt(size_t(position), &offset);
    return pi < 0 ? -1 : ptrdiff_t(document_->GetParagraph(size_t(pi))->GetLength());
}

// ---- text

String DocView::GetText() const {
    return document_ ? document_->GetText() : String();
}

String DocView::GetHtml() const {
    return document_ ? document_->GetHtml() : String();
}

void DocView::SetText(const char* utf8, ptrdiff_t length) {
    if (!document_)
        return;
    // A null pointer means empty text, and the length passed with it is ignored.
    document_->SetText(utf8 ? utf8 : "", utf8 ? length : 0);
    RequestReformat(0x106);
}

void DocView::SetText(const char16_t* wide, ptrdiff_t length) {
    if (!document_)
        return;
    static const char16_t kEmpty[1] = {0};
    document_->SetText(wide ? wide : kEmpty, wide ? length : 0);
    RequestReformat(0x106);
}

bool DocView::ParseHtml(const char* utf8, ptrdiff_t length, const StyleSheet* styleSheet, bool condenseWhite,
                        HtmlImageTagList* images) {
    if (!document_)
        return false;
    // The old content is cleared before parsing, so it is gone even if parsing fails. A reformat
    // is requested either way.
    document_->Clear();
    bool ok = document_->ParseHtml(utf8, length, images, IsMultiline(), condenseWhite, styleSheet);
    RequestReformat(0x106);
    return ok;
}

bool DocView::ParseHtml(const char16_t* wide, ptrdiff_t length, const StyleSheet* styleSheet,
                        bool condenseWhite, HtmlImageTagList* images) {
    if (!document_)
        return false;
    document_->Clear();
    bool ok = document_->ParseHtml(wide, length, images, IsMultiline(), condenseWhite, styleSheet);
    RequestReformat(0x106);
    return ok;
}

size_t DocView::AppendText(const char16_t* wide, ptrdiff_t length) {
    if (!document_ || !wide)
        return 0;
    const TextFormat* tf = nullptr;
    const ParagraphFormat* pf = nullptr;
    size_t total = document_->GetLength();
    // Appended text takes the formats of the last existing character; an empty document passes
    // null for both.
    if (total > 0)
        document_->GetTextAndParagraphFormat(total - 1, &tf, &pf);
    size_t n = document_->AppendString(wide, length, NewlineMode::EachBreak, tf, pf);
    RequestReformat(6);
    return n;
}

bool DocView::AppendHtml(const char16_t* wide, ptrdiff_t length, const StyleSheet* styleSheet,
                         bool condenseWhite, HtmlImageTagList* images) {
    if (!document_)
        return false;
    // The same parse as ParseHtml but without the Clear, so existing content stays in front.
    bool ok = document_->ParseHtml(wide, length, images, IsMultiline(), condenseWhite, styleSheet);
    RequestReformat(6);
    return ok;
}

void DocView::ReplaceText(const char16_t* text, size_t start, size_t end, ptrdiff_t length) {
    if (!document_)
        return;
    // Removal comes first so that start is still correct for the insertion. An end at or before
    // start makes this a plain insert, and null text a plain removal.
    if (end > start)
        document_->Remove(start, ptrdiff_t(end - start));
    if (text)
        document_->InsertString(text, start, length, NewlineMode::EachBreak);
}

void DocView::SetDefaultFormatsFromPos(uint64_t position) {
    if (!document_)
        return;
    size_t offset = 0;
    ptrdiff_t pi = document_->GetParagraphAt(size_t(position), &offset);
    size_t at = size_t(position);
    // Inside a paragraph the character before the position supplies the formats, as typing would
    // continue it. At a paragraph start the character at the position is used instead: in a
    // paragraph starting at 10, position 12 reads 11 but position 10 reads 10.
    if (pi < 0 || offset > 0)
        at = position > 0 ? size_t(position - 1) : 0;
    const TextFormat* tf = nullptr;
    const ParagraphFormat* pf = nullptr;
    if (!document_->GetTextAndParagraphFormat(at, &tf, &pf))
        return;
    // Copies first: the setters may release the formats they replace.
    if (tf) {
        TextFormat copy(*tf);
        document_->SetDefaultTextFormat(copy);
    }
    if (pf) {
        ParagraphFormat copy;
        copy.Assign(*pf);
        document_->SetDefaultParagraphFormat(copy);
    }
}

// ---- formats

void DocView::SetTextFormat(const TextFormat& format, size_t start, size_t end) {
    state_ &= uint8_t(~kMissingReported);
    if (document_)
        document_->SetTextFormat(format, start, end);
    RequestReformat(1);
}

void DocView::SetParagraphFormat(const ParagraphFormat& format, size_t start, size_t end) {
    if (document_)
        document_->SetParagraphFormat(format, start, end);
    RequestReformat(1);
}

// ---- edit commands

size_t DocView::InsertForEdit(uint64_t position, const char16_t* text, size_t count, NewlineMode mode) {
    // A return of 0 is also what the replace commands rely on: they add it to lo to find the old
    // range.
    if (!document_ || !text || count == 0)
        return 0;
    return document_->InsertString(text, size_t(position), ptrdiff_t(count), mode);
}

// Runs one edit and returns the number of characters inserted, or removed by the remove and
// backspace commands. A maximum length of 0 means no limit. Apart from a missing document, every
// path ends in a reformat request, even if nothing changed.
size_t DocView::EditCommand(EditKind kind, const EditArgs& a) {
    if (!document_)
        return 0;
    const size_t length = document_->GetLength();
    const size_t max = maxLength_;
    const NewlineMode textMode = IsMultiline() ? NewlineMode::CollapseCrLf : NewlineMode::StripBreaks;
    // The range may arrive in either order, since a selection can be dragged backwards. Both ends
    // are clamped to the text: with length 10, a range of 8 to 15 removes 2.
    const uint64_t lo = std::min(a.position, a.end);
    const uint64_t hi = std::max(a.position, a.end);
    const size_t removed = size_t(std::min<uint64_t>(hi, length) - std::min<uint64_t>(lo, length));
    size_t result = 0;
    switch (kind) {
    case kEditInsertChar:
        if (max && length + 1 > max)
            break;
        result = InsertForEdit(a.position, &a.character, 1, NewlineMode::EachBreak);
        break;
    case kEditInsertText: {
        size_t count = a.count;
        // Text is cut to the room left rather than refused: length 8, maximum 10 and 5 characters
        // insert 2. A single character is all or nothing.
        if (max)
            count = std::min(count, length >= max ? 0 : max - length);
        result = InsertForEdit(a.position, a.text, count, textMode);
        break;
    }
    case kEditInsertStyled:
        if (a.styled) {
            // Here -1 stands for no limit, so a limit of 0 has to skip the call.
            ptrdiff_t limit = -1;
            if (max)
                limit = ptrdiff_t(length >= max ? 0 : max - length);
            if (limit != 0)
                result = document_->InsertStyledText(*a.styled, size_t(a.position), limit);
        }
        break;
    case kEditRemoveChar:
        if (int64_t(a.position) != -1 && a.position < length) {
            document_->Remove(size_t(a.position), 1);
            result = 1;
        }
        break;
    case kEditRemoveRange:
        if (removed > 0)
            document_->Remove(size_t(lo), ptrdiff_t(removed));
        result = removed;
        break;
    case kEditReplaceWithChar:
        // The limit is checked against the length after removal, so a full text can still have a
        // selection replaced: 10 of 10 with 3 selected comes to 8.
        if (max && length - removed + 1 > max)
            break;
        result = InsertForEdit(lo, &a.character, 1, textMode);
        // The new text went in first, in front of the old range, which has moved by result. With
        // lo 5, 3 to remove and 2 inserted, the removal starts at 7. The old range goes even if
        // nothing was inserted.
        if (removed > 0)
            document_->Remove(size_t(lo) + result, ptrdiff_t(removed));
        break;
    case kEditReplaceWithText: {
        size_t count = a.count;
        if (max) {
            size_t after = length - removed;
            count = std::min(count, after >= max ? 0 : max - after);
        }
        result = InsertForEdit(lo, a.text, count, textMode);
        if (removed > 0)
            document_->Remove(size_t(lo) + result, ptrdiff_t(removed));
        break;
    }
    case kEditReplaceWithStyled:
        // Without styled text the command does nothing and keeps the range, unlike the plain text
        // replacement, which removes it even when the text is null.
        if (a.styled) {
            ptrdiff_t limit = -1;
            if (max) {
                size_t after = length - removed;
                limit = ptrdiff_t(after >= max ? 0 : max - after);
            }
            if (limit != 0)
                result = document_->InsertStyledText(*a.styled, size_t(lo), limit);
            if (removed > 0)
                document_->Remove(size_t(lo) + result, ptrdiff_t(removed));
        }
        break;
    // At the start of a paragraph, formatting is undone before text: the first backspace drops the
    // bullet, the next clears the indents, and only then is the preceding character removed. The
    // formatting steps return 0, as no character went.
    case kEditBackspace: {
        size_t offset = 0;
        ptrdiff_t pi = document_->GetParagraphAt(size_t(a.position), &offset);
        if (pi >= 0 && offset == 0) {
            const StyledText::Paragraph& p = *document_->GetParagraph(size_t(pi));
            const ParagraphFormat* pf = p.format;
            if (pf && pf->IsBullet()) {
                ParagraphFormat off;
                off.SetBullet(false);
                SetParagraphFormat(off, size_t(p.start), size_t(p.start));
                break;
            }
            if (pf && (pf->indent != 0 || pf->blockIndent != 0)) {
                ParagraphFormat zero;
                zero.SetIndent(0);
                zero.SetBlockIndent(0);
                SetParagraphFormat(zero, size_t(p.start), size_t(p.start));
                break;
            }
        }
        // Position 0 has nothing before it, and the check also keeps position - 1 from wrapping.
        if (a.position > 0 && a.position <= length) {
            document_->Remove(size_t(a.position - 1), 1);
            result = 1;
        }
        break;
    }
    }
    RequestReformat(1);
    return result;
}

// ---- selection and highlight

Highlighter* DocView::GetHighlighter() {
    // Created on first use and owned by the view, so the returned pointer must not be deleted.
    if (!highlighter_)
        highlighter_ = std::make_unique<Highlighter>();
    return highlighter_.get();
}

// Finds the selection's highlight by its fixed id, adding it on first use so there is only one. It
// starts empty, with white text on opaque black. Reordered text has no selection highlight, so
// callers must handle null.
HighlightDesc* DocView::GetSelectionHighlight() {
    if (state_ & kReordered)
        return nullptr;
    Highlighter* h = GetHighlighter();
    if (HighlightDesc* d = h->FindById(HighlightDesc::kSelectionId))
        return d;
    HighlightDesc desc;
    desc.start = 0;
    desc.length = 0;
    desc.id = HighlightDesc::kSelectionId;
    desc.backgroundColor = 0xFF000000u;
    desc.textColor = 0xFFFFFFFFu;
    desc.flags = HighlightDesc::kBackground | HighlightDesc::kTextColor;
    return h->Add(desc);
}

void DocView::UpdateHighlight() {
    if (!(state_ & kReordered) && highlighter_)
        highlighter_->Invalidate();
}

void DocView::SetSelection(int64_t start, int64_t end, bool highlight) {
    // The ends are stored as given, so their order still tells the selection's direction; only the
    // highlight uses sorted values. With highlight false, an existing highlight keeps its old
    // range.
    selectionStart_ = start;
    selectionEnd_ = end;
    if (!highlight)
        return;
    GetHighlighter();
    if (state_ & kReordered)
        return;
    HighlightDesc* d = GetSelectionHighlight();
    if (!d)
        return;
    // Negative ends become 0 and the order is fixed: 9 to 4 gives start 4, length 5, and -1 to 3
    // gives start 0, length 3.
    uint64_t lo = uint64_t(std::max<int64_t>(0, std::min(start, end)));
    uint64_t hi = uint64_t(std::max<int64_t>(0, std::max(start, end)));
    // An unchanged range skips the invalidation and so the highlighter update in the next
    // CreateLayout.
    if (d->start != lo || d->length != hi - lo) {
        d->start = lo;
        d->length = hi - lo;
        const TextComposition* comp = GetActiveComposition();
        highlighter_->UpdateForComposition(comp ? comp->position : 0, comp ? comp->length : 0);
        highlighter_->Invalidate();
    }
}

void DocView::SetSelectionColor(uint32_t HighlightDesc::*field, uint8_t flag, uint32_t color) {
    if (state_ & kReordered)
        return;
    HighlightDesc* d = GetSelectionHighlight();
    // The flag is tested as well as the colour, because a matching colour has no effect while its
    // flag is off.
    if (d && (d->*field != color || !(d->flags & flag))) {
        d->*field = color;
        d->flags |= flag;
        highlighter_->Invalidate();
    }
}

void DocView::SetSelectionBackgroundColor(uint32_t color) {
    SetSelectionColor(&HighlightDesc::backgroundColor, HighlightDesc::kBackground, color);
}

void DocView::SetSelectionTextColor(uint32_t color) {
    SetSelectionColor(&HighlightDesc::textColor, HighlightDesc::kTextColor, color);
}

ImageSubstitutor* DocView::GetImageSubstitutor() {
    if (!substitutor_)
        substitutor_ = std::make_unique<ImageSubstitutor>();
    return substitutor_.get();
}

// ---- the view rectangle

void DocView::SetViewRect(const Render::RectF& rect, uint32_t mode) {
    if (rect.x1 == viewRect_.x1 && rect.y1 == viewRect_.y1 && rect.x2 == viewRect_.x2 &&
        rect.y2 == viewRect_.y2)
        return;
    const Render::RectF old = viewRect_;
    // Copied before UpdateVisibleRect changes it; the fit tests below must compare the text with
    // the old view.
    const Render::RectF oldVisible = lines_.GetVisibleRect();
    viewRect_ = rect;
    UpdateVisibleRect();
    if (mode != kViewRectUpdate)
        return;
    // Automatic sizing ties the rectangle to the text, and a pending reformat means the stored
    // text sizes may be stale, so neither case can take the short path.
    if (GetTextAutoSize() == kTextAutoSizeNone && !IsReformatPending()) {
        // Sizes are compared as whole units, so going from 100.2 to 100.9 counts as no change.
        const int32_t oldW = int32_t(old.Width());
        const int32_t newW = int32_t(rect.Width());
        const int32_t oldH = int32_t(old.Height());
        const int32_t newH = int32_t(rect.Height());
        const bool fittedW = float(textWidth_) <= oldVisible.Width();
        const bool fittedH = float(textHeight_) <= oldVisible.Height();
        // Lines that are not left aligned depend on the view's width, so one such paragraph rules
        // out the shortcut for a width change. A paragraph without a format counts as left
        // aligned.
        bool allLeft = true;
        if (document_)
            for (size_t i = 0; i < document_->GetParagraphCount() && allLeft; ++i) {
                const ParagraphFormat* pf = document_->GetParagraph(i)->format;
                allLeft = !pf || pf->GetAlignment() == ParagraphFormat::kAlignLeft;
            }
        const bool widthOk = newW == oldW || (!IsWordWrap() && (newW >= oldW || !fittedW) &&
                                              GetAutoSizeAnchor() == 0 && allLeft);
        // Shrinking is harmless only if the text already overflowed; text that used to fit might
        // not fit any more. Bottom and centre alignment move the lines whenever the height
        // changes, so they are excluded as well.
        const bool heightOk = newH >= oldH || !fittedH;
        const bool valignOk = GetVAlign() != kVAlignBottom && GetVAlign() != kVAlignCenter;
        if (widthOk && heightOk && valignOk) {
            ++formatCount_;
            // The cached scroll limit belongs to the old size and must be dropped before
            // GetMaxVScroll is asked below.
            maxVScrollValid_ = false;
            uint32_t maxH = GetMaxHScroll();
            // A larger view lowers the scroll limits, so positions beyond them are pulled back and
            // the listener is told.
            if (lines_.GetHScroll() > maxH)
                SetHScroll(maxH);
            uint32_t maxV = GetMaxVScroll();
            if (lines_.GetFirstVisibleLine() > maxV) {
                lines_.SetFirstVisibleLine(maxV);
                if (listener_)
                    listener_->OnVScrollChanged(this, maxV);
            }
            lines_.MarkChanged();
            return;
        }
    }
    state_ |= kReformatAll;
}

} // namespace Rediduduv
