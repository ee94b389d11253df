// WideText conversions.
#include "app/shell/WideText.h"

#include <cstdint>

namespace Rediduduv {

// Converts between UTF-8 and UTF-16 one code point at a time, replacing malformed input with
// U+FFFD instead of failing. Decoding checks each sequence and splits large code points into
// surrogate pairs; encoding joins the pairs again and hands each code point to AppendUtf8. The
// pointer overloads accept null and give an empty string.
std::u16string WideText::FromUtf8(const std::string& text) {
    return FromUtf8(text.data(), text.size());
}

std::u16string WideText::FromUtf8(const char* text, size_t length) {
    std::u16string out;
    if (!text)
        return out;
    out.reserve(length);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end) {
        uint32_t c = *p++;
        if (c >= 0x80) {
            // Continuation bytes still expected after the lead byte; -1 marks a stray continuation
            // byte (0x80 to 0xBF).
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
            // The smallest value that needs this length. Anything lower is an overlong form: C0 80
            // decodes to 0, below 0x80, and is replaced.
            uint32_t minimum = extra == 3 ? 0x10000 : extra == 2 ? 0x800 : 0x80;
            if (extra < 0 || c >= 0xF8 || end - p < extra) {
                c = 0xFFFD;
            } else {
                uint32_t value = c & (0x3F >> extra);
                int i = 0;
                for (; i < extra && (p[i] & 0xC0) == 0x80; ++i)
                    value = (value << 6) | (p[i] & 0x3F);
                if (i < extra) {
                    c = 0xFFFD;
                    // Skips just the continuation bytes that matched, so the byte that broke the
                    // sequence is decoded afresh as a possible lead.
                    p += i;
                } else {
                    p += extra;
                    c = value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? 0xFFFD
                                                                                                    : value;
                }
            }
        }
        if (c >= 0x10000) {
            // The 20 bits left are split into two halves of 10: U+1F600 leaves 0xF600, giving D83D
            // and DE00.
            c -= 0x10000;
            out += char16_t(0xD800 | (c >> 10));
            out += char16_t(0xDC00 | (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string WideText::ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A surrogate without its partner is not joined; it goes on as it is and AppendUtf8
        // replaces it.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        WideText::AppendUtf8(out, c);
    }
    return out;
}

std::string WideText::ToUtf8(const char16_t* text) {
    return text ? ToUtf8(std::u16string(text)) : std::string();
}

void WideText::AppendUtf8(std::string& out, uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Four, six and six bits: U+20AC becomes E2 82 AC.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace Rediduduv
