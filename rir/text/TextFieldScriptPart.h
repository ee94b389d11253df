// TextFieldScriptPart: what a text field asks of its script side (events, style sheet, scroll
// notifications). Fields of script-3 movies have one (as3/classes/text/AS3TextField); a field
// without one skips the step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

class StyleSheet;

// Game thread.
class TextFieldScriptPart {
public:
    virtual ~TextFieldScriptPart() = default;

    virtual bool HasStyleSheet() const = 0;
    virtual const StyleSheet* GetStyleSheet() const = 0;
    virtual void OnScroll() = 0;
    virtual void OnTextUpdated() = 0;
    virtual void OnChanged() = 0;
    // False when script prevented the input.
    virtual bool OnTextInput(const char16_t* text, size_t length) = 0;
    virtual bool MayDelete(uint64_t position, size_t length) = 0;
    virtual bool IsTabEnabled() const = 0;
    virtual int32_t GetCursorType() const = 0;
    // A mouse came onto or left the link that starts at the text position.
    virtual void OnLinkRollOver(uint64_t linkStart, uint32_t mouse) {
        (void)linkStart;
        (void)mouse;
    }
    virtual void OnLinkRollOut(uint64_t linkStart, uint32_t mouse) {
        (void)linkStart;
        (void)mouse;
    }
};

} // namespace Rediduduv
