// TextClipboard: the player's own clipboard for text fields (loader state type 25), plain text
// and, after a rich copy, a styled copy. It never reaches the system's clipboard.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "text/WideStringBuffer.h"
#include "text/state/State.h"

namespace Rediduduv {

class StyledText;

// Game thread.
class TextClipboard : public RIr::State {
public:
    static constexpr int32_t kStateType = RIr::kStateTextClipboard;
    // Format bits of the script clipboard's format table; the three text formats share the one
    // text.
    static constexpr uint32_t kFormatText = 1;
    static constexpr uint32_t kFormatRichText = 2;
    static constexpr uint32_t kFormatHtml = 32;
    static constexpr uint32_t kTextFormats = kFormatText | kFormatRichText | kFormatHtml;

    TextClipboard();
    ~TextClipboard() override;

    // length -1: up to the terminating 0. Drops any styled text.
    void SetText(const char16_t* text, ptrdiff_t length);
    // Characters above U+FFFF are kept as surrogate pairs.
    void SetText(const String& utf8);
    // The plain text and a styled copy of all of styled.
    void SetTextAndStyledText(const char16_t* text, ptrdiff_t length, const StyledText& styled);

    // Never null; terminated by 0.
    const char16_t* GetText() const;
    size_t GetTextLength() const { return text_.GetLength(); }
    StyledText* GetStyledText() const { return styledText_.Get(); }
    bool ContainsRichText() const { return styledText_ != nullptr; }

    // The text formats while a non-empty text is held, else 0.
    uint32_t GetFormats() const { return text_.GetLength() ? kTextFormats : 0; }
    bool HasFormat(uint32_t format) const { return (GetFormats() & format) != 0; }
    // Empties the text (and drops the styled copy).
    void Clear() { SetText(nullptr, 0); }
    // Clears only for a text format: nothing else is ever held.
    void ClearFormat(uint32_t format) {
        if (format & kTextFormats)
            Clear();
    }

    // Called after every store with what was stored; does nothing here: copied text stays in the
    // player.
    virtual void OnTextStore(const char16_t* text, size_t length);

private:
    WideStringBuffer text_;
    Ptr<StyledText> styledText_;
};

} // namespace Rediduduv
