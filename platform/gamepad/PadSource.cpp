// The process-wide pad source.
#include "platform/gamepad/PadSource.h"

#include "platform/gamepad/SdlPadSource.h"

namespace Rediduduv {
namespace Platform {

namespace {

PadSource* g_installed = nullptr;

} // namespace

PadSource& PadSource::getInstance() {
    if (g_installed)
        return *g_installed;
    static SdlPadSource sdl;
    return sdl;
}

void PadSource::setInstance(PadSource* source) {
    g_installed = source;
}

} // namespace Platform
} // namespace Rediduduv
