// ImageData: plane array management for mapped image descriptions.
#include "render/image/ImageData.h"

#include <cstring>
#include <new>

#include "kernel/Log.h"
#include "kernel/Memory.h"

namespace Rediduduv {
namespace Render {

bool ImageData::SetPlaneCount(uint32_t count) {
    if (count == 0 || count > 0xFFFF) {
        Log::LogMessage(GetGlobalLog(), &kLogTypeError, "ImageData: bad plane count %u.", count);
        return false;
    }
    ImagePlane* array = &plane;
    if (count > 1) {
        array = static_cast<ImagePlane*>(Memory::Alloc(sizeof(ImagePlane) * count, kStatImage));
        if (!array)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            new (&array[i]) ImagePlane();
    }
    FreePlanes();
    plane = ImagePlane();
    planes = array;
    planeCount = uint16_t(count);
    if (count > 1)
        flags |= kFlagSeparatePlanes;
    return true;
}

void ImageData::Clear() {
    FreePlanes();
    format = 0;
    use = 0;
    flags = 0;
    levelCount = 0;
    planeCount = 1;
    planes = &plane;
    palette.Clear();
    plane = ImagePlane();
}

void ImageData::FreePlanes() {
    if ((flags & kFlagSeparatePlanes) && planes != &plane)
        Memory::Free(planes);
    flags = uint8_t(flags & ~kFlagSeparatePlanes);
    planes = &plane;
    planeCount = 1;
}

} // namespace Render
} // namespace Rediduduv
