// Percent-encoding of URL parts.
#include "net/UrlEncode.h"

namespace Rediduduv {

// Works byte by byte, so each byte of a multi-byte UTF-8 character gets its own triplet: C3 A9
// becomes "%C3%A9".
std::string urlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, because a negative char would index before kHex.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace Rediduduv
