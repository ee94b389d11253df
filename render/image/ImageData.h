// ImageData: the description of an image's mapped pixels: format, levels and the planes (width,
// height, pitch, size, data) of each, with an optional palette. One plane is kept inline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/Ptr.h"
#include "kernel/RefCount.h"
#include "kernel/Stat.h"
#include "render/math/Color.h"

namespace Rediduduv {
namespace Render {

// One plane of mapped pixels; data is borrowed from whoever mapped it.
struct ImagePlane {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t pitch = 0;
    uint64_t dataSize = 0;
    uint8_t* data = nullptr;
};

// The colours of an indexed image; shared between the records that describe it.
class ImagePalette : public RefCountBase<ImagePalette, kStatImage> {
public:
    static constexpr uint32_t kMaxColours = 256;
    uint32_t colourCount = 0;
    Color colours[kMaxColours];
};

// Owned by one thread at a time (the one that maps the image). Not copyable: the plane array
// may point into the record itself.
class ImageData {
public:
    // Set in flags when the plane array was allocated apart from the record.
    static constexpr uint8_t kFlagSeparatePlanes = 0x02;
    // The low bits of the format code that hold the format.
    static constexpr int32_t kFormatMask = 0xFFF;

    ImageData() = default;
    ~ImageData() { FreePlanes(); }
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    int32_t GetFormat() const { return format & kFormatMask; }
    uint32_t GetPlaneCount() const { return planeCount; }
    // Null past the last plane.
    ImagePlane* GetPlane(uint32_t index) { return index < planeCount ? &planes[index] : nullptr; }
    const ImagePlane* GetPlane(uint32_t index) const { return index < planeCount ? &planes[index] : nullptr; }

    // Gives the record count zeroed planes (1 uses the inline plane); false, leaving the record
    // as it was, when count is 0 or the array cannot be allocated.
    bool SetPlaneCount(uint32_t count);
    // Back to the state right after construction, freeing a separate plane array.
    void Clear();

    int32_t format = 0;
    uint32_t use = 0;
    uint8_t flags = 0;
    uint8_t levelCount = 0;
    uint16_t planeCount = 1;
    ImagePlane* planes = &plane;
    Ptr<ImagePalette> palette;
    ImagePlane plane;

private:
    void FreePlanes();
};

} // namespace Render
} // namespace Rediduduv
