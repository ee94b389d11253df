// ImageFileInfo: the description of an image kept in a file of its own (extension tags 1009,
// 1003, 1002): the file record plus declared size, use and export name. Binding makes the image.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "render/resource/ResourceFileInfo.h"

namespace Rediduduv {
namespace RIr {

// Filled on the loading thread, read by binding threads afterwards (never changed then).
class ImageFileInfo : public ResourceFileInfo {
public:
    // Ids with 0x60000 in bits 16 to 27 name font textures.
    static int32_t UseOfId(uint32_t id) { return (id & 0xFFF0000u) == 0x60000u ? 3 : 1; }

    ImageFileInfo() = default;
    ~ImageFileInfo() override = default;

    // A copy without the export name.
    Ptr<ImageFileInfo> Clone() const {
        Ptr<ImageFileInfo> copy = AdoptRef(new ImageFileInfo);
        if (!copy)
            return copy;
        copy->formatCode = formatCode;
        copy->fileName = fileName;
        copy->hasExporterInfo = hasExporterInfo;
        copy->exporterImageFormat = exporterImageFormat;
        copy->width = width;
        copy->height = height;
        copy->use = use;
        return copy;
    }

    // The movie's exporter information is not kept past the load: its image format is.
    bool hasExporterInfo = false;
    int32_t exporterImageFormat = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t use = 1;
    String exportName;
};

} // namespace RIr
} // namespace Rediduduv
