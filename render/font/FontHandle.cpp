// FontHandle: name storage relative to the font's own name and leaving the maker's cache.
#include "render/font/FontHandle.h"

#include "kernel/string/StringHash.h"

namespace Rediduduv {
namespace RIr {

// A request for "arial" answered by a font named "Arial" stores nothing, so GetName falls through
// to the font's own spelling.
FontHandle::FontHandle(FontHandleManager* manager, Font* font, const char* name, uint32_t flags)
    : manager_(manager), flags_(flags), font_(font) {
    const char* fontName = font ? font->GetName() : nullptr;
    if (name && *name && (!fontName || CompareNoCase(name, fontName) != 0))
        name_ = name;
}

FontHandle::FontHandle(const FontHandle& other)
    : RefCountBase(), manager_(other.manager_), flags_(other.flags_), name_(other.name_),
      scale_(other.scale_), offset_(other.offset_), font_(other.font_), owner_(other.owner_) {}

FontHandle::~FontHandle() {
    // Done in the destructor body because name_ and font_ are destroyed after it, and the manager
    // may still read them.
    LeaveManager();
}

void FontHandle::LeaveManager() {
    if (FontHandleManager* manager = manager_) {
        // Cleared before the call, so a nested or second LeaveManager finds null and the removal
        // is asked for once.
        manager_ = nullptr;
        manager->RemoveFontHandle(this);
    }
}

const char* FontHandle::GetName() const {
    if (!name_.IsEmpty())
        return name_.ToCStr();
    const char* fontName = font_ ? font_->GetName() : nullptr;
    return fontName ? fontName : "";
}

} // namespace RIr
} // namespace Rediduduv
