// LineBuffer: line records in their wide and compact forms, the searches, visibility, scaling
// and the glyph iterator.
#include "text/layout/LineBuffer.h"

#include <cmath>

#include "kernel/heap/Memory.h"
#include "render/font/FontHandle.h"
#include "text/engine/HtmlImageDesc.h"

namespace Rediduduv {

namespace {
// Compact lines keep sizes in 16 bits: out-of-range values stick at the ends.
uint16_t ClampToU16(int32_t v) {
    // A compact width of -40 is stored as 0 and one of 70,000 as 65,535, so a value read back can
    // differ from the one set.
    return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}
// The first word of a line packs its block size in bits 0 to 26, alignment in 27 and 28, the
// reordered mark in 29, the reference mark in 30 and the form in 31.
constexpr uint32_t kCompactBit = 0x80000000u;
// InsertLine sets this bit and ReleaseReferences clears it, so the references in the format data
// are dropped once.
constexpr uint32_t kOwnsRefsBit = 1u << 30;
} // namespace

// The 16-bit field holds a magnitude and the sign lives in a flag: -300 is stored as 300 with
// kNegativeAdvance.
void LineBuffer::GlyphEntry::SetAdvance(int32_t a) {
    // Widening before the negation keeps the most negative 32-bit value from overflowing.
    uint32_t magnitude = a < 0 ? uint32_t(-int64_t(a)) : uint32_t(a);
    advance = uint16_t(magnitude > 0xFFFF ? 0xFFFF : magnitude);
    // The flag is cleared as well as set, because the formatter sets the advance of the same entry
    // several times.
    flags = a < 0 ? uint16_t(flags | kNegativeAdvance) : uint16_t(flags & ~kNegativeAdvance);
}

float LineBuffer::GlyphEntry::GetFontSize() const {
    // The low 12 bits are the size and the high 4 the length. A stored 168 with kSizeInSixteenths
    // reads as 10.5 points, without it as 168 points.
    float v = float(sizeAndLength & 0x0FFF);
    return (flags & kSizeInSixteenths) ? v / 16.0f : v;
}

void LineBuffer::GlyphEntry::SetFontSize(float points) {
    // Written as a negated test so that NaN also becomes 0.
    if (!(points > 0.0f))
        points = 0.0f;
    uint32_t sixteenths = uint32_t(points * 16.0f);
    uint32_t value;
    // 256 points would be 4,096 sixteenths, one more than 12 bits hold. 10.5 points gives 168,
    // whose low four bits are not zero, so sixteenths are kept; 12 points gives 192 and is stored
    // as plain 12.
    if (points < 256.0f && (sixteenths & 15) != 0) {
        value = sixteenths;
        flags |= kSizeInSixteenths;
    } else {
        value = points >= 4095.0f ? 4095u : uint32_t(points);
        flags = uint16_t(flags & ~kSizeInSixteenths);
    }
    // The character count in the top four bits must survive, since size and length are set
    // independently.
    sizeAndLength = uint16_t((sizeAndLength & 0xF000) | (value & 0x0FFF));
}

size_t LineBuffer::Line::BlockSize(size_t glyphs, size_t slots, bool wide) {
    // Both counts are bounded before they are multiplied, so the sum below cannot wrap and pass
    // the limit by accident.
    if (glyphs > kMaxBlockSize / 8 || slots > kMaxBlockSize / 8)
        return 0;
    // 48 and 32 are the 42- and 30-byte headers rounded up so that the slots start on a multiple
    // of 8. A compact line with 3 glyphs and 2 slots takes 32 + 24 + 16 = 72 bytes, its slots
    // starting at byte 56, as FormatOffset computes.
    size_t size = (wide ? 48 : 32) + 8 * glyphs + 8 * slots;
    return size <= kMaxBlockSize ? size : 0;
}

uint32_t LineBuffer::Line::GetGlyphCount() const {
    return IsCompact() ? Get<uint8_t>(28) : Get<uint32_t>(4);
}

void LineBuffer::Line::SetGlyphCount(uint32_t n) {
    if (IsCompact())
        Set<uint8_t>(28, uint8_t(n));
    else
        Set<uint32_t>(4, n);
}

// The compact form shares one word between a 24-bit position and an 8-bit character count. The
// all-ones position is reserved for a removed paragraph and widened to kNoTextPos here.
uint32_t LineBuffer::Line::GetTextPos() const {
    if (IsCompact()) {
        uint32_t v = Get<uint32_t>(8) & 0xFFFFFF;
        return v == 0xFFFFFF ? kNoTextPos : v;
    }
    return Get<uint32_t>(8);
}

// Masking turns kNoTextPos into 0xFFFFFF, which GetTextPos maps back, so marking a line as removed
// works in both forms.
void LineBuffer::Line::SetTextPos(uint32_t position) {
    if (IsCompact())
        Set<uint32_t>(8, (Get<uint32_t>(8) & 0xFF000000u) | (position & 0xFFFFFF));
    else
        Set<uint32_t>(8, position);
}

uint32_t LineBuffer::Line::GetCharCount() const {
    return IsCompact() ? Get<uint32_t>(8) >> 24 : Get<uint32_t>(32);
}

// The compact count has 8 bits, so the caller must keep n at 255 or less; FinishLine picks the
// wide form for longer lines.
void LineBuffer::Line::SetCharCount(uint32_t n) {
    if (IsCompact())
        Set<uint32_t>(8, (Get<uint32_t>(8) & 0xFFFFFF) | (n << 24));
    else
        Set<uint32_t>(32, n);
}

int32_t LineBuffer::Line::GetWidth() const {
    return IsCompact() ? int32_t(Get<uint16_t>(20)) : Get<int32_t>(20);
}
void LineBuffer::Line::SetWidth(int32_t v) {
    if (IsCompact())
        Set<uint16_t>(20, ClampToU16(v));
    else
        Set<int32_t>(20, v);
}
int32_t LineBuffer::Line::GetHeight() const {
    return IsCompact() ? int32_t(Get<uint16_t>(22)) : Get<int32_t>(24);
}
void LineBuffer::Line::SetHeight(int32_t v) {
    if (IsCompact())
        Set<uint16_t>(22, ClampToU16(v));
    else
        Set<int32_t>(24, v);
}
uint32_t LineBuffer::Line::GetParagraphId() const {
    return IsCompact() ? Get<uint32_t>(4) : Get<uint32_t>(28);
}
// Offset 4 holds the paragraph id in the compact form but the glyph count in the wide one, so the
// form bit must be in place before fields are written.
void LineBuffer::Line::SetParagraphId(uint32_t id) {
    Set<uint32_t>(IsCompact() ? 4 : 28, id);
}
uint16_t LineBuffer::Line::GetParagraphModCount() const {
    return Get<uint16_t>(IsCompact() ? 24 : 36);
}
void LineBuffer::Line::SetParagraphModCount(uint16_t n) {
    Set<uint16_t>(IsCompact() ? 24 : 36, n);
}
int32_t LineBuffer::Line::GetBaseline() const {
    return Get<uint16_t>(IsCompact() ? 26 : 38);
}
void LineBuffer::Line::SetBaseline(int32_t v) {
    Set<uint16_t>(IsCompact() ? 26 : 38, ClampToU16(v));
}
int32_t LineBuffer::Line::GetLeading() const {
    return IsCompact() ? int32_t(Get<int8_t>(29)) : int32_t(Get<int16_t>(40));
}
// Unlike the sizes, leading is signed and keeps negative values; a compact line stops at -128 and
// 127.
void LineBuffer::Line::SetLeading(int32_t v) {
    if (IsCompact())
        Set<int8_t>(29, int8_t(v < -128 ? -128 : v > 127 ? 127 : v));
    else
        Set<int16_t>(40, int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v));
}

