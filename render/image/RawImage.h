// RawImage: a render image whose pixels live in memory (one block per plane holding its whole
// mip chain), turned into a texture on demand.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "render/image/ImageBase.h"
#include "render/image/ImageData.h"
#include "render/image/ScanlineConverter.h"

namespace Rediduduv {

class Heap;

namespace Render {

// Made on the advance thread, then read on the render thread; the pixels are written only
// before the image is handed out. The reference count is atomic.
class RawImage : public ImageBase {
public:
    RD_HEAP_NEW_DELETE(kStatImage)

    static constexpr int32_t kImageType = 2;
    static constexpr uint32_t kUsageGenerateMips = 0x002;

    // A new image with uninitialised pixels (reference count 1), or null when the format has
    // no size, the size cannot be addressed (logged), a block cannot be allocated, or mips are
    // to be generated for an image of several levels. heap null: the global heap.
    static RawImage* Create(uint32_t format, uint32_t levels, ImageSize size, uint32_t usage, Heap* heap,
                            ImageUpdateQueue* queue);
    static RawImage* Create(uint32_t format, ImageSize size, uint32_t usage, Heap* heap,
                            ImageUpdateQueue* queue) {
        return Create(format, 1, size, usage, heap, queue);
    }

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    int32_t GetImageType() const override { return kImageType; }
    ImageSize GetSize() const override;

    uint32_t GetFormat() const override { return uint32_t(data_.format); }
    uint32_t GetUse() const override { return data_.use; }
    uint32_t GetMipmapCount() const override { return data_.levelCount; }
    // The record describing the pixels; writable until the image is shared.
    ImageData& GetImageData() { return data_; }
    const ImageData& GetImageData() const { return data_; }
    // A copy of the record (shared pixels, own plane array, palette reference); true.
    bool GetImageData(ImageData* out) const { return out->CopyFrom(data_); }
    // Copies every level of every plane both records hold into destination through converter
    // (formats of 4096 and more as raw bytes); true.
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const override;
    bool Map(ImageData* out, uint32_t firstLevel, uint32_t levelCount) override;
    bool Unmap() override;
    using ImageBase::GetTexture;
    // The texture of manager, made from the pixels when there is none for it yet.
    Texture* GetTexture(TextureManager* manager) override;
    // Frees the pixel blocks, keeping the sizes (once a texture holds the pixels).
    void ReleasePixelData();

private:
    explicit RawImage(ImageUpdateQueue* queue) : ImageBase(queue) {}
    ~RawImage() override { ReleasePixelData(); }

    std::atomic<int32_t> refCount_{1};
    ImageData data_;
};

} // namespace Render
} // namespace Rediduduv
