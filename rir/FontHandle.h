// FontHandle: the counted answer to a font request by name and style: the font, the name it was
// asked for and the style bits the maker added. Also the small font interface the handle needs
// and the interface of the maker whose cache holds handles.
#pragma once

#include <cstdint>

#include "kernel/Ptr.h"
#include "kernel/RefCount.h"
#include "kernel/Stat.h"
#include "kernel/String.h"

namespace Rediduduv {
namespace RIr {

class FontHandle;

// Font style bits used by requests, handles and fonts.
enum FontStyleFlags : uint32_t {
    kFontItalic = 0x0001,
    kFontBold = 0x0002,
    kFontDevice = 0x0010,
    kFontCodePageAnsi = 0x0100,
    kFontCodePageShiftJis = 0x0200,
    kFontStyleMask = kFontItalic | kFontBold,
    kFontMatchMask = 0x0313
};

// What a handle asks of its font: its own name and style flags. Counted across threads.
class Font : public RefCountBase<Font, kStatMovieDefFonts> {
public:
    Font() = default;
    ~Font() override = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // NUL-terminated; null when the font has no name.
    virtual const char* GetName() const = 0;
    uint32_t GetFontFlags() const { return fontFlags_; }

protected:
    uint32_t fontFlags_ = 0;
};

// The maker of cached handles (the movie's font manager): a handle in its cache tells it when
// it dies. Game thread.
class FontHandleManager {
public:
    virtual void RemoveFontHandle(FontHandle* handle) = 0;

protected:
    ~FontHandleManager() = default;
};

// Counted across threads; made and cached on the game thread.
class FontHandle : public RefCountBase<FontHandle, kStatMemoryGeneral> {
public:
    // The name is stored only when it differs, ignoring ASCII case, from the font's own name.
    FontHandle(FontHandleManager* manager, Font* font, const char* name = nullptr, uint32_t flags = 0);
    FontHandle(const FontHandle& other);
    // A handle still known to its manager leaves the manager's cache first.
    ~FontHandle() override;
    FontHandle& operator=(const FontHandle&) = delete;

    // The requested name when one is stored, else the font's own name ("" without either).
    const char* GetName() const;
    const String& GetRequestedName() const { return name_; }
    Font* GetFont() const { return font_.Get(); }
    uint32_t GetFlags() const { return flags_; }
    // Handle flags OR font flags.
    uint32_t GetCombinedFlags() const { return flags_ | (font_ ? font_->GetFontFlags() : 0); }

    FontHandleManager* GetManager() const { return manager_; }
    // The manager sets this to null when it drops the handle from its cache.
    void SetManager(FontHandleManager* manager) { manager_ = manager; }

protected:
    // Leaves the manager's cache (once) while the font and name still give the handle's hash.
    void LeaveManager();

    FontHandleManager* manager_;
    uint32_t flags_;
    String name_;
    Ptr<Font> font_;
};

} // namespace RIr
} // namespace Rediduduv
