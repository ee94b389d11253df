// The HTML reader of text fields: elements and their attributes, breaks for P and LI in
// multiline fields, end-tag matching, IMG records and the defaults left at the end.
#include "text/engine/HtmlParser.h"

#include <cstring>

#include "kernel/heap/Memory.h"
#include "kernel/string/Utf8.h"
#include "text/WhiteSpace.h"

namespace Rediduduv {

namespace {

// Turns HTML text into paragraphs and formatted text of a StyledText. ParseHtml widens UTF-8 input
// if needed and builds a parser, whose Parse loop hands each scanner token to StartTag, Text,
// EndTag or Close. Open elements sit on a stack, each entry owning the text and paragraph format
// that its start tag copied and edited. last_ follows the most recent format, which line breaks
// and trailing empty paragraphs take. Finish must run after the last token, as it sets the
// document defaults from what is still open.
bool SameName(const char16_t* a, size_t na, const char16_t* b, size_t nb) {
    if (na != nb)
        return false;
    for (size_t i = 0; i < na; ++i) {
        // Only the letters A to Z are folded; other characters must match exactly.
        char16_t x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Returns a separate copy that the caller owns and must Release, with its allocator pointer
// cleared as MergeStyle does for merged formats. Null is possible and the callers test for it.
TextFormat* CopyText(const TextFormat& f) {
    TextFormat* copy = new TextFormat(f);
    if (copy)
        copy->allocator = nullptr;
    return copy;
}

ParagraphFormat* CopyParagraph(const ParagraphFormat& f) {
    ParagraphFormat* copy = new ParagraphFormat;
    if (copy)
        copy->Assign(f);
    return copy;
}

// Nonnegative integers only, for sizes and margins.
bool ParseUnsigned(const char16_t* v, size_t n, int32_t* out) {
    // A negative number is still written to out although the result is false, so callers must use
    // the value only on success.
    return ParseHtmlInt(v, n, out) && *out >= 0;
}

int16_t Clamp16(int32_t v) {
    return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

uint16_t ClampU16(int32_t v) {
    return uint16_t(v > 65535 ? 65535 : v < 0 ? 0 : v);
}

int32_t Twips(int32_t pixels) {
    // The product is taken in 64 bits so that it can be clamped: 200000000 pixels would be
    // 4000000000 twips and becomes INT32_MAX.
    int64_t t = int64_t(pixels) * 20;
    return int32_t(t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : t);
}

} // namespace

// Reads a list such as [10, 20] in two passes: commas before the closing bracket are counted to
// size the array, then one number is read for each entry. Both brackets are optional. An empty
// entry gives 0, so empty text still yields one stop at 0.
void ParseHtmlTabStops(const char16_t* text, size_t length, ParagraphFormat& format) {
    size_t i = 0;
    while (i < length && UnicodeIsSpace(uint16_t(text[i])))
        ++i;
    if (i < length && text[i] == '[')
        ++i;
    uint32_t count = 1;
    for (size_t k = i; k < length && text[k] != ']'; ++k)
        count += text[k] == ',';
    format.AllocTabStops(count);
    for (uint32_t entry = 0; entry < count; ++entry) {
        while (i < length && UnicodeIsSpace(uint16_t(text[i])))
            ++i;
        uint64_t value = 0;
        // The value sticks at UINT32_MAX. Ten times that plus a digit still fits in 64 bits, so
        // the test itself cannot overflow.
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10 + uint64_t(text[i] - '0') > UINT32_MAX ? UINT32_MAX : value * 10 + uint64_t(text[i] - '0');
        format.SetTabStop(entry, uint32_t(value));
        // Skips whatever follows the digits up to the separator, so 12px,30 reads as 12 and 30.
        while (i < length && text[i] != ',' && text[i] != ']')
            ++i;
        if (i < length && text[i] == ',')
            ++i;
    }
}

HtmlParser::HtmlParser(StyledText* document, HtmlImageTagList* images, bool multiline, const StyleSheet* styleSheet,
                       const TextFormat* textFormat, const ParagraphFormat* paragraphFormat)
    : document_(document), images_(images), multiline_(multiline), styleSheet_(styleSheet) {
    // A null format falls back to the document's default. The parser then works on copies, so
    // replacing the document defaults during the parse does not disturb its starting formats.
    const TextFormat& tf = textFormat ? *textFormat : *document->GetDefaultTextFormat();
    const ParagraphFormat& pf = paragraphFormat ? *paragraphFormat : *document->GetDefaultParagraphFormat();
    initial_ = CopyText(tf);
    if (initial_)
        initial_->SetUrl("", 0);
    initialParagraph_ = CopyParagraph(pf);
    last_ = CopyText(tf);
}

// Elements that were never closed still have entries here, because Finish reads the top one
// without popping it.
HtmlParser::~HtmlParser() {
    while (stack_.GetSize()) {
        stack_.Back().textFormat->Release();
        stack_.Back().paragraphFormat->Release();
        stack_.PopBack();
    }
    if (initial_)
        initial_->Release();
    if (initialParagraph_)
        initialParagraph_->Release();
    if (last_)
        last_->Release();
}

// Stores a copy, so later edits to an open element's format do not change last_. If the copy
// fails, the previous format stays.
void HtmlParser::SetLast(const TextFormat& format) {
    if (&format == last_)
        return;
    TextFormat* copy = CopyText(format);
    if (!copy)
        return;
    last_->Release();
    last_ = copy;
}

// The result is null without a style sheet, which MergeStyle accepts, so callers need not test it.
const TextStyle* HtmlParser::TagStyle(const char16_t* name, size_t length) const {
    return styleSheet_ ? styleSheet_->GetStyle(StyleSheet::kTag, name, ptrdiff_t(length)) : nullptr;
}

// Replaces the top entry's formats with merged ones and releases the old ones. Any pointer a
// caller holds to those formats may then be dangling, which is why StartTag reads t and q again
// after its calls. A merge that returns null leaves the old format in place.
void HtmlParser::MergeStyle(const TextStyle* style, bool paragraphToo) {
    if (!style || stack_.GetSize() == 0)
        return;
    Entry& e = stack_.Back();
    if (TextFormat* merged = e.textFormat->Merge(*style->textFormat)) {
        merged->allocator = nullptr;
        e.textFormat->Release();
        e.textFormat = merged;
    }
    if (paragraphToo) {
        if (ParagraphFormat* merged = e.paragraphFormat->Merge(*style->paragraphFormat)) {
            e.paragraphFormat->Release();
            e.paragraphFormat = merged;
        }
    }
}

void HtmlParser::AppendBreak() {
    if (!multiline_)
        return;
    char16_t newline = document_->GetNewlineChar();
    // The break takes the format of the latest text but the starting paragraph format, not the one
    // of the open element.
    document_->AppendString(&newline, 1, NewlineMode::EachBreak, last_, initialParagraph_);
}

void HtmlParser::Parse(const char16_t* html, size_t length, bool condenseWhite) {
    // The later steps dereference these three without testing, so a failed copy ends the parse
    // before it touches the document.
    if (!initial_ || !initialParagraph_ || !last_)
        return;
    HtmlScanner scanner(nullptr, html, length, condenseWhite);
    for (;;) {
        uint32_t token = scanner.NextToken();
        // An error ends the reading like the end of input does; the text appended so far stays and
        // Finish still runs.
        if (token == HtmlScanner::kError || token == HtmlScanner::kEndOfInput)
            break;
        if (token == HtmlScanner::kStartTag) {
            StartTag(scanner);
        } else if (token == HtmlScanner::kEmptyTagClosed) {
            // For a P closed by its own slash, StartTag has pushed an entry that must be popped.
            // For a BR it pushed none, and closing here would pop the surrounding element.
            if (!lastStartWasEmpty_ && stack_.GetSize())
                Close(true);
        } else if (token == HtmlScanner::kEndTag) {
            const char16_t* name;
            size_t n;
            scanner.ReadName(&name, &n);
            EndTag(name, n);
        } else if (token == HtmlScanner::kText) {
            Text(scanner, condenseWhite);
        }
    }
    Finish();
}

// A value that does not parse leaves the format as it was. Colour and alpha need a leading # and
// at least one more character; colour keeps the low 24 bits and alpha the low 8.
void HtmlParser::ApplyFontAttribute(uint8_t code, const char16_t* v, size_t n, TextFormat& t) {
    int32_t i = 0;
    uint32_t hex = 0;
    float f = 0;
    switch (code) {
    case kHtmlColor:
        if (n > 1 && v[0] == '#' && ParseHtmlHex(v + 1, n - 1, &hex))
            t.SetColor(hex & 0xFFFFFF);
        break;
    case kHtmlAlpha:
        if (n > 1 && v[0] == '#' && ParseHtmlHex(v + 1, n - 1, &hex))
            t.SetAlpha(uint8_t(hex));
        break;
    case kHtmlFace:
        t.SetFontList(v, ptrdiff_t(n));
        break;
    case kHtmlSize:
        if (ParseUnsigned(v, n, &i))
            t.SetFontSize(float(i));
        break;
    case kHtmlLetterSpacing:
        // Uses the same 20 units per pixel as Twips, so 1.5 becomes 30.
        if (ParseHtmlFloat(v, n, &f))
            t.SetLetterSpacing(f * 20.0f);
        break;
    case kHtmlKerning:
        if (ParseUnsigned(v, n, &i)) {
            if (i != 0) {
                t.SetKerning(true);
            } else {
                // Zero clears the presence bit along with the style bit, so kerning becomes unset
                // rather than explicitly off.
                t.style &= uint8_t(~TextFormat::kStyleKerning);
                t.presence &= uint16_t(~TextFormat::kKerning);
            }
        }
        break;
    default:
        break;
    }
}

// Indent and leading may be negative and are clamped to 16 signed bits. The margins and block
// indent ignore negative input and clamp at the top, so 70000 becomes 65535. Values are stored as
// read, without scaling to twips.
void HtmlParser::ApplyTextFormatAttribute(uint8_t code, const char16_t* v, size_t n, ParagraphFormat& q) {
    int32_t i = 0;
    switch (code) {
    case kHtmlBlockIndent:
        if (ParseUnsigned(v, n, &i))
            q.SetBlockIndent(ClampU16(i));
        break;
    case kHtmlIndent:
        if (ParseHtmlInt(v, n, &i))
            q.SetIndent(Clamp16(i));
        break;
    case kHtmlLeading:
        if (ParseHtmlInt(v, n, &i))
            q.SetLeading(Clamp16(i));
        break;
    case kHtmlLeftMargin:
        if (ParseUnsigned(v, n, &i))
            q.SetLeftMargin(ClampU16(i));
        break;
    case kHtmlRightMargin:
        if (ParseUnsigned(v, n, &i))
            q.SetRightMargin(ClampU16(i));
        break;
    case kHtmlTabStops:
        ParseHtmlTabStops(v, n, q);
        break;
    default:
        break;
    }
}

// Handles empty elements at once and pushes an entry for any other, including names missing from
// the element table, which a style sheet may define. Attributes are then applied to the entry's
// own formats, followed by the effects of the element itself.
void HtmlParser::StartTag(HtmlScanner& scanner) {
    const char16_t* name;
    size_t nameLength;
    scanner.ReadName(&name, &nameLength);
    const HtmlKeyword* element = FindHtmlKeyword(name, nameLength, kHtmlElements, kHtmlElementCount);
    lastStartWasEmpty_ = element && element->empty;
    // Empty elements get no stack entry. An IMG is skipped when the caller gave no list to record
    // it in.
    if (element && element->empty) {
        if (element->code == kHtmlBr) {
            AppendBreak();
        } else if (element->code == kHtmlTab) {
            document_->AppendString(u"\t", 1, NewlineMode::EachBreak, nullptr, nullptr);
        } else if (element->code == kHtmlImg && images_) {
            Image(scanner);
        }
        return;
    }
    // The new element starts from copies of the current formats, so its edits end with it and the
    // outer element's formats come back when it is popped.
    TextFormat* t = CopyText(CurrentText());
    ParagraphFormat* q = CopyParagraph(CurrentParagraph());
    // Once pushed, the entry owns both references; on failure they are dropped here.
    if (!t || !q || !stack_.PushBack(Entry{name, nameLength, element, document_->GetAppendedLength(), t, q})) {
        if (t)
            t->Release();
        if (q)
            q->Release();
        return;
    }
    uint8_t code = element ? element->code : 0xFF;
    // A P opened inside another P needs a break of its own, as in <p>a<p>b, where one is still
    // open at the second. After a closed P, the break was already added by Close.
    if (code == kHtmlP) {
        if (document_->GetParagraphCount() == 0)
            document_->AppendNewParagraph(initialParagraph_);
        else if (openParagraphs_ > 0)
            AppendBreak();
    }
    // The tag's style is merged before the attributes are read, so ALIGN is set on top of it. LI
    // and A merge their styles after the attributes instead.
    if (code == kHtmlP || !element) {
        MergeStyle(TagStyle(name, nameLength), true);
        t = stack_.Back().textFormat;
        q = stack_.Back().paragraphFormat;
    }
    const char16_t* attr;
    size_t attrLength;
    while (scanner.NextAttribute(&attr, &attrLength)) {
        const HtmlKeyword* a = FindHtmlKeyword(attr, attrLength, kHtmlAttributes, kHtmlAttributeCount);
        const char16_t* v;
        size_t n;
        // The value is fetched before the name is tested, so the scanner makes the same calls for
        // an unknown attribute as for a known one.
        if (!scanner.GetAttributeValue(&v, &n) || !a)
            continue;
        if (code == kHtmlA && a->code == kHtmlHref) {
            t->SetUrl(v, ptrdiff_t(n));
            document_->flags_ |= StyledText::kHasLink;
        } else if (code == kHtmlFont) {
            ApplyFontAttribute(a->code, v, n, *t);
        } else if ((code == kHtmlP || code == kHtmlLi) && a->code == kHtmlAlign) {
            // LI honours ALIGN too: the writer writes it, and a round trip must keep it.
            const HtmlKeyword* k = FindHtmlKeyword(v, n, kHtmlAttributes, kHtmlAttributeCount);
            // The alignment words are entries of the attribute table too. Any other word leaves
            // the alignment alone.
            if (k && k->code == kHtmlLeft)
                q->SetAlignment(ParagraphFormat::kAlignLeft);
            else if (k && k->code == kHtmlRight)
                q->SetAlignment(ParagraphFormat::kAlignRight);
            else if (k && k->code == kHtmlCenter)
                q->SetAlignment(ParagraphFormat::kAlignCenter);
            else if (k && k->code == kHtmlJustify)
                q->SetAlignment(ParagraphFormat::kAlignJustify);
        } else if (code == kHtmlTextFormat) {
            ApplyTextFormatAttribute(a->code, v, n, *q);
        } else if ((code == kHtmlP || code == kHtmlSpan) && a->code == kHtmlClass && styleSheet_) {
            // A class on SPAN changes the text format alone; on P it changes the paragraph format
            // as well.
            MergeStyle(styleSheet_->GetStyle(StyleSheet::kClass, v, ptrdiff_t(n)), code == kHtmlP);
            t = stack_.Back().textFormat;
            q = stack_.Back().paragraphFormat;
        }
    }
    switch (code) {
    case kHtmlB:
        t->SetBold(true);
        break;
    case kHtmlI:
        t->SetItalic(true);
        break;
    case kHtmlU:
        t->SetUnderline(true);
        break;
    case kHtmlA:
        if (styleSheet_) {
            MergeStyle(TagStyle(u"a", 1), false);
            // The link test must read the entry again, since the merge just before may have
            // replaced its format. The a:link style is merged after the plain a style, and only if
            // the element has a URL.
            if (stack_.Back().textFormat->HasUrl())
                MergeStyle(TagStyle(u"a:link", 6), false);
            t = stack_.Back().textFormat;
        }
        break;
    case kHtmlLi: {
        q->SetBullet(true);
        if (styleSheet_) {
            MergeStyle(TagStyle(name, nameLength), true);
            t = stack_.Back().textFormat;
            q = stack_.Back().paragraphFormat;
        }
        StyledText::Paragraph* last = document_->GetLastParagraph();
        // An item starts in its own paragraph: text before it forces a break, while an empty
        // paragraph is reused. In a single-line field no break is added, so the current paragraph
        // takes the bullet format itself.
        if (last && last->GetLength() > 0) {
            AppendBreak();
            last = document_->GetLastParagraph();
        }
        if (last)
            last->SetFormat(document_->GetAllocator(), *q);
        else
            document_->AppendNewParagraph(q);
        break;
    }
    case kHtmlP: {
        StyledText::Paragraph* last = document_->GetLastParagraph();
        // Only an empty paragraph takes the format of the new P; one that already holds text keeps
        // its own.
        if (last && last->GetLength() == 0)
            last->SetFormat(document_->GetAllocator(), *q);
        // Counts the P entries on the stack. Every path that pops a P has to lower it again, since
        // nested breaks and end-tag matching depend on it.
        ++openParagraphs_;
        break;
    }
    default:
        break;
    }
    // A break that follows directly, with no text between, gets this element's format.
    SetLast(*t);
}

// Records the element for the caller to resolve, then puts a one-character placeholder carrying
// the descriptor into the text. The record is added first, so it remains in the list with a null
// image if a later allocation fails.
void HtmlParser::Image(HtmlScanner& scanner) {
    HtmlImageTagInfo* info = images_->EmplaceBack();
    if (!info)
        return;
    // The record names its paragraph by id, so an empty document gets a first paragraph now.
    StyledText::Paragraph* target = document_->GetLastParagraph();
    if (!target)
        target = document_->AppendNewParagraph(initialParagraph_);
    if (target)
        info->paragraphId = target->id;
    const char16_t* attr;
    size_t attrLength;
    while (scanner.NextAttribute(&attr, &attrLength)) {
        const HtmlKeyword* a = FindHtmlKeyword(attr, attrLength, kHtmlAttributes, kHtmlAttributeCount);
        const char16_t* v;
        size_t n;
        if (!scanner.GetAttributeValue(&v, &n) || !a)
            continue;
        int32_t i = 0;
        switch (a->code) {
        case kHtmlAlign: {
            const HtmlKeyword* k = FindHtmlKeyword(v, n, kHtmlAttributes, kHtmlAttributeCount);
            if (k && k->code == kHtmlBaseline)
                info->alignment = kHtmlImageAlignBaseline;
            else if (k && k->code == kHtmlLeft)
                info->alignment = kHtmlImageAlignLeft;
            else if (k && k->code == kHtmlRight)
                info->alignment = kHtmlImageAlignRight;
            break;
        }
        // Sizes must not be negative, whereas the spacings below may be. All four go from pixels
        // to twips, so a height of 10 is stored as 200.
        case kHtmlHeight:
            if (ParseUnsigned(v, n, &i))
                info->height = Twips(i);
            break;
        case kHtmlWidth:
            if (ParseUnsigned(v, n, &i))
                info->width = Twips(i);
            break;
        case kHtmlHspace:
            if (ParseHtmlInt(v, n, &i))
                info->hspace = Twips(i);
            break;
        case kHtmlVspace:
            if (ParseHtmlInt(v, n, &i))
                info->vspace = Twips(i);
            break;
        case kHtmlId:
            // Clearing first lets a repeated attribute replace the earlier value instead of
            // extending it.
            info->id.Clear();
            TextAppendWide(info->id, v, n);
            break;
        case kHtmlSrc:
            info->source.Clear();
            TextAppendWide(info->source, v, n);
            break;
        default:
            break;
        }
    }
    Ptr<HtmlImageDesc> desc = AdoptRef(new HtmlImageDesc);
    if (!desc)
        return;
    desc->width = float(info->width);
    desc->height = float(info->height);
    desc->vspace = info->vspace;
    desc->hspace = info->hspace;
    desc->source = info->source;
    desc->id = info->id;
    desc->alignment = info->alignment;
    info->image = desc;
    // The placeholder starts from the initial format rather than the surrounding one, so it takes
    // over just the link of the current element.
    TextFormat* imageFormat = CopyText(*initial_);
    if (!imageFormat)
        return;
    imageFormat->SetImageDesc(desc);
    TextFormat& current = CurrentText();
    if (current.HasUrl())
        imageFormat->SetUrl(current.url);
    document_->AppendString(u" ", 1, NewlineMode::EachBreak, imageFormat, &CurrentParagraph());
    imageFormat->Release();
    // Text, breaks and defaults that follow must not carry the image descriptor, so it is cleared
    // from each format they may be copied from.
    current.SetImageDesc(nullptr);
    last_->SetImageDesc(nullptr);
    initial_->SetImageDesc(nullptr);
    document_->SetDefaultTextFormat(current);
}

void HtmlParser::Text(HtmlScanner& scanner, bool condenseWhite) {
    const char16_t* text;
    size_t n;
    if (!scanner.GetText(&text, &n) || n == 0)
        return;
    // With white space condensed, a lone space at the start of a paragraph is layout between tags,
    // as in </p> <p>, and would otherwise become visible text.
    if (condenseWhite && n == 1 && text[0] == ' ') {
        StyledText::Paragraph* last = document_->GetLastParagraph();
        if (!last || last->GetLength() == 0)
            return;
    }
    TextFormat& t = CurrentText();
    document_->AppendString(text, ptrdiff_t(n), NewlineMode::EachBreak, &t, &CurrentParagraph());
    SetLast(t);
}

// An end tag that matches the innermost element closes it. A mismatched one is ignored unless it
// names P or LI while a P is open, in which case the elements inside are dropped first. For
// <p><b>x</p> the search stops at at = 1, B is popped, and Close then ends the P with its break.
void HtmlParser::EndTag(const char16_t* name, size_t length) {
    if (stack_.GetSize() == 0)
        return;
    const Entry& top = stack_.Back();
    if (SameName(name, length, top.name, top.nameLength)) {
        Close(false);
        return;
    }
    const HtmlKeyword* element = FindHtmlKeyword(name, length, kHtmlElements, kHtmlElementCount);
    if (!element || (element->code != kHtmlLi && element->code != kHtmlP) || openParagraphs_ <= 0)
        return;
    // Is there such an entry at all? Only then are the inner ones popped.
    size_t at = stack_.GetSize();
    while (at > 0 && !(stack_[at - 1].element && stack_[at - 1].element->code == element->code))
        --at;
    if (at == 0)
        return;
    while (stack_.GetSize() > at) {
        Entry& e = stack_.Back();
        if (e.element && e.element->code == kHtmlP)
            --openParagraphs_; // closed without its break
        // Elements dropped this way skip Close, so they add no break and their display style has
        // no effect.
        e.textFormat->Release();
        e.paragraphFormat->Release();
        stack_.PopBack();
    }
    Close(false);
}

// The caller must make sure the stack is not empty. The entry is copied and popped first; its two
// references are released at the end, after its paragraph format has been consulted.
void HtmlParser::Close(bool bySlash) {
    Entry e = stack_.Back();
    stack_.PopBack();
    uint8_t code = e.element ? e.element->code : 0xFF;
    if (code == kHtmlLi) {
        AppendBreak();
    } else if (code == kHtmlP) {
        --openParagraphs_;
        // A P closed by its own slash adds no break, while LI adds one either way.
        if (!bySlash)
            AppendBreak();
    } else if (!e.element && styleSheet_ && e.paragraphFormat->Has(ParagraphFormat::kDisplay)) {
        ParagraphFormat::Display display = e.paragraphFormat->GetDisplay();
        // The length is taken before the break so that hidden content goes and the break stays:
        // with start 10 and before 25, 15 units are removed from offset 10.
        size_t before = document_->GetAppendedLength();
        if (display == ParagraphFormat::kDisplayBlock || display == ParagraphFormat::kDisplayNone)
            AppendBreak();
        if (display == ParagraphFormat::kDisplayNone && before > e.start)
            document_->Remove(e.start, ptrdiff_t(before - e.start));
    }
    e.textFormat->Release();
    e.paragraphFormat->Release();
}

void HtmlParser::Finish() {
    // An element left open at the end of the input passes its formats on as the document defaults;
    // otherwise the starting formats are used.
    if (stack_.GetSize()) {
        document_->SetDefaultTextFormat(*stack_.Back().textFormat);
        document_->SetDefaultParagraphFormat(*stack_.Back().paragraphFormat);
        SetLast(*stack_.Back().textFormat);
    } else {
        document_->SetDefaultTextFormat(*initial_);
        document_->SetDefaultParagraphFormat(*initialParagraph_);
    }
    document_->EnsureLastTerminator();
    size_t count = document_->GetParagraphCount();
    if (count == 0 || document_->GetParagraph(count - 1)->GetLength() != 0)
        return;
    // Walks back over the trailing paragraphs of at most one character and gives them the last
    // format, stopping at the first longer one.
    for (size_t i = count; i > 0; --i) {
        StyledText::Paragraph* p = document_->GetParagraph(i - 1);
        if (p->GetLength() > 1)
            break;
        p->SetTextFormat(document_->GetAllocator(), *last_, 0, -1);
    }
}

// A negative length means up to the NUL. Empty input returns false and appends no text, but the
// final terminator is still ensured. True says that there was input to parse, not that all of it
// was read.
bool StyledText::ParseHtml(const char16_t* html, ptrdiff_t length, HtmlImageTagList* images, bool multiline,
                           bool condenseWhite, const StyleSheet* styleSheet, const TextFormat* textFormat,
                           const ParagraphFormat* paragraphFormat) {
    size_t n = length < 0 ? WideLength(html) : size_t(length);
    if (n == 0) {
        EnsureLastTerminator();
        return false;
    }
    HtmlParser parser(this, images, multiline, styleSheet, textFormat, paragraphFormat);
    parser.Parse(html, n, condenseWhite);
    return true;
}

bool StyledText::ParseHtml(const char* utf8, ptrdiff_t length, HtmlImageTagList* images, bool multiline,
                           bool condenseWhite, const StyleSheet* styleSheet, const TextFormat* textFormat,
                           const ParagraphFormat* paragraphFormat) {
    size_t bytes = length < 0 ? std::strlen(utf8) : size_t(length);
    if (bytes == 0) {
        EnsureLastTerminator();
        return false;
    }
    // Each UTF-8 byte yields at most one UTF-16 unit, so the byte count bounds the size needed.
    auto* wide = static_cast<char16_t*>(Memory::Alloc((bytes + 1) * sizeof(char16_t)));
    if (!wide)
        return false;
    size_t units = TextUtf8ToWide(wide, bytes, utf8, bytes);
    // The converted length is passed explicitly, so no terminator is needed. The buffer has to
    // live until this call returns, since the parser's stack holds names as pointers.
    bool result =
        ParseHtml(wide, ptrdiff_t(units), images, multiline, condenseWhite, styleSheet, textFormat, paragraphFormat);
    Memory::Free(wide);
    return result;
}

} // namespace Rediduduv
