// MixerSoundChannel: channel control over the mixer, loops cut on the DSP clock, positions with
// the decoder delay taken out, and envelopes as the channel's own level schedule.
#include "media/sound/MixerSoundChannel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/thread/Atomic.h"
#include "media/sound/MixerSoundRenderer.h"
#include "media/sound/MixerSoundSample.h"

namespace Rediduduv {
namespace Media {

using Platform::AudioMixer;
using Platform::AudioTimeUnit;

namespace {
// Bounds the schedule of an envelope whose points span hours.
constexpr size_t kMaxEnvelopeSteps = 65536;
} // namespace

// Drives one mixer channel through its id, channel_, which is 0 once the channel was stopped or
// detached. Mixer() gives null after Detach has cleared renderer_, so from then on control calls
// do nothing and the getters answer defaults: volume 1, pan and position 0, not playing. Loop and
// SetEnvelope turn seconds into frames and hand the mixer a complete plan, so nothing has to be
// called again while the sound plays. The constructor links the object into the renderer's list,
// and Detach or the destructor takes it out.
MixerSoundChannel::MixerSoundChannel(MixerSoundRenderer* renderer, MixerSoundSample* sample,
                                     Platform::AudioControlId channel)
    : renderer_(renderer), sample_(sample), channel_(channel) {
    if (renderer)
        renderer->LinkObject(this);
}

MixerSoundChannel::~MixerSoundChannel() {
    if (AudioMixer* mixer = Mixer(); mixer && channel_)
        mixer->stop(channel_);
    // After Detach both channel_ and renderer_ are already cleared, so neither the stop above nor
    // the unlink below happens twice.
    channel_ = 0;
    if (renderer_)
        renderer_->UnlinkObject(this);
}

AudioMixer* MixerSoundChannel::Mixer() const {
    return renderer_ ? renderer_->GetMixer() : nullptr;
}

RIr::SoundRenderer* MixerSoundChannel::GetRenderer() const {
    return renderer_;
}

RIr::SoundSample* MixerSoundChannel::GetSample() const {
    return sample_.Get();
}

void MixerSoundChannel::Detach() {
    // The count is read first: a channel whose count has reached 0 is only unlinked.
    bool held = false;
    // Adds a reference only while the count is above 0, and tries again when another thread
    // changed the count in between. A plain increment could revive an object that is already being
    // destroyed. A count of 1 becomes 2 here and returns to 1 with the Release at the end.
    for (;;) {
        const int32_t count = AtomicLoad(&refCount_);
        if (count <= 0)
            break;
        if (AtomicCompareExchange(&refCount_, count, count + 1)) {
            held = true;
            break;
        }
    }
    // Stop reaches the mixer through renderer_, so it has to run before renderer_ is cleared.
    if (held && channel_)
        Stop();
    channel_ = 0;
    MixerSoundRenderer* r = renderer_;
    renderer_ = nullptr;
    if (r)
        r->UnlinkObject(this);
    // May destroy this object when the other holders let go meanwhile, so no member may be touched
    // after it.
    if (held)
        Release();
}

void MixerSoundChannel::Stop() {
    if (AudioMixer* mixer = Mixer(); mixer && channel_)
        mixer->stop(channel_);
    channel_ = 0;
}

void MixerSoundChannel::Pause(bool pause) {
    if (AudioMixer* mixer = Mixer(); mixer && channel_)
        mixer->setPaused(channel_, pause);
}

bool MixerSoundChannel::IsPlaying() const {
    bool playing = false;
    if (AudioMixer* mixer = Mixer(); mixer && channel_ && mixer->isPlaying(channel_, &playing))
        return playing;
    return false;
}

void MixerSoundChannel::SetPosition(float seconds) {
    AudioMixer* mixer = Mixer();
    if (!mixer || !channel_ || !sample_ || !sample_->GetSound() || !std::isfinite(seconds))
        return;
    // Negative times count as 0, and the decoder delay is added: 1.5 s with a latency of 50 ms
    // seeks to 1550 ms.
    const uint32_t ms = uint32_t(std::max(0.0f, seconds) * 1000.0f) + sample_->GetLatencyMs();
    if (!mixer->setPosition(channel_, ms, AudioTimeUnit::Ms)) {
        // Beyond the end: the last frame, so the channel ends there.
        const uint32_t frames = sample_->GetSound()->frames();
        // A sound without frames has no last frame, and 0 - 1 would wrap to a huge position.
        if (frames)
            mixer->setPosition(channel_, frames - 1, AudioTimeUnit::PcmFrames);
    }
}

float MixerSoundChannel::GetPosition() const {
    AudioMixer* mixer = Mixer();
    uint32_t ms = 0;
    if (!mixer || !channel_ || !mixer->getPosition(channel_, &ms, AudioTimeUnit::Ms))
        return 0.0f;
    // The reverse of SetPosition: with a latency of 50 ms, 1550 ms reads as 1.5 s and 20 ms as 0.
    const uint32_t latency = sample_ ? sample_->GetLatencyMs() : 0;
    // Inside the decoder delay the position is 0, not a wrapped count.
    return ms > latency ? float(ms - latency) / 1000.0f : 0.0f;
}

void MixerSoundChannel::Loop(int32_t count, float inSeconds, float outSeconds) {
    AudioMixer* mixer = Mixer();
    if (!mixer || !channel_ || count == 0 || !sample_ || !sample_->GetSound())
        return;
    // A count of 1 leaves the loop mode alone; only the start position and the end set below
    // matter then.
    if (count > 1) {
        mixer->setLoopMode(channel_, true);
        mixer->setLoopCount(channel_, count);
    }
    const Platform::AudioSound& sound = *sample_->GetSound();
    const RIr::SoundDataBase* data = sample_->GetData();
    const int64_t seek = data ? data->GetSeekSamples() : 0;
    const int64_t frames = data ? int64_t(data->GetSampleCount()) : 0;
    const int64_t length = int64_t(sound.frames());
    float frequency = 0.0f;
    sound.getDefaults(&frequency, nullptr);
    // Without an in point the start is the record's seek offset, which skips the decoder delay.
    const int64_t from = inSeconds > 0.0f ? int64_t(frequency * inSeconds) : seek;
    int64_t to = int64_t(frequency * outSeconds);
    // An out point of 0 or past the last frame means the record's full sample count from the start
    // point, or the sound's last frame when there is no record.
    if (to == 0 || to > length - 1)
        to = frames ? from + frames : length - 1;
    if (from < 0 || from >= length)
        return;
    mixer->setPosition(channel_, uint32_t(from), AudioTimeUnit::PcmFrames);
    // The loop always restarts at the decoder-delay offset; its end stays inside the sound.
    const int64_t loopEnd = std::clamp<int64_t>(to, seek, length - 1);
    mixer->setLoopPoints(channel_, uint32_t(std::min(seek, loopEnd)), AudioTimeUnit::PcmFrames,
                         uint32_t(loopEnd), AudioTimeUnit::PcmFrames);
    uint64_t clock = 0, parentClock = 0;
    mixer->getDSPClock(channel_, &clock, &parentClock);
    // The end is the span times the count, converted from the sound's rate to the output rate.
    // Seek 1000, 44100 samples at 44100 Hz, no in or out point, and a sound longer than 45101
    // frames give from 1000 and to 45100, so a span of 44100. Two rounds at an output rate of
    // 48000 then end 96000 output frames after the parent clock.
    const int64_t span = std::max<int64_t>(0, to - from);
    mixer->setDelay(
        channel_, clock,
        parentClock + uint64_t(uint32_t(float(span) * float(count) * renderer_->GetOutputRate() / frequency)),
        true);
}

float MixerSoundChannel::GetVolume() const {
    float volume = 1.0f;
    if (AudioMixer* mixer = Mixer(); mixer && channel_ && mixer->getVolume(channel_, &volume))
        return volume;
    return 1.0f;
}

void MixerSoundChannel::SetVolume(float volume) {
    if (AudioMixer* mixer = Mixer(); mixer && channel_)
        mixer->setVolume(channel_, volume);
}

float MixerSoundChannel::GetPan() const {
    float m00 = 0.0f, m10 = 0.0f;
    AudioMixer* mixer = Mixer();
    if (!mixer || !channel_ || !mixer->getMixMatrix(channel_, &m00, &m10))
        return 0.0f;
    // Reduces to m10 * m10 - m00 * m00: equal gains give 0, gains of 1 and 0 give -1, and 0 and 1
    // give 1. The clamp catches gains above 1.
    const float pan = ((1.0f - 2.0f * m00 * m00) + (2.0f * m10 * m10 - 1.0f)) * 0.5f;
    return std::clamp(pan, -1.0f, 1.0f);
}

void MixerSoundChannel::SetPan(float pan) {
    if (AudioMixer* mixer = Mixer(); mixer && channel_)
        mixer->setPan(channel_, pan);
}

// Left 0.2 and right 0.8 give volume 0.5 and pan 0.6; left 1 and right 0 give volume 0.5 and pan
// -1.
void MixerSoundChannel::LevelsToVolumePan(float left, float right, float* volume, float* pan) {
    *volume = (left + right) * 0.5f;
    const float d = std::fabs(left - right);
    *pan = left > right ? -d : d;
}

void MixerSoundChannel::SetEnvelope(const RIr::SoundEnvelopeLevel* points, uint32_t count) {
    AudioMixer* mixer = Mixer();
    if (!points || count == 0 || !mixer || !channel_ || !sample_ || !sample_->GetSound())
        return;
    float frequency = 0.0f;
    sample_->GetSound()->getDefaults(&frequency, nullptr);
    float volume, pan;
    // The first point is applied at once, whatever its time; the schedule begins after it. A
    // single point therefore hands over an empty schedule.
    LevelsToVolumePan(points[0].left, points[0].right, &volume, &pan);
    mixer->setVolume(channel_, volume);
    mixer->setPan(channel_, pan);
    // Between two points a step every 0.1 s with the levels interpolated, and one at each point.
    std::vector<Platform::AudioEnvelopeStep> steps;
    for (uint32_t i = 1; i < count && steps.size() < kMaxEnvelopeSteps; ++i) {
        const RIr::SoundEnvelopeLevel& a = points[i - 1];
        const RIr::SoundEnvelopeLevel& b = points[i];
        // Points at 0 and 0.25 s give steps at 0.1, 0.2 and 0.25 s: the third try, 0.3, is past
        // the second point and is pulled back to it with that point's exact levels. At 44100 Hz
        // these are frames 4410, 8820 and 11025.
        for (int g = 1;; ++g) {
            float t = float(g) * 0.1f + a.time;
            float left = b.left, right = b.right;
            const bool last = t > b.time;
            if (last) {
                t = b.time;
            } else {
                const float span = b.time - a.time;
                const float f = span > 0.0f ? (t - a.time) / span : 1.0f;
                left = a.left + (b.left - a.left) * f;
                right = a.right + (b.right - a.right) * f;
            }
            if (t >= 0.0f && std::isfinite(t)) {
                // A step lands where a millisecond position would, as the sound counts time.
                const uint32_t ms = uint32_t(t * 1000.0f);
                Platform::AudioEnvelopeStep step;
                step.frame = uint32_t(uint64_t(ms) * uint64_t(frequency) / 1000);
                LevelsToVolumePan(left, right, &step.volume, &step.pan);
                // Frames in the schedule may repeat but never go back, so a step from a point that
                // lies earlier than its predecessor is dropped.
                if (steps.empty() || step.frame >= steps.back().frame)
                    steps.push_back(step);
            }
            if (last || steps.size() >= kMaxEnvelopeSteps)
                break;
        }
    }
    mixer->setEnvelope(channel_, std::move(steps));
}

} // namespace Media
} // namespace Rediduduv
