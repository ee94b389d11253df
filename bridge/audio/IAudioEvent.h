// One playable event instance and its delegate lists (playback done, timeline markers, beats).
// The game thread calls the operations and changes the lists; the mixing thread calls the
// delegates. `delegateLock_` guards the lists; notifications iterate over copies taken under it,
// so a delegate may change the lists while it is called, and a remover returns only when no
// notification can still reach the delegate it removed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Rediduduv {

class IAudioEvent {
public:
    enum PlaybackState { Playing = 0, Sustaining = 1, Stopped = 2, Starting = 3, Stopping = 4, Invalid = 5 };

    struct TimelineMarkerData {
        std::string name;
        int32_t position = 0;
    };
    struct BeatData {
        int32_t bar = 0;
        int32_t beat = 0;
        int32_t position = 0;
        float tempo = 0;
        int32_t timesignatureupper = 0;
        int32_t timesignaturelower = 0;
    };

    class PlaybackDoneDelegate {
    public:
        virtual void onPlaybackDone(bool stopRequested) = 0;
        virtual ~PlaybackDoneDelegate() = default;
    };
    class TimelineMarkerDelegate {
    public:
        virtual void onTimelineMarker(std::string eventPath, TimelineMarkerData* data) = 0;
        virtual ~TimelineMarkerDelegate() = default;
    };
    class BeatDelegate {
    public:
        virtual void onBeat(std::string eventPath, BeatData* data) = 0;
        virtual ~BeatDelegate() = default;
    };
    class PlaybackDoneLambdaDelegate : public PlaybackDoneDelegate {
    public:
        explicit PlaybackDoneLambdaDelegate(std::function<void(bool)> f) : f_(std::move(f)) {}
        void onPlaybackDone(bool stopRequested) override { f_(stopRequested); }

    private:
        std::function<void(bool)> f_;
    };
    class TimelineMarkerLambdaDelegate : public TimelineMarkerDelegate {
    public:
        explicit TimelineMarkerLambdaDelegate(std::function<void(std::string, TimelineMarkerData*)> f)
            : f_(std::move(f)) {}
        void onTimelineMarker(std::string eventPath, TimelineMarkerData* data) override {
            f_(std::move(eventPath), data);
        }

    private:
        std::function<void(std::string, TimelineMarkerData*)> f_;
    };
    class BeatLambdaDelegate : public BeatDelegate {
    public:
        explicit BeatLambdaDelegate(std::function<void(std::string, BeatData*)> f) : f_(std::move(f)) {}
        void onBeat(std::string eventPath, BeatData* data) override { f_(std::move(eventPath), data); }

    private:
        std::function<void(std::string, BeatData*)> f_;
    };

    virtual ~IAudioEvent();
    virtual void load(std::function<void(bool)> completion) = 0;
    virtual void unload(std::function<void(bool)> completion) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void setPaused(bool paused) = 0;
    virtual bool getPaused() = 0;
    virtual void setVolume(float volume) = 0;
    virtual float getVolume() = 0;
    virtual void setTimelinePosition(int32_t ms) = 0;
    virtual int32_t getTimelinePosition() = 0;
    virtual void setParameterValue(std::string name, float value) = 0;
    virtual float getParameterValue(std::string name) = 0;
    virtual PlaybackState getPlaybackState() = 0;

    // Each returns a remover that takes every occurrence of the delegate off its list.
    std::function<void()> addPlaybackDoneDelegate(PlaybackDoneDelegate* delegate);
    std::function<void()> addTimelineMarkerDelegate(TimelineMarkerDelegate* delegate);
    std::function<void()> addBeatDelegate(BeatDelegate* delegate);

protected:
    // Called on the mixing thread; each takes a copy of its list under the guard.
    void notifyPlaybackDone(bool stopRequested);
    void notifyTimelineMarker(const std::string& path, TimelineMarkerData* data);
    void notifyBeat(const std::string& path, BeatData* data);
    void clearDelegates();

private:
    template <class T> std::function<void()> addTo(std::vector<T*>& list, T* delegate);
    template <class T, class Call> void notify(const std::vector<T*>& list, Call call);

    std::mutex delegateLock_;
    std::condition_variable notified_;
    int notifying_ = 0;
    std::thread::id notifier_; // the thread of the notifications in progress
    std::vector<PlaybackDoneDelegate*> playbackDone_;
    std::vector<TimelineMarkerDelegate*> timelineMarker_;
    std::vector<BeatDelegate*> beat_;
};

} // namespace Rediduduv
