// A non-owning view of bytes {data, size}, with the trimming and searching operations of text.
#pragma once

#include <cstddef>
#include <cstring>

namespace Rediduduv {

class String;

struct StringSlice {
    const char* data = nullptr;
    size_t size = 0;

    StringSlice() = default;
    StringSlice(const char* bytes, size_t length) : data(bytes), size(length) {}
    explicit StringSlice(const char* text) : data(text), size(text ? strlen(text) : 0) {}
    explicit StringSlice(const String& text);

    bool IsEmpty() const { return size == 0; }
    bool operator==(const StringSlice& other) const {
        return size == other.size && (size == 0 || memcmp(data, other.data, size) == 0);
    }
    bool operator==(const char* text) const { return *this == StringSlice(text); }

    // Without leading and trailing white space (U+0020, U+0009..U+000D, U+2000..U+200B, U+2028,
    // U+2029, U+205F, U+3000); {null, 0} when nothing else is left.
    StringSlice TrimWhitespace() const;
    // Index of the last byte equal to c at or before position (-1 or past the end: from the
    // last byte); -1 when none.
    ptrdiff_t FindLastChar(char c, ptrdiff_t position = -1) const;
    // The bytes before the first c or NUL; the whole slice when there is neither.
    StringSlice PrefixUntil(char c) const;
};

} // namespace Rediduduv
