// EditorKit: caret placement and scrolling, key actions, typed characters, mouse selection, blink,
// clipboard transfers and the restriction. Every text change goes through the view's edit
// commands; every notification through the view's listener.
#include "text/field/EditorKit.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "text/WhiteSpace.h"
#include "text/engine/StyledText.h"
#include "text/engine/TextAllocator.h"
#include "text/field/CompositionString.h"
#include "text/field/TextClipboard.h"
#include "text/field/TextKeyMap.h"
#include "text/layout/DocView.h"
#include "text/layout/DocumentListener.h"
#include "text/layout/Highlighter.h"
#include "text/layout/LineBuffer.h"

namespace Rediduduv {

namespace {

// Turns keys, characters, mouse events and clipboard requests into caret moves, selections and
// edit commands of the view. A handler works out a target position, runs an edit if one is needed,
// and passes the target to SetCursorPos, which clamps it, scrolls to it, updates the selection and
// tells the listener. The shift-mode and dragging bits in flags_ decide whether that call extends
// the selection, so several methods change them around it and put them back. Caret positions count
// document text without the composition. Advance needs regular calls with a running clock for
// blinking and drag scrolling.
constexpr uint32_t kChangeNewText = 0x0002;
constexpr uint32_t kChangeReplaced = 0x0100;
// Scrolling right stops early enough to leave the character before the caret at least this far
// inside the left edge.
constexpr float kPreviousCharMargin = 40.0f;

// In ASCII only letters and digits count, so '_' and an apostrophe end a word. Above that
// everything except white space counts, including punctuation, so a run of CJK text is one word.
bool IsWordChar(char16_t c) {
    if (c < 0x80)
        return std::iswalnum(wint_t(c)) != 0;
    return !UnicodeIsSpace(c);
}

} // namespace

// A null view is accepted: the input handlers and Advance then return at once and the text length
// is 0. SetCursorPos and SetSelection do need a view.
EditorKit::EditorKit(DocView* view, TextClipboard* clipboard, TextKeyMap* keyMap)
    : view_(view), clipboard_(clipboard), keyMap_(keyMap) {
    if (view_)
        view_->SetEditorKit(this);
}

EditorKit::~EditorKit() = default;

uint64_t EditorKit::GetTextLength() const {
    return view_ && view_->GetDocument() ? view_->GetDocument()->GetLength() : 0;
}

// The view may hold the selection backwards or past the end. With a length of 5, a selection from
// 7 to 3 gives lo 3 and hi 5. Needs a view.
void EditorKit::GetOrderedSelection(uint64_t* lo, uint64_t* hi) const {
    int64_t a = view_->GetSelectionStart();
    int64_t b = view_->GetSelectionEnd();
    if (a > b)
        std::swap(a, b);
    const int64_t length = int64_t(GetTextLength());
    *lo = uint64_t(std::clamp<int64_t>(a, 0, length));
    *hi = uint64_t(std::clamp<int64_t>(b, 0, length));
}

// ---- composition

bool EditorKit::IsCompositionActive() const {
    return composition_ && composition_->IsActive();
}

const TextComposition* EditorKit::GetComposition() const {
    return composition_ ? composition_->GetComposition() : nullptr;
}

// Null takes the composition away. The view is asked for a full reformat because the composed text
// takes part in the layout of the lines.
void EditorKit::SetCompositionString(CompositionString* composition) {
    composition_ = composition;
    if (view_)
        view_->RequestReformat(DocView::kRequestAll);
}

// Maps a document position to one in the text with the composition inserted. A position at the
// very start of the composition stays before it: with start 5 and length 3, 5 stays 5 and 6
// becomes 9.
uint64_t EditorKit::TextPosToCompositionPos(uint64_t position) const {
    if (IsCompositionActive() && composition_->GetStart() < position)
        return position + composition_->GetLength();
    return position;
}

// Differs from the method above only at the start itself, which lands behind the composition: with
// start 5 and length 3, 5 becomes 8.
uint64_t EditorKit::TextPosToCompositionPosInclusive(uint64_t position) const {
    if (IsCompositionActive() && composition_->GetStart() <= position)
        return position + composition_->GetLength();
    return position;
}

// The way back: every position inside the composition falls on its start. With start 5 and length
// 3, 5 to 7 give 5, 8 also gives 5, and 9 gives 6.
uint64_t EditorKit::CompositionPosToTextPos(uint64_t position) const {
    if (!IsCompositionActive() || position < composition_->GetStart())
        return position;
    const uint64_t start = composition_->GetStart();
    const uint64_t length = composition_->GetLength();
    if (position < start + length)
        return start;
    return position - length;
}

// For either of the two change bits the caret goes back to 0, unless the field is both read-only
// and not selectable. After other changes it only moves if the text has become shorter than its
// position.
void EditorKit::OnDocumentChanged(uint32_t mask) {
    if (mask & (kChangeReplaced | kChangeNewText)) {
        if (!IsReadOnly() || IsSelectable())
            SetCursorPos(0, false);
        return;
    }
    if (caret_ != kNoCaret && caret_ > GetTextLength())
        SetCursorPos(GetTextLength(), false);
}

// ---- caret

void EditorKit::SetCursorPos(uint64_t position, bool extend) {
    // kNoCaret is stored as it is, without clamping, scrolling or touching the selection; the wide
    // caret and the listener are still updated.
    if (position != kNoCaret) {
        // A move shows the caret and starts a new blink period, so it stays visible while it is
        // being moved.
        SetFlag(kCaretVisible, !IsReadOnly());
        blinkAccumulator_ = 0.0;
        position = std::min(position, GetTextLength());
    }
    caret_ = position;
    // Each move forgets the column kept for vertical keys. OnKeyDown writes it back after a
    // vertical move, so it must do so after this call.
    rememberedX_ = -1.0f;
    if (position != kNoCaret) {
        ScrollToCursor();
        view_->SetDefaultFormatsFromPos(position);
    }
    // extend alone does not keep the selection start; shift mode or dragging must be set as well.
    // Otherwise the selection collapses onto the caret.
    if (IsSelectable() && position != kNoCaret) {
        if (extend && (flags_ & (kShiftMode | kDragging)))
            view_->SetSelection(view_->GetSelectionStart(), int64_t(caret_), true);
        else
            view_->SetSelection(int64_t(caret_), int64_t(caret_), true);
    }
    UpdateWideCaret();
    NotifyCursorMoved();
}

void EditorKit::SetSelection(uint64_t start, uint64_t end) {
    const uint64_t length = GetTextLength();
    start = std::min(start, length);
    end = std::min(end, length);
    // The caret goes to the end of the range. Shift mode and dragging are masked for that call and
    // restored after it, and the real range is set last, because SetCursorPos would otherwise
    // leave a collapsed selection.
    if (!IsReadOnly() || IsSelectable()) {
        const uint16_t saved = flags_;
        flags_ = uint16_t(flags_ & ~(kShiftMode | kDragging));
        SetCursorPos(end, false);
        flags_ = uint16_t((flags_ & ~(kShiftMode | kDragging)) | (saved & (kShiftMode | kDragging)));
    }
    // start may be greater than end: the order is kept, so the caret can stand at the front of the
    // selected text.
    view_->SetSelection(int64_t(start), int64_t(end), IsSelectable());
}

// Returns -1 only when there are no lines. A position the view finds on no line counts as the last
// line, and a missing caret counts as the end of the text.
ptrdiff_t EditorKit::GetCaretLine() {
    const size_t count = view_->GetLinesCount();
    if (count == 0)
        return -1;
    const uint64_t position = caret_ == kNoCaret ? GetTextLength() : caret_;
    ptrdiff_t line = view_->GetLineOfPos(position);
    if (line < 0 || size_t(line) >= count)
        line = ptrdiff_t(count - 1);
    return line;
}

// The caret's x relative to the visible rectangle's left, after the horizontal scroll.
float EditorKit::GetCaretX() {
    const ptrdiff_t index = GetCaretLine();
    if (index < 0)
        return 0.0f;
    const LineBuffer& lines = view_->GetLineBuffer();
    const LineBuffer::Line* line = lines.GetLine(size_t(index));
    const uint64_t position = caret_ == kNoCaret ? GetTextLength() : caret_;
    uint64_t left = position > line->GetTextPos() ? position - line->GetTextPos() : 0;
    float x = float(line->GetX());
    // Adds up advances until the characters before the caret are used up. Three characters into a
    // line whose first glyphs are one character each and 10, 12 and 8 wide, the result is the
    // line's x plus 30, less the horizontal scroll.
    for (LineBuffer::GlyphIterator it(line); !it.IsFinished() && left > 0; it.Next()) {
        const uint32_t length = it.GetGlyph().GetLength();
        // A glyph that stands for no characters still takes up width, but must not use up any of
        // the count.
        if (length == 0) {
            x += float(it.GetGlyph().GetAdvance());
            continue;
        }
        x += float(it.GetGlyph().GetAdvance());
        // A glyph that covers several characters can overshoot the count, which is unsigned and
        // would wrap without this test.
        left = left > length ? left - length : 0;
    }
    return x - float(lines.GetHScroll());
}

bool EditorKit::GetCaretBox(Render::RectF* out) {
    if (caret_ == kNoCaret || !view_)
        return false;
    // Line data is read below, so pending layout work has to be finished first.
    view_->ReformatIfNeeded();
    const ptrdiff_t index = GetCaretLine();
    if (index < 0)
        return false;
    const LineBuffer& lines = view_->GetLineBuffer();
    const LineBuffer::Line* line = lines.GetLine(size_t(index));
    const Render::RectF& vis = lines.GetVisibleRect();
    const float left = vis.x1 + GetCaretX();
    const float top = vis.y1 + float(line->GetY() - lines.GetVScrollOffset());
    float right = left + kCaretWidth;
    // A wide caret covers the character it stands on. Where the view has no boundaries for that
    // position, the normal width remains.
    if (flags_ & kWideCaret) {
        Render::RectF box;
        if (view_->GetCharBoundaries(caret_, &box))
            right = left + box.Width();
    }
    *out = Render::RectF(left, top, right, top + float(line->GetHeight()));
    return true;
}

void EditorKit::ScrollToCursor() {
    Render::RectF box;
    if (!GetCaretBox(&box))
        return;
    const Render::RectF& vis = view_->GetLineBuffer().GetVisibleRect();
    // A caret that is fully in sight changes nothing, so small moves do not shift the text.
    if (box.x1 >= vis.x1 && box.x2 <= vis.x2 && box.y1 >= vis.y1 && box.y2 <= vis.y2)
        return;
    // A field that sizes itself to its text is not scrolled.
    if (view_->IsAutoSizeX() || view_->GetTextAutoSize() != 0)
        return;
    const ptrdiff_t lineIndex = GetCaretLine();
    const LineBuffer::Line* line = view_->GetLineBuffer().GetLine(size_t(lineIndex));
    const uint32_t alignment = line ? line->GetAlignment() : 0;
    const float margin = (alignment == 0 || alignment == 3) ? kScrollMargin : 0.0f;
    const float oldH = float(view_->GetHScroll());
    float newH = oldH;
    if (box.x2 > vis.x2) {
        // The caret's overshoot past the right edge plus the margin. With a visible width of 100,
        // no scroll yet, the caret at 110 and no margin, this gives 10.
        newH = oldH + (box.x1 - vis.x2 + margin);
        // Keep the character before the caret in sight.
        const float caretDocX = box.x1 - vis.x1 + oldH;
        // Without boundaries for the character before, the caret's own document x takes its place,
        // so the limit below still has a value.
        float previousLeft = caretDocX;
        if (caret_ > 0 && line && caret_ > line->GetTextPos()) {
            Render::RectF previous;
            if (view_->GetCharBoundaries(caret_ - 1, &previous))
                previousLeft = previous.x1 - DocView::kGutter;
        }
        // If that character starts at 105, the scroll is limited to 65, however far the caret lies
        // outside.
        newH = std::min(newH, previousLeft - kPreviousCharMargin);
    } else if (box.x1 < vis.x1) {
        newH = oldH - margin - (vis.x1 - box.x1);
    }
    // The value is cast to an unsigned type below, which is undefined for negative floats of this
    // size, so it is held at 0.
    if (newH < 0.0f)
        newH = 0.0f;
    // With word wrap the view is only ever scrolled back to the left here, not further to the
    // right.
    if (newH != oldH && !(view_->IsWordWrap() && newH >= oldH))
        view_->SetHScroll(uint32_t(newH));
    // Scrolls by whole lines and no further than needed: a line above the view becomes the first
    // visible one, a line below it the last.
    if (lineIndex >= 0) {
        const uint32_t first = view_->GetVScroll();
        if (uint32_t(lineIndex) < first)
            view_->SetVScroll(uint32_t(lineIndex));
        else if (uint32_t(lineIndex) > view_->GetBottomVScroll())
            view_->SetBottomVScroll(uint32_t(lineIndex));
    }
}

ptrdiff_t EditorKit::CharOnLineAtX(ptrdiff_t line, float x) {
    // GetCharIndexOnLine adds the scroll back: x is relative to the visible rectangle.
    return view_->GetCharIndexOnLine(size_t(line), x);
}

void EditorKit::NotifyTextChanged() {
    if (DocumentListener* listener = view_->GetListener())
        listener->OnTextChanged(view_);
}

void EditorKit::NotifyCursorMoved() {
    if (DocumentListener* listener = view_ ? view_->GetListener() : nullptr)
        listener->OnCursorMoved(view_);
}

// ---- keys

bool EditorKit::OnKeyDown(int32_t keyCode, uint8_t modifiers) {
    if (!view_)
        return false;
    // The listener may exchange the key code before the lookup; OnKeyUp does the same, so both see
    // the same codes.
    if (DocumentListener* listener = view_->GetListener())
        keyCode = listener->TranslateKeyCode(keyCode);
    if (!keyMap_)
        return false;
    const TextKeyMap::Entry* entry = keyMap_->FindEntry(keyCode, modifiers, TextKeyMap::kKeyDown);
    if (!entry)
        return false;
    // Editing actions switch shift mode off for their own caret move. This value brings it back at
    // the end while the key is still held.
    bool shiftAtEntry = IsShiftMode();
    uint64_t lo = 0;
    uint64_t hi = 0;
    GetOrderedSelection(&lo, &hi);
    const uint64_t length = GetTextLength();
    const uint64_t caret = caret_ == kNoCaret ? length : caret_;
    // Without shift, the first arrow key only drops the selection: with 3 to 7 selected, left goes
    // to 3 and right to 7, wherever the caret was.
    const bool collapse = !IsShiftMode() && lo != hi;
    bool moved = false;
    bool isMove = false;
    bool vertical = false;
    bool edited = false;
    uint64_t target = caret;
    // The column that vertical moves aim for. It is measured once, when negative, and then kept,
    // so passing through a short line does not lose it.
    float x = rememberedX_;
    auto rememberX = [this, &x]() {
        if (x < 0.0f)
            x = GetCaretX();
    };

    switch (entry->action) {
    case TextKeyMap::kSelectionModeOn:
        if (IsSelectable()) {
            SetFlag(kShiftMode, true);
            // Shift mode begins with this key, so the restore at the end must keep it on.
            shiftAtEntry = true;
        }
        break;
    case TextKeyMap::kCharLeft:
        isMove = true;
        target = collapse ? lo : (caret > 0 ? caret - 1 : 0);
        break;
    case TextKeyMap::kCharRight:
        isMove = true;
        target = collapse ? hi : (caret < length ? caret + 1 : caret);
        break;
    case TextKeyMap::kLineUp:
    case TextKeyMap::kLineDown: {
        isMove = true;
        vertical = true;
        const bool up = entry->action == TextKeyMap::kLineUp;
        if (collapse) {
            target = up ? lo : hi;
            // The caret moves to an edge of the selection and not by a line, so no column is kept
            // for the next key.
            vertical = false;
            break;
        }
        rememberX();
        const ptrdiff_t line = GetCaretLine();
        const ptrdiff_t count = ptrdiff_t(view_->GetLinesCount());
        if (line < 0)
            break;
        // Up on the first line goes to the start of the text, and down on the last line goes to
        // its end.
        if (up && line == 0)
            target = 0;
        else if (!up && line + 1 >= count)
            target = length;
        else
            target = uint64_t(std::max<ptrdiff_t>(0, CharOnLineAtX(up ? line - 1 : line + 1, x)));
        break;
    }
    case TextKeyMap::kPageUp:
    case TextKeyMap::kPageDown: {
        isMove = true;
        vertical = true;
        rememberX();
        const ptrdiff_t line = GetCaretLine();
        if (line < 0)
            break;
        const ptrdiff_t page = ptrdiff_t(view_->GetBottomVScroll()) - ptrdiff_t(view_->GetVScroll()) + 1;
        const ptrdiff_t count = ptrdiff_t(view_->GetLinesCount());
        const ptrdiff_t next = entry->action == TextKeyMap::kPageUp ? line - page : line + page;
        if (next < 0)
            target = 0;
        else if (next >= count)
            target = length;
        else
            target = uint64_t(std::max<ptrdiff_t>(0, CharOnLineAtX(next, x)));
        break;
    }
    case TextKeyMap::kLineStart:
    case TextKeyMap::kLineEnd:
    case TextKeyMap::kFirstVisibleLine:
    case TextKeyMap::kLastVisibleLine: {
        isMove = true;
        ptrdiff_t line = GetCaretLine();
        if (entry->action == TextKeyMap::kFirstVisibleLine)
            line = ptrdiff_t(view_->GetVScroll());
        else if (entry->action == TextKeyMap::kLastVisibleLine)
            line = ptrdiff_t(view_->GetBottomVScroll());
        if (line < 0)
            break;
        const ptrdiff_t start = view_->GetLineOffset(size_t(line));
        if (start < 0)
            break;
        if (entry->action == TextKeyMap::kLineStart || entry->action == TextKeyMap::kFirstVisibleLine) {
            target = uint64_t(start);
        } else {
            bool newline = false;
            const ptrdiff_t chars = view_->GetLineLength(size_t(line), &newline);
            // Stops before the newline, which the line length includes. A line that starts at 20
            // and has 11 characters with its newline ends at 30.
            target = uint64_t(start + chars - (newline && chars > 0 ? 1 : 0));
        }
        break;
    }
    case TextKeyMap::kTextStart:
        isMove = true;
        target = 0;
        break;
    case TextKeyMap::kTextEnd:
        isMove = true;
        target = length;
        break;
    case TextKeyMap::kBackspace:
    case TextKeyMap::kDelete: {
        if (IsReadOnly())
            break;
        // The caret move after the edit must not extend a selection; the end of the method turns
        // shift mode on again.
        SetFlag(kShiftMode, false);
        DocView::EditArgs args;
        if (lo != hi) {
            args.position = lo;
            args.end = hi;
            view_->EditCommand(DocView::kEditRemoveRange, args);
            target = lo;
        } else if (entry->action == TextKeyMap::kBackspace) {
            args.position = caret;
            const size_t removed = view_->EditCommand(DocView::kEditBackspace, args);
            // Backspace steps back by the number of characters the view reports as removed, which
            // need not be 1.
            target = caret >= removed ? caret - removed : 0;
        } else if (caret < length) {
            args.position = caret;
            view_->EditCommand(DocView::kEditRemoveChar, args);
        }
        edited = true;
        break;
    }
    case TextKeyMap::kCopy:
        if (clipboard_)
            CopyToClipboard(lo, hi, (flags_ & kRichClipboard) != 0);
        break;
    case TextKeyMap::kCut:
        if (!clipboard_)
            break;
        // In a read-only field cut only copies.
        if (IsReadOnly()) {
            CopyToClipboard(lo, hi, (flags_ & kRichClipboard) != 0);
            break;
        }
        SetFlag(kShiftMode, false);
        CutToClipboard(lo, hi, (flags_ & kRichClipboard) != 0);
        target = lo;
        edited = true;
        break;
    case TextKeyMap::kPaste: {
        SetFlag(kShiftMode, false);
        const int64_t pasted = PasteFromClipboard(lo, hi, (flags_ & kRichClipboard) != 0);
        // A negative result means that nothing was pasted, so neither the caret nor the listener
        // is involved.
        if (pasted >= 0) {
            target = uint64_t(pasted);
            edited = true;
        }
        break;
    }
    case TextKeyMap::kSelectAll: {
        const uint16_t saved = flags_;
        SetFlag(kShiftMode, false);
        SetCursorPos(length, false);
        // Only the shift bit is restored, so other flags that SetCursorPos changed, such as the
        // caret's visibility, keep their new values.
        flags_ = uint16_t((flags_ & ~kShiftMode) | (saved & kShiftMode));
        // Set after the caret move, which has just collapsed the selection at the end of the text.
        view_->SetSelection(0, int64_t(length), IsSelectable());
        moved = true;
        break;
    }
    default:
        break;
    }

    if (isMove) {
        if (target == caret) {
            // The caret already stands at the right edge of the selection, but the selection still
            // has to be dropped.
            if (collapse)
                SetCursorPos(caret, false);
            moved = collapse;
        } else {
            SetCursorPos(target, IsSelectable() && IsShiftMode());
            if (vertical)
                rememberedX_ = x;
            moved = true;
        }
    } else if (edited) {
        const uint64_t before = caret_;
        SetCursorPos(target, false);
        if (before == caret_)
            view_->SetDefaultFormatsFromPos(caret_);
        NotifyTextChanged();
        moved = true;
    }
    if (shiftAtEntry)
        SetFlag(kShiftMode, true);
    return moved;
}

// Shift mode ends only through a key-up entry of the key map, so a map that turns it on needs an
// entry that turns it off.
void EditorKit::OnKeyUp(int32_t keyCode, uint8_t modifiers) {
    if (!view_ || !keyMap_)
        return;
    if (DocumentListener* listener = view_->GetListener())
        keyCode = listener->TranslateKeyCode(keyCode);
    const TextKeyMap::Entry* entry = keyMap_->FindEntry(keyCode, modifiers, TextKeyMap::kKeyUp);
    if (entry && entry->action == TextKeyMap::kSelectionModeOff && IsSelectable())
        SetFlag(kShiftMode, false);
}

// ---- characters

bool EditorKit::OnChar(char32_t c) {
    // Typing is ignored during a drag, since an edit would shift the text under the selection
    // being made.
    if (c == 0 || IsDragging() || !view_)
        return false;
    if (c > 0xFFFF)
        return false; // one code unit per character event
    char16_t unit = char16_t(c);
    if (restriction_) {
        // The filter may return the other letter case, which is then typed in place of the key's
        // own character.
        unit = restriction_->Filter(unit);
        if (unit == 0)
            return false;
    }
    if (IsReadOnly())
        return false;
    uint64_t lo = 0;
    uint64_t hi = 0;
    GetOrderedSelection(&lo, &hi);
    const uint64_t caret = caret_ == kNoCaret ? GetTextLength() : caret_;
    DocView::EditArgs args;
    if (unit == u'\r') {
        if (!view_->IsMultiline())
            return false;
        SetFlag(kShiftMode, false);
        // Enter arrives as '\r' but is stored as the document's own newline character.
        args.character = view_->GetDocument()->GetNewlineChar();
        uint64_t at = caret;
        if (lo != hi) {
            args.position = lo;
            args.end = hi;
            view_->EditCommand(DocView::kEditReplaceWithChar, args);
            at = lo;
        } else {
            args.position = caret;
            view_->EditCommand(DocView::kEditInsertChar, args);
        }
        SetCursorPos(at + 1, false);
        NotifyTextChanged();
        return true;
    }
    // Other control characters are not typed; '\r' has been handled above.
    if (unit < 32)
        return false;
    args.character = unit;
    uint64_t next = caret;
    bool replaced = false;
    if (lo == hi && !IsOverwriteMode()) {
        args.position = caret;
        next = caret + view_->EditCommand(DocView::kEditInsertChar, args);
    } else {
        // Overwriting replaces the one character after the caret. At the end of the text the range
        // is empty, so the character is simply added.
        if (lo == hi) {
            lo = caret;
            hi = std::min(caret + 1, GetTextLength());
        }
        args.position = lo;
        args.end = hi;
        next = lo + view_->EditCommand(DocView::kEditReplaceWithChar, args);
        replaced = true;
    }
    // After a replacement the caret is set even if its number is unchanged, because the old
    // selection must be collapsed.
    if (next != caret || replaced)
        SetCursorPos(next, false);
    NotifyTextChanged();
    return next != caret;
}

// ---- mouse

void EditorKit::SelectWordAt(uint64_t position) {
    std::u16string text;
    view_->GetDocument()->GetText(text);
    size_t start = std::min<size_t>(position, text.size());
    size_t end = start;
    while (start > 0 && IsWordChar(text[start - 1]))
        --start;
    while (end < text.size() && IsWordChar(text[end]))
        ++end;
    view_->SetSelection(int64_t(start), int64_t(end), true);
    const uint16_t saved = flags_;
    // The caller has switched dragging on. It is masked here and restored below, so a mouse move
    // after the double click goes on from the start of the word.
    SetFlag(kDragging, false);
    SetFlag(kShiftMode, true); // keep the range: the caret extends from its start
    SetCursorPos(end, true);
    flags_ = uint16_t((flags_ & ~(kDragging | kShiftMode)) | (saved & (kDragging | kShiftMode)));
}

// Works like SelectWordAt, with the range taken from the view. A negative start or length means
// there is no such paragraph, and the selection stays as it was.
void EditorKit::SelectParagraphAt(uint64_t position) {
    const ptrdiff_t start = view_->GetFirstCharInParagraph(position);
    const ptrdiff_t length = view_->GetParagraphLength(position);
    if (start < 0 || length < 0)
        return;
    view_->SetSelection(start, start + length, true);
    const uint16_t saved = flags_;
    SetFlag(kDragging, false);
    SetFlag(kShiftMode, true);
    SetCursorPos(uint64_t(start + length), true);
    flags_ = uint16_t((flags_ & ~(kDragging | kShiftMode)) | (saved & (kDragging | kShiftMode)));
}

void EditorKit::OnMouseDown(float x, float y, uint32_t buttons, uint32_t timeMs) {
    if (!(buttons & kLeftButton) || !view_)
        return;
    const Render::RectF& viewRect = view_->GetViewRect();
    // Whole units relative to the view rectangle, so that clicks can be compared exactly and a
    // moved field does not matter.
    const float px = std::floor(x - viewRect.x1);
    const float py = std::floor(y - viewRect.y1);
    bool doubleClick = false;
    bool tripleClick = false;
    const bool samePoint = hasClicked_ && px == lastClickX_ && py == lastClickY_ &&
                           timeMs - lastClickTime_ <= kDoubleClickMs;
    if (samePoint) {
        // The flag remembers that the click before was a double click. It stays set, so further
        // quick clicks at the same point keep selecting the paragraph; a click that is late or
        // elsewhere clears it.
        if (flags_ & kDoubleClicked) {
            tripleClick = true;
        } else {
            doubleClick = true;
            SetFlag(kDoubleClicked, true);
        }
    } else {
        SetFlag(kDoubleClicked, false);
    }
    hasClicked_ = true;
    lastClickX_ = px;
    lastClickY_ = py;
    lastClickTime_ = timeMs;
    // The click is recorded before this test, so one that hits no character still counts towards a
    // double click.
    const ptrdiff_t position = view_->GetNearestCharIndexAtPoint(x, y);
    if (position < 0)
        return;
    // With shift mode on, the click extends the selection from its old start instead of beginning
    // a new one.
    SetCursorPos(uint64_t(position), IsSelectable() && IsShiftMode());
    if (!IsSelectable() || IsDragging())
        return;
    // Set before the word and paragraph helpers run, as they save this bit and put it back.
    SetFlag(kDragging, true);
    if (tripleClick)
        SelectParagraphAt(uint64_t(position));
    else if (doubleClick)
        SelectWordAt(uint64_t(position));
    else if (!IsShiftMode())
        view_->SetSelection(int64_t(caret_), int64_t(caret_), true);
}

void EditorKit::OnMouseMove(float x, float y) {
    if (!IsDragging() || !view_)
        return;
    const Render::RectF& viewRect = view_->GetViewRect();
    // Advance reads this offset to scroll while the pointer rests outside the field. It also
    // becomes the point that the next click is compared with.
    lastClickX_ = std::floor(x - viewRect.x1);
    lastClickY_ = std::floor(y - viewRect.y1);
    const ptrdiff_t position = view_->GetNearestCharIndexAtPoint(x, y);
    if (position < 0)
        return;
    // The selection start is the fixed end of a drag. It is read before the caret moves and set
    // again after it.
    const int64_t anchor = view_->GetSelectionStart();
    SetCursorPos(uint64_t(position), true);
    view_->SetSelection(anchor, int64_t(caret_), true);
}

// buttons is tested for the left button being still down: the drag ends when its bit is gone,
// whichever button caused the event.
void EditorKit::OnMouseUp(uint32_t buttons) {
    if (!(buttons & kLeftButton))
        SetFlag(kDragging, false);
}

// ---- advance

void EditorKit::Advance(double seconds) {
    if (!view_)
        return;
    if (!IsReadOnly()) {
        // A negative last time means there was no earlier call, and a clock that runs backwards
        // adds nothing.
        if (lastAdvanceTime_ >= 0.0 && seconds > lastAdvanceTime_)
            blinkAccumulator_ += seconds - lastAdvanceTime_;
        if (blinkAccumulator_ > kBlinkSeconds) {
            // A skipped blink uses up one full period without changing the caret, and then normal
            // blinking resumes.
            if (!(flags_ & kSkipBlink)) {
                SetFlag(kCaretVisible, !IsCaretVisible());
                UpdateWideCaret();
                if (DocumentListener* listener = view_->GetListener())
                    listener->OnCursorBlink(view_, IsCaretVisible());
            }
            blinkAccumulator_ = 0.0;
            SetFlag(kSkipBlink, false);
        }
    }
    // Recorded for read-only fields too, so a field that becomes editable does not start with a
    // long step.
    lastAdvanceTime_ = seconds;
    if (!IsDragging())
        return;
    // Drag scrolling: the stored pointer offset is measured from the view rectangle's top-left,
    // so it is compared with 0 and the rectangle's height.
    const Render::RectF& viewRect = view_->GetViewRect();
    // Changes the pointer's offset from the view rectangle to the visible rectangle. With left
    // edges at 10 and 12, a stored 40 becomes 38.
    const float pointerX = lastClickX_ + viewRect.x1 - view_->GetLineBuffer().GetVisibleRect().x1;
    // Above the field the caret goes to the line before the first visible one, and SetCursorPos
    // scrolls there. Each call moves one line at most, so the speed follows the rate of calls.
    if (lastClickY_ <= 0.0f) {
        const uint32_t first = view_->GetVScroll();
        if (first > 0) {
            const ptrdiff_t position = CharOnLineAtX(ptrdiff_t(first) - 1, pointerX);
            if (position >= 0)
                SetCursorPos(uint64_t(position), true);
        }
    } else if (lastClickY_ >= viewRect.Height()) {
        const uint32_t bottom = view_->GetBottomVScroll();
        // Stops at the last line; there is nothing further down to scroll to.
        if (size_t(bottom) + 1 < view_->GetLinesCount()) {
            const ptrdiff_t position = CharOnLineAtX(ptrdiff_t(bottom) + 1, pointerX);
            if (position >= 0)
                SetCursorPos(uint64_t(position), true);
        }
    }
}

// ---- focus

void EditorKit::ApplySelectionColors() {
    if (!view_)
        return;
    if (IsFocused()) {
        view_->SetSelectionTextColor(activeSelectionText_);
        view_->SetSelectionBackgroundColor(activeSelectionBackground_);
    } else {
        view_->SetSelectionTextColor(inactiveSelectionText_);
        view_->SetSelectionBackgroundColor(inactiveSelectionBackground_);
    }
}

void EditorKit::SetSelectionColors(uint32_t activeBackground, uint32_t activeText, uint32_t inactiveBackground,
                                   uint32_t inactiveText) {
    activeSelectionBackground_ = activeBackground;
    activeSelectionText_ = activeText;
    inactiveSelectionBackground_ = inactiveBackground;
    inactiveSelectionText_ = inactiveText;
    ApplySelectionColors();
}

void EditorKit::OnSetFocus() {
    SetFlag(kFocused, true);
    ApplySelectionColors();
}

// Shift mode and dragging end with the focus, so that neither is still on when the field is used
// again.
void EditorKit::OnKillFocus() {
    flags_ = uint16_t(flags_ & ~(kFocused | kShiftMode | kDragging));
    ApplySelectionColors();
}

// A read-only field does not show the caret, whatever is asked for. The blink period starts anew
// in both cases.
void EditorKit::ShowCursor(bool show, bool skipNextBlink) {
    SetFlag(kCaretVisible, show && !IsReadOnly());
    blinkAccumulator_ = 0.0;
    if (skipNextBlink)
        SetFlag(kSkipBlink, true);
    UpdateWideCaret();
}

// ---- drawing

void EditorKit::UpdateWideCaret() {
    if (!(flags_ & kWideCaret) || !view_)
        return;
    Highlighter* highlighter = view_->GetHighlighter();
    if (!highlighter)
        return;
    HighlightDesc* desc = highlighter->FindById(kWideCaretId);
    if (!desc) {
        HighlightDesc made;
        made.id = kWideCaretId;
        made.backgroundColor = 0xFF000000;
        made.textColor = 0xFFFFFFFF;
        made.flags = HighlightDesc::kBackground | HighlightDesc::kTextColor;
        made.compositionOffset = 0;
        desc = highlighter->CreateNew(made);
        if (!desc)
            return;
    }
    const uint64_t start = caret_ == kNoCaret ? 0 : caret_;
    // A hidden caret keeps its highlight entry with length 0, so blinking only changes the length.
    const uint64_t length = (caret_ != kNoCaret && IsCaretVisible() && IsFocused()) ? 1 : 0;
    // The highlighter is invalidated only on a real change, as this runs on every caret move.
    if (desc->start != start || desc->length != length) {
        desc->start = start;
        desc->length = length;
        highlighter->Invalidate();
    }
}

void EditorKit::DrawCursor(DocView* view, TextLayout::Builder& builder) {
    if (IsReadOnly() || !IsFocused() || view != view_ || (flags_ & kWideCaret))
        return;
    if (!IsCaretVisible() || caret_ == kNoCaret)
        return;
    Render::RectF box;
    if (!GetCaretBox(&box))
        return;
    if (IsCompositionActive()) {
        // The caret stands inside the composition, at its own offset.
        const LineBuffer& lines = view_->GetLineBuffer();
        const ptrdiff_t index = GetCaretLine();
        const LineBuffer::Line* line = index >= 0 ? lines.GetLine(size_t(index)) : nullptr;
        if (line) {
            // Counts glyphs through the composed text. With the caret at 5, a line that starts at
            // 0 and an offset of 2 in the composition, the advances of 7 characters are added.
            uint64_t left = caret_ + composition_->GetCaretOffset() - line->GetTextPos();
            float x = float(line->GetX());
            for (LineBuffer::GlyphIterator it(line); !it.IsFinished() && left > 0; it.Next()) {
                x += float(it.GetGlyph().GetAdvance());
                const uint32_t length = it.GetGlyph().GetLength();
                left = left > length ? left - length : 0;
            }
            box.x1 = lines.GetVisibleRect().x1 + x - float(lines.GetHScroll());
            box.x2 = box.x1 + kCaretWidth;
        }
    }
    // Black unless the default format has a color. A highlight with a text color that covers the
    // caret goes before both, and of several such highlights the last one counts.
    caretColor_ = 0xFF000000;
    if (const TextFormat* format = view_->GetDocument()->GetDefaultTextFormat())
        if (format->presence & TextFormat::kColor)
            caretColor_ = format->color;
    if (Highlighter* highlighter = view_->GetExistingHighlighter()) {
        for (size_t i = 0; i < highlighter->GetCount(); ++i) {
            const HighlightDesc& entry = highlighter->GetEntry(i);
            if ((entry.flags & HighlightDesc::kTextColor) && entry.AdjustedContains(caret_))
                caretColor_ = entry.textColor;
        }
    }
    const Render::RectF& vis = view_->GetLineBuffer().GetVisibleRect();
    // A line cut off at the bottom gets a shortened caret; if nothing of it is left, the test
    // below drops it.
    if (box.y2 > vis.y2)
        box.y2 = vis.y2;
    // The caret may stand out by its own width on the right, so it still shows behind a character
    // that ends at the edge.
    if (box.x1 >= vis.x1 && box.x2 <= vis.x2 + kCaretWidth && box.y1 >= vis.y1 && box.y2 > box.y1)
        builder.AddCursor(box, caretColor_);
}

// ---- clipboard

void EditorKit::CopyToClipboard(uint64_t start, uint64_t end, bool rich) {
    if (!clipboard_ || !view_ || view_->IsPassword())
        return;
    if (start > end)
        std::swap(start, end);
    const uint64_t length = GetTextLength();
    start = std::min(start, length);
    end = std::min(end, length);
    std::u16string text;
    view_->GetDocument()->GetText(text, size_t(start), ptrdiff_t(end));
    if (!rich) {
        clipboard_->SetText(text.c_str(), ptrdiff_t(text.size()));
        return;
    }
    // The styled copy gets an allocator of its own, which lives only for this call.
    Ptr<TextAllocator> allocator = AdoptRef(new TextAllocator(nullptr, TextAllocator::kNoFontHandles));
    Ptr<StyledText> range = AdoptRef(new StyledText(allocator.Get()));
    view_->GetDocument()->CopyStyledText(*range, size_t(start), ptrdiff_t(end));
    // Plain text goes along with the styled text, so a plain paste works as well.
    clipboard_->SetTextAndStyledText(text.c_str(), ptrdiff_t(text.size()), *range);
}

void EditorKit::CutToClipboard(uint64_t start, uint64_t end, bool rich) {
    // A password field copies nothing, so it must not lose the text either.
    if (!clipboard_ || !view_ || view_->IsPassword())
        return;
    if (start > end)
        std::swap(start, end);
    // Copied before the listener is asked, so the text is on the clipboard even if the deletion is
    // refused.
    CopyToClipboard(start, end, rich);
    if (IsReadOnly() || start == end)
        return;
    DocumentListener* listener = view_->GetListener();
    if (listener && !listener->MayDelete(view_, start, size_t(end - start)))
        return;
    DocView::EditArgs args;
    args.position = start;
    args.end = end;
    view_->EditCommand(DocView::kEditRemoveRange, args);
}

// Checks the whole text and not just the pasted part. Returns how many characters were removed in
// front of before, so the caller can move its caret back by that number.
size_t EditorKit::ApplyRestrictToText(uint64_t before) {
    size_t removedBefore = 0;
    if (!restriction_)
        return 0;
    std::u16string text;
    view_->GetDocument()->GetText(text);
    // Runs backwards, so a removal does not shift the characters still to be checked. With "a-z"
    // allowed, "a1b2" loses index 3 and then index 1; with before at 4 the result is 2.
    for (size_t i = text.size(); i-- > 0;) {
        const char16_t c = text[i];
        if (c == view_->GetDocument()->GetNewlineChar())
            continue;
        const char16_t allowed = restriction_->Filter(c);
        if (allowed == c)
            continue;
        DocView::EditArgs args;
        args.position = i;
        args.end = i + 1;
        // A letter allowed only in its other case is exchanged in place, which moves no positions
        // and is not counted.
        if (allowed) {
            args.character = allowed;
            view_->EditCommand(DocView::kEditReplaceWithChar, args);
        } else if (view_->EditCommand(DocView::kEditRemoveRange, args) != 0 && i < before) {
            ++removedBefore;
        }
    }
    return removedBefore;
}

// Returns the new caret position, or -1 if nothing was pasted. The caret itself is left to the
// caller.
int64_t EditorKit::PasteFromClipboard(uint64_t start, uint64_t end, bool rich) {
    if (IsReadOnly() || !clipboard_ || !view_)
        return -1;
    if (start > end)
        std::swap(start, end);
    const uint64_t length = GetTextLength();
    start = std::min(start, length);
    end = std::min(end, length);
    // Without styled text on the clipboard, a rich paste falls back to the plain text.
    const StyledText* styled = rich && clipboard_->ContainsRichText() ? clipboard_->GetStyledText() : nullptr;
    std::u16string text;
    if (styled)
        styled->GetText(text);
    else
        text.assign(clipboard_->GetText(), clipboard_->GetTextLength());
    if (text.empty())
        return -1;
    DocumentListener* listener = view_->GetListener();
    DocView::EditArgs args;
    args.position = start;
    args.end = end;
    // Points into the local string, which must stay unchanged until the edit command has run.
    args.text = text.c_str();
    args.count = text.size();
    args.styled = styled;
    size_t inserted = 0;
    if (start == end) {
        if (listener && !listener->MayInsert(view_, start, text.size(), text.c_str()))
            return -1;
        inserted = view_->EditCommand(styled ? DocView::kEditInsertStyled : DocView::kEditInsertText, args);
    } else {
        // Replacing needs the listener's consent to both the deletion and the insertion, and both
        // are asked before anything changes.
        if (listener && (!listener->MayDelete(view_, start, size_t(end - start)) ||
                         !listener->MayInsert(view_, start, text.size(), text.c_str())))
            return -1;
        inserted =
            view_->EditCommand(styled ? DocView::kEditReplaceWithStyled : DocView::kEditReplaceWithText, args);
    }
    // Characters the restriction removes before the caret pull it back.
    uint64_t caret = start + inserted;
    // Pasting "a1b" at 4 with only letters allowed inserts 3 characters and puts the caret at 7;
    // the digit is then removed, which makes it 6.
    const size_t removed = ApplyRestrictToText(caret);
    caret = caret > removed ? caret - removed : 0;
    return int64_t(std::min<uint64_t>(caret, GetTextLength()));
}

bool EditorKit::SetRestrict(const String& pattern) {
    // The new set is built aside, so a pattern that cannot be read leaves the old restriction in
    // force. Text already in the field is not checked here. A set that ends up empty refuses every
    // character; it does not lift the restriction.
    std::unique_ptr<CharRangeSet> set(new CharRangeSet);
    if (!set || !set->SetPattern(pattern))
        return false;
    restriction_ = std::move(set);
    return true;
}

} // namespace Rediduduv
