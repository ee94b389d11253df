// A sound of the mixer: decoded PCM held as float frames (mono or stereo) at the source rate,
// or a looping user sound whose float frames the caller writes through lock/unlock.
// Sounds are shared by the channels that play them; the mixer's lock guards the sample data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Rediduduv::Platform {

// Units of positions and lengths, as the callers ask them.
enum class AudioTimeUnit { Ms = 1, PcmFrames = 2, PcmBytes = 4, RawBytes = 8 };

// A point on a sound's timeline at which a playing channel reports a sync callback.
struct AudioSyncPoint {
    uint32_t frame = 0;
    std::string name;
};

// The file callbacks a stream reads through: open gives a handle and the size, read fills a buffer.
struct AudioFileCallbacks {
    std::function<bool(const std::string& name, uint64_t* size, void** handle)> open;
    std::function<void(void* handle)> close;
    std::function<bool(void* handle, void* buffer, uint32_t size, uint32_t* read)> read;
    std::function<bool(void* handle, uint64_t position)> seek;
};

class AudioSound {
public:
    // frames interleaved with `channels` (1 or 2) floats each.
    AudioSound(std::vector<float> samples, int channels, int rate, uint64_t rawBytes, bool userSound);

    int channels() const { return channels_; }
    int rate() const { return rate_; }
    uint32_t frames() const { return frames_; }
    bool isUserSound() const { return userSound_; }
    const float* data() const { return samples_.data(); }

    // Length in the given unit; PCM bytes count float samples of the stored channels.
    uint64_t getLength(AudioTimeUnit unit) const;
    // Default frequency and priority, as the mixer plays the sound.
    void getDefaults(float* frequency, int* priority) const;
    // Sample format: bytes per sample (4, float) and channel count.
    void getFormat(int* bitsPerSample, int* channelCount) const;

    bool addSyncPoint(uint32_t offset, AudioTimeUnit unit, const std::string& name, int* index);
    const std::vector<AudioSyncPoint>& syncPoints() const { return syncPoints_; }

    // A user sound's float bytes from offset, in at most two spans (wrapping at the end). False
    // when the sound is not a user sound or the range is out of bounds.
    bool lock(uint32_t offsetBytes, uint32_t lengthBytes, void** ptr1, uint32_t* len1, void** ptr2,
              uint32_t* len2);
    void unlock() {}

    // Reads the decoded PCM (float bytes) from the read cursor; `read` gets what was copied.
    bool readData(void* buffer, uint32_t length, uint32_t* read);
    bool seekData(uint32_t frame);

private:
    std::vector<float> samples_;
    int channels_;
    int rate_;
    uint32_t frames_;
    uint64_t rawBytes_;
    bool userSound_;
    uint64_t readCursor_ = 0; // in bytes
    std::vector<AudioSyncPoint> syncPoints_;
};

using AudioSoundPtr = std::shared_ptr<AudioSound>;

} // namespace Rediduduv::Platform
