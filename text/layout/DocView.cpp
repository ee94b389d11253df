// DocView: the view object, its document hooks, font resolution and the lazy Format with
// line reuse, auto-size, text auto-size, vertical alignment, scroll limits and notifications.
#include "text/layout/DocView.h"

#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/font/Font.h"
#include "render/font/FontHandle.h"
#include "text/fonts/FontFinder.h"
#include "text/fonts/FontSearchLog.h"
#include "text/layout/ParagraphFormatter.h"

namespace Rediduduv {

namespace {
// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Round(float v) {
    return int32_t(std::lround(v));
}
} // namespace

// The 2 is a request flag, not the state bit kReformatAll: without kRequestAll (0x100)
// RequestReformat sets kReformat only, so unchanged paragraphs keep their lines. view_ is null
// once the view has closed.
void DocView::DocumentText::OnInsertingText(size_t, size_t, const char*) {
    if (view_)
        view_->RequestReformat(2);
}

void DocView::DocumentText::OnInsertingWideText(size_t, size_t, const char16_t*) {
    if (view_)
        view_->RequestReformat(2);
}

void DocView::DocumentText::OnRemovingText(size_t, size_t) {
    if (view_)
        view_->RequestReformat(2);
}

void DocView::DocumentText::OnRemovingParagraph(Paragraph* paragraph) {
    if (view_ && paragraph)
        view_->OnParagraphRemoving(*paragraph);
}

// The document holds a plain pointer back to the view, which Close must cut before the view goes
// away.
DocView::DocView(TextAllocator* allocator, RIr::FontFinder* fontManager, Log* log)
    : fontManager_(fontManager), log_(log) {
    document_.Adopt(new DocumentText(allocator, this));
}

DocView::~DocView() {
    Close();
    substitutor_.reset();
    highlighter_.reset();
    lines_.Clear();
}

// Detach comes before the reference is dropped: another holder may keep the document alive, and
// its edit hooks would otherwise call into a dead view. A second call finds document_ null and
// does no harm.
void DocView::Close() {
    if (document_) {
        document_->Detach();
        document_ = nullptr;
    }
    listener_ = nullptr;
    editorKit_ = nullptr;
    lines_.Clear();
}

// Existing lines were formatted with fonts from the former manager, so none of them may be reused.
void DocView::SetFontManager(RIr::FontFinder* manager) {
    fontManager_ = manager;
    RequestReformat(kRequestAll);
}

bool DocView::HasEditableKit() const {
    return editorKit_ && !editorKit_->IsReadOnly();
}

void DocView::SetOptionBit(uint8_t bit, bool on) {
    uint8_t next = on ? uint8_t(options_ | bit) : uint8_t(options_ & ~bit);
    if (next == options_)
        return;
    options_ = next;
    // Written straight to state_, so the virtual RequestReformat is not called for option changes.
    state_ |= kReformatAll;
}

// Masking the value keeps it out of the neighbouring fields. With 0x11 stored, SetVAlign(2) passes
// mask 0x0C and value 0x08, which gives 0x19.
void DocView::SetAlignBits(uint8_t mask, uint8_t value) {
    uint8_t next = uint8_t((alignOptions_ & ~mask) | (value & mask));
    if (next == alignOptions_)
        return;
    alignOptions_ = next;
    state_ |= kReformatAll;
}

void DocView::SetRenderOptions(uint8_t options) {
    if (options == renderOptions_)
        return;
    // The XOR leaves the bits that differ; only a change of kBidirectional alters the line layout,
    // the other options are just stored.
    bool relayout = ((options ^ renderOptions_) & kBidirectional) != 0;
    renderOptions_ = options;
    if (relayout)
        state_ |= kReformatAll;
}

// Compares the factor and the use bit together, so repeating the same call does not cost a full
// reformat.
void DocView::SetFontScaleFactor(uint16_t twentieths, bool use) {
    uint8_t state = use ? uint8_t(state_ | kUseFontScale) : uint8_t(state_ & ~kUseFontScale);
    if (twentieths == fontScale_ && state == state_)
        return;
    fontScale_ = twentieths;
    state_ = uint8_t(state | kReformatAll);
}

void DocView::RequestReformat(uint32_t flags) {
    state_ |= (flags & kRequestAll) ? kReformatAll : kReformat;
}

