// A sound of the mixer: PCM frames (float, 16-bit or unsigned 8-bit; 1, 2 or 6 channels) at the
// source rate, held by the sound, read in place from the caller's memory, or a looping user sound
// whose frames the caller writes through lock/unlock. Sounds are shared by the channels that play
// them; the mixer's lock guards the sample data.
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

// Sample formats of PCM the mixer reads: float, signed 16-bit, unsigned 8-bit (as sound files
// store 8-bit samples).
enum class AudioSampleFormat { Float, Pcm16, Pcm8 };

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
    // Float frames interleaved with `channels` (1 or 2) floats each, held by the sound.
    AudioSound(std::vector<float> samples, int channels, int rate, uint64_t rawBytes, bool userSound);
    // PCM bytes of `format` with `channels` (1, 2 or 6) samples a frame: held by the sound when
    // `owned` is given, else read in place at `external` (the caller keeps it alive until the
    // sound is released through the mixer).
    AudioSound(std::vector<uint8_t> owned, const uint8_t* external, size_t bytes, AudioSampleFormat format,
               int channels, int rate, bool userSound);

    int channels() const { return channels_; }
    int rate() const { return rate_; }
    uint32_t frames() const { return frames_; }
    bool isUserSound() const { return userSound_; }
    AudioSampleFormat format() const { return format_; }
    uint32_t bytesPerFrame() const { return bytesPerFrame_; }
    const uint8_t* bytes() const { return base_; }
    // The float frames of a float sound (null for other formats).
    const float* data() const {
        return format_ == AudioSampleFormat::Float ? reinterpret_cast<const float*>(base_) : nullptr;
    }

    // Length in the given unit; PCM bytes count the stored format's bytes.
    uint64_t getLength(AudioTimeUnit unit) const;
    // Default frequency and priority, as the mixer plays the sound.
    void getDefaults(float* frequency, int* priority) const;
    // Sample format: bits per sample and channel count.
    void getFormat(int* bitsPerSample, int* channelCount) const;

    bool addSyncPoint(uint32_t offset, AudioTimeUnit unit, const std::string& name, int* index);
    const std::vector<AudioSyncPoint>& syncPoints() const { return syncPoints_; }

    // A user sound's bytes from offset, in at most two spans (wrapping at the end). False when the
    // sound is not a user sound or the range is out of bounds.
    bool lock(uint32_t offsetBytes, uint32_t lengthBytes, void** ptr1, uint32_t* len1, void** ptr2,
              uint32_t* len2);
    void unlock() {}

    // Reads the PCM bytes from the read cursor; `read` gets what was copied.
    bool readData(void* buffer, uint32_t length, uint32_t* read);
    bool seekData(uint32_t frame);

private:
    std::vector<float> samples_;
    std::vector<uint8_t> owned_;
    const uint8_t* base_ = nullptr;
    uint64_t size_ = 0; // bytes at base_
    AudioSampleFormat format_ = AudioSampleFormat::Float;
    int channels_;
    int rate_;
    uint32_t bytesPerFrame_ = 0;
    uint32_t frames_;
    uint64_t rawBytes_;
    bool userSound_;
    uint64_t readCursor_ = 0; // in bytes
    std::vector<AudioSyncPoint> syncPoints_;
};

using AudioSoundPtr = std::shared_ptr<AudioSound>;

} // namespace Rediduduv::Platform
