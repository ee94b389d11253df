// ImageBase: the default rectangle, texture detach and update hand-off of render images.
#include "render/image/ImageBase.h"

#include "render/image/ImageUpdateQueue.h"
#include "render/image/Texture.h"

namespace Rediduduv {
namespace Render {

ImageBase::~ImageBase() {
    DetachTexture();
}

ImageRect ImageBase::GetRect() const {
    ImageSize size = GetSize();
    return ImageRect{0, 0, size.width, size.height};
}

void ImageBase::TextureLost(uint32_t reason, void*, void*) {
    if (reason == kTextureLostDetach)
        DetachTexture();
}

bool ImageBase::QueueUpdate(ImageUpdate* update, void* arg1, void* arg2) {
    if (!updateQueue_)
        return false;
    updateQueue_->QueueUpdate(update, arg1, arg2);
    return true;
}

bool ImageBase::QueueImageUpdate(ImageUpdate*, void* arg1, void* arg2) {
    if (!updateQueue_)
        return false;
    updateQueue_->QueueImageUpdate(this, arg1, arg2);
    return true;
}

void ImageBase::SetTexture(Texture* texture) {
    if (texture)
        texture->AddRef();
    Texture* old = texture_.exchange(texture, std::memory_order_acq_rel);
    if (!old)
        return;
    if (old != texture) // re-attaching the same texture keeps its link
        old->ImageLost();
    old->Release();
}

void ImageBase::DetachTexture() {
    // Only the caller that wins the exchange sees the texture, so it is released once.
    Texture* texture = texture_.exchange(nullptr, std::memory_order_acq_rel);
    if (!texture)
        return;
    texture->ImageLost();
    texture->Release();
}

} // namespace Render
} // namespace Rediduduv
