// StringSlice trimming and searching; decoding stays within the slice.
#include "kernel/string/StringSlice.h"

#include "kernel/string/String.h"
#include "kernel/string/Utf8.h"

namespace Rediduduv {

namespace {

bool StringSliceIsSpace(uint32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x205F || c == 0x3000;
}

} // namespace

StringSlice::StringSlice(const String& text) : data(text.ToCStr()), size(text.GetSize()) {}

StringSlice StringSlice::TrimWhitespace() const {
    // An empty slice comes back as it is, with its data pointer kept, while a slice of nothing but
    // white space becomes {null, 0} further down.
    if (!data || size == 0)
        return *this;
    const char* begin = data;
    const char* end = data + size;
    while (begin < end) {
        const char* next = begin;
        // Decoding moves next, not begin, so begin still stands on the first character to keep
        // when the loop stops.
        if (!StringSliceIsSpace(Utf8DecodeNextBounded(next, end)))
            break;
        begin = next;
    }
    if (begin == end)
        return StringSlice();
    while (end > begin) {
        // Step back to the last character's lead byte, then check it decodes up to the end.
        const char* start = end - 1;
        // A form has at most six bytes, so the step back is bounded to that. With E3 80 80
        // (U+3000) at the end, start passes both 80 bytes, stops on E3, and the decode ends
        // exactly at end.
        while (start > begin && end - start < 6 && (uint8_t(*start) & 0xC0) == 0x80)
            --start;
        const char* next = start;
        uint32_t c = Utf8DecodeNextBounded(next, end);
        // When the decode stops short of end, the tail is not one whole character, so the bytes
        // are kept.
        if (next != end || !StringSliceIsSpace(c))
            break;
        end = start;
    }
    if (begin == data && end == data + size)
        return *this;
    return StringSlice(begin, size_t(end - begin));
}

ptrdiff_t StringSlice::FindLastChar(char c, ptrdiff_t position) const {
    if (!data || size == 0)
        return -1;
    if (position < 0 || size_t(position) >= size)
        position = ptrdiff_t(size) - 1;
    for (ptrdiff_t i = position; i >= 0; --i) {
        // Bytes are compared, not characters. An ASCII c cannot match inside a multi-byte
        // sequence, whose bytes are all 0x80 or above.
        if (data[i] == c)
            return i;
    }
    return -1;
}

StringSlice StringSlice::PrefixUntil(char c) const {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == c || data[i] == 0)
            return StringSlice(data, i);
    }
    return *this;
}

} // namespace Rediduduv
