// RawImage: creation of memory images, decode out of them, mapping, textures on demand.
#include "render/image/RawImage.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "render/image/ImageFormat.h"
#include "render/image/texture/Texture.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

namespace {
// Larger blocks cannot be addressed by the heaps or by 32-bit plane offsets of the devices.
constexpr uint64_t kRawImageMaxBlock = 0x7FFFFFFFu;
} // namespace

// Sizes of every plane are checked before anything is allocated, so an image that is too large
// fails with nothing to undo. Once the object exists, each failure goes through Release, whose
// destructor frees the planes already filled.
RawImage* RawImage::Create(uint32_t format, uint32_t levels, ImageSize size, uint32_t usage, Heap* heap,
                           ImageUpdateQueue* queue) {
    if ((usage & kUsageGenerateMips) && levels != 1)
        return nullptr;
    uint32_t planeCount = ImageFormat::GetPlaneCount(format);
    if (planeCount == 0 || levels == 0 || levels > 0xFF || size.width == 0 || size.height == 0 ||
        ImageFormat::GetPitch(format, size.width) == 0)
        return nullptr;
    // Four slots, so GetPlaneCount must not return more than 4.
    uint64_t bytes[4] = {};
    for (uint32_t i = 0; i < planeCount; ++i) {
        ImageSize planeSize = ImageFormat::GetPlaneSize(format, size, i);
        bytes[i] = ImageFormat::GetMipLevelsSize(format, planeSize, levels);
        // The limit holds for each plane's whole mip chain, not for their sum. At four bytes a
        // pixel, 32768 x 16384 takes 2^31 bytes, one more than allowed.
        if (bytes[i] > kRawImageMaxBlock) {
            Log::LogMessage(GetGlobalLog(), &kLogTypeError,
                            "RawImage: %ux%u image of format %u is too large.", size.width, size.height,
                            format);
            return nullptr;
        }
    }
    RawImage* image = heap ? new (heap) RawImage(queue) : new RawImage(queue);
    if (!image)
        return nullptr;
    if (!image->data_.Initialize(format, levels, false)) {
        image->Release();
        return nullptr;
    }
    // Only the low 16 usage bits are kept; GetTexture later builds its request from them.
    image->data_.use = usage & 0xFFFF;
    for (uint32_t i = 0; i < planeCount; ++i) {
        ImageSize planeSize = ImageFormat::GetPlaneSize(format, size, i);
        // An empty plane still gets one byte, so a null block can only mean that the allocation
        // failed. dataSize keeps the true size of 0.
        size_t count = size_t(bytes[i] ? bytes[i] : 1);
        void* block = heap ? Memory::AllocInHeap(heap, count, kStatImage) : Memory::Alloc(count, kStatImage);
        if (!block) {
            image->Release();
            return nullptr;
        }
        // The pitch is that of level 0, while dataSize covers all levels of the plane.
        ImagePlane& plane = image->data_.planes[i];
        plane.width = planeSize.width;
        plane.height = planeSize.height;
        plane.pitch = ImageFormat::GetPitch(format, planeSize.width);
        plane.dataSize = bytes[i];
        plane.data = static_cast<uint8_t*>(block);
    }
    return image;
}

// fetch_sub returns the count before the decrement, so 1 marks the last reference. The
// acquire-release order makes other threads' earlier use of the image visible before it is
// deleted.
void RawImage::Release() {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Plane 0 has full size in every format, and its size outlives ReleasePixelData.
ImageSize RawImage::GetSize() const {
    return ImageSize{data_.planes[0].width, data_.planes[0].height};
}

// Only a null destination fails. A plane without a record or pixels on either side is skipped and
// the result stays true.
bool RawImage::Decode(ImageData* destination, ScanlineConverter converter, void* arg) const {
    if (!destination)
        return false;
    uint32_t format = uint32_t(data_.format);
    // Destination levels beyond the source's count are left as they were.
    uint32_t levels = data_.levelCount < destination->levelCount ? data_.levelCount : destination->levelCount;
    uint32_t planes = ImageFormat::GetPlaneCount(format);
    // The temporary layout bit is dropped before the test: 0x100032 counts as 50 and goes through
    // the converter, while the tiled 0xA032 is copied raw.
    bool raw = (format & ~ImageFormat::kTempLayoutBit) >= 4096;
    for (uint32_t level = 0; level < levels; ++level) {
        for (uint32_t p = 0; p < planes; ++p) {
            ImagePlane s, d;
            if (!data_.GetMipLevelPlane(level, p, &s) || !destination->GetMipLevelPlane(level, p, &d) ||
                !s.data || !d.data)
                continue;
            if (raw) {
                // A raw copy ignores the converter and both pitches, so the two sides must share
                // one layout. The count is capped by the destination's size to keep the write
                // inside its plane.
                uint64_t count = ImageFormat::GetLevelSize(format, ImageSize{s.width, s.height});
                if (count > d.dataSize)
                    count = d.dataSize;
                memcpy(d.data, s.data, size_t(count));
                continue;
            }
            ImagePlane::ConvertFrom(&d, s, format, p, converter ? converter : CopyScanline,
                                    data_.palette.Get(), arg);
        }
    }
    return true;
}

// The mapped state is one flag, not a count: after two Map calls, a single Unmap clears it.
bool RawImage::Map(ImageData* out, uint32_t firstLevel, uint32_t levelCount) {
    if (!out->InitFromLevels(data_, firstLevel, levelCount))
        return false;
    data_.flags |= ImageData::kFlagMapped;
    return true;
}

bool RawImage::Unmap() {
    data_.flags &= uint8_t(~ImageData::kFlagMapped);
    return true;
}

// The tests run in a fixed order: a texture lost for good gives the placeholder and is not made
// again, a texture of the same manager is reused, and only then is a new one made.
Texture* RawImage::GetTexture(TextureManager* manager) {
    Texture* held = ImageBase::GetTexture();
    if (held && held->GetState() == Texture::kStateLostForGood)
        return manager ? manager->GetPlaceholderTexture() : nullptr;
    if (held && held->GetManager() == manager)
        return held;
    // Tested before the detach, so a call without a manager leaves the current texture attached.
    if (!manager)
        return nullptr;
    // The image moves to the new manager.
    DetachTexture();
    // One plane with pixels is enough to go on. After ReleasePixelData there is nothing to fill a
    // new texture from, so the result is null.
    bool hasPixels = false;
    for (uint32_t i = 0; i < data_.GetPlaneCount(); ++i)
        hasPixels = hasPixels || data_.planes[i].data;
    if (!hasPixels)
        return nullptr;
    // The CPU mapping bits are left out because Map serves the image's own memory, not the
    // texture.
    Texture* texture = manager->CreateTexture(uint32_t(data_.format), data_.levelCount, GetSize(),
                                              data_.use & ~TextureManager::kUsageCpuMap, this);
    AdoptTexture(texture);
    return texture;
}

// Also run by the destructor. Clearing each pointer prevents a second free and lets Decode and
// GetTexture see that the pixels are gone.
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