bool LineBuffer::Line::EndsWithNewLine() const {
    uint32_t n = GetGlyphCount();
    if (n == 0)
        return false;
    const GlyphEntry& last = GetGlyphs()[n - 1];
    // The length tells a real newline from the entry that closes the text, which is also an end of
    // paragraph but stands for no character.
    return last.IsEndOfParagraph() && last.GetLength() >= 1;
}

// Walks entries and slots in step. An entry's slots come in the order font, colour, image, and
// entries without kHasSlots take none.
void LineBuffer::Line::ReleaseReferences() {
    if (!OwnsReferences())
        return;
    uint32_t n = GetGlyphCount();
    const GlyphEntry* glyphs = GetGlyphs();
    uint64_t* slot = GetFormatData();
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t f = glyphs[i].flags;
        if (!(f & GlyphEntry::kHasSlots))
            continue;
        if (f & GlyphEntry::kFontHandleSlot) {
            if (auto* handle = reinterpret_cast<RIr::FontHandle*>(uintptr_t(*slot)))
                handle->Release();
            ++slot;
        }
        // A colour holds no reference, but its slot must still be stepped over or the next pointer
        // would be read from the wrong place.
        if (f & GlyphEntry::kColorSlot)
            ++slot;
        if (f & GlyphEntry::kImageSlot) {
            if (auto* image = reinterpret_cast<ImageDesc*>(uintptr_t(*slot)))
                image->Release();
            ++slot;
        }
    }
    // The count is zeroed after the walk because it also determines where the format data starts.
    SetWord0(Word0() & ~kOwnsRefsBit);
    SetGlyphCount(0);
}

