/*
 * Carries a movie's decoded sound to the renderer. VideoSound holds the format, the sample buffers
 * and the play state; its start makes a streaming sample from a VideoPcmSource and puts the
 * resulting channel behind a VideoSoundChannel proxy. After that the renderer reads on demand:
 * Read leads to pull, which asks the engine's callback for samples, interleaves them and counts
 * the frames. The callback pointer and the frame count are atomics shared by the control calls and
 * pull. create must succeed before start, since a channel count of 0 leaves the proxy without a
 * renderer channel.
 */
#include "media/video/VideoSound.h"

#include <algorithm>

#include "rir/sound/SoundRenderer.h"

namespace Rediduduv {
namespace Media {

// ---- VideoSoundChannel ----

VideoSoundChannel::~VideoSoundChannel() = default;

void VideoSoundChannel::Stop() {
    if (channel_)
        channel_->Stop();
}

void VideoSoundChannel::Pause(bool pause) {
    if (channel_)
        channel_->Pause(pause);
}

bool VideoSoundChannel::IsPlaying() const { return channel_ ? channel_->IsPlaying() : playing_; }

void VideoSoundChannel::SetPosition(float seconds) {
    if (channel_)
        channel_->SetPosition(seconds);
}

float VideoSoundChannel::GetPosition() const { return channel_ ? channel_->GetPosition() : 0.0f; }

void VideoSoundChannel::Loop(int32_t count, float inSeconds, float outSeconds) {
    if (channel_)
        channel_->Loop(count, inSeconds, outSeconds);
}

// Remembered even with no channel attached, so that attach can give the level to the next one.
void VideoSoundChannel::SetVolume(float volume) {
    volume_ = volume;
    if (channel_)
        channel_->SetVolume(volume);
}

void VideoSoundChannel::SetPan(float pan) {
    pan_ = pan;
    if (channel_)
        channel_->SetPan(pan);
}

float VideoSoundChannel::GetVolume() const { return channel_ ? channel_->GetVolume() : volume_; }

float VideoSoundChannel::GetPan() const { return channel_ ? channel_->GetPan() : pan_; }

RIr::SoundRenderer* VideoSoundChannel::GetRenderer() const {
    return channel_ ? channel_->GetRenderer() : nullptr;
}

RIr::SoundSample* VideoSoundChannel::GetSample() const { return channel_ ? channel_->GetSample() : nullptr; }

void VideoSoundChannel::SetEnvelope(const RIr::SoundEnvelopeLevel* points, uint32_t count) {
    if (channel_)
        channel_->SetEnvelope(points, count);
}

// The old channel is stopped first, so that two never sound through one proxy. A null channel is
// accepted: the proxy then answers from its stored values.
void VideoSoundChannel::attach(RIr::SoundChannel* channel) {
    if (channel_)
        channel_->Stop();
    channel_ = channel;
    playing_ = false;
    // Pan is left to the new channel's default.
    if (channel_)
        channel_->SetVolume(volume_);
}

void VideoSoundChannel::detach() {
    if (channel_)
        channel_->Stop();
    channel_.Clear();
    playing_ = false;
}

// ---- VideoPcmSource ----

uint32_t VideoPcmSource::Read(uint8_t* buffer, uint32_t byteCount) {
    // Null once the source no longer belongs to a sound; the read then yields 0 bytes.
    VideoSound* sound = sound_.load(std::memory_order_acquire);
    return sound ? sound->pull(buffer, byteCount) : 0;
}

// ---- VideoSound ----

VideoSound::VideoSound(Heap* heap, RIr::SoundRenderer* renderer) : heap_(heap), renderer_(renderer) {}

VideoSound::~VideoSound() {
    stop();
    // The renderer may hold the source longer than this object lives, so the link back is cut
    // before the buffers are freed.
    if (source_)
        source_->detach();
    freeBuffers();
}

bool VideoSound::create(uint32_t channels, uint32_t rate) {
    // The buffer table has room for eight; a wider movie gets the engine's output error.
    if (channels == 0 || channels > kMaxChannels)
        return false;
    // A repeated create starts over; without this the old blocks would be overwritten in the table
    // and lost.
    freeBuffers();
    channelCount_ = channels;
    sampleRate_ = rate;
    state_ = kStopped;
    const size_t bytes = size_t(kBufferFrames) * sizeof(float);
    for (uint32_t i = 0; i < channels; ++i) {
        void* block = heap_ ? Memory::AllocInHeap(heap_, bytes, kStatVideo) : Memory::Alloc(bytes, kStatVideo);
        if (!block) {
            // Empty slots are skipped, so a partly filled table can be released. The zero channel
            // count then keeps start and pull from using it.
            freeBuffers();
            channelCount_ = 0;
            return false;
        }
        buffers_[i] = static_cast<float*>(block);
    }
    return true;
}

void VideoSound::freeBuffers() {
    // The test reads i before lowering it, so the body sees kMaxChannels - 1 down to 0 although i
    // is unsigned.
    for (uint32_t i = kMaxChannels; i-- > 0;) {
        if (buffers_[i]) {
            Memory::Free(buffers_[i]);
            buffers_[i] = nullptr;
        }
    }
}

void VideoSound::destroy() {
    stop();
    freeBuffers();
    channelCount_ = 0;
}

// Made on demand and dropped by stop. A pointer fetched before a stop is not the proxy the next
// start uses, and a volume set on the old one does not carry over.
VideoSoundChannel* VideoSound::getChannel() {
    if (!channel_)
        channel_ = AdoptRef(heap_ ? new (heap_) VideoSoundChannel : new VideoSoundChannel);
    return channel_.Get();
}

void VideoSound::start(const VideoPcmCallbacks* pcm) {
    state_ = kPlaying;
    // Reset before the callback is published, so frames counted by the new run are not wiped out.
    framesDelivered_.store(0, std::memory_order_release);
    pcm_.store(pcm, std::memory_order_release);
    if (!source_)
        source_ = AdoptRef(new VideoPcmSource(this));
    VideoSoundChannel* proxy = getChannel();
    if (!source_ || !proxy || !renderer_ || channelCount_ == 0)
        return;
    Ptr<RIr::SoundSample> sample =
        AdoptRef(renderer_->CreateStreamingSample(source_.Get(), int32_t(channelCount_), int32_t(sampleRate_), true));
    Ptr<RIr::SoundChannel> channel;
    if (sample)
        channel = AdoptRef(renderer_->PlaySample(sample.Get(), false));
    proxy->attach(channel.Get());
}

// The channel is stopped before the callback is withdrawn; a pull that comes later finds null and
// returns 0.
void VideoSound::stop() {
    if (channel_) {
        channel_->detach();
        channel_.Clear();
    }
    state_ = kStopped;
    framesDelivered_.store(0, std::memory_order_release);
    pcm_.store(nullptr, std::memory_order_release);
}

// Acts only on a real change, so repeated calls do nothing, and a pause before start is not
// remembered.
void VideoSound::pause(bool paused) {
    if (paused && state_ == kPlaying) {
        state_ = kPaused;
        if (channel_)
            channel_->Pause(true);
    } else if (!paused && state_ == kPaused) {
        state_ = kPlaying;
        if (channel_)
            channel_->Pause(false);
    }
}

void VideoSound::getTime(uint64_t* count, uint64_t* unit) const {
    *unit = 1000;
    const uint64_t frames = framesDelivered_.load(std::memory_order_acquire);
    // The time is in milliseconds. Once frames have flowed, the channel's position is preferred,
    // since frames already pulled may not have been heard yet. Without a channel the count is
    // converted: 24,000 frames at 48,000 Hz give 500.
    if (frames == 0) {
        *count = 0;
    } else if (channel_) {
        const float seconds = channel_->GetPosition();
        *count = seconds > 0.0f ? uint64_t(double(seconds) * 1000.0) : 0;
    } else {
        *count = sampleRate_ ? frames * 1000 / sampleRate_ : 0;
    }
}

uint32_t VideoSound::pull(uint8_t* destination, uint32_t bytes) {
    const VideoPcmCallbacks* pcm = pcm_.load(std::memory_order_acquire);
    const uint32_t channels = channelCount_;
    if (!pcm || channels == 0)
        return 0;
    // Whole frames only: 4100 bytes for two channels are 1025 floats, hence 512 frames, and the
    // last 4 bytes are neither written nor counted.
    uint32_t remaining = bytes / sizeof(float) / channels;
    uint32_t total = 0;
    if (channels == 1) {
        // Mono needs no interleaving: the engine writes straight into the renderer's buffer.
        float* only = reinterpret_cast<float*>(destination);
        // The cap keeps the count within the request even if the callback reports more.
        total = std::min(pcm->callFloat(1, &only, remaining), remaining);
    } else {
        float* out = reinterpret_cast<float*>(destination);
        while (remaining) {
            const uint32_t n = std::min(remaining, kBufferFrames);
            const uint32_t got = std::min(pcm->callFloat(channels, buffers_, n), n);
            // No samples for now: the frames gathered so far are returned. A short but non-empty
            // block lets the loop ask again.
            if (got == 0)
                break;
            // Turns one buffer per channel into interleaved frames: left 1, 2 and right 5, 6
            // become 1, 5, 2, 6.
            for (uint32_t f = 0; f < got; ++f)
                for (uint32_t c = 0; c < channels; ++c)
                    *out++ = buffers_[c][f];
            total += got;
            remaining -= got;
        }
    }
    framesDelivered_.fetch_add(total, std::memory_order_acq_rel);
    return total * channels * uint32_t(sizeof(float));
}

} // namespace Media
} // namespace Rediduduv
