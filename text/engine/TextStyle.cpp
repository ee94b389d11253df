// Style-sheet styles.
#include "text/engine/TextStyle.h"

namespace Rediduduv {

// Gives a style its two formats, which Reset replaces together and the destructor releases, and
// writes a color as style-sheet text.
TextStyle::TextStyle(Heap* heap)
    : textFormat(heap ? new (heap) TextFormat(heap) : new TextFormat(nullptr)), paragraphFormat(new ParagraphFormat) {}

TextStyle::~TextStyle() {
    if (textFormat)
        textFormat->Release();
    if (paragraphFormat)
        paragraphFormat->Release();
}

void TextStyle::Reset() {
    // The heap must be read before Release, which may delete the format that holds it.
    Heap* heap = textFormat ? textFormat->GetHeap() : nullptr;
    if (textFormat)
        textFormat->Release();
    if (paragraphFormat)
        paragraphFormat->Release();
    textFormat = heap ? new (heap) TextFormat(heap) : new TextFormat(nullptr);
    paragraphFormat = new ParagraphFormat;
}

void FormatStyleColor(uint32_t color, char (&hex)[8]) {
    static const char kDigits[] = "0123456789ABCDEF";
    hex[0] = '#';
    const uint32_t c = color & 0xFFFFFFu;
    // The highest four bits come first: 0xFF12AB00 loses its top byte and gives "#12AB00".
    for (int i = 0; i < 6; ++i)
        hex[1 + i] = kDigits[(c >> (20 - 4 * i)) & 0xF];
    hex[7] = 0;
}

} // namespace Rediduduv