// Only marks the lines; FormatLines removes them when it reaches them. A paragraph's lines lie
// next to each other, so the scan can stop at the first other line after a match.
void DocView::OnParagraphRemoving(const StyledText::Paragraph& paragraph) {
    bool matched = false;
    for (size_t i = 0; i < lines_.GetCount(); ++i) {
        LineBuffer::Line* line = lines_[i];
        if (line->GetParagraphId() == paragraph.id) {
            line->SetTextPos(LineBuffer::Line::kNoTextPos);
            matched = true;
        } else if (matched) {
            break;
        }
    }
    state_ |= kReformat;
}

// Takes the gutter off each side: a view from 0 to 2000 shows text from 40 to 1960. Auto-size adds
// the same 80 back.
void DocView::UpdateVisibleRect() {
    lines_.SetVisibleRect(Render::RectF(viewRect_.x1 + kGutter, viewRect_.y1 + kGutter,
                                        viewRect_.x2 - kGutter, viewRect_.y2 - kGutter));
}

// A composition without length or text counts as none, so callers need to test only for null.
const TextComposition* DocView::GetActiveComposition() const {
    if (!editorKit_)
        return nullptr;
    const TextComposition* comp = editorKit_->GetComposition();
    return comp && comp->length > 0 && comp->text ? comp : nullptr;
}

// Maps a document position to one that includes the composition text. With 3 units composed at 5,
// position 10 becomes 13, while 5 itself stays.
uint64_t DocView::CompositionShift(uint64_t position) const {
    const TextComposition* comp = GetActiveComposition();
    return comp && position > comp->position ? position + comp->length : position;
}

void DocView::PlaceAligned(LineBuffer::Line* line, bool* changed) const {
    uint32_t align = line->GetAlignment();
    if (align != LineBuffer::kAlignRight && align != LineBuffer::kAlignCenter)
        return;
    float w = lines_.GetVisibleWidth();
    int32_t x =
        align == LineBuffer::kAlignRight ? Round(w) - line->GetWidth() : Round(w / 2) - line->GetWidth() / 2;
    if (x < 0)
        x = 0;
    if (x != line->GetX()) {
        line->SetX(x);
        *changed = true;
    }
}

// Tries the last font used, then the cache table, then a real search. Whichever path finds the
// handle, the caller receives a reference of its own and must release it.
RIr::FontHandle* DocView::ResolveFont(FontResolveCache& cache, const TextFormat* format, bool noReport) {
    if (!format)
        return nullptr;
    if (cache.held && cache.lastFormat &&
        (cache.lastFormat == format || cache.lastFormat->HasSameFont(*format))) {
        // Remembering this format lets the next call with the same pointer skip the font
        // comparison.
        cache.lastFormat = format;
        cache.held->AddRef();
        return cache.held.Get();
    }
    // A null handle can be stored too; it is then returned from here without another search.
    if (Ptr<RIr::FontHandle>* found = cache.table.Get(format)) {
        cache.held = *found;
        cache.lastFormat = format;
        if (cache.held)
            cache.held->AddRef();
        return cache.held.Get();
    }
    Ptr<RIr::FontHandle> handle;
    const uint32_t flags = (format->IsItalic() ? uint32_t(RIr::kFontItalic) : 0u) |
                           (format->IsBold() ? uint32_t(RIr::kFontBold) : 0u) |
                           ((options_ & kDeviceFonts) ? uint32_t(RIr::kFontDevice) : 0u);
    const bool isList = !format->Has(TextFormat::kSingleFont);
    // A handle set on the format takes precedence over its font list. The search result is adopted
    // because FindFont already hands over a reference.
    if (format->Has(TextFormat::kFontHandle) && format->fontHandle) {
        handle = format->fontHandle;
    } else if (format->Has(TextFormat::kFontList) && fontManager_) {
        handle.Adopt(fontManager_->FindFont(format->GetFontList().ToCStr(), flags, isList, nullptr));
    }
    if (!handle) {
        // Reported once per view: Format does not clear kMissingReported, so later misses stay
        // silent.
        if (!noReport && !(state_ & kMissingReported) && log_) {
            RIr::FontSearchLog searchLog;
            if (fontManager_) {
                // The search runs a second time only to fill the log; a handle it returns is
                // released at once.
                if (RIr::FontHandle* again =
                        fontManager_->FindFont(format->GetFontList().ToCStr(), flags, isList, &searchLog))
                    again->Release();
            }
            String text = searchLog.GetText();
            const char* name = listener_ ? listener_->GetNameForMessages() : "";
            Log::LogMessage(log_.Get(), &kLogTypeError, "Missing font \"%s\" in \"%s\". Search log:\n%s",
                            format->GetFontList().ToCStr(), name ? name : "", text.ToCStr());
            state_ |= kMissingReported;
        }
        // The empty font stands in for the missing one, and is cached below like any other result.
        if (fontManager_)
            handle.Adopt(fontManager_->GetEmptyFont());
    }
    cache.table.Set(format, handle);
    cache.held = handle;
    cache.lastFormat = format;
    // The table and cache.held keep their own references; Detach passes the local one to the
    // caller.
    return handle.Detach();
}

