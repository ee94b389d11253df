// The CSS subset of text-field style sheets: tokenizer, the selector, property and value
// states, and the fourteen properties.
#include "text/engine/StyleSheet.h"

#include <cstring>
#include <string_view>

#include "kernel/container/Array.h"
#include "kernel/string/CaseMap.h"
#include "text/WhiteSpace.h"
#include "text/engine/TextConvert.h"

namespace Rediduduv {

namespace {

// Reads style sheet text into named TextStyles and answers lookups by kind and name. ParseCSS
// pulls tokens one at a time: selectors gather the styles of a rule, then value tokens pile up
// until a semicolon or closing brace, when ApplyProperty writes them into each gathered style.
// Tokens are only offsets into the source, so the text must stay in place during the parse. The
// set holds raw style pointers that this class owns; a repeated selector resets the existing
// object, so pointers handed out stay valid until the style is removed or cleared.
enum CssToken : uint8_t {
    kIdent = 0, kString = 1, kWhite = 2, kNumber = 3, kHash = 4, kComma = 5, kBlockStart = 6,
    kBlockEnd = 7, kSemicolon = 8, kColon = 9, kEnd = 10, kOther = 11,
};

struct Token {
    uint8_t type;
    size_t start;
    size_t length;
};

bool CssLetter(char16_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // Beyond ASCII, a character counts as a letter only if it has upper and lower case forms. An
    // accented e passes; a Chinese character does not and becomes kOther.
    return c >= 0xAA && !UnicodeIsSpace(c) && UnicodeToLower(c) != UnicodeToUpper(c);
}
bool CssDigit(char16_t c) {
    return c >= '0' && c <= '9';
}
bool CssHex(char16_t c) {
    return CssDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Tokenizer {
public:
    Tokenizer(const char16_t* text, size_t length) : text_(text), length_(length) {}

    // Each call either moves forward or returns kEnd, so a loop over the tokens ends.
    Token Next() {
        if (pos_ >= length_)
            return Token{kEnd, pos_, 0};
        size_t start = pos_;
        char16_t c = text_[pos_];
        // "$" and "." can only begin a name, while "-" and digits can only continue one. So
        // "font-size" is one token, ".a.b" is two, and ".5" is a name rather than a number.
        if (CssLetter(c) || c == '$' || c == '.' || c == '_') {
            ++pos_;
            while (pos_ < length_ && (CssLetter(text_[pos_]) || CssDigit(text_[pos_]) || text_[pos_] == '-' || text_[pos_] == '_'))
                ++pos_;
            return Token{kIdent, start, pos_ - start};
        }
        if (c == '"') {
            ++pos_;
            // There are no escapes: the next quote ends the string. The token includes its quotes,
            // and an unclosed string runs to the end of the text.
            while (pos_ < length_ && text_[pos_] != '"')
                ++pos_;
            if (pos_ < length_)
                ++pos_;
            return Token{kString, start, pos_ - start};
        }
        if (UnicodeIsSpace(c)) {
            while (pos_ < length_ && UnicodeIsSpace(text_[pos_]))
                ++pos_;
            return Token{kWhite, start, pos_ - start};
        }
        if (c == '/') {
            if (pos_ + 1 < length_ && text_[pos_ + 1] == '*') {
                pos_ += 2;
                while (pos_ < length_ && !(text_[pos_] == '*' && pos_ + 1 < length_ && text_[pos_ + 1] == '/'))
                    ++pos_;
                pos_ = pos_ < length_ ? pos_ + 2 : length_;
                return Token{kWhite, start, pos_ - start};
            }
            pos_ = length_; // a lone "/" ends the text
            return Token{kEnd, start, 0};
        }
        // A unit is not part of the number: "12px" gives the number "12" and then the name "px".
        // Several dots are accepted here and turned down later by ReadNumber.
        if (CssDigit(c) || c == '-') {
            ++pos_;
            while (pos_ < length_ && (CssDigit(text_[pos_]) || text_[pos_] == '.'))
                ++pos_;
            return Token{kNumber, start, pos_ - start};
        }
        if (c == '#') {
            ++pos_;
            while (pos_ < length_ && CssHex(text_[pos_]))
                ++pos_;
            return Token{kHash, start, pos_ - start};
        }
        ++pos_;
        switch (c) {
        case ',': return Token{kComma, start, 1};
        case '{': return Token{kBlockStart, start, 1};
        case '}': return Token{kBlockEnd, start, 1};
        case ';': return Token{kSemicolon, start, 1};
        case ':': return Token{kColon, start, 1};
        default: return Token{kOther, start, 1};
        }
    }

    size_t GetPosition() const { return pos_; }
    // Going back to a saved position is how the parser undoes a look ahead.
    void SetPosition(size_t pos) { pos_ = pos; }

private:
    const char16_t* text_;
    size_t length_;
    size_t pos_ = 0;
};

struct Values {
    const char16_t* text;
    const Token* tokens;
    size_t count;
};

// Identifier, or a string of at least one character: the word without quotes.
bool WordOf(const char16_t* text, const Token& t, const char16_t** word, size_t* length) {
    if (t.type == kIdent) {
        *word = text + t.start;
        *length = t.length;
        return true;
    }
    // Three units are two quotes and one character. The last unit is checked because an unclosed
    // string has the same token type.
    if (t.type == kString && t.length >= 3 && text[t.start + t.length - 1] == '"') {
        *word = text + t.start + 1;
        *length = t.length - 2;
        return true;
    }
    return false;
}

// Case-insensitive over the keyword's length ("bolder" matches "bold").
bool IsKeyword(const char16_t* text, const Token& t, const char* keyword) {
    const char16_t* w;
    size_t n;
    if (!WordOf(text, t, &w, &n))
        return false;
    size_t k = std::strlen(keyword);
    if (n < k)
        return false;
    for (size_t i = 0; i < k; ++i) {
        // Only the text is lowered, so keywords must be passed in lower case.
        if (UnicodeToLower(w[i]) != char16_t(keyword[i]))
            return false;
    }
    return true;
}

// Optional sign, digits, optional "." and fraction digits; anything else reads as not a number.
bool ReadNumber(const char16_t* text, const Token& t, double* out) {
    *out = 0.0;
    if (t.type != kNumber)
        return false;
    const char16_t* p = text + t.start;
    size_t n = t.length, i = 0;
    bool negative = false;
    if (i < n && (p[i] == '-' || p[i] == '+'))
        negative = p[i++] == '-';
    double v = 0.0;
    for (; i < n && CssDigit(p[i]); ++i)
        v = v * 10.0 + (p[i] - '0');
    if (i < n && p[i] == '.') {
        double w = 0.1;
        for (++i; i < n && CssDigit(p[i]); ++i, w *= 0.1)
            v += (p[i] - '0') * w;
    }
    // Units left over mean a malformed number: "1.2.3" stops at its second dot and fails, leaving
    // 0 in *out.
    if (i != n)
        return false;
    *out = negative ? -v : v;
    return true;
}

// Drops the fraction toward zero, so -2.7 becomes -2. The limits are tested first because
// converting a double outside int's range is undefined.
int16_t Clamp16(double v) {
    return int16_t(v >= 32767.0 ? 32767 : v <= -32768.0 ? -32768 : int(v));
}
uint16_t ClampMargin(double v) {
    return uint16_t(v >= 65535.0 ? 65535 : v <= 0.0 ? 0 : int(v));
}

void ApplyProperty(const char16_t* text, const Token& nameToken, const Array<Token>& values,
                   const Array<TextStyle*>& styles) {
    if (values.GetSize() == 0)
        return;
    // ParseCSS replaces only one leading blank, so a comment right after that blank can still be
    // the first value.
    size_t vi = values[0].type == kWhite ? 1 : 0;
    if (vi >= values.GetSize())
        return;
    const Token& first = values[vi];
    // Names are compared exactly, in lower case. An unknown name matches no branch and is skipped
    // without an error.
    std::u16string_view name(text + nameToken.start, nameToken.length);
    double number = 0.0;
    // The result is ignored on purpose: number is 0 for anything unreadable, and the branches that
    // test for 0 then leave the format as it was. A written 0 is skipped there in the same way.
    ReadNumber(text, first, &number);
    for (TextStyle* style : styles) {
        TextFormat& tf = *style->textFormat;
        ParagraphFormat& pf = *style->paragraphFormat;
        if (name == u"color") {
            // Only "#" with six hex digits is taken; a short form such as "#F80" has length 4 and
            // sets nothing.
            if (first.type == kHash && first.length == 7) {
                uint32_t rgb = 0;
                for (size_t i = 1; i < 7; ++i) {
                    char16_t c = text[first.start + i];
                    // The tokenizer let only hex digits through, so setting bit 0x20 just lowers a
                    // letter: "B" becomes "b", which gives 11.
                    rgb = rgb * 16 + uint32_t(CssDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
                }
                tf.SetColor(rgb);
            }
        } else if (name == u"display") {
            // Any value other than block or none, known or not, sets inline.
            pf.SetDisplay(IsKeyword(text, first, "block")  ? ParagraphFormat::kDisplayBlock
                          : IsKeyword(text, first, "none") ? ParagraphFormat::kDisplayNone
                                                           : ParagraphFormat::kDisplayInline);
        } else if (name == u"font-family") {
            String list;
            size_t i = vi;
            bool ok = true;
            while (i < values.GetSize()) {
                const char16_t* w;
                size_t n;
                if (!WordOf(text, values[i], &w, &n)) {
                    ok = false;
                    break;
                }
                if (!list.IsEmpty())
                    list.AppendBuffer(",", 1);
                TextAppendWide(list, w, n);
                // Only the first word of each list item is used. Times New Roman, serif without
                // quotes gives "Times,serif"; in quotes the full name is one token and is kept.
                while (i < values.GetSize() && values[i].type != kComma)
                    ++i;
                if (i >= values.GetSize())
                    break;
                ++i; // the comma
                while (i < values.GetSize() && values[i].type == kWhite)
                    ++i;
                if (i >= values.GetSize()) {
                    ok = false; // a list ending in a comma sets nothing
                    break;
                }
            }
            if (ok && !list.IsEmpty())
                tf.SetFontList(list);
        } else if (name == u"font-size") {
            if (number > 0.0) // negative sizes have no twips value
                tf.SetFontSize(float(number));
        } else if (name == u"font-style") {
            if (IsKeyword(text, first, "normal"))
                tf.SetItalic(false);
            else if (IsKeyword(text, first, "italic"))
                tf.SetItalic(true);
        } else if (name == u"font-weight") {
            if (IsKeyword(text, first, "normal"))
                tf.SetBold(false);
            else if (IsKeyword(text, first, "bold"))
                tf.SetBold(true);
        } else if (name == u"kerning") {
            if (IsKeyword(text, first, "true"))
                tf.SetKerning(true);
            else if (IsKeyword(text, first, "false"))
                tf.SetKerning(false);
        } else if (name == u"leading") {
            if (number != 0.0)
                pf.SetLeading(Clamp16(number));
        } else if (name == u"letter-spacing") {
            // Stored times 20, so 1.5 becomes 30. There is no test for 0, so an unreadable value
            // sets the spacing to 0.
            tf.SetLetterSpacing(float(number * 20.0));
        } else if (name == u"margin-left") {
            // A negative margin passes this test and is then clamped, so it is set as 0.
            if (number != 0.0)
                pf.SetLeftMargin(ClampMargin(number));
        } else if (name == u"margin-right") {
            if (number != 0.0)
                pf.SetRightMargin(ClampMargin(number));
        } else if (name == u"text-align") {
            if (IsKeyword(text, first, "left"))
                pf.SetAlignment(ParagraphFormat::kAlignLeft);
            else if (IsKeyword(text, first, "center"))
                pf.SetAlignment(ParagraphFormat::kAlignCenter);
            else if (IsKeyword(text, first, "right"))
                pf.SetAlignment(ParagraphFormat::kAlignRight);
            else if (IsKeyword(text, first, "justify"))
                pf.SetAlignment(ParagraphFormat::kAlignJustify);
        } else if (name == u"text-decoration") {
            if (IsKeyword(text, first, "none"))
                tf.SetUnderline(false);
            else if (IsKeyword(text, first, "underline"))
                tf.SetUnderline(true);
        } else if (name == u"text-indent") {
            if (number != 0.0)
                pf.SetIndent(Clamp16(number));
        }
    }
}

} // namespace

bool StyleSheet::EntryEqual::operator()(const Entry& a, const Key& k) const {
    // The kind is part of the key, so a tag and a class may share a name. Lengths are compared
    // first, which keeps memcmp inside both names.
    return a.kind == k.kind && a.name.GetSize() == k.length && std::memcmp(a.name.ToCStr(), k.name, k.length) == 0;
}

StyleSheet::~StyleSheet() {
    ClearStyles();
}

TextStyle* StyleSheet::FindOrReset(uint32_t kind, const char* name, size_t length) {
    if (Entry* e = styles_.Find(Key{kind, name, length})) {
        // A selector defined again starts empty: the later rule replaces the earlier one instead
        // of adding to it.
        e->style->Reset();
        return e->style;
    }
    TextStyle* style = new TextStyle(nullptr);
    if (!style)
        return nullptr;
    if (!styles_.Add(Entry{kind, String(name, length), style})) {
        // The set did not take the entry, so the style has no other owner.
        delete style;
        return nullptr;
    }
    return style;
}

bool StyleSheet::ParseCSS(const char* utf8, size_t length) {
    // A UTF-8 byte never yields more than one UTF-16 unit, so length units are enough; the extra
    // one keeps the request above zero for empty text.
    auto* wide = static_cast<char16_t*>(Memory::Alloc((length + 1) * sizeof(char16_t)));
    if (!wide)
        return false;
    size_t n = TextUtf8ToWide(wide, length, utf8, length);
    bool ok = ParseCSS(wide, n);
    Memory::Free(wide);
    return ok;
}

bool StyleSheet::ParseCSS(const char16_t* text, size_t length) {
    enum { kSelector, kProperty, kValue } state = kSelector;
    Tokenizer tokens(text, length);
    Array<TextStyle*> current;
    Array<Token> values;
    Token propertyName{kEnd, 0, 0};
    for (;;) {
        Token t = tokens.Next();
        // Text that ends in the middle of a rule is not an error, but a value with no semicolon or
        // brace after it is never applied: "p{color:#FF0000" returns true and sets no color.
        if (t.type == kEnd)
            return true;
        if (state == kSelector) {
            if (t.type == kWhite)
                continue;
            if (t.type != kIdent)
                return false;
            size_t end = t.start + t.length;
            size_t mark = tokens.GetPosition();
            Token colon = tokens.Next();
            // A colon and a name directly after the first name belong to the selector, so
            // "a:hover" is stored under that full name. Otherwise the position goes back to just
            // after the first name.
            if (colon.type == kColon) {
                Token second = tokens.Next();
                if (second.type == kIdent)
                    end = second.start + second.length;
                else
                    tokens.SetPosition(mark);
            } else {
                tokens.SetPosition(mark);
            }
            String selector;
            bool isClass = text[t.start] == '.';
            TextAppendWide(selector, text + t.start + (isClass ? 1 : 0), end - t.start - (isClass ? 1 : 0));
            // The style is created or reset before the brace is seen, so it stays that way even if
            // the rule then fails to parse.
            if (TextStyle* style = FindOrReset(isClass ? kClass : kTag, selector.ToCStr(), selector.GetSize()))
                current.PushBack(style);
            Token after = tokens.Next();
            if (after.type == kWhite)
                after = tokens.Next();
            if (after.type == kEnd)
                return true;
            // Stays in the selector state, so the next selector joins the same rule. A second name
            // after a blank, as in "p b {", is a syntax error.
            if (after.type == kComma)
                continue;
            if (after.type != kBlockStart)
                return false;
            state = kProperty;
        } else if (state == kProperty) {
            if (t.type == kWhite)
                continue;
            if (t.type == kBlockEnd) {
                current.ClearKeepCapacity();
                state = kSelector;
                continue;
            }
            if (t.type != kIdent)
                return false;
            propertyName = t;
            Token after = tokens.Next();
            if (after.type == kWhite)
                after = tokens.Next();
            if (after.type == kEnd)
                return true;
            if (after.type != kColon)
                return false;
            values.ClearKeepCapacity();
            state = kValue;
        } else {
            // The closing brace also ends a value, so the last semicolon of a rule may be left
            // out.
            if (t.type == kSemicolon || t.type == kBlockEnd) {
                ApplyProperty(text, propertyName, values, current);
                if (t.type == kBlockEnd) {
                    current.ClearKeepCapacity();
                    state = kSelector;
                } else {
                    state = kProperty;
                }
                continue;
            }
            if (values.GetSize() == 0 && t.type == kWhite) {
                t = tokens.Next(); // the token after the blank takes its place, whatever it is
                if (t.type == kEnd)
                    return true;
            }
            // Later blanks are kept; the font-family loop steps over them.
            values.PushBack(t);
        }
    }
}

const TextStyle* StyleSheet::GetStyle(uint32_t kind, const char* name, ptrdiff_t length) const {
    size_t n = length < 0 ? std::strlen(name) : size_t(length);
    const Entry* e = styles_.Find(Key{kind, name, n});
    return e ? e->style : nullptr;
}

const TextStyle* StyleSheet::GetStyle(uint32_t kind, const String& name) const {
    return GetStyle(kind, name.ToCStr(), ptrdiff_t(name.GetSize()));
}

// Converts to UTF-8, the form in which names are stored, and goes on through the String and char
// versions, so an override of the char version sees these lookups too.
const TextStyle* StyleSheet::GetStyle(uint32_t kind, const char16_t* name, ptrdiff_t length) const {
    size_t n = 0;
    if (length < 0) {
        while (name[n])
            ++n;
    } else {
        n = size_t(length);
    }
    String utf8;
    TextAppendWide(utf8, name, n);
    return GetStyle(kind, utf8);
}

void StyleSheet::RemoveStyle(uint32_t kind, const char* name, ptrdiff_t length) {
    size_t n = length < 0 ? std::strlen(name) : size_t(length);
    Entry* e = styles_.Find(Key{kind, name, n});
    if (!e)
        return;
    // Saved first, because the entry is gone once Remove has run. Pointers from GetStyle to this
    // style end here.
    TextStyle* style = e->style;
    styles_.Remove(Key{kind, name, n});
    delete style;
}

void StyleSheet::ClearStyles() {
    // Entries do not free their styles, so this must come before the set is emptied.
    for (Entry& e : styles_)
        delete e.style;
    styles_.Clear();
}

} // namespace Rediduduv
