// Images of bitmap tags that decode on demand from a copy of the tag's bytes: lossless tags
// (zlib data) and JPEG with a zlib alpha plane (DefineBitsJPEG3/4).
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/image/source/EncodedImage.h"
#include "rir/load/stream/ZlibSupport.h"

namespace Rediduduv {
namespace Render {

// The compressed bytes of a lossless tag; every decode inflates them afresh.
class LosslessTagImage : public EncodedImage {
public:
    LosslessTagImage(uint32_t format, ImageSize size, uint32_t use, ImageUpdateQueue* queue, File* file,
                     int64_t position, uint64_t length, RIr::ZlibSupport* zlib, int32_t kind,
                     uint32_t colourCount)
        : EncodedImage(format, size, use, queue, file, position, length), zlib_(zlib), kind_(kind),
          colourCount_(colourCount) {}
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const override;

private:
    Ptr<RIr::ZlibSupport> zlib_;
    int32_t kind_;
    uint32_t colourCount_;
};

// JPEG data followed by a zlib alpha stream; decodes to RGBA rows with the alpha repair.
class JpegAlphaTagImage : public EncodedImage {
public:
    // Copies length bytes at file's position; alphaOffset bytes of them are JPEG. Check
    // GetFormat: 0 when the bytes or the JPEG header could not be read.
    JpegAlphaTagImage(uint32_t use, ImageUpdateQueue* queue, File* file, uint64_t length,
                      uint32_t alphaOffset, RIr::ZlibSupport* zlib);
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const override;

private:
    Ptr<RIr::ZlibSupport> zlib_;
    uint32_t alphaOffset_;
};

} // namespace Render
} // namespace Rediduduv
