// A sound of the mixer: PCM frames held or read in place, or a user sound, with lengths, sync
// points and reads.
#include "platform/audio/AudioSound.h"

#include <algorithm>
#include <cstring>

namespace Rediduduv::Platform {

namespace {
// Keeps a sound's PCM behind one byte pointer, base_, whether the bytes are floats, an owned
// buffer or the caller's memory. Lengths, sync points, locks and reads all derive from frames_ and
// bytesPerFrame_, which the constructors fix once. Reads and seeks share a single cursor per
// sound, so two readers of one sound would move each other's position.
uint32_t sampleBytes(AudioSampleFormat format) {
    return format == AudioSampleFormat::Float ? 4 : format == AudioSampleFormat::Pcm16 ? 2 : 1;
}
} // namespace

// samples_ is declared first and so initialized first; base_, size_ and frames_ read the member
// because the parameter has been moved from.
AudioSound::AudioSound(std::vector<float> samples, int channels, int rate, uint64_t rawBytes, bool userSound)
    : samples_(std::move(samples)), base_(reinterpret_cast<const uint8_t*>(samples_.data())),
      size_(uint64_t(samples_.size()) * sizeof(float)), channels_(channels), rate_(rate),
      bytesPerFrame_(uint32_t(sizeof(float)) * uint32_t(channels)),
      frames_(uint32_t(samples_.size() / size_t(channels))), rawBytes_(rawBytes), userSound_(userSound) {}

AudioSound::AudioSound(std::vector<uint8_t> owned, const uint8_t* external, size_t bytes,
                       AudioSampleFormat format, int channels, int rate, bool userSound)
    : owned_(std::move(owned)), format_(format), channels_(channels), rate_(rate),
      bytesPerFrame_(sampleBytes(format) * uint32_t(channels)), frames_(0), rawBytes_(bytes),
      userSound_(userSound) {
    // An empty owned buffer selects the external memory, which is not copied and must outlive its
    // use here.
    base_ = owned_.empty() ? external : owned_.data();
    size_ = owned_.empty() ? bytes : owned_.size();
    rawBytes_ = size_;
    // A partial frame at the end is never read.
    frames_ = bytesPerFrame_ ? uint32_t(size_ / bytesPerFrame_) : 0;
}

uint64_t AudioSound::getLength(AudioTimeUnit unit) const {
    switch (unit) {
    case AudioTimeUnit::Ms:
        // Rounds down after a 64-bit product: 100 frames at 48000 Hz give 2 ms.
        return uint64_t(frames_) * 1000 / uint64_t(rate_);
    case AudioTimeUnit::PcmFrames:
        return frames_;
    case AudioTimeUnit::PcmBytes:
        return uint64_t(frames_) * bytesPerFrame_;
    case AudioTimeUnit::RawBytes:
        return rawBytes_;
    }
    return 0;
}

void AudioSound::getDefaults(float* frequency, int* priority) const {
    if (frequency)
        *frequency = float(rate_);
    if (priority)
        *priority = 128;
}

void AudioSound::getFormat(int* bitsPerSample, int* channelCount) const {
    if (bitsPerSample)
        *bitsPerSample = int(sampleBytes(format_) * 8);
    if (channelCount)
        *channelCount = channels_;
}

// Converts the offset to a frame, rounding down: 1500 ms at 44100 Hz is frame 66150. Raw bytes are
// refused. Points stay in call order, unsorted, and the index returned is the place in that list.
bool AudioSound::addSyncPoint(uint32_t offset, AudioTimeUnit unit, const std::string& name, int* index) {
    uint64_t frame = offset;
    if (unit == AudioTimeUnit::Ms)
        frame = uint64_t(offset) * uint64_t(rate_) / 1000;
    else if (unit == AudioTimeUnit::PcmBytes)
        frame = offset / bytesPerFrame_;
    else if (unit != AudioTimeUnit::PcmFrames)
        return false;
    // The frame just past the last one is still accepted.
    if (frame > frames_)
        return false;
    syncPoints_.push_back({uint32_t(frame), name});
    if (index)
        *index = int(syncPoints_.size() - 1);
    return true;
}

bool AudioSound::lock(uint32_t offsetBytes, uint32_t lengthBytes, void** ptr1, uint32_t* len1, void** ptr2,
                      uint32_t* len2) {
    const uint64_t total = size_;
    // Any byte range: a writer may hand over partial frames, which are its own business.
    if (!userSound_ || offsetBytes >= total || lengthBytes > total)
        return false;
    // A user sound's bytes are its own (owned_ or samples_).
    auto* base = const_cast<uint8_t*>(base_);
    // The first span stops at the buffer's end and the rest wraps to its start: with 1000 bytes,
    // offset 900 and length 300 give 100 bytes, then 200. As length never exceeds the total, the
    // spans cannot overlap.
    const uint32_t first = uint32_t(std::min<uint64_t>(lengthBytes, total - offsetBytes));
    *ptr1 = base + offsetBytes;
    *len1 = first;
    *ptr2 = first < lengthBytes ? base : nullptr;
    *len2 = lengthBytes - first;
    return true;
}

bool AudioSound::readData(void* buffer, uint32_t length, uint32_t* read) {
    const uint64_t total = uint64_t(frames_) * bytesPerFrame_;
    // The inner min keeps the unsigned subtraction from wrapping if the cursor is past the end.
    const uint64_t n = std::min<uint64_t>(length, total - std::min(total, readCursor_));
    if (n)
        std::memcpy(buffer, base_ + readCursor_, size_t(n));
    readCursor_ += n;
    if (read)
        *read = uint32_t(n);
    // At the end a read returns false with a count of 0, while a short read or a zero-length
    // request succeeds.
    return n > 0 || length == 0;
}

bool AudioSound::seekData(uint32_t frame) {
    // Seeking to exactly frames_ is allowed and leaves nothing to read.
    if (frame > frames_)
        return false;
    readCursor_ = uint64_t(frame) * bytesPerFrame_;
    return true;
}

} // namespace Rediduduv::Platform
