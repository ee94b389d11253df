// Shared pieces of the sound renderer tests: a renderer on an offline mixer, records made from
// samples computed here, RMS over windows of a rendered buffer, an MP3 encoder (LAME) and a PCM
// source that serves bytes it is given.
#pragma once

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "media/sound/MixerSoundRenderer.h"
#include "platform/audio/AudioMixer.h"
#include "rir/sound/PCMSource.h"
#include "rir/load/tags/sound/SoundData.h"

namespace Rediduduv {
namespace Test {

constexpr double kPi = 3.14159265358979323846;

// A renderer over its own mixer, rendered offline.
struct SoundRig {
    explicit SoundRig(bool useThread = false) {
        renderer = Media::MixerSoundRenderer::Create();
        renderer->Initialize(&mixer, true, useThread);
    }
    ~SoundRig() {
        renderer->Finalize();
        renderer->Release();
    }
    // Interleaved stereo floats.
    std::vector<float> Render(uint32_t frames) {
        std::vector<float> out(size_t(frames) * 2);
        mixer.render(frames, out.data());
        return out;
    }
    // Renders in steps of `step` frames, running the renderer's update after each.
    std::vector<float> RenderWithUpdates(uint32_t frames, uint32_t step = 960) {
        std::vector<float> all;
        while (frames) {
            const uint32_t n = std::min(frames, step);
            std::vector<float> part = Render(n);
            all.insert(all.end(), part.begin(), part.end());
            renderer->Update();
            frames -= n;
        }
        return all;
    }

    Platform::AudioMixer mixer;
    Media::MixerSoundRenderer* renderer;
};

inline std::vector<int16_t> Sine16(uint32_t frames, int rate, double freq, double amplitude,
                                   int channels = 1) {
    std::vector<int16_t> s(size_t(frames) * size_t(channels));
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i) * size_t(channels) + size_t(c)] =
                int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * kPi * freq * double(i) / rate)));
    return s;
}

// A PCM record (flags as the loaders form them) holding the given bytes.
inline Ptr<RIr::SoundData> MakeRecord(uint32_t flags, uint32_t rate, uint32_t sampleCount, const void* bytes,
                                      uint32_t size) {
    Ptr<RIr::SoundData> d = AdoptRef(new RIr::SoundData(flags, rate, sampleCount, size));
    if (size)
        std::memcpy(d->GetData(), bytes, size);
    return d;
}

inline Ptr<RIr::SoundData> MakePcm16Record(const std::vector<int16_t>& s, uint32_t rate,
                                           bool stereo = false) {
    const uint32_t channels = stereo ? 2 : 1;
    return MakeRecord(RIr::kSoundDataPlain | RIr::kSoundData16Bit |
                          (stereo ? uint32_t(RIr::kSoundDataStereo) : 0u),
                      rate, uint32_t(s.size() / channels), s.data(), uint32_t(s.size() * 2));
}

// RMS of one output channel over [from, to) frames.
inline double Rms(const std::vector<float>& out, size_t from, size_t to, int channel = 0) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(out[i * 2 + size_t(channel)]) * double(out[i * 2 + size_t(channel)]);
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// MP3 of mono 16-bit samples at rate, without a header frame that would tell the delay.
inline std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& pcm, int rate) {
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 64);
    lame_set_bWriteVbrTag(lame, 0);
    std::vector<uint8_t> mp3;
    if (lame_init_params(lame) == 0) {
        mp3.resize(pcm.size() * 2 + 7200);
        std::vector<int16_t> copy = pcm;
        const int n =
            lame_encode_buffer(lame, copy.data(), copy.data(), int(copy.size()), mp3.data(), int(mp3.size()));
        const int m = n >= 0 ? lame_encode_flush(lame, mp3.data() + n, int(mp3.size()) - n) : -1;
        mp3.resize(n >= 0 && m >= 0 ? size_t(n + m) : 0);
    }
    lame_close(lame);
    return mp3;
}

// Serves the bytes it holds, at most `available` of them so far; counts reads and seeks.
class BytesSource : public RIr::PCMSource {
public:
    uint32_t Read(uint8_t* buffer, uint32_t byteCount) override {
        std::lock_guard<std::mutex> hold(mutex);
        ++reads;
        lastAsked = byteCount;
        const size_t limit = std::min(available, bytes.size());
        size_t n = cursor < limit ? std::min<size_t>(byteCount, limit - cursor) : 0;
        if (maxPerRead)
            n = std::min<size_t>(n, maxPerRead);
        if (n)
            std::memcpy(buffer, bytes.data() + cursor, n);
        cursor += n;
        return uint32_t(n);
    }
    bool Seek(float seconds) override {
        std::lock_guard<std::mutex> hold(mutex);
        ++seeks;
        if (!canSeek)
            return false;
        cursor = size_t(double(seconds) * bytesPerSecond);
        return true;
    }

    std::mutex mutex;
    std::vector<uint8_t> bytes;
    size_t available = SIZE_MAX;
    size_t cursor = 0;
    size_t maxPerRead = 0; // 0: no limit
    double bytesPerSecond = 0;
    bool canSeek = false;
    int reads = 0;
    int seeks = 0;
    uint32_t lastAsked = 0;
};

// A stereo float sine source of `seconds` at rate.
inline Ptr<BytesSource> FloatSineSource(int rate, double seconds, double freq = 1000.0,
                                        double amplitude = 0.5) {
    Ptr<BytesSource> s = AdoptRef(new BytesSource);
    const size_t frames = size_t(double(rate) * seconds);
    std::vector<float> f(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        f[i * 2] = f[i * 2 + 1] = float(amplitude * std::sin(2 * kPi * freq * double(i) / rate));
    s->bytes.resize(f.size() * 4);
    std::memcpy(s->bytes.data(), f.data(), s->bytes.size());
    s->bytesPerSecond = double(rate) * 8;
    return s;
}

} // namespace Test
} // namespace Rediduduv
