// ASCII case-insensitive comparisons of byte text.
#include "kernel/string/StringHash.h"

#include <cstring>

namespace Rediduduv {

namespace {
// Compares byte texts with only A to Z folded to lower case, so bytes of multi-byte UTF-8
// characters count by raw value. The first differing pair decides the sign.
inline int StringHashFoldLower(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
} // namespace

int CompareNoCase(const char* a, const char* b) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(a ? a : "");
    const uint8_t* q = reinterpret_cast<const uint8_t*>(b ? b : "");
    for (;; ++p, ++q) {
        int x = StringHashFoldLower(*p);
        int y = StringHashFoldLower(*q);
        if (x != y || x == 0)
            return x - y;
    }
}

int CompareNoCaseN(const char* bytes, size_t n, const char* text) {
    if (!text)
        text = "";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    const uint8_t* q = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    for (; i < n && q[i] != 0; ++i) {
        int x = StringHashFoldLower(p[i]);
        int y = StringHashFoldLower(q[i]);
        if (x != y)
            return x - y;
    }
    // Here the n bytes are a prefix of the text: "ab" with n = 2 against "abcd" gives -2, and the
    // reverse case below gives 2.
    if (i == n)
        return q[i] == 0 ? 0 : -int(strlen(text + i));
    return int(n - i);
}

} // namespace Rediduduv
