// One place that knows every family of tag loaders, so start-up cannot miss one.
#include "rir/load/tags/AllTagLoaders.h"

#include "rir/load/tags/BitmapTagLoaders.h"
#include "rir/load/tags/DisplayListTagLoaders.h"
#include "rir/load/tags/FontTagLoaders.h"
#include "rir/load/tags/MediaTagLoaders.h"
#include "rir/load/tags/shape/ShapeLoaders.h"

namespace Rediduduv::RIr {

void InstallAllTagLoaders() {
    InstallShapeTagLoaders();
    InstallBitmapTagLoaders();
    InstallDisplayListTagLoaders();
    InstallFontTagLoaders();
    InstallMediaTagLoaders();
}

} // namespace Rediduduv::RIr
