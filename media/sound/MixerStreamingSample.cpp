// MixerStreamingSample: the looping user sound, the staging copy with six-channel reordering and
// zero padding, and the start of a streaming channel.
#include "media/sound/MixerStreamingSample.h"

#include <cstring>

#include "media/sound/MixerSoundRenderer.h"
#include "media/sound/MixerStreamingChannel.h"
#include "platform/audio/AudioMixer.h"

namespace Rediduduv {
namespace Media {

using Platform::AudioSampleFormat;

// Feeds a looping mixer sound from a PCM source through a staging buffer. The constructor derives
// the ring's size from the format; a format it rejects leaves the size 0, so OpenBuffer makes no
// sound and Start answers null. Start sizes the staging buffer, makes the channel, gives it its
// first fill and registers it for the later ones. Fill moves one staging load into the ring and
// advances writePos_ and totalBytes_, from which the channel works out when to refill and how much
// has been played.
MixerStreamingSample::MixerStreamingSample(MixerSoundRenderer* renderer, RIr::PCMSource* source,
                                           int32_t channels, int32_t sampleRate, bool isFloat)
    : MixerSoundSample(renderer, nullptr), source_(source), channels_(channels), sampleRate_(sampleRate),
      bitsPerSample_(isFloat ? 32 : 16) {
    // The rate is divided first, so 44,100 Hz counts as 44,000 here.
    if (channels > 0 && sampleRate > 0 && channels <= 8)
        bufferSize_ = uint32_t(sampleRate / 1000) * uint32_t(bitsPerSample_ / 8) * uint32_t(channels) * 1500u;
}

MixerStreamingSample::~MixerStreamingSample() = default;

// The mixer wants the length in frames: 264,000 bytes of 16-bit stereo are 66,000. A non-zero
// bufferSize_ implies at least one channel, so the division is sound.
void MixerStreamingSample::OpenBuffer() {
    MixerSoundRenderer* r = GetMixerRenderer();
    if (!r || !r->GetMixer() || bufferSize_ == 0)
        return;
    const uint32_t frameBytes = uint32_t(bitsPerSample_ / 8) * uint32_t(channels_);
    sound_ = r->GetMixer()->createUserSound(channels_, sampleRate_, bufferSize_ / frameBytes,
                                            bitsPerSample_ == 32 ? AudioSampleFormat::Float
                                                                 : AudioSampleFormat::Pcm16);
}

RIr::SoundChannel* MixerStreamingSample::Start(bool paused) {
    MixerSoundRenderer* r = GetMixerRenderer();
    if (!sound_ || !r || !r->GetMixer())
        return nullptr;
    const Platform::AudioControlId id = r->GetMixer()->playSound(sound_, 0, paused);
    if (!id)
        return nullptr;
    // Room for 300 ms: 44,100 Hz gives 13,230 frames, or 52,920 bytes in 16-bit stereo. It has to
    // be set before Begin, as Fill does nothing while it is 0.
    stagingSize_ = uint32_t(sampleRate_ * 300 / 1000) * uint32_t(bitsPerSample_ / 8) * uint32_t(channels_);
    staging_.assign(stagingSize_, 0);
    writePos_ = 0;
    totalBytes_ = 0;
    auto* channel = new MixerStreamingChannel(r, this, id);
    if (!channel) {
        r->GetMixer()->stop(id);
        return nullptr;
    }
    // The first fill comes before registration, so the refill pass cannot reach the channel until
    // its clock is set.
    channel->Begin();
    r->RegisterStreamingChannel(channel);
    return channel;
}

uint32_t MixerStreamingSample::Fill() {
    if (!source_ || stagingSize_ == 0)
        return 0;
    uint8_t* staging = staging_.data();
    uint32_t n = source_->Read(staging, stagingSize_);
    if (n > stagingSize_)
        n = stagingSize_;
    // Padding even an empty read means the ring plays silence, not the previous lap, if the source
    // falls behind.
    if (n < stagingSize_)
        std::memset(staging + n, 0, stagingSize_ - n);
    if (channels_ == 6) {
        // L, R, Ls, Rs, C, LFE become L, R, C, LFE, Ls, Rs: samples 2-3 and 4-5 swap places.
        const uint32_t sampleSize = uint32_t(bitsPerSample_ / 8);
        const uint32_t frameBytes = sampleSize * 6;
        // Rounded up so that a partly filled last frame is reordered too, its missing bytes being
        // zeros. With 12-byte frames, 30 bytes count as 3; the loop's second condition keeps it
        // inside the buffer.
        const uint32_t frames = (n + frameBytes - 1) / frameBytes;
        // Two samples of the wider format, 32-bit float, fit exactly.
        uint8_t tmp[8];
        for (uint32_t f = 0; f < frames && (f + 1) * frameBytes <= stagingSize_; ++f) {
            uint8_t* p = staging + f * frameBytes;
            std::memcpy(tmp, p + 2 * sampleSize, 2 * sampleSize);
            std::memcpy(p + 2 * sampleSize, p + 4 * sampleSize, 2 * sampleSize);
            std::memcpy(p + 4 * sampleSize, tmp, 2 * sampleSize);
        }
    }
    if (sound_) {
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t len1 = 0, len2 = 0;
        if (sound_->lock(writePos_, stagingSize_, &p1, &len1, &p2, &len2)) {
            // The ring may hand the range back in two pieces; the second carries on in staging
            // where the first ended.
            std::memcpy(p1, staging, len1);
            if (p2 && len2)
                std::memcpy(p2, staging + len1, len2);
            sound_->unlock();
        }
    }
    // Moves on by the source's bytes only, so the next fill overwrites the padding. One
    // subtraction is enough to wrap because a staging load is smaller than the ring: 250,000 +
    // 52,920 becomes 38,920 in a ring of 264,000.
    writePos_ += n;
    if (bufferSize_ && writePos_ >= bufferSize_)
        writePos_ -= bufferSize_;
    totalBytes_ += n;
    return n;
}

void MixerStreamingSample::FillSilence() {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t len1 = 0, len2 = 0;
    // The range starts at 0 and spans the whole buffer, so it does not cross the end and the first
    // piece is all there is to clear.
    if (sound_ && sound_->lock(0, bufferSize_, &p1, &len1, &p2, &len2)) {
        std::memset(p1, 0, len1);
        sound_->unlock();
    }
}

uint64_t MixerStreamingSample::Duration(uint64_t bytes) const {
    if (bitsPerSample_ <= 0 || channels_ <= 0 || sampleRate_ <= 0)
        return 0;
    // Bytes become frames, then microseconds: 52,920 bytes of 16-bit stereo are 13,230 frames, or
    // 300,000 at 44,100 Hz. Multiplying before dividing by the rate keeps the fraction of a
    // second.
    return bytes * 8 / uint64_t(bitsPerSample_) / uint64_t(channels_) * 1000000 / uint64_t(sampleRate_);
}

} // namespace Media
} // namespace Rediduduv
