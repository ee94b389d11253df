// Keeps the sound library's own messages (ALSA's "cannot find card" family, which it writes to
// the standard error) while an audio device is looked for, so they can become one log line.
// One catcher at a time; the thread that opens the device owns it.
#pragma once

#include <cstddef>
#include <string>

namespace Rediduduv::Platform {

class AudioDeviceMessages {
public:
    // Routes ALSA's messages here when its library can be loaded and no other catcher is active.
    AudioDeviceMessages();
    // Gives ALSA its own handler back.
    ~AudioDeviceMessages();
    AudioDeviceMessages(const AudioDeviceMessages&) = delete;
    AudioDeviceMessages& operator=(const AudioDeviceMessages&) = delete;

    bool isCatching() const { return catching_; }
    // The first message ("function: text"), empty when none came; the number that came.
    const std::string& first() const { return first_; }
    size_t count() const { return count_; }

private:
    static void onMessage(const char* file, int line, const char* function, int error, const char* format,
                          ...) __attribute__((format(printf, 5, 6)));

    bool catching_ = false;
    std::string first_;
    size_t count_ = 0;
};

} // namespace Rediduduv::Platform
