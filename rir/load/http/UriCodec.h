// The URI and escape codecs of both script engines (encodeURI, decodeURI and their component
// forms, escape, unescape) and the URL-variable encodings. Input is UTF-8 bytes with a length;
// output is appended. Reentrant, no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
class String;
class StringBuilder;

namespace RIr {

// encodeURI (component false) and encodeURIComponent. False on a lone surrogate; what was
// appended before stays.
bool EncodeURI(const char* bytes, size_t length, StringBuilder& out, bool component);
// decodeURI and decodeURIComponent. False on the first malformed escape or invalid code point.
// Bytes outside escapes, UTF-8 included, are copied as they are.
bool DecodeURI(const char* bytes, size_t length, StringBuilder& out, bool component);

// escape(): characters outside the set become %XX (below 256) or %uXXXX; with utf8Bytes every
// non-ASCII character becomes its UTF-8 bytes as %XX.
void EscapeString(const char* bytes, size_t length, StringBuilder& out, bool utf8Bytes);
// The same with the URL-variable name set and value set.
void EscapeURLName(const char* bytes, size_t length, StringBuilder& out, bool utf8Bytes);
void EscapeURLValue(const char* bytes, size_t length, StringBuilder& out, bool utf8Bytes);
// Byte by byte: anything but ASCII letters and digits becomes %XX.
void EscapeWithTable(const char* bytes, size_t length, String& out);

// unescape(): %uXXXX and %XX become characters; false on a short escape. With byteEscapes, %XX
// escapes of 0x80 and above are bytes: a run that forms UTF-8 gives its character, any other
// such byte stands for itself as a character.
bool UnescapeString(const char* bytes, size_t length, StringBuilder& out, bool byteEscapes);
// Plain %XX to byte decoding. An escape with a non-hexadecimal character is dropped; a '%'
// with fewer than two bytes after it is copied as it is.
void UnescapeUrl(const char* bytes, size_t length, String& out);

// Four upper-case hexadecimal digits of the low 16 bits.
void AppendHex4(StringBuilder& builder, uint32_t value);
// Reads count (1 to 7) hexadecimal digits at cursor, never past end. -1, with the cursor left
// where it was, when fewer were there.
int32_t ParseHexDigits(const char*& cursor, const char* end, int count);

} // namespace RIr
} // namespace Rediduduv
