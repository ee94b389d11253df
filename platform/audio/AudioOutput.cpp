// Output of the mix through SDL2's audio device or a real-time null thread.
#include "platform/audio/AudioOutput.h"

#include "platform/audio/AudioDeviceMessages.h"
#include "platform/audio/AudioMixer.h"

#include <SDL.h>
#include <chrono>

namespace Rediduduv::Platform {

// Pulls blocks from the mixer on SDL's callback thread or, when no device opens, on a timed thread
// that discards them. start falls back within the same call, so it returns true either way, and
// only the fallback fills failure_. Teardown closes the device before its subsystem, and clears
// running_ before the join, which would otherwise never return.
AudioOutput::~AudioOutput() {
    if (device_)
        SDL_CloseAudioDevice(device_);
    if (sdlStarted_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

bool AudioOutput::start() {
    AudioDeviceMessages messages;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        sdlStarted_ = true;
        SDL_AudioSpec want{};
        want.freq = AudioMixer::kOutputRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = AudioMixer::kMaxBlock;
        want.callback = &AudioOutput::deviceCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // With no changes allowed, SDL converts to the wanted format itself, so the callback gets
        // float stereo whatever the hardware uses.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_) {
            SDL_PauseAudioDevice(device_, 0);
            return true;
        }
    }
    failure_ = SDL_GetError();
    if (failure_.empty())
        failure_ = "SDL opened none";
    if (!messages.first().empty())
        failure_ += "; " + messages.first();
    running_ = true;
    thread_ = std::thread([this] { nullThread(); });
    return true;
}

void AudioOutput::deviceCallback(void* self, uint8_t* stream, int length) {
    auto* out = static_cast<AudioOutput*>(self);
    // A stereo float frame takes 8 bytes, so 2048 bytes ask for 256 frames.
    out->mixer_.render(uint32_t(length) / (2 * sizeof(float)), reinterpret_cast<float*>(stream));
}

void AudioOutput::nullThread() {
    float block[AudioMixer::kMaxBlock * 2];
    const auto begin = std::chrono::steady_clock::now();
    uint64_t frames = 0;
    while (running_) {
        mixer_.render(AudioMixer::kMaxBlock, block);
        frames += AudioMixer::kMaxBlock;
        // Deadlines count from begin, so late wakes and rounding do not add up: 256 frames fall
        // due at 5333 us, 768 at 16000 us.
        std::this_thread::sleep_until(begin +
                                      std::chrono::microseconds(frames * 1000000 / AudioMixer::kOutputRate));
    }
}

} // namespace Rediduduv::Platform
