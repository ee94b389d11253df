// ImageSource: an image that is not yet a render image (bitmap tag data, a decoded bitmap kept
// for binding); the image creator or the source itself makes the render image from it. Also
// the parameters every image creation takes.
#pragma once

#include <cstdint>

#include "render/Image.h"

namespace Rediduduv {

class Heap;
class Log;

namespace RIr {
class State;
}

namespace Render {

// What an image is made with: kind 1 plain, 2 with exporter information; the heap that holds
// the image; the use code of the resource; the services a file load needs (may be null).
struct ImageCreateParams {
    int32_t kind = 1;
    Heap* heap = nullptr;
    int32_t use = 1;
    Log* log = nullptr;
    RIr::State* fileOpener = nullptr;
    RIr::State* imageFileHandlers = nullptr;
};

// Used by one thread at a time (the loading or the binding thread).
class ImageSource : public Image {
public:
    int32_t GetImageType() const override { return kImageTypeSource; }
    // Whether the held data can serve params as it is.
    virtual bool IsSuitable(const ImageCreateParams& params) const = 0;
    // A new render image (with a reference for the caller) or null when it cannot be made.
    virtual Image* CreateImage(const ImageCreateParams& params) = 0;
};

} // namespace Render
} // namespace Rediduduv
