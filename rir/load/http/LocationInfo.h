// LocationInfo: what a load asks for (a file name) and relative to what (the directory of the
// movie that names it), with the reason it is wanted.
#pragma once

#include <cstdint>

#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

// A plain record; one thread at a time.
struct LocationInfo {
    // Why the file is wanted; other subsystems pass values of their own.
    enum Use : int32_t {
        kUseLoad = 0,      // a load asked through the loader
        kUseImport = 1,    // an imported movie
        kUseImageFile = 2, // an image file named by an extension tag
        kUseSoundFile = 7  // a sound file named by an extension tag
    };

    LocationInfo() = default;
    LocationInfo(int32_t locationUse, const String& name, const String& parent)
        : use(locationUse), fileName(name), parentPath(parent) {}

    int32_t use = kUseLoad;
    String fileName;   // the name as given
    String parentPath; // directory of the naming movie, or empty
};

} // namespace RIr
} // namespace Rediduduv
