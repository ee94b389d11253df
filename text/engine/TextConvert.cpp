// UTF-8 and UTF-16 conversions that keep surrogate pairs.
#include "text/engine/TextConvert.h"

#include "kernel/string/Utf8.h"

namespace Rediduduv {

// Converts text between UTF-8 and UTF-16 one character at a time, replacing what cannot be
// represented with U+FFFD. Characters from U+10000 up are split into a high and a low surrogate
// and joined again on the way back: U+1F600 leaves 0xF600 after the subtraction, giving 0xD83D and
// 0xDE00.
size_t TextEncodeUnit(char16_t* out, uint32_t c) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
        out[0] = char16_t(0xD800 + ((c - 0x10000) >> 10));
        out[1] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        return 2;
    }
    if (c > 0x10FFFF)
        return 0;
    out[0] = char16_t(c);
    return 1;
}

size_t TextUtf8ToWide(char16_t* out, size_t capacity, const char* utf8, size_t length) {
    const char* cursor = utf8;
    const char* end = utf8 + length;
    size_t n = 0;
    while (cursor < end) {
        uint32_t c = Utf8DecodeNextBounded(cursor, end);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        size_t need = c >= 0x10000 ? 2 : 1;
        // Checking before the write keeps a pair whole; conversion ends at the first character
        // that does not fit.
        if (n + need > capacity)
            break;
        n += TextEncodeUnit(out + n, c);
    }
    return n;
}

void TextAppendWide(String& out, const char16_t* wide, size_t count) {
    char chunk[256];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = wide[i];
        // The bound on i + 1 means a high surrogate in the last unit counts as lone, so callers
        // must not split a pair between calls.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // Four bytes is the longest UTF-8 character, so the chunk is flushed once more than 252
        // bytes are used.
        if (used + 4 > sizeof(chunk)) {
            out.AppendBuffer(chunk, ptrdiff_t(used));
            used = 0;
        }
        Utf8Encode(chunk, sizeof(chunk) - used, used, c);
    }
    if (used)
        out.AppendBuffer(chunk, ptrdiff_t(used));
}

} // namespace Rediduduv
