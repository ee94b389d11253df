// The mixer's output: an SDL audio device (float32 stereo at 48,000 Hz) whose callback thread
// renders the mix, or, when no device opens, a thread that renders in real time into nothing. The
// sound library's messages while the device is looked for are kept in the failure's text.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace Rediduduv::Platform {

class AudioMixer;

class AudioOutput {
public:
    explicit AudioOutput(AudioMixer& mixer) : mixer_(mixer) {}
    ~AudioOutput();
    bool start();
    bool isDevice() const { return device_ != 0; }
    // Why no device opened ("" while one is open): SDL's error and the sound library's first
    // message.
    const std::string& failure() const { return failure_; }

private:
    static void deviceCallback(void* self, uint8_t* stream, int length);
    void nullThread();

    AudioMixer& mixer_;
    uint32_t device_ = 0;
    bool sdlStarted_ = false;
    std::string failure_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace Rediduduv::Platform
