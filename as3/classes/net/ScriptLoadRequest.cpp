// The text helpers of data loads.
#include "as3/classes/net/ScriptLoadRequest.h"

#include <cstring>
#include <string>

namespace Rediduduv {
namespace AS3 {

size_t CutAtCharacter(const char* text, size_t length, size_t limit) {
    if (!text || length <= limit)
        return text ? length : 0;
    size_t end = limit;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

String FormatLoadMessage(const char* format, const char* text, size_t maxBytes) {
    String out;
    if (!format || maxBytes == 0)
        return out;
    const char* at = std::strstr(format, "%s");
    std::string whole =
        at ? std::string(format, size_t(at - format)) + (text ? text : "") + (at + 2) : std::string(format);
    const size_t n = CutAtCharacter(whole.data(), whole.size(), maxBytes - 1);
    out.AppendBuffer(whole.data(), ptrdiff_t(n));
    return out;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Writes at out + w, answers the new end.
size_t AppendReplacement(char* out, size_t w) {
    out[w] = '\xEF';
    out[w + 1] = '\xBF';
    out[w + 2] = '\xBD';
    return w + 3;
}

// Writes the decoded bytes of one %XX run at out + w as UTF-8, each invalid sequence as U+FFFD;
// answers the new end. Each byte of the run stood for three characters of the text and no byte
// gives more than three, so the text being decoded in place is never overtaken.
size_t AppendUtf8Run(char* out, size_t w, const std::string& run) {
    size_t i = 0;
    while (i < run.size()) {
        const uint8_t b = uint8_t(run[i]);
        size_t need = 0;
        uint32_t min = 0;
        if (b < 0x80) {
            out[w++] = char(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            need = 1;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            need = 2;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            need = 3;
            min = 0x10000;
        } else {
            w = AppendReplacement(out, w);
            ++i;
            continue;
        }
        uint32_t cp = b & (0x3F >> need);
        size_t k = 1;
        for (; k <= need && i + k < run.size(); ++k) {
            const uint8_t c = uint8_t(run[i + k]);
            if ((c & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            w = AppendReplacement(out, w);
            i += k; // the bytes read so far belong to the bad sequence
            continue;
        }
        for (size_t j = 0; j <= need; ++j)
            out[w++] = run[i + j];
        i += need + 1;
    }
    return w;
}

} // namespace

size_t DecodeVariablesTextInPlace(char* text, size_t length) {
    size_t w = 0;
    std::string run;
    size_t i = 0;
    while (i < length) {
        if (text[i] == '%' && i + 2 < length && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            run += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 3;
            continue;
        }
        if (!run.empty()) {
            w = AppendUtf8Run(text, w, run);
            run.clear();
        }
        // Raw text passes as it is: a bad escape stays text.
        text[w++] = text[i];
        ++i;
    }
    if (!run.empty())
        w = AppendUtf8Run(text, w, run);
    return w;
}

String DecodeVariablesText(const char* text, size_t length) {
    std::string decoded(text, length);
    decoded.resize(DecodeVariablesTextInPlace(decoded.data(), decoded.size()));
    String result;
    result.AppendBuffer(decoded.data(), ptrdiff_t(decoded.size()));
    return result;
}

} // namespace AS3
} // namespace Rediduduv
