// The HTML writer of text fields. Attribute values are escaped so that every value reads back.
#include "text/engine/HtmlWriter.h"

#include "kernel/log/Log.h"

namespace Rediduduv {

namespace {

// Turns a styled-text document back into the HTML subset, one TEXTFORMAT element with a P or LI
// inside for each paragraph written. Write goes over the paragraphs, and WriteParagraph cuts each
// into stretches of equal format, sending text through AppendText and images through WriteImage.
// Output is added to one StringBuilder in order, so tags must be closed in the reverse order of
// opening. Free text goes through the two escaping helpers, while AppendFormat serves numbers and
// short fixed words.
void Append(StringBuilder& out, const char* text) {
    out.AppendBuffer(text, -1);
}

// Formats into 96 bytes on the stack, so strings of unknown length, such as font lists and URLs,
// must not be passed here.
template <class... Args> void AppendFormat(StringBuilder& out, const char* format, Args... args) {
    char buffer[96];
    size_t n = FormatToBuffer(buffer, sizeof(buffer), format, args...);
    out.AppendBuffer(buffer, ptrdiff_t(n));
}

// Attribute values: a quotation mark would end the value, so it and the markup characters go
// as the entities the scanner reads.
void AppendAttributeValue(StringBuilder& out, const String& value) {
    const char* p = value.ToCStr();
    size_t n = value.GetSize();
    // Start of the stretch not yet written. For "a&b" the "&" at 1 flushes "a", writes the entity
    // and sets this to 2; the last call flushes "b".
    size_t plain = 0;
    for (size_t i = 0; i < n; ++i) {
        const char* entity = nullptr;
        switch (p[i]) {
        case '&': entity = "&amp;"; break;
        case '"': entity = "&quot;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        default: break;
        }
        if (!entity)
            continue;
        out.AppendBuffer(p + plain, ptrdiff_t(i - plain));
        Append(out, entity);
        plain = i + 1;
    }
    out.AppendBuffer(p + plain, ptrdiff_t(n - plain));
}

// Drops zeros and the newline character, since the paragraph element itself stands for the line
// end. The count bounds the text; no terminator is needed.
void AppendText(StringBuilder& out, const char16_t* text, size_t count, char16_t newline) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = text[i];
        switch (c) {
        case 0: continue;
        case '"': Append(out, "&quot;"); continue;
        case '&': Append(out, "&amp;"); continue;
        case '\'': Append(out, "&apos;"); continue;
        case '<': Append(out, "&lt;"); continue;
        case '>': Append(out, "&gt;"); continue;
        case 0xA0: Append(out, "&nbsp;"); continue;
        default: break;
        }
        if (c == newline)
            continue;
        // Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The i + 1 test keeps the look ahead inside the text.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair is no character, so the replacement character is written for it.
            c = 0xFFFD;
        }
        out.AppendChar(c);
    }
}

void OpenFont(StringBuilder& out, const TextFormat& f) {
    Append(out, "<FONT");
    if (f.Has(TextFormat::kFontList)) {
        Append(out, " FACE=\"");
        AppendAttributeValue(out, f.fontList);
        Append(out, "\"");
    }
    if (f.Has(TextFormat::kFontSize))
        AppendFormat(out, " SIZE=\"%u\"", unsigned(float(f.fontSize) * 0.05f));
    if (f.Has(TextFormat::kColor))
        AppendFormat(out, " COLOR=\"#%06X\"", unsigned(f.color & 0xFFFFFF));
    if (f.Has(TextFormat::kLetterSpacing))
        AppendFormat(out, " LETTERSPACING=\"%.6f\"", double(f.letterSpacing) * 0.05);
    // The top byte of color is the alpha and has its own flag: 0x80336699 gives COLOR "#336699"
    // and ALPHA "#80".
    if (f.Has(TextFormat::kAlpha))
        AppendFormat(out, " ALPHA=\"#%02X\"", unsigned(f.color >> 24));
    // Written without a flag test, so even a format with nothing set yields a valid tag; this also
    // closes the bracket.
    AppendFormat(out, " KERNING=\"%d\">", f.IsKerning() ? 1 : 0);
}

void WriteImage(StringBuilder& out, const TextFormat& f, const HtmlImageDesc& image) {
    bool link = f.HasUrl();
    if (link) {
        Append(out, "<A HREF=\"");
        AppendAttributeValue(out, f.url);
        Append(out, "\">");
    }
    Append(out, "<IMG SRC=\"");
    AppendAttributeValue(out, image.source);
    Append(out, "\"");
    if (image.width > 0)
        AppendFormat(out, " WIDTH=\"%d\"", int(image.width * 0.05f));
    if (image.height > 0)
        AppendFormat(out, " HEIGHT=\"%d\"", int(image.height * 0.05f));
    // Tests the divided value, so spacing below one whole unit, under 20, leaves the attribute out
    // instead of writing 0.
    if (image.vspace / 20 != 0)
        AppendFormat(out, " VSPACE=\"%d\"", int(image.vspace / 20));
    if (image.hspace / 20 != 0)
        AppendFormat(out, " HSPACE=\"%d\"", int(image.hspace / 20));
    if (!image.id.IsEmpty()) {
        Append(out, " ID=\"");
        AppendAttributeValue(out, image.id);
        Append(out, "\"");
    }
    static const char* const kAlign[] = {"baseline", "right", "left"};
    // An alignment beyond the table falls back to "baseline".
    AppendFormat(out, " ALIGN=\"%s\">", kAlign[image.alignment < 3 ? image.alignment : 0]);
    if (link)
        Append(out, "</A>");
}

} // namespace

