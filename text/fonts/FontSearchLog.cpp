// FontSearchLog: line building and the style texts.
#include "text/fonts/FontSearchLog.h"

#include <cstring>

#include "render/font/Font.h"

namespace Rediduduv {
namespace RIr {

// A line is built by appending its indent, its text and a newline to one growing character array,
// so both add methods leave a complete line behind; the style text is a plain table look-up that
// touches no log.
const char* FontSearchLog::StyleText(uint32_t flags) {
    static const char* const kTexts[8] = {
        "",         "[Bold]",        "[Italic]",        "[Bold,Italic]",
        "[Device]", "[Bold,Device]", "[Italic,Device]", "[Bold,Italic,Device]"};
    // Bold adds 1, italic 2 and device 4, so bold with device gives index 5, "[Bold,Device]".
    const uint32_t index = ((flags & Font::kBold) ? 1u : 0u) | ((flags & Font::kItalic) ? 2u : 0u) |
                           ((flags & Font::kDevice) ? 4u : 0u);
    return kTexts[index];
}

void FontSearchLog::Append(const char* text) {
    if (text)
        text_.Append(text, std::strlen(text));
}

void FontSearchLog::BeginLine() {
    for (int32_t i = 0; i < indent_; ++i)
        Append("   ");
}

void FontSearchLog::AddLine(std::initializer_list<const char*> pieces) {
    BeginLine();
    for (const char* piece : pieces)
        Append(piece);
    Append("\n");
}

void FontSearchLog::AddFormattedLine(const char* format, const char* a0, const char* a1, const char* a2) {
    BeginLine();
    const char* args[3] = {a0, a1, a2};
    for (const char* p = format; *p; ++p) {
        // The next character is looked at only after the one before it has matched, so a brace at
        // the end of the format reads no further. Other braces are copied as text.
        if (p[0] == '{' && p[1] >= '0' && p[1] <= '2' && p[2] == '}') {
            Append(args[p[1] - '0']);
            p += 2;
            continue;
        }
        text_.PushBack(*p);
    }
    Append("\n");
}

} // namespace RIr
} // namespace Rediduduv
