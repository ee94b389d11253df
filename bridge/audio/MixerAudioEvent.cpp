// Event operations and the callback that feeds the delegate lists.
#include "bridge/audio/MixerAudioEvent.h"

#include "platform/audio/AudioStudio.h"

namespace Rediduduv {
namespace {
// Event paths reach the delegates cut to this length.
constexpr size_t kMaxPath = 255;
} // namespace

// A name of "ui/click" gives "event:/ui/click". studio may be null: load then reports false and
// instance_ stays 0, which is why the other methods test only instance_ before they use studio_.
MixerAudioEvent::MixerAudioEvent(std::string name, Platform::AudioStudio* studio)
    : path_("event:/" + name), studio_(studio) {}

MixerAudioEvent::~MixerAudioEvent() {
    // release() stops the instance at once and waits out a callback in progress.
    if (instance_)
        studio_->release(instance_);
    instance_ = 0;
    // Comes after the release, so no callback is still walking the lists being cleared.
    clearDelegates();
}

void MixerAudioEvent::load(std::function<void(bool)> completion) {
    described_ = studio_ && studio_->hasEvent(path_);
    if (!described_) {
        completion(false);
        return;
    }
    // The new instance is made before the old one is released, so a failed creation leaves an
    // earlier instance in place.
    const uint32_t instance = studio_->createInstance(path_);
    if (!instance) {
        described_ = false;
        completion(false);
        return;
    }
    if (instance_)
        studio_->release(instance_);
    instance_ = instance;
    // The callback holds this, so the instance must be released before the object goes. The mask
    // names the same three types that onCallback handles; a new type needs both places.
    studio_->setCallback(
        instance_,
        [this](uint32_t, uint32_t type, const Platform::AudioEventCallbackData& data, void*) {
            onCallback(type, data);
        },
        Platform::kAudioEventStopped | Platform::kAudioEventMarker | Platform::kAudioEventBeat, this);
    completion(true);
}

// With nothing loaded this reports success, so a second unload gives true.
void MixerAudioEvent::unload(std::function<void(bool)> completion) {
    if (!instance_) {
        completion(true);
        return;
    }
    const bool ok = studio_->release(instance_);
    instance_ = 0;
    completion(ok);
}

void MixerAudioEvent::start() {
    // Cleared before the start, so a run that ends by itself reports false even after an earlier
    // stop().
    stopRequested_ = false;
    if (instance_)
        studio_->start(instance_);
}

void MixerAudioEvent::stop() {
    // Set before the stop, because the stopped callback can arrive on the mixing thread while the
    // call is still under way.
    stopRequested_ = true;
    if (instance_)
        studio_->stop(instance_, true);
}

void MixerAudioEvent::setPaused(bool paused) {
    if (instance_)
        studio_->setPaused(instance_, paused);
}

bool MixerAudioEvent::getPaused() {
    bool paused = false;
    return instance_ && studio_->getPaused(instance_, &paused) && paused;
}

// Without an instance the value is dropped, not kept for a later load.
void MixerAudioEvent::setVolume(float volume) {
    if (instance_)
        studio_->setVolume(instance_, volume);
}

// 0.0 also stands for no instance or a failed query.
float MixerAudioEvent::getVolume() {
    float volume = 0.0f;
    return instance_ && studio_->getVolume(instance_, &volume) ? volume : 0.0f;
}

void MixerAudioEvent::setTimelinePosition(int32_t ms) {
    if (instance_)
        studio_->setTimelinePosition(instance_, ms);
}

int32_t MixerAudioEvent::getTimelinePosition() {
    int32_t ms = 0;
    return instance_ && studio_->getTimelinePosition(instance_, &ms) ? ms : 0;
}

void MixerAudioEvent::setParameterValue(std::string name, float value) {
    if (instance_)
        studio_->setParameterValue(instance_, name, value);
}

float MixerAudioEvent::getParameterValue(std::string name) {
    float value = 0.0f;
    return instance_ && studio_->getParameterValue(instance_, name, &value) ? value : 0.0f;
}

IAudioEvent::PlaybackState MixerAudioEvent::getPlaybackState() {
    Platform::AudioPlaybackState state;
    if (!instance_ || !studio_->getPlaybackState(instance_, &state))
        return Invalid;
    // Converted by number, so both enums must keep the same values.
    return PlaybackState(int(state));
}

// The marker and beat records live on this stack frame: a delegate gets a pointer that ends with
// the call and has to copy what it keeps.
void MixerAudioEvent::onCallback(uint32_t type, const Platform::AudioEventCallbackData& data) {
    const std::string path = path_.substr(0, kMaxPath);
    if (type == Platform::kAudioEventMarker) {
        TimelineMarkerData marker{data.markerName, data.position};
        notifyTimelineMarker(path, &marker);
    } else if (type == Platform::kAudioEventBeat) {
        BeatData beat{data.bar, data.beat, data.position, data.tempo, data.upper, data.lower};
        notifyBeat(path, &beat);
    } else if (type == Platform::kAudioEventStopped) {
        notifyPlaybackDone(stopRequested_);
    }
}

} // namespace Rediduduv
