// The event's delegate lists: guarded changes, notifications over copies.
#include "bridge/audio/IAudioEvent.h"

#include <algorithm>

namespace Rediduduv {
namespace {

template <class T> std::function<void()> addTo(std::mutex& lock, std::vector<T*>& list, T* delegate) {
    {
        std::lock_guard guard(lock);
        list.push_back(delegate);
    }
    return [&lock, &list, delegate] {
        std::lock_guard guard(lock);
        list.erase(std::remove(list.begin(), list.end(), delegate), list.end());
    };
}

} // namespace

IAudioEvent::~IAudioEvent() = default;

std::function<void()> IAudioEvent::addPlaybackDoneDelegate(PlaybackDoneDelegate* delegate) {
    return addTo(delegateLock_, playbackDone_, delegate);
}

std::function<void()> IAudioEvent::addTimelineMarkerDelegate(TimelineMarkerDelegate* delegate) {
    return addTo(delegateLock_, timelineMarker_, delegate);
}

std::function<void()> IAudioEvent::addBeatDelegate(BeatDelegate* delegate) {
    return addTo(delegateLock_, beat_, delegate);
}

void IAudioEvent::notifyPlaybackDone(bool stopRequested) {
    std::vector<PlaybackDoneDelegate*> copy;
    {
        std::lock_guard guard(delegateLock_);
        copy = playbackDone_;
    }
    for (PlaybackDoneDelegate* d : copy)
        d->onPlaybackDone(stopRequested);
}

void IAudioEvent::notifyTimelineMarker(const std::string& path, TimelineMarkerData* data) {
    std::vector<TimelineMarkerDelegate*> copy;
    {
        std::lock_guard guard(delegateLock_);
        copy = timelineMarker_;
    }
    for (TimelineMarkerDelegate* d : copy)
        d->onTimelineMarker(path, data);
}

void IAudioEvent::notifyBeat(const std::string& path, BeatData* data) {
    std::vector<BeatDelegate*> copy;
    {
        std::lock_guard guard(delegateLock_);
        copy = beat_;
    }
    for (BeatDelegate* d : copy)
        d->onBeat(path, data);
}

void IAudioEvent::clearDelegates() {
    std::lock_guard guard(delegateLock_);
    playbackDone_.clear();
    timelineMarker_.clear();
    beat_.clear();
}

} // namespace Rediduduv
