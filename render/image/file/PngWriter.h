// PngWriter: writes 8-bit RGB or RGBA image data as a PNG file (screenshots).
#pragma once

#include <cstdint>

#include "render/image/file/ImageFileHandler.h"

namespace Rediduduv {
namespace Render {

// Stateless; any thread, each write with its own libpng state.
class PngWriter : public ImageFileWriter {
public:
    static const PngWriter* GetInstance();

    uint32_t GetFormat() const override { return ImageFile_Png; }
    // Formats RGBA8 and BGRA8 give RGBA files, RGB8 and BGR8 RGB files; others are refused.
    bool Write(File* file, const ImageData& data, const void* arg) const override;
};

} // namespace Render
} // namespace Rediduduv
