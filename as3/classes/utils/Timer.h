// flash.utils.Timer: an event dispatcher that sends "timer" events at an interval, and
// "timerComplete" after its repeat count, scheduled by the playing movie's interval timers.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"
#include "kernel/ref/Ptr.h"
#include "rir/script/IntervalTimer.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kTimerClassDesc;

class Timer;

// One run of a Timer in the movie's interval timers: it holds the Timer while active.
class TimerInterval : public RIr::IntervalTimer {
public:
    TimerInterval(Timer* timer, uint64_t intervalUs, uint32_t count, int32_t repeatCount, uint64_t nowUs);
    ~TimerInterval() override;

    void Invoke(RIr::MovieImpl* movie, float frameTime) override;
    // At most one tick when next is due: the tick count grows, the Timer dispatches; the next
    // tick keeps the schedule's phase (missed ticks skipped), the interval at least a tenth of
    // the frame.
    void Tick(uint64_t nowUs, float frameTime);
    bool IsActive() const override { return active_; }
    void Clear() override;
    // Timers of the machine (object) go when its movie root releases the script side.
    bool IsBoundTo(RIr::MovieImpl*, const void* object) const override;
    // Stops the run when test accepts its Timer (a movie being unloaded); true when it did.
    bool ClearIfFromMovie(bool (*test)(GCObject* timer, void* context), void* context);
    uint64_t GetNextInvokeTime() const override { return next_; }
    void SetId(int32_t id) override { id_ = id; }
    int32_t GetId() const override { return id_; }
    uint32_t GetCount() const { return count_; }
    // The Timer is being destroyed: forget it without a release.
    void Detach() {
        timer_ = nullptr;
        active_ = false;
    }

private:
    void ReleaseTimer();

    GCObject* timer_; // counted while set
    const void* vm_;
    uint64_t interval_;
    uint64_t next_;
    uint32_t count_;
    int32_t repeat_;
    int32_t id_ = 0;
    bool active_ = true;
};

class Timer : public EventDispatcher {
public:
    explicit Timer(InstanceTraits* traits) : EventDispatcher(traits) {}
    ~Timer() override;

    // Delay (ms, finite and not negative: RangeError 2066 otherwise), repeat count.
    bool Init(uint32_t argc, AS3Value* argv);
    bool SetDelay(double delay);
    double GetDelay() const { return delay_; }
    void SetRepeatCount(int32_t count) { repeatCount_ = count; }
    int32_t GetRepeatCount() const { return repeatCount_; }
    uint32_t GetCurrentCount() const { return interval_ ? interval_->GetCount() : currentCount_; }
    bool IsRunning() const { return interval_ && interval_->IsActive(); }
    TimerInterval* GetInterval() const { return interval_.Get(); }

    // Starts on the movie clock (the machine's movie, else time nowUs).
    void Start(uint64_t nowUs = 0);
    void Stop();
    void Reset();

    // A tick of the interval: the count, then "timer" and, at the run's repeat count, the end of
    // the run and "timerComplete".
    void OnTick(uint32_t count, int32_t repeatCount);

    static Timer* FromValue(const AS3Value& value);

private:
    void Dispatch(const char* type);

    Ptr<TimerInterval> interval_;
    double delay_ = 0;
    int32_t repeatCount_ = 0;
    uint32_t currentCount_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