LineBuffer::~LineBuffer() {
    RemoveLines(0, lines_.GetSize());
}

LineBuffer::Line* LineBuffer::InsertLine(size_t index, uint32_t glyphCount, uint32_t formatSlotCount,
                                         bool wide) {
    if (!wide && glyphCount > 255)
        return nullptr;
    size_t size = Line::BlockSize(glyphCount, formatSlotCount, wide);
    if (size == 0)
        return nullptr;
    void* block = heap_ ? Memory::AllocInHeap(heap_, size) : Memory::Alloc(size);
    if (!block)
        return nullptr;
    // Zeroed entries have no slot flags, so a line removed before it is filled has nothing to
    // release.
    memset(block, 0, size);
    auto* line = static_cast<Line*>(block);
    // The first word goes in before the glyph count, because SetGlyphCount reads the compact bit
    // to choose its field.
    line->SetWord0(uint32_t(size) | kOwnsRefsBit | (wide ? 0 : kCompactBit));
    line->SetGlyphCount(glyphCount);
    if (index > lines_.GetSize())
        index = lines_.GetSize();
    if (!lines_.InsertAt(index, line)) {
        Memory::Free(block);
        return nullptr;
    }
    flags_ |= kChanged;
    return line;
}

void LineBuffer::FreeLine(Line* line) {
    line->ReleaseReferences();
    Memory::Free(line);
}

void LineBuffer::RemoveLines(size_t index, size_t count) {
    size_t n = lines_.GetSize();
    if (index >= n || count == 0)
        return;
    // Comparing with n - index avoids the overflow that index + count could have when a caller
    // passes a huge count.
    if (count > n - index)
        count = n - index;
    for (size_t i = index; i < index + count; ++i)
        FreeLine(lines_[i]);
    if (index == 0 && count == n)
        lines_.Clear();
    else
        lines_.RemoveRange(index, count);
    flags_ |= kChanged;
}

void LineBuffer::Clear() {
    // Set here too, because RemoveLines returns early on an empty buffer without marking the
    // change.
    flags_ |= kChanged;
    RemoveLines(0, lines_.GetSize());
}

// The span is half-open and includes the leading: a line at 100 with height 240 and leading 40
// covers 100 up to but not including 380, where the next one starts.
bool LineBuffer::SpanContains(const Line* line, float y) {
    float top = float(line->GetY());
    return y >= top && y < top + float(line->GetHeight() + line->GetLeading());
}

