// ALSA's error handler, reached through the library SDL itself loads (libasound.so.2): no ALSA
// header is needed, only the handler's C signature.
#include "platform/audio/AudioDeviceMessages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Rediduduv::Platform {

namespace {

using AlsaHandler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                             ...);
using AlsaSetHandler = int (*)(AlsaHandler handler);

std::mutex gCatcherLock; // guards gCatcher
AudioDeviceMessages* gCatcher = nullptr;

// The library's setter, or null where ALSA is not installed. The library stays loaded.
AlsaSetHandler AlsaSetter() {
    static AlsaSetHandler setter = [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<AlsaSetHandler>(dlsym(library, "snd_lib_error_set_handler"))
                       : nullptr;
    }();
    return setter;
}

} // namespace

AudioDeviceMessages::AudioDeviceMessages() {
    AlsaSetHandler setter = AlsaSetter();
    std::lock_guard hold(gCatcherLock);
    if (!setter || gCatcher)
        return;
    if (setter(&AudioDeviceMessages::onMessage) != 0)
        return;
    gCatcher = this;
    catching_ = true;
}

AudioDeviceMessages::~AudioDeviceMessages() {
    if (!catching_)
        return;
    AlsaSetter()(nullptr); // null restores ALSA's own handler
    std::lock_guard hold(gCatcherLock);
    gCatcher = nullptr;
}

void AudioDeviceMessages::onMessage(const char*, int, const char* function, int error, const char* format,
                                    ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format ? format : "", args);
    va_end(args);
    std::lock_guard hold(gCatcherLock);
    if (!gCatcher)
        return;
    if (gCatcher->count_++ > 0)
        return;
    std::string& first = gCatcher->first_;
    if (function && *function) {
        first = function;
        first += ": ";
    }
    first += text;
    if (error != 0) {
        first += ": ";
        first += std::strerror(error < 0 ? -error : error);
    }
}

} // namespace Rediduduv::Platform