// The result is the line count less the lines that fit on the last page. Ten lines of 100 without
// leading in a visible height of 350 give a limit of 650; the lines at 900, 800 and 700 fit, so
// the maximum is 7. FormatLines calls this after clearing the pending bits, so the reformat check
// does not recurse.
uint32_t DocView::GetMaxVScroll() {
    ReformatIfNeeded();
    if (maxVScrollValid_ && maxVScrollFormatCount_ == formatCount_)
        return cachedMaxVScroll_;
    size_t n = lines_.GetCount();
    uint32_t result = 0;
    if (n > 0) {
        size_t counted = 0;
        size_t start = n - 1;
        bool emptyCounted = false;
        // Without an editable kit, an empty last line is counted as fitting, but the page is
        // measured from the line above it.
        if (!HasEditableKit() && lines_[n - 1]->GetCharCount() == 0 && n > 1) {
            counted = 1;
            emptyCounted = true;
            start = n - 2;
        }
        const LineBuffer::Line* first = lines_[start];
        float bottom = float(first->GetY() + first->GetHeight());
        float limit = bottom - lines_.GetVisibleHeight();
        for (size_t i = start + 1; i-- > 0;) {
            if (float(lines_[i]->GetY()) < limit) {
                // A last line taller than the view still counts, which keeps the maximum at a
                // valid line index.
                if (i == start && !emptyCounted)
                    ++counted;
                break;
            }
            ++counted;
        }
        result = uint32_t(n - std::min(counted, n));
    }
    cachedMaxVScroll_ = result;
    maxVScrollFormatCount_ = formatCount_;
    maxVScrollValid_ = true;
    return result;
}

// An editable view gets 1200 of extra room past the text: a text width of 5000 in a visible width
// of 4000 gives 2200 instead of 1000. Format repeats this formula, so the two must change
// together.
uint32_t DocView::GetMaxHScroll() {
    ReformatIfNeeded();
    if (IsWordWrap())
        return 0;
    float extra = HasEditableKit() ? 1200.0f : 0.0f;
    float v = float(textWidth_) - lines_.GetVisibleWidth() + extra;
    return v > 0.0f ? uint32_t(v) : 0;
}

