/*
 * Measures playback time in counter ticks and passes the engine's timer calls on to the current
 * stopwatch. Finished runs are summed in accumulated_, and the current run is measured from
 * runStart_. Times are returned as a count with its unit, so callers must divide the two.
 */
#include "media/video/VideoTimer.h"

#include "kernel/Timer.h"

namespace Rediduduv {
namespace Media {

namespace {
int64_t KernelCounterNow(void*) { return Timer::CounterNow(); }
int64_t KernelCounterFrequency(void*) { return Timer::CounterFrequency(); }
} // namespace

VideoTimer::VideoTimer() : VideoTimer(KernelCounterNow, KernelCounterFrequency, nullptr) {}

VideoTimer::VideoTimer(CounterFunction now, CounterFunction frequency, void* user)
    : now_(now), frequency_(frequency), user_(user) {
    // The parameter now hides the method of the same name, hence this->. Time counts from
    // construction, even before start.
    runStart_ = this->now();
}

void VideoTimer::start() {
    lastElapsed_ = 0;
    unit_ = frequency();
    accumulated_ = 0;
    paused_ = false;
    runStart_ = now();
    running_ = true;
}

void VideoTimer::stop() {
    pauseInstant_ = now();
    running_ = false;
    accumulated_ = 0;
}

void VideoTimer::pause(bool paused) {
    // A repeated pause would add the same run twice. For a run from 0 to 300, a pause until 500
    // and a query at 700, the count is 300 + 200 = 500.
    if (paused == paused_)
        return;
    if (paused) {
        pauseInstant_ = now();
        running_ = false;
        unit_ = frequency();
        lastElapsed_ = pauseInstant_ - runStart_;
        accumulated_ += lastElapsed_;
    } else {
        runStart_ = now();
        running_ = true;
    }
    paused_ = paused;
}

void VideoTimer::getTime(uint64_t* count, uint64_t* unit) {
    if (paused_) {
        *count = accumulated_;
    } else {
        unit_ = frequency();
        // After a stop while unpaused, the time stays at the length of the last run.
        lastElapsed_ = (running_ ? now() : pauseInstant_) - runStart_;
        *count = accumulated_ + lastElapsed_;
    }
    *unit = unit_;
}

void VideoTimerInterface::Start() {
    if (timer_)
        timer_->start();
}

void VideoTimerInterface::Stop() {
    if (timer_)
        timer_->stop();
}

void VideoTimerInterface::Pause(int32_t paused) {
    // Only the value 1 pauses; other values resume.
    if (timer_)
        timer_->pause(paused == 1);
}

void VideoTimerInterface::GetTime(uint64_t* count, uint64_t* unit) {
    if (timer_) {
        timer_->getTime(count, unit);
    } else {
        *count = 0;
        *unit = 1000;
    }
}

} // namespace Media
} // namespace Rediduduv
