// The event's delegate lists: guarded changes, notifications over copies.
#include "bridge/audio/IAudioEvent.h"

#include <algorithm>
#include <thread>

namespace Rediduduv {
template <class T> std::function<void()> IAudioEvent::addTo(std::vector<T*>& list, T* delegate) {
    {
        std::lock_guard guard(delegateLock_);
        list.push_back(delegate);
    }
    return [this, &list, delegate] {
        std::unique_lock guard(delegateLock_);
        list.erase(std::remove(list.begin(), list.end(), delegate), list.end());
        // The owner deletes the delegate next: a notification that copied the list before the
        // removal must have finished with it (unless it is the caller).
        if (notifier_ != std::this_thread::get_id())
            notified_.wait(guard, [this] { return notifying_ == 0; });
    };
}

template <class T, class Call> void IAudioEvent::notify(const std::vector<T*>& list, Call call) {
    std::vector<T*> copy;
    {
        std::lock_guard guard(delegateLock_);
        copy = list;
        ++notifying_;
        notifier_ = std::this_thread::get_id();
    }
    for (T* d : copy) {
        {
            // A delegate removed by an earlier one of this pass is not called.
            std::lock_guard guard(delegateLock_);
            if (std::find(list.begin(), list.end(), d) == list.end())
                continue;
        }
        call(d);
    }
    {
        std::lock_guard guard(delegateLock_);
        if (--notifying_ == 0)
            notifier_ = std::thread::id();
    }
    notified_.notify_all();
}

IAudioEvent::~IAudioEvent() = default;

std::function<void()> IAudioEvent::addPlaybackDoneDelegate(PlaybackDoneDelegate* delegate) {
    return addTo(playbackDone_, delegate);
}

std::function<void()> IAudioEvent::addTimelineMarkerDelegate(TimelineMarkerDelegate* delegate) {
    return addTo(timelineMarker_, delegate);
}

std::function<void()> IAudioEvent::addBeatDelegate(BeatDelegate* delegate) {
    return addTo(beat_, delegate);
}

void IAudioEvent::notifyPlaybackDone(bool stopRequested) {
    notify(playbackDone_, [&](PlaybackDoneDelegate* d) { d->onPlaybackDone(stopRequested); });
}

void IAudioEvent::notifyTimelineMarker(const std::string& path, TimelineMarkerData* data) {
    notify(timelineMarker_, [&](TimelineMarkerDelegate* d) { d->onTimelineMarker(path, data); });
}

void IAudioEvent::notifyBeat(const std::string& path, BeatData* data) {
    notify(beat_, [&](BeatDelegate* d) { d->onBeat(path, data); });
}

void IAudioEvent::clearDelegates() {
    std::lock_guard guard(delegateLock_);
    playbackDone_.clear();
    timelineMarker_.clear();
    beat_.clear();
}

} // namespace Rediduduv
