// The lexical layer of the HTML subset of text fields: cuts UTF-16 source into start tags,
// attributes, text and end tags, decodes character entities, condenses white space and reads
// attribute values as numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

class Heap;

struct HtmlKeyword {
    const char* name;
    uint8_t code;
    bool empty; // elements only: never has content or an end tag
};

enum HtmlElement : uint8_t {
    kHtmlA = 0, kHtmlB = 1, kHtmlBr = 2, kHtmlFont = 3, kHtmlI = 4, kHtmlImg = 5, kHtmlLi = 6,
    kHtmlP = 7, kHtmlSpan = 8, kHtmlTab = 9, kHtmlTextFormat = 10, kHtmlU = 11,
};

enum HtmlAttribute : uint8_t {
    kHtmlAlign = 12, kHtmlAlpha = 13, kHtmlBaseline = 14, kHtmlBlockIndent = 15, kHtmlClass = 16,
    kHtmlColor = 17, kHtmlFace = 18, kHtmlHeight = 19, kHtmlHref = 20, kHtmlHspace = 21, kHtmlId = 22,
    kHtmlIndent = 23, kHtmlKerning = 24, kHtmlLeading = 25, kHtmlLeftMargin = 26, kHtmlLetterSpacing = 27,
    kHtmlRightMargin = 28, kHtmlSrc = 29, kHtmlSize = 30, kHtmlTarget = 31, kHtmlTabStops = 32,
    kHtmlVspace = 33, kHtmlWidth = 34, kHtmlLeft = 35, kHtmlRight = 36, kHtmlCenter = 37, kHtmlJustify = 38,
};

extern const HtmlKeyword kHtmlElements[];
extern const size_t kHtmlElementCount;
extern const HtmlKeyword kHtmlAttributes[];
extern const size_t kHtmlAttributeCount;

// Case-insensitive (Unicode lower-casing), exact length; null when absent.
const HtmlKeyword* FindHtmlKeyword(const char16_t* name, size_t length, const HtmlKeyword* table, size_t count);

// Optional sign then decimal digits; a lone sign is 0. Overflow saturates.
bool ParseHtmlInt(const char16_t* text, size_t length, int32_t* out);
// Hexadecimal digits only, at least one. Overflow saturates.
bool ParseHtmlHex(const char16_t* text, size_t length, uint32_t* out);
// Optional sign, digits, optionally "." or "," and digits.
bool ParseHtmlFloat(const char16_t* text, size_t length, float* out);

class HtmlScanner {
public:
    enum Token : uint32_t {
        kError = 1,
        kStartTag = 2,
        kText = 3,
        kEndTag = 4,
        kSlashAfterName = 6,
        kBeforeAttribute = 7,
        kAttributeValue = 8,
        kTagEndFollows = 9,
        kFinished = 0x8000,
        kStartTagClosed = 0x8002,
        kTextRead = 0x8003,
        kEndTagClosed = 0x8004,
        kEmptyTagClosed = 0x8005,
        kEndOfInput = 0x8000,
    };

    HtmlScanner(Heap* heap, const char16_t* text, size_t length, bool condenseWhite);
    ~HtmlScanner();
    HtmlScanner(const HtmlScanner&) = delete;
    HtmlScanner& operator=(const HtmlScanner&) = delete;

    uint32_t NextToken();
    void ReadName(const char16_t** text, size_t* length);
    bool NextAttribute(const char16_t** name, size_t* length);
    bool GetAttributeValue(const char16_t** text, size_t* length);
    bool GetText(const char16_t** text, size_t* length);
    uint32_t GetState() const { return state_; }

private:
    void Advance();
    void DecodeEntity();
    void SetDecoding(bool on);
    bool AtEnd() const { return begin_ >= end_; }
    void SkipWhite();
    void CollectName(const char16_t** text, size_t* length);
    void AfterStartTagName();
    void SkipTagRest();
    void SkipComment();
    bool PushScratch(uint32_t c);
    bool CopyToScratch(const char16_t* from, const char16_t* to);

    Heap* heap_;
    uint32_t state_ = 0;
    // The reader: the current character at begin_, the next one at next_.
    const char16_t* begin_;
    const char16_t* next_;
    const char16_t* end_;
    uint32_t current_ = 0;
    bool fromEntity_ = false;
    bool decodeEntities_ = false;
    char16_t* scratch_ = nullptr;
    size_t scratchCapacity_ = 0;
    size_t scratchCount_ = 0;
    bool condenseWhite_;
};

} // namespace Rediduduv
