// Banks, event instances on the DSP clock, and VCAs.
#include "platform/audio/AudioStudio.h"

#include "platform/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>

namespace Rediduduv::Platform {
namespace {
// Plays events as sets of mixer channels and keeps a timeline for each instance. Control calls
// look an instance up by id under one lock and change its state, gain or clips; the mixer's block
// listener then moves running timelines on by the clock's advance. Callbacks that fall due are
// collected under the lock and delivered after it is dropped, along with those an earlier stop
// queued. An instance shares ownership of its event description, so unloading the bank does not
// take it away. A jump or a loop stops the clips and launches them anew.
constexpr uint64_t kFramesPerMs = AudioMixer::kOutputRate / 1000;
constexpr size_t kMaxInstances = 4096;
} // namespace

// Held by shared_ptr, so one that release() has taken out of the map stays alive while a queued
// callback refers to it. Apart from the fixed id, its fields are guarded by lock_.
struct AudioStudio::Instance {
    AudioEventId id = 0;
    std::shared_ptr<const AudioEventDescription> desc;
    AudioPlaybackState state = AudioPlaybackState::Stopped;
    bool paused = false;
    float volume = 1.0f;
    float fadeGain = 1.0f;
    uint64_t fadeStart = 0, fadeFrames = 0;
    uint64_t timeline = 0; // output frames
    uint64_t lastClock = 0;
    std::map<std::string, float> parameters;
    std::vector<AudioControlId> channels;
    AudioEventCallback callback;
    uint32_t mask = 0;
    void* userData = nullptr;
    bool released = false;
    int running = 0; // callbacks of this instance in progress
};

AudioStudio::AudioStudio(AudioMixer& mixer) : mixer_(mixer) {
    mixer_.setBlockListener([this](uint64_t clock) { onBlock(clock); });
}

AudioStudio::~AudioStudio() {
    // Detached before the channels are stopped, so that later blocks do not reach this object.
    mixer_.setBlockListener(nullptr);
    std::lock_guard guard(lock_);
    for (auto& [id, e] : instances_)
        stopClips(*e);
}

bool AudioStudio::loadBankFile(const std::string& path, AudioBankId* bank) {
    AudioBankManifest manifest;
    std::string error;
    if (!manifest.load(path, mixer_, &error))
        return false;
    std::lock_guard guard(lock_);
    for (const auto& e : manifest.events)
        events_[e->path] = e;
    // emplace keeps the volume of a VCA that an earlier bank already brought in, whereas events
    // are replaced by path.
    for (const auto& v : manifest.vcas)
        vcas_.emplace(v, 1.0f);
    *bank = nextBank_++;
    banks_[*bank] = std::move(manifest);
    return true;
}

bool AudioStudio::unloadBank(AudioBankId bank) {
    std::lock_guard guard(lock_);
    auto it = banks_.find(bank);
    if (it == banks_.end())
        return false;
    for (const auto& e : it->second.events) {
        auto found = events_.find(e->path);
        // A bank loaded later may have taken over the path; its description is a different object
        // and stays.
        if (found != events_.end() && found->second == e)
            events_.erase(found);
    }
    for (const auto& v : it->second.vcas)
        vcas_.erase(v);
    banks_.erase(it);
    return true;
}

bool AudioStudio::hasEvent(const std::string& path) {
    std::lock_guard guard(lock_);
    return events_.count(path) != 0;
}

bool AudioStudio::hasVCA(const std::string& path) {
    std::lock_guard guard(lock_);
    return vcas_.count(path) != 0;
}

AudioEventId AudioStudio::createInstance(const std::string& path) {
    std::lock_guard guard(lock_);
    auto it = events_.find(path);
    if (it == events_.end() || instances_.size() >= kMaxInstances)
        return 0;
    auto e = std::make_shared<Instance>();
    e->id = nextInstance_++;
    e->desc = it->second;
    for (const auto& p : e->desc->parameters)
        e->parameters[p.name] = p.defaultValue;
    instances_[e->id] = e;
    return e->id;
}

std::shared_ptr<AudioStudio::Instance> AudioStudio::find(AudioEventId id) {
    auto it = instances_.find(id);
    return it == instances_.end() ? nullptr : it->second;
}

bool AudioStudio::release(AudioEventId id) {
    std::unique_lock guard(lock_);
    auto e = find(id);
    if (!e)
        return false;
    instances_.erase(id);
    stopClips(*e);
    // Set under the lock that onBlock() takes before each callback, so callbacks still queued are
    // skipped.
    e->released = true;
    // On the mixing thread the caller is inside a callback, and waiting would block the thread
    // that has to finish it. Elsewhere the wait drops the lock, which onBlock() needs to lower
    // running.
    if (std::this_thread::get_id() != mixingThread_)
        idle_.wait(guard, [&] { return e->running == 0; });
    return true;
}

bool AudioStudio::getPath(AudioEventId id, std::string* path) {
    std::lock_guard guard(lock_);
    auto e = find(id);
    if (!e)
        return false;
    *path = e->desc->path;
    return true;
}

void AudioStudio::stopClips(Instance& e) {
    for (AudioControlId ch : e.channels)
        mixer_.stop(ch);
    e.channels.clear();
}

// Starts the clips that still have something to play at fromMs, taking clock as the moment of that
// position. Call stopClips() first, since new channels are added to those already listed.
void AudioStudio::launchClips(Instance& e, int32_t fromMs, uint64_t clock) {
    const uint64_t from = uint64_t(fromMs) * kFramesPerMs;
    for (const auto& clip : e.desc->clips) {
        const AudioSound& s = *clip.sound;
        const uint64_t begin = uint64_t(clip.startMs) * kFramesPerMs;
        // Converts the sound's own frames to output frames: 11025 frames at 22050 Hz are half a
        // second, or 24000 frames at an output rate of 48000.
        const uint64_t length =
            s.getLength(AudioTimeUnit::PcmFrames) * AudioMixer::kOutputRate / uint64_t(s.rate());
        if (!clip.loop && from >= begin + length)
            continue;
        // Started paused, so that nothing is heard before loop, position or delay are set; the
        // instance's own pause state is applied afterwards.
        AudioControlId ch = mixer_.playSound(clip.sound, 0, true);
        if (!ch)
            continue;
        if (clip.loop) {
            mixer_.setLoopMode(ch, true);
            mixer_.setLoopCount(ch, -1);
        }
        if (from > begin) {
            uint64_t offset = (from - begin) * uint64_t(s.rate()) / AudioMixer::kOutputRate;
            if (clip.loop)
                offset %= s.frames();
            mixer_.setPosition(ch, uint32_t(offset), AudioTimeUnit::PcmFrames);
        } else {
            // Not due yet: the channel waits for the clock to cover the remaining distance, clock
            // + 4800 for a clip 4800 frames ahead.
            mixer_.setDelay(ch, clock + (begin - from), 0, false);
        }
        mixer_.setPaused(ch, e.paused);
        e.channels.push_back(ch);
    }
    applyGain(e);
}

// Multiplies instance volume, fade, VCA volumes and parameter curves, and sets the product on the
// channels. It must run after a change to one of these; a VCA that is not loaded counts as 1.
void AudioStudio::applyGain(Instance& e) {
    float gain = e.volume * e.fadeGain;
    for (const auto& v : e.desc->vcas) {
        auto it = vcas_.find(v);
        if (it != vcas_.end())
            gain *= it->second;
    }
    for (const auto& p : e.desc->parameters) {
        if (p.volume.empty())
            continue;
        const float value = e.parameters[p.name];
        const auto& c = p.volume;
        float g = c.front().second;
        if (value >= c.back().first) {
            g = c.back().second;
        } else {
            for (size_t i = 1; i < c.size(); ++i)
                if (value < c[i].first) {
                    if (value >= c[i - 1].first) {
                        const float span = c[i].first - c[i - 1].first;
                        const float t = span > 0 ? (value - c[i - 1].first) / span : 1.0f;
                        // Linear between points: from (0, 0) to (10, 1), a value of 2.5 gives t =
                        // 0.25 and a gain of 0.25.
                        g = c[i - 1].second + (c[i].second - c[i - 1].second) * t;
                    }
                    break;
                }
        }
        gain *= g;
    }
    for (AudioControlId ch : e.channels)
        mixer_.setVolume(ch, gain);
}

bool AudioStudio::start(AudioEventId id) {
    std::lock_guard guard(lock_);
    auto e = find(id);
    if (!e)
        return false;
    stopClips(*e);
    const uint64_t clock = mixer_.dspClock();
    e->state = AudioPlaybackState::Starting;
    e->timeline = 0;
    e->lastClock = clock;
    e->fadeGain = 1.0f;
    launchClips(*e, 0, clock);
    return true;
}

bool AudioStudio::stop(AudioEventId id, bool fadeOut) {
    std::lock_guard guard(lock_);
    auto e = find(id);
    if (!e)
        return false;
    if (e->state == AudioPlaybackState::Stopped || e->state == AudioPlaybackState::Stopping)
        return true;
    // Clips keep sounding during the fade; advance() lowers the gain and finishes the instance
    // once fadeFrames have passed.
    if (fadeOut && e->desc->fadeOutMs > 0) {
        e->state = AudioPlaybackState::Stopping;
        e->fadeStart = mixer_.dspClock();
        e->fadeFrames = uint64_t(e->desc->fadeOutMs) * kFramesPerMs;
        return true;
    }
    // Queued in pending_, since callbacks are delivered on the mixing thread: the next block picks
    // it up.
    finish(*e, &pending_);
    return true;
}

// The instance must still be in instances_, because indexing the map with an unknown id would
// insert an empty entry.
void AudioStudio::finish(Instance& e, std::vector<Pending>* pending) {
    stopClips(e);
    e.state = AudioPlaybackState::Stopped;
    e.fadeGain = 1.0f;
    if (e.callback && (e.mask & kAudioEventStopped))
        pending->push_back({instances_[e.id], kAudioEventStopped, {}});
}

// Common frame of the short accessors, which fail only for an unknown id. The body runs under the
// lock and may hold several statements, but a comma outside parentheses would split the macro
// argument.
#define RD_STUDIO_EVENT(body)                                                                                \
    std::lock_guard guard(lock_);                                                                            \
    auto e = find(id);                                                                                       \
    if (!e)                                                                                                  \
        return false;                                                                                        \
    body;                                                                                                    \
    return true

bool AudioStudio::setPaused(AudioEventId id, bool paused) {
    RD_STUDIO_EVENT(e->paused = paused; for (AudioControlId ch : e->channels) mixer_.setPaused(ch, paused));
}
bool AudioStudio::getPaused(AudioEventId id, bool* paused) {
    RD_STUDIO_EVENT(*paused = e->paused);
}
bool AudioStudio::setVolume(AudioEventId id, float volume) {
    RD_STUDIO_EVENT(e->volume = std::isfinite(volume) ? std::max(0.0f, volume) : 0.0f; applyGain(*e));
}
bool AudioStudio::getVolume(AudioEventId id, float* volume) {
    RD_STUDIO_EVENT(*volume = e->volume);
}
bool AudioStudio::getTimelinePosition(AudioEventId id, int32_t* ms) {
    RD_STUDIO_EVENT(*ms = int32_t(e->timeline / kFramesPerMs));
}
bool AudioStudio::getPlaybackState(AudioEventId id, AudioPlaybackState* state) {
    RD_STUDIO_EVENT(*state = e->state);
}
bool AudioStudio::setCallback(AudioEventId id, AudioEventCallback callback, uint32_t mask, void* userData) {
    RD_STUDIO_EVENT(e->callback = std::move(callback); e->mask = mask; e->userData = userData);
}
#undef RD_STUDIO_EVENT

bool AudioStudio::setTimelinePosition(AudioEventId id, int32_t ms) {
    std::lock_guard guard(lock_);
    auto e = find(id);
    if (!e || ms < 0)
        return false;
    e->timeline = uint64_t(ms) * kFramesPerMs;
    // A stopped instance only takes the position; otherwise the clips are rebuilt for it at the
    // current clock.
    if (e->state != AudioPlaybackState::Stopped) {
        stopClips(*e);
        launchClips(*e, ms, mixer_.dspClock());
    }
    return true;
}

bool AudioStudio::setParameterValue(AudioEventId id, const std::string& name, float value) {
    std::lock_guard guard(lock_);
    auto e = find(id);
    if (!e || !std::isfinite(value))
        return false;
    for (const auto& p : e->desc->parameters)
        if (p.name == name) {
            e->parameters[name] = std::clamp(value, p.min, p.max);
            applyGain(*e);
            return true;
        }
    return false;
}

bool AudioStudio::getParameterValue(AudioEventId id, const std::string& name, float* value) {
    std::lock_guard guard(lock_);
    auto e = find(id);
    if (!e)
        return false;
    auto it = e->parameters.find(name);
    if (it == e->parameters.end())
        return false;
    *value = it->second;
    return true;
}

bool AudioStudio::setVCAVolume(const std::string& path, float volume) {
    std::lock_guard guard(lock_);
    auto it = vcas_.find(path);
    if (it == vcas_.end() || !std::isfinite(volume))
        return false;
    it->second = std::max(0.0f, volume);
    for (auto& [id, e] : instances_)
        applyGain(*e);
    return true;
}

bool AudioStudio::getVCAVolume(const std::string& path, float* volume) {
    std::lock_guard guard(lock_);
    auto it = vcas_.find(path);
    if (it == vcas_.end())
        return false;
    *volume = it->second;
    return true;
}

void AudioStudio::update() {
    mixer_.update();
}

void AudioStudio::advance(Instance& e, uint64_t clock, std::vector<Pending>* pending) {
    // start() may have stored a clock ahead of this block's; a plain unsigned subtraction would
    // then wrap to a huge step.
    const uint64_t delta = clock > e.lastClock ? clock - e.lastClock : 0;
    // Updated even while paused or stopped, so that this time is not made up for on resuming.
    e.lastClock = clock;
    if (e.state == AudioPlaybackState::Stopped || e.paused)
        return;
    if (e.state == AudioPlaybackState::Starting)
        e.state = AudioPlaybackState::Playing;
    const AudioEventDescription& d = *e.desc;
    const uint64_t length = uint64_t(d.lengthMs) * kFramesPerMs;
    uint64_t from = e.timeline;
    uint64_t to = from + delta;
    // The timeline stands still here until start() or stop() changes the state; the clips are not
    // touched.
    if (e.state == AudioPlaybackState::Sustaining) {
        to = from;
    } else if (d.sustainMs >= 0 && e.state == AudioPlaybackState::Playing &&
               from <= uint64_t(d.sustainMs) * kFramesPerMs && to >= uint64_t(d.sustainMs) * kFramesPerMs) {
        // A step that reaches the sustain point ends exactly on it: with sustain at frame 4800, a
        // step from 4700 to 4956 stops at 4800.
        to = uint64_t(d.sustainMs) * kFramesPerMs;
        e.state = AudioPlaybackState::Sustaining;
    }
    if (!d.loop && to > length)
        to = length; // the timeline ends at the event's length
    // Markers and beats in [from, to), the timeline wrapping at the length of a looping event.
    bool wrapped = false;
    // With a length of 1000 and a step from 900 to 1100, the first pass reports [900, 1000) and to
    // becomes 100; the second reports [0, 100), and the timeline ends at 100.
    for (int pass = 0; pass < 2 && from < to; ++pass) {
        uint64_t end = to;
        if (d.loop && length && end > length)
            end = length;
        if (e.callback && (e.mask & kAudioEventMarker))
            for (const auto& m : d.markers) {
                const uint64_t at = uint64_t(m.ms) * kFramesPerMs;
                if (at >= from && at < end) {
                    AudioEventCallbackData data;
                    data.markerName = m.name;
                    data.position = m.ms;
                    pending->push_back({instances_[e.id], kAudioEventMarker, data});
                }
            }
        if (d.bpm > 0 && e.callback && (e.mask & kAudioEventBeat)) {
            const double beatFrames = AudioMixer::kOutputRate * 60.0 / d.bpm;
            const uint64_t offset = uint64_t(d.tempoOffsetMs) * kFramesPerMs;
            if (end > offset) {
                // Index of the first beat at or after from: with 24000 frames a beat and from
                // 30000 past the offset, that is beat 2, at 48000.
                const double first = from > offset ? std::ceil(double(from - offset) / beatFrames) : 0.0;
                for (double k = first; offset + uint64_t(std::llround(k * beatFrames)) < end; k += 1) {
                    const auto n = int64_t(k);
                    AudioEventCallbackData data;
                    // Bars and beats count from 1: with upper at 4, beat index 5 is bar 2, beat 2.
                    data.bar = int32_t(n / d.upper + 1);
                    data.beat = int32_t(n % d.upper + 1);
                    data.position = int32_t((offset + uint64_t(std::llround(k * beatFrames))) / kFramesPerMs);
                    data.tempo = d.bpm;
                    data.upper = d.upper;
                    data.lower = d.lower;
                    pending->push_back({instances_[e.id], kAudioEventBeat, data});
                }
            }
        }
        if (end == to)
            break;
        to -= length;
        from = 0;
        wrapped = true;
    }
    e.timeline = to;
    // Clips that do not loop have to sound again on each lap, so the whole set is rebuilt at the
    // new position.
    if (wrapped) {
        stopClips(e);
        launchClips(e, int32_t(to / kFramesPerMs), clock);
    }
    if (e.state == AudioPlaybackState::Stopping) {
        const uint64_t done = clock - std::min(clock, e.fadeStart);
        if (done >= e.fadeFrames) {
            finish(e, pending);
            return;
        }
        e.fadeGain = 1.0f - float(done) / float(e.fadeFrames);
        applyGain(e);
    } else if (!d.loop && e.state == AudioPlaybackState::Playing && e.timeline >= length) {
        // Reached in Playing only, so a Stopping instance already at its end still completes its
        // fade.
        finish(e, pending);
    }
}

void AudioStudio::onBlock(uint64_t clock) {
    std::vector<Pending> pending;
    {
        std::lock_guard guard(lock_);
        mixingThread_ = std::this_thread::get_id();
        // Takes over what stop() queued since the last block; these go out ahead of this block's
        // own.
        pending.swap(pending_);
        for (auto& [id, e] : instances_)
            advance(*e, clock, &pending);
    }
    // Callbacks run in queue order without lock_, which is not recursive, so that they can call
    // the studio themselves.
    for (Pending& p : pending) {
        Instance& e = *p.instance;
        AudioEventCallback callback;
        void* userData;
        {
            std::lock_guard guard(lock_);
            if (e.released || !e.callback)
                continue;
            ++e.running;
            // A copy, so that setCallback() during the call does not replace the function being
            // run.
            callback = e.callback;
            userData = e.userData;
        }
        callback(e.id, p.type, p.data, userData);
        {
            std::lock_guard guard(lock_);
            --e.running;
        }
        idle_.notify_all();
    }
}

} // namespace Rediduduv::Platform
