// ParagraphFormatter: one paragraph into line records (glyphs, advances, breaks, metrics,
// alignment, justification), with the listener's custom breaks and reordering.
#include "text/layout/ParagraphFormatter.h"

#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/font/Font.h"
#include "text/LineBreak.h"
#include "text/WhiteSpace.h"
#include "text/engine/HtmlImageDesc.h"
#include "text/engine/TextFormat.h"
#include "text/fonts/FontFinder.h"
#include "text/fonts/FontSearchLog.h"
#include "text/layout/DocView.h"
#include "text/layout/NonspacingMarks.h"

namespace Rediduduv {

namespace {

using GlyphEntry = LineBuffer::GlyphEntry;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t FormatterRound(float v) {
    return int32_t(std::lround(v));
}

bool IsNoGlyph(int32_t glyph) {
    return RIr::Font::IsNoGlyph(glyph);
}

// Just the address: no reference is taken while a line is being built. FinishLine adds the
// references when it copies the slots into the record.
uint64_t PointerSlot(const void* p) {
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

} // namespace

ParagraphFormatter::ParagraphFormatter(DocView* view) : view_(view) {
    fontScale_ = float(view->fontScale_) / 20.0f;
}

ParagraphFormatter::~ParagraphFormatter() = default;

// Maps an index of the laid-out text, with the composition spliced in, to a character and its
// format. For "abcd" with "XY" at offset 2, indices 2 and 3 give X and Y, and index 4 gives c.
char16_t ParagraphFormatter::CharAt(size_t i, const TextFormat** format, bool* composition) const {
    *composition = false;
    const StyledText::Paragraph& p = *paragraph_;
    const TextFormat* fallback = view_->document_ ? view_->document_->GetDefaultTextFormat() : nullptr;
    if (compositionLength_ && i >= compositionOffset_ && i < compositionOffset_ + compositionLength_) {
        *composition = true;
        *format = compositionFormat_;
        // Without a merged format the composition looks like the text at its insertion point, or
        // like the document default.
        if (!*format) {
            const TextFormat* f = p.GetTextFormatAt(compositionOffset_);
            *format = f ? f : fallback;
        }
        char16_t c = compositionText_[i - compositionOffset_];
        // A 0 is left as it is, because the main loop takes it as the end of the paragraph.
        return (view_->options_ & DocView::kPassword) && c ? u'*' : c;
    }
    size_t j =
        i >= compositionOffset_ + compositionLength_ && compositionLength_ ? i - compositionLength_ : i;
    char16_t c;
    const TextFormat* f;
    if (reordered_ && j < reorderChars_.GetSize()) {
        // Reordered characters are read from the end of the array, so lines fill from that side;
        // ReverseLine then restores the array's order within each line.
        size_t k = reorderChars_.GetSize() - 1 - j;
        c = reorderChars_[k];
        uint32_t position = reorderPositions_[k];
        // The format comes from the character's place in the source text; a position outside the
        // paragraph falls back to the running index.
        f = p.GetTextFormatAt(position < p.size ? position : j);
    } else {
        // Also serves the line end, which is not part of the reordered characters. Past the text
        // it yields 0, so an empty paragraph still produces its closing entry.
        c = j < p.size ? p.text[j] : 0;
        f = p.GetTextFormatAt(j);
    }
    *format = f ? f : fallback;
    if ((view_->options_ & DocView::kPassword) && c != 0)
        c = u'*';
    return c;
}

bool ParagraphFormatter::AddGlyph(const GlyphEntry& entry) {
    if (!glyphs_.PushBack(entry)) {
        allocationFailed_ = true;
        return false;
    }
    // The counts in the state mirror the array sizes, which lets a saved State rewind a line by
    // cutting both arrays back to its counts.
    ++state_.glyphCount;
    return true;
}

bool ParagraphFormatter::AddSlot(uint64_t value) {
    if (!slots_.PushBack(value)) {
        allocationFailed_ = true;
        return false;
    }
    ++state_.slotCount;
    return true;
}

// The text index survives and the rest starts afresh, including the current font and colour, so
// the next line writes its own slots and its record can be read alone.
void ParagraphFormatter::StartLine(uint64_t textPos) {
    size_t iter = state_.iter;
    state_ = State();
    state_.iter = iter;
    state_.lineTextPos = textPos;
    glyphs_.ClearKeepCapacity();
    slots_.ClearKeepCapacity();
    // Saved states hold glyph and slot counts of the line just ended and would cut the new arrays
    // at the wrong place.
    lastBreak_.valid = false;
    lineStartState_.valid = false;
    halfWidthState_.valid = false;
    endedByNewline_ = false;
}

// Reports one missing glyph, then stays silent while kMissingReported is set, so a text full of
// them does not flood the log.
void ParagraphFormatter::ReportMissingGlyph(const TextFormat* format, RIr::Font* font, char16_t c) {
    Log* log = view_->log_.Get();
    if (!log || (view_->state_ & DocView::kMissingReported))
        return;
    RIr::FontSearchLog searchLog;
    const char* list = format ? format->GetFontList().ToCStr() : "";
    if (view_->fontManager_) {
        uint32_t flags = (format && format->IsItalic() ? uint32_t(RIr::kFontItalic) : 0u) |
                         (format && format->IsBold() ? uint32_t(RIr::kFontBold) : 0u) |
                         ((view_->options_ & DocView::kDeviceFonts) ? uint32_t(RIr::kFontDevice) : 0u);
        bool isList = !(format && format->Has(TextFormat::kSingleFont));
        // The font search is repeated just to fill the search log; its result is released at once.
        if (RIr::FontHandle* h = view_->fontManager_->FindFont(list, flags, isList, &searchLog))
            h->Release();
    }
    String ranges;
    font->GetCharRanges(&ranges);
    String searchText = searchLog.GetText();
    const char* name = view_->listener_ ? view_->listener_->GetNameForMessages() : "";
    Log::LogMessage(
        log, &kLogTypeError,
        "Missing \"%s\" glyph '%c' (0x%x) in \"%s\".\nFont has %u glyphs, ranges %s.\nSearch log: \n%s", list,
        char(c), unsigned(c), name ? name : "", font->GetGlyphCount(), ranges.ToCStr(), searchText.ToCStr());
    view_->state_ |= DocView::kMissingReported;
}

void ParagraphFormatter::ReorderParagraph(const StyledText::Paragraph& p) {
    size_t n = p.GetLength();
    // The line end stays last: only the characters before it are reordered.
    if (n > 0 && (p.text[n - 1] == u'\n' || p.text[n - 1] == u'\r'))
        --n;
    if (n == 0)
        return;
    // On failure reordered_ stays false and the paragraph is laid out in its stored order.
    if (!reorderChars_.Resize(n, 0) || !reorderPositions_.Resize(n, 0) || !reorderBytes_.Resize(n, 0)) {
        Log::LogError(view_->log_.Get(), "Text: out of memory reordering a paragraph");
        reorderChars_.Clear();
        return;
    }
    // The buffers are reused from paragraph to paragraph, so old values are wiped before the
    // listener writes into them.
    std::fill(reorderChars_.begin(), reorderChars_.end(), char16_t(0));
    std::fill(reorderPositions_.begin(), reorderPositions_.end(), 0u);
    std::fill(reorderBytes_.begin(), reorderBytes_.end(), uint8_t(0));
    if (view_->listener_->OnProcessParagraph(view_, p.text, n, reorderChars_.GetData(),
                                             reorderPositions_.GetData(), reorderBytes_.GetData())) {
        reordered_ = true;
        view_->state_ |= DocView::kReordered;
    } else {
        reorderChars_.ClearKeepCapacity();
    }
}

// Each step reads a character, measures it, settles the advance of the glyph before it, checks
// whether it still fits and then adds its entry. A break may rewind to a saved state, so text can
// be measured twice. lineIndex is where the next record goes and moves on with each line added.
void ParagraphFormatter::FormatParagraph(const StyledText::Paragraph& paragraph, int32_t runningY,
                                         size_t* lineIndex) {
    view_->state_ &= uint8_t(~DocView::kReordered);
    paragraph_ = &paragraph;
    paragraphFormat_ = paragraph.format;
    if (!paragraphFormat_ && view_->document_)
        paragraphFormat_ = view_->document_->GetDefaultParagraphFormat();
    lineIndex_ = lineIndex;
    runningY_ = runningY;
    widest_ = 0;
    lastBottom_ = runningY;
    // Mode 1 breaks by width; mode 2 lays the line out again up to the character count that a
    // custom breaker asked for.
    mode_ = 1;
    reordered_ = false;
    allocationFailed_ = false;
    viewWidth_ = view_->lines_.GetVisibleWidth();
    DocumentListener* listener = view_->listener_.Get();
    const bool customBreak = listener && (listener->GetFlags() & DocumentListener::kCustomLineBreak);
    const bool wordWrap = view_->IsWordWrap();

    // The composition is spliced in when it sits in this paragraph.
    compositionLength_ = 0;
    compositionOffset_ = 0;
    compositionFormat_ = nullptr;
    if (const TextComposition* comp = view_->GetActiveComposition()) {
        // The paragraph's end is included, so a composition typed after its last character is
        // shown.
        if (comp->position >= uint64_t(paragraph.start) &&
            comp->position <= uint64_t(paragraph.start) + paragraph.GetLength() && comp->length > 0) {
            compositionOffset_ = size_t(comp->position - uint64_t(paragraph.start));
            compositionLength_ = comp->length;
            compositionText_ = comp->text;
            const TextFormat* base = paragraph.GetTextFormatAt(compositionOffset_);
            if (!base && view_->document_)
                base = view_->document_->GetDefaultTextFormat();
            if (base && comp->format) {
                TextFormat* merged = base->Merge(*comp->format);
                TextAllocator* allocator = view_->document_->GetAllocator();
                if (merged && allocator) {
                    // Kept for the whole run: the font cache knows formats by address.
                    Ptr<TextFormat> interned;
                    interned.Adopt(allocator->AllocateTextFormat(*merged));
                    if (interned && compositionFormats_.PushBack(interned))
                        compositionFormat_ = interned.Get();
                }
                // The merged format was a temporary; the allocator's version is the one the
                // formatter keeps using.
                if (merged)
                    merged->Release();
            }
        }
    }
    // At least one position is processed, so an empty paragraph still gets a line, with its height
    // taken from the font at index 0.
    length_ = std::max<size_t>(paragraph.size, 1) + compositionLength_;
    paragraphStart_ = view_->CompositionShift(uint64_t(paragraph.start));

    // Must run before the listener's text is gathered below, since CharAt returns reordered
    // characters once this succeeds.
    if ((view_->renderOptions_ & DocView::kBidirectional) && listener &&
        (listener->GetFlags() & DocumentListener::kProcessParagraph))
        ReorderParagraph(paragraph);

    if (customBreak) {
        textBuffer_.ClearKeepCapacity();
        // The last position is left out unless the paragraph is empty: of 5 positions 4 are
        // copied. The 0 added after them is not counted in the textLength given to the listener.
        for (size_t i = 0; i + 1 < length_ || (i < length_ && paragraph.size == 0); ++i) {
            const TextFormat* f;
            bool comp;
            textBuffer_.PushBack(CharAt(i, &f, &comp));
        }
        textBuffer_.PushBack(0);
    }

    // StartLine keeps the text index, so it has to be reset to 0 here first.
    state_ = State();
    StartLine(paragraphStart_);

    // Indents, and the bullet as the first glyph.
    const ParagraphFormat* pf = paragraphFormat_;
    leftIndent_ = 0;
    if (pf && pf->IsBullet()) {
        const TextFormat* f;
        bool comp;
        // Called for the format alone: the bullet takes the font and colour of the paragraph's
        // first character.
        CharAt(0, &f, &comp);
        Ptr<RIr::FontHandle> handle;
        if (f)
            handle.Adopt(view_->ResolveFont(fontCache_, f, false));
        if (handle && handle->GetFont()) {
            RIr::Font* font = handle->GetFont();
            float size = float(f->fontSize) * 0.05f;
            if (handle->GetScale() != 1.0f)
                size *= handle->GetScale();
            if (view_->state_ & DocView::kUseFontScale)
                size *= fontScale_;
            int32_t glyph = font->GetGlyphIndex(0x2022);
            GlyphEntry e{};
            e.index = IsNoGlyph(glyph) ? GlyphEntry::kNoGlyph : uint16_t(glyph);
            // Without margins the first line starts at 700 - 300 = 400 and the bullet advances
            // 300, so the text begins at 700, level with the wrapped lines. The entry keeps length
            // 0 because it stands for no character.
            e.SetAdvance(300);
            e.SetFontSize(size * 2.0f / 3.0f);
            e.flags |= GlyphEntry::kHasSlots | GlyphEntry::kFontHandleSlot | GlyphEntry::kColorSlot;
            AddGlyph(e);
            AddSlot(PointerSlot(handle.Get()));
            AddSlot(f->color);
            // Recorded so that the first text glyph gets slots just where its font or colour
            // differs from the bullet's.
            state_.lineFont = handle.Get();
            state_.lineColor = f->color;
            state_.lineColorSet = true;
        }
        leftIndent_ = 700;
        state_.penX = 700;
        state_.firstLineIndent = -300;
    } else {
        // Applies to the first line only, because StartLine resets it; an indent of 12 becomes 240
        // layout units.
        state_.firstLineIndent = pf && pf->Has(ParagraphFormat::kIndent) ? int32_t(pf->indent) * 20 : 0;
    }
    if (pf) {
        leftIndent_ += (int32_t(pf->leftMargin) + int32_t(pf->blockIndent)) * 20;
        rightMargin_ = int32_t(pf->rightMargin) * 20;
    } else {
        rightMargin_ = 0;
    }

    const char16_t newline = view_->document_ ? view_->document_->GetNewlineChar() : u'\n';
    ImageSubstitutor* substitutor = view_->substitutor_.get();
    // Set after a break that did not rewind, to let the next character through unchecked.
    bool skipCheck = false;

    while (state_.iter < length_ && !allocationFailed_) {
        const size_t i = state_.iter;
        const TextFormat* fmt = nullptr;
        bool composition = false;
        const char16_t c = CharAt(i, &fmt, &composition);

        // 1: break opportunities and the custom breaker's saved states.
        if (mode_ == 1) {
            // Saved before c is placed, so restoring it returns to the point just after the
            // previous character. No opportunity is recorded directly after an image.
            if (wordWrap && !state_.prevWasImage && CanBreakBetween(kLineBreakAll, state_.prevChar, c)) {
                lastBreak_ = state_;
                lastBreak_.valid = true;
            }
            if (customBreak) {
                // These two states, at the line's start and just past half the view's width, are
                // restart points for a break that lies before the last opportunity.
                if (!lineStartState_.valid) {
                    lineStartState_ = state_;
                    lineStartState_.valid = true;
                }
                if (!halfWidthState_.valid && float(state_.penX) > viewWidth_ / 2) {
                    halfWidthState_ = state_;
                    halfWidthState_.valid = true;
                }
            }
        }

        // 2: image substitution or an inline image.
        ImageDesc* image = nullptr;
        size_t imageChars = 1;
        // Substitution compares stored text, so it is skipped in reordered paragraphs and inside
        // the composition.
        if (substitutor && !reordered_ && !composition) {
            size_t j = compositionLength_ && i >= compositionOffset_ ? i - compositionLength_ : i;
            size_t end = paragraph.GetLength();
            // The search stops at the composition, so a text entry cannot match across characters
            // that are not adjacent on screen.
            if (compositionLength_ && j < compositionOffset_)
                end = compositionOffset_;
            if (j < end)
                image = substitutor->Find(paragraph.text + j, end - j, &imageChars);
        }
        // An image in the format replaces a single character; the closing 0 is excluded so that it
        // always ends the paragraph.
        if (!image && fmt && fmt->Has(TextFormat::kImage) && fmt->image && c != 0) {
            image = fmt->image.Get();
            imageChars = 1;
        }

        float advance = 0.0f;
        int32_t prevFinal = 0;
        int32_t stepVisible = 0;
        int32_t glyph = -1;
        float size = 0.0f;
        bool isSpace = false;
        RIr::FontHandle* handle = nullptr;
        RIr::Font* font = nullptr;
        if (image) {
            // 3: an image step.
            stepVisible = FormatterRound(image->width);
            // The extra 40 separates the image from what follows but is left out of the width
            // test: an image 300 wide needs 300 to fit and advances 340.
            advance = float(stepVisible + 40);
            prevFinal = FormatterRound(state_.prevAdvance);
        } else {
            // 4: a character step.
            isSpace = UnicodeIsSpace(c) || c == 0;
            if (fmt) {
                // Runs of text share a format, so comparing its address with the last one avoids a
                // font lookup for each character.
                if (fontCache_.held && fontCache_.lastFormat == fmt) {
                    handle = fontCache_.held.Get();
                } else {
                    Ptr<RIr::FontHandle> resolved;
                    resolved.Adopt(view_->ResolveFont(fontCache_, fmt, c == 0));
                    handle = resolved.Get(); // the cache keeps it alive for the run
                }
            }
            font = handle ? handle->GetFont() : nullptr;
            if (!font) {
                state_.iter = i + 1;
                continue;
            }
            size = float(fmt->fontSize) * 0.05f;
            if (handle->GetScale() != 1.0f)
                size *= handle->GetScale();
            if (view_->state_ & DocView::kUseFontScale)
                size *= fontScale_;
            // Converts font units, 1,024 to the em, to layout units, 20 to the point. At 12 points
            // the factor is 240 / 1024, so an advance of 512 becomes 120.
            const float scale = size * 20.0f / 1024.0f;
            if (c == newline || c == 0) {
                glyph = font->GetGlyphIndex(u' ');
                // The line end takes half a space's advance; its entry is marked invisible further
                // down.
                advance = IsNoGlyph(glyph) ? 0.0f : font->GetAdvance(glyph) * 0.5f * scale;
            } else if (c == u'\t') {
                // A tab has no glyph, and its width depends on where it starts, so it is worked
                // out in step 9 once the position is known.
                glyph = -1;
                advance = 0.0f;
            } else {
                glyph = font->GetGlyphIndex(c);
                // Fonts without a no-break space show an ordinary space rather than report a
                // missing glyph.
                if (IsNoGlyph(glyph) && c == 0xA0)
                    glyph = font->GetGlyphIndex(u' ');
                if (IsNoGlyph(glyph))
                    ReportMissingGlyph(fmt, font, c);
                advance = IsNonspacingMark(c) ? 0.0f : font->GetAdvance(glyph) * scale;
            }
            // Kerning depends on both characters, so it is added to the previous glyph's advance
            // now that the next one is known. At 12 points, an advance of 120 with an adjustment
            // of -64 font units becomes 105.
            if (!state_.hasPrevGlyph || reordered_ || !state_.prevKerning || state_.prevWasImage)
                prevFinal = FormatterRound(state_.prevAdvance);
            else
                prevFinal =
                    FormatterRound(state_.prevAdvance + font->GetKerningAdjustment(state_.prevChar, c) * scale);
            // White space has no visible width, so spaces at a line's end may run past the margin
            // without causing a break.
            stepVisible = isSpace ? 0 : FormatterRound(advance);
        }

        // 5: the previous glyph's final advance.
        const int32_t x = state_.penX + prevFinal;
        // hasPrevGlyph is still false after a bullet, so the bullet keeps its fixed advance.
        if (state_.hasPrevGlyph && state_.glyphCount > 0)
            glyphs_[state_.glyphCount - 1].SetAdvance(prevFinal);

        // 6: the line break check.
        bool limitCut = state_.glyphCount + 2 > maxLineGlyphs_;
        // A cut at the glyph limit ends the line right here: it neither asks the listener nor
        // returns to the last opportunity.
        bool mustBreak = limitCut;
        if (!mustBreak && !skipCheck) {
            // In mode 1 the visible right edge is compared with the room left. With a view width
            // of 2,000, a right margin of 100 and no indents, a glyph at 1,850 fits when 50 wide
            // and breaks when 60 wide. Mode 2 ignores widths and just counts characters.
            if (mode_ == 1)
                mustBreak = wordWrap && !isSpace &&
                            float(x + stepVisible + leftIndent_ + state_.firstLineIndent) >
                                viewWidth_ - float(rightMargin_);
            else
                mustBreak = state_.charsInLine >= forcedCount_;
        }
        skipCheck = false;
        if (mustBreak) {
            // The listener is asked once the line overflows. If it chooses another place, the line
            // is rewound and laid out again in mode 2; if not, the ordinary break below applies.
            if (mode_ == 1 && customBreak && !limitCut) {
                State restart;
                if (AskCustomLineBreak(&restart)) {
                    state_ = restart;
                    // Both arrays must shrink with the state, or entries from the abandoned part
                    // would stay in the line.
                    glyphs_.Resize(state_.glyphCount);
                    slots_.Resize(state_.slotCount);
                    mode_ = 2;
                    continue;
                }
            }
            bool restored = false;
            // A word that does not fit moves down whole: overflow inside the second word of "hello
            // wonderful" returns to just after the space. With no opportunity in the line, the
            // break falls before the current character.
            if (mode_ == 1 && lastBreak_.valid && !limitCut) {
                state_ = lastBreak_;
                glyphs_.Resize(state_.glyphCount);
                slots_.Resize(state_.slotCount);
                restored = true;
            } else {
                state_.iter = i;
            }
            // The mark goes on the last glyph of the text, before a hyphen may be added after it.
            if (state_.glyphCount > 0)
                glyphs_[state_.glyphCount - 1].flags |= GlyphEntry::kWordWrapBreak;
            if (mode_ == 2 && forcedHyphen_ && state_.lineFont && state_.lineFont->GetFont()) {
                RIr::Font* lf = state_.lineFont->GetFont();
                int32_t hyphen = lf->GetGlyphIndex(u'-');
                if (!IsNoGlyph(hyphen) && state_.glyphCount > 0) {
                    float hsize = glyphs_[state_.glyphCount - 1].GetFontSize();
                    float hscale = hsize * 20.0f / 1024.0f;
                    Render::RectF bounds;
                    lf->GetGlyphBounds(hyphen, &bounds);
                    // FinishLine settles just the last entry, which will be the hyphen, so the
                    // glyph before it is settled here and the pen moved past it.
                    glyphs_[state_.glyphCount - 1].SetAdvance(FormatterRound(state_.prevAdvance));
                    state_.penX += FormatterRound(state_.prevAdvance);
                    GlyphEntry e{};
                    e.index = uint16_t(hyphen);
                    e.SetFontSize(hsize);
                    // Wide enough for the hyphen's drawn right edge plus 20 units, even where the
                    // font's own advance is smaller. The entry has length 0, so the line's
                    // character count is unchanged.
                    float adv = std::max(bounds.x2 * hscale + 20.0f, lf->GetAdvance(hyphen) * hscale);
                    e.SetAdvance(FormatterRound(adv));
                    AddGlyph(e);
                    state_.prevAdvance = state_.prevAdvanceRaw = float(FormatterRound(adv));
                    state_.visibleWidth = state_.penX + FormatterRound(adv);
                }
            }
            size_t resume = state_.iter;
            FinishLine();
            if (allocationFailed_)
                break;
            state_.iter = resume;
            StartLine(PositionOf(resume));
            mode_ = 1;
            forcedHyphen_ = false;
            // Without a rewind the next line starts with the character that did not fit. If it is
            // wider than the view, checking it again would break forever, so it is placed
            // unchecked.
            if (!restored)
                skipCheck = true;
            continue;
        }

        // 7: the glyph entry.
        GlyphEntry e{};
        uint32_t count = 1;
        bool slotFont = false;
        bool slotColor = false;
        if (image) {
            e.index = GlyphEntry::kNoGlyph;
            count = uint32_t(imageChars);
            // The vertical offset splits the image around the baseline: a height of 200 with an
            // offset of -160 gives an ascent of 160 and a descent of 40.
            float ty = image->matrix[1][3];
            state_.maxAscent = std::max(state_.maxAscent, -ty);
            state_.maxDescent = std::max(state_.maxDescent, image->height + ty);
            state_.trailingSpaces = 0;
            state_.visibleWidth = x + stepVisible;
        } else {
            e.index = IsNoGlyph(glyph) ? GlyphEntry::kNoGlyph : uint16_t(glyph);
            e.SetFontSize(size);
            // Slots record changes: a glyph with the line's current font and colour adds none.
            slotFont = handle != state_.lineFont;
            slotColor = !state_.lineColorSet || fmt->color != state_.lineColor;
            bool metrics = true;
            if (c == newline || c == 0) {
                // The closing 0 stands for no character, a newline for one, which is what
                // EndsWithNewLine checks later.
                count = c == 0 ? 0 : 1;
                e.flags |= GlyphEntry::kEndOfParagraph | GlyphEntry::kInvisible;
                stepVisible = 0;
                if (c == newline)
                    endedByNewline_ = true;
                // The line end affects the height just when it opens the paragraph. After other
                // text, a large font on the newline does not make the line taller.
                metrics = i == 0;
            } else {
                const bool white = UnicodeIsSpace(c);
                // A no-break space also counts as a space that justification can widen.
                if (white || c == 0xA0) {
                    e.flags |= GlyphEntry::kSpace;
                    bool empty = IsNoGlyph(glyph);
                    if (!empty) {
                        Render::RectF bounds;
                        font->GetGlyphBounds(glyph, &bounds);
                        // A space whose glyph has an outline stays visible; one with empty bounds
                        // is marked invisible.
                        empty = !(bounds.x2 > bounds.x1 && bounds.y2 > bounds.y1);
                    }
                    if (empty)
                        e.flags |= GlyphEntry::kInvisible;
                    ++state_.spaces;
                } else if (IsNoGlyph(glyph)) {
                    e.flags |= GlyphEntry::kInvisible;
                }
                if (white) {
                    ++state_.trailingSpaces;
                } else {
                    // The visible width ends at the last character that is not white space, so
                    // trailing spaces do not shift right-aligned or centred lines.
                    state_.trailingSpaces = 0;
                    state_.visibleWidth = x + stepVisible;
                }
            }
            if (metrics) {
                const float scale = size * 20.0f / 1024.0f;
                // A font without metrics gets 960 above and 64 below the baseline, together one
                // em: 225 and 15 at 12 points. Otherwise its lines would have no height.
                float ascent = font->GetAscent() != 0.0f ? font->GetAscent() : 960.0f;
                float descent = font->GetDescent() != 0.0f ? font->GetDescent() : 64.0f;
                state_.maxAscent = std::max(state_.maxAscent, ascent * scale);
                state_.maxDescent = std::max(state_.maxDescent, descent * scale);
                state_.maxLeading = std::max(state_.maxLeading, font->GetLeading() * scale);
            }
            if (fmt->IsUnderline())
                e.flags |= GlyphEntry::kUnderline;
            if (fmt->HasUrl())
                e.flags |= GlyphEntry::kUrl;
        }
        if (composition)
            e.flags |= GlyphEntry::kComposition;
        e.SetLength(count);
        if (slotFont || slotColor || image) {
            e.flags |= GlyphEntry::kHasSlots;
            if (slotFont)
                e.flags |= GlyphEntry::kFontHandleSlot;
            if (slotColor)
                e.flags |= GlyphEntry::kColorSlot;
            if (image)
                e.flags |= GlyphEntry::kImageSlot;
        }
        // Provisional: the next step or FinishLine replaces it with the value that includes
        // kerning, letter spacing or a tab.
        e.SetAdvance(FormatterRound(advance));
        if (!AddGlyph(e))
            break;
        // The order font, colour, image is fixed, because readers of a line tell the slots apart
        // only by the flags and this order.
        if (slotFont) {
            AddSlot(PointerSlot(handle));
            state_.lineFont = handle;
        }
        if (slotColor) {
            AddSlot(fmt->color);
            state_.lineColor = fmt->color;
            state_.lineColorSet = true;
        }
        if (image)
            AddSlot(PointerSlot(image));

        // 8: bookkeeping.
        state_.charsInLine += count;
        // The pen stays at the start of the glyph just added; its advance joins in the next step,
        // after kerning.
        state_.penX = x;
        state_.prevAdvanceRaw = advance;
        // The raw advance is kept beside this one so that FinishLine can leave the letter spacing
        // after the last character out of the line's width.
        state_.prevAdvance =
            advance + (fmt && fmt->Has(TextFormat::kLetterSpacing) && !image ? fmt->letterSpacing : 0.0f);
        state_.hasPrevGlyph = true;
        state_.prevWasImage = image != nullptr;
        state_.prevKerning = !image && fmt && fmt->IsKerning();
        // The object replacement character stands for the image, whatever text it replaced, as the
        // previous character.
        state_.prevChar = image ? char16_t(0xFFFC) : c;
        state_.iter = i + (image ? imageChars : 1);

        // 9: tabs.
        if (!image && c == u'\t') {
            uint32_t stopCount = 0;
            const uint32_t* stops = pf ? pf->GetTabStops(&stopCount) : nullptr;
            float tab;
            if (stops && state_.tabIndex < stopCount) {
                // Each tab of the line uses up one stop, and a stop already passed gives no width.
                // A stop of 50 lies at 1,000, so a tab starting at 640 advances 360.
                int32_t stop = int32_t(stops[state_.tabIndex++]) * 20;
                tab = stop > x ? float(stop - x) : 0.0f;
            } else {
                // Beyond the explicit stops, default stops grow with the font size: 12 points
                // gives 4 * 160 = 640, so a tab at 700 advances 580, to 1,280.
                int32_t step = int32_t(std::floor((2.0f * size + 8.0f) / 8.0f)) * 160;
                if (step <= 0)
                    step = 160;
                tab = float((x / step + 1) * step - x);
            }
            // Replaces letter spacing as well; the entry itself receives this width when its
            // advance is settled.
            state_.prevAdvance = state_.prevAdvanceRaw = tab;
        }
    }
    // The last line meets no break, so it is stored here.
    if (!allocationFailed_)
        FinishLine();
    if (allocationFailed_)
        Log::LogError(view_->log_.Get(), "Text: out of memory formatting a paragraph; the rest is not shown");
}

// Describes the overflowing line to the listener. On true, restart holds the state to resume from,
// and forcedCount_ and forcedHyphen_ steer the second pass; on false nothing is forced.
bool ParagraphFormatter::AskCustomLineBreak(State* restart) {
    DocumentListener* listener = view_->listener_.Get();
    CustomLineBreakInfo info{};
    info.text = textBuffer_.GetData();
    info.textLength = textBuffer_.IsEmpty() ? 0 : textBuffer_.GetSize() - 1;
    info.lineStart = size_t(state_.lineTextPos - paragraphStart_);
    info.charCount = state_.charsInLine;
    const ParagraphFormat::Align align =
        paragraphFormat_ ? paragraphFormat_->GetAlignment() : ParagraphFormat::kAlignLeft;
    info.alignment = align == ParagraphFormat::kAlignRight     ? 1
                     : align == ParagraphFormat::kAlignCenter  ? 2
                     : align == ParagraphFormat::kAlignJustify ? 3
                                                               : 0;
    info.viewWidth = viewWidth_;
    // Leading entries that stand for no character (the bullet) do not count.
    float lead = 0.0f;
    for (size_t g = 0; g < state_.glyphCount && glyphs_[g].GetLength() == 0; ++g)
        lead += float(glyphs_[g].GetAdvance());
    info.penX = float(state_.penX) - lead;
    // The proposal is the last break opportunity or, in a line without one, the point reached so
    // far.
    info.breakX = float(lastBreak_.valid ? lastBreak_.penX : state_.penX) - lead;
    info.proposedBreak = lastBreak_.valid ? lastBreak_.charsInLine : state_.charsInLine;
    if (state_.lineFont && state_.lineFont->GetFont() && state_.glyphCount > 0) {
        RIr::Font* font = state_.lineFont->GetFont();
        int32_t hyphen = font->GetGlyphIndex(u'-');
        float scale = glyphs_[state_.glyphCount - 1].GetFontSize() * 20.0f / 1024.0f;
        info.hyphenWidth = IsNoGlyph(hyphen) ? 0.0f : font->GetAdvance(hyphen) * scale;
    }
    charX_.ClearKeepCapacity();
    float x = 0.0f;
    for (size_t g = 0; g < state_.glyphCount; ++g) {
        const GlyphEntry& e = glyphs_[g];
        uint32_t n = e.GetLength();
        for (uint32_t k = 0; k < n; ++k) {
            // An entry for several characters gives its x to the first and 0 to the others, which
            // keeps charX in step with the text. For ":)" at 500 the values are 500 and 0.
            charX_.PushBack(k == 0 ? x - lead : 0.0f);
            if (k > 0 && !textBuffer_.IsEmpty()) {
                size_t at = info.lineStart + charX_.GetSize() - 1;
                // The remaining characters of such an entry become no-break spaces, so the
                // listener sees no place to break inside an image.
                if (at < info.textLength)
                    textBuffer_[at] = 0xA0;
            }
        }
        x += float(e.GetAdvance());
    }
    // One more value than there are characters: the right end of the last glyph.
    charX_.PushBack(x - lead);
    info.charX = charX_.GetData();
    info.charXCount = charX_.GetSize();
    if (!listener->OnCustomLineBreak(view_, info))
        return false;
    size_t count = info.breakCount;
    // A count of 0 or beyond the line's characters cannot be honoured: the proposal stands.
    if (count < 1 || count > state_.charsInLine || count == info.proposedBreak)
        return false;
    // Takes the first of the three states that lies before the wanted count. With the last
    // opportunity at 20 characters and the half-width state at 12, a break at 15 resumes from 12
    // and one at 9 from the line's start.
    if (lastBreak_.valid && lastBreak_.charsInLine < count)
        *restart = lastBreak_;
    else if (halfWidthState_.valid && halfWidthState_.charsInLine < count)
        *restart = halfWidthState_;
    else if (lineStartState_.valid)
        *restart = lineStartState_;
    else
        return false;
    forcedCount_ = count;
    forcedHyphen_ = info.wantHyphen;
    return true;
}

// Slots store changes from left to right and cannot simply be reversed. Each entry is first given
// its full font, colour and image, then both lists are reversed and the changes encoded anew.
void ParagraphFormatter::ReverseLine() {
    size_t n = state_.glyphCount;
    if (n < 2)
        return;
    // Each entry's effective format data, then the entries and their slots in the new order.
    struct Effective {
        uint64_t font;
        uint64_t color;
        uint64_t image;
    };
    Array<Effective> effective;
    if (!effective.Resize(n)) {
        allocationFailed_ = true;
        return;
    }
    uint64_t font = 0, color = 0;
    bool colorSet = false;
    size_t s = 0;
    for (size_t g = 0; g < n; ++g) {
        uint16_t f = glyphs_[g].flags;
        uint64_t image = 0;
        if (f & GlyphEntry::kHasSlots) {
            if (f & GlyphEntry::kFontHandleSlot)
                font = slots_[s++];
            if (f & GlyphEntry::kColorSlot) {
                color = slots_[s++];
                colorSet = true;
            }
            if (f & GlyphEntry::kImageSlot)
                image = slots_[s++];
        }
        effective[g] = {font, colorSet ? color : 0, image};
    }
    std::reverse(glyphs_.begin(), glyphs_.end());
    std::reverse(effective.begin(), effective.end());
    slots_.ClearKeepCapacity();
    uint64_t curFont = 0, curColor = 0;
    bool first = true;
    int32_t width = 0;
    for (size_t g = 0; g < n; ++g) {
        GlyphEntry& e = glyphs_[g];
        e.flags = uint16_t(e.flags & ~(GlyphEntry::kHasSlots | GlyphEntry::kFontHandleSlot |
                                       GlyphEntry::kColorSlot | GlyphEntry::kImageSlot));
        const Effective& ef = effective[g];
        // The first entry writes font and colour even when they are 0, since a reader has nothing
        // to carry over. A 0 font arises when no entry so far had one, as with a leading image,
        // and readers check for null.
        if (first || ef.font != curFont) {
            e.flags |= GlyphEntry::kHasSlots | GlyphEntry::kFontHandleSlot;
            slots_.PushBack(ef.font);
            curFont = ef.font;
        }
        if (first || ef.color != curColor) {
            e.flags |= GlyphEntry::kHasSlots | GlyphEntry::kColorSlot;
            slots_.PushBack(ef.color);
            curColor = ef.color;
        }
        if (ef.image) {
            e.flags |= GlyphEntry::kHasSlots | GlyphEntry::kImageSlot;
            slots_.PushBack(ef.image);
        }
        first = false;
        width += e.GetAdvance();
    }
    // The new order can need a different number of slots, and InsertLine sizes the record by this
    // count.
    state_.slotCount = slots_.GetSize();
    // The sum covers the last glyph too, so FinishLine takes it as the whole width.
    state_.penX = width;
}

// Turns the working arrays into a line record. The steps depend on their order: advances are final
// before reversal sums them, and justification changes them before they are copied.
void ParagraphFormatter::FinishLine() {
    const bool wordWrap = view_->IsWordWrap();
    const ParagraphFormat* pf = paragraphFormat_;
    const ParagraphFormat::Align align = pf ? pf->GetAlignment() : ParagraphFormat::kAlignLeft;
    size_t n = state_.glyphCount;

    // 1: the last glyph keeps its advance with letter spacing; the width goes without it.
    int32_t width = state_.penX;
    if (n > 0) {
        glyphs_[n - 1].SetAdvance(FormatterRound(state_.prevAdvance));
        width += state_.prevWasImage ? FormatterRound(state_.prevAdvance) : FormatterRound(state_.prevAdvanceRaw);
    }
    int32_t visibleWidth = state_.visibleWidth;
    // 2: margins, leading, height.
    if (align == ParagraphFormat::kAlignRight || align == ParagraphFormat::kAlignCenter) {
        // The margin is counted as part of the text so that alignment leaves it free: in a view of
        // 4,000, text of 1,000 with a margin of 200 starts at 2,800 when aligned right.
        width += rightMargin_;
        visibleWidth += rightMargin_;
    }
    int32_t leading =
        pf && pf->Has(ParagraphFormat::kLeading) ? int32_t(pf->leading) * 20 : int32_t(state_.maxLeading);
    int32_t height = FormatterRound(state_.maxAscent + state_.maxDescent);
    // Kerning and letter spacing can be negative, so the sum may fall below zero.
    if (width < 0)
        width = 0;
    // 3: reordered paragraphs show their glyphs reversed.
    if (reordered_) {
        ReverseLine();
        if (allocationFailed_)
            return;
        width = state_.penX;
        n = state_.glyphCount;
    }
    // 5: justification (the last line of a paragraph, ended by its newline or the end of the
    // text, is not stretched).
    const bool endsParagraph = n > 0 && glyphs_[n - 1].IsEndOfParagraph();
    if (!endedByNewline_ && !endsParagraph && wordWrap && align == ParagraphFormat::kAlignJustify &&
        state_.spaces > state_.trailingSpaces) {
        int32_t extra =
            int32_t(viewWidth_ - 30.0f) - rightMargin_ - leftIndent_ - state_.firstLineIndent - visibleWidth;
        if (extra > 0) {
            // With a view width of 5,030, no indents or margins and 4,700 of visible text, 300 is
            // left; five spaces, one of them trailing, give 300 / 4 = 75 each. Trailing spaces
            // grow as well but lie beyond the visible text. The condition above also rules out a
            // division by zero.
            int32_t add = extra / int32_t(state_.spaces - state_.trailingSpaces);
            for (size_t g = 0; g < n; ++g)
                if (glyphs_[g].IsSpace())
                    glyphs_[g].SetAdvance(glyphs_[g].GetAdvance() + add);
            width += extra;
        }
    }
    // 4: the record.
    const bool compact = view_->GetTextAutoSize() == 0 && state_.charsInLine <= 255 && n <= 255 &&
                         leading >= -128 && leading <= 127 && height <= 65535 && width <= 65535 &&
                         state_.lineTextPos < 0xFFFFFF;
    // The compact form is chosen when every value fits its narrow field. The text position must
    // stay below 0xFFFFFF, which would read as a removed line.
    LineBuffer::Line* line =
        view_->lines_.InsertLine(*lineIndex_, uint32_t(n), uint32_t(state_.slotCount), !compact);
    if (!line) {
        allocationFailed_ = true;
        return;
    }
    // Moves on so that the next line, or the caller's next paragraph, is inserted after this one.
    ++*lineIndex_;
    if (n > 0)
        memcpy(line->GetGlyphs(), glyphs_.GetData(), n * sizeof(GlyphEntry));
    uint64_t* slots = line->GetFormatData();
    size_t s = 0;
    for (size_t g = 0; g < n; ++g) {
        uint16_t f = glyphs_[g].flags;
        if (!(f & GlyphEntry::kHasSlots))
            continue;
        if (f & GlyphEntry::kFontHandleSlot) {
            // The working slots hold bare addresses. The record takes its own references here,
            // which ReleaseReferences later drops by the same walk.
            if (auto* h = reinterpret_cast<RIr::FontHandle*>(uintptr_t(slots_[s])))
                h->AddRef();
            slots[s] = slots_[s];
            ++s;
        }
        if (f & GlyphEntry::kColorSlot) {
            slots[s] = slots_[s];
            ++s;
        }
        if (f & GlyphEntry::kImageSlot) {
            if (auto* im = reinterpret_cast<ImageDesc*>(uintptr_t(slots_[s])))
                im->AddRef();
            slots[s] = slots_[s];
            ++s;
        }
    }
    line->SetParagraphId(paragraph_->id);
    line->SetParagraphModCount(paragraph_->modCount);
    line->SetReordered(reordered_);
    line->SetTextPos(uint32_t(state_.lineTextPos));
    line->SetCharCount(state_.charsInLine);
    line->SetHeight(height);
    line->SetLeading(leading);
    // The offset comes from the font in use at the end of the line.
    float offset = state_.lineFont ? state_.lineFont->GetOffset() : 0.0f;
    line->SetBaseline(int32_t(offset + state_.maxAscent));

    // 6: placement.
    int32_t x;
    int32_t lineWidth = width;
    if (align == ParagraphFormat::kAlignRight) {
        line->SetAlignment(LineBuffer::kAlignRight);
        lineWidth = visibleWidth;
        x = FormatterRound(viewWidth_) - visibleWidth;
        // A reordered line may start left of the view, which keeps its right edge in place when it
        // is too wide.
        if (x < 0 && !reordered_)
            x = 0;
    } else if (align == ParagraphFormat::kAlignCenter) {
        line->SetAlignment(LineBuffer::kAlignCenter);
        lineWidth = visibleWidth;
        // Centred in the space after the left indent: with an indent of 200, a view of 4,000 and
        // 1,000 of text, x is 200 + 1,900 - 500 = 1,600.
        x = leftIndent_ + FormatterRound((viewWidth_ - float(leftIndent_)) * 0.5f - float(visibleWidth) / 2.0f);
        if (x < 0)
            x = 0;
    } else {
        x = leftIndent_ + state_.firstLineIndent;
    }
    // With auto sizing the view's width can still change, so positions computed from it are
    // flagged for another alignment.
    if ((align == ParagraphFormat::kAlignRight || align == ParagraphFormat::kAlignCenter) &&
        (view_->IsAutoSizeX() || view_->GetTextAutoSize() != 0))
        view_->realignAfterAutoSize_ = true;
    line->SetX(x);
    line->SetWidth(lineWidth);
    // 7: vertical bookkeeping.
    line->SetY(runningY_);
    widest_ = std::max(widest_, leftIndent_ + state_.firstLineIndent + width);
    // The bottom leaves out the leading, while the next line's y includes it: a line at 0 with
    // height 240 and leading 40 ends at 240 and the next starts at 280.
    lastBottom_ = runningY_ + height;
    runningY_ += FormatterRound(float(height + leading));
}

} // namespace Rediduduv
