// FontResource: the loader resource (type 0x200) through which a bound movie, the font manager and
// the text engine reach a font: one per font per binding, or one per provider font shared through
// the resource library by name, style and provider.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/font/Font.h"
#include "render/resource/Resource.h"
#include "render/resource/ResourceKey.h"

namespace Rediduduv {
namespace RIr {

class FontProvider;
class ResourceBinding;
class ResourceWeakLib;

// Counted across threads. The font is replaced at most once (BindTextureGlyphs), on the binding
// thread before the resource is published.
class FontResource : public Resource {
public:
    FontResource(Font* font, ResourceBinding* binding) : font_(font), binding_(binding) {}
    FontResource(Font* font, const ResourceKey& key) : font_(font), key_(key) {}
    ~FontResource() override = default;

    ResourceKey GetResourceKey() const override { return key_; }
    uint32_t GetResourceTypeCode() const override { return kResourceTypeFont; }

    Font* GetFont() const { return font_.Get(); }
    ResourceBinding* GetBinding() const { return binding_; }
    // A font with texture glyphs is wrapped in a BoundTextureFont whose images are resolved
    // through the binding; other fonts stay as they are.
    void BindTextureGlyphs();

    static bool IsFontResource(const Resource* resource) {
        return resource && (resource->GetResourceTypeCode() & kResourceTypeKindMask) == kResourceTypeFont;
    }

private:
    Ptr<Font> font_;
    ResourceBinding* binding_ = nullptr; // not counted; null for provider fonts
    ResourceKey key_;
};

// A provider font's resource (one reference for the caller), found in or added to the library
// by (name, style & 3, provider); null when the provider makes no font or the wait failed.
FontResource* CreateProviderFontResource(const char* name, uint32_t styleFlags, FontProvider* provider,
                                         ResourceWeakLib* library);

} // namespace RIr
} // namespace Rediduduv
