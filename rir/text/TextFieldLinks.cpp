// Links of a text field under a style sheet: the link table read from the document, the "a" and
// "a:link" look, and the press, release, roll-over and roll-out states that put "a:active" and
// "a:hover" on a link while mice are on it.
#include <algorithm>

#include "kernel/log/Log.h"
#include "rir/text/TextField.h"
#include "rir/text/TextFieldScriptPart.h"
#include "rir/text/TextFieldStyleSheetData.h"
#include "text/engine/StyleSheet.h"
#include "text/engine/StyledText.h"
#include "text/engine/TextFormat.h"
#include "text/engine/TextStyle.h"
#include "text/layout/DocView.h"

namespace Rediduduv {

// ---- the table

void TextFieldStyleSheetData::Clear() {
    // Mouse states refer to links by their number in this table, so both are emptied together; a
    // number kept from before would point at an unrelated link.
    links_.Clear();
    for (TextFieldMouseLinkState& m : mice_)
        m = TextFieldMouseLinkState();
}

// Keeps the table sorted by start and free of overlaps by dropping the links the new range
// touches. With [0,5), [5,10) and [12,15), adding start 4, length 4 gives end 8, so the first two
// go and [4,8) is put in at index 0. An empty range is refused.
bool TextFieldStyleSheetData::AddLink(uint64_t start, uint64_t length, StyledText* saved) {
    if (length == 0)
        return false;
    const uint64_t end = start + length;
    size_t at = 0;
    // Ends are exclusive, so a link ending exactly at start is skipped and kept as a neighbour.
    while (at < links_.GetSize() && links_[at].start + links_[at].length <= start)
        ++at;
    size_t past = at;
    while (past < links_.GetSize() && links_[past].start < end)
        ++past;
    if (past > at)
        links_.RemoveRange(at, past - at);
    TextFieldLink link;
    link.start = start;
    link.length = length;
    link.saved = saved;
    return links_.InsertAt(at, link);
}

// Returns the link's number counted from 1, leaving 0 for no link, which is also how a mouse state
// says it has none. A zero length is looked up as one character: position 7 finds a link [5,8),
// position 8 does not.
uint32_t TextFieldStyleSheetData::FindLink(uint64_t start, uint64_t length) const {
    const uint64_t end = start + std::max<uint64_t>(length, 1);
    for (size_t i = 0; i < links_.GetSize(); ++i) {
        const TextFieldLink& l = links_[i];
        if (l.start < end && start < l.start + l.length)
            return uint32_t(i + 1);
        // The links are sorted by start, so none after this one can overlap either.
        if (l.start >= end)
            break;
    }
    return 0;
}

// ---- the field's side

namespace {

// A copy of [start, start + length) of the document with its formats, or null.
Ptr<StyledText> CopyRange(StyledText* document, uint64_t start, uint64_t length) {
    Ptr<StyledText> copy = AdoptRef(new StyledText(document->GetAllocator()));
    if (!copy)
        return nullptr;
    // The last argument is an end position, not a length: start 5 and length 3 pass 5 and 8.
    document->CopyStyledText(*copy, size_t(start), ptrdiff_t(start + length));
    return copy;
}

// format merged with the style named name (a tag style) when the sheet has it.
Ptr<TextFormat> MergeNamed(const Ptr<TextFormat>& format, const StyleSheet& sheet, const char* name) {
    const TextStyle* style = sheet.GetStyle(StyleSheet::kTag, name, -1);
    if (!style || !style->textFormat || !format)
        return format;
    Ptr<TextFormat> merged = AdoptRef(format->Merge(*style->textFormat));
    return merged ? merged : format;
}

// "a", then "a:link", then state (when given), each merged only when the sheet has it.
Ptr<TextFormat> LinkFormat(const StyleSheet& sheet, const char* state) {
    Ptr<TextFormat> format = AdoptRef(new TextFormat());
    format = MergeNamed(format, sheet, "a");
    format = MergeNamed(format, sheet, "a:link");
    if (state)
        format = MergeNamed(format, sheet, state);
    return format;
}

} // namespace

void TextField::SetStyleSheetData(std::unique_ptr<TextFieldStyleSheetData> data) {
    styleSheetData_ = std::move(data);
}

const StyleSheet* TextField::GetLinkStyleSheet() const {
    // Null without a script part or without a sheet on it; ApplyLinkStyles and ChangeLinkState
    // then leave the text alone.
    return scriptPart_ && scriptPart_->HasStyleSheet() ? scriptPart_->GetStyleSheet() : nullptr;
}

// Walks the runs in document order and joins touching runs with the same URL, so a link whose
// formatting varies is still one entry. Runs [0,4) and [4,9) with one URL, then [9,12) without,
// give a single link with start 0 and length 9.
void TextField::BuildLinkTable() {
    if (!styleSheetData_)
        styleSheetData_ = std::make_unique<TextFieldStyleSheetData>();
    TextFieldStyleSheetData& data = *styleSheetData_;
    data.Clear();
    StyledText* document = view_->GetDocument();
    if (!document)
        return;
    bool open = false;
    uint64_t openStart = 0, openEnd = 0;
    // Points at a format inside the document, so the document must not be changed during the walk;
    // copying a range out of it is fine.
    const TextFormat* openFormat = nullptr;
    auto close = [&]() {
        if (open)
            data.AddLink(openStart, openEnd - openStart, CopyRange(document, openStart, openEnd - openStart).Get());
        open = false;
    };
    for (size_t p = 0; p < document->GetParagraphCount(); ++p) {
        const StyledText::Paragraph& paragraph = *document->GetParagraph(p);
        // The last run also covers the paragraph's terminator, which is no text.
        const size_t textLength = paragraph.GetLength();
        for (StyledText::Paragraph::RunCursor run(paragraph, 0); !run.IsFinished(); run.Next()) {
            if (run.GetStart() >= textLength)
                break;
            const TextFormat* format = run.GetFormat();
            const uint64_t start = uint64_t(paragraph.start) + run.GetStart();
            // Cuts the terminator off the last run: with 10 characters of text, a run at 6 of
            // length 5 ends at 10, not 11.
            const uint64_t end = uint64_t(paragraph.start) + std::min(run.GetStart() + run.GetLength(), textLength);
            if (!format || !format->HasUrl()) {
                close();
                continue;
            }
            if (open && start == openEnd && openFormat->url == format->url) {
                openEnd = end;
                continue;
            }
            close();
            open = true;
            openStart = start;
            openEnd = end;
            openFormat = format;
        }
    }
    // A link that runs up to the end of the document has no later run to close it.
    close();
}

void TextField::ApplyLinkStyles() {
    const StyleSheet* sheet = GetLinkStyleSheet();
    if (!styleSheetData_ || !sheet)
        return;
    StyledText* document = view_->GetDocument();
    // Link numbers start at 1, as FindLink returns them.
    for (uint32_t i = 1; i <= styleSheetData_->GetLinkCount(); ++i) {
        TextFieldLink& link = styleSheetData_->GetLink(i);
        if (Ptr<TextFormat> format = LinkFormat(*sheet, nullptr))
            view_->SetTextFormat(*format, size_t(link.start), size_t(link.start + link.length));
        // Saved after the format is set, so ApplyLinkState brings back the styled link. The copy
        // taken in BuildLinkTable predates the link look and is replaced here.
        link.saved = CopyRange(document, link.start, link.length);
    }
}

// Expects an existing table and a valid link number from 1. The saved text goes back first, so
// that properties set by the previous state do not linger under the next one.
bool TextField::ApplyLinkState(uint32_t index, const char* state) {
    TextFieldLink& link = styleSheetData_->GetLink(index);
    StyledText* document = view_->GetDocument();
    if (link.saved) {
        document->Remove(size_t(link.start), ptrdiff_t(link.length));
        document->InsertStyledText(*link.saved, size_t(link.start), -1);
    }
    const StyleSheet* sheet = GetLinkStyleSheet();
    // Without a style for the state, the restored text is the final look. It was put into the
    // document directly, with no SetTextFormat call on the view after it, so a reformat is
    // requested here.
    if (state && sheet && sheet->GetStyle(StyleSheet::kTag, state, -1)) {
        if (Ptr<TextFormat> format = LinkFormat(*sheet, state))
            view_->SetTextFormat(*format, size_t(link.start), size_t(link.start + link.length));
    } else {
        view_->RequestReformat(DocView::kRequestAll);
    }
    return true;
}

// Each mouse remembers one link and whether it presses or hovers there, while the link counts the
// mice doing either. For one mouse, roll-over gives "a:hover", press "a:active", release "a:hover"
// again and roll-out the plain look, as far as the sheet has those styles.
bool TextField::ChangeLinkState(uint32_t kind, uint32_t mouse, uint64_t hitStart, uint64_t hitLength) {
    if (!styleSheetData_ || !GetLinkStyleSheet())
        return false;
    TextFieldStyleSheetData& data = *styleSheetData_;
    TextFieldMouseLinkState* m = data.GetMouse(mouse);
    if (!m)
        return false;
    // GetLink must not be given a number beyond the table, so a mouse holding one starts anew.
    if (m->link > data.GetLinkCount())
        *m = TextFieldMouseLinkState();
    switch (kind) {
    case kLinkPress: {
        // A repeated press by the same mouse is not counted, which keeps the count in step with
        // the single release that follows.
        if (m->link && m->active)
            return false;
        // A mouse already hovering keeps its link, and the hit range is not looked at.
        if (!m->link) {
            m->link = data.FindLink(hitStart, hitLength);
            if (!m->link)
                return false;
        }
        m->active = 1;
        TextFieldLink& link = data.GetLink(m->link);
        // The first pressing mouse changes the look; a second raises the count to 2 and returns
        // false.
        return ++link.activeCount == 1 ? ApplyLinkState(m->link, "a:active") : false;
    }
    case kLinkRelease: {
        if (!m->link || !m->active)
            return false;
        // The number is copied because the mouse forgets its link below unless it is still
        // hovering, while the link's count has yet to be lowered.
        const uint32_t index = m->link;
        m->active = 0;
        if (!m->hovering)
            m->link = 0;
        TextFieldLink& link = data.GetLink(index);
        // With two mice pressing, the first release takes the count from 2 to 1 and the pressed
        // look stays. The last one falls back to hover if some mouse is still over the link.
        if (link.activeCount > 0 && --link.activeCount == 0)
            return ApplyLinkState(index, link.hoverCount > 0 ? "a:hover" : nullptr);
        return false;
    }
    case kLinkRollOver: {
        if (m->link && m->hovering)
            return false;
        if (!m->link) {
            m->link = data.FindLink(hitStart, hitLength);
            if (!m->link)
                return false;
        }
        m->hovering = 1;
        TextFieldLink& link = data.GetLink(m->link);
        // Copied before the call to script, after which the link reference may no longer be valid.
        const uint64_t start = link.start;
        // A pressed link keeps its "a:active" look; the hover look comes with the first mouse.
        const bool changed =
            ++link.hoverCount == 1 && link.activeCount == 0 ? ApplyLinkState(m->link, "a:hover") : false;
        // Told last: script may rebuild the link table, which the references above point into.
        if (scriptPart_)
            scriptPart_->OnLinkRollOver(start, mouse);
        return changed;
    }
    case kLinkRollOut: {
        if (!m->link || !m->hovering)
            return false;
        const uint32_t index = m->link;
        m->hovering = 0;
        // A mouse that rolls out while pressing keeps its link, so the later release can still
        // find it and lower its count.
        if (!m->active)
            m->link = 0;
        TextFieldLink& link = data.GetLink(index);
        const uint64_t start = link.start;
        bool changed = false;
        // When the last hovering mouse leaves a link that is still pressed, the text is restored
        // and "a:active" put on again, so this counts as a change.
        if (link.hoverCount > 0 && --link.hoverCount == 0)
            changed = ApplyLinkState(index, link.activeCount > 0 ? "a:active" : nullptr);
        // Script hears of each mouse that leaves, even when others still hover and the look stays
        // the same.
        if (scriptPart_)
            scriptPart_->OnLinkRollOut(start, mouse);
        return changed;
    }
    default:
        return false;
    }
}

// Works from the document and the view's hit test rather than the link table, so it needs no style
// sheet.
bool TextField::GetClickedLinkUrl(uint32_t mouse, String* url) const {
    StyledText* document = view_->GetDocument();
    if (!url || !(flags_ & kHtml) || !document || !(document->GetFlags() & StyledText::kHasLink) ||
        GetBeginIndex() != GetEndIndex())
        return false;
    const Render::PointF local = LocalMouse(mouse);
    uint64_t start = 0, length = 0;
    if (!view_->IsUrlAtPoint(local.x, local.y, &start, &length))
        return false;
    // The hit test gives the position where the link starts, and the URL is read from the format
    // there.
    return GetLinkUrlAt(start, url);
}

bool TextField::GetLinkUrlAt(uint64_t position, String* url) const {
    StyledText* document = view_->GetDocument();
    if (!url || !document)
        return false;
    size_t offset = 0;
    // A negative paragraph index means there is none at the position, which ends as no link;
    // otherwise offset is the place within that paragraph.
    const ptrdiff_t p = document->GetParagraphAt(size_t(position), &offset);
    const TextFormat* format = p >= 0 ? document->GetParagraph(size_t(p))->GetTextFormatAt(offset) : nullptr;
    if (!format || !format->HasUrl())
        return false;
    *url = format->url;
    return true;
}

} // namespace Rediduduv
