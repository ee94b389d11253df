// TextureImage: an image whose pixels exist only in its texture (made at once from an image
// source on the render thread).
#pragma once

#include <atomic>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "render/image/ImageBase.h"
#include "render/image/texture/Texture.h"

namespace Rediduduv {
namespace Render {

class TextureImage : public ImageBase {
public:
    RD_HEAP_NEW_DELETE(kStatImage)
    static constexpr int32_t kImageType = 4;

    // texture receives a reference.
    TextureImage(uint32_t format, ImageSize size, uint32_t use, Texture* texture, ImageUpdateQueue* queue)
        : ImageBase(queue), format_(format), size_(size), use_(use) {
        SetTexture(texture);
    }

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t GetImageType() const override { return kImageType; }
    ImageSize GetSize() const override { return size_; }
    uint32_t GetFormat() const override { return format_; }
    uint32_t GetUse() const override { return use_; }
    uint32_t GetMipmapCount() const override {
        Texture* texture = GetTexture();
        if (!texture || (texture->GetUse() & 0x002))
            return 1;
        return texture->GetMipLevels();
    }
    bool Map(ImageData* out, uint32_t firstLevel, uint32_t levelCount) override {
        Texture* texture = GetTexture();
        return texture && texture->Map(out, firstLevel, levelCount);
    }
    bool Unmap() override {
        Texture* texture = GetTexture();
        return texture && texture->Unmap();
    }
    // Any loss detaches: the pixels cannot be refilled from anywhere.
    void TextureLost(uint32_t, void* = nullptr, void* = nullptr) override { DetachTexture(); }

private:
    ~TextureImage() override = default;

    std::atomic<int32_t> refCount_{1};
    uint32_t format_;
    ImageSize size_;
    uint32_t use_;
};

} // namespace Render
} // namespace Rediduduv
