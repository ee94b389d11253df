// ImageSource: an image that is not yet a render image (bitmap tag data, an image file's
// decoder, a decoded bitmap kept for binding); the image creator or the source itself makes
// the render image from it. Also the arguments every image creation takes.
#pragma once

#include <cstdint>

#include "render/image/Image.h"
#include "render/image/ImageBase.h"
#include "render/image/ScanlineConverter.h"

namespace Rediduduv {

class Heap;
class Log;

namespace Render {

class ImageData;
class ImageUpdateQueue;
class TextureManager;

// What an image is made with: kind 1 plain, 2 with exporter information; the heap that holds
// the image (null: the global heap); the use code of the resource (3: font textures, made as
// alpha); and what the render image is made with: usage flags, the texture manager and update
// queue (may be null) and the format wanted (0 keeps the source's).
struct ImageCreateParams {
    int32_t kind = 1;
    Heap* heap = nullptr;
    int32_t use = 1;
    Log* log = nullptr;
    uint32_t usage = 0;
    TextureManager* textureManager = nullptr;
    ImageUpdateQueue* updateQueue = nullptr;
    uint32_t format = 0;
};
using ImageCreateArgs = ImageCreateParams;

// Used by one thread at a time (the loading or the binding thread).
class ImageSource : public Image {
public:
    int32_t GetImageType() const override { return kImageTypeSource; }
    ImageSource* GetImageSource() override { return this; }
    // Whether the held data can serve params as it is (the decode-only compatibility test).
    virtual bool IsSuitable(const ImageCreateParams& params) const = 0;
    // A new render image (with a reference for the caller) or null when it cannot be made.
    virtual Image* CreateImage(const ImageCreateParams& params) = 0;

    // What decoding gives; sources that only hand out a made image keep the defaults.
    virtual uint32_t GetFormat() const { return 0; }
    virtual ImageSize GetSize() const { return ImageSize(); }
    virtual uint32_t GetMipmapCount() const { return 1; }
    // Writes every row into destination's plane 0 through converter; false when it cannot.
    virtual bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) {
        (void)destination;
        (void)converter;
        (void)arg;
        return false;
    }

    // The shared test: with no texture manager able to take the image, a decoded image serves
    // exactly when no CPU mapping is asked for.
    static bool IsDecodeOnlyImageCompatible(const ImageSource* source, const ImageCreateArgs& args);
};

// Makes a memory image of args' format (else the source's) and decodes the source into it;
// a new image with one reference, or null.
Image* CreateImageFromSource(ImageSource* source, const ImageCreateArgs& args);

} // namespace Render
} // namespace Rediduduv
