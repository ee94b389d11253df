// AsyncSoundLoader: the installed loader.
#include "rir/sound/AsyncSoundLoader.h"

#include <atomic>

namespace Rediduduv {
namespace RIr {
namespace {
std::atomic<AsyncSoundLoader*> gLoader{nullptr};
} // namespace

AsyncSoundLoader* AsyncSoundLoader::GetInstance() {
    return gLoader.load();
}

void AsyncSoundLoader::SetInstance(AsyncSoundLoader* loader) {
    gLoader.store(loader);
}

} // namespace RIr
} // namespace Rediduduv
