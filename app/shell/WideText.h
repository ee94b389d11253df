// UTF-8 and UTF-16 conversion for the game engine's wide strings (paths, clipboard text),
// with surrogate pairs for characters beyond U+FFFF. Malformed input becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>

namespace Rediduduv {

class WideText {
public:
    static std::u16string FromUtf8(const std::string& text);
    static std::u16string FromUtf8(const char* text, size_t length);
    static std::string ToUtf8(const std::u16string& text);
    static std::string ToUtf8(const char16_t* text);
    // Appends one code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
    static void AppendUtf8(std::string& out, uint32_t codePoint);
};

} // namespace Rediduduv
