// ImageSource: the shared decode-only test and making a render image from a source (a texture
// at once on the render thread, else a decoded memory image).
#include "render/image/source/ImageSource.h"

#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"
#include "render/image/texture/TextureImage.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

namespace {
// Turns an image source into a render image, either as a texture that is handed the source for its
// pixels, or as a memory image filled at once through Decode. The texture way needs a manager that
// supports the format and a thread that may create textures. The compatibility test weighs usage
// against the manager's capability bits in the same way, but also looks at the manager's observer.
constexpr uint32_t kImageSourceCpuMapUsage = 0xC0;
constexpr uint32_t kImageSourceGenerateMips = 0x002;
constexpr uint32_t kImageSourceTextureOnly = 0x100;
} // namespace

bool ImageSource::IsDecodeOnlyImageCompatible(const ImageSource* source, const ImageCreateArgs& args) {
    if (args.textureManager && source) {
        uint32_t caps = args.textureManager->GetTextureFormatSupport(source->GetFormat());
        // Asks whether a CPU mapping bit is wanted that the format lacks. With usage 0x40 and caps
        // 0x190, 0x40 remains and the plain test below decides; with usage 0x80 nothing remains,
        // so without an observer the decoded image is refused.
        if (((args.usage & ~caps) & kImageSourceCpuMapUsage) == 0 && (caps & kImageSourceTextureOnly) &&
            !args.textureManager->GetObserver())
            return false;
    }
    return (args.usage & kImageSourceCpuMapUsage) == 0;
}

Image* CreateImageFromSource(ImageSource* source, const ImageCreateArgs& args) {
    if (!source)
        return nullptr;
    uint32_t sourceFormat = source->GetFormat();
    uint32_t format = args.format ? args.format : sourceFormat;
    ImageUpdateQueue* queue = args.updateQueue ? args.updateQueue : args.textureManager;
    uint32_t usage = args.usage;
    uint32_t levels = source->GetMipmapCount();
    // A source with several levels brings its own, so none are to be generated.
    if (levels > 1)
        usage &= ~kImageSourceGenerateMips;
    if (TextureManager* manager = args.textureManager) {
        uint32_t caps = manager->GetTextureFormatSupport(format);
        if (((usage & ~caps) & kImageSourceCpuMapUsage) == 0 && (caps & kImageSourceTextureOnly)) {
            // Stays set when this thread may not create textures, so the memory image below is
            // made with it too.
            usage |= kImageSourceTextureOnly;
            if (manager->CanCreateTextureCurrentThread()) {
                ImageSize size = source->GetSize();
                Texture* texture = manager->CreateTexture(format, levels, size, usage, source);
                // A failed texture ends the call with null; there is no fallback to a memory
                // image.
                if (!texture)
                    return nullptr;
                TextureImage* image = args.heap ? new (args.heap)
                                                      TextureImage(format, size, usage, texture, queue)
                                                : new TextureImage(format, size, usage, texture, queue);
                texture->Release();
                return image;
            }
        }
    }
    RawImage* image = RawImage::Create(format, levels, source->GetSize(), usage, args.heap, queue);
    if (!image)
        return nullptr;
    ScanlineConverter converter = GetScanlineConverter(format, sourceFormat);
    // A pair without a converter cannot be decoded correctly: refuse rather than copy garbage.
    ImageData data;
    if (!converter || !image->GetImageData(&data) || !source->Decode(&data, converter, nullptr)) {
        // Drops the new image's one reference, so a partly decoded image does not reach the
        // caller.
        image->Release();
        return nullptr;
    }
    return image;
}

} // namespace Render
} // namespace Rediduduv
