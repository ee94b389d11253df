// TextureGlyph and TextureGlyphData: the pre-rendered glyph images a font may carry, each glyph
// a rectangle of a texture image, with the texture images by id (loaded or still to be bound).
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "render/image/Image.h"
#include "render/math/Types2D.h"
#include "render/resource/ResourceHandle.h"

namespace Rediduduv {
namespace RIr {

class Resource;

// A record stored by value; the image is counted through its own operations.
class TextureGlyph {
public:
    TextureGlyph() = default;
    TextureGlyph(const TextureGlyph& other) { *this = other; }
    TextureGlyph& operator=(const TextureGlyph& other);
    ~TextureGlyph() { SetImage(nullptr); }

    Render::Image* GetImage() const { return image_; }
    // Replaces the image: the new one gains its reference before the old one is dropped.
    void SetImage(Render::Image* image);

    Render::RectF uvBounds;      // texture coordinates 0..1
    float uvOrigin[2] = {0, 0};  // the glyph origin in texture coordinates
    int32_t pendingImageId = -1; // image resource still to be attached; -1 none

private:
    Render::Image* image_ = nullptr;
};

// Single-thread count: changed only while its movie is loaded or bound.
class TextureGlyphData : public RefCountBaseNTS<TextureGlyphData, kStatMovieDefFonts> {
public:
    TextureGlyphData() = default;
    // Parameters, every record (image references added) and every texture image entry.
    TextureGlyphData(const TextureGlyphData& other);
    TextureGlyphData& operator=(const TextureGlyphData&) = delete;

    // Grows the record array to glyph + 1 when needed, then copies the record in.
    bool SetTextureGlyph(uint32_t glyph, const TextureGlyph& record);
    // The record at i; beyond the count a shared empty record.
    const TextureGlyph& GetTextureGlyph(uint32_t i) const;
    TextureGlyph* GetTextureGlyphForWrite(uint32_t i) {
        return i < glyphs_.GetSize() ? &glyphs_[i] : nullptr;
    }
    uint32_t GetTextureGlyphCount() const { return uint32_t(glyphs_.GetSize()); }

    // Inserts or replaces the texture image of an id.
    bool AddTextureImage(uint32_t textureId, const ResourceHandle& handle);
    bool AddTextureImage(uint32_t textureId, Resource* resource) {
        return AddTextureImage(textureId, ResourceHandle(resource));
    }
    const ResourceHandle* GetTextureImage(uint32_t textureId) const { return images_.Get(textureId); }
    size_t GetTextureImageCount() const { return images_.GetSize(); }

    int32_t nominalSize = 48;
    int32_t padPixels = 3;
    int32_t textureWidth = 1024;
    int32_t textureHeight = 1024;

private:
    Array<TextureGlyph> glyphs_;
    HashTable<uint32_t, ResourceHandle> images_;
};

} // namespace RIr
} // namespace Rediduduv
