// The HTML scanner of text fields: tokens, entity decoding and value parsing.
#include "text/engine/HtmlScanner.h"

#include <cstring>

#include "kernel/string/CaseMap.h"
#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "text/WhiteSpace.h"
#include "text/engine/TextConvert.h"

namespace Rediduduv {

// Walks UTF-16 source one character at a time and lets a caller pull tokens from it: NextToken
// tells what comes next, then ReadName, NextAttribute with GetAttributeValue, or GetText reads its
// content. They are tied together by state_, which records how far into a tag or text the reader
// is; the reading calls may be left out, because NextToken first steps over what was not read.
// Once state_ is kError it stays so. Names, texts and values come back as views into the source,
// or into one shared scratch buffer when decoding or condensing changed them.
const HtmlKeyword kHtmlElements[] = {
    {"A", kHtmlA, false},         {"B", kHtmlB, false},         {"BR", kHtmlBr, true},
    {"FONT", kHtmlFont, false},   {"I", kHtmlI, false},         {"IMG", kHtmlImg, true},
    {"LI", kHtmlLi, false},       {"P", kHtmlP, false},         {"SBR", kHtmlBr, true},
    {"SPAN", kHtmlSpan, false},   {"TAB", kHtmlTab, true},      {"TEXTFORMAT", kHtmlTextFormat, false},
    {"U", kHtmlU, false},
};
// Computed here because the header declares the table without its size, so sizeof works on it in
// this file but not for users of the header.
const size_t kHtmlElementCount = sizeof(kHtmlElements) / sizeof(kHtmlElements[0]);

// Must stay in ascending order of lower-cased name, as must the element table, because
// FindHtmlKeyword halves the range; a row out of place could no longer be found. A prefix sorts
// first, so LEFT stands before LEFTMARGIN.
const HtmlKeyword kHtmlAttributes[] = {
    {"ALIGN", kHtmlAlign, false},
    {"ALPHA", kHtmlAlpha, false},
    {"BASELINE", kHtmlBaseline, false},
    {"BLOCKINDENT", kHtmlBlockIndent, false},
    {"CENTER", kHtmlCenter, false},
    {"CLASS", kHtmlClass, false},
    {"COLOR", kHtmlColor, false},
    {"FACE", kHtmlFace, false},
    {"HEIGHT", kHtmlHeight, false},
    {"HREF", kHtmlHref, false},
    {"HSPACE", kHtmlHspace, false},
    {"ID", kHtmlId, false},
    {"INDENT", kHtmlIndent, false},
    {"JUSTIFY", kHtmlJustify, false},
    {"KERNING", kHtmlKerning, false},
    {"LEADING", kHtmlLeading, false},
    {"LEFT", kHtmlLeft, false},
    {"LEFTMARGIN", kHtmlLeftMargin, false},
    {"LETTERSPACING", kHtmlLetterSpacing, false},
    {"RIGHT", kHtmlRight, false},
    {"RIGHTMARGIN", kHtmlRightMargin, false},
    {"SIZE", kHtmlSize, false},
    {"SRC", kHtmlSrc, false},
    {"TABSTOPS", kHtmlTabStops, false},
    {"TARGET", kHtmlTarget, false},
    {"VSPACE", kHtmlVspace, false},
    {"WIDTH", kHtmlWidth, false},
};
const size_t kHtmlAttributeCount = sizeof(kHtmlAttributes) / sizeof(kHtmlAttributes[0]);

namespace {

// Orders a counted name against a zero-terminated keyword by lower-cased units, with the sign
// convention of strcmp, so that the binary search knows which half to keep.
int CompareKeyword(const char16_t* name, size_t length, const char* keyword) {
    size_t i = 0;
    for (; i < length && keyword[i]; ++i) {
        uint16_t a = UnicodeToLower(uint16_t(name[i]));
        uint16_t b = UnicodeToLower(uint16_t(uint8_t(keyword[i])));
        if (a != b)
            return a < b ? -1 : 1;
    }
    // Equal as far as both go, so the longer one sorts later: "LEFTM" against "LEFT" gives 1,
    // "LEF" against "LEFT" gives -1.
    if (i < length)
        return 1;
    return keyword[i] ? -1 : 0;
}

// The range test must come before the cast: a character above 0xFFFF would be cut to 16 bits and
// might then pass for a space.
bool IsHtmlNameStop(uint32_t c) {
    return c == '<' || c == '=' || c == '>' || c == '/' || (c <= 0xFFFF && UnicodeIsSpace(uint16_t(c)));
}

bool IsHtmlAlnum(uint32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // Outside ASCII a character counts as a letter when its lower and upper case differ, so
    // letters of scripts without case are not accepted.
    return c >= 0xAA && c <= 0xFFFF && !UnicodeIsSpace(uint16_t(c)) && UnicodeToLower(uint16_t(c)) != UnicodeToUpper(uint16_t(c));
}

// Folds just the source side, so word must be given in lower case. It has no bound for the source;
// the caller has to check first that enough characters are left.
bool MatchNoCase(const char16_t* at, const char* word) {
    for (size_t i = 0; word[i]; ++i) {
        char16_t c = at[i];
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + 32);
        if (c != char16_t(word[i]))
            return false;
    }
    return true;
}

int HexDigit(char16_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Binary search over the half-open range lo to hi; both shrink past mid on a mismatch, so the loop
// ends even for a name that is not in the table.
const HtmlKeyword* FindHtmlKeyword(const char16_t* name, size_t length, const HtmlKeyword* table, size_t count) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = CompareKeyword(name, length, table[mid].name);
        if (c == 0)
            return &table[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

bool ParseHtmlInt(const char16_t* text, size_t length, int32_t* out) {
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // A sign was read and nothing follows it. The empty string has i at 0 and fails below instead.
    if (i == length && i > 0) {
        *out = 0;
        return true;
    }
    if (i >= length)
        return false;
    int64_t value = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        // Held at one above INT32_MAX, which keeps the 64-bit sum from overflowing on long input
        // and still leaves room for the lowest negative: "-3000000000" becomes -2147483648.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    // The positive side has one value less, so "3000000000", held at 2147483648 above, ends as
    // 2147483647.
    if (value > INT32_MAX)
        value = INT32_MAX;
    *out = int32_t(value);
    return true;
}

// Accepts bare digits; a leading "#" makes it fail, so the caller must step over it first. On
// failure out is left untouched.
bool ParseHtmlHex(const char16_t* text, size_t length, uint32_t* out) {
    if (length == 0)
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        int d = HexDigit(text[i]);
        if (d < 0)
            return false;
        value = value * 16 + uint64_t(d);
        // Clamping after each digit keeps the next multiplication by 16 well inside 64 bits;
        // "1FFFFFFFF" gives 0xFFFFFFFF.
        if (value > UINT32_MAX)
            value = UINT32_MAX;
    }
    *out = uint32_t(value);
    return true;
}

bool ParseHtmlFloat(const char16_t* text, size_t length, float* out) {
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double value = 0.0;
    bool digits = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, digits = true)
        value = value * 10.0 + (text[i] - '0');
    // Either mark starts the fraction, so "1,5" and "1.5" both give 1.5. Digits may be missing on
    // one side, as in ".5" or "5.".
    if (i < length && (text[i] == '.' || text[i] == ',')) {
        double weight = 0.1;
        for (++i; i < length && text[i] >= '0' && text[i] <= '9'; ++i, digits = true, weight *= 0.1)
            value += (text[i] - '0') * weight;
    }
    // Rejects trailing characters, exponents among them, and input without a digit such as "-" or
    // ".".
    if (i != length || !digits)
        return false;
    *out = float(negative ? -value : value);
    return true;
}

// Loads the first character at once, because the other methods expect current_ to be filled. The
// source is not copied and must outlive the scanner.
HtmlScanner::HtmlScanner(Heap* heap, const char16_t* text, size_t length, bool condenseWhite)
    : heap_(heap), begin_(text), next_(text), end_(text + length), condenseWhite_(condenseWhite) {
    Advance();
}

HtmlScanner::~HtmlScanner() {
    Memory::Free(scratch_);
}

// Steps to next_ and loads the character there. With decoding on, a whole entity counts as one
// character, so next_ may lie several units ahead of begin_.
void HtmlScanner::Advance() {
    begin_ = next_;
    fromEntity_ = false;
    if (begin_ >= end_) {
        // A zero in the source gives the same current_, which is why callers ask AtEnd rather than
        // test for 0.
        current_ = 0;
        next_ = end_;
        return;
    }
    if (decodeEntities_ && *begin_ == '&') {
        DecodeEntity();
        return;
    }
    current_ = *begin_;
    next_ = begin_ + 1;
}

// Reads the entity at begin_ into current_ and sets next_ behind it. fromEntity_ lets the callers
// tell a decoded "<" or quotation mark from one that is markup.
void HtmlScanner::DecodeEntity() {
    size_t left = size_t(end_ - begin_);
    const char16_t* p = begin_ + 1;
    static const struct {
        const char* name;
        size_t need;
        char16_t value;
    } kNamed[] = {{"quot;", 6, u'"'}, {"apos;", 6, u'\''}, {"nbsp;", 6, 0xA0}, {"amp;", 5, u'&'}, {"lt;", 4, u'<'}, {"gt;", 4, u'>'}};
    for (const auto& e : kNamed) {
        // need counts the "&" plus the name, 6 for "&quot;", so this test keeps MatchNoCase within
        // the input.
        if (left >= e.need && MatchNoCase(p, e.name)) {
            current_ = e.value;
            next_ = begin_ + e.need;
            fromEntity_ = true;
            return;
        }
    }
    if (left >= 3 && p[0] == '#') {
        const char16_t* q = p + 1;
        bool hex = *q == 'x' || *q == 'X';
        if (hex)
            ++q;
        uint64_t value = 0;
        // Requires a digit before the loop, so "&#;" and "&#x;" are not taken as numbers.
        bool ok = q < end_ && (hex ? HexDigit(*q) >= 0 : (*q >= '0' && *q <= '9'));
        // Runs to the ";" or the end of the input; another character cancels the entity. For
        // "&#x41;" value goes 4, then 4 * 16 + 1 = 65, the letter A.
        for (; ok && q < end_ && *q != ';'; ++q) {
            int d = hex ? HexDigit(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
            if (d < 0)
                ok = false;
            else if ((value = value * (hex ? 16 : 10) + uint64_t(d)) > 0x110000)
                value = 0x110000; // saturates into the cancelled range
        }
        // Nothing that is not a character: the "&" stands for itself.
        if (ok && value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
            if (q < end_ && *q == ';')
                ++q;
            current_ = uint32_t(value);
            next_ = q;
            fromEntity_ = true;
            return;
        }
    }
    // Not an entity: the "&" is delivered alone and the characters after it are read as usual.
    current_ = '&';
    next_ = begin_ + 1;
}

// The current character was loaded under the old rule, so it has to be loaded again: at "&lt;"
// next_ moves from one unit ahead to four when decoding goes on.
void HtmlScanner::SetDecoding(bool on) {
    if (decodeEntities_ == on)
        return;
    decodeEntities_ = on;
    next_ = begin_; // read the current character again under the new rule
    Advance();
}

void HtmlScanner::SkipWhite() {
    while (!AtEnd() && current_ <= 0xFFFF && UnicodeIsSpace(uint16_t(current_)))
        Advance();
}

// Returns a view of the source, without a copy, so decoding must be off here. The name is empty if
// the reader already stands on a stop character.
void HtmlScanner::CollectName(const char16_t** text, size_t* length) {
    const char16_t* start = begin_;
    while (!AtEnd() && !IsHtmlNameStop(current_))
        Advance();
    if (text)
        *text = start;
    if (length)
        *length = size_t(begin_ - start);
}

void HtmlScanner::AfterStartTagName() {
    if (!AtEnd() && current_ == '>') {
        Advance();
        state_ = kStartTagClosed;
    } else if (!AtEnd() && current_ == '/') {
        // The "/" stays unread; NextToken checks that a ">" follows it and then reports
        // kEmptyTagClosed.
        state_ = kSlashAfterName;
    } else {
        state_ = kBeforeAttribute;
        SkipWhite();
    }
}

// Valid right after NextToken gave kStartTag or kEndTag. For a start tag it also prepares the
// state for NextAttribute; an end tag must have its ">" directly after the name, else the scan
// fails.
void HtmlScanner::ReadName(const char16_t** text, size_t* length) {
    CollectName(text, length);
    if (state_ == kStartTag) {
        AfterStartTagName();
    } else if (state_ == kEndTag) {
        if (!AtEnd() && current_ == '>') {
            Advance();
            state_ = kEndTagClosed;
        } else {
            state_ = kError;
        }
    }
}

// Drops the attributes nobody asked for. Values are still read through GetAttributeValue, so a ">"
// inside quotation marks does not end the tag. A "/" is left for NextToken.
void HtmlScanner::SkipTagRest() {
    while (state_ == kBeforeAttribute || state_ == kAttributeValue) {
        if (state_ == kAttributeValue) {
            if (!GetAttributeValue(nullptr, nullptr))
                return;
        } else {
            NextAttribute(nullptr, nullptr);
        }
    }
    if ((state_ == kTagEndFollows || state_ == kStartTag) && !AtEnd() && current_ == '>') {
        Advance();
        state_ = kStartTagClosed;
    }
}

// A ">" ends the comment once two dashes have been counted; characters other than "-" and ">"
// reset the count. The leading "!" does so too, hence "<!-->" is a complete comment. An unclosed
// one runs to the end of the input.
void HtmlScanner::SkipComment() {
    int dashes = 0;
    while (!AtEnd()) {
        uint32_t c = current_;
        Advance();
        if (c == '-') {
            if (dashes < 2)
                ++dashes;
        } else if (c == '>') {
            if (dashes >= 2)
                return;
        } else {
            dashes = 0;
        }
    }
}

uint32_t HtmlScanner::NextToken() {
    if (state_ == kError)
        return kError;
    // First finish the previous token, whatever part of it the caller left unread, so that the
    // loop below starts at a token boundary.
    switch (state_) {
    case kStartTag:
        CollectName(nullptr, nullptr);
        AfterStartTagName();
        SkipTagRest();
        break;
    case kBeforeAttribute:
    case kAttributeValue:
    case kTagEndFollows:
        SkipTagRest();
        break;
    case kText:
        // Markup has to be seen raw here: with decoding on, "&lt;" would look like the start of a
        // tag.
        SetDecoding(false);
        while (!AtEnd() && current_ != '<' && current_ != 0)
            Advance();
        state_ = kTextRead;
        break;
    case kEndTag:
        while (!AtEnd() && current_ != '>')
            Advance();
        if (AtEnd()) {
            state_ = kError;
            return kError;
        }
        Advance();
        state_ = kEndTagClosed;
        break;
    default:
        break;
    }
    if (state_ == kError)
        return kError;
    SetDecoding(false);
    for (;;) {
        if (AtEnd()) {
            state_ = kEndOfInput;
            return state_;
        }
        uint32_t c = current_;
        // A raw zero inside the input ends the scan with an error; text before it has been
        // delivered as its own token.
        if (c == 0) {
            state_ = kError;
            return kError;
        }
        if (c == '/') {
            if (state_ == kSlashAfterName || state_ == kTagEndFollows) {
                Advance();
                if (!AtEnd() && current_ == '>') {
                    Advance();
                    state_ = kEmptyTagClosed;
                    return state_;
                }
                state_ = kError;
                return kError;
            }
            state_ = kText;
            return state_;
        }
        if (c == '<') {
            Advance();
            if (!AtEnd() && current_ == '!') {
                // Comments yield no token but do split text: "ab<!--x-->cd" gives two text tokens,
                // "ab" and "cd".
                SkipComment();
                continue;
            }
            if (!AtEnd() && current_ == '/') {
                Advance();
                state_ = kEndTag;
                return state_;
            }
            state_ = kStartTag;
            return state_;
        }
        if (state_ == kSlashAfterName || state_ == kTagEndFollows) {
            // Only "/" or ">" may follow here; SkipTagRest took a ">".
            state_ = kError;
            return kError;
        }
        state_ = kText;
        return state_;
    }
}

// True means that a name and its "=" were read and GetAttributeValue may follow. A name without
// "=" gives false, and GetState then tells whether the tag ends, a value is pending or the scan
// failed.
bool HtmlScanner::NextAttribute(const char16_t** name, size_t* length) {
    if (state_ == kError)
        return false;
    // The caller did not fetch the last value; it must be passed before the next name can be read.
    if (state_ == kAttributeValue && !GetAttributeValue(nullptr, nullptr))
        return false;
    if (state_ != kBeforeAttribute)
        return false;
    if (AtEnd()) {
        state_ = kError;
        return false;
    }
    CollectName(name, length);
    SkipWhite();
    if (!AtEnd() && current_ == '=') {
        Advance();
        SkipWhite();
        state_ = kAttributeValue;
        return true;
    }
    while (!AtEnd() && ((current_ <= 0xFFFF && UnicodeIsSpace(uint16_t(current_))) || IsHtmlAlnum(current_)))
        Advance();
    if (!AtEnd() && (current_ == '>' || current_ == '/'))
        state_ = kTagEndFollows;
    else if (!AtEnd() && current_ == '=') {
        Advance();
        SkipWhite();
        state_ = kAttributeValue;
    }
    else
        state_ = kError;
    return false;
}

bool HtmlScanner::PushScratch(uint32_t c) {
    // Keeps six units free for the encoded character, which may need more than one. The capacity
    // grows 0, 6, 15, 28 and so on, by about half each time.
    if (scratchCapacity_ - scratchCount_ < 6) {
        size_t capacity = scratchCapacity_ + 6 + scratchCapacity_ / 2;
        // Goes into a separate pointer so that the old buffer is still owned and freed if the
        // allocation fails. The buffer may move, so callers fetch scratch_ after the last push.
        auto* fresh = static_cast<char16_t*>(Memory::Realloc(scratch_, capacity * sizeof(char16_t)));
        if (!fresh) {
            LogKernelError("html: no memory for scanned text");
            return false;
        }
        scratch_ = fresh;
        scratchCapacity_ = capacity;
    }
    scratchCount_ += TextEncodeUnit(scratch_ + scratchCount_, c);
    return true;
}

bool HtmlScanner::CopyToScratch(const char16_t* from, const char16_t* to) {
    size_t n = size_t(to - from);
    // Happens when the source begins with an entity; scratch_ may still be null then and must not
    // reach memcpy.
    if (n == 0)
        return true;
    if (scratchCapacity_ - scratchCount_ < n) {
        // The six spare units let the PushScratch that follows work without growing the buffer
        // again.
        size_t capacity = scratchCount_ + n + 6;
        auto* fresh = static_cast<char16_t*>(Memory::Realloc(scratch_, capacity * sizeof(char16_t)));
        if (!fresh)
            return false;
        scratch_ = fresh;
        scratchCapacity_ = capacity;
    }
    std::memcpy(scratch_ + scratchCount_, from, n * sizeof(char16_t));
    scratchCount_ += n;
    return true;
}

// The value must be quoted. It stays a view of the source until the first entity; from there on it
// is built in scratch: "a&amp;b" copies "a", then pushes "&" and "b", length 3. The result is not
// zero-terminated, and the next value or text may overwrite it.
bool HtmlScanner::GetAttributeValue(const char16_t** text, size_t* length) {
    if (state_ != kAttributeValue)
        return false;
    if (AtEnd() || (current_ != '"' && current_ != '\'')) {
        state_ = kError;
        return false;
    }
    uint32_t quote = current_;
    // Must come before the Advance, so that an entity directly behind the quotation mark is
    // decoded.
    SetDecoding(true);
    Advance();
    const char16_t* start = begin_;
    bool scratch = false;
    scratchCount_ = 0;
    // Only a literal quotation mark of the opening kind ends the value; "&quot;" is content.
    while (!AtEnd() && !(current_ == quote && !fromEntity_)) {
        if (fromEntity_ && !scratch) {
            if (!CopyToScratch(start, begin_))
                break;
            scratch = true;
        }
        if (scratch && !PushScratch(current_))
            break;
        Advance();
    }
    const char16_t* stop = begin_;
    SetDecoding(false);
    if (AtEnd()) {
        state_ = kError; // the value runs to the end of the input
        return false;
    }
    Advance();
    SkipWhite();
    state_ = !AtEnd() && (current_ == '>' || current_ == '/') ? kTagEndFollows : kBeforeAttribute;
    if (text)
        *text = scratch ? scratch_ : start;
    if (length)
        *length = scratch ? scratchCount_ : size_t(stop - start);
    return true;
}

// In a state other than kText it gives an empty result, and fails just for kError. Condensing
// works within one call, so the spaces on both sides of a tag, as in "a <B> c", are both kept.
bool HtmlScanner::GetText(const char16_t** text, size_t* length) {
    if (text)
        *text = nullptr;
    if (length)
        *length = 0;
    if (state_ != kText)
        return state_ != kError;
    SetDecoding(true);
    const char16_t* start = begin_;
    bool scratch = false;
    scratchCount_ = 0;
    while (!AtEnd() && !(current_ == '<' && !fromEntity_) && !(current_ == 0 && !fromEntity_)) {
        bool white = current_ <= 0xFFFF && UnicodeIsSpace(uint16_t(current_));
        if (condenseWhite_ && white) {
            const char16_t* runStart = begin_;
            Advance();
            size_t run = 1;
            // A run of exactly one literal space needs no change, so the text can remain a view of
            // the source. An entity starts with "&" and does not qualify.
            bool plainSpace = *runStart == ' ';
            while (!AtEnd() && current_ <= 0xFFFF && UnicodeIsSpace(uint16_t(current_)) && !(current_ == '<' && !fromEntity_)) {
                plainSpace = false;
                ++run;
                Advance();
            }
            // First run that must change: "a", two spaces, "b" copies "a" to scratch, pushes one
            // space and goes on there with "b".
            if (!scratch && !plainSpace) {
                if (!CopyToScratch(start, runStart))
                    break;
                scratch = true;
            }
            if (scratch && !PushScratch(' '))
                break;
            continue;
        }
        if (fromEntity_ && !scratch) {
            if (!CopyToScratch(start, begin_))
                break;
            scratch = true;
        }
        if (scratch && !PushScratch(current_))
            break;
        Advance();
    }
    const char16_t* stop = begin_;
    SetDecoding(false);
    state_ = kText; // NextToken finishes it at the "<"
    if (text)
        *text = scratch ? scratch_ : start;
    if (length)
        *length = scratch ? scratchCount_ : size_t(stop - start);
    return true;
}

} // namespace Rediduduv
