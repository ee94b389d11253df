// TextureGlyphData: record copies with counted images and the texture image table.
#include "render/font/TextureGlyphData.h"

namespace Rediduduv {
namespace RIr {

// The AddRef comes first because image may be the one already held: releasing it first could drop
// the last reference and leave a dead pointer to store.
void TextureGlyph::SetImage(Render::Image* image) {
    if (image)
        image->AddRef();
    Render::Image* old = image_;
    image_ = image;
    if (old)
        old->Release();
}

TextureGlyph& TextureGlyph::operator=(const TextureGlyph& other) {
    // Assigning a record to itself is harmless, since the count goes up and then down on the same
    // image. The copy constructor also comes through here, with image_ already null from its
    // initializer.
    SetImage(other.image_);
    uvBounds = other.uvBounds;
    uvOrigin[0] = other.uvOrigin[0];
    uvOrigin[1] = other.uvOrigin[1];
    pendingImageId = other.pendingImageId;
    return *this;
}

TextureGlyphData::TextureGlyphData(const TextureGlyphData& other)
    : RefCountBaseNTS(), nominalSize(other.nominalSize), padPixels(other.padPixels),
      textureWidth(other.textureWidth), textureHeight(other.textureHeight), glyphs_(other.glyphs_),
      images_(other.images_) {}

bool TextureGlyphData::SetTextureGlyph(uint32_t glyph, const TextureGlyph& record) {
    // The cast widens before the addition, so where size_t is 64 bits index 0xFFFFFFFF does not
    // wrap to size 0.
    if (glyph >= glyphs_.GetSize() && !glyphs_.Resize(size_t(glyph) + 1))
        return false;
    glyphs_[glyph] = record;
    return true;
}

const TextureGlyph& TextureGlyphData::GetTextureGlyph(uint32_t i) const {
    static const TextureGlyph kEmpty;
    return i < glyphs_.GetSize() ? glyphs_[i] : kEmpty;
}

bool TextureGlyphData::AddTextureImage(uint32_t textureId, const ResourceHandle& handle) {
    return images_.Set(textureId, handle);
}

} // namespace RIr
} // namespace Rediduduv
