// FontResource: binding of texture glyphs and the provider fonts shared through the library.
#include "rir/font/FontResource.h"

#include "kernel/heap/Memory.h"
#include "render/resource/ResourceLib.h"
#include "render/resource/ResourceSlot.h"
#include "rir/font/BoundTextureFont.h"
#include "rir/font/FontKeyData.h"

namespace Rediduduv {
namespace RIr {

// Swaps a resource's font for a wrapper that carries the binding, and finds or makes the resource
// of a provider font. BindTextureGlyphs leaves font_ alone when there is no font or no texture
// glyph data, and puts the wrapper in the heap this resource lives in. CreateProviderFontResource
// lets the library's bind state decide whether to wait for a resource or create one.
void FontResource::BindTextureGlyphs() {
    if (!font_ || !font_->GetTextureGlyphData())
        return;
    Heap* heap = Memory::HeapOfAddress(this);
    Font* bound = heap ? new (heap) BoundTextureFont(font_.Get(), binding_)
                       : new BoundTextureFont(font_.Get(), binding_);
    font_ = AdoptRef(bound);
}

FontResource* CreateProviderFontResource(const char* name, uint32_t styleFlags, FontProvider* provider,
                                         ResourceWeakLib* library) {
    if (!name || !provider)
        return nullptr;
    // Just the low two style bits enter the key, so flags 0x13 and 0x3 share one resource.
    ResourceKey key = FontKeyData::MakeKey(provider, name, styleFlags & 3);
    BindHandle handle;
    const int32_t state = ResourceLib::BindResourceKey(library, &handle, key);
    if (state == BindHandle::kResource || state == BindHandle::kWaitOnSlot) {
        Resource* found = handle.WaitForResource();
        if (found && !FontResource::IsFontResource(found)) {
            found->Release();
            return nullptr;
        }
        return static_cast<FontResource*>(found);
    }
    if (state != BindHandle::kResolveSlot) {
        // No library: the font is made for this caller alone.
        Ptr<Font> font = AdoptRef(provider->CreateFont(name, styleFlags & 3));
        return font ? new FontResource(font.Get(), key) : nullptr;
    }
    Ptr<Font> font = AdoptRef(provider->CreateFont(name, styleFlags & 3));
    // This caller now has to finish the slot on both paths, with CancelResolve or Resolve, or
    // others waiting for the key would not get an answer.
    ResourceSlot* slot = handle.GetResourceSlot();
    if (!font) {
        slot->CancelResolve("");
        return nullptr;
    }
    FontResource* resource = new FontResource(font.Get(), key);
    slot->Resolve(resource);
    return resource;
}

} // namespace RIr
} // namespace Rediduduv
