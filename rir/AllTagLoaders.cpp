// One place that knows every family of tag loaders, so start-up cannot miss one.
#include "rir/AllTagLoaders.h"

#include "rir/BitmapTagLoaders.h"
#include "rir/DisplayListTagLoaders.h"
#include "rir/FontTagLoaders.h"
#include "rir/MediaTagLoaders.h"
#include "rir/ShapeLoaders.h"

namespace Rediduduv::RIr {

void InstallAllTagLoaders() {
    InstallShapeTagLoaders();
    InstallBitmapTagLoaders();
    InstallDisplayListTagLoaders();
    InstallFontTagLoaders();
    InstallMediaTagLoaders();
}

} // namespace Rediduduv::RIr