void HtmlWriter::WriteParagraph(const StyledText& document, const StyledText::Paragraph& p, StringBuilder& out) {
    const ParagraphFormat* q = p.format;
    Append(out, "<TEXTFORMAT");
    // A paragraph without a format gets a bare TEXTFORMAT and, further down, a P aligned LEFT.
    // Attributes not set are left out, so reading back does not turn a default into an explicit
    // value.
    if (q) {
        if (q->Has(ParagraphFormat::kIndent))
            AppendFormat(out, " INDENT=\"%d\"", int(q->indent));
        if (q->Has(ParagraphFormat::kBlockIndent))
            AppendFormat(out, " BLOCKINDENT=\"%u\"", unsigned(q->blockIndent));
        if (q->Has(ParagraphFormat::kLeftMargin))
            AppendFormat(out, " LEFTMARGIN=\"%u\"", unsigned(q->leftMargin));
        if (q->Has(ParagraphFormat::kRightMargin))
            AppendFormat(out, " RIGHTMARGIN=\"%u\"", unsigned(q->rightMargin));
        if (q->Has(ParagraphFormat::kLeading))
            AppendFormat(out, " LEADING=\"%d\"", int(q->leading));
        uint32_t count = 0;
        const uint32_t* stops = q->Has(ParagraphFormat::kTabStops) ? q->GetTabStops(&count) : nullptr;
        // The attribute is written even when the list is empty, which keeps "set to none" apart
        // from "not set".
        if (q->Has(ParagraphFormat::kTabStops)) {
            Append(out, " TABSTOPS=\"");
            for (uint32_t i = 0; stops && i < count; ++i)
                AppendFormat(out, i ? ",%u" : "%u", unsigned(stops[i]));
            Append(out, "\"");
        }
    }
    bool bullet = q && q->IsBullet();
    const char* element = bullet ? "LI" : "P";
    static const char* const kAlign[] = {"LEFT", "RIGHT", "JUSTIFY", "CENTER"};
    // The table follows the numbering of GetAlignment, which must lie between 0 and 3. The leading
    // ">" closes the TEXTFORMAT tag.
    AppendFormat(out, "><%s ALIGN=\"%s\">", element, kAlign[q ? q->GetAlignment() : 0]);

    const char16_t newline = document.GetNewlineChar();
    bool fontOpen = false;
    const TextFormat* previous = nullptr;
    int64_t pos = 0;
    int64_t size = int64_t(p.size);
    while (pos < size) {
        const FormatRun* run = nullptr;
        int64_t segEnd = size;
        size_t i = p.runs.FindRunIndex(pos);
        if (!p.runs.IsEmpty()) {
            const FormatRun* r = &p.runs[i];
            // The run found may end at or before pos; the next one then decides. With runs 0 to 4
            // and 6 to 10, pos 4 picks the second, which starts later, so 4 to 6 is a stretch
            // without format.
            if (r->End() <= pos)
                r = i + 1 < p.runs.GetCount() ? &p.runs[i + 1] : nullptr;
            if (r && r->start <= pos) {
                run = r;
                segEnd = r->End();
            } else if (r) {
                segEnd = r->start;
            }
        }
        // Keeps a run that reaches past the paragraph from reading beyond its text.
        if (segEnd > size)
            segEnd = size;
        const char16_t* text = p.text + pos;
        size_t count = size_t(segEnd - pos);
        pos = segEnd;
        if (!run) {
            AppendText(out, text, count, newline);
            continue;
        }
        const TextFormat& f = *run->format;
        // The image replaces the text of its run. An open FONT stays open and previous is
        // unchanged, so equal text after the image continues in the same element.
        if (f.Has(TextFormat::kImage) && f.image) {
            WriteImage(out, f, *f.image);
            continue;
        }
        // Neighbouring runs that differ just in link, bold, italic or underline share one FONT. It
        // can be closed here without crossing tags, because each run closes its inner ones itself.
        if (fontOpen && !(previous && f.HasSameFontTag(*previous))) {
            Append(out, "</FONT>");
            fontOpen = false;
        }
        if (!fontOpen) {
            OpenFont(out, f);
            fontOpen = true;
        }
        bool link = f.HasUrl();
        if (link) {
            Append(out, "<A HREF=\"");
            AppendAttributeValue(out, f.url);
            Append(out, "\">");
        }
        if (f.IsBold())
            Append(out, "<B>");
        if (f.IsItalic())
            Append(out, "<I>");
        if (f.IsUnderline())
            Append(out, "<U>");
        previous = &f;
        AppendText(out, text, count, newline);
        // Reverse of the opening order: U, I, B, then A.
        if (f.IsUnderline())
            Append(out, "</U>");
        if (f.IsItalic())
            Append(out, "</I>");
        if (f.IsBold())
            Append(out, "</B>");
        if (link)
            Append(out, "</A>");
    }
    if (fontOpen)
        Append(out, "</FONT>");
    AppendFormat(out, "</%s></TEXTFORMAT>", element);
}

// Replaces what the builder held before.
void HtmlWriter::Write(const StyledText& document, StringBuilder& out) {
    out.Clear();
    size_t count = document.GetParagraphCount();
    for (size_t i = 0; i < count; ++i) {
        const StyledText::Paragraph& p = *document.GetParagraph(i);
        // An empty last paragraph is left out, so an empty document gives an empty string; empty
        // paragraphs before it are still written.
        if (i + 1 == count && p.GetLength() == 0)
            break;
        WriteParagraph(document, p, out);
    }
}

String StyledText::GetHtml() const {
    StringBuilder builder;
    HtmlWriter::Write(*this, builder);
    return String::FromBuilder(builder);
}

} // namespace Rediduduv
