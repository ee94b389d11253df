// BoundTextureFont: the copy of the texture glyphs and the resolution of their pending images.
#include "rir/font/BoundTextureFont.h"

#include "render/resource/ResourceBinding.h"
#include "rir/load/image/ImageResource.h"

namespace Rediduduv {
namespace RIr {

// Copies the wrapped font's texture glyphs and replaces pending image ids in the copy with images
// found through the binding. The constructor does all of this, and the getters afterwards only
// read the copy. A wrapped font without texture glyphs leaves no copy, so lookups answer null and
// the height is 0.
BoundTextureFont::BoundTextureFont(Font* wrapped, const ResourceBinding* binding) : wrapped_(wrapped) {
    CopyBaseFields(*wrapped);
    const TextureGlyphData* source = wrapped->GetTextureGlyphData();
    if (!source)
        return;
    textureData_ = AdoptRef(new TextureGlyphData(*source));
    if (!binding)
        return;
    for (uint32_t i = 0; i < textureData_->GetTextureGlyphCount(); ++i) {
        TextureGlyph* glyph = textureData_->GetTextureGlyphForWrite(i);
        // Nothing is pending for a glyph that has an image or the id -1.
        if (glyph->GetImage() || glyph->pendingImageId == -1)
            continue;
        ResourceBindData data;
        binding->GetResourceData(&data, uint32_t(glyph->pendingImageId));
        // The glyph keeps its pending id when the resource is not an image.
        if (!ImageResource::IsImageResource(data.resource.Get()))
            continue;
        glyph->SetImage(static_cast<ImageResource*>(data.resource.Get())->GetImage());
        glyph->pendingImageId = -1;
    }
}

BoundTextureFont::~BoundTextureFont() {
    textureData_.Clear();
    wrapped_.Clear();
}

const TextureGlyph* BoundTextureFont::GetTextureGlyph(int32_t glyph) const {
    if (!textureData_ || glyph < 0 || uint32_t(glyph) >= textureData_->GetTextureGlyphCount())
        return nullptr;
    return &textureData_->GetTextureGlyph(uint32_t(glyph));
}

float BoundTextureFont::GetTextureGlyphHeight() const {
    // The factor is 2/3: a nominal size of 48 gives 32.
    return textureData_ ? float(double(textureData_->nominalSize) * 1024.0 / 1536.0) : 0.0f;
}

} // namespace RIr
} // namespace Rediduduv
