// TextFieldScriptPart: what a text field asks of its script side (events, style sheet, scroll
// notifications). No script classes for fields exist yet, so every field has none and each call
// site skips the step.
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
};

} // namespace Rediduduv