// Binary search that relies on the lines being ordered by y. A hit still moves the upper end down,
// so lines sharing a row narrow to an earlier one.
ptrdiff_t LineBuffer::FindLineAtY(float y, bool* isStatic) const {
    if (isStatic)
        *isStatic = IsStatic();
    size_t n = lines_.GetSize();
    if (n == 0)
        return -1;
    size_t lo = 0;
    size_t hi = n;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const Line* line = lines_[mid];
        if (SpanContains(line, y))
            hi = mid;
        else if (int32_t(float(line->GetY()) - y) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // For a y below the last line lo ends at n; the last line is then tested and normally rejects
    // it.
    size_t candidate = lo < n ? lo : n - 1;
    return SpanContains(lines_[candidate], y) ? ptrdiff_t(candidate) : -1;
}

// Starts from the row found by y and scans right over the lines with the same top. When x lies
// outside them the row's line is returned anyway, so -1 means that no row holds y.
ptrdiff_t LineBuffer::FindLineAtPoint(float x, float y, bool* isStatic) const {
    ptrdiff_t found = FindLineAtY(y, isStatic);
    if (found < 0)
        return -1;
    int32_t top = lines_[size_t(found)]->GetY();
    for (size_t i = size_t(found); i < lines_.GetSize() && lines_[i]->GetY() == top; ++i) {
        const Line* line = lines_[i];
        if (x >= float(line->GetX()) && x < float(line->GetX() + line->GetWidth()))
            return ptrdiff_t(i);
    }
    return found;
}

ptrdiff_t LineBuffer::FindLineByTextPos(uint64_t position) const {
    size_t n = lines_.GetSize();
    if (n == 0)
        return -1;
    size_t lo = 0;
    size_t hi = n;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const Line* line = lines_[mid];
        // 64 bits keep the sum of start and count from wrapping when the line carries kNoTextPos.
        uint64_t start = line->GetTextPos();
        // A position at a line's end belongs to the next line: with lines of 10 and 5 characters,
        // position 10 finds the second.
        if (position >= start + line->GetCharCount() && start < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    size_t candidate = lo < n ? lo : n - 1;
    const Line* line = lines_[candidate];
    uint64_t start = line->GetTextPos();
    // The end is inclusive here so that the position just after the last character, 15 in that
    // example, still finds the last line; 16 gives -1.
    return start <= position && position <= start + line->GetCharCount() ? ptrdiff_t(candidate) : -1;
}

int32_t LineBuffer::GetVScrollOffset() const {
    // The index is not adjusted when lines are removed, so one past the end counts as unscrolled.
    if (firstVisible_ == 0 || firstVisible_ >= lines_.GetSize())
        return 0;
    return lines_[firstVisible_]->GetY() - lines_[0]->GetY();
}

bool LineBuffer::IsLineVisible(size_t index, float yShift) const {
    if (index < firstVisible_ || index >= lines_.GetSize())
        return false;
    const Line* line = lines_[index];
    float limit = GetVisibleHeight() + 20.0f;
    // The first visible line needs just its top in view, later ones their bottom, so a line taller
    // than the view can still show. With a view height of 400 the limit is 420: a line from 300 to
    // 500 passes as the first and fails as a later one.
    if (index == firstVisible_)
        return limit >= float(line->GetY()) + yShift;
    return limit >= float(line->GetY() + line->GetHeight()) + yShift;
}

bool LineBuffer::IsPartiallyVisible(float yShift) const {
    if (firstVisible_ >= lines_.GetSize())
        return false;
    const Line* line = lines_[firstVisible_];
    if (line->GetGlyphCount() == 0 || line->GetHeight() == 0)
        return false;
    float edge = GetVisibleHeight() + 20.0f;
    float top = float(line->GetY()) + yShift;
    // True when the view's lower edge, with the same 20 units of slack, cuts through the first
    // visible line.
    return edge >= top && edge < top + float(line->GetHeight());
}

int32_t LineBuffer::GetMinLineHeight() const {
    if (lines_.GetSize() == 0)
        return 0;
    int32_t m = lines_[0]->GetHeight();
    for (const Line* line : lines_)
        if (line->GetHeight() < m)
            m = line->GetHeight();
    return m;
}

// Values are truncated toward zero and overwritten, so scaling is not reversible: 15 halved is 7,
// doubled again 14. Lines keep their form, so a compact width of 40,000 doubled sticks at 65,535.
void LineBuffer::Scale(float f) {
    for (Line* line : lines_) {
        line->SetLeading(int32_t(float(line->GetLeading()) * f));
        line->SetWidth(int32_t(float(line->GetWidth()) * f));
        line->SetHeight(int32_t(float(line->GetHeight()) * f));
        line->SetBaseline(int32_t(float(line->GetBaseline()) * f));
        line->SetX(int32_t(float(line->GetX()) * f));
        line->SetY(int32_t(float(line->GetY()) * f));
        GlyphEntry* glyphs = line->GetGlyphs();
        for (uint32_t i = 0, n = line->GetGlyphCount(); i < n; ++i) {
            glyphs[i].SetAdvance(int32_t(float(glyphs[i].GetAdvance()) * f));
            glyphs[i].SetFontSize(glyphs[i].GetFontSize() * f);
        }
    }
    flags_ |= kChanged;
}

RIr::FontHandle* LineBuffer::GetFirstFontHandle() const {
    for (const Line* line : lines_) {
        const GlyphEntry* glyphs = line->GetGlyphs();
        const uint64_t* slot = line->GetFormatData();
        for (uint32_t i = 0, n = line->GetGlyphCount(); i < n; ++i) {
            uint16_t f = glyphs[i].flags;
            if (!(f & GlyphEntry::kHasSlots))
                continue;
            if (f & GlyphEntry::kFontHandleSlot) {
                auto* handle = reinterpret_cast<RIr::FontHandle*>(uintptr_t(*slot));
                if (handle) {
                    // The line's own reference ends with the line, so the caller gets one of its
                    // own.
                    handle->AddRef();
                    return handle;
                }
                ++slot;
            }
            if (f & GlyphEntry::kColorSlot)
                ++slot;
            if (f & GlyphEntry::kImageSlot)
                ++slot;
        }
    }
    return nullptr;
}

// The first entry is loaded at once. On an empty line nothing is loaded, so IsFinished must be
// checked before GetGlyph.
LineBuffer::GlyphIterator::GlyphIterator(const Line* line, const Highlighter* highlighter,
                                         uint64_t highlightStart)
    : current_(line->GetGlyphs()), end_(line->GetGlyphs() + line->GetGlyphCount()),
      slot_(line->GetFormatData()) {
    if (highlighter)
        highlight_ = Highlighter::PositionIterator(highlighter, highlightStart);
    if (!IsFinished())
        Load();
}

void LineBuffer::GlyphIterator::Load() {
    // An image belongs to a single entry, while font and colour carry on until a later slot
    // replaces them.
    image_ = nullptr;
    const GlyphEntry& e = *current_;
    if (e.flags & GlyphEntry::kHasSlots) {
        if (e.flags & GlyphEntry::kFontHandleSlot)
            fontHandle_ = reinterpret_cast<RIr::FontHandle*>(uintptr_t(*slot_++));
        if (e.flags & GlyphEntry::kColorSlot) {
            color_ = uint32_t(*slot_++);
            baseColor_ = color_;
        }
        if (e.flags & GlyphEntry::kImageSlot)
            image_ = reinterpret_cast<ImageDesc*>(uintptr_t(*slot_++));
    }
    if (e.flags & GlyphEntry::kUnderline) {
        underlineStyle_ = 1;
        underlineColor_ = color_;
    } else {
        underlineStyle_ = 0;
    }
    if (highlight_.IsFinished()) {
        highlightBackground_ = 0;
        return;
    }
    // Restarts from the text's own colour, so that a highlight colour on the entry before does not
    // leak into this one.
    color_ = baseColor_;
    if (e.GetLength() == 0 && !(e.flags & GlyphEntry::kWordWrapBreak))
        return;
    const HighlightInfo& info = highlight_.Get();
    if (info.HasTextColor())
        color_ = info.textColor;
    if (uint32_t style = info.GetUnderlineStyle())
        underlineStyle_ = style;
    // Must follow the colour choice above, because an underline without a colour of its own takes
    // the final text colour.
    underlineColor_ = info.HasUnderlineColor() ? info.underlineColor : color_;
    highlightBackground_ = info.HasBackground() ? info.backgroundColor : 0;
}

void LineBuffer::GlyphIterator::Next() {
    if (IsFinished())
        return;
    // Characters passed are held back until an entry with characters arrives. For lengths 2, 0, 1
    // the highlighter stays put on the middle entry and then advances by 2, so a glyph without
    // characters keeps the highlight position before it.
    if (pendingCount_ == 0)
        pendingCount_ = current_->GetLength();
    ++current_;
    if (IsFinished())
        return;
    if (current_->GetLength() >= 1 && pendingCount_ != 0) {
        highlight_.Advance(pendingCount_);
        pendingCount_ = 0;
    }
    Load();
}

} // namespace Rediduduv
