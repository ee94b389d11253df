// Reads the HTML subset of text fields into a styled-text document: a stack of open elements,
// each with the formats in effect inside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "text/engine/HtmlImageTagInfo.h"
#include "text/engine/HtmlScanner.h"
#include "text/engine/StyleSheet.h"
#include "text/engine/StyledText.h"

namespace Rediduduv {

class HtmlParser {
public:
    HtmlParser(StyledText* document, HtmlImageTagList* images, bool multiline, const StyleSheet* styleSheet,
               const TextFormat* textFormat, const ParagraphFormat* paragraphFormat);
    ~HtmlParser();
    HtmlParser(const HtmlParser&) = delete;
    HtmlParser& operator=(const HtmlParser&) = delete;

    void Parse(const char16_t* html, size_t length, bool condenseWhite);

private:
    struct Entry {
        const char16_t* name;
        size_t nameLength;
        const HtmlKeyword* element;
        size_t start;
        TextFormat* textFormat;
        ParagraphFormat* paragraphFormat;
    };

    void StartTag(HtmlScanner& scanner);
    void EndTag(const char16_t* name, size_t length);
    void Close(bool bySlash);
    void Text(HtmlScanner& scanner, bool condenseWhite);
    void Image(HtmlScanner& scanner);
    void AppendBreak();
    void SetLast(const TextFormat& format);
    void Finish();
    // Merges a style into the top entry's formats (text only, or both).
    void MergeStyle(const TextStyle* style, bool paragraphToo);
    const TextStyle* TagStyle(const char16_t* name, size_t length) const;
    TextFormat& CurrentText() { return stack_.GetSize() ? *stack_.Back().textFormat : *initial_; }
    ParagraphFormat& CurrentParagraph() { return stack_.GetSize() ? *stack_.Back().paragraphFormat : *initialParagraph_; }
    void ApplyFontAttribute(uint8_t code, const char16_t* v, size_t n, TextFormat& t);
    void ApplyTextFormatAttribute(uint8_t code, const char16_t* v, size_t n, ParagraphFormat& q);

    StyledText* document_;
    HtmlImageTagList* images_;
    bool multiline_;
    const StyleSheet* styleSheet_;
    TextFormat* initial_;              // E: the defaults, with an empty URL that merges links away
    ParagraphFormat* initialParagraph_; // PF0
    TextFormat* last_;                 // L
    Array<Entry> stack_;
    int openParagraphs_ = 0;
    bool lastStartWasEmpty_ = false;
};

// TABSTOPS: "[a, b, ...]" with each entry's leading digits (0 when none); never stalls on
// other characters. The block is written into format.
void ParseHtmlTabStops(const char16_t* text, size_t length, ParagraphFormat& format);

} // namespace Rediduduv
