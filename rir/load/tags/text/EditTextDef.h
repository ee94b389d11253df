// EditTextDef: the shared description of one text field character (DefineEditText): rectangle,
// behaviour flags, default font, size, colour and layout, variable name and initial text.
#pragma once

#include <cstdint>

#include "kernel/string/String.h"
#include "render/math/Color.h"
#include "render/math/Types2D.h"
#include "render/resource/ResourceHandle.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;

// Read once by the loading thread, then shared read-only by every field made from it (any
// thread); only a later CSMTextSettings tag sets kCsmSettings, before the definition is shown.
class EditTextDef : public CharacterDef {
public:
    enum Flags : uint16_t {
        kWordWrap = 0x0001,
        kMultiline = 0x0002,
        kPassword = 0x0004,
        kReadOnly = 0x0008,
        kAutoSize = 0x0010,
        kSelectable = 0x0020,
        kBorder = 0x0040,
        kHtml = 0x0080,
        kUseDeviceFont = 0x0100,
        kHasLayout = 0x0200,
        kCsmSettings = 0x0400,
        kDefaultDef = 0x0800,
        kWasStatic = 0x1000
    };
    // The flags and height of the movie data's definition for script-made fields.
    static constexpr uint16_t kDefaultDefFlags =
        kReadOnly | kSelectable | kUseDeviceFont | kCsmSettings | kDefaultDef;
    static constexpr float kDefaultDefHeight = 240.0f;

    EditTextDef() = default;
    ~EditTextDef() override = default;

    // A new default definition (one reference) in heap, or null.
    static EditTextDef* CreateDefault(Heap* heap);

    // Reads the body after the character id; the open tag bounds every read.
    void Read(LoadProcess* process);

    uint32_t GetResourceTypeCode() const override { return kResourceTypeEditTextDef; }
    int32_t GetCharacterType() const override { return kCharacterEditText; }

    const ResourceHandle& GetFontHandle() const { return font_; }
    uint16_t GetFontId() const { return fontId_; }
    const String& GetFontClass() const { return fontClass_; }
    const Render::RectF& GetTextRect() const { return textRect_; }
    float GetTextHeight() const { return textHeight_; }
    Render::Color GetColor() const { return color_; }
    int32_t GetMaxLength() const { return maxLength_; }
    float GetLeftMargin() const { return leftMargin_; }
    float GetRightMargin() const { return rightMargin_; }
    float GetIndent() const { return indent_; }
    float GetLeading() const { return leading_; }
    const String& GetInitialText() const { return initialText_; }
    const String& GetVariableName() const { return variableName_; }
    uint16_t GetFlags() const { return flags_; }
    int32_t GetAlignment() const { return alignment_; }

    bool IsWordWrap() const { return (flags_ & kWordWrap) != 0; }
    bool IsMultiline() const { return (flags_ & kMultiline) != 0; }
    bool IsPassword() const { return (flags_ & kPassword) != 0; }
    bool IsReadOnly() const { return (flags_ & kReadOnly) != 0; }
    bool IsAutoSize() const { return (flags_ & kAutoSize) != 0; }
    bool IsSelectable() const { return (flags_ & kSelectable) != 0; }
    bool HasBorder() const { return (flags_ & kBorder) != 0; }
    bool IsHtml() const { return (flags_ & kHtml) != 0; }
    bool DoesUseDeviceFont() const { return (flags_ & kUseDeviceFont) != 0; }
    bool HasLayout() const { return (flags_ & kHasLayout) != 0; }
    bool HasCsmSettings() const { return (flags_ & kCsmSettings) != 0; }
    bool IsDefaultDef() const { return (flags_ & kDefaultDef) != 0; }
    bool WasStatic() const { return (flags_ & kWasStatic) != 0; }

    void SetCsmSettings() { flags_ = uint16_t(flags_ | kCsmSettings); }

private:
    ResourceHandle font_;
    uint16_t fontId_ = 0;
    String fontClass_;
    Render::RectF textRect_;
    float textHeight_ = 1.0f;
    Render::Color color_{0, 0, 0, 255};
    int32_t maxLength_ = 0;
    float leftMargin_ = 0.0f;
    float rightMargin_ = 0.0f;
    float indent_ = 0.0f;
    float leading_ = 0.0f;
    String initialText_;
    String variableName_;
    uint16_t flags_ = 0;
    int32_t alignment_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
