// UTF-8 decoding and encoding over raw bytes (forms of up to six bytes), character counting
// and indexing, and conversion to and from 16-bit wide text, one unit at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

// A length of -1 means "up to the NUL".
inline constexpr ptrdiff_t kUtf8ToNul = -1;
inline constexpr uint32_t kUtf8Replacement = 0xFFFD;

// Reads one character of NUL-terminated text and advances the cursor. A NUL returns 0 with the
// cursor past it; a NUL inside a sequence returns 0 with the cursor on it; a byte that breaks
// a sequence returns U+FFFD with the cursor on that byte; overlong forms and stray bytes give
// U+FFFD.
uint32_t Utf8DecodeNext(const char*& cursor);
// As Utf8DecodeNext, but stays on the NUL so that further calls keep returning 0.
uint32_t Utf8DecodeNextSticky(const char*& cursor);
// Reads one character of the range [cursor, end), never past end; cursor must be below end.
// A NUL is an ordinary character here; a sequence cut short (by end or by a byte that does
// not continue it) gives U+FFFD.
uint32_t Utf8DecodeNextBounded(const char*& cursor, const char* end);

// Characters in length bytes, or before the NUL with kUtf8ToNul.
size_t Utf8CharCount(const char* bytes, ptrdiff_t length);
// Byte offset where the character index starts; never beyond the text (or the NUL).
size_t Utf8CharIndexToByteOffset(ptrdiff_t index, const char* bytes, ptrdiff_t length);
// The character at index; 0 past the end of NUL-terminated text, the last character past the
// end of a counted range, 0 for an empty range.
uint32_t Utf8CharAt(ptrdiff_t index, const char* bytes, ptrdiff_t length);

// 1 to 6; 0 for characters of 0x80000000 and above, which have no encoding.
inline unsigned Utf8CharLength(uint32_t c) {
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    if (c < 0x200000)
        return 4;
    if (c < 0x4000000)
        return 5;
    if (c < 0x80000000u)
        return 6;
    return 0;
}

// Writes the character at buffer[position] and advances position, only when room (bytes
// available from position) holds the whole encoding. True when written.
bool Utf8Encode(char* buffer, size_t room, size_t& position, uint32_t c);

// Bytes needed for count units of wide text (or up to its NUL with kUtf8ToNul).
size_t Utf8LengthOfWide(const char16_t* wide, ptrdiff_t count);
size_t WideLength(const char16_t* wide);

// Decodes into capacity units including the NUL (capacity 0 writes nothing). Characters of
// 0xFFFF and above become U+FFFD. Returns the units written without the NUL.
size_t Utf8ToWide(char16_t* destination, size_t capacity, const char* bytes, ptrdiff_t length);
// Encodes each unit separately into size bytes including the NUL; a unit that does not fit
// whole is skipped, so the result never ends in a cut character. Returns the bytes written
// without the NUL.
size_t WideToUtf8(char* destination, size_t size, const char16_t* wide, ptrdiff_t count);

} // namespace Rediduduv
