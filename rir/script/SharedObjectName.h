// The characters both script versions refuse in a shared object's name (it becomes part of a
// file path).
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace RIr {

// Punctuation that would break the stored path, and NUL, which would cut it (two names, one file).
inline bool IsSharedObjectNamePunctuation(uint32_t c) {
    switch (c) {
    case 0:
    case '"':
    case '#':
    case '%':
    case '&':
    case '\'':
    case ',':
    case ':':
    case ';':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '~':
        return true;
    default:
        return false;
    }
}

// White space.
inline bool IsSharedObjectNameSpace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

} // namespace RIr
} // namespace Rediduduv
