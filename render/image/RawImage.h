// RawImage: a render image whose pixels live in memory (one block per plane, one mip level),
// made when an image source is decoded without a texture manager to take it directly.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/Memory.h"
#include "kernel/Stat.h"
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

    // A new image of one level with uninitialised pixels (reference count 1), or null when the
    // format has no size or a block cannot be allocated. heap null: the global heap.
    static RawImage* Create(uint32_t format, ImageSize size, uint32_t usage, Heap* heap,
                            ImageUpdateQueue* queue);

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    int32_t GetImageType() const override { return kImageType; }
    void GetMatrix(Matrix2x4* out) const override { out->SetIdentity(); }
    ImageSize GetSize() const override;

    uint32_t GetFormat() const { return uint32_t(data_.GetFormat()); }
    uint32_t GetUse() const { return data_.use; }
    uint32_t GetMipmapCount() const { return data_.levelCount; }
    // The record describing the pixels; plane 0 is writable until the image is shared.
    ImageData& GetImageData() { return data_; }
    const ImageData& GetImageData() const { return data_; }
    // Copies every row of plane 0 into destination's plane 0 through converter; true.
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const;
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
