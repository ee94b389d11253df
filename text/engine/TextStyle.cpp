// Style-sheet styles.
#include "text/engine/TextStyle.h"

namespace Rediduduv {

TextStyle::TextStyle(Heap* heap)
    : textFormat(heap ? new (heap) TextFormat(heap) : new TextFormat(nullptr)), paragraphFormat(new ParagraphFormat) {}

TextStyle::~TextStyle() {
    if (textFormat)
        textFormat->Release();
    if (paragraphFormat)
        paragraphFormat->Release();
}

void TextStyle::Reset() {
    Heap* heap = textFormat ? textFormat->GetHeap() : nullptr;
    if (textFormat)
        textFormat->Release();
    if (paragraphFormat)
        paragraphFormat->Release();
    textFormat = heap ? new (heap) TextFormat(heap) : new TextFormat(nullptr);
    paragraphFormat = new ParagraphFormat;
}

} // namespace Rediduduv
