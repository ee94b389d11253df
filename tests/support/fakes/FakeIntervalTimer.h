// FakeIntervalTimer and FakeMediaObject: a script timer with a fixed period on the movie clock and
// a media player that stays active for a set number of advances; both count their calls.
#pragma once

#include <functional>
#include <vector>

#include "rir/movie/MovieImpl.h"
#include "rir/script/IntervalTimer.h"
#include "rir/sound/MediaObject.h"

namespace Rediduduv {
namespace Test {

// Lets tests drive timing by hand: the timer compares the movie clock with its next due time, and
// the media object counts down its remaining advances. Both count calls in public fields and run
// an optional callback after updating their own state.
class FakeIntervalTimer : public RIr::IntervalTimer {
public:
    explicit FakeIntervalTimer(uint64_t periodUs, const void* owner = nullptr)
        : periodUs(periodUs), next(periodUs), owner(owner) {}

    void Invoke(RIr::MovieImpl* movie, float) override {
        ++invokes;
        // Fires at most once per call: with period 100 and the clock at 250, one call moves next
        // to 200 and a second to 300. The active flag is not checked.
        if (movie->GetMovieClock() >= next) {
            ++fired;
            next += periodUs;
            if (onFire)
                onFire(this);
        }
    }
    bool IsActive() const override { return active; }
    void Clear() override {
        active = false;
        ++clears;
    }
    bool IsBoundTo(RIr::MovieImpl*, const void* object) const override { return object == owner; }
    uint64_t GetNextInvokeTime() const override { return next; }
    void SetId(int32_t value) override { id = value; }
    int32_t GetId() const override { return id; }

    uint64_t periodUs;
    uint64_t next;
    const void* owner;
    bool active = true;
    int invokes = 0;
    int fired = 0;
    int clears = 0;
    int32_t id = 0;
    std::function<void(FakeIntervalTimer*)> onFire;
};

class FakeMediaObject : public RIr::MediaObject {
public:
    FakeMediaObject(int activeAdvances, float wait) : left(activeAdvances), wait(wait) {}
    void Advance() override {
        ++advances;
        if (left > 0)
            --left;
        // Called after the countdown, so on the last active advance IsActive is already false
        // inside the callback.
        if (onAdvance)
            onAdvance(this);
    }
    bool IsActive() const override { return left > 0; }
    // Only counts; left is unchanged, so IsActive may still be true.
    void Stop() override { ++stops; }
    float GetTimeToNextUpdate() const override { return wait; }
    void Pause(bool paused) override { pauses.push_back(paused); }

    int left;
    float wait;
    int advances = 0;
    int stops = 0;
    std::vector<bool> pauses;
    std::function<void(FakeMediaObject*)> onAdvance;
};

} // namespace Test
} // namespace Rediduduv
