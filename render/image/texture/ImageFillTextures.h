// ImageFillTextures: the textures of bitmap fills for the fill manager. A render image that
// holds a texture gives it; otherwise the texture is made here (an image source first becomes a
// render image) and kept with the image until the HAL clears it at the frame's end.
#pragma once

#include "kernel/container/HashTable.h"
#include "kernel/ref/Ptr.h"
#include "render/image/Image.h"
#include "render/image/texture/Texture.h"
#include "render/primitives/PrimitiveFillManager.h"

namespace Rediduduv {
namespace Render {

// Render thread only, like the fill manager it serves.
class ImageFillTextures : public ImageTextureSource {
public:
    explicit ImageFillTextures(Heap* heap) : heap_(heap) {}
    ~ImageFillTextures() override = default;

    // The texture of image for manager, or null when none can be made.
    Texture* GetImageTexture(Image* image, TextureManager* manager) override;
    size_t GetMadeCount() const { return made_.GetSize(); }
    // Forgets every made image and texture (and lets their images go).
    void Clear() { made_.Clear(); }

private:
    struct Made {
        Ptr<Image> image;     // the key: kept so that its address is not reused
        Ptr<Image> rendered;  // the render image made of a source, else null
        Ptr<Texture> texture; // null when none could be made
    };

    Heap* heap_;
    HashTable<Image*, Made> made_;
};

} // namespace Render
} // namespace Rediduduv