void DocView::Format() {
    // 1: the visible rectangle.
    UpdateVisibleRect();
    // With no document left after Close, the request is dropped; otherwise each query would call
    // Format again.
    if (!document_) {
        state_ &= uint8_t(~(kReformat | kReformatAll));
        return;
    }
    // 2: the maximums before.
    const uint32_t oldMaxH = IsWordWrap()
                                 ? 0
                                 : uint32_t(std::max(0.0f, float(textWidth_) - lines_.GetVisibleWidth() +
                                                               (HasEditableKit() ? 1200.0f : 0.0f)));
    // Saved now because FormatLines overwrites the cached maximum.
    const uint32_t oldMaxV = cachedMaxVScroll_;
    FormatLines();
    // 10: one more run when a listener asked for it meanwhile; later requests wait.
    if (IsReformatPending())
        FormatLines();

    // 11: the horizontal scroll.
    bool maxChanged = !maxVMoved_ && cachedMaxVScroll_ != oldMaxV;
    // Calculated here, since GetMaxHScroll would enter Format again if a request is still pending
    // after the second run.
    uint32_t maxH = 0;
    if (!IsWordWrap()) {
        float v = float(textWidth_) - lines_.GetVisibleWidth() + (HasEditableKit() ? 1200.0f : 0.0f);
        maxH = v > 0.0f ? uint32_t(v) : 0;
    }
    // A position that had to move is announced by its own scroll event; maxChanged is for a
    // maximum that changed while the position stayed valid.
    if (lines_.GetHScroll() > maxH) {
        lines_.SetHScroll(maxH);
        if (listener_)
            listener_->OnHScrollChanged(this, maxH);
    } else if (maxH != oldMaxH) {
        maxChanged = true;
    }
    // 12: notifications.
    if (Ptr<DocumentListener> listener = listener_) {
        // The local counted pointer keeps the listener alive through both calls, even if the first
        // one replaces listener_.
        if (maxChanged && (listener->GetFlags() & DocumentListener::kMaxScrollNotifications))
            listener->OnMaxScrollChanged(this);
        if (listener->GetFlags() & DocumentListener::kViewChangedNotifications)
            listener->OnViewChanged(this);
    }
    // 13: whether everything fits without clipping.
    if (!HasEditableKit() && lines_.GetVisibleWidth() >= float(textWidth_) &&
        lines_.GetVisibleHeight() >= float(textHeight_) && lines_.GetHScroll() == 0)
        lines_.SetFlags(LineBuffer::kFits);
    else
        lines_.ClearFlags(LineBuffer::kFits);
    // 14: the highlighter follows the composition; the first font's small-text flag.
    if (highlighter_) {
        // Without an active composition the highlighter receives an empty range.
        const TextComposition* comp = GetActiveComposition();
        highlighter_->UpdateForComposition(comp ? comp->position : 0, comp ? comp->length : 0);
    }
    state_ &= uint8_t(~kSmallTextFont);
    if (lines_.GetCount() > 0 && lines_[0]->GetGlyphCount() > 0) {
        Ptr<RIr::FontHandle> first;
        first.Adopt(lines_.GetFirstFontHandle());
        if (first && first->GetFont() && (first->GetFont()->GetFontFlags() & RIr::Font::kSmallText))
            state_ |= kSmallTextFont;
    }
}

