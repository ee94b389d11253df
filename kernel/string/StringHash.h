// Hashing and ASCII case-insensitive comparison of byte text, used by every table keyed by
// text. The hash is Bernstein's (h x 33 XOR byte) over the bytes from the last to the first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

inline constexpr uint64_t kStringHashSeed = 5381;

inline uint64_t StringHash(const void* bytes, size_t length, uint64_t seed) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint64_t h = seed;
    while (length > 0)
        h = (h * 33) ^ p[--length];
    return h;
}

inline uint64_t StringHashNoCase(const void* bytes, size_t length, uint64_t seed) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint64_t h = seed;
    while (length > 0) {
        uint8_t c = p[--length];
        if (c >= 'A' && c <= 'Z')
            c = uint8_t(c + ('a' - 'A'));
        h = (h * 33) ^ c;
    }
    return h;
}

// Compares two NUL-terminated texts with ASCII letters folded to lower case: negative, 0 or
// positive. Null counts as "".
int CompareNoCase(const char* a, const char* b);
// Compares n bytes with a NUL-terminated text, ASCII letters folded: 0 when the text has exactly
// those n bytes, the difference of the first differing folded bytes, else n minus the text's
// length.
int CompareNoCaseN(const char* bytes, size_t n, const char* text);

} // namespace Rediduduv
