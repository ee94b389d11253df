// One style of a style sheet: a text format and a paragraph format.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "text/engine/ParagraphFormat.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {

class TextStyle {
public:
    explicit TextStyle(Heap* heap = nullptr);
    ~TextStyle();
    TextStyle(const TextStyle&) = delete;
    TextStyle& operator=(const TextStyle&) = delete;

    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    // Fresh formats; the text format in the heap of the old one.
    void Reset();

    TextFormat* textFormat;
    ParagraphFormat* paragraphFormat;
};

// A style's color as the sheet reports it: "#RRGGBB" (upper-case digits, the low 24 bits).
void FormatStyleColor(uint32_t color, char (&hex)[8]);

} // namespace Rediduduv
