// flash.text.Font: the script view of a player font (embedded, from the font library or registered
// by script), or only a name for a device font; enumerateFonts and registerFont. Game thread only.
#pragma once

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "kernel/ref/Ptr.h"
#include "render/font/Font.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class VM;

class FontInstance final : public Instance {
public:
    explicit FontInstance(InstanceTraits* traits);
    ~FontInstance() override;

    RIr::Font* GetFont() const { return font_.Get(); }
    void SetFont(RIr::Font* font) { font_ = font; }
    void SetDeviceName(const RIr::ASString& name) { name_ = name; }
    const RIr::ASString& GetDeviceName() const { return name_; }
    const RIr::ASString& GetStyleText() const { return style_; }
    const RIr::ASString& GetTypeText() const { return type_; }

    // A script subclass takes the font its class name is exported under; logs when there is
    // none. Nothing for the native class or when a font is already attached.
    void AttachFontByClassName();

    static FontInstance* FromValue(const AS3Value& value);

private:
    Ptr<RIr::Font> font_;
    RIr::ASString name_;
    RIr::ASString style_;
    RIr::ASString type_;
};

// The style word of a font's flags: "regular", "bold", "italic" or "boldItalic".
const char* FontStyleName(uint32_t fontFlags);
// True when every character of the UTF-8 text has a glyph in font (the empty text too); the test
// ends at a NUL character. False without a font.
bool FontHasGlyphs(const RIr::Font* font, const char* utf8, size_t size);

extern const NativeClassDesc kFontClassDesc;

} // namespace AS3
} // namespace Rediduduv
