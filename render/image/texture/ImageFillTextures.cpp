// ImageFillTextures: render images made once per image source, and textures made once per image.
#include "render/image/texture/ImageFillTextures.h"

#include "kernel/log/Log.h"
#include "render/image/ImageBase.h"
#include "render/image/source/ImageSource.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

Texture* ImageFillTextures::GetImageTexture(Image* image, TextureManager* manager) {
    if (!image || !manager)
        return nullptr;
    ImageBase* render = image->GetRenderImage();
    if (render) {
        // Images that make their own textures (memory images) keep them.
        if (Texture* own = render->GetTexture(manager))
            return own;
    }
    if (Made* found = made_.Get(image)) {
        Texture* texture = found->texture.Get();
        if (!texture ||
            (texture->GetManager() == manager && texture->GetState() != Texture::kStateLostForGood))
            return texture;
        made_.Remove(image); // made for another manager, or lost: make it again
    }
    Made entry;
    entry.image = image;
    if (!render) {
        ImageSource* source = image->GetImageSource();
        if (source) {
            ImageCreateParams params;
            params.heap = heap_;
            params.textureManager = manager;
            entry.rendered = AdoptRef(source->CreateImage(params));
        }
        render = entry.rendered ? entry.rendered->GetRenderImage() : nullptr;
    }
    if (render) {
        if (Texture* own = render->GetTexture(manager)) {
            own->AddRef();
            entry.texture = AdoptRef(own);
        } else {
            // The texture pulls the image's pixels (decoding them) while it is initialised.
            entry.texture = AdoptRef(manager->CreateTexture(render->GetFormat(), render->GetMipmapCount(),
                                                            render->GetSize(), 0, render));
        }
    }
    Texture* texture = entry.texture.Get();
    if (!texture) {
        const ImageRect rect = image->GetRect();
        Log::LogError(GetGlobalLog(),
                      "ImageFillTextures: no texture can be made for the %ux%u image of a bitmap fill",
                      rect.x2 - rect.x1, rect.y2 - rect.y1);
    }
    made_.Set(image, std::move(entry)); // a failure is remembered too: it is not tried every frame
    return texture;
}

} // namespace Render
} // namespace Rediduduv
