// FontHandle: the counted answer to a font request by name and style: the font, the name it was
// asked for and the style bits the maker added; also the interface of the maker whose cache
// holds handles.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "render/font/Font.h"
#include "render/resource/Resource.h"

namespace Rediduduv {
namespace RIr {

class FontHandle;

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

    // Size factor and baseline offset from the font map (1.0 and 0.0 without one).
    float GetScale() const { return scale_; }
    float GetOffset() const { return offset_; }
    void SetScaleOffset(float scale, float offset) {
        scale_ = scale;
        offset_ = offset;
    }
    // The movie definition that defined the font (registered fonts, the font library), or null.
    Resource* GetOwner() const { return owner_.Get(); }
    void SetOwner(Resource* owner) { owner_ = owner; }
    void SetFlags(uint32_t flags) { flags_ = flags; }

    FontHandleManager* GetManager() const { return manager_; }
    // The manager sets this to null when it drops the handle from its cache.
    void SetManager(FontHandleManager* manager) { manager_ = manager; }

protected:
    // Leaves the manager's cache (once) while the font and name still give the handle's hash.
    void LeaveManager();

    FontHandleManager* manager_;
    uint32_t flags_;
    String name_;
    float scale_ = 1.0f;
    float offset_ = 0.0f;
    Ptr<Font> font_;
    ResourcePtr<Resource> owner_;
};

} // namespace RIr
} // namespace Rediduduv
