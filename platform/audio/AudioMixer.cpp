// The mixer: channels and groups under one lock, block mixing with linear resampling, timing on
// the DSP clock.
#include "platform/audio/AudioMixer.h"

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Rediduduv::Platform {
namespace {

// Bounds a sound file read into memory (1 GiB).
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;
// Bounds the allocation of a user sound: 67,108,864 frames, which is 512 MiB as stereo float.
constexpr uint32_t kMaxUserFrames = uint32_t(1) << 26;

// Shared end of the file, memory and callback loaders. Data that decodes to no samples gives null,
// just like data that does not decode. The size passed on is that of the encoded source, not of
// the decoded samples.
AudioSoundPtr makeSound(const uint8_t* data, size_t size) {
    AudioDecoded decoded;
    if (!AudioDecoder::decode(data, size, &decoded) || decoded.samples.empty())
        return nullptr;
    const int channels = decoded.channels;
    return std::make_shared<AudioSound>(std::move(decoded.samples), channels, decoded.rate, size, false);
}

} // namespace

// The master group takes index 0. playSound falls back to it when no group is given, and
// groupAudible ends its walk there, so it must exist before either runs.
AudioMixer::AudioMixer() {
    groups_.push_back(Group{Control{}, "master", 0, 1.0f, 0.0f});
}

// The output was built on a reference to this mixer, so it is deleted before the members it can
// reach.
AudioMixer::~AudioMixer() {
    stopOutput();
}

// Changes nothing: the mixer runs at kOutputRate, so only that rate, or 0 for no preference, is
// accepted. The speaker arguments have no effect.
bool AudioMixer::setSoftwareFormat(int rate, int speakerMode, int rawSpeakers) {
    (void)speakerMode;
    (void)rawSpeakers;
    return rate == 0 || rate == kOutputRate;
}

void AudioMixer::getSoftwareFormat(int* rate, int* channels) const {
    if (rate)
        *rate = kOutputRate;
    if (channels)
        *channels = 2;
}

AudioSoundPtr AudioMixer::createSound(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Checked before the insert, so the buffer never grows past the limit whatever the file's
        // length.
        if (bytes.size() + n > kMaxFileBytes) {
            std::fclose(f);
            return nullptr;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    std::fclose(f);
    return makeSound(bytes.data(), bytes.size());
}

AudioSoundPtr AudioMixer::createSoundFromMemory(const void* data, size_t size) {
    return makeSound(static_cast<const uint8_t*>(data), size);
}

AudioSoundPtr AudioMixer::createSoundFromCallbacks(const std::string& name, const AudioFileCallbacks& cb) {
    if (!cb.open || !cb.read)
        return nullptr;
    uint64_t size = 0;
    void* handle = nullptr;
    if (!cb.open(name, &size, &handle))
        return nullptr;
    std::vector<uint8_t> bytes;
    // An oversized file skips the reading but not the close call below: once open has succeeded,
    // every path closes the handle.
    bool ok = size <= kMaxFileBytes;
    if (ok) {
        bytes.resize(size_t(size));
        size_t done = 0;
        while (done < bytes.size()) {
            uint32_t got = 0;
            // At most 1 MiB is asked for at a time, so a 2.5 MiB file takes at least three reads.
            const uint32_t want = uint32_t(std::min<size_t>(bytes.size() - done, 1u << 20));
            // A read claiming more than was asked for is refused, which keeps `done` inside the
            // buffer. Zero bytes also ends the loop, since it would otherwise never finish.
            if (!cb.read(handle, bytes.data() + done, want, &got) || got == 0 || got > want)
                break;
            done += got;
        }
        // After a short read only the bytes that arrived go to the decoder.
        bytes.resize(done);
    }
    if (cb.close)
        cb.close(handle);
    return ok ? makeSound(bytes.data(), bytes.size()) : nullptr;
}

// Goes straight to the MP3 decoder without looking at the first bytes, so WAV data is not
// recognised here.
AudioSoundPtr AudioMixer::createSoundFromMp3(const void* data, size_t size) {
    AudioDecoded decoded;
    if (!data || !AudioDecoder::decodeMp3(static_cast<const uint8_t*>(data), size, &decoded) ||
        decoded.samples.empty() || decoded.rate <= 0)
        return nullptr;
    const int channels = decoded.channels;
    return std::make_shared<AudioSound>(std::move(decoded.samples), channels, decoded.rate, size, false);
}

namespace {
// The same channel counts and rate range that decodeWav accepts, so raw and decoded sounds meet
// the same limits.
bool validPcm(int channels, int rate) {
    return (channels == 1 || channels == 2 || channels == 6) && rate >= 1000 && rate <= 384000;
}
} // namespace

AudioSoundPtr AudioMixer::createSoundFromPCM(const void* data, size_t size, AudioSampleFormat format,
                                             int channels, int rate) {
    if (!data || !validPcm(channels, rate))
        return nullptr;
    auto sound = std::make_shared<AudioSound>(std::vector<uint8_t>{}, static_cast<const uint8_t*>(data), size,
                                              format, channels, rate, false);
    // A sound without a single frame is refused, as in the other loaders.
    return sound->frames() ? sound : nullptr;
}

AudioSoundPtr AudioMixer::createUserSound(int channels, int rate, uint32_t frames, AudioSampleFormat format) {
    if (!validPcm(channels, rate) || frames == 0 || frames > kMaxUserFrames)
        return nullptr;
    // Mono and stereo float go in as a float vector. Everything else, 5.1 float included, is kept
    // as raw bytes and converted by FrameReader while mixing.
    if (format == AudioSampleFormat::Float && channels != 6) {
        std::vector<float> samples(size_t(frames) * size_t(channels), 0.0f);
        const uint64_t raw = uint64_t(samples.size()) * sizeof(float);
        return std::make_shared<AudioSound>(std::move(samples), channels, rate, raw, true);
    }
    // Bytes per sample, not per frame: 1000 frames of 5.1 float need 1000 * 6 * 4 = 24000 bytes.
    const size_t unit = format == AudioSampleFormat::Float ? 4 : format == AudioSampleFormat::Pcm16 ? 2 : 1;
    // Silence of unsigned 8-bit samples is 128.
    std::vector<uint8_t> bytes(size_t(frames) * size_t(channels) * unit,
                               format == AudioSampleFormat::Pcm8 ? uint8_t(128) : uint8_t(0));
    const size_t n = bytes.size();
    return std::make_shared<AudioSound>(std::move(bytes), nullptr, n, format, channels, rate, true);
}

// Ends every channel playing this sound and drops the channels' references at once, without
// waiting for update(). Ended channels that still hold the sound are cleared too. End callbacks
// are queued and run in a later render().
void AudioMixer::releaseSound(const AudioSoundPtr& sound) {
    if (!sound)
        return;
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < channels_.size(); ++i) {
        Channel& ch = channels_[i];
        if (ch.sound != sound)
            continue;
        if (ch.active)
            endChannel(ch, uint64_t(ch.generation) << 32 | i, &pending_);
        ch.sound.reset();
    }
}

// Returns 0 when the sound is null or empty, or when the group is unknown. A group of 0 means the
// master group.
AudioControlId AudioMixer::playSound(const AudioSoundPtr& sound, AudioControlId group, bool paused) {
    if (!sound || sound->frames() == 0)
        return 0;
    std::lock_guard guard(lock_);
    uint32_t groupIndex = 0;
    if (group) {
        if (!groupOf(group))
            return 0;
        groupIndex = uint32_t(group);
    }
    size_t slot = 0;
    // A slot is free only when its sound is gone as well, so an ended channel's slot waits for
    // update() or releaseSound() before it is reused.
    while (slot < channels_.size() && (channels_[slot].active || channels_[slot].sound))
        ++slot;
    if (slot == channels_.size())
        channels_.emplace_back();
    Channel& ch = channels_[slot];
    // The generation survives the reset below and goes into the id's upper half, so old ids stop
    // matching. Slot 3 at generation 5 has the id 5 << 32 | 3; its next use has 6 << 32 | 3. The
    // mask keeps the id's top bit clear.
    const uint32_t generation = (ch.generation + 1) & 0x7FFFFFFF;
    ch = Channel{};
    ch.generation = generation;
    ch.active = true;
    ch.sound = sound;
    ch.group = groupIndex;
    ch.c.paused = paused;
    // User sounds loop from the start; others play once unless setLoopMode says otherwise.
    ch.loop = sound->isUserSound();
    // The loop end is inclusive. The subtraction cannot wrap, because sounds without frames were
    // refused above.
    ch.loopEnd = sound->frames() - 1;
    return uint64_t(generation) << 32 | slot;
}

AudioControlId AudioMixer::createChannelGroup(const std::string& name) {
    std::lock_guard guard(lock_);
    // New groups hang directly under the master (parent 0) with both gains at unity. The first one
    // created gets index 1.
    groups_.push_back(Group{Control{}, name, 0, 1.0f, 0.0f});
    return kGroupBit | (groups_.size() - 1);
}

// Call with the lock held, and do not keep the pointer after releasing it. An ended channel, or a
// slot that has since been reused, gives null, so stale ids are harmless to look up.
AudioMixer::Channel* AudioMixer::channelOf(AudioControlId id) {
    if (id & kGroupBit)
        return nullptr;
    const size_t slot = size_t(id & 0xFFFFFFFF);
    if (slot >= channels_.size())
        return nullptr;
    Channel& ch = channels_[slot];
    return ch.active && ch.generation == uint32_t(id >> 32) ? &ch : nullptr;
}

AudioMixer::Group* AudioMixer::groupOf(AudioControlId id) {
    if (!(id & kGroupBit))
        return nullptr;
    const size_t index = size_t(id & 0xFFFFFFFF);
    // The upper half must be exactly the group bit. The pointer goes into groups_, which
    // createChannelGroup can reallocate, so it too is good only under the lock.
    return index < groups_.size() && (id >> 32) == (kGroupBit >> 32) ? &groups_[index] : nullptr;
}

// Lets one set of setters serve channels and groups. The group bit keeps the two kinds of id
// apart, so at most one lookup succeeds.
AudioMixer::Control* AudioMixer::controlOf(AudioControlId id) {
    if (Channel* ch = channelOf(id))
        return &ch->c;
    if (Group* g = groupOf(id))
        return &g->c;
    return nullptr;
}

bool AudioMixer::stop(AudioControlId id) {
    std::lock_guard guard(lock_);
    if (Channel* ch = channelOf(id)) {
        endChannel(*ch, id, &pending_);
        return true;
    }
    // Ends the channels assigned to this group. Their End callbacks are only queued here, because
    // the lock is held.
    if (Group* g = groupOf(id)) {
        const uint32_t index = uint32_t(g - groups_.data());
        for (size_t i = 0; i < channels_.size(); ++i)
            if (channels_[i].active && channels_[i].group == index)
                endChannel(channels_[i], uint64_t(channels_[i].generation) << 32 | i, &pending_);
        return true;
    }
    return false;
}

// Holds the lock for the whole body. An unknown or stale id returns false before the body runs, so
// output arguments are left as they were.
#define RD_AUDIO_CONTROL(body)                                                                               \
    std::lock_guard guard(lock_);                                                                            \
    Control* c = controlOf(id);                                                                              \
    if (!c)                                                                                                  \
        return false;                                                                                        \
    body;                                                                                                    \
    return true

bool AudioMixer::setPaused(AudioControlId id, bool paused) {
    RD_AUDIO_CONTROL(c->paused = paused);
}
bool AudioMixer::getPaused(AudioControlId id, bool* paused) {
    RD_AUDIO_CONTROL(*paused = c->paused);
}
bool AudioMixer::setVolume(AudioControlId id, float volume) {
    // NaN and infinity become silence, so they cannot spread through the mix. On a channel with an
    // envelope, the next step overwrites this value.
    RD_AUDIO_CONTROL(c->volume = std::isfinite(volume) ? volume : 0.0f);
}
bool AudioMixer::getVolume(AudioControlId id, float* volume) {
    RD_AUDIO_CONTROL(*volume = c->volume);
}
bool AudioMixer::setPan(AudioControlId id, float pan) {
    // The range matters: mixFrames takes square roots of 1 - pan and 1 + pan, which must not be
    // negative.
    RD_AUDIO_CONTROL(c->pan = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f);
}
// At pan 0 both values are about 0.707. At pan 0.5 they are 0.5 and about 0.866, and the squares
// give the pan back: 0.75 - 0.25 = 0.5.
bool AudioMixer::getMixMatrix(AudioControlId id, float* m00, float* m10) {
    // Constant power: left² + right² = 1, so the pan comes back from the matrix exactly.
    RD_AUDIO_CONTROL(*m00 = std::sqrt((1.0f - c->pan) * 0.5f); *m10 = std::sqrt((1.0f + c->pan) * 0.5f));
}
bool AudioMixer::setMute(AudioControlId id, bool mute) {
    RD_AUDIO_CONTROL(c->mute = mute);
}
bool AudioMixer::getMute(AudioControlId id, bool* mute) {
    RD_AUDIO_CONTROL(*mute = c->mute);
}
bool AudioMixer::getDSPClock(AudioControlId id, uint64_t* clock, uint64_t* parentClock) {
    // Channels and groups all run on the mixer's single clock, so both values are the same.
    RD_AUDIO_CONTROL(if (clock)* clock = clock_; if (parentClock)* parentClock = clock_);
}
bool AudioMixer::setDelay(AudioControlId id, uint64_t start, uint64_t end, bool stopChannels) {
    // Both times are DSP clock values in output frames, and 0 means no limit on that side. They
    // are only stored here; mixChannel turns them into a range within its block.
    RD_AUDIO_CONTROL(c->delayStart = start; c->delayEnd = end; c->delayStops = stopChannels);
}
bool AudioMixer::getDelay(AudioControlId id, uint64_t* start, uint64_t* end, bool* stopChannels) {
    RD_AUDIO_CONTROL(if (start)* start = c->delayStart; if (end)* end = c->delayEnd;
                     if (stopChannels)* stopChannels = c->delayStops);
}
#undef RD_AUDIO_CONTROL

// Unlike the getters above, this writes false for an unknown id too. A group plays while one of
// its channels is active, and paused channels count as active.
bool AudioMixer::isPlaying(AudioControlId id, bool* playing) {
    std::lock_guard guard(lock_);
    if (channelOf(id)) {
        *playing = true;
        return true;
    }
    if (groupOf(id)) {
        *playing = false;
        const uint32_t index = uint32_t(id & 0xFFFFFFFF);
        for (const Channel& ch : channels_)
            *playing = *playing || (ch.active && ch.group == index);
        return true;
    }
    *playing = false;
    return false;
}

// For channels only; a group id returns false. Callbacks run from render(), outside the lock, and
// endChannel clears this one once it has queued the End event.
bool AudioMixer::setCallback(AudioControlId id, AudioChannelCallback callback, void* userData) {
    std::lock_guard guard(lock_);
    Channel* ch = channelOf(id);
    if (!ch)
        return false;
    ch->callback = std::move(callback);
    ch->userData = userData;
    return true;
}

bool AudioMixer::setLoopMode(AudioControlId id, bool loop) {
    std::lock_guard guard(lock_);
    Channel* ch = channelOf(id);
    if (!ch)
        return false;
    ch->loop = loop;
    return true;
}

bool AudioMixer::getLoopMode(AudioControlId id, bool* loop) {
    std::lock_guard guard(lock_);
    Channel* ch = channelOf(id);
    if (!ch)
        return false;
    *loop = ch->loop;
    return true;
}

// The wraps still to come, not the number first set: mixFrames counts it down on each pass.
bool AudioMixer::getLoopCount(AudioControlId id, int* count) {
    std::lock_guard guard(lock_);
    Channel* ch = channelOf(id);
    if (!ch)
        return false;
    *count = ch->loopCount;
    return true;
}

bool AudioMixer::setLoopCount(AudioControlId id, int count) {
    std::lock_guard guard(lock_);
    Channel* ch = channelOf(id);
    // -1 loops without end, 0 does not wrap, and 2 plays the loop region three times. The count
    // matters only while looping is on.
    if (!ch || count < -1)
        return false;
    ch->loopCount = count;
    return true;
}

namespace {
// Rounds down to a whole frame. The product is taken in 64 bits, so a large millisecond value does
// not overflow: 1500 ms at 44100 Hz is frame 66150, and 10 bytes of 4-byte frames is frame 2.
// Other units return false.
bool toFrames(const AudioSound& s, uint32_t value, AudioTimeUnit unit, uint64_t* frame) {
    switch (unit) {
    case AudioTimeUnit::Ms:
        *frame = uint64_t(value) * uint64_t(s.rate()) / 1000;
        return true;
    case AudioTimeUnit::PcmFrames:
        *frame = value;
        return true;
    case AudioTimeUnit::PcmBytes:
        *frame = value / s.bytesPerFrame();
        return true;
    default:
        return false;
    }
}
} // namespace

bool AudioMixer::setLoopPoints(AudioControlId id, uint32_t start, AudioTimeUnit startUnit, uint32_t end,
                               AudioTimeUnit endUnit) {
    std::lock_guard guard(lock_);
    Channel* ch = channelOf(id);
    uint64_t s = 0, e = 0;
    // The channel is tested first because the conversions read its sound. An active channel always
    // has one: playSound sets it, releaseSound ends the channel before dropping it, and update()
    // clears only inactive channels. The start may equal the end, which makes a one-frame loop.
    if (!ch || !toFrames(*ch->sound, start, startUnit, &s) || !toFrames(*ch->sound, end, endUnit, &e) ||
        s > e || e >= ch->sound->frames())
        return false;
    ch->loopStart = uint32_t(s);
    ch->loopEnd = uint32_t(e);
    return true;
}

bool AudioMixer::setPosition(AudioControlId id, uint32_t position, AudioTimeUnit unit) {
    std::lock_guard guard(lock_);
    Channel* ch = channelOf(id);
    uint64_t frame = 0;
    if (!ch || !toFrames(*ch->sound, position, unit, &frame) || frame >= ch->sound->frames())
        return false;
    ch->position = double(frame);
    const auto& sync = ch->sound->syncPoints();
    // Both cursors restart for the new position. The strict comparison keeps a point that lies
    // exactly on the target: with points at 100, 200 and 300, a seek to 200 reports 200 next and
    // does not report 100.
    ch->nextSync = 0;
    while (ch->nextSync < sync.size() && sync[ch->nextSync].frame < frame)
        ++ch->nextSync;
    ch->nextStep = 0;
    while (ch->nextStep < ch->envelope.size() && ch->envelope[ch->nextStep].frame < frame)
        ++ch->nextStep;
    return true;
}

// Steps must be in ascending frame order, since the cursor only moves forward; they are not sorted
// here. Values are cleaned before the lock is taken, with the same rules as setVolume and setPan.
bool AudioMixer::setEnvelope(AudioControlId id, std::vector<AudioEnvelopeStep> steps) {
    for (AudioEnvelopeStep& step : steps) {
        step.volume = std::isfinite(step.volume) ? step.volume : 0.0f;
        step.pan = std::isfinite(step.pan) ? std::clamp(step.pan, -1.0f, 1.0f) : 0.0f;
    }
    std::lock_guard guard(lock_);
    Channel* ch = channelOf(id);
    if (!ch)
        return false;
    ch->envelope = std::move(steps);
    ch->nextStep = 0;
    const uint32_t frame = uint32_t(ch->position);
    // Steps before the current position are skipped, not applied.
    while (ch->nextStep < ch->envelope.size() && ch->envelope[ch->nextStep].frame < frame)
        ++ch->nextStep;
    return true;
}

bool AudioMixer::getPosition(AudioControlId id, uint32_t* position, AudioTimeUnit unit) {
    std::lock_guard guard(lock_);
    Channel* ch = channelOf(id);
    if (!ch)
        return false;
    // Drops the fraction between source frames that resampling leaves. Converting to milliseconds
    // rounds down again.
    const uint64_t frame = uint64_t(ch->position);
    switch (unit) {
    case AudioTimeUnit::Ms:
        *position = uint32_t(frame * 1000 / uint64_t(ch->sound->rate()));
        return true;
    case AudioTimeUnit::PcmFrames:
        *position = uint32_t(frame);
        return true;
    case AudioTimeUnit::PcmBytes:
        *position = uint32_t(frame * ch->sound->bytesPerFrame());
        return true;
    default:
        return false;
    }
}

int AudioMixer::getChannelCount(AudioControlId group) {
    std::lock_guard guard(lock_);
    if (!groupOf(group))
        return 0;
    const uint32_t index = uint32_t(group & 0xFFFFFFFF);
    int n = 0;
    for (const Channel& ch : channels_)
        n += ch.active && ch.group == index;
    return n;
}

AudioControlId AudioMixer::getChannel(AudioControlId group, int index) {
    std::lock_guard guard(lock_);
    if (!groupOf(group) || index < 0)
        return 0;
    const uint32_t g = uint32_t(group & 0xFFFFFFFF);
    // Channels are numbered in slot order. The index counts down only on a match, because && stops
    // early otherwise. Each call locks separately, so a channel that ends between two calls shifts
    // the numbers after it.
    for (size_t i = 0; i < channels_.size(); ++i)
        if (channels_[i].active && channels_[i].group == g && index-- == 0)
            return uint64_t(channels_[i].generation) << 32 | i;
    return 0;
}

bool AudioMixer::setFaderGainDb(AudioControlId group, float gainDb) {
    std::lock_guard guard(lock_);
    Group* g = groupOf(group);
    if (!g || !std::isfinite(gainDb))
        return false;
    g->faderDb = gainDb;
    // Decibels to linear gain: 0 dB is 1.0 and -20 dB is 0.1. groupAudible multiplies it with the
    // group's volume; the decibel value is kept so the getter returns exactly what was set.
    g->faderGain = std::pow(10.0f, gainDb / 20.0f);
    return true;
}

float AudioMixer::faderGainDb(AudioControlId group) {
    std::lock_guard guard(lock_);
    Group* g = groupOf(group);
    return g ? g->faderDb : 0.0f;
}

// Counts output frames and moves a whole block at a time, so reads between two blocks return the
// same value.
uint64_t AudioMixer::dspClock() {
    std::lock_guard guard(lock_);
    return clock_;
}

// Call this regularly: until it drops an ended channel's sound, that sound stays in memory and
// playSound cannot reuse the slot.
void AudioMixer::update() {
    std::lock_guard guard(lock_);
    for (Channel& ch : channels_)
        if (!ch.active)
            ch.sound.reset();
}

// Call with the lock held. Once `active` is false the id no longer resolves, so an End callback
// cannot control the channel it reports. The callback is copied into the queue and then cleared,
// so End is queued once.
void AudioMixer::endChannel(Channel& ch, AudioControlId id, std::vector<PendingCallback>* pending) {
    ch.active = false;
    if (ch.callback)
        pending->push_back({ch.callback, id, AudioCallbackType::End, -1, ch.userData});
    ch.callback = nullptr;
    // The sound is dropped by update() on the game thread, so its last reference never goes on
    // the mixing thread.
}

bool AudioMixer::groupAudible(uint32_t group, float* gain, bool* muted) const {
    float g = 1.0f;
    bool m = false;
    // The depth limit ends the walk even if the parent links never reach the master.
    for (int depth = 0; depth < 16; ++depth) {
        const Group& grp = groups_[group];
        if (grp.c.paused)
            return false;
        g *= grp.c.volume * grp.faderGain;
        m = m || grp.c.mute;
        if (group == 0)
            break;
        group = grp.parent;
    }
    *gain = g;
    *muted = m;
    return true;
}

namespace {

template <AudioSampleFormat F> inline float sampleAt(const uint8_t* p) {
    if constexpr (F == AudioSampleFormat::Float) {
        float v;
        // Copied rather than read through a cast pointer, because raw sample bytes need not be
        // aligned for their type.
        std::memcpy(&v, p, sizeof v);
        return v;
    } else if constexpr (F == AudioSampleFormat::Pcm16) {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        return float(v) * (1.0f / 32768.0f);
    } else {
        return float(int(*p) - 128) * (1.0f / 128.0f);
    }
}

// Reads frame i as a (left, right) pair; mono gives the same value twice, 5.1 (FL FR C LFE SL SR)
// is folded to stereo without its LFE, as the decoder folds files.
template <AudioSampleFormat F, int C> struct FrameReader {
    static constexpr bool kMono = C == 1;
    // Bytes per sample; read() multiplies by C for a whole frame.
    static constexpr uint32_t kBytes = (F == AudioSampleFormat::Float   ? 4
                                        : F == AudioSampleFormat::Pcm16 ? 2
                                                                        : 1);
    static inline void read(const uint8_t* base, uint32_t i, float* l, float* r) {
        // Widened before multiplying, so offsets past 4 GiB do not wrap in 32 bits.
        const uint8_t* f = base + size_t(i) * kBytes * C;
        if constexpr (C == 1) {
            *l = *r = sampleAt<F>(f);
        } else if constexpr (C == 2) {
            *l = sampleAt<F>(f);
            *r = sampleAt<F>(f + kBytes);
        } else {
            constexpr float kSide = 0.70710678f;
            const float c = sampleAt<F>(f + 2 * kBytes);
            *l = sampleAt<F>(f) + kSide * (c + sampleAt<F>(f + 4 * kBytes));
            *r = sampleAt<F>(f + kBytes) + kSide * (c + sampleAt<F>(f + 5 * kBytes));
        }
    }
};

} // namespace

// Adds output frames begin to end of one channel to the block and returns true when its sound has
// run out. The reader is a template argument, so format and channel count are settled at compile
// time instead of for each sample.
template <class Reader>
bool AudioMixer::mixFrames(Channel& ch, AudioControlId id, uint32_t begin, uint32_t end, float groupGain,
                           float* out, std::vector<PendingCallback>* pending) {
    Control& c = ch.c;
    const AudioSound& s = *ch.sound;
    const uint8_t* data = s.bytes();
    const uint32_t n = s.frames();
    // Source frames per output frame. A sound at half the output rate steps by 0.5, so each source
    // frame covers two output frames.
    const double step = double(s.rate()) / kOutputRate;
    const auto& sync = s.syncPoints();
    const auto& env = ch.envelope;
    float left = 0.0f, right = 0.0f;
    // Constant-power pan of a mono source; a stereo source is balanced so its centre stays unity.
    auto levels = [&] {
        // Runs once at the start and again only after an envelope step, which keeps the square
        // roots out of the loop for each sample.
        const float gain = groupGain * c.volume;
        if (Reader::kMono) {
            left = std::sqrt((1.0f - c.pan) * 0.5f) * gain;
            right = std::sqrt((1.0f + c.pan) * 0.5f) * gain;
        } else {
            // At pan 0.5 the left side drops to 0.5 while the right stays at 1.0.
            left = std::min(1.0f, 1.0f - c.pan) * gain;
            right = std::min(1.0f, 1.0f + c.pan) * gain;
        }
    };
    levels();
    double pos = ch.position;
    for (uint32_t i = begin; i < end; ++i) {
        const uint32_t i0 = uint32_t(pos);
        // A step above 1.0 can jump over frames, so every point up to the current one is taken.
        // The cursor moves even without a callback, so one set later does not receive old points.
        while (ch.nextSync < sync.size() && sync[ch.nextSync].frame <= i0) {
            if (ch.callback)
                pending->push_back(
                    {ch.callback, id, AudioCallbackType::SyncPoint, int(ch.nextSync), ch.userData});
            ++ch.nextSync;
        }
        if (ch.nextStep < env.size() && env[ch.nextStep].frame <= i0) {
            // When several steps are due at once, the last one wins. They write to the channel's
            // own control, so getVolume and getPan-based results follow the envelope.
            while (ch.nextStep < env.size() && env[ch.nextStep].frame <= i0) {
                c.volume = env[ch.nextStep].volume;
                c.pan = env[ch.nextStep].pan;
                ++ch.nextStep;
            }
            levels();
        }
        const float t = float(pos - double(i0));
        uint32_t i1 = i0 + 1;
        const bool wraps = ch.loop && ch.loopCount != 0;
        // At the loop seam the second interpolation frame is the loop's first, so the blend runs
        // across the jump.
        if (i1 > ch.loopEnd && wraps)
            i1 = ch.loopStart;
        float al, ar, bl = 0.0f, br = 0.0f;
        Reader::read(data, i0, &al, &ar);
        // Past the last frame the neighbour stays 0, so the final frame blends towards silence and
        // nothing beyond the data is read here.
        if (i1 < n)
            Reader::read(data, i1, &bl, &br);
        // Linear blend: at position 10.25, t is 0.25 and the result is three quarters of frame 10
        // plus a quarter of frame 11.
        out[i * 2] += (al + (bl - al) * t) * left;
        out[i * 2 + 1] += (ar + (br - ar) * t) * right;
        pos += step;
        // The loop end is inclusive, so its frame plays in full before the jump.
        if (pos >= double(ch.loopEnd) + 1.0) {
            if (wraps) {
                // Subtracting the loop length, rather than jumping to the start, keeps the
                // fraction and so the pitch: with a loop from 100 to 199, position 200.5 becomes
                // 100.5.
                pos -= double(ch.loopEnd + 1 - ch.loopStart);
                if (pos < ch.loopStart)
                    pos = ch.loopStart;
                if (ch.loopCount > 0)
                    --ch.loopCount;
                // Both cursors go back to the loop start, so the points and steps inside the loop
                // act again on every pass.
                ch.nextSync = 0;
                while (ch.nextSync < sync.size() && sync[ch.nextSync].frame < ch.loopStart)
                    ++ch.nextSync;
                ch.nextStep = 0;
                while (ch.nextStep < env.size() && env[ch.nextStep].frame < ch.loopStart)
                    ++ch.nextStep;
            } else if (pos >= double(n)) {
                // Without a wrap, playback runs on past the loop end to the real end of the sound,
                // and only there reports that it is over.
                ch.position = pos;
                return true;
            }
        }
    }
    ch.position = pos;
    return false;
}

// Cuts the block down to the part allowed by the channel's delays, then picks the mixing loop for
// its format. Runs under the lock, from mixBlock.
void AudioMixer::mixChannel(Channel& ch, AudioControlId id, uint32_t frames, float groupGain, float* out,
                            std::vector<PendingCallback>* pending) {
    const uint64_t blockStart = clock_;
    const uint64_t blockEnd = clock_ + frames;
    Control& c = ch.c;
    uint32_t begin = 0, end = frames;
    // With the clock at 1024 and 512 frames, a start of 1100 gives begin 76. A start beyond the
    // block gives an empty range, so the sound's position waits.
    if (c.delayStart > blockStart)
        begin = c.delayStart >= blockEnd ? frames : uint32_t(c.delayStart - blockStart);
    bool delayEnds = false;
    // An end of 1300 in that block gives end 276. An end exactly on the block's edge is handled by
    // the next block, where the range is empty.
    if (c.delayEnd && c.delayEnd < blockEnd) {
        end = c.delayEnd > blockStart ? uint32_t(c.delayEnd - blockStart) : 0;
        delayEnds = true;
    }
    bool ended = false;
    using F = AudioSampleFormat;
    // The channel count is at most 6, below the factor 8, so two different pairs never share a
    // key.
    const int key = int(ch.sound->format()) * 8 + ch.sound->channels();
#define RD_AUDIO_MIX(format, count)                                                                          \
    case int(format) * 8 + count:                                                                            \
        ended = mixFrames<FrameReader<format, count>>(ch, id, begin, end, groupGain, out, pending);          \
        break
    switch (key) {
        RD_AUDIO_MIX(F::Float, 1);
        RD_AUDIO_MIX(F::Float, 2);
        RD_AUDIO_MIX(F::Float, 6);
        RD_AUDIO_MIX(F::Pcm16, 1);
        RD_AUDIO_MIX(F::Pcm16, 2);
        RD_AUDIO_MIX(F::Pcm16, 6);
        RD_AUDIO_MIX(F::Pcm8, 1);
        RD_AUDIO_MIX(F::Pcm8, 2);
        RD_AUDIO_MIX(F::Pcm8, 6);
    default:
        // A combination without a reader ends the channel, rather than leaving it active and
        // silent for good.
        ended = true;
        break;
    }
#undef RD_AUDIO_MIX
    // Without delayStops the channel stays active after its end time, silent and holding its
    // position.
    if (ended || (delayEnds && c.delayStops))
        endChannel(ch, id, pending);
}

// Call with the lock held; `out` takes two floats per frame. It is zeroed first because channels
// add to it.
void AudioMixer::mixBlock(uint32_t frames, float* out, std::vector<PendingCallback>* pending) {
    std::memset(out, 0, sizeof(float) * 2 * frames);
    for (size_t i = 0; i < channels_.size(); ++i) {
        Channel& ch = channels_[i];
        // A paused channel keeps its position, but the clock goes on, so its delay times still
        // pass.
        if (!ch.active || ch.c.paused)
            continue;
        float gain = 1.0f;
        bool muted = false;
        if (!groupAudible(ch.group, &gain, &muted))
            continue;
        // A muted channel keeps its place in time: it mixes at zero gain.
        if (muted || ch.c.mute)
            gain = 0.0f;
        mixChannel(ch, uint64_t(ch.generation) << 32 | i, frames, gain, out, pending);
    }
    // Mixing is in float; only the output is clamped, never wrapped.
    for (uint32_t i = 0; i < frames * 2; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    // Moved only after all channels are mixed, so they all measure their delays from the same
    // block start.
    clock_ += frames;
}

// Splits the request into blocks of at most kMaxBlock frames. What a callback changes is heard
// from the next block on, even within one call.
void AudioMixer::render(uint32_t frames, float* out) {
    while (frames) {
        const uint32_t n = std::min<uint32_t>(frames, kMaxBlock);
        std::function<void(uint64_t)>* listener = nullptr;
        uint64_t clock;
        {
            std::lock_guard guard(lock_);
            mixBlock(n, out, &pending_);
            // running_ was left empty, so the swap hands pending_ an empty list with its memory
            // kept. That also delivers events queued by stop() and releaseSound() since the last
            // block.
            running_.swap(pending_);
            clock = clock_;
            listener = blockListener_ ? &blockListener_ : nullptr;
        }
        // Run after the lock is released, so a callback can call back into the mixer.
        for (PendingCallback& p : running_)
            p.callback(p.id, p.type, p.syncIndex, p.userData);
        running_.clear();
        if (listener)
            (*listener)(clock);
        out += n * 2;
        frames -= n;
    }
}

void AudioMixer::setBlockListener(std::function<void(uint64_t clock)> listener) {
    std::lock_guard guard(lock_);
    blockListener_ = std::move(listener);
}

bool AudioMixer::startOutput() {
    if (output_)
        return true;
    output_ = new AudioOutput(*this);
    // The output object is kept even if it fails to start, so outputFailure() can still ask it for
    // the reason.
    return output_->start();
}

void AudioMixer::stopOutput() {
    // Deleting null does nothing, so this can be called without an output. Clearing the pointer
    // lets startOutput() build a new one.
    delete output_;
    output_ = nullptr;
}

bool AudioMixer::outputIsDevice() const {
    return output_ && output_->isDevice();
}

std::string AudioMixer::outputFailure() const {
    return output_ ? output_->failure() : std::string();
}

} // namespace Rediduduv::Platform
