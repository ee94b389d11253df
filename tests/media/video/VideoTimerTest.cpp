// The player's stopwatch over a counter the test steps by hand, and the engine-facing timer that
// forwards to whichever stopwatch is current.
#include "media/video/VideoTimer.h"

#include <gtest/gtest.h>

using namespace Rediduduv;
using namespace Rediduduv::Media;

namespace {

struct SteppedCounter {
    int64_t now = 5000;
    int64_t frequency = 1000;
    static int64_t Now(void* user) { return static_cast<SteppedCounter*>(user)->now; }
    static int64_t Frequency(void* user) { return static_cast<SteppedCounter*>(user)->frequency; }
};

uint64_t Count(VideoTimerBase* timer, uint64_t* unit = nullptr) {
    uint64_t count = 0, u = 0;
    timer->getTime(&count, &u);
    if (unit)
        *unit = u;
    return count;
}

} // namespace

TEST(VideoTimer, CountsCounterTicksLeavingOutPauses) {
    SteppedCounter clock;
    Ptr<VideoTimer> timer = AdoptRef(new VideoTimer(&SteppedCounter::Now, &SteppedCounter::Frequency, &clock));
    timer->start();
    // Each step: advance the counter, maybe pause or resume, then the count read.
    const struct {
        int64_t advance;
        int pause; // -1 leave, 0 resume, 1 pause
        uint64_t count;
    } steps[] = {
        {250, -1, 250},
        {100, 1, 350},  // paused at 350
        {400, -1, 350}, // time stands while paused
        {0, 1, 350},    // pausing again changes nothing
        {50, 0, 350},   // resumed
        {30, -1, 380},
        {20, 0, 400},   // resuming while running changes nothing
        {100, 1, 500},
        {70, 0, 500},
        {1, -1, 501},
    };
    for (const auto& s : steps) {
        clock.now += s.advance;
        if (s.pause >= 0)
            timer->pause(s.pause == 1);
        uint64_t unit = 0;
        EXPECT_EQ(Count(timer.Get(), &unit), s.count) << "after +" << s.advance;
        EXPECT_EQ(unit, 1000u);
    }
    // A restart counts from zero again.
    timer->start();
    clock.now += 40;
    EXPECT_EQ(Count(timer.Get()), 40u);
    // Stopped: frozen at the stop instant.
    clock.now += 10;
    timer->stop();
    clock.now += 500;
    EXPECT_EQ(Count(timer.Get()), 50u);
}

TEST(VideoTimer, ReportsCounterFrequencyAsItsUnitFromConstruction) {
    SteppedCounter clock;
    clock.frequency = 90000;
    Ptr<VideoTimer> timer = AdoptRef(new VideoTimer(&SteppedCounter::Now, &SteppedCounter::Frequency, &clock));
    timer->pause(true); // paused before any start reports the stored unit
    uint64_t unit = 0;
    EXPECT_EQ(Count(timer.Get(), &unit), 0u);
    EXPECT_EQ(unit, 90000u); // pausing reads the frequency
    Ptr<VideoTimer> fresh = AdoptRef(new VideoTimer(&SteppedCounter::Now, &SteppedCounter::Frequency, &clock));
    clock.now += 9;
    EXPECT_EQ(Count(fresh.Get(), &unit), 9u); // runs from construction
    EXPECT_EQ(unit, 90000u);
}

TEST(VideoTimer, InterfaceForwardsToTheCurrentTimer) {
    SteppedCounter a, b;
    b.now = 100;
    Ptr<VideoTimer> first = AdoptRef(new VideoTimer(&SteppedCounter::Now, &SteppedCounter::Frequency, &a));
    Ptr<VideoTimer> second = AdoptRef(new VideoTimer(&SteppedCounter::Now, &SteppedCounter::Frequency, &b));
    Ptr<VideoTimerInterface> holder = AdoptRef(new VideoTimerInterface);
    VadMvTimerInterface* engine = holder.Get();
    uint64_t count = 9, unit = 0;
    engine->GetTime(&count, &unit); // no timer: 0 ms
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(unit, 1000u);
    engine->Start(); // harmless without a timer
    holder->setTimer(first.Get());
    engine->Start();
    a.now += 30;
    engine->Pause(1);
    a.now += 30;
    engine->GetTime(&count, &unit);
    EXPECT_EQ(count, 30u);
    engine->Pause(2); // only 1 pauses: 2 resumes
    a.now += 5;
    engine->GetTime(&count, &unit);
    EXPECT_EQ(count, 35u);
    holder->setTimer(second.Get());
    engine->Start();
    b.now += 7;
    engine->GetTime(&count, &unit);
    EXPECT_EQ(count, 7u);
    engine->Stop();
    b.now += 7;
    engine->GetTime(&count, &unit);
    EXPECT_EQ(count, 7u);
}