// Walks the paragraphs and the existing lines side by side, with b as the next line to compare and
// y as its top. Later steps depend on the order: auto-size needs the text size, scaling needs the
// final rectangle, and the scroll limit and alignment need the scaled lines.
void DocView::FormatLines() {
    maxVMoved_ = false;
    // Step 6 scales the lines in place, so reusing them would scale already scaled lines again.
    if (GetTextAutoSize() != kTextAutoSizeNone)
        state_ |= kReformatAll;
    realignAfterAutoSize_ = false;
    const bool editable = HasEditableKit();
    // Read once here, because the bits are cleared before the later steps run.
    const bool all = (state_ & kReformatAll) != 0;

    // 3: the paragraphs.
    ParagraphFormatter formatter(this);
    size_t b = 0;
    int32_t y = 0;
    int32_t maxWidth = 0;
    int32_t textHeight = 0;
    const size_t paragraphCount = document_->GetParagraphCount();
    for (size_t k = 0; k < paragraphCount; ++k) {
        const StyledText::Paragraph& p = *document_->GetParagraph(k);
        // Only dropping a removed paragraph's lines repeats this loop, to compare the same
        // paragraph with the line that follows; the other cases leave it.
        for (;;) {
            LineBuffer::Line* line = lines_.GetLine(b);
            // Reuse needs the same paragraph id and an equal modification count; an edit elsewhere
            // in the text then only shifts positions and y.
            if (line && !all && line->GetParagraphId() == p.id &&
                line->GetParagraphModCount() == p.modCount && !line->IsRemoved()) {
                // 3.1: reuse the paragraph's lines, moving them only.
                bool changed = false;
                uint64_t pos = CompositionShift(uint64_t(p.start));
                while (line && line->GetParagraphId() == p.id && !line->IsRemoved()) {
                    line->SetTextPos(uint32_t(pos));
                    pos += line->GetCharCount();
                    if (line->GetY() != y) {
                        line->SetY(y);
                        changed = true;
                    }
                    maxWidth = std::max(maxWidth, line->GetWidth());
                    // An empty paragraph adds height only when the view is editable. The leading
                    // below a line goes into y but not into textHeight: two lines of 200 with
                    // leading 40 end at 440, while y reaches 480.
                    if (p.GetLength() > 0 || editable)
                        textHeight = y + line->GetHeight();
                    y += line->GetHeight() + line->GetLeading();
                    if (IsAutoSizeX())
                        PlaceAligned(line, &changed);
                    line = lines_.GetLine(++b);
                }
                if (changed)
                    lines_.MarkChanged();
                break;
            }
            if (line && line->IsRemoved()) {
                // 3.2: a removed paragraph's lines go.
                uint32_t id = line->GetParagraphId();
                size_t e = b + 1;
                while (e < lines_.GetCount() && lines_[e]->GetParagraphId() == id)
                    ++e;
                lines_.RemoveLines(b, e - b);
                continue;
            }
            // If the line at b belongs to another paragraph, as it does before a newly inserted
            // one, nothing is removed here.
            if (line && !all && line->GetParagraphId() == p.id) {
                // 3.3: the paragraph changed.
                size_t e = b + 1;
                while (e < lines_.GetCount() && lines_[e]->GetParagraphId() == p.id)
                    ++e;
                lines_.RemoveLines(b, e - b);
            }
            // 3.4: format it.
            formatter.FormatParagraph(p, y, &b);
            y = formatter.GetRunningY();
            maxWidth = std::max(maxWidth, formatter.GetWidestLine());
            if (p.GetLength() > 0 || editable)
                textHeight = formatter.GetLastBottom();
            lines_.MarkChanged();
            break;
        }
    }
    // 4: lines past the last paragraph.
    if (b < lines_.GetCount())
        lines_.RemoveLines(b, lines_.GetCount() - b);
    textWidth_ = uint32_t(std::max(maxWidth, 0));
    textHeight_ = uint32_t(std::max(textHeight, 0));
    ++formatCount_;
    maxVScrollValid_ = false;
    // Cleared before GetMaxVScroll below, which would otherwise start Format again. A request made
    // by a listener after this point stays pending and gives Format its second run.
    state_ &= uint8_t(~(kReformat | kReformatAll));

    // 5: auto-size.
    bool heightApplied = false;
    if (options_ & (kAutoSizeX | kAutoSizeY)) {
        Render::RectF r = viewRect_;
        if (options_ & kAutoSizeX) {
            // The 80 is the gutter on both sides. For a view from 0 to 1000 and text 520 wide, the
            // new width is 600: 0 to 600 anchored left, 400 to 1000 right, 200 to 800 centred.
            float w = float(textWidth_ + 80);
            if (GetAutoSizeAnchor() == 1)
                r.x1 = r.x2 - w;
            else if (GetAutoSizeAnchor() == 2)
                r.x1 += (r.x2 - r.x1) / 2 - w / 2;
            r.x2 = r.x1 + w;
        }
        if (options_ & kAutoSizeY) {
            // The vertical alignment picks the fixed edge: bottom keeps y2, centre keeps the
            // middle, and the others keep y1.
            float h = float(textHeight_ + 80);
            if (GetVAlign() == kVAlignBottom)
                r.y1 = r.y2 - h;
            else if (GetVAlign() == kVAlignCenter)
                r.y1 += (r.y2 - r.y1) / 2 - h / 2;
            r.y2 = r.y1 + h;
            heightApplied = true;
        }
        // The visible rectangle has to follow at once, since the steps below measure against it.
        if (r.x1 != viewRect_.x1 || r.y1 != viewRect_.y1 || r.x2 != viewRect_.x2 || r.y2 != viewRect_.y2) {
            viewRect_ = r;
            UpdateVisibleRect();
        }
    }

    // 6: text auto-size.
    uint8_t valign = GetVAlign();
    if (uint8_t mode = GetTextAutoSize()) {
        // A local choice: single-line text with auto-sizing is centred when no alignment is set,
        // and alignOptions_ stays as it was.
        if (!IsMultiline() && valign == kVAlignNone)
            valign = kVAlignCenter;
        const float W = lines_.GetVisibleWidth();
        const float H = lines_.GetVisibleHeight();
        const float w = float(textWidth_);
        const float h = float(textHeight_);
        float f = 1.0f;
        if (mode == kTextAutoSizeShrink) {
            // Never above 1: text 2000 by 300 in a visible area of 1000 by 400 gives the smaller
            // of 0.5 and 1.
            f = std::min(w > W ? W / w : 1.0f, h > H ? H / h : 1.0f);
        } else if (mode == kTextAutoSizeFit) {
            // Fit can also enlarge. A side under 20 sets no limit, which avoids dividing by zero
            // for empty text; if both are under 20 the factor stays 1.
            const bool limitW = w >= 20.0f;
            const bool limitH = h >= 20.0f;
            if (limitW || limitH)
                f = std::min(limitW ? W / w : INFINITY, limitH ? H / h : INFINITY);
        }
        if (f != 1.0f && f > 0.0f) {
            // Keeps the lowest line at 120 or more: with a minimum height of 200, a factor of 0.5
            // would give 100, so it is raised to 0.6.
            int32_t minHeight = lines_.GetMinLineHeight();
            if (minHeight > 0 && float(minHeight) * f < 120.0f)
                f = 120.0f / float(minHeight);
            // The stored size is scaled with the same factor as the lines, so that scrolling and
            // alignment see matching numbers.
            textWidth_ = uint32_t(float(textWidth_) * f);
            textHeight_ = uint32_t(float(textHeight_) * f);
            lines_.Scale(f);
        }
    }

    // 7: the vertical scroll limit.
    const uint32_t maxV = GetMaxVScroll();
    // The first visible line may lie past the new end when text got shorter. maxVMoved_ tells
    // Format that this change was already announced as a scroll.
    if (maxV < lines_.GetFirstVisibleLine()) {
        lines_.SetFirstVisibleLine(maxV);
        maxVMoved_ = true;
        if (listener_)
            listener_->OnVScrollChanged(this, maxV);
    }

    // 8: vertical alignment.
    if (!(options_ & kAutoSizeY) && !heightApplied && valign != kVAlignNone) {
        // Built from viewRect_ rather than the current visible rectangle, whose top an earlier
        // alignment may have moved.
        Render::RectF inner(viewRect_.x1 + kGutter, viewRect_.y1 + kGutter, viewRect_.x2 - kGutter,
                            viewRect_.y2 - kGutter);
        const float innerHeight = inner.Height();
        Render::RectF v = lines_.GetVisibleRect();
        // With room to spare only the top moves. For an inner area from 40 to 1040 and text 400
        // high, bottom alignment starts at 640 and centring at 340.
        if (innerHeight > float(textHeight_)) {
            if (valign == kVAlignTop)
                v.y1 = inner.y1;
            else if (valign == kVAlignBottom)
                v.y1 = inner.y2 - float(textHeight_);
            else
                v.y1 = inner.y1 + (innerHeight - float(textHeight_)) / 2;
        } else if (valign == kVAlignTop) {
            v = inner;
        } else {
            // The text is too tall, so only the whole lines that fit are aligned. In 1000, lines
            // of 300 with leading 20 add up to 300 + 320 + 320 = 940; the 60 left over goes above
            // them for bottom alignment, and 30 of it for centring.
            float sum = 0.0f;
            size_t n = lines_.GetCount();
            if (n > 0) {
                // Limited to the last line so that the walk upwards starts at a valid index.
                size_t bottomLine = std::min<size_t>(GetBottomVScrollNoFormat(), n - 1);
                for (size_t i = bottomLine + 1; i-- > 0;) {
                    const LineBuffer::Line* line = lines_[i];
                    float add =
                        float(line->GetHeight()) + (i == bottomLine ? 0.0f : float(line->GetLeading()));
                    if (sum + add > innerHeight)
                        break;
                    sum += add;
                }
            }
            v = inner;
            v.y1 = valign == kVAlignBottom ? inner.y2 - sum : inner.y1 + (innerHeight - sum) / 2;
        }
        lines_.SetVisibleRect(v);
    }

    // 9: right and centred lines placed again after auto-size.
    if (realignAfterAutoSize_) {
        bool changed = false;
        for (size_t i = 0; i < lines_.GetCount(); ++i)
            PlaceAligned(lines_[i], &changed);
        if (changed)
            lines_.MarkChanged();
    }
}

} // namespace Rediduduv
