// TextClipboard: storing plain and styled copies.
#include "text/field/TextClipboard.h"

#include "text/engine/StyledText.h"
#include "text/engine/TextAllocator.h"
#include "text/engine/TextConvert.h"

namespace Rediduduv {

TextClipboard::TextClipboard() : State(kStateType) {}

TextClipboard::~TextClipboard() = default;

const char16_t* TextClipboard::GetText() const {
    return text_.GetData() ? text_.GetData() : u"";
}

void TextClipboard::SetText(const char16_t* text, ptrdiff_t length) {
    styledText_ = nullptr;
    if (!text_.SetWide(text ? text : u"", text ? length : 0))
        text_.SetWide(u"", 0);
    OnTextStore(GetText(), text_.GetLength());
}

void TextClipboard::SetText(const String& utf8) {
    styledText_ = nullptr;
    // A byte count of units always suffices; the buffer is then cut to what was decoded.
    const size_t bytes = utf8.GetSize();
    if (text_.Resize(bytes))
        text_.Resize(bytes ? TextUtf8ToWide(text_.GetData(), bytes, utf8.ToCStr(), bytes) : 0);
    else
        text_.SetWide(u"", 0);
    OnTextStore(GetText(), text_.GetLength());
}

void TextClipboard::SetTextAndStyledText(const char16_t* text, ptrdiff_t length, const StyledText& styled) {
    SetText(text, length);
    // Its own allocator: the copy must outlive the document it came from.
    Ptr<TextAllocator> allocator = AdoptRef(new TextAllocator(nullptr, TextAllocator::kNoFontHandles));
    Ptr<StyledText> copy = AdoptRef(new StyledText(allocator.Get()));
    styled.CopyStyledText(*copy, 0, -1);
    styledText_ = copy;
}

void TextClipboard::OnTextStore(const char16_t* text, size_t length) {
    (void)text;
    (void)length;
}

} // namespace Rediduduv
