// ImageSource: the shared decode-only test and making a memory image from a source.
#include "render/image/ImageSource.h"

#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"

namespace Rediduduv {
namespace Render {

namespace {
constexpr uint32_t kImageSourceCpuMapUsage = 0xC0;
constexpr uint32_t kImageSourceGenerateMips = 0x002;
} // namespace

bool ImageSource::IsDecodeOnlyImageCompatible(const ImageSource*, const ImageCreateArgs& args) {
    // Textures are made from sources by the device half; until it takes them directly, any
    // request without CPU mapping is served by a decoded memory image.
    return (args.usage & kImageSourceCpuMapUsage) == 0;
}

Image* CreateImageFromSource(ImageSource* source, const ImageCreateArgs& args) {
    if (!source)
        return nullptr;
    uint32_t sourceFormat = source->GetFormat();
    uint32_t format = args.format ? args.format : sourceFormat;
    uint32_t usage = args.usage;
    if (source->GetMipmapCount() > 1)
        usage &= ~kImageSourceGenerateMips;
    RawImage* image = RawImage::Create(format, source->GetSize(), usage, args.heap, args.updateQueue);
    if (!image)
        return nullptr;
    ScanlineConverter converter = GetScanlineConverter(format, sourceFormat);
    // A pair without a converter cannot be decoded correctly: refuse rather than copy garbage.
    if (!converter || !source->Decode(&image->GetImageData(), converter, nullptr)) {
        image->Release();
        return nullptr;
    }
    return image;
}

} // namespace Render
} // namespace Rediduduv
