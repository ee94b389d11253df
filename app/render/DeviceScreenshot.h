// Screenshot helpers of the device wrapper: the file path a requested name becomes, the
// conversion of a read-back surface into 8-bit RGBA rows, and the PNG file writer.
// Any thread; no shared state.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/string/String.h"
#include "platform/gpu/GpuTypes.h"

namespace Rediduduv::Platform {

class DeviceScreenshot {
public:
    // The file for a requested name: under the working directory (a leading separator does not
    // leave it), ".png" appended unless the name ends in it (any case). False for an empty
    // name or one with a ".." component. directory gets the folder to create.
    static bool ResolvePath(const String& name, const String& workingDirectory, String* path,
                            String* directory);

    // Whether the surface format is one Convert understands.
    static bool CanConvert(Gpu::Format format);
    // Converts height rows of width texels (rowPitch bytes apart) into tightly packed 8-bit RGBA.
    // False for a format CanConvert refuses or sizes that do not fit the rows given.
    static bool Convert(Gpu::Format format, const uint8_t* rows, uint32_t rowPitch, uint32_t width,
                        uint32_t height, std::vector<uint8_t>* rgba);

    // Writes width x height RGBA rows as an 8-bit RGBA PNG. The file is created or truncated;
    // false (and no file left behind) when anything fails.
    static bool WritePng(const String& path, const uint8_t* rgba, uint32_t width, uint32_t height);
};

} // namespace Rediduduv::Platform
