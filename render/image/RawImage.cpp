// RawImage: creation of memory images, row-by-row decode out of them, pixel release.
#include "render/image/RawImage.h"

#include "render/image/ImageFormat.h"

namespace Rediduduv {
namespace Render {

RawImage* RawImage::Create(uint32_t format, ImageSize size, uint32_t usage, Heap* heap,
                           ImageUpdateQueue* queue) {
    uint64_t pitch = ImageFormat::GetPitch(format, size.width);
    // Only single-plane formats with a known row size are kept in memory here.
    if (ImageFormat::GetPlaneCount(format) != 1 || pitch == 0 || size.height == 0)
        return nullptr;
    uint64_t bytes = pitch * size.height;
    if (bytes > 0x7FFFFFFFu)
        return nullptr;
    RawImage* image = heap ? new (heap) RawImage(queue) : new RawImage(queue);
    if (!image)
        return nullptr;
    image->data_.format = int32_t(format);
    image->data_.use = usage & 0xFFFF;
    image->data_.levelCount = 1;
    void* block = heap ? Memory::AllocInHeap(heap, size_t(bytes), kStatImage)
                       : Memory::Alloc(size_t(bytes), kStatImage);
    if (!block) {
        image->Release();
        return nullptr;
    }
    ImagePlane& plane = image->data_.plane;
    plane.width = size.width;
    plane.height = size.height;
    plane.pitch = pitch;
    plane.dataSize = bytes;
    plane.data = static_cast<uint8_t*>(block);
    return image;
}

void RawImage::Release() {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

ImageSize RawImage::GetSize() const {
    return ImageSize{data_.plane.width, data_.plane.height};
}

bool RawImage::Decode(ImageData* destination, ScanlineConverter converter, void* arg) const {
    const ImagePlane* source = data_.GetPlane(0);
    ImagePlane* target = destination ? destination->GetPlane(0) : nullptr;
    if (!source || !target || !source->data || !target->data || !converter)
        return false;
    uint32_t rows = source->height < target->height ? source->height : target->height;
    uint64_t rowBytes = uint64_t(source->width) * ImageFormat::GetBitsPerPixel(GetFormat()) / 8;
    const uint8_t* from = source->data;
    uint8_t* to = target->data;
    for (uint32_t i = 0; i < rows; ++i, from += source->pitch, to += target->pitch)
        converter(to, from, rowBytes, data_.palette.Get(), arg);
    return true;
}

void RawImage::ReleasePixelData() {
    for (uint32_t i = 0; i < data_.GetPlaneCount(); ++i) {
        ImagePlane* plane = data_.GetPlane(i);
        if (plane->data)
            Memory::Free(plane->data);
        plane->data = nullptr;
    }
}

} // namespace Render
} // namespace Rediduduv
